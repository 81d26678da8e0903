/*
 * Parses and prints the address that syslog forwarding uses. parse() matches the scheme without
 * regard to case. For unix it checks the path; for udp and tcp it splits the host from the port,
 * either after a bracketed IPv6 host or at the last colon. Every rejection goes through fail(),
 * and the optional output is written only once every check has passed. toString() rebuilds the
 * text and brackets any host that holds a colon.
 */
#include "SyslogAddress.h"

namespace {

// sockaddr_un::sun_path holds 108 bytes with the terminating NUL.
constexpr qsizetype maxSocketPathBytes = 107;

QString forms()
{
    return QStringLiteral("use udp://HOST:PORT, tcp://HOST:PORT or unix:PATH (for example %1)")
        .arg(SyslogAddress::defaultText);
}

// Returns false so that callers can return its result directly; the message is built only when an
// error string was asked for.
bool fail(QString *error, const QString &text, const QString &reason)
{
    if (error)
        *error = QStringLiteral("The syslog address \"%1\" is wrong: %2; %3.").arg(text, reason, forms());
    return false;
}

bool isHostCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('-') || c == QLatin1Char('_');
}

} // namespace

bool SyslogAddress::parse(const QString &text, SyslogAddress *address, QString *error)
{
    SyslogAddress result;
    if (text.startsWith(QLatin1String("unix:"), Qt::CaseInsensitive)) {
        result.transport = Transport::Unix;
        result.path = text.mid(5);
        if (result.path.startsWith(QLatin1String("//"))) // unix:///dev/log, as some tools write it
            result.path = result.path.mid(2);
        if (!result.path.startsWith(QLatin1Char('/')))
            return fail(error, text, QStringLiteral("the socket's path must be absolute"));
        if (result.path.contains(QChar(0)))
            return fail(error, text, QStringLiteral("the socket's path holds a NUL character"));
        // The limit counts bytes of the local 8-bit encoding, not characters, so a path with fewer
        // characters can still exceed it.
        if (result.path.toLocal8Bit().size() > maxSocketPathBytes)
            return fail(error, text,
                        QStringLiteral("the socket's path is longer than %1 bytes").arg(maxSocketPathBytes));
        if (address)
            *address = result;
        return true;
    }
    QStringView rest;
    if (text.startsWith(QLatin1String("udp://"), Qt::CaseInsensitive))
        result.transport = Transport::Udp;
    else if (text.startsWith(QLatin1String("tcp://"), Qt::CaseInsensitive))
        result.transport = Transport::Tcp;
    else
        return fail(error, text, QStringLiteral("it names no known transport"));
    // Both schemes are six characters long, so one slice serves udp and tcp.
    rest = QStringView(text).sliced(6);

    QStringView portText;
    if (rest.startsWith(QLatin1Char('['))) {
        const qsizetype close = rest.indexOf(QLatin1Char(']'));
        if (close < 0)
            return fail(error, text, QStringLiteral("the IPv6 address has no closing bracket"));
        // For "[::1]:514", close is 4, so the host is "::1" and the port text is "514".
        result.host = rest.sliced(1, close - 1).toString();
        const QStringView after = rest.sliced(close + 1);
        if (!after.startsWith(QLatin1Char(':')))
            return fail(error, text, QStringLiteral("a port must follow the host"));
        portText = after.sliced(1);
        for (QChar c : std::as_const(result.host))
            if (!(isHostCharacter(c) || c == QLatin1Char(':')))
                return fail(error, text, QStringLiteral("the IPv6 address holds \"%1\"").arg(c));
    } else {
        // The last colon separates the port, so "a:1:2" gives the host "a:1", which then fails the
        // host character check.
        const qsizetype colon = rest.lastIndexOf(QLatin1Char(':'));
        if (colon < 0)
            return fail(error, text, QStringLiteral("a port must follow the host"));
        result.host = rest.first(colon).toString();
        portText = rest.sliced(colon + 1);
        for (QChar c : std::as_const(result.host))
            if (!isHostCharacter(c))
                return fail(error, text, QStringLiteral("the host holds \"%1\"").arg(c));
    }
    if (result.host.isEmpty())
        return fail(error, text, QStringLiteral("the host is missing"));
    // Every port character must be a digit, and an empty port fails at once.
    bool ok = !portText.isEmpty();
    for (QChar c : portText)
        ok = ok && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    // Text longer than five digits gives 0 without being converted, and "99999" converts but fails
    // the range check, as "0" does.
    const uint port = ok && portText.size() <= 5 ? portText.toUInt(&ok) : 0;
    if (port < 1 || port > 65535)
        return fail(error, text, QStringLiteral("the port must be a number from 1 to 65535"));
    result.port = static_cast<quint16>(port);
    if (address)
        *address = result;
    return true;
}

QString SyslogAddress::toString() const
{
    if (transport == Transport::Unix)
        return QStringLiteral("unix:") + path;
    const QString shownHost = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return (transport == Transport::Udp ? QStringLiteral("udp://") : QStringLiteral("tcp://")) + shownHost
        + QLatin1Char(':') + QString::number(port);
}
