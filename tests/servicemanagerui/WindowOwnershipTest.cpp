// Which window the service manager and the dialogs belong to: the window that opens them, so that the
// window manager stacks them above it, also above a console that stays on top. The real Qt user interface
// answers here, since the scripted one shows no window to own.
#include "../servicemanager/ServiceManagerTestSupport.h"
#include "support/TestMain.h"

#include "console/widgets/ZenqConsole_MainForm.h"
#include "dialogs/ZenqAbout.h"
#include "dialogs/ZenqMemoForm.h"
#include "framework/ZenqRegistry.h"
#include "framework/ZenqUserInterface.h"
#include "framework/widgets/ZenqQtUserInterface.h"
#include "servicemanager/widgets/DocAndTestGridView.h"
#include "servicemanager/widgets/ZenqServiceManager_Form.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <memory>

namespace {

// The owner of the modal dialog that opened, read while it is open; the dialog is then cancelled.
struct OpenedDialog
{
    // Set only when a shown modal widget was found; it stays false when none opened before `stop`
    // was set.
    bool seen = false;
    QString className;
    // A QPointer, so it turns null once the owner is deleted, as WhenOpen::DestroyTheOwner does.
    QPointer<QWidget> owner;
    QString ownerName; // kept when the owner goes
    // What the window manager is told the dialog belongs to; the test compares it with the
    // expected owner's own window handle.
    QPointer<QWindow> transientParent;
};

// Cancel rejects or closes the dialog. DestroyTheOwner deletes the window that owns it while it is
// open, so that the dialog ends with it and the blocking call returns as unanswered.
enum class WhenOpen { Cancel, DestroyTheOwner };

// Watches for the next modal dialog until `stop` is set (by the test, once the call that should have
// shown one has returned), so that a dialog that never opens leaves no watcher behind.
void answerTheNextDialog(const std::shared_ptr<OpenedDialog> &opened, const std::shared_ptr<bool> &stop,
                         WhenOpen answer = WhenOpen::Cancel)
{
    // A zero timer runs from the next event loop pass, which is the open dialog's own loop once
    // the blocking call shows it. The shared pointers are captured by value so that a pending pass
    // never reaches a test's finished locals.
    QTimer::singleShot(0, qApp, [opened, stop, answer] {
        // Checked first, so a pass still queued after the call returned does nothing and re-arms
        // nothing.
        if (*stop)
            return;
        // No modal widget yet, or one not shown yet: try again on the next pass. This polls until
        // a dialog shows or the test sets `stop`.
        QWidget *dialog = QApplication::activeModalWidget();
        if (!dialog || !dialog->isVisible()) {
            answerTheNextDialog(opened, stop, answer);
            return;
        }
        opened->seen = true;
        opened->className = QString::fromLatin1(dialog->metaObject()->className());
        // The top-level window of the dialog's parent, not the parent itself. A cell editor placed
        // on the samples grid's viewport gives the service manager here.
        opened->owner = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
        // Read while the dialog is shown, when it has a window handle. A dialog without one leaves
        // a null transient parent, which then fails the comparison.
        opened->transientParent = dialog->windowHandle() ? dialog->windowHandle()->transientParent() : nullptr;
        // Taken before any deletion, since `owner` is null afterwards.
        opened->ownerName = opened->owner ? opened->owner->objectName() : QString();
        // Deleting the owning window also deletes the dialog, which sits below it in the object
        // tree. A plain modal widget that is not a QDialog is closed instead of rejected.
        if (answer == WhenOpen::DestroyTheOwner && opened->owner)
            delete opened->owner.data();
        else if (auto *modal = qobject_cast<QDialog *>(dialog))
            modal->reject();
        else
            dialog->close();
    });
}

// The console and the service manager it opened, both shown, with the Qt user interface answering.
class TwoWindows
{
public:
    // The service manager is opened through the console's menu, with a factory that passes the
    // console as its owner. Only then is the Qt user interface installed, so the opening itself
    // goes through the interface that was there before.
    TwoWindows()
    {
        console = new TZenqConsole_MainForm;
        console->setServiceManagerFactory([](QWidget *owner) { return ShowServiceManager(false, {}, owner); });
        console->show();
        console->menuItem(QStringLiteral("MENUServiceManager"))->trigger();
        serviceManager = qobject_cast<TZenqServiceManager_Form *>(console->serviceManager());
        // The interface that was installed before is kept, so that the destructor can put it back.
        m_previous = ZenqSetUserInterface(std::make_unique<ZenqQtUserInterface>());
    }
    ~TwoWindows()
    {
        // The service manager is not deleted here: it is the console's child, so deleting the
        // console ends it as well. Both are QPointers, so a window that a test already destroyed
        // is simply skipped.
        ZenqSetUserInterface(std::move(m_previous));
        delete console.data();
    }
    TwoWindows(const TwoWindows &) = delete;
    TwoWindows &operator=(const TwoWindows &) = delete;

    QPointer<TZenqConsole_MainForm> console;
    QPointer<TZenqServiceManager_Form> serviceManager;

private:
    std::unique_ptr<ZenqUserInterface> m_previous;
};

// Makes `window` the program's active window; null leaves the program without one, as when the user
// works in another program.
bool activate(QWidget *window)
{
    // With null, the program's active window is cleared, and the result reports whether it really
    // has none now.
    if (!window) {
        QApplication::setActiveWindow(nullptr);
        return !QApplication::activeWindow();
    }
    // Activation passes through the window manager and is not immediate, hence the wait for the
    // application's active window.
    window->activateWindow();
    // Not QTest::qWaitForWindowActive: a window counts as active there while a window it owns is.
    return QTest::qWaitFor([window] { return QApplication::activeWindow() == window; });
}

} // namespace

class WindowOwnershipTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Each row opens the service manager in a different way. The menu passes the console as owner.
    // The other rows call ShowServiceManager without one, so it must take the active window or,
    // when there is none, the main window. The console is the expected owner in every row.
    void serviceManagerStacksAboveItsOpener_data()
    {
        QTest::addColumn<QString>("openedBy");
        QTest::addColumn<bool>("stayOnTop");
        QTest::newRow("the console's menu item") << "menu" << false;
        QTest::newRow("the active console") << "active" << false;
        QTest::newRow("the active console, staying on top") << "active" << true;
        QTest::newRow("no active window: the main window") << "none" << false;
    }
    void serviceManagerStacksAboveItsOpener()
    {
        QFETCH(QString, openedBy);
        QFETCH(bool, stayOnTop);
        ZENQ_FRESH_DEMO(demo);
        TZenqConsole_MainForm console;
        console.show();
        QVERIFY(QTest::qWaitForWindowExposed(&console));
        QPointer<TZenqServiceManager_Form> form;
        // Deletes the form even when a check below returns early; when the form is already gone,
        // the QPointer makes this do nothing.
        const auto cleanUp = qScopeGuard([&form] { delete form.data(); });
        if (openedBy == QLatin1String("menu")) {
            console.setServiceManagerFactory([](QWidget *owner) { return ShowServiceManager(false, {}, owner); });
            console.menuItem(QStringLiteral("MENUServiceManager"))->trigger();
            form = qobject_cast<TZenqServiceManager_Form *>(console.serviceManager());
        } else {
            // For the "none" row, activate(nullptr) clears the active window, so that the
            // main-window fallback is what gets tested.
            QVERIFY(activate(openedBy == QLatin1String("active") ? &console : nullptr));
            form = ShowServiceManager(stayOnTop, {});
        }
        QVERIFY(form);
        QVERIFY(form->isWindow());
        QVERIFY(form->isVisible());
        // Both are checked: the parent widget makes the console own the form in Qt, and the
        // transient parent is what the window manager stacks by.
        QCOMPARE(form->parentWidget(), &console);
        QVERIFY(form->windowHandle());
        QCOMPARE(form->windowHandle()->transientParent(), console.windowHandle());
        // The flag follows the argument, so the menu row, which never asks for it, expects false.
        QCOMPARE(form->windowFlags().testFlag(Qt::WindowStaysOnTopHint), stayOnTop);
    }

    void closingTheConsoleClosesTheServiceManager_data()
    {
        // Closing goes through the close event and the deferred deletion of WA_DeleteOnClose;
        // destroying skips the close event altogether. The service manager must end and save its
        // settings either way.
        QTest::addColumn<bool>("destroyWithoutClose");
        QTest::newRow("closed") << false;
        QTest::newRow("destroyed without a close") << true;
    }
    void closingTheConsoleClosesTheServiceManager()
    {
        QFETCH(bool, destroyWithoutClose);
        ZENQ_FRESH_DEMO(demo);
        QPointer<TZenqConsole_MainForm> console = new TZenqConsole_MainForm;
        // Deletes the console only when a check fails before it is gone; afterwards the QPointer
        // is null and this does nothing.
        const auto cleanUp = qScopeGuard([&console] { delete console.data(); });
        console->setAttribute(Qt::WA_DeleteOnClose); // as the program has it
        console->setServiceManagerFactory([](QWidget *owner) { return ShowServiceManager(false, {}, owner); });
        console->show();
        console->menuItem(QStringLiteral("MENUServiceManager"))->trigger();
        const QPointer<QWidget> serviceManager = console->serviceManager();
        QVERIFY(serviceManager);
        // A marker value: if it is still there at the end, the service manager did not write
        // LastSelectedService on its way out.
        QVERIFY(JSetRegistryString(ZenqConsoleRegistryKey, QStringLiteral("LastSelectedService"),
                                   QStringLiteral("none yet")));
        if (destroyWithoutClose) {
            delete console.data();
        } else {
            console->close();
            // WA_DeleteOnClose deletes the console later, from the event loop, so the check waits
            // for it.
            QTRY_VERIFY(!console);
        }
        QTRY_VERIFY2(!serviceManager, "the service manager ends with the console");
        QVERIFY2(JGetRegistryString(ZenqConsoleRegistryKey, QStringLiteral("LastSelectedService"))
                     != QLatin1String("none yet"),
                 "the service manager stored its settings on the way");
    }

    void dialogsBelongToTheWindowThatOpensThem_data()
    {
        QTest::addColumn<QString>("openedFrom");
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("expectedOwner");
        // The dialogs that every window can open. Each of them is expected to belong to the window
        // it was opened from, and to the console when no window is active.
        const QStringList everywhere { "message box", "input box", "input box with earlier inputs",
                                       "file open",   "file save", "text dialog",
                                       "cell editor", "about box" };
        for (const QString &from : { QStringLiteral("console"), QStringLiteral("service manager") })
            for (const QString &dialog : everywhere)
                QTest::newRow(qPrintable(from + QStringLiteral(": ") + dialog)) << from << dialog << from;
        for (const QString &dialog : everywhere)
            QTest::newRow(qPrintable(QStringLiteral("no active window: ") + dialog)) << "none" << dialog << "console";
        // Dialogs that only one window opens, through its menu item or label, each expected to
        // belong to that window.
        QTest::newRow("console: its about item") << "console"
                                                 << "about item"
                                                 << "console";
        QTest::newRow("console: highlight rules") << "console"
                                                  << "highlight rules"
                                                  << "console";
        QTest::newRow("service manager: a message of its own") << "service manager"
                                                               << "merge data"
                                                               << "service manager";
        QTest::newRow("service manager: script help") << "service manager"
                                                      << "script help"
                                                      << "service manager";
        // The console is active here, but the editor is placed on the service manager's grid. The
        // owner must follow the widget the editor sits on, not the active window.
        QTest::newRow("service manager: cell of a grid, console active") << "console"
                                                                         << "grid cell"
                                                                         << "service manager";
    }
    void dialogsBelongToTheWindowThatOpensThem()
    {
        QFETCH(QString, openedFrom);
        QFETCH(QString, dialog);
        QFETCH(QString, expectedOwner);
        ZENQ_FRESH_DEMO(demo);
        TwoWindows windows;
        QVERIFY(windows.serviceManager);
        // The service manager takes the activation when it shows; only then may another window take it back.
        QVERIFY(QTest::qWaitForWindowActive(windows.serviceManager));
        // Null for the "none" rows; activate(null) then leaves the program without an active
        // window.
        QWidget *opener = openedFrom == QLatin1String("console") ? static_cast<QWidget *>(windows.console)
            : openedFrom == QLatin1String("service manager")     ? static_cast<QWidget *>(windows.serviceManager)
                                                                 : nullptr;
        QWidget *expected = expectedOwner == QLatin1String("console") ? static_cast<QWidget *>(windows.console)
                                                                      : static_cast<QWidget *>(windows.serviceManager);
        QVERIFY(activate(opener));

        // The watcher is armed before the call because each call below blocks until its dialog
        // ends. The watcher answers from inside the dialog's own loop.
        const auto opened = std::make_shared<OpenedDialog>();
        const auto stop = std::make_shared<bool>(false);
        answerTheNextDialog(opened, stop);
        QString text = QStringLiteral("text");
        QTemporaryDir files;
        // Each branch makes one call that should show a modal dialog. The call returns after the
        // watcher has read the dialog's owner and cancelled it.
        if (dialog == QLatin1String("message box"))
            JUserMessage(QStringLiteral("A message"));
        else if (dialog == QLatin1String("input box"))
            JUserInputQuery(QStringLiteral("Title"), QStringLiteral("Prompt:"), text);
        else if (dialog == QLatin1String("input box with earlier inputs"))
            ZenqUI().inputQueryWithPreviousValues(QStringLiteral("Title"), QStringLiteral("Prompt:"), text,
                                                  { "older" });
        else if (dialog == QLatin1String("file open"))
            ZenqUI().openFileName(QStringLiteral("Open"), QStringLiteral("Text (*.txt)|*.txt"), QStringLiteral("txt"),
                                  files.path());
        else if (dialog == QLatin1String("file save"))
            ZenqUI().saveFileName(QStringLiteral("Save"), QStringLiteral("Text (*.txt)|*.txt"), QStringLiteral("txt"));
        else if (dialog == QLatin1String("text dialog"))
            ShowTextDialog(QStringLiteral("Help"), QStringLiteral("Close"), QStringLiteral("Some help"), false, 300,
                           200);
        else if (dialog == QLatin1String("cell editor"))
            EditTextInDialog(opener ? opener->findChild<QWidget *>() : nullptr, QRect(0, 0, 80, 16),
                             QStringLiteral("Ok"), 0, -1, text, QStringLiteral("Cancel"));
        else if (dialog == QLatin1String("grid cell"))
            EditTextInDialog(windows.serviceManager->samplesGrid()->viewport(), QRect(0, 0, 80, 16),
                             QStringLiteral("Ok"), 0, -1, text, QStringLiteral("Cancel"));
        else if (dialog == QLatin1String("about box"))
            ShowAboutBox(nullptr, QStringLiteral("Zenq"), QStringLiteral("Written by"), QStringLiteral("us"),
                         QStringLiteral("for"));
        else if (dialog == QLatin1String("about item"))
            windows.console->menuItem(QStringLiteral("MENUAbout"))->trigger();
        else if (dialog == QLatin1String("highlight rules"))
            windows.console->menuItem(QStringLiteral("MENUHighlightRules"))->trigger();
        else if (dialog == QLatin1String("merge data"))
            windows.serviceManager->TntLabelMergeDataXMLBehaviourClick();
        else if (dialog == QLatin1String("script help"))
            windows.serviceManager->TntLabelScriptHelpClick();
        else
            QFAIL("unknown dialog");
        *stop = true;

        // False means that no modal dialog was shown before the call returned.
        QVERIFY2(opened->seen, "a modal dialog opened");
        QVERIFY2(opened->owner == expected,
                 qPrintable(QStringLiteral("%1 is owned by %2")
                                .arg(opened->className,
                                     opened->owner ? opened->owner->objectName() : QStringLiteral("nothing"))));
        // The window manager must learn the same owner: its window handle as the transient parent.
        QCOMPARE(opened->transientParent.data(), expected->windowHandle());
    }

    // The small window that announces a long broadcast is not modal, but owned all the same.
    void progressMessageBelongsToTheActiveWindow()
    {
        // The progress window is not modal, so the watcher cannot catch it. Instead it is found
        // among the top-level widgets as a shown QLabel with the announced text.
        ZENQ_FRESH_DEMO(demo);
        TwoWindows windows;
        QVERIFY(windows.serviceManager);
        QVERIFY(QTest::qWaitForWindowActive(windows.serviceManager));
        QVERIFY(activate(windows.console));
        const QString text = QStringLiteral("Informing all programs...");
        const int handle = ZenqUI().showProgressMessage(text);
        QWidget *shown = nullptr;
        for (QWidget *window : QApplication::topLevelWidgets())
            if (auto *label = qobject_cast<QLabel *>(window); label && label->text() == text && label->isVisible())
                shown = label;
        QVERIFY(shown);
        // The console was made the active window, so the console is the window it must belong to.
        QCOMPARE(shown->parentWidget(), static_cast<QWidget *>(windows.console));
        QVERIFY(shown->windowHandle());
        QCOMPARE(shown->windowHandle()->transientParent(), windows.console->windowHandle());
        // A plain check, not QTRY: closing the message must delete the label at once, so the
        // QPointer is null right after the call.
        const QPointer<QWidget> watched(shown);
        ZenqUI().closeProgressMessage(handle);
        QVERIFY(watched.isNull());
    }

    // The service manager can end under an open dialog (the console closes it, a signal ends the program);
    // the dialog goes with it, and the question counts as unanswered.
    void dialogsWhoseOwnerEndsWhileTheyAreOpen_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<int>("flags");
        QTest::addColumn<QString>("expected");
        // Flags go in as int; the expected answer is the one that counts as no reply. A lone OK
        // gives "ok", a question with Cancel gives "cancel", Yes/No gives "no", and the file
        // dialogs give an empty name.
        QTest::newRow("message") << "message" << int(JMessageFlag::Ok) << "ok";
        QTest::newRow("OK/Cancel question") << "message" << int(JMessageFlag::OkCancel) << "cancel";
        QTest::newRow("Yes/No question") << "message" << int(JMessageFlag::YesNo) << "no";
        QTest::newRow("Yes/No/Cancel question") << "message" << int(JMessageFlag::YesNoCancel) << "cancel";
        QTest::newRow("input box") << "input" << 0 << "cancelled";
        QTest::newRow("file open") << "open" << 0 << "";
        QTest::newRow("file save") << "save" << 0 << "";
    }
    void dialogsWhoseOwnerEndsWhileTheyAreOpen()
    {
        QFETCH(QString, dialog);
        QFETCH(int, flags);
        QFETCH(QString, expected);
        ZENQ_FRESH_DEMO(demo);
        TwoWindows windows;
        QVERIFY(windows.serviceManager);
        QVERIFY(QTest::qWaitForWindowActive(windows.serviceManager));
        // With the service manager active, the dialogs belong to it, and so it is the window the
        // watcher deletes.
        QVERIFY(activate(windows.serviceManager));
        const QString serviceManagerName = windows.serviceManager->objectName();
        const auto opened = std::make_shared<OpenedDialog>();
        const auto stop = std::make_shared<bool>(false);
        answerTheNextDialog(opened, stop, WhenOpen::DestroyTheOwner);
        QString answer;
        if (dialog == QLatin1String("message")) {
            const JMessageResult result = ZenqUI().message(QStringLiteral("Go on?"), flags);
            // Any result other than Ok, Cancel or No is read as "yes", so a Yes/No question that
            // was wrongly answered shows up as "yes" against the expected "no".
            answer = result == JMessageResult::Ok  ? "ok"
                : result == JMessageResult::Cancel ? "cancel"
                : result == JMessageResult::No     ? "no"
                                                   : "yes";
        } else if (dialog == QLatin1String("input")) {
            QString text = QStringLiteral("before");
            // The text starts as "before" and counts only when inputQuery returns true; otherwise
            // the answer is "cancelled".
            answer = ZenqUI().inputQuery(QStringLiteral("Title"), QStringLiteral("Prompt:"), text) ? text : "cancelled";
        } else if (dialog == QLatin1String("open")) {
            answer = ZenqUI().openFileName(QStringLiteral("Open"), QStringLiteral("All (*)|*"), {}, demo.root());
        } else {
            answer = ZenqUI().saveFileName(QStringLiteral("Save"), QStringLiteral("All (*)|*"), {});
        }
        *stop = true;
        QVERIFY(opened->seen);
        // Compared by name, since the owner pointer is already null by now.
        QCOMPARE(opened->ownerName, serviceManagerName);
        QVERIFY2(!windows.serviceManager, "the owner is gone");
        QCOMPARE(answer, expected);
        QVERIFY(windows.console);
        // The console must survive its service manager and enable the menu item again; QTRY, since
        // the console may learn of the end only later, from the event loop.
        QTRY_VERIFY2(windows.console->menuItem(QStringLiteral("MENUServiceManager"))->isEnabled(),
                     "the console knows the service manager ended");
    }
};

ZENQ_TEST_CLASS(WindowOwnershipTest);
#include "WindowOwnershipTest.moc"
