// The documentation-and-test database on a real PostgreSQL server: opening it from the setting of
// "ZenqConsole", creating the tables, the application file model's rename and delete statements, the
// samples' delete statement, and how failures reach the caller. Names with apostrophes and other
// statement characters are data. Skipped without ZENQ_TEST_POSTGRESQL.
#include "PostgresTestSupport.h"
#include "support/TestMain.h"

#include "framework/ZenqConfig.h"
#include "framework/ZenqCrypt.h"
#include "framework/ZenqDocAndTest.h"
#include "framework/ZenqFiles.h"
#include "framework/ZenqInstallationChange.h"
#include "framework/ZenqPaths.h"
#include "framework/ZenqTextEncoding.h"
#include "framework/ZenqTrace.h"
#include "framework/ZenqXmlFile.h"
#include "servicemanager/ZenqFramework_Utils.h"
#include "support/TestEnvironment.h"

#include <QProcess>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

#include <stdexcept>

namespace {

// Builds the path of a file in the installation's applications bin directory.
QString bin(const QString &file)
{
    return JMakeFileName(ZenqGetApplicationsBinDir(), file);
}

// Writes a plain XML configuration holding the Parent element only when a parent is given, then
// IsFolder and IsRemoveableFromConsole. The parent is escaped as an attribute value, so names with
// quotes or apostrophes keep the file well-formed. A failing QVERIFY here returns only from this
// helper; the calling test goes on.
void writeConfiguration(const QString &file, const QString &parent, const QString &isFolder)
{
    QVERIFY(JMakeDir(ZenqGetApplicationsBinDir()));
    QString elements;
    if (!parent.isEmpty())
        elements += QStringLiteral("   <Parent Value=\"%1\"/>\r\n").arg(ZenqXmlEscapeAttribute(parent));
    elements += QStringLiteral("   <IsFolder Value=\"%1\"/>\r\n").arg(isFolder);
    elements += QStringLiteral("   <IsRemoveableFromConsole Value=\"1\"/>\r\n");
    QVERIFY(JSaveToXMLFile(
        file, QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Zenq>\r\n%1</Zenq>\r\n").arg(elements),
        ZenqStandardCryptKey(), ZenqStandardSecurityLevel(), ZenqXMLFilePlain));
}

// Writes both the .Zenq and the .Zenqc file of an application; each points to the parent's file
// with the same extension, and an empty parent gives a top-level entry with no Parent element.
void writeApplication(const QString &name, const QString &parent, bool folder = false)
{
    const QString isFolder = folder ? QStringLiteral("1") : QStringLiteral("0");
    writeConfiguration(bin(name + QStringLiteral(".Zenq")),
                       parent.isEmpty() ? QString() : parent + QStringLiteral(".Zenq"), isFolder);
    writeConfiguration(bin(name + QStringLiteral(".Zenqc")),
                       parent.isEmpty() ? QString() : parent + QStringLiteral(".Zenqc"), isFolder);
}

// ZenqApplications > Sales > name and name + "Archive" (a longer name that starts with it), with the
// application's binary and SXT file.
void writeInstallation(const QString &name)
{
    writeApplication(QStringLiteral("ZenqApplications"), {}, true);
    writeApplication(QStringLiteral("Sales"), QStringLiteral("ZenqApplications"), true);
    writeApplication(name, QStringLiteral("Sales"));
    writeApplication(name + QStringLiteral("Archive"), QStringLiteral("Sales"));
    // The binary and the SXT directory let the rename and delete tests check that files outside
    // the configuration are moved or removed too.
    QVERIFY(JSaveBytesAtomically(bin(name + QStringLiteral(".DLL")), "MZ library"));
    const QString sxt = JMakeFileName(ZenqGetApplicationsSXTDir(), name);
    QVERIFY(JMakeDir(sxt));
    QVERIFY(JSaveBytesAtomically(JMakeFileName(sxt, QStringLiteral("Main.sxt")), "<ZenqSXT/>"));
}

// Adds one test row and one sample row per application, all under the same test and sample names,
// so a row count per APPNAME_ shows exactly which application's rows moved. ZenqExecuteSQL reports
// failure by throwing, which is why each insert is wrapped in QVERIFY_THROWS_NO_EXCEPTION.
void insertRows(QSqlDatabase &database, const QStringList &applications)
{
    for (const QString &application : applications) {
        QVERIFY_THROWS_NO_EXCEPTION(ZenqExecuteSQL(
            database, QStringLiteral("INSERT INTO D_TESTS (APPNAME_, TESTNAME_, TESTSCRIPT_) VALUES (?, ?, ?)"),
            { application, QStringLiteral("It's a test"), QStringLiteral("script of ") + application }));
        QVERIFY_THROWS_NO_EXCEPTION(ZenqExecuteSQL(
            database,
            QStringLiteral("INSERT INTO D_XMLBEHAVIOUR (APPNAME_, SAMPLENAME_, INPUTSAMPLE_) VALUES (?, ?, ?)"),
            { application, QStringLiteral("It's a sample"), QStringLiteral("<in/>") }));
    }
}

// Counts one application's rows in a table, giving -1 when the query yields no valid value, so a
// missing table is not mistaken for zero rows.
int rowsOf(PostgresTestDatabase &pg, const char *table, const QString &application)
{
    const QVariant count = pg.value(
        QStringLiteral("SELECT COUNT(*) FROM %1 WHERE APPNAME_ = ?").arg(QLatin1String(table)), { application });
    return count.isValid() ? count.toInt() : -1;
}

// Both tables that hold an application's rows; tests loop over them to apply the same count checks
// to each.
const char *const tables[] = { "D_TESTS", "D_XMLBEHAVIOUR" };

// Runs the zenq program on the test's installation; `crashPoint` kills it there (see platform::crashPoint).
QProcess::ExitStatus zenq(const QStringList &arguments, const QString &crashPoint = {}, int *exitCode = nullptr)
{
    // The child process inherits the environment, and ZENQ_CRASH_POINT is added only when a crash
    // point is asked for, so a normal run is never killed.
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!crashPoint.isEmpty())
        environment.insert(QStringLiteral("ZENQ_CRASH_POINT"), crashPoint);
    process.setProcessEnvironment(environment);
    process.start(zenqtest::zenqToolPath(), arguments);
    // After waiting 60 seconds the process is killed and waited for again, so a hung run is not
    // left behind and its exit status is final.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
    }
    if (exitCode)
        *exitCode = process.exitCode();
    // Standard error is printed only when non-empty; the exit status is returned, which is
    // CrashExit when the crash point killed the process.
    const QByteArray output = process.readAllStandardError();
    if (!output.isEmpty())
        qInfo("zenq: %s", output.constData());
    return process.exitStatus();
}

} // namespace

class DocAndTestPostgresTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt runs init before each test function and each data row. Removing the root directory and
    // clearing the configuration cache gives every row an empty installation with no settings
    // cached from an earlier one.
    void init()
    {
        JRemoveDir(ZenqGetRootDir(), true);
        ZenqConfigCacheClear();
    }

    void settingOpensTheServerAndTablesAreCreatedOnceKeepingRows()
    {
        // Tables::Absent starts without the tables. The second ZenqCreateDocAndTestTables call,
        // made after a row is inserted, must succeed and keep that row.
        ZENQ_POSTGRES_DATABASE(pg, PostgresTestDatabase::Tables::Absent);
        QSqlDatabase &db = pg.database();
        QCOMPARE(db.driverName(), QStringLiteral("QPSQL"));
        QString error;
        QVERIFY2(ZenqCreateDocAndTestTables(db, &error), qPrintable(error));
        insertRows(db, { QStringLiteral("O'Brien") });
        QVERIFY2(ZenqCreateDocAndTestTables(db, &error), qPrintable(error));
        QCOMPARE(pg.value(QStringLiteral("SELECT TESTSCRIPT_ FROM D_TESTS WHERE APPNAME_ = ? AND TESTNAME_ = ?"),
                          { QStringLiteral("O'Brien"), QStringLiteral("It's a test") })
                     .toString(),
                 QStringLiteral("script of O'Brien"));
        // Unquoted names land in lower case, in the connection's own schema.
        QCOMPARE(pg.value(QStringLiteral(
                              "SELECT string_agg(table_name, ',' ORDER BY table_name) FROM information_schema.tables "
                              "WHERE table_schema = ?"),
                          { pg.schema() })
                     .toString(),
                 QStringLiteral("d_tests,d_xmlbehaviour"));
        // APPNAME_ must come first: the grids' cell editor writes the service name into field 0. The
        // driver's table catalogue knows only the folded (lower-case) name.
        for (const char *table : tables) {
            // The query's record and the driver's catalogue record are checked alike; the
            // catalogue lookup uses the lower-case name, and fieldName(0) is upper-cased because
            // the server returns folded names.
            QSqlQuery query(db);
            QVERIFY2(query.exec(QStringLiteral("SELECT * FROM %1 WHERE 1 = 0").arg(QLatin1String(table))), table);
            for (const QSqlRecord &record : { query.record(), db.record(QString::fromLatin1(table).toLower()) }) {
                QVERIFY2(!record.isEmpty(), table);
                QCOMPARE(record.fieldName(0).toUpper(), QStringLiteral("APPNAME_"));
                // The upper-case lookup succeeds even though the server returns the name in lower
                // case.
                QVERIFY2(record.contains(QStringLiteral("APPNAME_")), table);
            }
        }
    }

    void renameMovesTheRowsOfExactlyThatName_data()
    {
        QTest::addColumn<QString>("oldName");
        QTest::addColumn<QString>("newName");
        QTest::addColumn<bool>("everywhere");
        // Each row also inserts the old name followed by "Archive" and the old name in upper case.
        // The apostrophe, statement text, backslash, percent and underscore rows show that these
        // characters are taken literally and only exactly equal names move.
        QTest::newRow("plain names") << "Orders"
                                     << "Purchases" << true;
        QTest::newRow("apostrophe in the new name") << "Orders"
                                                    << "O'Brien" << true;
        QTest::newRow("apostrophe in the old name") << "O'Brien"
                                                    << "Obrien" << true;
        QTest::newRow("statement-like old name") << "x'); DROP TABLE D_TESTS; --"
                                                 << "Safe" << true;
        QTest::newRow("backslash and percent") << "C:\\Zenq 100%"
                                               << "Zenq_%\\" << true;
        // With everywhere false the call still returns true, but no row changes.
        QTest::newRow("not everywhere: the rows stay") << "Orders"
                                                       << "Purchases" << false;
    }
    void renameMovesTheRowsOfExactlyThatName()
    {
        QFETCH(QString, oldName);
        QFETCH(QString, newName);
        QFETCH(bool, everywhere);
        ZENQ_POSTGRES_DATABASE(pg);
        // Tests and samples through separate connections, as the service manager holds them.
        QString error;
        // Tests go through the main connection and samples through a second one, matching the
        // order of arguments to RenameInDocAndTestTables.
        QSqlDatabase samples = pg.openAnother(QStringLiteral("PostgresTest-samples"), &error);
        QVERIFY2(samples.isOpen(), qPrintable(error));
        const QString archive = oldName + QStringLiteral("Archive");
        const QString otherCase = oldName.toUpper();
        insertRows(pg.database(), { oldName, archive, otherCase });

        QVERIFY(RenameInDocAndTestTables(everywhere, oldName, newName, pg.database(), samples));
        for (const char *table : tables) {
            // Worked counts: everywhere true gives old 0 and new 1, false gives old 1 and new 0;
            // the Archive and upper-case rows stay at 1 either way, so the match is exact and
            // case-sensitive.
            QCOMPARE(rowsOf(pg, table, oldName), everywhere ? 0 : 1);
            QCOMPARE(rowsOf(pg, table, newName), everywhere ? 1 : 0);
            QCOMPARE(rowsOf(pg, table, archive), 1);
            QCOMPARE(rowsOf(pg, table, otherCase), 1);
        }
        // The moved test keeps its script text naming the old application, so the rows were
        // updated in place rather than written again.
        if (everywhere)
            QCOMPARE(
                pg.value(QStringLiteral("SELECT TESTSCRIPT_ FROM D_TESTS WHERE APPNAME_ = ?"), { newName }).toString(),
                QStringLiteral("script of ") + oldName);
    }

    // A failed statement outside a transaction must not leave the session in an aborted state.
    void renameErrorIsTracedStopsTheSecondTableAndLeavesTheConnectionUsable()
    {
        ZENQ_POSTGRES_DATABASE(pg);
        QSqlDatabase &db = pg.database();
        insertRows(db, { QStringLiteral("Orders") });
        // Without values the statement is not prepared: PostgreSQL cannot prepare DROP TABLE.
        QVERIFY_THROWS_NO_EXCEPTION(ZenqExecuteSQL(db, QStringLiteral("DROP TABLE D_TESTS")));

        // D_TESTS no longer exists, so the rename fails on it; the D_XMLBEHAVIOUR row still under
        // "Orders" shows that the second table was never touched.
        QVERIFY(!RenameInDocAndTestTables(true, QStringLiteral("Orders"), QStringLiteral("Purchases"), db, db));
        QCOMPARE(rowsOf(pg, "D_XMLBEHAVIOUR", QStringLiteral("Orders")), 1);
        const QString trace =
            JLoadFromFile(ZenqHandOverFileName(ZenqDefaultTraceLocation()), ZenqLoadHonourBom | ZenqLoadGuessUtf16);
        // The trace must name the failing table; the match ignores case because the server reports
        // the folded name.
        QVERIFY2(trace.contains(QLatin1String("d_tests"), Qt::CaseInsensitive), qPrintable(trace));

        QString error;
        // Recreating the table and renaming again on the same connection succeeds, proving the
        // earlier failure left the session usable. D_TESTS is now empty, and the rename still
        // succeeds.
        QVERIFY2(ZenqCreateDocAndTestTables(db, &error), qPrintable(error));
        QVERIFY(RenameInDocAndTestTables(true, QStringLiteral("Orders"), QStringLiteral("Purchases"), db, db));
        QCOMPARE(rowsOf(pg, "D_XMLBEHAVIOUR", QStringLiteral("Purchases")), 1);
    }

    void applicationRenameAndDeleteReachTheServer_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("newName");
        QTest::addColumn<bool>("docAndTestDirectory"); // a server needs none; its rows are renamed all the same
        QTest::newRow("plain names") << "Orders"
                                     << "Purchases" << true;
        QTest::newRow("apostrophes") << "O'Brien"
                                     << "O'Neil" << true;
        QTest::newRow("without a DocAndTest directory") << "Orders"
                                                        << "Purchases" << false;
    }
    void applicationRenameAndDeleteReachTheServer()
    {
        QFETCH(QString, name);
        QFETCH(QString, newName);
        QFETCH(bool, docAndTestDirectory);
        ZENQ_POSTGRES_DATABASE(pg);
        writeInstallation(name);
        // In the row without a DocAndTest directory the directory is removed first; the server
        // rows must be renamed and deleted all the same.
        if (!docAndTestDirectory)
            QVERIFY(JRemoveDir(ZenqGetApplicationsDocAndTestDir(), true));
        const QString archive = name + QStringLiteral("Archive");
        // The Archive application shares the name as a prefix; its rows must survive both the
        // rename and the delete.
        insertRows(pg.database(), { name, archive });
        // Both connections come from the installation's setting, as the service manager opens them.
        QString error;
        // Both connections are opened separately, as the service manager holds them, and are
        // passed as tests first, then samples.
        QSqlDatabase tests = pg.openAnother(QStringLiteral("PostgresTest-tests"), &error);
        QVERIFY2(tests.isOpen(), qPrintable(error));
        QSqlDatabase samples = pg.openAnother(QStringLiteral("PostgresTest-samples"), &error);
        QVERIFY2(samples.isOpen(), qPrintable(error));

        bool sourceDirLeft = true;
        // sourceDirLeft starts true; after DeleteApplication below it must be false.
        QVERIFY(RenameApplication(true, name, newName, sourceDirLeft, tests, samples));
        QVERIFY(JFileExists(bin(newName + QStringLiteral(".Zenq"))));
        QVERIFY(JFileExists(bin(newName + QStringLiteral(".DLL"))));
        for (const char *table : tables) {
            QCOMPARE(rowsOf(pg, table, name), 0);
            QCOMPARE(rowsOf(pg, table, newName), 1);
            QCOMPARE(rowsOf(pg, table, archive), 1);
        }

        QVERIFY(DeleteApplication(newName, sourceDirLeft, tests, samples));
        QVERIFY(!sourceDirLeft);
        // Both configuration files and the binary must be gone, as well as the application's SXT
        // directory.
        for (const char *extension : { ".Zenq", ".Zenqc", ".DLL" })
            QVERIFY2(!JFileExists(bin(newName + QLatin1String(extension))), extension);
        QVERIFY(!JDirExists(JMakeFileName(ZenqGetApplicationsSXTDir(), newName)));
        for (const char *table : tables) {
            QCOMPARE(rowsOf(pg, table, newName), 0);
            QCOMPARE(rowsOf(pg, table, archive), 1);
        }
    }

    // A server has no DocAndTest directory; a deleted application's rows go all the same: through the
    // routine, through the service manager's delete (which opens the database from the setting), and
    // when a delete killed after its commit is completed by the next program.
    void deleteRemovesTheRowsWithoutADocAndTestDirectory_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("routine") << "routine";
        QTest::newRow("service manager") << "service manager";
        QTest::newRow("killed and completed") << "killed and completed";
    }
    void deleteRemovesTheRowsWithoutADocAndTestDirectory()
    {
        QFETCH(QString, way);
        ZENQ_POSTGRES_DATABASE(pg);
        writeInstallation(QStringLiteral("Orders"));
        insertRows(pg.database(), { QStringLiteral("Orders"), QStringLiteral("OrdersArchive") });
        const QString docAndTest = ZenqGetApplicationsDocAndTestDir();
        // In the routine and service manager rows the DocAndTest directory is removed before the
        // delete, so the delete runs without it.
        if (way == QLatin1String("routine")) {
            QVERIFY(JRemoveDir(docAndTest, true));
            bool sourceDirLeft = true;
            QString error;
            QVERIFY2(DeleteApplication(QStringLiteral("Orders"), sourceDirLeft, pg.database(), pg.database(), &error),
                     qPrintable(error));
        } else if (way == QLatin1String("service manager")) {
            QVERIFY(JRemoveDir(docAndTest, true));
            int exitCode = -1;
            // Runs the command-line delete with --yes; it must exit normally with code 0.
            QCOMPARE(zenq({ QStringLiteral("apps"), QStringLiteral("delete"), QStringLiteral("Orders"),
                            QStringLiteral("--yes") },
                          {}, &exitCode),
                     QProcess::NormalExit);
            QCOMPARE(exitCode, 0);
        } else {
            // The rows are in the journal; the directory goes only before the journal is taken up.
            QCOMPARE(zenq({ QStringLiteral("apps"), QStringLiteral("delete"), QStringLiteral("Orders"),
                            QStringLiteral("--yes") },
                          QStringLiteral("journal-committed")),
                     QProcess::CrashExit);
            QCOMPARE(rowsOf(pg, "D_TESTS", QStringLiteral("Orders")), 1);
            QVERIFY(JRemoveDir(docAndTest, true));
            const QString said = ZenqFinishInterruptedChange();
            QVERIFY2(said.contains(QLatin1String("was completed")), qPrintable(said));
        }
        // The same results are expected whichever way the delete ran: the directory and Orders'
        // configuration are gone, while OrdersArchive's file and rows remain.
        QVERIFY(!JDirExists(docAndTest));
        QVERIFY(!JFileExists(bin(QStringLiteral("Orders.Zenq"))));
        QVERIFY(JFileExists(bin(QStringLiteral("OrdersArchive.Zenq"))));
        for (const char *table : tables) {
            QCOMPARE(rowsOf(pg, table, QStringLiteral("Orders")), 0);
            QCOMPARE(rowsOf(pg, table, QStringLiteral("OrdersArchive")), 1);
        }
    }

    void sampleDeleteRemovesOnlyThatSample_data()
    {
        QTest::addColumn<QString>("application");
        QTest::addColumn<QString>("sample");
        QTest::newRow("apostrophes") << "O'Brien"
                                     << "It's a sample";
        QTest::newRow("statement-like names") << "x' OR '1'='1"
                                              << "y' OR '1'='1";
        QTest::newRow("backslash, percent and underscore") << "C:\\Zenq"
                                                           << "100% _done_\\n";
        QTest::newRow("characters beyond ASCII") << "Müller"
                                                 << "Grüße aus 東京";
    }
    void sampleDeleteRemovesOnlyThatSample()
    {
        QFETCH(QString, application);
        QFETCH(QString, sample);
        ZENQ_POSTGRES_DATABASE(pg);
        QSqlDatabase &db = pg.database();
        const QString insert =
            QStringLiteral("INSERT INTO D_XMLBEHAVIOUR (APPNAME_, SAMPLENAME_, COMMENT_) VALUES (?, ?, ?)");
        // The other sample shares the application, and the other application shares the sample
        // name. Each shares one key with the deleted row, so the delete must match both columns.
        const QString otherSample = sample + QStringLiteral(" 2");
        const QString otherApplication = application + QStringLiteral("X");
        QVERIFY_THROWS_NO_EXCEPTION(
            ZenqExecuteSQL(db, insert, { application, sample, QStringLiteral("Generated by ZenqFramework") }));
        QVERIFY_THROWS_NO_EXCEPTION(ZenqExecuteSQL(db, insert, { application, otherSample, QString() }));
        QVERIFY_THROWS_NO_EXCEPTION(ZenqExecuteSQL(db, insert, { otherApplication, sample, QString() }));

        QVERIFY_THROWS_NO_EXCEPTION(
            ZenqExecuteSQL(db, QStringLiteral("DELETE FROM D_XMLBEHAVIOUR WHERE APPNAME_ = ? AND SAMPLENAME_ = ?"),
                           { application, sample }));
        // Worked count: three rows inserted minus the one deleted leaves 2.
        QCOMPARE(pg.value(QStringLiteral("SELECT COUNT(*) FROM D_XMLBEHAVIOUR")).toInt(), 2);
        // The names come back unchanged, so they went to the server as they are.
        QCOMPARE(pg.value(QStringLiteral("SELECT SAMPLENAME_ FROM D_XMLBEHAVIOUR WHERE APPNAME_ = ?"), { application })
                     .toString(),
                 otherSample);
        QCOMPARE(pg.value(QStringLiteral("SELECT APPNAME_ FROM D_XMLBEHAVIOUR WHERE SAMPLENAME_ = ?"), { sample })
                     .toString(),
                 otherApplication);
    }

    void statementErrorsCarryTheServersMessageAndLeaveTheConnectionUsable_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QVariantList>("bindings");
        QTest::addColumn<QString>("message"); // a part of the exception's text
        // The duplicate key row clashes with the test that insertRows adds for Orders. The
        // 65-character name is one past 64, the limit the grid test reads for APPNAME_, the first
        // field of D_TESTS. The syntax error row has no values, so its statement is sent without
        // being prepared.
        QTest::newRow("missing table") << "DELETE FROM D_MISSING WHERE APPNAME_ = ?"
                                       << QVariantList { QStringLiteral("Orders") } << "d_missing";
        QTest::newRow("duplicate key") << "INSERT INTO D_TESTS (APPNAME_, TESTNAME_) VALUES (?, ?)"
                                       << QVariantList { QStringLiteral("Orders"), QStringLiteral("It's a test") }
                                       << "duplicate key";
        QTest::newRow("name longer than its column")
            << "INSERT INTO D_TESTS (APPNAME_, TESTNAME_) VALUES (?, ?)"
            << QVariantList { QString(65, QLatin1Char('N')), QStringLiteral("T") } << "too long";
        QTest::newRow("syntax error") << "DELETE D_TESTS WHERE" << QVariantList {} << "syntax";
    }
    void statementErrorsCarryTheServersMessageAndLeaveTheConnectionUsable()
    {
        QFETCH(QString, statement);
        QFETCH(QVariantList, bindings);
        QFETCH(QString, message);
        ZENQ_POSTGRES_DATABASE(pg);
        insertRows(pg.database(), { QStringLiteral("Orders") });
        // thrown stays empty when nothing is thrown, and an empty text never contains the expected
        // message, so a missing exception fails the check.
        QString thrown;
        try {
            ZenqExecuteSQL(pg.database(), statement, bindings);
        } catch (const std::runtime_error &error) {
            thrown = QString::fromUtf8(error.what());
        }
        QVERIFY2(thrown.contains(message, Qt::CaseInsensitive), qPrintable(thrown));
        // The Orders row counted through the same connection after the failure shows the session
        // still works and that nothing was lost.
        QCOMPARE(rowsOf(pg, "D_TESTS", QStringLiteral("Orders")), 1);
    }

    void refusedConnectionLeavesNoConnectionAndHidesThePassword_data()
    {
        QTest::addColumn<QString>("userName");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("databaseName");
        // An empty value keeps the setting taken from the server address; only the filled fields
        // are overridden.
        QTest::newRow("unknown database") << ""
                                          << ""
                                          << "zenq_no_such_database";
        QTest::newRow("unknown role") << "zenq_no_such_role"
                                      << "hunter2'\\"
                                      << "";
        QTest::newRow("wrong password") << ""
                                        << "hunter2'\\"
                                        << "";
    }
    void refusedConnectionLeavesNoConnectionAndHidesThePassword()
    {
        QFETCH(QString, userName);
        QFETCH(QString, password);
        QFETCH(QString, databaseName);
        const QString server = PostgresTestDatabase::serverUri();
        // Without a server address there is nothing to connect to, so the test is skipped.
        if (server.isEmpty())
            QSKIP("ZENQ_TEST_POSTGRESQL is not set: no PostgreSQL server to test against (./setup.sh test starts one)");
        ZenqDocAndTestConnection connection;
        QString error;
        QVERIFY2(ZenqParseDocAndTestConnection(server, {}, connection, &error), qPrintable(error));
        if (!userName.isEmpty())
            connection.userName = userName;
        if (!password.isEmpty())
            connection.password = password;
        if (!databaseName.isEmpty())
            connection.databaseName = databaseName;
        // The password in effect, which may come from the server address when the row gives none,
        // is the one that must not appear in the error.
        const QString hidden = connection.password;

        const QString name = QStringLiteral("PostgresTest-refused");
        const QSqlDatabase database = ZenqOpenDocAndTestDatabase(connection, name, &error);
        // Only the wrong password row can open, and only on a server that does not check
        // passwords; that server cannot show the refusal, so the test is skipped.
        if (database.isOpen() && !password.isEmpty() && userName.isEmpty())
            QSKIP("This server does not check passwords.");
        // A refused open must return an invalid handle and leave no connection registered under
        // its name.
        QVERIFY(!database.isValid());
        QVERIFY(!QSqlDatabase::contains(name));
        QVERIFY2(error.contains(QLatin1String("Cannot open the PostgreSQL database")), qPrintable(error));
        // When no password is in effect there is nothing to hide, so the check passes.
        QVERIFY2(hidden.isEmpty() || !error.contains(hidden), qPrintable(error));
    }
};

ZENQ_TEST_CLASS(DocAndTestPostgresTest);
#include "DocAndTestPostgresTest.moc"
