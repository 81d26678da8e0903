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
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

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

void writeApplicationsSettings(const QString &elements)
{
    JMakeDir(ZenqGetApplicationsBinDir());
    QVERIFY(JSaveToXMLFile(JMakeFileName(ZenqGetApplicationsBinDir(), QStringLiteral("ZenqApplications.Zenqc")),
                           QStringLiteral("<Zenq>%1</Zenq>").arg(elements), {}, 0, ZenqXMLFilePlain));
}

QString consoleEndpointDirectory()
{
    return platform::runtimeDirectory() + QStringLiteral("/windows/") + ZenqWindowClass::Console;
}

class HeadlessConsoleProcess
{
public:
    explicit HeadlessConsoleProcess(const QStringList &extra = {})
    {
        process.start(zenqtest::zenqConsolePath(), QStringList { QStringLiteral("--headless"), QStringLiteral("--plain") } + extra);
    }
    ~HeadlessConsoleProcess()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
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
        while (timer.elapsed() < timeoutMs) {
            buffer += process.readAllStandardOutput();
            if (buffer.count('\n') >= lines)
                break;
            process.waitForReadyRead(50);
        }
        QStringList result = QString::fromUtf8(buffer).split(QLatin1Char('\n'));
        result.removeLast();
        return result;
    }
    bool terminate()
    {
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }
    QProcess process;
    QByteArray buffer;
};

// A syslog daemon that lets connections in and never reads: a listener on a free loopback port whose
// connections wait unaccepted with a small receive buffer.
class NeverReadingDaemon
{
public:
    NeverReadingDaemon()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int small = 4096;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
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

// Hand-over lines enough to fill the kernel's buffers on both sides of a connection to a daemon that
// does not read.
constexpr int manyLongLines = 6000;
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
    void init()
    {
        JMakeDir(ZenqGetTraceDir(true));
        JMakeDir(ZenqGetTraceDir(false));
        for (int location : { 1, 0, -1 })
            JDeleteFile(ZenqHandOverFileName(location));
        writeApplicationsSettings(QStringLiteral("<TraceSettingsWithDate Value='0'/><TraceSettingsWithTime Value='0'/>"
                                                 "<TraceSettingsWithModuleName Value='0'/><TraceSettingsWithProcessID Value='0'/>"));
    }

    void bothRoadsReachTheOutputAndTheTraceFile()
    {
        HeadlessConsoleProcess console;
        QVERIFY(console.waitForEndpoint());
        QCOMPARE(runZenq({ QStringLiteral("trace"), QStringLiteral("hello") }), 0);
        QCOMPARE(console.readLines(1), QStringList { QStringLiteral("hello") });
        QCOMPARE(runZenq({ QStringLiteral("trace"), QStringLiteral("--message"), QStringLiteral("by message") }), 0);
        QCOMPARE(console.readLines(2).last(), QStringLiteral("by message"));
        QVERIFY(console.terminate());
        QVERIFY2(QDir(consoleEndpointDirectory()).entryList({ QStringLiteral("*.sock") }, QDir::System).isEmpty(),
                 "a clean end removes the endpoint");
        QFile traceFile(ZenqConsoleTraceFileName(0));
        QVERIFY(traceFile.open(QIODevice::ReadOnly));
        // The default trace format hands over UTF-16, so the trace file is UTF-16 too.
        QCOMPARE(traceFile.readAll(), ZenqByteOrderMark(ZenqEncodingUtf16LE)
                                          + ZenqEncodeText(QStringLiteral("hello\r\nby message\r\n"), ZenqEncodingUtf16LE));
    }

    void terminalSeesNoControlsAndSurrogatesStayOnTheirLine()
    {
        HeadlessConsoleProcess console;
        QVERIFY(console.waitForEndpoint());
        QCOMPARE(runZenq({ QStringLiteral("trace"), QStringLiteral("x\x1b[2Jy\x07") }), 0);
        QCOMPARE(console.readLines(1), QStringList { QStringLiteral("x^[[2Jy^G") });
        QVERIFY(ZenqTraceSendMessage(QStringLiteral("cut") + QChar(0xD83D)));
        QVERIFY(ZenqTraceSendMessage(QStringLiteral("next")));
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
            HeadlessConsoleProcess first;
            QVERIFY(first.waitForEndpoint());
            HeadlessConsoleProcess second;
            QVERIFY(second.process.waitForFinished(20000));
            QCOMPARE(second.process.exitCode(), 1);
            QVERIFY(second.process.readAllStandardError().contains("another console is running"));
            QVERIFY(first.terminate());
        }
        QCOMPARE(runZenq({ QStringLiteral("trace"), QStringLiteral("--location"), QStringLiteral("1"), QStringLiteral("one") }), 0);
        QCOMPARE(runZenq({ QStringLiteral("trace"), QStringLiteral("--location"), QStringLiteral("-1"), QStringLiteral("two") }), 0);
        HeadlessConsoleProcess once({ QStringLiteral("--once") });
        QVERIFY(once.process.waitForFinished(20000));
        QCOMPARE(once.process.exitCode(), 0);
        QCOMPARE(once.readLines(2), (QStringList { QStringLiteral("one"), QStringLiteral("two") }));
        QVERIFY(!JFileExists(ZenqHandOverFileName(1)));
    }

    // The hand-over files do not need the bus: a blocked endpoint is said, and the lines are still read.
    void handOverIsReadAlthoughTheBusEndpointCannotBeOpened()
    {
        QVERIFY(QDir(consoleEndpointDirectory()).removeRecursively());
        QVERIFY(QDir().mkpath(QFileInfo(consoleEndpointDirectory()).path()));
        QFile blocker(consoleEndpointDirectory());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const auto unblock = qScopeGuard([&blocker] { QFile::remove(blocker.fileName()); });
        QCOMPARE(runZenq({ QStringLiteral("trace"), QStringLiteral("read without the bus") }), 0);
        HeadlessConsoleProcess once({ QStringLiteral("--once") });
        QVERIFY(once.process.waitForFinished(20000));
        QCOMPARE(once.process.exitCode(), 0);
        QCOMPARE(once.readLines(1), QStringList { QStringLiteral("read without the bus") });
        const QByteArray said = once.process.readAllStandardError();
        QVERIFY2(said.contains("cannot receive messages"), said.constData());
    }

    void grepPrintsOnlyMatchingLinesButTheTraceFileGetsAll()
    {
        for (const char *line : { "alpha 1", "beta 2", "Alpha 3", "alpha x" })
            QCOMPARE(runZenq({ QStringLiteral("trace"), QString::fromLatin1(line) }), 0);
        HeadlessConsoleProcess once({ QStringLiteral("--once"), QStringLiteral("--grep"), QStringLiteral("^alpha \\d") });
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
        QTest::newRow("invalid expression") << QStringList { QStringLiteral("--grep"), QStringLiteral("a(b") }
                                            << QByteArray("--grep: ");
        QTest::newRow("missing expression") << QStringList { QStringLiteral("--grep") }
                                            << QByteArray("a REGEX must follow --grep");
        // The reason is the address checker's; the option it belongs to is named before it.
        QTest::newRow("address without port") << QStringList { QStringLiteral("--syslog"), QStringLiteral("udp://central") }
                                              << QByteArray("a port must follow the host");
        QTest::newRow("address of no known transport")
            << QStringList { QStringLiteral("--syslog"), QStringLiteral("central:514") }
            << QByteArray("no known transport");
        QTest::newRow("missing address") << QStringList { QStringLiteral("--syslog") }
                                         << QByteArray("an ADDRESS must follow --syslog");
    }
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
        if (zenqtest::RsyslogDaemon::executable().isEmpty())
            QSKIP("rsyslogd is not installed (Debian package rsyslog; ./setup.sh installs it)");
        zenqtest::RsyslogDaemon daemon;
        QString error;
        QVERIFY2(daemon.start(&error), qPrintable(error));
        QCOMPARE(runZenq({ QStringLiteral("trace"), QStringLiteral("--location"), QStringLiteral("1"), QStringLiteral("#E#headless broken") }), 0);
        QCOMPARE(runZenq({ QStringLiteral("trace"), QStringLiteral("headless plain") }), 0);
        HeadlessConsoleProcess once({ QStringLiteral("--once"), QStringLiteral("--syslog"), daemon.tcpAddress() });
        QVERIFY(once.process.waitForFinished(20000));
        QCOMPARE(once.process.exitCode(), 0);
        const QString pid = QString::number(once.process.processId());
        QTRY_COMPARE_WITH_TIMEOUT(daemon.messagesWith(QStringLiteral("headless ")).size(), 2, 30000);
        const QJsonObject broken = daemon.messagesWith(QStringLiteral("headless broken")).value(0);
        QCOMPARE(broken.value(QStringLiteral("msg")).toString(), QStringLiteral("headless broken"));
        QCOMPARE(broken.value(QStringLiteral("severity")).toString(), QStringLiteral("err"));
        QCOMPARE(broken.value(QStringLiteral("appname")).toString(), QStringLiteral("zenq-console"));
        const QJsonObject plain = daemon.messagesWith(QStringLiteral("headless plain")).value(0);
        QCOMPARE(plain.value(QStringLiteral("severity")).toString(), QStringLiteral("info"));
        const QByteArray said = once.process.readAllStandardError();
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
    void syslogDaemonThatNeverReadsDoesNotHoldUpTheEnd()
    {
        QFETCH(QString, end);
        NeverReadingDaemon daemon;
        QVERIFY(!daemon.address().isEmpty());
        handOverManyLongLines();
        QStringList arguments { QStringLiteral("--headless"), QStringLiteral("--plain"), QStringLiteral("--syslog"), daemon.address() };
        if (end == QLatin1String("once"))
            arguments << QStringLiteral("--once");
        if (end == QLatin1String("window")) {
            arguments.clear();
            JSetRegistryInt(ZenqConsoleRegistryKey, QStringLiteral("TraceSyslogForward"), 1);
            JSetRegistryString(ZenqConsoleRegistryKey, QStringLiteral("TraceSyslogAddress"), daemon.address());
        }
        const auto forwardNoMore = qScopeGuard([] { JSetRegistryInt(ZenqConsoleRegistryKey, QStringLiteral("TraceSyslogForward"), 0); });
        QProcess console;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        console.setProcessEnvironment(environment);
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
        QVERIFY2(said.contains(" trace lines were not forwarded to syslog at " + daemon.address().toUtf8()), said.constData());
    }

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

    void traceOptionSetWhileRunningAppliesAtOnce()
    {
        HeadlessConsoleProcess console;
        QVERIFY(console.waitForEndpoint());
        QCOMPARE(runZenq({ QStringLiteral("settings"), QStringLiteral("set"), QStringLiteral("TraceOn"), QStringLiteral("0") }), 0);
        QCOMPARE(runZenq({ QStringLiteral("trace"), QStringLiteral("--message"), QStringLiteral("dropped") }), 0);
        QCOMPARE(runZenq({ QStringLiteral("settings"), QStringLiteral("set"), QStringLiteral("TraceOn"), QStringLiteral("1") }), 0);
        QCOMPARE(runZenq({ QStringLiteral("trace"), QStringLiteral("--message"), QStringLiteral("shown") }), 0);
        QCOMPARE(console.readLines(1), QStringList { QStringLiteral("shown") });
        QVERIFY(console.terminate());
    }

    void restartKeepsTheLastRunsTraceFilesAndPathsNameThem()
    {
        for (int location : { 1, 0, -1 }) {
            JDeleteFile(ZenqConsoleTraceFileName(location));
            JDeleteFile(ZenqPreviousConsoleTraceFileName(location));
        }
        const auto traceAndRunOnce = [](const QString &text) {
            for (const QString &location : { QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("-1") })
                QCOMPARE(runZenq({ QStringLiteral("trace"), QStringLiteral("--location"), location, text + location }), 0);
            HeadlessConsoleProcess once({ QStringLiteral("--once") });
            QVERIFY(once.process.waitForFinished(60000));
            QCOMPARE(once.process.exitCode(), 0);
        };
        const auto lines = [](const QString &file) {
            return JLoadFromFile(file, ZenqLoadHonourBom | ZenqLoadGuessUtf16).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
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
            QCOMPARE(lines(ZenqPreviousConsoleTraceFileName(location)), QStringList { QStringLiteral("second run ") + suffix });
            QVERIFY(rows.contains(QStringLiteral("PREVIOUS_TRACEFILE_%1=%2").arg(suffix, ZenqPreviousConsoleTraceFileName(location))));
            QVERIFY(rows.contains(QStringLiteral("WORKINGCOPY_%1=%2").arg(suffix, ZenqTraceWorkingCopyName(location))));
        }
    }

    void killedConsoleLosesNoLine_data()
    {
        QTest::addColumn<QByteArray>("crashPoint");
        QTest::newRow("after the move") << QByteArray("trace-moved");
        QTest::newRow("after writing, before the removal") << QByteArray("trace-written");
    }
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
            killed.start(zenqtest::zenqConsolePath(), { QStringLiteral("--headless"), QStringLiteral("--plain"), QStringLiteral("--once") });
            QVERIFY(killed.waitForFinished(60000));
            QCOMPARE(killed.exitStatus(), QProcess::CrashExit);
        }
        QVERIFY(JFileExists(ZenqTraceWorkingCopyName(0)));
        HeadlessConsoleProcess restarted({ QStringLiteral("--once") });
        QVERIFY(restarted.process.waitForFinished(60000));
        QCOMPARE(restarted.process.exitCode(), 0);
        QVERIFY(!JFileExists(ZenqTraceWorkingCopyName(0)));

        // A line may come twice after a kill (in the killed run's file and again); none is missing.
        QSet<QString> found;
        for (const QString &file : { ZenqPreviousConsoleTraceFileName(0), ZenqConsoleTraceFileName(0) })
            for (const QString &line : JLoadFromFile(file, ZenqLoadHonourBom | ZenqLoadDefaultUtf8).split(QStringLiteral("\r\n")))
                found.insert(line);
        for (int i = 0; i < count; ++i)
            QVERIFY2(found.contains(QStringLiteral("line %1").arg(i)), qPrintable(QString::number(i)));
    }

    void manyWritersLoseNothingAndKeepTheirOrder()
    {
        JSetRegistryInt(ZenqConsoleRegistryKey, QStringLiteral("MENUExecTimeAsDifference"), 0);
        HeadlessConsoleProcess console;
        QVERIFY(console.waitForEndpoint());
        const int writers = 8;
        const int perWriter = 20000;
        const QStringList locations { QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("-1") };
        const QStringList encodings { QStringLiteral("utf16"), QStringLiteral("utf8"), QStringLiteral("ansi") };
        QList<QProcess *> started;
        for (int w = 0; w < writers; ++w) {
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
        const QStringList shown = console.readLines(writers * perWriter, 180000);
        QVERIFY(console.terminate());
        QCOMPARE(shown.size(), writers * perWriter);

        // Every line exactly once in the trace file of its location, each writer's lines in order.
        static const QRegularExpression tag(QStringLiteral("^W(\\d) (\\d+) "));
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
