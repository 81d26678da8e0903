// Taking hand-over files away: move and load under the trace lock, encodings, refused take-ups,
// the restore request, the memory refresh, and input that is broken in every way we know.
#include "ConsoleTestSupport.h"
#include "FullDisk.h"
#include "support/TestEnvironment.h"
#include "support/TestMain.h"

#include "console/DirectoryWatch.h"
#include "console/MemoryTable.h"
#include "console/TraceFileWriter.h"
#include "console/TraceHandOverReader.h"
#include "console/TraceProcessor.h"
#include "framework/ZenqClock.h"
#include "framework/ZenqFiles.h"
#include "framework/ZenqLocks.h"
#include "framework/ZenqPaths.h"
#include "framework/ZenqTextEncoding.h"
#include "framework/ZenqTrace.h"
#include "framework/ZenqTraceConstants.h"
#include "framework/ZenqXmlFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Writes under a name with ".new" added and renames it over the hand-over name, so the hand-over
// file appears with all its bytes at once. A failed QVERIFY here ends only this helper, not the
// test.
void writeHandOverBytes(int location, const QByteArray &bytes)
{
    const QString name = ZenqHandOverFileName(location);
    QFile file(name + QStringLiteral(".new"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    QVERIFY(QFile::rename(name + QStringLiteral(".new"), name));
}

// Writes the applications settings file with only a TracingFormat value. The data rows pair format
// 0 with UTF-16, 2 with UTF-8 and 1 with the system code page.
void setTracingFormat(int format)
{
    JMakeDir(ZenqGetApplicationsBinDir());
    QVERIFY(JSaveToXMLFile(JMakeFileName(ZenqGetApplicationsBinDir(), QStringLiteral("ZenqApplications.Zenqc")),
                           QStringLiteral("<Zenq><TracingFormat Value=\"%1\"/></Zenq>").arg(format), {}, 0,
                           ZenqXMLFilePlain));
}

// Child run with --child hold-trace-lock. It takes the trace lock and prints "held" only once it
// has it, so the parent's waitForReadyRead means the lock is taken. It then sleeps until killed
// and never lets go.
int holdTraceLockRole(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ZenqMutexHandle lock = ZenqOpenAMutex(ZenqTracerSyncMutexName);
    if (!ZenqEnterAMutex(lock))
        return 1;
    std::printf("held\n");
    std::fflush(stdout);
    for (;;)
        QThread::sleep(1);
}
// Registers the role under the name the killed-writer test passes after --child.
ZENQ_TEST_CHILD_ROLE("hold-trace-lock", holdTraceLockRole);

// Puts something other than a regular file of its own where a file is expected.
void plant(const QString &kind, const QString &path, const QString &regularFile)
{
    // Kinds: "link" makes a symbolic link to regularFile, "zero" one to /dev/zero, and "fifo" a
    // named pipe. Any other kind makes a second hard link to regularFile.
    const QByteArray name = QFile::encodeName(path);
    if (kind == QLatin1String("link"))
        QVERIFY(QFile::link(regularFile, path));
    else if (kind == QLatin1String("zero"))
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    else if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(name.constData(), 0666), 0);
    else
        QCOMPARE(::link(QFile::encodeName(regularFile).constData(), name.constData()), 0);
}

// Removes whatever is at the name first, so the file is made new with only text in it. The path is
// returned even when the file could not be opened.
QString writeSecret(const QString &text)
{
    const QString secret = JMakeFileName(ZenqGetSystemDriveDir(), QStringLiteral("secret.txt"));
    QFile::remove(secret);
    QFile file(secret);
    if (file.open(QIODevice::WriteOnly))
        file.write(text.toUtf8());
    return secret;
}

// Opens the FIFOs at the given names for writing and closes them again, so that a reader stuck in
// opening one gets its end of file: a fault then shows as a failed test, not a hung one.
class FifoUnblocker
{
public:
    // The thread starts in the initializer list, and m_done is declared before m_thread, so it is
    // already false when the thread first reads it. Opening without blocking fails for a name with
    // no reader or no entry; such names are tried again in the next round, 20 ms later.
    explicit FifoUnblocker(QStringList names)
        : m_thread([this, names = std::move(names)] {
              while (!m_done) {
                  for (const QString &name : names) {
                      const int fd = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_NONBLOCK);
                      if (fd >= 0)
                          ::close(fd);
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
          })
    {}
    // Stops the loop and waits for the thread, which sees m_done within one 20 ms sleep.
    ~FifoUnblocker()
    {
        m_done = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_done { false };
    std::thread m_thread;
};

} // namespace

class TraceHandOverTest : public QObject
{
    Q_OBJECT

    TraceOptions options;
    ScriptedHost host;
    RecordingDisplay display;
    ZenqMutexHandle traceMutex;
    // processor refers to *files and reader to *processor, so they are made in that order and torn
    // down in reverse.
    std::unique_ptr<TraceFileWriter> files;
    std::unique_ptr<TraceProcessor> processor;
    std::unique_ptr<TraceHandOverReader> reader;

private Q_SLOTS:
    // Gives each test fresh options, host and display, emptied hand-over and working-copy names at
    // locations 1, 0 and -1, format 0, and a new writer, processor and reader.
    void init()
    {
        options = TraceOptions();
        options.elapsedTime = false;
        host = ScriptedHost();
        display = RecordingDisplay();
        // The bool picks location 1's trace directory for true and location 0's for false.
        for (int location : { 1, 0 })
            JMakeDir(ZenqGetTraceDir(location == 1));
        for (int location : { 1, 0, -1 }) {
            JDeleteFile(ZenqHandOverFileName(location));
            JDeleteFile(ZenqTraceWorkingCopyName(location));
        }
        setTracingFormat(0);
        traceMutex = ZenqOpenAMutex(ZenqTracerSyncMutexName);
        // reader goes before processor, which it refers to, and both go before files is replaced,
        // since processor refers to the old writer.
        reader.reset();
        processor.reset();
        files = std::make_unique<TraceFileWriter>();
        files->setProblemReporter([this](const QString &problem) { host.showTraceProblem(problem); });
        files->deleteTraceFiles();
        processor = std::make_unique<TraceProcessor>(options, host, display, *files);
        reader = std::make_unique<TraceHandOverReader>(options, *processor, host, traceMutex);
        processor->ProcessTraceLine(QStringLiteral(" "), 0); // past the first-line rule
    }
    // Tears down in the reverse of init's order, then closes the lock handle.
    void cleanup()
    {
        reader.reset();
        processor.reset();
        files.reset();
        ZenqCloseAMutex(traceMutex);
    }

    void takeUpMovesLoadsAndDeletesInTheBatchEncoding_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("encoding");
        QTest::addColumn<QByteArray>("traceFileStart");
        // The UTF-16 start needs the explicit length 6 because its bytes include NULs, which would
        // otherwise end the array early. Each expected start is the encoding's mark, if any,
        // followed by the first two letters of "one".
        QTest::newRow("utf-16") << 0 << int(ZenqEncodingUtf16LE)
                                << QByteArray("\xFF\xFE"
                                              "o\0n\0",
                                              6);
        QTest::newRow("utf-8") << 2 << int(ZenqEncodingUtf8)
                               << QByteArray("\xEF\xBB\xBF"
                                             "on");
        QTest::newRow("system code page") << 1 << int(ZenqEncodingAnsi) << QByteArray("on");
    }
    void takeUpMovesLoadsAndDeletesInTheBatchEncoding()
    {
        QFETCH(int, format);
        QFETCH(int, encoding);
        QFETCH(QByteArray, traceFileStart);
        setTracingFormat(format);
        // Appended in the encoding the format implies, so the trace file's encoding must follow
        // the batch's.
        QVERIFY(ZenqAppendToHandOver(0, QStringLiteral("one ä\r\ntwo €\r\n"), ZenqHandOverEncoding()));
        reader->ReadTraceHandOver(0);
        // Line ends are cut off what is shown, and the non-ASCII letters check each encoding's
        // round trip.
        QCOMPARE(display.texts(), (QStringList { QStringLiteral("one ä"), QStringLiteral("two €") }));
        QVERIFY(!JFileExists(ZenqHandOverFileName(0)));
        QVERIFY(!JFileExists(ZenqTraceWorkingCopyName(0)));
        QCOMPARE(processor->traceFileEncoding(), encoding);
        QFile traceFile(ZenqConsoleTraceFileName(0));
        QVERIFY(traceFile.open(QIODevice::ReadOnly));
        const QByteArray bytes = traceFile.readAll();
        QVERIFY2(bytes.startsWith(traceFileStart), bytes.left(8).toHex().constData());
        // Decoding honours a mark and guesses UTF-16 where there is none, so all three formats
        // decode back to the text with its line ends.
        QCOMPARE(ZenqDecodeText(bytes, ZenqLoadHonourBom | ZenqLoadGuessUtf16), QStringLiteral("one ä\r\ntwo €\r\n"));
    }

    void locationOfTheLastRequestBecomesCurrent()
    {
        // Init leaves no file at -1, yet the request alone makes -1 current, with no lines and no
        // errors.
        reader->ReadTraceHandOver(-1);
        QCOMPARE(processor->currentLocation(), -1);
        QVERIFY(display.lines.isEmpty());
        QVERIFY(host.errors.isEmpty());
    }

    // Trace off: the file goes, unread as trace (nothing shown or written, no command run), and its lines
    // are counted as dropped, in whatever encoding they came; an ignored empty line and a command are none.
    void traceOffStillTakesTheFileAway_data()
    {
        QTest::addColumn<int>("encoding");
        QTest::newRow("UTF-8") << int(ZenqEncodingUtf8);
        QTest::newRow("UTF-16") << int(ZenqEncodingUtf16LE);
    }
    void traceOffStillTakesTheFileAway()
    {
        QFETCH(int, encoding);
        options.traceOn = false;
        // The lines are "dropped", an empty one, the restore command, "also dropped" ended by a
        // lone CR, and "last, unended". The first, fourth and fifth make the 3 dropped.
        QVERIFY(ZenqAppendToHandOver(1,
                                     QStringLiteral("dropped\r\n\r\n") + wZenqConsoleCommand_RestoreWindow_
                                         + QStringLiteral("\r\nalso dropped\rlast, unended"),
                                     encoding));
        reader->ReadTraceHandOver(1);
        QVERIFY(display.lines.isEmpty());
        QVERIFY(!JFileExists(ZenqHandOverFileName(1)));
        QVERIFY(!JFileExists(ZenqTraceWorkingCopyName(1)));
        // The command line is not acted on while trace is off.
        QVERIFY(!processor->restoreRequest());
        QCOMPARE(host.droppedWhileTraceOff, 3);
        QCOMPARE(processor->droppedWhileTraceOff(), 3);
        // Flushes the writer, so an empty trace file means nothing was written rather than lines
        // still buffered.
        files->flush();
        QVERIFY(JLoadFromFile(ZenqConsoleTraceFileName(1), ZenqLoadHonourBom).isEmpty());
    }

    void takeUpDuringABatchIsRefusedAndRepeatedAfterIt()
    {
        int calls = 0;
        // Called while the batch hands control out. Only the first call adds "later" and asks for
        // a take-up, which the busy reader refuses for now. A failed QVERIFY here ends only the
        // lambda.
        host.onPendingMessages = [&] {
            if (++calls == 1) {
                QVERIFY(ZenqAppendToHandOver(0, QStringLiteral("later\r\n"), ZenqEncodingUtf8));
                reader->ReadTraceHandOver(0); // a change report while the batch is cut
                QVERIFY(reader->busy());
            }
        };
        QVERIFY(ZenqAppendToHandOver(0, QStringLiteral("first\r\nsecond\r\n"), ZenqEncodingUtf8));
        reader->ReadTraceHandOver(0);
        // Right after the first take-up only its two lines show; the refused one has not run yet.
        QCOMPARE(display.texts(), (QStringList { QStringLiteral("first"), QStringLiteral("second") }));
        // The refused take-up is repeated after the batch, so "later" comes as a third line
        // without another request here.
        QTRY_COMPARE(display.texts().size(), 3);
        QCOMPARE(display.texts().last(), QStringLiteral("later"));
    }

    void restoreRequestPassLeavesTheFileForTheNextPass()
    {
        // A restore command processed directly sets the processor's restore request before the
        // take-up.
        processor->ProcessTraceLine(QStringLiteral("xC:RestoreWindow"), 0);
        QVERIFY(ZenqAppendToHandOver(0, QStringLiteral("waits\r\n"), ZenqEncodingUtf8));
        // This pass handles the restore (host.restored becomes 1 and the request is cleared) and
        // shows no line, leaving the hand-over file. A later pass shows "waits" without another
        // call here.
        reader->ReadTraceHandOver(0);
        QCOMPARE(host.restored, 1);
        QVERIFY(!processor->restoreRequest());
        QVERIFY(display.lines.isEmpty());
        QTRY_COMPARE(display.texts(), QStringList { QStringLiteral("waits") });
    }

    void memoryTableIsRefreshedAtMostOncePerSecond()
    {
        // A manual clock replaces the global one so the test sets the time; previous is put back
        // at the end for later tests.
        auto clock = std::make_unique<ZenqManualClock>();
        ZenqManualClock *ticks = clock.get();
        auto previous = ZenqSetClock(std::move(clock));
        ticks->setTicks(5000);
        int refreshes = 0;
        MemoryTable table(options, [](const QString &) {});
        table.setMemoryStatusSource([&] {
            ++refreshes;
            return platform::MemoryStatus {};
        });
        reader->setMemoryTable(&table);
        // Reads happen at ticks 5000, 6000 and 6001. The first two are 1000 apart and both
        // refresh; the third is 1 tick after a refresh and does not, so refreshes is 2.
        reader->ReadTraceHandOver(0);
        ticks->advance(1000);
        reader->ReadTraceHandOver(0);
        ticks->advance(1);
        reader->ReadTraceHandOver(0);
        QCOMPARE(refreshes, 2);
        QCOMPARE(table.rows().size(), 4);
        // Detaches the table before it goes out of scope, since the reader keeps a pointer to it.
        reader->setMemoryTable(nullptr);
        ZenqSetClock(std::move(previous));
    }

    void killedWriterHoldingTheLockDoesNotStopTheConsole()
    {
        QProcess writer;
        writer.start(QCoreApplication::applicationFilePath(),
                     { QStringLiteral("--child"), QStringLiteral("hold-trace-lock") });
        // Waits for "held", so the lock is taken before the hand-over file is written.
        QVERIFY(writer.waitForReadyRead(10000));
        writeHandOverBytes(0,
                           QByteArray("\xEF\xBB\xBF"
                                      "after the crash\r\n"));
        const qint64 pid = writer.processId();
        // The kill comes from another thread because the reader's call below blocks this one; the
        // 300 ms delay gives the reader time to be waiting on the lock.
        std::thread killer([pid] {
            QThread::msleep(300);
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        });
        reader->ReadTraceHandOver(0); // waits for the lock until the holder dies
        killer.join();
        writer.waitForFinished();
        // The lock left by the killed holder does not stop the take-up: its line shows once the
        // call returns.
        QCOMPARE(display.texts(), QStringList { QStringLiteral("after the crash") });
    }

    void brokenInputLosesNothingReadable_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("expected");
        // Each invalid byte, 0xFF and 0xFE, becomes one U+FFFD, and the good lines on either side
        // of the bad one are kept.
        QTest::newRow("invalid UTF-8") << 2
                                       << QByteArray("\xEF\xBB\xBF"
                                                     "good\r\nb\xFF\xFE"
                                                     "ad\r\nalso good\r\n")
                                       << QStringList { "good", QStringLiteral("b\uFFFD\uFFFDad"), "also good" };
        // The length 11 keeps the NULs, and the last byte is a lone "x" after the line end.
        QTest::newRow("UTF-16 with an odd byte count") << 0
                                                       << QByteArray("\xFF\xFE"
                                                                     "o\0k\0\r\0\n\0x",
                                                                     11)
                                                       << QStringList { "ok" }; // half a character is no text
        // Each NUL shows as "_", so "a\0b" gives "a_b". The length 14 keeps the bytes after the
        // first NUL, and the NUL after the last line end gives no line.
        QTest::newRow("NUL bytes") << 2
                                   << QByteArray("\xEF\xBB\xBF"
                                                 "a\0b\r\n\0\0c\r\n\0\0\0",
                                                 14)
                                   << QStringList { "a_b", "__c" };
        // An empty file, or one with only a byte-order mark, shows nothing, raises no error and is
        // still removed.
        QTest::newRow("empty file") << 0 << QByteArray() << QStringList {};
        QTest::newRow("only a byte-order mark") << 0 << QByteArray("\xFF\xFE") << QStringList {};
    }
    void brokenInputLosesNothingReadable()
    {
        QFETCH(int, format);
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, expected);
        setTracingFormat(format);
        writeHandOverBytes(0, bytes);
        reader->ReadTraceHandOver(0);
        QCOMPARE(display.texts(), expected);
        QVERIFY(host.errors.isEmpty());
        QVERIFY(!JFileExists(ZenqHandOverFileName(0)));
    }

    // Taken up chunk by chunk, a batch of several chunks gives every line once, in order, and the trace
    // file gets the batch's text in its encoding; characters and line ends split by chunk edges included.
    void batchOfManyChunksGivesEveryLineAndTheWholeText_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("utf-16") << 0;
        QTest::newRow("utf-8") << 2;
    }
    void batchOfManyChunksGivesEveryLineAndTheWholeText()
    {
        QFETCH(int, format);
        setTracingFormat(format);
        QStringList lines;
        QString text;
        // Line lengths that do not divide the chunk size put every kind of character on an edge somewhere.
        for (int i = 0; text.size() < 2200 * 1024; ++i) {
            lines << QStringLiteral("line %1 ä€😀 %2").arg(i).arg(QString(i % 37, QLatin1Char('x')));
            text += lines.last() + wCRLFs_;
        }
        QVERIFY(ZenqAppendToHandOver(0, text, ZenqHandOverEncoding()));
        // Over 2 MiB on disk, so the take-up must go through several chunks.
        QVERIFY(QFileInfo(ZenqHandOverFileName(0)).size() > 2 * 1024 * 1024);
        reader->ReadTraceHandOver(0);
        QVERIFY(host.errors.isEmpty());
        QCOMPARE(display.texts(), lines);
        QFile traceFile(ZenqConsoleTraceFileName(0));
        QVERIFY(traceFile.open(QIODevice::ReadOnly));
        const int encoding = ZenqHandOverEncoding();
        // The trace file must equal the mark plus the whole text encoded, byte for byte, so no
        // character split at a chunk edge is lost or doubled.
        QCOMPARE(traceFile.readAll(), ZenqByteOrderMark(encoding) + ZenqEncodeText(text, encoding));
    }

    void hugeSingleLineIsShortenedAndTheNextLineStillComes()
    {
        setTracingFormat(2);
        QByteArray bytes("\xEF\xBB\xBF");
        // A 50 MiB line of x's with no line end before "\r\nnext".
        bytes += QByteArray(50 * 1024 * 1024, 'x');
        bytes += "\r\nnext\r\n";
        writeHandOverBytes(0, bytes);
        reader->ReadTraceHandOver(0);
        QCOMPARE(display.lines.size(), 2);
        // The shown text keeps the first 1024 characters and adds "..."; only the display is
        // checked here, not the trace file.
        QCOMPARE(display.lines.at(0).text, QString(1024, QLatin1Char('x')) + QStringLiteral("..."));
        QCOMPARE(display.lines.at(1).text, QStringLiteral("next"));
    }

    void plantedHandOverIsRefusedReportedOnceAndLeftAlone_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("link to a secret file") << QStringLiteral("link");
        QTest::newRow("link to an endless device") << QStringLiteral("zero");
        QTest::newRow("FIFO") << QStringLiteral("fifo");
        QTest::newRow("second name of a secret file") << QStringLiteral("hardlink");
    }
    void plantedHandOverIsRefusedReportedOnceAndLeftAlone()
    {
        QFETCH(QString, kind);
        const QString handOver = ZenqHandOverFileName(-1);
        const QString secret = writeSecret(QStringLiteral("secret line\r\n"));
        plant(kind, handOver, secret);
        {
            // Both reads run while the unblocker runs, so a reader stuck opening the FIFO or the
            // working copy is freed. The second read checks that the problem is not reported
            // again.
            FifoUnblocker unblocker({ handOver, ZenqTraceWorkingCopyName(-1) });
            reader->ReadTraceHandOver(-1);
            reader->ReadTraceHandOver(-1);
        }
        // One error across both reads, and it names the planted path.
        QCOMPARE(host.errors.size(), 1);
        QVERIFY2(host.errors.front().contains(handOver), qPrintable(host.errors.front()));
        // The secret file's text never reaches the display.
        QVERIFY(!display.texts().join(QLatin1Char('\n')).contains(QLatin1String("secret")));
        struct stat info
        {};
        // lstat does not follow a link, so it sees the planted entry itself, dangling or not.
        QVERIFY2(::lstat(QFile::encodeName(handOver).constData(), &info) == 0, "the planted file stays where it is");
        // exists() follows links, so isSymLink() also checks that no link was left at the
        // working-copy name.
        QVERIFY(!QFileInfo(ZenqTraceWorkingCopyName(-1)).exists()
                && !QFileInfo(ZenqTraceWorkingCopyName(-1)).isSymLink());
        // Removes the planted entry; for a link this leaves its target alone.
        QVERIFY(QFile::remove(handOver));

        // Once the place holds a real hand-over file again, it is read as always.
        writeHandOverBytes(-1,
                           ZenqByteOrderMark(ZenqEncodingUtf16LE)
                               + ZenqEncodeText(QStringLiteral("real\r\n"), ZenqEncodingUtf16LE));
        reader->ReadTraceHandOver(-1);
        QCOMPARE(display.texts(), QStringList { QStringLiteral("real") });
    }

    void commandsInAnotherUsersFileAreShownNotRun()
    {
        // Giving a file to another user works only for root, so the test is skipped otherwise.
        if (::geteuid() != 0)
            QSKIP("giving a file to another user needs root");
        const QString text = wZenqConsoleCommand_RestoreWindow_ + QStringLiteral("\r\nplain\r\n");
        writeHandOverBytes(1, ZenqByteOrderMark(ZenqEncodingUtf16LE) + ZenqEncodeText(text, ZenqEncodingUtf16LE));
        // Gives the file to user and group 65534, which differ from the root user the test runs
        // as.
        QCOMPARE(::chown(QFile::encodeName(ZenqHandOverFileName(1)).constData(), 65534, 65534), 0);
        reader->ReadTraceHandOver(1);
        // From another user's file the restore command is not run; it is shown as plain text.
        QVERIFY(!processor->restoreRequest());
        QCOMPARE(display.texts(), (QStringList { wZenqConsoleCommand_RestoreWindow_, QStringLiteral("plain") }));

        // The same lines in a file of our own are commands.
        display = RecordingDisplay();
        // The same bytes, now owned by the test's user: the command runs and sets the restore
        // request, and only "plain" shows.
        writeHandOverBytes(1, ZenqByteOrderMark(ZenqEncodingUtf16LE) + ZenqEncodeText(text, ZenqEncodingUtf16LE));
        reader->ReadTraceHandOver(1);
        QVERIFY(processor->restoreRequest());
        QCOMPARE(display.texts(), QStringList { QStringLiteral("plain") });
    }

    // Whatever another user left under the trace file's name is never written into: it goes, and the lines
    // go to a new trace file of the console's user.
    void plantedTraceFileIsNeverWrittenThrough_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("link to another file") << QStringLiteral("link");
        QTest::newRow("FIFO") << QStringLiteral("fifo");
        QTest::newRow("second name of another file") << QStringLiteral("hardlink");
        QTest::newRow("a file of another user") << QStringLiteral("foreign");
    }
    void plantedTraceFileIsNeverWrittenThrough()
    {
        QFETCH(QString, kind);
        const QString traceFile = ZenqConsoleTraceFileName(-1);
        const QString victim = writeSecret(QStringLiteral("victim\n"));
        // For "foreign", a copy of the victim's text is given to another user; the other kinds
        // plant links or a FIFO.
        if (kind == QLatin1String("foreign")) {
            if (::geteuid() != 0)
                QSKIP("giving a file to another user needs root");
            QVERIFY(QFile::copy(victim, traceFile));
            QCOMPARE(::chown(QFile::encodeName(traceFile).constData(), 65534, 65534), 0);
        } else {
            plant(kind, traceFile, victim);
        }
        // Lines at location -1 go straight to the processor, which opens the trace file for them.
        processor->ProcessTraceLine(QStringLiteral("one"), -1);
        processor->ProcessTraceLine(QStringLiteral("two"), -1);
        files->flush();
        QCOMPARE(display.texts(), (QStringList { QStringLiteral("one"), QStringLiteral("two") }));
        // Exactly one error, naming the trace file and saying a new trace file is used.
        QCOMPARE(host.errors.size(), 1);
        QVERIFY2(host.errors.front().contains(traceFile)
                     && host.errors.front().contains(QLatin1String("new trace file")),
                 qPrintable(host.errors.front()));
        QFile file(victim);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The victim file is unchanged, so nothing was written through the planted entry.
        QCOMPARE(file.readAll(), QByteArray("victim\n"));
        struct stat info
        {};
        QCOMPARE(::lstat(QFile::encodeName(traceFile).constData(), &info), 0);
        // The entry is now a regular file of the effective user with a single name, so the planted
        // one was replaced, not reused.
        QVERIFY(S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && info.st_nlink == 1);
        QCOMPARE(JLoadFromFile(traceFile, ZenqLoadHonourBom | ZenqLoadDefaultUtf8), QStringLiteral("one\r\ntwo\r\n"));
        QVERIFY(QFile::remove(traceFile));
    }

    void newTraceFileIsReadableByItsOwnerOnly()
    {
        // Processing one line makes the trace file at location 0.
        processor->ProcessTraceLine(QStringLiteral("one"), 0);
        struct stat info
        {};
        QCOMPARE(::stat(QFile::encodeName(ZenqConsoleTraceFileName(0)).constData(), &info), 0);
        // Only the owner's read and write bits are set, none for group or others.
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
    }

    void repeatedStartRequestStartsReadingOnce()
    {
        reader->StartTraceReading();
        // Counts the directory watches the first start made as the reader's children.
        const auto watches = reader->findChildren<TDirectoryWatch *>().size();
        QVERIFY(watches > 0);
        for (int i = 0; i < 5; ++i)
            reader->StartTraceReading();
        // Five more start requests add no watch.
        QCOMPARE(reader->findChildren<TDirectoryWatch *>().size(), watches);
    }

    // Right after start -1 is current, and stays so until another location reports a change: the start's
    // own take-ups are no such report.
    void startReadsWaitingFilesThenWatches_data()
    {
        QTest::addColumn<QList<int>>("waiting");
        QTest::newRow("every location") << QList<int> { 1, 0, -1 };
        QTest::newRow("the trace directories") << QList<int> { 1, 0 };
    }
    void startReadsWaitingFilesThenWatches()
    {
        QFETCH(QList<int>, waiting);
        QStringList expected;
        // Each waiting location gets one line naming it, in the order 1, 0, -1, which is the order
        // the start must take them up in.
        for (int location : waiting) {
            expected << QStringLiteral("waiting at %1").arg(location);
            QVERIFY(ZenqAppendToHandOver(location, expected.last() + QStringLiteral("\r\n"), ZenqEncodingUtf8));
        }
        reader->StartTraceReading();
        // The start shows the waiting lines in that order. -1 is current even in the row where
        // nothing waited there.
        QCOMPARE(display.texts(), expected);
        QCOMPARE(processor->currentLocation(), -1);
        for (int location : { 1, 0, -1 })
            QVERIFY(reader->isWatching(location));
        // Time for a report of the take-ups to come, if one were made.
        QTest::qWait(500);
        QCOMPARE(processor->currentLocation(), -1);
        // A new file at 0 is taken up through the watch, and that report makes 0 current.
        QVERIFY(ZenqAppendToHandOver(0, QStringLiteral("watched\r\n"), ZenqEncodingUtf8));
        QTRY_COMPARE(display.texts().size(), expected.size() + 1);
        QCOMPARE(display.texts().last(), QStringLiteral("watched"));
        QCOMPARE(processor->currentLocation(), 0);
    }

    // A writer that comes while the start takes its location up, before the watch looks, is not left waiting.
    void fileWrittenDuringTheStartsTakeUpIsTakenUp()
    {
        bool written = false;
        // Runs while the start's take-up of location 1 hands control out; std::exchange makes only
        // the first call write "meanwhile".
        host.onPendingMessages = [&] {
            if (!std::exchange(written, true))
                QVERIFY(ZenqAppendToHandOver(1, QStringLiteral("meanwhile\r\n"), ZenqEncodingUtf8));
        };
        QVERIFY(ZenqAppendToHandOver(1, QStringLiteral("waiting\r\n"), ZenqEncodingUtf8));
        reader->StartTraceReading();
        // Both lines arrive without another request, and no file is left waiting at 1.
        QTRY_COMPARE(display.texts(), (QStringList { QStringLiteral("waiting"), QStringLiteral("meanwhile") }));
        QVERIFY(!JFileExists(ZenqHandOverFileName(1)));
    }

    // A writer killed while it writes leaves half a line; the next writer's line still arrives whole, in
    // the display and in the trace file.
    void lineAfterAKilledWriterArrivesWhole_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("utf-16") << 0;
        QTest::newRow("utf-8") << 2;
    }
    void lineAfterAKilledWriterArrivesWhole()
    {
        QFETCH(int, format);
        JMakeDir(ZenqGetApplicationsBinDir());
        // Sets the format and sets each of the date, time, module name, process ID and thread ID
        // settings to 0.
        QVERIFY(JSaveToXMLFile(
            JMakeFileName(ZenqGetApplicationsBinDir(), QStringLiteral("ZenqApplications.Zenqc")),
            QStringLiteral("<Zenq><TracingFormat Value=\"%1\"/><TraceSettingsWithDate Value=\"0\"/>"
                           "<TraceSettingsWithTime Value=\"0\"/><TraceSettingsWithModuleName Value=\"0\"/>"
                           "<TraceSettingsWithProcessID Value=\"0\"/><TraceSettingsWithThreadID Value=\"0\"/></Zenq>")
                .arg(format),
            {}, 0, ZenqXMLFilePlain));
        const QString handOver = ZenqHandOverFileName(0);
        QProcess load;
        // The tool's load writes lines in batches to location 0, and it is killed as soon as the
        // hand-over file has any bytes.
        load.start(zenqtest::zenqToolPath(),
                   { QStringLiteral("load"), QStringLiteral("100000000"), QStringLiteral("--location"),
                     QStringLiteral("0"), QStringLiteral("--batch"), QStringLiteral("20000") });
        QVERIFY(load.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(handOver).size() > 0, 30000);
        ::kill(static_cast<pid_t>(load.processId()), SIGKILL);
        QVERIFY(load.waitForFinished(30000));
        // Killed between two blocks, it left whole lines: half of one is cut off by hand (an odd number of
        // bytes, so a UTF-16 file also ends inside a character).
        QFile file(handOver);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.size() > 8);
        QVERIFY(file.seek(file.size() - 2));
        const QByteArray end = file.read(2);
        // If the file ends in a line end (CRLF in UTF-8, or the last two bytes of a UTF-16 LF), 3
        // bytes are cut: the line end and one more byte. That leaves half a line, and in UTF-16
        // the file then ends with the first byte of the CR.
        if (end == "\r\n" || end == QByteArray("\n\0", 2))
            QVERIFY(file.resize(file.size() - 3));
        file.close();

        QProcess trace;
        // A second writer adds one complete line after the cut one.
        trace.start(zenqtest::zenqToolPath(),
                    { QStringLiteral("trace"), QStringLiteral("--location"), QStringLiteral("0"),
                      QStringLiteral("after the kill") });
        QVERIFY(trace.waitForFinished(30000));
        QCOMPARE(trace.exitCode(), 0);
        reader->ReadTraceHandOver(0);
        QVERIFY(host.errors.isEmpty());
        const QStringList shown = display.texts();
        QVERIFY(shown.size() >= 2);
        QCOMPARE(shown.last(), QStringLiteral("after the kill"));
        // The line before it is the cut line, which starts with "W "; it is shown on its own, not
        // joined to the new line.
        QVERIFY2(shown.at(shown.size() - 2).startsWith(QStringLiteral("W ")),
                 qPrintable(shown.at(shown.size() - 2).left(40)));
        const QString written = JLoadFromFile(ZenqConsoleTraceFileName(0), TraceHandOverReader::loaderOptions(format));
        // Decoded with this format's loader options, the trace file ends with the new line on a
        // line of its own after a CRLF.
        QVERIFY2(written.endsWith(QStringLiteral("\r\nafter the kill\r\n")), qPrintable(written.right(60)));
    }

    void escapeBeforeTheTakeUpStillWritesTheWholeBatch()
    {
        setTracingFormat(2);
        // With escapeAfterCalls at 0, Escape counts as pressed before the take-up, so one summary
        // line stands for the three lines.
        host.escapeAfterCalls = 0;
        QVERIFY(ZenqAppendToHandOver(0, QStringLiteral("one\r\ntwo\r\nthree\r\n"), ZenqEncodingUtf8));
        reader->ReadTraceHandOver(0);
        QCOMPARE(display.texts(),
                 QStringList { QStringLiteral("3 trace lines not shown (Escape); they are in the trace file") });
        // The trace file still gets all three lines, and the working copy is removed.
        QCOMPARE(JLoadFromFile(ZenqConsoleTraceFileName(0), ZenqLoadHonourBom | ZenqLoadDefaultUtf8),
                 QStringLiteral("one\r\ntwo\r\nthree\r\n"));
        QVERIFY(!JFileExists(ZenqTraceWorkingCopyName(0)));
    }

    void leftoverWorkingCopyIsProcessedBeforeTheHandOver()
    {
        setTracingFormat(2);
        // A working copy holding one UTF-8 line is in place before the take-up.
        QFile leftover(ZenqTraceWorkingCopyName(0));
        QVERIFY(leftover.open(QIODevice::WriteOnly));
        leftover.write("\xEF\xBB\xBF"
                       "left by a killed console\r\n");
        leftover.close();
        QVERIFY(ZenqAppendToHandOver(0, QStringLiteral("new\r\n"), ZenqEncodingUtf8));
        reader->ReadTraceHandOver(0);
        // Its line comes before the hand-over's, and the trace file holds both in that order.
        QCOMPARE(display.texts(), (QStringList { QStringLiteral("left by a killed console"), QStringLiteral("new") }));
        QVERIFY(!JFileExists(ZenqTraceWorkingCopyName(0)));
        QVERIFY(!JFileExists(ZenqHandOverFileName(0)));
        QCOMPARE(JLoadFromFile(ZenqConsoleTraceFileName(0), ZenqLoadHonourBom | ZenqLoadDefaultUtf8),
                 QStringLiteral("left by a killed console\r\nnew\r\n"));
        QVERIFY(host.errors.isEmpty());
    }

    void workingCopyStaysUntilItsLinesAreWrittenOnAFullDisk()
    {
        if (::geteuid() != 0)
            QSKIP("mounting a small file system needs root");
        setTracingFormat(2);
        // The disk is filled only after the hand-over is written, so writing the hand-over still
        // succeeds.
        FullDisk disk("1m");
        QVERIFY(disk.mounted());
        QVERIFY(ZenqAppendToHandOver(-1, QStringLiteral("one\r\ntwo\r\n"), ZenqEncodingUtf8));
        disk.fill();
        reader->ReadTraceHandOver(-1);
        // Lines still show on a full disk, but the working copy is kept because its lines were not
        // written; one error names the trace file.
        QCOMPARE(display.texts(), (QStringList { QStringLiteral("one"), QStringLiteral("two") }));
        QVERIFY2(JFileExists(ZenqTraceWorkingCopyName(-1)), "its lines are not in the trace file yet");
        QCOMPARE(host.errors.size(), 1);
        QVERIFY2(host.errors.front().contains(ZenqConsoleTraceFileName(-1)), qPrintable(host.errors.front()));

        // With room again, the next take-up writes the kept lines before the new one and removes
        // the working copy, with no second error.
        disk.makeRoom();
        QVERIFY(ZenqAppendToHandOver(-1, QStringLiteral("three\r\n"), ZenqEncodingUtf8));
        reader->ReadTraceHandOver(-1);
        QCOMPARE(display.texts(),
                 (QStringList { QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three") }));
        QVERIFY(!JFileExists(ZenqTraceWorkingCopyName(-1)));
        QCOMPARE(JLoadFromFile(ZenqConsoleTraceFileName(-1), ZenqLoadHonourBom | ZenqLoadDefaultUtf8),
                 QStringLiteral("one\r\ntwo\r\nthree\r\n"));
        QCOMPARE(host.errors.size(), 1);
    }

    void workingCopyThatCannotBeRemovedIsReportedAndReadingGoesOn()
    {
        const QString workingCopy = ZenqTraceWorkingCopyName(0);
        // A non-empty directory at the working-copy name cannot be removed as a file.
        QVERIFY(QDir().mkpath(workingCopy + QStringLiteral("/inside")));
        // Each of the two take-ups still shows its line and removes the hand-over file; the
        // removal problem is reported once, not once per take-up.
        for (const QString &line : { QStringLiteral("one"), QStringLiteral("two") }) {
            QVERIFY(ZenqAppendToHandOver(0, line + QStringLiteral("\r\n"), ZenqEncodingUtf8));
            reader->ReadTraceHandOver(0);
            QVERIFY(!JFileExists(ZenqHandOverFileName(0)));
        }
        QCOMPARE(display.texts(), (QStringList { QStringLiteral("one"), QStringLiteral("two") }));
        QCOMPARE(host.errors.size(), 1);
        QVERIFY2(host.errors.front().contains(workingCopy), qPrintable(host.errors.front()));
        // Removes the directory so later tests find the name free.
        QVERIFY(JRemoveDir(workingCopy, true));
    }

    void missingFrameworkTraceDirectoryIsNotWatched()
    {
        // Removes location 1's trace directory before the start.
        QVERIFY(JRemoveDir(ZenqGetTraceDir(true), true));
        reader->StartTraceReading();
        QVERIFY(!reader->isWatching(1));
        QVERIFY(reader->isWatching(0));
        QVERIFY(host.errors.isEmpty());
        // Recreated for the tests that follow.
        JMakeDir(ZenqGetTraceDir(true));
    }
};

ZENQ_TEST_CLASS(TraceHandOverTest);
#include "TraceHandOverTest.moc"
