// The trace view's line store: lines read back whole across block boundaries, styles share a table,
// and the store stays compact.
#include "support/TestMain.h"

#include "console/TraceLineStore.h"
#include "support/SmallDisk.h"

#include <QDir>
#include <QFile>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// A line whose characters depend on its index and position, so a line read from the wrong place shows.
QString patternLine(qsizetype index, qsizetype length)
{
    QString line(length, Qt::Uninitialized);
    for (qsizetype i = 0; i < length; ++i)
        line[i] = QChar(char16_t(u'!' + (index * 7 + i) % 90));
    return line;
}

// Appends `count` pattern lines of about 100 characters, numbered from `first`.
void appendPatternLines(TraceLineStore &store, qsizetype first, qsizetype count)
{
    // Lengths cycle through 90 to 109. Every 20th line (0, 20, 40, …) is special, and the rest
    // share one ordinary colour and font, which firstDifference expects to land on style index 0.
    for (qsizetype i = first; i < first + count; ++i)
        store.append(patternLine(i, 90 + i % 20), TraceLineStyle { i % 20 == 0, 0xC00000, 1 });
}

// The first line of `store` that differs from pattern line `first + i`, or -1.
qsizetype firstDifference(const TraceLineStore &store, qsizetype first)
{
    // Line i is compared with pattern line first + i, so after dropping lines from the front the
    // caller passes the number dropped. The expected style index is 1 for every 20th line and 0
    // otherwise: the store must put every non-special style on the default entry and the one
    // special style on the first entry after it.
    for (qsizetype i = 0; i < store.size(); ++i)
        if (store.line(i) != patternLine(first + i, 90 + (first + i) % 20)
            || store.styleIndex(i) != ((first + i) % 20 == 0 ? 1 : 0))
            return i;
    return -1;
}

// The files this process has open in `directory`, by descriptor, and their modes.
QList<mode_t> openFileModesIn(const QString &directory)
{
    // Each entry of /proc/self/fd is a link to a file this process has open, so this finds files
    // that are open even if nothing in the directory names them.
    QList<mode_t> modes;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::Files | QDir::System)) {
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        struct stat info
        {};
        // stat on the descriptor link follows it to the open file itself, and the mask keeps only
        // the permission, set-id and sticky bits.
        if (target.startsWith(directory + QLatin1Char('/'))
            && ::stat(QFile::encodeName(fds.filePath(fd)).constData(), &info) == 0)
            modes << (info.st_mode & 07777);
    }
    return modes;
}

// Bytes the file system holds for the files this process has open in `directory`.
qint64 allocatedBytesIn(const QString &directory)
{
    // st_blocks counts 512-byte units that are actually allocated, so space given back inside a
    // file lowers this total even when the file's size stays the same.
    qint64 bytes = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::Files | QDir::System)) {
        struct stat info
        {};
        if (QFile::symLinkTarget(fds.filePath(fd)).startsWith(directory + QLatin1Char('/'))
            && ::stat(QFile::encodeName(fds.filePath(fd)).constData(), &info) == 0)
            bytes += qint64(info.st_blocks) * 512;
    }
    return bytes;
}

} // namespace

// Exercises TraceLineStore through its public API: contents and lengths, the shared style table
// and its limit, clearing, the file-backed text and its fallback to the heap, and dropping lines
// from the front.
class TraceLineStoreTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void linesReadBackWhole_data()
    {
        // The rows below use lengths around these two block sizes, so lines land exactly at, just
        // past and far beyond block boundaries.
        constexpr qsizetype small = TraceLineStore::smallBlockChars;
        constexpr qsizetype large = TraceLineStore::largeBlockChars;
        QTest::addColumn<QList<qsizetype>>("lengths");
        QList<qsizetype> many;
        // Thirty thousand lines of 90 to 129 characters, about 3.3 million characters in all,
        // which forces many blocks to be opened in turn.
        for (int i = 0; i < 30000; ++i)
            many << 90 + i % 40;
        QTest::newRow("short lines over many growing blocks") << many;
        QTest::newRow("empty lines at block ends") << QList<qsizetype> { small, 0, 0, small, 0, 5, 0 };
        // small - 10 plus 10 fills the first block exactly, so the 1-character line must start a
        // new block, and the empty line comes after it.
        QTest::newRow("exact fit, then one more character") << QList<qsizetype> { small - 10, 10, 1, 0 };
        // 2 * large + 1 fits in no single block, yet the test expects it back whole, between short
        // lines on either side.
        QTest::newRow("line longer than a large block between short ones")
            << QList<qsizetype> { 100, 2 * large + 1, 100, 0, large, 3 };
        QTest::newRow("first line empty, then a long one") << QList<qsizetype> { 0, small + 1, 0 };
    }
    void linesReadBackWhole()
    {
        QFETCH(QList<qsizetype>, lengths);
        TraceLineStore store;
        // A 64-bit sum, because textLength is compared as quint64.
        quint64 total = 0;
        qsizetype longest = 0;
        for (qsizetype i = 0; i < lengths.size(); ++i) {
            store.append(patternLine(i, lengths[i]), TraceLineStyle());
            total += quint64(lengths[i]);
            longest = std::max(longest, lengths[i]);
        }
        QCOMPARE(store.size(), lengths.size());
        QCOMPARE(store.textLength(), total);
        QCOMPARE(store.maxLineLength(), longest);
        for (qsizetype i = 0; i < lengths.size(); ++i) {
            QCOMPARE(store.lineLength(i), lengths[i]);
            // QFAIL with the index keeps a failure message short instead of printing both texts,
            // which may be megabytes long.
            if (store.line(i) != patternLine(i, lengths[i]))
                QFAIL(qPrintable(QStringLiteral("line %1 differs").arg(i)));
        }
    }

    void stylesShareOneTable()
    {
        TraceLineStore store;
        // red and redItalic differ only in font style, so they need separate entries.
        const TraceLineStyle red { true, 0xC00000, 1 };
        const TraceLineStyle redItalic { true, 0xC00000, 2 };
        // blackPlain has colour 0 and font 0 but is special. The special flag alone must keep it
        // off the default entry 0.
        const TraceLineStyle blackPlain { true, 0, 0 }; // special, though it looks ordinary
        store.append(u"a", TraceLineStyle());
        store.append(u"b", red);
        store.append(u"c", redItalic);
        store.append(u"d", red);
        store.append(u"e", blackPlain);
        QCOMPARE(store.styleIndex(0), 0);
        QCOMPARE(store.styleIndex(1), store.styleIndex(3));
        QVERIFY(store.styleIndex(2) != store.styleIndex(1));
        QVERIFY(store.styleIndex(4) != 0);
        QVERIFY(store.style(store.styleIndex(4)).special);
        // Four entries: the default, red, redItalic and blackPlain. The second red reuses the
        // first one's entry.
        QCOMPARE(store.styleCount(), 4);
        QCOMPARE(store.style(store.styleIndex(2)).fontStyle, 2);
    }

    // Two markers may share colour and font; each line still tells its own.
    void kindKeepsStylesApart()
    {
        TraceLineStore store;
        store.append(u"a", TraceLineStyle { true, 0xC00000, 1, 0 });
        store.append(u"b", TraceLineStyle { true, 0xC00000, 1, 1 });
        store.append(u"c", TraceLineStyle { true, 0xC00000, 1, 0 });
        QCOMPARE(store.style(store.styleIndex(0)).kind, 0);
        QCOMPARE(store.style(store.styleIndex(1)).kind, 1);
        QCOMPARE(store.styleIndex(2), store.styleIndex(0));
    }

    void stylesBeyondTheTableShowAsOrdinary()
    {
        TraceLineStore store;
        // Line j gets colour j + 1, so every line asks for a new entry. The default takes entry 0,
        // and the table is full after line maxStyles - 2, whose colour maxStyles - 1 is the last
        // one stored.
        for (int i = 0; i < TraceLineStore::maxStyles + 10; ++i)
            store.append(u"x", TraceLineStyle { true, quint32(i + 1), 0 });
        QCOMPARE(store.styleCount(), TraceLineStore::maxStyles);
        QCOMPARE(store.style(store.styleIndex(TraceLineStore::maxStyles - 2)).color,
                 quint32(TraceLineStore::maxStyles - 1));
        // Lines past the limit fall back to the default entry 0 rather than failing.
        QCOMPARE(store.styleIndex(TraceLineStore::maxStyles + 5), 0);
    }

    void compactAndEmptyAfterClear()
    {
        TraceLineStore store;
        const QString line = patternLine(1, 100);
        // 100000 lines of 100 characters is 10 million characters, 20 MB as UTF-16. Every 20th
        // line is special, so two styles are in use.
        for (int i = 0; i < 100000; ++i)
            store.append(line, TraceLineStyle { i % 20 == 0, 0xC00000, 1 });
        // textLength counts characters, hence the factor 2 for UTF-16 bytes. Below 1.2 leaves at
        // most 0.2 * 200 = 40 bytes of overhead for each 100-character line.
        const double ratio = double(store.storageBytes()) / double(store.textLength() * 2);
        QVERIFY2(ratio < 1.2, qPrintable(QString::number(ratio)));
        store.clear();
        QCOMPARE(store.size(), 0);
        QCOMPARE(store.textLength(), quint64(0));
        QCOMPARE(store.maxLineLength(), 0);
        // After clear only the default style entry remains, and storage falls back to under 1 KiB.
        QCOMPARE(store.styleCount(), 1);
        QVERIFY(store.storageBytes() < 1024);
    }

    // Text read from blocks far apart, in turn, so windows are mapped again and again.
    void linesReadBackFromScatteredBlocks()
    {
        QTemporaryDir directory;
        // Given a directory, the store keeps its text in a file there and not on the heap, as the
        // next two checks require.
        TraceLineStore store(directory.path());
        // 200000 lines of about 99.5 characters each is about 19.9 million characters.
        appendPatternLines(store, 0, 200000); // about 40 MB of text: several full-size blocks
        QVERIFY(store.textInFile());
        QCOMPARE(store.heapTextBytes(), 0);
        // Seven stops per round, about 28571 lines apart. Each round starts one line later, so
        // every round reads different lines spread over the whole file.
        const qsizetype stride = store.size() / 7;
        for (int round = 0; round < 3; ++round)
            for (qsizetype i = round; i < store.size(); i += stride)
                QCOMPARE(store.line(i).toString(), patternLine(i, 90 + i % 20));
        // A full pass in order after the scattered reads, checking every line and its style.
        QCOMPARE(firstDifference(store, 0), -1);
    }

    void textFileIsPrivateAndUnnamed()
    {
        QTemporaryDir directory;
        TraceLineStore store(directory.path());
        appendPatternLines(store, 0, 1000);
        QVERIFY(store.textInFile());
        // Even hidden and system entries are included, so the open text file has no name in the
        // directory at all.
        QVERIFY(QDir(directory.path())
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                    .isEmpty());
        const QList<mode_t> modes = openFileModesIn(directory.path());
        // Exactly one open file under the directory, readable and writable by its owner only.
        QCOMPARE(modes.size(), 1);
        QCOMPARE(modes.first(), mode_t(0600));
    }

    // The file cannot be made or cannot grow: every line is still there, from the heap, and the
    // store says so once.
    void fileThatFailsLeavesTheTextOnTheHeap_data()
    {
        QTest::addColumn<int>("diskMiB");
        QTest::addColumn<bool>("fullFromTheStart");
        QTest::addColumn<bool>("missingDirectory");
        QTest::newRow("disk full from the start") << 2 << true << false;
        QTest::newRow("disk fills up on the way") << 2 << false << false;
        QTest::newRow("disk fills up behind full-size blocks") << 14 << false << false;
        QTest::newRow("directory missing") << 2 << false << true;
    }
    void fileThatFailsLeavesTheTextOnTheHeap()
    {
        QFETCH(int, diskMiB);
        QFETCH(bool, fullFromTheStart);
        QFETCH(bool, missingDirectory);
        // A file system of diskMiB MiB, so writes can be made to fail for lack of space. The test
        // is skipped where it cannot be mounted.
        zenqtest::SmallDisk disk(qint64(diskMiB) * 1024 * 1024);
        if (!disk.mounted())
            QSKIP(qPrintable(disk.error()));
        if (fullFromTheStart)
            QVERIFY(disk.fill());
        TraceLineStore store(missingDirectory ? disk.path() + QStringLiteral("/missing") : disk.path());
        // With 2 MiB, half is 30000 lines of about 199 bytes each as UTF-16, about 6 MB.
        const qsizetype half = qsizetype(diskMiB) * 15000; // about three times the disk in text, in all
        appendPatternLines(store, 0, half);
        QVERIFY(!store.textInFile());
        QVERIFY(store.heapTextBytes() > 0);
        QVERIFY(store.hasProblem());
        // takeProblem hands the message over and clears it, which the !hasProblem check after the
        // second half relies on.
        const QString problem = store.takeProblem();
        QVERIFY2(problem.contains(QStringLiteral("in memory")), qPrintable(problem));
        // The second half is numbered on from half, so firstDifference can check all 2 * half
        // lines as one run.
        appendPatternLines(store, half, half);
        QVERIFY(!store.hasProblem());
        QCOMPARE(store.size(), 2 * half);
        QCOMPARE(firstDifference(store, 0), -1);

        // A cleared store tries the file again once there is room; a second failure is not said again.
        disk.release();
        store.clear();
        // The old file is let go in the background.
        QTRY_VERIFY(QStorageInfo(disk.path()).bytesAvailable() > qint64(diskMiB) * 1024 * 1024 / 2);
        appendPatternLines(store, 0, 1000);
        // With a missing directory the file still cannot be made, so the text stays on the heap.
        QCOMPARE(store.textInFile(), !missingDirectory);
        QCOMPARE(firstDifference(store, 0), -1);
        QVERIFY(!store.hasProblem());
    }

    // A display that keeps the newest lines reuses the file space of the lines it drops.
    void droppingAsManyAsAddedKeepsTheFileSmall()
    {
        QTemporaryDir directory;
        TraceLineStore store(directory.path());
        constexpr qsizetype kept = 20000; // about 4 MB of text
        qsizetype next = 0;
        // 600 rounds of 1000 lines. After each round the front is trimmed back to kept lines, and
        // std::max clamps the count to 0 while the store is still smaller than that.
        for (; next < 600000; next += 1000) { // about 120 MB of text in all
            appendPatternLines(store, next, 1000);
            store.dropFront(std::max<qsizetype>(0, store.size() - kept));
        }
        QVERIFY(store.textInFile());
        QCOMPARE(store.size(), kept);
        QCOMPARE(firstDifference(store, next - kept), -1);
        const qint64 allocated = allocatedBytesIn(directory.path());
        // Under 32 MiB allocated after about 120 MB appended: the space of dropped lines must be
        // reused or handed back, not merely left behind.
        QVERIFY2(allocated > 0 && allocated < 32 * 1024 * 1024, qPrintable(QString::number(allocated)));
    }

    void dropFrontKeepsTheRestAndFreesBlocks_data()
    {
        QTest::addColumn<qsizetype>("lines");
        QTest::addColumn<QList<qsizetype>>("drops");
        // QList(2000, 1) is 2000 drops of one line each.
        QTest::newRow("one line at a time past a block boundary") << qsizetype(30000) << QList<qsizetype>(2000, 1);
        QTest::newRow("whole index pages") << qsizetype(200000) << QList<qsizetype> { 65536, 65536, 1 };
        QTest::newRow("all but one") << qsizetype(50000) << QList<qsizetype> { 49999 };
        // The second drop asks for 10 lines from an empty store. The test expects the size to stay
        // 0.
        QTest::newRow("all, then more than there are") << qsizetype(50000) << QList<qsizetype> { 50000, 10 };
    }
    void dropFrontKeepsTheRestAndFreesBlocks()
    {
        QFETCH(qsizetype, lines);
        QFETCH(QList<qsizetype>, drops);
        QTemporaryDir directory;
        TraceLineStore store(directory.path());
        appendPatternLines(store, 0, lines);
        const qsizetype fullStorage = store.storageBytes();
        qsizetype dropped = 0;
        for (qsizetype count : std::as_const(drops)) {
            store.dropFront(count);
            // A drop larger than what is left empties the store and goes no further, so the
            // running count is clamped to lines.
            dropped = std::min(lines, dropped + count);
            QCOMPARE(store.size(), lines - dropped);
        }
        QCOMPARE(firstDifference(store, dropped), -1);
        quint64 text = 0;
        for (qsizetype i = 0; i < store.size(); ++i)
            text += quint64(store.lineLength(i));
        // textLength must shrink by exactly the dropped lines' characters, checked against the sum
        // over what remains.
        QCOMPARE(store.textLength(), text);
        // Storage is checked only when more than half the lines are gone; it must then fall below
        // three quarters of the full size.
        if (dropped > lines / 2)
            QVERIFY2(store.storageBytes() < fullStorage * 3 / 4,
                     qPrintable(QStringLiteral("%1 of %2 bytes").arg(store.storageBytes()).arg(fullStorage)));

        // Appending goes on behind what is left.
        appendPatternLines(store, lines, 1000);
        // New lines continue the numbering from lines, so the run starting at dropped stays
        // unbroken. In the "all" row the store is empty, and the 1000 lines start at 50000.
        QCOMPARE(store.size(), lines - dropped + 1000);
        QCOMPARE(firstDifference(store, dropped), -1);
    }
};

ZENQ_TEST_CLASS(TraceLineStoreTest);
#include "TraceLineStoreTest.moc"
