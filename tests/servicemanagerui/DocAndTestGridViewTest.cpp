// The samples and tests grids on the offscreen platform: what the cell editor opens with and what it
// stores, the keys that keep their meaning, double-clicks, the confirmation before a delete, new rows,
// and the column layout in the settings.
#include "../servicemanager/DocAndTestTestSupport.h"
#include "../servicemanager/ServiceManagerTestSupport.h"
#include "dialogs/DialogTestSupport.h"
#include "support/ScriptedUserInterface.h"
#include "support/TestMain.h"

#include "dialogs/ZenqMemoForm.h"
#include "framework/ZenqRegistry.h"
#include "servicemanager/widgets/DocAndTestGridView.h"

#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>

using zenqtest::ModalRunnerScope;
using zenqtest::showActive;

// Lets DocAndTestTable serve as a QTest data column, which QFETCH needs.
Q_DECLARE_METATYPE(DocAndTestTable)

namespace {

// Service name every grid test uses; it contains an apostrophe.
const QString obrien = QStringLiteral("O'Brien");

// What the cell editor showed each time it opened; it answers OK or Cancel as told.
struct EditorRecorder
{
    // Counts openings; the fields below keep what the last opening saw.
    int opened = 0;
    QString text;
    // Plain text up to the caret; for stored "ab\r\ncd" with x typed after the break it is
    // "ab\nx", since the memo's plain text has LF only.
    QString beforeCaret;
    QString okCaption;
    QString cancelCaption;
    Qt::ScrollBarPolicy verticalScrollBar = Qt::ScrollBarAsNeeded;
    QPoint position;
    // true clicks Ok, false rejects the form, the Cancel path.
    bool confirm = true;

    // Every modal dialog shown while the returned scope lives is taken as the cell editor,
    // recorded and answered at once; the tests keep the scope in a local named runner for that
    // time.
    ModalRunnerScope install()
    {
        return ModalRunnerScope([this](QDialog &dialog) {
            // The static_cast relies on the memo form being the only modal dialog opened while the
            // recorder is installed.
            auto &form = static_cast<TZenqMemoForm_Form &>(dialog);
            ++opened;
            text = form.text();
            beforeCaret = form.memo()->toPlainText().left(form.memo()->textCursor().position());
            // Captions are read from the buttons found by object name, BtOk and BtCancel, the same
            // BtOk the confirming answer clicks.
            okCaption = form.findChild<QPushButton *>(QStringLiteral("BtOk"))->text();
            cancelCaption = form.findChild<QPushButton *>(QStringLiteral("BtCancel"))->text();
            verticalScrollBar = form.memo()->verticalScrollBarPolicy();
            position = form.pos();
            if (confirm)
                form.findChild<QPushButton *>(QStringLiteral("BtOk"))->click();
            else
                form.reject();
        });
    }
};

// Finds a cell by field name through the model, so tests do not depend on column positions, which
// hidden template columns and saved layouts change.
QModelIndex cell(const DocAndTestGridView &view, int row, const QString &field)
{
    return view.tableModel().index(row, view.tableModel().columnOf(field));
}

// Walks the header in visual order, maps each position to its model column and skips hidden ones;
// names are upper-cased so the model's case does not matter. After OUTPUTSAMPLE_ is moved to
// SAMPLENAME_'s place, OUTPUTSAMPLE_ comes first.
QStringList visibleFieldsInOrder(const DocAndTestGridView &view)
{
    QStringList fields;
    const QHeaderView *titles = view.horizontalHeader();
    for (int visual = 0; visual < titles->count(); ++visual) {
        const int logical = titles->logicalIndex(visual);
        if (!titles->isSectionHidden(logical))
            fields << view.tableModel().fieldName(logical).toUpper();
    }
    return fields;
}

} // namespace

// init gives each test a fresh scripted user interface that records message texts and gives
// scripted answers; cleanup destroys it.
class DocAndTestGridViewTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<ScopedScriptedUserInterface> ui;

    // A samples grid of O'Brien with the samples "a" (comment `comment`) and "b", shown and focused.
    std::unique_ptr<DocAndTestGridView> samplesGrid(DocAndTestDatabase &db,
                                                    const QString &comment = QStringLiteral("abcd"))
    {
        db.addSample(obrien, QStringLiteral("a"), comment);
        db.addSample(obrien, QStringLiteral("b"), QStringLiteral("comment b"));
        auto view = std::make_unique<DocAndTestGridView>(DocAndTestTable::XMLBehaviour);
        // The object name selects the stored values: layoutRoundTrip finds the window layout under
        // DBGridXMLBehaviour and the user layout under #DBGridXMLBehaviour.
        view->setObjectName(QStringLiteral("DBGridXMLBehaviour"));
        view->setGeometry(50, 50, 700, 300);
        // An empty pointer reports failure, which every caller checks with QVERIFY(view).
        if (!view->tableModel().open(db.database(), obrien) || !showActive(*view))
            return {};
        // Tests start in row 0's comment column, the comment of sample "a".
        view->setCurrentIndex(cell(*view, 0, QStringLiteral("COMMENT_")));
        return view;
    }

private Q_SLOTS:
    void init()
    {
        ui = std::make_unique<ScopedScriptedUserInterface>();
        // Removing the settings file keeps settings written by one test out of the next.
        QFile::remove(ZenqSettingsFileName());
    }
    void cleanup() { ui.reset(); }

    // --- the cell editor ---

    void keysOpenTheEditorWithTheTypedCharacterAtTheCaret_data()
    {
        // stored is the comment of sample "a"; inPlace opens the F2 line editor first; opened and
        // beforeCaret are the cell editor's text and the part before its caret.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("inPlace");
        QTest::addColumn<int>("selectionStart"); // -1: as F2 left it (all selected)
        QTest::addColumn<int>("selectionLength");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QString>("opened");
        QTest::addColumn<QString>("beforeCaret");
        const int none = Qt::NoModifier;
        // Worked example: selecting 1..2 of "abcd" marks "bc"; x replaces it, giving "axd" with
        // the caret after x, so beforeCaret is "ax".
        QTest::newRow("x over the selected bc") << "abcd" << true << 1 << 2 << int(Qt::Key_X) << none << true << "axd"
                                                << "ax";
        QTest::newRow("x at the end") << "abcd" << true << 4 << 0 << int(Qt::Key_X) << none << true << "abcdx"
                                      << "abcdx";
        // With start -1 the test leaves F2's selection of the whole text, so x replaces all of it.
        QTest::newRow("x over what F2 selected") << "abcd" << true << -1 << 0 << int(Qt::Key_X) << none << true << "x"
                                                 << "x";
        // Typed straight into the grid, the character goes before the stored text and the caret
        // after it.
        QTest::newRow("x without in-place editor: before the text, caret behind it")
            << "abcd" << false << 0 << 0 << int(Qt::Key_X) << none << true << "xabcd"
            << "x";
        // The in-place line shows "abcd" without the break; display position 2 maps past the
        // hidden CRLF, so x lands at stored index 4, giving "ab\r\nxcd".
        QTest::newRow("x behind a line break that the cell does not show")
            << "ab\r\ncd" << true << 2 << 0 << int(Qt::Key_X) << none << true << "ab\r\nxcd"
            << "ab\nx";
        // Display selection 1..2 covers "b", the hidden CRLF and "c"; all four stored characters
        // are replaced, leaving "axd".
        QTest::newRow("x over a selection across a line break")
            << "ab\r\ncd" << true << 1 << 2 << int(Qt::Key_X) << none << true << "axd"
            << "ax";
        // Backspace opens the editor without typing anything, caret at the start.
        QTest::newRow("Backspace: text unchanged")
            << "abcd" << false << 0 << 0 << int(Qt::Key_Backspace) << none << true << "abcd"
            << "";
        // From the in-place editor the caret keeps position 3, so beforeCaret is "abc".
        QTest::newRow("Backspace in the in-place editor: caret stays")
            << "abcd" << true << 3 << 0 << int(Qt::Key_Backspace) << none << true << "abcd"
            << "abc";
        QTest::newRow("Ctrl+V: no typed character")
            << "abcd" << false << 0 << 0 << int(Qt::Key_V) << int(Qt::ControlModifier) << true << "abcd"
            << "";
        // The editor still shows the edit, but Cancel keeps "abcd" stored.
        QTest::newRow("cancelled: nothing stored")
            << "abcd" << true << 1 << 2 << int(Qt::Key_X) << none << false << "axd"
            << "ax";
    }
    void keysOpenTheEditorWithTheTypedCharacterAtTheCaret()
    {
        QFETCH(QString, stored);
        QFETCH(bool, inPlace);
        QFETCH(int, selectionStart);
        QFETCH(int, selectionLength);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, confirm);
        QFETCH(QString, opened);
        QFETCH(QString, beforeCaret);
        ZENQ_FRESH_DEMO(demo);
        ZENQ_DOC_AND_TEST_DATABASE(db);
        const auto view = samplesGrid(db, stored);
        QVERIFY(view);
        EditorRecorder editor;
        editor.confirm = confirm;
        const auto runner = editor.install();

        QWidget *target = view.get();
        if (inPlace) {
            QTest::keyClick(view.get(), Qt::Key_F2);
            QLineEdit *line = view->inPlaceEditor();
            QVERIFY(line);
            // The in-place line shows the display form and is read-only, so the key reaches the
            // cell editor instead of changing the line.
            QCOMPARE(line->text(), ZenqGridDisplayText(stored));
            QVERIFY(line->isReadOnly());
            // Either a selection or a bare caret position is set; start -1 leaves F2's own
            // selection.
            if (selectionStart >= 0 && selectionLength > 0)
                line->setSelection(selectionStart, selectionLength);
            else if (selectionStart >= 0)
                line->setCursorPosition(selectionStart);
            target = line;
        }
        // F2 alone must not open the editor; the one key click afterwards must open it exactly
        // once.
        QCOMPARE(editor.opened, 0);
        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(editor.opened, 1);
        QCOMPARE(editor.text, opened);
        QCOMPARE(editor.beforeCaret, beforeCaret);
        // The in-place editor is gone once the cell editor has opened.
        QVERIFY(!view->inPlaceEditor());

        // Confirmed text must reach both the database and the model, cancelled text neither, and
        // neither path adds or drops a sample.
        const QString expected = confirm ? opened : stored;
        QCOMPARE(db.sampleField(obrien, QStringLiteral("a"), QStringLiteral("COMMENT_")).toString(), expected);
        QCOMPARE(view->tableModel().storedText(0, view->currentIndex().column()), expected);
        QCOMPARE(db.names(QStringLiteral("D_XMLBEHAVIOUR"), obrien), (QStringList { "a", "b" }));
    }

    void editorOpensBelowTheCellOnADoubleClick()
    {
        ZENQ_FRESH_DEMO(demo);
        ZENQ_DOC_AND_TEST_DATABASE(db);
        const auto view = samplesGrid(db, QStringLiteral("line 1\r\nline 2"));
        QVERIFY(view);
        EditorRecorder editor;
        editor.confirm = false;
        const auto runner = editor.install();
        // Row 1's name cell is not current before the double-click, so the check below also shows
        // the click moving the current cell.
        const QModelIndex target = cell(*view, 1, QStringLiteral("SAMPLENAME_"));
        const QRect rect = view->visualRect(target);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, rect.center());
        QCOMPARE(editor.opened, 1);
        QCOMPARE(view->currentIndex(), target);
        QCOMPARE(editor.text, QStringLiteral("b"));
        QCOMPARE(editor.beforeCaret, QString()); // no caret given: at the start
        QCOMPARE(editor.okCaption, QStringLiteral("Ok"));
        QCOMPARE(editor.cancelCaption, QStringLiteral("Cancel"));
        QCOMPARE(editor.verticalScrollBar, Qt::ScrollBarAlwaysOn);
        // QRect::bottom() is top+height-1, so top+height is the first pixel below the cell: the
        // editor's top-left sits just under the cell's left edge.
        QCOMPARE(editor.position, view->viewport()->mapToGlobal(QPoint(rect.left(), rect.top() + rect.height())));

        // A memo cell opens with its stored lines.
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {},
                           view->visualRect(cell(*view, 0, QStringLiteral("COMMENT_"))).center());
        QCOMPARE(editor.text, QStringLiteral("line 1\r\nline 2"));
    }

    void doubleClickOpensOnlyOnDataCells_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("opened");
        QTest::newRow("data cell") << "cell" << 1;
        QTest::newRow("column title") << "title" << 0;
        QTest::newRow("row indicator") << "indicator" << 0;
        QTest::newRow("empty space below the rows") << "below" << 0;
    }
    void doubleClickOpensOnlyOnDataCells()
    {
        QFETCH(QString, target);
        QFETCH(int, opened);
        ZENQ_FRESH_DEMO(demo);
        ZENQ_DOC_AND_TEST_DATABASE(db);
        const auto view = samplesGrid(db);
        QVERIFY(view);
        EditorRecorder editor;
        editor.confirm = false;
        const auto runner = editor.install();
        const QModelIndex comment = cell(*view, 0, QStringLiteral("COMMENT_"));
        QWidget *widget = view->viewport();
        QPoint where = view->visualRect(comment).center();
        // Each target sends the double-click to the widget under that spot: the horizontal
        // header's viewport 20 pixels into the comment title, the vertical header's viewport
        // beside row 0, or the grid's viewport near its bottom.
        if (target == QLatin1String("title")) {
            widget = view->horizontalHeader()->viewport();
            where = QPoint(view->horizontalHeader()->sectionViewportPosition(comment.column()) + 20, 5);
        } else if (target == QLatin1String("indicator")) {
            widget = view->verticalHeader()->viewport();
            where = QPoint(5, view->verticalHeader()->sectionViewportPosition(0) + 5);
        } else if (target == QLatin1String("below")) {
            where = QPoint(where.x(), view->viewport()->height() - 5);
            // Two rows leave the bottom of the 300-pixel grid empty; the check makes sure the
            // click really misses every row.
            QVERIFY(!view->indexAt(where).isValid());
        }
        QTest::mouseDClick(widget, Qt::LeftButton, {}, where);
        QCOMPARE(editor.opened, opened);
    }

    void keysThatKeepTheirMeaningInTheGrid_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("field");
        // Visible order is SAMPLENAME_, COMMENT_, INPUTSAMPLE_, OUTPUTSAMPLE_, starting in row 0's
        // COMMENT_; Ctrl+Tab and Ctrl+Shift+Tab step one visible column either way.
        const int none = Qt::NoModifier;
        // Tab itself leaves the grid for the window's next control (ServiceManagerKeysTest).
        QTest::newRow("Ctrl+Tab: next visible column")
            << int(Qt::Key_Tab) << int(Qt::ControlModifier) << 0 << "INPUTSAMPLE_";
        QTest::newRow("Ctrl+Shift+Tab: previous column")
            << int(Qt::Key_Backtab) << int(Qt::ControlModifier | Qt::ShiftModifier) << 0 << "SAMPLENAME_";
        QTest::newRow("Right: over the hidden templates") << int(Qt::Key_Right) << none << 0 << "INPUTSAMPLE_";
        QTest::newRow("Left") << int(Qt::Key_Left) << none << 0 << "SAMPLENAME_";
        QTest::newRow("Down") << int(Qt::Key_Down) << none << 1 << "COMMENT_";
        // Home and End go to the first and last visible columns; with two rows Page Down reaches
        // row 1.
        QTest::newRow("Home") << int(Qt::Key_Home) << none << 0 << "SAMPLENAME_";
        QTest::newRow("End") << int(Qt::Key_End) << none << 0 << "OUTPUTSAMPLE_";
        QTest::newRow("Page Down") << int(Qt::Key_PageDown) << none << 1 << "COMMENT_";
        // Shift+Enter, Esc and a plain Delete leave the current cell as it was and open nothing.
        QTest::newRow("Shift+Enter") << int(Qt::Key_Return) << int(Qt::ShiftModifier) << 0 << "COMMENT_";
        QTest::newRow("Esc") << int(Qt::Key_Escape) << none << 0 << "COMMENT_";
        QTest::newRow("Delete without Ctrl") << int(Qt::Key_Delete) << none << 0 << "COMMENT_";
    }
    void keysThatKeepTheirMeaningInTheGrid()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, row);
        QFETCH(QString, field);
        ZENQ_FRESH_DEMO(demo);
        ZENQ_DOC_AND_TEST_DATABASE(db);
        const auto view = samplesGrid(db);
        QVERIFY(view);
        EditorRecorder editor;
        const auto runner = editor.install();
        // For each key: no editor, the expected cell, no message and the same two samples.
        QTest::keyClick(view.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(editor.opened, 0);
        QCOMPARE(view->currentIndex(), cell(*view, row, field));
        QCOMPARE((*ui)->messages, QStringList());
        QCOMPARE(db.names(QStringLiteral("D_XMLBEHAVIOUR"), obrien), (QStringList { "a", "b" }));
    }

    // A long text shows on one line in its cell; Enter opens it whole in the cell editor, as a double-click.
    void enterEditsALongTextCell_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("inPlace");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("opened");
        // COMMENT_ and INPUTSAMPLE_ count as long text and open the editor on Enter; SAMPLENAME_
        // does not, from the grid or from F2.
        QTest::newRow("comment") << "COMMENT_" << false << int(Qt::Key_Return) << 1;
        QTest::newRow("input sample, keypad Enter") << "INPUTSAMPLE_" << false << int(Qt::Key_Enter) << 1;
        QTest::newRow("comment, from the in-place editor") << "COMMENT_" << true << int(Qt::Key_Return) << 1;
        QTest::newRow("name: not long text") << "SAMPLENAME_" << false << int(Qt::Key_Return) << 0;
        QTest::newRow("name, from the in-place editor") << "SAMPLENAME_" << true << int(Qt::Key_Return) << 0;
    }
    void enterEditsALongTextCell()
    {
        QFETCH(QString, field);
        QFETCH(bool, inPlace);
        QFETCH(int, key);
        QFETCH(int, opened);
        ZENQ_FRESH_DEMO(demo);
        ZENQ_DOC_AND_TEST_DATABASE(db);
        const auto view = samplesGrid(db, QStringLiteral("line 1\r\nline 2"));
        QVERIFY(view);
        view->setCurrentIndex(cell(*view, 0, field));
        EditorRecorder editor;
        editor.confirm = false;
        const auto runner = editor.install();
        QWidget *target = view.get();
        if (inPlace) {
            QTest::keyClick(view.get(), Qt::Key_F2);
            QVERIFY(view->inPlaceEditor());
            target = view->inPlaceEditor();
        }
        // Key_Enter is the keypad key, so it is sent with KeypadModifier, as a real keypad press
        // is.
        QTest::keyClick(target, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        QCOMPARE(editor.opened, opened);
        if (opened)
            QCOMPARE(editor.text, view->tableModel().storedText(0, view->tableModel().columnOf(field)));
        // Enter leaves the current cell in place whether it opened the editor or not.
        QCOMPARE(view->currentIndex(), cell(*view, 0, field));
    }

    void failedWriteIsReportedAndChangesNothing()
    {
        ZENQ_FRESH_DEMO(demo);
        ZENQ_DOC_AND_TEST_DATABASE(db);
        const auto view = samplesGrid(db);
        QVERIFY(view);
        EditorRecorder editor;
        const auto runner = editor.install();
        // Renames "a" to "b", the name of the other sample: F2 selects the whole name, "b" replaces it.
        view->setCurrentIndex(cell(*view, 0, QStringLiteral("SAMPLENAME_")));
        QTest::keyClick(view.get(), Qt::Key_F2);
        QVERIFY(view->inPlaceEditor());
        QTest::keyClick(view->inPlaceEditor(), Qt::Key_B);
        QCOMPARE(editor.text, QStringLiteral("b"));
        // The duplicate name fails to store: one message is shown, the database keeps both names,
        // and the model's cell goes back to "a".
        QCOMPARE((*ui)->messages.size(), 1);
        QCOMPARE(db.names(QStringLiteral("D_XMLBEHAVIOUR"), obrien), (QStringList { "a", "b" }));
        QCOMPARE(view->tableModel().storedText(0, view->currentIndex().column()), QStringLiteral("a"));
    }

    void nothingOpensWithoutAService()
    {
        ZENQ_FRESH_DEMO(demo);
        ZENQ_DOC_AND_TEST_DATABASE(db);
        const auto view = samplesGrid(db);
        QVERIFY(view);
        EditorRecorder editor;
        const auto runner = editor.install();
        // An empty service name makes EditCellInDialog refuse at once, returning false without
        // opening the editor.
        QVERIFY(!view->EditCellInDialog(QString(), 0, -1, QLatin1Char('x')));
        QCOMPARE(editor.opened, 0);
        // After close the grid has no service either, so a typed key opens nothing.
        view->tableModel().close();
        QTest::keyClick(view.get(), Qt::Key_X);
        QCOMPARE(editor.opened, 0);
    }

    // --- deleting ---

    void deleteAsksFirst_data()
    {
        // hookRows are the rows passed to beforeDelete; remaining is what the database holds
        // afterwards.
        QTest::addColumn<DocAndTestTable>("table");
        QTest::addColumn<bool>("withHook");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QList<int>>("hookRows");
        QTest::addColumn<QStringList>("remaining");
        const int ok = int(JMessageResult::Ok), cancel = int(JMessageResult::Cancel);
        // With a beforeDelete hook the grid leaves the deleting to it: the hook gets row 1 and,
        // deleting nothing here, leaves both records and both rows.
        QTest::newRow("samples, OK: the hook deletes")
            << DocAndTestTable::XMLBehaviour << true << ok << QList<int> { 1 } << QStringList { "a", "b" };
        QTest::newRow("samples, Cancel: nothing")
            << DocAndTestTable::XMLBehaviour << true << cancel << QList<int> {} << QStringList { "a", "b" };
        // Without a hook the grid deletes record "b" itself on OK.
        QTest::newRow("tests, OK: the grid deletes")
            << DocAndTestTable::Tests << false << ok << QList<int> {} << QStringList { "a" };
        QTest::newRow("tests, Cancel: nothing")
            << DocAndTestTable::Tests << false << cancel << QList<int> {} << QStringList { "a", "b" };
    }
    void deleteAsksFirst()
    {
        QFETCH(DocAndTestTable, table);
        QFETCH(bool, withHook);
        QFETCH(int, answer);
        QFETCH(QList<int>, hookRows);
        QFETCH(QStringList, remaining);
        ZENQ_FRESH_DEMO(demo);
        ZENQ_DOC_AND_TEST_DATABASE(db);
        const bool samples = table == DocAndTestTable::XMLBehaviour;
        const QString tableName = samples ? QStringLiteral("D_XMLBEHAVIOUR") : QStringLiteral("D_TESTS");
        // Both records are added through the helper that matches the table.
        for (const QString &name : { QStringLiteral("a"), QStringLiteral("b") })
            samples ? db.addSample(obrien, name) : db.addTest(obrien, name);
        DocAndTestGridView view(table);
        QVERIFY(view.tableModel().open(db.database(), obrien));
        QVERIFY(showActive(view));
        QList<int> calls;
        // The hook only records its row, so it deletes nothing.
        if (withHook)
            view.beforeDelete = [&](int row) { calls << row; };
        // Row 1 is record "b", selected in the table's key field.
        view.setCurrentIndex(cell(view, 1, view.tableModel().keyFieldName()));
        (*ui)->messageAnswer = JMessageResult(answer);

        QTest::keyClick(&view, Qt::Key_Delete);
        QCOMPARE((*ui)->messages, QStringList()); // plain Delete asks nothing
        // Ctrl+Delete asks once, answered by the scripted messageAnswer.
        QTest::keyClick(&view, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE((*ui)->messages, QStringList { "Delete record?" });
        QCOMPARE(calls, hookRows);
        QCOMPARE(db.names(tableName, obrien), remaining);
        // With a hook the model keeps both rows, since the hook deleted nothing; otherwise it
        // matches the database.
        QCOMPARE(view.tableModel().rowCount(), withHook ? 2 : int(remaining.size()));
    }

    void deleteAfterAReloadDuringTheQuestionTakesTheConfirmedRecord_data()
    {
        QTest::addColumn<QString>("addedMeanwhile");
        QTest::addColumn<QStringList>("remaining");
        // Record "0" is added before the others, so after the reload row 1 no longer holds "b";
        // the delete still removes "b", the record confirmed, leaving "0" and "a".
        QTest::newRow("a row added before it") << "0" << QStringList { "0", "a" };
        // Empty means another program deletes "b" itself; the grid's delete then finds nothing and
        // removes nothing more.
        QTest::newRow("the record itself gone") << "" << QStringList { "a" };
    }
    void deleteAfterAReloadDuringTheQuestionTakesTheConfirmedRecord()
    {
        QFETCH(QString, addedMeanwhile);
        QFETCH(QStringList, remaining);
        ZENQ_FRESH_DEMO(demo);
        ZENQ_DOC_AND_TEST_DATABASE(db);
        for (const QString &name : { QStringLiteral("a"), QStringLiteral("b") })
            db.addTest(obrien, name);
        DocAndTestGridView view(DocAndTestTable::Tests);
        QVERIFY(view.tableModel().open(db.database(), obrien));
        QVERIFY(showActive(view));
        view.setCurrentIndex(cell(view, 1, QStringLiteral("TESTNAME_")));
        // Another program changes the table while the box is open, and a refresh reloads the grid.
        (*ui)->whileShown = [&] {
            // Runs before the scripted answer comes back, after row 1 was chosen; with a name it
            // inserts a test, without one it deletes "b" by SQL.
            if (addedMeanwhile.isEmpty())
                QVERIFY(QSqlQuery(db.database()).exec(QStringLiteral("DELETE FROM D_TESTS WHERE TESTNAME_ = 'b'")));
            else
                db.addTest(obrien, addedMeanwhile);
            QVERIFY(view.tableModel().open(db.database(), obrien));
        };
        // whileShown is cleared right after this call, before the locals it captures by reference
        // go out of scope; ui lives on until cleanup.
        QTest::keyClick(&view, Qt::Key_Delete, Qt::ControlModifier);
        (*ui)->whileShown = nullptr;
        QCOMPARE(db.names(QStringLiteral("D_TESTS"), obrien), remaining);
        QCOMPARE((*ui)->messages, QStringList { "Delete record?" }); // a record gone meanwhile is no error
    }

    // --- new rows ---

    void insertAddsARowThatIsStoredOnceNamed()
    {
        ZENQ_FRESH_DEMO(demo);
        ZENQ_DOC_AND_TEST_DATABASE(db);
        // One stored test "m"; the new row appears at row 0, before it.
        db.addTest(obrien, QStringLiteral("m"));
        DocAndTestGridView view(DocAndTestTable::Tests);
        QVERIFY(view.tableModel().open(db.database(), obrien));
        QVERIFY(showActive(view));
        view.setCurrentIndex(cell(view, 0, QStringLiteral("COMMENT_")));
        EditorRecorder editor;
        const auto runner = editor.install();

        // Insert adds a pending row that lives only in the model; the current cell stays in the
        // comment column, now of that new row.
        QTest::keyClick(&view, Qt::Key_Insert);
        QCOMPARE(view.tableModel().rowCount(), 2);
        QCOMPARE(view.tableModel().pendingRow(), 0);
        QCOMPARE(view.currentIndex(), cell(view, 0, QStringLiteral("COMMENT_")));
        QTest::keyClick(&view, Qt::Key_Left);
        QCOMPARE(view.currentIndex(), cell(view, 0, QStringLiteral("TESTNAME_")));
        // Typing in the name column opens the editor with "n"; on Ok the row is stored and no
        // longer pending.
        QTest::keyClick(&view, Qt::Key_N);
        QCOMPARE(editor.text, QStringLiteral("n"));
        QCOMPARE(view.tableModel().pendingRow(), -1);
        QCOMPARE(db.names(QStringLiteral("D_TESTS"), obrien), (QStringList { "m", "n" }));

        // A new row left without a name goes, as does one cancelled with Esc or Ctrl+Delete.
        QTest::keyClick(&view, Qt::Key_Insert);
        QCOMPARE(view.tableModel().rowCount(), 3);
        // Moving off an unnamed new row drops it, back to the two stored rows.
        QTest::keyClick(&view, Qt::Key_Down);
        QCOMPARE(view.tableModel().rowCount(), 2);
        QTest::keyClick(&view, Qt::Key_Insert);
        QTest::keyClick(&view, Qt::Key_Escape);
        QCOMPARE(view.tableModel().rowCount(), 2);
        QTest::keyClick(&view, Qt::Key_Insert);
        QTest::keyClick(&view, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(view.tableModel().rowCount(), 2);
        // None of the three dropped rows asked a question or reached the database.
        QCOMPARE((*ui)->messages, QStringList()); // nothing stored, nothing to confirm
        QCOMPARE(db.names(QStringLiteral("D_TESTS"), obrien), (QStringList { "m", "n" }));
    }

    void aNewRowGoesOnlyWhenTheFocusLeavesForAnotherControl_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<bool>("kept");
        QTest::newRow("another control") << "other" << false;
        QTest::newRow("the in-place editor") << "F2" << true;
        QTest::newRow("the cell editor naming the row") << "editor" << true;
    }
    void aNewRowGoesOnlyWhenTheFocusLeavesForAnotherControl()
    {
        QFETCH(QString, focus);
        QFETCH(bool, kept);
        ZENQ_FRESH_DEMO(demo);
        ZENQ_DOC_AND_TEST_DATABASE(db);
        // The window holds the grid and a second control, so the focus has somewhere else to go.
        QWidget window;
        auto *view = new DocAndTestGridView(DocAndTestTable::Tests, &window);
        auto *other = new QLineEdit(&window);
        view->setGeometry(0, 0, 600, 200);
        other->setGeometry(0, 210, 100, 20);
        QVERIFY(view->tableModel().open(db.database(), obrien));
        QVERIFY(showActive(window));
        view->setFocus();
        // Insert on the empty grid makes row 0 pending.
        QTest::keyClick(view, Qt::Key_Insert);
        QCOMPARE(view->tableModel().pendingRow(), 0);
        // The grid loses the focus while the cell editor is open, as to a real dialog.
        ModalRunnerScope runner([view, other](QDialog &dialog) {
            // Focus moves to the other control before Ok is clicked, so the row must survive the
            // focus loss caused by its own naming.
            other->setFocus();
            QVERIFY(!view->hasFocus());
            static_cast<TZenqMemoForm_Form &>(dialog).findChild<QPushButton *>(QStringLiteral("BtOk"))->click();
        });
        // Only focus moving to the other control drops the row; F2's in-place editor and the
        // naming cell editor keep it.
        if (focus == QLatin1String("other"))
            other->setFocus();
        else if (focus == QLatin1String("F2"))
            QTest::keyClick(view, Qt::Key_F2);
        else
            QTest::keyClick(view, Qt::Key_N);
        QCOMPARE(view->tableModel().rowCount(), kept ? 1 : 0);
        // Only the cell editor stores the row, named "n".
        QCOMPARE(db.names(QStringLiteral("D_TESTS"), obrien),
                 focus == QLatin1String("editor") ? QStringList { "n" } : QStringList {});
    }

    // --- column layout ---

    void layoutRoundTrip_data()
    {
        // user picks the user layout, stored under "#" plus the object name, over the window
        // layout, stored under the object name; suspended skips saving and loading the user layout
        // only.
        QTest::addColumn<bool>("user");
        QTest::addColumn<bool>("suspended");
        QTest::addColumn<QString>("valueName");
        QTest::addColumn<bool>("stored");
        QTest::newRow("user layout") << true << false << "#DBGridXMLBehaviour" << true;
        QTest::newRow("user layout while exporting: skipped") << true << true << "#DBGridXMLBehaviour" << false;
        QTest::newRow("window layout") << false << false << "DBGridXMLBehaviour" << true;
        QTest::newRow("window layout while exporting: kept") << false << true << "DBGridXMLBehaviour" << true;
    }
    void layoutRoundTrip()
    {
        QFETCH(bool, user);
        QFETCH(bool, suspended);
        QFETCH(QString, valueName);
        QFETCH(bool, stored);
        ZENQ_FRESH_DEMO(demo);
        ZENQ_DOC_AND_TEST_DATABASE(db);
        const QStringList designOrder { "SAMPLENAME_", "COMMENT_", "INPUTSAMPLE_", "OUTPUTSAMPLE_" };
        const QStringList movedOrder { "OUTPUTSAMPLE_", "SAMPLENAME_", "COMMENT_", "INPUTSAMPLE_" };
        {
            // The first grid lives only in this block; the check of the other value name after it
            // shows that only the chosen save wrote a value.
            const auto view = samplesGrid(db);
            QVERIFY(view);
            QCOMPARE(visibleFieldsInOrder(*view), designOrder);
            QHeaderView *titles = view->horizontalHeader();
            const int output = view->tableModel().columnOf(QStringLiteral("OUTPUTSAMPLE_"));
            // Moving OUTPUTSAMPLE_ to SAMPLENAME_'s visual position puts it first, the order
            // movedOrder expects.
            titles->moveSection(titles->visualIndex(output),
                                titles->visualIndex(view->tableModel().columnOf(QStringLiteral("SAMPLENAME_"))));
            titles->resizeSection(view->tableModel().columnOf(QStringLiteral("COMMENT_")), 77);
            QCOMPARE(visibleFieldsInOrder(*view), movedOrder);
            view->suspendLayouts = suspended;
            user ? view->saveUserColumns() : view->saveColumns();
        }
        QCOMPARE(JRegistryValueExists(ZenqConsoleRegistryKey, valueName), stored);
        const QString otherName = user ? QStringLiteral("DBGridXMLBehaviour") : QStringLiteral("#DBGridXMLBehaviour");
        QVERIFY(!JRegistryValueExists(ZenqConsoleRegistryKey, otherName));

        DocAndTestGridView view(DocAndTestTable::XMLBehaviour);
        view.setObjectName(QStringLiteral("DBGridXMLBehaviour"));
        view.suspendLayouts = suspended;
        // Loading before open reports whether a value was applied, and the open that follows keeps
        // that layout.
        QCOMPARE(user ? view.loadUserColumns() : view.loadColumns(), stored);
        QVERIFY(view.tableModel().open(db.database(), obrien));
        QCOMPARE(visibleFieldsInOrder(view), stored ? movedOrder : designOrder);
        const int comment = view.tableModel().columnOf(QStringLiteral("COMMENT_"));
        if (stored) {
            QCOMPARE(view.columnWidth(comment), 77);
        } else {
            // Nothing stored: the column is sized to its content.
            QCOMPARE(view.columnLayout().at(view.horizontalHeader()->visualIndex(comment)).width, 0);
            // The layout entry records width 0 for a column sized to its content, and the width
            // the grid gave it stays within the content bounds.
            QVERIFY(view.columnWidth(comment) >= DocAndTestGridView::minimumContentWidth);
            QVERIFY(view.columnWidth(comment) <= DocAndTestGridView::maximumContentWidth);
        }
    }

    // Columns nobody resized take the width of their title and of the first rows' text, within bounds;
    // the longest text decides, and a longer text makes a wider column.
    void columnsTakeTheWidthOfTheirContent_data()
    {
        QTest::addColumn<QString>("input");  // INPUTSAMPLE_ of the first sample
        QTest::addColumn<bool>("atMaximum"); // the text is longer than the widest column
        // The first four texts stay below the widest column; 200 repetitions of the line exceed
        // it.
        QTest::newRow("empty") << "" << false;
        QTest::newRow("one word") << "x" << false;
        QTest::newRow("a line") << "<Order customer=\"17\" state=\"open\"/>" << false;
        QTest::newRow("line breaks are not shown") << "<Order>\r\n<Line/>\r\n</Order>" << false;
        QTest::newRow("a document") << QString(QStringLiteral("<Line article=\"4711\"/>")).repeated(200) << true;
    }
    void columnsTakeTheWidthOfTheirContent()
    {
        QFETCH(QString, input);
        QFETCH(bool, atMaximum);
        ZENQ_FRESH_DEMO(demo);
        ZENQ_DOC_AND_TEST_DATABASE(db);
        db.addSample(obrien, QStringLiteral("a"), QStringLiteral("c"), input);
        DocAndTestGridView view(DocAndTestTable::XMLBehaviour);
        view.setGeometry(50, 50, 700, 300);
        QVERIFY(view.tableModel().open(db.database(), obrien));
        const int column = view.tableModel().columnOf(QStringLiteral("INPUTSAMPLE_"));
        const int width = view.columnWidth(column);
        QVERIFY2(width >= DocAndTestGridView::minimumContentWidth && width <= DocAndTestGridView::maximumContentWidth,
                 qPrintable(QString::number(width)));
        // The column is never narrower than its title needs.
        QVERIFY(width >= view.horizontalHeader()->sectionSizeHint(column));
        QCOMPARE(width == DocAndTestGridView::maximumContentWidth, atMaximum);
        // Short texts give a column narrower than the fixed default width; texts over 20
        // characters are exempt.
        QVERIFY2(width < DocAndTestGridView::defaultColumnWidth || atMaximum || input.size() > 20,
                 "a short text makes a column narrower than a fixed width");
        // The whole text shows unless it is longer than the widest column.
        QCOMPARE(view.cellToolTip(view.tableModel().index(0, column)).isEmpty(), !atMaximum);

        // A longer text in a later row widens it; another service's rows size it anew.
        db.addSample(obrien, QStringLiteral("b"), QString(), input + QStringLiteral("<Longer text=\"than before\"/>"));
        db.addSample(QStringLiteral("Other"), QStringLiteral("c"), QString(), QStringLiteral("x"));
        QVERIFY(view.tableModel().open(db.database(), obrien));
        const int wider = view.columnWidth(column);
        // At the maximum the width cannot grow, so only the cap is checked then.
        QVERIFY2(wider > width || atMaximum, qPrintable(QString::number(wider)));
        QVERIFY(wider <= DocAndTestGridView::maximumContentWidth);
        QVERIFY(view.tableModel().open(db.database(), QStringLiteral("Other")));
        // "Other" holds just "x", so its column comes out narrower than the widened one.
        QVERIFY2(view.columnWidth(column) < wider, qPrintable(QString::number(view.columnWidth(column))));
    }

    // A width the user gave is kept and stored; the columns sized to their content are stored as such
    // (width 0), so the next opening sizes them to its own rows.
    void aResizedColumnKeepsItsWidth()
    {
        ZENQ_FRESH_DEMO(demo);
        ZENQ_DOC_AND_TEST_DATABASE(db);
        const auto view = samplesGrid(db);
        QVERIFY(view);
        DocAndTestTableModel &model = view->tableModel();
        const int comment = model.columnOf(QStringLiteral("COMMENT_"));
        const int input = model.columnOf(QStringLiteral("INPUTSAMPLE_"));
        // The user's width of 333 is set before a longer comment and input are added.
        view->horizontalHeader()->resizeSection(comment, 333);
        db.addSample(obrien, QStringLiteral("c"), QStringLiteral("a comment that is much longer than the others"),
                     QStringLiteral("<Input with=\"more text than before\"/>"));
        const int inputBefore = view->columnWidth(input);
        // After the reopen the user's width stays at 333 while the content-sized input column
        // grows with the new text.
        QVERIFY(model.open(db.database(), obrien));
        QCOMPARE(view->columnWidth(comment), 333);
        QVERIFY(view->columnWidth(input) > inputBefore);
        view->saveUserColumns();
        GridColumns stored;
        QVERIFY(JGetUserRegistryDBGridColumns(ZenqConsoleRegistryKey, QStringLiteral("#DBGridXMLBehaviour"), stored));
        QMap<QString, int> widths;
        for (const GridColumn &column : std::as_const(stored))
            widths.insert(column.fieldName.toUpper(), column.width);
        QCOMPARE(widths.value(QStringLiteral("COMMENT_")), 333);
        // value() defaults to -1 so a missing field fails instead of passing as 0, the stored
        // width meaning sized to content.
        QCOMPARE(widths.value(QStringLiteral("INPUTSAMPLE_"), -1), 0);
        QCOMPARE(widths.value(QStringLiteral("SAMPLENAME_"), -1), 0);
    }

    // A tooltip shows the whole text of a cell the column cuts, line breaks and markup as stored, and
    // nothing for a cell shown whole.
    void cutCellsShowTheirWholeTextAsTooltip_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("columnWidth"); // set by the user; 0: sized to the content
        QTest::addColumn<bool>("tip");
        const QString line = QStringLiteral("<Order customer=\"17\" state=\"open\"/>");
        // At 0 the column is content-sized and holds the line whole; 70 pixels cut it; 390 leave
        // room to spare; an empty cell gets no tooltip however narrow.
        QTest::newRow("fits its column") << line << 0 << false;
        QTest::newRow("cut by the user's width") << line << 70 << true;
        QTest::newRow("wider column than needed") << line << 390 << false;
        QTest::newRow("empty cell in a narrow column") << "" << 20 << false;
        // Thirty repetitions exceed the widest content column, so the tooltip shows without any
        // user width.
        QTest::newRow("longer than the widest column") << line.repeated(30) << 0 << true;
        QTest::newRow("line breaks kept in the tooltip") << line + QStringLiteral("\r\n") + line << 70 << true;
    }
    void cutCellsShowTheirWholeTextAsTooltip()
    {
        QFETCH(QString, input);
        QFETCH(int, columnWidth);
        QFETCH(bool, tip);
        ZENQ_FRESH_DEMO(demo);
        ZENQ_DOC_AND_TEST_DATABASE(db);
        db.addSample(obrien, QStringLiteral("a"), QString(), input);
        // A second sample makes "a" one row of several, found by key through rowOfKey.
        db.addSample(obrien, QStringLiteral("b"), QString(), QStringLiteral("<Order customer=\"17\"/>"));
        DocAndTestGridView view(DocAndTestTable::XMLBehaviour);
        view.setGeometry(50, 50, 700, 300);
        QVERIFY(view.tableModel().open(db.database(), obrien) && showActive(view));
        const int column = view.tableModel().columnOf(QStringLiteral("INPUTSAMPLE_"));
        if (columnWidth > 0)
            view.setColumnWidth(column, columnWidth);
        const QModelIndex cell = view.tableModel().index(view.tableModel().rowOfKey(QStringLiteral("a")), column);
        const QRect rect = view.visualRect(cell);
        // The cell's centre must lie in the viewport, or the help event would point at nothing.
        QVERIFY(view.viewport()->rect().contains(rect.center()));
        // A ToolTip help event is sent straight to the viewport, as a hover delivers it.
        QHelpEvent help(QEvent::ToolTip, rect.center(), view.viewport()->mapToGlobal(rect.center()));
        QCoreApplication::sendEvent(view.viewport(), &help);
        QCOMPARE(QToolTip::isVisible(), tip);
        if (!tip)
            return;
        // Shown as text: markup escaped, the stored line breaks kept.
        QTextDocument shown;
        // Parsing the tooltip as HTML gives the text a reader sees; it must equal the input with
        // CRLF turned to LF, so no markup in the input was interpreted.
        shown.setHtml(QToolTip::text());
        QCOMPARE(shown.toPlainText(), QString(input).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        // Hidden so the next data row starts without a visible tooltip.
        QToolTip::hideText();
    }

    void layoutSurvivesReopeningAndNeverShowsHiddenFields()
    {
        ZENQ_FRESH_DEMO(demo);
        ZENQ_DOC_AND_TEST_DATABASE(db);
        const auto view = samplesGrid(db);
        QVERIFY(view);
        DocAndTestTableModel &model = view->tableModel();
        // Width 55 on a content-sized column must survive close and opening another service.
        view->setColumnWidth(model.columnOf(QStringLiteral("INPUTSAMPLE_")), 55);
        model.close();
        QVERIFY(model.open(db.database(), QStringLiteral("Orders")));
        QCOMPARE(view->columnWidth(model.columnOf(QStringLiteral("INPUTSAMPLE_"))), 55);

        QVERIFY(
            !JRegistryValueExists(ZenqConsoleRegistryKey, QStringLiteral("#DBGridXMLBehaviour"))); // the window saves

        // A stored layout that shows APPNAME_ first and hides COMMENT_.
        QVERIFY(JSetRegistryString(ZenqConsoleRegistryKey, QStringLiteral("#DBGridXMLBehaviour"),
                                   QStringLiteral("APPNAME_:90:1;OUTPUTSAMPLE_:60:1;COMMENT_:70:0")));
        // Entries read field:width:flag, separated by semicolons. APPNAME_ is listed first with
        // flag 1 yet stays hidden; COMMENT_ has flag 0; OUTPUTSAMPLE_ leads the visible fields,
        // followed by SAMPLENAME_ and INPUTSAMPLE_, which the value does not list.
        QVERIFY(view->loadUserColumns());
        QCOMPARE(visibleFieldsInOrder(*view), (QStringList { "OUTPUTSAMPLE_", "SAMPLENAME_", "INPUTSAMPLE_" }));
        QCOMPARE(view->columnWidth(model.columnOf(QStringLiteral("OUTPUTSAMPLE_"))), 60);
        const GridColumns layout = view->columnLayout();
        // The layout keeps the stored order and widths: APPNAME_ first with 90, COMMENT_ at
        // position 2 with 70, both with the third member false.
        QCOMPARE(layout.first(), (GridColumn { model.fieldName(0), 90, false }));
        QCOMPARE(layout.at(2), (GridColumn { model.fieldName(model.columnOf(QStringLiteral("COMMENT_"))), 70, false }));

        // A damaged value is ignored as a whole.
        QVERIFY(JSetRegistryString(ZenqConsoleRegistryKey, QStringLiteral("#DBGridXMLBehaviour"),
                                   QStringLiteral("COMMENT_:wide:1")));
        // "wide" is no number, so the load fails as a whole and OUTPUTSAMPLE_ keeps its width of
        // 60.
        QVERIFY(!view->loadUserColumns());
        QCOMPARE(view->columnWidth(model.columnOf(QStringLiteral("OUTPUTSAMPLE_"))), 60);
    }
};

ZENQ_TEST_CLASS(DocAndTestGridViewTest);
#include "DocAndTestGridViewTest.moc"
