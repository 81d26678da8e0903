/*
 * Keeps the console's settings in two Values copies: m_values, the current values, and m_asRead,
 * the values last read or stored. forEachValue visits every stored value in one fixed order across
 * any number of such copies. write() and takeValuesStoredElsewhere() use it to compare the copies
 * value by value, so only real differences move between the console and the registry. Check
 * options and trace settings are described by tables indexed by their enums. Trace settings go to
 * the applications configuration file instead of the registry and are then broadcast through
 * ConsoleNotifier, whose ignore flag keeps the console's own write from starting a second
 * broadcast.
 */
#include "ConsoleSettings.h"

#include "ConsoleNotifier.h"
#include "SyslogAddress.h"
#include "TraceOptions.h"
#include "framework/ZenqConfig.h"
#include "framework/ZenqCrypt.h"
#include "framework/ZenqFiles.h"
#include "framework/ZenqPaths.h"
#include "framework/ZenqRegistry.h"
#include "framework/ZenqXmlFile.h"

namespace {

// readDefault is what read() gives a missing value; restoredDefault is what "Default settings"
// gives. They differ for ExecTimeAsDifference: true when missing, false after restoring.
struct CheckInfo
{
    const char *storedName;
    bool readDefault;
    bool restoredDefault;
};
// Indexed by ConsoleSettings::Check.
constexpr CheckInfo checkInfos[] = {
    { "TraceOn", true, true },
    { "TraceWordWrap", false, false },
    { "TraceMonoSpacedFont", true, true },
    { "TraceStayOnTop", true, true },
    { "MENUEscape", true, true },
    { "MENUIgnoreEmptyLines", true, true },
    { "MENUShortenLinesGreater1024", true, true },
    { "MENUExecTimeAsDifference", true, false },
    { "MENUShowMemoryConsumption", true, true },
    { "MENUNormalTraceMemoryInfo", false, false },
    { "MENUIncludingSubDirs", false, false },
};
// The rows must follow the enum's order; a Check added without a row stops the build here.
static_assert(std::size(checkInfos) == ConsoleSettings::checkCount);

struct TraceSettingInfo
{
    const char *element;
    // Reads the framework's live value; nothing is cached here.
    bool (*current)();
    bool restoredDefault;
};
// Indexed by ConsoleSettings::TraceSetting.
constexpr TraceSettingInfo traceSettingInfos[] = {
    { "TraceSettingsWithModuleName", ZenqTraceSettingsWithModuleName, true },
    { "TraceSettingsWithProcessID", ZenqTraceSettingsWithProcessID, true },
    { "TraceSettingsWithThreadID", ZenqTraceSettingsWithThreadID, false },
    { "TraceSettingsWithTime", ZenqTraceSettingsWithTime, false },
    { "TraceSettingsWithDate", ZenqTraceSettingsWithDate, true },
    { "TraceSettingsWithIndentation", ZenqTraceSettingsWithIndentation, true },
};
static_assert(std::size(traceSettingInfos) == ConsoleSettings::traceSettingCount);

const CheckInfo &info(ConsoleSettings::Check check)
{
    return checkInfos[static_cast<int>(check)];
}

const TraceSettingInfo &info(ConsoleSettings::TraceSetting setting)
{
    return traceSettingInfos[static_cast<int>(setting)];
}

const QString panelHeightName = QStringLiteral("Panel2");
const QString configurationSetName = QStringLiteral("TraceConfigurationActual");
const QString maxDisplayLinesName = QStringLiteral("TraceMaxDisplayLines");
const QString highlightRulesName = QStringLiteral("TraceHighlightRules");
const QString syslogForwardName = QStringLiteral("TraceSyslogForward");
const QString syslogAddressName = QStringLiteral("TraceSyslogAddress");
const QString globalHotKeysName = QStringLiteral("TraceGlobalHotKeys");
const QString traceZoomName = QStringLiteral("TraceZoom");

QString applicationsConfigurationFile()
{
    return JMakeFileName(ZenqGetApplicationsBinDir(), QStringLiteral("ZenqApplications.Zenqc"));
}

// Flags go to the registry as 1 or 0, the same text a Flag takes in checkStoredValue.
void store(const QString &name, bool value)
{
    JSetRegistryInt(ZenqConsoleRegistryKey, name, value ? 1 : 0);
}

void store(const QString &name, int value)
{
    JSetRegistryInt(ZenqConsoleRegistryKey, name, value);
}

void store(const QString &name, const QString &value)
{
    JRememberRegistryString(ZenqConsoleRegistryKey, name, value);
}

// Gives a value's text as storedValues() lists it; a flag becomes "1" or "0".
QString text(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

QString text(int value)
{
    return QString::number(value);
}

QString text(const QString &value)
{
    return value;
}

// The overload is chosen by the visited member's type, so each bool member is listed as a Flag and
// each int as a Number.
ConsoleSettings::ValueKind kindOf(bool)
{
    return ConsoleSettings::ValueKind::Flag;
}

ConsoleSettings::ValueKind kindOf(int)
{
    return ConsoleSettings::ValueKind::Number;
}

ConsoleSettings::ValueKind kindOf(const QString &)
{
    return ConsoleSettings::ValueKind::Text;
}

} // namespace

// m_asRead is copied from m_values, which is declared before it and so is already set. Until
// read() both hold the defaults, so write() stores nothing.
ConsoleSettings::ConsoleSettings(ConsoleNotifier &notifier)
    : m_notifier(notifier), m_values(defaults()), m_asRead(m_values)
{}

template <typename Visit, typename... Sets>
void ConsoleSettings::forEachValue(Visit &&visit, Sets &...sets)
{
    // Each set contributes one argument per call: write() passing m_values and m_asRead gives
    // visit(name, m_values.x, m_asRead.x).
    for (Check check : checks)
        visit(storedName(check), sets.checked[index(check)]...);
    visit(panelHeightName, sets.panelHeight...);
    visit(configurationSetName, sets.configurationSet...);
    visit(maxDisplayLinesName, sets.maxDisplayLines...);
    visit(highlightRulesName, sets.highlightRules...);
    visit(syslogForwardName, sets.syslogForward...);
    visit(syslogAddressName, sets.syslogAddress...);
    visit(globalHotKeysName, sets.globalHotKeys...);
    visit(traceZoomName, sets.traceZoom...);
}

// Only the checks and the syslog address get set here; the rest keep their member initialisers
// (panel height 164, 0, false or empty).
ConsoleSettings::Values ConsoleSettings::defaults()
{
    Values values;
    for (Check check : checks)
        values.checked[index(check)] = info(check).readDefault;
    values.syslogAddress = SyslogAddress::defaultText;
    return values;
}

QString ConsoleSettings::storedName(Check check)
{
    return QLatin1String(info(check).storedName);
}

QList<ConsoleSettings::StoredValue> ConsoleSettings::storedValues()
{
    QList<StoredValue> values;
    const Values defaultValues = defaults();
    // Only the defaults are visited: 11 checks plus 8 other values, 19 entries in all.
    forEachValue(
        [&values](const QString &name, const auto &value) {
            values.append({ name, kindOf(value), text(value) });
        },
        defaultValues);
    return values;
}

bool ConsoleSettings::checkStoredValue(const QString &name, const QString &value, QString *error)
{
    // The name must match exactly, case included.
    const QList<StoredValue> values = storedValues();
    const auto found =
        std::find_if(values.begin(), values.end(), [&name](const StoredValue &known) { return known.name == name; });
    const auto refuse = [error](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (found == values.end())
        return refuse(QStringLiteral("the console has no setting named '%1'").arg(name));
    bool number = false;
    value.toInt(&number);
    // A Flag takes only the exact texts "0" and "1"; "01" or " 1" are refused. A Number takes
    // anything toInt accepts, so "-5" passes and is later read as 0.
    if (found->kind == ValueKind::Flag && value != QLatin1String("0") && value != QLatin1String("1"))
        return refuse(QStringLiteral("%1 takes 0 or 1, not '%2'").arg(name, value));
    if (found->kind == ValueKind::Number && !number)
        return refuse(QStringLiteral("%1 takes a whole number, not '%2'").arg(name, value));
    QString addressError;
    // Only the syslog address is checked as text; an empty one passes because reading falls back
    // to the default.
    if (name == syslogAddressName && !value.isEmpty() && !SyslogAddress::parse(value, nullptr, &addressError))
        return refuse(QStringLiteral("%1: %2").arg(name, addressError));
    return true;
}

ConsoleSettings::Values ConsoleSettings::readStored()
{
    const Values defaultValues = defaults();
    Values values;
    values.panelHeight = JGetRegistryInt(ZenqConsoleRegistryKey, panelHeightName, defaultValues.panelHeight);
    for (Check check : checks)
        values.checked[index(check)] = ZenqReadCheckOption(storedName(check), defaultValues.checked[index(check)]);
    values.configurationSet = JGetRegistryString(ZenqConsoleRegistryKey, configurationSetName);
    // A stored negative count, such as -3, reads as 0, which keeps every line.
    values.maxDisplayLines = std::max(0, JGetRegistryInt(ZenqConsoleRegistryKey, maxDisplayLinesName, 0));
    values.highlightRules = JGetRegistryString(ZenqConsoleRegistryKey, highlightRulesName);
    values.syslogForward = ZenqReadCheckOption(syslogForwardName, defaultValues.syslogForward);
    values.syslogAddress = JGetRegistryString(ZenqConsoleRegistryKey, syslogAddressName);
    // A stored empty address and a missing one both give the default text.
    if (values.syslogAddress.isEmpty())
        values.syslogAddress = defaultValues.syslogAddress;
    // Off unless chosen: a desktop-wide grab takes Alt+Q, Alt+W, Alt+Y and Alt+U from every other program.
    values.globalHotKeys = ZenqReadCheckOption(globalHotKeysName, defaultValues.globalHotKeys);
    values.traceZoom = JGetRegistryInt(ZenqConsoleRegistryKey, traceZoomName, defaultValues.traceZoom);
    return values;
}

void ConsoleSettings::read()
{
    // Both copies become equal, so nothing counts as changed until the next setter.
    m_values = readStored();
    m_asRead = m_values;
}

void ConsoleSettings::write()
{
    // If the user toggled word wrap while another program stored a new zoom, only word wrap is
    // written, and the other program's zoom stays in the registry.
    forEachValue(
        [](const QString &name, const auto &now, auto &asRead) {
            if (now == asRead)
                return;
            store(name, now);
            asRead = now;
        },
        m_values, m_asRead);
}

QStringList ConsoleSettings::takeValuesStoredElsewhere()
{
    QStringList changed;
    const Values stored = readStored();
    forEachValue(
        [&changed](const QString &name, auto &now, auto &asRead, const auto &storedValue) {
            // A value stored elsewhere is taken only if it differs from m_asRead, and then it
            // overwrites any unwritten local change. If it equals m_asRead, a local change is kept
            // for the next write().
            if (storedValue == asRead)
                return;
            now = storedValue;
            asRead = storedValue;
            changed << name;
        },
        m_values, m_asRead, stored);
    return changed;
}

template <typename T>
void ConsoleSettings::storeNow(const QString &name, T Values::*member)
{
    // Syncing m_asRead keeps the next write() from storing this value again.
    store(name, m_values.*member);
    m_asRead.*member = m_values.*member;
}

void ConsoleSettings::setHighlightRulesAndStore(const QString &rules)
{
    m_values.highlightRules = rules;
    storeNow(highlightRulesName, &Values::highlightRules);
}

void ConsoleSettings::setMaxDisplayLinesAndStore(int lines)
{
    // The clamp happens before storing, so -5 is stored as 0.
    setMaxDisplayLines(lines);
    storeNow(maxDisplayLinesName, &Values::maxDisplayLines);
}

void ConsoleSettings::setSyslogForwardAndStore(bool on)
{
    m_values.syslogForward = on;
    storeNow(syslogForwardName, &Values::syslogForward);
}

void ConsoleSettings::setSyslogAddressAndStore(const QString &address)
{
    // An empty address is stored as the default text, never as empty.
    m_values.syslogAddress = address.isEmpty() ? SyslogAddress::defaultText : address;
    storeNow(syslogAddressName, &Values::syslogAddress);
}

void ConsoleSettings::setGlobalHotKeysAndStore(bool on)
{
    m_values.globalHotKeys = on;
    storeNow(globalHotKeysName, &Values::globalHotKeys);
}

void ConsoleSettings::setTraceZoomAndStore(int points)
{
    m_values.traceZoom = points;
    storeNow(traceZoomName, &Values::traceZoom);
}

void ConsoleSettings::setCheckedAndStore(Check check, bool checked)
{
    setChecked(check, checked);
    store(storedName(check), checked);
    // Only this check's row in m_asRead is updated; other pending checks still go out at the next
    // write().
    m_asRead.checked[index(check)] = checked;
}

void ConsoleSettings::restoreDefaults()
{
    // These changes touch only m_values; they reach the registry at the next write(), because they
    // now differ from m_asRead.
    for (Check check : checks)
        setChecked(check, info(check).restoredDefault);
    // ShowMemoryConsumption was set just above as well; this second call also stores it at once.
    setCheckedAndStore(Check::ShowMemoryConsumption, info(Check::ShowMemoryConsumption).restoredDefault);
}

bool ConsoleSettings::restoredDefault(Check check)
{
    return info(check).restoredDefault;
}

bool ConsoleSettings::restoredDefault(TraceSetting setting)
{
    return info(setting).restoredDefault;
}

QString ConsoleSettings::element(TraceSetting setting)
{
    return QLatin1String(info(setting).element);
}

bool ConsoleSettings::traceSetting(TraceSetting setting)
{
    return info(setting).current();
}

bool ConsoleSettings::setTraceSetting(TraceSetting setting, bool on, QString *error)
{
    const QString elementName = element(setting);
    // Only an element the notifier knows as a trace setting sets the ignore flag before the write
    // and is broadcast after it.
    const bool traceSetting = ConsoleNotifier::IsTraceSetting(elementName);
    if (traceSetting)
        m_notifier.setIgnoreNextChange(true); // our own write must not start an automatic cache clearing
    const QString value = on ? QStringLiteral("1") : QStringLiteral("0");
    const QString file = applicationsConfigurationFile();
    bool missing = false;
    QString writeError;
    bool written = JChangeXMLFileEx(file, ZenqStandardCryptKey(), ZenqStandardSecurityLevel(), elementName, value,
                                    &missing, &writeError);
    // For a missing element, the closing "</Zenq>" is replaced by the new element line plus the
    // closing tag. Turning WithDate on adds "   <TraceSettingsWithDate Value="1"/>" just before
    // "</Zenq>".
    if (written && missing) {
        const QString added = QStringLiteral("   <%1 Value=\"%2\"/>\r\n</Zenq>").arg(elementName, value);
        written =
            JChangeXMLFile(file, ZenqStandardCryptKey(), ZenqStandardSecurityLevel(), { QStringLiteral("</Zenq>") },
                           { added }, ZenqTextChangeOption::KeepFileType, &writeError);
    }
    if (!written) {
        // Clearing the flag lets the next real directory change start its broadcast as usual.
        m_notifier.setIgnoreNextChange(false);
        if (error)
            *error =
                QStringLiteral("The setting %1 could not be written to %2:\r\n%3").arg(elementName, file, writeError);
        return false;
    }
    if (traceSetting)
        m_notifier.fullNotify(QStringLiteral("WM_ZenqApplicationParameterChanged_SomeGlobalSettingsOnly"));
    return true;
}

QStringList ConsoleSettings::restoreTraceSettingDefaults()
{
    QStringList problems;
    // A failure does not stop the loop; each setting is written and broadcast on its own, so up to
    // six broadcasts go out.
    for (TraceSetting setting : traceSettings) {
        QString error;
        if (!setTraceSetting(setting, info(setting).restoredDefault, &error))
            problems << error;
    }
    return problems;
}
