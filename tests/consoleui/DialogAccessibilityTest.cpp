// The dialogs of both programs as assistive technology reads them: every button, field and table has a
// name, icon-only and caption-less ones included.
#include "dialogs/DialogTestSupport.h"
#include "support/AccessibleTree.h"
#include "support/TestMain.h"

#include "console/HighlightRules.h"
#include "console/widgets/HighlightRulesDialog.h"
#include "console/widgets/KeyboardShortcutsDialog.h"
#include "dialogs/ZenqAbout.h"
#include "dialogs/ZenqMemoForm.h"
#include "framework/ZenqUserInterface.h"
#include "framework/widgets/ZenqQtUserInterface.h"

#include <QApplication>
#include <QDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

using namespace zenqtest;

// Opens the dialog and calls the check with it while it is shown; closes it after.
using DialogOpener = std::function<void(const std::function<void(QWidget &)> &check)>;
// Registering the type lets QTest::addColumn and QFETCH carry a std::function as a data column.
Q_DECLARE_METATYPE(DialogOpener)

namespace {

// Runs `check` on the modal box once it is open (its own event loop is running then), then closes it.
void whenModalIsOpen(const std::function<void(QWidget &)> &check)
{
    // A zero-delay timer fires only once control is back in an event loop, which here is the modal
    // call's own loop. The check runs before reject(), so the dialog is still open when it is
    // inspected, and reject() is what lets the blocking call return.
    QTimer::singleShot(0, qApp, [check] {
        if (auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            check(*box);
            box->reject();
        } else {
            // No modal dialog is active yet, so it schedules another try; it keeps polling on each
            // event-loop pass until a modal dialog appears.
            whenModalIsOpen(check);
        }
    });
}

} // namespace

// Each data row opens one dialog through its own route. The single test function collects, while
// that dialog is shown, every element that has no accessible name.
class DialogAccessibilityTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void everyControlHasAName_data()
    {
        QTest::addColumn<DialogOpener>("open");
        // The check is scheduled before inputQuery blocks, because the function is not reached
        // again until the box closes. The result is thrown away because only the open box matters.
        QTest::newRow("input box") << DialogOpener([](const auto &check) {
            whenModalIsOpen(check);
            QString value = QStringLiteral("before");
            ZenqQtUserInterface ui;
            (void)ui.inputQuery(QStringLiteral("Title"), QStringLiteral("Prompt:"), value);
        });
        QTest::newRow("input box with previous values") << DialogOpener([](const auto &check) {
            whenModalIsOpen(check);
            QString value = QStringLiteral("before");
            ZenqQtUserInterface ui;
            (void)ui.inputQueryWithPreviousValues(QStringLiteral("Title"), QStringLiteral("Prompt:"), value,
                                                  { QStringLiteral("older") });
        });
        QTest::newRow("question box") << DialogOpener([](const auto &check) {
            whenModalIsOpen(check);
            ZenqQtUserInterface ui;
            (void)ui.message(QStringLiteral("Delete record?"),
                             int(JMessageFlag::YesNo) | int(JMessageFlag::IconQuestion));
        });
        QTest::newRow("error box") << DialogOpener([](const auto &check) {
            whenModalIsOpen(check);
            ZenqQtUserInterface ui;
            (void)ui.message(QStringLiteral("Test failed in line 7"), int(JMessageFlag::IconError));
        });
        QTest::newRow("about box") << DialogOpener([](const auto &check) {
            // The about box goes through ModalRunnerScope instead of the timer. Its lambda
            // receives the dialog, shows it itself, checks it and rejects it.
            const ModalRunnerScope runner([&check](QDialog &box) {
                box.show();
                check(box);
                box.reject();
            });
            ShowAboutBox(nullptr, QStringLiteral("ZenqConsole"), QStringLiteral("Written by"),
                         QStringLiteral("Vantrel"), QStringLiteral("for"));
        });
        // These forms are checked right after show() and are not closed by the check.
        QTest::newRow("cell editor") << DialogOpener([](const auto &check) {
            const auto form =
                TZenqMemoForm_Form::createCellEditor(nullptr, QRect(100, 100, 80, 20), QStringLiteral("Ok"), 0, -1,
                                                     QStringLiteral("text"), QStringLiteral("Cancel"));
            form->show();
            check(*form);
        });
        QTest::newRow("text dialog") << DialogOpener([](const auto &check) {
            const auto form =
                TZenqMemoForm_Form::createTextDialog(QStringLiteral("Script - Help: Example"), QStringLiteral("Ok"),
                                                     QStringLiteral("Line 1"), false, 300, 350);
            form->show();
            check(*form);
        });
        QTest::newRow("highlight rules") << DialogOpener([](const auto &check) {
            HighlightRules rules;
            HighlightRulesDialog dialog(rules);
            // The empty rule gives the table a row, so that the cells of a row are checked along
            // with the buttons.
            dialog.addRule({});
            dialog.show();
            check(dialog);
        });
        QTest::newRow("keyboard shortcuts") << DialogOpener([](const auto &check) {
            KeyboardShortcutsDialog dialog({});
            dialog.show();
            check(dialog);
        });
    }
    // The checked flag separates a dialog that never opened from one with nothing unnamed; without
    // it, an opener that never called the check would pass with an empty list.
    void everyControlHasAName()
    {
        QFETCH(DialogOpener, open);
        bool checked = false;
        QStringList unnamed;
        open([&](QWidget &dialog) {
            checked = true;
            unnamed = unnamedElements(&dialog);
        });
        QVERIFY2(checked, "the dialog was not shown");
        // On failure, each unnamed element is listed on its own line.
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QLatin1Char('\n'))));
    }
};

ZENQ_TEST_CLASS(DialogAccessibilityTest);
#include "DialogAccessibilityTest.moc"
