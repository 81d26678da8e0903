// The trace filter: which lines pass, and choosing them over a whole store on several threads gives
// exactly the lines a line-by-line check gives.
#include "support/TestMain.h"

#include "console/TraceFilter.h"
#include "console/TraceLineStore.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

TraceFilter::Pattern pattern(const QString &text, bool expression = false, bool caseSensitive = false,
                             bool exclude = false)
{
    return { text, expression, caseSensitive, exclude };
}

} // namespace

Q_DECLARE_METATYPE(TraceFilter::Pattern)

class TraceFilterTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void matches_data()
    {
        QTest::addColumn<TraceFilter::Pattern>("filter");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("shown");
        const QString line = QStringLiteral("12:00:01 Error in module Alpha");
        QTest::newRow("empty pattern shows all") << pattern({}) << line << true;
        QTest::newRow("text, any case") << pattern(QStringLiteral("error")) << line << true;
        QTest::newRow("text, case differs") << pattern(QStringLiteral("error"), false, true) << line << false;
        QTest::newRow("text, case same") << pattern(QStringLiteral("Error"), false, true) << line << true;
        QTest::newRow("text absent") << pattern(QStringLiteral("beta")) << line << false;
        QTest::newRow("exclude hides a match") << pattern(QStringLiteral("alpha"), false, false, true) << line << false;
        QTest::newRow("exclude shows the rest") << pattern(QStringLiteral("beta"), false, false, true) << line << true;
        QTest::newRow("text with expression characters is literal")
            << pattern(QStringLiteral("in.module")) << line << false;
        QTest::newRow("expression") << pattern(QStringLiteral("^\\d+:\\d+:01 error"), true) << line << true;
        QTest::newRow("expression, case differs")
            << pattern(QStringLiteral("error in"), true, true) << line << false;
        QTest::newRow("expression excluded") << pattern(QStringLiteral("Al.ha$"), true, false, true) << line << false;
        QTest::newRow("empty line, text") << pattern(QStringLiteral("x")) << QString() << false;
        // U+6100 U+6200 U+0000 hold the bytes of "ab" across characters (61 00 62 00 from the second byte).
        const QChar straddlingChars[] = { QChar(0x6100), QChar(0x6200), QChar(0) };
        const QString straddling(straddlingChars, 3);
        QTest::newRow("bytes across characters are no match") << pattern(QStringLiteral("ab"), false, true) << straddling
                                                               << false;
        QTest::newRow("a match after bytes across characters")
            << pattern(QStringLiteral("ab"), false, true) << straddling + QStringLiteral("ab") << true;
        QTest::newRow("empty line, expression matching empty") << pattern(QStringLiteral("^$"), true) << QString()
                                                               << true;
    }
    void matches()
    {
        QFETCH(TraceFilter::Pattern, filter);
        QFETCH(QString, line);
        QFETCH(bool, shown);
        TraceFilter traceFilter;
        QString error;
        QVERIFY2(traceFilter.setPattern(filter, &error), qPrintable(error));
        QCOMPARE(traceFilter.matches(line), shown);
    }

    void textMatcherFindsWhatQStringMatcherFinds_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("text");
        const QString filler = QStringLiteral("abcdefghij0123456789 ABCDEFGHIJ-_[]{}@` ");
        QTest::newRow("letters, mixed case, near the end")
            << QStringLiteral("NeEdLe") << filler + filler + QStringLiteral("xx nEEDLe") + filler.left(3);
        QTest::newRow("match in the last characters") << QStringLiteral("end") << filler + QStringLiteral("ENd");
        QTest::newRow("first letter only") << QStringLiteral("b") << filler + filler;
        QTest::newRow("punctuation differing in the case bit") << QStringLiteral("[x{") << QStringLiteral("{x[ {X{ [X{");
        QTest::newRow("digits and letters") << QStringLiteral("j0") << filler + filler;
        QTest::newRow("KELVIN SIGN folds to k") << QStringLiteral("k9") << filler + QStringLiteral("\u212A9 K9");
        QTest::newRow("LONG S folds to s") << QStringLiteral("as") << filler + QStringLiteral("a\u017F");
        QTest::newRow("non-ASCII ends") << QStringLiteral("\u00E4x\u00C4") << filler + QStringLiteral("\u00C4X\u00E4");
        QTest::newRow("absent") << QStringLiteral("zz") << filler + filler + filler;
        QTest::newRow("longer than the text") << QStringLiteral("abcdefghij0123456789 ABCDEFGHIJ-_[]{}@` x") << filler;
    }
    void textMatcherFindsWhatQStringMatcherFinds()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, text);
        for (const Qt::CaseSensitivity cs : { Qt::CaseInsensitive, Qt::CaseSensitive }) {
            const TextMatcher matcher(pattern, cs);
            const QStringMatcher reference(pattern, cs);
            for (qsizetype from = 0; from <= text.size(); ++from)
                QVERIFY2(matcher.indexIn(text, from) == reference.indexIn(text, from),
                         qPrintable(QStringLiteral("from %1, case %2").arg(from).arg(int(cs))));
        }
    }

    void invalidExpressionIsRefusedWithTheReason()
    {
        TraceFilter filter;
        QVERIFY(filter.setPattern(pattern(QStringLiteral("kept")), nullptr));
        QString error;
        QVERIFY(!filter.setPattern(pattern(QStringLiteral("a(b"), true), &error));
        QVERIFY2(error.contains(QLatin1String("position")), qPrintable(error));
        QCOMPARE(filter.pattern().text, QStringLiteral("kept"));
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
        for (int i = 0; i < 120000; ++i) {
            QString line;
            if (i % 97 != 0)
                line = QStringLiteral("line %1 body %2 %3").arg(i).arg(QString(60, QLatin1Char('x')),
                                                                       i % 11 == 0 ? QStringLiteral("MARK") : QStringLiteral("mark"));
            if (i % 1000 == 1)
                line = QStringLiteral("left edge");
            if (i % 1000 == 2)
                line = QStringLiteral("right side");
            store.append(line, {});
            lines.push_back(line);
        }
        store.dropFront(1234); // runs start in the middle of a block
        TraceFilter traceFilter;
        QVERIFY(traceFilter.setPattern(filter, nullptr));
        std::vector<qsizetype> expected;
        for (qsizetype i = 0; i < store.size(); ++i)
            if (traceFilter.matches(lines[size_t(i + 1234)]))
                expected.push_back(i);
        for (const int threads : { 1, 3 }) {
            const std::vector<qsizetype> shown = traceFilter.shownLines(store, 0, store.size(), threads);
            QCOMPARE(shown.size(), expected.size());
            QVERIFY2(shown == expected, qPrintable(QStringLiteral("%1 threads").arg(threads)));
        }
        const std::vector<qsizetype> part = traceFilter.shownLines(store, 500, 70000, 2);
        std::vector<qsizetype> expectedPart;
        std::copy_if(expected.begin(), expected.end(), std::back_inserter(expectedPart),
                     [](qsizetype i) { return i >= 500 && i < 70000; });
        QVERIFY(part == expectedPart);
    }
};

ZENQ_TEST_CLASS(TraceFilterTest);
#include "TraceFilterTest.moc"
