// The console's single-instance guard as real processes: a runtime directory someone else controls is
// an error that names the directory and the reason, never taken for a console already running; a second
// start names the console that runs; a console per installation runs with directories of its own.
#include "support/TestEnvironment.h"
#include "support/TestMain.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The uid the "another user's" case hands the squatted directory to; the expected reason "belongs
// to user 65534" depends on this exact value.
constexpr uid_t nobody = 65534;

// Joins ZENQ_ROOT, "/../" and the name, then collapses the path: with ZENQ_ROOT=/t/root and
// "squatted" the result is /t/squatted. Every scratch directory of these tests sits there, beside
// the installation, so cleanup() finds each one.
QString besideRoot(const QString &name)
{
    return QDir::cleanPath(QString::fromLocal8Bit(qgetenv("ZENQ_ROOT")) + QStringLiteral("/../") + name);
}

// One fixed path for the runtime directory the squat cases give the console, so cleanup() can
// remove whatever a row left there, whether a directory or a symbolic link.
QString squattedDirectory()
{
    return besideRoot(QStringLiteral("squatted"));
}

// True once a console has made its endpoint, meaning at least one *.sock entry under
// windows/TZenqConsole_MainForm in the runtime directory. QDir::System is needed because a socket
// is neither a file nor a directory, so the default filters would never list it.
bool hasConsoleEndpoint(const QString &runtimeDirectory)
{
    return !QDir(runtimeDirectory + QStringLiteral("/windows/TZenqConsole_MainForm"))
                .entryList({ QStringLiteral("*.sock") }, QDir::System)
                .isEmpty();
}

// A headless console that runs until the end of the test.
class RunningConsole
{
public:
    // start() returns at once without waiting for the console to be ready, so every caller waits
    // on hasConsoleEndpoint before relying on the running console.
    explicit RunningConsole(const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
    {
        process.setProcessEnvironment(environment);
        process.start(zenqtest::zenqConsolePath(), { QStringLiteral("--headless"), QStringLiteral("--plain") });
    }
    // Ends the console at scope exit, even after a failed check. It sends SIGTERM and allows 20 s,
    // then SIGKILL, so no console outlives its test and meets the next test's guard.
    ~RunningConsole()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(20000)) {
            process.kill();
            process.waitForFinished();
        }
    }
    QProcess process;
};

// Reads a process's standard error until it holds `text` or the process ends.
QByteArray readErrorsUntil(QProcess &process, const QByteArray &text)
{
    QByteArray errors;
    const QDeadlineTimer enough(30000); // a bound against a hang, not a speed check
    // Reads in 50 ms steps, so the loop notices both the awaited text and the end of the process
    // soon after each happens.
    while (!errors.contains(text) && process.state() != QProcess::NotRunning && !enough.hasExpired()) {
        process.waitForReadyRead(50);
        errors += process.readAllStandardError();
    }
    // A last read after the loop picks up output written just before the process ended or after
    // the final step.
    return errors + process.readAllStandardError();
}

} // namespace

class StartGuardTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs after every test function and every data row. unlink removes the symbolic link the
    // "link" row leaves; on a real directory it fails and changes nothing. The directories and the
    // per-installation roots are then removed, so each row starts from an empty scratch area.
    void cleanup()
    {
        const QByteArray path = QFile::encodeName(squattedDirectory());
        ::unlink(path.constData());
        QDir(squattedDirectory()).removeRecursively();
        QDir(squattedDirectory() + QStringLiteral("-target")).removeRecursively();
        for (const char *other : { "other-root", "other-runtime", "other-drive" })
            QDir(besideRoot(QLatin1String(other))).removeRecursively();
    }

    // One console per user: a second start names the running console's installation and process. A window
    // start brings that console forward (and fails when it is another installation's, saying how to run one
    // per installation); a start without a window raises nothing.
    void secondStartNamesTheRunningConsole_data()
    {
        QTest::addColumn<bool>("window");
        QTest::addColumn<bool>("otherInstallation");
        // The exit code is 0 only when a window start reaches its own installation's console and
        // brings it forward. Every other combination exits with 1.
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("broughtForward");
        QTest::newRow("headless, same installation") << false << false << 1 << false;
        QTest::newRow("headless, another installation") << false << true << 1 << false;
        QTest::newRow("window, same installation") << true << false << 0 << true;
        QTest::newRow("window, another installation") << true << true << 1 << true;
    }
    void secondStartNamesTheRunningConsole()
    {
        QFETCH(bool, window);
        QFETCH(bool, otherInstallation);
        QFETCH(int, exitCode);
        QFETCH(bool, broughtForward);
        // The first console inherits this ZENQ_RUNTIME_DIR through the system environment, so both
        // consoles use the same guard.
        const QString runtime = QString::fromLocal8Bit(qgetenv("ZENQ_RUNTIME_DIR"));
        RunningConsole first;
        // Waits until the first console has its endpoint, so the second start meets a console that
        // is already running.
        QTRY_VERIFY_WITH_TIMEOUT(hasConsoleEndpoint(runtime), 30000);
        // A second window of the console's class hears what reaches the running console.
        QProcess listener;
        listener.start(zenqtest::zenqToolPath(), { QStringLiteral("listen"), QStringLiteral("TZenqConsole_MainForm") });
        // The listener announces "listening at" on its standard error once it is ready. Waiting
        // for that keeps the second start's messages from being sent before anyone hears them.
        QVERIFY(readErrorsUntil(listener, "listening at").contains("listening at"));

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets a window start run without a display.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        if (otherInstallation) {
            // Another installation has a different, empty ZENQ_ROOT but the same runtime
            // directory, so the guard still finds the first console.
            QVERIFY(QDir().mkpath(besideRoot(QStringLiteral("other-root"))));
            environment.insert(QStringLiteral("ZENQ_ROOT"), besideRoot(QStringLiteral("other-root")));
        }
        QProcess second;
        second.setProcessEnvironment(environment);
        second.start(zenqtest::zenqConsolePath(),
                     window ? QStringList() : QStringList { QStringLiteral("--headless"), QStringLiteral("--plain") });
        QVERIFY(second.waitForStarted());
        const QByteArray errors = readErrorsUntil(second, "another console is running");
        // The check before the kill avoids signalling a process that has already ended. The exit
        // is still expected to be normal with code 1, so the console must end in an orderly way on
        // SIGTERM.
        if (window && otherInstallation && second.state() != QProcess::NotRunning)
            ::kill(static_cast<pid_t>(second.processId()), SIGTERM); // the box that names the other installation
        QVERIFY(second.state() == QProcess::NotRunning || second.waitForFinished(20000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), exitCode);
        // The error names the first console by its root, encoded as a file name, together with its
        // pid, for example "/t/root (process 4711)".
        const QByteArray running = QFile::encodeName(QString::fromLocal8Bit(qgetenv("ZENQ_ROOT")));
        QVERIFY2(errors.contains(running + " (process " + QByteArray::number(first.process.processId()) + ")"),
                 errors.constData());
        QCOMPARE(errors.contains("it was asked to come forward"), broughtForward);
        // The hint that names both variables appears only when the running console belongs to
        // another installation.
        QCOMPARE(errors.contains("ZENQ_RUNTIME_DIR and ZENQ_SYSTEM_DRIVE"), otherInstallation);

        // What the second start posted arrives before a message sent after it ended.
        QProcess marker;
        // The marker is sent after the second start has ended, and the listener hears messages in
        // order. Once the marker arrives, anything the second start posted has already been read,
        // so a missing ZenqConsoleShow really is absent and not merely late.
        marker.start(zenqtest::zenqToolPath(), { QStringLiteral("send"), QStringLiteral("StartGuardTestMarker") });
        QVERIFY(marker.waitForFinished(60000));
        QByteArray heard;
        // The += inside the condition keeps what earlier retries read; a plain read would drop
        // output that arrived before the marker.
        QTRY_VERIFY_WITH_TIMEOUT((heard += listener.readAllStandardOutput()).contains("StartGuardTestMarker"), 30000);
        QCOMPARE(heard.contains("ZenqConsoleShow"), broughtForward);
        // The first console must survive both the refused start and any request to come forward.
        QCOMPARE(first.process.state(), QProcess::Running);
        listener.terminate();
        listener.waitForFinished(20000);
    }

    // The documented way to run a console per installation on purpose: a runtime and system-drive directory
    // of its own beside its ZENQ_ROOT.
    void aConsolePerInstallationRunsWithDirectoriesOfItsOwn()
    {
        RunningConsole first;
        QTRY_VERIFY_WITH_TIMEOUT(hasConsoleEndpoint(QString::fromLocal8Bit(qgetenv("ZENQ_RUNTIME_DIR"))), 30000);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Each of the three variables gets a fresh directory of its own beside the root, so the
        // second console shares no guard state with the first.
        for (const auto &[name, directory] :
             { std::pair { "ZENQ_ROOT", "other-root" }, std::pair { "ZENQ_RUNTIME_DIR", "other-runtime" },
               std::pair { "ZENQ_SYSTEM_DRIVE", "other-drive" } }) {
            QVERIFY(QDir().mkpath(besideRoot(QLatin1String(directory))));
            environment.insert(QLatin1String(name), besideRoot(QLatin1String(directory)));
        }
        // The new runtime directory is made owner-only (0700), because a directory that others can
        // write to is refused, as the squat rows show for mode 0777.
        QVERIFY(QFile::setPermissions(besideRoot(QStringLiteral("other-runtime")),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        RunningConsole second(environment);
        // The second console's endpoint appears in its own runtime directory while the first keeps
        // running, so both are up at once.
        QTRY_VERIFY_WITH_TIMEOUT(hasConsoleEndpoint(besideRoot(QStringLiteral("other-runtime"))), 30000);
        QCOMPARE(first.process.state(), QProcess::Running);
        QCOMPARE(second.process.state(), QProcess::Running);
    }

    void squattedRuntimeDirectoryIsAnError_data()
    {
        QTest::addColumn<bool>("window");
        QTest::addColumn<QString>("squat");
        QTest::addColumn<QString>("reason");
        // Three kinds of squat for each kind of start give six rows. The reason column holds a
        // fragment that the error must contain.
        for (const bool window : { false, true }) {
            const char *start = window ? "window" : "headless";
            QTest::addRow("%s, another user's", start) << window << "owner"
                                                       << "belongs to user 65534";
            QTest::addRow("%s, writable by everyone", start) << window << "mode"
                                                             << "mode 0777";
            QTest::addRow("%s, a symbolic link", start) << window << "link"
                                                        << "not a directory";
        }
    }
    void squattedRuntimeDirectoryIsAnError()
    {
        QFETCH(bool, window);
        QFETCH(QString, squat);
        QFETCH(QString, reason);
        const QString directory = squattedDirectory();
        const QByteArray path = QFile::encodeName(directory);
        if (squat == QLatin1String("link")) {
            // The link points to a real directory, so the console is expected to refuse it as "not
            // a directory" instead of following it.
            QVERIFY(QDir().mkpath(directory + QStringLiteral("-target")));
            QCOMPARE(::symlink(QFile::encodeName(directory + QStringLiteral("-target")).constData(), path.constData()),
                     0);
        } else {
            QVERIFY(QDir().mkpath(directory));
            // The owner row uses 0700, so that ownership is the only thing wrong; the mode row
            // uses 0777.
            QCOMPARE(::chmod(path.constData(), squat == QLatin1String("mode") ? 0777 : 0700), 0);
            if (squat == QLatin1String("owner")) {
                // Giving a file to another uid needs root, so without it this row is skipped
                // rather than failed.
                if (::geteuid() != 0)
                    QSKIP("giving the directory to another user needs root");
                QCOMPARE(::chown(path.constData(), nobody, nobody), 0);
            }
        }

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ZENQ_RUNTIME_DIR"), directory);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess console;
        console.setProcessEnvironment(environment);
        console.start(
            zenqtest::zenqConsolePath(),
            window ? QStringList()
                   : QStringList { QStringLiteral("--headless"), QStringLiteral("--plain"), QStringLiteral("--once") });
        QVERIFY(console.waitForStarted());
        QByteArray errors;
        QElapsedTimer timer;
        timer.start();
        // Waits for the directory's path and not for the reason, because the expected error names
        // both and checking stops as soon as the path shows up.
        while (!errors.contains(path) && console.state() != QProcess::NotRunning && timer.elapsed() < 30000) {
            console.waitForReadyRead(50);
            errors += console.readAllStandardError();
        }
        // The check before the kill avoids signalling a console that has already exited.
        if (window && console.state() != QProcess::NotRunning)
            ::kill(static_cast<pid_t>(console.processId()), SIGTERM); // the window start shows its error in a box
        QVERIFY(console.state() == QProcess::NotRunning || console.waitForFinished(20000));
        // Picks up whatever was written between the last read and the exit.
        errors += console.readAllStandardError();
        QVERIFY2(errors.contains(path) && errors.contains(reason.toUtf8()), errors.constData());
        // A refused directory must not be mistaken for a console that is already running.
        QVERIFY2(!errors.contains("another console"), errors.constData());
        QCOMPARE(console.exitStatus(), QProcess::NormalExit);
        QVERIFY(console.exitCode() != 0);
        // Hidden and System are included, so a dot file or a socket left in the directory would
        // also fail the check. In the link row the listing goes through the link to its target.
        QVERIFY2(QDir(directory).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
                 "nothing is created in a directory others control");
    }
};

ZENQ_TEST_CLASS(StartGuardTest);
#include "StartGuardTest.moc"
