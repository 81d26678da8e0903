// The console's settings without a window: stored names and defaults, only a stored 1 checks, the
// "Default settings", only what the console changed is written while values stored by another program
// are taken, and a framework trace setting written, broadcast, or refused with its message.
#include "support/ApplicationsConfiguration.h"
#include "support/ScriptedUserInterface.h"
#include "support/TestMain.h"

#include "console/ConsoleNotifier.h"
#include "console/ConsoleSettings.h"
#include "framework/ZenqConfig.h"
#include "framework/ZenqCrypt.h"
#include "framework/ZenqFiles.h"
#include "framework/ZenqPaths.h"
#include "framework/ZenqRegistry.h"
#include "framework/ZenqWindowClasses.h"
#include "framework/ZenqXmlFile.h"
#include "intercom/ZenqInterCommunication.h"

#include <QFile>
#include <QTest>

using Check = ConsoleSettings::Check;
using TraceSetting = ConsoleSettings::TraceSetting;
// Registering Check and TraceSetting as metatypes lets QTest::addColumn and QFETCH carry them as
// columns of the data tables below.
Q_DECLARE_METATYPE(Check)
Q_DECLARE_METATYPE(TraceSetting)

using namespace zenqtest;

namespace {

// The only name the Receiver is expected to record; traceSettingIsWrittenAndBroadcast compares the
// whole received list with this single name.
const QString someGlobalSettingsOnly = QStringLiteral("WM_ZenqApplicationParameterChanged_SomeGlobalSettingsOnly");

// What reaches the console windows.
class Receiver
{
public:
    // Opens a window of the console class whose handler records the registered name of every
    // message it gets, so a test sees broadcasts as names instead of numbers.
    Receiver()
        : m_window(ZenqWindowClass::Console, [this](quint32 message, quintptr, qintptr) {
              received << ZenqRegisteredMessageName(message);
              // A default answer: the handler only records and never replies with anything of its
              // own.
              return ZenqMessageAnswer();
          })
    {
        // Registered before the window opens, ahead of any broadcast that the test goes on to
        // provoke.
        RegisterWindowMessage(someGlobalSettingsOnly);
        QString error;
        // QVERIFY2 inside the constructor records the failure and returns early, so a window that
        // fails to open fails the test with the error text.
        QVERIFY2(m_window.open(&error), qPrintable(error));
    }
    // Filled only while the event loop delivers messages; callers spin the loop (QTRY_COMPARE,
    // processEvents) before reading it.
    QStringList received;

private:
    ZenqWindow m_window;
};

// Reads an integer from the console's registry key, giving -1 when the value is absent, so "never
// written" differs from a stored 0 or 1.
int stored(const QString &name)
{
    return JGetRegistryInt(ZenqConsoleRegistryKey, name, -1);
}

} // namespace

class ConsoleSettingsTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<ScopedScriptedUserInterface> ui;

private Q_SLOTS:
    // Runs before each test: a fresh scripted interface, no settings file, and an applications
    // configuration in which WithDate is present as 0 and WithModuleName as 1, which the "present"
    // rows of traceSettingIsWrittenAndBroadcast rely on.
    void init()
    {
        ui = std::make_unique<ScopedScriptedUserInterface>();
        QFile::remove(ZenqSettingsFileName());
        writeApplicationsConfiguration(QStringLiteral("   <TraceSettingsWithDate Value=\"0\"/>\r\n"
                                                      "   <TraceSettingsWithModuleName Value=\"1\"/>\r\n"));
    }
    // Ends the scripted interface's scope after each test, so the next init starts a new one.
    void cleanup() { ui.reset(); }

    // Columns: the check, its registry name, what it reads as when nothing is stored, and what
    // restoreDefaults gives; ExecTimeAsDifference reads true when missing, yet restores to false.
    void checksKeepTheirStoredNamesAndDefaults_data()
    {
        QTest::addColumn<Check>("check");
        QTest::addColumn<QString>("storedName");
        QTest::addColumn<bool>("readDefault");
        QTest::addColumn<bool>("restoredDefault");
        QTest::newRow("trace on") << Check::TraceOn << "TraceOn" << true << true;
        QTest::newRow("word wrap") << Check::WordWrap << "TraceWordWrap" << false << false;
        QTest::newRow("monospaced") << Check::MonoSpacedFont << "TraceMonoSpacedFont" << true << true;
        QTest::newRow("stay on top") << Check::StayOnTop << "TraceStayOnTop" << true << true;
        QTest::newRow("escape") << Check::Escape << "MENUEscape" << true << true;
        QTest::newRow("empty lines") << Check::IgnoreEmptyLines << "MENUIgnoreEmptyLines" << true << true;
        QTest::newRow("shorten") << Check::ShortenLinesGreater1024 << "MENUShortenLinesGreater1024" << true << true;
        QTest::newRow("time difference") << Check::ExecTimeAsDifference << "MENUExecTimeAsDifference" << true << false;
        QTest::newRow("memory panel") << Check::ShowMemoryConsumption << "MENUShowMemoryConsumption" << true << true;
        QTest::newRow("memory info") << Check::NormalTraceMemoryInfo << "MENUNormalTraceMemoryInfo" << false << false;
        QTest::newRow("sub-directories") << Check::IncludingSubDirs << "MENUIncludingSubDirs" << false << false;
    }
    // Flips each check away from its read default and writes; for example word wrap reads false,
    // is set true and stored as 1, while trace on reads true, is set false and stored as 0.
    void checksKeepTheirStoredNamesAndDefaults()
    {
        QFETCH(Check, check);
        QFETCH(QString, storedName);
        QFETCH(bool, readDefault);
        QFETCH(bool, restoredDefault);
        ConsoleNotifier notifier;
        ConsoleSettings settings(notifier);
        settings.read();
        QCOMPARE(settings.isChecked(check), readDefault);
        settings.setChecked(check, !readDefault);
        settings.write();
        QCOMPARE(stored(storedName), readDefault ? 0 : 1);
        // A second instance on the same notifier proves that the flipped value comes back from the
        // registry and not from the first object.
        ConsoleSettings again(notifier);
        again.read();
        QCOMPARE(again.isChecked(check), !readDefault);
        again.restoreDefaults();
        QCOMPARE(again.isChecked(check), restoredDefault);
    }

    // Only 1 counts as checked; 0, 2 and -1 all read as unchecked.
    void onlyAStoredOneChecks_data()
    {
        QTest::addColumn<int>("storedValue");
        QTest::addColumn<bool>("checked");
        QTest::newRow("one") << 1 << true;
        QTest::newRow("zero") << 0 << false;
        QTest::newRow("two") << 2 << false;
        QTest::newRow("negative") << -1 << false;
    }
    void onlyAStoredOneChecks()
    {
        QFETCH(int, storedValue);
        QFETCH(bool, checked);
        // TraceOn defaults to true and WordWrap to false, so a stored 0 is checked against a true
        // default and a stored 1 against a false one.
        for (Check check : { Check::TraceOn, Check::WordWrap }) {
            JSetRegistryInt(ZenqConsoleRegistryKey, ConsoleSettings::storedName(check), storedValue);
            ConsoleNotifier notifier;
            ConsoleSettings settings(notifier);
            settings.read();
            QCOMPARE(settings.isChecked(check), checked);
        }
    }

    // The panel height is stored as the integer "Panel2" and the configuration set as the string
    // "TraceConfigurationActual"; with nothing stored, the set reads as empty.
    void panelHeightAndConfigurationSetComeBack()
    {
        ConsoleNotifier notifier;
        ConsoleSettings settings(notifier);
        settings.read();
        QCOMPARE(settings.panelHeight(), ConsoleSettings::defaultPanelHeight);
        QVERIFY(settings.configurationSet().isEmpty());
        settings.setPanelHeight(77);
        settings.setConfigurationSet(QStringLiteral("Release 1"));
        settings.write();
        QCOMPARE(stored(QStringLiteral("Panel2")), 77);
        QCOMPARE(JGetRegistryString(ZenqConsoleRegistryKey, QStringLiteral("TraceConfigurationActual")),
                 QStringLiteral("Release 1"));
        ConsoleSettings again(notifier);
        again.read();
        QCOMPARE(again.panelHeight(), 77);
        QCOMPARE(again.configurationSet(), QStringLiteral("Release 1"));
    }

    // Only a positive number is kept; a missing, zero, negative or non-numeric value reads as 0.
    void maxDisplayLinesComesBack_data()
    {
        QTest::addColumn<QString>("stored"); // empty: nothing stored
        QTest::addColumn<int>("read");
        QTest::newRow("missing keeps all") << QString() << 0;
        QTest::newRow("a limit") << QStringLiteral("250000") << 250000;
        QTest::newRow("zero") << QStringLiteral("0") << 0;
        QTest::newRow("negative keeps all") << QStringLiteral("-5") << 0;
        QTest::newRow("no number keeps all") << QStringLiteral("many") << 0;
    }
    void maxDisplayLinesComesBack()
    {
        QFETCH(QString, stored);
        QFETCH(int, read);
        // An empty row writes nothing, so read() meets a value that is absent.
        if (!stored.isEmpty())
            QVERIFY(JSetRegistryString(ZenqConsoleRegistryKey, QStringLiteral("TraceMaxDisplayLines"), stored));
        ConsoleNotifier notifier;
        ConsoleSettings settings(notifier);
        settings.read();
        QCOMPARE(settings.maxDisplayLines(), read);

        // Whatever was read before, a value set and written must round-trip through a fresh
        // instance.
        settings.setMaxDisplayLines(1234);
        settings.write();
        ConsoleSettings written(notifier);
        written.read();
        QCOMPARE(written.maxDisplayLines(), 1234);
        // setMaxDisplayLinesAndStore stores at once: the next instance reads 77 although
        // written.write() is never called.
        written.setMaxDisplayLinesAndStore(77); // at once, without write()
        ConsoleSettings stored77(notifier);
        stored77.read();
        QCOMPARE(stored77.maxDisplayLines(), 77);
    }

    // With the memory panel stored as 0 and the time difference as 1, restoreDefaults stores the
    // memory panel's 1 at once, but the time difference keeps its stored 1 until write() stores
    // the restored 0.
    void defaultsStoreTheMemoryPanelAtOnceTheRestAtTheNextWrite()
    {
        JSetRegistryInt(ZenqConsoleRegistryKey, QStringLiteral("MENUShowMemoryConsumption"), 0);
        JSetRegistryInt(ZenqConsoleRegistryKey, QStringLiteral("MENUExecTimeAsDifference"), 1);
        ConsoleNotifier notifier;
        ConsoleSettings settings(notifier);
        settings.read();
        settings.restoreDefaults();
        QCOMPARE(stored(QStringLiteral("MENUShowMemoryConsumption")), 1);
        QCOMPARE(stored(QStringLiteral("MENUExecTimeAsDifference")), 1);
        settings.write();
        QCOMPARE(stored(QStringLiteral("MENUExecTimeAsDifference")), 0);
    }

    // read() followed by write() with no change must leave the key without any value names; the
    // failure message lists whatever names were written.
    void nothingIsWrittenThatTheConsoleDidNotChange()
    {
        ConsoleNotifier notifier;
        ConsoleSettings settings(notifier);
        settings.read();
        settings.write();
        QVERIFY2(JGetRegistryValueNames(ZenqConsoleRegistryKey).isEmpty(),
                 qPrintable(JGetRegistryValueNames(ZenqConsoleRegistryKey).join(QLatin1Char(' '))));
    }

    // Another program (zenq settings set, zenq config) stores a value while the console runs.
    void valueStoredElsewhereSurvivesTheConsolesWrite_data()
    {
        // The "flag other than 1" row stores "2" for TraceOn, and the console takes it as "0"
        // because only a stored 1 checks.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("storedElsewhere");
        QTest::addColumn<QString>("readBack"); // what the console takes when told
        QTest::newRow("flag") << "TraceWordWrap"
                              << "1"
                              << "1";
        QTest::newRow("number") << "TraceMaxDisplayLines"
                                << "777"
                                << "777";
        QTest::newRow("text") << "TraceConfigurationActual"
                              << "Nightly"
                              << "Nightly";
        QTest::newRow("flag other than 1") << "TraceOn"
                                           << "2"
                                           << "0";
    }
    // The console changes two of its own values, another writer stores the named value, and
    // write() stores the console's changes while leaving the other value as that writer stored it.
    void valueStoredElsewhereSurvivesTheConsolesWrite()
    {
        QFETCH(QString, name);
        QFETCH(QString, storedElsewhere);
        QFETCH(QString, readBack);
        ConsoleNotifier notifier;
        ConsoleSettings settings(notifier);
        settings.read();
        // StayOnTop reads true when missing, so false is a real change that write() must store as
        // 0.
        settings.setChecked(Check::StayOnTop, false); // a change of the console's own
        settings.setPanelHeight(99);
        // Stored after read(), the way another program would store it while the console runs.
        QVERIFY(JSetRegistryString(ZenqConsoleRegistryKey, name, storedElsewhere));
        settings.write(); // not told: the value is still kept
        QCOMPARE(JGetRegistryString(ZenqConsoleRegistryKey, name), storedElsewhere);
        QCOMPARE(stored(QStringLiteral("TraceStayOnTop")), 0);
        QCOMPARE(stored(QStringLiteral("Panel2")), 99);

        // Exactly the one name stored from outside is reported, and its value is taken into the
        // settings, as now() then shows.
        QCOMPARE(settings.takeValuesStoredElsewhere(), QStringList { name });
        // Renders the setting called name as text: a check as "0" or "1", TraceMaxDisplayLines as
        // its number, and anything else as the configuration set.
        const auto now = [&settings, &name] {
            for (Check check : ConsoleSettings::checks)
                if (ConsoleSettings::storedName(check) == name)
                    return QString::number(int(settings.isChecked(check)));
            return name == QLatin1String("TraceMaxDisplayLines") ? QString::number(settings.maxDisplayLines())
                                                                 : settings.configurationSet();
        };
        QCOMPARE(now(), readBack);
        QVERIFY2(settings.takeValuesStoredElsewhere().isEmpty(), "taken once");
        // Taking values from elsewhere leaves the console's own StayOnTop change in place.
        QVERIFY(!settings.isChecked(Check::StayOnTop));
        settings.write();
        // Even after the value is taken, a further write() leaves the outside value untouched.
        QCOMPARE(JGetRegistryString(ZenqConsoleRegistryKey, name), storedElsewhere);
    }

    // Storing each listed defaultText after read() must count as no change, so every defaultText
    // equals what a missing value reads as.
    void listedDefaultsAreWhatAMissingValueReadsAs()
    {
        ConsoleNotifier notifier;
        ConsoleSettings settings(notifier);
        settings.read();
        for (const ConsoleSettings::StoredValue &value : ConsoleSettings::storedValues())
            QVERIFY(JSetRegistryString(ZenqConsoleRegistryKey, value.name, value.defaultText));
        QVERIFY2(settings.takeValuesStoredElsewhere().isEmpty(), "storing every default changes nothing");
    }

    // WithDate is present as 0 and gets switched on, WithModuleName is present as 1 and gets
    // switched off, and WithThreadID is absent and gets added.
    void traceSettingIsWrittenAndBroadcast_data()
    {
        QTest::addColumn<TraceSetting>("setting");
        QTest::addColumn<bool>("on");
        QTest::newRow("present, switched on") << TraceSetting::WithDate << true;
        QTest::newRow("present, switched off") << TraceSetting::WithModuleName << false;
        QTest::newRow("missing, added") << TraceSetting::WithThreadID << true;
    }
    void traceSettingIsWrittenAndBroadcast()
    {
        QFETCH(TraceSetting, setting);
        QFETCH(bool, on);
        // Created first, so a console-class window is open when the broadcast goes out.
        Receiver consoles;
        ConsoleNotifier notifier;
        ConsoleSettings settings(notifier);
        QString error;
        QVERIFY2(settings.setTraceSetting(setting, on, &error), qPrintable(error));
        QCOMPARE(storedSetting(ConsoleSettings::element(setting)), on ? QStringLiteral("1") : QStringLiteral("0"));
        QCOMPARE(ConsoleSettings::traceSetting(setting), on);
        // The configuration file is expected to be stored encrypted after the write.
        QCOMPARE(JGetTypeOfXMLFile(applicationsConfiguration()), int(ZenqXMLFileEncrypted));
        // The write marks the notifier so that the file change it makes itself is ignored once.
        QVERIFY2(notifier.ignoreNextChange(), "the console's own write starts no cache clearing");
        // Spins the event loop until exactly one message, SomeGlobalSettingsOnly, has reached the
        // console window.
        QTRY_COMPARE(consoles.received, QStringList { someGlobalSettingsOnly });
    }

    void traceSettingThatCannotBeWrittenSaysSoAndTellsNoOne()
    {
        // The configuration file is replaced by a directory of the same name, so writing the
        // setting has to fail.
        QVERIFY(QFile::remove(applicationsConfiguration()));
        QVERIFY(JMakeDir(applicationsConfiguration())); // a folder where the file belongs
        Receiver consoles;
        ConsoleNotifier notifier;
        ConsoleSettings settings(notifier);
        QString error;
        QVERIFY(!settings.setTraceSetting(TraceSetting::WithDate, true, &error));
        QVERIFY2(error.startsWith(QStringLiteral("The setting TraceSettingsWithDate could not be written to ")
                                  + applicationsConfiguration()),
                 qPrintable(error));
        // On failure the notifier is not marked, no progress text is shown and, after pending
        // events run, no broadcast has arrived.
        QVERIFY(!notifier.ignoreNextChange());
        QVERIFY((*ui)->progressTexts.isEmpty());
        QCoreApplication::processEvents();
        QVERIFY(consoles.received.isEmpty());
        // The list is empty on success, as traceSettingDefaultsAreWritten shows, and here holds
        // one entry for each trace setting because none can be written.
        QCOMPARE(settings.restoreTraceSettingDefaults().size(), ConsoleSettings::traceSettingCount);
        // Removes the folder so that the next init can write the configuration file again.
        QVERIFY(QDir(applicationsConfiguration()).removeRecursively());
    }

    void traceSettingDefaultsAreWritten()
    {
        ConsoleNotifier notifier;
        ConsoleSettings settings(notifier);
        QVERIFY(settings.restoreTraceSettingDefaults().isEmpty());
        // Indexed by each TraceSetting's integer value, so these six entries follow the order of
        // the enumerators.
        const QStringList expected { "1", "1", "0", "0", "1", "1" };
        for (TraceSetting setting : ConsoleSettings::traceSettings)
            QCOMPARE(storedSetting(ConsoleSettings::element(setting)), expected.at(static_cast<int>(setting)));
    }
};

ZENQ_TEST_CLASS(ConsoleSettingsTest);
#include "ConsoleSettingsTest.moc"
