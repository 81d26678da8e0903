// The demo installation: what the console and the framework stand-in read back from it, its tool
// programs, installing again, and the directories it refuses.
#include "support/TestEnvironment.h"
#include "support/TestMain.h"

#include "LoginSupport.h"

#include "framework/ZenqApplicationConnection.h"
#include "framework/ZenqConfig.h"
#include "framework/ZenqCrypt.h"
#include "framework/ZenqDemoInstallation.h"
#include "framework/ZenqDocAndTest.h"
#include "framework/ZenqFiles.h"
#include "framework/ZenqPaths.h"
#include "framework/ZenqTextEncoding.h"
#include "framework/ZenqTrace.h"
#include "framework/ZenqXmlFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

namespace {

// Sentinel for an absent setting. It is returned by settingIn and passed as the default to
// ZenqFile_ReadSimple, so an element that is absent stays distinct from one whose value is empty.
// For example, the DocAndTestConnection row expects "" and passes only if the element exists.
const QString missing = QStringLiteral("<missing>");

// Reads through JLoadFromXMLFile with the standard key and security level, so plain and encrypted
// configurations both come back as XML text.
QString configurationText(const QString &file)
{
    QString text;
    if (!JLoadFromXMLFile(file, ZenqStandardCryptKey(), ZenqStandardSecurityLevel(), text))
        return {}; // holds no element, so the checks on it fail
    return text;
}

// The attributes of the first element of that name in a configuration file, plain or encrypted.
QXmlStreamAttributes elementIn(const QString &file, const QString &name, bool *found = nullptr)
{
    // Scans start elements in document order and stops at the first one with a matching name, so
    // later elements of the same name are never seen.
    QXmlStreamReader reader(configurationText(file));
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == name) {
            if (found)
                *found = true;
            return reader.attributes();
        }
    }
    if (found)
        *found = false;
    return {};
}

// A present element without a Value attribute gives an empty string, while an absent element gives
// the missing sentinel, so callers can tell the two apart.
QString settingIn(const QString &file, const QString &name)
{
    bool found = false;
    const QXmlStreamAttributes attributes = elementIn(file, name, &found);
    return found ? attributes.value(QStringLiteral("Value")).toString() : missing;
}

// Reads every token to the end, because QXmlStreamReader reports a syntax error only once it
// reaches the faulty token.
bool wellFormed(const QString &xml)
{
    QXmlStreamReader reader(xml);
    while (!reader.atEnd())
        reader.readNext();
    return !reader.hasError();
}

QString inBin(const QString &file)
{
    return JMakeFileName(ZenqGetApplicationsBinDir(), file);
}

// Hidden entries are included so that a directory holding only ".git" is not seen as empty. The
// before and after lists of a refused installation are compared with this.
QStringList entriesOf(const QString &directory)
{
    return QDir(directory).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

} // namespace

// Tests the demo installed under the root directory, and builds further installations in the
// scratch directory for salting, quoting, reinstalling and refusal cases.
class DemoInstallationTest : public QObject
{
    Q_OBJECT
    QTemporaryDir scratch; // other installations than the one under ZENQ_ROOT

private Q_SLOTS:
    // Installs the demo under the root before any test reads it, then clears the configuration
    // cache so that values cached before the installation cannot answer later reads.
    void initTestCase()
    {
        QString error;
        QVERIFY2(ZenqInstallDemo(ZenqGetRootDir(), &error, zenqtest::zenqToolPath()), qPrintable(error));
        ZenqConfigCacheClear();
        QVERIFY(ZenqIsDemoInstallation(ZenqGetRootDir()));
    }

    void configurationSettingsReadBack_data()
    {
        // Each row names a configuration, a setting inside it and the expected Value. Rows are
        // read back through the framework rather than by parsing the files directly.
        QTest::addColumn<QString>("configuration");
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("value");
        // The global configuration holds the trace switches shared by all applications.
        const QString global = QStringLiteral("ZenqApplications");
        QTest::newRow("module name") << global << "TraceSettingsWithModuleName"
                                     << "1";
        QTest::newRow("process id") << global << "TraceSettingsWithProcessID"
                                    << "1";
        QTest::newRow("thread id") << global << "TraceSettingsWithThreadID"
                                   << "0";
        QTest::newRow("time") << global << "TraceSettingsWithTime"
                              << "1";
        QTest::newRow("date") << global << "TraceSettingsWithDate"
                              << "0";
        QTest::newRow("indentation") << global << "TraceSettingsWithIndentation"
                                     << "1";
        QTest::newRow("requests on this server") << global << "TraceRequestsOnThisServer"
                                                 << "0";
        QTest::newRow("tracing format UTF-8") << global << "TracingFormat"
                                              << "2";
        QTest::newRow("memory consumption") << global << "MemoryConsumption"
                                            << "1";
        QTest::newRow("autocheck") << global << "ZenqApplications_Zenqc_Changes_Autocheck"
                                   << "0";
        QTest::newRow("system name") << "ZenqFramework"
                                     << "SystemName"
                                     << "Zenq Demo";
        // Because the default passed in is the missing sentinel, a "" result proves the element
        // exists with an empty value rather than being absent.
        QTest::newRow("database setting present and empty") << "ZenqConsole"
                                                            << "DocAndTestConnection"
                                                            << "";
        // Customers is stored encrypted, so this row passes only if the framework reader decrypts
        // it.
        QTest::newRow("encrypted configuration") << "Customers"
                                                 << "DatabaseUser"
                                                 << "sales_app";
        // Orders.Zenq names Sales.Zenq as its parent (checked in
        // everyParentExistsAndLeadsToTheTop), so getting Sales.Zenqc here shows the configuration
        // file is consulted before the definition.
        QTest::newRow("parent from the .Zenqc first") << "Orders"
                                                      << "Parent"
                                                      << "Sales.Zenqc";
        // The expected author contains a non-ASCII letter, so the .Zenq must be decoded as UTF-8
        // for this row to match.
        QTest::newRow("author from the .Zenq, UTF-8") << "Orders"
                                                      << "Author"
                                                      << "Ines Kovač";
        QTest::newRow("system service not removable") << "ZenqKernel"
                                                      << "IsRemoveableFromConsole"
                                                      << "0";
        QTest::newRow("Windows program is no service") << "StockViewer"
                                                       << "IsService"
                                                       << "0";
        QTest::newRow("SOAP server type") << "ReportServer"
                                          << "ServiceType"
                                          << "SOAP server";
    }
    void configurationSettingsReadBack()
    {
        QFETCH(QString, configuration);
        QFETCH(QString, setting);
        QFETCH(QString, value);
        // A setting that cannot be found yields the missing sentinel, which differs from every
        // expected value, including the empty one.
        QCOMPARE(ZenqFile_ReadSimple(configuration, setting, missing), value);
    }

    // The demo's trace files are searched with grep, so its framework hands traces over in UTF-8.
    void traceLinesAreHandedOverInUtf8()
    {
        // The hand-over file belongs to the default trace location; ZenqDS below writes into it.
        const QString handOver = ZenqHandOverFileName(ZenqDefaultTraceLocation());
        QFile::remove(handOver); // an existing file keeps its encoding
        // The guard deletes the file again on every exit, including a failed QVERIFY, so the next
        // test does not inherit it.
        const auto removeHandOver = qScopeGuard([&handOver] { QFile::remove(handOver); });
        // The two non-ASCII characters take two bytes each in UTF-8, so their byte sequence is
        // found only if the trace was written as UTF-8.
        const QString text = QStringLiteral("found by grep: Gr\u00FC\u00DFe");
        ZenqDS(text);
        QFile file(handOver);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // Requires the UTF-8 byte order mark at the very start. On failure, the whole file is
        // printed in hex so the encoding actually used can be seen.
        QVERIFY2(bytes.startsWith(ZenqByteOrderMark(ZenqEncodingUtf8)) && bytes.contains(text.toUtf8()),
                 bytes.toHex(' ').constData());
    }

    // The option menus need each kind of entry: on/off, a value list whose values all have captions,
    // and free input.
    void optionMenusOfferEveryKindOfEntry_data()
    {
        QTest::addColumn<QString>("file");
        // One file per level: global, framework and a single application's local options.
        QTest::newRow("global options") << inBin(QStringLiteral("ZenqApplications.Zenqc"));
        QTest::newRow("framework options")
            << JMakeFileName(ZenqGetFrameworkConfigsDir(), QStringLiteral("ZenqFramework.Zenqc"));
        QTest::newRow("local options") << inBin(QStringLiteral("Orders.Zenqc"));
    }
    void optionMenusOfferEveryKindOfEntry()
    {
        QFETCH(QString, file);
        // Each flag latches once any menu entry of its kind is seen, so a file passes only if all
        // three kinds appear somewhere among its entries.
        bool onOff = false, captionedList = false, freeInput = false;
        QXmlStreamReader reader(configurationText(file));
        while (!reader.atEnd()) {
            if (reader.readNext() != QXmlStreamReader::StartElement)
                continue;
            const QString menu = reader.attributes().value(QStringLiteral("ConsoleMenu")).toString();
            const QString values = reader.attributes().value(QStringLiteral("Values")).toString();
            // Only entries shown by the console count: ConsoleMenu must begin with "(ZenqConsole"
            // and must not contain NoMenu.
            if (!menu.startsWith(QLatin1String("(ZenqConsole")) || menu.contains(QLatin1String("NoMenu")))
                continue;
            // On/off means exactly the values "0;1"; free input means exactly "..".
            onOff = onOff || values == QLatin1String("0;1");
            freeInput = freeInput || values == QLatin1String("..");
            const QStringList list = values.split(QLatin1Char(';'));
            // A captioned list needs three or more values, so "0;1" never counts. For Values
            // "0;1;2", the menu text must contain "0 = ", "1 = " and "2 = ".
            if (list.size() > 2) {
                bool allCaptioned = true;
                for (const QString &value : list)
                    allCaptioned = allCaptioned && menu.contains(value + QStringLiteral(" = "));
                captionedList = captionedList || allCaptioned;
            }
        }
        QVERIFY(!reader.hasError());
        QVERIFY(onOff);
        QVERIFY(captionedList);
        QVERIFY(freeInput);
    }

    void encryptedConfigurationIsType6AndDecrypts()
    {
        const QString file = inBin(QStringLiteral("Customers.Zenqc"));
        // The type is decided from the file itself before any decryption.
        QCOMPARE(JGetTypeOfXMLFile(file), int(ZenqXMLFileEncrypted));
        QFile raw(file);
        QVERIFY(raw.open(QIODevice::ReadOnly));
        // The raw bytes must not show a setting name that is present in the decrypted text, which
        // proves the content is not stored in clear.
        QVERIFY(!raw.readAll().contains("DatabasePassword"));
        QString text;
        int type = 0;
        QString error;
        QVERIFY2(JLoadFromXMLFile(file, ZenqStandardCryptKey(), ZenqStandardSecurityLevel(), text, &type, &error),
                 qPrintable(error));
        // Loading must report the encrypted type as well, not only succeed.
        QCOMPARE(type, int(ZenqXMLFileEncrypted));
        QVERIFY(wellFormed(text));
        // settingIn and elementIn go through the same decrypting loader, so the encrypted file
        // answers like a plain one.
        QCOMPARE(settingIn(file, QStringLiteral("Parent")), QStringLiteral("Sales.Zenqc"));
        QVERIFY(elementIn(file, QStringLiteral("CheckVatNumbers"))
                    .value(QStringLiteral("ConsoleMenu"))
                    .startsWith(QLatin1String("(ZenqConsole)")));
    }

    // A copy of the configuration must not give the passwords away: slow hashes, each with its own salt.
    void usersHaveArgon2idHashesWithTheirOwnSalt()
    {
        // Maps each User element's Name to its PasswordHash in the framework configuration under a
        // given root; a repeated name keeps the last hash.
        const auto hashes = [](const QString &root) {
            QMap<QString, QString> byName;
            QXmlStreamReader reader(
                configurationText(JMakeFileName(root, QStringLiteral("Framework/Configs/ZenqFramework.Zenqc"))));
            while (!reader.atEnd()) {
                if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("User"))
                    byName[reader.attributes().value(QStringLiteral("Name")).toString()] =
                        reader.attributes().value(QStringLiteral("PasswordHash")).toString();
            }
            return byName;
        };
        // A second, independent installation with the same demo users, so its hashes can be
        // compared with the main one.
        const QString other = scratch.filePath(QStringLiteral("salted"));
        QString error;
        QVERIFY2(ZenqInstallDemo(other, &error), qPrintable(error));
        const QMap<QString, QString> here = hashes(ZenqGetRootDir());
        const QMap<QString, QString> there = hashes(other);
        // QMap keys come out sorted, so the comparison demands exactly these two users in
        // alphabetical order.
        QCOMPARE(here.keys(), (QStringList { QStringLiteral("ZenqAdmin"), QStringLiteral("ZenqGuest2") }));
        for (const QString &name : here.keys()) {
            QVERIFY2(here[name].startsWith(QLatin1String("$argon2id$")), qPrintable(here[name]));
            // The same demo password hashed in two installations must differ, which is what a
            // per-installation salt produces.
            QVERIFY2(here[name] != there[name], "the same password hashes differently each time");
        }
        // Both demo users must log in, and the third check makes sure one user's password is
        // refused for another.
        QVERIFY(logsIn(QStringLiteral("ZenqGuest2"), QStringLiteral("Trosvibel")));
        QVERIFY(logsIn(QStringLiteral("ZenqAdmin"), QStringLiteral("Adm1n-Demo")));
        QVERIFY(!logsIn(QStringLiteral("ZenqAdmin"), QStringLiteral("Trosvibel")));
    }

    void everyParentExistsAndLeadsToTheTop()
    {
        QStringList definitions;
        // Collects every .Zenq definition in Bin; completeBaseName turns "Orders.Zenq" into
        // "Orders".
        JGetAllFilesPure(ZenqGetApplicationsBinDir(), QStringLiteral("*.Zenq"), definitions);
        QStringList names;
        for (const QString &file : definitions)
            names << QFileInfo(file).completeBaseName();
        const QStringList demoNames = ZenqDemoApplicationNames();
        // Set comparison ignores order: Bin must hold definitions for exactly the demo
        // applications, no more and no fewer.
        QCOMPARE(QSet<QString>(names.begin(), names.end()), QSet<QString>(demoNames.begin(), demoNames.end()));
        QStringList tops;
        for (const QString &name : names) {
            const QString parentDefinition = settingIn(inBin(name + QStringLiteral(".Zenq")), QStringLiteral("Parent"));
            const QString parentConfiguration =
                settingIn(inBin(name + QStringLiteral(".Zenqc")), QStringLiteral("Parent"));
            // A definition without Parent marks a top node. Its configuration must then have no
            // Parent either, otherwise the two files would disagree about the tree.
            if (parentDefinition == missing) {
                QCOMPARE(parentConfiguration, missing);
                tops << name;
                continue;
            }
            const QString parent = QFileInfo(parentDefinition).completeBaseName();
            // Both files must name the same parent with their own suffix. For example, Orders
            // needs Sales.Zenq in the .Zenq and Sales.Zenqc in the .Zenqc.
            QCOMPARE(parentDefinition, parent + QStringLiteral(".Zenq"));
            QCOMPARE(parentConfiguration, parent + QStringLiteral(".Zenqc"));
            QVERIFY2(JFileExists(inBin(parentDefinition)) && JFileExists(inBin(parentConfiguration)), qPrintable(name));
            // Only folders may be parents.
            QCOMPARE(settingIn(inBin(parentDefinition), QStringLiteral("IsFolder")), QStringLiteral("1"));
            // The walk up records visited names to detect cycles. A chain that breaks also fails
            // here: "<missing>" becomes the next name, its definition is missing again, and the
            // repeat is reported as a cycle.
            QStringList seen { name };
            QString up = parent;
            while (up != QLatin1String("ZenqApplications")) {
                QVERIFY2(!seen.contains(up), qPrintable(QStringLiteral("cycle through %1").arg(up)));
                seen << up;
                up = QFileInfo(settingIn(inBin(up + QStringLiteral(".Zenq")), QStringLiteral("Parent")))
                         .completeBaseName();
            }
        }
        // ZenqApplications must be the single top node of the whole tree.
        QCOMPARE(tops, QStringList { QStringLiteral("ZenqApplications") });
    }

    // Renames and deletes move these items with the application, so each must be where it is looked for.
    void applicationsHaveTheirBinariesSourcesAndSxtFoldersOnlyTheirFiles()
    {
        for (const QString &name : ZenqDemoApplicationNames()) {
            const QString definition = inBin(name + QStringLiteral(".Zenq"));
            // Folders and services are told apart by their definition settings, not by the files
            // present.
            const bool folder = settingIn(definition, QStringLiteral("IsFolder")) == QLatin1String("1");
            const bool service = settingIn(definition, QStringLiteral("IsService")) == QLatin1String("1");
            const QString source = JMakeFileName(ZenqGetApplicationsSourceDir(), name);
            const QString sxt = JMakeFileName(ZenqGetApplicationsSXTDir(), name);
            const QByteArray label = name.toUtf8();
            // A folder is pure structure: it is not a service and has no source, no SXT directory
            // and no program file.
            if (folder) {
                QVERIFY2(!service, label);
                QVERIFY2(!JDirExists(source) && !JDirExists(sxt), label);
                QVERIFY2(!JFileExists(inBin(name + QStringLiteral(".DLL"))), label);
                QVERIFY2(!JFileExists(inBin(name + QStringLiteral(".EXE"))), label);
                continue;
            }
            // A buildable application needs its project (.dpr), resources (.RES), at least one
            // unit (.pas) and at least one SXT file.
            QVERIFY2(JFileExists(JMakeFileName(source, name + QStringLiteral(".dpr"))), label);
            QVERIFY2(JFileExists(JMakeFileName(source, name + QStringLiteral(".RES"))), label);
            QVERIFY2(!QDir(source).entryList({ QStringLiteral("*.pas") }).isEmpty(), label);
            QVERIFY2(!QDir(sxt).entryList({ QStringLiteral("*.sxt") }).isEmpty(), label);
            if (service) {
                // On this platform the service's library is the program that answers its calls.
                QVERIFY2(QFileInfo(inBin(name + QStringLiteral(".DLL"))).isExecutable(), label);
            } else {
                // A non-service program needs an executable .EXE plus the .EXE.manifest beside it.
                const QFileInfo program(inBin(name + QStringLiteral(".EXE")));
                QVERIFY2(program.isExecutable(), label);
                QVERIFY2(JFileExists(inBin(name + QStringLiteral(".EXE.manifest"))), label);
            }
        }
    }

    void folderTemplatesHoldThePlaceholders_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("definition") << "@application@.Zenq";
        QTest::newRow("configuration") << "@application@.Zenqc";
    }
    void folderTemplatesHoldThePlaceholders()
    {
        QFETCH(QString, file);
        // The folder templates live in the ZenqApplication template set, under "folders".
        const QString folders =
            JMakeFileName(ZenqGetFrameworkTemplatesDir(QStringLiteral("ZenqApplication")), QStringLiteral("folders"));
        // Honours a byte order mark if present and otherwise decodes as UTF-8.
        QString text = JLoadFromFile(JMakeFileName(folders, file), ZenqLoadHonourBom | ZenqLoadDefaultUtf8);
        for (const char *placeholder : { "@application@", "@zenqparent@", "@comment@", "@author@" })
            QVERIFY2(text.contains(QLatin1String(placeholder)), placeholder);
        // The parent placeholder must sit inside the Parent element's Value attribute, exactly as
        // the read-back code expects it.
        QVERIFY(text.contains(QLatin1String("<Parent Value=\"@zenqparent@\"/>")));
        // Replaces every placeholder with sample values, leaving comment and author empty. The
        // result must then parse, which shows that the placeholders sit where text is allowed.
        text.replace(QLatin1String("@application@"), QLatin1String("Archive"))
            .replace(QLatin1String("@zenqparent@"), QLatin1String("Sales.Zenq"))
            .replace(QLatin1String("@comment@"), QString())
            .replace(QLatin1String("@author@"), QString());
        QVERIFY(wellFormed(text));
    }

    void projectGroupsListAndBuildEveryApplication()
    {
        QStringList groups;
        // Searches the project group directory and all its subdirectories.
        JGetAllFilesInAllDirectories(ZenqGetApplicationsProjectGroupsDir(), QStringLiteral("*.BPG"), groups);
        bool inSubDirectory = false;
        QSet<QString> listed;
        for (const QString &group : groups) {
            // At least one group must lie in a subdirectory, so the recursive search is exercised.
            inSubDirectory = inSubDirectory
                || QFileInfo(group).absolutePath() != QDir(ZenqGetApplicationsProjectGroupsDir()).absolutePath();
            QFile file(group);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            // Every line ending must be CRLF: the count of "\r\n" equals the count of '\n' only
            // when no bare LF exists.
            QCOMPARE(bytes.count("\r\n"), bytes.count('\n'));
            const QStringList lines = JAnsiToWide(bytes).split(QStringLiteral("\r\n"));
            QStringList targets;
            // Finds the first line starting with the word PROJECTS.
            qsizetype at = lines.indexOf(QRegularExpression(QStringLiteral("^PROJECTS\\b.*")));
            QVERIFY2(at >= 0, qPrintable(group));
            // Starts with the text after '=' and follows lines ending in a backslash. For example,
            // "PROJECTS = A B \" followed by "C" yields the targets A, B and C.
            for (QString line = lines.at(at).mid(lines.at(at).indexOf(QLatin1Char('=')) + 1);; line = lines.at(++at)) {
                const bool continued = line.trimmed().endsWith(QLatin1Char('\\'));
                targets << line.remove(QLatin1Char('\\')).split(QLatin1Char(' '), Qt::SkipEmptyParts);
                if (!continued)
                    break;
            }
            // The default rule must build the whole PROJECTS list.
            QVERIFY(lines.contains(QStringLiteral("default: $(PROJECTS)")));
            for (const QString &target : targets) {
                // Each target needs a rule line "target: ...\base.dpr", then "  $(DCC)", then an
                // empty line. QStringList::value returns an empty string past the end, so a rule
                // on the last line fails the checks rather than crashing.
                const qsizetype rule = lines.indexOf(
                    QRegularExpression(QStringLiteral("^%1: .*\\\\%2\\.dpr$")
                                           .arg(QRegularExpression::escape(target),
                                                QRegularExpression::escape(QFileInfo(target).completeBaseName()))));
                QVERIFY2(rule >= 0, qPrintable(target));
                QCOMPARE(lines.value(rule + 1), QStringLiteral("  $(DCC)"));
                QCOMPARE(lines.value(rule + 2), QString());
                listed << QFileInfo(target).completeBaseName();
            }
        }
        QVERIFY(inSubDirectory);
        // Every non-folder application must appear in some group, and no folder may appear in any.
        for (const QString &name : ZenqDemoApplicationNames()) {
            const bool folder =
                settingIn(inBin(name + QStringLiteral(".Zenq")), QStringLiteral("IsFolder")) == QLatin1String("1");
            QCOMPARE(listed.contains(name), !folder);
        }
    }

    void databaseFindsSamplesAndTestsByBoundNames()
    {
        // A private connection name, so this test's handle cannot collide with others.
        const QString connection = QStringLiteral("DemoInstallationTest");
        {
            QString error;
            QSqlDatabase database = ZenqOpenDocAndTestDatabase(connection, &error);
            QVERIFY2(database.isOpen(), qPrintable(error));
            QSqlQuery sample(database);
            // Positional bindings carry a sample name containing an apostrophe, so the lookup
            // works without quoting it inside the SQL.
            QVERIFY(sample.prepare(
                QStringLiteral("SELECT INPUTSAMPLE_ FROM D_XMLBEHAVIOUR WHERE APPNAME_ = ? AND SAMPLENAME_ = ?")));
            sample.addBindValue(QStringLiteral("Orders"));
            sample.addBindValue(QStringLiteral("Customer's last order"));
            QVERIFY(sample.exec() && sample.next());
            QVERIFY(sample.value(0).toString().contains(QLatin1String("<LastOrder customer=\"17\"/>")));

            // Every Sample line of a script names a sample of its own service, unless it is meant not to.
            QSqlQuery tests(database);
            QVERIFY(tests.exec(QStringLiteral("SELECT APPNAME_, TESTNAME_, TESTSCRIPT_ FROM D_TESTS")));
            // Captures the text between "Sample =" and the next ';' at the start of any line,
            // ignoring case. It is static so the pattern is compiled only once.
            static const QRegularExpression sampleLine(QStringLiteral("^\\s*Sample\\s*=\\s*([^;]+);"),
                                                       QRegularExpression::MultilineOption
                                                           | QRegularExpression::CaseInsensitiveOption);
            bool apostropheTest = false;
            while (tests.next()) {
                // At least one test name must contain an apostrophe, so apostrophe handling is
                // covered.
                apostropheTest = apostropheTest || tests.value(1).toString().contains(QLatin1Char('\''));
                auto matches = sampleLine.globalMatch(tests.value(2).toString());
                while (matches.hasNext()) {
                    const QString name = matches.next().captured(1).trimmed();
                    // This name is deliberately absent and is meant to fail lookup.
                    if (name == QLatin1String("No such sample"))
                        continue;
                    QSqlQuery exists(database);
                    // Named bindings take the application from the test's own row, so a sample of
                    // another service does not satisfy the check.
                    QVERIFY(exists.prepare(QStringLiteral(
                        "SELECT 1 FROM D_XMLBEHAVIOUR WHERE APPNAME_ = :app AND SAMPLENAME_ = :sample")));
                    exists.bindValue(QStringLiteral(":app"), tests.value(0));
                    exists.bindValue(QStringLiteral(":sample"), name);
                    QVERIFY2(exists.exec() && exists.next(), qPrintable(tests.value(1).toString() + ": " + name));
                }
            }
            QVERIFY(apostropheTest);
        }
        QSqlDatabase::removeDatabase(connection);
    }

    // The removal of generated samples needs marked samples that parse and one that does not.
    void generatedSamplesParseExceptTheCutOffRecording()
    {
        // A connection name separate from the previous test's.
        const QString connection = QStringLiteral("DemoInstallationTest-samples");
        {
            QSqlDatabase database = ZenqOpenDocAndTestDatabase(connection);
            QSqlQuery query(database);
            QVERIFY(query.exec(QStringLiteral(
                "SELECT APPNAME_, SAMPLENAME_, COMMENT_, INPUTSAMPLE_, OUTPUTSAMPLE_ FROM D_XMLBEHAVIOUR")));
            QStringList malformed;
            bool lowerCaseMark = false;
            while (query.next()) {
                const QString comment = query.value(2).toString();
                // At least one comment must carry the mark in lower case, so the mark check below
                // must ignore case.
                lowerCaseMark = lowerCaseMark || comment.startsWith(QLatin1String("generated by zenqframework"));
                // Rows whose input and output both parse are skipped; any other row must carry the
                // generated mark and is collected.
                if (wellFormed(query.value(3).toString()) && wellFormed(query.value(4).toString()))
                    continue;
                QVERIFY2(comment.contains(QLatin1String("Generated by ZenqFramework"), Qt::CaseInsensitive),
                         qPrintable(query.value(1).toString()));
                malformed << query.value(1).toString();
            }
            // Exactly one sample may fail to parse.
            QCOMPARE(malformed, QStringList { QStringLiteral("Generated 2024-03-13 14:25:31") });
            QVERIFY(lowerCaseMark);
        }
        QSqlDatabase::removeDatabase(connection);
    }

    void toolProgramsStartDirectlyAndReportThroughTheTrace_data()
    {
        QTest::addColumn<QString>("program");
        // Programs come from Bin, the external Bin and the framework Bin; batch files are started
        // the same way as programs.
        const QString bin = ZenqGetApplicationsBinDir();
        const QString framework = ZenqGetFrameworkBinDir();
        QTest::newRow("Windows program") << JMakeFileName(bin, QStringLiteral("StockViewer.EXE"));
        QTest::newRow("crypt editor") << JMakeFileName(bin, QStringLiteral("ZenqCryptEditor.exe"));
        QTest::newRow("external program")
            << JMakeFileName(ZenqGetApplicationsExternalBinDir(), QStringLiteral("DiffViewer.EXE"));
        QTest::newRow("monitor") << JMakeFileName(framework, QStringLiteral("ZenqMonitor.EXE"));
        QTest::newRow("robocopy") << JMakeFileName(framework, QStringLiteral("Robocopy.exe"));
        QTest::newRow("batch") << JMakeFileName(framework, QStringLiteral("RebuildIndexes.bat"));
        QTest::newRow("to store") << JMakeFileName(framework, QStringLiteral("CopyFrameworkBinariesToStore.bat"));
        QTest::newRow("from store") << JMakeFileName(framework, QStringLiteral("CopyFrameworkBinariesFromStore.bat"));
    }
    void toolProgramsStartDirectlyAndReportThroughTheTrace()
    {
        QFETCH(QString, program);
        QProcess process;
        // The argument holds spaces and quotes. QProcess passes it without a shell, so the program
        // must receive it as one argument.
        process.start(program, { QStringLiteral("argument with 'quote'") });
        // Waits up to 20 seconds. On timeout or a failed start, the process error text is shown.
        QVERIFY2(process.waitForFinished(20000), qPrintable(process.errorString()));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        const QString handOver = JLoadFromFile(ZenqHandOverFileName(0), ZenqLoadHonourBom | ZenqLoadDefaultUtf8);
        // Each tool reports as "<base name> (demo): ", for example "ZenqMonitor (demo): ".
        const QString expected = QFileInfo(program).completeBaseName() + QStringLiteral(" (demo): ");
        QVERIFY2(handOver.contains(expected), qPrintable(handOver));
        // The argument must come back unchanged in parentheses, quotes included.
        QVERIFY(handOver.contains(QLatin1String("(argument with 'quote')")));
    }

    void toolPathIsEmbeddedAsDataNotAsShellCode_data()
    {
        QTest::addColumn<QString>("directory");
        // Quotes, $( ) and backticks would create a file named "injected" if a shell evaluated the
        // path.
        QTest::newRow("shell code") << QStringLiteral("it's \"odd\" $(touch injected) `touch injected`");
        // The tool scripts are filled from a template: a path that holds its placeholders stays as it is.
        QTest::newRow("template placeholders") << QStringLiteral("%MESSAGE% %TO_ROOT% %TITLE% %1");
    }

    void toolPathIsEmbeddedAsDataNotAsShellCode()
    {
        QFETCH(QString, directory);
        // One root per data row, so the two cases do not share an installation.
        const QString root = scratch.filePath(QStringLiteral("quoted-%1").arg(QTest::currentDataTag()));
        const QString oddTool = scratch.filePath(directory + QStringLiteral("/zenq"));
        QString error;
        QVERIFY2(ZenqInstallDemo(root, &error, oddTool), qPrintable(error));
        QProcess process;
        // Running in scratch means any injected "touch injected" would create its file exactly
        // where the check below looks.
        process.setWorkingDirectory(scratch.path());
        process.start(JMakeFileName(root, QStringLiteral("Framework/Bin/ZenqMonitor.EXE")), {});
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitCode(), 0);
        // The monitor reports on standard output with the same prefix used in the trace.
        QVERIFY(process.readAllStandardOutput().startsWith("ZenqMonitor (demo): "));
        QVERIFY(!QFileInfo::exists(scratch.filePath(QStringLiteral("injected"))));
        // Builds the expected shell single-quoted form: each ' becomes '\''. For example, it's
        // becomes it'\''s, giving the script line zenq='...it'\''s...'.
        QString quoted = oddTool;
        quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
        QByteArray script;
        QVERIFY(JLoadBytesFromFile(JMakeFileName(root, QStringLiteral("Framework/Bin/ZenqMonitor.EXE")), script));
        QVERIFY(script.contains("\nzenq='" + quoted.toUtf8() + "'\n"));
    }

    void installingAgainRestoresTheDemoAndKeepsForeignFiles()
    {
        // A fresh installation used only for reinstalling, so the main root stays untouched.
        const QString root = scratch.filePath(QStringLiteral("again"));
        QString error;
        QVERIFY2(ZenqInstallDemo(root, &error), qPrintable(error));
        const QString global = JMakeFileName(root, QStringLiteral("Applications/Bin/ZenqApplications.Zenqc"));
        // Changes a demo setting away from its installed value "0".
        QVERIFY(JChangeXMLFileEx(global, ZenqStandardCryptKey(), ZenqStandardSecurityLevel(),
                                 QStringLiteral("TraceSettingsWithDate"), QStringLiteral("1")));
        // A file that is not part of the demo, which reinstalling must leave in place.
        const QString ownFile = JMakeFileName(root, QStringLiteral("Applications/Bin/Mine.Zenq"));
        QVERIFY(JSaveToFileS(ownFile, QStringLiteral("<Zenq/>"), ZenqEncodingUtf8, false));
        ZenqDocAndTestConnection sqlite;
        // Describes the SQLite store inside this root's DocAndTest directory, since the default
        // connection points at the main installation.
        QVERIFY(
            ZenqParseDocAndTestConnection({}, JMakeFileName(root, QStringLiteral("Applications/DocAndTest")), sqlite));
        const QString connection = QStringLiteral("DemoInstallationTest-again");
        // Opens the database under one connection name, binds "Orders" to the single placeholder
        // and counts the result rows. A DELETE yields no rows and so returns 0; errors are not
        // reported.
        const auto rows = [&](const QString &statement) {
            QSqlDatabase database = ZenqOpenDocAndTestDatabase(sqlite, connection);
            QSqlQuery query(database);
            query.prepare(statement);
            query.addBindValue(QStringLiteral("Orders"));
            query.exec();
            int count = 0;
            while (query.next())
                ++count;
            return count;
        };
        const QString countOrders = QStringLiteral("SELECT SAMPLENAME_ FROM D_XMLBEHAVIOUR WHERE APPNAME_ = ?");
        // Remembers the installed sample count, deletes all of them, and confirms they are gone.
        const int ordersSamples = rows(countOrders);
        rows(QStringLiteral("DELETE FROM D_XMLBEHAVIOUR WHERE APPNAME_ = ?"));
        QCOMPARE(rows(countOrders), 0);

        // Reinstalling must restore the setting and the deleted samples while keeping the foreign
        // file.
        QVERIFY2(ZenqInstallDemo(root, &error), qPrintable(error));
        QCOMPARE(settingIn(global, QStringLiteral("TraceSettingsWithDate")), QStringLiteral("0"));
        QVERIFY(JFileExists(ownFile));
        QCOMPARE(rows(countOrders), ordersSamples);
        // Called after the lambda's database objects have been destroyed, so the connection is no
        // longer in use.
        QSqlDatabase::removeDatabase(connection);
    }

    void refusesDirectoriesThatAreNeitherEmptyNorTheDemo_data()
    {
        // Content is a relative path to create inside the root, or "=file" to make the root itself
        // a file; reason is text the error must contain.
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("reason");
        QTest::newRow("foreign file") << "notes.txt"
                                      << "not empty and holds no Zenq installation";
        // The trailing slash makes this a directory rather than a file.
        QTest::newRow("hidden directory only") << ".git/"
                                               << "not empty and holds no Zenq installation";
        // A Zenq definition makes the directory look like an installation, but not like the demo.
        QTest::newRow("Zenq installation that is not the demo") << "Applications/Bin/ZenqApplications.Zenq"
                                                                << "not the demo";
        QTest::newRow("file instead of a directory") << "=file"
                                                     << "not a directory";
    }
    void refusesDirectoriesThatAreNeitherEmptyNorTheDemo()
    {
        QFETCH(QString, content);
        QFETCH(QString, reason);
        // Data tags contain spaces; dashes keep the directory names simple.
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
        const QString root = scratch.filePath(QStringLiteral("refused-") + tag);
        // "=file" puts a plain file where the root directory should be.
        if (content == QLatin1String("=file")) {
            QVERIFY(JSaveToFileS(root, QStringLiteral("x"), ZenqEncodingUtf8, false));
        } else {
            const QString path = JMakeFileName(root, content);
            // Creates the parent directories first, then either the directory itself or a file
            // holding "<Zenq/>".
            QVERIFY(JMakeDir(QFileInfo(path).absolutePath()));
            if (content.endsWith(QLatin1Char('/')))
                QVERIFY(JMakeDir(path));
            else
                QVERIFY(JSaveToFileS(path, QStringLiteral("<Zenq/>"), ZenqEncodingUtf8, false));
        }
        // Snapshot of the contents, so a refusal can be shown to leave everything as it was. For
        // the file case, both lists are empty.
        const QStringList before = entriesOf(root);
        QString error;
        QVERIFY(!ZenqInstallDemo(root, &error, zenqtest::zenqToolPath()));
        QVERIFY2(error.contains(reason), qPrintable(error));
        QCOMPARE(entriesOf(root), before);
    }

    void zenqDemoCommandInstallsRestoresAndRefuses()
    {
        // Runs the zenq tool for up to 60 seconds, returns its exit code and optionally its
        // standard output and error joined together.
        const auto run = [](const QStringList &arguments, QString *output = nullptr) {
            QProcess process;
            process.start(zenqtest::zenqToolPath(), arguments);
            process.waitForFinished(60000);
            if (output)
                *output = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
            return process.exitCode();
        };
        // The path contains a space and its parent does not exist yet.
        const QString root = scratch.filePath(QStringLiteral("by command/new"));
        QString output;
        // A missing subcommand and the unknown "remove" both give exit code 2.
        QCOMPARE(run({ QStringLiteral("demo") }), 2);
        QCOMPARE(run({ QStringLiteral("demo"), QStringLiteral("remove"), root }), 2);
        // The first install reports "Installed" and prints a console command line with ZENQ_ROOT
        // set to the root.
        QCOMPARE(run({ QStringLiteral("demo"), QStringLiteral("install"), root }, &output), 0);
        QVERIFY2(output.startsWith(QStringLiteral("Installed the Zenq demo in %1").arg(root)), qPrintable(output));
        QVERIFY2(output.contains(QStringLiteral("ZENQ_ROOT='%1' zenq-console").arg(root)), qPrintable(output));
        QVERIFY(ZenqIsDemoInstallation(root));
        // Installing over an existing demo reports "Restored" instead.
        QCOMPARE(run({ QStringLiteral("demo"), QStringLiteral("install"), root }, &output), 0);
        QVERIFY2(output.startsWith(QLatin1String("Restored")), qPrintable(output));
        // A non-empty directory inside the demo that is not itself a demo root must be refused
        // with exit code 1.
        const QString foreign = JMakeFileName(root, QStringLiteral("Applications/Source"));
        QCOMPARE(run({ QStringLiteral("demo"), QStringLiteral("install"), foreign }, &output), 1);
        QVERIFY2(output.contains(QLatin1String("not empty")), qPrintable(output));
    }
};

ZENQ_TEST_CLASS(DemoInstallationTest);
#include "DemoInstallationTest.moc"
