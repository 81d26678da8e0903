// The highlight rules dialog: rules come back as edited, and an invalid expression keeps it open with
// the reason instead of a box.
#include "support/TestMain.h"

#include "console/widgets/HighlightRulesDialog.h"

#include <QApplication>
#include <QLabel>
#include <QTableWidget>
#include <QTest>

class HighlightRulesDialogTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void rulesComeBackAsEdited()
    {
        HighlightRules rules;
        QVERIFY(rules.setRules({ { QStringLiteral("error"), false, false, 0xFF0000, true } }, nullptr));
        HighlightRulesDialog dialog(rules);
        dialog.addRule({ QStringLiteral("id=\\d+"), true, true, 0x00FF00, false });
        auto *table = dialog.findChild<QTableWidget *>(QStringLiteral("highlightRules"));
        table->item(0, 0)->setText(QStringLiteral("failed"));
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        const QList<HighlightRules::Rule> expected { { QStringLiteral("failed"), false, false, 0xFF0000, true },
                                                     { QStringLiteral("id=\\d+"), true, true, 0x00FF00, false } };
        QCOMPARE(dialog.rules().rules(), expected);
    }

    void invalidExpressionKeepsTheDialogOpen()
    {
        HighlightRulesDialog dialog({});
        dialog.show();
        dialog.addRule({ QStringLiteral("a(b"), true, false, 0xFF0000, false });
        dialog.accept();
        QVERIFY(dialog.isVisible());
        QVERIFY(QApplication::activeModalWidget() == nullptr || QApplication::activeModalWidget() == &dialog);
        QVERIFY(dialog.findChild<QLabel *>(QStringLiteral("highlightRulesError"))->text().contains(QLatin1String("a(b")));
        QVERIFY(dialog.rules().isEmpty());
    }
};

ZENQ_TEST_CLASS(HighlightRulesDialogTest);
#include "HighlightRulesDialogTest.moc"
