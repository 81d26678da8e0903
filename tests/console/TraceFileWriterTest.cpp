// The console's trace files themselves: the previous run's generation, what the user deletes, and a
// full disk (a real one: a small tmpfs filled up).
#include "FullDisk.h"
#include "support/TestEnvironment.h"
#include "support/TestMain.h"

#include "console/TraceFileWriter.h"
#include "framework/ZenqFiles.h"
#include "framework/ZenqPaths.h"
#include "framework/ZenqTextEncoding.h"

#include <QTest>

#include <unistd.h>

namespace {

// Reads a trace file back with the same mark and UTF-8 rules and size limit as trace files are
// read.
QString textOf(const QString &file)
{
    QString text;
    int encoding = 0;
    if (!JLoadFromFileEx(file, ZenqLoadHonourBom | ZenqLoadDefaultUtf8, text, encoding, nullptr,
                         ZenqTraceFileReadLimit))
        return {}; // an unreadable file reads as empty, which the comparisons then show
    return text;
}

} // namespace

// Tests TraceFileWriter's handling of the previous run's file, deletion and a full disk.
class TraceFileWriterTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        // Creates the trace directory for both locations: 1 asks for the `true` variant of
        // ZenqGetTraceDir, 0 for `false`.
        for (int location : { 1, 0 })
            JMakeDir(ZenqGetTraceDir(location == 1));
        // Current and previous files for locations 1, 0 and -1 are removed, so no test sees
        // another's leftovers.
        for (int location : { 1, 0, -1 }) {
            JDeleteFile(ZenqConsoleTraceFileName(location));
            JDeleteFile(ZenqPreviousConsoleTraceFileName(location));
        }
    }

    void deleteLeavesThePreviousRunsFiles()
    {
        {
            // This writer plays the previous run. Its line is written by the time the inner block
            // ends.
            TraceFileWriter lastRun;
            lastRun.append(u"evidence", 0, ZenqEncodingUtf8);
        }
        TraceFileWriter files;
        files.startNewRun();
        // startNewRun must leave no current file at location 0.
        QVERIFY(!JFileExists(ZenqConsoleTraceFileName(0)));
        files.append(u"current", 0, ZenqEncodingUtf8);
        files.flush();
        files.deleteTraceFiles();
        QVERIFY(!JFileExists(ZenqConsoleTraceFileName(0)));
        // The previous run's file survives deleteTraceFiles, and append added CR LF after the
        // line.
        QCOMPARE(textOf(ZenqPreviousConsoleTraceFileName(0)), QStringLiteral("evidence\r\n"));
    }

    void fullDiskKeepsTheLinesAndSaysSoOnce_data()
    {
        QTest::addColumn<QByteArray>("diskSize");
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("dropped");
        // 1 KiB a line (UTF-8 with CR LF): the limit holds exactly pendingLimit / 1024 of them.
        const int kept = int(TraceFileWriter::pendingLimit / 1024);
        // 300 lines of 1 KiB on a 1 MiB disk.
        QTest::newRow("within the limit") << QByteArray("1m") << 300 << 0;
        // 500 lines more than the limit holds, so exactly 500 must be lost.
        QTest::newRow("beyond the limit") << QByteArray("72m") << kept + 500 << 500;
    }
    void fullDiskKeepsTheLinesAndSaysSoOnce()
    {
        QFETCH(QByteArray, diskSize);
        QFETCH(int, lines);
        QFETCH(int, dropped);
        // Without root the row is skipped rather than failed.
        if (::geteuid() != 0)
            QSKIP("mounting a small file system needs root");
        FullDisk disk(diskSize);
        QVERIFY(disk.mounted());
        // Fills the disk so the first write fails with no space.
        disk.fill();
        const QString traceFile = ZenqConsoleTraceFileName(-1);
        QStringList problems;
        TraceFileWriter files;
        files.setProblemReporter([&problems](const QString &problem) { problems << problem; });
        const auto lineText = [](int i) {
            return QStringLiteral("%1 ").arg(i, 8, 10, QLatin1Char('0')).leftJustified(1022, QLatin1Char('x'));
        };
        for (int i = 0; i < lines; ++i)
            files.append(lineText(i), -1, ZenqEncodingUtf8);
        files.flush();
        // A second failing flush must not add a second report.
        files.flush();
        QCOMPARE(problems.size(), 1);
        QVERIFY2(problems.front().contains(traceFile)
                     && problems.front().contains(QLatin1String("No space left on device")),
                 qPrintable(problems.front()));

        disk.makeRoom();
        // After room is made, the lines kept back are written.
        files.flush();
        const QStringList written = textOf(traceFile).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(written.size(), lines - dropped);
        // The written lines are the first ones in order, so the lines lost are the last `dropped`
        // ones.
        for (int i = 0; i < written.size(); ++i)
            QCOMPARE(written.at(i), lineText(i));
        if (dropped == 0) {
            QCOMPARE(problems.size(), 1);
        } else {
            // Losing lines adds exactly one further report, which starts with their count and the
            // file name.
            QCOMPARE(problems.size(), 2);
            QVERIFY2(problems.last().startsWith(QString::number(dropped)
                                                + QStringLiteral(" trace lines are missing from ") + traceFile),
                     qPrintable(problems.last()));
        }
    }
};

ZENQ_TEST_CLASS(TraceFileWriterTest);
#include "TraceFileWriterTest.moc"
