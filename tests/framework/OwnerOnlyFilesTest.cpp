// Files that can hold secrets (settings, configurations, the demo's database and encrypted
// configuration) are created readable by their owner only, whatever the umask; rewriting an existing
// file keeps its mode, so an installation shared on purpose stays shared.
#include "support/TestEnvironment.h"
#include "support/TestMain.h"

#include "framework/ZenqCrypt.h"
#include "framework/ZenqDemoInstallation.h"
#include "framework/ZenqDocAndTest.h"
#include "framework/ZenqFiles.h"
#include "framework/ZenqInstallationChange.h"
#include "framework/ZenqPaths.h"
#include "framework/ZenqRegistry.h"
#include "framework/ZenqTextEncoding.h"
#include "framework/ZenqXmlFile.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <map>
#include <sys/stat.h>

namespace {

// Pairs the path of one file that can hold secrets with the program's own way of writing it, so
// that both data-driven tests run the same checks over every row of the table.
struct FileWriter
{
    // The path is a function rather than a stored string, so it is evaluated each time a test asks
    // for it and not once when the table is built.
    std::function<QString()> file;
    // Writes (or rewrites) the file through the program's own entry point; a different text each time.
    std::function<bool(int round, QString *error)> write;
};

// The demo is installed in the "demo" folder beside the directory that ZENQ_ROOT names; init
// deletes this whole tree before each test, so every demo row starts from nothing.
QString scratchRoot()
{
    return JMakeFileName(QString::fromLocal8Bit(qgetenv("ZENQ_ROOT")), QStringLiteral("../demo"));
}

QString demoFile(const QString &relative)
{
    // cleanPath folds away the ".." that scratchRoot brings, so the returned path names the file
    // directly.
    return QDir::cleanPath(JMakeFileName(scratchRoot(), relative));
}

bool installDemo(int, QString *error)
{
    // This matches the write signature of FileWriter but ignores the round, so the demo rows
    // install the same demo on every call.
    return ZenqInstallDemo(scratchRoot(), error);
}

QString configurationFile()
{
    // Both configuration rows write this one file, one in plain form and one encrypted; init
    // removes it so that each row creates it anew.
    return JMakeFileName(ZenqGetApplicationsBinDir(), QStringLiteral("Orders.Zenqc"));
}

bool writeConfiguration(int fileType, int round, QString *error)
{
    // The bin directory is made first so that saving does not depend on it already existing. The
    // round goes into the password value, so a rewrite in rewriteKeepsTheMode carries a different
    // text.
    JMakeDir(ZenqGetApplicationsBinDir());
    return JSaveToXMLFile(configurationFile(),
                          QStringLiteral("<Zenq><DatabasePassword Value=\"secret %1\"/></Zenq>").arg(round),
                          ZenqStandardCryptKey(), ZenqStandardSecurityLevel(), fileType, error);
}

QString changedFile()
{
    // init removes this file like configurationFile, so each test sees the change create it.
    return JMakeFileName(ZenqGetApplicationsBinDir(), QStringLiteral("Changed.Zenqc"));
}

// The way new applications, new folders and opened configuration sets write their files.
bool writeThroughAChange(const QString &file, const QByteArray &bytes, QString *error)
{
    JMakeDir(ZenqGetApplicationsBinDir());
    ZenqInstallationChange change(QStringLiteral("test change"));
    change.write(file, bytes);
    // The change runs with two default-constructed QSqlDatabase handles that are connected to no
    // database, so this path tests only the file the change writes.
    return change.run(QSqlDatabase(), QSqlDatabase(), error);
}

const std::map<QString, FileWriter> &writers()
{
    // A function-local static is built once on first use and shared by the data functions and the
    // tests. The tests look rows up with at() by the same keys that name the rows, and std::map
    // yields those keys in sorted order.
    static const std::map<QString, FileWriter> table {
        { QStringLiteral("settings"),
          { [] { return ZenqSettingsFileName(); },
            [](int round, QString *error) {
                // The write counts as a success only if the value also reads back through the same
                // key. A set that reports success but leaves the value unchanged would therefore
                // fail the row.
                return JSetRegistryString(ZenqConsoleRegistryKey, QStringLiteral("Round"), QString::number(round),
                                          error)
                    && JGetRegistryString(ZenqConsoleRegistryKey, QStringLiteral("Round")) == QString::number(round);
            } } },
        { QStringLiteral("configuration"),
          { configurationFile,
            [](int round, QString *error) { return writeConfiguration(ZenqXMLFilePlain, round, error); } } },
        { QStringLiteral("encrypted configuration"),
          { configurationFile,
            [](int round, QString *error) { return writeConfiguration(ZenqXMLFileEncrypted, round, error); } } },
        { QStringLiteral("text file"),
          { [] { return JMakeFileName(ZenqGetApplicationsBinDir(), QStringLiteral("Orders.txt")); },
            [](int round, QString *error) {
                JMakeDir(ZenqGetApplicationsBinDir());
                return JSaveToFileS(JMakeFileName(ZenqGetApplicationsBinDir(), QStringLiteral("Orders.txt")),
                                    QStringLiteral("password %1").arg(round), ZenqEncodingUtf8, true, error);
            } } },
        { QStringLiteral("file written by a change of the installation"),
          { changedFile,
            [](int round, QString *error) {
                return writeThroughAChange(
                    changedFile(),
                    QByteArray("<Zenq><DatabasePassword Value=\"") + QByteArray::number(round) + "\"/></Zenq>", error);
            } } },
        { QStringLiteral("demo's encrypted configuration"),
          { [] { return demoFile(QStringLiteral("Applications/Bin/Customers.Zenqc")); }, installDemo } },
        { QStringLiteral("demo's framework configuration"),
          { [] { return demoFile(QStringLiteral("Framework/Configs/ZenqFramework.Zenqc")); }, installDemo } },
        { QStringLiteral("demo's database"),
          { [] { return demoFile(QStringLiteral("Applications/DocAndTest/") + ZenqDocAndTestSQLiteFileName()); },
            installDemo } },
    };
    return table;
}

mode_t modeOf(const QString &file)
{
    struct stat info
    {};
    // A failed stat, for example on a missing file, gives 0, which octal prints as "0000".
    if (::stat(QFile::encodeName(file).constData(), &info) != 0)
        return 0;
    // The mask drops the file-type bits and keeps the permission, setuid, setgid and sticky bits.
    // For example, a regular file with st_mode 0100600 gives 0600.
    return info.st_mode & 07777;
}

QString octal(mode_t mode)
{
    // The mode is written in base 8, padded to three digits and prefixed with "0". For example,
    // 0600 becomes "0600" and 5 becomes "0005", so a failed QCOMPARE shows readable octal.
    return QStringLiteral("0%1").arg(mode, 3, 8, QLatin1Char('0'));
}

} // namespace

class OwnerOnlyFilesTest : public QObject
{
    Q_OBJECT
    mode_t savedUmask = 0;

private Q_SLOTS:
    void initTestCase()
    {
        // umask returns the previous mask, and cleanupTestCase puts it back so that later code in
        // the process keeps its own mask.
        savedUmask = ::umask(022); // the usual umask, which alone would give 0644
    }
    void cleanupTestCase() { ::umask(savedUmask); }
    void init()
    {
        // This runs before each test and each data row. It removes the demo tree, the settings
        // file, both configuration paths and the directory of the change test, so the existence
        // check in newFileIsOwnerOnly starts clean.
        JRemoveDir(scratchRoot(), true);
        QFile::remove(ZenqSettingsFileName());
        QFile::remove(configurationFile());
        QFile::remove(changedFile());
        JRemoveDir(JMakeFileName(ZenqGetApplicationsBinDir(), QStringLiteral("NewSources")), true);
    }

    void newFileIsOwnerOnly_data()
    {
        QTest::addColumn<QString>("writer");
        // One row is made per table entry, named by its key, so a new entry in writers() joins
        // both tests without further code.
        for (const auto &entry : writers())
            QTest::newRow(qPrintable(entry.first)) << entry.first;
    }
    void newFileIsOwnerOnly()
    {
        QFETCH(QString, writer);
        const FileWriter &subject = writers().at(writer);
        // The file must not exist beforehand, because rewriting an existing file keeps its mode
        // and the check would then not be about creation.
        QVERIFY(!QFile::exists(subject.file()));
        QString error;
        QVERIFY2(subject.write(1, &error), qPrintable(error));
        QVERIFY(QFile::exists(subject.file()));
        // The expected mode is 0600 even though the 022 umask from initTestCase would by itself
        // give 0644.
        QCOMPARE(octal(modeOf(subject.file())), QStringLiteral("0600"));
    }

    // This reuses the rows of newFileIsOwnerOnly, so both tests cover the same writers.
    void rewriteKeepsTheMode_data() { newFileIsOwnerOnly_data(); }
    void rewriteKeepsTheMode()
    {
        QFETCH(QString, writer);
        const FileWriter &subject = writers().at(writer);
        QString error;
        QVERIFY2(subject.write(1, &error), qPrintable(error));
        // Each shared mode (0644, readable by all, then 0660, writable by the group) is set with
        // chmod, the file is rewritten with round 2, and the mode must come back unchanged.
        for (const mode_t shared : { mode_t(0644), mode_t(0660) }) {
            QCOMPARE(::chmod(QFile::encodeName(subject.file()).constData(), shared), 0);
            QVERIFY2(subject.write(2, &error), qPrintable(error));
            QCOMPARE(octal(modeOf(subject.file())), octal(shared));
        }
    }

    void newDirectoryOfAChangeHoldsOwnerOnlyFiles()
    {
        // This checks a file inside a directory that the change creates with writeDirectory, not
        // only single files; init removes NewSources beforehand.
        JMakeDir(ZenqGetApplicationsBinDir());
        const QString directory = JMakeFileName(ZenqGetApplicationsBinDir(), QStringLiteral("NewSources"));
        ZenqInstallationChange change(QStringLiteral("test change"));
        change.writeDirectory(directory, { { QStringLiteral("New.dpr"), QByteArray("library New;") } });
        QString error;
        QVERIFY2(change.run(QSqlDatabase(), QSqlDatabase(), &error), qPrintable(error));
        QCOMPARE(octal(modeOf(JMakeFileName(directory, QStringLiteral("New.dpr")))), QStringLiteral("0600"));
    }

    // SQLite gives its journal the database's mode: the rows of an open transaction stay private too.
    void journalOfANewDatabaseIsOwnerOnly()
    {
        QString error;
        QVERIFY2(installDemo(1, &error), qPrintable(error));
        const QString file = writers().at(QStringLiteral("demo's database")).file();
        ZenqDocAndTestConnection connection;
        connection.sqliteFile = file;
        const QString name = QStringLiteral("OwnerOnlyFilesTest");
        {
            QSqlDatabase database = ZenqOpenDocAndTestDatabase(connection, name, &error);
            QVERIFY2(database.isOpen(), qPrintable(error));
            // The DELETE inside an open transaction makes SQLite create the rollback journal
            // beside the database, so the journal exists only while this transaction is open and
            // is checked there.
            QVERIFY(database.transaction());
            QSqlQuery query(database);
            QVERIFY(query.exec(QStringLiteral("DELETE FROM D_XMLBEHAVIOUR")));
            QVERIFY(QFile::exists(file + QStringLiteral("-journal")));
            QCOMPARE(octal(modeOf(file + QStringLiteral("-journal"))), QStringLiteral("0600"));
            // Rolling back leaves the demo's rows as they were.
            QVERIFY(database.rollback());
            database.close();
        }
        // The inner scope destroys the QSqlDatabase handle first, because Qt warns when a
        // connection is removed while a handle to it is still in use.
        QSqlDatabase::removeDatabase(name);
    }
};

ZENQ_TEST_CLASS(OwnerOnlyFilesTest);
#include "OwnerOnlyFilesTest.moc"
