// "Save displayed trace as...": the rows shown go to the file as UTF-8 lines ended by LF; a save that is
// stopped or meets a full disk leaves the file it would replace as it was.
#include "support/SmallDisk.h"
#include "support/TestMain.h"

#include "console/ShownTraceLines.h"
#include "console/TraceLineStore.h"
#include "console/TraceSaver.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <deque>

namespace {

// Returns the text "(unreadable)" instead of an empty array when the file cannot be opened, so a
// missing file never compares equal to expected empty content.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// Succeeds only when the file opens and every byte is written; Truncate drops whatever longer
// content the file held before.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Keeps only the permission bits (mask 07777), so a regular file with st_mode 0100640 gives 0640;
// a failed stat gives 0.
mode_t modeOf(const QString &path)
{
    struct stat info
    {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// About 100 characters, beyond Latin-1 too, so UTF-8 and UTF-16 sizes differ.
QString numberedLine(qsizetype i)
{
    // The number is zero-padded to 8 digits, for example 42 becomes "00000042", so every line has
    // the same length in UTF-8.
    return QStringLiteral(
               "%1 ZenqSOAPServer request handled for ledger \u00C4\u00D6\u00DC \u20AC \U0001D11E entry posted")
        .arg(i, 8, 10, QLatin1Char('0'));
}

} // namespace

class TraceSaverTest : public QObject
{
    Q_OBJECT
    QTemporaryDir directory;

private Q_SLOTS:
    // Two cases: every row written to a new file, and a filtered subset written over an existing
    // file.
    void writesTheShownRows_data()
    {
        QTest::addColumn<bool>("filtered");
        QTest::addColumn<bool>("replacing");
        QTest::newRow("all lines, new file") << false << false;
        QTest::newRow("filtered, replacing a file") << true << true;
    }
    void writesTheShownRows()
    {
        QFETCH(bool, filtered);
        QFETCH(bool, replacing);
        TraceLineStore store(directory.path());
        const QStringList lines = { QStringLiteral("first \u20AC"), QString(), QStringLiteral("third\tline"),
                                    QStringLiteral("fourth") };
        for (const QString &line : lines)
            store.append(line, TraceLineStyle {});
        // Only store rows 0 and 2 are shown, "first €" and "third\tline"; the empty row 1 and
        // "fourth" must be left out of the filtered save.
        const std::deque<qint64> shown = { 0, 2 };
        const QString path = directory.filePath(QStringLiteral("saved-%1.txt").arg(QTest::currentDataTag()));
        if (replacing) {
            // The old content is longer than either expected result, so any of it left behind
            // would show up as trailing bytes in the comparison.
            QVERIFY(writeFile(path, "old content, longer than the new one\n"));
            // Mode 0640 is set here and must survive the replacement, while a newly created file
            // is expected to get 0600.
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        }
        QString error;
        QVERIFY2(TraceSaver::save(filtered ? ShownTraceLines(store, shown, 0) : ShownTraceLines(store), path, &error),
                 qPrintable(error));
        // The euro sign becomes E2 82 AC, the empty row becomes a lone LF, and the tab is written
        // unchanged.
        QCOMPARE(readFile(path),
                 filtered ? QByteArray("first \xE2\x82\xAC\nthird\tline\n")
                          : QByteArray("first \xE2\x82\xAC\n\nthird\tline\nfourth\n"));
        QCOMPARE(modeOf(path), mode_t(replacing ? 0640 : 0600));
    }

    void stoppedSaveLeavesTheFileAsItWas()
    {
        TraceLineStore store(directory.path());
        qsizetype rows = 0;
        // Rows are added until their UTF-8 size plus one LF each reaches one and a half chunks, so
        // the save needs at least two chunks and reports progress once, after the first.
        for (qint64 bytes = 0; bytes < TraceSaver::chunkBytes * 3 / 2; ++rows) {
            store.append(numberedLine(rows), TraceLineStyle {});
            bytes += numberedLine(rows).toUtf8().size() + 1;
        }
        const QString path = directory.filePath(QStringLiteral("stopped.txt"));
        QVERIFY(writeFile(path, "kept\n"));
        QList<std::pair<qsizetype, qsizetype>> told;
        QString error;
        // The progress callback returns false the first time it is called, which stops the save.
        QVERIFY(!TraceSaver::save(ShownTraceLines(store), path, &error, [&told](qsizetype done, qsizetype total) {
            told.append({ done, total });
            return false;
        }));
        QCOMPARE(error, QStringLiteral("The save was cancelled; the file was left as it was."));
        QCOMPARE(told.size(), 1);
        QCOMPARE(told[0].second, rows);
        // The reported row count must fall strictly between 0 and the total, which shows the save
        // stopped partway through.
        QVERIFY2(told[0].first > 0 && told[0].first < rows, qPrintable(QString::number(told[0].first)));
        QCOMPARE(readFile(path), QByteArray("kept\n"));
        // QDir::Hidden also lists dot-files, so no partly written file starting with "stopped" may
        // remain beside the kept one.
        QCOMPARE(QDir(directory.path()).entryList({ QStringLiteral("stopped*") }, QDir::Files | QDir::Hidden),
                 QStringList { QStringLiteral("stopped.txt") });
    }

    void fullDiskFailsWithTheReasonAndKeepsTheFile()
    {
        // Mounts a 1 MiB disk; the test is skipped, with the reason, where that is not possible.
        zenqtest::SmallDisk disk(1024 * 1024);
        if (!disk.mounted())
            QSKIP(qPrintable(disk.error()));
        const QString path = disk.path() + QStringLiteral("/trace.txt");
        QVERIFY(writeFile(path, "kept\n"));
        TraceLineStore store(directory.path());
        // 30000 lines of about 100 bytes each, roughly three times the disk's size, so the write
        // must run out of space.
        for (qsizetype i = 0; i < 30000; ++i) // about 3 MB of UTF-8
            store.append(numberedLine(i), TraceLineStyle {});
        QString error;
        QVERIFY(!TraceSaver::save(ShownTraceLines(store), path, &error));
        QVERIFY2(!error.isEmpty(), "no reason given");
        QCOMPARE(readFile(path), QByteArray("kept\n"));
        // Only the original file may remain on the small disk, with no partly written copy.
        QCOMPARE(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("trace.txt") });
    }
};

ZENQ_TEST_CLASS(TraceSaverTest);
#include "TraceSaverTest.moc"
