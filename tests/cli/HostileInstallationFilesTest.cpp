// Whatever sits under the name of a file of the installation (a FIFO, a link to a device, a file far too
// large) neither holds a program nor feeds it without end: each command finishes, names the file and says
// why it was not read.
#include "CliTestSupport.h"
#include "support/TestMain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

void plant(const QString &kind, const QString &path)
{
    QFile::remove(path);
    const QByteArray name = QFile::encodeName(path);
    if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    } else if (kind == QLatin1String("zero")) {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    } else { // larger than any real file of its kind: sparse, so the test costs no disk
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(qint64(70) << 20));
    }
}

} // namespace

class HostileInstallationFilesTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void plantedFilesAreRefusedWithTheirReason_data()
    {
        QTest::addColumn<QString>("file"); // relative to the installation's root
        QTest::addColumn<QString>("kind"); // fifo, zero (a link to /dev/zero), huge
        QTest::addColumn<bool>("console"); // zenq-console instead of zenq
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<QString>("reason"); // what standard error says; empty: the command just goes on

        const QString applications = QStringLiteral("Applications/Bin/ZenqApplications.Zenqc");
        const QString fifo = QStringLiteral("not a regular file");
        QTest::newRow("applications configuration, FIFO: apps tree")
            << applications << "fifo" << false << QStringList { "apps", "tree" } << fifo;
        QTest::newRow("applications configuration, link to /dev/zero: apps tree")
            << applications << "zero" << false << QStringList { "apps", "tree" } << "symbolic link";
        QTest::newRow("applications configuration, 70 MiB: apps tree")
            << applications << "huge" << false << QStringList { "apps", "tree" } << "larger than 16 MiB";
        QTest::newRow("applications configuration, FIFO: options list")
            << applications << "fifo" << false << QStringList { "options", "list" } << fifo;
        QTest::newRow("applications configuration, FIFO: trace")
            << applications << "fifo" << false << QStringList { "trace", "hello" } << fifo;
        QTest::newRow("applications configuration, FIFO: docs export")
            << applications << "fifo" << false << QStringList { "docs", "export", "--no-open", "--output", "@OUT@" }
            << fifo;
        QTest::newRow("applications configuration, FIFO: the headless console")
            << applications << "fifo" << true << QStringList { "--headless", "--once" } << fifo;
        QTest::newRow("style sheet, FIFO: docs export")
            << "Applications/WWW_Data/CSS/vantrel.css"
            << "fifo" << false << QStringList { "docs", "export", "--no-open", "--output", "@OUT@" } << fifo;
        QTest::newRow("project group, FIFO: apps rename")
            << "Applications/ProjectGroups/Sales.BPG"
            << "fifo" << false << QStringList { "apps", "rename", "Orders", "Purchases" } << fifo;
        QTest::newRow("SXT file, FIFO: apps rename")
            << "Applications/SXT/Orders/Orders.sxt"
            << "fifo" << false << QStringList { "apps", "rename", "Orders", "Purchases" } << fifo;
        QTest::newRow("source, 70 MiB: apps rename")
            << "Applications/Source/Orders/Orders.dpr"
            << "huge" << false << QStringList { "apps", "rename", "Orders", "Purchases" } << "larger than 64 MiB";
        QTest::newRow("folder template, FIFO: apps new-folder")
            << "Framework/Templates/ZenqApplication/folders/@application@.Zenq"
            << "fifo" << false << QStringList { "apps", "new-folder", "Sales" } << fifo;
        QTest::newRow("record of a killed set save, FIFO: config save-as")
            << "Framework/Configs/.saving-999999-1.set"
            << "fifo" << false << QStringList { "config", "save-as", "Other" } << QString();
    }
    void plantedFilesAreRefusedWithTheirReason()
    {
        QFETCH(QString, file);
        QFETCH(QString, kind);
        QFETCH(bool, console);
        QFETCH(QStringList, command);
        QFETCH(QString, reason);
        DemoInstallation demo;
        QVERIFY2(demo.installed(), qPrintable(demo.error()));
        const QString path = demo.root() + QLatin1Char('/') + file;
        plant(kind, path);
        const QString output = demo.root() + QStringLiteral("/../page.html");
        command.replaceInStrings(QStringLiteral("@OUT@"), output);

        QElapsedTimer clock;
        clock.start();
        // A command that hangs on a planted FIFO is a failure, not a wait for the suite's time-out.
        const ProgramRun run = runProgram(console ? zenqtest::zenqConsolePath() : zenqtest::zenqToolPath(), command,
                                          environmentWithRoot(demo.root()), {}, {}, 30000);
        QVERIFY2(run.exitCode >= 0, qPrintable(QStringLiteral("still running after %1 ms").arg(clock.elapsed())));
        if (reason.isEmpty())
            return;
        QVERIFY2(run.err.contains(path) && run.err.contains(reason), qPrintable(run.err));
        struct stat status
        {};
        QCOMPARE(::lstat(QFile::encodeName(path).constData(), &status), 0); // left where it is
    }

    // The user's settings file is read as having no values and is not written: a store fails with the reason.
    void settingsFileThatIsNoRegularFileIsNotUsed_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("command");
        const QStringList set { "settings", "set", "TraceSyslogAddress", "udp://central:514" };
        QTest::newRow("FIFO: settings set") << "fifo" << set;
        QTest::newRow("link to /dev/zero: settings set") << "zero" << set;
        QTest::newRow("FIFO: config save-as") << "fifo" << QStringList { "config", "save-as", "Other" };
    }
    void settingsFileThatIsNoRegularFileIsNotUsed()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, command);
        DemoInstallation demo;
        QVERIFY2(demo.installed(), qPrintable(demo.error()));
        QTemporaryDir config;
        QVERIFY(QDir(config.path()).mkpath(QStringLiteral("Vantrel")));
        const QString path = config.filePath(QStringLiteral("Vantrel/Zenq.conf"));
        plant(kind, path);
        QProcessEnvironment environment = environmentWithRoot(demo.root());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());

        const ProgramRun run = runProgram(zenqtest::zenqToolPath(), command, environment, {}, {}, 30000);
        QVERIFY2(run.exitCode >= 0, "still running: it waits on the settings file");
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(path) && run.err.contains(QStringLiteral("not a regular file")), qPrintable(run.err));
        struct stat status
        {};
        QCOMPARE(::lstat(QFile::encodeName(path).constData(), &status), 0);
        QVERIFY(kind == QLatin1String("fifo") ? S_ISFIFO(status.st_mode) : S_ISLNK(status.st_mode)); // left as it was
    }
};

ZENQ_TEST_CLASS(HostileInstallationFilesTest);
#include "HostileInstallationFilesTest.moc"
