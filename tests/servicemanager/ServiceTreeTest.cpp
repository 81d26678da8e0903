// The service tree built from the demo installation: hierarchy and order, columns, focus by name, and
// what a refresh keeps.
#include "ServiceManagerTestSupport.h"
#include "support/ScriptedUserInterface.h"
#include "support/TestMain.h"

#include "framework/ZenqFiles.h"
#include "servicemanager/ServiceTree.h"

#include <QSignalSpy>

namespace {

// "name" per node in tree order, indented two blanks a level, "+" behind expanded nodes.
QStringList outline(const ServiceTree &tree)
{
    QStringList lines;
    for (const QModelIndex &node : tree.nodesInTreeOrder()) {
        int depth = 0;
        // The depth is counted by walking parents up to the invalid root index. A top-level node
        // gets depth 0 and no indent, and "Orders" under "Sales" under "ZenqApplications" gets
        // depth 2 and four blanks.
        for (QModelIndex p = node.parent(); p.isValid(); p = p.parent())
            ++depth;
        // The "+" reads the tree's own expansion state, so one outline string checks order,
        // nesting and expansion at once, for example "  Sales+".
        lines << QString(2 * depth, QLatin1Char(' ')) + tree.record(node)->Name
                + (tree.isExpanded(node) ? QStringLiteral("+") : QString());
    }
    return lines;
}

} // namespace

// Each test builds its own ServiceTree. The scripted user interface lives only from init to
// cleanup, so no test sees answers or wait-cursor counts left by another.
class ServiceTreeTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<ScopedScriptedUserInterface> ui;

private Q_SLOTS:
    // Qt Test calls init before every test function, and before every data row of a data-driven
    // one.
    void init() { ui = std::make_unique<ScopedScriptedUserInterface>(); }
    // Destroying the scripted interface here ends its scope before the next test's init creates a
    // new one.
    void cleanup() { ui.reset(); }

    void buildsTheHierarchyWithTheFirstNodeExpanded()
    {
        ZENQ_FRESH_DEMO(demo);
        ServiceTree tree;
        // The spy is attached before BuildTree so that the focus signal emitted during the build
        // is counted.
        QSignalSpy focus(&tree, &ServiceTree::focusChanged);
        // Empty focus and parent names mean there is nothing to restore. Only the first top-level
        // node is expected to come out expanded.
        tree.BuildTree(QString(), QString(), false);
        // Each level is expected in alphabetical order, for example Customers, Orders,
        // OrdersArchive under Sales.
        QCOMPARE(outline(tree),
                 (QStringList { "ZenqApplications+", "  Invoices", "  Reporting", "    ReportServer", "    StockViewer",
                                "  Sales", "    Customers", "    Orders", "    OrdersArchive", "  ZenqSystem",
                                "    ZenqKernel", "    ZenqUserAdministration" }));
        QVERIFY2(!tree.focusedRecord(), "no stored names: nothing focused");
        QCOMPARE(focus.size(), 1); // the focus reaction runs even for no node
        // The one recorded emission carries an invalid index, which is how "no node focused"
        // reaches listeners.
        QVERIFY(!focus.first().first().value<QModelIndex>().isValid());
    }

    void columnsShowTheRecord()
    {
        ZENQ_FRESH_DEMO(demo);
        ServiceTree tree;
        tree.BuildTree(QString(), QString(), false);
        QCOMPARE(tree.columnCount(), 6);
        QStringList titles;
        for (int column = 0; column < 6; ++column)
            titles << tree.headerData(column, Qt::Horizontal).toString();
        QCOMPARE(titles, (QStringList { "Name", "Author", "Comment", "Type", "Date Modified", "Projectgroup" }));
        // The returned index is used below with siblingAtColumn, so other columns of the same row
        // are read from it.
        const QModelIndex orders = tree.FindNodeByName(QStringLiteral("Orders"));
        const TServiceNodeData *record = tree.record(orders);
        QVERIFY(record->IsService);
        QVERIFY(!record->IsFolder);
        // ZenqFile holds the full path of the service file in the demo's bin directory, not only
        // its name.
        QCOMPARE(record->ZenqFile, FreshDemo::bin(QStringLiteral("Orders.Zenq")));
        QVERIFY2(!record->ProjectGroup.isEmpty() && !record->ProjectGroup.contains(QLatin1Char('.'))
                     && !record->ProjectGroup.contains(QLatin1Char('/')),
                 "the project group's bare name");
        // Column 5 (Projectgroup) and column 3 (Type) must show exactly the record's fields.
        QCOMPARE(tree.data(orders.siblingAtColumn(5)).toString(), record->ProjectGroup);
        QCOMPARE(tree.data(orders.siblingAtColumn(3)).toString(), record->ServiceType);
        const QModelIndex sales = tree.FindNodeByName(QStringLiteral("Sales"));
        // IsFolderRole lets a caller ask whether a node is a folder without fetching its record.
        QVERIFY(tree.data(sales, ServiceTree::IsFolderRole).toBool());
        QVERIFY2(tree.data(sales.siblingAtColumn(5)).toString().isEmpty(), "a folder is in no project group");
    }

    void selectsByNameThenByParent_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QString>("focused");
        // Rows give the stored focus name, the stored parent name and the name expected in focus.
        // An empty expected name means nothing is focused.
        QTest::newRow("the node") << "Orders"
                                  << "Sales"
                                  << "Orders";
        // A missing node falls back to its stored parent.
        QTest::newRow("gone: its parent") << "Gone"
                                          << "Sales"
                                          << "Sales";
        // The lower-case name does not match "Orders", and with no parent name there is nothing to
        // fall back to.
        QTest::newRow("names compare exactly") << "orders"
                                               << ""
                                               << "";
        QTest::newRow("neither") << "Gone"
                                 << "AlsoGone"
                                 << "";
    }
    void selectsByNameThenByParent()
    {
        QFETCH(QString, focus);
        QFETCH(QString, parent);
        QFETCH(QString, focused);
        ZENQ_FRESH_DEMO(demo);
        ServiceTree tree;
        tree.BuildTree(focus, parent, false);
        // An absent focused record is turned into an empty name so that it can be compared with
        // the empty rows.
        QCOMPARE(tree.focusedRecord() ? tree.focusedRecord()->Name : QString(), focused);
        if (!focused.isEmpty()) {
            const QModelIndex node = tree.focusedNode();
            // A top-level focused node has no parent, so the node itself is checked twice. The
            // focused node is expanded even when it has no children, as "Orders+" in the refresh
            // test shows.
            QVERIFY2(tree.isExpanded(node) && tree.isExpanded(node.parent().isValid() ? node.parent() : node),
                     "the focused node and its ancestors are expanded");
        }
    }

    void refreshKeepsExpansionAndFocusByName()
    {
        ZENQ_FRESH_DEMO(demo);
        ServiceTree tree;
        // Focusing "Orders" expands it and its parent "Sales", as the outline after the refresh
        // shows.
        tree.BuildTree(QStringLiteral("Orders"), QString(), false);
        tree.setExpanded(tree.FindNodeByName(QStringLiteral("ZenqSystem")), true);
        tree.setExpanded(tree.FindNodeByName(QStringLiteral("ZenqApplications")),
                         false); // expanded again by every build
        int forgotten = 0;
        // The refresh must call forgetNodes exactly once, so that listeners drop the node indexes
        // they hold before the rows are rebuilt.
        tree.forgetNodes = [&forgotten] { ++forgotten; };
        // Both files of the service are renamed. The node then reappears as "Billing", still first
        // under ZenqApplications in alphabetical order.
        QVERIFY(JRenameFile(FreshDemo::bin(QStringLiteral("Invoices.Zenq")),
                            FreshDemo::bin(QStringLiteral("Billing.Zenq"))));
        QVERIFY(JRenameFile(FreshDemo::bin(QStringLiteral("Invoices.Zenqc")),
                            FreshDemo::bin(QStringLiteral("Billing.Zenqc"))));
        // Expansion and focus are restored by name, so the hand-expanded ZenqSystem and the
        // focused Orders survive the rebuilt rows.
        tree.RefreshTree();
        QCOMPARE(forgotten, 1);
        QCOMPARE(tree.focusedRecord()->Name, QStringLiteral("Orders"));
        QCOMPARE(outline(tree),
                 (QStringList { "ZenqApplications+", "  Billing", "  Reporting", "    ReportServer", "    StockViewer",
                                "  Sales+", "    Customers", "    Orders+", "    OrdersArchive", "  ZenqSystem+",
                                "    ZenqKernel", "    ZenqUserAdministration" }));
        // Any wait cursor shown during the refresh must have been taken down again.
        QCOMPARE((*ui)->waitDepth, 0);

        // The focused node gone (deleted outside): its parent is focused.
        for (const char *file : { "Orders.Zenq", "Orders.Zenqc" })
            QVERIFY(JDeleteFile(FreshDemo::bin(QLatin1String(file))));
        tree.RefreshTree();
        QCOMPARE(tree.focusedRecord()->Name, QStringLiteral("Sales"));
        // A name passed to RefreshTree replaces the stored focus. GetFocusedNames then returns the
        // node and its parent, here StockViewer under Reporting.
        tree.RefreshTree(QStringLiteral("StockViewer"));
        QCOMPARE(tree.GetFocusedNames(), (std::pair { QStringLiteral("StockViewer"), QStringLiteral("Reporting") }));
    }
};

ZENQ_TEST_CLASS(ServiceTreeTest);
#include "ServiceTreeTest.moc"
