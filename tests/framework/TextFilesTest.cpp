// Name changes across directory trees: each file keeps its form, only changed files are written,
// patterns, exclusions and the whole-identifier rule hold, a file that cannot be read does not stop the
// others; renames of the files that carry a name; identifier positions, pure file names and bound SQL.
#include "support/TestMain.h"

#include "framework/ZenqCrypt.h"
#include "framework/ZenqDocAndTest.h"
#include "framework/ZenqFiles.h"
#include "framework/ZenqPaths.h"
#include "framework/ZenqTextEncoding.h"
#include "framework/ZenqTextFiles.h"
#include "framework/ZenqTextFormat.h"
#include "framework/ZenqXmlFile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <stdexcept>

namespace {

// writeAll stamps this fixed UTC time on every file it makes, and written() compares against it.
const QDateTime longAgo(QDate(2001, 2, 3), QTime(4, 5, 6), QTimeZone::utc());

QByteArray readAll(const QString &file)
{
    // A file that cannot be opened gives empty bytes, so it compares unequal to any non-empty
    // expectation.
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void writeAll(const QString &file, const QByteArray &bytes)
{
    // QVERIFY in a void helper returns only from the helper on failure. The failure is still
    // recorded, and the calling test goes on.
    QVERIFY(JMakeDir(QFileInfo(file).absolutePath()));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
    // The file is closed and then reopened read-only before its time is set, so that flushing the
    // written bytes cannot stamp the current time after the old one.
    f.close();
    // An old time shows whether a file was written again: every write brings the current time.
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.setFileTime(longAgo, QFileDevice::FileModificationTime));
}

bool written(const QString &file)
{
    // This is true when the modification time differs from longAgo, so it is meaningful only for
    // files created by writeAll.
    return QFileInfo(file).lastModified() != longAgo;
}

QByteArray utf16(const QString &text)
{
    // The rows add the byte order mark themselves in front of this text.
    return ZenqEncodeText(text, ZenqEncodingUtf16LE);
}

// This is the same option byte as the row "whole identifiers, all" in optionsDecideWhatIsReplaced,
// which replaces each whole "Orders" and leaves OrdersArchive, OrdersMain and lowercase "orders"
// alone.
const ZenqTextChangeOptions wholeNames = ZenqTextChangeOptionsFromByte(13);

} // namespace

class TextFilesTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir;

    // Paths are relative to the current test's temporary directory, so this is valid only after
    // init.
    QString path(const QString &relative) const { return dir->filePath(relative); }

private Q_SLOTS:
    // Replacing the pointer destroys the previous QTemporaryDir, which by default deletes its
    // directory, so each test starts with an empty tree.
    void init() { dir = std::make_unique<QTemporaryDir>(); }

    void changeKeepsTheFormOfEachFile_data()
    {
        // Within each row, the before and after bytes differ only in the name. Comparing whole
        // bytes therefore fails if a byte order mark, an encoding, a line end or an undecodable
        // byte changes during the rewrite.
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("8-bit code page") << QByteArray("unit OrdersMain; // Orders\r\n")
                                         << QByteArray("unit OrdersMain; // Sales\r\n");
        QTest::newRow("8-bit bytes the code page cannot decode")
            << QByteArray("caf\xE9 Orders \xFF\x80\r\n") << QByteArray("caf\xE9 Sales \xFF\x80\r\n");
        QTest::newRow("UTF-8 with mark") << QByteArray("\xEF\xBB\xBF<a n=\"Orders\"/> \xC3\xA4")
                                         << QByteArray("\xEF\xBB\xBF<a n=\"Sales\"/> \xC3\xA4");
        QTest::newRow("UTF-16 with mark") << QByteArray("\xFF\xFE") + utf16(QStringLiteral("Orders \u00E4 \u20AC"))
                                          << QByteArray("\xFF\xFE") + utf16(QStringLiteral("Sales \u00E4 \u20AC"));
    }
    void changeKeepsTheFormOfEachFile()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        // The file sits two levels down, so the change must descend into subdirectories to reach
        // it.
        const QString file = path(QStringLiteral("tree/sub/file.txt"));
        writeAll(file, before);
        QVERIFY(JChangeAllFilesInAllDirectories(path(QStringLiteral("tree")), QStringLiteral("*.*"), {},
                                                QStringLiteral("Orders"), QStringLiteral("Sales"), 0, wholeNames));
        QCOMPARE(readAll(file), after);
    }

    // An encrypted file must come back encrypted with the standard key. Inside its text,
    // "Orders.Zenqc" becomes "Sales.Zenqc" because the dot ends the identifier, while the file's
    // own name stays Orders.Zenqc, since this function changes contents only.
    void encryptedFileStaysEncrypted()
    {
        const QString file = path(QStringLiteral("tree/Orders.Zenqc"));
        writeAll(file,
                 JCRYPT_PChar(QStringLiteral("<Zenq><Parent Value=\"Orders.Zenqc\"/></Zenq>"), ZenqStandardCryptKey(),
                              ZenqStandardSecurityLevel()));
        QVERIFY(JChangeAllFilesInAllDirectories(path(QStringLiteral("tree")), QStringLiteral("*.*"), {},
                                                QStringLiteral("Orders"), QStringLiteral("Sales"), 0, wholeNames));
        QCOMPARE(JGetTypeOfXMLFile(file), int(ZenqXMLFileEncrypted));
        QString text;
        QVERIFY(JLoadFromXMLFile(file, ZenqStandardCryptKey(), ZenqStandardSecurityLevel(), text));
        QCOMPARE(text, QStringLiteral("<Zenq><Parent Value=\"Sales.Zenqc\"/></Zenq>"));
    }

    void patternAndExclusionsChooseTheFiles_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("excluded");
        QTest::addColumn<QStringList>("changed");
        // ".RES;" excludes Orders.RES by its extension, and "*.pas" matches only the unit in the
        // subdirectory.
        QTest::newRow("all but resources") << "*.*"
                                           << ".RES;" << QStringList { "Orders.dpr", "units/OrdersMain.pas" };
        QTest::newRow("all") << "*.*"
                             << "" << QStringList { "Orders.dpr", "Orders.RES", "units/OrdersMain.pas" };
        QTest::newRow("units only") << "*.pas"
                                    << "" << QStringList { "units/OrdersMain.pas" };
    }
    void patternAndExclusionsChooseTheFiles()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, excluded);
        QFETCH(QStringList, changed);
        // Unrelated.txt holds no name and must not be written in any row, which shows that files
        // without a match are left alone.
        const QStringList files { "Orders.dpr", "Orders.RES", "units/OrdersMain.pas", "Unrelated.txt" };
        for (const QString &file : files)
            writeAll(path(QStringLiteral("src/") + file),
                     file == QLatin1String("Unrelated.txt") ? QByteArray("nothing here") : QByteArray("Orders;"));
        QVERIFY(JChangeAllFilesInAllDirectories(path(QStringLiteral("src")), pattern, excluded,
                                                QStringLiteral("Orders"), QStringLiteral("Sales"), 0, wholeNames));
        for (const QString &file : files) {
            const QString full = path(QStringLiteral("src/") + file);
            // The modification time shows whether a file was rewritten. It must match the expected
            // list exactly, including for files that fit the pattern but were excluded.
            QCOMPARE(written(full), changed.contains(file));
            if (file != QLatin1String("Unrelated.txt"))
                QCOMPARE(readAll(full), changed.contains(file) ? QByteArray("Sales;") : QByteArray("Orders;"));
        }
    }

    // All rows start from "Orders OrdersArchive OrdersMain orders Orders". Whole identifiers
    // change both standalone names; parts of identifiers also change OrdersArchive and OrdersMain;
    // first only stops after one; ignoring case also changes "orders".
    void optionsDecideWhatIsReplaced_data()
    {
        QTest::addColumn<int>("options");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("whole identifiers, all") << 13 << QByteArray("Sales OrdersArchive OrdersMain orders Sales");
        QTest::newRow("parts of identifiers too") << 5 << QByteArray("Sales SalesArchive SalesMain orders Sales");
        QTest::newRow("first only") << 4 << QByteArray("Sales OrdersArchive OrdersMain orders Orders");
        QTest::newRow("without regard to case") << 15 << QByteArray("Sales OrdersArchive OrdersMain Sales Sales");
    }
    void optionsDecideWhatIsReplaced()
    {
        QFETCH(int, options);
        QFETCH(QByteArray, after);
        const QString file = path(QStringLiteral("t/a.txt"));
        writeAll(file, "Orders OrdersArchive OrdersMain orders Orders");
        QVERIFY(JChangeAllFilesInAllDirectories(path(QStringLiteral("t")), QStringLiteral("*.*"), {},
                                                QStringLiteral("Orders"), QStringLiteral("Sales"), 0,
                                                ZenqTextChangeOptionsFromByte(options)));
        QCOMPARE(readAll(file), after);
    }

    // Several names at once, as a rename replaces an application's name and its units' names: each place
    // is replaced once, by the longest name that stands there, and a replacement is not searched again.
    void severalNamesAreReplacedInOnePass_data()
    {
        QTest::addColumn<QStringList>("searched");
        QTest::addColumn<QStringList>("replacements");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const QStringList units { "Orders", "OrdersMain" };
        // 'OrdersMain.pas' loses only OrdersMain, because the dot ends the name. OrdersArchive
        // stays, since neither searched name is whole there.
        QTest::newRow("each name whole")
            << units << QStringList { "OrdersNew", "OrdersNewMain" }
            << "uses OrdersMain in 'OrdersMain.pas', OrdersArchive; library Orders;"
            << "uses OrdersNewMain in 'OrdersNewMain.pas', OrdersArchive; library OrdersNew;";
        // The first "Orders" becomes "OrdersMain", and that result is not searched again, so only
        // the original OrdersMain becomes OrdersMainMain.
        QTest::newRow("a replacement is not searched again")
            << units << QStringList { "OrdersMain", "OrdersMainMain" } << "Orders OrdersMain"
            << "OrdersMain OrdersMainMain";
        // At "Sales-Orders" the longer searched name wins and gives "Buying". In "Sales-Other"
        // only "Sales" stands whole, because '-' ends it, and it gives "Shop-Other".
        QTest::newRow("the longest name at one place")
            << QStringList { "Sales", "Sales-Orders" } << QStringList { "Shop", "Buying" } << "Sales-Orders Sales-Other"
            << "Buying Shop-Other";
        // "Orders" inside TOrdersService has letters on both sides, so nothing is replaced and
        // changed stays false.
        QTest::newRow("nothing whole") << units << QStringList { "A", "B" } << "TOrdersService"
                                       << "TOrdersService";
    }
    void severalNamesAreReplacedInOnePass()
    {
        QFETCH(QStringList, searched);
        QFETCH(QStringList, replacements);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        bool changed = false;
        QCOMPARE(ZenqReplaceTexts(text, searched, replacements, wholeNames, &changed), expected);
        // changed must be set exactly when the text differs, so callers can skip writing files
        // that did not change.
        QCOMPARE(changed, text != expected);
    }

    void unreadableFileFailsWhileTheOthersAreChanged()
    {
        // Text encrypted with a different key cannot be read with the standard key. The call must
        // report failure, leave this file byte for byte as it was, and still change b.txt.
        const QByteArray foreign = JCRYPT_PChar(QStringLiteral("Orders"), QStringLiteral("another key"), 1);
        writeAll(path(QStringLiteral("t/a.Zenqc")), foreign);
        writeAll(path(QStringLiteral("t/b.txt")), "Orders");
        QVERIFY(!JChangeAllFilesInAllDirectories(path(QStringLiteral("t")), QStringLiteral("*.*"), {},
                                                 QStringLiteral("Orders"), QStringLiteral("Sales"), 0, wholeNames));
        QCOMPARE(readAll(path(QStringLiteral("t/a.Zenqc"))), foreign);
        QCOMPARE(readAll(path(QStringLiteral("t/b.txt"))), QByteArray("Sales"));
    }

    void missingDirectoryHasNothingToChange()
    {
        // A root that does not exist counts as success for both functions, with nothing done.
        QVERIFY(JChangeAllFilesInAllDirectories(path(QStringLiteral("none")), QStringLiteral("*.*"), {},
                                                QStringLiteral("Orders"), QStringLiteral("Sales"), 0, wholeNames));
        QVERIFY(JRenameAllFiles(path(QStringLiteral("none")), QStringLiteral("Orders"), QStringLiteral("Sales")));
    }

    void renameAllFilesRenamesFilesOnly()
    {
        const QString own = path(QStringLiteral("Orders"));
        for (const char *file : { "Orders.dpr", "OrdersMain.pas", "OrdersForms/Orders.dfm", "Readme.txt" })
            writeAll(JMakeFileName(own, QLatin1String(file)), "x");
        // Only files are renamed: the folder "Orders" and its subfolder "OrdersForms" keep their
        // names, and Readme.txt holds no name and stays.
        QVERIFY(JRenameAllFiles(own, QStringLiteral("Orders"), QStringLiteral("Sales")));
        QStringList files;
        JGetAllFilesPure(own, QStringLiteral("*.*"), files, {}, true);
        // The list holds names without directories, with the files of the root before the one in
        // OrdersForms.
        QCOMPARE(files, (QStringList { "Readme.txt", "Sales.dpr", "SalesMain.pas", "Sales.dfm" }));
        QVERIFY(JFileExists(JMakeFileName(own, QStringLiteral("OrdersForms/Sales.dfm"))));
    }

    void renameAllFilesGoesOnAfterATakenName()
    {
        const QString own = path(QStringLiteral("own"));
        writeAll(JMakeFileName(own, QStringLiteral("Orders.dpr")), "old");
        writeAll(JMakeFileName(own, QStringLiteral("Sales.dpr")), "taken");
        writeAll(JMakeFileName(own, QStringLiteral("Orders.pas")), "x");
        // Sales.dpr already exists, so Orders.dpr cannot take that name and both keep their
        // contents. The call returns false but still renames Orders.pas.
        QVERIFY(!JRenameAllFiles(own, QStringLiteral("Orders"), QStringLiteral("Sales")));
        QCOMPARE(readAll(JMakeFileName(own, QStringLiteral("Orders.dpr"))), QByteArray("old"));
        QCOMPARE(readAll(JMakeFileName(own, QStringLiteral("Sales.dpr"))), QByteArray("taken"));
        QVERIFY(JFileExists(JMakeFileName(own, QStringLiteral("Sales.pas"))));
    }

    void posIdentExFindsWholeIdentifiers_data()
    {
        QTest::addColumn<QString>("needle");
        QTest::addColumn<QString>("haystack");
        QTest::addColumn<int>("position");
        // Positions count from 1, and 0 means not found. For example, in "PROJECTS = APP.DLL",
        // "PROJECTS" takes 1–8, a space, '=' and a space take 9–11, and APP starts at 12.
        QTest::newRow("after the list head") << "APP"
                                             << "PROJECTS = APP.DLL" << 12;
        QTest::newRow("whole text") << "APP"
                                    << "APP" << 1;
        QTest::newRow("at the end") << "APP"
                                    << "X APP" << 3;
        // APPTWO (positions 12–17) is skipped because a letter follows it. ".DLL" and a space end
        // at 22, so the whole APP is found at 23.
        QTest::newRow("longer name first") << "APP"
                                           << "PROJECTS = APPTWO.DLL APP.DLL" << 23;
        QTest::newRow("inside a name") << "APP"
                                       << "MYAPP" << 0;
        QTest::newRow("digit after") << "APP"
                                     << "APP1" << 0;
        // An underscore counts as part of an identifier, as a digit does in "APP1", so the APP at
        // 2 is skipped and the next one at 6 is found.
        QTest::newRow("underscore before") << "APP"
                                           << "_APP APP" << 6;
        // A backslash ends an identifier, so the first APP, after "..\SOURCE\" (ten characters),
        // is found at 11.
        QTest::newRow("after a path") << "APP"
                                      << "..\\SOURCE\\APP\\APP.DPR" << 11;
        QTest::newRow("absent") << "APP"
                                << "OTHER.DLL" << 0;
        QTest::newRow("empty needle") << ""
                                      << "APP" << 0;
        QTest::newRow("empty text") << "APP"
                                    << "" << 0;
    }
    void posIdentExFindsWholeIdentifiers()
    {
        QFETCH(QString, needle);
        QFETCH(QString, haystack);
        QFETCH(int, position);
        QCOMPARE(JPosIdentEx(needle, haystack), position);
    }

    void veryPureFileName_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("pure");
        // Both kinds of slash separate directories, and only the last extension is cut, so a dot
        // in a directory name never counts.
        QTest::newRow("full name") << "/inst/ProjectGroups/Sales.BPG"
                                   << "Sales";
        QTest::newRow("backslashes") << "..\\Source\\Orders\\Orders.dpr"
                                     << "Orders";
        QTest::newRow("two dots") << "/x/Orders.EXE.manifest"
                                  << "Orders.EXE";
        QTest::newRow("dot in directory only") << "/x.y/Readme"
                                               << "Readme";
        QTest::newRow("no directory, no extension") << "Orders"
                                                    << "Orders";
        QTest::newRow("empty") << ""
                               << "";
    }
    void veryPureFileName()
    {
        QFETCH(QString, file);
        QFETCH(QString, pure);
        QCOMPARE(JVeryPureFileName(file), pure);
    }

    void executeSqlBindsValuesAndReportsTheDriversMessage()
    {
        const QString connection = QStringLiteral("TextFilesTest");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            db.setDatabaseName(path(QStringLiteral("t.sqlite")));
            QVERIFY(db.open());
            // Called without a value list, ZenqExecuteSQL runs the statement as it is.
            ZenqExecuteSQL(db, QStringLiteral("CREATE TABLE D_TESTS (APPNAME_ VARCHAR(64), TESTNAME_ VARCHAR(128))"));
            ZenqExecuteSQL(db, QStringLiteral("INSERT INTO D_TESTS VALUES (?, ?)"),
                           { QStringLiteral("O'Brien"), QStringLiteral("x'); DROP TABLE D_TESTS; --") });
            // This literal doubles the quote to match O'Brien. Finding the row shows that both
            // bound values were stored as plain text and the table survived the text that looks
            // like SQL.
            QSqlQuery query(QStringLiteral("SELECT TESTNAME_ FROM D_TESTS WHERE APPNAME_ = 'O''Brien'"), db);
            QVERIFY(query.next());
            QCOMPARE(query.value(0).toString(), QStringLiteral("x'); DROP TABLE D_TESTS; --"));
            try {
                ZenqExecuteSQL(db, QStringLiteral("DELETE FROM D_MISSING WHERE APPNAME_ = ?"), { QStringLiteral("a") });
                QFAIL("no exception");
            } catch (const std::runtime_error &error) {
                // The failure arrives as a std::runtime_error whose message carries the driver's
                // text, which names the missing table.
                QVERIFY2(QString::fromUtf8(error.what()).contains(QLatin1String("D_MISSING")), error.what());
            }
        }
        // The inner scope has already destroyed the handle, so Qt can remove the connection
        // without warning that it is still in use.
        QSqlDatabase::removeDatabase(connection);
    }
};

ZENQ_TEST_CLASS(TextFilesTest);
#include "TextFilesTest.moc"
