// Command results of both windows' status bars reach assistive technology as events a screen reader
// speaks, each time one is shown, also the same result twice in a row. Run on X11 with an accessibility
// bus (tests/CMakeLists.txt); without one Qt raises no events and the class skips.
#include "../servicemanager/ServiceManagerTestSupport.h"
#include "support/AccessibleTree.h"
#include "support/ApplicationsConfiguration.h"
#include "support/ScriptedUserInterface.h"
#include "support/TestMain.h"

#include "console/widgets/ConsoleStatusBar.h"
#include "console/widgets/ZenqConsole_MainForm.h"
#include "framework/ZenqFiles.h"
#include "framework/ZenqPaths.h"
#include "framework/ZenqRegistry.h"
#include "servicemanager/ServiceTree.h"
#include "servicemanager/widgets/ZenqServiceManager_Form.h"

#include <QFile>
#include <QLabel>
#include <QTest>

using namespace zenqtest;

class ResultAnnouncementTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<ScopedScriptedUserInterface> ui;

private Q_SLOTS:
    void initTestCase()
    {
        // The bridge turns on once it has reached the bus, a moment after the application started.
        if (!QTest::qWaitFor([] { return QAccessible::isActive(); }, 30000))
            QSKIP("assistive technology is off: no accessibility bus (run under X11 with an AT-SPI bus)");
    }
    void init()
    {
        ui = std::make_unique<ScopedScriptedUserInterface>();
        QFile::remove(ZenqSettingsFileName());
    }
    void cleanup() { ui.reset(); }

    void consoleResultIsAnnouncedEachTime()
    {
        JMakeDir(ZenqGetTraceDir(false));
        writeApplicationsConfiguration(QStringLiteral("   <TraceSettingsWithDate Value=\"0\"/>\r\n"));
        TZenqConsole_MainForm form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto *result = form.findChild<QLabel *>(QStringLiteral("StatusResult"));
        QVERIFY(result);
        AccessibleEventRecorder recorder;
        // Within one second both show the same text; either way each is announced.
        form.consoleStatusBar()->showResult(QStringLiteral("Cache cleared"));
        form.consoleStatusBar()->showResult(QStringLiteral("Cache cleared"));
        QCOMPARE(AccessibleEventRecorder::count(result, QAccessible::NameChanged), 2);
        QCOMPARE(AccessibleEventRecorder::count(result, QAccessible::ObjectShow), 2);
        QCOMPARE(QAccessible::queryAccessibleInterface(result)->role(), QAccessible::Notification);
    }

    void serviceManagerOutcomeIsAnnouncedEachTime()
    {
        ZENQ_FRESH_DEMO(demo);
        TZenqServiceManager_Form form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.tree().SelectNodeByName(QStringLiteral("Orders"), QString());
        QWidget *outcome = form.control(QStringLiteral("LabelRunOutcome"));
        QVERIFY(outcome);
        (*ui)->messageAnswer = JMessageResult::Yes;
        form.LabelRemoveAllXMLClick(); // what the demo generated goes; after that, nothing is left to remove
        AccessibleEventRecorder recorder;
        form.LabelRemoveAllXMLClick();
        const QString first = form.statusText(2);
        form.LabelRemoveAllXMLClick();
        QCOMPARE(form.statusText(2), first);
        QCOMPARE(first, QStringLiteral("0 generated samples removed"));
        // The grids' reload after a removal clears the field in between (a name change, not announced).
        QCOMPARE(AccessibleEventRecorder::count(outcome, QAccessible::ObjectShow), 2);
        QCOMPARE(QAccessible::queryAccessibleInterface(outcome)->role(), QAccessible::Notification);
        QCOMPARE(QAccessible::queryAccessibleInterface(outcome)->text(QAccessible::Name), first);
    }
};

ZENQ_TEST_CLASS(ResultAnnouncementTest);
#include "ResultAnnouncementTest.moc"
