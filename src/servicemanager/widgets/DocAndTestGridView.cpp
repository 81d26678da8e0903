/*
 * A table view over its own DocAndTestTableModel in which a cell's text changes only through the
 * cell editor dialog. A delegate gives each cell a read-only in-place line editor and a tooltip,
 * and sends that editor's key presses back to the view, while a vertical header draws a triangle
 * at the current row. Key presses from the view and from the in-place editor take the same path:
 * handleTabKey first, then the published keyPress handler or GridKeyPress. That path may hand the
 * editor's caret to EditCellInDialog, delete a record or, from the view, insert a pending row.
 * Column order, widths and visibility live in m_layout, are taken from the header before each
 * model reset, are applied again after it, and are saved to or loaded from the registry under the
 * object name.
 */
#include "DocAndTestGridView.h"

#include "dialogs/ZenqMemoForm.h"
#include "framework/ZenqRegistry.h"
#include "framework/ZenqUserInterface.h"

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScopedValueRollback>
#include <QStyle>
#include <QStyleOption>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <algorithm>

// The in-place editor (F2) shows the cell read-only: its caret and selection only say where the next typed
// character goes, and every change goes through the cell editor dialog.
class DocAndTestGridDelegate final : public QStyledItemDelegate
{
public:
    explicit DocAndTestGridDelegate(DocAndTestGridView *view) : QStyledItemDelegate(view), m_view(view) {}

    // The editor is recorded in the view's m_inPlaceEditor, a QPointer that becomes null once the
    // editor is destroyed, so GridKeyPress can read its caret and selection. Being read-only, it
    // never changes the text itself.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        auto *editor = new QLineEdit(parent);
        editor->setReadOnly(true);
        editor->setFrame(false);
        m_view->m_inPlaceEditor = editor;
        return editor;
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        // The cast relies on createEditor, which only ever makes a QLineEdit.
        static_cast<QLineEdit *>(editor)->setText(index.data(Qt::DisplayRole).toString());
    }
    // Its text is the display text (line breaks removed); writing it back would lose them.
    void setModelData(QWidget *, QAbstractItemModel *, const QModelIndex &) const override {}

    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override
    {
        if (event->type() != QEvent::ToolTip)
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        // An empty tip means the cell's text fits its column. showText with empty text hides any
        // tip that is showing, and the event is then left unaccepted.
        const QString tip = m_view->cellToolTip(index);
        // Within the cell only: moving to an uncut neighbour hides it.
        QToolTip::showText(event->globalPos(), tip, view->viewport(), view->visualRect(index));
        event->setAccepted(!tip.isEmpty());
        return true;
    }

protected:
    // A key press in the in-place editor is offered to Tab handling first and then to the grid's
    // key handler, so a typed character opens the dialog with the editor's caret. Unused keys go
    // on to the base filter.
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress
            && (m_view->handleTabKey(static_cast<QKeyEvent *>(event))
                || m_view->handleKeyPress(static_cast<QKeyEvent *>(event))))
            return true;
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    DocAndTestGridView *m_view;
};

namespace {

// The row indicator: a triangle at the current row, "*" (the model's header text) at a row not stored yet.
class RowIndicator final : public QHeaderView
{
public:
    explicit RowIndicator(DocAndTestGridView *view) : QHeaderView(Qt::Vertical, view), m_view(view) {}

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override
    {
        QHeaderView::paintSection(painter, rect, logicalIndex);
        // The base paint has already drawn the model's header text. The triangle is added only at
        // the current row, and never at the pending row, which keeps its "*".
        if (logicalIndex != m_view->currentIndex().row() || logicalIndex == m_view->tableModel().pendingRow())
            return;
        QStyleOption option;
        option.initFrom(this);
        // The arrow is two thirds of the section's smaller side, centred: a 20×26 section gives
        // qMin 20, and 20 * 2 / 3 = 13 px.
        const int side = qMin(rect.width(), rect.height()) * 2 / 3;
        option.rect = QRect(0, 0, side, side);
        option.rect.moveCenter(rect.center());
        painter->save();
        style()->drawPrimitive(QStyle::PE_IndicatorArrowRight, &option, painter, this);
        painter->restore();
    }

private:
    DocAndTestGridView *m_view;
};

// Matches field names case-insensitively and returns the first match, or null. The pointer points
// into `columns` and stays valid only while that list is unchanged.
const GridColumn *findColumn(const GridColumns &columns, const QString &fieldName)
{
    for (const GridColumn &column : columns)
        if (column.fieldName.compare(fieldName, Qt::CaseInsensitive) == 0)
            return &column;
    return nullptr;
}

// True when `widget` is `ancestor` itself or lies below it in the parent chain; false for a null
// widget.
bool isInside(const QWidget *widget, const QWidget *ancestor)
{
    for (; widget; widget = widget->parentWidget())
        if (widget == ancestor)
            return true;
    return false;
}

} // namespace

DocAndTestGridView::DocAndTestGridView(DocAndTestTable table, QWidget *parent)
    : QTableView(parent), m_model(new DocAndTestTableModel(table, this))
{
    setVerticalHeader(new RowIndicator(this));
    setItemDelegate(new DocAndTestGridDelegate(this));
    setModel(m_model);

    setShowGrid(true);
    setWordWrap(false);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::EditKeyPressed);
    setTabKeyNavigation(false); // Tab goes on to the window's next control; Ctrl+Tab walks the cells

    QHeaderView *titles = horizontalHeader();
    titles->setSectionsMovable(true);
    titles->setSectionResizeMode(QHeaderView::Interactive);
    titles->setHighlightSections(false);
    titles->setDefaultSectionSize(defaultColumnWidth);

    QHeaderView *indicator = verticalHeader();
    indicator->setSectionResizeMode(QHeaderView::Fixed);
    // Rows are font height + 6 and the indicator is font height + 4 wide: a 16 px font gives 22 px
    // rows and a 20 px wide header.
    indicator->setDefaultSectionSize(fontMetrics().height() + 6);
    indicator->setFixedWidth(fontMetrics().height() + 4);
    indicator->setHighlightSections(false);

    // A user resize takes the column out of the content-sized set, so layoutFromHeader stores its
    // real width instead of 0. m_sizingColumns is set while the grid resizes columns itself, so
    // those resizes keep their columns in the set.
    connect(titles, &QHeaderView::sectionResized, this, [this](int logical, int, int) {
        if (!m_sizingColumns)
            m_contentSized.remove(logical);
    });
    // Moved and resized columns outlive a reopening, as the grid's stored columns do.
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        // The header is read while the old columns still exist. A closed model has none, and then
        // m_layout, possibly set by setColumnLayout, is kept as it is.
        if (m_model->columnCount() > 0)
            m_layout = layoutFromHeader();
    });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { applyLayout(); });
}

DocAndTestGridView::~DocAndTestGridView() = default;

bool DocAndTestGridView::EditCellInDialog(const QString &serviceName, int selectionLength, int caretPosition,
                                          std::optional<QChar> typedCharacter)
{
    if (serviceName.isEmpty() || !m_model->isOpen())
        return false;
    // A persistent index follows its row while the dialog runs events. If that row is removed, the
    // index turns invalid and the confirmed text is dropped.
    const QPersistentModelIndex cell = currentIndex();
    if (!cell.isValid())
        return false;

    const int maxLength = m_model->maxLength(cell.column());
    QString text = m_model->storedText(cell.row(), cell.column());
    int editorCaret = caretPosition;
    if (typedCharacter) {
        text = ZenqInsertTypedCharacter(text, caretPosition, selectionLength, *typedCharacter);
        // The caret belongs behind the typed character, also when it was put before the text.
        editorCaret = qMax(caretPosition, 0);
    }

    // While set, currentChanged and focusOutEvent leave a pending row alone, although the dialog
    // takes the focus.
    m_inDialog = true;
    const bool confirmed = ::EditTextInDialog(viewport(), visualRect(cell), QStringLiteral("Ok"), maxLength,
                                              editorCaret, text, QStringLiteral("Cancel"), ScrollStyle::ssVertical);
    m_inDialog = false;
    // The dialog had the focus, so it is given back to the grid whether or not the user confirmed.
    setFocus();
    if (!confirmed || !cell.isValid())
        return false;
    QString error;
    // Writes at the row the persistent index holds now, which may differ from the row when the
    // dialog opened.
    if (!m_model->writeCell(cell.row(), cell.column(), text, &error)) {
        JUserMessage(error, static_cast<int>(JMessageFlag::IconError));
        return false;
    }
    return true;
}

bool DocAndTestGridView::GridKeyPress(QKeyEvent *event)
{
    // Whether the current column holds long text changes how Enter is classified; a closed model
    // counts as not long text.
    const GridKey key = ZenqClassifyGridKey(event->key(), event->modifiers(), event->text(),
                                            m_model->isOpen() && m_model->isLongText(currentIndex().column()));
    switch (key.action) {
    case GridKeyAction::PassThrough:
        return false;
    case GridKeyAction::DeleteRecord:
        closeInPlaceEditor();
        deleteCurrentRecord();
        return true;
    case GridKeyAction::OpenEditor:
        break;
    }
    GridCaret caret;
    // An open in-place editor passes on its selection, or its plain caret when nothing is
    // selected, and is closed before the dialog opens over the cell.
    if (m_inPlaceEditor) {
        const QModelIndex cell = currentIndex();
        const bool selected = m_inPlaceEditor->hasSelectedText();
        caret = ZenqGridCaret(m_model->storedText(cell.row(), cell.column()), true,
                              selected ? m_inPlaceEditor->selectionStart() : m_inPlaceEditor->cursorPosition(),
                              selected ? m_inPlaceEditor->selectionLength() : 0, key.typed.has_value());
        closeInPlaceEditor();
    }
    // The dialog's result is ignored: the key counts as used either way.
    EditCellInDialog(m_model->serviceName(), caret.selectionLength, caret.caretPosition, key.typed);
    return true;
}

bool DocAndTestGridView::deleteCurrentRecord()
{
    int row = currentIndex().row();
    if (!m_model->isOpen() || row < 0)
        return false;
    // A row that is not stored yet is dropped without asking.
    if (row == m_model->pendingRow()) {
        m_model->cancelPendingRow();
        return true;
    }
    // Service and key value are taken before the question, because the box runs events and the
    // grid may be reloaded meanwhile.
    const QString service = m_model->serviceName();
    const int keyColumn = m_model->columnOf(m_model->keyFieldName());
    const QString key = m_model->storedText(row, keyColumn);
    if (JUserMessage(QStringLiteral("Delete record?"),
                     static_cast<int>(JMessageFlag::OkCancel) | static_cast<int>(JMessageFlag::IconQuestion))
        != JMessageResult::Ok)
        return false;
    // The box ran events: the grid may have been reloaded meanwhile; the confirmed record is found again.
    if (!m_model->isOpen() || m_model->serviceName() != service)
        return false;
    // The row is kept if it still holds the key; otherwise the key is looked up again. For
    // example, if record "A" moved from row 5 to row 2, row becomes 2; if "A" is gone, the delete
    // is abandoned.
    if (m_model->storedText(row, keyColumn) != key && (row = m_model->rowOfKey(key)) < 0)
        return false;
    if (beforeDelete) {
        // The handler takes over the deletion itself and is counted as success.
        beforeDelete(row);
        return true;
    }
    QString error;
    if (!m_model->deleteRecord(row, &error)) {
        JUserMessage(error, static_cast<int>(JMessageFlag::IconError));
        return false;
    }
    return true;
}

bool DocAndTestGridView::handleTabKey(QKeyEvent *event)
{
    const bool tab = event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab;
    // The keypad flag is ignored. Any modifier other than Shift or Ctrl means the key is not a Tab
    // key for the grid.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (!tab || (modifiers & ~(Qt::ShiftModifier | Qt::ControlModifier)) != Qt::NoModifier)
        return false;
    const bool forward = event->key() == Qt::Key_Tab && !modifiers.testFlag(Qt::ShiftModifier);
    // Read before the editor is closed below, which clears the pointer.
    const bool inEditor = m_inPlaceEditor;
    if (!modifiers.testFlag(Qt::ControlModifier)) {
        if (!inEditor)
            return false; // the widget's own Tab handling leaves the grid
        closeInPlaceEditor();
        // Tab in the in-place editor closes it and moves on to the window's next or previous
        // control.
        focusNextPrevChild(forward);
        return true;
    }
    closeInPlaceEditor();
    // Ctrl+Tab always counts as used, even when there is no next cell, so it never leaves the
    // grid.
    const QModelIndex next = moveCursor(forward ? MoveNext : MovePrevious, Qt::NoModifier);
    if (next.isValid())
        setCurrentIndex(next);
    return true;
}

void DocAndTestGridView::keyPressEvent(QKeyEvent *event)
{
    // The published handler or GridKeyPress sees a key before Insert and Esc are checked, so it
    // can take them first.
    if (handleTabKey(event)) {
        event->accept();
        return;
    }
    if (handleKeyPress(event)) {
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Insert && event->modifiers() == Qt::NoModifier && m_model->isOpen()) {
        insertNewRow();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape && m_model->pendingRow() >= 0) {
        m_model->cancelPendingRow();
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void DocAndTestGridView::insertNewRow()
{
    const QModelIndex current = currentIndex();
    // The pending row goes in at the current row, or at the end when there is none; a negative
    // result means the model refused it.
    const int row = m_model->insertPendingRow(current.isValid() ? current.row() : m_model->rowCount());
    if (row < 0)
        return;
    int column = current.isValid() ? current.column() : -1;
    // The current column is kept unless there is none or it is hidden; then the cursor goes to the
    // key field's column.
    if (column < 0 || isColumnHidden(column))
        column = m_model->columnOf(m_model->keyFieldName());
    setCurrentIndex(m_model->index(row, column));
}

void DocAndTestGridView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Only a data cell: the titles and the row indicator are other widgets, and empty space has no index.
    const QModelIndex cell = indexAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || !cell.isValid()) {
        QTableView::mouseDoubleClickEvent(event);
        return;
    }
    setCurrentIndex(cell);
    // A published double-click handler replaces editing in the dialog.
    if (dblClick)
        dblClick();
    else
        EditCellInDialog(m_model->serviceName(), 0, -1, std::nullopt);
    event->accept();
}

void DocAndTestGridView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    // Repaints the indicator so the triangle follows the current row.
    verticalHeader()->viewport()->update();
    // A new row left without a name is dropped, as the grid cancels an unposted insert.
    const int pending = m_model->pendingRow();
    if (pending >= 0 && current.row() != pending && !m_inDialog)
        m_model->cancelPendingRow();
}

void DocAndTestGridView::focusOutEvent(QFocusEvent *event)
{
    QTableView::focusOutEvent(event);
    // Leaving the grid for another control drops a new row without a name; switching windows does not.
    if (m_model->pendingRow() < 0 || m_inDialog || event->reason() == Qt::ActiveWindowFocusReason
        || event->reason() == Qt::PopupFocusReason || isInside(QApplication::focusWidget(), this))
        return;
    m_model->cancelPendingRow();
}

void DocAndTestGridView::closeInPlaceEditor()
{
    if (!m_inPlaceEditor)
        return;
    // The member is cleared before closeEditor, so anything that runs during the close finds no
    // editor. NoHint commits nothing, and setModelData writes nothing anyway.
    QLineEdit *editor = m_inPlaceEditor;
    m_inPlaceEditor = nullptr;
    closeEditor(editor, QAbstractItemDelegate::NoHint);
    // The editor had the focus, so the grid takes it back.
    setFocus();
}

GridColumns DocAndTestGridView::layoutFromHeader() const
{
    const QHeaderView *titles = horizontalHeader();
    GridColumns columns;
    // Walks visual positions, so the list comes out in display order.
    for (int visual = 0; visual < titles->count(); ++visual) {
        const int logical = titles->logicalIndex(visual);
        const QString name = m_model->fieldName(logical);
        const bool visible = !titles->isSectionHidden(logical);
        // A content-sized column is stored with width 0, so it is measured again on the next
        // opening.
        int width = m_contentSized.contains(logical) ? 0 : titles->sectionSize(logical);
        if (!visible) {
            // A hidden section reports no width; keep the one it had.
            const GridColumn *known = findColumn(m_layout, name);
            width = known ? known->width : 0;
        }
        columns << GridColumn { name, width, visible };
    }
    return columns;
}

void DocAndTestGridView::applyLayout()
{
    const int count = m_model->columnCount();
    if (count == 0)
        return;
    QHeaderView *titles = horizontalHeader();
    QList<int> order;
    // The layout's order comes first, with unknown and repeated fields skipped, and the rest
    // follow in table order. For example, layout [B, A] over columns A, B, C gives logical order
    // [1, 0, 2].
    for (const GridColumn &column : std::as_const(m_layout)) {
        const int logical = m_model->columnOf(column.fieldName);
        if (logical >= 0 && !order.contains(logical))
            order << logical;
    }
    for (int logical = 0; logical < count; ++logical)
        if (!order.contains(logical))
            order << logical;
    // Each step places one column at its visual position; positions already filled are not
    // disturbed by later moves, which only take sections from further right.
    for (int visual = 0; visual < count; ++visual)
        titles->moveSection(titles->visualIndex(order.at(visual)), visual);
    {
        // Resizes inside this block leave m_contentSized alone; the flag is restored when the
        // block ends.
        const QScopedValueRollback sizing(m_sizingColumns, true);
        m_contentSized.clear();
        for (int logical = 0; logical < count; ++logical) {
            const GridColumn *stored = findColumn(m_layout, m_model->fieldName(logical));
            // The column is shown while it is sized, then hidden again if the model hides its
            // field or the stored layout hid it.
            setColumnHidden(logical, false);
            if (stored && stored->width > 0)
                titles->resizeSection(logical, stored->width);
            else
                m_contentSized.insert(logical);
            setColumnHidden(logical, m_model->isHidden(logical) || (stored && !stored->visible));
        }
    }
    fitColumnsToContent();
}

void DocAndTestGridView::fitColumnsToContent()
{
    const QScopedValueRollback sizing(m_sizingColumns, true);
    QHeaderView *titles = horizontalHeader();
    // Only the first measuredRows rows are read, and a column stops being measured once it reaches
    // the maximum width.
    const int rows = qMin(m_model->rowCount(), measuredRows);
    for (const int logical : std::as_const(m_contentSized)) {
        // A hidden column stays in the set and is measured only after a layout shows it.
        if (isColumnHidden(logical))
            continue; // sized when a layout shows it
        int width = titles->sectionSizeHint(logical);
        for (int row = 0; row < rows && width < maximumContentWidth; ++row)
            width = qMax(width, widthForText(m_model->displayText(row, logical)));
        // For example, a widest width of 30 becomes 60, and 520 becomes 400.
        titles->resizeSection(logical, std::clamp(width, minimumContentWidth, maximumContentWidth));
    }
}

int DocAndTestGridView::widthForText(const QString &text) const
{
    // As the style lays out an item's text: a focus-frame margin and one pixel on either side, and the
    // grid line that the column's width includes. No character is narrower than a pixel, so measuring
    // more than the widest column's worth of characters would not change the answer.
    const int textMargin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    // For example, a focus margin of 2 gives textMargin 3, so a 100 px text with grid lines needs
    // 100 + 6 + 1 = 107 px.
    return fontMetrics().horizontalAdvance(text.left(maximumContentWidth + 1)) + 2 * textMargin + (showGrid() ? 1 : 0);
}

QString DocAndTestGridView::cellToolTip(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != m_model)
        return {};
    // The display text decides whether the cell is cut; the tip itself shows the stored text with
    // its line breaks.
    if (widthForText(m_model->displayText(index.row(), index.column())) <= columnWidth(index.column()))
        return {};
    QString text = m_model->storedText(index.row(), index.column());
    // CRLF and lone CR both become LF before the text is split into lines.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    bool shortened = false;
    // Lines are limited first, then characters: 100 lines of 10 characters keep 40 lines, which is
    // 439 characters with their breaks, and end in a line holding "…".
    if (lines.size() > maximumToolTipLines) {
        lines.resize(maximumToolTipLines);
        shortened = true;
    }
    text = lines.join(QLatin1Char('\n'));
    if (text.size() > maximumToolTipLength) {
        text.truncate(maximumToolTipLength);
        shortened = true;
    }
    if (shortened)
        text += QStringLiteral("\n…");
    // Escaped: a sample's markup would otherwise be read as rich text and vanish.
    return QStringLiteral("<p style=\"white-space: pre-wrap\">%1</p>").arg(text.toHtmlEscaped());
}

GridColumns DocAndTestGridView::columnLayout() const
{
    // An open model reports the live header; a closed one reports the layout waiting for the next
    // opening.
    return m_model->columnCount() > 0 ? layoutFromHeader() : m_layout;
}

void DocAndTestGridView::setColumnLayout(const GridColumns &columns)
{
    m_layout = columns;
    // With no columns, applyLayout returns early, and the stored layout is applied at the next
    // model reset.
    applyLayout();
}

void DocAndTestGridView::saveUserColumns() const
{
    // Nothing is written while exporting or without an object name, and an empty layout never
    // overwrites a stored one.
    if (suspendLayouts || objectName().isEmpty())
        return;
    const GridColumns columns = columnLayout();
    if (!columns.isEmpty())
        JSetUserRegistryDBGridColumns(ZenqConsoleRegistryKey, QLatin1Char('#') + objectName(), columns);
}

bool DocAndTestGridView::loadUserColumns()
{
    if (suspendLayouts || objectName().isEmpty())
        return false;
    GridColumns columns;
    // False when nothing is stored, and then the current layout is left unchanged.
    if (!JGetUserRegistryDBGridColumns(ZenqConsoleRegistryKey, QLatin1Char('#') + objectName(), columns))
        return false;
    setColumnLayout(columns);
    return true;
}

void DocAndTestGridView::saveColumns() const
{
    // Unlike saveUserColumns, this ignores suspendLayouts and uses the bare object name as the
    // value name.
    if (objectName().isEmpty())
        return;
    const GridColumns columns = columnLayout();
    if (!columns.isEmpty())
        JSetRegistryDBGridColumns(ZenqConsoleRegistryKey, objectName(), columns);
}

bool DocAndTestGridView::loadColumns()
{
    GridColumns columns;
    if (objectName().isEmpty() || !JGetRegistryDBGridColumns(ZenqConsoleRegistryKey, objectName(), columns))
        return false;
    setColumnLayout(columns);
    return true;
}
