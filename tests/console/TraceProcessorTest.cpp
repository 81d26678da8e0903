// Trace line processing: cutting batches, shortening, filters, console commands, the elapsed-time
// rewrite and the styling of special lines.
#include "ConsoleTestSupport.h"
#include "support/TestMain.h"

#include "console/MemoryTable.h"
#include "console/TraceFileWriter.h"
#include "console/TraceProcessor.h"
#include "framework/ZenqFiles.h"
#include "framework/ZenqPaths.h"
#include "framework/ZenqTextEncoding.h"
#include "framework/ZenqTraceConstants.h"

#include <QFile>
#include <QTest>

#include <functional>
#include <optional>

namespace {

// The location picks which trace file is read. The text is decoded by its byte order mark, with
// UTF-8 assumed where there is none, and the detected encoding goes out through encoding if it is
// given.
QString readTraceFile(int location, int *encoding = nullptr)
{
    return JLoadFromFile(ZenqConsoleTraceFileName(location), ZenqLoadHonourBom | ZenqLoadDefaultUtf8, encoding);
}

// Exact bytes, so byte order marks, encodings and line ends are checked as written.
QByteArray rawTraceFile(int location)
{
    QFile file(ZenqConsoleTraceFileName(location));
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// The defaulted equality lets QCOMPARE compare whole lists of tapped lines.
struct TappedLine
{
    QString text;
    int special;
    std::optional<TraceLocation> location;
    bool operator==(const TappedLine &) const = default;
};

// Lets QCOMPARE print a tapped line that does not match. QTest::toString allocates the string, and
// QTest frees it.
char *toString(const TappedLine &line)
{
    const QString location = line.location ? QString::number(*line.location) : QStringLiteral("none");
    return QTest::toString(QStringLiteral("\"%1\" kind %2 location %3").arg(line.text).arg(line.special).arg(location));
}

class RecordingTap final : public TraceLineTap
{
public:
    // The line is recorded before onLine runs, so a line shown from within the callback is
    // recorded after the one that triggered it.
    void traceLineShown(const QString &text, int special, std::optional<TraceLocation> location) override
    {
        lines.append({ text, special, location });
        // std::exchange clears onLine before calling it, so when the callback shows a line and
        // this method is entered again, the callback does not run a second time.
        if (onLine)
            std::exchange(onLine, nullptr)();
    }
    QList<TappedLine> lines;
    std::function<void()> onLine; // once, from within the first line after it is set
};

} // namespace

// Feeds lines and batches to TraceProcessor over a scripted host and a recording display. Tests
// change options after the processor is built and expect the change to count, so the processor
// reads them as it goes.
class TraceProcessorTest : public QObject
{
    Q_OBJECT

    TraceOptions options;
    ScriptedHost host;
    RecordingDisplay display;
    std::unique_ptr<TraceFileWriter> files;
    std::unique_ptr<TraceProcessor> processor;

    // A fresh processor whose first line has been seen, so the first-line rule stays out of the way.
    void makeProcessor(bool consumeFirstLine = true)
    {
        // The processor is destroyed before the writer it was given is replaced.
        processor.reset();
        files = std::make_unique<TraceFileWriter>();
        // Each test starts without trace files from earlier tests.
        files->deleteTraceFiles();
        processor = std::make_unique<TraceProcessor>(options, host, display, *files);
        // A single blank line stands in as the first line and is then cleared from the display.
        if (consumeFirstLine)
            processor->ProcessTraceLine(QStringLiteral(" "), 0);
        display.lines.clear();
    }

private Q_SLOTS:
    void init()
    {
        options = TraceOptions();
        // Off by default, so time stamps stay as written except in the tests that switch it on.
        options.elapsedTime = false;
        host = ScriptedHost();
        display = RecordingDisplay();
        JMakeDir(ZenqGetTraceDir(false));
        JMakeDir(ZenqGetTraceDir(true));
        makeProcessor();
    }

    void batchIsCutIntoLines_data()
    {
        QTest::addColumn<QString>("batch");
        QTest::addColumn<bool>("ignoreEmpty");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("CR LF ends lines, nothing after the last") << "one\r\ntwo\r\n"
                                                                  << true << QStringList { "one", "two" };
        // CR alone ends a line as well, so CR CR encloses an empty line.
        QTest::newRow("CR CR gives an empty line, dropped") << "one\r\rtwo" << true << QStringList { "one", "two" };
        QTest::newRow("CR CR gives an empty line, kept") << "one\r\rtwo" << false << QStringList { "one", "", "two" };
        // A lone LF does not end a line and stays inside its text.
        QTest::newRow("lone LF belongs to its line") << "one\ntwo" << true << QStringList { "one\ntwo" };
        QTest::newRow("last line without an end") << "one\r\ntwo" << true << QStringList { "one", "two" };
        QTest::newRow("empty batch") << "" << false << QStringList {};
        // Trailing NUL padding produces no line at all.
        QTest::newRow("NUL padding at the end")
            << QStringLiteral("one\r\n") + QString(5, QChar(0)) << false << QStringList { "one" };
        QTest::newRow("NUL inside a line is shown as _")
            << QStringLiteral("a") + QChar(0) + QStringLiteral("b") << true << QStringList { "a_b" };
        // A NUL at a line's start is shown as _ and does not end or drop the rest of the batch.
        QTest::newRow("NUL at a line start keeps the lines behind it") << QStringLiteral("one\r\n") + QChar(0)
                + QStringLiteral("two\r\nthree") << true << QStringList { "one", "_two", "three" };
    }
    void batchIsCutIntoLines()
    {
        QFETCH(QString, batch);
        QFETCH(bool, ignoreEmpty);
        QFETCH(QStringList, lines);
        options.ignoreEmptyLines = ignoreEmpty;
        processor->SplitTraceBatch(batch, 0);
        QCOMPARE(display.texts(), lines);
        // One pending-messages call for each line cut from the batch, and a dropped empty line
        // still counts. For "one\r\rtwo" with empty lines ignored, two lines are shown and three
        // calls are made.
        QCOMPARE(host.pendingCalls, lines.size() + (batch.contains(QStringLiteral("\r\r")) && ignoreEmpty ? 1 : 0));
    }

    void longLinesAreShortenedOnlyInBatches_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("shorten");
        QTest::addColumn<int>("shownLength");
        QTest::newRow("1024 stays whole") << 1024 << true << 1024;
        // Cut to 1024 characters and "..." is added, 1027 in all.
        QTest::newRow("1025 is cut") << 1025 << true << 1027;
        QTest::newRow("1025 with Shorten off") << 1025 << false << 1025;
    }
    void longLinesAreShortenedOnlyInBatches()
    {
        QFETCH(int, length);
        QFETCH(bool, shorten);
        QFETCH(int, shownLength);
        options.shorten = shorten;
        QString line(length, QLatin1Char('x'));
        // The last character differs, so the cut can be seen to have removed the tail.
        line[length - 1] = QLatin1Char('y');
        processor->SplitTraceBatch(line + QStringLiteral("\r\n"), 0);
        QCOMPARE(display.lines.last().text.size(), shownLength);
        if (shownLength == 1027)
            QCOMPARE(display.lines.last().text, QString(1024, QLatin1Char('x')) + QStringLiteral("..."));
        processor->ProcessTraceLine(line, 0); // as a message: never shortened
        QCOMPARE(display.lines.last().text, line);
    }

    void firstWhiteLineOfTheRunIsDropped()
    {
        // Without a consumed first line, the first blank line is dropped and the second is shown.
        makeProcessor(false);
        processor->ProcessTraceLine(QStringLiteral("   "), 0);
        processor->ProcessTraceLine(QStringLiteral("   "), 0);
        QCOMPARE(display.texts(), QStringList { QStringLiteral("   ") });
    }

    void traceOffDropsLinesButRunsCommands()
    {
        options.traceOn = false;
        processor->ProcessTraceLine(QStringLiteral("shown?"), 0);
        // Even with trace off, the command is still carried out and sets the restore request.
        processor->ProcessTraceLine(wZenqConsoleCommand_RestoreWindow_, 0);
        QVERIFY(display.lines.isEmpty());
        QVERIFY(processor->restoreRequest());
    }

    void commandsAreRoutedAndNeverShown_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("moduleRows");
        QTest::newRow("memory row, payload behind command and separator")
            << wZenqConsoleCommand_MemoryConsumption_ + QStringLiteral(" *Orders(42)| 12 34") << 1;
        QTest::newRow("unknown command is dropped") << QStringLiteral("xC:Nothing") << 0;
    }
    void commandsAreRoutedAndNeverShown()
    {
        QFETCH(QString, line);
        QFETCH(int, moduleRows);
        MemoryTable table(options, [](const QString &) {});
        // A default memory status keeps the table's fixed rows the same on every machine.
        table.setMemoryStatusSource([] { return platform::MemoryStatus {}; });
        processor->setMemoryTable(&table);
        processor->ProcessTraceLine(line, 0);
        QVERIFY(display.lines.isEmpty());
        // The table's first four rows are not module rows, so module rows are counted past them.
        QCOMPARE(table.rows().size() > 4 ? table.rows().size() - 4 : 0, qsizetype(moduleRows));
        if (moduleRows)
            QVERIFY2(table.rows().at(4).startsWith(QStringLiteral("*Orders(42)  12 34")),
                     qPrintable(table.rows().at(4)));
        // The table is a local that dies with this test, so it is detached first.
        processor->setMemoryTable(nullptr);
    }

    // The marker anywhere in the line makes it a command; a line with only part of it is shown.
    void commandMarkerIsFoundAnywhere_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("command");
        QTest::newRow("at the start") << QStringLiteral("xC:Nothing") << true;
        QTest::newRow("at the end") << QStringLiteral("12:00:00.000 Orders xC:") << true;
        // The first x is followed by C but not by a colon; the marker xC: starts at the next x, so
        // the search must go on past a partial match.
        QTest::newRow("behind other C") << QStringLiteral("C: C:C xCxC: tail") << true;
        // Only the exact sequence x, C, colon counts: not yC:, a lone C: or lowercase xc:.
        QTest::newRow("C and colon without x") << QStringLiteral("C: and yC: and xc:") << false;
        QTest::newRow("x and C at the end") << QStringLiteral("ends with xC") << false;
        QTest::newRow("only C") << QStringLiteral("C") << false;
        QTest::newRow("colons only") << QStringLiteral("12:00:00.000 a:b") << false;
    }
    void commandMarkerIsFoundAnywhere()
    {
        QFETCH(QString, line);
        QFETCH(bool, command);
        processor->ProcessTraceLine(line, 0);
        QCOMPARE(display.lines.isEmpty(), command);
    }

    void timeStampIsFound_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("found");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("milliseconds");
        // 14 h 3 min 22.123 s is 50400000 + 180000 + 22000 + 123 = 50602123 ms. The length of 13
        // takes in the blank after the 12-character time.
        QTest::newRow("two-digit hour first") << "14:03:22.123 text" << true << 0 << 13 << 50602123;
        QTest::newRow("after a date") << "05.03.2026 14:03:22.123 text" << true << 11 << 13 << 50602123;
        QTest::newRow("one-digit hour after a date") << "05.03.2026 9:04:05.006 text" << true << 11 << 12 << 32645006;
        // The length is still 12 for an 11-character line: the field counts one place past the
        // line's end as if a blank followed.
        QTest::newRow("line ends with the time") << "9:04:05.006" << true << 0 << 12 << 32645006;
        // Found from index 1 with length 13, reaching one place past the end, which the cut-short
        // rewrite test depends on.
        QTest::newRow("two-digit hour cut off by the line's end") << "112:00:00.123" << true << 1 << 13 << 43200123;
        QTest::newRow("starts with a letter") << "Orders 14:03:22.123" << false << 0 << 0 << 0;
        QTest::newRow("colon first") << ":03:22" << false << 0 << 0 << 0;
        QTest::newRow("colon after a blank") << "12 :03" << false << 0 << 0 << 0;
        // 99 minutes is out of range, so no time is found.
        QTest::newRow("not a time") << "12:99:00.000 x" << false << 0 << 0 << 0;
    }
    void timeStampIsFound()
    {
        QFETCH(QString, line);
        QFETCH(bool, found);
        QFETCH(int, start);
        QFETCH(int, length);
        QFETCH(int, milliseconds);
        qsizetype foundStart = -1;
        qsizetype foundLength = -1;
        double time = 0;
        QCOMPARE(TraceProcessor::FindTimeStamp(line, foundStart, foundLength, time), found);
        if (found) {
            QCOMPARE(foundStart, qsizetype(start));
            QCOMPARE(foundLength, qsizetype(length));
            // time is a fraction of a day, so times 86400000 gives milliseconds since midnight.
            QCOMPARE(qRound64(time * 86400000.0), qint64(milliseconds));
        }
    }

    void elapsedTimeReplacesTheTimeOfDay()
    {
        options.elapsedTime = true;
        processor->ProcessTraceLine(QStringLiteral("05.03.2026 9:04:05.006 first"), 0);
        processor->ProcessTraceLine(QStringLiteral("05.03.2026 09:04:06.129 second"), 0);
        processor->ProcessTraceLine(QStringLiteral("Orders 09:04:07.000 letter first"), 0);
        // 129 ms back from the 09:04:06.129 of the second line. The lettered line before it
        // neither is rewritten nor moves the reference, or the step would be about 1 s.
        processor->ProcessTraceLine(QStringLiteral("09:04:06.000 back in time"), 0);
        processor->ProcessTraceLine(QStringLiteral("09:04:06.000 same time"), 0);
        processor->ProcessTraceLine(QStringLiteral("09:04:06.000 again"), 0);
        processor->ProcessTraceLine(QStringLiteral("09:04:06.129 later"), 0);
        const QStringList texts = display.texts();
        QCOMPARE(texts.at(0),
                 QStringLiteral("05.03.2026 ") + QStringLiteral("        0 ms ") + QStringLiteral("first"));
        QCOMPARE(texts.at(1),
                 QStringLiteral("05.03.2026 ") + QStringLiteral("     1.123 s ") + QStringLiteral("second"));
        QCOMPARE(texts.at(2), QStringLiteral("Orders 09:04:07.000 letter first"));
        QCOMPARE(texts.at(3), QStringLiteral("      129 ms back in time"));
        QCOMPARE(texts.at(4), QStringLiteral("        0 ms same time"));
        QCOMPARE(texts.at(5), QStringLiteral("        0 ms again"));
        QCOMPARE(texts.at(6), QStringLiteral("      129 ms later"));
        files->flush();
        QVERIFY2(readTraceFile(0).contains(QStringLiteral("     1.123 s second")), "the file gets the rewritten line");
    }

    // A time field that the line's end cuts short is replaced within the line, never read beyond it.
    void elapsedTimeOfATimeCutShortStaysWithinTheLine()
    {
        options.elapsedTime = true;
        processor->ProcessTraceLine(QStringLiteral("112:00:00.123"), 0);
        processor->ProcessTraceLine(QStringLiteral("x 1:00:00"), 0);
        // The field starts at index 1 and runs one place past the end, so only the leading 1
        // survives before the 13-character replacement.
        QCOMPARE(display.texts().value(0), QStringLiteral("1        0 ms "));
        QVERIFY2(display.texts().value(1).startsWith(QStringLiteral("x ")), qPrintable(display.texts().value(1)));
        // Start 3 and length 13 reach far past this 5-character line. The first three characters
        // are still kept, and nothing beyond the line is read.
        QCOMPARE(processor->RewriteExecutionTime(QStringLiteral("12:00"), 3, 13, 0.5).left(3), QStringLiteral("12:"));
    }

    void specialLineIsStyledAndFileKeepsItWhole()
    {
        options.elapsedTime = true;
        // The #E# prefix marks a special line. The shown text loses the marker, and its NUL is
        // shown as _.
        processor->ProcessTraceLine(QStringLiteral("#E#broken") + QChar(0) + QStringLiteral("part"), 0);
        processor->ProcessTraceLine(QStringLiteral("ordinary"), 0);
        QCOMPARE(display.lines.size(), 2);
        QCOMPARE(display.lines.at(0).text, QStringLiteral("broken_part"));
        QVERIFY(display.lines.at(0).style.special);
        // The style's colour and font come from entry 0 of the special-line tables.
        QCOMPARE(display.lines.at(0).style.color, TRACESPECCOLORS_[0]);
        QCOMPARE(display.lines.at(0).style.fontStyle, TRACESPECSTYLE_[0]);
        QCOMPARE(display.lines.at(0).style.kind, 0); // the marker's index: what assistive technology names
        QVERIFY(!display.lines.at(1).style.special);
        files->flush();
        // The file gets the line as received, with marker and NUL, ended by CR LF.
        QVERIFY(readTraceFile(0).startsWith(QStringLiteral("#E#broken") + QChar(0)
                                            + QStringLiteral("part\r\nordinary\r\n")));
    }

    void displayTakesFocusUnlessHidden()
    {
        processor->ProcessTraceLine(QStringLiteral("a"), 0);
        host.hidden = true;
        processor->ProcessTraceLine(QStringLiteral("b"), 0);
        // The first line takes focus. The line shown while the host is hidden leaves the count at
        // 1.
        QCOMPARE(display.focusTaken, 1);
    }

    // The forwarder sees each shown line as the display got it, with its kind and location; hidden lines
    // and lines read back from a file are not tapped, and a line shown from within the tap (its report) is
    // the console's own, without the location of the line being handled.
    void tapGetsTheShownLinesWithKindAndLocation()
    {
        RecordingTap tap;
        processor->setLineTap(&tap);
        // The report goes out from within the first tap call, while the warning line is still
        // being handled.
        tap.onLine = [this] { processor->ShowTraceLine(ZenqTraceSpecialMarkers[0] + QStringLiteral("report")); };
        processor->ProcessTraceLine(QStringLiteral("#W#careful"), TraceLocationFramework);
        processor->ProcessTraceLine(QStringLiteral("a") + QChar(0) + QStringLiteral("b"), TraceLocationSystemDrive);
        // Two pending-messages calls into the batch, Escape takes effect: 3 and 4 are hidden and a
        // summary line follows.
        host.escapeAfterCalls = 2;
        processor->SplitTraceBatch(QStringLiteral("1\r2\r3\r4"), TraceLocationApplications);
        // false marks a line read back from a file, which is shown but not tapped.
        processor->ShowTraceLine(QStringLiteral("read back"), false);
        const std::optional<TraceLocation> none;
        const QList<TappedLine> expected {
            { QStringLiteral("careful"), 1, TraceLocationFramework },
            { QStringLiteral("report"), 0, none },
            { QStringLiteral("a_b"), -1, TraceLocationSystemDrive },
            { QStringLiteral("1"), -1, TraceLocationApplications },
            { QStringLiteral("2"), -1, TraceLocationApplications },
            { QStringLiteral("2 trace lines not shown (Escape); they are in the trace file"), -1, none },
        };
        // The warning's marker gives kind 1 and the report's kind 0. Ordinary lines have kind -1,
        // and the summary has no location.
        QCOMPARE(tap.lines, expected);
        QStringList shown = display.texts();
        QCOMPARE(shown.takeLast(), QStringLiteral("read back"));
        QStringList tapped;
        for (const TappedLine &line : std::as_const(tap.lines))
            tapped << line.text;
        // Apart from the read-back line, the display and the tap saw the same lines in the same
        // order.
        QCOMPARE(tapped, shown);
    }

    void escapeHidesTheRestOfTheBatchButWritesIt()
    {
        // After two pending-messages calls, the rest of the batch is hidden.
        host.escapeAfterCalls = 2;
        processor->SplitTraceBatch(QStringLiteral("1\r2\r3\r4"), 0);
        QCOMPARE(display.texts(),
                 (QStringList { QStringLiteral("1"), QStringLiteral("2"),
                                QStringLiteral("2 trace lines not shown (Escape); they are in the trace file") }));
        // All four lines reach the file, the hidden ones included.
        QCOMPARE(JLoadFromFile(ZenqConsoleTraceFileName(0), ZenqLoadHonourBom | ZenqLoadGuessUtf16),
                 QStringLiteral("1\r\n2\r\n3\r\n4\r\n"));
        host.escapeChecks = 0;
        // With escape checks reset and Escape switched off, the whole batch is shown.
        options.escape = false;
        display.lines.clear();
        processor->SplitTraceBatch(QStringLiteral("1\r2\r3\r4"), 0);
        QCOMPARE(display.lines.size(), 4);
    }

    void messagesLetThroughBetweenLinesAppearInBetween()
    {
        int calls = 0;
        host.onPendingMessages = [&] {
            if (++calls == 2)
                processor->ProcessTraceLine(QStringLiteral("from a message"), processor->currentLocation());
        };
        processor->SplitTraceBatch(QStringLiteral("one\r\ntwo\r\n"), 0);
        QCOMPARE(display.texts(),
                 (QStringList { QStringLiteral("one"), QStringLiteral("from a message"), QStringLiteral("two") }));
    }

    // Escape hides the rest of the batch only: a line that comes by message meanwhile is not the batch's.
    void escapeHidesNoLineThatComesByMessage()
    {
        host.escapeAfterCalls = 1;
        int calls = 0;
        host.onPendingMessages = [&] {
            if (++calls == 3)
                processor->ProcessTraceLine(QStringLiteral("from a message"), processor->currentLocation());
        };
        processor->SplitTraceBatch(QStringLiteral("1\r2\r3"), 0);
        QCOMPARE(display.texts(),
                 (QStringList { QStringLiteral("1"), QStringLiteral("from a message"),
                                QStringLiteral("2 trace lines not shown (Escape); they are in the trace file") }));
        QCOMPARE(JLoadFromFile(ZenqConsoleTraceFileName(0), ZenqLoadHonourBom | ZenqLoadGuessUtf16),
                 QStringLiteral("1\r\n2\r\nfrom a message\r\n3\r\n"));
    }

    void traceFilesUseTheEncodingOfTheirBatch_data()
    {
        QTest::addColumn<int>("encoding");
        QTest::addColumn<QByteArray>("bytes");
        // The length is given because the bytes contain NULs: an FF FE mark, then 'a', 'ä' (0xE4)
        // and CR LF, each as little-endian UTF-16.
        QTest::newRow("utf-16") << int(ZenqEncodingUtf16LE)
                                << QByteArray("\xFF\xFE"
                                              "a\0\xE4\0\r\0\n\0",
                                              10);
        QTest::newRow("utf-8") << int(ZenqEncodingUtf8)
                               << QByteArray("\xEF\xBB\xBF"
                                             "a\xC3\xA4\r\n");
        // No byte order mark is written for the system code page.
        QTest::newRow("system code page") << int(ZenqEncodingAnsi) << QByteArray("a\xC3\xA4\r\n");
    }
    void traceFilesUseTheEncodingOfTheirBatch()
    {
        QFETCH(int, encoding);
        QFETCH(QByteArray, bytes);
        processor->setTraceFileEncoding(encoding);
        // Location 1 selects the trace file that rawTraceFile reads below.
        processor->ProcessTraceLine(QStringLiteral("aä"), 1);
        QCOMPARE(rawTraceFile(1), bytes);
    }

    void deletedTraceFileComesBackWithItsHeader()
    {
        processor->setTraceFileEncoding(ZenqEncodingUtf8);
        processor->ProcessTraceLine(QStringLiteral("before"), -1);
        QVERIFY(JDeleteFile(ZenqConsoleTraceFileName(-1)));
        processor->ProcessTraceLine(QStringLiteral("after"), -1);
        // The file made again holds a fresh UTF-8 mark and only the line written after the
        // deletion.
        QCOMPARE(rawTraceFile(-1),
                 QByteArray("\xEF\xBB\xBF"
                            "after\r\n"));
    }

    void unwritableTraceFileStillShowsTheLine()
    {
        // A directory at the trace file's path makes the file impossible to open for writing.
        QVERIFY(JMakeDir(ZenqConsoleTraceFileName(0))); // a directory where the file should be
        processor->ProcessTraceLine(QStringLiteral("still shown"), 0);
        QCOMPARE(display.texts(), QStringList { QStringLiteral("still shown") });
        // Removed here so that trace files for later tests can be made again.
        QVERIFY(JRemoveDir(ZenqConsoleTraceFileName(0), true));
    }
};

ZENQ_TEST_CLASS(TraceProcessorTest);
#include "TraceProcessorTest.moc"
