// The highlight rules dialog: rules come back as edited, and an invalid expression keeps it open with
// the reason instead of a box.
#include "support/TestMain.h"

#include "console/widgets/HighlightRulesDialog.h"
#include "console/widgets/ReadableColour.h"

#include <QApplication>
#include <QColorDialog>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

namespace {

// Chooses `colour` in the colour dialog once it is open (its own event loop runs then).
void answerColourDialog(const QColor &colour)
{
    if (auto *dialog = qobject_cast<QColorDialog *>(QApplication::activeModalWidget())) {
        dialog->setCurrentColor(colour);
        dialog->accept();
        return;
    }
    QTimer::singleShot(10, qApp, [colour] { answerColourDialog(colour); });
}

} // namespace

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

    // Each rule has a text colour, chosen or automatic; the cells show the mark with its text readable on
    // it, as the trace display paints it, on whatever palette.
    void textColourIsChosenPerRule()
    {
        QPalette dark;
        dark.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x1E));
        dark.setColor(QPalette::Text, QColor(0xDC, 0xDC, 0xDC));
        HighlightRules rules;
        QVERIFY(rules.setRules({ { QStringLiteral("warning"), false, false, 0xFFFF00, false },
                                 { QStringLiteral("error"), false, false, 0xFFFF00, true, 0x112233 } },
                               nullptr));
        HighlightRulesDialog dialog(rules);
        dialog.setPalette(dark);
        dialog.show();
        auto *table = dialog.findChild<QTableWidget *>(QStringLiteral("highlightRules"));
        int textColumn = -1;
        for (int column = 0; column < table->columnCount(); ++column)
            if (table->horizontalHeaderItem(column)->text() == QLatin1String("Text colour"))
                textColumn = column;
        QVERIFY(textColumn >= 0);
        QCOMPARE(table->item(0, textColumn)->text(), QStringLiteral("Automatic"));
        QCOMPARE(table->item(1, textColumn)->text(), QStringLiteral("#112233"));
        const QColor automatic = table->item(0, textColumn)->foreground().color();
        QVERIFY2(automatic != dark.color(QPalette::Text)
                     && contrastRatio(automatic, QColor(0xFFFF00)) >= readableContrast,
                 qPrintable(automatic.name()));

        // The colour dialog answers with a dark red for the first rule; the second goes back to automatic.
        QTimer::singleShot(0, &dialog, [] { answerColourDialog(QColor(0x80, 0, 0)); });
        table->setCurrentCell(0, 0);
        dialog.findChild<QPushButton *>(QStringLiteral("highlightTextColour"))->click();
        QCOMPARE(table->item(0, textColumn)->text(), QStringLiteral("#800000"));
        table->setCurrentCell(1, 0);
        dialog.findChild<QPushButton *>(QStringLiteral("highlightAutomaticTextColour"))->click();
        dialog.accept();
        QCOMPARE(dialog.rules().rules().value(0).textColour, std::optional<quint32>(0x800000));
        QCOMPARE(dialog.rules().rules().value(1).textColour, std::optional<quint32>());
    }

    void invalidExpressionKeepsTheDialogOpen()
    {
        HighlightRulesDialog dialog({});
        dialog.show();
        dialog.addRule({ QStringLiteral("a(b"), true, false, 0xFF0000, false });
        dialog.accept();
        QVERIFY(dialog.isVisible());
        QVERIFY(QApplication::activeModalWidget() == nullptr || QApplication::activeModalWidget() == &dialog);
        QVERIFY(
            dialog.findChild<QLabel *>(QStringLiteral("highlightRulesError"))->text().contains(QLatin1String("a(b")));
        QVERIFY(dialog.rules().isEmpty());
    }
};

ZENQ_TEST_CLASS(HighlightRulesDialogTest);
#include "HighlightRulesDialogTest.moc"
