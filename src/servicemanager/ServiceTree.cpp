/*
 * Builds and serves a Qt item model of the application tree that the framework reports below the
 * root application. BuildTree reads every application and the project groups, then fills Node
 * records depth first inside a model reset, and RefreshTree wraps it so that expansion and focus
 * survive the rebuild. Each valid index carries a pointer to its Node, and the invisible root node
 * stands for the invalid index. Focus and expansion live in the nodes and are announced by
 * signals. Editing goes out through the canEdit and newText callbacks, and setData never changes a
 * record.
 */
#include "ServiceTree.h"

#include "framework/ZenqApplications.h"
#include "framework/ZenqFiles.h"
#include "framework/ZenqPaths.h"
#include "framework/ZenqUserInterface.h"

#include <QHash>

namespace {

// The application whose descendants form the tree; ZenqGetAllZenq starts its search from this
// name.
const QString rootApplication = QStringLiteral("ZenqApplications");

// Ends the model's bracket on every path, so an error while building leaves a usable (if empty) model.
class RebuildBracket
{
public:
    explicit RebuildBracket(std::function<void()> end) : m_end(std::move(end)) {}
    // Runs the end action when the scope closes, including while an exception from addLevel
    // unwinds, so endResetModel always pairs with beginResetModel.
    ~RebuildBracket() { m_end(); }
    RebuildBracket(const RebuildBracket &) = delete;
    RebuildBracket &operator=(const RebuildBracket &) = delete;

private:
    std::function<void()> m_end;
};

} // namespace

// One tree node. `row` must equal the node's position in its parent's `children`, because indices
// are created from it.
struct ServiceTree::Node
{
    TServiceNodeData data;
    Node *parent = nullptr;
    int row = 0;
    bool expanded = false;
    std::vector<std::unique_ptr<Node>> children;
};

// The order matters: ReadServiceNode reads the returned values by these positions.
const QStringList &ZenqServiceNodePropertyNames()
{
    static const QStringList names { QStringLiteral("Author"),
                                     QStringLiteral("Comment"),
                                     QStringLiteral("ServiceType"),
                                     QStringLiteral("DateModified"),
                                     QStringLiteral(".Zenq"),
                                     QStringLiteral(".Zenqc"),
                                     QStringLiteral("ProjectGroupFile"),
                                     QStringLiteral("IsFolder"),
                                     QStringLiteral("IsService"),
                                     QStringLiteral("IsRemoveableFromConsole") };
    return names;
}

void ReadServiceNode(const TZenqEasyTree &projectGroups, TServiceNodeData &record, const QString &name)
{
    QStringList values;
    ZenqGetStandardProperties(ZenqGetApplicationsBinDir(), name, ZenqServiceNodePropertyNames(), projectGroups, values);
    // Pads or trims to exactly ten values, so the at() calls below stay in range. Missing values
    // become empty strings, and missing flags become false.
    values.resize(ZenqServiceNodePropertyNames().size());
    record.Name = name;
    record.Author = values.at(0);
    record.Comment = values.at(1);
    record.ServiceType = values.at(2);
    record.DateModified = values.at(3);
    record.ZenqFile = values.at(4);
    record.ZenqcFile = values.at(5);
    record.ProjectGroupFile = values.at(6);
    record.ProjectGroup = JVeryPureFileName(values.at(6));
    // Flags are on only for exactly "1".
    record.IsFolder = values.at(7) == QLatin1String("1");
    record.IsService = values.at(8) == QLatin1String("1");
    record.IsRemoveableFromConsole = values.at(9) == QLatin1String("1");
}

// An out-of-range column gets a reference to a static empty string, so the returned reference
// never dangles.
const QString &ServiceTree::columnTitle(int column)
{
    static const QString titles[ColumnCount] = { QStringLiteral("Name"),          QStringLiteral("Author"),
                                                 QStringLiteral("Comment"),       QStringLiteral("Type"),
                                                 QStringLiteral("Date Modified"), QStringLiteral("Projectgroup") };
    static const QString none;
    return column >= 0 && column < ColumnCount ? titles[column] : none;
}

int ServiceTree::designWidth(int column)
{
    static constexpr int widths[ColumnCount] = { 250, 110, 200, 165, 120, 200 };
    // An out-of-range column gets width 0.
    return column >= 0 && column < ColumnCount ? widths[column] : 0;
}

ServiceTree::ServiceTree(QObject *parent) : QAbstractItemModel(parent), m_root(std::make_unique<Node>())
{}

ServiceTree::~ServiceTree() = default;

void ServiceTree::addLevel(const TZenqEasyTree &names, const TZenqEasyTree &projectGroups, Node &parent)
{
    for (int i = 0; i < names.count(); ++i) {
        auto node = std::make_unique<Node>();
        node->parent = &parent;
        // Taken before the push, so the row equals the new node's position: the first child gets
        // 0, the second gets 1.
        node->row = int(parent.children.size());
        ReadServiceNode(projectGroups, node->data, names.nameAt(i));
        Node &added = *node;
        parent.children.push_back(std::move(node));
        ++m_nodeCount;
        if (const TZenqEasyTree *below = names.GetSubTreeAt_(i))
            addLevel(*below, projectGroups, added); // depth first: parents before children
    }
}

// Optionally forgets the nodes (on refresh only) and resets the grids, reads the applications,
// rebuilds the nodes inside a reset bracket, then selects by name.
void ServiceTree::BuildTree(const QString &focusName, const QString &parentName, bool fromRefresh)
{
    if (fromRefresh && forgetNodes)
        forgetNodes();
    if (resetGrids)
        resetGrids();
    TZenqEasyTree applications(true, true);
    // Read before beginResetModel, so the view keeps the old model while the framework is queried.
    ZenqGetAllZenq(applications, ZenqGetApplicationsBinDir(), rootApplication);
    Q_EMIT rebuildStarted();
    {
        beginResetModel();
        RebuildBracket bracket([this] {
            endResetModel();
            Q_EMIT rebuildFinished();
        });
        // The old nodes are destroyed next, and clearing the focus first keeps m_focused from
        // pointing at freed memory.
        m_focused = nullptr;
        m_root->children.clear();
        m_nodeCount = 0;
        TZenqEasyTree projectGroups(true, true);
        ZenqGetAllProjectgroupsAsTree(ZenqGetRootDir(), projectGroups);
        addLevel(applications, projectGroups, *m_root);
        // Only the first top-level node starts expanded. Every other node starts collapsed.
        if (!m_root->children.empty())
            m_root->children.front()->expanded = true;
    }
    // Runs after the bracket has ended the reset, so focusChanged and expandedChanged carry
    // indices of the new model.
    SelectNodeByName(focusName, parentName);
}

void ServiceTree::RefreshTree(const QString &nameToSelect)
{
    JWaitCursorScope wait;
    ZenqServices_ApplicationParameterChanged_ClearCache();
    // The first node of a name decides for every node of that name.
    QHash<QString, bool> expandedByName;
    for (const QModelIndex &node : nodesInTreeOrder()) {
        const Node *n = nodeOf(node);
        if (!expandedByName.contains(n->data.Name))
            expandedByName.insert(n->data.Name, n->expanded);
    }
    QString focusName = nameToSelect;
    QString parentName;
    if (nameToSelect.isEmpty())
        std::tie(focusName, parentName) = GetFocusedNames();
    if (closeGrids)
        closeGrids();
    BuildTree(focusName, parentName, true);
    // Only expands, never collapses. Names not seen before the rebuild read as false through
    // value().
    for (const QModelIndex &node : nodesInTreeOrder())
        if (expandedByName.value(nodeOf(node)->data.Name) && !isExpanded(node))
            setExpanded(node, true);
}

// An empty focus name skips the first search. If neither name is found, FocusNode gets an invalid
// index, which clears the focus and announces an invalid index.
void ServiceTree::SelectNodeByName(const QString &focusName, const QString &parentName)
{
    QModelIndex found = focusName.isEmpty() ? QModelIndex() : FindNodeByName(focusName);
    if (!found.isValid() && !parentName.isEmpty())
        found = FindNodeByName(parentName);
    FocusNode(found);
}

QModelIndex ServiceTree::FindNodeByName(const QString &name) const
{
    // Names compare exactly, as the framework writes them.
    for (const QModelIndex &node : nodesInTreeOrder())
        if (nodeOf(node)->data.Name == name)
            return node;
    return {};
}

// Unlike setFocusedNode, this first expands every collapsed ancestor below the root and then the
// node itself, each with expandedChanged. It emits focusChanged even when the focus is unchanged.
void ServiceTree::FocusNode(const QModelIndex &node)
{
    Node *n = node.isValid() ? nodeOf(node) : nullptr;
    if (n) {
        for (Node *above = n->parent; above && above != m_root.get(); above = above->parent)
            if (!above->expanded)
                setExpanded(indexOf(above), true);
        if (!n->expanded)
            setExpanded(indexOf(n), true);
    }
    m_focused = n;
    Q_EMIT focusChanged(n ? indexOf(n) : QModelIndex());
}

// Changes only the focus: no expansion, and no signal when the node is already focused.
void ServiceTree::setFocusedNode(const QModelIndex &node)
{
    Node *n = node.isValid() ? nodeOf(node) : nullptr;
    if (n == m_focused)
        return;
    m_focused = n;
    Q_EMIT focusChanged(n ? indexOf(n) : QModelIndex());
}

// Returns an empty pair when nothing is focused. A top-level node gets an empty parent name,
// because the root is not a named node.
std::pair<QString, QString> ServiceTree::GetFocusedNames() const
{
    if (!m_focused)
        return {};
    const Node *parent = m_focused->parent;
    return { m_focused->data.Name, parent && parent != m_root.get() ? parent->data.Name : QString() };
}

QModelIndex ServiceTree::focusedNode() const
{
    return m_focused ? indexOf(m_focused) : QModelIndex();
}

const TServiceNodeData *ServiceTree::focusedRecord() const
{
    return m_focused ? &m_focused->data : nullptr;
}

const TServiceNodeData *ServiceTree::record(const QModelIndex &node) const
{
    const Node *n = node.isValid() ? nodeOf(node) : nullptr;
    return n ? &n->data : nullptr;
}

bool ServiceTree::isExpanded(const QModelIndex &node) const
{
    return node.isValid() && nodeOf(node)->expanded;
}

void ServiceTree::setExpanded(const QModelIndex &node, bool expanded)
{
    if (!node.isValid())
        return;
    Node *n = nodeOf(node);
    if (n->expanded == expanded)
        return;
    n->expanded = expanded;
    Q_EMIT expandedChanged(indexOf(n), expanded);
}

// Pre-order list of column-0 indices. With a node given, that node comes first and its descendants
// follow. Without one, every node is listed and the root is never included.
QList<QModelIndex> ServiceTree::nodesInTreeOrder(const QModelIndex &below) const
{
    QList<QModelIndex> nodes;
    // Reserving m_nodeCount fits the full walk exactly. The subtree walk uses a small guess
    // instead.
    nodes.reserve(below.isValid() ? 16 : m_nodeCount);
    const std::function<void(const Node &)> walk = [&](const Node &node) {
        for (const auto &child : node.children) {
            nodes << indexOf(child.get());
            walk(*child);
        }
    };
    if (below.isValid()) {
        nodes << below.siblingAtColumn(0);
        walk(*nodeOf(below));
    } else {
        walk(*m_root);
    }
    return nodes;
}

// Strict ancestry: a node is never below itself, and an invalid node or ancestor gives false.
bool ServiceTree::isBelow(const QModelIndex &node, const QModelIndex &ancestor) const
{
    if (!node.isValid() || !ancestor.isValid())
        return false;
    const Node *a = nodeOf(ancestor);
    for (const Node *n = nodeOf(node)->parent; n; n = n->parent)
        if (n == a)
            return true;
    return false;
}

ServiceTree::Node *ServiceTree::nodeOf(const QModelIndex &index) const
{
    // The invalid index maps to the root, so index() and rowCount() treat the top level as the
    // root's children.
    return index.isValid() ? static_cast<Node *>(index.internalPointer()) : m_root.get();
}

QModelIndex ServiceTree::indexOf(const Node *node, int column) const
{
    // A null node and the root both map to the invalid index, matching nodeOf in reverse.
    if (!node || node == m_root.get())
        return {};
    return createIndex(node->row, column, const_cast<Node *>(node));
}

QModelIndex ServiceTree::index(int row, int column, const QModelIndex &parent) const
{
    const Node *p = nodeOf(parent);
    // Rejects negative rows and columns, columns past ColumnCount, and rows past the parent's
    // child count with an invalid index.
    if (row < 0 || column < 0 || column >= ColumnCount || size_t(row) >= p->children.size())
        return {};
    return createIndex(row, column, p->children[size_t(row)].get());
}

QModelIndex ServiceTree::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return {};
    return indexOf(nodeOf(child)->parent);
}

int ServiceTree::rowCount(const QModelIndex &parent) const
{
    // Only column 0 has children, so a view does not show each subtree again under the other
    // columns.
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return int(nodeOf(parent)->children.size());
}

int ServiceTree::columnCount(const QModelIndex &) const
{
    return ColumnCount;
}

QVariant ServiceTree::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const TServiceNodeData &d = nodeOf(index)->data;
    // The folder flag is returned for every column. Only the display and edit roles give column
    // text.
    if (role == IsFolderRole)
        return d.IsFolder;
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    return VSTServicesGetText(d, index.column());
}

QVariant ServiceTree::VSTServicesGetText(const TServiceNodeData &d, int column)
{
    switch (column) {
    case 0:
        return d.Name;
    case 1:
        return d.Author;
    case 2:
        return d.Comment;
    case 3:
        return d.ServiceType;
    case 4:
        return d.DateModified;
    case 5:
        return d.ProjectGroup;
    default:
        return {}; // the tree's own proposal
    }
}

QVariant ServiceTree::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return columnTitle(section);
    return {};
}

Qt::ItemFlags ServiceTree::flags(const QModelIndex &index) const
{
    // The empty area below the nodes accepts drops, so a node can be dropped at the top level.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled;
    if (VSTServicesDragAllowed(index))
        result |= Qt::ItemIsDragEnabled;
    // Editable only in column 0, and only when a canEdit callback is set and accepts the record.
    if (index.column() == 0 && canEdit && canEdit(nodeOf(index)->data))
        result |= Qt::ItemIsEditable;
    return result;
}

bool ServiceTree::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // The record keeps its name: the rename happens later, from the file work and a rebuild.
    if (!index.isValid() || index.column() != 0 || role != Qt::EditRole)
        return false;
    // The callback gets the column-0 index. The edit counts as accepted even when no callback is
    // set.
    if (newText)
        newText(index.siblingAtColumn(0), value.toString());
    return true;
}

Qt::DropActions ServiceTree::supportedDragActions() const
{
    // Drags offer the same move and copy actions that drops accept.
    return supportedDropActions();
}

Qt::DropActions ServiceTree::supportedDropActions() const
{
    return Qt::MoveAction | Qt::CopyAction;
}
