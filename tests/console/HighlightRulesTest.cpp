// Highlight rules: what each rule marks in a line, invalid expressions, and the rules coming back from
// the console settings as they were stored.
#include "support/TestMain.h"

#include "console/ConsoleNotifier.h"
#include "console/ConsoleSettings.h"
#include "console/HighlightRules.h"
#include "framework/ZenqRegistry.h"

#include <QTest>

using Rule = HighlightRules::Rule;
using Mark = HighlightRules::Mark;
using Run = HighlightRules::Run;
// Registering Rule and the Mark and Run lists lets QTest data columns carry them and QFETCH read
// them back.
Q_DECLARE_METATYPE(HighlightRules::Rule)
Q_DECLARE_METATYPE(QList<HighlightRules::Mark>)
Q_DECLARE_METATYPE(QList<HighlightRules::Run>)

class HighlightRulesTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void marks_data()
    {
        // A Rule is filled in the order text, regular expression, case sensitive, colour, whole
        // line: with the third field true, "Error" and "ERROR" no longer match "error".
        QTest::addColumn<Rule>("rule");
        // A Mark is start column, length, colour and whole-line flag; in the 30-column line the
        // three spellings of error start at columns 0, 12 and 19, each 5 long.
        QTest::addColumn<QList<Mark>>("expected");
        const quint32 red = 0xFF0000;
        // The line: "Error: disk error, ERROR again"
        QTest::newRow("text, every match, any case")
            << Rule { QStringLiteral("error"), false, false, red, false }
            << QList<Mark> { { 0, 5, red, false }, { 12, 5, red, false }, { 19, 5, red, false } };
        QTest::newRow("text, match case")
            << Rule { QStringLiteral("error"), false, true, red, false } << QList<Mark> { { 12, 5, red, false } };
        // A whole-line rule gives one mark over all 30 columns, however often its text occurs.
        QTest::newRow("text, whole line")
            << Rule { QStringLiteral("disk"), false, false, red, true } << QList<Mark> { { 0, 30, red, true } };
        QTest::newRow("text absent") << Rule { QStringLiteral("warning"), false, false, red, true } << QList<Mark> {};
        // Case-sensitive, \bE\w+: takes "Error:" at column 0, six characters, and not "ERROR"
        // since no colon follows it.
        QTest::newRow("expression") << Rule { QStringLiteral("\\bE\\w+:"), true, true, red, false }
                                    << QList<Mark> { { 0, 6, red, false } };
        // As an expression matching three times, a whole-line rule still yields a single mark.
        QTest::newRow("expression, any case, whole line once")
            << Rule { QStringLiteral("error"), true, false, red, true } << QList<Mark> { { 0, 30, red, true } };
        // x* finds only empty matches on this line, and an empty match leaves no mark.
        QTest::newRow("expression matching empty marks nothing")
            << Rule { QStringLiteral("x*"), true, false, red, false } << QList<Mark> {};
        // An empty text marks nothing, even with the whole-line flag set.
        QTest::newRow("empty text is no rule") << Rule { QString(), false, false, red, true } << QList<Mark> {};
    }
    void marks()
    {
        QFETCH(Rule, rule);
        QFETCH(QList<Mark>, expected);
        HighlightRules rules;
        QString error;
        // setRules fills error when it refuses the list, and that message becomes the failure
        // text.
        QVERIFY2(rules.setRules({ rule }, &error), qPrintable(error));
        QCOMPARE(rules.marks(u"Error: disk error, ERROR again"), expected);
    }

    void laterRulesComeLater()
    {
        HighlightRules rules;
        QVERIFY(rules.setRules(
            { { QStringLiteral("a"), false, true, 1, true }, { QStringLiteral("b"), false, true, 2, false } },
            nullptr));
        // Marks come in rule order, not column order: the whole-line mark of "a" comes before the
        // mark of "b" at column 1 though it covers it.
        QCOMPARE(rules.marks(u"ab"), (QList<Mark> { { 0, 2, 1, true }, { 1, 1, 2, false } }));
    }

    // What painting keeps of a line: the whole line matched once, each rule's marks merged where they
    // touch and kept where they reach into the columns asked for, rule after rule, and the colour of the
    // last whole-line rule that matches.
    void lineMarks_data()
    {
        QTest::addColumn<QList<Rule>>("rules");
        QTest::addColumn<QString>("line");
        QTest::addColumn<qsizetype>("from");
        QTest::addColumn<qsizetype>("to");
        // A Run is start column, end column one past the last, and colour.
        QTest::addColumn<QList<Run>>("runs");
        // For each rule, ruleEnds holds the count of runs once that rule is done, so rule i owns
        // the runs from the previous entry up to its own.
        QTest::addColumn<QList<qsizetype>>("ruleEnds");
        QTest::addColumn<quint32>("wholeLine"); // 0: none
        const Rule ab { QStringLiteral("ab"), false, true, 1, false };
        // "ab" occurs at 0, 2 and 5: the marks 0–2 and 2–4 touch and merge into 0–4, while 5–7
        // stays apart.
        QTest::newRow("touching marks merge")
            << QList<Rule> { ab } << QStringLiteral("ababxab") << qsizetype(0) << qsizetype(7)
            << QList<Run> { { 0, 4, 1 }, { 5, 7, 1 } } << QList<qsizetype> { 2 } << 0u;
        // For columns 3 to 5, mark 2–4 reaches column 3 and is kept, 0–2 ends before it and 5–7
        // starts at the end column; the run is 2–4, not the merged 0–4, so marks are chosen before
        // they merge.
        QTest::newRow("only what reaches into the columns")
            << QList<Rule> { ab } << QStringLiteral("ababxab") << qsizetype(3) << qsizetype(5)
            << QList<Run> { { 2, 4, 1 } } << QList<qsizetype> { 1 } << 0u;
        // Runs stay grouped by rule: "b" gives 1–2, "x" gives none so its end repeats 1, and "a"
        // then adds 0–1.
        QTest::newRow("rule after rule, one without marks")
            << QList<Rule> { { QStringLiteral("b"), false, true, 1, false },
                             { QStringLiteral("x"), false, true, 2, false },
                             { QStringLiteral("a"), false, true, 3, false } }
            << QStringLiteral("ab") << qsizetype(0) << qsizetype(2) << QList<Run> { { 1, 2, 1 }, { 0, 1, 3 } }
            << QList<qsizetype> { 1, 1, 2 } << 0u;
        // "a" matches at column 0, outside columns 1 to 2, yet still counts; "b" matches later and
        // "z" not at all, so the colour is 2 and there are no runs.
        QTest::newRow("whole line: the last rule that matches")
            << QList<Rule> { { QStringLiteral("a"), false, true, 1, true },
                             { QStringLiteral("b"), true, true, 2, true },
                             { QStringLiteral("z"), false, true, 3, true } }
            << QStringLiteral("ab") << qsizetype(1) << qsizetype(2) << QList<Run> {} << QList<qsizetype> { 0, 0, 0 }
            << 2u;
        // Matching sees the whole line: at column 1 "x" follows "a", so \b fails there and only
        // the x at column 3 matches; searching from column 1 alone would match both.
        QTest::newRow("an expression sees the whole line")
            << QList<Rule> { { QStringLiteral("\\bx"), true, true, 1, false } } << QStringLiteral("ax x")
            << qsizetype(1) << qsizetype(4) << QList<Run> { { 3, 4, 1 } } << QList<qsizetype> { 1 } << 0u;
    }
    void lineMarks()
    {
        QFETCH(QList<Rule>, rules);
        QFETCH(QString, line);
        QFETCH(qsizetype, from);
        QFETCH(qsizetype, to);
        QFETCH(QList<Run>, runs);
        QFETCH(QList<qsizetype>, ruleEnds);
        QFETCH(quint32, wholeLine);
        HighlightRules highlights;
        QVERIFY(highlights.setRules(rules, nullptr));
        // As the rows above show, to is exclusive: a mark starting at to is left out, and one
        // ending at the line's end is kept when to equals its length.
        const HighlightRules::LineMarks marks = highlights.lineMarks(line, from, to);
        QCOMPARE(QList<Run>(marks.runs.begin(), marks.runs.end()), runs);
        QCOMPARE(QList<qsizetype>(marks.ruleEnds.begin(), marks.ruleEnds.end()), ruleEnds);
        // A wholeLine of 0 in the data means no whole-line rule matched; the colour is checked
        // only when one did.
        QCOMPARE(marks.wholeLine, wholeLine != 0);
        if (marks.wholeLine)
            QCOMPARE(marks.wholeLineColour, wholeLine);
        // Each lineMarks call counts one line.
        QCOMPARE(highlights.linesMatched(), quint64(1));
    }

    // A text colour is stored only when chosen, so rules an older console stored read back unchanged,
    // with the automatic text colour; a value that is no colour is automatic too.
    void textColourIsStoredOnlyWhenChosen_data()
    {
        // The stored texts have their keys in alphabetic order, and where writtenBackAsRead is set
        // toText must give them back character for character.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("chosen");
        QTest::addColumn<quint32>("textColour");
        QTest::addColumn<bool>("writtenBackAsRead");
        QTest::newRow("stored before text colours") << QStringLiteral(
            R"([{"caseSensitive":false,"colour":"#ff0000","regularExpression":false,"text":"error","wholeLine":true}])")
                                                    << false << 0u << true;
        QTest::newRow("chosen") << QStringLiteral(
            R"([{"caseSensitive":false,"colour":"#ffff00","regularExpression":false,)"
            R"("text":"error","textColour":"#102030","wholeLine":false}])")
                                << true << 0x102030u << true;
        // Missing keys and "dark" in place of a colour still load, with no text colour; the text
        // written back differs, so only the round trip is checked.
        QTest::newRow("no colour") << QStringLiteral(R"([{"colour":"#ffff00","text":"error","textColour":"dark"}])")
                                   << false << 0u << false;
    }
    void textColourIsStoredOnlyWhenChosen()
    {
        QFETCH(QString, stored);
        QFETCH(bool, chosen);
        QFETCH(quint32, textColour);
        QFETCH(bool, writtenBackAsRead);
        HighlightRules rules;
        QString error;
        QVERIFY2(rules.fromText(stored, &error), qPrintable(error));
        QCOMPARE(rules.rules().size(), 1);
        QCOMPARE(rules.rules().first().textColour.has_value(), chosen);
        if (chosen)
            QCOMPARE(*rules.rules().first().textColour, textColour);
        if (writtenBackAsRead)
            QCOMPARE(rules.toText(), stored);
        HighlightRules again;
        QVERIFY(again.fromText(rules.toText(), &error));
        // Whatever toText writes must load back into equal rules.
        QCOMPARE(again.rules(), rules.rules());
    }

    // Painting knows whose colour a whole line has, for the text on it.
    void wholeLineMarkNamesItsRule()
    {
        HighlightRules rules;
        // The sixth Rule field is the optional text colour, and only the second rule sets it.
        QVERIFY(rules.setRules({ { QStringLiteral("a"), false, true, 1, true },
                                 { QStringLiteral("b"), false, true, 2, true, 0x102030 },
                                 { QStringLiteral("z"), false, true, 3, true } },
                               nullptr));
        // On "ab" the whole-line rules "a" and "b" both match and the later one, index 1, is
        // named; when no rule matches the index is -1.
        QCOMPARE(rules.lineMarks(u"ab", 0, 2).wholeLineRule, qsizetype(1));
        QCOMPARE(rules.lineMarks(u"xy", 0, 2).wholeLineRule, qsizetype(-1));
    }

    void invalidExpressionIsRefused()
    {
        HighlightRules rules;
        QVERIFY(rules.setRules({ { QStringLiteral("kept"), false, false, 1, false } }, nullptr));
        QString error;
        // "a[b" is no valid expression, so the whole list is refused though its first rule is
        // fine.
        QVERIFY(!rules.setRules(
            { { QStringLiteral("ok"), false, false, 1, false }, { QStringLiteral("a[b"), true, false, 1, false } },
            &error));
        // The message names the pattern that failed.
        QVERIFY2(error.contains(QLatin1String("a[b")), qPrintable(error));
        // A refused list leaves the rules already set in place.
        QCOMPARE(rules.rules().value(0).text, QStringLiteral("kept"));
    }

    void rulesComeBackFromTheSettings()
    {
        // The second rule carries a backslash and double quotes, which both the text and the
        // settings must carry through unchanged.
        const QList<Rule> stored { { QStringLiteral("error"), false, false, 0xFF0000, true },
                                   { QStringLiteral("id=\\d+ \"x\""), true, true, 0x00FF80, false } };
        HighlightRules rules;
        QVERIFY(rules.setRules(stored, nullptr));
        ConsoleNotifier notifier;
        {
            // This settings object stores and is destroyed before a second one reads, so the rules
            // come back from storage and not from the object that wrote them.
            ConsoleSettings settings(notifier);
            settings.setHighlightRulesAndStore(rules.toText());
        }
        ConsoleSettings settings(notifier);
        settings.read();
        HighlightRules read;
        QString error;
        QVERIFY2(read.fromText(settings.highlightRules(), &error), qPrintable(error));
        QCOMPARE(read.rules(), stored);

        // A damaged value gives no rules and says so; an empty one gives none quietly.
        QVERIFY(!read.fromText(QStringLiteral("[{\"text\":"), &error));
        // A failed load leaves the rules empty rather than as they were, unlike a refused
        // setRules.
        QVERIFY(read.isEmpty());
        // An empty value counts as a successful load of no rules.
        QVERIFY(read.fromText(QString(), &error));
        QVERIFY(read.isEmpty());
        // Writes an empty value in place of the rules stored above.
        settings.setHighlightRulesAndStore(QString());
    }
};

ZENQ_TEST_CLASS(HighlightRulesTest);
#include "HighlightRulesTest.moc"
