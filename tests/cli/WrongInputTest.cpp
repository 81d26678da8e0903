// Wrong input is an error, not silence: a service the installation does not have, a ZENQ_ROOT that names
// no installation (refused, with nothing created under it), a setting the console does not know or a
// value of the wrong kind, or a running console that does not take a new setting.
#include "CliTestSupport.h"
#include "support/TestMain.h"

#include <QFile>

#include <csignal>

class WrongInputTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void serviceMustExist_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("err");
        // %1 and %2 are filled in the data rows, and %3 is left open for the root, which is known
        // only when the test runs.
        const QString missing =
            QStringLiteral("zenq %1: there is no service named '%2' in %3 (see 'zenq apps tree')\n");
        QTest::newRow("samples list") << QStringList { "samples", "list", "NoSuch" } << 1
                                      << missing.arg("samples", "NoSuch");
        QTest::newRow("tests list") << QStringList { "tests", "list", "Nope" } << 1 << missing.arg("tests", "Nope");
        QTest::newRow("tests run") << QStringList { "tests", "run", "Nope", "Any" } << 1
                                   << missing.arg("tests", "Nope");
        // "orders" differs from the existing "Orders" only in case, and it is still refused, so no
        // case folding is done.
        QTest::newRow("names are compared exactly")
            << QStringList { "tests", "list", "orders" } << 1 << missing.arg("tests", "orders");
        QTest::newRow("an existing service") << QStringList { "tests", "list", "Orders" } << 0 << QString();
        // A service that exists but has no samples is no error: exit 0 and nothing on stderr.
        QTest::newRow("an existing service without samples")
            << QStringList { "samples", "list", "StockViewer" } << 0 << QString();
    }
    void serviceMustExist()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, err);
        DemoInstallation demo;
        QVERIFY2(demo.installed(), qPrintable(demo.error()));
        const ProgramRun run = runZenq(arguments, demo.environment());
        QCOMPARE(run.exitCode, exitCode);
        // An empty expectation is compared as it is. Otherwise %3 becomes the root after
        // cleanPath, so a trailing '/' or a "." segment in the root does not show in the message.
        QCOMPARE(run.err, err.isEmpty() ? err : err.arg(QDir::cleanPath(demo.root())));
        // A refused command prints nothing on stdout.
        if (exitCode != 0)
            QCOMPARE(run.out, QString());
    }

    void rootThatIsNoInstallationIsRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("arguments");
        // The list holds nineteen commands; with the three kinds below, that makes 57 rows.
        const QList<QStringList> commands {
            { "trace", "a line" },
            { "load", "10" },
            { "paths" },
            { "paths", "ROOT" },
            { "apps", "tree" },
            { "samples", "list", "Orders" },
            { "samples", "remove-generated" },
            { "tests", "list", "Orders" },
            { "docs", "export", "--no-open" },
            { "settings", "list" },
            { "config", "list" },
            { "options", "list" },
            { "crypt", "decrypt", "Applications/Bin/*.Zenqc" },
            { "send", "WM_ZenqConsoleShow" },
            { "listen", "TZenqSomeWindow" },
            { "engine" },
            { "server", "--kind", "soap" },
            { "soap", "call", "http://127.0.0.1:9/soap", "<a/>" },
            { "password" },
        };
        // A row name reads, for example, "missing: paths ROOT".
        for (const char *kind : { "missing", "not a directory", "foreign directory" })
            for (const QStringList &command : commands)
                QTest::addRow("%s: %s", kind, qPrintable(command.join(QLatin1Char(' '))))
                    << QString::fromLatin1(kind) << command;
    }
    // The commands that wait (engine, listen, server) would not end if they were let through.
    void rootThatIsNoInstallationIsRefused()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, arguments);
        QTemporaryDir dir;
        // A typo of an installation's path, a file, and a directory that is something else.
        QString root = dir.filePath(QStringLiteral("typo/zenq"));
        if (kind == QLatin1String("not a directory")) {
            root = dir.filePath(QStringLiteral("zenq"));
            QFile file(root);
            // Opening for writing creates an empty file where a directory is expected.
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (kind == QLatin1String("foreign directory")) {
            root = dir.filePath(QStringLiteral("home"));
            // A directory that exists but holds only Documents.
            QVERIFY(QDir().mkpath(root + QStringLiteral("/Documents")));
        }
        // Taken before the run, this listing shows at the end that the refused command left
        // everything under the temporary directory as it was.
        const QStringList before = treeBelow(dir.path());
        const ProgramRun run = runZenq(arguments, environmentWithRoot(root), "secret\n");
        QCOMPARE(run.exitCode, 1);
        // Only the start of the message is fixed. What follows "which " differs between the three
        // kinds.
        QVERIFY2(run.err.startsWith(QStringLiteral("zenq %1: ZENQ_ROOT names %2, which ").arg(arguments.first(), root)),
                 qPrintable(run.err));
        // The whole message is a single line.
        QCOMPARE(run.err.count(QLatin1Char('\n')), 1);
        QCOMPARE(treeBelow(dir.path()), before);
    }

    void consoleRefusesARootThatIsNoInstallation()
    {
        QTemporaryDir dir;
        const QString root = dir.filePath(QStringLiteral("typo/zenq"));
        const ProgramRun run =
            runProgram(zenqtest::zenqConsolePath(), { QStringLiteral("--headless"), QStringLiteral("--once") },
                       environmentWithRoot(root));
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(QStringLiteral("ZENQ_ROOT names %1, which does not exist").arg(root)),
                 qPrintable(run.err));
        // The temporary directory was empty, so any path made under it would show here.
        QCOMPARE(treeBelow(dir.path()), QStringList());
    }

    // The one command that makes an installation takes any ZENQ_ROOT; an empty directory is an installation
    // still to be filled.
    void installationsAreStillMadeAndFilled()
    {
        QTemporaryDir dir;
        const QString typo = dir.filePath(QStringLiteral("typo/zenq"));
        // The installation goes to the path given as an argument, while the environment names the
        // typo.
        const ProgramRun install =
            runZenq({ QStringLiteral("demo"), QStringLiteral("install"), dir.filePath(QStringLiteral("new")) },
                    environmentWithRoot(typo));
        QVERIFY2(install.exitCode == 0, qPrintable(install.err));
        // The typo root is neither refused nor created by demo install.
        QVERIFY(!QFileInfo::exists(typo));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("empty"))));
        const ProgramRun trace =
            runZenq({ QStringLiteral("trace"), QStringLiteral("--location=0"), QStringLiteral("first") },
                    environmentWithRoot(dir.filePath(QStringLiteral("empty"))));
        QVERIFY2(trace.exitCode == 0, qPrintable(trace.err));
        // What the first program left there (its trace directory) keeps it an installation.
        const ProgramRun again =
            runZenq({ QStringLiteral("trace"), QStringLiteral("--location=0"), QStringLiteral("second") },
                    environmentWithRoot(dir.filePath(QStringLiteral("empty"))));
        QVERIFY2(again.exitCode == 0, qPrintable(again.err));
    }

    void settingsAreChecked_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("err");
        QTest::newRow("unknown name") << QStringList {
            "set", "NoSuch", "1"
        } << 1 << "zenq settings: the console has no setting named 'NoSuch' (--force writes it anyway)\n";
        QTest::newRow("flag that is no flag")
            << QStringList { "set", "TraceOn", "yes" } << 1
            << "zenq settings: TraceOn takes 0 or 1, not 'yes' (--force writes it anyway)\n";
        QTest::newRow("number that is no number")
            << QStringList { "set", "TraceMaxDisplayLines", "many" } << 1
            << "zenq settings: TraceMaxDisplayLines takes a whole number, not 'many' (--force writes it anyway)\n";
        QTest::newRow("syslog address that is none") << QStringList { "set", "TraceSyslogAddress", "udp://nowhere" }
                                                     << 1 << "zenq settings: TraceSyslogAddress: ";
        QTest::newRow("syslog address") << QStringList { "set", "TraceSyslogAddress", "tcp://127.0.0.1:514" } << 0
                                        << QString();
        QTest::newRow("trace zoom that is no number")
            << QStringList { "set", "TraceZoom", "big" } << 1
            << "zenq settings: TraceZoom takes a whole number, not 'big' (--force writes it anyway)\n";
        // After "--", "-2" is read as the value and not as an option.
        QTest::newRow("negative trace zoom after --")
            << QStringList { "set", "--", "TraceZoom", "-2" } << 0 << QString();
        QTest::newRow("flag") << QStringList { "set", "MENUEscape", "1" } << 0 << QString();
        QTest::newRow("global hot keys no flag")
            << QStringList { "set", "TraceGlobalHotKeys", "off" } << 1
            << "zenq settings: TraceGlobalHotKeys takes 0 or 1, not 'off' (--force writes it anyway)\n";
        QTest::newRow("global hot keys off") << QStringList { "set", "TraceGlobalHotKeys", "0" } << 0 << QString();
        QTest::newRow("number") << QStringList { "set", "Panel2", "200" } << 0 << QString();
        QTest::newRow("text") << QStringList { "set", "TraceConfigurationActual", "Nightly build" } << 0 << QString();
        // "--force" and "-f" skip both the name check and the kind check.
        QTest::newRow("forced unknown name") << QStringList { "set", "--force", "Forced", "1" } << 0 << QString();
        QTest::newRow("forced wrong kind") << QStringList { "set", "-f", "TraceWordWrap", "maybe" } << 0 << QString();
    }
    void settingsAreChecked()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, err);
        const ProgramRun set = runZenq(QStringList { QStringLiteral("settings") } + arguments);
        QCOMPARE(set.exitCode, exitCode);
        if (err.endsWith(QLatin1String(": "))) // the reason's wording belongs to the checker
            QVERIFY2(set.err.startsWith(err), qPrintable(set.err));
        else
            QCOMPARE(set.err, err);
        QStringList operands; // a value after "--" may start with '-'
        bool optionsEnded = false;
        // This drops "--" and every argument starting with '-' that comes before it. So
        // {"set","--","TraceZoom","-2"} gives {"set","TraceZoom","-2"}, and
        // {"set","-f","TraceWordWrap","maybe"} gives {"set","TraceWordWrap","maybe"}; index 1 is
        // the name and index 2 the value.
        for (const QString &argument : arguments) {
            if (!optionsEnded && argument == QLatin1String("--"))
                optionsEnded = true;
            else if (optionsEnded || !argument.startsWith(QLatin1Char('-')))
                operands << argument;
        }
        const ProgramRun get = runZenq({ QStringLiteral("settings"), QStringLiteral("get"), operands.at(1) });
        if (exitCode == 0)
            QCOMPARE(get.out, operands.at(2) + QLatin1Char('\n'));
        else
            QCOMPARE(get.exitCode, 1); // nothing was written
    }

    // A console window that hangs (stopped): the value is stored all the same, and the command says that
    // the console has not taken it.
    void settingNotTakenByAHungConsoleIsSaid()
    {
        QProcess console; // a window of the console's class
        // `zenq listen` opens a window of the console's class, so the set command finds a console
        // to tell.
        console.start(zenqtest::zenqToolPath(), { QStringLiteral("listen"), QStringLiteral("TZenqConsole_MainForm") });
        QByteArray said;
        // Stderr is collected until the listener reports "listening at", for up to 20 s; the
        // collected text is the failure message.
        QTRY_VERIFY2_WITH_TIMEOUT((said += console.readAllStandardError()).contains("listening at"), said.constData(),
                                  20000);
        ::kill(static_cast<pid_t>(console.processId()), SIGSTOP);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ZENQ_BUS_TIMEOUT_MS"), QStringLiteral("1000"));
        const ProgramRun set = runZenq(
            { QStringLiteral("settings"), QStringLiteral("set"), QStringLiteral("TraceWordWrap"), QStringLiteral("1") },
            environment);
        ::kill(static_cast<pid_t>(console.processId()), SIGCONT);
        console.terminate();
        QVERIFY(console.waitForFinished(20000));
        // A silent console is no failure of the set itself: exit 0, with the message on stderr.
        QCOMPARE(set.exitCode, 0);
        QCOMPARE(set.err,
                 QStringLiteral("zenq settings: stored, but the running console did not answer; it takes the new "
                                "values at its next start\n"));
        // The value was stored even though the console never took it.
        QCOMPARE(runZenq({ QStringLiteral("settings"), QStringLiteral("get"), QStringLiteral("TraceWordWrap") }).out,
                 QStringLiteral("1\n"));
    }
};

ZENQ_TEST_CLASS(WrongInputTest);
#include "WrongInputTest.moc"
