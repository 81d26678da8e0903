// zenq apps: the service manager's tree and its changes for scripts, through the same operations.
#include "Command.h"

#include "console/TerminalText.h"
#include "framework/ZenqUserInterface.h"
#include "servicemanager/ServiceOperations.h"
#include "servicemanager/ServiceTree.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {

// Implements the "apps" subcommand. It builds the service manager's tree once, then either prints
// it as aligned text, TSV or JSON, or runs one of the tree's own operations (new folder, rename,
// move, delete) on an application found by name. While the command runs, ScopedMessages installs
// CommandLineMessages as the user interface, so the operations' boxes go to standard error. That
// object's failed and declined flags then decide the exit code. Rename and move schedule a
// deferred step, and runDeferredStep pumps the event loop until it has run; only then is the
// result line printed.
constexpr const char *name = "apps";

// Prints the operations' messages; an "Error" fails the command. Questions are answered by --yes.
class CommandLineMessages final : public ZenqUserInterface
{
public:
    explicit CommandLineMessages(bool yes) : m_yes(yes) {}
    JMessageResult message(const QString &text, int flags) override
    {
        return messageWithCaption(QString(), text, flags);
    }
    JMessageResult messageWithCaption(const QString &caption, const QString &text, int flags) override
    {
        // The low four bits of flags are compared with OkCancel, and only that kind of box counts
        // as a question. For example, without --yes the text is printed followed by " no (confirm
        // with --yes)", and Cancel is returned.
        const bool question = (flags & 0xF) == static_cast<int>(JMessageFlag::OkCancel);
        if (question) {
            zenqtool::err() << TerminalSafeLines(text) << (m_yes ? " yes (--yes)" : " no (confirm with --yes)") << "\n";
            zenqtool::err().flush();
            if (!m_yes)
                declined = true;
            return m_yes ? JMessageResult::Ok : JMessageResult::Cancel;
        }
        zenqtool::err() << TerminalSafeLines((caption.isEmpty() ? QString() : caption + QStringLiteral(": ")) + text)
                        << "\n";
        zenqtool::err().flush();
        // Any message whose caption is not exactly "Warning" marks the command as failed; this
        // includes an uncaptioned one coming through message(). Warnings are only printed.
        if (caption != QLatin1String("Warning"))
            failed = true;
        return JMessageResult::Ok;
    }
    // These flags are public so that appsCommand can read them once the operation has returned.
    bool failed = false;
    bool declined = false;

private:
    bool m_yes;
};

class ScopedMessages
{
public:
    // messages points to the object handed over to ZenqSetUserInterface, so it is used only while
    // this scope object lives.
    explicit ScopedMessages(bool yes)
    {
        auto ui = std::make_unique<CommandLineMessages>(yes);
        messages = ui.get();
        m_previous = ZenqSetUserInterface(std::move(ui));
    }
    // Puts back whatever interface was installed before the command, so the caller gets its own
    // interface again.
    ~ScopedMessages() { ZenqSetUserInterface(std::move(m_previous)); }
    CommandLineMessages *messages = nullptr;

private:
    std::unique_ptr<ZenqUserInterface> m_previous;
};

// The cell is read through the node's sibling in the wanted column, so any column can be asked for
// from a node index.
QString columnText(const ServiceTree &tree, const QModelIndex &node, int column)
{
    return tree.data(node.siblingAtColumn(column)).toString();
}

// A cell as a terminal may show it: names are file names and the other columns come from the
// application files, so control characters are shown in caret notation, as the headless console does.
QString shownCell(const ServiceTree &tree, const QModelIndex &node, int column)
{
    return TerminalSafeText(columnText(tree, node, column));
}

// Counts the valid ancestors: a top-level node has depth 0 and its child has depth 1.
int depthOf(QModelIndex node)
{
    int depth = 0;
    while ((node = node.parent()).isValid())
        ++depth;
    return depth;
}

void printTree(const ServiceTree &tree)
{
    const QList<QModelIndex> nodes = tree.nodesInTreeOrder();
    // Each width starts at its column title's length; then every cell can widen its column.
    QList<int> widths(ServiceTree::ColumnCount);
    for (int column = 0; column < ServiceTree::ColumnCount; ++column)
        widths[column] = int(ServiceTree::columnTitle(column).size());
    for (const QModelIndex &node : nodes) {
        // The first column includes two spaces of indent per level. For example, "Billing" at
        // depth 2 needs 2*2+7 = 11 characters.
        widths[0] = std::max(widths[0], int(2 * depthOf(node) + shownCell(tree, node, 0).size()));
        for (int column = 1; column < ServiceTree::ColumnCount; ++column)
            widths[column] = std::max(widths[column], int(shownCell(tree, node, column).size()));
    }
    const auto printRow = [&widths](const QStringList &cells) {
        QString line;
        for (int column = 0; column < cells.size(); ++column)
            line += column + 1 < cells.size() ? cells.at(column).leftJustified(widths[column] + 2) : cells.at(column);
        while (line.endsWith(QLatin1Char(' ')))
            line.chop(1);
        zenqtool::out() << line << '\n';
    };
    QStringList titles;
    for (int column = 0; column < ServiceTree::ColumnCount; ++column)
        titles << ServiceTree::columnTitle(column);
    printRow(titles);
    for (const QModelIndex &node : nodes) {
        // The indent of two spaces per level matches the width computed above for the first
        // column.
        QStringList cells { QString(2 * depthOf(node), QLatin1Char(' ')) + shownCell(tree, node, 0) };
        for (int column = 1; column < ServiceTree::ColumnCount; ++column)
            cells << shownCell(tree, node, column);
        printRow(cells);
    }
}

// One row per node: the depth, then the six columns; tabs and line breaks in a cell become spaces, so
// that they cannot end a field or a row, and other control characters are shown in caret notation.
void printTreeTsv(const ServiceTree &tree)
{
    const auto cell = [](QString text) {
        return TerminalSafeText(text.replace(QLatin1Char('\t'), QLatin1Char(' '))
                                    .replace(QLatin1Char('\n'), QLatin1Char(' '))
                                    .replace(QLatin1Char('\r'), QLatin1Char(' ')));
    };
    // The title row has one extra field, Depth, first, so that it lines up with each row's depth
    // field.
    QStringList titles { QStringLiteral("Depth") };
    for (int column = 0; column < ServiceTree::ColumnCount; ++column)
        titles << cell(ServiceTree::columnTitle(column));
    zenqtool::out() << titles.join(QLatin1Char('\t')) << '\n';
    for (const QModelIndex &node : tree.nodesInTreeOrder()) {
        // Depth is written as a number instead of as indentation, so a script can rebuild the
        // nesting: rows with depths 0, 1, 1 are a root and its two children.
        QStringList cells { QString::number(depthOf(node)) };
        for (int column = 0; column < ServiceTree::ColumnCount; ++column)
            cells << cell(columnText(tree, node, column));
        zenqtool::out() << cells.join(QLatin1Char('\t')) << '\n';
    }
}

// The tree as nested objects: each node's columns under their titles, its children under "children". The
// JSON writer escapes control characters itself, so the texts go in exactly.
QJsonObject nodeObject(const ServiceTree &tree, const QModelIndex &node)
{
    QJsonObject object;
    // The column titles become the keys. The recursion covers every row under the node, so a leaf
    // gets an empty "children" array.
    for (int column = 0; column < ServiceTree::ColumnCount; ++column)
        object.insert(ServiceTree::columnTitle(column), columnText(tree, node, column));
    QJsonArray children;
    for (int row = 0; row < tree.rowCount(node); ++row)
        children.append(nodeObject(tree, tree.index(row, 0, node)));
    object.insert(QStringLiteral("children"), children);
    return object;
}

void printTreeJson(const ServiceTree &tree)
{
    QJsonArray roots;
    // rowCount() and index() without a parent give the top-level nodes.
    for (int row = 0; row < tree.rowCount(); ++row)
        roots.append(nodeObject(tree, tree.index(row, 0)));
    zenqtool::out() << QString::fromUtf8(QJsonDocument(roots).toJson(QJsonDocument::Indented));
}

// Runs the deferred step that a paste or a rename scheduled, as the window's idle processing would.
void runDeferredStep(const ServiceOperations &operations)
{
    // Waits for events up to 50 ms at a time so that the scheduled step can run from the event
    // loop. It returns at once if nothing was scheduled.
    while (operations.deferredStepPending())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

int appsCommand(const zenqtool::CommandLine &line)
{
    const QString verb = line.positional().value(0);
    const bool yes = line.isSet(QStringLiteral("yes"));
    const QStringList rest = line.positional().mid(1);
    const QString format = line.value(QStringLiteral("format"), QStringLiteral("text"));
    // Each verb is paired with the number of arguments that must follow it. An unknown verb and a
    // wrong count, such as "rename OLD" with one argument instead of two, give the same usage
    // error.
    const QHash<QString, int> argumentCounts { { QStringLiteral("tree"), 0 },
                                               { QStringLiteral("new-folder"), 1 },
                                               { QStringLiteral("rename"), 2 },
                                               { QStringLiteral("move"), 2 },
                                               { QStringLiteral("delete"), 1 } };
    if (!argumentCounts.contains(verb) || argumentCounts.value(verb) != rest.size())
        return zenqtool::usageError(
            name,
            QStringLiteral("expected tree, new-folder PARENT, rename OLD NEW, move NAME NEWPARENT "
                           "or delete NAME"));
    if (yes && verb != QLatin1String("delete"))
        return zenqtool::usageError(name, QStringLiteral("--yes is for delete only"));
    if (line.isSet(QStringLiteral("format")) && verb != QLatin1String("tree"))
        return zenqtool::usageError(name, QStringLiteral("--format is for tree only"));
    // Declared before tree and operations, so it is destroyed after them and the command-line
    // interface stays installed for as long as they exist.
    ScopedMessages scoped(yes);
    ServiceTree tree;
    ServiceOperations operations(tree);
    // The window's box names a failed rename or move only; here its reason follows on a line of its own.
    QObject::connect(&operations, &ServiceOperations::failureExplained, [](const QString &, const QString &reason) {
        zenqtool::err() << "Reason: " << TerminalSafeLines(reason) << "\n";
        zenqtool::err().flush();
    });
    // The tree is built before the verb is looked at, because printing and every operation read
    // it.
    tree.BuildTree(QString(), QString(), false);
    if (verb == QLatin1String("tree")) {
        if (format == QLatin1String("tsv"))
            printTreeTsv(tree);
        else if (format == QLatin1String("json"))
            printTreeJson(tree);
        else
            printTree(tree);
        return 0;
    }
    // SelectNodeByName may leave the focus on another node or on none. Comparing the name turns a
    // missing application into a failure instead of acting on whatever is focused.
    const auto focus = [&tree](const QString &application) {
        tree.SelectNodeByName(application, QString());
        const TServiceNodeData *record = tree.focusedRecord();
        return record && record->Name == application;
    };
    const QString &subject = rest.first();
    if (!focus(subject))
        return zenqtool::failure(name, QStringLiteral("there is no application named '%1'").arg(subject));
    // A copy of the subject's record, taken before the operation changes the tree or its focus.
    const TServiceNodeData subjectRecord = *tree.focusedRecord();
    QString done;
    if (verb == QLatin1String("new-folder")) {
        // The tree is counted before and after the operation, because the focused record alone
        // cannot tell a new folder apart from the subject still being focused when nothing was
        // created.
        const QList<QModelIndex> before = tree.nodesInTreeOrder();
        operations.MENUNewFolderClick();
        const TServiceNodeData *created = tree.focusedRecord();
        if (!created || tree.nodesInTreeOrder().size() == before.size())
            return zenqtool::failure(name, QStringLiteral("no folder could be created under '%1'").arg(subject));
        done = QStringLiteral("created folder '%1' under '%2'").arg(created->Name, subject);
    } else if (verb == QLatin1String("rename")) {
        if (!ServiceOperations::CanRename(&subjectRecord))
            return zenqtool::failure(name, QStringLiteral("'%1' may not be renamed from the console").arg(subject));
        // Gives the focused node its new text, as an edit in the window would; the rename is
        // completed by the deferred step.
        operations.VSTServicesNewText(tree.focusedNode(), rest.at(1));
        runDeferredStep(operations);
        done = QStringLiteral("renamed '%1' to '%2'").arg(subject, rest.at(1));
    } else if (verb == QLatin1String("move")) {
        if (!ServiceOperations::CanCut(&subjectRecord))
            return zenqtool::failure(name, QStringLiteral("'%1' cannot be moved").arg(subject));
        // The second of the focused names is used as the old parent for the result message. It is
        // read before the cut and must not be empty for the paste to go ahead.
        const QString oldParent = tree.GetFocusedNames().second;
        operations.MENUCutClick();
        if (!focus(rest.at(1)))
            return zenqtool::failure(name, QStringLiteral("there is no application named '%1'").arg(rest.at(1)));
        // Checked with the new parent focused; clipboardNode is the node that the cut placed
        // there.
        if (!operations.CanPaste(operations.clipboardNode(), false, tree.focusedNode()))
            return zenqtool::failure(name, QStringLiteral("'%1' cannot be moved onto itself").arg(subject));
        if (oldParent.isEmpty())
            return zenqtool::failure(name, QStringLiteral("'%1' has no parent to move it from").arg(subject));
        operations.MENUPasteClick();
        runDeferredStep(operations);
        done = QStringLiteral("moved '%1' from '%2' to '%3'").arg(subject, oldParent, rest.at(1));
    } else {
        if (!ServiceOperations::CanDelete(&subjectRecord))
            return zenqtool::failure(name, QStringLiteral("'%1' may not be deleted from the console").arg(subject));
        // The nodes are counted before the delete removes them. The value of below picks one of
        // three wordings; for example, a subtree of 4 nodes gives "and the 3 applications below
        // it".
        const qsizetype below = tree.nodesInTreeOrder(tree.focusedNode()).size() - 1;
        operations.MENUDeleteZenqApplicationClick();
        // A declined question ends with 1 and no result line, since the prompt already printed
        // "no".
        if (scoped.messages->declined)
            return 1;
        done = below == 0 ? QStringLiteral("deleted '%1'").arg(subject)
            : below == 1  ? QStringLiteral("deleted '%1' and the application below it").arg(subject)
                          : QStringLiteral("deleted '%1' and the %2 applications below it").arg(subject).arg(below);
    }
    // An error message shown during the operation fails the command even though the operation
    // returned, so the result line appears only when no error was shown.
    if (scoped.messages->failed)
        return 1;
    // The old parent's name comes from the installation.
    zenqtool::out() << TerminalSafeText(done) << '\n';
    return 0;
}

} // namespace

// The options here match the checks in appsCommand: --yes is accepted only with delete, and
// --format only with tree.
ZENQ_COMMAND(
    appsCommand,
    { .name = "apps",
      .synopsis = "tree | new-folder PARENT | rename OLD NEW | move NAME NEWPARENT | delete NAME",
      .summary = "Print the service manager's application tree, or change it.",
      .description = "The service manager's application tree: print it with its six columns, or change it as the "
                     "tree's commands do (a new folder, a rename of files, sources, project groups and database rows, "
                     "a move to another parent, a delete of an application and everything below it). A question is "
                     "answered no unless --yes is given; the window's messages are printed, and an error exits with 1.",
      .options = { { .name = "yes", .shortName = "y", .meaning = "Answer yes to the question before a delete." },
                   { .name = "format",
                     .shortName = "f",
                     .valueName = "FORMAT",
                     .meaning = "How tree prints: text (indented columns), tsv (a title row, then the "
                                "depth and the columns, tab-separated) or json (nested objects with "
                                "\"children\").",
                     .defaultText = "text",
                     .choices = { "text", "tsv", "json" } } },
      .example = "zenq apps tree --format tsv | cut -f 1,2" });
