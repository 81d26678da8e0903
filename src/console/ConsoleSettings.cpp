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
static_assert(std::size(checkInfos) == ConsoleSettings::checkCount);

struct TraceSettingInfo
{
    const char *element;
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

} // namespace

ConsoleSettings::ConsoleSettings(ConsoleNotifier &notifier)
    : m_notifier(notifier)
    , m_syslogAddress(SyslogAddress::defaultText)
{
    for (Check check : checks)
        setChecked(check, info(check).readDefault);
}

QString ConsoleSettings::storedName(Check check)
{
    return QLatin1String(info(check).storedName);
}

QList<ConsoleSettings::StoredValue> ConsoleSettings::storedValues()
{
    QList<StoredValue> values;
    for (Check check : checks)
        values.append({ storedName(check), ValueKind::Flag });
    values.append({ panelHeightName, ValueKind::Number });
    values.append({ configurationSetName, ValueKind::Text });
    values.append({ maxDisplayLinesName, ValueKind::Number });
    values.append({ highlightRulesName, ValueKind::Text });
    values.append({ syslogForwardName, ValueKind::Flag });
    values.append({ syslogAddressName, ValueKind::Text });
    values.append({ globalHotKeysName, ValueKind::Flag });
    values.append({ traceZoomName, ValueKind::Number });
    return values;
}

bool ConsoleSettings::checkStoredValue(const QString &name, const QString &value, QString *error)
{
    const QList<StoredValue> values = storedValues();
    const auto found = std::find_if(values.begin(), values.end(), [&name](const StoredValue &known) { return known.name == name; });
    const auto refuse = [error](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (found == values.end())
        return refuse(QStringLiteral("the console has no setting named '%1'").arg(name));
    bool number = false;
    value.toInt(&number);
    if (found->kind == ValueKind::Flag && value != QLatin1String("0") && value != QLatin1String("1"))
        return refuse(QStringLiteral("%1 takes 0 or 1, not '%2'").arg(name, value));
    if (found->kind == ValueKind::Number && !number)
        return refuse(QStringLiteral("%1 takes a whole number, not '%2'").arg(name, value));
    QString addressError;
    if (name == syslogAddressName && !value.isEmpty() && !SyslogAddress::parse(value, nullptr, &addressError))
        return refuse(QStringLiteral("%1: %2").arg(name, addressError));
    return true;
}

void ConsoleSettings::read()
{
    m_panelHeight = JGetRegistryInt(ZenqConsoleRegistryKey, panelHeightName, defaultPanelHeight);
    for (Check check : checks)
        setChecked(check, ZenqReadCheckOption(storedName(check), info(check).readDefault));
    m_configurationSet = JGetRegistryString(ZenqConsoleRegistryKey, configurationSetName);
    setMaxDisplayLines(JGetRegistryInt(ZenqConsoleRegistryKey, maxDisplayLinesName, 0));
    m_highlightRules = JGetRegistryString(ZenqConsoleRegistryKey, highlightRulesName);
    m_syslogForward = ZenqReadCheckOption(syslogForwardName, false);
    m_syslogAddress = JGetRegistryString(ZenqConsoleRegistryKey, syslogAddressName);
    if (m_syslogAddress.isEmpty())
        m_syslogAddress = SyslogAddress::defaultText;
    // Only a stored 0 turns the grab off: a console that grabbed before keeps doing so.
    m_globalHotKeys = JGetRegistryInt(ZenqConsoleRegistryKey, globalHotKeysName, 1) != 0;
    m_traceZoom = JGetRegistryInt(ZenqConsoleRegistryKey, traceZoomName, 0);
}

void ConsoleSettings::write() const
{
    JSetRegistryInt(ZenqConsoleRegistryKey, panelHeightName, m_panelHeight);
    for (Check check : checks)
        JSetRegistryInt(ZenqConsoleRegistryKey, storedName(check), isChecked(check) ? 1 : 0);
    JSetRegistryString(ZenqConsoleRegistryKey, configurationSetName, m_configurationSet);
    JSetRegistryInt(ZenqConsoleRegistryKey, maxDisplayLinesName, m_maxDisplayLines);
}

void ConsoleSettings::setHighlightRulesAndStore(const QString &rules)
{
    m_highlightRules = rules;
    JSetRegistryString(ZenqConsoleRegistryKey, highlightRulesName, m_highlightRules);
}

void ConsoleSettings::setMaxDisplayLinesAndStore(int lines)
{
    setMaxDisplayLines(lines);
    JSetRegistryInt(ZenqConsoleRegistryKey, maxDisplayLinesName, m_maxDisplayLines);
}

void ConsoleSettings::setSyslogForwardAndStore(bool on)
{
    m_syslogForward = on;
    JSetRegistryInt(ZenqConsoleRegistryKey, syslogForwardName, on ? 1 : 0);
}

void ConsoleSettings::setSyslogAddressAndStore(const QString &address)
{
    m_syslogAddress = address.isEmpty() ? SyslogAddress::defaultText : address;
    JSetRegistryString(ZenqConsoleRegistryKey, syslogAddressName, m_syslogAddress);
}

void ConsoleSettings::setGlobalHotKeysAndStore(bool on)
{
    m_globalHotKeys = on;
    JSetRegistryInt(ZenqConsoleRegistryKey, globalHotKeysName, on ? 1 : 0);
}

void ConsoleSettings::setTraceZoomAndStore(int points)
{
    m_traceZoom = points;
    JSetRegistryInt(ZenqConsoleRegistryKey, traceZoomName, m_traceZoom);
}

void ConsoleSettings::setCheckedAndStore(Check check, bool checked)
{
    setChecked(check, checked);
    JSetRegistryInt(ZenqConsoleRegistryKey, storedName(check), checked ? 1 : 0);
}

void ConsoleSettings::restoreDefaults()
{
    for (Check check : checks)
        setChecked(check, info(check).restoredDefault);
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
    const bool traceSetting = ConsoleNotifier::IsTraceSetting(elementName);
    if (traceSetting)
        m_notifier.setIgnoreNextChange(true); // our own write must not start an automatic cache clearing
    const QString value = on ? QStringLiteral("1") : QStringLiteral("0");
    const QString file = applicationsConfigurationFile();
    bool missing = false;
    QString writeError;
    bool written = JChangeXMLFileEx(file, ZenqStandardCryptKey(), ZenqStandardSecurityLevel(), elementName, value,
                                    &missing, &writeError);
    if (written && missing) {
        const QString added = QStringLiteral("   <%1 Value=\"%2\"/>\r\n</Zenq>").arg(elementName, value);
        written = JChangeXMLFile(file, ZenqStandardCryptKey(), ZenqStandardSecurityLevel(), { QStringLiteral("</Zenq>") },
                                 { added }, ZenqTextChangeOption::KeepFileType, &writeError);
    }
    if (!written) {
        m_notifier.setIgnoreNextChange(false);
        if (error)
            *error = QStringLiteral("The setting %1 could not be written to %2:\r\n%3").arg(elementName, file, writeError);
        return false;
    }
    if (traceSetting)
        m_notifier.fullNotify(QStringLiteral("WM_ZenqApplicationParameterChanged_SomeGlobalSettingsOnly"));
    return true;
}

QStringList ConsoleSettings::restoreTraceSettingDefaults()
{
    QStringList problems;
    for (TraceSetting setting : traceSettings) {
        QString error;
        if (!setTraceSetting(setting, info(setting).restoredDefault, &error))
            problems << error;
    }
    return problems;
}
