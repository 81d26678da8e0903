#pragma once
// The service manager window's connection to the documentation-and-test database and the changes of the
// samples table that the window runs. The grids hold queries on the connection, so each change runs with
// them closed (the tree's grid hooks) and reopens them on the node focused before, however it ends.
// No widgets; UI thread only.
#include "ZenqSampleRemoval.h"

#include <QSqlDatabase>

#include <functional>

class ServiceTree;

class ServiceManagerDatabase
{
public:
    // The tree must outlive this object.
    explicit ServiceManagerDatabase(ServiceTree &tree);
    // Removes the connection: the queries on it must be gone first.
    ~ServiceManagerDatabase();
    ServiceManagerDatabase(const ServiceManagerDatabase &) = delete;
    ServiceManagerDatabase &operator=(const ServiceManagerDatabase &) = delete;

    // Opened on first use and again while it is not open; invalid when it cannot be opened (the tables are
    // missing; *error says why).
    QSqlDatabase database(QString *error = nullptr);
    QString connectionName() const { return m_connectionName; }
    // Ends the connection; every query on it must be gone. The next database() opens it again.
    void removeConnection();

    // Deletes one sample of the samples grid.
    [[nodiscard]] bool deleteSample(const QString &application, const QString &sampleName, QString *error);

    // What "Remove all generated XML" did.
    struct Removal
    {
        bool declined = false; // the user kept the samples: nothing was changed
        int count = 0;         // samples removed, also when a later one failed
        QString error;         // empty when every step succeeded
    };
    // Lists the generated samples and, when there are any, asks `confirm` about exactly those; removes
    // them unless declined. The wait cursor shows while the database works, not while the user is asked.
    [[nodiscard]] Removal removeGeneratedSamples(const std::function<bool(const QList<ZenqSampleKey> &)> &confirm);
    // Removes the generated samples that are like another one, before the documentation is exported.
    [[nodiscard]] bool removeSimilarGeneratedSamples(int &count, QString *error);

private:
    // Runs `change` with the grids closed and reopens them on the node focused before; a database that
    // cannot be opened fails it with the reason in *error.
    bool withGridsClosed(const std::function<bool(QSqlDatabase &)> &change, QString *error);

    ServiceTree &m_tree;
    QString m_connectionName;
};
