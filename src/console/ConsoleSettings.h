#pragma once
// The console's settings: its check options, the memory panel's height and the configuration set in use,
// kept under the console's registry key, and the framework trace settings it changes for every framework
// program (written to the applications configuration, then broadcast). The window only shows them.
// UI thread only.
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <array>

class ConsoleNotifier;

// Tells a running console that its settings changed in the settings file (by `zenq settings set` or
// `zenq config`): it takes the values stored since it read them, at once.
inline const QString ZenqConsoleSettingsChangedMessage = QStringLiteral("ZenqConsoleSettingsChanged");

class ConsoleSettings
{
public:
    // The check options, in the order they are read and written.
    enum class Check {
        TraceOn,
        WordWrap,
        MonoSpacedFont,
        StayOnTop,
        Escape,
        IgnoreEmptyLines,
        ShortenLinesGreater1024,
        ExecTimeAsDifference,
        ShowMemoryConsumption,
        NormalTraceMemoryInfo,
        IncludingSubDirs,
    };
    static constexpr int checkCount = 11;
    static constexpr Check checks[checkCount] = {
        Check::TraceOn,
        Check::WordWrap,
        Check::MonoSpacedFont,
        Check::StayOnTop,
        Check::Escape,
        Check::IgnoreEmptyLines,
        Check::ShortenLinesGreater1024,
        Check::ExecTimeAsDifference,
        Check::ShowMemoryConsumption,
        Check::NormalTraceMemoryInfo,
        Check::IncludingSubDirs,
    };

    // The framework trace settings the console shows as With-items.
    enum class TraceSetting { WithModuleName, WithProcessID, WithThreadID, WithTime, WithDate, WithIndentation };
    static constexpr int traceSettingCount = 6;
    static constexpr TraceSetting traceSettings[traceSettingCount] = {
        TraceSetting::WithModuleName, TraceSetting::WithProcessID, TraceSetting::WithThreadID,
        TraceSetting::WithTime,       TraceSetting::WithDate,      TraceSetting::WithIndentation,
    };

    static constexpr int defaultPanelHeight = 164;

    explicit ConsoleSettings(ConsoleNotifier &notifier);

    // The name a check option is stored under ("TraceOn", "MENUEscape", ...).
    static QString storedName(Check check);
    // The values read() and write() keep under the console's key, what each takes (a flag 0 or 1, a
    // whole number, or any text) and the value a missing one reads as. Scripts that change them are
    // checked against this.
    enum class ValueKind { Flag, Number, Text };
    struct StoredValue
    {
        QString name;
        ValueKind kind;
        QString defaultText;
    };
    static QList<StoredValue> storedValues();
    // Whether `value` is one the console reads for the stored value `name`; false with the reason.
    [[nodiscard]] static bool checkStoredValue(const QString &name, const QString &value, QString *error);

    // Only a stored 1 checks; a missing value takes its default.
    void read();
    // Stores only the values changed here since they were read or stored, so a value another program
    // stored meanwhile survives unless this console changed it too.
    void write();
    // Takes the values another program stored since they were read or stored here (the latest change
    // wins over one not yet written); their names, in the order of storedValues().
    QStringList takeValuesStoredElsewhere();

    bool isChecked(Check check) const { return m_values.checked[index(check)]; }
    void setChecked(Check check, bool checked) { m_values.checked[index(check)] = checked; }
    // For a value that other programs read while the console runs.
    void setCheckedAndStore(Check check, bool checked);
    int panelHeight() const { return m_values.panelHeight; }
    void setPanelHeight(int height) { m_values.panelHeight = height; }
    // Lines the trace display keeps at most, the oldest going first; 0 keeps all. Stored as
    // "TraceMaxDisplayLines"; a missing or negative value reads as 0.
    int maxDisplayLines() const { return m_values.maxDisplayLines; }
    void setMaxDisplayLines(int lines) { m_values.maxDisplayLines = std::max(0, lines); }
    void setMaxDisplayLinesAndStore(int lines);
    // The trace display's highlight rules as HighlightRules::toText() gives them, stored as
    // "TraceHighlightRules"; empty: none.
    const QString &highlightRules() const { return m_values.highlightRules; }
    void setHighlightRulesAndStore(const QString &rules);
    // Forwarding of shown lines to syslog: on only when "TraceSyslogForward" is stored as 1; the address
    // (see SyslogAddress) stored as "TraceSyslogAddress", SyslogAddress::defaultText when missing or empty.
    // Each is stored when set; "Default settings" leaves them alone.
    bool syslogForward() const { return m_values.syslogForward; }
    void setSyslogForwardAndStore(bool on);
    const QString &syslogAddress() const { return m_values.syslogAddress; }
    void setSyslogAddressAndStore(const QString &address);
    // Whether Alt+Q, Alt+W, Alt+Y and Alt+U are grabbed for the whole desktop: on only when
    // "TraceGlobalHotKeys" is stored as 1. Stored when set; "Default settings" leaves it alone.
    bool globalHotKeys() const { return m_values.globalHotKeys; }
    void setGlobalHotKeysAndStore(bool on);
    // Points the trace display's font is zoomed by (see TraceView::setZoom), stored as "TraceZoom" when set;
    // missing: 0. "Default settings" leaves it alone.
    int traceZoom() const { return m_values.traceZoom; }
    void setTraceZoomAndStore(int points);
    const QString &configurationSet() const { return m_values.configurationSet; }
    void setConfigurationSet(const QString &name) { m_values.configurationSet = name; }

    // "Default settings" for the check options; they differ from the read defaults ("Execution-Time as
    // difference" goes off). The memory panel's choice is stored at once, the others at the next write.
    void restoreDefaults();
    // What "Default settings" gives a check option and a framework trace setting.
    static bool restoredDefault(Check check);
    static bool restoredDefault(TraceSetting setting);

    // The element of the applications configuration ("TraceSettingsWithDate", ...).
    static QString element(TraceSetting setting);
    // The framework's current value.
    static bool traceSetting(TraceSetting setting);
    // Writes the element as "1" or "0" (adding it when missing) and tells every framework program. On
    // failure nothing is broadcast and `error` gets the message for the user.
    [[nodiscard]] bool setTraceSetting(TraceSetting setting, bool on, QString *error);
    // The framework's default trace settings, each written and broadcast; the messages of those that failed.
    QStringList restoreTraceSettingDefaults();

private:
    static constexpr int index(Check check) { return static_cast<int>(check); }

    // Every stored value; a missing one reads as in defaults().
    struct Values
    {
        std::array<bool, checkCount> checked {};
        int panelHeight = defaultPanelHeight;
        QString configurationSet;
        int maxDisplayLines = 0;
        QString highlightRules;
        bool syslogForward = false;
        QString syslogAddress;
        bool globalHotKeys = false;
        int traceZoom = 0;
    };
    static Values defaults();
    static Values readStored();
    // Calls visit(name, value of each set...) for every stored value, in the order of storedValues().
    template <typename Visit, typename... Sets>
    static void forEachValue(Visit &&visit, Sets &...sets);
    // Stores one value at once; it then counts as read.
    template <typename T>
    void storeNow(const QString &name, T Values::*member);

    ConsoleNotifier &m_notifier;
    Values m_values;
    Values m_asRead; // as read or last stored: write() stores what differs
};
