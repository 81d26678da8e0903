#pragma once
// Where forwarded trace goes: `udp://HOST:PORT`, `tcp://HOST:PORT` or `unix:PATH`. HOST is a name, an
// IPv4 address or an IPv6 address in brackets. Plain data.
#include <QString>

struct SyslogAddress
{
    enum class Transport { Udp, Tcp, Unix };

    // The local daemon's socket (or the journal's), which most systems have.
    static inline const QString defaultText = QStringLiteral("unix:/dev/log");

    Transport transport = Transport::Unix;
    QString host;     // udp and tcp, without brackets
    quint16 port = 0; // udp and tcp
    QString path;     // unix

    // False with a message for the user that names the accepted forms; ADDRESS may be null to only check.
    [[nodiscard]] static bool parse(const QString &text, SyslogAddress *address, QString *error);
    QString toString() const;
};
