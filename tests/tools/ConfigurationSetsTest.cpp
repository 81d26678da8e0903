// Configuration sets on a temporary installation: save as, overwrite question, open with the compiling
// flag held and the broadcast after it, a set without its "Framework" part, and the item states.
#include "support/ScriptedUserInterface.h"
#include "support/TestEnvironment.h"
#include "support/TestMain.h"

#include "framework/ZenqFiles.h"
#include "framework/ZenqPaths.h"
#include "framework/ZenqTextEncoding.h"
#include "tools/ZenqConfigurationSets.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <sys/stat.h>

namespace {

void writeFile(const QString &file, const QString &text)
{
    JMakeDir(QFileInfo(file).absolutePath());
    QVERIFY(JSaveToFileS(file, text, ZenqEncodingUtf8, false));
}

QString readFile(const QString &file)
{
    return JLoadFromFile(file, ZenqLoadDefaultUtf8);
}

// Permission bits, setuid, setgid and sticky included. A failed stat gives 0, so a missing file
// never matches 0600 or 0640.
mode_t modeOf(const QString &file)
{
    struct stat info
    {};
    return ::stat(QFile::encodeName(file).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

} // namespace

class ConfigurationSetsTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<ScopedScriptedUserInterface> ui;
    QString caption;
    // These three are filled by the host's showConfiguration callback whenever the sets object
    // reports its state.
    bool openEnabled = false;
    bool saveEnabled = false;
    QStringList notified;
    // Every setCompiling call in order, so {true, false} means compiling was held once and
    // released once.
    QList<bool> compilingChanges;
    std::unique_ptr<ZenqConfigurationSets> sets;

private Q_SLOTS:
    void init()
    {
        // The scripted interface is created before the sets object and destroyed after it in
        // cleanup.
        ui = std::make_unique<ScopedScriptedUserInterface>();
        // The root is wiped, then the live installation is written: two application files, one DLL
        // and one framework file.
        JRemoveDir(ZenqGetRootDir(), true);
        writeFile(JMakeFileName(ZenqGetApplicationsBinDir(), QStringLiteral("Orders.Zenqc")),
                  QStringLiteral("live orders"));
        writeFile(JMakeFileName(ZenqGetApplicationsBinDir(), QStringLiteral("Orders.Zenq")),
                  QStringLiteral("definition"));
        writeFile(JMakeFileName(ZenqGetApplicationsBinDir(), QStringLiteral("Orders.DLL")), QStringLiteral("binary"));
        writeFile(JMakeFileName(ZenqGetFrameworkBinDir(), QStringLiteral("ZenqFramework.Zenqc")),
                  QStringLiteral("live framework"));
        notified.clear();
        compilingChanges.clear();
        ZenqConfigurationSets::Host host;
        host.showConfiguration = [this](const QString &c, bool open, bool save) {
            caption = c;
            openEnabled = open;
            saveEnabled = save;
        };
        host.fullNotify = [this](const QString &name) { notified << name; };
        host.setCompiling = [this](bool on) { compilingChanges << on; };
        // The base caption; a set in use is appended as " (name)", as the save-as test checks.
        sets = std::make_unique<ZenqConfigurationSets>(QStringLiteral("Zenq [1] - Console and Tracing"), host);
    }
    void cleanup()
    {
        sets.reset();
        ui.reset();
    }

    void withoutSetsOpenAndSaveAreDisabled()
    {
        // An empty name disables both Open and Save and leaves the caption without a suffix.
        sets->SetConfiguration(QString());
        QVERIFY(!openEnabled);
        QVERIFY(!saveEnabled);
        QCOMPARE(caption, QStringLiteral("Zenq [1] - Console and Tracing"));
    }

    void saveAsCreatesTheSetCopiesBothDirectoriesAndDoesNotBroadcast()
    {
        (*ui)->inputAnswers << QStringLiteral("Release 1");
        sets->SaveConfigurationAs();
        const QString directory = ZenqConfigurationSets::setDirectory(QStringLiteral("Release 1"));
        QCOMPARE(readFile(JMakeFileName(directory, QStringLiteral("Orders.Zenqc"))), QStringLiteral("live orders"));
        QCOMPARE(readFile(JMakeFileName(directory, QStringLiteral("Orders.Zenq"))), QStringLiteral("definition"));
        // The DLL is left out: only definition and configuration files are copied.
        QVERIFY2(!JFileExists(JMakeFileName(directory, QStringLiteral("Orders.DLL"))),
                 "only definition and configuration files");
        QCOMPARE(readFile(JMakeFileName(directory, QStringLiteral("Framework/ZenqFramework.Zenqc"))),
                 QStringLiteral("live framework"));
        QCOMPARE(caption, QStringLiteral("Zenq [1] - Console and Tracing (Release 1)"));
        QVERIFY(openEnabled);
        QVERIFY(saveEnabled);
        // Save-as tells no framework program; only Open broadcasts.
        QVERIFY(notified.isEmpty());
    }

    // A set holds the configurations' secrets: copies it makes are its owner's only, even of files an
    // older installation left readable by everyone, while a file it replaces keeps its mode.
    void saveAsMakesPrivateCopiesAndKeepsTheModeOfReplacedFiles()
    {
        // With umask 022 a plain new file would get 0644, so 0600 below can only come from the
        // save setting it. The guard restores the umask even when a check fails.
        const mode_t savedUmask = ::umask(022);
        const auto restoreUmask = qScopeGuard([savedUmask] { ::umask(savedUmask); });
        const QStringList sources { JMakeFileName(ZenqGetApplicationsBinDir(), QStringLiteral("Orders.Zenqc")),
                                    JMakeFileName(ZenqGetApplicationsBinDir(), QStringLiteral("Orders.Zenq")),
                                    JMakeFileName(ZenqGetFrameworkBinDir(), QStringLiteral("ZenqFramework.Zenqc")) };
        // The sources are made readable by everyone, as an older installation may have left them.
        for (const QString &source : sources)
            QCOMPARE(::chmod(QFile::encodeName(source).constData(), 0644), 0);
        (*ui)->inputAnswers << QStringLiteral("Private");
        QVERIFY(sets->SaveConfigurationAs());
        const QString directory = ZenqConfigurationSets::setDirectory(QStringLiteral("Private"));
        const QStringList copies { JMakeFileName(directory, QStringLiteral("Orders.Zenqc")),
                                   JMakeFileName(directory, QStringLiteral("Orders.Zenq")),
                                   JMakeFileName(directory, QStringLiteral("Framework/ZenqFramework.Zenqc")) };
        for (const QString &copy : copies)
            QCOMPARE(modeOf(copy), mode_t(0600));

        // The copy is loosened to 0640 by hand. SaveConfiguration then rewrites it into the set in
        // use, "Private", and must keep that mode.
        QCOMPARE(::chmod(QFile::encodeName(copies.first()).constData(), 0640), 0);
        writeFile(sources.first(), QStringLiteral("changed orders"));
        QVERIFY(sets->SaveConfiguration());
        QCOMPARE(readFile(copies.first()), QStringLiteral("changed orders"));
        QCOMPARE(modeOf(copies.first()), mode_t(0640));
    }

    void saveAsOverAnExistingSetAsksFirst_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("kept");
        // Row data: the answer to the overwrite question and the content Orders.Zenqc must have
        // afterwards.
        QTest::newRow("no leaves the set") << int(JMessageResult::No) << "stored orders";
        QTest::newRow("yes overwrites it") << int(JMessageResult::Yes) << "live orders";
    }
    void saveAsOverAnExistingSetAsksFirst()
    {
        QFETCH(int, answer);
        QFETCH(QString, kept);
        const QString directory = ZenqConfigurationSets::setDirectory(QStringLiteral("Old"));
        writeFile(JMakeFileName(directory, QStringLiteral("Orders.Zenqc")), QStringLiteral("stored orders"));
        (*ui)->inputAnswers << QStringLiteral("Old");
        (*ui)->messageAnswer = static_cast<JMessageResult>(answer);
        sets->SaveConfigurationAs();
        // Exactly one message is shown: the overwrite question, whichever answer follows.
        QCOMPARE((*ui)->messages,
                 QStringList { QStringLiteral("The configuration already exists. Do you want to overwrite it?") });
        QCOMPARE(readFile(JMakeFileName(directory, QStringLiteral("Orders.Zenqc"))), kept);
    }

    void saveAsRefusesANameThatLeavesTheConfigurationsDirectory()
    {
        (*ui)->inputAnswers << QStringLiteral("../escape");
        sets->SaveConfigurationAs();
        // The directory "../escape" would reach outside the configurations directory; it must not
        // be created, and one message tells the refusal.
        QVERIFY(!JDirExists(JMakeFileName(ZenqGetFrameworkConfigsDir(), QStringLiteral("../escape"))));
        QCOMPARE((*ui)->messages.size(), 1);
    }

    // Whatever stands in the way, the message names the set's directory (never a hidden temporary one);
    // nothing is left behind and the set in use stays as it was.
    void saveAsThatCannotCreateTheSetNamesIt_data()
    {
        QTest::addColumn<QString>("obstacle");
        QTest::addColumn<QStringList>("questions");
        const QStringList none;
        const QStringList overwrite { QStringLiteral(
            "The configuration already exists. Do you want to overwrite it?") };
        // A plain file or a dangling link with the set's name does not count as an existing set,
        // so no overwrite question comes before the error.
        QTest::newRow("a file has the set's name") << "file" << none;
        QTest::newRow("a link to nowhere has the set's name") << "dangling link" << none;
        // Here the set exists as a directory, so the question is asked and answered Yes before
        // creating fails.
        QTest::newRow("the stored set holds a file named Framework") << "Framework file" << overwrite;
    }
    void saveAsThatCannotCreateTheSetNamesIt()
    {
        QFETCH(QString, obstacle);
        QFETCH(QStringList, questions);
        const QString directory = ZenqConfigurationSets::setDirectory(QStringLiteral("Taken"));
        if (obstacle == QLatin1String("file")) {
            writeFile(directory, QStringLiteral("a file"));
        } else if (obstacle == QLatin1String("dangling link")) {
            QVERIFY(JMakeDir(ZenqGetFrameworkConfigsDir()));
            QVERIFY(QFile::link(JMakeFileName(ZenqGetRootDir(), QStringLiteral("nowhere")), directory));
        } else {
            writeFile(JMakeFileName(directory, QStringLiteral("Orders.Zenqc")), QStringLiteral("stored orders"));
            writeFile(JMakeFileName(directory, QStringLiteral("Framework")), QStringLiteral("a file"));
        }
        // Hidden entries are included, so a temporary directory left by the failed save would
        // change this list.
        const QStringList before =
            QDir(ZenqGetFrameworkConfigsDir())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        (*ui)->inputAnswers << QStringLiteral("Taken");
        (*ui)->messageAnswer = JMessageResult::Yes;

        QVERIFY(!sets->SaveConfigurationAs());
        // The questions, if any, come first, then one error naming the set's own directory.
        QCOMPARE(
            (*ui)->messages,
            questions
                + QStringList { QStringLiteral("Error while creating '") + directory + QStringLiteral("'. Abort") });
        QCOMPARE(QDir(ZenqGetFrameworkConfigsDir())
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 before);
        QVERIFY(sets->configurationInUse().isEmpty());
        // The obstacle itself is left untouched.
        if (obstacle == QLatin1String("file"))
            QCOMPARE(readFile(directory), QStringLiteral("a file"));
        else if (obstacle == QLatin1String("Framework file"))
            QCOMPARE(readFile(JMakeFileName(directory, QStringLiteral("Orders.Zenqc"))),
                     QStringLiteral("stored orders"));
    }

    void openCopiesTheSetBackHoldsCompilingAndBroadcasts()
    {
        // The set holds only Orders.Zenqc: no Framework part and no Orders.Zenq.
        const QString directory = ZenqConfigurationSets::setDirectory(QStringLiteral("Test"));
        writeFile(JMakeFileName(directory, QStringLiteral("Orders.Zenqc")), QStringLiteral("test orders"));
        // no "Framework" part: nothing is copied there, and the open still succeeds
        (*ui)->inputAnswers << QStringLiteral("Test");
        sets->OpenConfiguration();
        QCOMPARE((*ui)->previousValues, QStringList { QStringLiteral("Test") });
        QCOMPARE(readFile(JMakeFileName(ZenqGetApplicationsBinDir(), QStringLiteral("Orders.Zenqc"))),
                 QStringLiteral("test orders"));
        // The live framework file stays, since the set has nothing under Framework.
        QCOMPARE(readFile(JMakeFileName(ZenqGetFrameworkBinDir(), QStringLiteral("ZenqFramework.Zenqc"))),
                 QStringLiteral("live framework"));
        QCOMPARE(sets->configurationInUse(), QStringLiteral("Test"));
        QCOMPARE(notified, QStringList { QStringLiteral("WM_ZenqApplicationParameterChanged") });
        // Compiling is held for the copy and released after it.
        QCOMPARE(compilingChanges, (QList<bool> { true, false }));
    }

    // Before a set replaces the live files the window asks, naming the set, how many files replace which
    // live ones, the applications' files that come back and the live ones that stay; No changes nothing.
    void openAsksNamingWhatChanges_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }
    void openAsksNamingWhatChanges()
    {
        QFETCH(bool, yes);
        // Four files in the set: Orders.Zenqc, the two Invoices files and the framework file. That
        // is the "4 files" in the question.
        const QString directory = ZenqConfigurationSets::setDirectory(QStringLiteral("Older"));
        writeFile(JMakeFileName(directory, QStringLiteral("Orders.Zenqc")), QStringLiteral("older orders"));
        writeFile(JMakeFileName(directory, QStringLiteral("Invoices.Zenq")), QStringLiteral("deleted since"));
        writeFile(JMakeFileName(directory, QStringLiteral("Invoices.Zenqc")), QStringLiteral("deleted since"));
        writeFile(JMakeFileName(directory, QStringLiteral("Framework/ZenqFramework.Zenqc")),
                  QStringLiteral("older framework"));
        // Billing.Zenq exists live but not in the set, so it is listed among the kept files.
        writeFile(JMakeFileName(ZenqGetApplicationsBinDir(), QStringLiteral("Billing.Zenq")),
                  QStringLiteral("made since"));
        QStringList questions;
        // A separate host with confirmOpen, whose answer decides the open; showConfiguration is
        // not set.
        ZenqConfigurationSets::Host host;
        host.setCompiling = [this](bool on) { compilingChanges << on; };
        host.fullNotify = [this](const QString &name) { notified << name; };
        host.confirmOpen = [&](const QString &question) {
            questions << question;
            return yes;
        };
        ZenqConfigurationSets asking(QStringLiteral("Zenq"), host);
        (*ui)->inputAnswers << QStringLiteral("Older");
        QCOMPARE(asking.OpenConfiguration(), yes);
        // Invoices.* are in the set but not live, so they come back. Billing.Zenq and Orders.Zenq
        // are live but not in the set, so they are kept. Orders.DLL is named nowhere.
        QCOMPARE(questions,
                 QStringList {
                     QStringLiteral("Open the configuration 'Older'?\n\nIts 4 files replace the live definition and "
                                    "configuration files in %1 and %2, so changes made since the set was saved are "
                                    "lost; then every framework program is told.\n\nBack from the set, not in the "
                                    "installation now: Invoices.Zenq, Invoices.Zenqc\n\nKept, as the set does not "
                                    "hold them: Billing.Zenq, Orders.Zenq")
                         .arg(ZenqGetApplicationsBinDir(), ZenqGetFrameworkBinDir()) });
        QCOMPARE(readFile(JMakeFileName(ZenqGetApplicationsBinDir(), QStringLiteral("Orders.Zenqc"))),
                 yes ? QStringLiteral("older orders") : QStringLiteral("live orders"));
        QCOMPARE(JFileExists(JMakeFileName(ZenqGetApplicationsBinDir(), QStringLiteral("Invoices.Zenqc"))), yes);
        QCOMPARE(asking.configurationInUse(), yes ? QStringLiteral("Older") : QString());
        QCOMPARE(notified, yes ? QStringList { QStringLiteral("WM_ZenqApplicationParameterChanged") } : QStringList());
        // Compiling is held and released whether the answer is yes or no.
        QCOMPARE(compilingChanges, (QList<bool> { true, false }));
        // The question goes through confirmOpen, so the scripted interface shows no message.
        QVERIFY((*ui)->messages.isEmpty());
    }

    // An empty answer is a change of mind, as Cancel is: nothing is said, copied or told.
    void cancelledOpenChangesNothingButReleasesCompiling_data()
    {
        QTest::addColumn<QStringList>("answers");
        // With no queued answer the input is cancelled; the second row answers with an empty name.
        QTest::newRow("cancel") << QStringList();
        QTest::newRow("empty answer") << QStringList { QString() };
    }
    void cancelledOpenChangesNothingButReleasesCompiling()
    {
        QFETCH(QStringList, answers);
        writeFile(JMakeFileName(ZenqConfigurationSets::setDirectory(QStringLiteral("Stored")),
                                QStringLiteral("Orders.Zenqc")),
                  QStringLiteral("stored orders"));
        (*ui)->inputAnswers = answers;
        QVERIFY(!sets->OpenConfiguration());
        QCOMPARE((*ui)->messages, QStringList());
        QVERIFY(notified.isEmpty());
        QVERIFY(sets->configurationInUse().isEmpty());
        QCOMPARE(readFile(JMakeFileName(ZenqGetApplicationsBinDir(), QStringLiteral("Orders.Zenqc"))),
                 QStringLiteral("live orders"));
        // Even a cancelled open releases the compiling flag it took.
        QCOMPARE(compilingChanges, (QList<bool> { true, false }));
    }

    void failedCopyIsReportedAndStops()
    {
        const QString directory = ZenqConfigurationSets::setDirectory(QStringLiteral("Broken"));
        writeFile(JMakeFileName(directory, QStringLiteral("Orders.Zenqc")), QStringLiteral("x"));
        JMakeDir(JMakeFileName(ZenqGetApplicationsBinDir(), QStringLiteral("Orders.Zenqc.blocker")));
        QVERIFY(JDeleteFile(JMakeFileName(ZenqGetApplicationsBinDir(), QStringLiteral("Orders.Zenqc"))));
        // The live Orders.Zenqc is replaced by a directory, so copying the set's file onto it
        // fails.
        QVERIFY(JMakeDir(JMakeFileName(ZenqGetApplicationsBinDir(), QStringLiteral("Orders.Zenqc")))); // not a file
        (*ui)->inputAnswers << QStringLiteral("Broken");
        sets->OpenConfiguration();
        // One error message, of the form "Error while copying '…'. Abort".
        QCOMPARE((*ui)->messages.size(), 1);
        QVERIFY((*ui)->messages.first().startsWith(QStringLiteral("Error while copying '")));
        QVERIFY((*ui)->messages.first().endsWith(QStringLiteral("'. Abort")));
        QVERIFY(notified.isEmpty());
        QVERIFY(sets->configurationInUse().isEmpty());
    }

    void commandLineSetsReportWhatHappened()
    {
        // Runs the tool with the inherited environment for up to 30 s and gives its exit code.
        const auto zenqConfig = [](const QStringList &arguments) {
            QProcess zenq;
            zenq.start(zenqtest::zenqToolPath(), QStringList { QStringLiteral("config") } + arguments);
            zenq.waitForFinished(30000);
            return zenq.exitCode();
        };
        // Exit codes: 0 done, 1 refused or failed, 2 unknown command.
        QCOMPARE(zenqConfig({ QStringLiteral("save") }), 1); // no set in use yet
        QCOMPARE(zenqConfig({ QStringLiteral("save-as"), QStringLiteral("Nightly") }), 0);
        QCOMPARE(zenqConfig({ QStringLiteral("save-as"), QStringLiteral("Nightly") }), 1); // exists, no --overwrite
        QCOMPARE(zenqConfig({ QStringLiteral("save-as"), QStringLiteral("Nightly"), QStringLiteral("--overwrite") }),
                 0);
        QCOMPARE(zenqConfig({ QStringLiteral("open"), QStringLiteral("Missing") }), 1);
        QCOMPARE(zenqConfig({ QStringLiteral("open"), QStringLiteral("Nightly") }), 0);
        QCOMPARE(zenqConfig({ QStringLiteral("bogus") }), 2);
    }

    // What Save-as refuses, Open refuses too, in the window and on the command line, each with a
    // message (but an empty answer to Open in the window, which is taken as Cancel); nothing is created,
    // nothing copied, and the set in use stays as it was.
    void unusableNamesAreRefusedWithAMessage_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("openTells");
        // openTells is false only for the empty name, which Open in the window takes as Cancel and
        // answers without a message.
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("blanks") << QStringLiteral("   ") << true;
        QTest::newRow("line break") << QStringLiteral("two\nlines") << true;
        QTest::newRow("carriage return") << QStringLiteral("two\rlines") << true;
        QTest::newRow("parent path") << QStringLiteral("../x") << true;
        QTest::newRow("root") << QStringLiteral("/") << true;
        QTest::newRow("nested path") << QStringLiteral("a/b") << true;
        QTest::newRow("backslash") << QStringLiteral("a\\b") << true;
        QTest::newRow("dot dot") << QStringLiteral("..") << true;
        QTest::newRow("leading dot, hidden from the list") << QStringLiteral(".hidden") << true;
        // A 300-character name.
        QTest::newRow("too long") << QString(300, QLatin1Char('n')) << true;
    }
    void unusableNamesAreRefusedWithAMessage()
    {
        QFETCH(QString, name);
        QFETCH(bool, openTells);
        // A stored set exists, so Open has a real set that must not be opened by mistake.
        const QString stored = ZenqConfigurationSets::setDirectory(QStringLiteral("Stored"));
        writeFile(JMakeFileName(stored, QStringLiteral("Orders.Zenqc")), QStringLiteral("stored orders"));
        // Snapshots of the root and the configurations directory, for the final check that nothing
        // was created.
        const QStringList before = QDir(ZenqGetRootDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        const QStringList setsBefore =
            QDir(ZenqGetFrameworkConfigsDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

        (*ui)->inputAnswers << name;
        QVERIFY(!sets->SaveConfigurationAs());
        QCOMPARE((*ui)->messages.size(), 1);
        (*ui)->inputAnswers << name;
        QVERIFY(!sets->OpenConfiguration());
        // Save-as gave one message; Open adds a second unless the name is empty.
        QCOMPARE((*ui)->messages.size(), openTells ? 2 : 1);
        QVERIFY(sets->configurationInUse().isEmpty());
        QVERIFY(notified.isEmpty());
        QCOMPARE(readFile(JMakeFileName(ZenqGetApplicationsBinDir(), QStringLiteral("Orders.Zenqc"))),
                 QStringLiteral("live orders"));

        // On the command line even the empty name is refused: both verbs exit with 1 and say
        // "name" on standard error.
        for (const QString &verb : { QStringLiteral("save-as"), QStringLiteral("open") }) {
            QProcess zenq;
            zenq.start(zenqtest::zenqToolPath(), { QStringLiteral("config"), verb, name });
            QVERIFY(zenq.waitForFinished(30000));
            QCOMPARE(zenq.exitCode(), 1);
            const QString error = QString::fromLocal8Bit(zenq.readAllStandardError());
            QVERIFY2(error.contains(QLatin1String("name")), qPrintable(verb + QLatin1String(": ") + error));
        }
        QCOMPARE(QDir(ZenqGetRootDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        QCOMPARE(QDir(ZenqGetFrameworkConfigsDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), setsBefore);
    }

    void aDirectoryWhoseNameIsNoSetNameIsNotListed()
    {
        // Both directories exist; only the one with a valid name may be listed.
        QVERIFY(JMakeDir(ZenqConfigurationSets::setDirectory(QStringLiteral("Good"))));
        QVERIFY(JMakeDir(ZenqConfigurationSets::setDirectory(QStringLiteral("two\nlines"))));
        // The line-break name is skipped by storedSets and by `config list`, which prints only
        // "Good\n".
        QCOMPARE(ZenqConfigurationSets::storedSets(), QStringList { QStringLiteral("Good") });
        QProcess zenq;
        zenq.start(zenqtest::zenqToolPath(), { QStringLiteral("config"), QStringLiteral("list") });
        QVERIFY(zenq.waitForFinished(30000));
        QCOMPARE(zenq.exitCode(), 0);
        QCOMPARE(QString::fromLocal8Bit(zenq.readAllStandardOutput()), QStringLiteral("Good\n"));
    }
};

ZENQ_TEST_CLASS(ConfigurationSetsTest);
#include "ConfigurationSetsTest.moc"
