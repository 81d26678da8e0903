/*
 * Runs rsyslogd as a child process with a configuration generated into a temporary directory.
 * start writes the configuration, launches the daemon in the foreground and sends probes through
 * UDP, TCP and the Unix socket until each appears in probes.log; the configuration routes probes
 * there and stops them, so messages.log holds only other traffic, one JSON object a line, which
 * messages parses. Ports are chosen once in the constructor, so every restart uses the same
 * inputs.
 */
#include "RsyslogDaemon.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUdpSocket>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace zenqtest {

namespace {

// Timeout in milliseconds for the process to start, for the readiness loop and for each wait for
// it to end.
constexpr int startMs = 30000;

quint16 freeTcpPort()
{
    // Listening on port 0 lets the system pick a port, released when the server goes out of scope;
    // 0 when none could be had.
    QTcpServer server;
    return server.listen(QHostAddress::LocalHost) ? server.serverPort() : 0;
}

quint16 freeUdpPort()
{
    QUdpSocket socket;
    return socket.bind(QHostAddress::LocalHost, 0) ? socket.localPort() : 0;
}

// Every value is JSON-escaped by rsyslog; the structured data comes as the JSON tree mmpstrucdata makes.
QString configuration(const QString &dir, quint16 udpPort, quint16 tcpPort)
{
    // %1 is the directory, %2 the UDP port and %3 the TCP port; the sd value follows its colon
    // unquoted.
    return QStringLiteral(R"(global(workDirectory="%1")
module(load="imuxsock" SysSock.Use="off")
module(load="imudp")
module(load="imtcp")
module(load="mmpstrucdata")
input(type="imuxsock" Socket="%1/log.sock" UseSpecialParser="off" ParseHostname="on" UseSysTimeStamp="off")
input(type="imudp" address="127.0.0.1" port="%2")
input(type="imtcp" address="127.0.0.1" port="%3")
template(name="probe" type="string" string="%msg%\n")
template(name="fields" type="list") {
  constant(value="{\"severity\":\"") property(name="syslogseverity-text" format="json")
  constant(value="\",\"facility\":\"") property(name="syslogfacility-text" format="json")
  constant(value="\",\"hostname\":\"") property(name="hostname" format="json")
  constant(value="\",\"appname\":\"") property(name="app-name" format="json")
  constant(value="\",\"procid\":\"") property(name="procid" format="json")
  constant(value="\",\"msgid\":\"") property(name="msgid" format="json")
  constant(value="\",\"msg\":\"") property(name="msg" format="json")
  constant(value="\",\"raw\":\"") property(name="rawmsg" format="json")
  constant(value="\",\"input\":\"") property(name="inputname" format="json")
  constant(value="\",\"sd\":") property(name="$!")
  constant(value="}\n")
}
if $app-name == "rsyslog-probe" then {
  action(type="omfile" file="%1/probes.log" template="probe")
  stop
}
action(type="mmpstrucdata")
action(type="omfile" file="%1/messages.log" template="fields")
)")
        .arg(dir)
        .arg(udpPort)
        .arg(tcpPort);
}

QByteArray probe(const QString &round, const char *input)
{
    // Every header field is empty but the app-name the configuration routes to probes.log; MSG is
    // round and input, e.g. start1-udp, written there as one line.
    return "<14>1 - - rsyslog-probe - - - " + round.toUtf8() + '-' + input;
}

} // namespace

RsyslogDaemon::RsyslogDaemon()
    : m_dir(QStringLiteral("/tmp/zenq-rsyslog-XXXXXX")) // a socket's path may not exceed 107 bytes
{
    // Chosen once here, so a stopped daemon started again listens on the same ports.
    m_udpPort = freeUdpPort();
    m_tcpPort = freeTcpPort();
    // Merged so the failure message after a failed start holds stderr as well as stdout.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

RsyslogDaemon::~RsyslogDaemon()
{
    QString ignored;
    stop(&ignored);
}

QString RsyslogDaemon::executable()
{
    QString found = QStandardPaths::findExecutable(QStringLiteral("rsyslogd"));
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(QStringLiteral("rsyslogd"),
                                               { QStringLiteral("/usr/sbin"), QStringLiteral("/sbin") });
    return found;
}

bool RsyslogDaemon::start(QString *error)
{
    if (!m_dir.isValid() || m_udpPort == 0 || m_tcpPort == 0) {
        *error = QStringLiteral("no temporary directory or free loopback port");
        return false;
    }
    const QString conf = m_dir.filePath(QStringLiteral("rsyslog.conf"));
    QFile file(conf);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(configuration(m_dir.path(), m_udpPort, m_tcpPort).toUtf8()) < 0) {
        *error = QStringLiteral("cannot write %1").arg(conf);
        return false;
    }
    file.close();
    // -n: stays in the foreground as our child. Its configuration drops no privileges, so it runs as
    // whoever runs the test, root or not.
    m_process.start(executable(),
                    { QStringLiteral("-n"), QStringLiteral("-f"), conf, QStringLiteral("-i"),
                      m_dir.filePath(QStringLiteral("rsyslogd.pid")) });
    if (!m_process.waitForStarted(startMs)) {
        *error = QStringLiteral("rsyslogd does not start: ") + m_process.errorString();
        return false;
    }
    // It listens when a probe has come through each input (UDP may lose the first ones: sent again).
    const QString round = QStringLiteral("start%1").arg(++m_starts);
    QDeadlineTimer deadline(startMs);
    // Probes are resent every 50 ms because inputs may not be open yet and UDP datagrams can be
    // lost; the loop also ends on process exit or deadline.
    while (!probesArrived(round)) {
        if (m_process.state() != QProcess::Running || deadline.hasExpired()) {
            // Killed and waited for so that readAll returns everything the process wrote.
            m_process.kill();
            m_process.waitForFinished(startMs);
            *error = QStringLiteral("rsyslogd did not take messages on all its inputs: ")
                + QString::fromLocal8Bit(m_process.readAll());
            return false;
        }
        sendProbes(round);
        QThread::msleep(50);
    }
    return true;
}

bool RsyslogDaemon::stop(QString *error)
{
    // Returns true when nothing runs, so the destructor after a failed start or an earlier stop
    // does nothing.
    if (m_process.state() == QProcess::NotRunning)
        return true;
    m_process.terminate();
    if (m_process.waitForFinished(startMs))
        return true;
    m_process.kill();
    m_process.waitForFinished(startMs);
    *error = QStringLiteral("rsyslogd did not end on SIGTERM");
    return false;
}

void RsyslogDaemon::sendProbes(const QString &round) const
{
    QUdpSocket udp;
    udp.writeDatagram(probe(round, "udp"), QHostAddress::LocalHost, m_udpPort);
    QTcpSocket tcp;
    tcp.connectToHost(QHostAddress::LocalHost, m_tcpPort);
    if (tcp.waitForConnected(1000)) {
        const QByteArray message = probe(round, "tcp");
        // Octet-counted framing: the length, a space, then the message; for round start1 the
        // 40-byte message goes out as "40 <14>1 ... start1-tcp".
        tcp.write(QByteArray::number(message.size()) + ' ' + message);
        tcp.waitForBytesWritten(1000);
        tcp.disconnectFromHost();
    }
    // Sent non-blocking on a plain datagram socket with the result ignored, since an unsent probe
    // is sent again on the next pass of the loop.
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray path = socketPath().toLocal8Bit();
    // address is zeroed and at most one byte less than sun_path is copied, so the path stays
    // terminated.
    std::memcpy(address.sun_path, path.constData(), std::min<size_t>(path.size(), sizeof address.sun_path - 1));
    const QByteArray message = probe(round, "unix");
    [[maybe_unused]] const ssize_t sent = ::sendto(fd, message.constData(), message.size(), MSG_DONTWAIT,
                                                   reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::close(fd);
}

bool RsyslogDaemon::probesArrived(const QString &round) const
{
    QFile file(m_dir.filePath(QStringLiteral("probes.log")));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = file.readAll();
    for (const char *input : { "udp", "tcp", "unix" })
        if (!text.contains(round.toUtf8() + '-' + input + '\n'))
            return false;
    return true;
}

QList<QJsonObject> RsyslogDaemon::messages() const
{
    QList<QJsonObject> result;
    QFile file(m_dir.filePath(QStringLiteral("messages.log")));
    if (!file.open(QIODevice::ReadOnly))
        return result;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(line, &parseError);
        QJsonObject object = document.object();
        // A line that is not valid JSON is kept with an unparsed field holding it, so a test sees
        // it.
        if (parseError.error != QJsonParseError::NoError)
            object.insert(QStringLiteral("unparsed"), QString::fromUtf8(line));
        result << object;
    }
    return result;
}

QList<QJsonObject> RsyslogDaemon::messagesWith(const QString &text) const
{
    QList<QJsonObject> result;
    for (const QJsonObject &message : messages())
        if (message.value(QStringLiteral("msg")).toString().contains(text))
            result << message;
    return result;
}

} // namespace zenqtest
