// "Open tracefile..." as the console's one call: the file's lines come after those shown, as one take-up of
// the hand-over reader, and the result says what the status bar shows: the lines read, how many were shown
// before a cancel, or nothing beside the error for a file refused.
#include "ConsoleTestSupport.h"
#include "support/TestMain.h"

#include "console/ConsoleMessageIntake.h"
#include "console/TraceConsole.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// Ignores all three intake callbacks.
class QuietIntakeHost final : public ConsoleIntakeHost
{
public:
    void parametersChanged() override {}
    void globalTraceSettingsChanged() override {}
    void showConsoleRequested() override {}
};

} // namespace

// Opens trace files through TraceConsole::openTraceFile and checks the result, the progress
// callbacks and the display. The temporary directory field holds each row's file and is removed
// with the test object.
class TraceFileReadBackTest : public QObject
{
    Q_OBJECT
    QTemporaryDir directory;

private Q_SLOTS:
    void showsTheLinesAfterThoseShown_data()
    {
        QTest::addColumn<QString>("kind"); // "file", "fifo", "missing"
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<int>("outcome");
        QTest::newRow("read whole") << QStringLiteral("file") << false << int(TraceFileReader::Outcome::Read);
        QTest::newRow("cancelled") << QStringLiteral("file") << true << int(TraceFileReader::Outcome::Stopped);
        QTest::newRow("a FIFO is refused") << QStringLiteral("fifo") << false << int(TraceFileReader::Outcome::Failed);
        QTest::newRow("missing") << QStringLiteral("missing") << false << int(TraceFileReader::Outcome::Failed);
    }
    void showsTheLinesAfterThoseShown()
    {
        QFETCH(QString, kind);
        QFETCH(bool, cancel);
        QFETCH(int, outcome);
        // Each row gets a file named after its data tag, so rows never share a path.
        const QString path = directory.filePath(QStringLiteral("%1.txt").arg(QTest::currentDataTag()));
        QStringList lines;
        for (int i = 0; i < 20000; ++i) // several slices, so a cancel comes part way
            lines << QStringLiteral("line %1 of a trace file read back").arg(i);
        if (kind == QLatin1String("file")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Each line ends with CR LF, including the last one.
            QVERIFY(file.write((lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8()) > 0);
        } else if (kind == QLatin1String("fifo")) {
            // A FIFO with mode 0600; the row expects it to be refused. For "missing" nothing is
            // created at all.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        }

        ScriptedHost host;
        RecordingDisplay display;
        QuietIntakeHost intakeHost;
        TraceConsole console { host, display, intakeHost };
        // A line already on the display before the file is opened; the file's lines must come
        // after it.
        display.appendTraceLine(QStringLiteral("shown before"), TraceLineStyle {});
        int progressCalls = 0;
        bool takeUpBusy = true;
        // The callback counts its calls. `takeUpBusy` stays true only if the reader was busy at
        // every call, which is what the later check relies on.
        const TraceFileReader::Result result = console.openTraceFile(path, [&](qint64 done, qint64 total) {
            ++progressCalls;
            takeUpBusy = takeUpBusy && console.reader().busy();
            // Returning false stops the read. With `cancel` set the first call stops it, which is
            // why a cancelled read sees exactly one call.
            return !cancel && done <= total;
        });
        QCOMPARE(int(result.outcome), outcome);
        QVERIFY2(takeUpBusy, "hand-over files were taken up in the middle of the file");
        QVERIFY(!console.reader().busy());
        // The display holds the earlier line followed by exactly the first `result.lines` lines of
        // the file: none if refused, part if cancelled, all if read.
        QCOMPARE(display.texts(), QStringList { QStringLiteral("shown before") } + lines.first(result.lines));
        const QString summary = result.summary(path);
        switch (TraceFileReader::Outcome(outcome)) {
        case TraceFileReader::Outcome::Read:
            QVERIFY(progressCalls > 0);
            QCOMPARE(result.lines, qint64(lines.size()));
            QCOMPARE(summary, QStringLiteral("%L1 lines read from %2").arg(lines.size()).arg(path));
            break;
        case TraceFileReader::Outcome::Stopped:
            QCOMPARE(progressCalls, 1);
            // The count must be strictly between none and all, proving the cancel came part way.
            QVERIFY2(result.lines > 0 && result.lines < lines.size(), qPrintable(QString::number(result.lines)));
            QCOMPARE(summary,
                     QStringLiteral("Opening %2 cancelled: its first %L1 lines are shown").arg(result.lines).arg(path));
            break;
        case TraceFileReader::Outcome::Failed:
            QCOMPARE(result.lines, qint64(0));
            QVERIFY2(summary.isEmpty(), qPrintable(summary));
            // A refused file leaves the summary empty and must name the path in the error text.
            QVERIFY2(result.error.contains(path), qPrintable(result.error));
            break;
        }
    }
};

ZENQ_TEST_CLASS(TraceFileReadBackTest);
#include "TraceFileReadBackTest.moc"
