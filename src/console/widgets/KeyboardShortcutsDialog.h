#pragma once
// "Keyboard shortcuts": the keys of the console window as its menus and trace display carry them (read
// from their actions, so the list follows every change of a key), then the keys no menu item shows, of
// the console and of the service manager. Non-modal; GUI thread only.
#include <QDialog>
#include <QList>
#include <QString>

class QMainWindow;
class QTableWidget;

class KeyboardShortcutsDialog final : public QDialog
{
    Q_OBJECT
public:
    struct Row
    {
        QString keys;    // "Ctrl+S", several joined by ", "
        QString command; // what the keys do, the menu item's caption for a menu item
        QString where;   // "Tracing menu", "Trace display", "Service manager", ...
    };

    // The rows for `window`: every action of it with a key, in menu order, then the fixed keys.
    static QList<Row> rowsOf(const QMainWindow *window);

    explicit KeyboardShortcutsDialog(const QList<Row> &rows, QWidget *parent = nullptr);

    QTableWidget *table() const { return m_table; }

private:
    QTableWidget *m_table = nullptr;
};
