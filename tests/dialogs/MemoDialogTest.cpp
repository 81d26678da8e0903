// The memo dialog: the cell editor below its cell and the read-only text dialog.
#include "support/TestMain.h"

#include "DialogTestSupport.h"

#include "dialogs/ZenqMemoForm.h"
#include "dialogs/ZenqMemoFormLogic.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

using zenqtest::ModalRunnerScope;
using zenqtest::showActive;

// Registering the enum lets QTest carry MemoFont values in a data column.
Q_DECLARE_METATYPE(MemoFont)

namespace {

// These are the editor's preferred size and its smallest size, passed to ZenqPlaceCellEditor; the
// real editor's minimum height is also checked against kMinimumSize.
const QSize kEditorSize(395, 230);
const QSize kMinimumSize(174, 111);

// The editor is placed against a fixed cell at 100,100 that is 80 by 20. A maxLength of 0 means no
// limit, as the "no limit" row shows. A caretPosition of -1 leaves the caret at the start of the
// text.
std::unique_ptr<TZenqMemoForm_Form> cellEditor(const QString &text, int maxLength = 0, int caretPosition = -1,
                                               const QString &cancelCaption = QStringLiteral("Cancel"))
{
    return TZenqMemoForm_Form::createCellEditor(nullptr, QRect(100, 100, 80, 20), QStringLiteral("Ok"), maxLength,
                                                caretPosition, text, cancelCaption);
}

// A two-line text dialog of 300 by 350, the same one that several tests use as a reference for
// size and font.
std::unique_ptr<TZenqMemoForm_Form> scriptHelp(bool hideCaret = false)
{
    return TZenqMemoForm_Form::createTextDialog(QStringLiteral("Script - Help: Example"), QStringLiteral("Ok"),
                                                QStringLiteral("Line 1\r\nLine 2\r\n"), hideCaret, 300, 350);
}

// Pastes through the clipboard and Ctrl+V, as the user does.
void paste(QPlainTextEdit *memo, const QString &text)
{
    // Going through the clipboard and Ctrl+V exercises the memo's own paste path, where the length
    // limit is applied.
    QApplication::clipboard()->setText(text);
    QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
}

QPushButton *button(const QWidget &form, const char *name)
{
    return form.findChild<QPushButton *>(QLatin1String(name));
}

} // namespace

class MemoDialogTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // --- where the cell editor opens ---

    void placement_data()
    {
        QTest::addColumn<QRect>("cell");
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QRect>("expected");
        QTest::addColumn<int>("minimumWidth");
        // The rows show the rules. Below the cell: 100,100 with height 20 gives y = 120. Near the
        // right edge the right edges line up: 600 + 150 - 395 = 355. A cell crossing the screen
        // edge puts the editor to the left of the cell: 700 - 395 = 305. Near the bottom it goes
        // above the cell: 500 - 230 = 270. Whatever sticks out beyond the screen is pushed back to
        // the screen's edge.
        const QRect screen(0, 0, 800, 600);
        QTest::newRow("inside: just below the cell")
            << QRect(100, 100, 80, 20) << screen << QRect(100, 120, 395, 230) << 174;
        QTest::newRow("right edge: right edges line up")
            << QRect(600, 100, 150, 20) << screen << QRect(355, 120, 395, 230) << 174;
        QTest::newRow("cell across the right edge: left of the cell")
            << QRect(700, 100, 150, 20) << screen << QRect(305, 120, 395, 230) << 174;
        QTest::newRow("bottom edge: above the cell")
            << QRect(100, 500, 80, 20) << screen << QRect(100, 270, 395, 230) << 174;
        QTest::newRow("left edge: cell partly off")
            << QRect(-30, 100, 80, 20) << screen << QRect(0, 120, 395, 230) << 174;
        QTest::newRow("top edge: cell off the top")
            << QRect(100, -40, 80, 20) << screen << QRect(100, 0, 395, 230) << 174;
        QTest::newRow("top-left corner") << QRect(-20, -30, 80, 20) << screen << QRect(0, 0, 395, 230) << 174;
        QTest::newRow("top-right corner") << QRect(760, -30, 80, 20) << screen << QRect(365, 0, 395, 230) << 174;
        QTest::newRow("bottom-left corner") << QRect(-20, 590, 80, 20) << screen << QRect(0, 360, 395, 230) << 174;
        // A corner combines both moves: x = 800 - 395 = 405 with the right edges lined up, and y =
        // 570 - 230 = 340 above the cell.
        QTest::newRow("bottom-right corner") << QRect(700, 570, 100, 30) << screen << QRect(405, 340, 395, 230) << 174;
        // The width is at least the cell's width, and so is the minimum width, which never drops
        // below kMinimumSize's 174. A 200-wide cell keeps the preferred width of 395 but raises
        // the minimum to 200.
        QTest::newRow("cell wider than the editor")
            << QRect(50, 100, 500, 20) << screen << QRect(50, 120, 500, 230) << 500;
        QTest::newRow("cell just above the minimum width")
            << QRect(50, 100, 200, 20) << screen << QRect(50, 120, 395, 230) << 200;
        // The 520-wide cell spans 300 to 820. Placing the editor to the left of the cell would
        // give x = -220, which is pushed to 0.
        QTest::newRow("wide cell across the right edge")
            << QRect(300, 100, 520, 20) << screen << QRect(0, 120, 520, 230) << 520;
        // Neither the width nor the height may exceed the screen. The 1000-wide cell is cut to
        // 800, and the 200-high screen cuts the height to 200 with y = 0.
        QTest::newRow("cell wider than the screen")
            << QRect(-100, 100, 1000, 20) << screen << QRect(0, 120, 800, 230) << 800;
        QTest::newRow("screen lower than the editor")
            << QRect(100, 100, 80, 20) << QRect(0, 0, 800, 200) << QRect(100, 0, 395, 200) << 174;
        // Edges are those of the given screen, not of 0,0: 1580 - 395 = 1185 on a screen from 800
        // to 1600, and a cell on the first screen is pushed to x = 800.
        QTest::newRow("second screen, right edge")
            << QRect(1500, 100, 80, 20) << QRect(800, 0, 800, 600) << QRect(1185, 120, 395, 230) << 174;
        QTest::newRow("second screen, cell on the first")
            << QRect(700, 100, 80, 20) << QRect(800, 0, 800, 600) << QRect(800, 120, 395, 230) << 174;
    }
    void placement()
    {
        QFETCH(QRect, cell);
        QFETCH(QRect, screen);
        QFETCH(QRect, expected);
        QFETCH(int, minimumWidth);
        const ZenqCellEditorPlacement placement = ZenqPlaceCellEditor(cell, kEditorSize, kMinimumSize, screen);
        QCOMPARE(placement.geometry, expected);
        QCOMPARE(placement.minimumWidth, minimumWidth);
        // Every expected rectangle must lie wholly on the screen it was placed against.
        QVERIFY(screen.contains(placement.geometry));
    }

    void editorOpensBelowTheCellOfTheGrid_data()
    {
        QTest::addColumn<int>("cellWidth");
        QTest::addColumn<int>("minimumWidth");
        QTest::addColumn<int>("width");
        QTest::newRow("narrow cell") << 60 << 174 << 395;
        QTest::newRow("wide cell") << 450 << 450 << 450;
    }
    // The cell is given in the grid's coordinates; the editor must open at the cell's bottom-left,
    // 30 + 18 = 48, mapped to global coordinates. A 60-wide cell keeps the minimum width at 174
    // and the width at 395; a 450-wide cell raises both to 450.
    void editorOpensBelowTheCellOfTheGrid()
    {
        QFETCH(int, cellWidth);
        QFETCH(int, minimumWidth);
        QFETCH(int, width);
        QWidget grid;
        grid.setGeometry(40, 60, 520, 300);
        QVERIFY(showActive(grid));
        const QRect cell(10, 30, cellWidth, 18);
        const auto form = TZenqMemoForm_Form::createCellEditor(&grid, cell, QStringLiteral("Ok"), 0, -1, {},
                                                               QStringLiteral("Cancel"));
        QCOMPARE(form->pos(), grid.mapToGlobal(QPoint(10, 48)));
        QCOMPARE(form->minimumWidth(), minimumWidth);
        QCOMPARE(form->width(), width);
        QCOMPARE(form->minimumHeight(), kMinimumSize.height());
        QVERIFY(form->windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    }

    // --- the text that goes in and comes back ---

    void textKeepsItsLineBreaks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("afterEnter");
        QTest::newRow("CR LF") << "a\r\nb"
                               << "a\r\nb\r\n";
        QTest::newRow("LF") << "a\nb"
                            << "a\nb\n";
        QTest::newRow("no break yet: CR LF") << "ab"
                                             << "ab\r\n";
        QTest::newRow("empty") << ""
                               << "\r\n";
        QTest::newRow("no-break space and tab survive")
            << QStringLiteral("a\u00a0\tb") << QStringLiteral("a\u00a0\tb\r\n");
    }
    void textKeepsItsLineBreaks()
    {
        QFETCH(QString, text);
        QFETCH(QString, afterEnter);
        // A caret index of size - 1 puts the caret after the last character, so Enter appends a
        // break. The break follows the style already in the text, CR LF or LF, and is CR LF when
        // the text has none yet.
        const auto form = cellEditor(text, 0, int(text.size()) - 1);
        QCOMPARE(form->text(), text);
        QTest::keyClick(form->memo(), Qt::Key_Return);
        QCOMPARE(form->text(), afterEnter);
        QCOMPARE(form->result(), int(QDialog::Rejected)); // a plain Enter does not close the editor
    }

    // The caret position names the character the caret follows. For example, 0 puts X after "a".
    // The value -1 means the start, and anything past the end means the end. An index that falls
    // on the CR of a CR LF puts the caret after the whole break.
    void caretFollowsTheTypedCharacter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("caretPosition");
        QTest::addColumn<QString>("afterTyping");
        QTest::newRow("not set: at the start") << "abc" << -1 << "Xabc";
        QTest::newRow("0: after the first character") << "abc" << 0 << "aXbc";
        QTest::newRow("last character: at the end") << "abc" << 2 << "abcX";
        QTest::newRow("beyond the text: at the end") << "abc" << 10 << "abcX";
        // In "a\r\nbc" index 3 is the "b", so X goes between "b" and "c".
        QTest::newRow("after a CR LF") << "a\r\nbc" << 3 << "a\r\nbXc";
        QTest::newRow("between CR and LF: after the break") << "a\r\nb" << 1 << "a\r\nXb";
    }
    void caretFollowsTheTypedCharacter()
    {
        QFETCH(QString, text);
        QFETCH(int, caretPosition);
        QFETCH(QString, afterTyping);
        const auto form = cellEditor(text, 0, caretPosition);
        QTest::keyClicks(form->memo(), QStringLiteral("X"));
        QCOMPARE(form->text(), afterTyping);
    }

    // A line break counts as the two characters of CR LF. Pasting "\nc" after "ab" with a limit of
    // 3 leaves room for only one character, so nothing is inserted. With a limit of 4 the break
    // fits, is stored as "\r\n", and the "c" is cut off.
    void maximumLength_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxLength");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("composed");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("tooLong");
        QTest::newRow("no limit") << "abc" << 0 << "def"
                                  << ""
                                  << ""
                                  << "abcdef" << false;
        QTest::newRow("typing up to the limit") << "ab" << 3 << "cd"
                                                << ""
                                                << ""
                                                << "abc" << false;
        QTest::newRow("typing at the limit is refused") << "abc" << 3 << "d"
                                                        << ""
                                                        << ""
                                                        << "abc" << false;
        QTest::newRow("a paste is cut at the limit") << "ab" << 5 << ""
                                                     << "cdefg"
                                                     << ""
                                                     << "abcde" << false;
        QTest::newRow("a line break counts two") << "ab" << 3 << ""
                                                 << "\nc"
                                                 << ""
                                                 << "ab" << false;
        QTest::newRow("a line break that fits") << "ab" << 4 << ""
                                                << "\nc"
                                                << ""
                                                << "ab\r\n"
                                                << false;
        QTest::newRow("an input method's text is cut") << "ab" << 3 << ""
                                                       << ""
                                                       << "cd"
                                                       << "abc" << false;
        // A text that is already longer than the limit is kept whole and flagged too long, and
        // after that no typing, paste or input-method text may make it grow.
        QTest::newRow("a longer text is kept whole") << "abcdef" << 3 << ""
                                                     << ""
                                                     << ""
                                                     << "abcdef" << true;
        QTest::newRow("a longer text does not grow") << "abcdef" << 3 << "g"
                                                     << "xy"
                                                     << "z"
                                                     << "abcdef" << true;
    }
    // The edits are applied in a fixed order: keys, then the paste, then an input-method commit.
    // The OK button and the LabelLength notice must both follow isTooLong. isVisibleTo is used
    // because the form is never shown.
    void maximumLength()
    {
        QFETCH(QString, text);
        QFETCH(int, maxLength);
        QFETCH(QString, typed);
        QFETCH(QString, pasted);
        QFETCH(QString, composed);
        QFETCH(QString, expected);
        QFETCH(bool, tooLong);
        const auto form = cellEditor(text, maxLength, int(text.size()) - 1);
        QTest::keyClicks(form->memo(), typed);
        if (!pasted.isEmpty())
            paste(form->memo(), pasted);
        if (!composed.isEmpty()) {
            // An input method hands over finished text as a commit string, which bypasses key
            // events, so the limit must also cut text that arrives this way.
            QInputMethodEvent event;
            event.setCommitString(composed);
            QApplication::sendEvent(form->memo(), &event);
        }
        QCOMPARE(form->text(), expected);
        QCOMPARE(form->isTooLong(), tooLong);
        QCOMPARE(button(*form, "BtOk")->isEnabled(), !tooLong);
        QCOMPARE(form->findChild<QLabel *>(QStringLiteral("LabelLength"))->isVisibleTo(form.get()), tooLong);
    }

    // The pasted "cdef" is cut to "c" at the limit of 3, and a single undo must take away the
    // whole cut paste, returning to "ab".
    void cutPasteIsUndoneInOneStep()
    {
        const auto form = cellEditor(QStringLiteral("ab"), 3, 1);
        paste(form->memo(), QStringLiteral("cdef"));
        QCOMPARE(form->text(), QStringLiteral("abc"));
        form->memo()->undo();
        QCOMPARE(form->text(), QStringLiteral("ab"));
    }

    // The caret at 5 follows "f". Ctrl+Enter must not close the editor while "abcdef" is over the
    // limit of 4; two backspaces give "abcd", and only then do the OK button and Ctrl+Enter work,
    // with cellEditorResult giving the shortened text.
    void tooLongTextIsConfirmedOnlyOnceShortened()
    {
        const auto form = cellEditor(QStringLiteral("abcdef"), 4, 5);
        QVERIFY(showActive(*form));
        QTest::keyClick(form->memo(), Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(form->isVisible());
        QTest::keyClick(form->memo(), Qt::Key_Backspace);
        QTest::keyClick(form->memo(), Qt::Key_Backspace);
        QVERIFY(button(*form, "BtOk")->isEnabled());
        QTest::keyClick(form->memo(), Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(!form->isVisible());
        QString text;
        QVERIFY(form->cellEditorResult(text));
        QCOMPARE(text, QStringLiteral("abcd"));
    }

    // --- how the cell editor closes (through the entry point) ---

    void closing_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("cancelCaption");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<QString>("text");
        QTest::newRow("Ctrl+Enter confirms") << "ctrl+enter"
                                             << "Cancel" << true << "abX";
        QTest::newRow("Ctrl+keypad Enter confirms") << "ctrl+keypad enter"
                                                    << "Cancel" << true << "abX";
        QTest::newRow("OK button confirms") << "ok"
                                            << "Cancel" << true << "abX";
        QTest::newRow("Esc cancels") << "esc"
                                     << "Cancel" << false << "ab";
        QTest::newRow("Esc on a button cancels") << "ctrl+tab, esc"
                                                 << "Cancel" << false << "ab";
        QTest::newRow("Cancel button cancels") << "cancel"
                                               << "Cancel" << false << "ab";
        QTest::newRow("without a cancel caption nothing is confirmed") << "ok"
                                                                       << "" << false << "ab";
    }
    // EditTextInDialog returns whether the edit was confirmed and writes the text back only then.
    // The typed X follows "b" because the caret is 1, giving "abX"; every cancelling path leaves
    // "ab". With an empty cancel caption even OK returns false and leaves the text alone.
    void closing()
    {
        QFETCH(QString, action);
        QFETCH(QString, cancelCaption);
        QFETCH(bool, confirmed);
        QFETCH(QString, text);
        bool closedByAction = false;
        ModalRunnerScope runner([&](QDialog &dialog) {
            auto &form = static_cast<TZenqMemoForm_Form &>(dialog);
            QVERIFY(showActive(form));
            QTest::keyClicks(form.memo(), QStringLiteral("X"));
            if (action == QLatin1String("ctrl+enter"))
                QTest::keyClick(form.memo(), Qt::Key_Return, Qt::ControlModifier);
            else if (action == QLatin1String("ctrl+keypad enter"))
                QTest::keyClick(form.memo(), Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
            else if (action == QLatin1String("esc"))
                QTest::keyClick(form.memo(), Qt::Key_Escape);
            else if (action == QLatin1String("ctrl+tab, esc")) {
                // Ctrl+Tab moves focus from the memo to the OK button, as ctrlTabCyclesFocus
                // shows, so this Esc reaches a button rather than the memo.
                QTest::keyClick(form.memo(), Qt::Key_Tab, Qt::ControlModifier);
                QTest::keyClick(form.focusWidget(), Qt::Key_Escape);
            } else
                QTest::mouseClick(button(form, action == QLatin1String("ok") ? "BtOk" : "BtCancel"), Qt::LeftButton);
            closedByAction = !form.isVisible();
            // Rejecting lets the modal call return when the action failed to close the form;
            // closedByAction still records that failure.
            if (!closedByAction)
                form.reject();
        });
        QString edited = QStringLiteral("ab");
        QCOMPARE(EditTextInDialog(nullptr, QRect(10, 10, 50, 20), QStringLiteral("Ok"), 0, 1, edited, cancelCaption),
                 confirmed);
        QVERIFY(closedByAction);
        QCOMPARE(edited, text);
    }

    void ctrlTabCyclesFocus_data()
    {
        QTest::addColumn<QString>("cancelCaption");
        QTest::addColumn<bool>("backward");
        QTest::addColumn<QStringList>("focusOrder");
        QTest::newRow("forward") << "Cancel" << false << QStringList { "BtOk", "BtCancel", "Memo", "BtOk" };
        QTest::newRow("backward") << "Cancel" << true << QStringList { "BtCancel", "BtOk", "Memo", "BtCancel" };
        QTest::newRow("hidden Cancel is passed over") << "" << false << QStringList { "BtOk", "Memo", "BtOk" };
    }
    // Ctrl+Tab and Ctrl+Shift+Tab cycle focus among the memo and the visible buttons and wrap
    // around; a Cancel button hidden by an empty caption is skipped. The Tab key itself must never
    // reach the text.
    void ctrlTabCyclesFocus()
    {
        QFETCH(QString, cancelCaption);
        QFETCH(bool, backward);
        QFETCH(QStringList, focusOrder);
        const auto form = cellEditor(QStringLiteral("ab"), 0, 1, cancelCaption);
        QVERIFY(showActive(*form));
        QCOMPARE(QApplication::focusWidget(), form->memo());
        const Qt::KeyboardModifiers modifiers =
            backward ? Qt::ControlModifier | Qt::ShiftModifier : Qt::ControlModifier;
        QStringList seen;
        for (qsizetype i = 0; i < focusOrder.size(); ++i) {
            // Qt delivers Shift+Tab as Key_Backtab, so the backward row sends that key. Each key
            // goes to whatever holds the focus at that moment.
            QTest::keyClick(QApplication::focusWidget(), backward ? Qt::Key_Backtab : Qt::Key_Tab, modifiers);
            seen << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(seen, focusOrder);
        QCOMPARE(form->text(), QStringLiteral("ab")); // the key was swallowed, not typed
        QVERIFY(form->isVisible());
    }

    // Without Ctrl, Tab is text. The caret at 1 follows "b", so the tab is appended and the focus
    // stays in the memo.
    void plainTabTypesATab()
    {
        const auto form = cellEditor(QStringLiteral("ab"), 0, 1);
        QVERIFY(showActive(*form));
        QTest::keyClick(form->memo(), Qt::Key_Tab);
        QCOMPARE(form->text(), QStringLiteral("ab\t"));
        QCOMPARE(QApplication::focusWidget(), form->memo());
    }

    // --- the text dialog ---

    void textDialogShowsTheTextReadOnly_data()
    {
        QTest::addColumn<bool>("hideCaret");
        QTest::newRow("caret visible") << false;
        QTest::newRow("caret hidden") << true;
    }
    // The text dialog has a frame, shows "Ok" as the LabelOk link instead of the two buttons, and
    // keeps a vertical scroll bar always on. Its memo is read-only, so typing and Enter neither
    // change the text nor close the dialog. The pointing-hand cursor over the text matches the
    // click-to-close behavior.
    void textDialogShowsTheTextReadOnly()
    {
        QFETCH(bool, hideCaret);
        const auto form = scriptHelp(hideCaret);
        QVERIFY(showActive(*form));
        QCOMPARE(form->windowTitle(), QStringLiteral("Script - Help: Example"));
        QCOMPARE(form->size(), QSize(300, 350));
        QVERIFY(!form->windowFlags().testFlag(Qt::FramelessWindowHint));
        const auto *link = form->findChild<QLabel *>(QStringLiteral("LabelOk"));
        QVERIFY(link->isVisible());
        QCOMPARE(link->text(), QStringLiteral("Ok"));
        QVERIFY(!button(*form, "BtOk")->isVisible());
        QVERIFY(!button(*form, "BtCancel")->isVisible());
        QVERIFY(form->memo()->isReadOnly());
        QCOMPARE(form->memo()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(form->memo()->cursorWidth() == 0, hideCaret);
        QTest::mouseMove(form->memo()->viewport(), QPoint(20, 10));
        QCOMPARE(form->memo()->viewport()->cursor().shape(), Qt::PointingHandCursor);
        QTest::keyClicks(form->memo(), QStringLiteral("typed"));
        QTest::keyClick(form->memo(), Qt::Key_Return);
        QCOMPARE(form->text(), QStringLiteral("Line 1\r\nLine 2\r\n"));
        QVERIFY(form->isVisible());
    }

    void textDialogClosesOnAClick_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("closes");
        QTest::newRow("text") << "text" << true;
        QTest::newRow("bottom panel") << "panel" << true;
        QTest::newRow("link") << "link" << true;
        QTest::newRow("left margin of the window") << "window" << true;
        QTest::newRow("scroll bar scrolls instead") << "scroll bar" << false;
    }
    // A click on the text, the bottom panel, the link or the window's own margin closes the dialog
    // as Accepted; a click on the scroll bar must only scroll.
    void textDialogClosesOnAClick()
    {
        QFETCH(QString, target);
        QFETCH(bool, closes);
        const auto form = scriptHelp();
        QVERIFY(showActive(*form));
        QWidget *widget = form.get();
        QPoint where(5, 5);
        if (target == QLatin1String("text"))
            widget = form->memo()->viewport();
        else if (target == QLatin1String("panel"))
            widget = form->findChild<QWidget *>(QStringLiteral("Panel1"));
        else if (target == QLatin1String("link"))
            widget = form->findChild<QWidget *>(QStringLiteral("LabelOk"));
        else if (target == QLatin1String("scroll bar"))
            widget = form->memo()->verticalScrollBar();
        // The "window" row keeps the point 5,5 on the form itself, which falls in its left margin;
        // the other rows click the middle of their widget.
        if (target != QLatin1String("window"))
            where = widget->rect().center();
        QTest::mouseClick(widget, Qt::LeftButton, {}, where);
        QCOMPARE(!form->isVisible(), closes);
        if (closes)
            QCOMPARE(form->result(), int(QDialog::Accepted));
    }

    // --- fonts ---

    void dialogFontIsThePlatformsDialogFontAt8Points_data()
    {
        QTest::addColumn<bool>("textDialog");
        QTest::newRow("cell editor") << false;
        QTest::newRow("text dialog") << true;
    }
    // The expected family is "MS Shell Dlg 2" where it is installed and otherwise the platform's
    // general font. It holds at 8 points for the form, the memo and both buttons, whether or not
    // those buttons are shown. The link label is smaller and underlined.
    void dialogFontIsThePlatformsDialogFontAt8Points()
    {
        QFETCH(bool, textDialog);
        const QString dialogFace = QStringLiteral("MS Shell Dlg 2");
        const QString family = QFontDatabase::families().contains(dialogFace, Qt::CaseInsensitive)
            ? dialogFace
            : QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
        // The tab in the cell editor's text gives the tab-stop check something to measure.
        const auto form = textDialog ? scriptHelp() : cellEditor(QStringLiteral("a\tb"));
        for (const QWidget *widget :
             { static_cast<const QWidget *>(form.get()), static_cast<const QWidget *>(form->memo()),
               static_cast<const QWidget *>(button(*form, "BtOk")),
               static_cast<const QWidget *>(button(*form, "BtCancel")) }) {
            QCOMPARE(widget->font().family(), family);
            QCOMPARE(widget->font().pointSize(), 8);
        }
        const QFont link = form->findChild<QLabel *>(QStringLiteral("LabelOk"))->font();
        QCOMPARE(link.family(), family);
        QVERIFY(link.pointSize() < 8);
        QVERIFY(link.underline());
        // Tab stops follow the font the memo ends up with, not the one it was created with.
        QCOMPARE(form->memo()->tabStopDistance(), QFontMetricsF(form->memo()->font()).averageCharWidth() * 8);
    }

    // A text dialog's memo in the dialog's font or in the fixed-pitch one, at the same size either way,
    // with tab stops measured in that font.
    void textDialogMemoFont_data()
    {
        QTest::addColumn<MemoFont>("memoFont");
        QTest::addColumn<bool>("fixedPitch");
        QTest::newRow("dialog") << MemoFont::Dialog << false;
        QTest::newRow("fixed pitch") << MemoFont::FixedPitch << true;
    }
    void textDialogMemoFont()
    {
        QFETCH(MemoFont, memoFont);
        QFETCH(bool, fixedPitch);
        // The default text dialog serves only as the size reference for the memo's font.
        const auto dialog = scriptHelp();
        const auto form = TZenqMemoForm_Form::createTextDialog(
            QStringLiteral("Script - Help: Example"), QStringLiteral("Ok"),
            QStringLiteral("Action\t =  OpenAndClose;\r\n"), false, 300, 350, ScrollStyle::ssVertical, memoFont);
        const QFont font = form->memo()->font();
        // Measured, as the resolved family may not declare its pitch.
        const QFontMetricsF metrics(font);
        // Four narrow and four wide letters have equal advances only in a fixed-pitch font.
        QCOMPARE(metrics.horizontalAdvance(QStringLiteral("iiii")) == metrics.horizontalAdvance(QStringLiteral("WWWW")),
                 fixedPitch);
        QCOMPARE(font.pointSizeF(), dialog->memo()->font().pointSizeF());
        // The tab stop is eight average character widths of the memo's own font, so it differs
        // between the two rows.
        QCOMPARE(form->memo()->tabStopDistance(), QFontMetricsF(font).averageCharWidth() * 8);
    }

    // While a text dialog is open, openTextDialog() returns it. If another window takes the front
    // within the first half second, the dialog must come back to the front, here allowed up to 2
    // seconds. Once the dialog is closed, openTextDialog() must return null.
    void textDialogComesToTheFrontAfterHalfASecond()
    {
        QWidget other;
        other.setGeometry(0, 0, 200, 100);
        bool wasBehind = false;
        bool cameToFront = false;
        ModalRunnerScope runner([&](QDialog &dialog) {
            QCOMPARE(TZenqMemoForm_Form::openTextDialog(), &dialog);
            QVERIFY(showActive(dialog));
            QVERIFY(showActive(other)); // another window takes the front before the half second is over
            wasBehind = !dialog.isActiveWindow();
            cameToFront = QTest::qWaitFor([&] { return dialog.isActiveWindow(); }, 2000);
            // A click on the text closes the dialog, which lets ShowTextDialog return.
            QTest::mouseClick(static_cast<TZenqMemoForm_Form &>(dialog).memo()->viewport(), Qt::LeftButton);
        });
        ShowTextDialog(QStringLiteral("Script - Help: Example"), QStringLiteral("Ok"), QStringLiteral("text"), false,
                       300, 350);
        QVERIFY(wasBehind);
        QVERIFY(cameToFront);
        QCOMPARE(TZenqMemoForm_Form::openTextDialog(), nullptr);
    }

    void cellEditorStaysWhereTheUserPutsIt()
    {
        // Only a text dialog is brought to the front; an editor behind another window stays there.
        QWidget other;
        other.setGeometry(0, 0, 200, 100);
        const auto form = cellEditor(QStringLiteral("ab"));
        QVERIFY(showActive(*form));
        QVERIFY(showActive(other));
        // The timer's handler is called directly rather than waited for; for a cell editor it must
        // leave the other window active.
        form->Timer1Timer();
        QVERIFY(other.isActiveWindow());
    }
};

ZENQ_TEST_CLASS(MemoDialogTest);
#include "MemoDialogTest.moc"
