/*
 * Locates the framework's web servers through marker files and delivers message names to them by
 * HTTP POST. A server calls ZenqAnnounceServerRunning to write servers/<kind>.server under the
 * runtime directory with its pid and port, and ZenqWithdrawServer to remove it.
 * ZenqRunningServerPort reads that file back and accepts it only while the named process is alive.
 * ZenqServerAuthority and the DEFAULT..._ functions build addresses from that port, and the three
 * ZenqInterCommunicateWith_ functions all go through postMessage. The marker file is the only
 * shared state, and each call reads it afresh.
 */
#include "ZenqServers.h"

#include "ZenqFiles.h"
#include "ZenqHttpPost.h"
#include "platform/Processes.h"
#include "platform/RuntimeDirectory.h"

#include <QFile>
#include <QNetworkRequest>
#include <QUrl>
#include <QUrlQuery>

#include <exception>

namespace {

// Deadline of each delivery in milliseconds (10 s); a fresh QDeadlineTimer is started from it for
// every post.
constexpr int deliveryTimeoutMs = 10000;

// Announce, withdraw and lookup all reach the marker through this path, so they agree only through
// ZenqServerKindName: ISAPI gives <runtime>/servers/isapi.server.
QString markerFile(ZenqServerKind kind)
{
    return platform::runtimeSubDirectory(QStringLiteral("servers")) + QLatin1Char('/') + ZenqServerKindName(kind)
        + QStringLiteral(".server");
}

QString serverAddress(ZenqServerKind kind, const QString &host, const QString &path)
{
    return QStringLiteral("http://") + ZenqServerAuthority(kind, host) + path;
}

QString postMessage(const QString &messageName, const QString &address)
{
    const QUrl url(address);
    // An address without a scheme is refused before any request is made, and the caller gets the
    // same empty answer as for an unreachable server.
    if (!url.isValid() || url.scheme().isEmpty())
        return {};
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    // The body is a single form field, Message=<name>, fully percent-encoded, so an '&' or '=' in
    // the name cannot add fields.
    QUrlQuery body;
    body.addQueryItem(QStringLiteral("Message"), messageName);
    const ZenqHttpAnswer answer = ZenqHttpPost(request, body.toString(QUrl::FullyEncoded).toUtf8(),
                                               ZenqServerMaxAnswerBytes, QDeadlineTimer(deliveryTimeoutMs));
    // Every failure collapses to an empty string, so a caller cannot tell a failed delivery from a
    // server that answered with an empty body.
    return answer.succeeded() ? QString::fromUtf8(answer.body) : QString();
}

} // namespace

QString ZenqServerKindName(ZenqServerKind kind)
{
    switch (kind) {
    case ZenqServerKind::ISAPI:
        return QStringLiteral("isapi");
    case ZenqServerKind::ASP:
        return QStringLiteral("asp");
    case ZenqServerKind::XMLHTTP:
        return QStringLiteral("xmlhttp");
    case ZenqServerKind::SOAP:
        return QStringLiteral("soap");
    }
    // Reached only for a value outside the four enumerators, for example one cast from an int; the
    // name is then empty.
    return {};
}

std::optional<ZenqServerKind> ZenqServerKindFromName(const QString &name)
{
    // The input is lowered before comparing, so "ISAPI" and "Isapi" both give ISAPI; an unknown
    // name gives nullopt.
    for (ZenqServerKind kind :
         { ZenqServerKind::ISAPI, ZenqServerKind::ASP, ZenqServerKind::XMLHTTP, ZenqServerKind::SOAP })
        if (ZenqServerKindName(kind) == name.toLower())
            return kind;
    return std::nullopt;
}

QString ZenqServerProgramName(ZenqServerKind kind)
{
    switch (kind) {
    case ZenqServerKind::ISAPI:
        return QStringLiteral("ZenqISAPIServer");
    case ZenqServerKind::ASP:
        return QStringLiteral("ZenqASPServer");
    case ZenqServerKind::XMLHTTP:
        return QStringLiteral("ZenqXMLHTTPServer");
    case ZenqServerKind::SOAP:
        return QStringLiteral("ZenqSOAPServer");
    }
    return {};
}

bool ZenqAnnounceServerRunning(ZenqServerKind kind, quint16 port, QString *error)
{
    try {
        // The pid line comes first because ZenqWithdrawServer matches it as a prefix; pid 4242
        // with port 8080 gives "pid=4242\nport=8080\n".
        const QByteArray content =
            "pid=" + QByteArray::number(platform::currentProcessId()) + "\nport=" + QByteArray::number(port) + '\n';
        return JSaveBytesAtomically(markerFile(kind), content, error);
    } catch (const std::exception &failure) {
        if (error)
            *error = QString::fromUtf8(failure.what());
        return false;
    }
}

void ZenqWithdrawServer(ZenqServerKind kind)
{
    try {
        const QString file = markerFile(kind);
        QFile marker(file); // only our own marker is removed
        // The prefix includes the '\n', so pid 42 does not match a marker that starts "pid=421".
        if (marker.open(QIODevice::ReadOnly)
            && marker.readAll().startsWith("pid=" + QByteArray::number(platform::currentProcessId()) + '\n')) {
            // The file is closed before it is removed.
            marker.close();
            QFile::remove(file);
        }
    } catch (const std::exception &) {}
}

std::optional<quint16> ZenqRunningServerPort(ZenqServerKind kind)
{
    try {
        QFile marker(markerFile(kind));
        if (!marker.open(QIODevice::ReadOnly))
            return std::nullopt;
        // These defaults make a marker that lacks its port line fail the range check below.
        qint64 pid = 0;
        int port = -1;
        // Lines may come in any order; when a key repeats, the later line wins.
        for (const QByteArray &line : marker.readAll().split('\n')) {
            if (line.startsWith("pid="))
                pid = line.mid(4).toLongLong();
            else if (line.startsWith("port="))
                port = line.mid(5).toInt();
        }
        // A marker whose process has ended does not count. toInt accepts any int, so a value such
        // as "port=70000" is rejected here rather than truncated by the cast.
        if (!platform::isProcessAlive(pid) || port < 0 || port > 65535)
            return std::nullopt;
        return static_cast<quint16>(port);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

bool ZenqInterCommunicateIsRunning_ISAPIServer()
{
    // Each of the four running checks reads the marker file again; no result is cached.
    return ZenqRunningServerPort(ZenqServerKind::ISAPI).has_value();
}
bool ZenqInterCommunicateIsRunning_ASPServer()
{
    return ZenqRunningServerPort(ZenqServerKind::ASP).has_value();
}
bool ZenqInterCommunicateIsRunning_XMLHTTPServer()
{
    return ZenqRunningServerPort(ZenqServerKind::XMLHTTP).has_value();
}
bool ZenqInterCommunicateIsRunning_SOAPServer()
{
    return ZenqRunningServerPort(ZenqServerKind::SOAP).has_value();
}

QString ZenqServerAuthority(ZenqServerKind kind, const QString &host)
{
    // A host with a ':' is taken to name its own port already: "localhost:81" comes back
    // unchanged.
    if (host.contains(QLatin1Char(':')))
        return host;
    const auto port = ZenqRunningServerPort(kind);
    // Port 80 is HTTP's default and is left out: a server on 8080 gives "localhost:8080", one on
    // 80 gives "localhost", and no running server gives the host alone.
    return port && *port != 80 ? host + QLatin1Char(':') + QString::number(*port) : host;
}

QString DEFAULTISAPISERVER_(const QString &host)
{
    return serverAddress(ZenqServerKind::ISAPI, host, QStringLiteral("/zenq/ZenqISAPIServer.dll"));
}

QString DEFAULTASPSERVER_(const QString &host)
{
    return serverAddress(ZenqServerKind::ASP, host, QStringLiteral("/zenq/ZenqASPServer.asp"));
}

QString DEFAULTXMLHTTPSERVER_(const QString &host)
{
    return serverAddress(ZenqServerKind::XMLHTTP, host, QStringLiteral("/zenq/ZenqXMLHTTPServer.dll"));
}

// The options argument is ignored; the three deliveries differ only in their names.
QString ZenqInterCommunicateWith_ISAPIServer(const QString &messageName, const QString &address, int)
{
    return postMessage(messageName, address);
}

QString ZenqInterCommunicateWith_ASPServer(const QString &messageName, const QString &address, int)
{
    return postMessage(messageName, address);
}

QString ZenqInterCommunicateWith_XMLHTTPServer(const QString &messageName, const QString &address, int)
{
    return postMessage(messageName, address);
}
