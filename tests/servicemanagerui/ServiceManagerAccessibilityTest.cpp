// The service manager window as assistive technology reads it: every control has a name, the names and
// descriptions users are told of, and the command labels as push buttons whose press action runs their
// command.
#include "../servicemanager/ServiceManagerTestSupport.h"
#include "support/AccessibleTree.h"
#include "support/ScriptedUserInterface.h"
#include "support/TestMain.h"

#include "framework/ZenqPaths.h"
#include "framework/ZenqRegistry.h"
#include "servicemanager/ServiceTree.h"
#include "servicemanager/widgets/ZenqServiceManager_Form.h"

#include <QFile>
#include <QLabel>
#include <QTest>

using namespace zenqtest;

class ServiceManagerAccessibilityTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<ScopedScriptedUserInterface> ui;

private Q_SLOTS:
    void init()
    {
        // A new scripted interface for each test means that messages and opened paths from an
        // earlier test never count here. Removing the settings file means that no stored
        // selection, placement or pane size from an earlier window carries into this one.
        ui = std::make_unique<ScopedScriptedUserInterface>();
        QFile::remove(ZenqSettingsFileName());
    }
    // Resetting destroys the scope, so the next init always starts from a fresh interface.
    void cleanup() { ui.reset(); }

    void everyControlHasAName_data()
    {
        QTest::addColumn<QString>("service");
        // A null service leaves the tree with nothing selected, because the isEmpty check in the
        // test then skips the selection; the walk then sees the areas' no-service labels.
        QTest::newRow("no service: the areas' labels") << QString();
        QTest::newRow("a service: the grids") << "Orders";
    }
    void everyControlHasAName()
    {
        QFETCH(QString, service);
        ZENQ_FRESH_DEMO(demo);
        TZenqServiceManager_Form form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        if (!service.isEmpty())
            form.tree().SelectNodeByName(service, QString());
        // unnamedElements gives one entry for each element without a name; the failure message
        // lists them one per line, so a failing run shows every nameless control at once.
        const QStringList unnamed = unnamedElements(&form);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QLatin1Char('\n'))));
    }

    void namesAndDescriptionsAsTold_data()
    {
        QTest::addColumn<QString>("objectName");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("description");
        // The object name is both the row tag and the key that the test looks the control up by.
        // The role is stored as an int because the column is declared int and is compared as an
        // int.
        const auto row = [](const char *object, const char *name, QAccessible::Role role, const char *description) {
            QTest::newRow(object) << QString::fromLatin1(object) << QString::fromLatin1(name) << int(role)
                                  << QString::fromLatin1(description);
        };
        row("VSTServices", "Services", QAccessible::Tree, "");
        row("DBGridXMLBehaviour", "XML In- / Output - Behaviour", QAccessible::Table, "");
        row("DBGridTests", "Tests", QAccessible::Table, "");
        row("TntLabelMergeDataXMLBehaviour", "Merge Data", QAccessible::Button, "Merge the samples' data");
        row("TntLabel3", "Merge Data", QAccessible::Button, "Merge the tests' data");
        row("LabelRun", "Run", QAccessible::Button, "");
        row("TntLabelScriptHelp", "Script Mini-Help", QAccessible::Button, "");
        row("LabelRemoveAllXML", "Remove all generated XML", QAccessible::Button, "");
        row("LabelExportDocumentation", "Export documentation", QAccessible::Button, "");
        row("CheckBoxStopOnError", "Stop on Error", QAccessible::CheckBox, "");
        row("TrackBarDelay", "Delay", QAccessible::Slider, "");
        row("ButtonClose", "Close", QAccessible::Button, "");
        row("TntStatusBar", "Status", QAccessible::StatusBar, "");
        row("TntSplitter1", "Services and samples", QAccessible::Splitter, "");
        row("TntSplitter2", "Samples and tests", QAccessible::Splitter, "");
        // The outcome label is the only row with an empty name and a non-empty description.
        row("LabelRunOutcome", "", QAccessible::Notification, "Outcome of the last test run or command");
    }
    void namesAndDescriptionsAsTold()
    {
        QFETCH(QString, objectName);
        QFETCH(QString, name);
        QFETCH(int, role);
        QFETCH(QString, description);
        ZENQ_FRESH_DEMO(demo);
        TZenqServiceManager_Form form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Orders is selected so the grids are on their pages and take part in the walk, as the
        // grid rows need.
        form.tree().SelectNodeByName(QStringLiteral("Orders"), QString());
        QList<AccessibleElement> matching;
        for (const AccessibleElement &element : accessibleElements(&form)) {
            // Elements with no backing object are skipped. Collecting every match, instead of
            // stopping at the first, makes a control that the walk reaches twice fail just as one
            // that it never reaches does.
            if (element.object && element.object->objectName() == objectName)
                matching.append(element);
        }
        QVERIFY2(matching.size() == 1, "the control is met once on the walk from the window");
        QCOMPARE(matching.first().name, name);
        QCOMPARE(int(matching.first().role), role);
        QCOMPARE(matching.first().description, description);
    }

    void pressingACommandLabelRunsItsCommand_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("message");
        QTest::newRow("samples' Merge Data") << "TntLabelMergeDataXMLBehaviour"
                                             << "Not yet implemented";
        QTest::newRow("tests' Merge Data") << "TntLabel3"
                                           << "Not yet implemented";
        QTest::newRow("Export documentation") << "LabelExportDocumentation" << QString();
    }
    void pressingACommandLabelRunsItsCommand()
    {
        QFETCH(QString, label);
        QFETCH(QString, message);
        ZENQ_FRESH_DEMO(demo);
        TZenqServiceManager_Form form;
        form.tree().SelectNodeByName(QStringLiteral("Orders"), QString());
        // The window is never shown here; the accessible interface is queried directly from the
        // named control.
        QAccessibleInterface *button = QAccessible::queryAccessibleInterface(form.control(label));
        QVERIFY(button && button->actionInterface());
        QAccessibleActionInterface *actions = button->actionInterface();
        // value(0) gives an empty string on an empty list, so a label that offers no actions fails
        // here as well as one whose first action is not press.
        QCOMPARE(actions->actionNames().value(0), QAccessibleActionInterface::pressAction());
        actions->doAction(QAccessibleActionInterface::pressAction());
        // The press returns at once and the command runs from the event loop, as a push button's does.
        QCOMPARE((*ui)->messages.size() + (*ui)->openedWithDesktop.size(), 0);
        // An empty expected message marks the export row, whose result is one page opened with the
        // desktop rather than a message box.
        if (message.isEmpty()) {
            QTRY_COMPARE((*ui)->openedWithDesktop.size(), 1); // the exported page
            // The exported page is deleted so the file does not remain after the test.
            QFile::remove((*ui)->openedWithDesktop.first());
        } else {
            // QTRY_COMPARE runs the event loop until the queued command has shown exactly the one
            // expected message.
            QTRY_COMPARE((*ui)->messages, QStringList(message));
        }
    }
};

ZENQ_TEST_CLASS(ServiceManagerAccessibilityTest);
#include "ServiceManagerAccessibilityTest.moc"
