#pragma once
// The grid of the samples or the tests of one service in the service manager: a table view over its own
// DocAndTestTableModel with a row indicator, column lines, movable and resizable columns, and cells that
// are edited only in the cell editor dialog. GUI thread only; not thread-safe.
//
// The window owns the layout around the grid, opens and closes the model, and decides what deleting a
// sample means (`beforeDelete`). Keys: any typed character, Backspace or Ctrl+letter opens the cell editor,
// and so does Enter in a long-text cell; F2 opens a read-only in-place editor whose caret and selection the
// next typed character uses; Insert adds a new row that is stored once it has a name; Ctrl+Delete deletes
// the current row after asking. Tab and Shift+Tab leave the grid for the window's next or previous
// control; Ctrl+Tab and Ctrl+Shift+Tab move to the next or previous cell.
#include "framework/ZenqGridColumns.h"
#include "servicemanager/DocAndTestTableModel.h"

#include <QLineEdit>
#include <QPointer>
#include <QSet>
#include <QTableView>

#include <functional>
#include <optional>

class DocAndTestGridView final : public QTableView
{
    Q_OBJECT

public:
    explicit DocAndTestGridView(DocAndTestTable table, QWidget *parent = nullptr);
    ~DocAndTestGridView() override;
    DocAndTestGridView(const DocAndTestGridView &) = delete;
    DocAndTestGridView &operator=(const DocAndTestGridView &) = delete;

    DocAndTestTableModel &tableModel() const { return *m_model; }

    // Edits the current cell in the cell editor below it. A typed character replaces the selection
    // (`caretPosition` characters kept in front, `selectionLength` replaced; caret -1 puts it before the
    // text) and the caret stands behind it. True when the user confirmed and the cell was written; a
    // failed write is reported with JUserMessage. Does nothing for an empty service name.
    bool EditCellInDialog(const QString &serviceName, int selectionLength, int caretPosition,
                          std::optional<QChar> typedCharacter);
    // The key handling of the grid and its in-place editor; true when the key was used (swallowed).
    // Navigation, Tab, Enter (but in a long-text cell), Esc, Insert and F2 keep their meaning in the grid
    // and return false.
    bool GridKeyPress(QKeyEvent *event);
    // Asks "Delete record?" (OK/Cancel) for the current row; on OK calls `beforeDelete`, or without one
    // deletes the row from its table. A row not stored yet is dropped without asking.
    bool deleteCurrentRecord();

    // Replaces the grid's own delete after the confirmation (the samples grid deletes by statement and
    // reloads). Gets the model row.
    std::function<void(int row)> beforeDelete;
    // The window's published handlers of the grid; without them a double-click on a data cell edits it
    // in the dialog and keys go to GridKeyPress.
    std::function<void()> dblClick;
    std::function<bool(QKeyEvent *event)> keyPress;
    // The export flag: while set, saveUserColumns and loadUserColumns do nothing.
    bool suspendLayouts = false;

    // Columns in display order with their widths and visibility; while the model is closed, the layout
    // that the next opening applies. Width 0 is a column sized to its content: one the user has not
    // resized, as is every column without a stored width.
    GridColumns columnLayout() const;
    // Applies now if open, else at the next opening. Fields missing from it follow in table order.
    void setColumnLayout(const GridColumns &columns);
    // The layout under the console's settings key and the value name "#" + object name.
    void saveUserColumns() const;
    bool loadUserColumns();
    // The layout under the object name alone (at the window's creation and close).
    void saveColumns() const;
    bool loadColumns();

    // The open in-place editor (F2), or null.
    QLineEdit *inPlaceEditor() const { return m_inPlaceEditor; }
    // The cell's whole text (line breaks kept) when its column cuts what the cell shows, else empty.
    QString cellToolTip(const QModelIndex &index) const;

    // The header's width of a column before it is sized.
    static constexpr int defaultColumnWidth = 150;
    // A column sized to its content stays within these, and only the first rows are measured: the grid is
    // filled at every change of the focused service.
    static constexpr int minimumContentWidth = 60;
    static constexpr int maximumContentWidth = 400;
    static constexpr int measuredRows = 50;
    // The longest tooltip: a sample may be a document of many pages.
    static constexpr int maximumToolTipLines = 40;
    static constexpr int maximumToolTipLength = 4000;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    friend class DocAndTestGridDelegate;

    GridColumns layoutFromHeader() const;
    void applyLayout();
    void fitColumnsToContent();
    // The column width that shows `text` in a cell uncut.
    int widthForText(const QString &text) const;
    void closeInPlaceEditor();
    void insertNewRow();
    bool handleKeyPress(QKeyEvent *event) { return keyPress ? keyPress(event) : GridKeyPress(event); }
    // Tab leaves the grid, Ctrl+Tab moves from cell to cell, also from the in-place editor; true when used.
    bool handleTabKey(QKeyEvent *event);

    DocAndTestTableModel *m_model = nullptr;
    GridColumns m_layout;
    // Logical columns sized to their content; a column leaves when the user resizes it.
    QSet<int> m_contentSized;
    bool m_sizingColumns = false;
    QPointer<QLineEdit> m_inPlaceEditor;
    bool m_inDialog = false;
};
