// The stand-in framework engine: the name of a new application, the files it is made of, and the
// real `zenq engine` answering the service manager's requests over the message bus.
#include "support/TestEnvironment.h"
#include "support/TestMain.h"

#include "framework/ZenqCrypt.h"
#include "framework/ZenqDemoInstallation.h"
#include "framework/ZenqFiles.h"
#include "framework/ZenqInstallationChange.h"
#include "framework/ZenqMessages.h"
#include "framework/ZenqPaths.h"
#include "framework/ZenqTextEncoding.h"
#include "framework/ZenqWindowClasses.h"
#include "framework/ZenqXmlFile.h"
#include "intercom/ZenqEngineStandIn.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QXmlStreamReader>

#include <csignal>

namespace {

// Stands for an unreadable file or an absent element, and is distinct from an empty Value.
const QString missing = QStringLiteral("<missing>");

QString inBin(const QString &file)
{
    return JMakeFileName(ZenqGetApplicationsBinDir(), file);
}

QString inSource(const QString &name, const QString &file)
{
    return JMakeFileName(JMakeFileName(ZenqGetApplicationsSourceDir(), name), file);
}

// The Value of the first element of that name in a configuration file, plain or encrypted.
QString settingIn(const QString &file, const QString &element)
{
    // Loads through JLoadFromXMLFile, so plain and encrypted files are read alike.
    QString text;
    if (!JLoadFromXMLFile(file, ZenqStandardCryptKey(), ZenqStandardSecurityLevel(), text))
        return missing;
    QXmlStreamReader reader(text);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == element)
            return reader.attributes().value(QStringLiteral("Value")).toString();
    }
    // Parse errors come back as "<broken: ...>", so a failed comparison shows the reader's error.
    return reader.hasError() ? QStringLiteral("<broken: %1>").arg(reader.errorString()) : missing;
}

// Empty bytes both for a missing file and for an empty one.
QByteArray bytesOf(const QString &file)
{
    QFile input(file);
    return input.open(QIODevice::ReadOnly) ? input.readAll() : QByteArray();
}

void write(const QString &file, const QByteArray &bytes)
{
    // Creates the parent directories, since the root is wiped before every test.
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile output(file);
    QVERIFY(output.open(QIODevice::WriteOnly | QIODevice::Truncate));
    output.write(bytes);
}

// A few parents and the service templates of a made-up installation; the Main unit has a UTF-8 mark,
// the project source none.
void writeFixture()
{
    // Every test starts from the same installation, because init calls this before each of them.
    QDir(ZenqGetRootDir()).removeRecursively();
    // Sales and R&D get both files and OnlyConfiguration only its .Zenqc; IsFolder is 1 in all of
    // them.
    const QByteArray folder =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Zenq>\r\n   <IsFolder Value=\"1\"/>\r\n</Zenq>\r\n";
    for (const QString &name : { QStringLiteral("Sales"), QStringLiteral("R&D") }) {
        write(inBin(name + QStringLiteral(".Zenq")), folder);
        write(inBin(name + QStringLiteral(".Zenqc")), folder);
    }
    write(inBin(QStringLiteral("OnlyConfiguration.Zenqc")), folder);

    // The templates carry placeholders in their names and their text; the tests expect
    // @application@ to become the new name, @zenqparent@ the parent's file, and @author@ and
    // @comment@ to be emptied.
    const QString templates = ZenqApplicationTemplatesDir(ZenqNewApplicationKind::Service);
    write(JMakeFileName(templates, QStringLiteral("@application@.Zenq")),
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Zenq>\r\n   <!-- Definition of @application@ -->\r\n"
          "   <Parent Value=\"@zenqparent@\"/>\r\n   <Author Value=\"@author@\"/>\r\n   <Comment "
          "Value=\"@comment@\"/>\r\n"
          "   <ServiceType Value=\"Service\"/>\r\n</Zenq>\r\n");
    write(JMakeFileName(templates, QStringLiteral("@application@.Zenqc")),
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Zenq>\r\n   <Parent Value=\"@zenqparent@\"/>\r\n</Zenq>\r\n");
    write(JMakeFileName(templates, QStringLiteral("@application@.dpr")),
          "library @application@;\r\n{ under @zenqparent@ }\r\nuses @application@Main in '@application@Main.pas';\r\n");
    // Starts with UTF8Header and holds non-ASCII bytes, so a check can show that the encoding
    // survives unchanged.
    write(JMakeFileName(templates, QStringLiteral("@application@Main.pas")),
          UTF8Header + "unit @application@Main; { \xC3\xA4 }\r\n");
}

// Files and directories sorted by name, for comparing a directory before and after a step.
QStringList filesIn(const QString &directory)
{
    return QDir(directory).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

// A creation in a process of its own, so that it can be killed at a step boundary.
int createApplicationRole(int, char **)
{
    QString error;
    return ZenqCreateApplicationFromTemplates(ZenqNewApplicationKind::Service, QStringLiteral("Billing"),
                                              QStringLiteral("Sales"), &error)
        ? 0
        : 1;
}
// Registers the role that the test starts with "--child create-application".
ZENQ_TEST_CHILD_ROLE("create-application", createApplicationRole);

} // namespace

class EngineStandInTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { writeFixture(); }

    void newNameIsTheFirstFreeOfBaseAndNumberedSuffixes_data()
    {
        QTest::addColumn<QStringList>("binFiles");
        QTest::addColumn<QStringList>("sourceDirs");
        QTest::addColumn<QString>("expected");
        const QString base = QStringLiteral("New Zenq-Application");
        QTest::newRow("nothing there") << QStringList {} << QStringList {} << base;
        // Either file of a name, .Zenq or .Zenqc, makes that name taken.
        QTest::newRow("definition file") << QStringList { base + ".Zenq" } << QStringList {} << base + "(2)";
        QTest::newRow("configuration file alone") << QStringList { base + ".Zenqc" } << QStringList {} << base + "(2)";
        QTest::newRow("first two taken") << QStringList { base + ".Zenq", base + "(2).Zenqc" } << QStringList {}
                                         << base + "(3)";
        // Numbering starts at 2, and the lowest free number wins.
        QTest::newRow("a gap is filled") << QStringList { base + ".Zenq", base + "(3).Zenq" } << QStringList {}
                                         << base + "(2)";
        QTest::newRow("a numbered name alone leaves the base free")
            << QStringList { base + "(2).Zenq" } << QStringList {} << base;
        QTest::newRow("a blank before the number is another name")
            << QStringList { base + ".Zenq", base + " (2).Zenq" } << QStringList {} << base + "(2)";
        // A directory of that name among the sources also makes it taken.
        QTest::newRow("source directory left behind") << QStringList {} << QStringList { base } << base + "(2)";
    }
    void newNameIsTheFirstFreeOfBaseAndNumberedSuffixes()
    {
        QFETCH(QStringList, binFiles);
        QFETCH(QStringList, sourceDirs);
        QFETCH(QString, expected);
        for (const QString &file : binFiles)
            write(inBin(file), "<Zenq/>");
        for (const QString &directory : sourceDirs)
            QVERIFY(JMakeDir(JMakeFileName(ZenqGetApplicationsSourceDir(), directory)));
        QCOMPARE(ZenqChooseNewApplicationName(QStringLiteral("New Zenq-Application")), expected);
    }

    void newApplicationNamesItsParentInBothFiles_data()
    {
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QString>("inDefinition");
        QTest::addColumn<QString>("inConfiguration");
        QTest::newRow("parent with both files") << "Sales"
                                                << "Sales.Zenq"
                                                << "Sales.Zenqc";
        // With no .Zenq of its own, the parent's .Zenqc is also what the definition names.
        QTest::newRow("parent with a configuration file only") << "OnlyConfiguration"
                                                               << "OnlyConfiguration.Zenqc"
                                                               << "OnlyConfiguration.Zenqc";
        QTest::newRow("parent name that needs XML escaping") << "R&D"
                                                             << "R&D.Zenq"
                                                             << "R&D.Zenqc";
    }
    void newApplicationNamesItsParentInBothFiles()
    {
        QFETCH(QString, parent);
        QFETCH(QString, inDefinition);
        QFETCH(QString, inConfiguration);
        QString error;
        QVERIFY2(ZenqCreateApplicationFromTemplates(ZenqNewApplicationKind::Service, "Billing", parent, &error),
                 qPrintable(error));

        // The definition is written plain and the configuration encrypted.
        QCOMPARE(JGetTypeOfXMLFile(inBin("Billing.Zenq")), int(ZenqXMLFilePlain));
        QCOMPARE(JGetTypeOfXMLFile(inBin("Billing.Zenqc")), int(ZenqXMLFileEncrypted));
        QCOMPARE(settingIn(inBin("Billing.Zenq"), "Parent"), inDefinition);
        QCOMPARE(settingIn(inBin("Billing.Zenqc"), "Parent"), inConfiguration);
        // The author and comment placeholders come out empty.
        QCOMPARE(settingIn(inBin("Billing.Zenq"), "Author"), QString());
        QCOMPARE(settingIn(inBin("Billing.Zenq"), "Comment"), QString());
        QString definition;
        QVERIFY(
            JLoadFromXMLFile(inBin("Billing.Zenq"), ZenqStandardCryptKey(), ZenqStandardSecurityLevel(), definition));
        // Placeholders are replaced inside comments too.
        QVERIFY(definition.contains(QLatin1String("<!-- Definition of Billing -->")));

        QCOMPARE(filesIn(JMakeFileName(ZenqGetApplicationsSourceDir(), "Billing")),
                 (QStringList { "Billing.dpr", "BillingMain.pas" }));
        // The "under" line carries the same parent file name as the definition does.
        QCOMPARE(JAnsiToWide(bytesOf(inSource("Billing", "Billing.dpr"))),
                 QStringLiteral("library Billing;\r\n{ under %1 }\r\nuses BillingMain in 'BillingMain.pas';\r\n")
                     .arg(inDefinition));
    }

    void sourcesKeepTheirTemplatesEncoding()
    {
        QString error;
        QVERIFY2(ZenqCreateApplicationFromTemplates(ZenqNewApplicationKind::Service, "Billing", "Sales", &error),
                 qPrintable(error));
        // Byte for byte like the template apart from the name: the mark and the non-ASCII bytes
        // are kept.
        QCOMPARE(bytesOf(inSource("Billing", "BillingMain.pas")), UTF8Header + "unit BillingMain; { \xC3\xA4 }\r\n");
        // The project template had no mark, and none is added.
        QVERIFY(!bytesOf(inSource("Billing", "Billing.dpr")).startsWith(UTF8Header));
    }

    void refusalWritesNothing_data()
    {
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QString>("change"); // a template removed, a Bin file or a source directory added
        QTest::addColumn<QString>("reason");
        QTest::newRow("unknown parent") << "Nobody" << QString() << "no parent application \"Nobody\"";
        QTest::newRow("no parent") << QString() << QString() << "no parent application";
        QTest::newRow("no definition template") << "Sales"
                                                << "@application@.Zenq"
                                                << "@application@.Zenq is missing";
        QTest::newRow("no configuration template") << "Sales"
                                                   << "@application@.Zenqc"
                                                   << "@application@.Zenqc is missing";
        QTest::newRow("no project template") << "Sales"
                                             << "@application@.dpr"
                                             << "@application@.dpr is missing";
        // Either file of Billing in Bin is enough to refuse the name.
        QTest::newRow("name in use") << "Sales"
                                     << "Billing.Zenqc"
                                     << "\"Billing\" is in use";
        QTest::newRow("name of a source directory") << "Sales"
                                                    << "Billing/"
                                                    << "\"Billing\" is in use";
    }
    void refusalWritesNothing()
    {
        QFETCH(QString, parent);
        QFETCH(QString, change);
        QFETCH(QString, reason);
        // A leading '@' removes that template, a trailing '/' makes a source directory, and any
        // other text writes a Bin file.
        if (change.startsWith(QLatin1Char('@')))
            QVERIFY(JDeleteFile(JMakeFileName(ZenqApplicationTemplatesDir(ZenqNewApplicationKind::Service), change)));
        else if (change.endsWith(QLatin1Char('/')))
            QVERIFY(JMakeDir(JMakeFileName(ZenqGetApplicationsSourceDir(), change)));
        else if (!change.isEmpty())
            write(inBin(change), "<Zenq/>");
        // Taken after the change, so the comparison sees only what the refused creation might have
        // written.
        const QStringList sourceBefore = filesIn(ZenqGetApplicationsSourceDir());
        const QStringList binBefore = filesIn(ZenqGetApplicationsBinDir());
        QString error;
        QVERIFY(!ZenqCreateApplicationFromTemplates(ZenqNewApplicationKind::Service, "Billing", parent, &error));
        QVERIFY2(error.contains(reason), qPrintable(error));
        QCOMPARE(filesIn(ZenqGetApplicationsBinDir()), binBefore);
        QCOMPARE(filesIn(ZenqGetApplicationsSourceDir()), sourceBefore);
    }

    // Killed at any step boundary, a creation is completed or undone by the next program: the whole
    // application (both files, the source directory with every source) or nothing of it, nothing staged.
    void killedCreationLeavesAllOrNothing_data()
    {
        QTest::addColumn<QString>("point");
        QTest::addColumn<bool>("created");
        // Up to staged-3 the crash comes before the commit, so the creation must be undone; from
        // committed on it must be completed.
        for (const char *point : { "journal-written", "journal-staged-1", "journal-staged-2", "journal-staged-3" })
            QTest::newRow(point) << QString::fromLatin1(point) << false;
        for (const char *point : { "journal-committed", "journal-step-1", "journal-step-2", "journal-step-3" })
            QTest::newRow(point) << QString::fromLatin1(point) << true;
    }
    void killedCreationLeavesAllOrNothing()
    {
        QFETCH(QString, point);
        QFETCH(bool, created);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The child reads this and crashes at the named step.
        environment.insert(QStringLiteral("ZENQ_CRASH_POINT"), point);
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    { QStringLiteral("--child"), QStringLiteral("create-application") });
        QVERIFY(child.waitForFinished(30000));
        // A crash exit shows that the child died at the step instead of finishing.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        // Finishes or undoes the interrupted creation and reports which of the two it did.
        const QString said = ZenqFinishInterruptedChange();
        QVERIFY2(said.contains(created ? QLatin1String("was completed") : QLatin1String("was undone")),
                 qPrintable(said));
        const QStringList billingSources { QStringLiteral("Billing.dpr"), QStringLiteral("BillingMain.pas") };
        QCOMPARE(filesIn(JMakeFileName(ZenqGetApplicationsSourceDir(), QStringLiteral("Billing"))),
                 created ? billingSources : QStringList());
        QCOMPARE(JFileExists(inBin(QStringLiteral("Billing.Zenq"))), created);
        QCOMPARE(JFileExists(inBin(QStringLiteral("Billing.Zenqc"))), created);
        // Hidden entries are listed too, so any staged leftover in the source directory would
        // show.
        QCOMPARE(QDir(ZenqGetApplicationsSourceDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 created ? QStringList { QStringLiteral("Billing") } : QStringList());
        // Recovery removes the journal in both outcomes.
        QVERIFY(!JFileExists(ZenqInstallationJournalFile()));
        if (created)
            QCOMPARE(settingIn(inBin(QStringLiteral("Billing.Zenqc")), QStringLiteral("Parent")),
                     QStringLiteral("Sales.Zenqc"));
    }

    void failedSourceDirectoryTakesTheWrittenFilesBack()
    {
        // A file where the sources' directory should be: the application files are already written then.
        write(ZenqGetApplicationsSourceDir(), "not a directory");
        const QStringList binBefore = filesIn(ZenqGetApplicationsBinDir());
        QString error;
        QVERIFY(!ZenqCreateApplicationFromTemplates(ZenqNewApplicationKind::Service, "Billing", "Sales", &error));
        QVERIFY2(error.contains(QLatin1String("cannot create the directory")), qPrintable(error));
        QCOMPARE(filesIn(ZenqGetApplicationsBinDir()), binBefore);
        // The blocking file is left with its bytes as they were.
        QCOMPARE(bytesOf(ZenqGetApplicationsSourceDir()), QByteArray("not a directory"));
    }
};

namespace {

// The next line of a process's channel; empty when none came in time.
QString nextLine(QProcess &process, QProcess::ProcessChannel channel)
{
    process.setReadChannel(channel);
    const QDeadlineTimer deadline(20000);
    // Waits until a whole line is there; waitForReadyRead answers false on timeout or error, which
    // ends the loop, and readLine then takes whatever arrived, possibly nothing.
    while (!process.canReadLine() && process.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {}
    return QString::fromUtf8(process.readLine()).trimmed();
}

// A `zenq engine` for the length of a test; `ready` tells whether it said it runs.
struct Engine
{
    Engine()
    {
        // Only the first line on standard error counts; 11 is the length of "running at ", and the
        // endpoint means something only when ready is true.
        process.start(zenqtest::zenqToolPath(), { QStringLiteral("engine") });
        const QString line = nextLine(process, QProcess::StandardError);
        ready = line.contains(QLatin1String("running at "));
        endpoint = line.mid(line.indexOf(QLatin1String("running at ")) + 11);
    }
    ~Engine()
    {
        // A process that is already gone, as after the kill in a later test, needs no ending.
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        // A polite end first, and a kill if it does not come within ten seconds; the last wait
        // reaps the process.
        if (!process.waitForFinished(10000))
            process.kill();
        process.waitForFinished();
    }
    QProcess process;
    bool ready = false;
    QString endpoint;
};

// A reply from the engine class: number, or text when textAnswer is set; reached counts the
// windows that were reached.
struct Answer
{
    qint64 number = 0;
    QString text;
    bool textAnswer = false;
    int reached = 0;
};

Answer request(const QString &message, quintptr wParam, const QString &text)
{
    ZenqDeliveryReport report;
    // Sent to every window of the engine class; a text reply arrives as an atom whose text is read
    // and deleted.
    const qint64 result = ZenqInterCommunicateWith_AllWindowsOfAWindowClass(message, ZenqWindowClass::FrameworkEngine,
                                                                            {}, false, wParam, text, &report);
    Answer answer;
    answer.reached = report.reached;
    answer.textAnswer = report.textAnswer;
    if (report.textAnswer)
        answer.text = JGlobalGetAtomAndDelete(static_cast<quint16>(result));
    else
        answer.number = result;
    return answer;
}

// What the engine traced since the last call (it writes to the applications' trace location).
QString newTrace()
{
    // The trace file only grows; seen is how much of its decoded text was already returned, so
    // each call gives just the new part.
    static qsizetype seen = 0;
    const QString text = ZenqDecodeText(bytesOf(ZenqHandOverFileName(0)), ZenqLoadHonourBom | ZenqLoadDefaultUtf8);
    const QString fresh = text.mid(seen);
    seen = text.size();
    return fresh;
}

} // namespace

class EngineProcessTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QString error;
        // Installs the demo into the root and starts one engine, which all the tests below share.
        QVERIFY2(ZenqInstallDemo(ZenqGetRootDir(), &error), qPrintable(error));
        m_engine = std::make_unique<Engine>();
        // On failure the message shows what the engine wrote to standard error.
        QVERIFY2(m_engine->ready, qPrintable(QString::fromUtf8(m_engine->process.readAllStandardError())));
    }
    void init() { newTrace(); }
    // Destroying the Engine ends its process, if it still runs.
    void cleanupTestCase() { m_engine.reset(); }

    void newApplicationIsMadeFromTheDemoTemplates_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("serviceType");
        QTest::addColumn<QString>("isService");
        QTest::addColumn<QString>("projectStart");
        // Kind 1 makes a service application, a library; kind 2 makes a Windows program.
        QTest::newRow("application") << 1 << "Sales"
                                     << "New Zenq-Application"
                                     << "Service"
                                     << "1"
                                     << "library ";
        QTest::newRow("Windows program") << 2 << "Reporting"
                                         << "New Zenq-Program"
                                         << "Windows program"
                                         << "0"
                                         << "program ";
    }
    void newApplicationIsMadeFromTheDemoTemplates()
    {
        QFETCH(int, kind);
        QFETCH(QString, parent);
        QFETCH(QString, base);
        QFETCH(QString, serviceType);
        QFETCH(QString, isService);
        QFETCH(QString, projectStart);
        // Two requests in a row: the first takes the base name, so the second must get "(2)".
        for (const QString &name : { base, base + "(2)" }) {
            const Answer answer = request("WM_ZenqFrameworkNewApplication", quintptr(kind), parent);
            QVERIFY(answer.textAnswer);
            QCOMPARE(answer.text, name);
            const QString definition = inBin(name + ".Zenq");
            const QString configuration = inBin(name + ".Zenqc");
            QCOMPARE(JGetTypeOfXMLFile(definition), int(ZenqXMLFilePlain));
            QCOMPARE(JGetTypeOfXMLFile(configuration), int(ZenqXMLFileEncrypted));
            QCOMPARE(settingIn(definition, "Parent"), parent + ".Zenq");
            QCOMPARE(settingIn(configuration, "Parent"), parent + ".Zenqc");
            QCOMPARE(settingIn(definition, "ServiceType"), serviceType);
            QCOMPARE(settingIn(definition, "IsService"), isService);
            QCOMPARE(settingIn(definition, "IsFolder"), QStringLiteral("0"));
            // Values that come from the demo templates, not from the request.
            QCOMPARE(settingIn(definition, "IsRemoveableFromConsole"), QStringLiteral("1"));

            QCOMPARE(filesIn(JMakeFileName(ZenqGetApplicationsSourceDir(), name)),
                     (QStringList { name + ".dpr", name + "Main.pas" }));
            for (const QString &file : { inSource(name, name + ".dpr"), inSource(name, name + "Main.pas") }) {
                const QString text = JAnsiToWide(bytesOf(file));
                // No placeholder may remain, and every newline must be preceded by a carriage
                // return.
                QVERIFY2(!text.contains(QLatin1Char('@')), qPrintable(file));
                QCOMPARE(text.count(QLatin1String("\r\n")), text.count(QLatin1Char('\n')));
            }
            QVERIFY(JAnsiToWide(bytesOf(inSource(name, name + ".dpr"))).startsWith(projectStart + name + ";"));
        }
        // Only the second creation is checked in the trace, since the trace holds everything
        // written since init.
        QVERIFY(newTrace().contains(QStringLiteral("created the %1 \"%2(2)\" under \"%3\"")
                                        .arg(kind == 2 ? "Windows program" : "application", base, parent)));
    }

    void newApplicationThatCannotBeMadeAnswersNoText_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<bool>("withoutTemplates");
        QTest::addColumn<QString>("traced");
        QTest::newRow("unknown parent") << 1 << "Nowhere" << false << "no parent application \"Nowhere\"";
        QTest::newRow("no parent") << 2 << QString() << false << "no parent application";
        QTest::newRow("unknown kind") << 3 << "Sales" << false << "unknown kind 3";
        QTest::newRow("no templates") << 1 << "Sales" << true << "@application@.Zenq is missing";
    }
    void newApplicationThatCannotBeMadeAnswersNoText()
    {
        QFETCH(int, kind);
        QFETCH(QString, parent);
        QFETCH(bool, withoutTemplates);
        QFETCH(QString, traced);
        const QString templates = ZenqApplicationTemplatesDir(ZenqNewApplicationKind::Service);
        const QString away = templates + QStringLiteral(".away");
        // The templates are put back straight after the request, before any check could end the
        // test early and leave them missing for the tests that follow.
        if (withoutTemplates)
            QVERIFY(JRenameFile(templates, away));
        const QStringList binBefore = filesIn(ZenqGetApplicationsBinDir());
        const QStringList sourceBefore = filesIn(ZenqGetApplicationsSourceDir());

        const Answer answer = request("WM_ZenqFrameworkNewApplication", quintptr(kind), parent);
        if (withoutTemplates)
            QVERIFY(JRenameFile(away, templates));
        // The engine was reached, but it answered with the number 0 and no text.
        QCOMPARE(answer.reached, 1);
        QVERIFY(!answer.textAnswer);
        QCOMPARE(answer.number, 0);
        QCOMPARE(filesIn(ZenqGetApplicationsBinDir()), binBefore);
        QCOMPARE(filesIn(ZenqGetApplicationsSourceDir()), sourceBefore);
        const QString trace = newTrace();
        // The trace must hold both the "#E#" marker and the reason.
        QVERIFY2(trace.contains(QLatin1String("#E#")) && trace.contains(traced), qPrintable(trace));
    }

    void requestsAreAnsweredAndTraced_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("wParam");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("traced");
        // The Orders project path is sent as the text of the rename and delete rows and is looked
        // for in their traces.
        const QString orders = inSource("Orders", "Orders.dpr");
        QTest::newRow("installed") << "WM_ZenqFrameworkInstalled" << 0 << QString() << 1 << "installed framework";
        // An answer of 1 means the request was handled and 0 that it was refused.
        QTest::newRow("load") << "WM_ZenqFrameworkLoadApplication" << 0 << "Orders" << 1
                              << "would load the project " + orders;
        QTest::newRow("load without a name")
            << "WM_ZenqFrameworkLoadApplication" << 0 << QString() << 0 << "load request without an application name";
        QTest::newRow("to rename") << "WM_ZenqApplicationToRename" << 0 << orders << 1
                                   << orders + ", which is to be renamed";
        QTest::newRow("to delete") << "WM_ZenqApplicationToDelete" << 0 << orders << 1
                                   << orders + ", which is to be deleted";
        QTest::newRow("compile without a name") << "WM_ZenqApplicationCompileAndRegister" << 3 << QString() << 0
                                                << "compile request without an application name";
        QTest::newRow("unknown compile kind")
            << "WM_ZenqApplicationCompileAndRegister" << 5 << "Orders" << 0 << "unknown kind 5";
    }
    void requestsAreAnsweredAndTraced()
    {
        QFETCH(QString, message);
        QFETCH(int, wParam);
        QFETCH(QString, text);
        QFETCH(int, answer);
        QFETCH(QString, traced);
        const Answer got = request(message, quintptr(wParam), text);
        QCOMPARE(got.reached, 1);
        QCOMPARE(got.number, qint64(answer));
        const QString trace = newTrace();
        QVERIFY2(trace.contains(traced), qPrintable(trace));
    }

    void compileIsAnnouncedToTheConsole_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("verb");
        QTest::addColumn<QStringList>("projects");
        // Empty: every application in Bin, the demo's and those the tests above created.
        QTest::newRow("compile all") << 1 << QString() << "compile" << QStringList();
        QTest::newRow("build all") << 2 << QString() << "build" << QStringList();
        QTest::newRow("compile one") << 3 << "Orders"
                                     << "compile" << QStringList { "Orders" };
        QTest::newRow("build one") << 4 << "Invoices"
                                   << "build" << QStringList { "Invoices" };
    }
    void compileIsAnnouncedToTheConsole()
    {
        QFETCH(int, kind);
        QFETCH(QString, name);
        QFETCH(QString, verb);
        QFETCH(QStringList, projects);
        // Registered by name, so the number matches the one the engine sends.
        const quint32 isCompiling = RegisterWindowMessage(QStringLiteral("WM_ZenqIsCompiling"));
        QList<quintptr> announced;
        // The console window records the wParam of each compiling notice and answers all messages
        // with an empty answer.
        ZenqWindow console(ZenqWindowClass::Console, [&](quint32 message, quintptr wParam, qintptr) {
            if (message == isCompiling)
                announced << wParam;
            return ZenqMessageAnswer();
        });
        QVERIFY(console.open());

        const Answer answer = request("WM_ZenqApplicationCompileAndRegister", quintptr(kind), name);
        QCOMPARE(answer.number, 1);
        // 1 and then 0 around the work; QTRY waits because the notices arrive on their own.
        QTRY_COMPARE(announced, (QList<quintptr> { 1, 0 }));
        // All: the demo's applications and those the tests above created; folders have no project.
        const QStringList folders { "ZenqApplications", "ZenqSystem", "Sales", "Reporting" };
        if (projects.isEmpty()) {
            projects = QDir(ZenqGetApplicationsBinDir()).entryList({ QStringLiteral("*.Zenq") }, QDir::Files);
            for (QString &project : projects)
                project.chop(5);
            for (const QString &demoApplication : ZenqDemoApplicationNames())
                QVERIFY2(projects.contains(demoApplication), qPrintable(demoApplication));
            for (const QString &folder : folders)
                projects.removeOne(folder);
        }
        const QString trace = newTrace();
        for (const QString &project : std::as_const(projects)) {
            const QString line = QStringLiteral("would %1 %2\r\n").arg(verb, inSource(project, project + ".dpr"));
            QVERIFY2(trace.contains(line), qPrintable(line));
        }
        // The count proves that nothing besides the expected projects was compiled or built.
        QCOMPARE(trace.count(QStringLiteral("would %1 ").arg(verb)), projects.size());
        for (const QString &folder : folders)
            QCOMPARE(trace.contains(QStringLiteral("skips the folder %1,").arg(folder)), kind <= 2);
    }

    void secondEngineIsRefusedUntilTheFirstIsGone()
    {
        QProcess second;
        // While the first engine lives, a second one exits with 1 and says so.
        second.start(zenqtest::zenqToolPath(), { QStringLiteral("engine") });
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitCode(), 1);
        QVERIFY(QString::fromUtf8(second.readAllStandardError()).contains(QLatin1String("already running")));

        // A killed engine leaves its socket file and no window: the next one starts.
        ::kill(static_cast<pid_t>(m_engine->process.processId()), SIGKILL);
        QVERIFY(m_engine->process.waitForFinished());
        // The killed engine's socket file is still there, and the next engine must start in spite
        // of it.
        QVERIFY(QFileInfo::exists(m_engine->endpoint));
        // Replacing m_engine destroys the old Engine, whose process is no longer running, so its
        // destructor returns at once.
        m_engine = std::make_unique<Engine>();
        QVERIFY(m_engine->ready);
        QCOMPARE(request("WM_ZenqFrameworkInstalled", 0, {}).number, 1);
    }

    // Runs last: ends the engine the way a user does.
    void terminationEndsTheEngineCleanly()
    {
        m_engine->process.terminate();
        QVERIFY(m_engine->process.waitForFinished(10000));
        QCOMPARE(m_engine->process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_engine->process.exitCode(), 0);
        // A clean end removes the socket file, and no engine window is left to reach.
        QVERIFY(!QFileInfo::exists(m_engine->endpoint));
        QCOMPARE(request("WM_ZenqFrameworkInstalled", 0, {}).reached, 0);
    }

    void anyWindowOfTheEngineClassKeepsTheStandInFromStarting()
    {
        QProcess other;
        other.start(zenqtest::zenqToolPath(), { QStringLiteral("listen"), ZenqWindowClass::FrameworkEngine });
        QVERIFY(nextLine(other, QProcess::StandardError).contains(QLatin1String("listening at")));
        QProcess engine;
        engine.start(zenqtest::zenqToolPath(), { QStringLiteral("engine") });
        QVERIFY(engine.waitForFinished(20000));
        QCOMPARE(engine.exitCode(), 1);
        other.terminate();
        QVERIFY(other.waitForFinished(10000));
    }

private:
    // Shared by every test in this class, and replaced once in
    // secondEngineIsRefusedUntilTheFirstIsGone.
    std::unique_ptr<Engine> m_engine;
};

// Both classes run from this one file: the file-level tests first, then the engine process tests.
ZENQ_TEST_CLASS(EngineStandInTest);
ZENQ_TEST_CLASS(EngineProcessTest);
#include "EngineStandInTest.moc"
