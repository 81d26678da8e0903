// The service manager window on the offscreen platform: settings kept between openings, the popup's
// enabled states, the popup request, the three states of the grid areas, and the sample delete.
#include "../servicemanager/ServiceManagerTestSupport.h"
#include "dialogs/DialogTestSupport.h"
#include "dialogs/ProgramIcon.h"
#include "support/ScriptedUserInterface.h"
#include "support/TestEnvironment.h"
#include "support/TestMain.h"

#include "dialogs/ZenqMemoForm.h"
#include "framework/ZenqDocAndTest.h"
#include "framework/ZenqInstallationChange.h"
#include "framework/ZenqRegistry.h"
#include "intercom/ZenqEngineStandIn.h"
#include "servicemanager/DocAndTestTableModel.h"
#include "servicemanager/ServiceOperations.h"
#include "servicemanager/ServiceTree.h"
#include "servicemanager/ZenqTestRunner.h"
#include "servicemanager/widgets/DocAndTestGridView.h"
#include "servicemanager/widgets/ServiceTreeView.h"
#include "servicemanager/widgets/ZenqServiceManager_Form.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QSqlError>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

namespace {

// The window's stored settings, value name → value.
QMap<QString, QString> storedSettings()
{
    QMap<QString, QString> values;
    // Reads every value under the console key as a string. The map is ordered by name, so two
    // snapshots compare equal no matter in which order the names are enumerated.
    for (const QString &name : JGetRegistryValueNames(ZenqConsoleRegistryKey))
        values.insert(name, JGetRegistryString(ZenqConsoleRegistryKey, name));
    return values;
}

QStringList enabledEntries(QMenu *menu)
{
    // Only actions with an object name are counted. The list is sorted so that it compares equal
    // to a sorted expected list whatever order the menu created its actions in.
    QStringList names;
    for (QAction *action : menu->findChildren<QAction *>())
        if (!action->objectName().isEmpty() && action->isEnabled())
            names << action->objectName();
    names.sort();
    return names;
}

} // namespace

// Each test gets a fresh scripted user interface and no settings file. Through ui the tests read
// the message boxes shown, the paths opened with the desktop, the answer given to questions and
// waitDepth, which the tests expect to be back at zero after each command.
class ServiceManagerFormTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<ScopedScriptedUserInterface> ui;

private Q_SLOTS:
    void init()
    {
        ui = std::make_unique<ScopedScriptedUserInterface>();
        QFile::remove(ZenqSettingsFileName());
    }
    void cleanup() { ui.reset(); }

    void carriesTheProgramIcon()
    {
        ZENQ_FRESH_DEMO(demo);
        const TZenqServiceManager_Form form;
        QVERIFY(!form.windowIcon().isNull());
        // QIcon has no equality operator, so both icons are rendered at 32 pixels and their images
        // are compared.
        QCOMPARE(form.windowIcon().pixmap(32).toImage(), programIcon().pixmap(32).toImage());
    }

    void escapeAndCloseStoreTheSame()
    {
        ZENQ_FRESH_DEMO(demo);
        QMap<QString, QString> stored[2];
        // The same closing path runs twice: once with Escape in the tree and once with the Close
        // button. Removing the settings file before each pass means that each snapshot holds only
        // what that close wrote.
        for (int way = 0; way < 2; ++way) {
            QFile::remove(ZenqSettingsFileName());
            bool destroyed = false;
            // The form is created on the heap and is never deleted by the test; the passes wait on
            // the callback's flag, so the window must end its own life after either way of
            // closing.
            auto *form = new TZenqServiceManager_Form([&destroyed](TZenqServiceManager_Form *) { destroyed = true; });
            form->show();
            form->tree().SelectNodeByName(QStringLiteral("Orders"), QString());
            if (way == 0)
                QTest::keyClick(form->services(), Qt::Key_Escape);
            else
                static_cast<QPushButton *>(form->control(QStringLiteral("ButtonClose")))->click();
            QTRY_VERIFY(destroyed);
            stored[way] = storedSettings();
        }
        QCOMPARE(stored[0], stored[1]);
        // Beyond the two snapshots being equal, the selection and its parent must have been
        // written, along with the splitter, tree column and grid keys checked next.
        QCOMPARE(stored[0].value(QStringLiteral("LastSelectedService")), QStringLiteral("Orders"));
        QCOMPARE(stored[0].value(QStringLiteral("LastSelectedServiceParent")), QStringLiteral("Sales"));
        for (const char *name : { "TntPanelApplications", "TntPanelXMLBehaviour", "VSTServicesColumnWidth0",
                                  "VSTServicesColumnPosition5", "DBGridXMLBehaviour", "DBGridTests" })
            QVERIFY2(stored[0].contains(QLatin1String(name)), name);

        // The next opening finds the node again; a top-level node is stored without a parent.
        TZenqServiceManager_Form form;
        // This window gets no selection call, so Orders can only come from the settings that the
        // second pass left; status part 0 shows the focused node's name.
        QCOMPARE(form.tree().focusedRecord()->Name, QStringLiteral("Orders"));
        QCOMPARE(form.statusText(0), QStringLiteral("Orders"));
        form.tree().SelectNodeByName(QStringLiteral("ZenqApplications"), QString());
        form.close();
        // The default "x" tells a missing value from a stored empty one: the comparison passes
        // only if an empty parent was actually written for the top-level node.
        QCOMPARE(JGetRegistryString(ZenqConsoleRegistryKey, QStringLiteral("LastSelectedServiceParent"),
                                    QStringLiteral("x")),
                 QString());
    }

    void escapeEndsAnOpenEditorElseClosesTheWindow_data()
    {
        // There are four rows: focus in the tree or in the samples grid, each with and without an
        // open editor. Only the rows without an editor expect the window to close.
        QTest::addColumn<QString>("focusIn");
        QTest::addColumn<bool>("editing");
        QTest::newRow("tree") << "tree" << false;
        QTest::newRow("tree's rename editor") << "tree" << true;
        QTest::newRow("grid") << "grid" << false;
        QTest::newRow("grid's in-place editor") << "grid" << true;
    }
    void escapeEndsAnOpenEditorElseClosesTheWindow()
    {
        QFETCH(QString, focusIn);
        QFETCH(bool, editing);
        ZENQ_FRESH_DEMO(demo);
        bool destroyed = false;
        // A QPointer is used because the window may destroy itself on Escape. The scope guard
        // deletes it only if it is still alive, since deleting a null QPointer does nothing.
        QPointer<TZenqServiceManager_Form> form =
            new TZenqServiceManager_Form([&destroyed](TZenqServiceManager_Form *) { destroyed = true; });
        const auto cleanUp = qScopeGuard([&form] { delete form; });
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        form->tree().SelectNodeByName(QStringLiteral("Orders"), QString());
        QWidget *target = nullptr;
        if (focusIn == QLatin1String("tree")) {
            QAbstractItemView *view = form->services();
            view->setFocus();
            if (editing) {
                view->edit(view->currentIndex());
                // The rename editor may not be registered as an index widget, so the focus widget
                // is the fallback; it must exist and differ from the view, or no editor opened.
                target = view->indexWidget(view->currentIndex());
                if (!target)
                    target = QApplication::focusWidget();
                QVERIFY(target && target != view);
            } else {
                target = view;
            }
        } else {
            DocAndTestGridView *grid = form->samplesGrid();
            grid->setFocus();
            // The first cell is made current so that F2 opens the in-place editor on it.
            grid->setCurrentIndex(grid->model()->index(0, 0));
            if (editing) {
                QTest::keyClick(grid, Qt::Key_F2);
                target = grid->inPlaceEditor();
                QVERIFY(target);
            } else {
                target = grid;
            }
        }
        target->setFocus();
        // The editor may be deleted when Escape ends the edit; a QPointer lets the later check see
        // that without touching freed memory.
        const QPointer<QWidget> editor = target;
        QTest::keyClick(target, Qt::Key_Escape);
        // Lets a close or deletion posted by the Escape handler run before the checks.
        QCoreApplication::processEvents();
        if (!editing) {
            QTRY_VERIFY(destroyed);
            return;
        }
        QVERIFY2(!destroyed, "Escape ends the edit first");
        QVERIFY(form && form->isVisible());
        // The edit counts as ended if the editor was deleted or merely hidden; either way the
        // window must still be open and visible.
        QTRY_VERIFY2(!editor || !editor->isVisible(), "the editor is closed");
    }

    // Without a stored height the tree pane takes a third of the area it shares with the grids, within
    // bounds; a height the user left is kept, and so is a new one at the next opening.
    void treePaneShare_data()
    {
        QTest::addColumn<int>("windowHeight");
        // A value of -1 means no height is stored, so the form must compute the tree pane's share
        // itself.
        QTest::addColumn<int>("stored");       // -1: nothing stored
        QTest::addColumn<QString>("expected"); // "third", "minimum" or "stored"
        // For a row marked "third", the tree pane must be within one pixel of a third of the
        // splitter's height. For example, an area of 450 expects 150, and 149 to 151 pass.
        QTest::newRow("design size") << 611 << -1 << "third";
        QTest::newRow("tall window") << 1100 << -1 << "third";
        // When a third would be too small, the pane keeps at least 126, the design height that the
        // last row also stores.
        QTest::newRow("small window: at least the design height") << 420 << -1 << "minimum";
        QTest::newRow("stored height kept") << 611 << 150 << "stored";
        QTest::newRow("stored design height kept") << 1100 << 126 << "stored";
    }
    void treePaneShare()
    {
        QFETCH(int, windowHeight);
        QFETCH(int, stored);
        QFETCH(QString, expected);
        ZENQ_FRESH_DEMO(demo);
        // The placement is stored with width 858, the row's height and show state 0, so the
        // splitter's height follows from the row.
        JSetRegistryWindowPlacement(ZenqConsoleRegistryKey, QStringLiteral("ZenqServiceManager_Form"),
                                    QRect(40, 40, 858, windowHeight), 0);
        if (stored >= 0)
            JSetRegistryInt(ZenqConsoleRegistryKey, QStringLiteral("TntPanelApplications"), stored);
        int chosen = 0;
        {
            TZenqServiceManager_Form form;
            form.show();
            auto *splitter = form.findChild<QSplitter *>(QStringLiteral("TntSplitter1"));
            QVERIFY(splitter);
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            const int area = splitter->height();
            const int tree = splitter->sizes().value(0);
            // The two pane sizes plus the handle must fill the splitter exactly; the resize below
            // keeps this sum.
            QCOMPARE(splitter->sizes().value(0) + splitter->sizes().value(1) + splitter->handleWidth(), area);
            if (expected == QLatin1String("third"))
                QVERIFY2(qAbs(tree - area / 3) <= 1, qPrintable(QStringLiteral("%1 of %2").arg(tree).arg(area)));
            else if (expected == QLatin1String("minimum"))
                QCOMPARE(tree, 126);
            else
                QCOMPARE(tree, stored);
            // The user moves the splitter; the next opening finds it there.
            chosen = tree + 37;
            // The second pane gets what is left after the handle and the new tree height, so the
            // sizes still add up to the area.
            splitter->setSizes({ chosen, area - splitter->handleWidth() - chosen });
            // The inner block ends here, so this window is gone before the stored value is read
            // and the next window opens.
            form.close();
        }
        // The default of -1 makes a missing key fail the comparison instead of matching some
        // height.
        QCOMPARE(JGetRegistryInt(ZenqConsoleRegistryKey, QStringLiteral("TntPanelApplications"), -1), chosen);
        TZenqServiceManager_Form again;
        again.show();
        QCOMPARE(again.findChild<QSplitter *>(QStringLiteral("TntSplitter1"))->sizes().value(0), chosen);
    }

    void showServiceManagerKeepsTheCallback()
    {
        ZENQ_FRESH_DEMO(demo);
        bool called = false;
        TZenqServiceManager_Form *form =
            ShowServiceManager(true, [&called](TZenqServiceManager_Form *) { called = true; });
        QVERIFY(form->isVisible());
        QVERIFY(form->windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(form->windowTitle(), QStringLiteral("Zenq - Service Manager"));
        form->close();
        QTRY_VERIFY(called);
    }

    void popupEntriesFollowTheFocusedNode_data()
    {
        QTest::addColumn<QString>("node");
        QTest::addColumn<bool>("engine");
        QTest::addColumn<QStringList>("disabled");
        const QStringList needsEngine {
            "MENUBuild",       "MENUBuildAll",           "MENUCompile",          "MENUCompileAll",
            "MENUEditProject", "MENUNewZenqApplication", "MENUNewZenqWindowsExe"
        };
        // The root folder rejects the node-level entries: build, compile, cut, delete, project
        // edit, paste and rename.
        QTest::newRow("root folder") << "ZenqApplications" << true
                                     << QStringList { "MENUBuild",
                                                      "MENUCompile",
                                                      "MENUCut",
                                                      "MENUDeleteZenqApplication",
                                                      "MENUEditProject",
                                                      "MENUPaste",
                                                      "MENURenameZenqApplication" };
        QTest::newRow("folder") << "Sales" << true
                                << QStringList { "MENUBuild", "MENUCompile", "MENUEditProject", "MENUPaste" };
        QTest::newRow("service") << "Orders" << true << QStringList { "MENUPaste" };
        // ZenqKernel may not be removed, so delete and rename are off for it, while the other
        // entries stay as for a service.
        QTest::newRow("not removeable") << "ZenqKernel" << true
                                        << QStringList { "MENUDeleteZenqApplication", "MENUPaste",
                                                         "MENURenameZenqApplication" };
        QTest::newRow("service without engine") << "Orders" << false << (QStringList { "MENUPaste" } + needsEngine);
    }
    void popupEntriesFollowTheFocusedNode()
    {
        QFETCH(QString, node);
        QFETCH(bool, engine);
        QFETCH(QStringList, disabled);
        ZENQ_FRESH_DEMO(demo);
        std::unique_ptr<ZenqEngineStandIn> standIn;
        if (engine) {
            standIn = std::make_unique<ZenqEngineStandIn>();
            QVERIFY(standIn->open());
        }
        TZenqServiceManager_Form form;
        form.tree().SelectNodeByName(node, QString());
        // The popup handler is called directly to set the entries' enabled states for the focused
        // node.
        form.VSTPopupMenuPopup();
        QStringList all;
        for (QAction *action : form.popupMenu()->findChildren<QAction *>())
            if (!action->objectName().isEmpty())
                all << action->objectName();
        // Expected entries are all named actions minus the row's disabled list, so any named
        // action not listed must be enabled; a new action added to the menu falls under this rule.
        QStringList expected;
        for (const QString &name : std::as_const(all))
            if (!disabled.contains(name))
                expected << name;
        expected.sort();
        QCOMPARE(enabledEntries(form.popupMenu()), expected);
    }

    void popupEntriesComeFromTheRebuiltTreeAfterTheEngineWait()
    {
        ZENQ_FRESH_DEMO(demo);
        // An engine in another process: its answer is awaited with events running.
        EngineProcess engine;
        // The engine runs as a separate process, so the popup handler must wait for its answer
        // while the event loop keeps running.
        QVERIFY(engine.start());
        TZenqServiceManager_Form form;
        form.tree().SelectNodeByName(QStringLiteral("Orders"), QString());
        QVERIFY(!form.tree().focusedRecord()->ZenqFile.isEmpty());
        // Handled while the engine's answer is awaited: the node loses its .Zenq file, the tree is rebuilt.
        bool rebuilt = false;
        // The zero-delay timer fires only once events run, which here is during the engine wait
        // inside the popup handler; the rebuilt flag proves that it ran.
        QTimer::singleShot(0, &form, [&form, &rebuilt] {
            QVERIFY(QFile::remove(form.tree().focusedRecord()->ZenqFile));
            form.ParametersChanged();
            rebuilt = true;
        });
        form.VSTPopupMenuPopup();
        QVERIFY2(rebuilt, "the wait ran events");
        // The .Zenq edit entry is off and the others stay on. This shows that the states were
        // taken from the node as found in the rebuilt tree after the wait, not from the record
        // read before it.
        QVERIFY(!form.popupMenu()->findChild<QAction *>(QStringLiteral("MENUEditZenq"))->isEnabled());
        QVERIFY(form.popupMenu()->findChild<QAction *>(QStringLiteral("MENUEditZenqc"))->isEnabled());
        QVERIFY(form.popupMenu()->findChild<QAction *>(QStringLiteral("MENUCompileAll"))->isEnabled());
    }

    // The placement comes back with its state, and Windows faces the desktop lacks give way to its own.
    void placementStateAndFontsAreRestoredAtCreation_data()
    {
        QTest::addColumn<int>("showState");
        QTest::addColumn<int>("windowState");
        QTest::newRow("normal") << 0 << int(Qt::WindowNoState);
        QTest::newRow("minimised") << 1 << int(Qt::WindowMinimized);
        QTest::newRow("maximised") << 2 << int(Qt::WindowMaximized);
    }
    void placementStateAndFontsAreRestoredAtCreation()
    {
        QFETCH(int, showState);
        QFETCH(int, windowState);
        ZENQ_FRESH_DEMO(demo);
        const QRect stored(40, 50, 500, 600);
        // Show states 0, 1 and 2 must come back as the normal, minimised and maximised window
        // states, by the data rows.
        JSetRegistryWindowPlacement(ZenqConsoleRegistryKey, QStringLiteral("ZenqServiceManager_Form"), stored,
                                    showState);
        const QString face = QStringLiteral("MS Sans Serif");
        // Checked before the face is set, because only a face the font database lacks is expected
        // to be replaced.
        const bool faceMissing = !QFontDatabase::families().contains(face, Qt::CaseInsensitive);
        const QFont previous = QApplication::font();
        QApplication::setFont(QFont(face, 8));
        TZenqServiceManager_Form form;
        // The application font holds the Windows face only while the form is built, then it is put
        // back, so only the constructor sees it.
        QApplication::setFont(previous);
        QCOMPARE(int(form.windowState()), windowState);
        // Even when minimised or maximised, the normal geometry keeps the stored size.
        QCOMPARE(form.normalGeometry().size(), stored.size());
        if (faceMissing)
            QCOMPARE(form.font().family(), QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    }

    // A placement stored on a larger screen comes back on the available part of this one, as the console's.
    void restoredPlacementLiesOnTheScreen_data()
    {
        // Each value is a fraction of the available area. For a 1000 by 800 area, the first row
        // stores 3250 by 2240 at the origin, which the form must shrink to 1000 by 800.
        QTest::addColumn<QRectF>("stored"); // in parts of the available area
        QTest::newRow("larger than the screen") << QRectF(0, 0, 3.25, 2.8);
        QTest::newRow("beyond the right and bottom edges") << QRectF(0.8, 0.9, 0.5, 0.5);
    }
    void restoredPlacementLiesOnTheScreen()
    {
        QFETCH(QRectF, stored);
        ZENQ_FRESH_DEMO(demo);
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        // The fractions are turned into pixels relative to the available area's origin, so the
        // placement also works on a screen that does not start at 0,0.
        const QRect placement(available.x() + qRound(stored.x() * available.width()),
                              available.y() + qRound(stored.y() * available.height()),
                              qRound(stored.width() * available.width()), qRound(stored.height() * available.height()));
        JSetRegistryWindowPlacement(ZenqConsoleRegistryKey, QStringLiteral("ZenqServiceManager_Form"), placement, 0);
        TZenqServiceManager_Form form;
        QVERIFY2(available.contains(form.normalGeometry()),
                 qPrintable(QStringLiteral("%1,%2 %3x%4 outside %5x%6")
                                .arg(form.normalGeometry().x())
                                .arg(form.normalGeometry().y())
                                .arg(form.normalGeometry().width())
                                .arg(form.normalGeometry().height())
                                .arg(available.width())
                                .arg(available.height())));
        // The size is only shrunk where it exceeds the screen; in the second row the 0.5 by 0.5
        // size fits, so the form must move it back inside instead of shrinking it.
        QCOMPARE(form.normalGeometry().size(), placement.size().boundedTo(available.size()));
    }

    // A rename killed after its commit is completed when the window opens, and the window says so; the
    // tree then shows the new name.
    void openingCompletesAnInterruptedChange()
    {
        ZENQ_FRESH_DEMO(demo);
        QProcess killed;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The crash point makes the tool die at a step of the journal after the rename's commit;
        // CrashExit confirms that it did not finish normally.
        environment.insert(QStringLiteral("ZENQ_CRASH_POINT"), QStringLiteral("journal-step-2"));
        killed.setProcessEnvironment(environment);
        killed.start(zenqtest::zenqToolPath(),
                     { QStringLiteral("apps"), QStringLiteral("rename"), QStringLiteral("Orders"),
                       QStringLiteral("Purchases") });
        // The wait allows up to 60000 milliseconds for the tool to end.
        QVERIFY(killed.waitForFinished(60000));
        QCOMPARE(killed.exitStatus(), QProcess::CrashExit);

        TZenqServiceManager_Form form;
        // Constructing the window alone must complete the change: the journal file is gone and the
        // tree shows only the new name.
        QVERIFY(!JFileExists(ZenqInstallationJournalFile()));
        QVERIFY(form.tree().FindNodeByName(QStringLiteral("Purchases")).isValid());
        QVERIFY(!form.tree().FindNodeByName(QStringLiteral("Orders")).isValid());
        // QTRY allows the report to appear after a return to the event loop; exactly one message
        // must name the rename and say it was completed.
        QTRY_COMPARE((*ui)->messages.size(), 1);
        QVERIFY2((*ui)->messages.first().contains(QLatin1String("rename of the application 'Orders' to 'Purchases'"))
                     && (*ui)->messages.first().contains(QLatin1String("was completed")),
                 qPrintable((*ui)->messages.first()));
    }

    void popupRequestFocusesTheNodeFirst()
    {
        ZENQ_FRESH_DEMO(demo);
        TZenqServiceManager_Form form;
        form.resize(900, 700);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.tree().SelectNodeByName(QStringLiteral("Sales"), QString());
        ServiceTreeView *view = form.services();
        // With the tree collapsed, the point two pixels above the viewport's bottom lies below the
        // remaining row, so a request there hits no node.
        view->collapseAll(); // one row left: the rest of the viewport is empty space
        form.VSTServicesGetPopupMenu(QPoint(5, view->viewport()->height() - 2)); // empty space
        // A request on empty space shows no menu and leaves the focus on Sales.
        QVERIFY(!form.popupMenu()->isVisible());
        QCOMPARE(form.tree().focusedRecord()->Name, QStringLiteral("Sales"));
        view->expandAll();
        const QRect orders = view->visualRect(form.tree().FindNodeByName(QStringLiteral("Orders")));
        QVERIFY(orders.isValid());
        // A request on the Orders row must first focus Orders, as status part 0 confirms, and only
        // then show the menu.
        form.VSTServicesGetPopupMenu(orders.center());
        QCOMPARE(form.tree().focusedRecord()->Name, QStringLiteral("Orders"));
        QCOMPARE(form.statusText(0), QStringLiteral("Orders"));
        QTRY_VERIFY(form.popupMenu()->isVisible());
        form.popupMenu()->close();
    }

    void gridAreasShowTheThreeStates()
    {
        ZENQ_FRESH_DEMO(demo);
        TZenqServiceManager_Form form;
        form.show();
        // Returns the object name of the page that an area's stacked widget currently shows, which
        // tells the three states apart: no-service label, grid, or not-found label.
        const auto page = [&form](const char *area) {
            return static_cast<QStackedWidget *>(form.control(QLatin1String(area)))->currentWidget()->objectName();
        };
        QCOMPARE(page("PanelXMLBehaviour"), QStringLiteral("LabelNoServiceXMLBehaviour")); // nothing focused
        form.tree().SelectNodeByName(QStringLiteral("Orders"), QString());
        QCOMPARE(page("PanelXMLBehaviour"), QStringLiteral("DBGridXMLBehaviour"));
        QCOMPARE(page("PanelTests"), QStringLiteral("DBGridTests"));
        QVERIFY(form.samples()->rowCount() > 0);
        QVERIFY(form.control(QStringLiteral("LabelRun"))->isEnabled());
        form.tree().SelectNodeByName(QStringLiteral("Sales"), QString());
        QCOMPARE(page("PanelTests"), QStringLiteral("LabelNoServiceTests"));
        // Focusing a folder closes the samples model and disables Run.
        QVERIFY(!form.samples()->isOpen());
        QVERIFY(!form.control(QStringLiteral("LabelRun"))->isEnabled());

        // A run leaves its elapsed time, which the silent abort of missing tables does not clear.
        form.tree().SelectNodeByName(QStringLiteral("Orders"), QString());
        QString error;
        // A single Execute script is written into the first test so that Run has something to run
        // and leaves an elapsed time in status part 1.
        QVERIFY2(form.tests()->writeCell(0, form.tests()->columnOf(QStringLiteral("TESTSCRIPT_")),
                                         QStringLiteral("Execute;"), &error),
                 qPrintable(error));
        form.LabelRunClick();
        const QString elapsed = form.statusText(1);
        QVERIFY2(elapsed.startsWith(QLatin1String("Elapsed Time: ")), qPrintable(elapsed));
        {
            QSqlDatabase db = form.database();
            // Dropping the samples table makes the next service's opening fail; the block releases
            // this database handle right after.
            QVERIFY(QSqlQuery(db).exec(QStringLiteral("DROP TABLE D_XMLBEHAVIOUR")));
        }
        form.tree().SelectNodeByName(QStringLiteral("OrdersArchive"), QString());
        // The failed opening shows both not-found labels, keeps the elapsed time, disables export
        // and shows no message box.
        QCOMPARE(page("PanelXMLBehaviour"), QStringLiteral("LabelXMLBehaviourNotFound"));
        QCOMPARE(page("PanelTests"), QStringLiteral("LabelTestsNotFound"));
        QCOMPARE(form.statusText(1), elapsed);
        QVERIFY(!form.control(QStringLiteral("LabelExportDocumentation"))->isEnabled());
        QVERIFY((*ui)->messages.isEmpty());
        // A folder does not open anything: the red labels stay until an opening succeeds.
        form.tree().SelectNodeByName(QStringLiteral("Sales"), QString());
        // Status part 1 is cleared on the folder, while the not-found pages stay.
        QCOMPARE(page("PanelXMLBehaviour"), QStringLiteral("LabelXMLBehaviourNotFound"));
        QCOMPARE(page("PanelTests"), QStringLiteral("LabelTestsNotFound"));
        QCOMPARE(form.statusText(1), QString());
    }

    void sampleDeleteKeepsTheServiceFocused()
    {
        ZENQ_FRESH_DEMO(demo);
        TZenqServiceManager_Form form;
        form.tree().SelectNodeByName(QStringLiteral("Orders"), QString());
        DocAndTestTableModel *samples = form.samples();
        const int before = samples->rowCount();
        // The name of the first sample is read before the delete so that its absence can be
        // checked in every remaining row.
        const QString name = samples->storedText(0, samples->columnOf(QStringLiteral("SAMPLENAME_")));
        // Deleting row 0 must leave Orders focused and the grid exactly one row shorter.
        form.DataSetXMLBehaviourBeforeDelete(0);
        QCOMPARE(form.tree().focusedRecord()->Name, QStringLiteral("Orders"));
        QCOMPARE(samples->rowCount(), before - 1);
        for (int row = 0; row < samples->rowCount(); ++row)
            QVERIFY(samples->storedText(row, samples->columnOf(QStringLiteral("SAMPLENAME_"))) != name);
        // A waitDepth of zero means that every wait the delete began was also ended.
        QCOMPARE((*ui)->waitDepth, 0);
    }

    // "Remove all generated XML" counts first and asks, naming how many samples of which services go; only
    // Yes removes, and exactly the samples asked about. Without generated samples there is nothing to ask.
    void removeAllGeneratedSamplesAsksFirst_data()
    {
        QTest::addColumn<bool>("noneGenerated");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("recordedWhileAsked");
        QTest::addColumn<int>("removed");
        // The last column is the count expected to go; 11 is the generated samples across the
        // services named in the question.
        const int yes = int(JMessageResult::Yes);
        QTest::newRow("yes") << false << yes << false << 11;
        QTest::newRow("no") << false << int(JMessageResult::No) << false << 0;
        QTest::newRow("a sample recorded while asked stays") << false << yes << true << 11;
        QTest::newRow("none generated: no question") << true << yes << false << 0;
    }
    void removeAllGeneratedSamplesAsksFirst()
    {
        QFETCH(bool, noneGenerated);
        QFETCH(int, answer);
        QFETCH(bool, recordedWhileAsked);
        QFETCH(int, removed);
        ZENQ_FRESH_DEMO(demo);
        TZenqServiceManager_Form form;
        QSqlDatabase db = form.database();
        if (noneGenerated)
            QVERIFY(
                QSqlQuery(db).exec(QStringLiteral("DELETE FROM D_XMLBEHAVIOUR WHERE COMMENT_ LIKE '%enerated by%'")));
        form.tree().SelectNodeByName(QStringLiteral("Orders"), QString());
        // Counts rows in the samples table, returning -1 on a failed query so that a broken count
        // can never pass as a real one.
        const auto rows = [&db] {
            QSqlQuery query(db);
            return query.exec(QStringLiteral("SELECT COUNT(*) FROM D_XMLBEHAVIOUR")) && query.next()
                ? query.value(0).toInt()
                : -1;
        };
        const int before = rows();
        const int gridBefore = form.samples()->rowCount();
        (*ui)->messageAnswer = JMessageResult(answer);
        bool asked = false;
        (*ui)->whileShown = [&] {
            if (recordedWhileAsked && !std::exchange(asked, true))
                QVERIFY(QSqlQuery(db).exec(
                    QStringLiteral("INSERT INTO D_XMLBEHAVIOUR (APPNAME_, SAMPLENAME_, COMMENT_) "
                                   "VALUES ('Orders', 'Recorded just now', 'Generated by ZenqFramework')")));
        };
        form.LabelRemoveAllXMLClick();

        QStringList expected;
        if (!noneGenerated) {
            // The per-service counts add up to the total: 3 + 1 + 4 + 1 + 1 + 1 = 11 across 6
            // services.
            expected << QStringLiteral(
                "Remove the 11 generated samples of 6 services from the documentation-and-test "
                "database?\n\nCustomers: 3\nInvoices: 1\nOrders: 4\nOrdersArchive: 1\nReportServer: 1\n"
                "ZenqKernel: 1");
            // The question offers Yes and No with the question icon and makes the second button
            // the default.
            QCOMPARE((*ui)->messageFlags.value(0),
                     int(JMessageFlag::YesNo) | int(JMessageFlag::IconQuestion) | int(JMessageFlag::DefaultSecond));
        }
        if (answer == int(JMessageResult::Yes))
            expected << QStringLiteral("Removing all generated XML finished. %1 records removed.").arg(removed);
        QCOMPARE((*ui)->messages, expected);
        // For a Yes, 11 rows go. With the sample recorded while asked, the count ends one higher,
        // because only the 11 samples named in the question are removed.
        QCOMPARE(rows(), before - removed + (recordedWhileAsked ? 1 : 0));
        if (answer == int(JMessageResult::Yes))
            QCOMPARE(form.findChild<QLabel *>(QStringLiteral("LabelRunOutcome"))->text(),
                     QStringLiteral("%1 generated samples removed").arg(removed));
        QCOMPARE(form.tree().focusedRecord()->Name, QStringLiteral("Orders"));
        // A removal must reload the grid with fewer rows; without one, the grid keeps its count.
        if (removed > 0)
            QVERIFY2(form.samples()->rowCount() < gridBefore, "the grid was reloaded without the generated samples");
        else
            QCOMPARE(form.samples()->rowCount(), gridBefore);
        QCOMPARE((*ui)->waitDepth, 0);
    }

    void exportWritesThePageAndOpensIt()
    {
        ZENQ_FRESH_DEMO(demo);
        TZenqServiceManager_Form form;
        form.tree().SelectNodeByName(QStringLiteral("Orders"), QString());
        form.LabelExportDocumentationClick();
        QVERIFY2((*ui)->messages.isEmpty(), qPrintable((*ui)->messages.join(QLatin1Char('\n'))));
        // Exactly one path is opened, and the outcome label names that same path.
        QCOMPARE((*ui)->openedWithDesktop.size(), 1);
        QCOMPARE(form.findChild<QLabel *>(QStringLiteral("LabelRunOutcome"))->text(),
                 QStringLiteral("Documentation exported to ") + (*ui)->openedWithDesktop.first());
        QFile page((*ui)->openedWithDesktop.first());
        QVERIFY(page.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(page.readAll());
        page.close();
        // The page is removed once read so no file remains; it must mention Orders and end its
        // markup with the closing html tag.
        page.remove();
        QVERIFY(html.contains(QStringLiteral("Orders")));
        QVERIFY(html.trimmed().endsWith(QStringLiteral("</html>")));
        // After the export, the grids show Orders again with layouts no longer suspended, and
        // every wait is ended.
        QVERIFY2(form.samples()->isOpen(), "the grids show the focused service again");
        QVERIFY(!form.samplesGrid()->suspendLayouts);
        QCOMPARE((*ui)->waitDepth, 0);
    }

    void aCloseQueuedDuringAnExportWaitsForThePage()
    {
        ZENQ_FRESH_DEMO(demo);
        QPointer<TZenqServiceManager_Form> form = new TZenqServiceManager_Form;
        form->show();
        form->tree().SelectNodeByName(QStringLiteral("Orders"), QString());
        // Queued as a click on the title bar's close would be; it must not run while the export walks the
        // window's tree (the progress display once let it in and freed the window under the export).
        QTimer::singleShot(0, form, [form] { form->close(); });
        form->LabelExportDocumentationClick();
        // The page is still written and opened, showing that the export finished before the close
        // took effect.
        QCOMPARE((*ui)->openedWithDesktop.size(), 1);
        QFile::remove((*ui)->openedWithDesktop.first());
        QCOMPARE((*ui)->waitDepth, 0);
        // The window is deleted only afterwards; QTRY lets the queued close run.
        QTRY_VERIFY(form.isNull());
    }

    // The samples table turns unreadable while the export runs (the first removal of a similar sample
    // breaks the samples of StockViewer), with a folder focused: no page, and the areas show the tables
    // as missing rather than "No Service".
    void unreadableSamplesDuringTheExportShowTheTablesMissing()
    {
        ZENQ_FRESH_DEMO(demo);
        TZenqServiceManager_Form form;
        form.show();
        const auto page = [&form](const char *area) {
            return static_cast<QStackedWidget *>(form.control(QLatin1String(area)))->currentWidget()->objectName();
        };
        form.tree().SelectNodeByName(QStringLiteral("Sales"), QString());
        // A folder is focused first, so the areas start on their no-service labels.
        QCOMPARE(page("PanelXMLBehaviour"), QStringLiteral("LabelNoServiceXMLBehaviour"));
        QSqlDatabase db = form.database();
        // The samples table is renamed and replaced by a view of it. The trigger turns a delete on
        // the view into a delete on the table and sets BROKEN, after which StockViewer rows read
        // through the view raise an error.
        for (const char *statement :
             { "ALTER TABLE D_XMLBEHAVIOUR RENAME TO SAMPLE_ROWS",
               "INSERT INTO SAMPLE_ROWS (APPNAME_, SAMPLENAME_) VALUES ('StockViewer', 'unreadable')",
               "CREATE TABLE EXPORT_STATE (BROKEN INTEGER)", "INSERT INTO EXPORT_STATE VALUES (0)",
               // abs() of the smallest integer is an error, raised when the row is read.
               "CREATE VIEW D_XMLBEHAVIOUR AS SELECT APPNAME_, SAMPLENAME_, COMMENT_, INPUTTEMPLATE_, OUTPUTTEMPLATE_, "
               "INPUTSAMPLE_, CASE WHEN APPNAME_ = 'StockViewer' AND (SELECT BROKEN FROM EXPORT_STATE) "
               "THEN abs(length(SAMPLENAME_) - 9223372036854775807 - 11) ELSE OUTPUTSAMPLE_ END AS OUTPUTSAMPLE_ "
               "FROM SAMPLE_ROWS",
               "CREATE TRIGGER breaking INSTEAD OF DELETE ON D_XMLBEHAVIOUR BEGIN "
               "DELETE FROM SAMPLE_ROWS WHERE APPNAME_ = old.APPNAME_ AND SAMPLENAME_ = old.SAMPLENAME_; "
               "UPDATE EXPORT_STATE SET BROKEN = 1; END" }) {
            QSqlQuery query(db);
            QVERIFY2(query.exec(QLatin1String(statement)), qPrintable(query.lastError().text()));
        }
        form.LabelExportDocumentationClick();
        QSqlQuery broken(db);
        QVERIFY(broken.exec(QStringLiteral("SELECT BROKEN FROM EXPORT_STATE")) && broken.next());
        // BROKEN at 1 confirms that the export deleted through the view before reading the
        // samples.
        QCOMPARE(broken.value(0).toInt(), 1);
        QVERIFY((*ui)->openedWithDesktop.isEmpty());
        QVERIFY2((*ui)->messages.isEmpty(), qPrintable((*ui)->messages.join(QLatin1Char('\n'))));
        // No page is opened and no message is shown; both areas show not-found labels instead of
        // no-service labels, export is disabled and Sales stays focused.
        QCOMPARE(page("PanelXMLBehaviour"), QStringLiteral("LabelXMLBehaviourNotFound"));
        QCOMPARE(page("PanelTests"), QStringLiteral("LabelTestsNotFound"));
        QVERIFY(!form.control(QStringLiteral("LabelExportDocumentation"))->isEnabled());
        QCOMPARE(form.tree().focusedRecord()->Name, QStringLiteral("Sales"));
        QVERIFY(!form.samplesGrid()->suspendLayouts);
        QCOMPARE((*ui)->waitDepth, 0);
    }

    void failedRemovalBeforeTheExportIsReportedAndTheGridsComeBack()
    {
        ZENQ_FRESH_DEMO(demo);
        TZenqServiceManager_Form form;
        form.tree().SelectNodeByName(QStringLiteral("Orders"), QString());
        {
            QSqlDatabase db = form.database();
            // The trigger aborts every delete on the samples table with the message 'locked'.
            QVERIFY(QSqlQuery(db).exec(QStringLiteral("CREATE TRIGGER locked BEFORE DELETE ON D_XMLBEHAVIOUR "
                                                      "BEGIN SELECT RAISE(ABORT, 'locked'); END")));
        }
        form.LabelExportDocumentationClick();
        // The export reports the failed delete in one message containing 'locked', opens no page
        // and brings the Orders grids back.
        QCOMPARE((*ui)->messages.size(), 1);
        QVERIFY2((*ui)->messages.first().contains(QStringLiteral("locked")), qPrintable((*ui)->messages.first()));
        QVERIFY((*ui)->openedWithDesktop.isEmpty());
        QVERIFY2(form.samples()->isOpen() && form.samples()->rowCount() > 0,
                 "the grids show the focused service again");
        QCOMPARE(form.tree().focusedRecord()->Name, QStringLiteral("Orders"));
        QCOMPARE((*ui)->waitDepth, 0);
    }

    // "Run" says beside its elapsed time how the test ended; the failure still gets its error box, and
    // focusing another node clears the outcome with the elapsed time.
    void runShowsItsOutcomeInTheStatusBar_data()
    {
        QTest::addColumn<QString>("script");
        // The outcome column is the start of status part 2, and the reason column must appear in
        // it; errorBoxes counts the message boxes expected.
        QTest::addColumn<QString>("outcome"); // the start of the status text
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("errorBoxes");
        QTest::newRow("passes") << "// one call\r\nExecute;"
                                << "Run finished in "
                                << " msec" << 0;
        QTest::newRow("wrong password") << "Execute;\r\nPassword = wrong;\r\nExecute;"
                                        << "Test failed in line 3: "
                                        << "is wrong" << 1;
        QTest::newRow("unknown action") << "Action = Sideways;"
                                        << "Test failed in line 1: "
                                        << "'Sideways' is no action" << 1;
    }
    void runShowsItsOutcomeInTheStatusBar()
    {
        QFETCH(QString, script);
        QFETCH(QString, outcome);
        QFETCH(QString, reason);
        QFETCH(int, errorBoxes);
        ZENQ_FRESH_DEMO(demo);
        TZenqServiceManager_Form form;
        form.tree().SelectNodeByName(QStringLiteral("Orders"), QString());
        DocAndTestTableModel *tests = form.tests();
        const int scriptColumn = tests->columnOf(QStringLiteral("TESTSCRIPT_"));
        QString error;
        QVERIFY2(tests->writeCell(0, scriptColumn, script, &error), qPrintable(error));
        // The script cell of the first row is made current, so Run takes this row's script.
        form.testsGrid()->setCurrentIndex(tests->index(0, scriptColumn));
        QCOMPARE(form.statusText(2), QString());
        form.LabelRunClick();
        QVERIFY2(form.statusText(2).startsWith(outcome), qPrintable(form.statusText(2)));
        QVERIFY2(form.statusText(2).contains(reason), qPrintable(form.statusText(2)));
        // The outcome label's tooltip carries the same text as status part 2.
        QCOMPARE(form.control(QStringLiteral("LabelRunOutcome"))->toolTip(), form.statusText(2));
        QCOMPARE((*ui)->messages.size(), errorBoxes);
        if (errorBoxes > 0)
            QVERIFY((*ui)->messages.first().contains(reason));

        // Focusing a folder clears the outcome and the elapsed time together.
        form.tree().SelectNodeByName(QStringLiteral("Sales"), QString());
        QCOMPARE(form.statusText(2), QString());
        QCOMPARE(form.statusText(1), QString());
    }

    // The Script Mini-Help's example lines up in columns: its memo is in the fixed-pitch font.
    void scriptMiniHelpIsFixedPitch()
    {
        ZENQ_FRESH_DEMO(demo);
        TZenqServiceManager_Form form;
        int shown = 0;
        bool fixedPitch = false;
        QString text;
        {
            // The runner's callback receives the modal dialog that the click opens, records its
            // memo's font and text, and closes it with OK. The scope ends before the checks, once
            // the click has returned.
            zenqtest::ModalRunnerScope runner([&](QDialog &dialog) {
                auto &memoForm = static_cast<TZenqMemoForm_Form &>(dialog);
                ++shown;
                // Measured, as the resolved family may not declare its pitch.
                const QFontMetricsF metrics(memoForm.memo()->font());
                // Only a font whose glyphs all share one advance gives the same width for the
                // narrow and the wide string.
                fixedPitch = metrics.horizontalAdvance(QStringLiteral("iiii"))
                    == metrics.horizontalAdvance(QStringLiteral("WWWW"));
                text = memoForm.text();
                memoForm.LabelOkClick();
            });
            form.TntLabelScriptHelpClick();
        }
        QCOMPARE(shown, 1);
        QCOMPARE(text, ZenqScriptMiniHelpText());
        QVERIFY(fixedPitch);
    }

    void runsTheFocusedTestAgainstItsService()
    {
        ZENQ_FRESH_DEMO(demo);
        TZenqServiceManager_Form form;
        // Run is enabled by hand so that the click reaches the handler with no service focused;
        // status part 1 must stay empty.
        form.control(QStringLiteral("LabelRun"))->setEnabled(true);
        form.LabelRunClick(); // no service focused: nothing happens
        QCOMPARE(form.statusText(1), QString());
        form.tree().SelectNodeByName(QStringLiteral("Orders"), QString());
        QVERIFY(form.tests()->rowCount() > 0);
        // Every test row of Orders is run in turn; each run must show no message and end status
        // part 1 with an elapsed time in msec.
        for (int row = 0; row < form.tests()->rowCount(); ++row) {
            form.testsGrid()->setCurrentIndex(
                form.tests()->index(row, form.tests()->columnOf(QStringLiteral("TESTNAME_"))));
            form.LabelRunClick();
            QVERIFY2((*ui)->messages.isEmpty(), qPrintable((*ui)->messages.join(QLatin1Char('\n'))));
            QVERIFY2(form.statusText(1).startsWith(QStringLiteral("Elapsed Time: ")), qPrintable(form.statusText(1)));
            QVERIFY(form.statusText(1).endsWith(QStringLiteral(" msec")));
        }
        QCOMPARE((*ui)->waitDepth, 0);
    }
};

ZENQ_TEST_CLASS(ServiceManagerFormTest);
#include "ServiceManagerFormTest.moc"
