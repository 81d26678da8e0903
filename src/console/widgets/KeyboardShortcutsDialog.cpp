/*
 * Builds the rows of the keyboard shortcuts table and shows them. rowsOf first walks the window's
 * menu bar in menu order, recursing into submenus and noting each action it lists in a set. It
 * then adds every other action of the window that has both a key and a text, placed by whether a
 * TraceView owns it. It ends with the fixed rows of keys that no action carries. The constructor
 * fills a read-only, three-column table from those rows and sizes the dialog to fit its columns.
 */
#include "KeyboardShortcutsDialog.h"

#include "TraceView.h"
#include "framework/widgets/ZenqAccessKeys.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QSet>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

using Row = KeyboardShortcutsDialog::Row;

// Every shortcut of the action, in the platform's native text, joined by ", ". For example, Ctrl+C
// and Ctrl+Insert give "Ctrl+C, Ctrl+Insert". An action without shortcuts gives an empty string.
QString keysOf(const QAction *action)
{
    QStringList keys;
    for (const QKeySequence &key : action->shortcuts())
        keys << key.toString(QKeySequence::NativeText);
    return keys.join(QStringLiteral(", "));
}

// Depth first, in menu order. Items of every submenu keep the `where` of the top menu, so an item
// two levels down is still listed as, say, "Tracing menu". Each listed action goes into `listed`,
// so the pass over all actions in rowsOf does not add it again.
void addMenuRows(const QMenu *menu, const QString &where, QList<Row> &rows, QSet<const QAction *> &listed)
{
    for (const QAction *action : menu->actions()) {
        // An action that opens a submenu is never a row itself, even when it has a key; only the
        // submenu's items can be.
        if (QMenu *submenu = action->menu()) {
            addMenuRows(submenu, where, rows, listed);
            continue;
        }
        // Separators and items without a key give no row.
        if (action->isSeparator() || action->shortcuts().isEmpty())
            continue;
        rows << Row { keysOf(action), ZenqPlainCaption(action->text()), where };
        listed.insert(action);
    }
}

// Keys that no action carries: the views handle them themselves.
const Row fixedRows[] = {
    { QStringLiteral("End, Ctrl+End"), QStringLiteral("Go to the last line and follow new lines"),
      QStringLiteral("Trace display") },
    { QStringLiteral("Ctrl+Home"), QStringLiteral("Go to the first line"), QStringLiteral("Trace display") },
    { QStringLiteral("Home"), QStringLiteral("Scroll back to the start of the lines"),
      QStringLiteral("Trace display") },
    { QStringLiteral("Escape"),
      QStringLiteral("Stop reading the batch in progress (with \"Escape cancels actual Tracemessage\")"),
      QStringLiteral("Console window") },
    { QStringLiteral("Enter, Shift+Enter"), QStringLiteral("Find the next, the previous match"),
      QStringLiteral("Find bar") },
    { QStringLiteral("Escape"), QStringLiteral("Close the bar"), QStringLiteral("Find and filter bars") },
    { QStringLiteral("Alt"),
      QStringLiteral("Go to the menu bar (arrows, Enter and the underlined letters go on; Escape leaves)"),
      QStringLiteral("Console window") },
    { QStringLiteral("Alt+underlined letter"), QStringLiteral("Open that menu"), QStringLiteral("Console window") },
    { QStringLiteral("F5"), QStringLiteral("Refresh"), QStringLiteral("Service tree") },
    { QStringLiteral("Insert"), QStringLiteral("New Zenq-Application..."), QStringLiteral("Service tree") },
    { QStringLiteral("Ctrl+Insert"), QStringLiteral("New Folder..."), QStringLiteral("Service tree") },
    { QStringLiteral("Ctrl+X, Ctrl+C, Ctrl+V"), QStringLiteral("Cut, copy, paste"), QStringLiteral("Service tree") },
    { QStringLiteral("F2"), QStringLiteral("Rename"), QStringLiteral("Service tree") },
    { QStringLiteral("Delete"), QStringLiteral("Delete"), QStringLiteral("Service tree") },
    { QStringLiteral("Enter"), QStringLiteral("Expand or collapse"), QStringLiteral("Service tree") },
    { QStringLiteral("Tab, Shift+Tab"), QStringLiteral("Next, previous control"), QStringLiteral("Service manager") },
    { QStringLiteral("Enter, Space"),
      QStringLiteral("Run the command that has the focus (\"Run\", \"Script Mini-Help\", \"Merge Data\", ...)"),
      QStringLiteral("Service manager") },
    { QStringLiteral("Escape"), QStringLiteral("Close the window"), QStringLiteral("Service manager") },
    { QStringLiteral("Ctrl+Tab, Ctrl+Shift+Tab"), QStringLiteral("Next, previous cell"),
      QStringLiteral("Samples and tests grids") },
    { QStringLiteral("Enter"), QStringLiteral("Edit a long-text cell in the cell editor"),
      QStringLiteral("Samples and tests grids") },
    { QStringLiteral("A character, Backspace"), QStringLiteral("Edit the cell in the cell editor"),
      QStringLiteral("Samples and tests grids") },
    { QStringLiteral("F2"), QStringLiteral("Show the cell's text to place the caret for the next character"),
      QStringLiteral("Samples and tests grids") },
    { QStringLiteral("Insert"), QStringLiteral("New row"), QStringLiteral("Samples and tests grids") },
    { QStringLiteral("Ctrl+Delete"), QStringLiteral("Delete the row"), QStringLiteral("Samples and tests grids") },
    { QStringLiteral("Ctrl+Enter"), QStringLiteral("Ok"), QStringLiteral("Cell editor") },
    { QStringLiteral("Escape"), QStringLiteral("Cancel"), QStringLiteral("Cell editor") },
    { QStringLiteral("Ctrl+Tab, Ctrl+Shift+Tab"), QStringLiteral("Next, previous control"),
      QStringLiteral("Cell editor") },
};

} // namespace

QList<Row> KeyboardShortcutsDialog::rowsOf(const QMainWindow *window)
{
    QList<Row> rows;
    QSet<const QAction *> listed;
    // When the menu widget is not a QMenuBar, or there is none, no menu rows are made, and every
    // action with a key falls to the pass below.
    if (const QMenuBar *bar = window->menuWidget() ? qobject_cast<const QMenuBar *>(window->menuWidget()) : nullptr) {
        for (const QAction *top : bar->actions()) {
            const QString title = ZenqPlainCaption(top->text());
            // A top-level entry with a menu lists its items under "<title> menu". One without a
            // menu that still has a key is a row of its own.
            if (top->menu())
                addMenuRows(top->menu(), title + QStringLiteral(" menu"), rows, listed);
            else if (!top->shortcuts().isEmpty())
                rows << Row { keysOf(top), title, QStringLiteral("Menu bar") };
        }
    }
    // findChildren searches recursively, so this pass also reaches actions owned by child widgets.
    // It skips actions already listed, those without a key and those without a text, which would
    // leave the command column empty.
    for (const QAction *action : window->findChildren<QAction *>()) {
        if (listed.contains(action) || action->shortcuts().isEmpty() || action->text().isEmpty())
            continue;
        // Only the direct parent is tested. An action owned by a TraceView goes under "Trace
        // display"; any other goes under "Console window".
        const bool inView = qobject_cast<const TraceView *>(action->parent());
        rows << Row { keysOf(action), ZenqPlainCaption(action->text()),
                      inView ? QStringLiteral("Trace display") : QStringLiteral("Console window") };
    }
    // The fixed rows always come last, after every row read from an action.
    for (const Row &row : fixedRows)
        rows << row;
    return rows;
}

KeyboardShortcutsDialog::KeyboardShortcutsDialog(const QList<Row> &rows, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("KeyboardShortcuts"));
    setWindowTitle(QStringLiteral("Keyboard shortcuts"));
    m_table = new QTableWidget(int(rows.size()), 3, this);
    m_table->setObjectName(QStringLiteral("shortcuts"));
    m_table->setAccessibleName(QStringLiteral("Keyboard shortcuts"));
    m_table->setHorizontalHeaderLabels({ QStringLiteral("Keys"), QStringLiteral("Command"), QStringLiteral("Where") });
    m_table->verticalHeader()->hide();
    // Read only, with whole rows selected. With tab-key navigation off, Tab leaves the table for
    // the Close button instead of moving between cells.
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setTabKeyNavigation(false);
    for (int i = 0; i < rows.size(); ++i) {
        const Row &row = rows.at(i);
        int column = 0;
        // Columns in the order keys, command, where; the table takes ownership of each item.
        for (const QString &text : { row.keys, row.command, row.where })
            m_table->setItem(i, column++, new QTableWidgetItem(text));
    }
    m_table->resizeColumnsToContents();
    // Set after resizeColumnsToContents, so the first two columns keep their content widths and
    // only the last takes the remaining space.
    m_table->horizontalHeader()->setStretchLastSection(true);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // The Close button has the reject role, so clicking it closes the dialog through reject.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_table);
    layout->addWidget(buttons);
    // Wide enough for the keys and commands side by side; tall enough for a good part of the list.
    const int width = m_table->horizontalHeader()->length() + m_table->verticalScrollBar()->sizeHint().width()
        + 2 * m_table->frameWidth() + layout->contentsMargins().left() + layout->contentsMargins().right();
    // The width is capped at 1000 pixels, and the height is 30 default row heights. For example,
    // columns 700 wide, a 17-pixel scroll bar, a 1-pixel frame and 9-pixel margins give min(737,
    // 1000) = 737 wide; rows 24 high give 720 high.
    resize(std::min(width, 1000), 30 * m_table->verticalHeader()->defaultSectionSize());
}
