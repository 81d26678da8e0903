// Trace text on a terminal: control characters become visible, unpaired surrogates stay on their line;
// text of several lines keeps its line breaks.
#include "support/TestMain.h"

#include "console/TerminalText.h"

#include <QTest>

// Data-driven checks of the three terminal-text helpers. The first pair of slots compares
// NeedsTerminalEscaping and TerminalSafeText on single lines. The second pair checks
// TerminalSafeLines on text with line breaks.
class TerminalTextTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void controlsAreShownAndSurrogatesRepaired_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("shown");
        const QChar high(0xD83D);
        const QChar low(0xDE00);
        QTest::newRow("plain text and TAB stay") << QStringLiteral("a\tb ä €") << QStringLiteral("a\tb ä €");
        QTest::newRow("screen clear") << QStringLiteral("x\x1b[2Jy") << QStringLiteral("x^[[2Jy");
        // fromUtf16 is given an explicit length of 4 so that the embedded NUL stays in the string
        // instead of ending it.
        QTest::newRow("bell, NUL, CR, LF") << QString::fromUtf16(u"\a\0\r\n", 4) << QStringLiteral("^G^@^M^J");
        QTest::newRow("DEL") << QStringLiteral("\x7f") << QStringLiteral("^?");
        // C1 controls are shown as "M-" plus the caret form of the code minus 0x80. For example,
        // 0x9B - 0x80 = 0x1B gives "M-^[", and 0x85 - 0x80 = 0x05 gives "M-^E".
        QTest::newRow("C1 CSI and NEL") << QString(QChar(0x9B)) + QChar(0x85) << QStringLiteral("M-^[M-^E");
        QTest::newRow("pair kept") << QString(high) + low << QString(high) + low;
        QTest::newRow("lone high at the end") << QStringLiteral("a") + high << QStringLiteral("a\uFFFD");
        QTest::newRow("lone low at the start") << QString(low) + QStringLiteral("a") << QStringLiteral("\uFFFDa");
        // The first high surrogate is followed by another high, not a low, so only it becomes
        // U+FFFD. The second high still pairs with the low.
        QTest::newRow("two highs then a low") << QString(high) + high + low << QStringLiteral("\uFFFD") + high + low;
        // Long runs of printable ASCII are checked in blocks: what follows a block, or ends one, is still seen.
        const QString plain(21, QLatin1Char('a'));
        QTest::newRow("long plain text") << plain + QStringLiteral(" ~!") << plain + QStringLiteral(" ~!");
        QTest::newRow("escape behind a long plain run")
            << plain + QStringLiteral("\x1b[2J") << plain + QStringLiteral("^[[2J");
        // Seven 'a's put the DEL at index 7.
        QTest::newRow("DEL ending a block") << QString(7, QLatin1Char('a')) + QStringLiteral("\x7f")
                                            << QString(7, QLatin1Char('a')) + QStringLiteral("^?");
        QTest::newRow("lone low behind a block")
            << QString(8, QLatin1Char('a')) + low << QString(8, QLatin1Char('a')) + QStringLiteral("\uFFFD");
        // The high surrogate lands at index 7 and its low at index 8, so the pair lies across that
        // boundary and must still be kept.
        QTest::newRow("pair across a block edge")
            << QString(7, QLatin1Char('a')) + high + low << QString(7, QLatin1Char('a')) + high + low;
    }
    void controlsAreShownAndSurrogatesRepaired()
    {
        QFETCH(QString, line);
        QFETCH(QString, shown);
        // The escaping check must report true exactly when the shown form differs from the input.
        // Rows whose two columns are equal therefore also check that it answers false.
        QCOMPARE(NeedsTerminalEscaping(line), line != shown);
        QCOMPARE(TerminalSafeText(line), shown);
    }

    void linesKeepTheirBreaks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("one line") << QStringLiteral("a\x1b[2Jb") << QStringLiteral("a^[[2Jb");
        // CR LF collapses to a single LF, and a trailing LF stays at the end.
        QTest::newRow("LF and CR LF end lines") << QStringLiteral("a\nb\r\nc\n") << QStringLiteral("a\nb\nc\n");
        QTest::newRow("a lone CR is shown") << QStringLiteral("abc\rX\n") << QStringLiteral("abc^MX\n");
        // The first CR has no LF behind it, so it is shown as ^M. The second CR, followed by LF,
        // ends the line.
        QTest::newRow("CR CR LF") << QStringLiteral("a\r\r\n") << QStringLiteral("a^M\n");
        // TAB stays as it is in a multi-line text too. The last line has no break and still gets
        // its DEL shown as ^?.
        QTest::newRow("controls and TAB in each line") << QStringLiteral("\t\a\n\x7f") << QStringLiteral("\t^G\n^?");
        // An empty input must give an empty output, not a stray line break.
        QTest::newRow("empty") << QString() << QString();
    }
    void linesKeepTheirBreaks()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(TerminalSafeLines(text), shown);
    }
};

ZENQ_TEST_CLASS(TerminalTextTest);
#include "TerminalTextTest.moc"
