// The console window as assistive technology reads it: every control has a name (the find and filter bars
// open), the names and descriptions users are told of, and the status bar's result label a notification.
#include "support/AccessibleTree.h"
#include "support/ApplicationsConfiguration.h"
#include "support/ScriptedUserInterface.h"
#include "support/TestMain.h"

#include "console/widgets/ConsoleStatusBar.h"
#include "console/widgets/TraceView.h"
#include "console/widgets/ZenqConsole_MainForm.h"
#include "framework/ZenqFiles.h"
#include "framework/ZenqPaths.h"
#include "framework/ZenqRegistry.h"

#include <QLabel>
#include <QTest>

using namespace zenqtest;

class ConsoleAccessibilityTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<ScopedScriptedUserInterface> ui;
    // The window is owned by the test and reset in cleanup before the scripted user interface, so
    // it is destroyed while that interface is still in place.
    std::unique_ptr<TZenqConsole_MainForm> form;

    // The window as a user meets it after three lines and with both bars of the trace view open.
    TZenqConsole_MainForm &shownForm()
    {
        // Replaces any window built earlier in the same test.
        form = std::make_unique<TZenqConsole_MainForm>();
        form->show();
        // QVERIFY ends the function it is written in, so it sits inside a lambda because this
        // function returns a reference; a failure is still recorded and the window is still
        // returned.
        [&] { QVERIFY(QTest::qWaitForWindowExposed(form.get())); }();
        for (const char *line : { "first line", "second line", "third line" })
            form->traceWindow()->appendTraceLine(QLatin1String(line), {});
        form->traceWindow()->openFilterBar();
        form->traceWindow()->openFindBar();
        // The memory panel is hidden by default, so it is shown explicitly to have its name
        // checked as well.
        form->findChild<QWidget *>(QStringLiteral("Panel2"))->show(); // the memory panel, off by default
        return *form;
    }

private Q_SLOTS:
    // Each test gets a new scripted user interface, starts without a settings file, has the trace
    // directory created, and has an applications configuration with TraceSettingsWithDate set to
    // 0.
    void init()
    {
        ui = std::make_unique<ScopedScriptedUserInterface>();
        QFile::remove(ZenqSettingsFileName());
        JMakeDir(ZenqGetTraceDir(false));
        writeApplicationsConfiguration(QStringLiteral("   <TraceSettingsWithDate Value=\"0\"/>\r\n"));
    }
    void cleanup()
    {
        // The window goes first because it is built while the scripted interface exists.
        form.reset();
        ui.reset();
    }

    void everyControlHasAName()
    {
        TZenqConsole_MainForm &window = shownForm();
        // Lists every element of the window's accessible tree that has no name, one per line in
        // the failure message.
        const QStringList unnamed = unnamedElements(&window);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QLatin1Char('\n'))));
    }

    // Each row gives an element's accessible name, its expected role and an optional description;
    // every description here is empty, so only the name and role are compared.
    void namesAndDescriptionsAsTold_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("description");
        QTest::newRow("memory panel") << "Memory consumption" << int(QAccessible::EditableText) << QString();
        QTest::newRow("splitter") << "Memory and trace" << int(QAccessible::Splitter) << QString();
        QTest::newRow("central widget") << "Console" << int(QAccessible::Client) << QString();
        QTest::newRow("find bar") << "Find bar" << int(QAccessible::Client) << QString();
        QTest::newRow("find text") << "Find text" << int(QAccessible::EditableText) << QString();
        QTest::newRow("find next") << "Find next" << int(QAccessible::Button) << QString();
        QTest::newRow("find previous") << "Find previous" << int(QAccessible::Button) << QString();
        QTest::newRow("find match case") << "Match case" << int(QAccessible::CheckBox) << QString();
        QTest::newRow("highlight all") << "Highlight all" << int(QAccessible::CheckBox) << QString();
        QTest::newRow("close the find bar") << "Close the find bar" << int(QAccessible::Button) << QString();
        QTest::newRow("filter bar") << "Filter bar" << int(QAccessible::Client) << QString();
        QTest::newRow("filter pattern") << "Filter pattern" << int(QAccessible::EditableText) << QString();
        QTest::newRow("regular expression") << "Regular expression" << int(QAccessible::CheckBox) << QString();
        QTest::newRow("exclude") << "Exclude" << int(QAccessible::CheckBox) << QString();
        QTest::newRow("close the filter bar") << "Close the filter bar" << int(QAccessible::Button) << QString();
        QTest::newRow("status bar") << "Status" << int(QAccessible::StatusBar) << QString();
    }
    void namesAndDescriptionsAsTold()
    {
        QFETCH(QString, name);
        QFETCH(int, role);
        QFETCH(QString, description);
        TZenqConsole_MainForm &window = shownForm();
        // Looks the element up by its accessible name; a null object means no element has that
        // name.
        const AccessibleElement element = accessibleElementNamed(&window, name);
        QVERIFY2(element.object, qPrintable(QStringLiteral("no element named \"%1\"").arg(name)));
        QCOMPARE(int(element.role), role);
        // An empty description in the data means the description is not checked.
        if (!description.isEmpty())
            QCOMPARE(element.description, description);
    }

    void resultLabelIsANotification()
    {
        TZenqConsole_MainForm &window = shownForm();
        auto *result = window.findChild<QLabel *>(QStringLiteral("StatusResult"));
        QVERIFY(result);
        // Sets a result text first, because the accessible name is compared with the label's own
        // text.
        window.consoleStatusBar()->showResult(QStringLiteral("Cache cleared"));
        QAccessibleInterface *label = QAccessible::queryAccessibleInterface(result);
        QVERIFY(label);
        QCOMPARE(label->role(), QAccessible::Notification);
        // The comparison uses the label's displayed text rather than "Cache cleared", because the
        // status bar may add to the text it is given.
        QCOMPARE(label->text(QAccessible::Name), result->text());
        QCOMPARE(label->text(QAccessible::Description), QStringLiteral("Result of the last command"));
    }
};

ZENQ_TEST_CLASS(ConsoleAccessibilityTest);
#include "ConsoleAccessibilityTest.moc"
