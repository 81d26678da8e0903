#pragma once
// The documentation-and-test database: where it is, how to open it, its two tables. A connection is
// usable only in the thread that opened it (Qt Sql's rule); the functions themselves are reentrant.
//
// The framework configuration "ZenqConsole" holds the setting DocAndTestConnection: empty means the
// SQLite file ZenqDocAndTest.sqlite in the DocAndTest directory; "postgresql://user:password@host:port/
// dbname?option=value" (libpq URI, user and password percent-encoded) means a PostgreSQL server.
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QVariantList>

// A parsed DocAndTestConnection setting.
struct ZenqDocAndTestConnection
{
    enum class Kind { SQLite, PostgreSQL };
    Kind kind = Kind::SQLite;
    QString sqliteFile;   // SQLite: full file name
    QString host;         // PostgreSQL: empty for the local socket
    int port = -1;        // PostgreSQL: -1 for the driver's default
    QString databaseName; // PostgreSQL: empty for the server's default (the user's name)
    QString userName;
    QString password;
    QString connectOptions; // PostgreSQL: libpq options for QSqlDatabase::setConnectOptions
};

// File name of the default SQLite database inside the DocAndTest directory.
QString ZenqDocAndTestSQLiteFileName();

// The setting DocAndTestConnection of the configuration "ZenqConsole", trimmed; empty when absent.
QString ZenqDocAndTestConnectionString();

// Parses a connection setting; the SQLite file lies in docAndTestDir. False with *error set for a text
// that is neither empty nor a valid postgresql:// URI; the error never repeats the text (it may hold a
// password).
[[nodiscard]] bool ZenqParseDocAndTestConnection(const QString &connectionString, const QString &docAndTestDir,
                                                 ZenqDocAndTestConnection &connection, QString *error = nullptr);

// Opens the installation's database under the connection name (an earlier connection of that name is
// replaced). An invalid database with *error set, and no connection left registered, when the setting
// is wrong, the Qt driver is missing or the connection fails.
[[nodiscard]] QSqlDatabase ZenqOpenDocAndTestDatabase(const QString &connectionName, QString *error = nullptr);
// As above for an explicit connection.
[[nodiscard]] QSqlDatabase ZenqOpenDocAndTestDatabase(const ZenqDocAndTestConnection &connection,
                                                      const QString &connectionName, QString *error = nullptr);

// Whether the documentation-and-test tables are in use, so that an application's rows go with it: always
// for a database server; for SQLite only where the file's directory exists (without it there never was a
// database). Judged by `connection` when it is valid, else by the setting DocAndTestConnection; a setting
// that cannot be read counts as in use, since a database was meant and opening it says what is wrong.
bool ZenqDocAndTestTablesInUse(const QSqlDatabase &connection = {});

// Creates D_XMLBEHAVIOUR and D_TESTS where they are missing (same statements for SQLite and
// PostgreSQL); existing tables and rows are left alone. False with *error set when a statement fails.
[[nodiscard]] bool ZenqCreateDocAndTestTables(QSqlDatabase &database, QString *error = nullptr);

// The driver's message of an error; for SQLite's "database or disk is full" it says "No space left on
// device" and names the database file, which SQLite's own text does not.
QString ZenqSqlErrorText(const QSqlDatabase &database, const QSqlError &error);

// Prepares a statement with positional "?" placeholders, binds the values in order and executes it; a
// statement without values is executed unprepared, so that PostgreSQL also runs DDL through it.
// Throws std::runtime_error with the driver's message when the statement cannot be prepared or run.
void ZenqExecuteSQL(QSqlDatabase &database, const QString &statement, const QVariantList &bindings = {});
