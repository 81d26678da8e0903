/*
 * A tree view of the services over a ServiceTree model, with ServiceOperations carrying out its
 * commands. Expansion and the focused node are mirrored both ways between view and model, and
 * m_syncing stops each change from echoing back. Paint holds come from tree rebuilds and from the
 * operations' update bracket and are counted, so updates return only when every hold is released.
 * Keys and drag and drop are turned into operation calls. A drag is accepted only when it is the
 * view's own, and the node it moves is the focused one. Column positions and widths are kept in
 * the registry.
 */
#include "ServiceTreeView.h"

#include "framework/ZenqRegistry.h"
#include "servicemanager/ServiceOperations.h"
#include "servicemanager/ServiceTree.h"

#include <QDrag>
#include <QDragMoveEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>

namespace {

// Each column's value name is this prefix followed by the column number.
const QString positionSetting = QStringLiteral("VSTServicesColumnPosition");
const QString widthSetting = QStringLiteral("VSTServicesColumnWidth");
// Data of this format marks a drag as started by this view; it carries no payload.
const QString dragFormat = QStringLiteral("application/x-zenq-service-node");

// Gray detail columns, bold folder names, a blended rounded selection and no focus rectangle, with the
// vertical grid lines.
class ServiceItemDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        const bool selected = item.state & QStyle::State_Selected;
        // Focus and selection states are cleared so the style draws neither; the selection is
        // painted by hand below.
        item.state &= ~(QStyle::State_HasFocus | QStyle::State_Selected);
        ServiceTreeView::VSTServicesPaintText(item, index);
        QStyledItemDelegate::paint(painter, item, QModelIndex());
        QStyledItemDelegate::paint(painter, item, index);
        painter->save();
        if (selected) {
            QColor blend = option.palette.color(QPalette::Highlight);
            // Alpha 80 of 255 blends the highlight over the cell, so its text stays readable.
            blend.setAlpha(80);
            painter->setRenderHint(QPainter::Antialiasing);
            QPainterPath path;
            // A half-pixel inset keeps the antialiased 5 px rounded edge inside the cell.
            path.addRoundedRect(QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
            painter->fillPath(path, blend);
        }
        // A Midlight line at each cell's right edge forms the vertical grid lines.
        painter->setPen(option.palette.color(QPalette::Midlight));
        painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
        painter->restore();
    }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // Repeats the paint adjustments, so the editor and the size hint use the bold font as
        // well.
        ServiceTreeView::VSTServicesPaintText(*option, index); // the editor and the size hint see the bold font too
    }
};

} // namespace

ServiceTreeView::ServiceTreeView(QWidget *parent)
    : QTreeView(parent), m_tree(new ServiceTree(this)), m_operations(new ServiceOperations(*m_tree, this))
{
    setObjectName(QStringLiteral("VSTServices"));
    // A replaceable member that by default runs the drag's own event loop.
    runDrag = [](QDrag &drag, Qt::DropActions actions, Qt::DropAction defaultAction) {
        return drag.exec(actions, defaultAction);
    };
    setModel(m_tree);
    setItemDelegate(new ServiceItemDelegate(this));
    setEditTriggers(QAbstractItemView::EditKeyPressed); // F2, and the rename command
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    // The view's own indicator marks places between rows, which this tree has not: it outlines the node
    // a drop goes into instead (paintEvent).
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    setAutoExpandDelay(700); // dragging over a collapsed node expands it
    setExpandsOnDoubleClick(true);
    setRootIsDecorated(true);
    setAllColumnsShowFocus(true);
    setUniformRowHeights(true);
    header()->setSectionsMovable(true);
    header()->setSectionResizeMode(QHeaderView::Interactive);
    header()->setStretchLastSection(false);
    for (int column = 0; column < ServiceTree::ColumnCount; ++column)
        header()->resizeSection(column, ServiceTree::designWidth(column));

    connect(m_tree, &ServiceTree::rebuildStarted, this, [this] {
        // Holds are counted, so a rebuild inside an update bracket keeps painting off until both
        // have ended.
        ++m_paintHolds;
        setUpdatesEnabled(false);
    });
    connect(m_tree, &ServiceTree::rebuildFinished, this, [this] {
        // The rebuilt tree gets its expansion and focus back before painting resumes.
        applyTreeState();
        if (--m_paintHolds == 0)
            setUpdatesEnabled(true);
    });
    connect(m_operations, &ServiceOperations::updateBracket, this, [this](bool hold) {
        m_paintHolds += hold ? 1 : -1;
        setUpdatesEnabled(m_paintHolds == 0);
    });
    // Repaints at once, but only while no hold is active.
    connect(m_operations, &ServiceOperations::updateRequested, this, [this] {
        if (updatesEnabled())
            viewport()->repaint();
    });
    connect(m_operations, &ServiceOperations::startEditing, this, [this](const QModelIndex &node) {
        setCurrentIndex(node);
        edit(node);
    });
    connect(m_tree, &ServiceTree::expandedChanged, this, [this](const QModelIndex &node, bool expanded) {
        // A change coming from the model is applied to the view without being sent back to it.
        if (m_syncing)
            return;
        m_syncing = true;
        setExpanded(node, expanded);
        m_syncing = false;
    });
    connect(m_tree, &ServiceTree::focusChanged, this, [this](const QModelIndex &node) {
        if (m_syncing)
            return;
        m_syncing = true;
        if (node.isValid()) {
            setCurrentIndex(node);
            scrollTo(node);
        } else {
            clearSelection();
            setCurrentIndex(QModelIndex());
        }
        m_syncing = false;
    });
    // Builds the view-to-model slot for one direction, so expanded and collapsed share one guarded
    // body.
    const auto expansionFromView = [this](bool expanded) {
        return [this, expanded](const QModelIndex &node) {
            if (m_syncing)
                return;
            m_syncing = true;
            m_tree->setExpanded(node, expanded);
            m_syncing = false;
        };
    };
    connect(this, &QTreeView::expanded, this, expansionFromView(true));
    connect(this, &QTreeView::collapsed, this, expansionFromView(false));
}

ServiceTreeView::~ServiceTreeView() = default;

void ServiceTreeView::VSTServicesPaintText(QStyleOptionViewItem &item, const QModelIndex &node)
{
    // Detail columns are gray and folder names in the first column bold; invalid indexes get
    // neither.
    if (node.column() > 0)
        item.palette.setColor(QPalette::Text, QColor(128, 128, 128));
    else if (node.data(ServiceTree::IsFolderRole).toBool())
        item.font.setBold(true);
}

void ServiceTreeView::applyTreeState()
{
    // The guard stays set throughout, so the expansions and the new current index below are not
    // written back to the tree. Nodes are only expanded here, never collapsed.
    m_syncing = true;
    for (const QModelIndex &node : m_tree->nodesInTreeOrder())
        if (m_tree->isExpanded(node))
            setExpanded(node, true);
    const QModelIndex focused = m_tree->focusedNode();
    if (focused.isValid()) {
        setCurrentIndex(focused);
        scrollTo(focused);
    }
    m_syncing = false;
}

void ServiceTreeView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTreeView::currentChanged(current, previous);
    // The tree's focus is always the first column's index of the current row.
    if (!m_syncing)
        m_tree->setFocusedNode(current.siblingAtColumn(0));
}

void ServiceTreeView::readColumnSettings()
{
    QHeaderView *h = header();
    QList<std::pair<int, int>> positions; // (position, column)
    for (int column = 0; column < ServiceTree::ColumnCount; ++column) {
        const QString index = QString::number(column);
        // Each width falls back to the column's current size when nothing is stored.
        h->resizeSection(column, JGetRegistryInt(ZenqConsoleRegistryKey, widthSetting + index, h->sectionSize(column)));
        positions << std::pair {
            JGetRegistryInt(ZenqConsoleRegistryKey, positionSetting + index, h->visualIndex(column)), column
        };
    }
    // Sorting by position moves the columns into place from the left. For example, stored
    // positions column0→2, column1→0, column2→1 sort to (0,1), (1,2), (2,0), so column 1 goes
    // first, then column 2, and column 0 ends at 2. Positions outside the column range are
    // skipped.
    std::sort(positions.begin(), positions.end());
    for (const auto &[position, column] : std::as_const(positions)) {
        if (position >= 0 && position < ServiceTree::ColumnCount)
            h->moveSection(h->visualIndex(column), position);
    }
}

void ServiceTreeView::writeColumnSettings() const
{
    const QHeaderView *h = header();
    for (int column = 0; column < ServiceTree::ColumnCount; ++column) {
        const QString index = QString::number(column);
        JSetRegistryInt(ZenqConsoleRegistryKey, positionSetting + index, h->visualIndex(column));
        JSetRegistryInt(ZenqConsoleRegistryKey, widthSetting + index, h->sectionSize(column));
    }
}

void ServiceTreeView::toggleFocusedNode()
{
    const QModelIndex node = currentIndex().siblingAtColumn(0);
    if (node.isValid())
        setExpanded(node, !isExpanded(node));
}

bool ServiceTreeView::VSTServicesKeyAction(QKeyEvent *event)
{
    // Ctrl must be the only modifier apart from the keypad flag.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool control = modifiers == Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        toggleFocusedNode(); // the tree's collapse or expand of the focused node
        return true;
    case Qt::Key_F5:
        // F5, Delete and Insert run their command but return false, so the base tree still handles
        // the key.
        m_operations->MENURefreshClick();
        return false;
    case Qt::Key_Delete:
        m_operations->MENUDeleteZenqApplicationClick();
        return false;
    case Qt::Key_Insert:
        if (control)
            m_operations->MENUNewFolderClick();
        else
            m_operations->MENUNewZenqApplicationClick();
        return false;
    case Qt::Key_X:
        if (!control)
            return false;
        m_operations->MENUCutClick();
        return true;
    case Qt::Key_C:
        if (!control)
            return false;
        m_operations->MENUCopyClick();
        return true;
    case Qt::Key_V:
        if (!control)
            return false;
        m_operations->MENUPasteClick();
        return true;
    default:
        return false;
    }
}

void ServiceTreeView::keyPressEvent(QKeyEvent *event)
{
    if (VSTServicesKeyAction(event)) {
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void ServiceTreeView::startDrag(Qt::DropActions supportedActions)
{
    // The node travels as the focused node; the data only marks the drag as ours.
    const QModelIndex node = currentIndex();
    if (!node.isValid())
        return;
    auto *mime = new QMimeData;
    mime->setData(dragFormat, QByteArray());
    auto *drag = new QDrag(this); // exec deletes it later
    drag->setMimeData(mime);
    // Kept during exec so isOwnDrag also recognises the drag when the event reports no source.
    m_dragData = mime;
    // Only move and copy are offered, and move is the default.
    runDrag(*drag, supportedActions & (Qt::MoveAction | Qt::CopyAction), Qt::MoveAction);
    m_dragData = nullptr;
    showDropTarget({}); // however the drag ended, the outline goes with it
}

bool ServiceTreeView::isOwnDrag(const QDropEvent *event) const
{
    const QMimeData *dropped = event->mimeData();
    // Needs the view's format plus either this view as the source or the very data of the running
    // drag.
    return dropped && dropped->hasFormat(dragFormat)
        && (event->source() == this || (m_dragData && dropped == m_dragData));
}

bool ServiceTreeView::acceptsDrop(QDropEvent *event) const
{
    if (!isOwnDrag(event))
        return false;
    // The target is the first-column index of the row under the cursor; it is invalid over empty
    // space, and ServiceOperations decides whether that is allowed.
    const QModelIndex target = indexAt(event->position().toPoint()).siblingAtColumn(0);
    const bool control = event->modifiers() & Qt::ControlModifier;
    return m_operations->VSTServicesDragOver(target, control);
}

void ServiceTreeView::dragEnterEvent(QDragEnterEvent *event)
{
    if (!isOwnDrag(event)) {
        event->ignore();
        return;
    }
    // The cursor shows what a drop would do: Ctrl copies, otherwise the node moves.
    event->setDropAction(event->modifiers() & Qt::ControlModifier ? Qt::CopyAction : Qt::MoveAction);
    event->accept();
}

void ServiceTreeView::dragMoveEvent(QDragMoveEvent *event)
{
    // The base handler runs first for auto-scroll and auto-expand; its accept or ignore is then
    // overridden here.
    QTreeView::dragMoveEvent(event); // auto-scroll and auto-expand
    if (acceptsDrop(event)) {
        event->setDropAction(event->modifiers() & Qt::ControlModifier ? Qt::CopyAction : Qt::MoveAction);
        event->accept();
        showDropTarget(indexAt(event->position().toPoint()).siblingAtColumn(0));
    } else {
        event->ignore();
        showDropTarget({});
    }
}

void ServiceTreeView::dragLeaveEvent(QDragLeaveEvent *event)
{
    QTreeView::dragLeaveEvent(event);
    showDropTarget({});
}

void ServiceTreeView::dropEvent(QDropEvent *event)
{
    // The outline goes first, whether the drop is taken or not.
    showDropTarget({});
    if (!acceptsDrop(event)) {
        event->ignore();
        return;
    }
    const QModelIndex target = indexAt(event->position().toPoint()).siblingAtColumn(0);
    const bool copy = event->modifiers() & Qt::ControlModifier;
    event->setDropAction(copy ? Qt::CopyAction : Qt::MoveAction);
    event->accept();
    m_operations->VSTServicesDragDrop(target, copy);
}

void ServiceTreeView::showDropTarget(const QModelIndex &target)
{
    // Repaints only when the target actually changes, because a drag sends many move events over
    // the same row.
    if (QModelIndex(m_dropTarget) == target)
        return;
    m_dropTarget = target;
    viewport()->update();
}

void ServiceTreeView::paintEvent(QPaintEvent *event)
{
    // The outline is drawn after the base paint, so it lies on top of the rows.
    QTreeView::paintEvent(event);
    if (!m_dropTarget.isValid())
        return;
    const QRect node = visualRect(m_dropTarget);
    if (node.isEmpty())
        return;
    // The whole row, as the selection is drawn, so the outline reads as "into this node".
    const QRectF row = QRectF(0, node.top(), viewport()->width(), node.height()).adjusted(1, 1, -1, -1);
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::Highlight);
    // A 60-alpha fill under a 2 px highlight pen, inset 1 px so the pen stays inside the viewport
    // row.
    fill.setAlpha(60);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    painter.setBrush(fill);
    painter.drawRoundedRect(row, 5, 5);
}
