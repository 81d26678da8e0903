// The trace filter: which lines pass, and choosing them over a whole store on several threads gives
// exactly the lines a line-by-line check gives.
#include "support/TestMain.h"

#include "console/TraceFilter.h"
#include "console/TraceLineStore.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Builds a pattern from its four fields in declaration order; everything but the text defaults to
// false.
TraceFilter::Pattern pattern(const QString &text, bool expression = false, bool caseSensitive = false,
                             bool exclude = false)
{
    return { text, expression, caseSensitive, exclude };
}

} // namespace

// Lets TraceFilter::Pattern be a QTest data column.
Q_DECLARE_METATYPE(TraceFilter::Pattern)

class TraceFilterTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // One sample line against patterns of each kind: text or expression, case-sensitive or not,
    // shown or excluded.
    void matches_data()
    {
        QTest::addColumn<TraceFilter::Pattern>("filter");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("shown");
        const QString line = QStringLiteral("12:00:01 Error in module Alpha");
        // An empty pattern lets every line through.
        QTest::newRow("empty pattern shows all") << pattern({}) << line << true;
        QTest::newRow("text, any case") << pattern(QStringLiteral("error")) << line << true;
        QTest::newRow("text, case differs") << pattern(QStringLiteral("error"), false, true) << line << false;
        QTest::newRow("text, case same") << pattern(QStringLiteral("Error"), false, true) << line << true;
        QTest::newRow("text absent") << pattern(QStringLiteral("beta")) << line << false;
        QTest::newRow("exclude hides a match") << pattern(QStringLiteral("alpha"), false, false, true) << line << false;
        QTest::newRow("exclude shows the rest") << pattern(QStringLiteral("beta"), false, false, true) << line << true;
        // In a text pattern '.' is a plain character, and the line has a space there, so there is
        // no match.
        QTest::newRow("text with expression characters is literal")
            << pattern(QStringLiteral("in.module")) << line << false;
        // The expression is case-insensitive by default, so "error" matches "Error" after
        // "12:00:01 ".
        QTest::newRow("expression") << pattern(QStringLiteral("^\\d+:\\d+:01 error"), true) << line << true;
        QTest::newRow("expression, case differs") << pattern(QStringLiteral("error in"), true, true) << line << false;
        // "Al.ha$" matches "Alpha" at the end; exclude then hides the line.
        QTest::newRow("expression excluded") << pattern(QStringLiteral("Al.ha$"), true, false, true) << line << false;
        QTest::newRow("empty line, text") << pattern(QStringLiteral("x")) << QString() << false;
        // U+6100 U+6200 U+0000 hold the bytes of "ab" across characters (61 00 62 00 from the second byte).
        const QChar straddlingChars[] = { QChar(0x6100), QChar(0x6200), QChar(0) };
        // Three characters, with the NUL passed by explicit length.
        const QString straddling(straddlingChars, 3);
        QTest::newRow("bytes across characters are no match")
            << pattern(QStringLiteral("ab"), false, true) << straddling << false;
        QTest::newRow("a match after bytes across characters")
            << pattern(QStringLiteral("ab"), false, true) << straddling + QStringLiteral("ab") << true;
        // On an empty line a text pattern finds nothing, but an expression that matches empty
        // does.
        QTest::newRow("empty line, expression matching empty")
            << pattern(QStringLiteral("^$"), true) << QString() << true;
    }
    void matches()
    {
        QFETCH(TraceFilter::Pattern, filter);
        QFETCH(QString, line);
        QFETCH(bool, shown);
        TraceFilter traceFilter;
        QString error;
        // Each row's pattern must be accepted; otherwise the error is printed.
        QVERIFY2(traceFilter.setPattern(filter, &error), qPrintable(error));
        QCOMPARE(traceFilter.matches(line), shown);
    }

    void textMatcherFindsWhatQStringMatcherFinds_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("text");
        // Letters, digits and punctuation, including pairs such as '[' and '{' or '@' and '`'
        // whose codes differ only in the 0x20 bit.
        const QString filler = QStringLiteral("abcdefghij0123456789 ABCDEFGHIJ-_[]{}@` ");
        QTest::newRow("letters, mixed case, near the end")
            << QStringLiteral("NeEdLe") << filler + filler + QStringLiteral("xx nEEDLe") + filler.left(3);
        QTest::newRow("match in the last characters") << QStringLiteral("end") << filler + QStringLiteral("ENd");
        QTest::newRow("first letter only") << QStringLiteral("b") << filler + filler;
        QTest::newRow("punctuation differing in the case bit")
            << QStringLiteral("[x{") << QStringLiteral("{x[ {X{ [X{");
        QTest::newRow("digits and letters") << QStringLiteral("j0") << filler + filler;
        // U+212A KELVIN SIGN appears before "9", then a plain "K9".
        QTest::newRow("KELVIN SIGN folds to k") << QStringLiteral("k9") << filler + QStringLiteral("\u212A9 K9");
        QTest::newRow("LONG S folds to s") << QStringLiteral("as") << filler + QStringLiteral("a\u017F");
        QTest::newRow("non-ASCII ends") << QStringLiteral("\u00E4x\u00C4") << filler + QStringLiteral("\u00C4X\u00E4");
        QTest::newRow("absent") << QStringLiteral("zz") << filler + filler + filler;
        // The pattern is the filler plus one more character, " x", so it never fits inside the
        // text.
        QTest::newRow("longer than the text") << QStringLiteral("abcdefghij0123456789 ABCDEFGHIJ-_[]{}@` x") << filler;
    }
    void textMatcherFindsWhatQStringMatcherFinds()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, text);
        // Every start position, including text.size() itself, must give the same index as
        // QStringMatcher in both case modes.
        for (const Qt::CaseSensitivity cs : { Qt::CaseInsensitive, Qt::CaseSensitive }) {
            const TextMatcher matcher(pattern, cs);
            const QStringMatcher reference(pattern, cs);
            for (qsizetype from = 0; from <= text.size(); ++from)
                QVERIFY2(matcher.indexIn(text, from) == reference.indexIn(text, from),
                         qPrintable(QStringLiteral("from %1, case %2").arg(from).arg(int(cs))));
        }
    }

    // A bad expression must be refused with a message giving a position. The pattern set before it
    // stays in force.
    void invalidExpressionIsRefusedWithTheReason()
    {
        TraceFilter filter;
        QVERIFY(filter.setPattern(pattern(QStringLiteral("kept")), nullptr));
        QString error;
        QVERIFY(!filter.setPattern(pattern(QStringLiteral("a(b"), true), &error));
        QVERIFY2(error.contains(QLatin1String("position")), qPrintable(error));
        QCOMPARE(filter.pattern().text, QStringLiteral("kept"));
        // "other" does not contain "kept", so a filter still holding "kept" rejects it.
        QVERIFY(!filter.matches(u"other"));
    }

    void storeIsFilteredAsLineByLine_data()
    {
        QTest::addColumn<TraceFilter::Pattern>("filter");
        QTest::newRow("text") << pattern(QStringLiteral("7 b"));
        QTest::newRow("text, case") << pattern(QStringLiteral("MARK"), false, true);
        QTest::newRow("text excluded") << pattern(QStringLiteral("3"), false, false, true);
        // Lines lie back to back in the store: "…ab" then "cd…" must not match "bc".
        QTest::newRow("text across two lines never matches") << pattern(QStringLiteral("edgeright"));
        // Matches lines whose number ends in 5.
        QTest::newRow("expression") << pattern(QStringLiteral("^line \\d*5 "), true);
        QTest::newRow("expression excluded") << pattern(QStringLiteral("mark|9$"), true, false, true);
        QTest::newRow("everything") << pattern(QStringLiteral("line"));
    }
    void storeIsFilteredAsLineByLine()
    {
        QFETCH(TraceFilter::Pattern, filter);
        QTemporaryDir directory;
        QVERIFY(directory.isValid());
        TraceLineStore store(directory.path());
        // Enough text for several file blocks and several threads; some empty lines, some marked.
        std::vector<QString> lines;
        // 120000 lines; every 97th is empty unless one of the two edge lines below replaces it.
        for (int i = 0; i < 120000; ++i) {
            QString line;
            if (i % 97 != 0)
                line = QStringLiteral("line %1 body %2 %3")
                           .arg(i)
                           .arg(QString(60, QLatin1Char('x')),
                                i % 11 == 0 ? QStringLiteral("MARK") : QStringLiteral("mark"));
            if (i % 1000 == 1)
                line = QStringLiteral("left edge");
            if (i % 1000 == 2)
                line = QStringLiteral("right side");
            store.append(line, {});
            lines.push_back(line);
        }
        // After dropping, store index i holds original line i + 1234, as the expected list below
        // uses.
        store.dropFront(1234); // runs start in the middle of a block
        TraceFilter traceFilter;
        QVERIFY(traceFilter.setPattern(filter, nullptr));
        std::vector<qsizetype> expected;
        for (qsizetype i = 0; i < store.size(); ++i)
            if (traceFilter.matches(lines[size_t(i + 1234)]))
                expected.push_back(i);
        // One thread and three threads must both give exactly the line-by-line result.
        for (const int threads : { 1, 3 }) {
            const std::vector<qsizetype> shown = traceFilter.shownLines(store, 0, store.size(), threads);
            QCOMPARE(shown.size(), expected.size());
            QVERIFY2(shown == expected, qPrintable(QStringLiteral("%1 threads").arg(threads)));
        }
        // Indexes returned for a range are store indexes, so the expected part is the full result
        // cut to [500, 70000).
        const std::vector<qsizetype> part = traceFilter.shownLines(store, 500, 70000, 2);
        std::vector<qsizetype> expectedPart;
        std::copy_if(expected.begin(), expected.end(), std::back_inserter(expectedPart),
                     [](qsizetype i) { return i >= 500 && i < 70000; });
        QVERIFY(part == expectedPart);
    }

    // An expression may search many stored lines at once; whatever it meets around a line's edges
    // (anchors, boundaries, lookaround, a match running on, surrogates split over two lines), each line
    // must be shown exactly when QRegularExpression matches it alone.
    void expressionOverStoreMatchesLineAlone_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<bool>("caseSensitive");
        // Rows are case-sensitive unless the third argument says otherwise.
        const auto row = [](const char *name, const QString &expression, bool caseSensitive = true) {
            QTest::newRow(name) << expression << caseSensitive;
        };
        row("digits before a space", QStringLiteral("id=\\d*7 "));
        row("text across an edge", QStringLiteral("ab"));
        row("start anchor", QStringLiteral("^b"));
        row("end anchor", QStringLiteral("a$"));
        row("start of text", QStringLiteral("\\Ab"));
        row("end of text", QStringLiteral("a\\z"));
        row("word boundary at the start", QStringLiteral("\\bbar"));
        row("word boundary at the end", QStringLiteral("foo\\b"));
        row("no word boundary", QStringLiteral("\\Bbar"));
        row("lookbehind", QStringLiteral("(?<=a)b"));
        row("negative lookbehind", QStringLiteral("(?<!a)b"));
        row("lookahead", QStringLiteral("a(?=b)"));
        row("negative lookahead", QStringLiteral("foo(?!bar)"));
        row("spaces running on", QStringLiteral("\\s+end"));
        row("space then end", QStringLiteral(" \\s*end"));
        // Matches the empty string, so every line matches and exclude hides them all.
        row("matches empty", QStringLiteral("x*"));
        row("optional", QStringLiteral("z?"));
        row("any characters then text", QStringLiteral(".*ab"));
        row("negated class running on", QStringLiteral("a[^#]*q"));
        row("any characters running on", QStringLiteral("o.*7"));
        row("line feed", QStringLiteral("\\n"));
        row("spaces running on over a line feed", QStringLiteral("b\\s+e"));
        row("class with a line feed", QStringLiteral("a[\\n ]+e"));
        row("possessive digits", QStringLiteral("=\\d++7"));
        row("back reference", QStringLiteral("(a)\\1"));
        row("option in the expression", QStringLiteral("(?i)AB"));
        row("alternative with an anchor", QStringLiteral("zzz|^b"));
        row("class with bracket and caret", QStringLiteral("[]^a]b"));
        row("negated class with bracket", QStringLiteral("[^]b]b"));
        row("posix class", QStringLiteral("[[:digit:]]+7 "));
        row("quoted anchor", QStringLiteral("\\Qa$\\E"));
        // The lines "x\r" and "\nmore" are neighbours, so a search running on could see "\r\n" as
        // one break.
        row("line break split over lines", QStringLiteral("x\\R"));
        row("line break then text", QStringLiteral("\\Rn"));
        row("grapheme", QStringLiteral("e\\X"));
        row("surrogate pair", QStringLiteral("\\x{1F600}"));
        row("any character", QStringLiteral("q."));
        row("non-ASCII, any case", QStringLiteral("\u00E4\u00F6"), false);
        row("ASCII, any case", QStringLiteral("FOO"), false);
    }
    void expressionOverStoreMatchesLineAlone()
    {
        QFETCH(QString, expression);
        QFETCH(bool, caseSensitive);
        // Lines whose edges meet in interesting ways, in several orders so that each pair also lies on
        // the border of the lines searched together. Lone surrogates (a pair split over two lines) come
        // last: a search over lines near one takes another way.
        QStringList edges = {
            QStringLiteral("xa"),
            QStringLiteral("b"),
            QStringLiteral("foo"),
            QStringLiteral("bar"),
            QStringLiteral("id=12"),
            QStringLiteral("7 tail"),
            QStringLiteral("ab   "),
            QStringLiteral("  end"),
            QStringLiteral("x\r"),
            QStringLiteral("\nmore"),
            QString(),
            QStringLiteral("e"),
            QStringLiteral("\u0301 accent"),
            QStringLiteral("\u00C4"),
            QStringLiteral("\u00D6 and \u00E4\u00F6"),
            QStringLiteral("FoO"),
            QStringLiteral("a#q"),
            QStringLiteral("aa"),
            QStringLiteral("]b ^b"),
            QStringLiteral("id=1237 x"),
            QStringLiteral("q"),
            QStringLiteral("a"),
            QStringLiteral("plain text with nothing"),
        };
        QStringList lines;
        // Each shift steps through the edges with stride shift % 5 + 1 from offset shift. With the
        // 23 first edges, 23 is prime, so each shift visits every edge once. For example, shift 1
        // gives edges 1, 3, 5, …
        const auto addShuffled = [&] {
            for (qsizetype shift = 0; shift < 40; ++shift)
                for (qsizetype i = 0; i < edges.size(); ++i)
                    lines << edges[(i * (shift % 5 + 1) + shift) % edges.size()];
        };
        addShuffled();
        const QChar high(0xD83D);
        const QChar low(0xDE00);
        // The four surrogate lines bring the edges to 27, so in the second call a stride of 3
        // repeats only 9 of them.
        edges << QStringLiteral("lead ") + high << low + QStringLiteral(" trail") << QStringLiteral("q") + low
              << QStringLiteral("pair \U0001F600");
        addShuffled();
        QTemporaryDir directory;
        QVERIFY(directory.isValid());
        TraceLineStore store(directory.path());
        for (const QString &line : lines)
            store.append(line, {});
        const QRegularExpression reference(expression,
                                           caseSensitive ? QRegularExpression::NoPatternOption
                                                         : QRegularExpression::CaseInsensitiveOption);
        QVERIFY2(reference.isValid(), qPrintable(reference.errorString()));
        // Each expression is checked both shown and excluded.
        for (const bool exclude : { false, true }) {
            TraceFilter traceFilter;
            QVERIFY(traceFilter.setPattern(pattern(expression, true, caseSensitive, exclude), nullptr));
            std::vector<qsizetype> expected;
            for (qsizetype i = 0; i < lines.size(); ++i)
                if (reference.match(lines[i]).hasMatch() != exclude)
                    expected.push_back(i);
            const std::vector<qsizetype> shown = traceFilter.shownLines(store, 0, store.size(), 1);
            // Walks to the longer list's end, with -1 standing for a missing entry, so the first
            // difference is reported with its line.
            for (size_t i = 0; i < std::max(shown.size(), expected.size()); ++i) {
                const qsizetype got = i < shown.size() ? shown[i] : -1;
                const qsizetype want = i < expected.size() ? expected[i] : -1;
                QVERIFY2(got == want,
                         qPrintable(QStringLiteral("exclude %1: shown line %2, expected line %3 (\"%4\")")
                                        .arg(exclude)
                                        .arg(got)
                                        .arg(want)
                                        .arg(lines.value(std::min(got < 0 ? want : got, want < 0 ? got : want)))));
            }
        }
    }
};

ZENQ_TEST_CLASS(TraceFilterTest);
#include "TraceFilterTest.moc"
