/*
 * Gives one service manager window a named connection to the documentation-and-test database,
 * opened lazily and reopened while it is not open. Each change to the samples table goes through
 * withGridsClosed: it closes the tree's grids, opens the connection, runs the change, and on every
 * path reopens the grids on the node focused before. Listing and removing the generated samples
 * are two separate steps, with the user asked in between.
 */
#include "ServiceManagerDatabase.h"

#include "DocAndTestTableModel.h"
#include "LoggingCategories.h"
#include "ServiceTree.h"
#include "framework/ZenqDocAndTest.h"
#include "framework/ZenqUserInterface.h"

#include <QPersistentModelIndex>
#include <QScopeGuard>

// The object's address in hex makes the name unique among live instances.
ServiceManagerDatabase::ServiceManagerDatabase(ServiceTree &tree)
    : m_tree(tree)
      // One connection per window: two open windows never close each other's queries.
      ,
      m_connectionName(QStringLiteral("ZenqServiceManager_Form-%1").arg(quintptr(this), 0, 16))
{}

ServiceManagerDatabase::~ServiceManagerDatabase()
{
    removeConnection();
}

QSqlDatabase ServiceManagerDatabase::database(QString *error)
{
    // Reuses the registered connection only while it is open; otherwise it opens again under the
    // same name.
    if (QSqlDatabase::contains(m_connectionName)) {
        QSqlDatabase existing = QSqlDatabase::database(m_connectionName, false);
        if (existing.isOpen())
            return existing;
    }
    QString failure;
    QSqlDatabase opened = ZenqOpenDocAndTestDatabase(m_connectionName, &failure);
    if (opened.isValid())
        qCDebug(lcServiceManager, "%s: opened %s", qPrintable(m_connectionName), qPrintable(opened.databaseName()));
    else
        qCDebug(lcServiceManager, "%s: %s", qPrintable(m_connectionName), qPrintable(failure));
    // Overwritten on success too, with whatever the opener left in failure.
    if (error)
        *error = failure;
    return opened;
}

void ServiceManagerDatabase::removeConnection()
{
    // Skips the removal when the name was never registered or is already gone.
    if (!QSqlDatabase::contains(m_connectionName))
        return;
    QSqlDatabase::removeDatabase(m_connectionName);
    qCDebug(lcServiceManager, "%s: removed", qPrintable(m_connectionName));
}

bool ServiceManagerDatabase::withGridsClosed(const std::function<bool(QSqlDatabase &)> &change, QString *error)
{
    // A persistent index follows the node through the grid reset, or becomes invalid if the node
    // disappears.
    const QPersistentModelIndex focused = m_tree.focusedNode();
    if (m_tree.closeGrids)
        m_tree.closeGrids();
    // Runs after the change, whether it succeeded or failed. It resets the grids, then refocuses
    // the node, or clears the focus when the node is gone.
    const auto reopen = qScopeGuard([&] {
        if (m_tree.resetGrids)
            m_tree.resetGrids();
        m_tree.FocusNode(focused.isValid() ? QModelIndex(focused) : QModelIndex());
    });
    QSqlDatabase db = database(error);
    // The statements would fail without saying why; the opening has said it.
    const bool done = db.isOpen() && change(db);
    qCDebug(lcServiceManager, "%s: a change of the samples table %s", qPrintable(m_connectionName),
            done ? "is done" : "failed");
    return done;
}

bool ServiceManagerDatabase::deleteSample(const QString &application, const QString &sampleName, QString *error)
{
    // The same error pointer goes to the statement and to the opening, so either failure fills it.
    return withGridsClosed([&](QSqlDatabase &db) { return ZenqDeleteSample(db, application, sampleName, error); },
                           error);
}

ServiceManagerDatabase::Removal
ServiceManagerDatabase::removeGeneratedSamples(const std::function<bool(const QList<ZenqSampleKey> &)> &confirm)
{
    // Counted first, so the question says what goes; the rows asked about are the rows deleted.
    Removal removal;
    QList<ZenqSampleKey> generated;
    bool listed = false;
    {
        // The block ends the wait cursor and releases this handle before the user is asked.
        JWaitCursorScope wait;
        QSqlDatabase db = database();
        listed = ZenqGeneratedSamples(db, generated, &removal.error);
    }
    // The caller always gets a non-empty error when the listing fails.
    if (!listed) {
        if (removal.error.isEmpty())
            removal.error = QStringLiteral("The generated samples could not be listed.");
        return removal;
    }
    // With no generated samples, the question is skipped and the removal still runs on the empty
    // list.
    if (!generated.isEmpty() && confirm && !confirm(generated)) {
        removal.declined = true;
        return removal;
    }
    JWaitCursorScope wait;
    const bool removed = withGridsClosed(
        [&](QSqlDatabase &db) { return ZenqRemoveSamples(db, generated, removal.count, &removal.error); },
        &removal.error);
    // A failure that gave no reason still returns a non-empty error.
    if (!removed && removal.error.isEmpty())
        removal.error = QStringLiteral("The generated samples could not be removed.");
    return removal;
}

bool ServiceManagerDatabase::removeSimilarGeneratedSamples(int &count, QString *error)
{
    // count is filled by the removal; the grids are closed and reopened around it like the other
    // changes.
    return withGridsClosed([&](QSqlDatabase &db) { return RemoveSimilarGeneratedSamples(db, count, error); }, error);
}
