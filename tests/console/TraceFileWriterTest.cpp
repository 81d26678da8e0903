// The console's trace files themselves: the previous run's generation, and what the user deletes.
#include "support/TestEnvironment.h"
#include "support/TestMain.h"

#include "console/TraceFileWriter.h"
#include "framework/ZenqFiles.h"
#include "framework/ZenqPaths.h"
#include "framework/ZenqTextEncoding.h"

#include <QTest>

namespace {

QString textOf(const QString &file)
{
    return JLoadFromFile(file, ZenqLoadHonourBom | ZenqLoadDefaultUtf8);
}

} // namespace

class TraceFileWriterTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        for (int location : { 1, 0 })
            JMakeDir(ZenqGetTraceDir(location == 1));
        for (int location : { 1, 0, -1 }) {
            JDeleteFile(ZenqConsoleTraceFileName(location));
            JDeleteFile(ZenqPreviousConsoleTraceFileName(location));
        }
    }

    void deleteLeavesThePreviousRunsFiles()
    {
        {
            TraceFileWriter lastRun;
            lastRun.append(u"evidence", 0, ZenqEncodingUtf8);
        }
        TraceFileWriter files;
        files.startNewRun();
        QVERIFY(!JFileExists(ZenqConsoleTraceFileName(0)));
        files.append(u"current", 0, ZenqEncodingUtf8);
        files.flush();
        files.deleteTraceFiles();
        QVERIFY(!JFileExists(ZenqConsoleTraceFileName(0)));
        QCOMPARE(textOf(ZenqPreviousConsoleTraceFileName(0)), QStringLiteral("evidence\r\n"));
    }
};

ZENQ_TEST_CLASS(TraceFileWriterTest);
#include "TraceFileWriterTest.moc"
