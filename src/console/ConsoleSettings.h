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
        Check::TraceOn,          Check::WordWrap,
        Check::MonoSpacedFont,   Check::StayOnTop,
        Check::Escape,           Check::IgnoreEmptyLines,
        Check::ShortenLinesGreater1024, Check::ExecTimeAsDifference,
        Check::ShowMemoryConsumption,   Check::NormalTraceMemoryInfo,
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
    // The values read() and write() keep under the console's key and what each takes: a flag 0 or 1, a
    // whole number, or any text. Scripts that change them are checked against this.
    enum class ValueKind { Flag, Number, Text };
    struct StoredValue
    {
        QString name;
        ValueKind kind;
    };
    static QList<StoredValue> storedValues();
    // Whether `value` is one the console reads for the stored value `name`; false with the reason.
    static bool checkStoredValue(const QString &name, const QString &value, QString *error);

    // Only a stored 1 checks; a missing value takes its default.
    void read();
    void write() const;

    bool isChecked(Check check) const { return m_checked[index(check)]; }
    void setChecked(Check check, bool checked) { m_checked[index(check)] = checked; }
    // For a value that other programs read while the console runs.
    void setCheckedAndStore(Check check, bool checked);
    int panelHeight() const { return m_panelHeight; }
    void setPanelHeight(int height) { m_panelHeight = height; }
    // Lines the trace display keeps at most, the oldest going first; 0 keeps all. Stored as
    // "TraceMaxDisplayLines"; a missing or negative value reads as 0.
    int maxDisplayLines() const { return m_maxDisplayLines; }
    void setMaxDisplayLines(int lines) { m_maxDisplayLines = std::max(0, lines); }
    void setMaxDisplayLinesAndStore(int lines);
    // The trace display's highlight rules as HighlightRules::toText() gives them, stored as
    // "TraceHighlightRules"; empty: none.
    const QString &highlightRules() const { return m_highlightRules; }
    void setHighlightRulesAndStore(const QString &rules);
    // Forwarding of shown lines to syslog: on only when "TraceSyslogForward" is stored as 1; the address
    // (see SyslogAddress) stored as "TraceSyslogAddress", SyslogAddress::defaultText when missing or empty.
    // Each is stored when set; "Default settings" leaves them alone.
    bool syslogForward() const { return m_syslogForward; }
    void setSyslogForwardAndStore(bool on);
    const QString &syslogAddress() const { return m_syslogAddress; }
    void setSyslogAddressAndStore(const QString &address);
    // Whether Alt+Q, Alt+W, Alt+Y and Alt+U are grabbed for the whole desktop: off only when
    // "TraceGlobalHotKeys" is stored as 0. Stored when set; "Default settings" leaves it alone.
    bool globalHotKeys() const { return m_globalHotKeys; }
    void setGlobalHotKeysAndStore(bool on);
    // Points the trace display's font is zoomed by (see TraceView::setZoom), stored as "TraceZoom" when set;
    // missing: 0. "Default settings" leaves it alone.
    int traceZoom() const { return m_traceZoom; }
    void setTraceZoomAndStore(int points);
    const QString &configurationSet() const { return m_configurationSet; }
    void setConfigurationSet(const QString &name) { m_configurationSet = name; }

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
    bool setTraceSetting(TraceSetting setting, bool on, QString *error);
    // The framework's default trace settings, each written and broadcast; the messages of those that failed.
    QStringList restoreTraceSettingDefaults();

private:
    static constexpr int index(Check check) { return static_cast<int>(check); }

    ConsoleNotifier &m_notifier;
    std::array<bool, checkCount> m_checked {};
    int m_panelHeight = defaultPanelHeight;
    int m_maxDisplayLines = 0;
    QString m_configurationSet;
    QString m_highlightRules;
    bool m_syslogForward = false;
    QString m_syslogAddress;
    bool m_globalHotKeys = true;
    int m_traceZoom = 0;
};
