// The service manager from the keyboard alone: Tab goes through the window's controls, the command labels
// among them, and leaves a grid rather than walking its cells; Enter and Space run a label's command; the
// label with the focus shows it; the popup menu's items carry access keys.
#include "../servicemanager/ServiceManagerTestSupport.h"
#include "dialogs/DialogTestSupport.h"
#include "support/ScriptedUserInterface.h"
#include "support/TestEnvironment.h"
#include "support/TestMain.h"

#include "dialogs/ZenqMemoForm.h"
#include "framework/ZenqRegistry.h"
#include "framework/widgets/ZenqAccessKeys.h"
#include "servicemanager/DocAndTestTableModel.h"
#include "servicemanager/ServiceTree.h"
#include "servicemanager/widgets/DocAndTestGridView.h"
#include "servicemanager/widgets/ServiceTreeView.h"
#include "servicemanager/widgets/ZenqServiceManager_Form.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QSet>
#include <QTest>

#include <functional>

using zenqtest::ModalRunnerScope;
using zenqtest::showActive;

namespace {

// What a command left behind: true when it ran.
using Outcome = std::function<bool(TZenqServiceManager_Form &form, const ScriptedUserInterface &ui, int dialogsShown)>;

} // namespace

// Registering Outcome as a metatype lets a std::function sit in a QTest data column and be read
// back with QFETCH.
Q_DECLARE_METATYPE(Outcome)

class ServiceManagerKeysTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<ScopedScriptedUserInterface> ui;

private Q_SLOTS:
    // Each test gets its own scripted user interface, and the settings file is removed so nothing
    // stored by an earlier test carries over.
    void init()
    {
        ui = std::make_unique<ScopedScriptedUserInterface>();
        QFile::remove(ZenqSettingsFileName());
    }
    // Destroying the scripted interface ends its scope before the next init creates a new one.
    void cleanup() { ui.reset(); }

    // Starting from the services tree, Tab is pressed until the focus comes back to the tree,
    // recording each stop's object name; the cap of 12 presses ends the loop if the focus never
    // returns, and the expected list has 10 stops.
    void tabGoesThroughTheControlsAsTheWindowReads()
    {
        ZENQ_FRESH_DEMO(demo);
        TZenqServiceManager_Form form;
        QVERIFY(showActive(form));
        // Selecting Orders fills the grids with rows, which the next check requires before the
        // grid stops mean anything.
        form.tree().SelectNodeByName(QStringLiteral("Orders"), QString());
        QVERIFY(form.samples()->rowCount() > 0);
        form.services()->setFocus(Qt::TabFocusReason);
        QStringList forward;
        for (int i = 0; i < 12 && QApplication::focusWidget(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            forward << QApplication::focusWidget()->objectName();
            if (QApplication::focusWidget() == form.services())
                break;
        }
        // The disabled "Stop on Error" and track bar are passed over; each grid is one stop.
        const QStringList expected = { "TntLabelMergeDataXMLBehaviour",
                                       "DBGridXMLBehaviour",
                                       "TntLabel3",
                                       "DBGridTests",
                                       "LabelRun",
                                       "TntLabelScriptHelp",
                                       "LabelRemoveAllXML",
                                       "LabelExportDocumentation",
                                       "ButtonClose",
                                       form.services()->objectName() };
        QCOMPARE(forward, expected);
        // Shift+Tab from the tree goes back one stop, to the last control before the tree in the
        // list above.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("ButtonClose"));

        // From the in-place editor of a cell too: Ctrl+Tab goes to the next cell, Tab out of the grid.
        DocAndTestGridView *samples = form.samplesGrid();
        // The SAMPLENAME_ cell of the first row is made current so that the editor opened by F2
        // starts in a known column.
        samples->setFocus(Qt::TabFocusReason);
        samples->setCurrentIndex(form.samples()->index(0, form.samples()->columnOf(QStringLiteral("SAMPLENAME_"))));
        QTest::keyClick(samples, Qt::Key_F2);
        QVERIFY(samples->inPlaceEditor());
        // Ctrl+Tab inside the editor must move to the next cell of the same grid; here that is the
        // COMMENT_ column, compared in upper case so the field name's case does not matter.
        QTest::keyClick(samples->inPlaceEditor(), Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(form.samples()->fieldName(samples->currentIndex().column()).toUpper(), QStringLiteral("COMMENT_"));
        QTest::keyClick(samples, Qt::Key_F2);
        QVERIFY(samples->inPlaceEditor());
        // A plain Tab in the editor leaves the grid for the stop after it, TntLabel3, and the
        // editor must be closed.
        QTest::keyClick(samples->inPlaceEditor(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("TntLabel3"));
        QVERIFY(!samples->inPlaceEditor());
    }

    // Each row names a label, the key pressed on it, and an Outcome that looks at what the command
    // left behind to decide whether it ran.
    void enterAndSpaceRunTheLabelWithTheFocus_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("key");
        QTest::addColumn<Outcome>("ran");
        // Passes only when exactly one message was shown and it is "Not yet implemented".
        const Outcome notYetImplemented = [](TZenqServiceManager_Form &, const ScriptedUserInterface &answers, int) {
            return answers.messages == QStringList { QStringLiteral("Not yet implemented") };
        };
        QTest::newRow("Merge Data of the samples, Enter")
            << "TntLabelMergeDataXMLBehaviour" << int(Qt::Key_Return) << notYetImplemented;
        QTest::newRow("Merge Data of the tests, Space") << "TntLabel3" << int(Qt::Key_Space) << notYetImplemented;
        QTest::newRow("Script Mini-Help, keypad Enter")
            << "TntLabelScriptHelp" << int(Qt::Key_Enter)
            << Outcome([](TZenqServiceManager_Form &, const ScriptedUserInterface &, int shown) { return shown == 1; });
        QTest::newRow("Run, Space") << "LabelRun" << int(Qt::Key_Space)
                                    << Outcome([](TZenqServiceManager_Form &form, const ScriptedUserInterface &, int) {
                                           // Passes when status field 1 shows the elapsed time.
                                           return form.statusText(1).startsWith(QLatin1String("Elapsed Time: "));
                                       });
        QTest::newRow("Export documentation, Enter")
            << "LabelExportDocumentation" << int(Qt::Key_Return)
            << Outcome([](TZenqServiceManager_Form &, const ScriptedUserInterface &answers, int) {
                   // Exactly one file must have been opened through the desktop; it is removed so
                   // that the export leaves nothing behind.
                   const bool opened = answers.openedWithDesktop.size() == 1;
                   if (opened)
                       QFile::remove(answers.openedWithDesktop.first());
                   return opened;
               });
    }
    void enterAndSpaceRunTheLabelWithTheFocus()
    {
        QFETCH(QString, label);
        QFETCH(int, key);
        QFETCH(Outcome, ran);
        ZENQ_FRESH_DEMO(demo);
        TZenqServiceManager_Form form;
        QVERIFY(showActive(form));
        form.tree().SelectNodeByName(QStringLiteral("Orders"), QString());
        QString error;
        // A script is written into the first test row so that Run has something to execute; on
        // failure the returned error is printed.
        QVERIFY2(form.tests()->writeCell(0, form.tests()->columnOf(QStringLiteral("TESTSCRIPT_")),
                                         QStringLiteral("Execute;"), &error),
                 qPrintable(error));
        int dialogsShown = 0;
        // Each modal dialog handed to the runner is counted and rejected at once, and the count is
        // what the Outcomes compare.
        const ModalRunnerScope runner([&dialogsShown](QDialog &dialog) {
            ++dialogsShown;
            dialog.reject();
        });
        QWidget *target = form.control(label);
        target->setFocus(Qt::TabFocusReason);
        // The key is sent only once the label is known to hold the focus, so the test shows that
        // the focused label reacts.
        QCOMPARE(QApplication::focusWidget(), target);
        // The keypad Enter is sent with KeypadModifier; Return and Space go without a modifier.
        QTest::keyClick(target, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        // On failure, the messages the scripted interface collected are printed.
        QVERIFY2(ran(form, **ui, dialogsShown), qPrintable((*ui)->messages.join(QLatin1Char('\n'))));
    }

    void aDisabledLabelRunsNothing()
    {
        ZENQ_FRESH_DEMO(demo);
        TZenqServiceManager_Form form;
        QVERIFY(showActive(form));
        // With Return on the disabled Run label, status field 1 must stay empty and no message may
        // appear.
        form.tree().SelectNodeByName(QStringLiteral("Sales"), QString()); // a folder: "Run" is disabled
        QWidget *run = form.control(QStringLiteral("LabelRun"));
        QVERIFY(!run->isEnabled());
        QTest::keyClick(run, Qt::Key_Return);
        QCOMPARE(form.statusText(1), QString());
        QVERIFY((*ui)->messages.isEmpty());
    }

    // The labels keep their look of links; the one with the focus is framed, in every style.
    void theLabelWithTheFocusShowsIt()
    {
        ZENQ_FRESH_DEMO(demo);
        TZenqServiceManager_Form form;
        QVERIFY(showActive(form));
        form.tree().SelectNodeByName(QStringLiteral("Orders"), QString());
        QWidget *help = form.control(QStringLiteral("TntLabelScriptHelp"));
        // Moves the focus to the given widget, processes events so the change is painted, and
        // returns an image of the help label.
        const auto looks = [help](QWidget *focus) {
            focus->setFocus(Qt::TabFocusReason);
            QCoreApplication::processEvents();
            return help->grab().toImage();
        };
        // This first image is discarded.
        looks(help); // the first change of focus settles the window's look
        const QImage unfocused = looks(form.services());
        const QImage focused = looks(help);
        QVERIFY(help->hasFocus());
        // Without the focus the label looks the same both times, so the difference checked below
        // comes from the focus alone.
        QCOMPARE(looks(form.services()), unfocused); // the same look each time without the focus
        QVERIFY2(focused != unfocused, "the focus is not to be seen");
        // The label's text is unchanged, so the frame is drawn around it rather than put into its
        // text.
        QCOMPARE(static_cast<QLabel *>(help)->text(), QStringLiteral("Script Mini-Help"));
    }

    // The menus are walked breadth first: submenus are appended to the list while it is being
    // read, so an index loop is used instead of a range-for; each non-separator item must have an
    // access key, unique within its own menu.
    void popupItemsHaveDistinctAccessKeys()
    {
        ZENQ_FRESH_DEMO(demo);
        TZenqServiceManager_Form form;
        QList<QMenu *> menus { form.popupMenu() };
        for (qsizetype m = 0; m < menus.size(); ++m) {
            QSet<QChar> keys;
            for (QAction *action : menus.at(m)->actions()) {
                if (action->isSeparator())
                    continue;
                // A null character from ZenqAccessKey counts as an item without an access key.
                const QChar key = ZenqAccessKey(action->text());
                QVERIFY2(!key.isNull(), qPrintable(action->text()));
                QVERIFY2(!keys.contains(key), qPrintable(action->text()));
                keys.insert(key);
                if (action->menu())
                    menus << action->menu();
            }
        }
        // Four menus means three submenus were found and checked.
        QCOMPARE(menus.size(), 4); // the popup, "New", "Edit" and "Compile / Build"
    }
};

ZENQ_TEST_CLASS(ServiceManagerKeysTest);
#include "ServiceManagerKeysTest.moc"
