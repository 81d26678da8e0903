/*
 * Builds and runs the console's main window: a splitter with a read-only memory panel above the
 * TraceView, a status bar, menus, a tray icon and optional desktop-wide hot keys. FormCreate needs
 * its order: the TraceConsole, notifier and ConsoleSettings exist before the menus, whose check
 * items write into the settings and the console's TraceOptions, and the menus exist before
 * readSettings sets them. Named actions are kept in m_items by object name, check items also in
 * m_checkItems, With-items in m_withItems. ConsoleSettings holds the values; the apply methods
 * push them into view, console and menus, and settingsChangedElsewhere re-runs them.
 */
#include "ZenqConsole_MainForm.h"

#include "ConsoleStatusBar.h"
#include "HighlightRulesDialog.h"
#include "KeyboardShortcutsDialog.h"
#include "TraceView.h"
#include "console/ConsoleNotifier.h"
#include "console/MemoryTable.h"
#include "console/SyslogAddress.h"
#include "console/SyslogForwarder.h"
#include "console/TerminalText.h"
#include "console/TraceConsole.h"
#include "console/TraceFileReader.h"
#include "dialogs/ProgramIcon.h"
#include "dialogs/ZenqAbout.h"
#include "framework/ZenqConfig.h"
#include "framework/ZenqFiles.h"
#include "framework/ZenqGlobals.h"
#include "framework/ZenqPaths.h"
#include "framework/ZenqRegistry.h"
#include "framework/ZenqTextEncoding.h"
#include "framework/ZenqTraceConstants.h"
#include "framework/ZenqUserDatabases.h"
#include "framework/ZenqUserInterface.h"
#include "framework/widgets/WindowPlacement.h"
#include "framework/widgets/ZenqAccessKeys.h"
#include "intercom/ZenqInterCommunication.h"
#include "platform/gui/GlobalHotKeys.h"
#include "platform/gui/WindowFrame.h"
#include "tools/ConsoleErrors.h"
#include "tools/ZenqBulkCommands.h"
#include "tools/ZenqConfigurationSets.h"
#include "tools/ZenqOptionMenus.h"
#include "tools/ZenqToolsMenu.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLocale>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

// The key under which closeEvent saves the window's placement and FormCreate restores it.
const QString placementName = QStringLiteral("ZenqConsole_MainForm");

using Check = ConsoleSettings::Check;
using TraceSetting = ConsoleSettings::TraceSetting;

// The With-items: menu item, caption, framework trace setting.
struct WithItem
{
    const char *item;
    const char *caption;
    TraceSetting setting;
};
// Drives addWithItems; each entry's setting is also its index in m_withItems, so a setting listed
// twice would leave its first item out of that array.
constexpr WithItem withItems[] = {
    { "MENUWithModuleName", "With &Modulename", TraceSetting::WithModuleName },
    { "MENUWithProcessID", "With &ProcessID", TraceSetting::WithProcessID },
    { "MENUWithThreadID", "Wit&h ThreadID", TraceSetting::WithThreadID },
    { "MENUWithTime", "With &Execution-Time", TraceSetting::WithTime },
    { "MENUWithDate", "&With Date", TraceSetting::WithDate },
    { "MENUWithIndentation", "With &Indentation", TraceSetting::WithIndentation },
};

// On first start the window takes this part of the screen, the memory panel at most this part of the window.
constexpr double firstStartScreenShare = 2.0 / 3.0;
constexpr int firstStartPanelShare = 3;

// The screen a window at `geometry` is on: the one under its centre, else the primary one (null without screens).
enum HotKey { HotKeyClearCache = 1, HotKeyClearDisplay = 2, HotKeyClearUserDB = 3, HotKeyToggleVisibility = 4 };

// Messages of other programs get through at least this often while a batch is cut.
constexpr qint64 eventIntervalMs = 5;

// A word as a POSIX shell reads it back unchanged.
QString shellWord(const QString &word)
{
    // Words made only of these characters need no quoting and come back as they are.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./+:=@%,-]+$"));
    if (plain.match(word).hasMatch())
        return word;
    // A single quote cannot stand inside single quotes, so each one closes the quoting, adds an
    // escaped quote and reopens it: it's becomes 'it'\''s', and my dir becomes 'my dir'.
    return QLatin1Char('\'') + QString(word).replace(QLatin1Char('\''), QStringLiteral("'\\''")) + QLatin1Char('\'');
}

// A command line that hands this console a trace line from a shell: the zenq beside the console unless it
// is the one on the path, for this installation.
QString helloCommand()
{
    QString program = QStringLiteral("zenq");
    const QFileInfo beside(QCoreApplication::applicationDirPath() + QStringLiteral("/zenq"));
    // The bare name is kept only when the zenq on the path is the very file beside the console,
    // compared by canonical path so that links count as the same file. Otherwise, including when
    // none is on the path, the quoted absolute path is used.
    if (beside.isExecutable()
        && QFileInfo(QStandardPaths::findExecutable(program)).canonicalFilePath() != beside.canonicalFilePath())
        program = shellWord(beside.absoluteFilePath());
    // A set ZENQ_ROOT is put in front as a shell assignment, so the command uses the same root as
    // this console; when it is unset there is no prefix.
    const QString root = qEnvironmentVariable("ZENQ_ROOT");
    const QString prefix =
        root.isEmpty() ? QString() : QStringLiteral("ZENQ_ROOT=") + shellWord(root) + QLatin1Char(' ');
    return prefix + program + QStringLiteral(" trace hello");
}

// What the empty trace view says until the first line: where trace comes from, and how to send some.
QString howTraceArrives()
{
    QString directories;
    // One indented line per location, written with the platform's native separators.
    for (TraceLocation location : { TraceLocationFramework, TraceLocationApplications, TraceLocationSystemDrive })
        directories +=
            QStringLiteral("\n    ") + QDir::toNativeSeparators(TraceHandOverReader::watchedDirectory(location));
    return QStringLiteral("No trace yet. Framework programs hand their trace lines to this console in a file %1 "
                          "in one of these directories:%2\n\nTo see a line arrive, run in a shell:\n    %3")
        .arg(QFileInfo(ZenqHandOverFileName(TraceLocationApplications)).fileName(), directories, helloCommand());
}

} // namespace

TZenqConsole_MainForm::TZenqConsole_MainForm(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("TZenqConsole_MainForm"));
    platform::omitResizeHandle(this);
    // All of the window's parts are made in FormCreate.
    FormCreate();
}

TZenqConsole_MainForm::~TZenqConsole_MainForm()
{
    // The service manager is an owned window: it goes first, while the item its end re-enables still exists
    // (as a child it would go only after the menus), and after its close has stored its settings.
    if (m_serviceManager) {
        m_serviceManager->close();
        delete m_serviceManager.data();
    }
    // The filter sits on the application, which outlives this window, so it has to be removed
    // before the window's members go.
    qApp->removeEventFilter(this);
    if (m_console)
        m_console->stop(); // closes the trace mutex; the watches stop with the console
}

QString TZenqConsole_MainForm::baseCaption()
{
    // The caption used for the window title, for the tray tooltip and as the starting caption of
    // the configuration sets.
    return ZenqGetSystemName() + QStringLiteral(" [") + ZenqGetVersion() + QStringLiteral("] - Console and Tracing");
}

void TZenqConsole_MainForm::FormCreate()
{
    // A starting size only: restoreWindowPlacement or placeAtFirstStart set the real geometry
    // later in FormCreate.
    resize(564, 282);
    setMinimumWidth(130);
    setWindowTitle(baseCaption());
    setWindowIcon(programIcon());

    auto *central = new QWidget(this);
    central->setAccessibleName(QStringLiteral("Console"));
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    m_splitter = new QSplitter(Qt::Vertical, central);
    m_splitter->setHandleWidth(3);
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setAccessibleName(QStringLiteral("Memory and trace"));
    m_panel2 = new QPlainTextEdit(m_splitter);
    m_panel2->setObjectName(QStringLiteral("Panel2"));
    m_panel2->setAccessibleName(QStringLiteral("Memory consumption"));
    m_panel2->setReadOnly(true);
    m_panel2->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_panel2->setFont(QFont(QStringLiteral("Courier New"), 8));
    // The same minimum also limits stored heights in readSettings, placeAtFirstStart and
    // settingsChangedElsewhere.
    m_panel2->setMinimumHeight(minimumPanelHeight);
    m_traceWindow = new TraceView(m_splitter);
    m_traceWindow->setObjectName(QStringLiteral("TraceWindow"));
    // Shown by the view for as long as it holds no line.
    m_traceWindow->setEmptyText(howTraceArrives());
    m_splitter->addWidget(m_panel2);
    m_splitter->addWidget(m_traceWindow);
    // The panel is splitter index 0 and the trace view index 1; stretch factor 1 on the trace view
    // gives it the extra height when the window grows.
    m_splitter->setStretchFactor(1, 1);
    layout->addWidget(m_splitter);
    setCentralWidget(central);
    m_statusBar = new ConsoleStatusBar(*m_traceWindow, this);
    setStatusBar(m_statusBar);

    // Made before buildMenus, because addTraceOptionItem writes into m_console->options() and
    // addDisplayItems reaches its processor.
    m_console = std::make_unique<TraceConsole>(*this, *m_traceWindow, *this);
    // Queued: the problem is shown as a trace line, which must not enter the view while it stores one.
    connect(m_traceWindow, &TraceView::storageProblem, this, &TZenqConsole_MainForm::showTraceProblem,
            Qt::QueuedConnection);
    // A direct connection: the question about saving instead is asked while the copy request is
    // handled.
    connect(m_traceWindow, &TraceView::copyTooLarge, this, &TZenqConsole_MainForm::offerSaveInsteadOfCopy);
    m_notifier = new ConsoleNotifier(this);
    // The notifier shares the intake's compiling flag, so MENUClearCacheClick can refuse to clear
    // while a compilation runs.
    m_notifier->setCompilingFlag(m_console->intake().compilingFlag());
    // Settings are built on the notifier and must exist before buildMenus, since every check item
    // records its state in m_settings.
    m_settings = std::make_unique<ConsoleSettings>(*m_notifier);
    m_optionMenus = std::make_unique<ZenqOptionMenus>();
    ZenqConfigurationSets::Host setsHost;
    // Called by the configuration sets. It looks up the Open and Save items, which buildMenus
    // creates later, so it must not run before then: m_items.value yields null for a name not yet
    // inserted.
    setsHost.showConfiguration = [this](const QString &caption, bool openEnabled, bool saveEnabled) {
        setWindowTitle(caption);
        m_items.value(QStringLiteral("MENUOpenConfiguration"))->setEnabled(openEnabled);
        m_items.value(QStringLiteral("MENUSaveConfiguration"))->setEnabled(saveEnabled);
    };
    setsHost.fullNotify = [this](const QString &messageName) { m_notifier->fullNotify(messageName); };
    // Lets a configuration set switch the intake's compiling state.
    setsHost.setCompiling = [this](bool compiling) { m_console->intake().setCompiling(compiling); };
    setsHost.confirmOpen = [](const QString &question) { return askBeforeChange(question); };
    m_configurationSets = std::make_unique<ZenqConfigurationSets>(baseCaption(), setsHost);
    // Being installed on qApp, eventFilter sees the events of every object, including the memory
    // panel's Hide and key presses in dialogs.
    qApp->installEventFilter(this); // the Escape check of a running batch
    // The trace files start before the menus and settings; the intake starts only once menus and
    // stored settings are in place.
    m_console->openTraceMutexAndStartTraceFiles();
    buildMenus();
    createTrayIcon();
    readSettings();
    setWithCheckMarks();
    QString error;
    // A failed start leaves the window usable; the reason is shown once in an error box.
    if (!m_console->startIntake(&error))
        showError(QStringLiteral("The console cannot receive messages: ") + error);
    parametersChanged(); // option menus, IIS lists, memory items
    // When no placement can be restored, placeAtFirstStart sizes the window and centres it.
    if (!restoreWindowPlacement(this, placementName))
        placeAtFirstStart();
    // After readSettings, because applyGlobalHotKeys reads the stored switch.
    registerHotKeys();
    // From here on, problems the notifier meets become trace lines rather than dialogs, for the
    // reason given in showTraceProblem.
    m_notifier->setProblemReporter([this](const QString &problem) { showTraceProblem(problem); });
    m_notifier->startApplicationDirectoryWatches();
}

void TZenqConsole_MainForm::placeAtFirstStart()
{
    const QScreen *screen = screenOf(geometry());
    // Without a screen, the window keeps the size set at the start of FormCreate.
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    // For example, an available area of 1920 by 1080 gives 1280 by 720, grown to minimumSizeHint
    // if that is larger, and the window is centred on that area.
    const QSize size = (QSizeF(available.size()) * firstStartScreenShare).toSize().expandedTo(minimumSizeHint());
    setGeometry(fittedToScreen(QRect(available.center() - QPoint(size.width() / 2, size.height() / 2), size)));
    // Only when no panel height is stored; otherwise readSettings has already sized the splitter.
    if (!JRegistryValueExists(ZenqConsoleRegistryKey, QStringLiteral("Panel2"))) {
        // For example, a height of 720 gives 240, clamped between minimumPanelHeight and the
        // settings' panel height; the trace view gets the rest, at least 200.
        const int panel = std::clamp(height() / firstStartPanelShare, minimumPanelHeight, m_settings->panelHeight());
        m_splitter->setSizes({ panel, std::max(height() - panel, 200) });
    }
}

QAction *TZenqConsole_MainForm::addItem(QMenu *menu, const QString &name, const QString &caption, bool checkable,
                                        const QKeySequence &shortcut)
{
    auto *action = menu->addAction(caption);
    action->setObjectName(name);
    action->setCheckable(checkable);
    // An item with a key gets an application-wide shortcut, so the key also works while another
    // window of the application is active.
    if (!shortcut.isEmpty()) {
        action->setShortcut(shortcut);
        action->setShortcutContext(Qt::ApplicationShortcut);
    }
    // Registered by object name; a later item with the same name would replace the earlier one in
    // m_items.
    m_items.insert(name, action);
    return action;
}

QAction *TZenqConsole_MainForm::addWindowItem(QMenu *menu, const QString &name, const QString &caption,
                                              const QKeySequence &shortcut)
{
    QAction *action = addItem(menu, name, caption);
    // Overrides addItem's context: these keys work only while the main window itself is active.
    action->setShortcut(shortcut);
    action->setShortcutContext(Qt::WindowShortcut);
    return action;
}

QAction *TZenqConsole_MainForm::addCheckItem(QMenu *menu, Check check, const QString &name, const QString &caption)
{
    QAction *action = addItem(menu, name, caption, true);
    // Indexed by the Check's value; checkItem(check) reads the action back from here.
    m_checkItems[static_cast<int>(check)] = action;
    // This handler only records the state in m_settings; whatever the item steers is connected
    // separately by the caller.
    connect(action, &QAction::toggled, this, [this, check](bool on) { m_settings->setChecked(check, on); });
    return action;
}

void TZenqConsole_MainForm::showCheckMarks()
{
    // Every change of a mark emits toggled, so the handlers connected to toggled run just as for a
    // click; handlers connected to triggered do not.
    for (Check check : ConsoleSettings::checks)
        checkItem(check)->setChecked(m_settings->isChecked(check));
}

bool TZenqConsole_MainForm::askBeforeChange(const QString &question)
{
    // The second button is the default, so Enter alone answers No.
    return JUserMessage(question,
                        static_cast<int>(JMessageFlag::YesNo) | static_cast<int>(JMessageFlag::IconQuestion)
                            | static_cast<int>(JMessageFlag::DefaultSecond))
        == JMessageResult::Yes;
}

void TZenqConsole_MainForm::notYetAvailable(const QString &caption)
{
    JUserMessage(QStringLiteral("\"%1\" is not available yet in this version of the console.").arg(caption),
                 static_cast<int>(JMessageFlag::IconInformation));
}

void TZenqConsole_MainForm::buildMenus()
{
    QMenuBar *bar = menuBar();
    buildConsoleMenu(bar);
    buildTracingMenu(bar);
    buildViewMenu(bar);
    buildToolsMenu(bar);
    buildHelpMenu(bar);
    buildAboutItem(bar);
    // Access keys are assigned only after every menu exists, so that letters are shared out over
    // the whole bar.
    ZenqAssignAccessKeys(bar);
    m_items.insert(QStringLiteral("ActionMenuBar"), ZenqOpenMenuBarByKeyboard(bar));
}

void TZenqConsole_MainForm::buildConsoleMenu(QMenuBar *bar)
{
    QMenu *console = bar->addMenu(QStringLiteral("&Console"));
    console->setObjectName(QStringLiteral("MENUConsole"));
    // Each submenu is registered under its name in m_items; its contents come from the option
    // menus rebuilt at the start and on opening.
    for (const auto &[name, caption] :
         { std::pair { "MENUGlobalOptions", "&Global Options" }, std::pair { "MENULocalOptions", "&Local Options" },
           std::pair { "MENUFrameworkOptions", "&Framework Options" } }) {
        QMenu *submenu = console->addMenu(QLatin1String(caption));
        submenu->setObjectName(QLatin1String(name));
        m_items.insert(QLatin1String(name), submenu->menuAction());
    }
    // Configuration files changed behind the console's back show on the next opening.
    connect(console, &QMenu::aboutToShow, this, [this] {
        // Rebuilds only when ZenqFilesChanged reports a change since the snapshot kept in
        // m_optionMenus, so an unchanged menu opens without work.
        if (ZenqFilesChanged(m_optionMenus->snapshot))
            RebuildOptionMenus(false);
    });
    console->addSeparator();
    connect(addItem(console, QStringLiteral("MENUServiceManager"), QStringLiteral("Service &Manager...")),
            &QAction::triggered, this, &TZenqConsole_MainForm::MENUServiceManagerClick);
    console->addSeparator();
    // Alt+Y inside the application; applyGlobalHotKeys can register the same letter for the whole
    // desktop, and hotKeyPressed then calls the same slot.
    connect(addItem(console, QStringLiteral("MENUClearCache"), QStringLiteral("&Clear cache. Outside ZenqConsole:"),
                    false, QKeySequence(Qt::ALT | Qt::Key_Y)),
            &QAction::triggered, this, &TZenqConsole_MainForm::MENUClearCacheClick);
    connect(addItem(console, QStringLiteral("MENUClearUserDB"),
                    QStringLiteral("Clear copied &user-mdb's. Outside ZenqConsole:"), false,
                    QKeySequence(Qt::ALT | Qt::Key_U)),
            &QAction::triggered, this, &TZenqConsole_MainForm::MENUClearUserDBClick);
    // Its check mark is set by applyGlobalHotKeys, not through m_checkItems and showCheckMarks.
    connect(addItem(console, QStringLiteral("MENUGlobalHotKeys"), QStringLiteral("Global &hot keys"), true),
            &QAction::triggered, this, &TZenqConsole_MainForm::setGlobalHotKeys);
    console->addSeparator();
    connect(addItem(console, QStringLiteral("MENUOpenConfiguration"), QStringLiteral("&Open configuration...")),
            &QAction::triggered, this, [this] {
                // The status line changes only when the configuration set reports success, so a
                // cancelled or failed open shows nothing there.
                if (m_configurationSets->OpenConfiguration())
                    m_statusBar->showResult(
                        QStringLiteral("Configuration '%1' opened").arg(m_configurationSets->configurationInUse()));
            });
    connect(addItem(console, QStringLiteral("MENUSaveConfiguration"), QStringLiteral("&Save configuration")),
            &QAction::triggered, this, [this] {
                if (m_configurationSets->SaveConfiguration())
                    m_statusBar->showResult(
                        QStringLiteral("Configuration '%1' saved").arg(m_configurationSets->configurationInUse()));
            });
    connect(addItem(console, QStringLiteral("MENUSaveConfigurationAs"), QStringLiteral("Save configuration &as...")),
            &QAction::triggered, this, [this] {
                if (m_configurationSets->SaveConfigurationAs())
                    m_statusBar->showResult(
                        QStringLiteral("Configuration saved as '%1'").arg(m_configurationSets->configurationInUse()));
            });
    console->addSeparator();
    // Quit goes through close(), so closeEvent saves the placement and settings exactly as closing
    // the window by its frame does.
    connect(
        addWindowItem(console, QStringLiteral("MENUQuit"), QStringLiteral("&Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q)),
        &QAction::triggered, this, &QWidget::close);
}

void TZenqConsole_MainForm::buildTracingMenu(QMenuBar *bar)
{
    // The described items with "Save displayed trace as..." and "Syslog" use up the letters their captions
    // offer for access keys, no two alike (hence the odd ones); a new item belongs in a submenu or the View
    // menu.
    QMenu *tracing = bar->addMenu(QStringLiteral("&Tracing"));
    tracing->setObjectName(QStringLiteral("MENUTracing"));
    connect(addItem(tracing, QStringLiteral("MENUClearDisplay"), QStringLiteral("Clear display. Outside Zen&qConsole:"),
                    false, QKeySequence(Qt::ALT | Qt::Key_Q)),
            &QAction::triggered, this, &TZenqConsole_MainForm::MENUClearDisplayClick);
    connect(addWindowItem(tracing, QStringLiteral("MENUSaveDisplayedTraceAs"),
                          QStringLiteral("Sa&ve displayed trace as..."), QKeySequence(Qt::CTRL | Qt::Key_S)),
            &QAction::triggered, this, &TZenqConsole_MainForm::saveDisplayedTraceAs);
    tracing->addSeparator();
    connect(addItem(tracing, QStringLiteral("MENUShowTracefile"), QStringLiteral("&Show tracefile")),
            &QAction::triggered, this, &TZenqConsole_MainForm::MENUShowTracefileClick);
    connect(addWindowItem(tracing, QStringLiteral("MENUOpenTracefile"), QStringLiteral("&Open tracefile..."),
                          QKeySequence(Qt::CTRL | Qt::Key_O)),
            &QAction::triggered, this, &TZenqConsole_MainForm::MENUOpenTracefileClick);
    connect(addItem(tracing, QStringLiteral("MENUDeleteTracefile"), QStringLiteral("&Delete tracefile")),
            &QAction::triggered, this, &TZenqConsole_MainForm::MENUDeleteTracefileClick);
    // The forwarding switch and the address live together in their own submenu.
    QMenu *syslog = tracing->addMenu(QStringLiteral("Syslo&g"));
    syslog->setObjectName(QStringLiteral("MENUSyslog"));
    connect(addItem(syslog, QStringLiteral("MENUForwardToSyslog"), QStringLiteral("&Forward trace to syslog"), true),
            &QAction::triggered, this, &TZenqConsole_MainForm::setForwardToSyslog);
    connect(addItem(syslog, QStringLiteral("MENUSyslogAddress"), QStringLiteral("Syslog add&ress...")),
            &QAction::triggered, this, &TZenqConsole_MainForm::askSyslogAddress);
    tracing->addSeparator();
    connect(addItem(tracing, QStringLiteral("MENUToggleVisibility"),
                    QStringLiteral("Toggle visibility. Outside &ZenqConsole:"), false,
                    QKeySequence(Qt::ALT | Qt::Key_W)),
            &QAction::triggered, this, &TZenqConsole_MainForm::MENUToggleVisibilityClick);
    tracing->addSeparator();
    // The groups follow one another, separated: display options, With-items, memory items, and
    // finally the reset to defaults.
    addDisplayItems(tracing);
    tracing->addSeparator();
    addWithItems(tracing);
    tracing->addSeparator();
    addMemoryItems(tracing);
    tracing->addSeparator();
    connect(addItem(tracing, QStringLiteral("MENUDefaultSettings"), QStringLiteral("Defa&ult settings")),
            &QAction::triggered, this, &TZenqConsole_MainForm::MENUDefaultSettingsClick);
}

void TZenqConsole_MainForm::buildViewMenu(QMenuBar *bar)
{
    QMenu *view = bar->addMenu(QStringLiteral("&View"));
    view->setObjectName(QStringLiteral("MENUView"));
    QAction *filter = addWindowItem(view, QStringLiteral("MENUFilterLines"), QStringLiteral("&Filter lines..."),
                                    QKeySequence(Qt::CTRL | Qt::Key_L));
    // The filter bar belongs to the view, so the item opens it there directly, with no handler in
    // this window.
    connect(filter, &QAction::triggered, m_traceWindow, &TraceView::openFilterBar);
    connect(addItem(view, QStringLiteral("MENUHighlightRules"), QStringLiteral("&Highlight rules...")),
            &QAction::triggered, this, &TZenqConsole_MainForm::editHighlightRules);
    connect(addItem(view, QStringLiteral("MENUKeepAtMostLines"), QStringLiteral("&Keep at most N lines...")),
            &QAction::triggered, this, &TZenqConsole_MainForm::keepAtMostLines);
    view->addSeparator();
    addZoomItems(view);
}

QAction *TZenqConsole_MainForm::addTraceOptionItem(QMenu *menu, Check check, const char *name, const char *caption,
                                                   bool TraceOptions::*field)
{
    QAction *action = addCheckItem(menu, check, QLatin1String(name), QLatin1String(caption));
    // Seeds the console's option from the new item's mark and, through the next connection, keeps
    // the option equal to the mark on every toggle, whether a click or showCheckMarks changed it.
    m_console->options().*field = action->isChecked();
    connect(action, &QAction::toggled, this, [this, field](bool on) { m_console->options().*field = on; });
    return action;
}

void TZenqConsole_MainForm::addDisplayItems(QMenu *tracing)
{
    QAction *traceOn = addTraceOptionItem(tracing, Check::TraceOn, "MENUTraceOn", "Trace o&n", &TraceOptions::traceOn);
    // Whatever turns it off (the item, default settings, stored settings), the count starts again.
    m_statusBar->setTraceOff(!traceOn->isChecked());
    connect(traceOn, &QAction::toggled, this, [this](bool on) {
        m_console->processor().resetDroppedWhileTraceOff();
        m_statusBar->setTraceOff(!on);
    });
    // Word wrap and font follow toggled, so a mark changed by showCheckMarks applies them too.
    connect(addCheckItem(tracing, Check::WordWrap, QStringLiteral("MENUWordWrap"), QStringLiteral("Wo&rdWrap")),
            &QAction::toggled, this, &TZenqConsole_MainForm::applyWordWrap);
    connect(addCheckItem(tracing, Check::MonoSpacedFont, QStringLiteral("MENUMonoSpacedFont"),
                         QStringLiteral("MonoSpaced&Font (Non Unicode)")),
            &QAction::toggled, this, &TZenqConsole_MainForm::applyTraceFont);
    // Stay on top follows triggered, so only a click applies it here; readSettings, the default
    // settings and settingsChangedElsewhere call applyStayOnTop themselves.
    connect(addCheckItem(tracing, Check::StayOnTop, QStringLiteral("MENUStayOnTop"), QStringLiteral("Sta&y on top")),
            &QAction::triggered, this, &TZenqConsole_MainForm::applyStayOnTop);
    tracing->addSeparator();
    addTraceOptionItem(tracing, Check::Escape, "MENUEscape", "Escape cancels &actual Tracemessage",
                       &TraceOptions::escape);
    addTraceOptionItem(tracing, Check::IgnoreEmptyLines, "MENUIgnoreEmptyLines", "Ignore empty &Lines",
                       &TraceOptions::ignoreEmptyLines);
    addTraceOptionItem(tracing, Check::ShortenLinesGreater1024, "MENUShortenLinesGreater1024",
                       "Shorten lines greater than &1024 chars", &TraceOptions::shorten);
    addTraceOptionItem(tracing, Check::ExecTimeAsDifference, "MENUExecTimeAsDifference",
                       "E&xecution-Time as difference", &TraceOptions::elapsedTime);
}

void TZenqConsole_MainForm::addZoomItems(QMenu *view)
{
    // The view owns the actions, so its keys and these items are one and the same.
    const std::pair<QAction *, const char *> items[] = {
        { m_traceWindow->zoomInAction(), "MENUZoomIn" },
        { m_traceWindow->zoomOutAction(), "MENUZoomOut" },
        { m_traceWindow->actualSizeAction(), "MENUActualSize" },
    };
    for (const auto &[action, name] : items) {
        action->setObjectName(QLatin1String(name));
        view->addAction(action);
        m_items.insert(QLatin1String(name), action);
    }
    // Every zoom change, however it was made, is stored at once.
    connect(m_traceWindow, &TraceView::zoomChanged, this,
            [this](int points) { m_settings->setTraceZoomAndStore(points); });
}

void TZenqConsole_MainForm::addWithItems(QMenu *tracing)
{
    for (const WithItem &with : withItems) {
        QAction *action = addItem(tracing, QLatin1String(with.item), QLatin1String(with.caption), true);
        m_withItems[static_cast<int>(with.setting)] = action;
        // The check mark follows the stored value when the broadcast comes back, not the click.
        connect(action, &QAction::triggered, this, [this, action, setting = with.setting](bool checked) {
            // The click has already flipped the mark; it is put back, and setWithCheckMarks sets
            // it once the changed setting comes back through globalTraceSettingsChanged.
            action->setChecked(!checked);
            const QString change =
                QStringLiteral("\"%1\" %2")
                    .arg(ZenqPlainCaption(action->text()), checked ? QStringLiteral("on") : QStringLiteral("off"));
            m_statusBar->showProgress(QStringLiteral("Sending %1 to all programs...").arg(change));
            QString error;
            // When storing fails, the mark stays as it was, and both the status line and an error
            // box say so.
            if (!m_settings->setTraceSetting(setting, checked, &error)) {
                m_statusBar->showResult(QStringLiteral("%1 could not be stored").arg(change));
                showError(error);
                return;
            }
            m_statusBar->showResult(QStringLiteral("%1 sent to all programs").arg(change));
        });
    }
}

void TZenqConsole_MainForm::addMemoryItems(QMenu *tracing)
{
    connect(addCheckItem(tracing, Check::ShowMemoryConsumption, QStringLiteral("MENUShowMemoryConsumption"),
                         QStringLiteral("Show Memory-&Consumption")),
            &QAction::triggered, this, [this](bool checked) {
                // Stored at once on a click, unlike the recording done by addCheckItem's own
                // handler, and the panel follows immediately.
                m_settings->setCheckedAndStore(Check::ShowMemoryConsumption, checked);
                applyMemoryPanelVisibility();
            });
    addTraceOptionItem(tracing, Check::NormalTraceMemoryInfo, "MENUNormalTraceMemoryInfo",
                       "&Trace of memoryinfo (Server-modules)", &TraceOptions::memoryInfoChecked);
}

void TZenqConsole_MainForm::buildToolsMenu(QMenuBar *bar)
{
    QMenu *tools = bar->addMenu(QStringLiteral("T&ools and Applications"));
    tools->setObjectName(QStringLiteral("MENUToolsAndApplications"));
    for (const auto &[name, caption] :
         { std::pair { "MENUApplications", "Applications" },
           std::pair { "MENUApplicationsExternal", "Applications-External" },
           std::pair { "MENUFramework", "Framework" }, std::pair { "MENUWWW_Data", "WWW_Data" } }) {
        QMenu *submenu = tools->addMenu(QLatin1String(caption));
        submenu->setObjectName(QLatin1String(name));
        m_items.insert(QLatin1String(name), submenu->menuAction());
    }
    // Hidden at first; fillToolsAndApplications then sets the visibility of each submenu from the
    // tools menu.
    m_items.value(QStringLiteral("MENUWWW_Data"))->setVisible(false);
    fillToolsAndApplications();
    tools->addSeparator();
    connect(addItem(tools, QStringLiteral("MENUUnloadIIS"), QStringLiteral("Unload virtual Directories in MS-IIS")),
            &QAction::triggered, this, &TZenqConsole_MainForm::MENUUnloadIISClick);
    // Checked again at each opening, so the item's state follows whether the program runs as a web
    // application, without a restart.
    connect(tools, &QMenu::aboutToShow, this,
            [this] { m_items.value(QStringLiteral("MENUUnloadIIS"))->setEnabled(ZenqIsRunningAsWebApplication()); });
    tools->addSeparator();
    buildCryptingMenu(tools);
}

void TZenqConsole_MainForm::buildCryptingMenu(QMenu *tools)
{
    QMenu *crypting = tools->addMenu(QStringLiteral("Crypting"));
    crypting->setObjectName(QStringLiteral("MENUCrypting"));
    // The item's name is also the registry value of its remembered specifier: one source for both.
    const auto bulk = [this, crypting](const char *caption, ZenqBulkCommand command) {
        // Each command gets its own item; the command is captured so runBulkCommand knows which
        // one to run.
        connect(addItem(crypting, ZenqBulkCommandName(command), QLatin1String(caption)), &QAction::triggered, this,
                [this, command] { runBulkCommand(command); });
    };
    bulk("Uncrypt all...", ZenqBulkCommand::UncryptAll);
    bulk("Crypt all...", ZenqBulkCommand::CryptAll);
    crypting->addSeparator();
    bulk("Unicode to ANSI all...", ZenqBulkCommand::UnicodeToAnsiAll);
    bulk("ANSI to Unicode all...", ZenqBulkCommand::AnsiToUnicodeAll);
    crypting->addSeparator();
    addCheckItem(crypting, Check::IncludingSubDirs, QStringLiteral("MENUIncludingSubDirs"),
                 QStringLiteral("Including Sub-Directories"));
}

void TZenqConsole_MainForm::buildHelpMenu(QMenuBar *bar)
{
    QMenu *help = bar->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("MENUHelp"));
    connect(
        addWindowItem(help, QStringLiteral("MENUKeyboardShortcuts"), QStringLiteral("&Keyboard shortcuts"), Qt::Key_F1),
        &QAction::triggered, this, &TZenqConsole_MainForm::showKeyboardShortcuts);
}

void TZenqConsole_MainForm::showKeyboardShortcuts()
{
    // Beside the window rather than in front of it: the keys are tried out while the list stays open.
    if (!m_shortcutsDialog)
        m_shortcutsDialog = new KeyboardShortcutsDialog(KeyboardShortcutsDialog::rowsOf(this), this);
    m_shortcutsDialog->show();
    m_shortcutsDialog->raise();
    m_shortcutsDialog->activateWindow();
}

void TZenqConsole_MainForm::buildAboutItem(QMenuBar *bar)
{
    QAction *about = bar->addAction(QStringLiteral("&About..."));
    about->setObjectName(QStringLiteral("MENUAbout"));
    m_items.insert(QStringLiteral("MENUAbout"), about);
    connect(about, &QAction::triggered, this, &TZenqConsole_MainForm::AboutClick);
}

void TZenqConsole_MainForm::createTrayIcon()
{
    m_trayIcon = new QSystemTrayIcon(programIcon(), this);
    m_trayIcon->setObjectName(QStringLiteral("TrayIcon"));
    m_trayIcon->setToolTip(baseCaption());
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("TrayMenu"));
    connect(addItem(menu, QStringLiteral("TRAYShow"), QStringLiteral("&Show")), &QAction::triggered, this,
            &TZenqConsole_MainForm::bringForward);
    menu->addSeparator();
    connect(addItem(menu, QStringLiteral("TRAYQuit"), QStringLiteral("&Quit")), &QAction::triggered, this,
            &QWidget::close);
    m_trayIcon->setContextMenu(menu);
    connect(m_trayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // A single or double click brings the window forward; the context menu covers Show and
        // Quit.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            bringForward();
    });
    // On X11 also without a tray now: Qt adds the icon when one appears later. Elsewhere Qt's fallback would
    // only complain about the missing X11 interface.
    if (QSystemTrayIcon::isSystemTrayAvailable() || QGuiApplication::platformName() == QLatin1String("xcb"))
        m_trayIcon->show();
}

void TZenqConsole_MainForm::fillToolsAndApplications()
{
    using Submenu = ZenqToolsMenu::Submenu;
    // These names must match those buildToolsMenu registered in m_items, because the lookup below
    // uses them.
    const std::pair<Submenu, const char *> submenus[] = { { Submenu::Applications, "MENUApplications" },
                                                          { Submenu::ApplicationsExternal, "MENUApplicationsExternal" },
                                                          { Submenu::Framework, "MENUFramework" },
                                                          { Submenu::WWW_Data, "MENUWWW_Data" } };
    // A new tools model is made and filled on each call, replacing any earlier one.
    m_toolsMenu = std::make_unique<ZenqToolsMenu>();
    m_toolsMenu->fill();
    for (const auto &[submenu, name] : submenus) {
        QAction *submenuItem = m_items.value(QLatin1String(name));
        for (const ZenqToolsMenu::Entry &entry : m_toolsMenu->entries(submenu)) {
            // A file's name is shown as it is: an "&" in it is no access key.
            auto *item = new QAction(QString(entry.caption).replace(QLatin1Char('&'), QStringLiteral("&&")), this);
            // The tag identifies the entry to start; it is kept in the action's data and captured
            // by the handler.
            item->setData(entry.tag);
            connect(item, &QAction::triggered, this, [this, tag = entry.tag] { m_toolsMenu->start(tag); });
            submenuItem->menu()->addAction(item);
        }
        // A submenu the tools model reports as invisible is hidden, even if it has entries.
        submenuItem->setVisible(m_toolsMenu->isVisible(submenu));
    }
}

void TZenqConsole_MainForm::readSettings()
{
    m_settings->read();
    // The panel gets its stored height, at least minimumPanelHeight, and the trace part at least
    // 200; QSplitter shares out any difference from its real height by these proportions.
    m_splitter->setSizes({ std::max(m_settings->panelHeight(), minimumPanelHeight), std::max(height(), 200) });
    // Marks go first: their toggled handlers set the console's options and the status bar before
    // the apply calls below read the settings.
    showCheckMarks();
    applyWordWrap();
    applyMaxDisplayLines();
    applySyslogForwarding();
    applyHighlightRules();
    applyTraceFont();
    m_traceWindow->setZoom(m_settings->traceZoom());
    applyStayOnTop();
    // Last, since it can set the window title through showConfiguration, which needs the items
    // made by buildMenus.
    m_configurationSets->SetConfiguration(m_settings->configurationSet());
}

void TZenqConsole_MainForm::writeSettings()
{
    // A hidden panel keeps the height it had when it was last shown (see eventFilter), or the stored one.
    const QList<int> sizes = m_splitter->sizes();
    // A visible panel stores its current height; a hidden one keeps what eventFilter recorded when
    // it was hidden.
    if (m_panel2->isVisible() && !sizes.isEmpty())
        m_settings->setPanelHeight(sizes.first());
    m_settings->setConfigurationSet(m_configurationSets->configurationInUse());
    m_settings->write();
}

void TZenqConsole_MainForm::registerHotKeys()
{
    m_hotKeys = new platform::GlobalHotKeys(this);
    applyGlobalHotKeys();
}

void TZenqConsole_MainForm::applyGlobalHotKeys()
{
    const bool on = m_settings->globalHotKeys();
    // The mark follows the setting even before the hot-key object exists or after the window has
    // closed.
    m_items.value(QStringLiteral("MENUGlobalHotKeys"))->setChecked(on);
    // Nothing is registered without the GlobalHotKeys object (before registerHotKeys) or once
    // closeEvent has run, so a setting that changes during shutdown grabs no key.
    if (!m_hotKeys || m_closed)
        return;
    if (!on) {
        m_hotKeys->unregisterAll();
        return;
    }
    const auto handler = [this](int identifier) { hotKeyPressed(identifier); };
    // A key another program holds is silently absent; the menu shortcut still works in the window.
    m_hotKeys->registerAltKey(HotKeyClearCache, 'Y', handler);
    m_hotKeys->registerAltKey(HotKeyClearDisplay, 'Q', handler);
    m_hotKeys->registerAltKey(HotKeyClearUserDB, 'U', handler);
    m_hotKeys->registerAltKey(HotKeyToggleVisibility, 'W', handler);
}

void TZenqConsole_MainForm::setGlobalHotKeys(bool on)
{
    // Stored before applying, so the switch survives a restart even if registration does nothing.
    m_settings->setGlobalHotKeysAndStore(on);
    applyGlobalHotKeys();
    m_statusBar->showResult(on ? QStringLiteral("Hot keys work on the whole desktop")
                               : QStringLiteral("Hot keys work inside the console only"));
}

void TZenqConsole_MainForm::hotKeyPressed(int identifier)
{
    // The grab took the letter, so the menu bar sees only Alt going down and up, in either order with this
    // call: that is no lone Alt.
    ZenqEndLoneAlt();
    // Tells eventFilter that the next Alt events belong to this hot key.
    m_altOfHotKey = true;
    switch (identifier) {
    case HotKeyClearCache:
        MENUClearCacheClick();
        break;
    case HotKeyClearDisplay:
        MENUClearDisplayClick();
        break;
    case HotKeyClearUserDB:
        MENUClearUserDBClick();
        break;
    case HotKeyToggleVisibility:
        MENUToggleVisibilityClick();
        break;
    // Identifiers not registered above are ignored.
    default:
        break;
    }
}

void TZenqConsole_MainForm::MENUClearCacheClick()
{
    // The notifier holds the clearing back while a program compiles; say so rather than seem to clear.
    if (m_notifier->compiling()) {
        m_statusBar->showResult(QStringLiteral("Cache not cleared: a compilation is running; try again when it ends"));
        return;
    }
    // The progress text is shown before the request is sent and the result after it.
    m_statusBar->showProgress(QStringLiteral("Sending the clear-cache request to the services and servers..."));
    m_notifier->ClearCache();
    m_statusBar->showResult(QStringLiteral("Cache cleared"));
}

void TZenqConsole_MainForm::MENUUnloadIISClick()
{
    ConsoleNotifier::IISUnloadOutcome outcome;
    {
        // The wait cursor lasts only for this block, so the normal cursor is back before the
        // result shows.
        JWaitCursorScope wait;
        outcome = m_notifier->UnloadVirtualDirectories();
    }
    // Checked in this order: no pools listed first, then no web server, then failures; for
    // example, 2 failing of 5 reads "Unloading failed for 2 of 5 application pools".
    if (outcome.pools == 0)
        m_statusBar->showResult(
            QStringLiteral("Nothing unloaded: \"IISUnloadZenqAppPools\" lists no application pool"));
    else if (!outcome.webServerFound)
        m_statusBar->showResult(QStringLiteral("Nothing unloaded: no local web server was found"));
    else if (outcome.failed > 0)
        m_statusBar->showResult(
            QStringLiteral("Unloading failed for %1 of %2 application pools").arg(outcome.failed).arg(outcome.pools));
    else
        m_statusBar->showResult(QStringLiteral("Virtual directories unloaded"));
}

void TZenqConsole_MainForm::MENUClearUserDBClick()
{
    const int removed = ZenqClearUserDB();
    // Only a count of 1 takes the singular; 0 reads "0 copied user databases removed".
    m_statusBar->showResult(removed == 1 ? QStringLiteral("1 copied user database removed")
                                         : QStringLiteral("%1 copied user databases removed").arg(removed));
}

void TZenqConsole_MainForm::AboutClick()
{
    // "for" alone leaves the sentence open: it names the installation, as the window's caption does.
    const QString system = ZenqGetSystemName().simplified();
    ShowAboutBox(this, QStringLiteral("ZenqConsole"), QStringLiteral("Written by"),
                 QStringLiteral("the ZenqConsole developers"),
                 system.isEmpty() ? QStringLiteral("for") : QStringLiteral("for ") + system);
}

void TZenqConsole_MainForm::MENUServiceManagerClick()
{
    QAction *item = m_items.value(QStringLiteral("MENUServiceManager"));
    // At most one service manager exists; while it does, the item is disabled and a second request
    // does nothing.
    if (m_serviceManager)
        return;
    // Without a factory, or when it returns null, the item stays enabled and a not-available note
    // is shown instead.
    QWidget *window = m_serviceManagerFactory ? m_serviceManagerFactory(this) : nullptr;
    if (!window) {
        notYetAvailable(QStringLiteral("Service Manager..."));
        return;
    }
    item->setEnabled(false);
    m_serviceManager = window;
    // Closing then deletes the window, which fires the destroyed handler below.
    window->setAttribute(Qt::WA_DeleteOnClose);
    // The window's end is its close notification: the item comes back, the window is forgotten.
    connect(window, &QObject::destroyed, this, [this, item] {
        item->setEnabled(true);
        m_serviceManager = nullptr;
    });
    window->show();
}

void TZenqConsole_MainForm::runBulkCommand(ZenqBulkCommand command)
{
    // Long runs show how far they are and can be cancelled between files. The window comes with the
    // first file: made before the file-specifier prompt, its own timer would pop it up over the prompt.
    std::unique_ptr<QProgressDialog> progress;
    // The callback runs for each file and answers false to cancel, so cancelling takes effect
    // between files.
    const ZenqBulkOutcome outcome =
        ZenqExecuteBulkCommand(command, m_settings->isChecked(Check::IncludingSubDirs),
                               [this, command, &progress](qsizetype done, qsizetype total, const QString &file) {
                                   if (!progress) {
                                       progress = std::make_unique<QProgressDialog>(
                                           ZenqBulkCommandCaption(command), QStringLiteral("Cancel"), 0, 0, this);
                                       progress->setWindowModality(Qt::WindowModal);
                                       // A short run ends before the 500 ms have passed and the
                                       // dialog never appears.
                                       progress->setMinimumDuration(500);
                                   }
                                   // Maximum and value are set on every call, so the bar always
                                   // matches the latest counts.
                                   progress->setMaximum(static_cast<int>(total));
                                   progress->setValue(static_cast<int>(done));
                                   progress->setLabelText(file);
                                   return !progress->wasCanceled();
                               });
    const QString caption = ZenqBulkCommandCaption(command);
    switch (outcome) {
    case ZenqBulkOutcome::Cancelled:
        // A cancel was the user's own choice and leaves the status line alone.
        break;
    case ZenqBulkOutcome::Succeeded:
        m_statusBar->showResult(QStringLiteral("%1: done").arg(caption));
        break;
    case ZenqBulkOutcome::Failed:
        m_statusBar->showResult(QStringLiteral("%1: failed").arg(caption));
        break;
    case ZenqBulkOutcome::Stopped:
        m_statusBar->showResult(QStringLiteral("%1: stopped").arg(caption));
        break;
    }
}

void TZenqConsole_MainForm::MENUClearDisplayClick()
{
    m_traceWindow->clear();
    m_statusBar->showResult(QStringLiteral("Display cleared"));
}

void TZenqConsole_MainForm::MENUShowTracefileClick()
{
    const QString file = m_console->traceFiles().traceFileName(m_console->processor().currentLocation());
    // Flushed first, so the file handed to the desktop holds every queued line.
    m_console->traceFiles().flush();
    // A failure is reported twice: once on the status line and once in a warning box.
    if (!ZenqUI().openWithDesktop(file)) {
        m_statusBar->showResult(QStringLiteral("The tracefile %1 cannot be shown").arg(file));
        JUserMessage(QStringLiteral("The tracefile %1 cannot be shown.").arg(file),
                     static_cast<int>(JMessageFlag::IconWarning));
        return;
    }
    m_statusBar->showResult(QStringLiteral("Tracefile %1 handed to the desktop").arg(file));
}

void TZenqConsole_MainForm::MENUOpenTracefileClick()
{
    if (m_openingTraceFile)
        return; // its key while one is read (the item is disabled then)
    // Trace files are what this dialog is for, so it starts where the current location writes them.
    const QString file =
        ZenqUI().openFileName(QStringLiteral("Open Tracefile"), QStringLiteral("Tracefiles (*.txt)|*.txt"),
                              QStringLiteral("txt"), m_console->traceFileDirectory());
    if (file.isEmpty())
        return;
    QAction *item = m_items.value(QStringLiteral("MENUOpenTracefile"));
    m_openingTraceFile = true;
    item->setEnabled(false);
    // The guard clears the flag and re-enables the item on every way out below, an error included.
    const auto reopen = qScopeGuard([this, item] {
        m_openingTraceFile = false;
        item->setEnabled(true);
    });
    JWaitCursorScope wait;
    // The file streams into the display as hand-over batches do; the window answers meanwhile.
    QProgressDialog progress(QStringLiteral("Opening %1...").arg(file), QStringLiteral("Cancel"), 0, 100, this);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    // With auto close and auto reset off, reaching 100 percent neither closes nor resets the
    // dialog while the read still runs; it is closed explicitly afterwards.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    int shownPercent = -1; // a step repaints the window at once: 100 of them, not one per slice
    const TraceFileReader::Result result = m_console->openTraceFile(file, [&](qint64 done, qint64 total) {
        // For example, 512 of 2048 bytes gives 25; an empty file, with a total of 0, gives 100.
        const int percent = total > 0 ? int(done * 100 / total) : 100;
        if (percent != shownPercent) {
            shownPercent = percent;
            progress.setValue(percent);
        }
        // Reading stops when the user cancels or when the window has been closed meanwhile.
        return !progress.wasCanceled() && !m_closed;
    });
    progress.close();
    // Lines still held back by the view are shown before the summary appears.
    m_traceWindow->flushDisplay();
    // An empty summary leaves the status line as it was.
    if (const QString summary = result.summary(file); !summary.isEmpty())
        m_statusBar->showResult(summary);
    if (result.outcome == TraceFileReader::Outcome::Failed)
        showError(result.error);
}

void TZenqConsole_MainForm::offerSaveInsteadOfCopy(qint64 bytes, qsizetype lines)
{
    const QLocale locale;
    // The selection's size is given in IEC units with one decimal, the limit with none.
    const QString size = locale.formattedDataSize(bytes, 1, QLocale::DataSizeIecFormat);
    const QString limit = locale.formattedDataSize(TraceView::clipboardLimitBytes, 0, QLocale::DataSizeIecFormat);
    // The %L forms use the locale's digit grouping: 1234567 lines read as 1,234,567 in an English
    // locale. The arg calls fill %L1, then %2 and %3, then %L4.
    const QString question =
        QStringLiteral(
            "The selection holds %L1 lines, %2 of text: more than the %3 a copy puts on the clipboard.\r\n\r\n"
            "Save the displayed trace (%L4 lines) as a file instead?")
            .arg(lines)
            .arg(size, limit)
            .arg(m_traceWindow->shownLineCount());
    // Any answer but Yes copies nothing, and the status line says why.
    if (JUserMessage(question, static_cast<int>(JMessageFlag::YesNo) | static_cast<int>(JMessageFlag::IconQuestion))
        != JMessageResult::Yes) {
        m_statusBar->showResult(QStringLiteral("Nothing copied: the selection is larger than %1").arg(limit));
        return;
    }
    saveDisplayedTraceAs();
}

void TZenqConsole_MainForm::saveDisplayedTraceAs()
{
    const QString file =
        ZenqUI().saveFileName(QStringLiteral("Save displayed trace as"),
                              QStringLiteral("Text files (*.txt)|*.txt|All files (*)|*"), QStringLiteral("txt"));
    if (file.isEmpty())
        return;
    JWaitCursorScope wait;
    std::unique_ptr<QProgressDialog> progress;
    QString error;
    // The dialog is made on the first progress call; a cancel answers false to saveShownLines.
    const bool saved = m_traceWindow->saveShownLines(file, &error, [this, &progress](qsizetype done, qsizetype total) {
        if (!progress) {
            progress = std::make_unique<QProgressDialog>(QStringLiteral("Saving the displayed trace..."),
                                                         QStringLiteral("Cancel"), 0, 1000, this);
            progress->setWindowModality(Qt::WindowModal);
            progress->setMinimumDuration(500);
        }
        // Counted in thousandths for a finer bar: 250 of 1000 lines gives 250, and no total gives
        // 0.
        progress->setValue(total > 0 ? int(done * 1000 / total) : 0);
        return !progress->wasCanceled();
    });
    // The dialog is removed before the error box, so the box is not hidden behind it.
    progress.reset();
    if (!saved) {
        m_statusBar->showResult(QStringLiteral("The displayed trace was not saved"));
        showError(QStringLiteral("The displayed trace could not be saved to %1: %2").arg(file, error));
        return;
    }
    m_statusBar->showResult(QStringLiteral("%L1 lines saved as %2").arg(m_traceWindow->shownLineCount()).arg(file));
}

QString TZenqConsole_MainForm::deleteTracefileQuestion(const QStringList &files) const
{
    // One file reads as "the tracefile", more as their count.
    QString text = files.size() == 1 ? QStringLiteral("Delete the tracefile?\n")
                                     : QStringLiteral("Delete the %1 tracefiles?\n").arg(files.size());
    for (const QString &file : files)
        text += QStringLiteral("\n%1 (%2)").arg(file, QLocale().formattedDataSize(QFileInfo(file).size()));
    return text + QStringLiteral("\n\nThe display keeps its lines, and the tracefiles of the previous run stay.");
}

void TZenqConsole_MainForm::MENUDeleteTracefileClick()
{
    // What is queued goes to the files first, so the question names every file that is deleted.
    m_console->traceFiles().flush();
    QStringList files;
    // A file is listed when it exists or is a link, so a dangling link, for which exists() is
    // false, is named and deleted too.
    for (TraceLocation location : { 1, 0, -1 }) {
        const QFileInfo file(TraceFileWriter::traceFileName(location));
        if (file.exists() || file.isSymLink())
            files << file.filePath();
    }
    if (files.isEmpty()) {
        m_statusBar->showResult(QStringLiteral("There is no tracefile to delete"));
        return;
    }
    // Nothing is deleted unless the question is answered Yes.
    if (!askBeforeChange(deleteTracefileQuestion(files)))
        return;
    m_console->traceFiles().deleteTraceFiles();
    m_statusBar->showResult(QStringLiteral("Tracefiles deleted"));
}

void TZenqConsole_MainForm::MENUToggleVisibilityClick()
{
    const bool visible = !isVisible();
    // m_hidden records a hide by this command; bringForward clears it again.
    m_hidden = !visible;
    setVisible(visible);
    if (visible) {
        if (isMinimized())
            showNormal();
        applyStayOnTop();
    } else if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        // Without a tray and, by default, without the desktop-wide Alt+W, the way back must be told somewhere.
        std::fprintf(stderr,
                     "zenq-console: the console window is hidden; 'zenq send ZenqConsoleShow' or starting "
                     "zenq-console again brings it back\n");
        std::fflush(stderr);
    }
}

void TZenqConsole_MainForm::applyStayOnTop()
{
    const bool onTop = m_settings->isChecked(Check::StayOnTop);
    // When the flag already matches, nothing is done, which avoids the hide and show that
    // setWindowFlag causes.
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop)
        return;
    const bool wasVisible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, onTop); // hides the window
    // Shown again only if it was visible, so a hidden console stays hidden.
    if (wasVisible)
        show();
}

void TZenqConsole_MainForm::applyWordWrap()
{
    m_traceWindow->setWordWrap(m_settings->isChecked(Check::WordWrap));
}

void TZenqConsole_MainForm::applyHighlightRules()
{
    HighlightRules rules;
    QString error;
    // A problem in the stored rules is reported as a trace line, and the view is given the rules
    // all the same.
    if (!rules.fromText(m_settings->highlightRules(), &error))
        showTraceProblem(error);
    m_traceWindow->setHighlightRules(rules);
}

void TZenqConsole_MainForm::editHighlightRules()
{
    HighlightRules rules;
    QString error;
    // The dialog then starts without rules: saving it replaces the ones that cannot be read.
    if (!rules.fromText(m_settings->highlightRules(), &error))
        showTraceProblem(error);
    HighlightRulesDialog dialog(rules, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The stored text and the view both come from the accepted dialog; a cancel changes neither.
    m_settings->setHighlightRulesAndStore(dialog.rules().toText());
    m_traceWindow->setHighlightRules(dialog.rules());
}

void TZenqConsole_MainForm::applyMaxDisplayLines()
{
    const int lines = m_settings->maxDisplayLines();
    // The caption shows the current limit; 0 stands for no limit and shows N.
    m_items.value(QStringLiteral("MENUKeepAtMostLines"))
        ->setText(lines > 0 ? QStringLiteral("&Keep at most %1 lines...").arg(lines)
                            : QStringLiteral("&Keep at most N lines..."));
    m_traceWindow->setMaxLines(lines);
}

void TZenqConsole_MainForm::keepAtMostLines()
{
    QString value = QString::number(m_settings->maxDisplayLines());
    if (!JUserInputQuery(QStringLiteral("Keep at most N lines"),
                         QStringLiteral("Lines the display keeps at most, the oldest going first (0 = all):"), value))
        return;
    bool ok = false;
    // Trimmed, so " 500 " is accepted; "-3" and "abc" are refused with a message and nothing is
    // stored.
    const int lines = value.trimmed().toInt(&ok);
    if (!ok || lines < 0) {
        showError(
            QStringLiteral("\"%1\" is not a number of lines: enter 0 (all) or a positive whole number.").arg(value));
        return;
    }
    // Stored first, then applied under the wait cursor.
    m_settings->setMaxDisplayLinesAndStore(lines);
    JWaitCursorScope wait; // dropping millions of lines takes a moment
    applyMaxDisplayLines();
    m_statusBar->showResult(lines > 0 ? QStringLiteral("The display keeps at most %L1 lines").arg(lines)
                                      : QStringLiteral("The display keeps every line"));
}

void TZenqConsole_MainForm::setForwardToSyslog(bool on)
{
    m_settings->setSyslogForwardAndStore(on);
    applySyslogForwarding();
    showSyslogResult();
}

void TZenqConsole_MainForm::askSyslogAddress()
{
    QString value = m_settings->syslogAddress();
    if (!JUserInputQuery(QStringLiteral("Syslog address"),
                         QStringLiteral("Where forwarded trace goes: udp://HOST:PORT, tcp://HOST:PORT or unix:PATH "
                                        "(the local daemon: %1):")
                             .arg(SyslogAddress::defaultText),
                         value))
        return;
    SyslogAddress address;
    QString error;
    // An address that does not parse is shown as an error and not stored.
    if (!SyslogAddress::parse(value.trimmed(), &address, &error)) {
        showError(error);
        return;
    }
    // Stored in its parsed form, so applySyslogForwarding compares it like with like against the
    // running forwarder's address.
    m_settings->setSyslogAddressAndStore(address.toString());
    applySyslogForwarding();
    showSyslogResult();
}

void TZenqConsole_MainForm::showSyslogResult()
{
    // Read back: a start that failed has turned forwarding off again.
    m_statusBar->showResult(m_settings->syslogForward()
                                ? QStringLiteral("Trace forwarded to syslog at %1").arg(m_settings->syslogAddress())
                                : QStringLiteral("Trace not forwarded to syslog"));
}

void TZenqConsole_MainForm::applySyslogForwarding()
{
    const QString address = m_settings->syslogAddress();
    // A "&" in the address is doubled, so it shows as text rather than marking an access key.
    m_items.value(QStringLiteral("MENUSyslogAddress"))
        ->setText(QStringLiteral("Syslog add&ress (%1)...")
                      .arg(QString(address).replace(QLatin1Char('&'), QStringLiteral("&&"))));
    bool on = m_settings->syslogForward();
    const SyslogForwarder *running = m_console->syslogForwarder();
    if (!on) {
        m_console->stopSyslogForwarding();
    } else if (!running || running->address().toString() != address) {
        QString error;
        if (!m_console->startSyslogForwarding(address, &error)) {
            // A stored address that is wrong (written by hand) turns forwarding off rather than failing at every start.
            m_console->stopSyslogForwarding();
            m_settings->setSyslogForwardAndStore(false);
            on = false;
            showError(error);
        }
    }
    QAction *item = m_items.value(QStringLiteral("MENUForwardToSyslog"));
    // The mark is set without emitting toggled, so no handler reacts to this correction.
    const QSignalBlocker blocker(item);
    item->setChecked(on);
}

void TZenqConsole_MainForm::applyTraceFont()
{
    const QString courier = QStringLiteral("Courier New");
    const QString unicodeFont = QStringLiteral("Arial Unicode MS");
    QString family = courier;
    // The Unicode family is used only when the monospaced item is off and that family is
    // installed; in every other case the monospaced family stays.
    if (!m_settings->isChecked(Check::MonoSpacedFont) && QFontDatabase::families().contains(unicodeFont))
        family = unicodeFont;
    m_traceWindow->setTraceFontFamily(family);
}

void TZenqConsole_MainForm::applyMemoryPanelVisibility()
{
    // Shown only when the item is enabled, which updateMemoryItems decides from the
    // memory-consumption switch, and also checked.
    m_panel2->setVisible(checkItem(Check::ShowMemoryConsumption)->isEnabled()
                         && m_settings->isChecked(Check::ShowMemoryConsumption));
}

void TZenqConsole_MainForm::setWithCheckMarks()
{
    // The values are read from ConsoleSettings' static traceSetting, the framework-wide state, not
    // from this window's settings object.
    for (TraceSetting setting : ConsoleSettings::traceSettings)
        m_withItems[static_cast<int>(setting)]->setChecked(ConsoleSettings::traceSetting(setting));
}

QString TZenqConsole_MainForm::defaultSettingsQuestion() const
{
    // iconText gives the caption without its access-key markers, so the question reads as plain
    // text.
    const auto state = [](QAction *item, bool on) {
        return item->iconText() + (on ? QStringLiteral(" checked") : QStringLiteral(" unchecked"));
    };
    QStringList traceChanges;
    for (TraceSetting setting : ConsoleSettings::traceSettings) {
        const bool restored = ConsoleSettings::restoredDefault(setting);
        // Only settings that would change are named: an item now on whose default is off appears
        // as its caption followed by "unchecked".
        if (ConsoleSettings::traceSetting(setting) != restored)
            traceChanges << state(m_withItems[static_cast<int>(setting)], restored);
    }
    QStringList optionChanges;
    for (Check check : ConsoleSettings::checks) {
        const bool restored = ConsoleSettings::restoredDefault(check);
        if (m_settings->isChecked(check) != restored)
            optionChanges << state(checkItem(check), restored);
    }
    // The count covers every stored line, not only those shown, because clearing removes them all.
    const qsizetype lines = m_traceWindow->lineCount();
    QString text = QStringLiteral("Restore the default settings?\n\n");
    // One line reads "line", any other count "lines".
    text += lines > 0 ? QStringLiteral("The trace display is cleared (%L1 %2).")
                            .arg(lines)
                            .arg(lines == 1 ? QStringLiteral("line") : QStringLiteral("lines"))
                      : QStringLiteral("The trace display is cleared.");
    // The framework settings are written and broadcast even when nothing changes, and the question
    // says so.
    text += traceChanges.isEmpty()
        ? QStringLiteral("\nThe framework trace settings, already the defaults, are written again and every framework "
                         "program is told.")
        : QStringLiteral("\nThe framework trace settings change for every framework program: %1.")
              .arg(traceChanges.join(QStringLiteral(", ")));
    if (!optionChanges.isEmpty())
        text += QStringLiteral("\nThe console's options change: %1.").arg(optionChanges.join(QStringLiteral(", ")));
    return text;
}

void TZenqConsole_MainForm::MENUDefaultSettingsClick()
{
    if (!askBeforeChange(defaultSettingsQuestion()))
        return;
    // The marks then follow the restored values, and the apply calls push them into the view and
    // the window.
    m_settings->restoreDefaults();
    showCheckMarks();
    applyWordWrap();
    applyTraceFont();
    applyStayOnTop();
    // The With-items follow when the broadcasts come back.
    for (const QString &problem : m_settings->restoreTraceSettingDefaults())
        showError(problem);
    applyMemoryPanelVisibility();
    // The display is cleared as the question announced; its own status text is replaced on the
    // next line.
    MENUClearDisplayClick();
    m_statusBar->showResult(QStringLiteral("Default settings restored"));
}

void TZenqConsole_MainForm::processPendingMessages()
{
    // Monotonic: a wall clock set back would otherwise hold the messages until it caught up again.
    if (m_sinceEventPump.isValid() && m_sinceEventPump.elapsed() < eventIntervalMs)
        return;
    m_sinceEventPump.start();
    // Pending lines are painted before other events are handled.
    m_traceWindow->flushDisplay();
    QCoreApplication::processEvents();
}

void TZenqConsole_MainForm::armEscapeCheck()
{
    m_escapeArmed = true;
    // A press made before arming does not count for the new batch.
    m_escapePressed = false;
}

void TZenqConsole_MainForm::disarmEscapeCheck()
{
    m_escapeArmed = false;
    m_escapePressed = false;
}

bool TZenqConsole_MainForm::escapePressed()
{
    return m_escapePressed;
}

bool TZenqConsole_MainForm::eventFilter(QObject *watched, QEvent *event)
{
    // The panel hidden by its menu item, the framework setting or with the window (this filter is the
    // application's, so it sees the panel's events): its height is still the one it had when shown.
    if (watched == m_panel2 && event->type() == QEvent::Hide)
        m_settings->setPanelHeight(m_panel2->height());
    // Escape in the service manager or a dialog ends an edit or the dialog there, not the batch here.
    if (m_escapeArmed && event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape
        && watched->isWidgetType() && static_cast<QWidget *>(watched)->window() == this)
        m_escapePressed = true;
    // After a hot key, an Alt press again ends a lone Alt; an Alt release or any other key press
    // ends this watch.
    if (m_altOfHotKey && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        const bool alt = static_cast<QKeyEvent *>(event)->key() == Qt::Key_Alt;
        if (alt && event->type() == QEvent::KeyPress)
            ZenqEndLoneAlt();
        else if (alt || event->type() == QEvent::KeyPress)
            m_altOfHotKey = false;
    }
    // The filter never swallows an event; it only observes.
    return QMainWindow::eventFilter(watched, event);
}

void TZenqConsole_MainForm::restoreFromMinimised()
{
    if (isMinimized())
        showNormal();
}

void TZenqConsole_MainForm::showError(const QString &message)
{
    JUserMessage(ZenqApplicationErrorText(message), static_cast<int>(JMessageFlag::IconError));
}

void TZenqConsole_MainForm::showTraceProblem(const QString &message)
{
    // A line, not a box: a planted file would otherwise stop the intake behind a modal dialog. Standard
    // error too: a trace file that cannot be written must reach whoever reads the logs, not just the screen.
    m_console->processor().ShowTraceLine(ZenqTraceSpecialMarkers[0] + message);
    std::fprintf(stderr, "zenq-console: %s\n", TerminalSafeText(message).toLocal8Bit().constData());
    std::fflush(stderr);
}

void TZenqConsole_MainForm::linesDroppedWhileTraceOff(qint64 count)
{
    m_statusBar->setDroppedWhileTraceOff(count);
}

void TZenqConsole_MainForm::memoryTableChanged()
{
    // The text is replaced whole, which puts the panel back at its first row and column; a refresh comes
    // every second, so the row the user scrolled to stays at the top, also when rows came or went above it.
    QScrollBar *vertical = m_panel2->verticalScrollBar();
    const int column = m_panel2->horizontalScrollBar()->value();
    const int top = vertical->value(); // without wrap, the first block shown
    // The top row's text is kept, so the new table can tell where that row now stands even when
    // rows came or went above it.
    const QString topRow = m_panel2->document()->findBlockByNumber(top).text();
    const MemoryTable &table = m_console->memoryTable();
    m_panel2->setPlainText(table.text());
    // The table looks for the remembered row, starting from its old index.
    vertical->setValue(static_cast<int>(table.currentRowOf(topRow, top)));
    m_panel2->horizontalScrollBar()->setValue(column);
}

void TZenqConsole_MainForm::parametersChanged()
{
    RebuildOptionMenus(true);
    // The service manager rebuilds its tree (by name: it is a window of another library).
    if (m_serviceManager)
        QMetaObject::invokeMethod(m_serviceManager, "ParametersChanged");
}

void TZenqConsole_MainForm::updateMemoryItems()
{
    const bool memory = ZenqMemory_Consumption();
    // The console's memory option and both items follow the same switch.
    m_console->options().memoryInfoEnabled = memory;
    checkItem(Check::ShowMemoryConsumption)->setEnabled(memory);
    checkItem(Check::NormalTraceMemoryInfo)->setEnabled(memory);
    applyMemoryPanelVisibility();
}

void TZenqConsole_MainForm::globalTraceSettingsChanged()
{
    setWithCheckMarks();
}

void TZenqConsole_MainForm::showConsoleRequested()
{
    // A console in sight and in its normal size is left as it is.
    if (!isVisible() || isMinimized())
        bringForward();
}

void TZenqConsole_MainForm::bringForward()
{
    if (!isVisible()) {
        show();
        // Whenever the window was hidden, m_hidden is cleared and stay-on-top is applied again.
        m_hidden = false;
        applyStayOnTop();
    }
    if (isMinimized())
        showNormal();
    // Shown or restored behind other windows it would still be lost.
    raise();
    activateWindow();
}

void TZenqConsole_MainForm::settingsChangedElsewhere()
{
    // Values another program stored; with none, nothing is applied and the status line stays as it
    // was.
    const QStringList changed = m_settings->takeValuesStoredElsewhere();
    if (changed.isEmpty())
        return;
    // True when any of the given value names is among the changed ones; for example, a change to
    // "TraceZoom" alone applies only the zoom.
    const auto any = [&changed](std::initializer_list<const char *> names) {
        return std::any_of(names.begin(), names.end(),
                           [&changed](const char *name) { return changed.contains(QLatin1String(name)); });
    };
    showCheckMarks(); // also steers trace processing through the items
    if (any({ "TraceWordWrap" }))
        applyWordWrap();
    if (any({ "TraceMonoSpacedFont" }))
        applyTraceFont();
    applyStayOnTop(); // each does nothing when its setting is as shown
    applyMemoryPanelVisibility();
    // The panel gets the stored height, at least minimumPanelHeight, and the trace part the rest
    // of the splitter, never less than 0.
    if (any({ "Panel2" }))
        m_splitter->setSizes({ std::max(m_settings->panelHeight(), minimumPanelHeight),
                               std::max(m_splitter->height() - m_settings->panelHeight(), 0) });
    if (any({ "TraceMaxDisplayLines" })) {
        JWaitCursorScope wait; // dropping millions of lines takes a moment
        applyMaxDisplayLines();
    }
    if (any({ "TraceHighlightRules" }))
        applyHighlightRules();
    if (any({ "TraceSyslogForward", "TraceSyslogAddress" }))
        applySyslogForwarding();
    if (any({ "TraceGlobalHotKeys" }))
        applyGlobalHotKeys();
    if (any({ "TraceZoom" }))
        m_traceWindow->setZoom(m_settings->traceZoom());
    if (any({ "TraceConfigurationActual" }))
        m_configurationSets->SetConfiguration(m_settings->configurationSet());
    // The status line names every changed value.
    m_statusBar->showResult(
        QStringLiteral("Settings changed by another program: %1").arg(changed.join(QStringLiteral(", "))));
}

void TZenqConsole_MainForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!m_shownOnce) {
        m_shownOnce = true;
        // The console is told only once, however often the window is hidden and shown afterwards.
        m_console->windowShownFirstTime();
    }
}

void TZenqConsole_MainForm::closeEvent(QCloseEvent *event)
{
    // A second close, for example from the tray while the first is under way, goes straight to
    // QMainWindow without saving again.
    if (m_closed) {
        QMainWindow::closeEvent(event);
        return;
    }
    // Set first: applyGlobalHotKeys and a running tracefile read both check it.
    m_closed = true;
    if (m_hotKeys)
        m_hotKeys->unregisterAll();
    if (m_serviceManager)
        m_serviceManager->close();
    saveWindowPlacement(this, placementName);
    // Placement and settings are written before the base class closes the window.
    writeSettings();
    QMainWindow::closeEvent(event);
}
