/*
 * Opens the documentation-and-test database under one fixed connection name when constructed, and
 * closes and unregisters that connection when destroyed, so each instance owns the connection for
 * its own lifetime. The add methods insert rows through ZenqExecuteSQL with bound values. The
 * field and name readers query those rows back through prepared statements. A test can therefore
 * put rows in before it runs the code under test and check afterwards what that code left. The
 * macro below declares an instance and fails the test with the opening error when the database is
 * not open.
 */
#pragma once
// The documentation-and-test database of the current installation, open for the length of a test, with
// bound helpers to put rows in and read them back behind the code under test.
#include "framework/ZenqDocAndTest.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

class DocAndTestDatabase
{
public:
    // Every instance uses the same connection name. The error text from opening is kept in
    // m_error, which the macro prints.
    DocAndTestDatabase() { m_database = ZenqOpenDocAndTestDatabase(connectionName(), &m_error); }
    ~DocAndTestDatabase()
    {
        // The handle is reset before removeDatabase, so the member no longer refers to the
        // connection when Qt removes it.
        m_database.close();
        m_database = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName());
    }
    // Copying is refused because each copy's destructor would remove the same named connection.
    DocAndTestDatabase(const DocAndTestDatabase &) = delete;
    DocAndTestDatabase &operator=(const DocAndTestDatabase &) = delete;

    bool isOpen() const { return m_database.isOpen(); }
    QString error() const { return m_error; }
    QSqlDatabase &database() { return m_database; }

    // Inserts one D_XMLBEHAVIOUR row keyed by application and sample name, with every value bound
    // rather than spliced into the text.
    void addSample(const QString &application, const QString &name, const QString &comment = {},
                   const QString &input = {})
    {
        ZenqExecuteSQL(m_database,
                       QStringLiteral("INSERT INTO D_XMLBEHAVIOUR (APPNAME_, SAMPLENAME_, COMMENT_, INPUTSAMPLE_) "
                                      "VALUES (?, ?, ?, ?)"),
                       { application, name, comment, input });
    }
    void addTest(const QString &application, const QString &name, const QString &script = {})
    {
        ZenqExecuteSQL(m_database,
                       QStringLiteral("INSERT INTO D_TESTS (APPNAME_, TESTNAME_, TESTSCRIPT_) VALUES (?, ?, ?)"),
                       { application, name, script });
    }
    // One field of a sample; invalid when the sample does not exist.
    QVariant sampleField(const QString &application, const QString &name, const QString &field)
    {
        // The column name is spliced into the statement text because only values can be bound. The
        // two key values are bound.
        return single(QStringLiteral("SELECT %1 FROM D_XMLBEHAVIOUR WHERE APPNAME_ = ? AND SAMPLENAME_ = ?").arg(field),
                      { application, name });
    }
    QVariant testField(const QString &application, const QString &name, const QString &field)
    {
        return single(QStringLiteral("SELECT %1 FROM D_TESTS WHERE APPNAME_ = ? AND TESTNAME_ = ?").arg(field),
                      { application, name });
    }
    // Key names of a service's rows in key order.
    QStringList names(const QString &table, const QString &application)
    {
        // Any table other than D_TESTS is read with the sample key column. For example,
        // D_XMLBEHAVIOUR gives SAMPLENAME_.
        const QString key =
            table == QLatin1String("D_TESTS") ? QStringLiteral("TESTNAME_") : QStringLiteral("SAMPLENAME_");
        QSqlQuery query(m_database);
        query.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE APPNAME_ = ? ORDER BY %1").arg(key, table));
        query.addBindValue(application);
        QStringList result;
        // A statement that fails to run yields an empty list, the same as a service without rows.
        if (query.exec())
            while (query.next())
                result << query.value(0).toString();
        return result;
    }

private:
    static QString connectionName() { return QStringLiteral("DocAndTestGridTest"); }

    // Returns the first column of the first row. It returns an invalid QVariant when preparing or
    // running fails or when no row matches.
    QVariant single(const QString &statement, const QVariantList &bindings)
    {
        QSqlQuery query(m_database);
        if (!query.prepare(statement))
            return {};
        for (const QVariant &value : bindings)
            query.addBindValue(value);
        if (!query.exec() || !query.next())
            return {};
        const QVariant value = query.value(0);
        // A NULL column comes back as an empty string, which keeps it apart from the invalid value
        // of a missing row. For example, a sample added without a comment reads its COMMENT_ as ""
        // rather than as invalid.
        return value.isNull() ? QVariant(QString()) : value;
    }

    QSqlDatabase m_database;
    QString m_error;
};

// NOLINTBEGIN(bugprone-macro-parentheses): the argument is the name of the variable the macro declares
#define ZENQ_DOC_AND_TEST_DATABASE(name)                                                                               \
    DocAndTestDatabase name;                                                                                           \
    QVERIFY2(name.isOpen(), qPrintable(name.error()))
// NOLINTEND(bugprone-macro-parentheses)
