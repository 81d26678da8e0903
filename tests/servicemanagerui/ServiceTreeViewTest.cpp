// The service tree control on the offscreen platform: columns and their stored layout, the keys, the
// in-place rename, and the view following the model's expansion and focus.
#include "../servicemanager/ServiceManagerTestSupport.h"
#include "support/ScriptedUserInterface.h"
#include "support/TestMain.h"

#include "framework/ZenqRegistry.h"
#include "servicemanager/ServiceOperations.h"
#include "servicemanager/ServiceTree.h"
#include "servicemanager/widgets/ServiceTreeView.h"

#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>

namespace {} // namespace

class ServiceTreeViewTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<ScopedScriptedUserInterface> ui;

private Q_SLOTS:
    // Each test starts with a new scripted user interface and no settings file, so no stored
    // column layout is read by mistake.
    void init()
    {
        ui = std::make_unique<ScopedScriptedUserInterface>();
        QFile::remove(ZenqSettingsFileName());
    }
    void cleanup() { ui.reset(); }

    // The first view lives in its own block, writes its layout and is destroyed; a second view
    // then reads what was stored.
    void columnsAndTheirStoredLayout()
    {
        ZENQ_FRESH_DEMO(demo);
        {
            ServiceTreeView view;
            QHeaderView *header = view.header();
            QVERIFY(header->sectionsMovable());
            QCOMPARE(header->sectionResizeMode(0), QHeaderView::Interactive);
            QList<int> widths;
            for (int column = 0; column < 6; ++column)
                widths << header->sectionSize(column);
            // These are the default widths of the six columns.
            QCOMPARE(widths, (QList<int> { 250, 110, 200, 165, 120, 200 }));
            view.readColumnSettings(); // nothing stored: nothing moves
            QCOMPARE(header->visualIndex(5), 5);
            // Logical column 5 is moved to visual position 0 and column 2 is resized to 77 before
            // the layout is written.
            header->moveSection(5, 0);
            header->resizeSection(2, 77);
            view.writeColumnSettings();
        }
        // The default of -1 would show that a key is missing; the stored values are position 0 for
        // column 5 and width 77 for column 2.
        QCOMPARE(JGetRegistryInt(ZenqConsoleRegistryKey, QStringLiteral("VSTServicesColumnPosition5"), -1), 0);
        QCOMPARE(JGetRegistryInt(ZenqConsoleRegistryKey, QStringLiteral("VSTServicesColumnWidth2"), -1), 77);
        ServiceTreeView view;
        view.readColumnSettings();
        QCOMPARE(view.header()->visualIndex(5), 0);
        // Moving column 5 to the front shifts column 0 to visual position 1.
        QCOMPARE(view.header()->visualIndex(0), 1);
        QCOMPARE(view.header()->sectionSize(2), 77);
    }

    void viewFollowsTheModelAndTheKeys()
    {
        ZENQ_FRESH_DEMO(demo);
        ServiceTreeView view;
        view.resize(800, 400);
        view.show();
        ServiceTree &tree = view.tree();
        // Building the tree for Orders makes Orders current and leaves its parent, Sales,
        // expanded.
        tree.BuildTree(QStringLiteral("Orders"), QString(), false);
        const QModelIndex orders = tree.FindNodeByName(QStringLiteral("Orders"));
        // siblingAtColumn(0) compares the row itself, whichever column holds the current index.
        QCOMPARE(view.currentIndex().siblingAtColumn(0), orders);
        QVERIFY(view.isExpanded(tree.FindNodeByName(QStringLiteral("Sales"))));

        const QModelIndex sales = tree.FindNodeByName(QStringLiteral("Sales"));
        view.setCurrentIndex(sales);
        // Setting the view's current index also moves the model's focused record.
        QCOMPARE(tree.focusedRecord()->Name, QStringLiteral("Sales"));
        // Each Enter toggles the node, and after each press the view and the model must agree on
        // whether it is expanded.
        QTest::keyClick(&view, Qt::Key_Return);
        QVERIFY2(!view.isExpanded(sales) && !tree.isExpanded(sales), "Enter collapses an expanded node");
        QTest::keyClick(&view, Qt::Key_Return);
        QVERIFY(view.isExpanded(sales) && tree.isExpanded(sales));

        // Ctrl+X puts the node on the operations clipboard marked as a cut; Ctrl+C on the same
        // node marks it as a copy.
        QTest::keyClick(&view, Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(view.operations().clipboardNode(), QModelIndex(sales));
        QVERIFY(!view.operations().clipboardIsCopy());
        QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
        QVERIFY(view.operations().clipboardIsCopy());

        // ZenqKernel can't be renamed, so F2 must open no editor.
        view.setCurrentIndex(tree.FindNodeByName(QStringLiteral("ZenqKernel")));
        QTest::keyClick(&view, Qt::Key_F2);
        QVERIFY2(!view.findChild<QLineEdit *>(), "not removeable: no in-place editor");
        // Grabbing forces a full paint; it only has to finish without a failure.
        view.grab(); // paints gray columns, bold folders and the rounded selection without complaint
    }

    void inPlaceRenameEndToEnd()
    {
        ZENQ_FRESH_DEMO(demo);
        ServiceTreeView view;
        view.resize(800, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.tree().BuildTree(QStringLiteral("Invoices"), QString(), false);
        // With Invoices focused, the rename command opens the in-place editor; its text is
        // replaced with Billing and committed with Return.
        view.operations().MENURenameZenqApplicationClick();
        auto *editor = view.findChild<QLineEdit *>();
        QVERIFY(editor);
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("Billing"));
        QCOMPARE(editor->text(), QStringLiteral("Billing"));
        QTest::keyClick(editor, Qt::Key_Return);
        // The editor commits queued, the rename runs from the idle processing after that.
        QTRY_VERIFY(JFileExists(FreshDemo::bin(QStringLiteral("Billing.Zenqc"))));
        // The checks on the record and the current index run only once the deferred step has
        // finished.
        QTRY_VERIFY(!view.operations().deferredStepPending());
        QCOMPARE(view.tree().focusedRecord()->Name, QStringLiteral("Billing"));
        QCOMPARE(view.currentIndex().data().toString(), QStringLiteral("Billing"));
        // The view's updates are enabled again after the rename, and no message may have been
        // shown.
        QVERIFY(view.updatesEnabled());
        QVERIFY2((*ui)->messages.isEmpty(), qPrintable((*ui)->messages.join(QLatin1Char('\n'))));
    }

    // A drag from the tree offers move and copy, and the action the cursor shows is the one the drop
    // does: a move, or a copy with Ctrl. The mouse starts the drag as a user's would; the platform's part
    // (the drag's enter, move and drop over the target) is played by the test.
    void dragShowsWhatTheDropDoes_data()
    {
        // control adds Ctrl to the drag, answer is what the scripted interface replies to a
        // question, action is the drop action the view must show, parentAfter is Orders' parent
        // after the drop, and messages are the ones expected.
        QTest::addColumn<bool>("control");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("parentAfter");
        QTest::addColumn<QStringList>("messages");
        const QString question = QStringLiteral("Move 'Orders' into 'Reporting'?");
        QTest::newRow("move, answered yes")
            << false << int(JMessageResult::Yes) << int(Qt::MoveAction) << "Reporting" << QStringList { question };
        // Answering No leaves Orders under Sales.
        QTest::newRow("move, answered no")
            << false << int(JMessageResult::No) << int(Qt::MoveAction) << "Sales" << QStringList { question };
        // With Ctrl the drop is a copy: no question is asked, only "Not yet implemented" appears,
        // and Orders stays where it was.
        QTest::newRow("copy with Ctrl: no question") << true << int(JMessageResult::Yes) << int(Qt::CopyAction)
                                                     << "Sales" << QStringList { "Not yet implemented" };
    }
    void dragShowsWhatTheDropDoes()
    {
        QFETCH(bool, control);
        QFETCH(int, answer);
        QFETCH(int, action);
        QFETCH(QString, parentAfter);
        QFETCH(QStringList, messages);
        ZENQ_FRESH_DEMO(demo);
        ServiceTreeView view;
        view.resize(800, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        ServiceTree &tree = view.tree();
        tree.BuildTree(QStringLiteral("Orders"), QString(), false);
        const QPoint from = view.visualRect(tree.FindNodeByName(QStringLiteral("Orders"))).center();
        const QPoint to = view.visualRect(tree.FindNodeByName(QStringLiteral("Reporting"))).center();
        // The target row must lie inside the viewport, or the drag events sent at its centre would
        // not land on it.
        QVERIFY(view.viewport()->rect().contains(to));
        const Qt::KeyboardModifiers modifiers = control ? Qt::ControlModifier : Qt::NoModifier;
        (*ui)->messageAnswer = JMessageResult(answer);

        Qt::DropActions offered;
        Qt::DropAction entered = Qt::IgnoreAction;
        Qt::DropAction shown = Qt::IgnoreAction;
        bool accepted = false;
        // Stands in for the platform's drag loop: it records the actions offered, sends enter,
        // move and drop at the target with the chosen modifiers, and notes the action accepted on
        // enter and the one shown on move; it returns the drop's action if the drop was accepted,
        // else the default.
        view.runDrag = [&](QDrag &drag, Qt::DropActions actions, Qt::DropAction defaultAction) {
            offered = actions;
            QDragEnterEvent enter(to, actions, drag.mimeData(), Qt::LeftButton, modifiers);
            QApplication::sendEvent(view.viewport(), &enter);
            entered = enter.isAccepted() ? enter.dropAction() : Qt::IgnoreAction;
            QDragMoveEvent move(to, actions, drag.mimeData(), Qt::LeftButton, modifiers);
            QApplication::sendEvent(view.viewport(), &move);
            shown = move.dropAction();
            accepted = move.isAccepted();
            QDropEvent drop(QPointF(to), actions, drag.mimeData(), Qt::LeftButton, modifiers);
            QApplication::sendEvent(view.viewport(), &drop);
            return drop.isAccepted() ? drop.dropAction() : defaultAction;
        };
        // The mouse is pressed on Orders and moved right in steps of one drag distance, at most
        // three, stopping as soon as runDrag has been called.
        QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, from);
        for (int step = 1; step <= 3 && !offered; ++step) {
            const QPoint at = from + QPoint(step * QApplication::startDragDistance(), 0);
            QMouseEvent motion(QEvent::MouseMove, at, view.viewport()->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                               Qt::NoModifier);
            QApplication::sendEvent(view.viewport(), &motion);
        }
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, from);

        // The drag must offer both move and copy, and enter and move must show the same action
        // that this row expects.
        QCOMPARE(offered, Qt::DropActions(Qt::MoveAction | Qt::CopyAction));
        QCOMPARE(int(entered), action);
        QVERIFY(accepted);
        QCOMPARE(int(shown), action);
        // The drop's work runs as a deferred step; the tree is checked only after it ends.
        QTRY_VERIFY(!view.operations().deferredStepPending());
        const QModelIndex orders = tree.FindNodeByName(QStringLiteral("Orders"));
        QVERIFY(orders.isValid());
        QCOMPARE(tree.record(orders.parent())->Name, parentAfter);
        QCOMPARE((*ui)->messages, messages);
        // A move asks its question with Yes and No, the question icon, and the second button as
        // the default; value(0) gives 0 when no flags were recorded, so the compare fails instead
        // of reading past the end.
        if (!control)
            QCOMPARE((*ui)->messageFlags.value(0),
                     int(JMessageFlag::YesNo) | int(JMessageFlag::IconQuestion) | int(JMessageFlag::DefaultSecond));
    }

    // A press that moves the mouse no farther than the platform's drag distance is a click, not a drag.
    void dragStartsOnlyBeyondTheDragDistance_data()
    {
        // moved counts halves of the drag distance: with a distance of 10, (1,1) moves to
        // from+(5,5), (2,0) to from+(10,0), and (2,0) with extra 1 to from+(11,0).
        QTest::addColumn<QPoint>("moved"); // in units of the drag distance, plus pixels
        QTest::addColumn<int>("extra");
        QTest::addColumn<bool>("drags");
        QTest::newRow("half the distance each way") << QPoint(1, 1) << 0 << false;
        QTest::newRow("the distance") << QPoint(2, 0) << 0 << false;
        QTest::newRow("a pixel beyond") << QPoint(2, 0) << 1 << true;
    }
    void dragStartsOnlyBeyondTheDragDistance()
    {
        QFETCH(QPoint, moved);
        QFETCH(int, extra);
        QFETCH(bool, drags);
        ZENQ_FRESH_DEMO(demo);
        ServiceTreeView view;
        view.resize(800, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.tree().BuildTree(QStringLiteral("Orders"), QString(), false);
        bool started = false;
        view.runDrag = [&](QDrag &, Qt::DropActions, Qt::DropAction) {
            started = true;
            return Qt::IgnoreAction;
        };
        const QPoint from = view.visualRect(view.tree().FindNodeByName(QStringLiteral("Orders"))).center();
        const int distance = QApplication::startDragDistance();
        // QPoint times int, then divided by 2, gives the half-distance units described in the data
        // function.
        const QPoint at = from + moved * distance / 2 + QPoint(extra, 0);
        QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, from);
        // The mouse arrives in steps, as a hand moves it: the view measures from where it was pressed.
        for (const QPoint &step : { from + QPoint(1, 0), at }) {
            QMouseEvent motion(QEvent::MouseMove, step, view.viewport()->mapToGlobal(step), Qt::NoButton,
                               Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(view.viewport(), &motion);
        }
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, at);
        // Only the row a pixel beyond the distance starts a drag; since runDrag returns
        // IgnoreAction, Orders stays under Sales in every row.
        QCOMPARE(started, drags);
        QCOMPARE(view.tree().record(view.tree().FindNodeByName(QStringLiteral("Orders")).parent())->Name,
                 QStringLiteral("Sales"));
    }

    // While a drag is over a node that takes the drop, that node's row is outlined; over a node that
    // refuses it, or after the drag has left the tree, nothing is.
    void dropTargetIsOutlined_data()
    {
        // Over Reporting the row is outlined; over Orders, the node being dragged, it is not;
        // after a leave event nothing is.
        QTest::addColumn<QString>("over");
        QTest::addColumn<bool>("leave");
        QTest::addColumn<bool>("outlined");
        QTest::newRow("over another node") << "Reporting" << false << true;
        QTest::newRow("over the node itself") << "Orders" << false << false;
        QTest::newRow("left the tree") << "Reporting" << true << false;
    }
    void dropTargetIsOutlined()
    {
        QFETCH(QString, over);
        QFETCH(bool, leave);
        QFETCH(bool, outlined);
        ZENQ_FRESH_DEMO(demo);
        ServiceTreeView view;
        view.resize(800, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        ServiceTree &tree = view.tree();
        tree.BuildTree(QStringLiteral("Orders"), QString(), false);
        const QModelIndex target = tree.FindNodeByName(over);
        // The target's rect is widened by the viewport's width and clipped to the viewport, so the
        // whole visible row is compared, including any outline past the cell.
        const QRect row = view.visualRect(target).adjusted(0, 0, view.viewport()->width(), 0) & view.viewport()->rect();
        QModelIndex indicated;
        QImage before;
        QImage during;
        // The image before is taken when the drag starts, before any drag event; after enter and
        // move (and a leave, if asked for), the drop target and a second image are recorded, and
        // IgnoreAction means nothing is dropped.
        view.runDrag = [&](QDrag &drag, Qt::DropActions actions, Qt::DropAction) {
            before = view.viewport()->grab().toImage();
            const QPoint to = view.visualRect(target).center();
            QDragEnterEvent enter(to, actions, drag.mimeData(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(view.viewport(), &enter);
            QDragMoveEvent move(to, actions, drag.mimeData(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(view.viewport(), &move);
            if (leave) {
                QDragLeaveEvent left;
                QApplication::sendEvent(view.viewport(), &left);
            }
            indicated = view.dropTarget();
            during = view.viewport()->grab().toImage();
            return Qt::IgnoreAction;
        };
        const QPoint from = view.visualRect(tree.FindNodeByName(QStringLiteral("Orders"))).center();
        QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, from);
        // The loop ends once the drag has started, which is when runDrag has taken the first
        // image.
        for (int step = 1; step <= 3 && before.isNull(); ++step) {
            const QPoint at = from + QPoint(step * QApplication::startDragDistance(), 0);
            QMouseEvent motion(QEvent::MouseMove, at, view.viewport()->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                               Qt::NoModifier);
            QApplication::sendEvent(view.viewport(), &motion);
        }
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, from);
        QVERIFY2(!before.isNull(), "the drag started");
        QCOMPARE(indicated, outlined ? QModelIndex(target) : QModelIndex());
        // The row's pixels must differ between the two images exactly when an outline is expected.
        QCOMPARE(before.copy(row) != during.copy(row), outlined);
        // Once the drag is over the view holds no drop target, and since nothing was dropped no
        // message appeared.
        QVERIFY(!view.dropTarget().isValid());
        QVERIFY((*ui)->messages.isEmpty());
    }
};

ZENQ_TEST_CLASS(ServiceTreeViewTest);
#include "ServiceTreeViewTest.moc"
