// The application file model on a small installation around one service under the folder "Sales":
// renaming it everywhere (files, binaries, SXT, sources, project groups, references, database rows, the
// engine told first), renames that stop half-way, moves, folders from templates, removal from project
// groups, deletion, project loading and the names a rename refuses.
#include "support/TestMain.h"

#include "framework/ZenqApplications.h"
#include "framework/ZenqConfig.h"
#include "framework/ZenqCrypt.h"
#include "framework/ZenqDocAndTest.h"
#include "framework/ZenqFiles.h"
#include "framework/ZenqInstallationChange.h"
#include "framework/ZenqMessages.h"
#include "framework/ZenqPaths.h"
#include "framework/ZenqTextEncoding.h"
#include "framework/ZenqTrace.h"
#include "framework/ZenqWindowClasses.h"
#include "framework/ZenqXmlFile.h"
#include "servicemanager/ZenqFramework_Utils.h"
#include "support/InstallationSnapshot.h"
#include "support/SmallDisk.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTest>
#include <QTimeZone>
#include <QXmlStreamReader>

#include <stdexcept>

namespace {

// One named connection is shared by writeInstallation, rowsOf and the test's db member.
// removeDatabase drops it again between tests.
const QString connectionName = QStringLiteral("FrameworkUtilsTest");
// A fixed time stamp in the past. age sets it on a file, and written reports a file as saved again
// when its time no longer matches.
const QDateTime longAgo(QDate(2001, 2, 3), QTime(4, 5, 6), QTimeZone::utc());

// Builds a path in the applications' binary directory. source, sxt and projectGroup do the same
// for their own directories.
QString bin(const QString &file)
{
    return JMakeFileName(ZenqGetApplicationsBinDir(), file);
}
QString source(const QString &file)
{
    return JMakeFileName(ZenqGetApplicationsSourceDir(), file);
}
QString sxt(const QString &file)
{
    return JMakeFileName(ZenqGetApplicationsSXTDir(), file);
}
QString projectGroup(const QString &file)
{
    return JMakeFileName(ZenqGetApplicationsProjectGroupsDir(), file);
}

// Builds one element line with its value escaped as an attribute. For example, element("Parent",
// "Sales.Zenq") gives three blanks, <Parent Value="Sales.Zenq"/> and CRLF.
QString element(const QString &name, const QString &value)
{
    return QStringLiteral("   <%1 Value=\"%2\"/>\r\n").arg(name, ZenqXmlEscapeAttribute(value));
}

// Wraps the element lines in a Zenq root with an XML declaration and CRLF line ends. It saves them
// with the standard key and security level, and type chooses plain or encrypted storage. A failed
// QVERIFY here returns only from this helper.
void writeConfiguration(const QString &file, const QString &elements, int type = ZenqXMLFilePlain)
{
    QVERIFY(JMakeDir(QFileInfo(file).absolutePath()));
    const QString text =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Zenq>\r\n%1</Zenq>\r\n").arg(elements);
    QVERIFY(JSaveToXMLFile(file, text, ZenqStandardCryptKey(), ZenqStandardSecurityLevel(), type));
}

// Writes both files of an application: the plain definition .Zenq and the encrypted configuration
// .Zenqc. Each file's Parent names the parent's file with the same extension. An empty parent
// writes no Parent element, as for the root folder ZenqApplications.
void writeApplication(const QString &name, const QString &parent, const QString &definition = {},
                      const QString &configuration = {})
{
    writeConfiguration(
        bin(name + QStringLiteral(".Zenq")),
        (parent.isEmpty() ? QString() : element(QStringLiteral("Parent"), parent + QStringLiteral(".Zenq")))
            + definition);
    writeConfiguration(
        bin(name + QStringLiteral(".Zenqc")),
        (parent.isEmpty() ? QString() : element(QStringLiteral("Parent"), parent + QStringLiteral(".Zenqc")))
            + configuration,
        ZenqXMLFileEncrypted);
}

void writeText(const QString &file, const QString &text)
{
    QVERIFY(JMakeDir(QFileInfo(file).absolutePath()));
    // Text files are saved in the ANSI encoding. The directory is made first, so nested source,
    // SXT and group paths can be written directly.
    QVERIFY(JSaveToFileS(file, text, ZenqEncodingAnsi, false));
}

void writeBytes(const QString &file, const QByteArray &bytes)
{
    QVERIFY(JMakeDir(QFileInfo(file).absolutePath()));
    QVERIFY(JSaveBytesAtomically(file, bytes));
}

QString readText(const QString &file)
{
    return JLoadFromFile(file, ZenqLoadHonourBom);
}

QByteArray readBytes(const QString &file)
{
    QFile f(file);
    // A missing or unreadable file gives empty bytes, so comparisons fail instead of throwing.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The decoded value of the first element of that name; "<missing>" when the file or element is missing.
QString settingOf(const QString &file, const QString &name)
{
    QString text;
    // The file is loaded with the standard key, so plain definitions and encrypted configurations
    // read alike here.
    if (!JLoadFromXMLFile(file, ZenqStandardCryptKey(), ZenqStandardSecurityLevel(), text))
        return QStringLiteral("<missing>");
    QXmlStreamReader reader(text);
    // The first element of that name at any depth wins. A reader error ends the loop through atEnd
    // and gives "<missing>".
    while (!reader.atEnd())
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == name)
            return reader.attributes().value(QLatin1String("Value")).toString();
    return QStringLiteral("<missing>");
}

QByteArray resource(const QString &name)
{
    // Builds a binary resource with the name embedded as Latin-1 between fixed bytes. The rename
    // test expects these bytes unchanged under the new file name, so names inside .RES files must
    // not be rewritten.
    return QByteArray("\0\0\0\0 \0\0\0\xFF\xFF", 10) + name.toLatin1() + QByteArray("\0\x01\x02", 3);
}

QString salesGroup(const QString &s)
{
    // Builds a project group listing s.dll, sArchive.dll and Other.dll, with the list continued by
    // a backslash and a rule block for each target. For s = "Orders" the list reads Orders.dll
    // OrdersArchive.dll, so a rename must change the first name and not the prefix of the second.
    return QStringLiteral("PROJECTS = %1.dll %1Archive.dll \\\r\n  Other.dll\r\n#---\r\ndefault: $(PROJECTS)\r\n\r\n"
                          "%1.dll: ..\\Source\\%1\\%1.dpr\r\n  $(DCC)\r\n\r\n"
                          "%1Archive.dll: ..\\Source\\%1Archive\\%1Archive.dpr\r\n  $(DCC)\r\n\r\n"
                          "Other.dll: ..\\Source\\Other\\Other.dpr\r\n  $(DCC)\r\n\r\n")
        .arg(s);
}

// The installation: ZenqApplications > Sales > S (with binaries, sources, SXT files and rows),
// S + "Archive" (a name that starts with S, with sources and a project group of its own), Child below S;
// Other elsewhere uses S and S + "Archive".
void writeInstallation(const QString &s)
{
    // The root and Sales are folders because IsFolder is 1. The application s has its name in a
    // Comment of its definition and in a DatabaseAlias of its configuration, so a rename can be
    // checked inside both files.
    writeApplication(QStringLiteral("ZenqApplications"), {}, element(QStringLiteral("IsFolder"), QStringLiteral("1")));
    writeApplication(QStringLiteral("Sales"), QStringLiteral("ZenqApplications"),
                     element(QStringLiteral("IsFolder"), QStringLiteral("1")));
    writeApplication(s, QStringLiteral("Sales"),
                     element(QStringLiteral("Comment"), s + QStringLiteral(" takes orders")),
                     element(QStringLiteral("DatabaseAlias"), s));
    writeApplication(s + QStringLiteral("Archive"), QStringLiteral("Sales"),
                     element(QStringLiteral("Comment"), QStringLiteral("Archive of ") + s));
    // Child's two Parent elements refer to s, and a rename must follow them.
    writeApplication(QStringLiteral("Child"), s);
    writeApplication(QStringLiteral("Other"), QStringLiteral("ZenqApplications"));
    writeBytes(bin(s + QStringLiteral(".DLL")), "MZ library");
    writeBytes(bin(s + QStringLiteral(".EXE")), "MZ program");
    writeText(bin(s + QStringLiteral(".EXE.manifest")), QStringLiteral("<assembly name=\"Vantrel.Zenq.%1\"/>").arg(s));

    // The sources refer to each other. sMain uses sArchiveClient, and Other.pas uses both, so a
    // rename has to change sMain while keeping sArchiveClient, which belongs to the other
    // application.
    writeText(source(s + QLatin1Char('/') + s + QStringLiteral(".dpr")),
              QStringLiteral("library %1;\r\nuses %1Main in '%1Main.pas';\r\n{$R *.RES}\r\n").arg(s));
    writeText(source(s + QLatin1Char('/') + s + QStringLiteral("Main.pas")),
              QStringLiteral("unit %1Main;\r\nuses %1ArchiveClient;\r\n").arg(s));
    writeBytes(source(s + QLatin1Char('/') + s + QStringLiteral(".RES")), resource(s));
    writeText(source(QStringLiteral("Other/Other.pas")), QStringLiteral("uses %1Main, %1ArchiveClient;\r\n").arg(s));
    writeText(source(s + QStringLiteral("Archive/") + s + QStringLiteral("Archive.dpr")),
              QStringLiteral("library %1Archive;\r\nuses %1ArchiveClient in '%1ArchiveClient.pas';\r\n").arg(s));
    writeText(source(s + QStringLiteral("Archive/") + s + QStringLiteral("ArchiveClient.pas")),
              QStringLiteral("unit %1ArchiveClient;\r\n").arg(s));

    // The SXT file of s names it in an attribute, and Other's SXT file calls it as a service.
    writeText(sxt(s + QLatin1Char('/') + s + QStringLiteral(".sxt")),
              QStringLiteral("<ZenqSXT Application=\"%1\"/>\r\n").arg(s));
    writeText(sxt(QStringLiteral("Other/Other.sxt")), QStringLiteral("<Call Service=\"%1\"/>\r\n").arg(s));

    // Sales.BPG lists s among other targets. The Own directory holds one group named after s and
    // one named after sArchive.
    writeText(projectGroup(QStringLiteral("Sales.BPG")), salesGroup(s));
    writeText(projectGroup(QStringLiteral("Own/") + s + QStringLiteral(".BPG")),
              QStringLiteral("PROJECTS = %1.dll\r\n").arg(s));
    writeText(projectGroup(QStringLiteral("Own/") + s + QStringLiteral("Archive.BPG")),
              QStringLiteral("PROJECTS = %1Archive.dll\r\n").arg(s));

    // The DocAndTest directory is made and the database opened under the shared connection name.
    // The connection stays registered for tests to fetch with QSqlDatabase::database.
    QVERIFY(JMakeDir(ZenqGetApplicationsDocAndTestDir()));
    QString error;
    QSqlDatabase db = ZenqOpenDocAndTestDatabase(connectionName, &error);
    QVERIFY2(db.isOpen(), qPrintable(error));
    QVERIFY2(ZenqCreateDocAndTestTables(db, &error), qPrintable(error));
    // Adds one test row and one sample row each for s and sArchive, so a rename or delete of s can
    // be shown to leave sArchive's rows alone.
    for (const QString &name : { s, s + QStringLiteral("Archive") }) {
        ZenqExecuteSQL(db, QStringLiteral("INSERT INTO D_TESTS (APPNAME_, TESTNAME_) VALUES (?, 'Test')"), { name });
        ZenqExecuteSQL(db, QStringLiteral("INSERT INTO D_XMLBEHAVIOUR (APPNAME_, SAMPLENAME_) VALUES (?, 'Sample')"),
                       { name });
    }
}

// Counts an application's rows in a table over the shared connection. It gives -1 when the
// statement fails, for example on a dropped table, so a failure never reads as zero rows.
int rowsOf(const QString &table, const QString &name)
{
    QSqlQuery query(QSqlDatabase::database(connectionName));
    query.prepare(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE APPNAME_ = ?").arg(table));
    query.addBindValue(name);
    return query.exec() && query.next() ? query.value(0).toInt() : -1;
}

// Sets the modification time to longAgo through an open handle, so written can later tell whether
// the file was saved again.
void age(const QString &file)
{
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.setFileTime(longAgo, QFileDevice::FileModificationTime));
}

bool written(const QString &file)
{
    // Any other time counts as written, including the invalid time of a missing file.
    return QFileInfo(file).lastModified() != longAgo;
}

// A framework engine inside the test: records what it is told and whether the application's definition
// file was still there at that moment.
class RecordingEngine
{
public:
    // Opens a window of the framework engine class. Each message is recorded as its registered
    // name, the atom text from lParam read through JGlobalGetAtomAndDelete, and whether the
    // watched file existed, for example "WM_ZenqApplicationToRename <text> before". The handler
    // then replies with answer.
    explicit RecordingEngine(QString watchedFile = {}, qint64 answer = 1)
        : m_watchedFile(std::move(watchedFile)), m_answer(answer),
          m_window(ZenqWindowClass::FrameworkEngine, [this](quint32 message, quintptr, qintptr lParam) {
              received << QStringLiteral("%1 %2 %3")
                              .arg(ZenqRegisteredMessageName(message),
                                   JGlobalGetAtomAndDelete(static_cast<quint16>(lParam)),
                                   JFileExists(m_watchedFile) ? QStringLiteral("before") : QStringLiteral("after"));
              return ZenqMessageAnswer(m_answer);
          })
    {
        // Registers the three message names the tests expect the engine to receive.
        for (const char *name :
             { "WM_ZenqApplicationToRename", "WM_ZenqApplicationToDelete", "WM_ZenqFrameworkLoadApplication" })
            RegisterWindowMessage(QLatin1String(name));
        QString error;
        // A window that fails to open fails the test. The QVERIFY returns only from the
        // constructor.
        QVERIFY2(m_window.open(&error), qPrintable(error));
    }

    // Holds one entry per delivered message, in the order the messages arrived.
    QStringList received;

private:
    QString m_watchedFile;
    qint64 m_answer;
    ZenqWindow m_window;
};

} // namespace

class FrameworkUtilsTest : public QObject
{
    Q_OBJECT
    QSqlDatabase db;

    // Drops the member handle first, so no copy held here still uses the connection, then removes
    // the connection if it is registered. init and cleanup both call it, as do tests that pass
    // invalid handles to the code under test.
    void removeDatabase()
    {
        db = QSqlDatabase();
        if (QSqlDatabase::contains(connectionName))
            QSqlDatabase::removeDatabase(connectionName);
    }

private Q_SLOTS:
    void init()
    {
        removeDatabase();
        // Each test starts from an empty installation root and a cleared configuration cache, so
        // no file or cached setting carries over from a former test.
        JRemoveDir(ZenqGetRootDir(), true);
        ZenqConfigCacheClear();
    }
    void cleanup() { removeDatabase(); }

    void renameReachesEveryPlaceOfTheName_data()
    {
        QTest::addColumn<QString>("oldName");
        QTest::addColumn<QString>("newName");
        // Rows cover an apostrophe in either name and a new name that begins with the old one, as
        // in Orders to OrdersNew. Through all of them OrdersArchive must keep its name.
        QTest::newRow("plain names") << "Orders"
                                     << "Purchases";
        QTest::newRow("apostrophe in the new name") << "Orders"
                                                    << "O'Brien";
        QTest::newRow("apostrophe in the old name") << "O'Brien"
                                                    << "Obrien";
        QTest::newRow("new name that starts with the old one") << "Orders"
                                                               << "OrdersNew";
    }
    void renameReachesEveryPlaceOfTheName()
    {
        QFETCH(QString, oldName);
        QFETCH(QString, newName);
        writeInstallation(oldName);
        db = QSqlDatabase::database(connectionName);
        // The engine watches the old definition file, so its record says "before" when the message
        // arrives while that file still exists.
        RecordingEngine engine(bin(oldName + QStringLiteral(".Zenq")));
        const QString archive = oldName + QStringLiteral("Archive");

        // Starts true, so the check that follows proves the rename cleared it.
        bool sourceDirLeft = true;
        QVERIFY(RenameApplication(true, oldName, newName, sourceDirLeft, db, db));
        QVERIFY(!sourceDirLeft);
        // Exactly one message, carrying the old application's complete .dpr name, must arrive
        // while the old definition still exists. The engine is told before any file moves.
        QCOMPARE(engine.received,
                 QStringList { QStringLiteral("WM_ZenqApplicationToRename %1 before")
                                   .arg(ZenqGetApplicationsSourceCompleteDPRName(oldName)) });

        // Definition, configuration and binaries; the configuration stays encrypted.
        for (const char *extension : { ".Zenq", ".Zenqc", ".DLL", ".EXE", ".EXE.manifest" }) {
            QVERIFY2(!JFileExists(bin(oldName + QLatin1String(extension))), extension);
            QVERIFY2(JFileExists(bin(newName + QLatin1String(extension))), extension);
        }
        QCOMPARE(JGetTypeOfXMLFile(bin(newName + QStringLiteral(".Zenqc"))), int(ZenqXMLFileEncrypted));
        QCOMPARE(settingOf(bin(newName + QStringLiteral(".Zenq")), QStringLiteral("Comment")),
                 newName + QStringLiteral(" takes orders"));
        QCOMPARE(settingOf(bin(newName + QStringLiteral(".Zenqc")), QStringLiteral("DatabaseAlias")), newName);
        // References in other applications; a longer name that starts with the old one is another name.
        QCOMPARE(settingOf(bin(QStringLiteral("Child.Zenq")), QStringLiteral("Parent")),
                 newName + QStringLiteral(".Zenq"));
        QCOMPARE(settingOf(bin(QStringLiteral("Child.Zenqc")), QStringLiteral("Parent")),
                 newName + QStringLiteral(".Zenqc"));
        QCOMPARE(settingOf(bin(archive + QStringLiteral(".Zenq")), QStringLiteral("Comment")),
                 QStringLiteral("Archive of ") + newName);
        QVERIFY(JFileExists(bin(archive + QStringLiteral(".Zenqc"))));
        // Reads the application tree from the binaries under ZenqApplications. The renamed
        // application must sit below Sales with Child as its first entry, which shows Child's
        // Parent references were rewritten.
        TZenqEasyTree tree(true, true);
        ZenqGetAllZenq(tree, ZenqGetApplicationsBinDir(), QStringLiteral("ZenqApplications"));
        const TZenqEasyTree *sales =
            tree.GetSubTreeAt_(0)->GetSubTreeAt_(tree.GetSubTreeAt_(0)->indexOf(QStringLiteral("Sales")));
        QVERIFY(sales);
        QVERIFY(sales->GetSubTreeAt_(sales->indexOf(newName)));
        QCOMPARE(sales->GetSubTreeAt_(sales->indexOf(newName))->nameAt(0), QStringLiteral("Child"));

        // Sources: names and contents, everywhere; the compiled resource keeps its bytes.
        QVERIFY(!JDirExists(source(oldName)));
        QCOMPARE(readText(source(newName + QLatin1Char('/') + newName + QStringLiteral(".dpr"))),
                 QStringLiteral("library %1;\r\nuses %1Main in '%1Main.pas';\r\n{$R *.RES}\r\n").arg(newName));
        // sMain takes the new name, while sArchiveClient keeps the old prefix because it is a unit
        // of the other application.
        QCOMPARE(readText(source(newName + QLatin1Char('/') + newName + QStringLiteral("Main.pas"))),
                 QStringLiteral("unit %1Main;\r\nuses %2ArchiveClient;\r\n").arg(newName, oldName));
        // The resource is compared with the bytes built from the old name, which shows it was
        // moved without its content being edited.
        QCOMPARE(readBytes(source(newName + QLatin1Char('/') + newName + QStringLiteral(".RES"))), resource(oldName));
        QCOMPARE(readText(source(QStringLiteral("Other/Other.pas"))),
                 QStringLiteral("uses %1Main, %2ArchiveClient;\r\n").arg(newName, oldName));
        // The other application whose name starts with the old one keeps its name, files and contents.
        QCOMPARE(QDir(source(archive)).entryList(QDir::Files, QDir::Name),
                 (QStringList { archive + QStringLiteral(".dpr"), archive + QStringLiteral("Client.pas") }));
        QCOMPARE(readText(source(archive + QLatin1Char('/') + archive + QStringLiteral(".dpr"))),
                 QStringLiteral("library %1;\r\nuses %1Client in '%1Client.pas';\r\n").arg(archive));
        QCOMPARE(readText(source(archive + QLatin1Char('/') + archive + QStringLiteral("Client.pas"))),
                 QStringLiteral("unit %1Client;\r\n").arg(archive));

        // SXT files.
        QVERIFY(!JDirExists(sxt(oldName)));
        QCOMPARE(readText(sxt(newName + QLatin1Char('/') + newName + QStringLiteral(".sxt"))),
                 QStringLiteral("<ZenqSXT Application=\"%1\"/>\r\n").arg(newName));
        QCOMPARE(readText(sxt(QStringLiteral("Other/Other.sxt"))),
                 QStringLiteral("<Call Service=\"%1\"/>\r\n").arg(newName));

        // Project groups: contents and the file named after the application.
        QString expectedGroup = salesGroup(oldName);
        // The expected group replaces only the whole target s.dll and the path \s\s.dpr.
        // Orders.dll does not match inside OrdersArchive.dll, so that entry and its rule stay.
        expectedGroup.replace(QStringLiteral("%1.dll").arg(oldName), QStringLiteral("%1.dll").arg(newName));
        expectedGroup.replace(QStringLiteral("\\%1\\%1.dpr").arg(oldName), QStringLiteral("\\%1\\%1.dpr").arg(newName));
        QCOMPARE(readText(projectGroup(QStringLiteral("Sales.BPG"))), expectedGroup);
        QVERIFY(!JFileExists(projectGroup(QStringLiteral("Own/") + oldName + QStringLiteral(".BPG"))));
        QCOMPARE(readText(projectGroup(QStringLiteral("Own/") + newName + QStringLiteral(".BPG"))),
                 QStringLiteral("PROJECTS = %1.dll\r\n").arg(newName));
        QCOMPARE(readText(projectGroup(QStringLiteral("Own/") + archive + QStringLiteral(".BPG"))),
                 QStringLiteral("PROJECTS = %1.dll\r\n").arg(archive));

        // Database rows.
        for (const char *table : { "D_TESTS", "D_XMLBEHAVIOUR" }) {
            // Each table keeps exactly one row under the new name, and sArchive's row stays where
            // it was.
            QCOMPARE(rowsOf(QLatin1String(table), oldName), 0);
            QCOMPARE(rowsOf(QLatin1String(table), newName), 1);
            QCOMPARE(rowsOf(QLatin1String(table), archive), 1);
        }
    }

    // Without the DocAndTest directory a SQLite database is not in use: no statement is issued, so
    // unusable connections do no harm. A server has no such directory: its rows are always in use, so
    // one that cannot be reached stops a rename and a delete alike, rather than leaving rows behind.
    void databaseRowsOnlyWhereTheTablesAreInUse_data()
    {
        // Each row gives whether the DocAndTest directory exists, the server connection (empty for
        // none), and whether the rename and the delete are expected to succeed.
        QTest::addColumn<bool>("docAndTestDirectory");
        QTest::addColumn<QString>("connection"); // the setting DocAndTestConnection
        QTest::addColumn<bool>("renamed");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("directory absent") << false << "" << true << true;
        QTest::newRow("directory present") << true << "" << false << false;
        // A PostgreSQL URL whose socket directory is expected to be absent, so the server cannot
        // be reached.
        QTest::newRow("server, directory absent")
            << false << "postgresql://nobody@/nothing?host=%2Fnonexistent-zenq-socket-dir" << false << false;
    }
    void databaseRowsOnlyWhereTheTablesAreInUse()
    {
        QFETCH(bool, docAndTestDirectory);
        QFETCH(QString, connection);
        QFETCH(bool, renamed);
        QFETCH(bool, deleted);
        writeInstallation(QStringLiteral("Orders"));
        // The shared connection is removed, so the code under test has only the invalid handles
        // passed below.
        removeDatabase();
        if (!docAndTestDirectory)
            QVERIFY(JRemoveDir(ZenqGetApplicationsDocAndTestDir(), true));
        if (!connection.isEmpty()) {
            // The console configuration carries the connection setting. Clearing the cache makes
            // the next read see it.
            writeConfiguration(JMakeFileName(ZenqGetFrameworkConfigsDir(), QStringLiteral("ZenqConsole.Zenqc")),
                               element(QStringLiteral("DocAndTestConnection"), connection));
            ZenqConfigCacheClear();
        }
        // Takes a snapshot of the whole root. differenceTo gives an empty string when nothing has
        // changed since.
        const zenqtest::InstallationSnapshot before = zenqtest::takeInstallationSnapshot(ZenqGetRootDir());
        // A default-constructed QSqlDatabase is invalid, so any statement run through it fails.
        QSqlDatabase unusable;
        bool left = false;
        QString error;
        QCOMPARE(RenameApplication(true, QStringLiteral("Orders"), QStringLiteral("Purchases"), left, unusable,
                                   unusable, &error),
                 renamed);
        // Rows that cannot be changed leave the files as they were too.
        QCOMPARE(JFileExists(bin(QStringLiteral("Purchases.Zenq"))), renamed);
        QCOMPARE(JFileExists(projectGroup(QStringLiteral("Own/Purchases.BPG"))), renamed);
        if (!renamed) {
            QVERIFY2(error.contains(QLatin1String("database")), qPrintable(error));
            QCOMPARE(zenqtest::takeInstallationSnapshot(ZenqGetRootDir()).differenceTo(before), QString());
        }
        // The delete runs on whichever name the application has after the rename step.
        const QString name = renamed ? QStringLiteral("Purchases") : QStringLiteral("Orders");
        QCOMPARE(DeleteApplication(name, left, unusable, unusable, &error), deleted);
        QCOMPARE(JFileExists(bin(name + QStringLiteral(".Zenq"))), !deleted);
        if (!deleted)
            QVERIFY2(error.contains(QLatin1String("database")), qPrintable(error));
    }

    void databaseErrorOfARenameIsTracedAndStopsTheSecondTable()
    {
        writeInstallation(QStringLiteral("Orders"));
        db = QSqlDatabase::database(connectionName);
        // Dropping D_TESTS makes the first table's update fail. D_XMLBEHAVIOUR then still holds
        // its Orders row, which shows the second table is not touched after the error.
        ZenqExecuteSQL(db, QStringLiteral("DROP TABLE D_TESTS"));
        QVERIFY(!RenameInDocAndTestTables(true, QStringLiteral("Orders"), QStringLiteral("Purchases"), db, db));
        QCOMPARE(rowsOf(QStringLiteral("D_XMLBEHAVIOUR"), QStringLiteral("Orders")), 1);
        // The trace is read from the hand-over file at the default trace location, with the byte
        // order mark honoured and UTF-16 guessed.
        const QString trace =
            JLoadFromFile(ZenqHandOverFileName(ZenqDefaultTraceLocation()), ZenqLoadHonourBom | ZenqLoadGuessUtf16);
        QVERIFY2(trace.contains(QLatin1String("D_TESTS")), qPrintable(trace));
    }

    // Whatever stands in the way of one step is found before the first: the installation stays as it was
    // and the reason is said.
    void renameThatCannotBeCompletedChangesNothing_data()
    {
        QTest::addColumn<QString>("newName");
        QTest::addColumn<QString>("obstacle"); // a directory made in Bin
        QTest::addColumn<QString>("reason");   // a part of the message
        QTest::newRow("a binary's new name is taken") << "Purchases"
                                                      << "Purchases.DLL"
                                                      << "Purchases.DLL exists already";
        QTest::newRow("the SXT directory's new name is taken") << "Purchases"
                                                               << "../SXT/Purchases"
                                                               << "SXT/Purchases exists already";
        // A name of 250 n characters already fails with .Zenqc: 250 + 6 = 256 characters. A name
        // of 243 fits every extension except .EXE.manifest: 243 + 13 = 256, one more than the
        // 255-character limit of a usual file name.
        QTest::newRow("250 characters") << QString(250, QLatin1Char('n')) << ""
                                        << "longer than the file system allows";
        QTest::newRow("243 characters: only the manifest is too long")
            << QString(243, QLatin1Char('n')) << ""
            << ".EXE.manifest is longer than the file system allows";
    }
    void renameThatCannotBeCompletedChangesNothing()
    {
        QFETCH(QString, newName);
        QFETCH(QString, obstacle);
        QFETCH(QString, reason);
        writeInstallation(QStringLiteral("Orders"));
        db = QSqlDatabase::database(connectionName);
        // The obstacle is a directory at the path one step would rename to. A path through ../SXT
        // reaches from Bin into the SXT directory.
        if (!obstacle.isEmpty())
            QVERIFY(QDir().mkpath(bin(obstacle)));
        const zenqtest::InstallationSnapshot before = zenqtest::takeInstallationSnapshot(ZenqGetRootDir());
        bool left = true;
        QString error;
        QVERIFY(!RenameApplication(true, QStringLiteral("Orders"), newName, left, db, db, &error));
        // left is false after a refusal even though it started true.
        QVERIFY(!left);
        QVERIFY2(error.contains(reason), qPrintable(error));
        QCOMPARE(zenqtest::takeInstallationSnapshot(ZenqGetRootDir()).differenceTo(before), QString());
        // No installation journal file is left behind either.
        QVERIFY(!JFileExists(ZenqInstallationJournalFile()));
    }

    void renameOnAFullDiskChangesNothing()
    {
        // Mounts a 4 MiB file system to hold the root. The test is skipped where no such mount can
        // be made.
        zenqtest::SmallDisk disk(4 * 1024 * 1024);
        if (!disk.mounted())
            QSKIP(qPrintable(disk.error()));
        const QByteArray previousRoot = qgetenv("ZENQ_ROOT");
        // Puts the previous ZENQ_ROOT back on every way out of this test, including a failed
        // check.
        const auto restore = qScopeGuard([&previousRoot] { qputenv("ZENQ_ROOT", previousRoot); });
        qputenv("ZENQ_ROOT", QFile::encodeName(disk.path() + QStringLiteral("/zenq")));
        writeInstallation(QStringLiteral("Orders"));
        db = QSqlDatabase::database(connectionName);
        const zenqtest::InstallationSnapshot before = zenqtest::takeInstallationSnapshot(ZenqGetRootDir());
        // The disk is filled only after the installation and the snapshot exist, so the rename is
        // the first step to meet the full disk.
        QVERIFY(disk.fill());
        bool left = false;
        QString error;
        QVERIFY(!RenameApplication(true, QStringLiteral("Orders"), QStringLiteral("Purchases"), left, db, db, &error));
        QVERIFY2(error.contains(QLatin1String("No space left on device")), qPrintable(error));
        // After the space is released, the installation must match the snapshot and the same
        // rename must succeed. This shows the failed attempt left nothing in its way.
        disk.release();
        QCOMPARE(zenqtest::takeInstallationSnapshot(ZenqGetRootDir()).differenceTo(before), QString());
        QVERIFY(RenameApplication(true, QStringLiteral("Orders"), QStringLiteral("Purchases"), left, db, db, &error));
        // The connection to the database on the small disk is dropped here, before disk goes out
        // of scope at the end of this function.
        removeDatabase();
    }

    void folderRenameTouchesOnlyItsFilesAndReferences()
    {
        writeInstallation(QStringLiteral("Orders"));
        // An application with only one of its two files does not stop the replacement in the others.
        QVERIFY(JDeleteFile(bin(QStringLiteral("Other.Zenqc"))));
        // Renames the folder's own files and rewrites the Parent elements that refer to them, in
        // definitions and configurations alike.
        QVERIFY(RenameFolderFiles(QStringLiteral("Sales"), QStringLiteral("Selling")));
        QVERIFY(!JFileExists(bin(QStringLiteral("Sales.Zenq"))));
        QCOMPARE(settingOf(bin(QStringLiteral("Selling.Zenq")), QStringLiteral("Parent")),
                 QStringLiteral("ZenqApplications.Zenq"));
        QCOMPARE(settingOf(bin(QStringLiteral("Orders.Zenq")), QStringLiteral("Parent")),
                 QStringLiteral("Selling.Zenq"));
        QCOMPARE(settingOf(bin(QStringLiteral("Orders.Zenqc")), QStringLiteral("Parent")),
                 QStringLiteral("Selling.Zenqc"));
        QCOMPARE(settingOf(bin(QStringLiteral("OrdersArchive.Zenqc")), QStringLiteral("Parent")),
                 QStringLiteral("Selling.Zenqc"));
        // The project group named Sales stays as it is, because a folder rename touches only
        // application files.
        QVERIFY(JFileExists(projectGroup(QStringLiteral("Sales.BPG"))));
    }

    void moveChangesTheParentInEitherFile_data()
    {
        QTest::addColumn<QString>("oldParent");
        QTest::addColumn<bool>("definition");
        QTest::addColumn<bool>("configuration");
        QTest::addColumn<bool>("moved");
        // A move succeeds when at least one of the two files exists. In the escaped row, the old
        // parent name with & and ' must be matched in its escaped form inside the files.
        QTest::newRow("both files") << "Sales" << true << true << true;
        QTest::newRow("definition only") << "Sales" << true << false << true;
        QTest::newRow("configuration only") << "Sales" << false << true << true;
        QTest::newRow("neither file") << "Sales" << false << false << false;
        QTest::newRow("parent name written escaped") << "O'Brien & Co" << true << true << true;
    }
    void moveChangesTheParentInEitherFile()
    {
        QFETCH(QString, oldParent);
        QFETCH(bool, definition);
        QFETCH(bool, configuration);
        QFETCH(bool, moved);
        writeApplication(QStringLiteral("Orders"), oldParent);
        if (!definition)
            QVERIFY(JDeleteFile(bin(QStringLiteral("Orders.Zenq"))));
        if (!configuration)
            QVERIFY(JDeleteFile(bin(QStringLiteral("Orders.Zenqc"))));
        QCOMPARE(MoveApplicationFiles(QStringLiteral("Orders"), oldParent, QStringLiteral("Reporting")), moved);
        if (definition)
            QCOMPARE(settingOf(bin(QStringLiteral("Orders.Zenq")), QStringLiteral("Parent")),
                     QStringLiteral("Reporting.Zenq"));
        if (configuration) {
            QCOMPARE(settingOf(bin(QStringLiteral("Orders.Zenqc")), QStringLiteral("Parent")),
                     QStringLiteral("Reporting.Zenqc"));
            // The configuration is still stored encrypted after its Parent has been rewritten.
            QCOMPARE(JGetTypeOfXMLFile(bin(QStringLiteral("Orders.Zenqc"))), int(ZenqXMLFileEncrypted));
        }
    }

    void folderFromTemplates_data()
    {
        QTest::addColumn<bool>("definitionTemplate");
        QTest::addColumn<bool>("configurationTemplate");
        QTest::addColumn<bool>("created");
        QTest::newRow("both templates") << true << true << true;
        QTest::newRow("no configuration template") << true << false << false;
        QTest::newRow("no templates") << false << false << false;
    }
    void folderFromTemplates()
    {
        QFETCH(bool, definitionTemplate);
        QFETCH(bool, configurationTemplate);
        QFETCH(bool, created);
        // Templates live in the folders directory of the ZenqApplication templates. Their file
        // names and contents carry the placeholders @application@, @zenqparent@, @author@ and
        // @comment@.
        const QString folders =
            JMakeFileName(ZenqGetFrameworkTemplatesDir(QStringLiteral("ZenqApplication")), QStringLiteral("folders"));
        const QString body =
            QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Zenq>\r\n"
                           "   <!-- Folder @application@ -->\r\n   <Parent Value=\"@zenqparent@\"/>\r\n"
                           "   <Author Value=\"@author@\"/>\r\n   <Comment Value=\"@comment@\"/>\r\n</Zenq>\r\n");
        if (definitionTemplate)
            writeText(JMakeFileName(folders, QStringLiteral("@application@.Zenq")), body);
        if (configurationTemplate)
            writeText(JMakeFileName(folders, QStringLiteral("@application@.Zenqc")), body);
        // The binary directory must exist before the files are created. In the row without a
        // configuration template the result is false, yet the definition is still written, as the
        // check below expects.
        QVERIFY(JMakeDir(ZenqGetApplicationsBinDir()));

        // The name holds a blank, a hyphen and parentheses, which must reach the file names and
        // the comment unchanged.
        const QString name = QStringLiteral("New Zenq-Folder(2)");
        QCOMPARE(CreateFolderFiles(QStringLiteral("O'Brien & Co.Zenq"), name), created);
        QCOMPARE(JFileExists(bin(name + QStringLiteral(".Zenq"))), definitionTemplate);
        QCOMPARE(JFileExists(bin(name + QStringLiteral(".Zenqc"))), configurationTemplate);
        if (definitionTemplate) {
            QCOMPARE(JGetTypeOfXMLFile(bin(name + QStringLiteral(".Zenq"))), int(ZenqXMLFilePlain));
            const QString text = readText(bin(name + QStringLiteral(".Zenq")));
            // Every placeholder has been replaced: @application@ by the folder's name, while
            // @author@ and @comment@ become empty.
            QVERIFY2(text.contains(QLatin1String("Folder New Zenq-Folder(2) -->")) && !text.contains(QLatin1Char('@')),
                     qPrintable(text));
            // The parent is read back unchanged after escaping and decoding, including its & and
            // apostrophe. The configuration's Parent also names the .Zenq file that was passed in.
            QCOMPARE(settingOf(bin(name + QStringLiteral(".Zenq")), QStringLiteral("Parent")),
                     QStringLiteral("O'Brien & Co.Zenq"));
            QCOMPARE(settingOf(bin(name + QStringLiteral(".Zenq")), QStringLiteral("Author")), QString());
        }
        if (configurationTemplate) {
            // The configuration is stored encrypted although its template was plain text.
            QCOMPARE(JGetTypeOfXMLFile(bin(name + QStringLiteral(".Zenqc"))), int(ZenqXMLFileEncrypted));
            QCOMPARE(settingOf(bin(name + QStringLiteral(".Zenqc")), QStringLiteral("Parent")),
                     QStringLiteral("O'Brien & Co.Zenq"));
            QCOMPARE(settingOf(bin(name + QStringLiteral(".Zenqc")), QStringLiteral("Comment")), QString());
        }
    }

    void removeFromProjectGroups_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        // Each row gives a group before and after removing App. Only the first whole occurrence of
        // App with any extension, matched regardless of case, leaves the list, and the blanks
        // beside it stay. A backslash continuation that held only that target goes with it. The
        // rule block of that target is cut up to its blank line or the end of the file.
        QTest::newRow("target alone on a continuation line, and its rule block")
            << "PROJECTS = A.dll B.dll \\\r\n  App.dll\r\n#---\r\ndefault: $(PROJECTS)\r\n\r\n"
               "A.dll: a.dpr\r\n  $(DCC)\r\n\r\nApp.dll: ..\\Source\\App\\App.dpr\r\n  $(DCC)\r\n\r\nB.dll: b.dpr\r\n  "
               "$(DCC)\r\n\r\n"
            << "PROJECTS = A.dll B.dll\r\n#---\r\ndefault: $(PROJECTS)\r\n\r\n"
               "A.dll: a.dpr\r\n  $(DCC)\r\n\r\nB.dll: b.dpr\r\n  $(DCC)\r\n\r\n";
        QTest::newRow("target in the middle of a line") << "PROJECTS = A.dll App.dll B.dll\r\n"
                                                        << "PROJECTS = A.dll  B.dll\r\n";
        QTest::newRow("target on a continuation line with more after it")
            << "PROJECTS = A.dll \\\r\n  App.dll \\\r\n  B.dll\r\n"
            << "PROJECTS = A.dll \\\r\n   \\\r\n  B.dll\r\n";
        QTest::newRow("only the first occurrence in the list") << "PROJECTS = App.dll App.exe\r\n"
                                                               << "PROJECTS =  App.exe\r\n";
        QTest::newRow("App is not AppTwo") << "PROJECTS = AppTwo.dll App.exe\r\n\r\nAppTwo.dll: two.dpr\r\n  "
                                              "$(DCC)\r\n\r\nApp.exe: app.dpr\r\n  $(DCC)\r\n\r\n"
                                           << "PROJECTS = AppTwo.dll \r\n\r\nAppTwo.dll: two.dpr\r\n  $(DCC)\r\n\r\n";
        QTest::newRow("only AppTwo: not written")
            << "PROJECTS = AppTwo.dll\r\n\r\nAppTwo.dll: two.dpr\r\n  $(DCC)\r\n\r\n"
            << "PROJECTS = AppTwo.dll\r\n\r\nAppTwo.dll: two.dpr\r\n  $(DCC)\r\n\r\n";
        QTest::newRow("without the name: not written") << "PROJECTS = A.dll\r\n"
                                                       << "PROJECTS = A.dll\r\n";
        QTest::newRow("other case, line feeds only") << "projects = a.dll app.DLL\napp.dll: x\n  $(DCC)\n\nrest\n"
                                                     << "projects = a.dll \nrest\n";
        QTest::newRow("rule block cut short by the end of the file") << "PROJECTS = A.dll\r\nApp.dll: x\r\n  $(DCC)"
                                                                     << "PROJECTS = A.dll";
    }
    void removeFromProjectGroups()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        const QString file = projectGroup(QStringLiteral("Sub/Group.BPG"));
        writeText(file, before);
        // The file is aged first, so written can tell afterwards whether RemoveFromProjectGroups
        // saved it.
        age(file);
        // The call succeeds even when no group names App.
        QVERIFY(RemoveFromProjectGroups(QStringLiteral("App")));
        QCOMPARE(readText(file), after);
        // The file counts as written only when its text changed. An unchanged group keeps its aged
        // time stamp.
        QCOMPARE(written(file), before != after);
    }

    void deleteRemovesEverythingOfTheApplication_data()
    {
        QTest::addColumn<bool>("withSources");
        QTest::newRow("with sources") << true;
        QTest::newRow("without sources") << false;
    }
    void deleteRemovesEverythingOfTheApplication()
    {
        QFETCH(bool, withSources);
        // The name holds an apostrophe, and its sibling O'BrienArchive must survive the delete.
        const QString name = QStringLiteral("O'Brien");
        writeInstallation(name);
        // Without a source directory the delete must still succeed and report no directory left.
        if (!withSources)
            QVERIFY(JRemoveDir(source(name), true));
        db = QSqlDatabase::database(connectionName);
        RecordingEngine engine(bin(name + QStringLiteral(".Zenq")));
        bool sourceDirLeft = true;
        QVERIFY(DeleteApplication(name, sourceDirLeft, db, db));
        QVERIFY(!sourceDirLeft);
        // The engine hears of the delete once, before the definition file is removed.
        QCOMPARE(engine.received,
                 QStringList { QStringLiteral("WM_ZenqApplicationToDelete %1 before")
                                   .arg(ZenqGetApplicationsSourceCompleteDPRName(name)) });
        for (const char *extension : { ".Zenq", ".Zenqc", ".DLL", ".EXE", ".EXE.manifest" })
            QVERIFY2(!JFileExists(bin(name + QLatin1String(extension))), extension);
        QVERIFY(JFileExists(bin(name + QStringLiteral("Archive.Zenq"))));
        QVERIFY(!JDirExists(source(name)));
        QVERIFY(!JDirExists(sxt(name)));
        QVERIFY(JDirExists(sxt(QStringLiteral("Other"))));
        const QString group = readText(projectGroup(QStringLiteral("Sales.BPG")));
        // O'Brien.dll leaves the Sales group, while the rule of O'BrienArchive.dll stays.
        QVERIFY2(!group.contains(QLatin1String("O'Brien.dll")) && group.contains(QLatin1String("O'BrienArchive.dll: ")),
                 qPrintable(group));
        for (const char *table : { "D_TESTS", "D_XMLBEHAVIOUR" }) {
            QCOMPARE(rowsOf(QLatin1String(table), name), 0);
            QCOMPARE(rowsOf(QLatin1String(table), name + QStringLiteral("Archive")), 1);
        }
    }

    void databaseErrorOfADeleteLeavesEverything()
    {
        writeInstallation(QStringLiteral("Orders"));
        removeDatabase();
        const zenqtest::InstallationSnapshot before = zenqtest::takeInstallationSnapshot(ZenqGetRootDir());
        // The DocAndTest directory exists, so the invalid handle makes the database step fail
        // before any file is removed.
        QSqlDatabase unusable;
        bool left = true;
        QString error;
        QVERIFY(!DeleteApplication(QStringLiteral("Orders"), left, unusable, unusable, &error));
        // left is cleared even when the delete fails.
        QVERIFY(!left);
        QVERIFY2(error.contains(QLatin1String("deletion of 'Orders'")) && error.contains(QLatin1String("database")),
                 qPrintable(error));
        QCOMPARE(zenqtest::takeInstallationSnapshot(ZenqGetRootDir()).differenceTo(before), QString());
    }

    void projectLoadCountsOnlyTheAnswerOne_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("engine"); // its answer; -1 without an engine
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<int>("deliveries");
        // Only the answer 1 counts as loaded. Without an engine, or with an empty name, nothing is
        // delivered and the result is false.
        QTest::newRow("answer 1") << "Orders" << 1 << true << 1;
        QTest::newRow("answer 2") << "Orders" << 2 << false << 1;
        QTest::newRow("no engine") << "Orders" << -1 << false << 0;
        QTest::newRow("no name") << "" << 1 << false << 0;
    }
    void projectLoadCountsOnlyTheAnswerOne()
    {
        QFETCH(QString, name);
        QFETCH(int, engine);
        QFETCH(bool, loaded);
        QFETCH(int, deliveries);
        std::unique_ptr<RecordingEngine> running;
        if (engine >= 0)
            running = std::make_unique<RecordingEngine>(QString(), engine);
        QCOMPARE(RequestProjectLoad(name), loaded);
        if (running) {
            QCOMPARE(running->received.size(), deliveries);
            if (deliveries > 0)
                QCOMPARE(running->received.first(),
                         QStringLiteral("WM_ZenqFrameworkLoadApplication %1 after").arg(name));
        }
    }

    void renameRefusal_data()
    {
        QTest::addColumn<QString>("newName");
        QTest::addColumn<QString>("refusal"); // a part of the message; empty when the name is accepted
        // The refusal text is looked for as a part of the answer. Names that differ only in case
        // collide with other applications but not with the application being renamed. A
        // configuration file alone marks a name as used, quoted as that file spells it.
        QTest::newRow("empty") << ""
                               << "must not be empty";
        QTest::newRow("blanks only") << "   "
                                     << "must not be empty";
        QTest::newRow("unchanged") << "Orders"
                                   << "unchanged";
        QTest::newRow("another application, other case") << "ORDERSARCHIVE"
                                                         << "already used by the application \"OrdersArchive\"";
        QTest::newRow("an application with a configuration file only") << "cfgonly"
                                                                       << "already used by the application \"CfgOnly\"";
        QTest::newRow("its own name in another case") << "ORDERS"
                                                      << "";
        QTest::newRow("apostrophe") << "O'Brien"
                                    << "";
        QTest::newRow("free name") << "Purchases"
                                   << "";
        // Adds one row per character that a name must not contain, each placed inside Orders.
        for (const char *c : { "\\", "/", ":", "*", "?", "\"", "<", ">", "|" })
            QTest::addRow("contains %s", c) << QStringLiteral("Or%1ders").arg(QLatin1String(c))
                                            << QStringLiteral("contains \"%1\"").arg(QLatin1String(c));
        // Control characters, and blanks or dots at either end, are refused with messages of their
        // own.
        QTest::newRow("tab") << "Or\tders"
                             << "control character";
        QTest::newRow("line feed") << "Orders\n2"
                                   << "control character";
        QTest::newRow("leading blank") << " Orders2"
                                       << "begins or ends with a blank or a dot";
        QTest::newRow("trailing blank") << "Orders2 "
                                        << "begins or ends with a blank or a dot";
        QTest::newRow("leading dot") << ".Orders"
                                     << "begins or ends with a blank or a dot";
        QTest::newRow("trailing dot") << "Orders."
                                      << "begins or ends with a blank or a dot";
    }
    void renameRefusal()
    {
        QFETCH(QString, newName);
        QFETCH(QString, refusal);
        // Orders and OrdersArchive have both files, while CfgOnly has only a configuration with no
        // elements.
        writeApplication(QStringLiteral("Orders"), QStringLiteral("Sales"));
        writeApplication(QStringLiteral("OrdersArchive"), QStringLiteral("Sales"));
        writeConfiguration(bin(QStringLiteral("CfgOnly.Zenqc")), {});
        // An empty answer means the new name is accepted.
        const QString answer = ZenqRenameRefusal(QStringLiteral("Orders"), newName);
        if (refusal.isEmpty())
            QCOMPARE(answer, QString());
        else
            QVERIFY2(answer.contains(refusal), qPrintable(answer));
    }
};

ZENQ_TEST_CLASS(FrameworkUtilsTest);
#include "FrameworkUtilsTest.moc"
