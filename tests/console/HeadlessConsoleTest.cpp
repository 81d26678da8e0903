// The headless console as a real process: trace from framework programs by both roads reaches its
// standard output and the trace files, many writers lose nothing, and it starts and ends cleanly.
#include "support/RsyslogDaemon.h"
#include "support/TestEnvironment.h"
#include "support/TestMain.h"

#include "framework/ZenqFiles.h"
#include "framework/ZenqPaths.h"
#include "framework/ZenqRegistry.h"
#include "framework/ZenqTextEncoding.h"
#include "framework/ZenqTrace.h"
#include "framework/ZenqWindowClasses.h"
#include "framework/ZenqXmlFile.h"
#include "platform/RuntimeDirectory.h"

#include <QDir>
#include <QHash>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Runs the zenq tool with the given arguments and returns its exit code. It returns -1 when the
// tool has not finished within 120 s, so a hung tool fails the caller's comparison with 0 instead
// of blocking the whole run. When `output` is given, it receives everything the tool wrote to
// standard output.
int runZenq(const QStringList &arguments, QByteArray *output = nullptr)
{
    QProcess zenq;
    zenq.start(zenqtest::zenqToolPath(), arguments);
    if (!zenq.waitForFinished(120000))
        return -1;
    if (output)
        *output = zenq.readAllStandardOutput();
    return zenq.exitCode();
}

// Saves the applications settings file as a single <Zenq> element that wraps `elements`. The
// directory is made first because the save writes into it. A failing QVERIFY here returns only
// from this helper: the failure is recorded, but the calling test goes on.
void writeApplicationsSettings(const QString &elements)
{
    JMakeDir(ZenqGetApplicationsBinDir());
    QVERIFY(JSaveToXMLFile(JMakeFileName(ZenqGetApplicationsBinDir(), QStringLiteral("ZenqApplications.Zenqc")),
                           QStringLiteral("<Zenq>%1</Zenq>").arg(elements), {}, 0, ZenqXMLFilePlain));
}

// Tests look here for a *.sock entry to learn that a console is listening, and check after a clean
// end that no such entry is left.
QString consoleEndpointDirectory()
{
    return platform::runtimeDirectory() + QStringLiteral("/windows/") + ZenqWindowClass::Console;
}

// Owns a console child started with --headless --plain plus any extra arguments. `buffer` keeps
// every byte read from standard output across readLines calls, so line counts are running totals
// over the whole run.
class HeadlessConsoleProcess
{
public:
    explicit HeadlessConsoleProcess(const QStringList &extra = {})
    {
        process.start(zenqtest::zenqConsolePath(),
                      QStringList { QStringLiteral("--headless"), QStringLiteral("--plain") } + extra);
    }
    // A test that returns early through a failed check would otherwise leave this console running,
    // and the next console a test starts would find another one already there.
    ~HeadlessConsoleProcess()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    // Polls for up to 20 s until a *.sock entry exists. QDir::System is needed because a socket is
    // neither a plain file nor a directory to QDir. The 20 ms wait for output serves as a pause
    // between polls.
    bool waitForEndpoint()
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 20000) {
            if (!QDir(consoleEndpointDirectory()).entryList({ QStringLiteral("*.sock") }, QDir::System).isEmpty())
                return true;
            process.waitForReadyRead(20);
        }
        return false;
    }
    // Reads standard output until `lines` complete lines have arrived.
    QStringList readLines(int lines, int timeoutMs = 60000)
    {
        QElapsedTimer timer;
        timer.start();
        // The count covers everything read since the console started, not just this call. After
        // readLines(1) has returned "hello", a second line therefore takes readLines(2), and the
        // result holds both lines.
        while (timer.elapsed() < timeoutMs) {
            buffer += process.readAllStandardOutput();
            if (buffer.count('\n') >= lines)
                break;
            process.waitForReadyRead(50);
        }
        // Splitting on '\n' always leaves one last piece: empty when the output ended on a line
        // end, or a partial line otherwise. Dropping it keeps only complete lines, so "a\nb\n"
        // gives ["a","b",""] and returns ["a","b"]. On timeout fewer lines come back, and the
        // caller's comparison catches that.
        QStringList result = QString::fromUtf8(buffer).split(QLatin1Char('\n'));
        result.removeLast();
        return result;
    }
    // Sends SIGTERM. It succeeds only if the console then exits within 20 s with a normal exit and
    // code 0, meaning it handled the signal rather than being ended by it.
    bool terminate()
    {
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
    }
    // Kept public so tests can wait for the process and read its exit code and standard error
    // directly.
    QProcess process;
    QByteArray buffer;
};

// A syslog daemon that lets connections in and never reads: a listener on a free loopback port whose
// connections wait unaccepted with a small receive buffer.
class NeverReadingDaemon
{
public:
    // The zeroed address has port 0, so bind lets the kernel pick a free loopback port, and
    // getsockname reads back which one. Nothing ever calls accept. Connections complete in the
    // backlog of 8, and sent data piles up in the receive buffer, which is set small on the
    // listener before listen so that its connections start with it.
    NeverReadingDaemon()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int small = 4096;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // If any of bind, listen or getsockname fails, address_ stays empty, and the test checks
        // for that before using it.
        if (::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 && ::listen(m_fd, 8) == 0
            && ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            address_ = QStringLiteral("tcp://127.0.0.1:%1").arg(ntohs(address.sin_port));
    }
    ~NeverReadingDaemon() { ::close(m_fd); }
    // Empty when no listener could be made.
    QString address() const { return address_; }

private:
    int m_fd = -1;
    QString address_;
};

// Standard output of `zenq-console --headless --once` with extra arguments and environment values (a null
// value removes the variable), written to a pipe or, with `terminal`, to a pseudo-terminal.
QByteArray headlessOnceOutput(const QStringList &arguments, const QHash<QString, QString> &changes, bool terminal)
{
    // Changes are applied on top of the test's own environment. A null QString removes the
    // variable, while an empty one is kept as set but empty, so NO_COLOR="" and an unset NO_COLOR
    // reach the console differently.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (auto change = changes.begin(); change != changes.end(); ++change) {
        if (change.value().isNull())
            environment.remove(change.key());
        else
            environment.insert(change.key(), change.value());
    }
    int master = -1;
    int slave = -1;
    // A pseudo-terminal is opened only for `terminal`. A failure comes back as the output text, so
    // the caller's comparison prints it.
    if (terminal && ::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return "openpty failed";
    // Runs on every return path. Both descriptors stay -1 when no terminal was asked for, so
    // nothing is closed then.
    const auto closeTerminal = qScopeGuard([&] {
        if (master >= 0)
            ::close(master);
        if (slave >= 0)
            ::close(slave);
    });
    QProcess console;
    console.setProcessEnvironment(environment);
    if (terminal)
        console.setChildProcessModifier([slave] { ::dup2(slave, STDOUT_FILENO); });
    console.start(zenqtest::zenqConsolePath(),
                  QStringList { QStringLiteral("--headless"), QStringLiteral("--once") } + arguments);
    // A timeout or a non-zero exit code returns the console's standard error behind a prefix, so a
    // test comparing output shows the reason.
    if (!console.waitForFinished(60000) || console.exitCode() != 0)
        return "the console failed: " + console.readAllStandardError();
    if (!terminal)
        return console.readAllStandardOutput();
    ::close(slave); // the console's copy is gone with it: what it wrote is all there is to read
    // Setting it to -1 keeps the scope guard from closing the same descriptor a second time.
    slave = -1;
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    QByteArray output;
    char block[4096];
    for (ssize_t n; (n = ::read(master, block, sizeof block)) > 0;)
        output.append(block, n);
    return output.replace("\r\n", "\n"); // the terminal's own line ends
}

// Hand-over lines enough to fill the kernel's buffers on both sides of a connection to a daemon that
// does not read.
constexpr int manyLongLines = 6000;
// Appends 6000 lines in one hand-over to the applications location. Each line is "long <i> " plus
// 900 'x' and CRLF, between 909 and 912 bytes, about 5.5 MB in all. That is far more than the
// listener's 4096-byte receive buffer can hold.
void handOverManyLongLines()
{
    QString text;
    const QString filler(900, QLatin1Char('x'));
    for (int i = 0; i < manyLongLines; ++i)
        text += QStringLiteral("long %1 ").arg(i) + filler + QStringLiteral("\r\n");
    QVERIFY(ZenqAppendToHandOver(TraceLocationApplications, text, ZenqEncodingUtf8));
}

} // namespace

class HeadlessConsoleTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs before every test. It makes sure both trace directories exist, and deletes the
    // hand-over files of locations 1, 0 and -1 so no earlier test's lines show up. It sets the
    // four TraceSettingsWith… values to 0, and the tests rely on that to get lines that hold only
    // the traced text.
    void init()
    {
        JMakeDir(ZenqGetTraceDir(true));
        JMakeDir(ZenqGetTraceDir(false));
        for (int location : { 1, 0, -1 })
            JDeleteFile(ZenqHandOverFileName(location));
        writeApplicationsSettings(
            QStringLiteral("<TraceSettingsWithDate Value='0'/><TraceSettingsWithTime Value='0'/>"
                           "<TraceSettingsWithModuleName Value='0'/><TraceSettingsWithProcessID Value='0'/>"));
    }

    // One line is traced with the tool's plain trace command and one with --message. Both must
    // appear on standard output in that order, and both must be in the location-0 trace file after
    // a clean end.
    void bothRoadsReachTheOutputAndTheTraceFile()
    {
        HeadlessConsoleProcess console;
        QVERIFY(console.waitForEndpoint());
        QCOMPARE(runZenq({ QStringLiteral("trace"), QStringLiteral("hello") }), 0);
        QCOMPARE(console.readLines(1), QStringList { QStringLiteral("hello") });
        QCOMPARE(runZenq({ QStringLiteral("trace"), QStringLiteral("--message"), QStringLiteral("by message") }), 0);
        // The buffer still holds "hello", so two lines are awaited and only the second is
        // compared.
        QCOMPARE(console.readLines(2).last(), QStringLiteral("by message"));
        QVERIFY(console.terminate());
        QVERIFY2(QDir(consoleEndpointDirectory()).entryList({ QStringLiteral("*.sock") }, QDir::System).isEmpty(),
                 "a clean end removes the endpoint");
        QFile traceFile(ZenqConsoleTraceFileName(0));
        QVERIFY(traceFile.open(QIODevice::ReadOnly));
        // The default trace format hands over UTF-16, so the trace file is UTF-16 too.
        QCOMPARE(traceFile.readAll(),
                 ZenqByteOrderMark(ZenqEncodingUtf16LE)
                     + ZenqEncodeText(QStringLiteral("hello\r\nby message\r\n"), ZenqEncodingUtf16LE));
    }

    // ESC and BEL come out on standard output in caret notation, as ^[ and ^G. A message ending in
    // the lone high surrogate 0xD83D shows U+FFFD in its place, and the next message still starts
    // on its own line.
    void terminalSeesNoControlsAndSurrogatesStayOnTheirLine()
    {
        HeadlessConsoleProcess console;
        QVERIFY(console.waitForEndpoint());
        QCOMPARE(runZenq({ QStringLiteral("trace"), QStringLiteral("x\x1b[2Jy\x07") }), 0);
        QCOMPARE(console.readLines(1), QStringList { QStringLiteral("x^[[2Jy^G") });
        QVERIFY(ZenqTraceSendMessage(QStringLiteral("cut") + QChar(0xD83D)));
        QVERIFY(ZenqTraceSendMessage(QStringLiteral("next")));
        // The first line is still in the buffer, so three lines are awaited and mid(1) drops the
        // first.
        QCOMPARE(console.readLines(3).mid(1), (QStringList { QStringLiteral("cut\uFFFD"), QStringLiteral("next") }));
        QVERIFY(console.terminate());
        QFile traceFile(ZenqConsoleTraceFileName(0));
        QVERIFY(traceFile.open(QIODevice::ReadOnly));
        QVERIFY2(traceFile.readAll().contains(ZenqEncodeText(QStringLiteral("x\x1b[2Jy\x07"), ZenqEncodingUtf16LE)),
                 "the trace file keeps the text as it came");
    }

    void secondStartEndsAndOnceTakesUpWaitingFiles()
    {
        {
            // The block ends both consoles before the traces below. With no console listening,
            // those lines wait in their hand-over files until the --once run takes them up;
            // location 1's line is expected first.
            HeadlessConsoleProcess first;
            QVERIFY(first.waitForEndpoint());
            HeadlessConsoleProcess second;
            // The second console must end on its own, with exit code 1 and the reason on standard
            // error.
            QVERIFY(second.process.waitForFinished(20000));
            QCOMPARE(second.process.exitCode(), 1);
            QVERIFY(second.process.readAllStandardError().contains("another console is running"));
            QVERIFY(first.terminate());
        }
        QCOMPARE(runZenq({ QStringLiteral("trace"), QStringLiteral("--location"), QStringLiteral("1"),
                           QStringLiteral("one") }),
                 0);
        QCOMPARE(runZenq({ QStringLiteral("trace"), QStringLiteral("--location"), QStringLiteral("-1"),
                           QStringLiteral("two") }),
                 0);
        HeadlessConsoleProcess once({ QStringLiteral("--once") });
        QVERIFY(once.process.waitForFinished(20000));
        QCOMPARE(once.process.exitCode(), 0);
        QCOMPARE(once.readLines(2), (QStringList { QStringLiteral("one"), QStringLiteral("two") }));
        QVERIFY(!JFileExists(ZenqHandOverFileName(1)));
    }

    // The hand-over files do not need the bus: a blocked endpoint is said, and the lines are still read.
    void handOverIsReadAlthoughTheBusEndpointCannotBeOpened()
    {
        // A plain file is put where the endpoint directory belongs, so the console cannot set up
        // its socket. The traced line must still be shown from the hand-over file, and standard
        // error must say that messages cannot be received.
        QVERIFY(QDir(consoleEndpointDirectory()).removeRecursively());
        QVERIFY(QDir().mkpath(QFileInfo(consoleEndpointDirectory()).path()));
        QFile blocker(consoleEndpointDirectory());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // Removes the blocking file even when a check fails, so later tests can make their
        // endpoint again.
        const auto unblock = qScopeGuard([&blocker] { QFile::remove(blocker.fileName()); });
        QCOMPARE(runZenq({ QStringLiteral("trace"), QStringLiteral("read without the bus") }), 0);
        HeadlessConsoleProcess once({ QStringLiteral("--once") });
        QVERIFY(once.process.waitForFinished(20000));
        QCOMPARE(once.process.exitCode(), 0);
        QCOMPARE(once.readLines(1), QStringList { QStringLiteral("read without the bus") });
        const QByteArray said = once.process.readAllStandardError();
        QVERIFY2(said.contains("cannot receive messages"), said.constData());
    }

    // Special lines take the terminal's 16 basic colours, so its theme decides the shade and a black heading
    // stays readable on a black terminal; never a fixed 24-bit colour.
    void specialLinesTakeTheTerminalsBasicColours_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QByteArray>("shown");
        QTest::newRow("error: red, bold") << "#E#broken" << QByteArray("\x1b[31;1mbroken\x1b[0m");
        QTest::newRow("warning (orange): yellow, bold") << "#W#careful" << QByteArray("\x1b[33;1mcareful\x1b[0m");
        QTest::newRow("information: blue") << "#I#note" << QByteArray("\x1b[34mnote\x1b[0m");
        QTest::newRow("success: green") << "#S#done" << QByteArray("\x1b[32mdone\x1b[0m");
        QTest::newRow("heading (black): the terminal's foreground, bold, underlined")
            << "#H#Title" << QByteArray("\x1b[1;4mTitle\x1b[0m");
        QTest::newRow("obsolete (grey): faint, struck out") << "#O#old" << QByteArray("\x1b[2;9mold\x1b[0m");
        QTest::newRow("ordinary line: uncoloured") << "plain" << QByteArray("plain");
    }
    // Each row traces one line, and a --once run to a pipe with --color=always must print exactly
    // that line followed by a newline. The SGR codes are standard: 31–34 are basic foreground
    // colours, 1 is bold, 2 faint, 4 underline, 9 strike-through and 0 reset. The exact match
    // relies on init having removed earlier hand-overs.
    void specialLinesTakeTheTerminalsBasicColours()
    {
        QFETCH(QString, line);
        QFETCH(QByteArray, shown);
        QCOMPARE(runZenq({ QStringLiteral("trace"), line }), 0);
        QCOMPARE(headlessOnceOutput({ QStringLiteral("--color=always") }, {}, false), shown + '\n');
    }

    // auto colours only a terminal that wants it (no-color.org: NO_COLOR set and not empty turns it off);
    // always and never decide alone, and --plain is never.
    void colourFollowsTheChoiceTheTerminalAndNoColor_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("noColor"); // null: unset
        QTest::addColumn<QString>("term");
        QTest::addColumn<bool>("terminal");
        QTest::addColumn<bool>("coloured");
        const QString unset;
        // Columns are arguments, NO_COLOR, TERM, whether output goes to a pseudo-terminal, and
        // whether escapes are expected. For example, the row with NO_COLOR empty still expects
        // colour, while NO_COLOR=1 turns it off unless --color=always is given.
        QTest::newRow("default, terminal") << QStringList() << unset << "xterm" << true << true;
        QTest::newRow("default, pipe") << QStringList() << unset << "xterm" << false << false;
        QTest::newRow("default, terminal, NO_COLOR=1") << QStringList() << "1"
                                                       << "xterm" << true << false;
        QTest::newRow("default, terminal, NO_COLOR empty") << QStringList() << ""
                                                           << "xterm" << true << true;
        QTest::newRow("default, dumb terminal") << QStringList() << unset << "dumb" << true << false;
        QTest::newRow("auto, pipe") << QStringList { "--color", "auto" } << unset << "xterm" << false << false;
        QTest::newRow("always, pipe") << QStringList { "--color=always" } << unset << "xterm" << false << true;
        QTest::newRow("always, NO_COLOR=1") << QStringList { "--color=always" } << "1"
                                            << "xterm" << false << true;
        QTest::newRow("never, terminal") << QStringList { "--color=never" } << unset << "xterm" << true << false;
        QTest::newRow("plain, terminal") << QStringList { "--plain" } << unset << "xterm" << true << false;
    }
    void colourFollowsTheChoiceTheTerminalAndNoColor()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, noColor);
        QFETCH(QString, term);
        QFETCH(bool, terminal);
        QFETCH(bool, coloured);
        QCOMPARE(runZenq({ QStringLiteral("trace"), QStringLiteral("#E#broken") }), 0);
        // NO_COLOR and TERM are set or removed in every row, so values inherited from the test's
        // own environment never decide the result.
        const QByteArray output = headlessOnceOutput(
            arguments, { { QStringLiteral("NO_COLOR"), noColor }, { QStringLiteral("TERM"), term } }, terminal);
        QVERIFY2(output.contains("broken"), output.constData());
        // Any CSI sequence counts as colour. The text itself must appear in every case.
        QCOMPARE(output.contains("\x1b["), coloured);
    }

    // Of the four traced lines only "alpha 1" matches ^alpha \d: "Alpha 3" differs in case, and
    // "alpha x" has no digit. The trace file must still end with all four lines in their traced
    // order.
    void grepPrintsOnlyMatchingLinesButTheTraceFileGetsAll()
    {
        for (const char *line : { "alpha 1", "beta 2", "Alpha 3", "alpha x" })
            QCOMPARE(runZenq({ QStringLiteral("trace"), QString::fromLatin1(line) }), 0);
        HeadlessConsoleProcess once(
            { QStringLiteral("--once"), QStringLiteral("--grep"), QStringLiteral("^alpha \\d") });
        QVERIFY(once.process.waitForFinished(20000));
        QCOMPARE(once.process.exitCode(), 0);
        QCOMPARE(once.readLines(1), QStringList { QStringLiteral("alpha 1") });
        QFile traceFile(ZenqConsoleTraceFileName(0));
        QVERIFY(traceFile.open(QIODevice::ReadOnly));
        QVERIFY(traceFile.readAll().endsWith(
            ZenqEncodeText(QStringLiteral("alpha 1\r\nbeta 2\r\nAlpha 3\r\nalpha x\r\n"), ZenqEncodingUtf16LE)));
    }

    void headlessValuesAreChecked_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("said");
        QTest::newRow("invalid expression")
            << QStringList { QStringLiteral("--grep"), QStringLiteral("a(b") } << QByteArray("--grep: ");
        QTest::newRow("missing expression")
            << QStringList { QStringLiteral("--grep") } << QByteArray("a REGEX must follow --grep");
        // The reason is the address checker's; the option it belongs to is named before it.
        QTest::newRow("address without port")
            << QStringList { QStringLiteral("--syslog"), QStringLiteral("udp://central") }
            << QByteArray("a port must follow the host");
        QTest::newRow("address of no known transport")
            << QStringList { QStringLiteral("--syslog"), QStringLiteral("central:514") }
            << QByteArray("no known transport");
        QTest::newRow("missing address") << QStringList { QStringLiteral("--syslog") }
                                         << QByteArray("an ADDRESS must follow --syslog");
    }
    // Each bad value must end the console with exit code 2. Standard error must hold both the
    // expected reason and the option's name, which is the first argument of each row.
    void headlessValuesAreChecked()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, said);
        HeadlessConsoleProcess console(arguments);
        QVERIFY(console.process.waitForFinished(20000));
        QCOMPARE(console.process.exitCode(), 2);
        const QByteArray error = console.process.readAllStandardError();
        QVERIFY2(error.contains(said) && error.contains(arguments.first().toUtf8()), error.constData());
    }

    // The run ends right after the take-up: the queued lines still go out before it does.
    void syslogReceivesTheShownLines()
    {
        // Skips rather than fails when the daemon's executable is not found.
        if (zenqtest::RsyslogDaemon::executable().isEmpty())
            QSKIP("rsyslogd is not installed (Debian package rsyslog; ./setup.sh installs it)");
        zenqtest::RsyslogDaemon daemon;
        QString error;
        QVERIFY2(daemon.start(&error), qPrintable(error));
        // An error line goes to location 1 and a plain line to the default location. After --once
        // forwards them over TCP, the first must arrive with severity err and app name
        // zenq-console, and the second with severity info.
        QCOMPARE(runZenq({ QStringLiteral("trace"), QStringLiteral("--location"), QStringLiteral("1"),
                           QStringLiteral("#E#headless broken") }),
                 0);
        QCOMPARE(runZenq({ QStringLiteral("trace"), QStringLiteral("headless plain") }), 0);
        HeadlessConsoleProcess once({ QStringLiteral("--once"), QStringLiteral("--syslog"), daemon.tcpAddress() });
        QVERIFY(once.process.waitForFinished(20000));
        QCOMPARE(once.process.exitCode(), 0);
        const QString pid = QString::number(once.process.processId());
        // The daemon may record the lines only after the console has exited, so the count is
        // polled for up to 30 s.
        QTRY_COMPARE_WITH_TIMEOUT(daemon.messagesWith(QStringLiteral("headless ")).size(), 2, 30000);
        const QJsonObject broken = daemon.messagesWith(QStringLiteral("headless broken")).value(0);
        QCOMPARE(broken.value(QStringLiteral("msg")).toString(), QStringLiteral("headless broken"));
        QCOMPARE(broken.value(QStringLiteral("severity")).toString(), QStringLiteral("err"));
        QCOMPARE(broken.value(QStringLiteral("appname")).toString(), QStringLiteral("zenq-console"));
        const QJsonObject plain = daemon.messagesWith(QStringLiteral("headless plain")).value(0);
        QCOMPARE(plain.value(QStringLiteral("severity")).toString(), QStringLiteral("info"));
        const QByteArray said = once.process.readAllStandardError();
        // No mention of syslog on standard error means the console reported no forwarding trouble.
        QVERIFY2(!said.contains("syslog"), said.constData());
    }

    // A daemon that never reads holds up no end of the console beyond the flush's 2 s: the lines it did not
    // take are dropped, and their number is said.
    void syslogDaemonThatNeverReadsDoesNotHoldUpTheEnd_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("headless --once") << QStringLiteral("once");
        QTest::newRow("headless, SIGTERM") << QStringLiteral("headless");
        QTest::newRow("window, SIGTERM") << QStringLiteral("window");
    }
    // Three ways to end are tried. One is --once. Another is headless with SIGTERM. The last is
    // the windowed console, started with no arguments and with forwarding turned on through the
    // registry. Each must end normally with code 0 and say on standard error how many lines were
    // not forwarded to the daemon's address.
    void syslogDaemonThatNeverReadsDoesNotHoldUpTheEnd()
    {
        QFETCH(QString, end);
        NeverReadingDaemon daemon;
        QVERIFY(!daemon.address().isEmpty());
        handOverManyLongLines();
        QStringList arguments { QStringLiteral("--headless"), QStringLiteral("--plain"), QStringLiteral("--syslog"),
                                daemon.address() };
        if (end == QLatin1String("once"))
            arguments << QStringLiteral("--once");
        if (end == QLatin1String("window")) {
            arguments.clear();
            JSetRegistryInt(ZenqConsoleRegistryKey, QStringLiteral("TraceSyslogForward"), 1);
            QVERIFY(JSetRegistryString(ZenqConsoleRegistryKey, QStringLiteral("TraceSyslogAddress"), daemon.address()));
        }
        // Turns forwarding off in the registry on every exit path, so later windowed runs do not
        // forward.
        const auto forwardNoMore =
            qScopeGuard([] { JSetRegistryInt(ZenqConsoleRegistryKey, QStringLiteral("TraceSyslogForward"), 0); });
        QProcess console;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the windowed case run without a display.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        console.setProcessEnvironment(environment);
        // Declared after `console`, so it runs before the QProcess is destroyed and kills a
        // console that is still running after a failed check.
        const auto killLeftOver = qScopeGuard([&console] {
            if (console.state() != QProcess::NotRunning) {
                console.kill();
                console.waitForFinished();
            }
        });
        console.start(zenqtest::zenqConsolePath(), arguments);
        if (end == QLatin1String("once")) {
            QVERIFY2(console.waitForFinished(60000), "--once still runs after 60 s");
            QCOMPARE(console.exitStatus(), QProcess::NormalExit);
            QCOMPARE(console.exitCode(), 0);
        } else {
            // Every line is shown, so every line is queued for the daemon.
            QTRY_VERIFY_WITH_TIMEOUT(!JFileExists(ZenqHandOverFileName(TraceLocationApplications))
                                         && !JFileExists(ZenqTraceWorkingCopyName(TraceLocationApplications)),
                                     60000);
            // The timer starts just before SIGTERM, so it measures only the ending, including any
            // flush toward the daemon that never reads.
            QElapsedTimer ending;
            ending.start();
            ::kill(static_cast<pid_t>(console.processId()), SIGTERM);
            QVERIFY2(console.waitForFinished(30000), "still running 30 s after SIGTERM");
            // The flush's 2 s and room for a loaded machine.
            QVERIFY2(ending.elapsed() < 15000, qPrintable(QString::number(ending.elapsed())));
            QCOMPARE(console.exitStatus(), QProcess::NormalExit);
            QCOMPARE(console.exitCode(), 0);
        }
        const QByteArray said = console.readAllStandardError();
        QVERIFY2(said.contains(" trace lines were not forwarded to syslog at " + daemon.address().toUtf8()),
                 said.constData());
    }

    // With MENUShortenLinesGreater1024 at 0, a 1500-character line is shown whole. With 2 it is
    // still shown whole; only its length is compared then. The value is left at 1 at the end.
    void tracingOptionsComeFromTheSettings()
    {
        JSetRegistryInt(ZenqConsoleRegistryKey, QStringLiteral("MENUShortenLinesGreater1024"), 0);
        const QString longLine(1500, QLatin1Char('y'));
        QCOMPARE(runZenq({ QStringLiteral("trace"), longLine }), 0);
        HeadlessConsoleProcess once({ QStringLiteral("--once") });
        QVERIFY(once.process.waitForFinished(20000));
        QCOMPARE(once.readLines(1), QStringList { longLine });
        JSetRegistryInt(ZenqConsoleRegistryKey, QStringLiteral("MENUShortenLinesGreater1024"), 2); // only 1 counts
        QCOMPARE(runZenq({ QStringLiteral("trace"), longLine }), 0);
        HeadlessConsoleProcess again({ QStringLiteral("--once") });
        QVERIFY(again.process.waitForFinished(20000));
        QCOMPARE(again.readLines(1).value(0).size(), 1500);
        JSetRegistryInt(ZenqConsoleRegistryKey, QStringLiteral("MENUShortenLinesGreater1024"), 1);
    }

    // TraceOn is switched off and on again with the settings command while the console runs. The
    // message sent in between must not be shown, and "shown" must be the first line read, so the
    // running console took up both changes without a restart.
    void traceOptionSetWhileRunningAppliesAtOnce()
    {
        HeadlessConsoleProcess console;
        QVERIFY(console.waitForEndpoint());
        QCOMPARE(runZenq({ QStringLiteral("settings"), QStringLiteral("set"), QStringLiteral("TraceOn"),
                           QStringLiteral("0") }),
                 0);
        QCOMPARE(runZenq({ QStringLiteral("trace"), QStringLiteral("--message"), QStringLiteral("dropped") }), 0);
        QCOMPARE(runZenq({ QStringLiteral("settings"), QStringLiteral("set"), QStringLiteral("TraceOn"),
                           QStringLiteral("1") }),
                 0);
        QCOMPARE(runZenq({ QStringLiteral("trace"), QStringLiteral("--message"), QStringLiteral("shown") }), 0);
        QCOMPARE(console.readLines(1), QStringList { QStringLiteral("shown") });
        QVERIFY(console.terminate());
    }

    // Three --once runs follow, each after tracing "<run> <location>" to locations 1, 0 and -1.
    // Afterwards each location's current file must hold only the third run's line, and its
    // previous file only the second run's, so the first run's file is gone. The paths listing must
    // also name each location's previous trace file and working copy.
    void restartKeepsTheLastRunsTraceFilesAndPathsNameThem()
    {
        // Old files are deleted so the first run starts with none, and the counts below hold.
        for (int location : { 1, 0, -1 }) {
            JDeleteFile(ZenqConsoleTraceFileName(location));
            JDeleteFile(ZenqPreviousConsoleTraceFileName(location));
        }
        const auto traceAndRunOnce = [](const QString &text) {
            for (const QString &location : { QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("-1") })
                QCOMPARE(runZenq({ QStringLiteral("trace"), QStringLiteral("--location"), location, text + location }),
                         0);
            HeadlessConsoleProcess once({ QStringLiteral("--once") });
            QVERIFY(once.process.waitForFinished(60000));
            QCOMPARE(once.process.exitCode(), 0);
        };
        const auto lines = [](const QString &file) {
            // Splitting on CRLF with SkipEmptyParts keeps the final line end from adding an empty
            // entry.
            return JLoadFromFile(file, ZenqLoadHonourBom | ZenqLoadGuessUtf16)
                .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        };
        traceAndRunOnce(QStringLiteral("first run "));
        traceAndRunOnce(QStringLiteral("second run "));
        traceAndRunOnce(QStringLiteral("third run "));

        QByteArray paths;
        QCOMPARE(runZenq({ QStringLiteral("paths") }, &paths), 0);
        const QStringList rows = QString::fromLocal8Bit(paths).split(QLatin1Char('\n'));
        for (int location : { 1, 0, -1 }) {
            const QString suffix = QString::number(location);
            QCOMPARE(lines(ZenqConsoleTraceFileName(location)), QStringList { QStringLiteral("third run ") + suffix });
            QCOMPARE(lines(ZenqPreviousConsoleTraceFileName(location)),
                     QStringList { QStringLiteral("second run ") + suffix });
            QVERIFY(rows.contains(
                QStringLiteral("PREVIOUS_TRACEFILE_%1=%2").arg(suffix, ZenqPreviousConsoleTraceFileName(location))));
            QVERIFY(rows.contains(QStringLiteral("WORKINGCOPY_%1=%2").arg(suffix, ZenqTraceWorkingCopyName(location))));
        }
    }

    void killedConsoleLosesNoLine_data()
    {
        QTest::addColumn<QByteArray>("crashPoint");
        QTest::newRow("after the move") << QByteArray("trace-moved");
        QTest::newRow("after writing, before the removal") << QByteArray("trace-written");
    }
    // ZENQ_CRASH_POINT makes the --once run end by crashing, and the test requires CrashExit. A
    // working copy must be left behind. A restarted --once run must then take it up and remove it,
    // and all 1000 lines must be found.
    void killedConsoleLosesNoLine()
    {
        QFETCH(QByteArray, crashPoint);
        const int count = 1000;
        QString text;
        for (int i = 0; i < count; ++i)
            text += QStringLiteral("line %1\r\n").arg(i);
        QVERIFY(ZenqAppendToHandOver(0, text, ZenqEncodingUtf8));
        {
            QProcess killed;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("ZENQ_CRASH_POINT"), QString::fromLatin1(crashPoint));
            killed.setProcessEnvironment(environment);
            killed.start(zenqtest::zenqConsolePath(),
                         { QStringLiteral("--headless"), QStringLiteral("--plain"), QStringLiteral("--once") });
            QVERIFY(killed.waitForFinished(60000));
            QCOMPARE(killed.exitStatus(), QProcess::CrashExit);
        }
        // This file is what the restarted run takes up. Without it the lines would have nowhere to
        // be recovered from.
        QVERIFY(JFileExists(ZenqTraceWorkingCopyName(0)));
        HeadlessConsoleProcess restarted({ QStringLiteral("--once") });
        QVERIFY(restarted.process.waitForFinished(60000));
        QCOMPARE(restarted.process.exitCode(), 0);
        QVERIFY(!JFileExists(ZenqTraceWorkingCopyName(0)));

        // A line may come twice after a kill (in the killed run's file and again); none is missing.
        QSet<QString> found;
        // The restarted run moved the killed run's trace file to the previous name, so both files
        // are read. The set collapses duplicates, and only presence is checked.
        for (const QString &file : { ZenqPreviousConsoleTraceFileName(0), ZenqConsoleTraceFileName(0) })
            for (const QString &line :
                 JLoadFromFile(file, ZenqLoadHonourBom | ZenqLoadDefaultUtf8).split(QStringLiteral("\r\n")))
                found.insert(line);
        for (int i = 0; i < count; ++i)
            QVERIFY2(found.contains(QStringLiteral("line %1").arg(i)), qPrintable(QString::number(i)));
    }

    // Eight load writers each trace 20000 lines of random length. Batch sizes are 50 + 37·w (50,
    // 87, … 309), and location and encoding are chosen by w % 3. All 160000 lines must be shown.
    // In the trace files, each writer's sequence numbers must run from 0 without gap or repeat, in
    // its own location's file.
    void manyWritersLoseNothingAndKeepTheirOrder()
    {
        // Set to 0 for this run and to 1 at the end.
        JSetRegistryInt(ZenqConsoleRegistryKey, QStringLiteral("MENUExecTimeAsDifference"), 0);
        HeadlessConsoleProcess console;
        QVERIFY(console.waitForEndpoint());
        const int writers = 8;
        const int perWriter = 20000;
        const QStringList locations { QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("-1") };
        const QStringList encodings { QStringLiteral("utf16"), QStringLiteral("utf8"), QStringLiteral("ansi") };
        QList<QProcess *> started;
        for (int w = 0; w < writers; ++w) {
            // Parenting to the test object deletes the QProcess objects with it.
            auto *writer = new QProcess(this);
            writer->start(zenqtest::zenqToolPath(),
                          { QStringLiteral("load"), QString::number(perWriter), QStringLiteral("--random-length"),
                            QStringLiteral("--length"), QStringLiteral("60"), QStringLiteral("--batch"),
                            QString::number(50 + 37 * w), QStringLiteral("--writer"), QStringLiteral("W%1").arg(w),
                            QStringLiteral("--seed"), QString::number(w + 1), QStringLiteral("--location"),
                            locations.at(w % 3), QStringLiteral("--encoding"), encodings.at(w % 3) });
            started << writer;
        }
        for (QProcess *writer : started) {
            QVERIFY(writer->waitForFinished(180000));
            QCOMPARE(writer->exitCode(), 0);
        }
        // All lines must arrive within 180 s. Anything short of 160000 fails the size comparison
        // after the console has ended.
        const QStringList shown = console.readLines(writers * perWriter, 180000);
        QVERIFY(console.terminate());
        QCOMPARE(shown.size(), writers * perWriter);

        // Every line exactly once in the trace file of its location, each writer's lines in order.
        static const QRegularExpression tag(QStringLiteral("^W(\\d) (\\d+) "));
        // next[w] is the number expected next from writer w. For example, writer 4 uses location
        // locations[4 % 3] = "0", so its lines must all be in location 0's file, numbered 0 to
        // 19999 in order. The final loop proves that none is missing.
        QList<int> next(writers, 0);
        for (int location : { 1, 0, -1 }) {
            QString text = JLoadFromFile(ZenqConsoleTraceFileName(location), ZenqLoadHonourBom | ZenqLoadDefaultUtf8);
            const QStringList lines = text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
            for (const QString &line : lines) {
                const auto match = tag.match(line);
                QVERIFY2(match.hasMatch(), qPrintable(line.left(60)));
                const int w = match.captured(1).toInt();
                QCOMPARE(locations.at(w % 3).toInt(), location);
                QCOMPARE(match.captured(2).toInt(), next[w]);
                ++next[w];
            }
        }
        for (int w = 0; w < writers; ++w)
            QCOMPARE(next.at(w), perWriter);
        JSetRegistryInt(ZenqConsoleRegistryKey, QStringLiteral("MENUExecTimeAsDifference"), 1);
    }
};

ZENQ_TEST_CLASS(HeadlessConsoleTest);
#include "HeadlessConsoleTest.moc"
