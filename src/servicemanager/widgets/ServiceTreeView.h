#pragma once
// The service tree control: a tree view over the service tree model with the six movable, resizable
// columns, gray detail columns and bold folder names, in-place rename of column 0, drag and drop within
// itself, and the service manager's keys. Owns the model and the operations. GUI thread only.
#include <QTreeView>

#include <functional>

class QDrag;
class QMimeData;
class QStyleOptionViewItem;
class ServiceTree;
class ServiceOperations;

class ServiceTreeView final : public QTreeView
{
    Q_OBJECT
public:
    explicit ServiceTreeView(QWidget *parent = nullptr);
    ~ServiceTreeView() override;

    ServiceTree &tree() { return *m_tree; }
    ServiceOperations &operations() { return *m_operations; }

    // Column order and widths from and to the settings "VSTServicesColumnPosition" / "VSTServicesColumnWidth"
    // followed by the column index; a missing value keeps the column as it is.
    void readColumnSettings();
    void writeColumnSettings() const;

    // The keys of the service manager, before the tree's own handling; true when the tree's handling
    // is suppressed.
    bool VSTServicesKeyAction(QKeyEvent *event);

    // The text colour and font of a cell: gray in the detail columns, bold for a folder's name.
    static void VSTServicesPaintText(QStyleOptionViewItem &item, const QModelIndex &node);

    // Runs a drag started in the tree (QDrag::exec); tests replace it, as the offscreen platform has no
    // drag of its own.
    std::function<Qt::DropAction(QDrag &drag, Qt::DropActions actions, Qt::DropAction defaultAction)> runDrag;
    // The node a drop would go into while a drag of the tree is over it (outlined on screen); else none.
    QModelIndex dropTarget() const { return m_dropTarget; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool isOwnDrag(const QDropEvent *event) const;
    bool acceptsDrop(QDropEvent *event) const;
    void showDropTarget(const QModelIndex &target);
    void applyTreeState();
    void toggleFocusedNode();

    ServiceTree *m_tree = nullptr;
    ServiceOperations *m_operations = nullptr;
    const QMimeData *m_dragData = nullptr; // the data of this tree's drag while it runs
    QPersistentModelIndex m_dropTarget;
    bool m_syncing = false;
    int m_paintHolds = 0;
};
