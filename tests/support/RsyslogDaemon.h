#pragma once
// A real rsyslogd for the length of a test: a private configuration, its work directory, pid file and
// Unix socket in a temporary directory, UDP and TCP inputs on free loopback ports. Every message it
// receives is written to a file as one JSON object a line (severity, facility, hostname, appname, procid,
// msgid, msg, raw, input, and sd: the structured data parsed by rsyslog). It can be stopped and started
// again on the same ports and socket; the file keeps what came before.
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace zenqtest {

class RsyslogDaemon
{
public:
    RsyslogDaemon();
    ~RsyslogDaemon();
    RsyslogDaemon(const RsyslogDaemon &) = delete;
    RsyslogDaemon &operator=(const RsyslogDaemon &) = delete;

    // rsyslogd's path, empty when it is not installed.
    static QString executable();

    // Starts it and returns once all three inputs take messages; false with the reason (and its output).
    bool start(QString *error);
    // Ends it with SIGTERM, as a service manager does, and waits until it is gone.
    bool stop(QString *error);

    QString udpAddress() const { return QStringLiteral("udp://127.0.0.1:%1").arg(m_udpPort); }
    QString tcpAddress() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(m_tcpPort); }
    QString unixAddress() const { return QStringLiteral("unix:") + socketPath(); }
    QString socketPath() const { return m_dir.filePath(QStringLiteral("log.sock")); }
    QString directory() const { return m_dir.path(); }

    // Everything received so far, probes left out.
    QList<QJsonObject> messages() const;
    // The received messages whose MSG contains `text`.
    QList<QJsonObject> messagesWith(const QString &text) const;

private:
    bool probesArrived(const QString &round) const;
    void sendProbes(const QString &round) const;

    QTemporaryDir m_dir;
    quint16 m_udpPort = 0;
    quint16 m_tcpPort = 0;
    QProcess m_process;
    int m_starts = 0;
};

} // namespace zenqtest
