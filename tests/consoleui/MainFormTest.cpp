// The console main window on the offscreen platform: settings in and out, the With-items and their
// broadcast, default settings, visibility, special lines, and the second start of the program.
#include "support/ApplicationsConfiguration.h"
#include "support/FakeMetabase.h"
#include "support/RsyslogDaemon.h"
#include "support/ScriptedUserInterface.h"
#include "support/SmallDisk.h"
#include "support/StandInServer.h"
#include "support/TestEnvironment.h"
#include "support/TestMain.h"

#include "console/ConsoleNotifier.h"
#include "console/MemoryTable.h"
#include "console/SyslogForwarder.h"
#include "console/TraceConsole.h"
#include "console/widgets/ConsoleStatusBar.h"
#include "console/widgets/TraceView.h"
#include "console/widgets/ZenqConsole_MainForm.h"
#include "dialogs/ProgramIcon.h"
#include "dialogs/ZenqModalRunner.h"
#include "framework/ZenqConfig.h"
#include "framework/ZenqCrypt.h"
#include "framework/ZenqFiles.h"
#include "framework/ZenqLocks.h"
#include "framework/ZenqPaths.h"
#include "framework/ZenqRegistry.h"
#include "framework/ZenqTextEncoding.h"
#include "framework/ZenqTraceConstants.h"
#include "framework/ZenqXmlFile.h"
#include "platform/gui/GlobalHotKeys.h"
#include "tools/ZenqBulkCommands.h"
#include "tools/ZenqConfigurationSets.h"

#include <QAction>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTextBlock>

#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace zenqtest;

using TableChange = std::function<void(MemoryTable &)>;
// Registers the callable type with Qt's meta-type system so that a QTest data column can hold it;
// QTest::addColumn and QFETCH refuse any type without such a declaration. Each row then carries a
// change to the memory table as a lambda.
Q_DECLARE_METATYPE(TableChange)
using FormCheck = std::function<bool(TZenqConsole_MainForm &)>;
// Same registration for the per-row check of the window. Each lambda returns true when the form
// shows what the row's command stored, so one test function can check different menu items,
// captions and options.
Q_DECLARE_METATYPE(FormCheck)

namespace {

// What this process writes to standard error while it lives.
class StandardErrorCapture
{
public:
    // The flush runs before the swap so that text stdio already buffered goes to the real standard
    // error and not into the capture. The saved duplicate of descriptor 2 is what restore() puts
    // back. After dup2, everything written to descriptor 2 by this process lands in the temporary
    // file.
    StandardErrorCapture()
    {
        m_file.open();
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        ::dup2(m_file.handle(), STDERR_FILENO);
    }
    // Restoring in the destructor gives standard error back even when a test fails before it calls
    // text().
    ~StandardErrorCapture() { restore(); }
    // The capture ends here: restore() runs first, so nothing later is added to the file. The read
    // then starts from the file's beginning. A second call finds nothing to restore and returns
    // the same bytes, so a test may call it once in the condition and again in the failure
    // message.
    QByteArray text()
    {
        restore();
        m_file.seek(0);
        return m_file.readAll();
    }

private:
    // m_saved below zero means the capture has already ended. That guard makes a second call, such
    // as text() followed by the destructor, do nothing. The second flush pushes what stdio still
    // holds into the file before descriptor 2 points back at the terminal.
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }
    // A QTemporaryFile removes itself when destroyed, so each capture leaves no file behind. Its
    // handle is the descriptor that standard error is pointed at.
    QTemporaryFile m_file;
    // The duplicate of the original standard error, or -1 when there is nothing to restore.
    int m_saved = -1;
};

// Runs the zenq tool while this process's event loop runs on, so that a window here can answer it.
int runToolBeside(const QStringList &arguments, QByteArray *errors)
{
    // The QSignalSpy's wait spins a nested event loop. A blocking waitForFinished would freeze
    // this process, and a window here could not answer the tool's request, so the tool could wait
    // forever.
    QProcess tool;
    QSignalSpy finished(&tool, &QProcess::finished);
    tool.start(zenqtest::zenqToolPath(), arguments);
    // The tool gets 60 seconds. On a timeout it is killed and reaped, and the result is -1 with
    // the error text left untouched.
    if (!finished.wait(60000)) {
        tool.kill();
        tool.waitForFinished();
        return -1;
    }
    *errors = tool.readAllStandardError();
    // A crash or a kill gives -1, so a caller that compares with 0 treats it as a failure.
    // Otherwise the result is the tool's own exit code.
    return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
}

} // namespace

// The QtTest runner calls each private slot as one test function, with init() before it and
// cleanup() after it. Every test gets a fresh scripted user interface. That object records
// messages, titles, progress texts and the wait-cursor depth, and it supplies the scripted answers
// to the window's prompts.
class MainFormTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<ScopedScriptedUserInterface> ui;

private Q_SLOTS:
    // The settings file is removed, so every test starts from default console settings. The
    // applications configuration is then rewritten with date off, module name on and memory
    // consumption on. Several tests rely on this start: With Date starts unchecked, With Module
    // Name starts checked, and the memory panel can be shown.
    void init()
    {
        ui = std::make_unique<ScopedScriptedUserInterface>();
        QFile::remove(ZenqSettingsFileName());
        JMakeDir(ZenqGetTraceDir(false));
        writeApplicationsConfiguration(QStringLiteral("   <TraceSettingsWithDate Value=\"0\"/>\r\n"
                                                      "   <TraceSettingsWithModuleName Value=\"1\"/>\r\n"
                                                      "   <MemoryConsumption Value=\"1\"/>\r\n"));
    }
    // Resetting the scripted interface ends its scope, so answers left over from one test cannot
    // reach the next one.
    void cleanup() { ui.reset(); }

    // Each stored value tests one reading rule. TraceOn holds 2, which is neither 0 nor 1, and the
    // test expects trace to be off. Panel2 holds 10, which is below the minimum panel height, and
    // the test expects the panel to be at least that minimum. Values that were never written, such
    // as the line shortening, must take their defaults.
    void captionAndChecksComeFromTheSettings()
    {
        JSetRegistryInt(ZenqConsoleRegistryKey, QStringLiteral("Panel2"), 10);
        JSetRegistryInt(ZenqConsoleRegistryKey, QStringLiteral("TraceOn"), 2);
        JSetRegistryInt(ZenqConsoleRegistryKey, QStringLiteral("TraceWordWrap"), 1);
        JSetRegistryInt(ZenqConsoleRegistryKey, QStringLiteral("MENUEscape"), 0);
        TZenqConsole_MainForm form;
        form.show();
        // Only the end of the caption is compared. The part before the closing bracket varies with
        // the installation.
        QVERIFY(form.windowTitle().endsWith(QStringLiteral("] - Console and Tracing")));
        QVERIFY2(!form.menuItem(QStringLiteral("MENUTraceOn"))->isChecked(), "only a stored 1 checks");
        QVERIFY(!form.console().options().traceOn);
        QVERIFY(form.menuItem(QStringLiteral("MENUWordWrap"))->isChecked());
        QVERIFY(form.traceWindow()->wordWrap());
        QVERIFY(!form.console().options().escape);
        QVERIFY2(form.menuItem(QStringLiteral("MENUShortenLinesGreater1024"))->isChecked(),
                 "missing values take defaults");
        // A stored height of 10 must not leave the memory panel smaller than the form's minimum
        // panel height.
        QCOMPARE(form.memoryPanel()->height() >= TZenqConsole_MainForm::minimumPanelHeight, true);
        QVERIFY(form.menuItem(QStringLiteral("MENUWithModuleName"))->isChecked());
        QVERIFY(!form.menuItem(QStringLiteral("MENUWithDate"))->isChecked());
        // The minimum width is a fixed 130 and is not read from the settings.
        QCOMPARE(form.minimumWidth(), 130);
    }

    // QIcon has no equality operator, so the icons are compared as 32-pixel images. Equal images
    // show that the window carries the same program icon.
    void carriesTheProgramIcon()
    {
        const TZenqConsole_MainForm form;
        QVERIFY(!form.windowIcon().isNull());
        QCOMPARE(form.windowIcon().pixmap(32).toImage(), programIcon().pixmap(32).toImage());
    }

    // The current configuration set's name is read from the settings and appended to the caption
    // in parentheses. A set in use makes saving possible. Opening stays disabled because this test
    // never creates a set directory.
    void configurationSetInUseIsInTheCaptionAndEnablesSave()
    {
        QVERIFY(JSetRegistryString(ZenqConsoleRegistryKey, QStringLiteral("TraceConfigurationActual"),
                                   QStringLiteral("Release 1")));
        TZenqConsole_MainForm form;
        QVERIFY(form.windowTitle().endsWith(QStringLiteral("] - Console and Tracing (Release 1)")));
        QVERIFY(form.menuItem(QStringLiteral("MENUSaveConfiguration"))->isEnabled());
        QVERIFY2(!form.menuItem(QStringLiteral("MENUOpenConfiguration"))->isEnabled(), "no stored sets yet");
    }

    // The form lives in its own scope, so it is closed and destroyed before the settings are read
    // back.
    void settingsAreWrittenAtClose()
    {
        {
            TZenqConsole_MainForm form;
            form.show();
            // The test expects 0 for both values later on, so each trigger turns off an item that
            // starts checked.
            form.menuItem(QStringLiteral("MENUExecTimeAsDifference"))->trigger();
            form.menuItem(QStringLiteral("MENUStayOnTop"))->trigger();
            auto *splitter = form.findChild<QSplitter *>();
            // The first pane is set to 120 and the second gets what is left, so the total stays
            // the same. For example, panes of 200 and 500 become 120 and 580. The first pane's
            // height is what Panel2 stores.
            splitter->setSizes({ 120, splitter->sizes().at(0) + splitter->sizes().at(1) - 120 });
            form.close();
        }
        QCOMPARE(JGetRegistryInt(ZenqConsoleRegistryKey, QStringLiteral("MENUExecTimeAsDifference"), -1), 0);
        QCOMPARE(JGetRegistryInt(ZenqConsoleRegistryKey, QStringLiteral("TraceStayOnTop"), -1), 0);
        QVERIFY2(!JRegistryValueExists(ZenqConsoleRegistryKey, QStringLiteral("TraceOn")),
                 "a value the window did not change is not written");
        QCOMPARE(JGetRegistryInt(ZenqConsoleRegistryKey, QStringLiteral("Panel2"), 0), 120);
        // Only the presence of a stored placement under the form's name is checked here; its
        // values are checked by the tests that restore a placement.
        QRect geometry;
        int state = -1;
        QVERIFY(JGetRegistryWindowPlacement(ZenqConsoleRegistryKey, QStringLiteral("ZenqConsole_MainForm"), geometry,
                                            state));
    }

    // `zenq settings set` and `zenq config` while the window runs: it shows the value at once, and its
    // close writes back only what the window itself changed.
    void valueStoredWhileRunningIsShownAndSurvivesTheClose_data()
    {
        // For the one row with a "before" command, that command saves the set "Release 2" before
        // the window opens. The caption then has something to open.
        QTest::addColumn<QStringList>("before"); // a command run before the window opens
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<FormCheck>("shown");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        // The & characters are removed before the compare because they only mark the keyboard
        // mnemonic in the item's text.
        QTest::newRow("line limit")
            << QStringList {} << QStringList { "settings", "set", "TraceMaxDisplayLines", "777" }
            << FormCheck([](TZenqConsole_MainForm &form) {
                   return form.menuItem(QStringLiteral("MENUKeepAtMostLines"))->text().remove(QLatin1Char('&'))
                       == QLatin1String("Keep at most 777 lines...");
               })
            << "TraceMaxDisplayLines"
            << "777";
        QTest::newRow("word wrap") << QStringList {} << QStringList { "settings", "set", "TraceWordWrap", "1" }
                                   << FormCheck([](TZenqConsole_MainForm &form) {
                                          return form.traceWindow()->wordWrap()
                                              && form.menuItem(QStringLiteral("MENUWordWrap"))->isChecked();
                                      })
                                   << "TraceWordWrap"
                                   << "1";
        QTest::newRow("trace off") << QStringList {} << QStringList { "settings", "set", "TraceOn", "0" }
                                   << FormCheck(
                                          [](TZenqConsole_MainForm &form) { return !form.console().options().traceOn; })
                                   << "TraceOn"
                                   << "0";
        // "config save-as" makes the saved set the current one, so the caption gains " (Nightly)"
        // while the window runs.
        QTest::newRow("configuration set saved as")
            << QStringList {} << QStringList { "config", "save-as", "Nightly" }
            << FormCheck(
                   [](TZenqConsole_MainForm &form) { return form.windowTitle().endsWith(QLatin1String(" (Nightly)")); })
            << "TraceConfigurationActual"
            << "Nightly";
        // The "before" command saves the set. The test then clears the current-set value, so the
        // caption starts without a set, and only the "open" command while the window runs can put
        // " (Release 2)" there.
        QTest::newRow("configuration set opened")
            << QStringList { "config", "save-as", "Release 2" } << QStringList { "config", "open", "Release 2" }
            << FormCheck([](TZenqConsole_MainForm &form) {
                   return form.windowTitle().endsWith(QLatin1String(" (Release 2)"));
               })
            << "TraceConfigurationActual"
            << "Release 2";
    }
    void valueStoredWhileRunningIsShownAndSurvivesTheClose()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, command);
        QFETCH(FormCheck, shown);
        QFETCH(QString, name);
        QFETCH(QString, value);
        QByteArray errors;
        // An empty string is stored as the current set after the "before" command. This undoes the
        // current-set change that the save made.
        if (!before.isEmpty()) {
            QCOMPARE(runToolBeside(before, &errors), 0);
            QVERIFY(JSetRegistryString(ZenqConsoleRegistryKey, QStringLiteral("TraceConfigurationActual"), QString()));
        }
        {
            TZenqConsole_MainForm form;
            form.show();
            // A change made by the window itself gives the close something of its own to write.
            // The final checks show that this change and the command's value are both kept.
            form.menuItem(QStringLiteral("MENUStayOnTop"))->trigger(); // a change of the window's own
            // runToolBeside keeps this process's event loop running, so the window can receive
            // what the tool sends while the tool runs.
            QCOMPARE(runToolBeside(command, &errors), 0);
            QVERIFY2(errors.isEmpty(), errors.constData());
            // No further waiting happens here: the tool has already returned, so the window must
            // already show the new value.
            QVERIFY2(shown(form), "shown when the command returns");
            form.close();
        }
        // The command's value is still stored after the close. So the close did not write back the
        // value the window had at its start.
        QCOMPARE(JGetRegistryString(ZenqConsoleRegistryKey, name), value);
        QCOMPARE(JGetRegistryInt(ZenqConsoleRegistryKey, QStringLiteral("TraceStayOnTop"), -1), 0);
    }

    // init removed the settings file, so no placement is stored and the first-start size applies.
    // With a 1920 by 1080 available area, the window should be 1280 by 720, give or take two
    // pixels for rounding.
    void firstStartTakesTwoThirdsOfTheScreen()
    {
        TZenqConsole_MainForm form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QRect available = form.screen()->availableGeometry();
        QVERIFY2(available.contains(form.geometry()),
                 qPrintable(QStringLiteral("%1x%2").arg(form.width()).arg(form.height())));
        QVERIFY(qAbs(form.width() - available.width() * 2 / 3) <= 2);
        QVERIFY(qAbs(form.height() - available.height() * 2 / 3) <= 2);
        // The memory panel gets at most a third of the window's height on a first start.
        QVERIFY2(form.memoryPanel()->height() <= form.height() / 3,
                 qPrintable(QString::number(form.memoryPanel()->height())));
    }

    // A placement stored on a larger screen or at another scale factor; in parts of the available area.
    void restoredPlacementFitsTheScreen_data()
    {
        // Each rectangle is given in fractions of the available area. For example, a width of 3.25
        // is three and a quarter available widths, and an x of -2 starts two widths to the left of
        // the area.
        QTest::addColumn<QRectF>("stored");
        QTest::addColumn<bool>("fitsAsItIs");
        QTest::newRow("larger than the screen") << QRectF(0, 0, 3.25, 2.8) << false;
        QTest::newRow("beyond the right and bottom edges") << QRectF(0.8, 0.9, 0.5, 0.5) << false;
        QTest::newRow("above and left of it") << QRectF(-2, -0.3, 0.5, 0.5) << false;
        QTest::newRow("on the screen") << QRectF(0.1, 0.2, 0.5, 0.5) << true;
    }
    void restoredPlacementFitsTheScreen()
    {
        QFETCH(QRectF, stored);
        QFETCH(bool, fitsAsItIs);
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        // The fractions become pixels. On an available area at 0,0 of 1000 by 800, the row "on the
        // screen" gives 100,160 with size 500 by 400, and the row "larger than the screen" gives
        // 3250 by 2240.
        const QRect placement(available.x() + qRound(stored.x() * available.width()),
                              available.y() + qRound(stored.y() * available.height()),
                              qRound(stored.width() * available.width()), qRound(stored.height() * available.height()));
        JSetRegistryWindowPlacement(ZenqConsoleRegistryKey, QStringLiteral("ZenqConsole_MainForm"), placement, 0);
        // The form is never shown, so normalGeometry is where the restored placement can be read.
        TZenqConsole_MainForm form;
        QVERIFY2(available.contains(form.normalGeometry()),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(form.normalGeometry().x())
                                .arg(form.normalGeometry().y())
                                .arg(form.normalGeometry().width())
                                .arg(form.normalGeometry().height())));
        // The size is clamped to the available size. In the example area, 3250 by 2240 becomes
        // 1000 by 800. Only the row that already fits must also keep its position exactly.
        QCOMPARE(form.normalGeometry().size(), placement.size().boundedTo(available.size()));
        if (fitsAsItIs)
            QCOMPARE(form.normalGeometry(), placement);
    }

    void storedPlacementIsRestored_data()
    {
        QTest::addColumn<int>("showState");
        QTest::addColumn<int>("windowState");
        // The stored show state is 0 for normal, 1 for minimised and 2 for maximised, and each
        // maps to the matching Qt window state.
        QTest::newRow("normal") << 0 << int(Qt::WindowNoState);
        QTest::newRow("minimised") << 1 << int(Qt::WindowMinimized);
        QTest::newRow("maximised") << 2 << int(Qt::WindowMaximized);
    }
    void storedPlacementIsRestored()
    {
        QFETCH(int, showState);
        QFETCH(int, windowState);
        // The size is the same for every state. It appears in the normal geometry even when the
        // window starts minimised or maximised, because that geometry is the one kept for the
        // normal state.
        const QRect stored(40, 50, 300, 600);
        JSetRegistryWindowPlacement(ZenqConsoleRegistryKey, QStringLiteral("ZenqConsole_MainForm"), stored, showState);
        TZenqConsole_MainForm form;
        QCOMPARE(int(form.windowState()), windowState);
        QCOMPARE(form.normalGeometry().size(), stored.size());
    }

    // The first form is closed while minimised, and the second form reads that state back at its
    // construction.
    void minimisedAtCloseIsMinimisedAtStart()
    {
        {
            TZenqConsole_MainForm form;
            form.show();
            form.setWindowState(Qt::WindowMinimized);
            form.close();
        }
        TZenqConsole_MainForm form;
        QVERIFY(form.isMinimized());
    }

    // The settings value is read while the form is still open. So the click must write it right
    // away, and not at the close.
    void memoryItemClickIsStoredAtOnce()
    {
        TZenqConsole_MainForm form;
        form.show();
        QVERIFY(form.memoryPanel()->isVisible());
        form.menuItem(QStringLiteral("MENUShowMemoryConsumption"))->trigger();
        QCOMPARE(JGetRegistryInt(ZenqConsoleRegistryKey, QStringLiteral("MENUShowMemoryConsumption"), -1), 0);
        QVERIFY(!form.memoryPanel()->isVisible());
    }

    void memoryPanelKeepsItsHeightWhileHidden_data()
    {
        // The first row turns the framework's memory setting off for the whole run, so the panel
        // is never shown. Its stored 120 must come through unchanged. In the second row the panel
        // is moved to 90 and then hidden, and 90 must be stored, not the size of a hidden widget.
        QTest::addColumn<bool>("memoryOn");
        QTest::addColumn<int>("movedTo"); // 0: the splitter is not moved
        QTest::addColumn<int>("stored");
        QTest::newRow("hidden by the framework setting for the whole run") << false << 0 << 120;
        QTest::newRow("moved while shown, then hidden by its item") << true << 90 << 90;
    }
    void memoryPanelKeepsItsHeightWhileHidden()
    {
        QFETCH(bool, memoryOn);
        QFETCH(int, movedTo);
        QFETCH(int, stored);
        JSetRegistryInt(ZenqConsoleRegistryKey, QStringLiteral("Panel2"), 120);
        // int(memoryOn) writes 0 or 1 into the element.
        writeApplicationsConfiguration(QStringLiteral("   <MemoryConsumption Value=\"%1\"/>\r\n").arg(int(memoryOn)));
        {
            TZenqConsole_MainForm form;
            // Both runs use the same window size, so the splitter has the same room at the second
            // start and the stored height can be compared exactly.
            form.resize(564, 400);
            form.show();
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            QCOMPARE(form.memoryPanel()->isVisible(), memoryOn);
            if (movedTo > 0) {
                auto *splitter = form.findChild<QSplitter *>();
                // The first pane is the memory panel. It becomes movedTo pixels high, and the
                // second pane takes the difference, so the splitter's total stays the same.
                splitter->setSizes({ movedTo, splitter->sizes().at(1) + splitter->sizes().at(0) - movedTo });
                QCOMPARE(form.memoryPanel()->height(), movedTo);
                form.menuItem(QStringLiteral("MENUShowMemoryConsumption"))->trigger();
                QVERIFY(!form.memoryPanel()->isVisible());
            }
            form.close();
        }
        QCOMPARE(JGetRegistryInt(ZenqConsoleRegistryKey, QStringLiteral("Panel2"), 0), stored);

        // Shown at the next start, the panel has that height.
        writeApplicationsConfiguration(QStringLiteral("   <MemoryConsumption Value=\"1\"/>\r\n"));
        // In the second row the item turned the panel off, and that choice was stored at once. It
        // is set back to 1 so the panel shows at the next start.
        JSetRegistryInt(ZenqConsoleRegistryKey, QStringLiteral("MENUShowMemoryConsumption"), 1);
        TZenqConsole_MainForm form;
        form.resize(564, 400);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.memoryPanel()->height(), stored);
    }

    void memoryPanelKeepsTheRowScrolledTo_data()
    {
        QTest::addColumn<TableChange>("change");
        // The modules are named ZenqM10 to ZenqM39. Adding or removing a row above the top row, or
        // a status refresh, must not move the view. Removing the top row itself lets the next
        // module take its place.
        QTest::addColumn<QString>("top"); // the module of the row at the panel's top afterwards
        QTest::newRow("a module reports for the first time, above")
            << TableChange([](MemoryTable &t) { t.UpdateModuleRow(QStringLiteral(" ZenqA(5)| 512 K")); })
            << "ZenqM20(1)";
        QTest::newRow("a module above ends")
            << TableChange([](MemoryTable &t) { t.RemoveModuleRow(QStringLiteral(" ZenqM10(1)|")); }) << "ZenqM20(1)";
        QTest::newRow("the status refreshes")
            << TableChange([](MemoryTable &t) { t.RefreshMemoryStatus(); }) << "ZenqM20(1)";
        QTest::newRow("the module at the top ends: the next takes its place")
            << TableChange([](MemoryTable &t) { t.RemoveModuleRow(QStringLiteral(" ZenqM20(1)|")); }) << "ZenqM21(1)";
    }
    void memoryPanelKeepsTheRowScrolledTo()
    {
        QFETCH(TableChange, change);
        QFETCH(QString, top);
        TZenqConsole_MainForm form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QPlainTextEdit *panel = form.memoryPanel();
        MemoryTable &table = form.console().memoryTable();
        // Thirty module rows are added, each reported with 1.024 K.
        for (int module = 10; module < 40; ++module)
            table.UpdateModuleRow(QStringLiteral(" ZenqM%1(1)| 1.024 K").arg(module));
        // The word the lambda reads is the first word of the row at the viewport's top-left
        // corner, after that row's first character.
        const auto topModule = [panel] {
            return panel->cursorForPosition(QPoint(1, 1)).block().text().mid(1).section(QLatin1Char(' '), 0, 0);
        };
        // A QPlainTextEdit's vertical scroll bar counts text blocks. This value puts the fixed
        // rows and the ten rows ZenqM10 to ZenqM19 above the top, which the compare below
        // confirms.
        panel->verticalScrollBar()->setValue(int(MemoryTable::FixedRowCount) + 10);
        // Scrolling fully to the right gives a horizontal position above zero, which must survive
        // the change.
        panel->horizontalScrollBar()->setValue(panel->horizontalScrollBar()->maximum());
        const int column = panel->horizontalScrollBar()->value();
        QVERIFY(column > 0);
        QCOMPARE(topModule(), QStringLiteral("ZenqM20(1)"));
        change(table);
        QCOMPARE(topModule(), top);
        QCOMPARE(panel->horizontalScrollBar()->value(), column);
    }

    // The framework setting, not the console's own stored choice, decides here. The item keeps its
    // check mark, but it is disabled and the panel stays hidden.
    void memoryItemsNeedTheFrameworkSetting()
    {
        writeApplicationsConfiguration(QStringLiteral("   <MemoryConsumption Value=\"0\"/>\r\n"));
        TZenqConsole_MainForm form;
        form.show();
        QVERIFY(form.menuItem(QStringLiteral("MENUShowMemoryConsumption"))->isChecked());
        QVERIFY(!form.menuItem(QStringLiteral("MENUShowMemoryConsumption"))->isEnabled());
        QVERIFY(!form.memoryPanel()->isVisible());
    }

    // The With items write the shared applications configuration, and the check mark only follows
    // the broadcast that other framework programs also receive.
    void withItemWritesAndChecksWhenTheBroadcastComesBack()
    {
        TZenqConsole_MainForm form;
        form.show();
        QAction *withDate = form.menuItem(QStringLiteral("MENUWithDate"));
        QVERIFY(!withDate->isChecked());
        withDate->trigger();
        QVERIFY2(!withDate->isChecked(), "the click itself sets no check mark");
        QCOMPARE(storedSetting(QStringLiteral("TraceSettingsWithDate")), QStringLiteral("1"));
        // The rewritten configuration is stored encrypted.
        QCOMPARE(JGetTypeOfXMLFile(applicationsConfiguration()), int(ZenqXMLFileEncrypted));
        QVERIFY(form.notifier().ignoreNextChange());
        // The progress text is shown while the other applications are informed. A wait depth of 0
        // means every wait cursor that was shown was taken away again.
        QCOMPARE((*ui)->progressTexts, QStringList { QStringLiteral("Informing other Zenq-Applications...") });
        QCOMPARE((*ui)->waitDepth, 0);
        QTRY_VERIFY(withDate->isChecked()); // the console receives its own broadcast
    }

    // init wrote no ThreadID element, so the click must add one. It goes just before the closing
    // root tag, with the file's three-space indent and CRLF line ends.
    void withItemAddsAMissingElement()
    {
        TZenqConsole_MainForm form;
        form.show();
        form.menuItem(QStringLiteral("MENUWithThreadID"))->trigger();
        QString text;
        QVERIFY(
            JLoadFromXMLFile(applicationsConfiguration(), ZenqStandardCryptKey(), ZenqStandardSecurityLevel(), text));
        QVERIFY2(text.endsWith(QStringLiteral("   <TraceSettingsWithThreadID Value=\"1\"/>\r\n</Zenq>\r\n")),
                 qPrintable(text));
        QTRY_VERIFY(form.menuItem(QStringLiteral("MENUWithThreadID"))->isChecked());
    }

    // Several items are moved off their defaults and a line is put on the display, so the reset
    // has things to undo. The answer Yes lets the confirmation pass.
    void defaultSettingsEndState()
    {
        TZenqConsole_MainForm form;
        form.show();
        form.menuItem(QStringLiteral("MENUTraceOn"))->setChecked(false);
        form.menuItem(QStringLiteral("MENUWordWrap"))->setChecked(true);
        form.console().processor().ShowTraceLine(QStringLiteral("to be cleared"));
        (*ui)->messageAnswer = JMessageResult::Yes;
        form.MENUDefaultSettingsClick();
        for (const char *on : { "MENUTraceOn", "MENUMonoSpacedFont", "MENUStayOnTop", "MENUEscape",
                                "MENUIgnoreEmptyLines", "MENUShortenLinesGreater1024", "MENUShowMemoryConsumption" })
            QVERIFY2(form.menuItem(QLatin1String(on))->isChecked(), on);
        for (const char *off :
             { "MENUWordWrap", "MENUExecTimeAsDifference", "MENUNormalTraceMemoryInfo", "MENUIncludingSubDirs" })
            QVERIFY2(!form.menuItem(QLatin1String(off))->isChecked(), off);
        QCOMPARE(form.traceWindow()->lineCount(), 0);
        // The expected values line up with the element names: module name 1, process ID 1, thread
        // ID 0, time 0, date 1, indentation 1. The date changes from the 0 that init wrote.
        const QStringList expected { "1", "1", "0", "0", "1", "1" };
        const QStringList elements { "TraceSettingsWithModuleName", "TraceSettingsWithProcessID",
                                     "TraceSettingsWithThreadID",   "TraceSettingsWithTime",
                                     "TraceSettingsWithDate",       "TraceSettingsWithIndentation" };
        for (int i = 0; i < elements.size(); ++i)
            QCOMPARE(storedSetting(elements.at(i)), expected.at(i));
        // QTRY_VERIFY is used because the menu only follows the broadcast. With Process ID and
        // With Time are then checked without waiting, since the same broadcast carries them.
        QTRY_VERIFY(form.menuItem(QStringLiteral("MENUWithDate"))->isChecked());
        QVERIFY(form.menuItem(QStringLiteral("MENUWithProcessID"))->isChecked());
        QVERIFY(!form.menuItem(QStringLiteral("MENUWithTime"))->isChecked());
    }

    // Commands that cannot be undone ask first, saying what will happen, with No as the default button;
    // only Yes does it.
    void irreversibleCommandsAskFirst_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<bool>("yes");
        // Three commands with each answer give six rows.
        for (const bool yes : { true, false }) {
            const char *answer = yes ? "yes" : "no";
            QTest::addRow("delete tracefile, %s", answer) << "MENUDeleteTracefile" << yes;
            QTest::addRow("default settings, %s", answer) << "MENUDefaultSettings" << yes;
            QTest::addRow("open configuration, %s", answer) << "MENUOpenConfiguration" << yes;
        }
    }
    void irreversibleCommandsAskFirst()
    {
        QFETCH(QString, item);
        QFETCH(bool, yes);
        // A set saved before an application was deleted.
        const QString gone = JMakeFileName(ZenqGetApplicationsBinDir(), QStringLiteral("Gone.Zenqc"));
        const QString set = ZenqConfigurationSets::setDirectory(QStringLiteral("Older"));
        QVERIFY(JMakeDir(set));
        QVERIFY(JSaveToFileS(JMakeFileName(set, QStringLiteral("Gone.Zenqc")), QStringLiteral("<Zenq/>"),
                             ZenqEncodingUtf8, false));
        // The scope guard removes every configuration set when the test ends, whether it passes or
        // fails.
        const auto removeSet = qScopeGuard([] { JRemoveDir(ZenqGetFrameworkConfigsDir(), true); });
        JDeleteFile(gone);
        TZenqConsole_MainForm form;
        form.show();
        // One line goes to the display and to the trace file. The flush gives the file a size that
        // the question can quote.
        form.console().processor().AppendTraceFileLine(QStringLiteral("a line on the display and in the tracefile"), 0);
        form.console().traceFiles().flush();
        const QString traceFile = ZenqConsoleTraceFileName(0);
        QVERIFY(JFileExists(traceFile));
        const qsizetype lines = form.traceWindow()->lineCount();
        // The size is formatted with the default locale, the same way the question text is
        // expected to show it.
        const QString traceFileSize = QLocale().formattedDataSize(QFileInfo(traceFile).size());
        const QString caption = form.windowTitle();
        (*ui)->messageAnswer = yes ? JMessageResult::Yes : JMessageResult::No;
        (*ui)->inputAnswers << QStringLiteral("Older");
        QAction *command = form.menuItem(item);
        QVERIFY(command->isEnabled());
        command->trigger();

        QVERIFY(!(*ui)->messages.isEmpty());
        const QString question = (*ui)->messages.first();
        // The box offers Yes and No with a question icon, and No, the second button, is the
        // default.
        QCOMPARE((*ui)->messageFlags.first(),
                 int(JMessageFlag::YesNo) | int(JMessageFlag::IconQuestion) | int(JMessageFlag::DefaultSecond));
        if (item == QLatin1String("MENUDeleteTracefile")) {
            QCOMPARE(
                question,
                QStringLiteral("Delete the tracefile?\n\n%1 (%2)\n\nThe display keeps its lines, and the tracefiles of "
                               "the previous run stay.")
                    .arg(traceFile, traceFileSize));
            // Only Yes deletes the file. The display keeps its line count in both cases.
            QCOMPARE(JFileExists(traceFile), !yes);
            QCOMPARE(form.traceWindow()->lineCount(), lines);
        } else if (item == QLatin1String("MENUDefaultSettings")) {
            // %L1 formats the count with the locale's digit grouping, and the noun follows the
            // count: one line gives "(1 line)".
            QCOMPARE(
                question,
                QStringLiteral("Restore the default settings?\n\nThe trace display is cleared (%L1 %2).\n"
                               "The framework trace settings change for every framework program: With Date checked.\n"
                               "The console's options change: Execution-Time as difference unchecked.")
                    .arg(lines)
                    .arg(lines == 1 ? QStringLiteral("line") : QStringLiteral("lines")));
            QCOMPARE(form.traceWindow()->lineCount(), yes ? 0 : lines);
            QCOMPARE(storedSetting(QStringLiteral("TraceSettingsWithDate")),
                     yes ? QStringLiteral("1") : QStringLiteral("0"));
            QCOMPARE(form.menuItem(QStringLiteral("MENUExecTimeAsDifference"))->isChecked(), !yes);
        } else {
            QVERIFY2(question.startsWith(QStringLiteral("Open the configuration 'Older'?\n\n")), qPrintable(question));
            QVERIFY2(question.contains(QStringLiteral("Back from the set, not in the installation now: Gone.Zenqc")),
                     qPrintable(question));
            QCOMPARE(JFileExists(gone), yes);
            // After Yes the caption is the base caption followed by the set's name. After No it
            // stays as it was.
            QCOMPARE(form.windowTitle(), yes ? form.baseCaption() + QStringLiteral(" (Older)") : caption);
        }
        // With No, the question is the only box: no message follows the refusal.
        if (!yes)
            QCOMPARE((*ui)->messages.size(), 1);
    }

    void deleteTracefileWithoutTracefilesAsksNothing()
    {
        TZenqConsole_MainForm form;
        form.show();
        // The trace files of all three locations are removed, so there is none to delete. The
        // command then reports this in the status bar and asks no question.
        for (TraceLocation location : { 1, 0, -1 })
            JDeleteFile(ZenqConsoleTraceFileName(location));
        form.menuItem(QStringLiteral("MENUDeleteTracefile"))->trigger();
        QVERIFY((*ui)->messages.isEmpty());
        QVERIFY2(form.consoleStatusBar()->resultText().endsWith(QStringLiteral("There is no tracefile to delete")),
                 qPrintable(form.consoleStatusBar()->resultText()));
    }

    void toggleVisibilityHidesAndShows()
    {
        TZenqConsole_MainForm form;
        form.show();
        // Standard error is captured only for the hide, so the text checked is what the hide
        // itself writes.
        StandardErrorCapture errors;
        form.MENUToggleVisibilityClick();
        const QByteArray said = errors.text();
        QVERIFY(!form.isVisible());
        QVERIFY(form.hiddenByUser());
        // Without a tray nothing on the desktop shows the console any more: the way back is told.
        if (!QSystemTrayIcon::isSystemTrayAvailable())
            QVERIFY2(said.contains("'zenq send ZenqConsoleShow'"), said.constData());
        // Showing again clears the hidden-by-user state.
        form.showConsoleRequested();
        QVERIFY(form.isVisible());
        QVERIFY(!form.hiddenByUser());
    }

    // A console out of sight is found again by its tray icon (a click, or "Show" in its menu) and by the
    // command `zenq send --help` gives, and comes in front of the window that had the focus.
    void aConsoleOutOfSightComesForward_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("way");
        // Two states and four ways give eight rows.
        for (const char *state : { "hidden", "minimised" })
            for (const char *way : { "zenq send ZenqConsoleShow", "tray click", "tray double click", "tray menu Show" })
                QTest::addRow("%s, %s", state, way) << state << way;
    }
    void aConsoleOutOfSightComesForward()
    {
        QFETCH(QString, state);
        QFETCH(QString, way);
        TZenqConsole_MainForm form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Another window takes the focus first, so the final check shows that the console really
        // came in front of it.
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        if (state == QLatin1String("hidden")) {
            form.MENUToggleVisibilityClick();
            QVERIFY(!form.isVisible());
        } else {
            form.showMinimized();
            QTRY_VERIFY(form.isMinimized());
        }
        QSystemTrayIcon *tray = form.trayIcon();
        QVERIFY(tray && tray->contextMenu());
        if (way.startsWith(QLatin1String("zenq send"))) {
            // splitCommand splits the text at spaces, and the program name "zenq" is dropped. The
            // tool then gets "send ZenqConsoleShow" as its arguments.
            QStringList arguments = QProcess::splitCommand(way);
            arguments.removeFirst();
            QProcess send;
            send.start(zenqToolPath(), arguments);
            QTRY_COMPARE_WITH_TIMEOUT(send.state(), QProcess::NotRunning, 60000); // this loop serves the endpoint
            QVERIFY2(send.exitStatus() == QProcess::NormalExit && send.exitCode() == 0,
                     send.readAllStandardError().constData());
        } else if (way == QLatin1String("tray menu Show")) {
            QAction *show = tray->contextMenu()->findChild<QAction *>(QStringLiteral("TRAYShow"));
            QVERIFY(show);
            show->trigger();
        } else {
            // Emitting activated acts like the tray's own signal: Trigger stands for a single
            // click and DoubleClick for a double click.
            emit tray->activated(way == QLatin1String("tray click") ? QSystemTrayIcon::Trigger
                                                                    : QSystemTrayIcon::DoubleClick);
        }
        // The window must come back visible and not minimised within 30 seconds, for every state
        // and every way.
        QTRY_VERIFY_WITH_TIMEOUT(form.isVisible() && !form.isMinimized(), 30000);
        QVERIFY(!form.hiddenByUser());
        QTRY_VERIFY2(form.isActiveWindow(), "in front of the window that had the focus");
    }

    // "Quit" in the tray's menu ends a hidden console as closing its window does: what the window changed is stored.
    void trayQuitClosesAHiddenConsole()
    {
        TZenqConsole_MainForm form;
        form.show();
        QAction *traceOn = form.menuItem(QStringLiteral("MENUTraceOn"));
        QVERIFY(traceOn->isChecked());
        traceOn->trigger();
        form.MENUToggleVisibilityClick();
        QCOMPARE(JGetRegistryInt(ZenqConsoleRegistryKey, QStringLiteral("TraceOn"), -1), -1);
        QAction *quit = form.trayIcon()->contextMenu()->findChild<QAction *>(QStringLiteral("TRAYQuit"));
        QVERIFY(quit);
        QCOMPARE(quit->text(), QStringLiteral("&Quit"));
        quit->trigger();
        // Quit stored the change that the window made, and the window is not shown again.
        QCOMPARE(JGetRegistryInt(ZenqConsoleRegistryKey, QStringLiteral("TraceOn"), -1), 0);
        QVERIFY(!form.isVisible());
    }

    // The desktop-wide grab takes Alt+Q, Alt+W, Alt+Y and Alt+U from every program (Emacs, readline): only a
    // stored 1 turns it on.
    void globalHotKeysAreGrabbedOnlyWhenChosen_data()
    {
        // Only a stored 1 turns the grab on. An absent value, 0 and 2 all leave it off.
        QTest::addColumn<int>("stored"); // -1: a settings file without the value
        QTest::addColumn<bool>("grabbed");
        QTest::newRow("new settings file") << -1 << false;
        QTest::newRow("stored 0") << 0 << false;
        QTest::newRow("stored 1") << 1 << true;
        QTest::newRow("stored 2") << 2 << false;
    }
    void globalHotKeysAreGrabbedOnlyWhenChosen()
    {
        QFETCH(int, stored);
        QFETCH(bool, grabbed);
        if (stored >= 0)
            JSetRegistryInt(ZenqConsoleRegistryKey, QStringLiteral("TraceGlobalHotKeys"), stored);
        TZenqConsole_MainForm form;
        QAction *item = form.menuItem(QStringLiteral("MENUGlobalHotKeys"));
        QVERIFY(item && item->isCheckable());
        QCOMPARE(item->isChecked(), grabbed);
        QCOMPARE(form.settings().globalHotKeys(), grabbed);
        // When the grab is off, not a single key identifier may be registered.
        if (!grabbed)
            QVERIFY(form.globalHotKeys()->registeredIdentifiers().isEmpty());
    }

    // init removed the settings, so the grab starts off and the first trigger turns it on.
    void globalHotKeysItemShowsAndStoresTheSetting()
    {
        {
            TZenqConsole_MainForm form;
            QAction *item = form.menuItem(QStringLiteral("MENUGlobalHotKeys"));
            item->trigger();
            QVERIFY(item->isChecked() && form.settings().globalHotKeys());
            QCOMPARE(JGetRegistryInt(ZenqConsoleRegistryKey, QStringLiteral("TraceGlobalHotKeys"), -1), 1);
            QVERIFY(
                form.consoleStatusBar()->resultText().endsWith(QStringLiteral("  Hot keys work on the whole desktop")));
        }
        {
            // The grab is still on at the next start.
            TZenqConsole_MainForm form; // the stored choice holds at the next start
            QAction *item = form.menuItem(QStringLiteral("MENUGlobalHotKeys"));
            QVERIFY(item->isChecked());
            (*ui)->messageAnswer = JMessageResult::Yes;
            form.MENUDefaultSettingsClick();
            // The reset leaves the grab alone, and the next trigger then turns it off, stores 0
            // and releases all registrations.
            QVERIFY2(item->isChecked(), "default settings leave the grab alone");
            item->trigger();
            QVERIFY(!item->isChecked() && !form.settings().globalHotKeys());
            QCOMPARE(JGetRegistryInt(ZenqConsoleRegistryKey, QStringLiteral("TraceGlobalHotKeys"), -1), 0);
            QVERIFY(form.globalHotKeys()->registeredIdentifiers().isEmpty());
            QVERIFY(form.consoleStatusBar()->resultText().endsWith(
                QStringLiteral("  Hot keys work inside the console only")));
        }
    }

    void hotKeysWorkInTheWindowWithTheGlobalGrabOff_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("item");
        // These are the same four keys that the desktop-wide grab takes, each mapped to its menu
        // item.
        QTest::newRow("Alt+Q") << int(Qt::Key_Q) << QStringLiteral("MENUClearDisplay");
        QTest::newRow("Alt+W") << int(Qt::Key_W) << QStringLiteral("MENUToggleVisibility");
        QTest::newRow("Alt+Y") << int(Qt::Key_Y) << QStringLiteral("MENUClearCache");
        QTest::newRow("Alt+U") << int(Qt::Key_U) << QStringLiteral("MENUClearUserDB");
    }
    void hotKeysWorkInTheWindowWithTheGlobalGrabOff()
    {
        QFETCH(int, key);
        QFETCH(QString, item);
        JSetRegistryInt(ZenqConsoleRegistryKey, QStringLiteral("TraceGlobalHotKeys"), 0);
        TZenqConsole_MainForm form;
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QVERIFY(form.globalHotKeys()->registeredIdentifiers().isEmpty());
        QSignalSpy triggered(form.menuItem(item), &QAction::triggered);
        // The key goes to the trace display with the grab off. The window's own shortcut has to
        // trigger the item exactly once.
        QTest::keyClick(form.traceWindow(), static_cast<Qt::Key>(key), Qt::AltModifier);
        QCOMPARE(triggered.count(), 1);
    }

    void globalGrabFollowsTheItem()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("the desktop-wide grab needs X11: run this function with QT_QPA_PLATFORM=xcb under Xvfb");
        // Without xdotool the test still checks the registrations but sends no key press.
        const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        JSetRegistryInt(ZenqConsoleRegistryKey, QStringLiteral("TraceGlobalHotKeys"), 1);
        // The window stays unshown: a key press can only reach it through the grab on the root window.
        TZenqConsole_MainForm form;
        // Each press first puts a line on the display, and Alt+Q, which clears the display, must
        // then empty it. A failed QVERIFY or QCOMPARE inside the lambda returns only from the
        // lambda, so the caller checks currentTestFailed itself.
        const auto pressAltQ = [&form, &xdotool] {
            form.console().processor().ProcessTraceLine(QStringLiteral("line"), 0);
            QVERIFY(form.traceWindow()->lineCount() > 0);
            if (xdotool.isEmpty())
                return;
            QCOMPARE(QProcess::execute(xdotool, { QStringLiteral("key"), QStringLiteral("alt+q") }), 0);
            QTRY_COMPARE(form.traceWindow()->lineCount(), 0);
        };
        form.console().processor().ProcessTraceLine(QStringLiteral(" "), 0); // past the first-line rule
        QAction *item = form.menuItem(QStringLiteral("MENUGlobalHotKeys"));
        // Four registrations, one for each of Alt+Q, Alt+W, Alt+Y and Alt+U.
        QCOMPARE(form.globalHotKeys()->registeredIdentifiers().size(), 4);
        pressAltQ();
        if (QTest::currentTestFailed())
            return;
        // Turning the item off and on again must release all four keys and then take all four
        // back.
        item->trigger();
        QVERIFY(form.globalHotKeys()->registeredIdentifiers().isEmpty());
        item->trigger();
        QCOMPARE(form.globalHotKeys()->registeredIdentifiers().size(), 4);
        pressAltQ();
        if (QTest::currentTestFailed())
            return;
        // Closing releases the keys even though the form object still exists.
        form.close();
        QVERIFY2(form.globalHotKeys()->registeredIdentifiers().isEmpty(), "closing lets the keys go");
        if (xdotool.isEmpty())
            QSKIP("xdotool is not installed: the grabs were checked, not a key press through them");
    }

    void specialLinesReachTheDisplayWithTheirStyle()
    {
        TZenqConsole_MainForm form;
        form.show();
        form.console().processor().ProcessTraceLine(QStringLiteral(" "), 0); // past the first-line rule
        form.console().processor().ProcessTraceLine(QStringLiteral("#W#careful"), 0);
        form.console().processor().ProcessTraceLine(QStringLiteral("plain"), 0);
        // Three lines go in but only two are kept on the display: the blank first line is not
        // shown.
        QCOMPARE(form.traceWindow()->lineCount(), 2);
        // The "#W#" prefix is stripped from the text, and the line takes the colour at index 1 of
        // the special colours. The plain line after it carries no special style.
        QCOMPARE(form.traceWindow()->lineText(0), QStringLiteral("careful"));
        QCOMPARE(form.traceWindow()->lineStyle(0).color, TRACESPECCOLORS_[1]);
        QVERIFY(!form.traceWindow()->lineStyle(1).special);
    }

    // Until the first line the empty view says where trace comes from, for this installation, and how to
    // send a line. The note is no line: select all and copy take nothing, the trace file never gets it, and
    // once a line has come it does not come back after a clear.
    void emptyViewSaysHowTraceArrivesUntilTheFirstLine()
    {
        TZenqConsole_MainForm form;
        form.resize(900, 600);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        TraceView &view = *form.traceWindow();
        // The note names the watched directory of each of the three trace locations, in native
        // separators, and the command with this installation's ZENQ_ROOT.
        const QString note = view.emptyText();
        for (TraceLocation location : { TraceLocationFramework, TraceLocationApplications, TraceLocationSystemDrive })
            QVERIFY2(note.contains(QDir::toNativeSeparators(TraceHandOverReader::watchedDirectory(location))),
                     qPrintable(note));
        QVERIFY2(note.contains(QStringLiteral("ZENQ_ROOT=%1 zenq trace hello").arg(qEnvironmentVariable("ZENQ_ROOT"))),
                 qPrintable(note));
        // The lambda counts the viewport pixels from row top downwards that differ from the base
        // colour. Any count above zero means something is drawn there.
        const auto inkBelow = [&view](int top) {
            const QImage image = view.viewport()->grab().toImage();
            const QRgb background = view.viewport()->palette().color(QPalette::Base).rgb();
            int ink = 0;
            for (int y = top; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    ink += image.pixel(x, y) != background;
            return ink;
        };
        QVERIFY2(inkBelow(0) > 0, "the note is drawn in the view");
        // The clipboard is given a known text first. Select all and copy with only the note
        // showing must leave it unchanged.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        view.selectAll();
        view.copy();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));

        form.console().processor().ProcessTraceLine(QStringLiteral("first"), TraceLocationApplications);
        QCOMPARE(view.lineCount(), 1);
        QVERIFY(view.emptyText().isEmpty());
        // Three line spacings leave room for the first line and a margin. With a spacing of 17
        // pixels, nothing may be drawn from y = 51 down, so the note is gone.
        const int belowFirstRow = 3 * QFontMetrics(view.viewport()->font()).lineSpacing();
        QTRY_COMPARE(inkBelow(belowFirstRow), 0);
        form.console().traceFiles().flush();
        // The trace file holds the one line and no trace of the note.
        QCOMPARE(JLoadFromFile(ZenqConsoleTraceFileName(TraceLocationApplications), ZenqLoadHonourBom),
                 QStringLiteral("first\r\n"));
        form.menuItem(QStringLiteral("MENUClearDisplay"))->trigger();
        // After the clear the whole view is blank: the note does not come back once a line has
        // arrived.
        QCOMPARE(inkBelow(0), 0);
    }

    void forwardToSyslogItemsAskStoreAndForward()
    {
        if (RsyslogDaemon::executable().isEmpty())
            QSKIP("rsyslogd is not installed (Debian package rsyslog; ./setup.sh installs it)");
        RsyslogDaemon daemon;
        QString error;
        QVERIFY2(daemon.start(&error), qPrintable(error));
        {
            TZenqConsole_MainForm form;
            form.show();
            QAction *forward = form.menuItem(QStringLiteral("MENUForwardToSyslog"));
            QAction *address = form.menuItem(QStringLiteral("MENUSyslogAddress"));
            QVERIFY(forward && address && forward->isCheckable());
            // Forwarding is off until asked for, and the address item shows the default
            // unix:/dev/log.
            QVERIFY2(!forward->isChecked() && !form.console().syslogForwarder(), "off until asked for");
            QVERIFY2(address->text().contains(QLatin1String("unix:/dev/log")), qPrintable(address->text()));

            (*ui)->inputAnswers << QStringLiteral("udp://central");
            address->trigger();
            QCOMPARE((*ui)->messages.size(), 1);
            QVERIFY2((*ui)->messages.first().contains(QLatin1String("port")), qPrintable((*ui)->messages.first()));
            QVERIFY(address->text().contains(QLatin1String("unix:/dev/log")));

            (*ui)->inputAnswers << QStringLiteral(" ") + daemon.unixAddress() + QStringLiteral(" ");
            address->trigger();
            QCOMPARE(JGetRegistryString(ZenqConsoleRegistryKey, QStringLiteral("TraceSyslogAddress")),
                     daemon.unixAddress());
            QVERIFY2(!form.console().syslogForwarder(), "a new address does not turn forwarding on");
            forward->trigger();
            QVERIFY(forward->isChecked());
            QCOMPARE(JGetRegistryInt(ZenqConsoleRegistryKey, QStringLiteral("TraceSyslogForward"), -1), 1);
            form.console().processor().ProcessTraceLine(QStringLiteral(" "), 0); // past the first-line rule
            form.console().processor().ProcessTraceLine(QStringLiteral("#W#from the window"), 0);
            // A "#W#" line reaches the daemon once, within 30 seconds, with the severity
            // "warning".
            QTRY_COMPARE_WITH_TIMEOUT(daemon.messagesWith(QStringLiteral("from the window")).size(), 1, 30000);
            QCOMPARE(daemon.messagesWith(QStringLiteral("from the window"))
                         .first()
                         .value(QStringLiteral("severity"))
                         .toString(),
                     QStringLiteral("warning"));
        }
        {
            // The stored choice and address hold at the next start, and turning forwarding off
            // stores 0 at once.
            TZenqConsole_MainForm form; // the stored choice holds at the next start
            QVERIFY(form.menuItem(QStringLiteral("MENUForwardToSyslog"))->isChecked());
            QVERIFY(form.console().syslogForwarder());
            QCOMPARE(form.console().syslogForwarder()->address().toString(), daemon.unixAddress());
            form.menuItem(QStringLiteral("MENUForwardToSyslog"))->trigger();
            QVERIFY(!form.console().syslogForwarder());
            QCOMPARE(JGetRegistryInt(ZenqConsoleRegistryKey, QStringLiteral("TraceSyslogForward"), -1), 0);
        }
        // An address written into the settings by hand that is wrong: said, and forwarding stays off.
        JSetRegistryInt(ZenqConsoleRegistryKey, QStringLiteral("TraceSyslogForward"), 1);
        QVERIFY(JSetRegistryString(ZenqConsoleRegistryKey, QStringLiteral("TraceSyslogAddress"),
                                   QStringLiteral("central:514")));
        (*ui)->messages.clear();
        TZenqConsole_MainForm form;
        QVERIFY(!form.menuItem(QStringLiteral("MENUForwardToSyslog"))->isChecked());
        QVERIFY(!form.console().syslogForwarder());
        QCOMPARE((*ui)->messages.size(), 1);
        QVERIFY2((*ui)->messages.first().contains(QLatin1String("central:514")), qPrintable((*ui)->messages.first()));
        QCOMPARE(JGetRegistryInt(ZenqConsoleRegistryKey, QStringLiteral("TraceSyslogForward"), -1), 0);
    }

    void keepAtMostLinesItemAsksStoresAndApplies()
    {
        TZenqConsole_MainForm form;
        form.show();
        QAction *item = form.menuItem(QStringLiteral("MENUKeepAtMostLines"));
        QVERIFY(item);
        (*ui)->inputAnswers << QStringLiteral("3");
        item->trigger();
        QCOMPARE(JGetRegistryInt(ZenqConsoleRegistryKey, QStringLiteral("TraceMaxDisplayLines"), -1), 3);
        QCOMPARE(form.traceWindow()->maxLines(), 3);
        QVERIFY2(item->text().contains(QLatin1String("3")), qPrintable(item->text()));
        QVERIFY((*ui)->waitCursorsShown > 0);
        QCOMPARE((*ui)->waitDepth, 0);
        form.console().processor().ProcessTraceLine(QStringLiteral(" "), 0); // past the first-line rule
        for (int i = 0; i < 5; ++i)
            form.console().processor().ProcessTraceLine(QStringLiteral("line %1").arg(i), 0);
        QCOMPARE(form.traceWindow()->lineCount(), 3);
        QCOMPARE(form.traceWindow()->lineText(0), QStringLiteral("line 2"));
        QCOMPARE(form.traceWindow()->lineText(2), QStringLiteral("line 4"));

        // A word and a negative number each bring one message that quotes the input, and the limit
        // stays at 3.
        for (const QString &wrong : { QStringLiteral("many"), QStringLiteral("-1") }) {
            (*ui)->inputAnswers << wrong;
            (*ui)->messages.clear();
            item->trigger();
            QCOMPARE((*ui)->messages.size(), 1);
            QVERIFY2((*ui)->messages.first().contains(wrong), qPrintable((*ui)->messages.first()));
            QCOMPARE(form.traceWindow()->maxLines(), 3);
        }
        // No answer is scripted here, so the prompt counts as cancelled.
        item->trigger(); // cancelled: nothing changes
        QCOMPARE(form.traceWindow()->maxLines(), 3);

        TZenqConsole_MainForm again;
        QCOMPARE(again.traceWindow()->maxLines(), 3);
    }

    // stored -1000: none.
    void zoomIsAppliedAtStartAndStoredWhenChanged_data()
    {
        // The stored value is an offset from the default point size, and -1000 means nothing was
        // written. If the default were 10, a stored 4 would give 14, and 500 and -500 are clamped
        // to the largest and smallest sizes.
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("pointSize");
        QTest::newRow("none stored") << -1000 << TraceView::defaultPointSize;
        QTest::newRow("larger") << 4 << TraceView::defaultPointSize + 4;
        QTest::newRow("smaller") << -1 << TraceView::defaultPointSize - 1;
        QTest::newRow("beyond the largest") << 500 << TraceView::maxPointSize;
        QTest::newRow("beyond the smallest") << -500 << TraceView::minPointSize;
    }
    void zoomIsAppliedAtStartAndStoredWhenChanged()
    {
        QFETCH(int, stored);
        QFETCH(int, pointSize);
        if (stored != -1000)
            JSetRegistryInt(ZenqConsoleRegistryKey, QStringLiteral("TraceZoom"), stored);
        int expected = pointSize;
        {
            TZenqConsole_MainForm form;
            form.show();
            TraceView *view = form.traceWindow();
            QCOMPARE(view->viewport()->font().pointSize(), pointSize);
            // The font check option picks the family anew; the size stays.
            form.menuItem(QStringLiteral("MENUMonoSpacedFont"))->trigger();
            QCOMPARE(view->viewport()->font().pointSize(), pointSize);

            QAction *zoomIn = form.menuItem(QStringLiteral("MENUZoomIn"));
            QAction *zoomOut = form.menuItem(QStringLiteral("MENUZoomOut"));
            QAction *actualSize = form.menuItem(QStringLiteral("MENUActualSize"));
            QVERIFY(zoomIn && zoomOut && actualSize);
            // Zoom in answers both Ctrl+Plus and Ctrl+Equal, so either key works.
            QVERIFY(zoomIn->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_Plus)));
            QVERIFY(zoomIn->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_Equal)));
            QCOMPARE(zoomOut->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Minus));
            QCOMPARE(actualSize->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_0));
            QVERIFY(form.menuBar()->findChild<QMenu *>(QStringLiteral("MENUView"))->actions().contains(zoomIn));

            // At the largest size a zoom in could not change anything, so that row zooms out
            // instead. Either way the size moves by exactly one point.
            if (pointSize < TraceView::maxPointSize) {
                zoomIn->trigger();
                ++expected;
            } else {
                zoomOut->trigger();
                --expected;
            }
            QCOMPARE(view->viewport()->font().pointSize(), expected);
            // The stored value is the new size minus the default size.
            QCOMPARE(JGetRegistryInt(ZenqConsoleRegistryKey, QStringLiteral("TraceZoom"), -1000),
                     expected - TraceView::defaultPointSize);
            form.close();
        }
        TZenqConsole_MainForm again;
        QCOMPARE(again.traceWindow()->viewport()->font().pointSize(), expected);
        (*ui)->messageAnswer = JMessageResult::Yes;
        // Default settings keep both the zoom and its stored offset. Actual size then returns to
        // the default and stores 0.
        again.menuItem(QStringLiteral("MENUDefaultSettings"))->trigger();
        QVERIFY2(again.traceWindow()->viewport()->font().pointSize() == expected,
                 "\"Default settings\" keeps the zoom");
        QCOMPARE(JGetRegistryInt(ZenqConsoleRegistryKey, QStringLiteral("TraceZoom"), -1000),
                 expected - TraceView::defaultPointSize);
        again.menuItem(QStringLiteral("MENUActualSize"))->trigger();
        QCOMPARE(again.traceWindow()->viewport()->font().pointSize(), TraceView::defaultPointSize);
        QCOMPARE(JGetRegistryInt(ZenqConsoleRegistryKey, QStringLiteral("TraceZoom"), -1000), 0);
    }

    void filterAndSaveItemsWorkOnTheDisplay()
    {
        TZenqConsole_MainForm form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.console().processor().ProcessTraceLine(QStringLiteral(" "), 0); // past the first-line rule
        for (const char *line : { "keep one", "drop two", "keep three" })
            form.console().processor().ProcessTraceLine(QString::fromLatin1(line), 0);
        form.traceWindow()->flushDisplay();
        QAction *filter = form.menuItem(QStringLiteral("MENUFilterLines"));
        QVERIFY(filter);
        // The filter is on Ctrl+L. Typing "keep" and pressing Return leaves two of the three lines
        // shown.
        QCOMPARE(filter->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_L));
        filter->trigger();
        auto *bar = form.traceWindow()->findChild<QWidget *>(QStringLiteral("filterBar"));
        QVERIFY(bar->isVisible());
        auto *edit = bar->findChild<QLineEdit *>(QStringLiteral("filterText"));
        QTest::keyClicks(edit, QStringLiteral("keep"));
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(form.traceWindow()->shownLineCount(), 2);

        QTemporaryDir directory;
        QVERIFY(directory.isValid());
        (*ui)->fileAnswer = directory.filePath(QStringLiteral("shown.txt"));
        QAction *save = form.menuItem(QStringLiteral("MENUSaveDisplayedTraceAs"));
        QVERIFY(save);
        save->trigger();
        QFile saved((*ui)->fileAnswer);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray text = saved.readAll();
        // The saved file holds only the lines the filter shows, each ending in a line feed.
        // endsWith leaves room for any text before them.
        QVERIFY2(text.endsWith("keep one\nkeep three\n") && !text.contains("drop"), text.constData());
        QCOMPARE((*ui)->waitDepth, 0);

        // A place that cannot be written: a box with the reason, the cursor back to normal.
        (*ui)->messages.clear();
        (*ui)->fileAnswer = directory.filePath(QStringLiteral("missing/shown.txt"));
        save->trigger();
        QCOMPARE((*ui)->messages.size(), 1);
        QVERIFY2((*ui)->messages.first().contains(QLatin1String("missing/shown.txt")),
                 qPrintable((*ui)->messages.first()));
        QCOMPARE((*ui)->waitDepth, 0);
        QVERIFY((*ui)->waitCursorsShown > 0);
    }

    void openTracefileStartsInTheTraceDirectory_data()
    {
        QTest::addColumn<int>("location");
        // The locations 0, 1 and -1 stand for applications, framework and the system drive.
        QTest::newRow("applications") << 0;
        QTest::newRow("framework") << 1;
        QTest::newRow("system drive") << -1;
    }
    void openTracefileStartsInTheTraceDirectory()
    {
        QFETCH(int, location);
        TZenqConsole_MainForm form;
        form.console().processor().setCurrentLocation(location);
        QAction *open = form.menuItem(QStringLiteral("MENUOpenTracefile"));
        QVERIFY(open);
        // The scripted file dialog was shown but gave no answer, so the command stops. The
        // starting directory it was given is still recorded.
        open->trigger(); // cancelled: the scripted answer is empty
        const QString traceDirectory = QFileInfo(ZenqConsoleTraceFileName(location)).absolutePath();
        // The trace directory must differ from the current directory, so the compare cannot pass
        // just because of where the test runs.
        QVERIFY(QDir(traceDirectory) != QDir::current());
        QCOMPARE((*ui)->fileDirectories, QStringList { traceDirectory });
    }

    // The display's text file cannot grow: every line still shows, and one line says why memory grows.
    void traceDisplayFileOnAFullDiskIsShownOnce()
    {
        // The disk holds 1 MiB. 20000 lines of 100 characters make about 2 MB of text, far more
        // than it can take.
        zenqtest::SmallDisk disk(1024 * 1024);
        if (!disk.mounted())
            QSKIP(qPrintable(disk.error()));
        QVERIFY(QDir().mkdir(disk.path() + QStringLiteral("/zenq")));
        QVERIFY(QFile::setPermissions(disk.path() + QStringLiteral("/zenq"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // The disk is filled before the window starts, so writing the display's file fails from
        // its first line.
        QVERIFY(disk.fill());
        const QByteArray previousCache = qgetenv("XDG_CACHE_HOME");
        const bool cacheWasSet = qEnvironmentVariableIsSet("XDG_CACHE_HOME");
        // XDG_CACHE_HOME is pointed at the full disk and restored on every way out of the test.
        qputenv("XDG_CACHE_HOME", QFile::encodeName(disk.path()));
        const auto restoreCache = qScopeGuard([&] {
            if (cacheWasSet)
                qputenv("XDG_CACHE_HOME", previousCache);
            else
                qunsetenv("XDG_CACHE_HOME");
        });
        StandardErrorCapture standardError;
        TZenqConsole_MainForm form;
        form.show();
        form.console().processor().ProcessTraceLine(QStringLiteral(" "), 0); // past the first-line rule
        for (int i = 0; i < 20000; ++i)
            form.console().processor().ProcessTraceLine(QStringLiteral("line %1 ").arg(i).leftJustified(100, u'x'), 0);
        const auto problemLines = [&form] {
            int count = 0;
            for (int i = 0; i < form.traceWindow()->lineCount(); ++i)
                count += form.traceWindow()->lineText(i).contains(QLatin1String("in memory")) ? 1 : 0;
            return count;
        };
        // The "in memory" line appears once and no second one follows another line. Every padded
        // line, "line N " filled with x up to 100 characters, is still shown, and standard error
        // carries the message once.
        QTRY_COMPARE(problemLines(), 1);
        form.console().processor().ProcessTraceLine(QStringLiteral("after"), 0);
        QCoreApplication::processEvents();
        QCOMPARE(problemLines(), 1);
        QStringList shown;
        for (int i = 0; i < form.traceWindow()->lineCount(); ++i)
            shown << form.traceWindow()->lineText(i);
        QCOMPARE(shown.filter(QRegularExpression(QStringLiteral("^line \\d+ x+$"))).size(), 20000);
        QVERIFY(shown.contains(QStringLiteral("after")));
        QVERIFY2(standardError.text().count("in memory") == 1, standardError.text().constData());
    }

    void applicationTreeTooDeepToWatchIsShown()
    {
        // A directory nested 41 levels below the applications tree is deeper than the 32 levels
        // that are watched. The window must say so on the display and on standard error, within
        // five seconds.
        const QString tree = ZenqGetApplicationsSXTDir() + QStringLiteral("/d");
        QVERIFY(QDir().mkpath(tree + QStringLiteral("/d").repeated(40)));
        StandardErrorCapture standardError;
        TZenqConsole_MainForm form;
        form.show();
        const auto shown = [&form] {
            for (int i = 0; i < form.traceWindow()->lineCount(); ++i)
                if (form.traceWindow()->lineText(i).contains(QLatin1String("stops at 32 levels")))
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(shown(), 5000);
        QVERIFY(QDir(tree).removeRecursively());
        QVERIFY2(standardError.text().contains("stops at 32 levels"), standardError.text().constData());
    }

    void traceFileThatCannotBeWrittenIsShownAndOnStandardError()
    {
        TZenqConsole_MainForm form;
        form.show();
        const QString traceFile = ZenqConsoleTraceFileName(0);
        // The two lines after the first both fail to be written. Standard error names the file
        // only once, and one display line names it, while both lines are still shown.
        QVERIFY(QDir().mkpath(traceFile)); // a directory where the file belongs: it can never be written
        StandardErrorCapture standardError;
        form.console().processor().ProcessTraceLine(QStringLiteral(" "), 0); // past the first-line rule
        form.console().processor().ProcessTraceLine(QStringLiteral("plain"), 0);
        form.console().processor().ProcessTraceLine(QStringLiteral("again"), 0);
        const QByteArray written = standardError.text();
        QVERIFY(QDir(traceFile).removeRecursively());
        QVERIFY2(written.count(QFile::encodeName(traceFile)) == 1, written.constData());
        QStringList shown;
        for (int i = 0; i < form.traceWindow()->lineCount(); ++i)
            shown << form.traceWindow()->lineText(i);
        QCOMPARE(shown.filter(traceFile).size(), 1);
        QVERIFY(shown.contains(QStringLiteral("plain")) && shown.contains(QStringLiteral("again")));
    }

    void clearCacheReachesTheSoapServerWhoseTraceShowsInTheConsole()
    {
        JMakeDir(ZenqGetTraceDir(false));
        zenqtest::StandInServer soap(QStringLiteral("soap"));
        TZenqConsole_MainForm form;
        form.show();
        QCoreApplication::processEvents(); // trace reading starts after the first showing
        form.menuItem(QStringLiteral("MENUClearCache"))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(
            form.traceWindow()->lineCount() > 0
                && form.traceWindow()
                       ->lineText(form.traceWindow()->lineCount() - 1)
                       .contains(
                           QStringLiteral("ZenqSOAPServer (stand-in): received WM_ZenqApplicationParameterChanged")),
            10000);
    }

    void serviceManagerItemIsDisabledWhileTheWindowIsOpen()
    {
        TZenqConsole_MainForm form;
        form.show();
        QAction *item = form.menuItem(QStringLiteral("MENUServiceManager"));
        // The factory gives a plain widget, so the test does not depend on the real service
        // manager. While that widget is open the item is disabled.
        form.setServiceManagerFactory([](QWidget *) { return new QWidget; });
        item->trigger();
        QVERIFY(form.serviceManager());
        QVERIFY(!item->isEnabled());
        form.serviceManager()->close();
        // QTRY_VERIFY is used because the item is enabled again only after the window has really
        // closed.
        QTRY_VERIFY(item->isEnabled());
        QVERIFY(!form.serviceManager());
        item->trigger();
        form.close();
        QTRY_VERIFY2(!form.serviceManager(), "closing the console closes the service manager");
    }

    void handOverIsReadAlthoughTheBusEndpointCannotBeOpened()
    {
        // A file where the class's endpoint directory belongs: the endpoint cannot be opened.
        const QString classDirectory = QString::fromLocal8Bit(qgetenv("ZENQ_RUNTIME_DIR")) + QStringLiteral("/windows");
        QVERIFY(QDir().mkpath(classDirectory));
        QFile blocker(classDirectory + QStringLiteral("/TZenqConsole_MainForm"));
        QVERIFY(QDir(blocker.fileName()).removeRecursively()); // what earlier windows of this class left
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const auto unblock = qScopeGuard([&blocker] { QFile::remove(blocker.fileName()); });
        QFile handOver(ZenqHandOverFileName(TraceLocationFramework));
        QVERIFY(QDir().mkpath(QFileInfo(handOver.fileName()).path()));
        QVERIFY(handOver.open(QIODevice::WriteOnly));
        // The hand-over file starts with the blank first line, so "read without the bus" is the
        // line that must show. A box must report that the window cannot receive messages.
        handOver.write(" \r\nread without the bus\r\n");
        handOver.close();
        {
            TZenqConsole_MainForm form;
            form.show();
            QTRY_VERIFY(form.traceWindow()->lineCount() > 0
                        && form.traceWindow()->lineText(form.traceWindow()->lineCount() - 1)
                            == QStringLiteral("read without the bus"));
        }
        QVERIFY2(!(*ui)->messages.filter(QStringLiteral("cannot receive messages")).isEmpty(),
                 qPrintable((*ui)->messages.join(QLatin1Char('\n'))));
    }

    void escapeCountsOnlyInTheMainWindowDuringABatch_data()
    {
        QTest::addColumn<QString>("pressedIn");
        QTest::addColumn<bool>("afterABatch");
        QTest::addColumn<bool>("counts");
        // Escape counts only when pressed in the trace display while a batch is checked. Another
        // top-level window, the main window's own dialog and the time after a batch do not count.
        QTest::newRow("trace display during a batch") << "trace" << false << true;
        QTest::newRow("another top-level window") << "other" << false << false;
        QTest::newRow("dialog of the main window") << "dialog" << false << false;
        QTest::newRow("trace display after a batch") << "trace" << true << false;
    }
    void escapeCountsOnlyInTheMainWindowDuringABatch()
    {
        QFETCH(QString, pressedIn);
        QFETCH(bool, afterABatch);
        QFETCH(bool, counts);
        TZenqConsole_MainForm form;
        QWidget other;
        QDialog dialog(&form);
        // In the row after a batch, a hand-over file is read to its end and the check is not armed
        // by hand. In the other rows it is armed right away.
        if (afterABatch) {
            QFile handOver(ZenqHandOverFileName(TraceLocationFramework));
            QVERIFY(QDir().mkpath(QFileInfo(handOver.fileName()).path()));
            QVERIFY(handOver.open(QIODevice::WriteOnly));
            handOver.write(" \r\nbatch line\r\n");
            handOver.close();
            form.show();
            QTRY_VERIFY(form.traceWindow()->lineCount() > 0
                        && form.traceWindow()->lineText(form.traceWindow()->lineCount() - 1)
                            == QStringLiteral("batch line"));
        } else {
            form.show();
            form.armEscapeCheck();
        }
        QWidget *target = pressedIn == QLatin1String("other") ? &other
            : pressedIn == QLatin1String("dialog")            ? static_cast<QWidget *>(&dialog)
                                                              : form.traceWindow();
        // The target's window is shown so that the key press goes to a visible widget.
        target->window()->show();
        QTest::keyClick(target, Qt::Key_Escape);
        QCOMPARE(form.escapePressed(), counts);
    }

    void aWindowThatCannotBeBuiltIsReportedInTheErrorBox()
    {
        // A directory where the trace lock's file belongs: the window's constructor throws.
        const QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        // The runtime directory and the locks directory are limited to the owner, the same as the
        // other runtime directories in this file.
        QVERIFY(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QString lock = runtime.path() + QStringLiteral("/locks/")
            + QFileInfo(ZenqMutexFileName(ZenqTracerSyncMutexName)).fileName();
        // A directory takes the place of the lock's file, so the lock file can never be created.
        QVERIFY(QDir().mkpath(lock));
        QVERIFY(QFile::setPermissions(QFileInfo(lock).path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ZENQ_RUNTIME_DIR"), runtime.path());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess console;
        console.setProcessEnvironment(environment);
        console.start(zenqtest::zenqConsolePath());
        QVERIFY(console.waitForStarted());
        QByteArray errors;
        const QDeadlineTimer enough(30000); // a bound against a hang, not a speed check
        // Standard error is read until the message appears, the process ends, or 30 seconds pass.
        while (!errors.contains("cannot be created") && console.state() != QProcess::NotRunning
               && !enough.hasExpired()) {
            console.waitForReadyRead(50);
            errors += console.readAllStandardError();
        }
        // The box is up: a termination signal ends it with the error's exit code.
        if (console.state() != QProcess::NotRunning)
            ::kill(static_cast<pid_t>(console.processId()), SIGTERM);
        QVERIFY(console.state() == QProcess::NotRunning || console.waitForFinished(20000));
        errors += console.readAllStandardError();
        QVERIFY2(errors.contains("the console window cannot be created") && errors.contains("ZenqTracerSync"),
                 errors.constData());
        // SIGTERM ends the box as a normal exit with code 1, and the message names the failing
        // lock.
        QCOMPARE(console.exitStatus(), QProcess::NormalExit);
        QCOMPARE(console.exitCode(), 1);
    }

    void cryptingItemsCarryTheirCommandsNames_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("caption");
        // Each crypting item sits in the Crypting menu and is the same action that menuItem finds.
        QTest::newRow("Uncrypt all") << "MENUUncryptAll"
                                     << "Uncrypt all";
        QTest::newRow("Crypt all") << "MENUCryptAll"
                                   << "Crypt all";
        QTest::newRow("Unicode to ANSI all") << "MENUUnicodetoANSIAll"
                                             << "Unicode to ANSI all";
        QTest::newRow("ANSI to Unicode all") << "MENUANSItoUnicodeAll"
                                             << "ANSI to Unicode all";
    }
    void cryptingItemsCarryTheirCommandsNames()
    {
        QFETCH(QString, item);
        QFETCH(QString, caption);
        TZenqConsole_MainForm form;
        auto *crypting = form.findChild<QMenu *>(QStringLiteral("MENUCrypting"));
        QVERIFY(crypting);
        QAction *action = crypting->findChild<QAction *>(item);
        QVERIFY2(action && crypting->actions().contains(action), qPrintable(item));
        QCOMPARE(form.menuItem(item), action);
        // The prompt is titled with the command's caption. A value under the item's name must
        // already exist even though the prompt was cancelled.
        action->trigger(); // the prompt is cancelled: no answer is scripted
        QCOMPARE((*ui)->titles, QStringList { caption });
        QVERIFY2(!JGetRegistryString(ZenqConsoleRegistryKey, item).isEmpty(),
                 "the specifier is kept under the item's name");
    }

    void unloadingVirtualDirectoriesSaysWhatHappened_data()
    {
        // The pools are separated by ";". The second row still lists a pool, but no web server is
        // found.
        QTest::addColumn<QString>("pools"); // as "IISUnloadZenqAppPools" lists them
        QTest::addColumn<bool>("webServer");
        QTest::addColumn<bool>("unloadFails");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QStringList>("calls");
        const QString unload = QStringLiteral("AppUnload 1/Root/ZenqWeb");
        QTest::newRow("no pool listed") << "" << true << false
                                        << "Nothing unloaded: \"IISUnloadZenqAppPools\" lists no application pool"
                                        << QStringList();
        QTest::newRow("no web server") << "ZenqPool" << false << false
                                       << "Nothing unloaded: no local web server was found" << QStringList();
        QTest::newRow("unloaded") << "ZenqPool" << true << false << "Virtual directories unloaded"
                                  << QStringList { unload };
        QTest::newRow("unload fails") << "ZenqPool;ZenqPool2" << true << true
                                      << "Unloading failed for 2 of 2 application pools"
                                      << QStringList { unload, unload };
    }
    void unloadingVirtualDirectoriesSaysWhatHappened()
    {
        QFETCH(QString, pools);
        QFETCH(bool, webServer);
        QFETCH(bool, unloadFails);
        QFETCH(QString, result);
        QFETCH(QStringList, calls);
        const QString system = JMakeFileName(ZenqGetApplicationsBinDir(), QStringLiteral("ZenqSystem.Zenqc"));
        QVERIFY(JSaveToXMLFile(system,
                               QStringLiteral("<Zenq>\r\n   <IISUnloadZenq Value=\"ZenqWeb\"/>\r\n"
                                              "   <IISUnloadZenqAppPools Value=\"%1\"/>\r\n</Zenq>\r\n")
                                   .arg(pools),
                               ZenqStandardCryptKey(), ZenqStandardSecurityLevel(), ZenqXMLFilePlain));
        // The configuration cache is cleared so that the new ZenqSystem file is read, and the
        // guard clears it again once the file is gone.
        ZenqConfigCacheClear();
        // An IIS 5 server with one started site on port 80 and the listed virtual directory.
        auto metabase = std::make_unique<FakeMetabase>();
        FakeMetabase &fake = *metabase;
        fake.isAvailable = webServer;
        // Site 1 has the status 2, binds port 80 and holds the virtual directory 1/Root/ZenqWeb.
        // The Info entry gives a major version of 5.
        fake.entry({}).children << QStringLiteral("1");
        fake.entry(QStringLiteral("1")).properties = {
            { QStringLiteral("KeyType"), QStringList { QStringLiteral("IIsWebServer") } },
            { QStringLiteral("Status"), 2 },
            { QStringLiteral("ServerBindings"), QStringList { QStringLiteral(":80:") } }
        };
        fake.entry(QStringLiteral("Info")).properties[QStringLiteral("MajorIIsVersionNumber")] = 5;
        FakeEntry &directory = fake.entry(QStringLiteral("1/Root/ZenqWeb"));
        directory.properties[QStringLiteral("Path")] = QStringLiteral("/srv/zenq");
        if (unloadFails)
            directory.failingMethods << QStringLiteral("AppUnload");
        // The fake metabase takes the place of the ADSI provider for this test. The scope guard
        // puts the previous provider back.
        std::unique_ptr<ZenqADSIProvider> previous = ZenqSetADSIProvider(std::move(metabase));
        const auto restore = qScopeGuard([&previous, &system] {
            ZenqSetADSIProvider(std::move(previous));
            QFile::remove(system);
            ZenqConfigCacheClear();
        });

        TZenqConsole_MainForm form;
        form.menuItem(QStringLiteral("MENUUnloadIIS"))->trigger();
        const QString shown = form.consoleStatusBar()->resultText(); // after the time of day
        // The status text starts with the time of day, so only its end is compared, after two
        // spaces.
        QVERIFY2(shown.endsWith(QStringLiteral("  ") + result), qPrintable(shown));
        QCOMPARE(fake.calls, calls);
    }

    void aboutBoxNamesTheInstallation()
    {
        const QString framework = JMakeFileName(ZenqGetFrameworkConfigsDir(), QStringLiteral("ZenqFramework.Zenqc"));
        QVERIFY(JMakeDir(ZenqGetFrameworkConfigsDir()));
        // The name is stored with its markup escaped for XML, so the configuration reads it as
        // "Acme <b>Billing</b>".
        QVERIFY(JSaveToXMLFile(
            framework,
            QStringLiteral("<Zenq>\r\n   <SystemName Value=\"Acme &lt;b&gt;Billing&lt;/b&gt;\"/>\r\n</Zenq>\r\n"),
            ZenqStandardCryptKey(), ZenqStandardSecurityLevel(), ZenqXMLFilePlain));
        ZenqConfigCacheClear();
        QStringList lines;
        Qt::TextFormat format = Qt::AutoText;
        // The runner replaces the modal dialog loop. It reads the three labels and the fourth
        // label's format, then rejects the box so the test does not block.
        ZenqModalRunner runner = ZenqSetModalRunner([&lines, &format](QDialog &box) {
            for (const char *name : { "Label2", "Label3", "Label4" })
                lines << box.findChild<QLabel *>(QLatin1String(name))->text();
            format = box.findChild<QLabel *>(QStringLiteral("Label4"))->textFormat();
            box.reject();
        });
        const auto restore = qScopeGuard([&runner, &framework] {
            ZenqSetModalRunner(std::move(runner));
            QFile::remove(framework);
            ZenqConfigCacheClear();
        });
        TZenqConsole_MainForm form;
        form.menuItem(QStringLiteral("MENUAbout"))->trigger();
        QCOMPARE(lines, (QStringList { "Written by", "the ZenqConsole developers", "for Acme <b>Billing</b>" }));
        // The name is shown in plain text, so its angle brackets appear as written.
        QCOMPARE(format, Qt::PlainText); // a name from the configuration is shown as written, not as markup
    }

    void bulkCommandsProgressWindowComesAfterThePrompt()
    {
        TZenqConsole_MainForm form;
        form.show();
        const QString directory = JMakeFileName(ZenqGetApplicationsBinDir(), QStringLiteral("bulk"));
        QVERIFY(JMakeDir(directory));
        QVERIFY(JSaveToFileS(JMakeFileName(directory, QStringLiteral("one.txt")), QStringLiteral("plain"), 1));
        bool progressDuringPrompt = true;
        (*ui)->whileShown = [&] {
            if ((*ui)->titles.size() == 1 && (*ui)->messages.isEmpty())
                progressDuringPrompt = form.findChild<QProgressDialog *>() != nullptr;
        };
        (*ui)->inputAnswers << JMakeFileName(directory, QStringLiteral("*.txt"));
        // Converting the one plain text file from ANSI to Unicode must finish with the single
        // success message.
        form.runBulkCommand(ZenqBulkCommand::AnsiToUnicodeAll);
        (*ui)->whileShown = nullptr;
        QVERIFY2(!progressDuringPrompt, "no progress window while the file specifier is asked for");
        QCOMPARE((*ui)->messages, QStringList { "Every file was successfully processed." });
    }

    void secondStartBringsTheFirstForwardAndEnds()
    {
        QProcess first;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        first.setProcessEnvironment(environment);
        first.start(zenqtest::zenqConsolePath());
        // The listener opens a second endpoint of the console's class, so it hears what the second
        // start sends to the running console.
        QProcess listener; // a second window of the console's class hears what the second start posts
        listener.start(zenqtest::zenqToolPath(), { QStringLiteral("listen"), QStringLiteral("TZenqConsole_MainForm") });
        QVERIFY(listener.waitForStarted());
        // Both windows of the class are up once both endpoints exist.
        QTRY_VERIFY_WITH_TIMEOUT(
            QDir(QString::fromLocal8Bit(qgetenv("ZENQ_RUNTIME_DIR")) + QStringLiteral("/windows/TZenqConsole_MainForm"))
                    .entryList({ QStringLiteral("*.sock") }, QDir::System)
                    .size()
                == 2,
            20000);
        QProcess second;
        second.setProcessEnvironment(environment);
        second.start(zenqtest::zenqConsolePath());
        // The second start ends with code 0 after it sends "ZenqConsoleShow". The first console is
        // still running afterwards, and both processes are ended at the end.
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitCode(), 0);
        QByteArray heard;
        QTRY_VERIFY_WITH_TIMEOUT((heard += listener.readAllStandardOutput()).contains("ZenqConsoleShow"), 10000);
        QCOMPARE(first.state(), QProcess::Running);
        first.terminate();
        first.waitForFinished(10000);
        listener.terminate();
        listener.waitForFinished(10000);
    }
};

ZENQ_TEST_CLASS(MainFormTest);
#include "MainFormTest.moc"
