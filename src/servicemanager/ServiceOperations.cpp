#include "ServiceOperations.h"

#include "LoggingCategories.h"
#include "ZenqFramework_Utils.h"
#include "framework/ZenqConfig.h"
#include "framework/ZenqDocAndTest.h"
#include "framework/ZenqFiles.h"
#include "framework/ZenqMessages.h"
#include "framework/ZenqPaths.h"
#include "framework/ZenqProcessStart.h"
#include "framework/ZenqTrace.h"
#include "framework/ZenqTraceConstants.h"
#include "framework/ZenqUserInterface.h"
#include "framework/ZenqWindowClasses.h"
#include "framework/ZenqXmlFile.h"

#include <QFileInfo>
#include <QTimer>

namespace {

const QString rootApplication = QStringLiteral("ZenqApplications");

bool isRootApplication(const QString &name)
{
    return name.compare(rootApplication, Qt::CaseInsensitive) == 0;
}

// Runs a closing action that can neither fail nor ask the user on every path out of a step.
class Finally
{
public:
    explicit Finally(std::function<void()> action) : m_action(std::move(action)) {}
    ~Finally() { m_action(); }
    Finally(const Finally &) = delete;
    Finally &operator=(const Finally &) = delete;

private:
    std::function<void()> m_action;
};

// Runs a step and gives the message of the error it raised, empty when none. What follows a step (the
// rebuild, the messages) runs in the normal flow after it, never while an error propagates: a message box
// there, or a second error, would end the program.
QString errorOf(const std::function<void()> &step)
{
    try {
        step();
        return {};
    } catch (const std::exception &failure) {
        const QString text = QString::fromUtf8(failure.what());
        return text.isEmpty() ? QStringLiteral("Unknown error.") : text;
    } catch (...) {
        return QStringLiteral("Unknown error.");
    }
}

void reportRebuildError(const QString &error)
{
    if (!error.isEmpty())
        JUserExtMessage(QStringLiteral("Error"), QStringLiteral("The service tree could not be rebuilt:\n") + error);
}

// The platform's text editor; a failure the desktop reports later it shows itself.
void openInEditor(const QString &file)
{
    if (!file.isEmpty() && !ZenqUI().openWithDesktop(file))
        JUserMessage(
            QStringLiteral("The file %1 could not be handed to the desktop's opener (xdg-open). Open it by hand.")
                .arg(file),
            static_cast<int>(JMessageFlag::IconWarning));
}

} // namespace

ServiceOperations::ServiceOperations(ServiceTree &tree, QObject *parent) : QObject(parent), m_tree(tree)
{
    m_tree.forgetNodes = [this] { forgetNodes(); };
    m_tree.canEdit = [](const TServiceNodeData &record) { return VSTServicesEditing(record); };
    m_tree.newText = [this](const QModelIndex &node, const QString &text) { VSTServicesNewText(node, text); };
    startProgram = [](const QString &program, const QStringList &arguments) {
        QString error;
        if (JWinExec(program, arguments, JSW_SHOWNORMAL, 0, &error))
            return true;
        ZenqDS(QStringLiteral("%1 could not be started: %2").arg(program, error), 0);
        return false;
    };
}

void ServiceOperations::forgetNodes()
{
    m_clipboardNode = QPersistentModelIndex();
}

ServiceOperations::~ServiceOperations()
{
    if (!m_connectionName.isEmpty())
        QSqlDatabase::removeDatabase(m_connectionName);
}

QSqlDatabase ServiceOperations::documentationDatabase()
{
    if (database)
        return database();
    if (!m_connectionName.isEmpty()) {
        QSqlDatabase existing = QSqlDatabase::database(m_connectionName);
        if (existing.isOpen())
            return existing;
    }
    if (!ZenqDocAndTestTablesInUse())
        return {}; // the statements are skipped
    // One connection per operations object: it belongs to one window and one installation.
    m_connectionName = QStringLiteral("ZenqServiceManager-%1").arg(quintptr(this), 0, 16);
    QString error;
    QSqlDatabase opened = ZenqOpenDocAndTestDatabase(m_connectionName, &error);
    if (!opened.isValid())
        ZenqDS(QStringLiteral("The documentation-and-test database cannot be opened: ") + error, 0);
    else
        qCDebug(lcServiceManager, "%s: opened %s", qPrintable(m_connectionName), qPrintable(opened.databaseName()));
    return opened;
}

// ---- Predicates ----

bool ServiceOperations::CanCut(const TServiceNodeData *record)
{
    return record && !isRootApplication(record->Name);
}

bool ServiceOperations::CanPaste(const QModelIndex &source, bool isCopy, const QModelIndex &target) const
{
    if (!m_tree.record(source) || !m_tree.record(target))
        return false;
    return isCopy || source.siblingAtColumn(0) != target.siblingAtColumn(0);
}

bool ServiceOperations::CanRename(const TServiceNodeData *record)
{
    if (!record || (record->ZenqFile.isEmpty() && record->ZenqcFile.isEmpty()))
        return false;
    if (record->IsFolder && isRootApplication(record->Name))
        return false;
    return record->IsRemoveableFromConsole;
}

bool ServiceOperations::CanDelete(const TServiceNodeData *record)
{
    return record && record->IsRemoveableFromConsole;
}

// ---- Deferred steps ----

void ServiceOperations::defer(std::function<void()> step)
{
    // Run once from the next idle processing, after the tree event that asked for it has returned;
    // steps queued meanwhile run in the order asked.
    ++m_deferredSteps;
    QTimer::singleShot(0, this, [this, step = std::move(step)] {
        Finally done([this] { --m_deferredSteps; });
        step();
    });
}

// ---- Commands ----

void ServiceOperations::MENURefreshClick()
{
    Q_EMIT updateRequested();
    m_tree.RefreshTree();
}

void ServiceOperations::MENUNewFolderClick()
{
    NewFolder();
}

void ServiceOperations::NewFolder()
{
    const TServiceNodeData *record = m_tree.focusedRecord();
    if (!record)
        return;
    Q_EMIT updateRequested();
    QString parentFileName = QFileInfo(record->ZenqFile).fileName();
    if (parentFileName.trimmed().isEmpty())
        parentFileName = QFileInfo(record->ZenqcFile).fileName();
    const QString bin = ZenqGetApplicationsBinDir();
    const QString base = QStringLiteral("New Zenq-Folder");
    QString suffix;
    // Names are unique across the whole of Bin, not per parent.
    for (int counter = 1; JFileExists(JMakeFileName(bin, base + suffix + QStringLiteral(".Zenq")))
         || JFileExists(JMakeFileName(bin, base + suffix + QStringLiteral(".Zenqc")));) {
        ++counter;
        suffix = QStringLiteral("(%1)").arg(counter);
    }
    QString error;
    if (!CreateFolderFiles(parentFileName, base + suffix, &error) && !error.isEmpty())
        JUserExtMessage(QStringLiteral("Error"), error);
    m_tree.RefreshTree(base + suffix);
    StartRename();
}

void ServiceOperations::NewApplication(int kind)
{
    const TServiceNodeData *record = m_tree.focusedRecord();
    if (!record)
        return;
    Q_EMIT updateRequested();
    ZenqDeliveryReport report;
    const qint64 answer = ZenqInterCommunicateWith_AllWindowsOfAWindowClass(
        QStringLiteral("WM_ZenqFrameworkNewApplication"), ZenqWindowClass::FrameworkEngine,
        TZenqMessageOption::WaitCursor | TZenqMessageOption::BringToFront, false, quintptr(kind), record->Name,
        &report);
    const QString name = report.textAnswer ? JGlobalGetAtomAndDelete(quint16(answer)) : QString();
    m_tree.RefreshTree(name);
}

void ServiceOperations::MENUCutClick()
{
    if (!CanCut(m_tree.focusedRecord()))
        return;
    m_clipboardNode = m_tree.focusedNode();
    m_clipboardIsCopy = false;
}

void ServiceOperations::MENUCopyClick()
{
    m_clipboardNode = m_tree.focusedNode();
    m_clipboardIsCopy = true;
}

void ServiceOperations::MENUPasteClick()
{
    const QModelIndex source = m_clipboardNode;
    if (CanPaste(source, m_clipboardIsCopy, m_tree.focusedNode()))
        PasteNode(source, m_clipboardIsCopy, m_tree.focusedNode());
}

bool ServiceOperations::VSTServicesDragOver(const QModelIndex &target, bool controlHeld) const
{
    return (controlHeld || CanCut(m_tree.focusedRecord())) && CanPaste(m_tree.focusedNode(), controlHeld, target);
}

void ServiceOperations::VSTServicesDragDrop(const QModelIndex &target, bool copy)
{
    const QModelIndex source = m_tree.focusedNode();
    const TServiceNodeData *sourceRecord = m_tree.record(source);
    const TServiceNodeData *targetRecord = m_tree.record(target);
    // A copy, and a move that is refused anyway, need no question.
    if (copy || !sourceRecord || !targetRecord || m_tree.isBelow(target, source)) {
        PasteNode(source, copy, target);
        return;
    }
    // A drop ends on a small slip of the mouse as easily as on purpose: a move asks first. The box comes
    // after the drop has returned, not inside the running drag; the nodes are found again by name, as a
    // rebuild meanwhile would move them.
    defer([this, sourceName = sourceRecord->Name, targetName = targetRecord->Name] {
        if (JUserMessage(QStringLiteral("Move '%1' into '%2'?").arg(sourceName, targetName),
                         static_cast<int>(JMessageFlag::YesNo) | static_cast<int>(JMessageFlag::IconQuestion)
                             | static_cast<int>(JMessageFlag::DefaultSecond))
            != JMessageResult::Yes)
            return;
        const QModelIndex from = m_tree.FindNodeByName(sourceName);
        const QModelIndex into = m_tree.FindNodeByName(targetName);
        if (from.isValid() && into.isValid())
            PasteNode(from, false, into);
    });
}

void ServiceOperations::PasteNode(const QModelIndex &source, bool isCopy, const QModelIndex &target)
{
    m_clipboardNode = QPersistentModelIndex(); // a paste consumes the mark, whatever follows
    const TServiceNodeData *sourceRecord = m_tree.record(source);
    const TServiceNodeData *targetRecord = m_tree.record(target);
    if (!sourceRecord || !targetRecord)
        return;
    if (!isCopy && m_tree.isBelow(target, source)) {
        JUserExtMessage(QStringLiteral("Error"),
                        QStringLiteral("Cannot move ") + sourceRecord->Name
                            + QStringLiteral(": The destination is a sub-application of the source"));
        return;
    }
    const TServiceNodeData *parentRecord = m_tree.record(source.parent());
    if (!parentRecord) // a top-level node's parent is the invisible root
        return;
    Q_EMIT updateRequested();
    defer([this, sourceName = sourceRecord->Name, sourceParentName = parentRecord->Name,
           targetName = targetRecord->Name,
           isCopy] { DoMoveOrCopy(sourceName, sourceParentName, targetName, isCopy); });
}

void ServiceOperations::DoMoveOrCopy(const QString &sourceName, const QString &sourceParentName,
                                     const QString &targetName, bool isCopy)
{
    bool ok = false;
    QString error;
    JWaitCursor();
    const QString raised = errorOf([&] {
        if (isCopy) {
            JUserMessage(QStringLiteral("Not yet implemented"));
            ok = true;
        } else {
            ok = MoveApplicationFiles(sourceName, sourceParentName, targetName, &error);
        }
    });
    if (!raised.isEmpty()) {
        ok = false;
        error = raised;
    }
    const QString rebuildError = errorOf([this] { m_tree.RefreshTree(); });
    JDefaultCursor();
    if (!ok)
        reportFailure(QStringLiteral("An error occurred while moving/copying ") + sourceName, error);
    reportRebuildError(rebuildError);
}

void ServiceOperations::reportFailure(const QString &message, const QString &reason)
{
    // The box keeps its known words; the reason is one error line in the trace (a line break would start an
    // unmarked line), written before the box waits.
    if (!reason.isEmpty())
        ZenqDS(ZenqTraceSpecialMarkers[0] + message + QStringLiteral(": ") + reason.simplified(), 0);
    JUserExtMessage(QStringLiteral("Error"), message);
    if (!reason.isEmpty())
        Q_EMIT failureExplained(message, reason);
}

void ServiceOperations::StartRename()
{
    const QModelIndex node = m_tree.focusedNode();
    if (node.isValid())
        Q_EMIT startEditing(node);
}

void ServiceOperations::VSTServicesNewText(const QModelIndex &node, const QString &newText)
{
    if (!node.isValid())
        return;
    const TServiceNodeData *record = m_tree.record(node);
    if (record && record->Name == newText)
        return;                 // the editor closed without a change
    Q_EMIT updateBracket(true); // held until the deferred step ends
    defer([this, target = QPersistentModelIndex(node), oldName = record ? record->Name : QString(), newText] {
        DoRename(target, oldName, newText);
    });
}

void ServiceOperations::DoRename(const QPersistentModelIndex &node, const QString &nameAsked, const QString &newText)
{
    bool ok = true;
    bool sourceDirLeft = false;
    QString oldName;
    QString refusal;
    QString error;
    QString rebuildError;
    // A step that ran before this one may have rebuilt the tree: the node is found again by its name.
    const TServiceNodeData *record = m_tree.record(node);
    if (!nameAsked.isEmpty() && (!record || record->Name != nameAsked))
        record = m_tree.record(m_tree.FindNodeByName(nameAsked));
    if (record) {
        const TServiceNodeData renamed = *record; // the rebuild below frees the node's record
        oldName = renamed.Name;
        // A name the file system or the installation cannot take is refused before any file is touched.
        refusal = ZenqRenameRefusal(oldName, newText);
        if (refusal.isEmpty()) {
            ok = false;
            JWaitCursor();
            const QString raised = errorOf([&] { ok = RenameNode(renamed, oldName, newText, sourceDirLeft, &error); });
            if (!raised.isEmpty()) {
                ok = false;
                error = raised;
            }
            rebuildError = errorOf([this, &newText] { m_tree.RefreshTree(newText); });
            JDefaultCursor();
        }
    }
    Q_EMIT updateBracket(false);
    if (sourceDirLeft)
        JUserExtMessage(QStringLiteral("Warning"),
                        QStringLiteral("The source directory \"") + oldName
                            + QStringLiteral("\" has to be renamed manually."));
    if (!refusal.isEmpty())
        JUserExtMessage(QStringLiteral("Error"), refusal);
    else if (!ok)
        reportFailure(QStringLiteral("An error occurred while renaming ") + oldName, error);
    reportRebuildError(rebuildError);
}

bool ServiceOperations::RenameNode(const TServiceNodeData &record, const QString &oldName, const QString &newName,
                                   bool &sourceDirLeft, QString *error)
{
    if (record.IsFolder)
        return RenameFolderFiles(oldName, newName, error);
    if (m_tree.closeGrids)
        m_tree.closeGrids(); // the grids hold rows of the old name
    QSqlDatabase db = documentationDatabase();
    return RenameApplication(true, oldName, newName, sourceDirLeft, db, db, error);
}

void ServiceOperations::MENUDeleteZenqApplicationClick()
{
    const QModelIndex node = m_tree.focusedNode();
    if (node.isValid() && CanDelete(m_tree.record(node)))
        DeleteNode(node);
}

bool ServiceOperations::HasDescendants(const QModelIndex &node) const
{
    return m_tree.nodesInTreeOrder(node).size() - 1 > 0;
}

void ServiceOperations::DeleteNode(const QModelIndex &node)
{
    const TServiceNodeData *record = m_tree.record(node);
    if (!record)
        return;
    const QString name = record->Name;
    const bool descendants = HasDescendants(node);
    QPersistentModelIndex target(node);
    if (ZenqFile_ReadSimpleBoolean(QStringLiteral("ZenqFramework"), QStringLiteral("ConfirmRemoveOfApps"), true)
        || descendants) {
        const QString question = descendants
            ? QStringLiteral("Do you really want to delete '") + name
                + QStringLiteral("' and all of it's applications?")
            : QStringLiteral("Do you really want to delete '") + name + QStringLiteral("'?");
        if (!JUserOKCANCELQuestion(question, 2))
            return;
        // The box ran events: a refresh may have rebuilt the tree meanwhile; the node is found again by name.
        if (!target.isValid())
            target = m_tree.FindNodeByName(name);
        if (!target.isValid())
            return; // gone meanwhile
    }
    Q_EMIT updateRequested();
    bool left = false;
    // The subtree is taken by name and kind first: each engine notice below waits with events running, and
    // a rebuild meanwhile (the console's own watch noticing the deleted files) invalidates every index.
    QList<TServiceNodeData> subtree;
    for (const QModelIndex &n : m_tree.nodesInTreeOrder(target))
        subtree << *m_tree.record(n);
    QString error;
    const QString raised = errorOf([&] {
        // One change for the whole subtree: a kill or a failure leaves all of it or none of it.
        QList<ZenqNodeToDelete> nodes;
        for (const TServiceNodeData &collected : std::as_const(subtree))
            nodes.append({ collected.Name, collected.IsFolder });
        if (m_tree.closeGrids)
            m_tree.closeGrids();
        QSqlDatabase db = documentationDatabase();
        if (!DeleteApplications(nodes, left, db, db, &error) && error.isEmpty())
            error = QStringLiteral("The deletion was not made.");
    });
    if (!raised.isEmpty())
        error = raised;
    const QString rebuildError = errorOf([this] { m_tree.RefreshTree(); });
    if (left)
        JUserExtMessage(QStringLiteral("Warning"),
                        QStringLiteral("The source directory \"") + name
                            + QStringLiteral("\" has to be deleted manually."));
    if (!error.isEmpty()) {
        JUserExtMessage(QStringLiteral("Error"),
                        QStringLiteral("An error occurred while deleting ") + name + QStringLiteral(":\n") + error);
    } else {
        QStringList remaining;
        for (const TServiceNodeData &gone : std::as_const(subtree))
            if ((!gone.ZenqFile.isEmpty() && JFileExists(gone.ZenqFile))
                || (!gone.ZenqcFile.isEmpty() && JFileExists(gone.ZenqcFile)))
                remaining << gone.Name;
        if (!remaining.isEmpty())
            JUserExtMessage(QStringLiteral("Error"),
                            QStringLiteral("These applications could not be deleted: ")
                                + remaining.join(QStringLiteral(", ")));
    }
    reportRebuildError(rebuildError);
}

void ServiceOperations::MENUEditZenqClick()
{
    if (const TServiceNodeData *record = m_tree.focusedRecord())
        openInEditor(record->ZenqFile);
}

void ServiceOperations::MENUEditZenqcClick()
{
    const TServiceNodeData *record = m_tree.focusedRecord();
    if (!record)
        return;
    if (JGetTypeOfXMLFile(record->ZenqcFile) == ZenqXMLFileEncrypted)
        start(JMakeFileName(ZenqGetApplicationsBinDir(), QStringLiteral("ZenqCryptEditor.exe")),
              { record->ZenqcFile, QStringLiteral("-integrated") });
    else
        openInEditor(record->ZenqcFile);
}

void ServiceOperations::start(const QString &program, const QStringList &arguments)
{
    if (startProgram)
        startProgram(program, arguments);
}

void ServiceOperations::MENUEditProjectClick()
{
    if (const TServiceNodeData *record = m_tree.focusedRecord())
        RequestProjectLoad(record->Name);
}

void ServiceOperations::MENUCompileClick()
{
    if (const TServiceNodeData *record = m_tree.focusedRecord())
        SendCompileRequest(3, record->Name);
}

void ServiceOperations::MENUBuildClick()
{
    if (const TServiceNodeData *record = m_tree.focusedRecord())
        SendCompileRequest(4, record->Name);
}

void ServiceOperations::SendCompileRequest(int kind, const QString &name)
{
    Q_EMIT updateRequested();
    ZenqInterCommunicateWith_AllWindowsOfAWindowClass(
        QStringLiteral("WM_ZenqApplicationCompileAndRegister"), ZenqWindowClass::FrameworkEngine,
        TZenqMessageOption::WaitCursor | TZenqMessageOption::BringToFront, false, quintptr(kind), name);
}
