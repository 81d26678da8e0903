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
Q_DECLARE_METATYPE(HighlightRules::Rule)
Q_DECLARE_METATYPE(QList<HighlightRules::Mark>)

class HighlightRulesTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void marks_data()
    {
        QTest::addColumn<Rule>("rule");
        QTest::addColumn<QList<Mark>>("expected");
        const quint32 red = 0xFF0000;
        // The line: "Error: disk error, ERROR again"
        QTest::newRow("text, every match, any case")
            << Rule { QStringLiteral("error"), false, false, red, false }
            << QList<Mark> { { 0, 5, red, false }, { 12, 5, red, false }, { 19, 5, red, false } };
        QTest::newRow("text, match case") << Rule { QStringLiteral("error"), false, true, red, false }
                                          << QList<Mark> { { 12, 5, red, false } };
        QTest::newRow("text, whole line") << Rule { QStringLiteral("disk"), false, false, red, true }
                                          << QList<Mark> { { 0, 30, red, true } };
        QTest::newRow("text absent") << Rule { QStringLiteral("warning"), false, false, red, true } << QList<Mark> {};
        QTest::newRow("expression") << Rule { QStringLiteral("\\bE\\w+:"), true, true, red, false }
                                    << QList<Mark> { { 0, 6, red, false } };
        QTest::newRow("expression, any case, whole line once")
            << Rule { QStringLiteral("error"), true, false, red, true } << QList<Mark> { { 0, 30, red, true } };
        QTest::newRow("expression matching empty marks nothing")
            << Rule { QStringLiteral("x*"), true, false, red, false } << QList<Mark> {};
        QTest::newRow("empty text is no rule") << Rule { QString(), false, false, red, true } << QList<Mark> {};
    }
    void marks()
    {
        QFETCH(Rule, rule);
        QFETCH(QList<Mark>, expected);
        HighlightRules rules;
        QString error;
        QVERIFY2(rules.setRules({ rule }, &error), qPrintable(error));
        QCOMPARE(rules.marks(u"Error: disk error, ERROR again"), expected);
    }

    void laterRulesComeLater()
    {
        HighlightRules rules;
        QVERIFY(rules.setRules({ { QStringLiteral("a"), false, true, 1, true }, { QStringLiteral("b"), false, true, 2, false } },
                               nullptr));
        QCOMPARE(rules.marks(u"ab"), (QList<Mark> { { 0, 2, 1, true }, { 1, 1, 2, false } }));
    }

    void invalidExpressionIsRefused()
    {
        HighlightRules rules;
        QVERIFY(rules.setRules({ { QStringLiteral("kept"), false, false, 1, false } }, nullptr));
        QString error;
        QVERIFY(!rules.setRules({ { QStringLiteral("ok"), false, false, 1, false }, { QStringLiteral("a[b"), true, false, 1, false } },
                                &error));
        QVERIFY2(error.contains(QLatin1String("a[b")), qPrintable(error));
        QCOMPARE(rules.rules().value(0).text, QStringLiteral("kept"));
    }

    void rulesComeBackFromTheSettings()
    {
        const QList<Rule> stored { { QStringLiteral("error"), false, false, 0xFF0000, true },
                                   { QStringLiteral("id=\\d+ \"x\""), true, true, 0x00FF80, false } };
        HighlightRules rules;
        QVERIFY(rules.setRules(stored, nullptr));
        ConsoleNotifier notifier;
        {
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
        QVERIFY(read.isEmpty());
        QVERIFY(read.fromText(QString(), &error));
        QVERIFY(read.isEmpty());
        settings.setHighlightRulesAndStore(QString());
    }
};

ZENQ_TEST_CLASS(HighlightRulesTest);
#include "HighlightRulesTest.moc"
