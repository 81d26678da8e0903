// Trace forwarded to syslog: addresses, and shown lines against a real rsyslogd over UDP, TCP and a Unix
// socket with their fields; a daemon that is stopped and started again, one killed with lines unread, and
// daemons that take nothing, whose stop still ends in bounded time and counts what did not go out.
#include "ConsoleTestSupport.h"
#include "support/RsyslogDaemon.h"
#include "support/TestMain.h"

#include "console/ConsoleMessageIntake.h"
#include "console/SyslogAddress.h"
#include "console/SyslogForwarder.h"
#include "console/TraceConsole.h"
#include "framework/ZenqTypes.h"
#include "platform/ChangeNotification.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

using zenqtest::RsyslogDaemon;

// Overrides nothing. TraceConsole needs an intake host, and these tests send nothing through
// intake.
class NoIntakeHost final : public ConsoleIntakeHost
{};

// A console without window whose shown lines are forwarded; what it reports lands in host.errors.
struct ForwardingConsole
{
    ScriptedHost host;
    RecordingDisplay display;
    NoIntakeHost intakeHost;
    // Declared after host, display and intakeHost, which are therefore built before the console
    // that refers to them; this declaration order must be kept.
    TraceConsole console { host, display, intakeHost };

    explicit ForwardingConsole(const QString &address)
    {
        QString error;
        QVERIFY2(console.startSyslogForwarding(address, &error), qPrintable(error));
        // This blank line does not reach display.texts(), since linesArriveWithTheirFields expects
        // exactly its own seven lines there.
        console.processor().ProcessTraceLine(QStringLiteral(" "),
                                             TraceLocationApplications); // past the first-line rule
    }
    void show(const QString &line, TraceLocation location = TraceLocationApplications)
    {
        console.processor().ProcessTraceLine(line, location);
    }
};

// Reads one parameter of the zenq@32473 structured-data element from the daemon's JSON, following
// sd, then rfc5424-sd, then the element, then the name. A level that is missing yields an empty
// string, which is what the expectations use for lines without a module or pid.
QString sdValue(const QJsonObject &message, const char *name)
{
    return message.value(QStringLiteral("sd"))
        .toObject()
        .value(QStringLiteral("rfc5424-sd"))
        .toObject()
        .value(QStringLiteral("zenq@32473"))
        .toObject()
        .value(QLatin1String(name))
        .toString();
}

// QTest::qFail only records the failure, so callers must return as soon as this gives false.
bool startDaemon(RsyslogDaemon &daemon)
{
    QString error;
    if (!daemon.start(&error)) {
        QTest::qFail(qPrintable(QStringLiteral("rsyslogd: ") + error), __FILE__, __LINE__);
        return false;
    }
    return true;
}

// A TCP listener on a free loopback port (or on `port`) whose connections inherit a small receive buffer,
// so that a daemon that does not read holds little; -1 when it cannot be made.
int smallBufferListener(quint16 *port, int backlog = 8)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int on = 1;
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A port of 0 lets the kernel choose a free port, which getsockname reads back. SO_REUSEADDR
    // lets a listener bind again to a port whose last connection was just reset, as the kill test
    // does.
    address.sin_port = htons(*port);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, backlog) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return fd;
}

// Reads what is there without waiting; false once the peer has gone.
bool readAvailable(int fd, QByteArray *into)
{
    char buffer[65536];
    for (;;) {
        // MSG_DONTWAIT makes recv return EAGAIN when nothing is waiting. A return of 0 means the
        // peer has closed, and any other error also ends the loop with false.
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            into->append(buffer, n);
            continue;
        }
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

// The whole messages of an octet-counted stream (RFC 6587); a cut one at the end is left out.
QList<QByteArray> octetCountedMessages(const QByteArray &stream)
{
    QList<QByteArray> messages;
    qsizetype at = 0;
    for (;;) {
        // Each message is "LENGTH SPACE BYTES". For example, "5 hello3 abc" gives "hello" and
        // "abc", while "5 hel" gives nothing. A length that is not a number also stops the parse.
        const qsizetype space = stream.indexOf(' ', at);
        if (space < 0)
            break;
        bool number = false;
        const qsizetype size = stream.mid(at, space - at).toLongLong(&number);
        if (!number || space + 1 + size > stream.size())
            break;
        messages << stream.mid(space + 1, size);
        at = space + 1 + size;
    }
    return messages;
}

// A log daemon that takes next to nothing: its kernel takes what a small receive buffer holds, and it reads
// none of it, or a byte a second. After `rescueMs` it reads all it gets, so that a stop that waits for it
// ends (too late) instead of hanging the test. finish() ends it and counts the whole messages its kernel
// had taken, read or not.
class SilentDaemon
{
public:
    enum Kind { TcpNeverReads, TcpBacklogFull, TcpByteASecond, UnixStream, UnixDatagram };

    // The rescue time is fixed at construction, so rescueMs counts from when the daemon is made.
    SilentDaemon(Kind kind, int rescueMs)
        : m_kind(kind), m_rescue(std::chrono::steady_clock::now() + std::chrono::milliseconds(rescueMs))
    {
        if (kind == UnixStream || kind == UnixDatagram) {
            // The path sits under the short /tmp directory made for it, which keeps it within the
            // sun_path limit.
            const QByteArray path = m_dir.filePath(QStringLiteral("silent.sock")).toLocal8Bit();
            m_listener =
                ::socket(AF_UNIX, (kind == UnixStream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            sockaddr_un where {};
            where.sun_family = AF_UNIX;
            // where was zero-filled, so a path shorter than sun_path stays terminated without an
            // explicit terminator being copied.
            std::memcpy(where.sun_path, path.constData(), static_cast<size_t>(path.size()));
            // A datagram socket does not listen; the bound socket itself receives the messages.
            if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&where), sizeof where) != 0
                || (kind == UnixStream && ::listen(m_listener, 8) != 0)) {
                error = QStringLiteral("the daemon's socket: ") + QString::fromLocal8Bit(std::strerror(errno));
                return;
            }
            address = QStringLiteral("unix:") + QString::fromLocal8Bit(path);
        } else {
            quint16 port = 0;
            // Backlog 0 is used only for TcpBacklogFull, whose single queue slot fillBacklog then
            // takes.
            m_listener = smallBufferListener(&port, kind == TcpBacklogFull ? 0 : 8);
            if (m_listener < 0) {
                error = QStringLiteral("no listener");
                return;
            }
            address = QStringLiteral("tcp://127.0.0.1:%1").arg(port);
            if (kind == TcpBacklogFull && !fillBacklog(port))
                return;
        }
        // The thread starts only after the address and the listener are set. On an earlier error
        // no thread starts, and finish() skips the join because the thread is not joinable.
        m_thread = std::thread([this] { serve(); });
    }
    ~SilentDaemon()
    {
        // finish() runs first, so the serving thread has stopped before the descriptors it polls
        // are closed.
        finish();
        for (int fd : std::as_const(m_connections))
            ::close(fd);
        if (m_listener >= 0)
            ::close(m_listener);
        if (m_filler >= 0)
            ::close(m_filler);
    }

    // After the join the serving thread no longer touches the members. Connections still waiting
    // are accepted, and what each kernel buffer holds is drained. Stream messages are counted by
    // newline, TCP messages by octet framing, and datagrams one per receive.
    qint64 finish()
    {
        if (m_thread.joinable()) {
            m_quit.signal();
            m_thread.join();
        }
        acceptWaiting();
        qint64 messages = 0;
        for (qsizetype i = 0; i < m_connections.size(); ++i) {
            readAvailable(m_connections.at(i), &m_received[i]);
            messages +=
                m_kind == UnixStream ? m_received.at(i).count('\n') : octetCountedMessages(m_received.at(i)).size();
        }
        if (m_kind == UnixDatagram)
            messages = m_datagrams + readDatagrams();
        return messages;
    }

    QString address;
    QString error; // empty when the daemon is up

private:
    // Listen backlog 0 holds one connection that was not accepted: a client's takes it, and the next is
    // left to retry its handshake.
    bool fillBacklog(quint16 port)
    {
        // A non-blocking connect that the kernel completes without any accept, so this socket
        // holds the listener's only queue slot.
        m_filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in listener {};
        listener.sin_family = AF_INET;
        listener.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        listener.sin_port = htons(port);
        // Non-blocking: it answers EINPROGRESS, and the poll below says whether it connected.
        [[maybe_unused]] const int started =
            ::connect(m_filler, reinterpret_cast<sockaddr *>(&listener), sizeof listener);
        pollfd connected { m_filler, POLLOUT, 0 };
        // The socket becomes writable once the handshake finishes. If that does not happen within
        // 30 s, the daemon reports an error and starts no thread.
        if (::poll(&connected, 1, 30000) != 1) {
            error = QStringLiteral("the backlog cannot be filled");
            return false;
        }
        return true;
    }
    void acceptWaiting()
    {
        if (m_kind == UnixDatagram)
            return; // its socket is the listener
        // Accepts until the non-blocking listener has nothing left. Each new connection gets an
        // empty buffer at the same index, which keeps m_connections and m_received parallel.
        for (int fd; (fd = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;) {
            m_connections << fd;
            m_received << QByteArray();
        }
    }
    qint64 readDatagrams()
    {
        qint64 count = 0;
        QByteArray datagram(65536, '\0');
        // Each recv takes one whole datagram, so the count is the number of messages that were
        // waiting.
        while (::recv(m_listener, datagram.data(), static_cast<size_t>(datagram.size()), MSG_DONTWAIT) >= 0)
            ++count;
        return count;
    }
    void serve()
    {
        using namespace std::chrono;
        // The first byte is due one second after the thread starts, and each later one a second
        // after the previous due time, so the steps do not drift.
        auto nextByte = steady_clock::now() + seconds(1);
        for (;;) {
            const auto now = steady_clock::now();
            const bool rescued = now >= m_rescue;
            if (m_kind == TcpByteASecond && !m_connections.isEmpty() && now >= nextByte) {
                char byte;
                if (::recv(m_connections.first(), &byte, 1, MSG_DONTWAIT) == 1)
                    m_received.first().append(byte);
                nextByte += seconds(1);
            }
            // Before the rescue, only the byte-a-second kind accepts, and only until its first
            // connection arrives; the other kinds leave connections in the listener's queue.
            if (rescued || (m_kind == TcpByteASecond && m_connections.isEmpty()))
                acceptWaiting();
            if (rescued) {
                for (qsizetype i = 0; i < m_connections.size(); ++i)
                    readAvailable(m_connections.at(i), &m_received[i]);
                if (m_kind == UnixDatagram)
                    m_datagrams += readDatagrams();
            }
            // The quit descriptor comes first, so poll() can be limited to that entry alone when
            // the listener should not be watched.
            std::vector<pollfd> fds { { m_quit.fd(), POLLIN, 0 }, { m_listener, POLLIN, 0 } };
            if (rescued)
                for (int fd : std::as_const(m_connections))
                    fds.push_back({ fd, POLLIN, 0 });
            const bool listen = rescued || (m_kind == TcpByteASecond && m_connections.isEmpty());
            auto until = m_rescue;
            if (m_kind == TcpByteASecond && !m_connections.isEmpty())
                until = std::min(until, nextByte);
            // Before the rescue, the timeout runs to the earlier of the rescue time and the next
            // byte. The +1 ms makes the wake-up fall at or after that deadline: with the rescue 40
            // s away and no byte due, the timeout is 40001 ms. After the rescue it waits without a
            // limit.
            const int timeout = rescued ? -1 : int(duration_cast<milliseconds>(until - now).count()) + 1;
            // The thread returns only when the quit event fired. Readiness on the listener or on a
            // connection just runs the loop again.
            if (::poll(fds.data(), listen ? fds.size() : 1, timeout) > 0 && fds.front().revents)
                return;
        }
    }

    const Kind m_kind;
    // Until this moment the daemon reads nothing except the byte-a-second trickle; from then on it
    // reads everything.
    const std::chrono::steady_clock::time_point m_rescue;
    QTemporaryDir m_dir { QStringLiteral("/tmp/zenq-syslog-XXXXXX") }; // a socket's path may not exceed 107 bytes
    int m_listener = -1;
    int m_filler = -1;
    // Filled by serve() on its own thread and by finish() only after the join.
    QList<int> m_connections;
    QList<QByteArray> m_received; // per connection
    // Datagrams read by the thread after the rescue; finish() adds those still queued.
    qint64 m_datagrams = 0;
    // Signalled by finish() to wake the serving thread's poll and make it return.
    platform::WakeEvent m_quit;
    std::thread m_thread;
};

// Skips, rather than fails, every test that needs a real rsyslogd when none is installed.
#define SKIP_WITHOUT_RSYSLOGD()                                                                                        \
    if (RsyslogDaemon::executable().isEmpty())                                                                         \
    QSKIP("rsyslogd is not installed (Debian package rsyslog; ./setup.sh installs it)")

} // namespace

class SyslogForwarderTest : public QObject
{
    Q_OBJECT

private slots:
    void addresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown"); // empty: refused
        QTest::addColumn<QString>("reason");

        // The default text is shown in its normalised form, unix:/dev/log.
        QTest::newRow("default") << SyslogAddress::defaultText << QStringLiteral("unix:/dev/log") << QString();
        // The URL form with three slashes is shown as unix: followed directly by the absolute
        // path.
        QTest::newRow("unix URL form") << QStringLiteral("unix:///run/log.sock") << QStringLiteral("unix:/run/log.sock")
                                       << QString();
        QTest::newRow("udp name") << QStringLiteral("udp://central.example:514")
                                  << QStringLiteral("udp://central.example:514") << QString();
        // The scheme is accepted in any case and shown in lower case.
        QTest::newRow("tcp IPv4, scheme in capitals")
            << QStringLiteral("TCP://10.0.0.7:6514") << QStringLiteral("tcp://10.0.0.7:6514") << QString();
        QTest::newRow("udp IPv6") << QStringLiteral("udp://[::1]:514") << QStringLiteral("udp://[::1]:514")
                                  << QString();
        QTest::newRow("empty") << QString() << QString() << QStringLiteral("no known transport");
        QTest::newRow("unknown transport")
            << QStringLiteral("http://central:514") << QString() << QStringLiteral("no known transport");
        QTest::newRow("no port") << QStringLiteral("udp://central") << QString() << QStringLiteral("port");
        // Port 0, port 65536 and a name in place of a number all fail with the same range text.
        QTest::newRow("port 0") << QStringLiteral("tcp://central:0") << QString() << QStringLiteral("1 to 65535");
        QTest::newRow("port too big") << QStringLiteral("tcp://central:65536") << QString()
                                      << QStringLiteral("1 to 65535");
        QTest::newRow("port not a number")
            << QStringLiteral("tcp://central:syslog") << QString() << QStringLiteral("1 to 65535");
        QTest::newRow("no host") << QStringLiteral("udp://:514") << QString() << QStringLiteral("host is missing");
        QTest::newRow("space in host") << QStringLiteral("udp://cen tral:514") << QString()
                                       << QStringLiteral("host holds");
        QTest::newRow("unclosed IPv6") << QStringLiteral("udp://[::1:514") << QString() << QStringLiteral("bracket");
        QTest::newRow("relative path") << QStringLiteral("unix:dev/log") << QString() << QStringLiteral("absolute");
        // "/" plus 120 characters gives a 121-byte path, beyond the 107 bytes a socket path may
        // hold.
        QTest::newRow("path too long") << QStringLiteral("unix:/") + QString(120, QLatin1Char('a')) << QString()
                                       << QStringLiteral("longer than 107");
    }
    void addresses()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QFETCH(QString, reason);
        SyslogAddress address;
        QString error;
        const bool parsed = SyslogAddress::parse(text, &address, &error);
        // An empty shown column means the text must be refused.
        QCOMPARE(parsed, !shown.isEmpty());
        if (parsed) {
            QCOMPARE(address.toString(), shown);
            return;
        }
        QVERIFY2(error.contains(reason), qPrintable(error));
        // Every refusal also shows the correct form, whatever the reason.
        QVERIFY2(error.contains(QStringLiteral("udp://HOST:PORT")), qPrintable(error)); // tells what is right
    }

    void wrongAddressStartsNothing()
    {
        ForwardingConsole console(SyslogAddress::defaultText);
        QString error;
        // A second start with a port missing is refused and names the address it was given. The
        // forwarding already started to the default address keeps running.
        QVERIFY(!console.console.startSyslogForwarding(QStringLiteral("udp://central"), &error));
        QVERIFY2(error.contains(QStringLiteral("udp://central")), qPrintable(error));
        QVERIFY2(console.console.syslogForwarder() != nullptr, "the forwarding that runs stays");
    }

    void linesArriveWithTheirFields_data()
    {
        QTest::addColumn<int>("transport");
        QTest::newRow("udp") << int(SyslogAddress::Transport::Udp);
        QTest::newRow("tcp") << int(SyslogAddress::Transport::Tcp);
        // The column is an int because the transport enum is stored as its integer value.
        QTest::newRow("unix") << int(SyslogAddress::Transport::Unix);
    }
    void linesArriveWithTheirFields()
    {
        SKIP_WITHOUT_RSYSLOGD();
        QFETCH(int, transport);
        RsyslogDaemon daemon;
        if (!startDaemon(daemon))
            return;
        const auto kind = SyslogAddress::Transport(transport);
        // Picks the daemon's listening address for the transport of this row.
        const QString address = kind == SyslogAddress::Transport::Udp ? daemon.udpAddress()
            : kind == SyslogAddress::Transport::Tcp                   ? daemon.tcpAddress()
                                                                      : daemon.unixAddress();
        ForwardingConsole console(address);

        struct Expected
        {
            QString token;
            QString severity;
            QString msgid;
            QString location;
            QString module;
            QString pid;
        };
        // The fields as the framework writes them; the console rewrites a time of day as elapsed time.
        console.show(QStringLiteral("#E#13.12.2026 14:20:13.123 OrderServer (4711) tok-error failed: \"x\" \\ ]"),
                     TraceLocationFramework);
        console.show(QStringLiteral("#W#14:20:13.200 (815) tok-warning slow"));
        console.show(QStringLiteral("#S#tok-success done"));
        console.show(QStringLiteral("Odd\"Mod]ule\\ (12) tok-escaped"), TraceLocationSystemDrive);
        console.show(QStringLiteral("tok-plain Grüße, 中文 and (brackets)"));
        // The next line's time of day is 14:20:14.534 - 14:20:13.300 = 1.234 s after this one,
        // which is what the check at the end expects at the start of the rewritten text.
        console.show(QStringLiteral("14:20:13.300 Mod (9) tok-elapsed-first"));
        console.show(QStringLiteral("14:20:14.534 Mod (9) <77> tok-elapsed-second"));
        // E maps to severity err, W to warning, and S to info with msgid "success"; untagged lines
        // are info with msgid "line". The location comes from the TraceLocation passed in. An
        // empty module or pid means the line carried none.
        const QList<Expected> expected {
            { QStringLiteral("tok-error"), QStringLiteral("err"), QStringLiteral("error"), QStringLiteral("framework"),
              QStringLiteral("OrderServer"), QStringLiteral("4711") },
            { QStringLiteral("tok-warning"),
              QStringLiteral("warning"),
              QStringLiteral("warning"),
              QStringLiteral("applications"),
              {},
              QStringLiteral("815") },
            { QStringLiteral("tok-success"),
              QStringLiteral("info"),
              QStringLiteral("success"),
              QStringLiteral("applications"),
              {},
              {} },
            { QStringLiteral("tok-escaped"), QStringLiteral("info"), QStringLiteral("line"),
              QStringLiteral("system-drive"), QStringLiteral("Odd\"Mod]ule\\"), QStringLiteral("12") },
            { QStringLiteral("tok-plain"),
              QStringLiteral("info"),
              QStringLiteral("line"),
              QStringLiteral("applications"),
              {},
              {} },
            { QStringLiteral("tok-elapsed-first"), QStringLiteral("info"), QStringLiteral("line"),
              QStringLiteral("applications"), QStringLiteral("Mod"), QStringLiteral("9") },
            { QStringLiteral("tok-elapsed-second"), QStringLiteral("info"), QStringLiteral("line"),
              QStringLiteral("applications"), QStringLiteral("Mod"), QStringLiteral("9") },
        };
        // The display's texts, in the order the lines were shown, are what the daemon must receive
        // as msg.
        const QStringList shown = console.display.texts(); // as the display got them
        QCOMPARE(shown.size(), expected.size());

        for (qsizetype i = 0; i < expected.size(); ++i) {
            const Expected &want = expected.at(i);
            // Each token must arrive exactly once, and delivery is asynchronous, so each check
            // waits up to 30 s.
            QTRY_COMPARE_WITH_TIMEOUT(daemon.messagesWith(want.token).size(), 1, 30000);
            const QJsonObject got = daemon.messagesWith(want.token).first();
            const QString context = QString::fromUtf8(QJsonDocument(got).toJson(QJsonDocument::Compact));
            QVERIFY2(!got.contains(QStringLiteral("unparsed")), qPrintable(context));
            // The daemon gets the shown text, including any rewriting of times, and not the raw
            // line.
            QCOMPARE(got.value(QStringLiteral("msg")).toString(), shown.at(i));
            QCOMPARE(got.value(QStringLiteral("severity")).toString(), want.severity);
            QCOMPARE(got.value(QStringLiteral("facility")).toString(), QStringLiteral("user"));
            QCOMPARE(got.value(QStringLiteral("appname")).toString(), QStringLiteral("zenq-console"));
            // The console runs inside the test process, so procid is the test's own pid.
            QCOMPARE(got.value(QStringLiteral("procid")).toString(), QString::number(::getpid()));
            QCOMPARE(got.value(QStringLiteral("msgid")).toString(), want.msgid);
            QCOMPARE(sdValue(got, "location"), want.location);
            QCOMPARE(sdValue(got, "module"), want.module);
            QCOMPARE(sdValue(got, "pid"), want.pid);
        }
        // No error mentioning syslog may have been reported while the lines went out.
        const QStringList problems = console.host.errors.filter(QStringLiteral("syslog"));
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
        QVERIFY2(shown.last().startsWith(QLatin1String("     1.234 s ")), qPrintable(shown.last())); // rewritten
    }

    // The fields in front of the text, as the framework writes them and the console rewrites them.
    void lineFields_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("module");
        QTest::addColumn<QString>("pid");
        QTest::newRow("date, time, module, pid, thread")
            << QStringLiteral("13.12.2026 14:20:13.123 OrderServer (4711) <12> text") << QStringLiteral("OrderServer")
            << QStringLiteral("4711");
        QTest::newRow("one-digit hour") << QStringLiteral("9:20:13.123 M (1) text") << QStringLiteral("M")
                                        << QStringLiteral("1");
        QTest::newRow("elapsed ms") << QStringLiteral("        12 ms M (2) text") << QStringLiteral("M")
                                    << QStringLiteral("2");
        QTest::newRow("elapsed hours") << QStringLiteral(" 1:02:03.456 h M (3) text") << QStringLiteral("M")
                                       << QStringLiteral("3");
        QTest::newRow("pid only") << QStringLiteral("14:20:13.123 (815) text") << QString() << QStringLiteral("815");
        // A word with no (pid) after it is not taken as a module.
        QTest::newRow("module alone is text")
            << QStringLiteral("14:20:13.123 OrderServer started") << QString() << QString();
        // The pid group counts only when a space follows it and it holds digits alone; otherwise
        // neither field is set.
        QTest::newRow("no space after the pid") << QStringLiteral("M (12)text") << QString() << QString();
        QTest::newRow("not a number") << QStringLiteral("M (x1) text") << QString() << QString();
        QTest::newRow("empty") << QString() << QString() << QString();
        QTest::newRow("time only") << QStringLiteral("14:20:13.123 ") << QString() << QString();
    }
    void lineFields()
    {
        QFETCH(QString, line);
        QFETCH(QString, module);
        QFETCH(QString, pid);
        // lineFields works on the text alone, with no console or daemon involved.
        const TraceLineFields fields = syslog::lineFields(line);
        QCOMPARE(fields.module, module);
        QCOMPARE(fields.processId, pid);
    }

    // UDP carries what a daemon must take whole (2048 bytes), the others 8 KiB; a cut keeps whole characters.
    void longLinesAreCutToWhatTheTransportCarries_data()
    {
        QTest::addColumn<bool>("udp");
        QTest::addColumn<bool>("whole");
        QTest::newRow("udp") << true << false;
        QTest::newRow("tcp") << false << true;
    }
    void longLinesAreCutToWhatTheTransportCarries()
    {
        SKIP_WITHOUT_RSYSLOGD();
        QFETCH(bool, udp);
        QFETCH(bool, whole);
        RsyslogDaemon daemon;
        if (!startDaemon(daemon))
            return;
        ForwardingConsole console(udp ? daemon.udpAddress() : daemon.tcpAddress());
        // 9 bytes of prefix, plus 1000 × 2 bytes of ä and 1000 × 3 bytes of 中 in UTF-8, gives 5009
        // bytes. That is more than UDP's 2048 but less than 8 KiB, so only UDP cuts it.
        const QString line = QStringLiteral("tok-long ") + QString(1000, QChar(0x00E4)) + QString(1000, QChar(0x4E2D));
        console.show(line);
        QTRY_COMPARE_WITH_TIMEOUT(daemon.messagesWith(QStringLiteral("tok-long")).size(), 1, 30000);
        const QJsonObject got = daemon.messagesWith(QStringLiteral("tok-long")).first();
        const QString msg = got.value(QStringLiteral("msg")).toString();
        // A cut inside a multi-byte character would reach the daemon as a replacement character.
        QVERIFY2(!msg.contains(QChar(QChar::ReplacementCharacter)), "no character is split");
        QVERIFY(line.startsWith(msg));
        QCOMPARE(msg == line, whole);
        const qsizetype rawBytes = got.value(QStringLiteral("raw")).toString().toUtf8().size();
        // With characters of at most 3 bytes, a cut at a character boundary leaves the whole
        // message within 8 bytes of the 2048 limit.
        if (udp)
            QVERIFY2(rawBytes <= 2048 && rawBytes > 2040, qPrintable(QString::number(rawBytes)));
    }

    // Lines shown while the daemon is down wait and arrive once it is back; those it took before it went
    // down are not sent again.
    void restartedDaemonLosesNothing_data()
    {
        QTest::addColumn<bool>("tcp");
        QTest::newRow("tcp") << true;
        QTest::newRow("unix") << false;
    }
    void restartedDaemonLosesNothing()
    {
        SKIP_WITHOUT_RSYSLOGD();
        QFETCH(bool, tcp);
        RsyslogDaemon daemon;
        if (!startDaemon(daemon))
            return;
        ForwardingConsole console(tcp ? daemon.tcpAddress() : daemon.unixAddress());
        constexpr int perRound = 50;
        const auto showRound = [&console](const char *round) {
            for (int i = 0; i < perRound; ++i)
                console.show(QStringLiteral("%1 line %2").arg(QLatin1String(round)).arg(i));
        };
        showRound("before");
        // All lines shown before the outage have arrived before the daemon stops, so none of them
        // should be sent again.
        QTRY_COMPARE_WITH_TIMEOUT(daemon.messagesWith(QStringLiteral("before line")).size(), perRound, 30000);

        QString error;
        QVERIFY2(daemon.stop(&error), qPrintable(error));
        showRound("down");
        // Waits until the forwarder has noticed the outage before the daemon comes back.
        QTRY_VERIFY_WITH_TIMEOUT(
            console.host.errors.join(QLatin1Char('\n')).contains(QStringLiteral("cannot be forwarded")), 30000);
        QVERIFY2(daemon.start(&error), qPrintable(error));
        showRound("after");
        // The after lines queue behind the down lines, so the wait is longer.
        QTRY_COMPARE_WITH_TIMEOUT(daemon.messagesWith(QStringLiteral("after line")).size(), perRound, 60000);
        for (const char *round : { "before", "down", "after" })
            for (int i = 0; i < perRound; ++i) {
                const QString line = QStringLiteral("%1 line %2").arg(QLatin1String(round)).arg(i);
                int times = 0;
                for (const QJsonObject &message : daemon.messagesWith(line))
                    times += message.value(QStringLiteral("msg")).toString() == line;
                QVERIFY2(times == 1, qPrintable(QStringLiteral("%1 arrived %2 times").arg(line).arg(times)));
            }
        // Once the daemon is back, a report saying forwarding works again must follow.
        QTRY_VERIFY(console.host.errors.join(QLatin1Char('\n')).contains(QStringLiteral("again")));
    }

    // Nobody listens: said once, the lines wait, and what never went out is counted when forwarding ends.
    void unreachableDaemonIsToldAndUnsentLinesAreCounted()
    {
        quint16 port = 0;
        {
            // The server closes at the end of this block, leaving a loopback port that nobody
            // listens on, so every connect is refused.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            port = closed.serverPort();
        }
        ForwardingConsole console(QStringLiteral("tcp://127.0.0.1:%1").arg(port));
        for (int i = 0; i < 5; ++i)
            console.show(QStringLiteral("unheard %1").arg(i));
        // Exactly one report appears, even though the forwarder keeps retrying.
        QTRY_COMPARE_WITH_TIMEOUT(console.host.errors.filter(QStringLiteral("cannot be forwarded")).size(), 1, 30000);
        console.console.stopSyslogForwarding();
        // Stopping reports the lines still waiting as a single count, for example "5 trace lines
        // ... before forwarding ended".
        const QStringList unsent = console.host.errors.filter(QStringLiteral("before forwarding ended"));
        QCOMPARE(unsent.size(), 1);
        QVERIFY2(unsent.first().startsWith(QStringLiteral("5 trace lines")), qPrintable(unsent.first()));
        QCOMPARE(console.host.errors.filter(QStringLiteral("cannot be forwarded")).size(), 1); // not once per retry
    }

    // A peer that takes nothing (a Unix datagram socket nobody reads): the console goes on, the lines the
    // queue cannot hold are counted, and the run of drops is reported, with its count, once the peer has
    // caught up with half the queue; every line the queue took arrives.
    void fullQueueDropsWithoutWaiting()
    {
        QTemporaryDir dir(QStringLiteral("/tmp/zenq-syslog-XXXXXX"));
        QVERIFY(dir.isValid());
        const QByteArray path = dir.filePath(QStringLiteral("stuck.sock")).toLocal8Bit();
        // A blocking datagram socket that the test reads itself, and only later; until then its
        // receive queue fills.
        const int peer = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        QVERIFY(peer >= 0);
        const auto closePeer = qScopeGuard([peer] { ::close(peer); });
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
        QVERIFY(::bind(peer, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);

        SyslogAddress target;
        QString error;
        QVERIFY2(SyslogAddress::parse(QStringLiteral("unix:") + QString::fromLocal8Bit(path), &target, &error),
                 qPrintable(error));
        QStringList reports;
        // Sums the leading number of each report: "37 ..." and "12 ..." give 49.
        const auto reported = [&reports] {
            qint64 sum = 0;
            for (const QString &report : std::as_const(reports))
                sum += report.section(QLatin1Char(' '), 0, 0).toLongLong();
            return sum;
        };
        SyslogForwarder::Limits limits;
        // A queue of 100 lines, so the flood fills it quickly.
        limits.queueLines = 100;
        limits.drainMs = 0;
        SyslogForwarder forwarder(
            target, [&reports](const QString &report) { reports << report; }, limits);

        // Far more than the peer's receive queue and ours hold: the last lines find both full.
        constexpr int flood = 20000;
        // Each call must return without waiting for the peer, even once the queue is full.
        for (int i = 0; i < flood; ++i)
            forwarder.traceLineShown(QStringLiteral("flood %1").arg(i), -1, TraceLocationApplications);
        const qint64 dropped = forwarder.droppedLines();
        QVERIFY2(dropped > 0, "the peer takes nothing, so the queue must have filled");
        QVERIFY2(reported() < dropped, "the run of drops that goes on is not reported yet");

        // The peer reads again: every line the queue took goes out.
        int received = 0;
        QByteArray datagram(16384, '\0');
        QDeadlineTimer deadline(60000);
        // Reads until every line the queue took has arrived, waiting 1 ms and letting Qt events
        // run between empty reads.
        while (received < flood - dropped && !deadline.hasExpired()) {
            const ssize_t n = ::recv(peer, datagram.data(), static_cast<size_t>(datagram.size()), MSG_DONTWAIT);
            if (n > 0)
                ++received;
            else
                QTest::qWait(1);
        }
        QCOMPARE(received, flood - dropped);
        QTRY_COMPARE_WITH_TIMEOUT(reported(), dropped, 30000);
        // Between two reports the queue went from full to half: a report per run, not per drop.
        QVERIFY2(reports.size() <= received / (limits.queueLines / 2) + 1, qPrintable(reports.join(QLatin1Char('\n'))));

        const qsizetype reportsBefore = reports.size();
        // A line shown after recovery goes through and starts no new run of drops.
        forwarder.traceLineShown(QStringLiteral("later"), -1, TraceLocationApplications);
        bool laterArrived = false; // QTRY evaluates once more after success: the read must not be repeated
        QTRY_VERIFY_WITH_TIMEOUT(
            laterArrived =
                laterArrived || ::recv(peer, datagram.data(), static_cast<size_t>(datagram.size()), MSG_DONTWAIT) > 0,
            30000);
        forwarder.stop();
        // Stopping adds no report, and the drop count stays where it was.
        QCOMPARE(reports.size(), reportsBefore);
        QCOMPARE(forwarder.droppedLines(), dropped);
    }

    // A daemon that takes nothing holds up neither the console nor its end: the stop gives the lines the
    // 2 seconds of the flush, then drops what is left and says how many, and every line is either with
    // the daemon (its kernel took it whole) or in that count.
    void silentDaemonGetsABoundedStop_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("tcp, accepts and never reads") << int(SilentDaemon::TcpNeverReads);
        QTest::newRow("tcp, backlog full") << int(SilentDaemon::TcpBacklogFull);
        QTest::newRow("tcp, a byte a second") << int(SilentDaemon::TcpByteASecond);
        QTest::newRow("unix stream, never read") << int(SilentDaemon::UnixStream);
        QTest::newRow("unix datagram, never read") << int(SilentDaemon::UnixDatagram);
    }
    void silentDaemonGetsABoundedStop()
    {
        QFETCH(int, kind);
        // The rescue comes at 40 s, well beyond the 12 s bound, so a stop that waits for the
        // daemon fails the bound instead of hanging the test.
        SilentDaemon daemon(SilentDaemon::Kind(kind), 40000);
        QVERIFY2(daemon.error.isEmpty(), qPrintable(daemon.error));
        SyslogAddress target;
        QString error;
        QVERIFY2(SyslogAddress::parse(daemon.address, &target, &error), qPrintable(error));
        QStringList reports;
        SyslogForwarder forwarder(target, [&reports](const QString &report) { reports << report; });
        // More than the kernel's buffers on both sides hold: the sending thread ends up waiting for the daemon.
        constexpr int shown = 6000;
        // 6000 lines of about 1010 bytes each, around 6 MB in all.
        const QString filler(1000, QLatin1Char('x'));
        for (int i = 0; i < shown; ++i)
            forwarder.traceLineShown(QStringLiteral("silent %1 ").arg(i) + filler, -1, TraceLocationApplications);

        QElapsedTimer stopping;
        stopping.start();
        forwarder.stop();
        const qint64 stopMs = stopping.elapsed();
        // The flush's 2 s and room for a loaded machine; a stop that waits for the daemon lasts until it is
        // rescued.
        QVERIFY2(stopMs < 12000, qPrintable(QStringLiteral("the stop took %1 ms").arg(stopMs)));
        const QStringList unsent = reports.filter(QStringLiteral("before forwarding ended"));
        QVERIFY2(unsent.size() == 1, qPrintable(reports.join(QLatin1Char('\n'))));
        // The count of unsent lines names the address they were meant for.
        QVERIFY2(unsent.first().contains(daemon.address), qPrintable(unsent.first()));
        const qint64 said = unsent.first().section(QLatin1Char(' '), 0, 0).toLongLong();
        QVERIFY2(said > 0, qPrintable(unsent.first()));
        // Every line is accounted for once: taken by the daemon's kernel, counted as unsent at the
        // stop, or dropped from the full queue.
        QCOMPARE(daemon.finish() + said + forwarder.droppedLines(), qint64(shown));
    }

    // A daemon killed with lines in its receive buffer loses those and only those: what its machine had not
    // acknowledged goes again, once, to the daemon started in its place, and the loss is said.
    void killedDaemonGetsAgainWhatItsMachineHadNotTaken()
    {
        quint16 port = 0;
        // The small buffer keeps the bytes the daemon holds small compared with 2000 lines, so the
        // kill catches only the first lines.
        int listener = smallBufferListener(&port);
        QVERIFY(listener >= 0);
        auto closeListener = qScopeGuard([&listener] { ::close(listener); });
        SyslogAddress target;
        QString error;
        QVERIFY2(SyslogAddress::parse(QStringLiteral("tcp://127.0.0.1:%1").arg(port), &target, &error),
                 qPrintable(error));
        QStringList reports;
        SyslogForwarder forwarder(target, [&reports](const QString &report) { reports << report; });
        constexpr int shown = 2000;
        const QString filler(200, QLatin1Char('x'));
        // 2000 lines of about 210 bytes each.
        for (int i = 0; i < shown; ++i)
            forwarder.traceLineShown(QStringLiteral("killed %1 ").arg(i) + filler, -1, TraceLocationApplications);

        pollfd incoming { listener, POLLIN, 0 };
        QVERIFY(::poll(&incoming, 1, 30000) == 1);
        const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        QVERIFY(connection >= 0);
        // The daemon reads nothing: once its buffer is full, what it holds no longer changes.
        int unread = 0;
        // Ten checks in a row 100 ms apart, with the same non-zero count of unread bytes, mean the
        // buffer has stopped filling.
        for (int same = 0; same < 10;) {
            QTest::qWait(100);
            int now = 0;
            QVERIFY(::ioctl(connection, FIONREAD, &now) == 0);
            same = now > 0 && now == unread ? same + 1 : 0;
            unread = now;
        }
        QByteArray held(unread, '\0');
        // MSG_PEEK copies the held bytes without taking them, so the close that follows still
        // finds them unread.
        QCOMPARE(::recv(connection, held.data(), static_cast<size_t>(unread), MSG_PEEK), ssize_t(unread));
        ::close(connection); // with lines unread: the connection is reset, as by a kill
        ::close(listener);
        // Opens a new listener on the same port, so the forwarder reconnects to the daemon started
        // in the killed one's place.
        listener = smallBufferListener(&port);
        QVERIFY(listener >= 0);

        // A new line after the kill must also reach the daemon started in its place.
        forwarder.traceLineShown(QStringLiteral("after the kill"), -1, TraceLocationApplications);
        incoming.fd = listener;
        QVERIFY(::poll(&incoming, 1, 30000) == 1);
        const int restarted = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        QVERIFY(restarted >= 0);
        const auto closeRestarted = qScopeGuard([restarted] { ::close(restarted); });
        QByteArray received;
        QDeadlineTimer enough(60000);
        // Reads until the new line has arrived; the resent lines come before it.
        while (!received.contains("after the kill") && !enough.hasExpired()) {
            pollfd readable { restarted, POLLIN, 0 };
            ::poll(&readable, 1, 100);
            QVERIFY(readAvailable(restarted, &received));
        }

        static const QRegularExpression tag(QStringLiteral("killed (\\d+) "));
        // Pulls the line number out of each whole message of a stream, in order.
        const auto numbers = [](const QByteArray &stream) {
            QList<int> found;
            for (const QByteArray &message : octetCountedMessages(stream))
                if (const auto match = tag.match(QString::fromUtf8(message)); match.hasMatch())
                    found << match.captured(1).toInt();
            return found;
        };
        const QList<int> lost = numbers(held);
        const QList<int> again = numbers(received);
        QVERIFY2(received.contains("after the kill"), "the restarted daemon gets the new line");
        // The lost lines are the first ones, the daemon's buffer; the others follow once each, in order.
        QVERIFY2(lost.size() < shown, "the kill caught lines that had not reached the daemon's machine");
        for (int i = 0; i < shown; ++i)
            QCOMPARE(i < lost.size() ? lost.at(i) : again.value(i - lost.size(), -1), i);
        QCOMPARE(again.size(), shown - lost.size());
        // The loss is reported as lines the daemon did not read, naming its address.
        QTRY_VERIFY_WITH_TIMEOUT(!reports.filter(QStringLiteral("not read")).isEmpty(), 30000);
        const QStringList said = reports.filter(QStringLiteral("not read"));
        QVERIFY2(said.size() == 1, qPrintable(reports.join(QLatin1Char('\n'))));
        QVERIFY2(said.first().contains(QStringLiteral("tcp://127.0.0.1:%1").arg(port)), qPrintable(said.first()));
    }
};

ZENQ_TEST_CLASS(SyslogForwarderTest);
#include "SyslogForwarderTest.moc"
