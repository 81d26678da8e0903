// The documentation-and-test database: reading and parsing the connection setting, opening SQLite,
// creating the tables.
#include "support/TestMain.h"

#include "framework/ZenqConfig.h"
#include "framework/ZenqCrypt.h"
#include "framework/ZenqDocAndTest.h"
#include "framework/ZenqFiles.h"
#include "framework/ZenqPaths.h"
#include "framework/ZenqXmlFile.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

class DocAndTestConnectionTest : public QObject
{
    Q_OBJECT

    static void writeConsoleConfiguration(const QString &connection)
    {
        JMakeDir(ZenqGetFrameworkConfigsDir());
        const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Zenq>\r\n"
                                            "   <DocAndTestConnection Value=\"%1\"/>\r\n</Zenq>\r\n")
                                 .arg(ZenqXmlEscapeAttribute(connection));
        QVERIFY(JSaveToXMLFile(JMakeFileName(ZenqGetFrameworkConfigsDir(), QStringLiteral("ZenqConsole.Zenqc")), text,
                               ZenqStandardCryptKey(), ZenqStandardSecurityLevel(), ZenqXMLFilePlain));
        ZenqConfigCacheClear();
    }

private Q_SLOTS:
    void emptySettingMeansTheSqliteFileInDocAndTest_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::newRow("empty") << "";
        QTest::newRow("blanks only") << "  \t ";
    }
    void emptySettingMeansTheSqliteFileInDocAndTest()
    {
        QFETCH(QString, setting);
        ZenqDocAndTestConnection connection;
        connection.kind = ZenqDocAndTestConnection::Kind::PostgreSQL;
        QVERIFY(ZenqParseDocAndTestConnection(setting, QStringLiteral("/inst/DocAndTest"), connection));
        QCOMPARE(connection.kind, ZenqDocAndTestConnection::Kind::SQLite);
        QCOMPARE(connection.sqliteFile, QStringLiteral("/inst/DocAndTest/ZenqDocAndTest.sqlite"));
    }

    void postgresUriGivesItsParts_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("options");
        const QString defaultTimeout = QStringLiteral("connect_timeout='10'");
        QTest::newRow("all parts") << "postgresql://zenq:secret@db.example.org:5433/zenqdoc"
                                   << "db.example.org" << 5433 << "zenqdoc"
                                   << "zenq"
                                   << "secret" << defaultTimeout;
        QTest::newRow("percent-encoded user and password")
            << "postgresql://team%20lead:p%40ss%3Aw%2Frd%25@localhost/doc"
            << "localhost" << -1 << "doc"
            << "team lead"
            << "p@ss:w/rd%" << defaultTimeout;
        QTest::newRow("short scheme, upper case, no user or port") << "POSTGRES://server/zenq"
                                                                   << "server" << -1 << "zenq"
                                                                   << ""
                                                                   << "" << defaultTimeout;
        QTest::newRow("IPv6 host") << "postgresql://zenq@[::1]:5432/zenq"
                                   << "::1" << 5432 << "zenq"
                                   << "zenq"
                                   << "" << defaultTimeout;
        QTest::newRow("local socket, default database") << "postgresql://"
                                                        << "" << -1 << ""
                                                        << ""
                                                        << "" << defaultTimeout;
        QTest::newRow("libpq options; query parts override the URI's")
            << "postgresql://a@h1/db1?sslmode=require&host=%2Fvar%2Frun%2Fpostgresql&dbname=db2&connect_timeout=3"
            << "/var/run/postgresql" << -1 << "db2"
            << "a"
            << ""
            << "sslmode='require';connect_timeout='3'";
        QTest::newRow("option value with quote and blank") << "postgresql://h/d?application_name=Zenq%20O'Neil"
                                                           << "h" << -1 << "d"
                                                           << ""
                                                           << ""
                                                           << "application_name='Zenq O\\'Neil';" + defaultTimeout;
    }
    void postgresUriGivesItsParts()
    {
        QFETCH(QString, uri);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, database);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, options);
        ZenqDocAndTestConnection connection;
        QString error;
        QVERIFY2(ZenqParseDocAndTestConnection(uri, QStringLiteral("/inst/DocAndTest"), connection, &error),
                 qPrintable(error));
        QCOMPARE(connection.kind, ZenqDocAndTestConnection::Kind::PostgreSQL);
        QCOMPARE(connection.host, host);
        QCOMPARE(connection.port, port);
        QCOMPARE(connection.databaseName, database);
        QCOMPARE(connection.userName, user);
        QCOMPARE(connection.password, password);
        QCOMPARE(connection.connectOptions, options);
    }

    void malformedSettingIsRefusedWithoutRepeatingIt_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("reason");
        QTest::newRow("the original's OLE DB string")
            << "Provider=OraOLEDB.Oracle;Data Source=ZENQ;User Id=zenq;Password=hunter2"
            << "must be empty";
        QTest::newRow("other scheme") << "mysql://zenq:hunter2@host/db"
                                      << "must be empty";
        QTest::newRow("port not a number") << "postgresql://zenq:hunter2@host:54x2/db"
                                           << "port";
        QTest::newRow("port out of range") << "postgresql://zenq:hunter2@host:70000/db"
                                           << "port";
        QTest::newRow("unencoded blank") << "postgresql://zenq:hunter 2@host/db"
                                         << "malformed";
        QTest::newRow("two path segments") << "postgresql://zenq:hunter2@host/db/more"
                                           << "more than one database";
        QTest::newRow("fragment") << "postgresql://zenq:hunter2@host/db#x"
                                  << "fragment";
        QTest::newRow("option value with semicolon") << "postgresql://zenq:hunter2@host/db?sslmode=a;b"
                                                     << "contains \";\"";
        QTest::newRow("option name not a keyword") << "postgresql://zenq:hunter2@host/db?ssl-mode=a"
                                                   << "keyword";
        QTest::newRow("port option out of range") << "postgresql://zenq:hunter2@host/db?port=0"
                                                  << "port";
    }
    void malformedSettingIsRefusedWithoutRepeatingIt()
    {
        QFETCH(QString, setting);
        QFETCH(QString, reason);
        ZenqDocAndTestConnection connection;
        QString error;
        QVERIFY(!ZenqParseDocAndTestConnection(setting, QStringLiteral("/inst/DocAndTest"), connection, &error));
        QVERIFY2(error.contains(reason), qPrintable(error));
        QVERIFY2(error.contains(QLatin1String("postgresql://user:password@host:port/dbname")), qPrintable(error));
        QVERIFY2(!error.contains(QLatin1String("hunter")), qPrintable(error));
    }

    void settingComesFromTheConsoleConfiguration()
    {
        writeConsoleConfiguration(QStringLiteral(" postgresql://zenq@db/zenq "));
        QCOMPARE(ZenqDocAndTestConnectionString(), QStringLiteral("postgresql://zenq@db/zenq"));
        writeConsoleConfiguration({});
        QCOMPARE(ZenqDocAndTestConnectionString(), QString());
    }

    void sqliteOpensAndTablesAreCreatedOnceKeepingRows()
    {
        writeConsoleConfiguration({});
        QVERIFY(JMakeDir(ZenqGetApplicationsDocAndTestDir()));
        const QString name = QStringLiteral("DocAndTestConnectionTest");
        {
            QString error;
            QSqlDatabase database = ZenqOpenDocAndTestDatabase(name, &error);
            QVERIFY2(database.isOpen(), qPrintable(error));
            QCOMPARE(database.databaseName(),
                     JMakeFileName(ZenqGetApplicationsDocAndTestDir(), QStringLiteral("ZenqDocAndTest.sqlite")));
            QVERIFY2(ZenqCreateDocAndTestTables(database, &error), qPrintable(error));
            QSqlQuery insert(database);
            QVERIFY(insert.prepare(QStringLiteral("INSERT INTO D_TESTS (APPNAME_, TESTNAME_) VALUES (?, ?)")));
            insert.addBindValue(QStringLiteral("O'Brien"));
            insert.addBindValue(QStringLiteral("it's a test"));
            QVERIFY(insert.exec());
            QVERIFY2(ZenqCreateDocAndTestTables(database, &error), qPrintable(error));
            QSqlQuery select(database);
            QVERIFY(select.prepare(QStringLiteral("SELECT TESTNAME_ FROM D_TESTS WHERE APPNAME_ = ?")));
            select.addBindValue(QStringLiteral("O'Brien"));
            QVERIFY(select.exec() && select.next());
            QCOMPARE(select.value(0).toString(), QStringLiteral("it's a test"));
            // APPNAME_ must come first: the grids' cell editor writes the service name into field 0.
            QCOMPARE(database.record(QStringLiteral("D_XMLBEHAVIOUR")).fieldName(0), QStringLiteral("APPNAME_"));
            QCOMPARE(database.record(QStringLiteral("D_TESTS")).fieldName(0), QStringLiteral("APPNAME_"));
        }
        QSqlDatabase::removeDatabase(name);
    }

    void missingDirectoryOrBrokenSettingLeavesNoConnection_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("reason");
        QTest::newRow("SQLite directory missing") << ""
                                                  << "does not exist";
        QTest::newRow("malformed setting") << "Data Source=x"
                                           << "must be empty";
    }
    void missingDirectoryOrBrokenSettingLeavesNoConnection()
    {
        QFETCH(QString, setting);
        QFETCH(QString, reason);
        writeConsoleConfiguration(setting);
        QVERIFY(JRemoveDir(ZenqGetApplicationsDocAndTestDir(), true));
        const QString name = QStringLiteral("DocAndTestConnectionTest-missing");
        QString error;
        const QSqlDatabase database = ZenqOpenDocAndTestDatabase(name, &error);
        QVERIFY(!database.isValid());
        QVERIFY2(error.contains(reason), qPrintable(error));
        QVERIFY(!QSqlDatabase::contains(name));
        QVERIFY(!JDirExists(ZenqGetApplicationsDocAndTestDir()));
    }
};

ZENQ_TEST_CLASS(DocAndTestConnectionTest);
#include "DocAndTestConnectionTest.moc"
