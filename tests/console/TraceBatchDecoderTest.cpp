// A hand-over batch taken up in pieces: the decoded text, the lines and the trace file are exactly those
// of the whole batch, wherever the pieces end (inside a character, a surrogate pair, between CR and LF,
// inside NUL padding or a byte-order mark).
#include "ConsoleTestSupport.h"
#include "support/TestMain.h"

#include "console/TraceBatchDecoder.h"
#include "console/TraceFileWriter.h"
#include "console/TraceProcessor.h"
#include "framework/ZenqFiles.h"
#include "framework/ZenqPaths.h"
#include "framework/ZenqTextEncoding.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTest>

namespace {

// Honours a byte-order mark and otherwise takes the bytes as UTF-8.
constexpr int utf8Options = ZenqLoadHonourBom | ZenqLoadDefaultUtf8;
// Honours a mark and otherwise may guess UTF-16 from the bytes, as the "UTF-16LE guessed" rows
// rely on.
constexpr int utf16Options = ZenqLoadHonourBom | ZenqLoadGuessUtf16;
// Only a mark is honoured; the rows using these options are labelled as the system code page.
constexpr int ansiOptions = ZenqLoadHonourBom;

// The encoding is known only after the first ZenqEncodingProbeBytes bytes; a line of filler in front
// makes the pieces behind it arrive one by one.
const QString filler = QString(600, QLatin1Char('f'));
// 600 'f' characters plus CR LF, so 602 bytes come before the text under test.
const QByteArray filler8 = filler.toUtf8() + "\r\n";

QByteArray utf16le(const QString &text)
{
    // Prepends the little-endian mark FF FE to the UTF-16LE encoding of the text.
    return QByteArray("\xFF\xFE", 2) + ZenqEncodeText(text, ZenqEncodingUtf16LE);
}

// Builds big-endian UTF-16 by hand, with the high byte of each code unit first: 'a' (0x0061)
// becomes 00 61, behind the mark FE FF.
QByteArray utf16be(const QString &text)
{
    QByteArray bytes("\xFE\xFF", 2);
    for (const QChar c : text) {
        bytes += static_cast<char>(c.unicode() >> 8);
        bytes += static_cast<char>(c.unicode() & 0xFF);
    }
    return bytes;
}

// Bytes that are mostly broken UTF-8: lead, continuation and mark bytes, CR, LF and NUL.
QByteArray brokenBytes(quint32 seed, qsizetype size)
{
    // Single bytes and short sequences, including a whole three-byte mark and whole two- and
    // four-byte characters, so that valid pieces are mixed with broken ones.
    static const QByteArray parts[] = {
        "a",    "\r",           "\n",       QByteArray(1, '\0'), "\x80", "\xBF", "\xC3", "\xE2", "\xF0",
        "\xFF", "\xEF\xBB\xBF", "\xC3\xA4", "\xF0\x9F\x98\x80"
    };
    // Seeded, so each row produces the same bytes on every run.
    QRandomGenerator random(seed);
    QByteArray bytes;
    // A whole part is appended each time, so the result can exceed `size` by up to three bytes.
    while (bytes.size() < size)
        bytes += parts[random.bounded(int(std::size(parts)))];
    return bytes;
}

QString decodeInPieces(const QByteArray &bytes, int options, qsizetype piece, int *encoding)
{
    // The decoder is told the total size up front, as the hand-over reader does.
    TraceBatchDecoder decoder(options, bytes.size());
    QString text;
    for (qsizetype at = 0; at < bytes.size(); at += piece)
        text += decoder.decode(QByteArrayView(bytes).sliced(at, std::min(piece, bytes.size() - at)));
    // Whatever finish() returns is added last. It is part of the text that must equal the
    // whole-buffer decode, which matters for rows that end mid-character.
    text += decoder.finish();
    *encoding = decoder.encoding();
    return text;
}

// Returns an empty array if the trace file cannot be opened. Callers check for non-empty before
// comparing.
QByteArray rawTraceFile(int location)
{
    QFile file(ZenqConsoleTraceFileName(location));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace

// Checks that decoding and splitting a hand-over batch in pieces of any size gives the same text,
// displayed lines and trace-file bytes as taking it up whole.
class TraceBatchDecoderTest : public QObject
{
    Q_OBJECT

    struct Outcome
    {
        // Texts of the lines the display received.
        QStringList shown;
        // Raw bytes of the trace file at location 0.
        QByteArray traceFile;
    };

    // Takes the batch up as the hand-over reader does, `piece` bytes at a time (0: whole, through
    // ZenqDecodeText and SplitTraceBatch), with Escape pressed after `escapeAfter` checks (-1: never).
    static Outcome takeUp(const QByteArray &bytes, int options, qsizetype piece, int escapeAfter, bool shorten)
    {
        TraceOptions traceOptions;
        // No elapsed time is written, so two take-ups of the same bytes give byte-identical trace
        // files.
        traceOptions.elapsedTime = false;
        traceOptions.escape = true;
        traceOptions.shorten = shorten;
        ScriptedHost host;
        host.escapeAfterCalls = escapeAfter;
        RecordingDisplay display;
        Outcome outcome;
        // The trace directory must exist before the writer writes into it.
        JMakeDir(ZenqGetTraceDir(false));
        {
            // The writer lives in this inner block so it is destroyed before rawTraceFile reads
            // its file.
            TraceFileWriter files;
            // Each take-up starts from an empty trace file; otherwise the whole and piecewise runs
            // would pile up in one file.
            files.deleteTraceFiles();
            TraceProcessor processor(traceOptions, host, display, files);
            processor.ProcessTraceLine(QStringLiteral(" "), 0); // past the first-line rule
            // The line sent just before is dropped from the record, so `shown` holds only the
            // batch's lines.
            display.lines.clear();
            if (piece == 0) {
                int encoding = 0;
                const QString text = ZenqDecodeText(bytes, options, &encoding);
                // In the whole path the encoding is known before any line is split, so it is set
                // once up front.
                processor.setTraceFileEncoding(encoding);
                processor.SplitTraceBatch(text, 0);
            } else {
                TraceBatchDecoder decoder(options, bytes.size());
                TraceProcessor::Batch batch(processor, 0);
                // The trace-file encoding is passed on as soon as the decoder knows it, before the
                // text is added to the batch.
                const auto add = [&](const QString &text) {
                    if (decoder.encodingKnown())
                        processor.setTraceFileEncoding(decoder.encoding());
                    batch.add(text);
                };
                for (qsizetype at = 0; at < bytes.size(); at += piece)
                    add(decoder.decode(QByteArrayView(bytes).sliced(at, std::min(piece, bytes.size() - at))));
                add(decoder.finish());
                // batch.finish() lets the batch act on a last line that has no line break.
                batch.finish();
            }
            // Pending lines are written out before the writer goes out of scope and the file is
            // read.
            files.flush();
        }
        outcome.shown = display.texts();
        outcome.traceFile = rawTraceFile(0);
        return outcome;
    }

private Q_SLOTS:
    void decodingInPiecesGivesTheWholeText_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("options");
        // Two-, three- and four-byte UTF-8 characters, so small pieces cut inside each of them.
        const QString text = QStringLiteral("ä€😀 x\r\n");
        QTest::newRow("UTF-8 without a mark") << filler8 + text.toUtf8() << utf8Options;
        QTest::newRow("UTF-8 with a mark") << UTF8Header + filler8 + text.toUtf8() << utf8Options;
        QTest::newRow("UTF-8, short") << text.toUtf8() << utf8Options;
        // A second mark right after the first must decode the same whether or not a piece boundary
        // falls between them.
        QTest::newRow("UTF-8, two marks") << UTF8Header + UTF8Header + filler8 << utf8Options;
        QTest::newRow("UTF-8, marks inside") << filler8
                + QByteArray("a\xEF\xBB\xBF\xEF\xBB\xBF"
                             "b\xC3\xEF\xBB\xBF")
                                             << utf8Options;
        // The four-byte sequence is missing its last byte at the very end of the input.
        QTest::newRow("UTF-8, cut short at the end") << filler8 + QByteArray("ab\xF0\x9F\x98") << utf8Options;
        QTest::newRow("UTF-8, stray continuation bytes")
            << filler8 + QByteArray("\x80\x80\x80\x80\x80\x80 \xBF\xBF\xBF\xBF\xC3\r") << utf8Options;
        QTest::newRow("UTF-16LE with a mark") << utf16le(filler + text) << utf16Options;
        QTest::newRow("UTF-16LE guessed") << ZenqEncodeText(filler + text, ZenqEncodingUtf16LE) << utf16Options;
        // A trailing single byte leaves half a UTF-16 code unit.
        QTest::newRow("UTF-16LE, odd byte count") << utf16le(filler + "ab") + QByteArray("c") << utf16Options;
        QTest::newRow("UTF-16LE, lone surrogate") << utf16le(filler + "a") + QByteArray("\x3D\xD8", 2) << utf16Options;
        QTest::newRow("UTF-16BE (not recognised)") << utf16be(filler + "ab\r\n") << utf16Options;
        QTest::newRow("system code page") << filler8 + text.toUtf8() << ansiOptions;
        // Broken bytes in the code-page path, where no UTF-8 rules apply.
        QTest::newRow("system code page, broken") << brokenBytes(7, 1200) << ansiOptions;
        QTest::newRow("empty") << QByteArray() << utf16Options;
        // Only the UTF-16LE mark and no text after it.
        QTest::newRow("only a mark") << QByteArray("\xFF\xFE") << utf16Options;
        for (quint32 seed = 1; seed <= 6; ++seed)
            QTest::addRow("broken UTF-8 %u", seed) << brokenBytes(seed, 1200) << utf8Options;
        QTest::newRow("broken UTF-8 behind a mark") << UTF8Header + brokenBytes(11, 1200) << utf8Options;
    }
    void decodingInPiecesGivesTheWholeText()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, options);
        int wholeEncoding = -1;
        const QString whole = ZenqDecodeText(bytes, options, &wholeEncoding);
        // Pieces of 1 to 7 bytes put piece ends at every position inside characters and marks. 511
        // and 513 give a few large pieces.
        for (qsizetype piece : { 1, 2, 3, 4, 5, 7, 511, 513 }) {
            int encoding = -1;
            const QString text = decodeInPieces(bytes, options, piece, &encoding);
            QVERIFY2(text == whole, qPrintable(QStringLiteral("pieces of %1 bytes").arg(piece)));
            QCOMPARE(encoding, wholeEncoding);
        }
    }

    void batchInPiecesGivesTheSameLinesAndTraceFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("options");
        QTest::addColumn<int>("escapeAfter");
        QTest::addColumn<QStringList>("shown");
        // Holds CR LF, a lone CR, an empty line and a last line without a break.
        const QString text = filler + QStringLiteral("\r\none ä\r\ntwo €\rthree 😀\r\n\r\nfour");
        // Here a lone CR ends a line: "two €" and "three 😀" are separate lines.
        const QStringList lines { filler, "one ä", "two €", "three 😀", "four" }; // empty lines are left out
        QTest::newRow("UTF-8 without a mark") << text.toUtf8() << utf8Options << -1 << lines;
        QTest::newRow("UTF-8 with a mark") << UTF8Header + text.toUtf8() << utf8Options << -1 << lines;
        QTest::newRow("UTF-16LE") << utf16le(text) << utf16Options << -1 << lines;
        QTest::newRow("UTF-16LE without a mark")
            << ZenqEncodeText(text, ZenqEncodingUtf16LE) << utf16Options << -1 << lines;
        // An empty list skips the fixed check at the start of the test; only pieces against whole
        // is compared.
        QTest::newRow("UTF-16BE (not recognised)") << utf16be(text) << utf16Options << -1 << QStringList(); // as whole
        QTest::newRow("system code page") << text.toUtf8() << ansiOptions << -1 << lines;
        // NULs inside a line show as '_'. The NULs after the last CR produce no line.
        QTest::newRow("NUL padding") << filler8 + QByteArray("a\0b\r\n\0\0c\r\0\0\0\0", 13) << utf8Options << -1
                                     << QStringList { filler, "a_b", "__c" };
        // NULs trailing an unfinished line are dropped, so the last line shows as "b".
        QTest::newRow("NUL padding after an open line")
            << filler8 + QByteArray("a\r\nb\0\0\0\0", 8) << utf8Options << -1 << QStringList { filler, "a", "b" };
        // The CR ends "a". The NULs and the LF after it form the next shown text, "__\n".
        QTest::newRow("NULs before a LF")
            << filler8 + QByteArray("a\r\0\0\n", 5) << utf8Options << -1 << QStringList { filler, "a", "__\n" };
        QTest::newRow("CR LF at the end")
            << filler8 + QByteArray("a\r\nb\r\n") << utf8Options << -1 << QStringList { filler, "a", "b" };
        QTest::newRow("CR CR LF") << filler8 + QByteArray("a\r\r\nb") << utf8Options << -1
                                  << QStringList { filler, "a", "b" };
        const QString hidden = QStringLiteral("3 trace lines not shown (Escape); they are in the trace file");
        QTest::newRow("Escape in the middle") << filler8 + QByteArray("1\r\n2\r\n3\r\n4\r\n5\r\n") << utf8Options << 3
                                              << QStringList { filler, "1", "2", hidden };
    }
    void batchInPiecesGivesTheSameLinesAndTraceFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, options);
        QFETCH(int, escapeAfter);
        QFETCH(QStringList, shown);
        const Outcome whole = takeUp(bytes, options, 0, escapeAfter, true);
        // The fixed expectation is checked only when the row gives one.
        if (!shown.isEmpty())
            QCOMPARE(whole.shown, shown);
        // An empty trace file would make the piecewise comparisons meaningless.
        QVERIFY(!whole.traceFile.isEmpty());
        for (qsizetype piece : { 1, 2, 3, 5 }) {
            const Outcome pieces = takeUp(bytes, options, piece, escapeAfter, true);
            QCOMPARE(pieces.shown, whole.shown);
            QCOMPARE(pieces.traceFile, whole.traceFile);
        }
    }

    // A waiting line keeps only what its shortened form needs; the lines are those of the whole batch.
    void longLinesInPiecesAreShortenedAsWhole_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("shorten");
        // A 3000-character line, long enough to be shortened.
        const QByteArray x(3000, 'x');
        QTest::newRow("long line, more behind it") << x + "\r\nnext\r\n" << true;
        QTest::newRow("long last line") << x << true;
        QTest::newRow("long last line and padding") << x + QByteArray(2000, '\0') << true;
        // A short line followed by 3000 NULs.
        QTest::newRow("short line and long padding") << "ab" + QByteArray(3000, '\0') << true;
        QTest::newRow("NULs inside a long line") << "ab" + QByteArray(3000, '\0') + "c" << true;
        // 1023 NULs lie between "ab" and "cd".
        QTest::newRow("NULs up to the limit, then text") << "ab" + QByteArray(1023, '\0') + "cd" << true;
        // The line's tail is the text "xC:NoOfRequests", starting after the 3000 'x' characters.
        QTest::newRow("console command behind the limit") << x + "xC:NoOfRequests\r\n" << true;
        // With shortening off, both long lines must come through the same in every piece size.
        QTest::newRow("not shortened") << x + "\r\n" + x << false;
    }
    void longLinesInPiecesAreShortenedAsWhole()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, shorten);
        const Outcome whole = takeUp(bytes, utf8Options, 0, -1, shorten);
        QVERIFY(!whole.traceFile.isEmpty());
        // A 1000-byte piece ends inside the 3000-character lines; 1 and 7 cut them finely.
        for (qsizetype piece : { 1, 7, 1000 }) {
            const Outcome pieces = takeUp(bytes, utf8Options, piece, -1, shorten);
            QCOMPARE(pieces.shown, whole.shown);
            QCOMPARE(pieces.traceFile, whole.traceFile);
        }
    }
};

ZENQ_TEST_CLASS(TraceBatchDecoderTest);
#include "TraceBatchDecoderTest.moc"
