#pragma once
// The console's main window: menus, the check marks of the console's settings, the trace display and the memory panel
// around the trace console's logic. GUI thread only.
#include "console/ConsoleMessageIntake.h"
#include "console/ConsoleSettings.h"
#include "console/TraceDisplay.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <array>
#include <functional>
#include <memory>

class QAction;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QSplitter;
class QSystemTrayIcon;
class ConsoleNotifier;
class ConsoleStatusBar;
class KeyboardShortcutsDialog;
class ZenqConfigurationSets;
enum class ZenqBulkCommand;
class TraceConsole;
class ZenqOptionMenus;
struct OptionMenuItem;
class ZenqToolsMenu;
struct TraceOptions;
class TraceView;
namespace platform {
class GlobalHotKeys;
}

class TZenqConsole_MainForm final : public QMainWindow, public TraceProcessorHost, public ConsoleIntakeHost
{
    Q_OBJECT
public:
    static constexpr int designPanelHeight = ConsoleSettings::defaultPanelHeight;
    static constexpr int minimumPanelHeight = 30;

    explicit TZenqConsole_MainForm(QWidget *parent = nullptr);
    ~TZenqConsole_MainForm() override;

    // The caption without the configuration set: system name, " [", version, "] - Console and Tracing".
    static QString baseCaption();

    TraceConsole &console() { return *m_console; }
    TraceView *traceWindow() const { return m_traceWindow; }
    QPlainTextEdit *memoryPanel() const { return m_panel2; }
    // Lines shown, follow state and the last command's result.
    ConsoleStatusBar *consoleStatusBar() const { return m_statusBar; }
    // A menu item by its name ("MENUWordWrap", "MENUWithDate", ...).
    QAction *menuItem(const QString &name) const { return m_items.value(name); }
    bool hiddenByUser() const { return m_hidden; }
    // The console's icon in the desktop's tray (the object exists where there is none; on X11 the icon shows
    // once a tray comes): a click brings the window forward; its menu has "Show" and "Quit".
    QSystemTrayIcon *trayIcon() const { return m_trayIcon; }
    // Shows a hidden window (clearing the hidden state), restores a minimised one, raises and activates it.
    void bringForward();
    ConsoleNotifier &notifier() { return *m_notifier; }
    ConsoleSettings &settings() { return *m_settings; }
    ZenqOptionMenus &optionMenus() { return *m_optionMenus; }

    // Rebuilds "Global Options", "Local Options" and "Framework Options" from the configurations' menu
    // info (with the IIS unload lists and the memory items); a reading error is shown, naming the file.
    void RebuildOptionMenus(bool takeSnapshot);
    // Click handlers of an on/off item and of a value item of the option menus.
    void ToggleOption(QAction *item);
    void ChooseOptionValue(QAction *item);

    // Creates the service manager window (null when it cannot be shown) as a window owned by `owner`, the
    // console, so that it stacks above it. The console records the open window, disables "Service
    // Manager..." while it is open and closes it with the main window.
    using ServiceManagerFactory = std::function<QWidget *(QWidget *owner)>;
    void setServiceManagerFactory(ServiceManagerFactory factory) { m_serviceManagerFactory = std::move(factory); }
    QWidget *serviceManager() const { return m_serviceManager; }

    // The menu commands.
    void MENUServiceManagerClick();
    void MENUClearCacheClick();
    void MENUClearUserDBClick();
    // Unloads the web server's virtual directories and says what happened.
    void MENUUnloadIISClick();
    void AboutClick();
    void MENUClearDisplayClick();
    // A "Crypting" command over the files of a specifier the user enters, with progress and cancel.
    void runBulkCommand(ZenqBulkCommand command);
    void MENUShowTracefileClick();
    // Streams the chosen file into the display with progress and Cancel (what was read stays shown).
    void MENUOpenTracefileClick();
    void saveDisplayedTraceAs();
    void editHighlightRules();
    // A copy too large for the clipboard: asks, naming the size, whether to save the displayed trace instead.
    void offerSaveInsteadOfCopy(qint64 bytes, qsizetype lines);
    // Asks first, naming the trace files (nothing to ask when there are none).
    void MENUDeleteTracefileClick();
    void MENUToggleVisibilityClick();
    // Asks for the number of lines the trace display keeps at most (0: all), stores and applies it.
    void keepAtMostLines();
    // Asks first: the display is cleared and the framework trace settings change for every program.
    void MENUDefaultSettingsClick();
    // The list of the window's keys, beside the window (one list, raised again by a second call).
    void showKeyboardShortcuts();
    // "Forward trace to syslog" and the address it forwards to (asked, checked, stored, applied).
    void setForwardToSyslog(bool on);
    void askSyslogAddress();
    // Starts, moves or stops forwarding as the settings say; a wrong stored address is shown and turns it off.
    void showSyslogResult();
    void applySyslogForwarding();
    // "Global hot keys": stores the choice and grabs the keys desktop-wide or lets them go; the menu
    // shortcuts with the same actions work inside the window either way.
    void setGlobalHotKeys(bool on);
    // Grabs or releases the hot keys as the settings say; a key another program holds stays absent.
    void applyGlobalHotKeys();
    platform::GlobalHotKeys *globalHotKeys() const { return m_hotKeys; }
    // Sets the six With-check marks from the framework's current trace settings.
    void setWithCheckMarks();
    void applyStayOnTop();
    void applyWordWrap();
    void applyMaxDisplayLines();
    void applyHighlightRules();
    void applyTraceFont();
    void applyMemoryPanelVisibility();

    // TraceProcessorHost
    void processPendingMessages() override;
    void armEscapeCheck() override;
    void disarmEscapeCheck() override;
    bool escapePressed() override;
    bool isHiddenByUser() const override { return m_hidden; }
    void restoreFromMinimised() override;
    void showError(const QString &message) override;
    void showTraceProblem(const QString &message) override;
    void memoryTableChanged() override;
    void linesDroppedWhileTraceOff(qint64 count) override;
    // ConsoleIntakeHost
    void parametersChanged() override;
    void globalTraceSettingsChanged() override;
    void showConsoleRequested() override;
    // Applies what `zenq settings set` or `zenq config` stored while the window runs; the window's own
    // changes of other values stay.
    void settingsChangedElsewhere() override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    void buildMenus();
    void buildConsoleMenu(QMenuBar *bar);
    void buildTracingMenu(QMenuBar *bar);
    // The trace display's own commands: the filter, highlight rules, the line limit and the zoom.
    void buildViewMenu(QMenuBar *bar);
    void buildToolsMenu(QMenuBar *bar);
    void buildCryptingMenu(QMenu *tools);
    // The Tracing menu's areas: display and processing options, the framework's With-items, memory.
    void addDisplayItems(QMenu *tracing);
    void addZoomItems(QMenu *view);
    void addWithItems(QMenu *tracing);
    void addMemoryItems(QMenu *tracing);
    void buildHelpMenu(QMenuBar *bar);
    void buildAboutItem(QMenuBar *bar);
    void createTrayIcon();
    // Fills the four program submenus of "Tools and Applications" from the installation, once.
    void fillToolsAndApplications();
    void fillOptionMenu(QMenu *menu, const OptionMenuItem &item);
    void updateMemoryItems();
    QAction *addItem(QMenu *menu, const QString &name, const QString &caption, bool checkable = false,
                     const QKeySequence &shortcut = {});
    // An item whose key works while the console window is active (not in the windows it opens).
    QAction *addWindowItem(QMenu *menu, const QString &name, const QString &caption, const QKeySequence &shortcut);
    // A check item that shows a console setting; a click or a programmatic check changes the setting first.
    QAction *addCheckItem(QMenu *menu, ConsoleSettings::Check check, const QString &name, const QString &caption);
    // A check item that also steers trace processing through one field of the console's options.
    QAction *addTraceOptionItem(QMenu *menu, ConsoleSettings::Check check, const char *name, const char *caption,
                                bool TraceOptions::*field);
    QAction *checkItem(ConsoleSettings::Check check) const { return m_checkItems[static_cast<int>(check)]; }
    void showCheckMarks();
    void notYetAvailable(const QString &caption);
    // A Yes/No question before a change that cannot be undone, "No" the default; true for Yes.
    static bool askBeforeChange(const QString &question);
    // The questions of "Delete tracefile" and "Default settings", saying what the command will do.
    QString deleteTracefileQuestion(const QStringList &files) const;
    QString defaultSettingsQuestion() const;
    void readSettings();
    void writeSettings();
    // Without a stored placement: about two thirds of the screen, centred, the memory panel at most a
    // third of the window.
    void placeAtFirstStart();
    void registerHotKeys();
    void hotKeyPressed(int identifier);

    ServiceManagerFactory m_serviceManagerFactory;
    QPointer<QWidget> m_serviceManager;
    QPointer<KeyboardShortcutsDialog> m_shortcutsDialog;
    std::unique_ptr<TraceConsole> m_console;
    std::unique_ptr<ZenqToolsMenu> m_toolsMenu;
    std::unique_ptr<ZenqOptionMenus> m_optionMenus;
    ConsoleNotifier *m_notifier = nullptr;
    std::unique_ptr<ConsoleSettings> m_settings;
    std::array<QAction *, ConsoleSettings::checkCount> m_checkItems {};
    std::array<QAction *, ConsoleSettings::traceSettingCount> m_withItems {};
    std::unique_ptr<ZenqConfigurationSets> m_configurationSets;
    TraceView *m_traceWindow = nullptr;
    QPlainTextEdit *m_panel2 = nullptr;
    QSplitter *m_splitter = nullptr;
    ConsoleStatusBar *m_statusBar = nullptr;
    platform::GlobalHotKeys *m_hotKeys = nullptr;
    QSystemTrayIcon *m_trayIcon = nullptr;
    QHash<QString, QAction *> m_items;
    bool m_hidden = false;
    bool m_shownOnce = false;
    bool m_closed = false;
    bool m_escapeArmed = false;
    bool m_escapePressed = false;
    bool m_altOfHotKey = false; // a grabbed hot key came: its Alt is no lone Alt
    bool m_openingTraceFile = false;
    QElapsedTimer m_sinceEventPump;
};
