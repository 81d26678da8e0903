// What the programs say when the file system is full: each failed write is reported with the file and
// "No space left on device", with exit code 1, and leaves what was there before.
#include "support/SmallDisk.h"
#include "support/TestEnvironment.h"
#include "support/TestMain.h"

#include "framework/ZenqRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

namespace {

struct ToolRun
{
    int exitCode = -1;
    QString out;
    QString err;
};

ToolRun runTool(const QStringList &arguments,
                const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(zenqtest::zenqToolPath(), arguments);
    ToolRun run;
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

const QString noSpace = QStringLiteral("No space left on device");

} // namespace

class FullDiskTest : public QObject
{
    Q_OBJECT

private slots:
    void settingsSetOnFullDiskFails()
    {
        zenqtest::TestEnvironment environment;
        zenqtest::SmallDisk disk;
        if (!disk.mounted())
            QSKIP(qPrintable(disk.error()));
        QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
        variables.insert(QStringLiteral("XDG_CONFIG_HOME"), disk.path());

        QCOMPARE(runTool({ "settings", "set", "TraceConfigurationActual", "10" }, variables).exitCode, 0);
        QVERIFY(disk.fill());
        const ToolRun set =
            runTool({ "settings", "set", "TraceConfigurationActual", QString(2000, QLatin1Char('9')) }, variables);
        QCOMPARE(set.exitCode, 1);
        QVERIFY2(set.err.contains(noSpace) && set.err.contains(QStringLiteral("Zenq.conf")), qPrintable(set.err));

        disk.release();
        const ToolRun get = runTool({ "settings", "get", "TraceConfigurationActual" }, variables);
        QCOMPARE(get.exitCode, 0);
        QCOMPARE(get.out.trimmed(), QStringLiteral("10"));
    }

    // A first installation that runs out of space is taken away again, directory included when the
    // command made it; the message says what ran out.
    void demoInstallOnFullDiskIsUndone_data()
    {
        QTest::addColumn<bool>("directoryExisted");
        QTest::newRow("new directory") << false;
        QTest::newRow("empty directory") << true;
    }
    void demoInstallOnFullDiskIsUndone()
    {
        QFETCH(bool, directoryExisted);
        zenqtest::TestEnvironment environment;
        zenqtest::SmallDisk disk(128 * 1024);
        if (!disk.mounted())
            QSKIP(qPrintable(disk.error()));
        const QString target = disk.path() + QStringLiteral("/demo");
        if (directoryExisted)
            QVERIFY(QDir().mkdir(target));
        const ToolRun install = runTool({ "demo", "install", target });
        QCOMPARE(install.exitCode, 1);
        QVERIFY2(install.err.contains(noSpace), qPrintable(install.err));
        QVERIFY2(install.err.contains(QLatin1String("removed")), qPrintable(install.err));
        QCOMPARE(QFileInfo::exists(target), directoryExisted);
        if (directoryExisted)
            QVERIFY(QDir(target).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));
    }

    // Removing the similar generated samples fails first on a full disk; the rollback of the savepoint
    // that SQLite has already dropped must not take the place of that error.
    void docsExportOnFullDiskNamesTheDatabase()
    {
        zenqtest::TestEnvironment environment;
        zenqtest::SmallDisk disk(2 * 1024 * 1024);
        if (!disk.mounted())
            QSKIP(qPrintable(disk.error()));
        QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
        const QString root = disk.path() + QStringLiteral("/demo");
        variables.insert(QStringLiteral("ZENQ_ROOT"), root);
        const ToolRun install = runTool({ "demo", "install", root }, variables);
        QVERIFY2(install.exitCode == 0, qPrintable(install.err));
        QVERIFY(disk.fill());
        const ToolRun exported =
            runTool({ "docs", "export", "--no-open", "--output", environment.path() + QStringLiteral("/docs.html") },
                    variables);
        QCOMPARE(exported.exitCode, 1);
        QVERIFY2(exported.err.contains(noSpace) && exported.err.contains(QLatin1String("ZenqDocAndTest.sqlite")),
                 qPrintable(exported.err));
    }

    // A batch that does not fit leaves the hand-over file as it was: no empty file, no half line that the
    // next batch would continue.
    void traceLoadOnFullDiskNamesTheHandOverFile_data()
    {
        QTest::addColumn<bool>("earlierLine");
        QTest::newRow("no hand-over file yet") << false;
        QTest::newRow("a line waiting in it") << true;
    }
    void traceLoadOnFullDiskNamesTheHandOverFile()
    {
        QFETCH(bool, earlierLine);
        zenqtest::TestEnvironment environment;
        zenqtest::SmallDisk disk;
        if (!disk.mounted())
            QSKIP(qPrintable(disk.error()));
        QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
        variables.insert(QStringLiteral("ZENQ_SYSTEM_DRIVE"), disk.path());
        QByteArray before;
        QString handOver;
        if (earlierLine) {
            QCOMPARE(runTool({ "trace", "--location", "-1", "waiting line" }, variables).exitCode, 0);
            const QStringList files = QDir(disk.path()).entryList(QDir::Files | QDir::NoDotAndDotDot);
            QCOMPARE(files.size(), 1);
            handOver = QDir(disk.path()).filePath(files.first());
            QFile file(handOver);
            QVERIFY(file.open(QIODevice::ReadOnly));
            before = file.readAll();
        }
        QVERIFY(disk.fill());
        // Lines long enough that the block overruns the spare room of the file's last page.
        const ToolRun load = runTool({ "load", "100", "--length", "200", "--location", "-1" }, variables);
        QCOMPARE(load.exitCode, 1);
        QVERIFY2(load.err.contains(noSpace) && load.err.contains(QLatin1String("ZenqTraceHandOver.tmp")),
                 qPrintable(load.err));
        disk.release();
        const QStringList left = QDir(disk.path()).entryList(QDir::Files | QDir::NoDotAndDotDot);
        if (!earlierLine) {
            QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char(' '))));
        } else {
            QFile file(handOver);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), before);
        }
    }
};

ZENQ_TEST_CLASS(FullDiskTest);
#include "FullDiskTest.moc"
