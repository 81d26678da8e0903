#include "ZenqDocAndTest.h"

#include "ZenqConfig.h"
#include "ZenqFiles.h"
#include "ZenqPaths.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>

#include <stdexcept>

namespace {

const QString sqliteDriver = QStringLiteral("QSQLITE");
const QString postgresDriver = QStringLiteral("QPSQL");

// Without a time-out an unreachable server would hold the console for minutes.
const QString defaultConnectTimeoutSeconds = QStringLiteral("10");

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

bool fail(QString *error, const QString &text)
{
    setError(error, text);
    return false;
}

// A value as libpq reads it in a conninfo string; the driver turns ";" into blanks, so none may occur.
QString libpqQuoted(QString value)
{
    value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    value.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + value + QLatin1Char('\'');
}

[[nodiscard]] bool parsePostgresUri(const QString &text, ZenqDocAndTestConnection &connection, QString *error)
{
    const auto invalid = [error](const QString &reason) {
        return fail(error,
                    QStringLiteral("DocAndTestConnection is not a valid PostgreSQL URI (%1; percent-encode "
                                   "special characters of the user name and password): %2.")
                        .arg(QStringLiteral("postgresql://user:password@host:port/dbname"), reason));
    };
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return invalid(QStringLiteral("malformed, or the port is not a number from 1 to 65535"));
    if (url.hasFragment())
        return invalid(QStringLiteral("a fragment (#...) is not allowed"));

    ZenqDocAndTestConnection parsed;
    parsed.kind = ZenqDocAndTestConnection::Kind::PostgreSQL;
    parsed.host = url.host(QUrl::FullyDecoded);
    parsed.port = url.port(-1);
    if (parsed.port == 0)
        return invalid(QStringLiteral("the port is not a number from 1 to 65535"));
    parsed.userName = url.userName(QUrl::FullyDecoded);
    parsed.password = url.password(QUrl::FullyDecoded);
    const QString path = url.path(QUrl::FullyDecoded);
    parsed.databaseName = path.startsWith(QLatin1Char('/')) ? path.mid(1) : path;
    if (parsed.databaseName.contains(QLatin1Char('/')))
        return invalid(QStringLiteral("the path names more than one database"));

    // Query parameters are libpq's; those that the URI parts also give override them, as in libpq.
    static const QRegularExpression keyword(QStringLiteral("^[a-z_]+$"));
    QStringList options;
    bool hasTimeout = false;
    const auto items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    for (const auto &[key, value] : items) {
        if (key == QLatin1String("host")) {
            parsed.host = value;
        } else if (key == QLatin1String("port")) {
            bool ok = false;
            parsed.port = value.toInt(&ok);
            if (!ok || parsed.port < 1 || parsed.port > 65535)
                return invalid(QStringLiteral("the port is not a number from 1 to 65535"));
        } else if (key == QLatin1String("dbname")) {
            parsed.databaseName = value;
        } else if (key == QLatin1String("user")) {
            parsed.userName = value;
        } else if (key == QLatin1String("password")) {
            parsed.password = value;
        } else if (!keyword.match(key).hasMatch()) {
            return invalid(QStringLiteral("an option name is not a libpq keyword"));
        } else if (value.contains(QLatin1Char(';'))) {
            return invalid(QStringLiteral("the value of the option %1 contains \";\"").arg(key));
        } else {
            hasTimeout = hasTimeout || key == QLatin1String("connect_timeout");
            options << key + QLatin1Char('=') + libpqQuoted(value);
        }
    }
    if (!hasTimeout)
        options << QStringLiteral("connect_timeout=") + libpqQuoted(defaultConnectTimeoutSeconds);
    parsed.connectOptions = options.join(QLatin1Char(';'));
    connection = parsed;
    return true;
}

QString describe(const ZenqDocAndTestConnection &connection)
{
    if (connection.kind == ZenqDocAndTestConnection::Kind::SQLite)
        return QStringLiteral("SQLite database %1").arg(connection.sqliteFile);
    QString where = connection.host.isEmpty() ? QStringLiteral("the local socket") : connection.host;
    if (connection.port != -1)
        where += QLatin1Char(':') + QString::number(connection.port);
    return QStringLiteral("PostgreSQL database \"%1\" on %2%3")
        .arg(connection.databaseName, where,
             connection.userName.isEmpty() ? QString() : QStringLiteral(" as ") + connection.userName);
}

QString missingDriverText(const QString &driver)
{
    const char *package = driver == sqliteDriver ? "libqt6sql6-sqlite" : "libqt6sql6-psql";
    return QStringLiteral("The Qt SQL driver %1 is not installed (Debian package %2).")
        .arg(driver, QLatin1String(package));
}

} // namespace

QString ZenqDocAndTestSQLiteFileName()
{
    return QStringLiteral("ZenqDocAndTest.sqlite");
}

QString ZenqDocAndTestConnectionString()
{
    return ZenqFile_ReadSimple(QStringLiteral("ZenqConsole"), QStringLiteral("DocAndTestConnection")).trimmed();
}

bool ZenqParseDocAndTestConnection(const QString &connectionString, const QString &docAndTestDir,
                                   ZenqDocAndTestConnection &connection, QString *error)
{
    const QString text = connectionString.trimmed();
    if (text.isEmpty()) {
        connection = {};
        connection.sqliteFile = JMakeFileName(docAndTestDir, ZenqDocAndTestSQLiteFileName());
        return true;
    }
    if (text.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive)
        || text.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive))
        return parsePostgresUri(text, connection, error);
    return fail(error,
                QStringLiteral("The setting DocAndTestConnection of ZenqConsole must be empty (the SQLite file "
                               "%1 in the DocAndTest directory) or a PostgreSQL URI "
                               "(postgresql://user:password@host:port/dbname).")
                    .arg(ZenqDocAndTestSQLiteFileName()));
}

QSqlDatabase ZenqOpenDocAndTestDatabase(const QString &connectionName, QString *error)
{
    ZenqDocAndTestConnection connection;
    if (!ZenqParseDocAndTestConnection(ZenqDocAndTestConnectionString(), ZenqGetApplicationsDocAndTestDir(), connection,
                                       error))
        return {};
    return ZenqOpenDocAndTestDatabase(connection, connectionName, error);
}

QSqlDatabase ZenqOpenDocAndTestDatabase(const ZenqDocAndTestConnection &connection, const QString &connectionName,
                                        QString *error)
{
    const bool sqlite = connection.kind == ZenqDocAndTestConnection::Kind::SQLite;
    const QString driver = sqlite ? sqliteDriver : postgresDriver;
    if (!QSqlDatabase::isDriverAvailable(driver)) {
        setError(error, missingDriverText(driver));
        return {};
    }
    if (sqlite) {
        // SQLite would report only "unable to open database file"; say which directory is missing.
        const QString directory = connection.sqliteFile.section(QLatin1Char('/'), 0, -2);
        if (!directory.isEmpty() && !JDirExists(directory)) {
            setError(error,
                     QStringLiteral("Cannot open the %1: the directory %2 does not exist.")
                         .arg(describe(connection), directory));
            return {};
        }
        // SQLite would create the file readable by everyone; its journals take the file's mode.
        QString failure;
        if (!JCreateOwnerOnlyFile(connection.sqliteFile, &failure)) {
            setError(error, QStringLiteral("Cannot open the %1: %2").arg(describe(connection), failure));
            return {};
        }
    }
    if (QSqlDatabase::contains(connectionName))
        QSqlDatabase::removeDatabase(connectionName);

    QString failure;
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(driver, connectionName);
        if (sqlite) {
            database.setDatabaseName(connection.sqliteFile);
        } else {
            database.setHostName(connection.host);
            database.setPort(connection.port);
            database.setDatabaseName(connection.databaseName);
            database.setUserName(connection.userName);
            database.setPassword(connection.password);
            database.setConnectOptions(connection.connectOptions);
        }
        if (database.open())
            return database;
        failure = database.lastError().text();
    }
    QSqlDatabase::removeDatabase(connectionName);
    setError(error, QStringLiteral("Cannot open the %1: %2").arg(describe(connection), failure));
    return {};
}

bool ZenqDocAndTestTablesInUse(const QSqlDatabase &connection)
{
    if (connection.isValid())
        return connection.driverName() != sqliteDriver
            || JDirExists(QFileInfo(connection.databaseName()).absolutePath());
    ZenqDocAndTestConnection configured;
    if (!ZenqParseDocAndTestConnection(ZenqDocAndTestConnectionString(), ZenqGetApplicationsDocAndTestDir(),
                                       configured))
        return true;
    return configured.kind != ZenqDocAndTestConnection::Kind::SQLite
        || JDirExists(QFileInfo(configured.sqliteFile).absolutePath());
}

bool ZenqCreateDocAndTestTables(QSqlDatabase &database, QString *error)
{
    // Unquoted names: PostgreSQL folds them to lower case, so the unquoted statements of every caller
    // find the tables on both systems (field lookup in a QSqlRecord ignores case).
    static const char *const statements[] = {
        "CREATE TABLE IF NOT EXISTS D_XMLBEHAVIOUR ("
        "APPNAME_ VARCHAR(64) NOT NULL, "
        "SAMPLENAME_ VARCHAR(128) NOT NULL, "
        "COMMENT_ TEXT, "
        "INPUTTEMPLATE_ TEXT, "
        "OUTPUTTEMPLATE_ TEXT, "
        "INPUTSAMPLE_ TEXT, "
        "OUTPUTSAMPLE_ TEXT, "
        "PRIMARY KEY (APPNAME_, SAMPLENAME_))",
        "CREATE TABLE IF NOT EXISTS D_TESTS ("
        "APPNAME_ VARCHAR(64) NOT NULL, "
        "TESTNAME_ VARCHAR(128) NOT NULL, "
        "COMMENT_ TEXT, "
        "TESTSCRIPT_ TEXT, "
        "PRIMARY KEY (APPNAME_, TESTNAME_))",
    };
    QSqlQuery query(database);
    for (const char *statement : statements) {
        if (!query.exec(QLatin1String(statement))) {
            setError(error,
                     QStringLiteral("Cannot create the documentation-and-test tables: %1")
                         .arg(ZenqSqlErrorText(database, query.lastError())));
            return false;
        }
    }
    return true;
}

QString ZenqSqlErrorText(const QSqlDatabase &database, const QSqlError &error)
{
    constexpr int sqliteFull = 13;
    if (database.driverName() == QLatin1String("QSQLITE") && error.nativeErrorCode().toInt() == sqliteFull)
        return QStringLiteral("No space left on device: cannot write %1 (%2)")
            .arg(database.databaseName(), error.text().trimmed());
    return error.text();
}

namespace {

[[noreturn]] void throwStatementError(const QSqlDatabase &database, const QSqlQuery &query, const QString &statement)
{
    QString message = ZenqSqlErrorText(database, query.lastError()).trimmed();
    if (message.isEmpty())
        message = QStringLiteral("The statement failed: %1").arg(statement);
    throw std::runtime_error(message.toStdString());
}

} // namespace

void ZenqExecuteSQL(QSqlDatabase &database, const QString &statement, const QVariantList &bindings)
{
    QSqlQuery query(database);
    // PostgreSQL prepares only queries and data changes, so a statement without values (DROP TABLE, ...)
    // goes to the server as it is.
    if (bindings.isEmpty()) {
        if (!query.exec(statement))
            throwStatementError(database, query, statement);
        return;
    }
    if (!query.prepare(statement))
        throwStatementError(database, query, statement);
    for (const QVariant &value : bindings)
        query.addBindValue(value);
    if (!query.exec())
        throwStatementError(database, query, statement);
}
