// What the programs say when the file system is full: each failed write is reported with the file and
// "No space left on device", with exit code 1, and leaves what was there before.
#include "support/SmallDisk.h"
#include "support/TestEnvironment.h"
#include "support/TestMain.h"

#include "framework/ZenqRegistry.h"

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

ToolRun runTool(const QStringList &arguments, const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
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

        QCOMPARE(runTool({ "settings", "set", "FontSize", "10" }, variables).exitCode, 0);
        QVERIFY(disk.fill());
        const ToolRun set = runTool({ "settings", "set", "FontSize", QString(2000, QLatin1Char('9')) }, variables);
        QCOMPARE(set.exitCode, 1);
        QVERIFY2(set.err.contains(noSpace) && set.err.contains(QStringLiteral("Zenq.conf")), qPrintable(set.err));

        disk.release();
        const ToolRun get = runTool({ "settings", "get", "FontSize" }, variables);
        QCOMPARE(get.exitCode, 0);
        QCOMPARE(get.out.trimmed(), QStringLiteral("10"));
    }
};

ZENQ_TEST_CLASS(FullDiskTest);
#include "FullDiskTest.moc"
