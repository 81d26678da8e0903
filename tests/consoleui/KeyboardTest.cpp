// The console window from the keyboard alone: an access key for every menu and menu item, the menu bar
// by Alt and F10, the keys of the commands and that no two of them meet, the list of keys (F1), End and
// Ctrl+Shift+C in the trace display.
#include "dialogs/DialogTestSupport.h"
#include "support/ApplicationsConfiguration.h"
#include "support/ScriptedUserInterface.h"
#include "support/TestEnvironment.h"
#include "support/TestMain.h"

#include "console/TraceConsole.h"
#include "console/widgets/KeyboardShortcutsDialog.h"
#include "console/widgets/TraceView.h"
#include "console/widgets/ZenqConsole_MainForm.h"
#include "framework/ZenqFiles.h"
#include "framework/ZenqPaths.h"
#include "framework/ZenqRegistry.h"
#include "framework/widgets/ZenqAccessKeys.h"
#include "platform/gui/GlobalHotKeys.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QtMath>

#include <functional>

using namespace zenqtest;

namespace {

// Every menu of the bar, its submenus included, the bar's own titles first.
QList<QList<QAction *>> menusOf(const QMenuBar *bar)
{
    // The list grows while it is walked: the size is read again on each pass, so submenus found
    // along the way are visited too, however deep they are. For example, titles Console and Help,
    // where Console holds a submenu Options, give [bar titles, Console items, Help items, Options
    // items].
    QList<QList<QAction *>> menus { bar->actions() };
    for (qsizetype m = 0; m < menus.size(); ++m)
        for (const QAction *action : menus.at(m))
            if (action->menu())
                menus << action->menu()->actions();
    return menus;
}

// Where a key of an action or shortcut works: null for the whole application.
struct KeyHolder
{
    // The name is only used in failure messages and lookups: the object name, or else the plain
    // caption.
    QString name;
    QKeySequence key;
    // Null means the key works in the whole application.
    const QWidget *scope;
};

// Two scopes collide when either one is application-wide, they are the same widget, or one
// contains the other. Sibling widgets do not collide, so one key in two separate widgets passes.
bool overlap(const QWidget *a, const QWidget *b)
{
    return !a || !b || a == b || a->isAncestorOf(b) || b->isAncestorOf(a);
}

// Gathers every key the window binds, each with where it works: action shortcuts, QShortcut
// objects, menu bar mnemonics, and the navigation keys the trace display handles itself.
QList<KeyHolder> keyHolders(const TZenqConsole_MainForm &form)
{
    QList<KeyHolder> holders;
    for (const QAction *action : form.findChildren<QAction *>()) {
        QList<const QWidget *> scopes;
        // The scope follows the shortcut context. Application gives null, window gives the form,
        // and any other context gives each widget the action is attached to. Menus are left out of
        // that last case.
        switch (action->shortcutContext()) {
        case Qt::ApplicationShortcut:
            scopes << nullptr;
            break;
        case Qt::WindowShortcut:
            scopes << &form;
            break;
        default:
            for (const QObject *object : action->associatedObjects())
                if (const auto *widget = qobject_cast<const QWidget *>(object);
                    widget && !qobject_cast<const QMenu *>(widget))
                    scopes << widget;
            break;
        }
        // Actions without an object name are named by their caption as ZenqPlainCaption gives it.
        const QString name = action->objectName().isEmpty() ? ZenqPlainCaption(action->text()) : action->objectName();
        // One holder is made per key per scope, so an action with two keys in two widgets yields
        // four. Empty sequences are skipped.
        for (const QKeySequence &key : action->shortcuts())
            for (const QWidget *scope : scopes)
                if (!key.isEmpty())
                    holders << KeyHolder { name, key, scope };
    }
    // A QShortcut is scoped the same way, with its parent widget standing for the widget-level
    // contexts.
    for (const QShortcut *shortcut : form.findChildren<QShortcut *>()) {
        const auto *owner = qobject_cast<const QWidget *>(shortcut->parent());
        holders << KeyHolder { QStringLiteral("shortcut of ") + owner->objectName(), shortcut->key(),
                               shortcut->context() == Qt::ApplicationShortcut  ? nullptr
                                   : shortcut->context() == Qt::WindowShortcut ? &form
                                                                               : owner };
    }
    // The menu bar's titles answer to Alt and their access key.
    for (const QAction *title : form.menuBar()->actions())
        if (const QKeySequence key = QKeySequence::mnemonic(title->text()); !key.isEmpty())
            holders << KeyHolder { QStringLiteral("menu bar: ") + ZenqPlainCaption(title->text()), key, &form };
    // The trace display handles these itself; a shortcut in its way would take them.
    for (const QKeySequence &key : { QKeySequence(Qt::Key_End), QKeySequence(Qt::CTRL | Qt::Key_End),
                                     QKeySequence(Qt::Key_Home), QKeySequence(Qt::CTRL | Qt::Key_Home) })
        holders << KeyHolder { QStringLiteral("trace display"), key, form.traceWindow() };
    return holders;
}

// Returns an empty pointer if the window never becomes active, so callers check it with QVERIFY.
// The lines are appended before showing, and flushDisplay runs once the window is active and
// before the caller scrolls or clicks.
std::unique_ptr<TraceView> viewWithLines(int count)
{
    auto view = std::make_unique<TraceView>();
    view->resize(400, 200);
    for (int i = 0; i < count; ++i)
        view->appendTraceLine(QStringLiteral("line %1").arg(i), TraceLineStyle {});
    view->show();
    view->activateWindow();
    if (!QTest::qWaitForWindowActive(view.get()))
        return {};
    view->flushDisplay();
    view->setFocus();
    return view;
}

// Sees every key event of the application while it lives.
class KeySpy final : public QObject
{
public:
    // The filter is installed on the whole application when the spy is constructed. Qt drops a
    // destroyed object from the filter lists, so the spy stops seeing events when it goes out of
    // scope.
    explicit KeySpy(std::function<void(const QKeyEvent &)> seen) : m_seen(std::move(seen))
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
            m_seen(*static_cast<QKeyEvent *>(event));
        // Returning false leaves every event to reach its target unchanged.
        return false;
    }

private:
    std::function<void(const QKeyEvent &)> m_seen;
};

QPoint pointOfLine(const TraceView &view, int line)
{
    const int row = qCeil(QFontMetricsF(view.viewport()->font(), view.viewport()).lineSpacing());
    return QPoint(5, line * row + row / 2);
}

} // namespace

class KeyboardTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<ScopedScriptedUserInterface> ui;

private Q_SLOTS:
    // Each test gets a fresh scripted user interface and no saved settings file. The configuration
    // gives the option menus entries whose captions carry colons, semicolons and "=".
    void init()
    {
        ui = std::make_unique<ScopedScriptedUserInterface>();
        QFile::remove(ZenqSettingsFileName());
        JMakeDir(ZenqGetTraceDir(false));
        writeApplicationsConfiguration(QStringLiteral(
            "   <MemoryConsumption Value=\"1\"/>\r\n"
            "   <TraceSQL Value='1' ConsoleMenu='(ZenqConsole) Trace SQL:' Values='0;1'/>\r\n"
            "   <TraceSOAP Value='0' ConsoleMenu='(ZenqConsole) Trace SOAP' Values='0;1'/>\r\n"
            "   <Level Value='1' ConsoleMenu='(ZenqConsole) Level: 0 = off; 1 = on; 2 = full' Values='0;1;2'/>\r\n"));
        // Programs whose names begin alike, and one with "&" in its name.
        for (const char *name : { "Reports.EXE", "Ranking.EXE", "Replay.EXE", "R&D.EXE" }) {
            // Empty files are enough for the programs: only their names are needed for the
            // Applications menu.
            QVERIFY(JMakeDir(ZenqGetApplicationsBinDir()));
            QFile program(ZenqGetApplicationsBinDir() + QLatin1Char('/') + QLatin1String(name));
            QVERIFY(program.open(QIODevice::WriteOnly));
        }
    }
    // Removes the program files before the scripted user interface goes, undoing init in reverse.
    void cleanup()
    {
        for (const char *name : { "Reports.EXE", "Ranking.EXE", "Replay.EXE", "R&D.EXE" })
            QFile::remove(ZenqGetApplicationsBinDir() + QLatin1Char('/') + QLatin1String(name));
        ui.reset();
    }

    // Within one menu, each item that is not a separator needs an access key, and no two items may
    // share one. The map is rebuilt for each menu, so one letter may repeat across different
    // menus.
    void everyMenuAndItemHasItsOwnAccessKey()
    {
        TZenqConsole_MainForm form;
        const auto check = [&form] {
            for (const QList<QAction *> &menu : menusOf(form.menuBar())) {
                QHash<QChar, QString> keys;
                for (const QAction *action : menu) {
                    if (action->isSeparator())
                        continue;
                    const QChar key = ZenqAccessKey(action->text());
                    QVERIFY2(!key.isNull(), qPrintable(action->text()));
                    QVERIFY2(!keys.contains(key),
                             qPrintable(keys.value(key) + QStringLiteral(" and ") + action->text()));
                    keys.insert(key, action->text());
                }
            }
        };
        // A failed QVERIFY inside the lambda only returns from the lambda, so the test stops here
        // by asking whether it has failed.
        check();
        if (QTest::currentTestFailed())
            return;
        // The menu lists the programs created in init, named without ".EXE". "R&D" must come back
        // with its ampersand, so the plain caption keeps a literal "&".
        QMenu *applications = form.menuItem(QStringLiteral("MENUApplications"))->menu();
        QStringList programs;
        for (const QAction *action : applications->actions())
            programs << ZenqPlainCaption(action->text());
        // Sorting leaves the order of the menu items untested.
        programs.sort();
        QCOMPARE(programs, (QStringList { "R&D", "Ranking", "Replay", "Reports" }));

        // Menus built again, texts set again and items added later get theirs, at the latest when shown.
        form.RebuildOptionMenus(true);
        // A changed caption must also get an access key that is unique within its menu.
        form.menuItem(QStringLiteral("MENUKeepAtMostLines"))->setText(QStringLiteral("Keep at most 10 lines..."));
        QMenu *view = form.findChild<QMenu *>(QStringLiteral("MENUView"));
        view->addAction(QStringLiteral("Fold lines"));
        // Emitting aboutToShow runs what the menu does just before it opens, without showing it,
        // so the second check covers keys given "when shown".
        Q_EMIT view->aboutToShow();
        check();
    }

    // Expected plain captions for menu items (first list) and for menus (second list), one row per
    // name.
    void describedCaptionsKeepTheirWords_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        const std::pair<const char *, const char *> items[] = {
            { "MENUGlobalOptions", "Global Options" },
            { "MENULocalOptions", "Local Options" },
            { "MENUFrameworkOptions", "Framework Options" },
            { "MENUServiceManager", "Service Manager..." },
            { "MENUClearCache", "Clear cache. Outside ZenqConsole:" },
            { "MENUClearUserDB", "Clear copied user-mdb's. Outside ZenqConsole:" },
            { "MENUOpenConfiguration", "Open configuration..." },
            { "MENUSaveConfiguration", "Save configuration" },
            { "MENUSaveConfigurationAs", "Save configuration as..." },
            { "MENUClearDisplay", "Clear display. Outside ZenqConsole:" },
            { "MENUShowTracefile", "Show tracefile" },
            { "MENUOpenTracefile", "Open tracefile..." },
            { "MENUDeleteTracefile", "Delete tracefile" },
            { "MENUToggleVisibility", "Toggle visibility. Outside ZenqConsole:" },
            { "MENUTraceOn", "Trace on" },
            { "MENUWordWrap", "WordWrap" },
            { "MENUMonoSpacedFont", "MonoSpacedFont (Non Unicode)" },
            { "MENUStayOnTop", "Stay on top" },
            { "MENUEscape", "Escape cancels actual Tracemessage" },
            { "MENUIgnoreEmptyLines", "Ignore empty Lines" },
            { "MENUShortenLinesGreater1024", "Shorten lines greater than 1024 chars" },
            { "MENUExecTimeAsDifference", "Execution-Time as difference" },
            { "MENUWithModuleName", "With Modulename" },
            { "MENUWithIndentation", "With Indentation" },
            { "MENUShowMemoryConsumption", "Show Memory-Consumption" },
            { "MENUDefaultSettings", "Default settings" },
            { "MENUApplications", "Applications" },
            { "MENUApplicationsExternal", "Applications-External" },
            { "MENUUnloadIIS", "Unload virtual Directories in MS-IIS" },
            { "MENUIncludingSubDirs", "Including Sub-Directories" },
            { "MENUAbout", "About..." },
            { "MENUSaveDisplayedTraceAs", "Save displayed trace as..." },
            { "MENUForwardToSyslog", "Forward trace to syslog" },
            { "MENUFilterLines", "Filter lines..." },
            { "MENUKeyboardShortcuts", "Keyboard shortcuts" },
            { "MENUQuit", "Quit" },
        };
        for (const auto &[name, caption] : items)
            QTest::newRow(name) << name << caption;
        // These names belong to QMenu objects rather than items, so the test reaches them through
        // their menuAction.
        for (const auto &[name, caption] :
             { std::pair { "MENUConsole", "Console" }, std::pair { "MENUTracing", "Tracing" },
               std::pair { "MENUToolsAndApplications", "Tools and Applications" },
               std::pair { "MENUCrypting", "Crypting" }, std::pair { "MENUHelp", "Help" },
               std::pair { "MENUView", "View" }, std::pair { "MENUSyslog", "Syslog" } })
            QTest::newRow(name) << name << caption;
    }
    // Looks up an item by name first, and falls back to a menu of that name and its title action.
    // Comparing plain captions means only the words count, not where the access key sits.
    void describedCaptionsKeepTheirWords()
    {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        TZenqConsole_MainForm form;
        const QAction *item = form.menuItem(name);
        if (!item) {
            const QMenu *menu = form.findChild<QMenu *>(name);
            QVERIFY2(menu, qPrintable(name));
            item = menu->menuAction();
        }
        QCOMPARE(ZenqPlainCaption(item->text()), caption);
    }

    // The underlined menu titles answer to Alt and their letter, which none of the hot keys is.
    void menuBarTitlesOpenByAltAndTheirLetter()
    {
        TZenqConsole_MainForm form;
        // The form must be active, or the key clicks would not reach it.
        QVERIFY(showActive(form));
        form.traceWindow()->setFocus();
        QMenu *tracing = form.findChild<QMenu *>(QStringLiteral("MENUTracing"));
        const QChar key = ZenqAccessKey(tracing->title());
        QVERIFY(!key.isNull());
        // toLatin1 turns the access key into the key code; a key outside Latin-1 would give 0.
        QTest::keyClick(form.traceWindow(), key.toLatin1(), Qt::AltModifier);
        // The popup opens through the event loop, so this waits instead of checking at once.
        QTRY_VERIFY(tracing->isVisible());
        tracing->close();
    }

    void altAndF10ReachTheMenuBar()
    {
        TZenqConsole_MainForm form;
        QVERIFY(showActive(form));
        form.traceWindow()->setFocus();
        QMenuBar *bar = form.menuBar();
        const QAction *console = bar->actions().first();

        // Alt alone: the first menu is highlighted and the bar has the keyboard; Escape gives it back.
        QTest::keyPress(form.traceWindow(), Qt::Key_Alt, Qt::AltModifier);
        QTest::keyRelease(form.traceWindow(), Qt::Key_Alt, Qt::NoModifier);
        QCOMPARE(bar->activeAction(), console);
        QCOMPARE(QApplication::focusWidget(), bar);
        // Escape must clear the highlight and hand focus back to the trace display, not leave it
        // on the bar.
        QTest::keyClick(bar, Qt::Key_Escape);
        QCOMPARE(bar->activeAction(), nullptr);
        QCOMPARE(QApplication::focusWidget(), form.traceWindow());

        // F10 opens the first menu.
        QTest::keyClick(form.traceWindow(), Qt::Key_F10);
        QTRY_VERIFY(console->menu()->isVisible());
        console->menu()->close();
    }

    // A hot key taken by the desktop-wide grab reaches the window only as Alt going down and up: that is no
    // lone Alt, and the menu bar stays as it was.
    void hotKeyThroughTheGrabLeavesTheMenuBarAlone()
    {
        // Both the grab and xdotool need a real X server, so this test is skipped on any other
        // platform.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("the desktop-wide grab needs X11: run this function with QT_QPA_PLATFORM=xcb under Xvfb");
        const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        if (xdotool.isEmpty())
            QSKIP("xdotool is not installed");
        // The registry value is set before the form is built, so the form registers the hot keys
        // from the start.
        JSetRegistryInt(ZenqConsoleRegistryKey, QStringLiteral("TraceGlobalHotKeys"), 1);
        TZenqConsole_MainForm form;
        QVERIFY(showActive(form));
        QVERIFY(form.globalHotKeys()->registeredIdentifiers().size() > 1);
        form.traceWindow()->setFocus();
        // The "line" added next must actually be displayed, so that clearing can be seen.
        form.console().processor().ProcessTraceLine(QStringLiteral(" "), 0); // past the first-line rule
        form.console().processor().ProcessTraceLine(QStringLiteral("line"), 0);
        QVERIFY(form.traceWindow()->lineCount() > 0);
        bool altReleased = false;
        KeySpy spy([&altReleased](const QKeyEvent &key) {
            if (key.type() == QEvent::KeyRelease && key.key() == Qt::Key_Alt)
                altReleased = true;
        });
        // Alt+Q belongs to MENUClearDisplay, as noTwoCommandsShareAKey checks. The display
        // emptying proves that the grab handled the key.
        QCOMPARE(QProcess::execute(xdotool, { QStringLiteral("key"), QStringLiteral("alt+q") }), 0);
        QTRY_COMPARE(form.traceWindow()->lineCount(), 0);
        // The test waits for Alt's release to reach the application, then processes the remaining
        // events, so any reaction of the menu bar has happened before the checks.
        QTRY_VERIFY(altReleased);
        QCoreApplication::processEvents();
        QCOMPARE(form.menuBar()->activeAction(), nullptr);
        QCOMPARE(QApplication::focusWidget(), form.traceWindow());
    }

    void keysReachTheirCommands_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("item");
        QTest::addColumn<bool>("fromTheFilterField");
        const int ctrl = Qt::ControlModifier;
        QTest::newRow("Ctrl+S") << int(Qt::Key_S) << ctrl << "MENUSaveDisplayedTraceAs" << false;
        QTest::newRow("Ctrl+S in the filter field") << int(Qt::Key_S) << ctrl << "MENUSaveDisplayedTraceAs" << true;
        QTest::newRow("Ctrl+O") << int(Qt::Key_O) << ctrl << "MENUOpenTracefile" << false;
        QTest::newRow("F1") << int(Qt::Key_F1) << int(Qt::NoModifier) << "MENUKeyboardShortcuts" << false;
        QTest::newRow("F1 in the filter field")
            << int(Qt::Key_F1) << int(Qt::NoModifier) << "MENUKeyboardShortcuts" << true;
        // F10 must trigger ActionMenuBar rather than being left to the default menu bar handling.
        QTest::newRow("F10") << int(Qt::Key_F10) << int(Qt::NoModifier) << "ActionMenuBar" << false;
    }
    void keysReachTheirCommands()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, item);
        QFETCH(bool, fromTheFilterField);
        TZenqConsole_MainForm form;
        QVERIFY(showActive(form));
        QWidget *target = form.traceWindow();
        // Triggering MENUFilterLines brings up the filter field inside the trace display. The rows
        // marked this way check that keys typed there still reach the window's commands.
        if (fromTheFilterField) {
            form.menuItem(QStringLiteral("MENUFilterLines"))->trigger();
            target = form.traceWindow()->findChild<QLineEdit *>(QStringLiteral("filterText"));
        }
        target->setFocus();
        QAction *action = form.menuItem(item);
        QVERIFY2(action, qPrintable(item));
        // Exactly one trigger: none means the key was lost, and two would mean it was handled
        // twice.
        QSignalSpy triggered(action, &QAction::triggered);
        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(triggered.count(), 1);
        // F10 and F1 may leave a popup open, which would get in the way of later tests.
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
    }

    void ctrlQEndsTheConsoleAsClosingDoes()
    {
        // The stored value starts at 0, so reading 1 afterwards can only come from Ctrl+Q saving
        // the checked item.
        JSetRegistryInt(ZenqConsoleRegistryKey, QStringLiteral("TraceWordWrap"), 0);
        TZenqConsole_MainForm form;
        QVERIFY(showActive(form));
        form.menuItem(QStringLiteral("MENUWordWrap"))->setChecked(true);
        QTest::keyClick(form.traceWindow(), Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(!form.isVisible());
        QCOMPARE(JGetRegistryInt(ZenqConsoleRegistryKey, QStringLiteral("TraceWordWrap"), 0), 1);
    }

    // Two holders of one key where both work would make Qt run neither; a described key stays as it is.
    void noTwoCommandsShareAKey()
    {
        TZenqConsole_MainForm form;
        // Every pair is compared once. The failure names the later holder first, then the earlier
        // one and the key.
        const QList<KeyHolder> holders = keyHolders(form);
        for (qsizetype i = 0; i < holders.size(); ++i)
            for (qsizetype j = i + 1; j < holders.size(); ++j)
                if (holders.at(i).key == holders.at(j).key && overlap(holders.at(i).scope, holders.at(j).scope))
                    QFAIL(qPrintable(QStringLiteral("%1 has the key of %2: %3")
                                         .arg(holders.at(j).name, holders.at(i).name, holders.at(i).key.toString())));
        // Returns the name of the first holder of the key, or an empty string when no holder has
        // it.
        const auto holderOf = [&holders](const QKeySequence &key) {
            for (const KeyHolder &holder : holders)
                if (holder.key == key)
                    return holder.name;
            return QString();
        };
        // These four Alt keys must stay with these items, even if other keys change.
        QCOMPARE(holderOf(QKeySequence(Qt::ALT | Qt::Key_Y)), QStringLiteral("MENUClearCache"));
        QCOMPARE(holderOf(QKeySequence(Qt::ALT | Qt::Key_Q)), QStringLiteral("MENUClearDisplay"));
        QCOMPARE(holderOf(QKeySequence(Qt::ALT | Qt::Key_U)), QStringLiteral("MENUClearUserDB"));
        QCOMPARE(holderOf(QKeySequence(Qt::ALT | Qt::Key_W)), QStringLiteral("MENUToggleVisibility"));
    }

    void theListOfKeysShowsEveryKeyOfTheWindow()
    {
        TZenqConsole_MainForm form;
        // Triggering the item opens the dialog as a child of the form, which is how it is found.
        form.menuItem(QStringLiteral("MENUKeyboardShortcuts"))->trigger();
        auto *dialog = form.findChild<KeyboardShortcutsDialog *>();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QSet<QString> rows;
        // Each row is keyed as "keys|caption", so a key listed beside the wrong command does not
        // match.
        for (int row = 0; row < dialog->table()->rowCount(); ++row)
            rows << dialog->table()->item(row, 0)->text() + QLatin1Char('|') + dialog->table()->item(row, 1)->text();
        // Every action with shortcuts must appear, its keys in native text joined by ", ". Ctrl+S,
        // for example, gives "Ctrl+S|Save displayed trace as...".
        for (const QAction *action : form.findChildren<QAction *>()) {
            if (action->shortcuts().isEmpty())
                continue;
            QStringList keys;
            for (const QKeySequence &key : action->shortcuts())
                keys << key.toString(QKeySequence::NativeText);
            const QString row = keys.join(QStringLiteral(", ")) + QLatin1Char('|') + ZenqPlainCaption(action->text());
            QVERIFY2(rows.contains(row), qPrintable(row));
        }
        // These keys come from the trace display and the quit command, not from the actions walked
        // above, so they are checked by their text.
        for (const char *row :
             { "Ctrl+Shift+C|Copy line", "Ctrl+Q|Quit", "End, Ctrl+End|Go to the last line and follow new lines" })
            QVERIFY2(rows.contains(QLatin1String(row)), row);
        // Triggering it again while the dialog is open must not create a second one.
        form.menuItem(QStringLiteral("MENUKeyboardShortcuts"))->trigger();
        QCOMPARE(form.findChildren<KeyboardShortcutsDialog *>().size(), 1);
    }

    void endFollowsTheNewLinesAgain_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("following");
        // End with no modifier, from the keypad, or with Ctrl resumes following new lines.
        // Shift+End and Home do not.
        QTest::newRow("End") << int(Qt::Key_End) << int(Qt::NoModifier) << true;
        QTest::newRow("keypad End") << int(Qt::Key_End) << int(Qt::KeypadModifier) << true;
        QTest::newRow("Ctrl+End") << int(Qt::Key_End) << int(Qt::ControlModifier) << true;
        QTest::newRow("Shift+End") << int(Qt::Key_End) << int(Qt::ShiftModifier) << false;
        QTest::newRow("Home") << int(Qt::Key_Home) << int(Qt::NoModifier) << false;
    }
    void endFollowsTheNewLinesAgain()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, following);
        const auto view = viewWithLines(500);
        QVERIFY(view);
        // Scrolling to 100 of 500 lines leaves the end, which turns following off first.
        view->verticalScrollBar()->setValue(100);
        QVERIFY(!view->isFollowingEnd());
        QTest::keyClick(view.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(view->isFollowingEnd(), following);
        view->appendTraceLine(QStringLiteral("newest"), TraceLineStyle {});
        view->flushDisplay();
        // After a new line arrives, the view sits at the bottom only if it is following.
        QCOMPARE(view->verticalScrollBar()->value() == view->verticalScrollBar()->maximum(), following);
    }

    void ctrlShiftCCopiesTheCurrentLine_data()
    {
        QTest::addColumn<bool>("contextMenuElsewhere");
        QTest::newRow("the line clicked") << false;
        QTest::newRow("after a context menu on another line, closed without a choice") << true;
    }
    void ctrlShiftCCopiesTheCurrentLine()
    {
        QFETCH(bool, contextMenuElsewhere);
        const auto view = viewWithLines(10);
        QVERIFY(view);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, pointOfLine(*view, 3));
        if (contextMenuElsewhere) {
            // The timer closes the context menu once the menu's own event loop is running, so
            // sendEvent returns without a choice being made.
            QTimer::singleShot(0, view.get(), [] {
                if (QWidget *popup = QApplication::activePopupWidget())
                    popup->close();
            });
            const QPoint at = pointOfLine(*view, 7);
            QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
            QApplication::sendEvent(view->viewport(), &event);
            // The popup took activation and focus, so both are restored before the key is pressed.
            view->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(view.get()));
            view->setFocus();
        }
        // Clearing first keeps older clipboard text from passing the comparison.
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("line 3"));
    }
};

ZENQ_TEST_CLASS(KeyboardTest);
#include "KeyboardTest.moc"
