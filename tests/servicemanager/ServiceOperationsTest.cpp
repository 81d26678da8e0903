// The service tree's commands on a fresh demo installation: predicates, new folders, cut and paste,
// rename with its refusals and warning, delete with its questions, the editors, and the requests that
// reach nobody when no engine runs.
#include "ServiceManagerTestSupport.h"
#include "support/InstallationSnapshot.h"
#include "support/ScriptedUserInterface.h"
#include "support/TestEnvironment.h"
#include "support/TestMain.h"

#include "framework/ZenqConfig.h"
#include "framework/ZenqCrypt.h"
#include "framework/ZenqDocAndTest.h"
#include "framework/ZenqFiles.h"
#include "framework/ZenqPaths.h"
#include "framework/ZenqTextEncoding.h"
#include "framework/ZenqTrace.h"
#include "framework/ZenqTraceConstants.h"
#include "framework/ZenqXmlFile.h"
#include "intercom/ZenqEngineStandIn.h"
#include "servicemanager/ServiceOperations.h"
#include "servicemanager/ServiceTree.h"

#include <QProcess>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTimer>

#include <stdexcept>
#include <utility>

namespace {

// Gives the name of the parent record of the node found by name. It returns an empty string both
// for a top-level node and for a name the tree does not find, because an invalid index also has an
// invalid parent. A missing node therefore fails the caller's comparison instead of dereferencing
// a null record.
QString parentOf(const ServiceTree &tree, const QString &name)
{
    const QModelIndex node = tree.FindNodeByName(name);
    return node.parent().isValid() ? tree.record(node.parent())->Name : QString();
}

// Sets the ConfirmRemoveOfApps value in the framework configuration, then checks that the
// framework reads that value back.
void setConfirmRemove(const QString &value)
{
    const QString file = JMakeFileName(ZenqGetFrameworkConfigsDir(), QStringLiteral("ZenqFramework.Zenqc"));
    bool missing = false;
    // Changes the element in place, keeping the standard key and security level. When it reports
    // the element missing, the element is added in the next step.
    QVERIFY(JChangeXMLFileEx(file, ZenqStandardCryptKey(), ZenqStandardSecurityLevel(),
                             QStringLiteral("ConfirmRemoveOfApps"), value, &missing));
    // Replaces the closing root tag with the new element followed by that tag, so the element
    // becomes the last child. KeepFileType leaves an encrypted file encrypted.
    if (missing)
        QVERIFY(JChangeXMLFile(file, ZenqStandardCryptKey(), ZenqStandardSecurityLevel(), { QStringLiteral("</Zenq>") },
                               { QStringLiteral("<ConfirmRemoveOfApps Value=\"%1\"/></Zenq>").arg(value) },
                               ZenqTextChangeOption::KeepFileType));
    // Without clearing the cache, the read below could return the value held before the change.
    ZenqConfigCacheClear();
    // The default passed is true, so the check means something for "0": "0" must read as false,
    // which proves the written element overrides the default. "1" must read as true.
    QCOMPARE(ZenqFile_ReadSimpleBoolean(QStringLiteral("ZenqFramework"), QStringLiteral("ConfirmRemoveOfApps"), true),
             value == QLatin1String("1"));
}

// The error lines of the trace that this program has handed over (the console would show them).
QStringList tracedErrors()
{
    // The hand-over file of the default trace location, decoded by its BOM or else as UTF-8. Tests
    // that check it delete the file first, so only their own lines are counted.
    const QString text =
        JLoadFromFile(ZenqHandOverFileName(ZenqDefaultTraceLocation()), ZenqLoadHonourBom | ZenqLoadDefaultUtf8);
    QStringList errors;
    // The file is split into lines at CRLF. Only lines starting with the first special trace
    // marker count as errors.
    for (const QString &line : text.split(QStringLiteral("\r\n")))
        if (line.startsWith(ZenqTraceSpecialMarkers[0]))
            errors << line;
    return errors;
}

// Counts the rows of a table that belong to an application. It gives -1 when the query cannot run
// or returns no row, for example when the table was dropped, so that case differs from a true
// zero. The table name is put into the text, while the application name is bound as a value.
int rowsOf(const QString &table, const QString &application)
{
    // The connection name matches the one that cleanup removes after each test function.
    QSqlDatabase db = ZenqOpenDocAndTestDatabase(QStringLiteral("ServiceOperationsTest"));
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE APPNAME_ = ?").arg(table));
    query.addBindValue(application);
    if (!query.exec() || !query.next())
        return -1;
    return query.value(0).toInt();
}

} // namespace

// Each test function gets a new scripted user interface in init. Its recorded messages, captions,
// answers and wait depth therefore start empty and never carry over between functions.
class ServiceOperationsTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<ScopedScriptedUserInterface> ui;

    // Moves the tree's focus to a node by name, then verifies that the focused record really is
    // that node. Later steps act on the focused node, so the check catches a name the demo does
    // not have.
    void focus(ServiceTree &tree, const QString &name)
    {
        tree.SelectNodeByName(name, QString());
        QVERIFY(tree.focusedRecord());
        QCOMPARE(tree.focusedRecord()->Name, name);
    }

private Q_SLOTS:
    void init() { ui = std::make_unique<ScopedScriptedUserInterface>(); }
    // The scripted interface goes first. The database handles from rowsOf are already out of scope
    // here, so the named connection can be removed without being in use.
    void cleanup()
    {
        ui.reset();
        QSqlDatabase::removeDatabase(QStringLiteral("ServiceOperationsTest"));
    }

    // Each row gives a bare record and the expected cut, rename and delete answers as three
    // letters, with "-" for a refusal.
    void predicates_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<bool>("removeable");
        QTest::addColumn<bool>("withFiles");
        QTest::addColumn<QString>("expected"); // cut, rename, delete as "CRD" / "-"
        QTest::newRow("service") << "Orders" << false << true << true << "CRD";
        // A record that may not be removed from the console can still be cut, but it can be
        // neither renamed nor deleted.
        QTest::newRow("not removeable") << "ZenqKernel" << false << false << true << "C--";
        // The root folder is matched by name without regard to case: it can only be deleted.
        QTest::newRow("root folder") << "ZenqApplications" << true << true << true << "--D";
        QTest::newRow("root, other case") << "zenqAPPLICATIONS" << true << true << true << "--D";
        // Only a folder counts as the root. A service with the root's name in capitals can be
        // renamed and deleted, but it cannot be cut.
        QTest::newRow("a service named like the root") << "ZENQAPPLICATIONS" << false << true << true << "-RD";
        // Without a configuration file name the record can be cut and deleted, but not renamed.
        QTest::newRow("no files") << "Ghost" << false << true << false << "C-D";
    }
    void predicates()
    {
        QFETCH(QString, name);
        QFETCH(bool, folder);
        QFETCH(bool, removeable);
        QFETCH(bool, withFiles);
        QFETCH(QString, expected);
        // The record belongs to no tree, so the predicates are judged on these four fields alone.
        TServiceNodeData record;
        record.Name = name;
        record.IsFolder = folder;
        record.IsRemoveableFromConsole = removeable;
        if (withFiles)
            record.ZenqcFile = name + QStringLiteral(".Zenqc");
        // For example "Orders" (a service, removable, with files) yields C, then R, then D, which
        // gives "CRD".
        const QString found = QString(ServiceOperations::CanCut(&record) ? QLatin1Char('C') : QLatin1Char('-'))
            + (ServiceOperations::CanRename(&record) ? QLatin1Char('R') : QLatin1Char('-'))
            + (ServiceOperations::CanDelete(&record) ? QLatin1Char('D') : QLatin1Char('-'));
        QCOMPARE(found, expected);
        // A null record is refused by all three predicates.
        QVERIFY(!ServiceOperations::CanCut(nullptr) && !ServiceOperations::CanRename(nullptr)
                && !ServiceOperations::CanDelete(nullptr));
    }

    // A new folder is created under the focused node. Its number is counted over the whole
    // installation, not per parent.
    void newFoldersAreNumberedAcrossTheInstallation()
    {
        ZENQ_FRESH_DEMO(demo);
        ServiceTree tree;
        ServiceOperations operations(tree);
        QSignalSpy editing(&operations, &ServiceOperations::startEditing);
        // Building with a name focuses that node, here Sales.
        tree.BuildTree(QStringLiteral("Sales"), QString(), false);
        operations.MENUNewFolderClick();
        focus(tree, QStringLiteral("Reporting"));
        operations.MENUNewFolderClick();
        QCOMPARE(parentOf(tree, QStringLiteral("New Zenq-Folder")), QStringLiteral("Sales"));
        // The second folder has a different parent from the first, yet it still becomes "(2)".
        QCOMPARE(parentOf(tree, QStringLiteral("New Zenq-Folder(2)")), QStringLiteral("Reporting"));
        QCOMPARE(tree.focusedRecord()->Name, QStringLiteral("New Zenq-Folder(2)"));
        QVERIFY(tree.focusedRecord()->IsFolder);
        // startEditing fires once per new folder, so the name can be typed straight away.
        QCOMPARE(editing.size(), 2); // the user types the wanted name at once
        // The new folder's configuration file lands in the applications bin directory and is
        // written encrypted.
        QCOMPARE(JGetTypeOfXMLFile(FreshDemo::bin(QStringLiteral("New Zenq-Folder.Zenqc"))), int(ZenqXMLFileEncrypted));
    }

    // Paste only queues the move. It runs once the event loop is idle.
    void cutAndPasteMovesAfterTheEvent()
    {
        ZENQ_FRESH_DEMO(demo);
        ServiceTree tree;
        ServiceOperations operations(tree);
        tree.BuildTree(QStringLiteral("Orders"), QString(), false);
        operations.MENUCutClick();
        focus(tree, QStringLiteral("Reporting"));
        operations.MENUPasteClick();
        // With no events processed yet, the tree is unchanged.
        QVERIFY2(operations.deferredStepPending(), "the move waits for the idle processing");
        QCOMPARE(parentOf(tree, QStringLiteral("Orders")), QStringLiteral("Sales"));
        // QTRY_VERIFY runs the event loop until the queued step is done, or gives up after its
        // timeout.
        QTRY_VERIFY(!operations.deferredStepPending());
        QCOMPARE(parentOf(tree, QStringLiteral("Orders")), QStringLiteral("Reporting"));
        // After the move, the clipboard mark is cleared, no message was shown, and every wait
        // cursor was balanced.
        QVERIFY2(!operations.clipboardNode().isValid(), "a paste consumes the mark");
        QVERIFY((*ui)->messages.isEmpty());
        QCOMPARE((*ui)->waitDepth, 0);
    }

    // Two moves and a rename are queued before any of them runs. Each must act on the node and
    // target it had when queued.
    void stepsQueuedBeforeTheFirstRunKeepTheirOwnArguments()
    {
        ZENQ_FRESH_DEMO(demo);
        ServiceTree tree;
        ServiceOperations operations(tree);
        tree.BuildTree(QStringLiteral("Orders"), QString(), false);
        operations.MENUCutClick();
        focus(tree, QStringLiteral("Reporting"));
        operations.MENUPasteClick();
        focus(tree, QStringLiteral("Customers"));
        operations.MENUCutClick();
        focus(tree, QStringLiteral("Reporting"));
        operations.MENUPasteClick();
        // The first move's refresh rebuilds the tree under the rename that waits behind it.
        focus(tree, QStringLiteral("Invoices"));
        // The rename's node index is taken before the first move's refresh rebuilds the tree. The
        // rename must still hit Invoices.
        operations.VSTServicesNewText(tree.focusedNode(), QStringLiteral("Rechnungen"));
        QTRY_VERIFY(!operations.deferredStepPending());
        QCOMPARE(parentOf(tree, QStringLiteral("Orders")), QStringLiteral("Reporting"));
        QCOMPARE(parentOf(tree, QStringLiteral("Customers")), QStringLiteral("Reporting"));
        // The rename renames the definition file in the bin directory: the new name exists and the
        // old one is gone.
        QVERIFY(JFileExists(FreshDemo::bin(QStringLiteral("Rechnungen.Zenq"))));
        QVERIFY(!JFileExists(FreshDemo::bin(QStringLiteral("Invoices.Zenq"))));
        QVERIFY2((*ui)->messages.isEmpty(), qPrintable((*ui)->messages.join(QLatin1Char('\n'))));
        QCOMPARE((*ui)->waitDepth, 0);
    }

    // Covers the cases in which a paste is refused or does nothing.
    void pasteRefusals()
    {
        ZENQ_FRESH_DEMO(demo);
        ServiceTree tree;
        ServiceOperations operations(tree);
        tree.BuildTree(QStringLiteral("Sales"), QString(), false);
        operations.MENUCutClick();
        // The second argument asks about a copy. Moving a node onto itself is refused, but copying
        // it there is allowed.
        QVERIFY2(!operations.CanPaste(operations.clipboardNode(), false, tree.focusedNode()), "onto itself");
        QVERIFY2(operations.CanPaste(operations.clipboardNode(), true, tree.focusedNode()),
                 "a copy onto itself is allowed");
        focus(tree, QStringLiteral("Orders"));
        // Sales is the source and Orders lies under it. The move is refused at once with one error
        // box, and nothing is queued.
        operations.MENUPasteClick();
        QCOMPARE((*ui)->messages,
                 QStringList { "Cannot move Sales: The destination is a sub-application of the source" });
        QCOMPARE((*ui)->captions, QStringList { "Error" });
        QVERIFY(!operations.deferredStepPending());

        focus(tree, QStringLiteral("ZenqApplications"));
        operations.MENUCutClick();
        QVERIFY2(!operations.clipboardNode().isValid(), "the root cannot be cut");
        // Dragging without Ctrl means a move, and the root cannot be moved.
        QVERIFY2(!operations.VSTServicesDragOver(tree.FindNodeByName(QStringLiteral("Sales")), false),
                 "nor dragged without Ctrl");
        // A copy of the root is still marked. Pasting it onto a top-level node finds no parent
        // record and queues nothing.
        operations.MENUCopyClick();
        focus(tree, QStringLiteral("Sales"));
        operations.MENUPasteClick(); // a top-level node has no parent record: nothing happens
        QVERIFY(!operations.deferredStepPending());

        focus(tree, QStringLiteral("Orders"));
        operations.MENUCopyClick();
        focus(tree, QStringLiteral("Reporting"));
        // A copy is queued like a move, but it ends with a "Not yet implemented" box and leaves
        // Orders where it was.
        operations.MENUPasteClick();
        QTRY_VERIFY(!operations.deferredStepPending());
        QCOMPARE((*ui)->messages.last(), QStringLiteral("Not yet implemented"));
        QCOMPARE(parentOf(tree, QStringLiteral("Orders")), QStringLiteral("Sales"));
    }

    // Covers a rename started by editing the tree item.
    void renameRunsDeferredAndFocusesTheNewName()
    {
        ZENQ_FRESH_DEMO(demo);
        ServiceTree tree;
        ServiceOperations operations(tree);
        QSignalSpy bracket(&operations, &ServiceOperations::updateBracket);
        tree.BuildTree(QStringLiteral("Orders"), QString(), false);
        // Only records that can be renamed are editable. ZenqKernel, which cannot be removed, is
        // not.
        QVERIFY(tree.flags(tree.focusedNode()) & Qt::ItemIsEditable);
        QVERIFY(!(tree.flags(tree.FindNodeByName(QStringLiteral("ZenqKernel"))) & Qt::ItemIsEditable));
        // setData does not rename at once. It queues a deferred step.
        QVERIFY(tree.setData(tree.focusedNode(), QStringLiteral("Bestellungen")));
        QVERIFY(operations.deferredStepPending());
        QTRY_VERIFY(!operations.deferredStepPending());
        QCOMPARE(tree.focusedRecord()->Name, QStringLiteral("Bestellungen"));
        QVERIFY(JFileExists(FreshDemo::bin(QStringLiteral("Bestellungen.Zenq"))));
        QVERIFY(!JFileExists(FreshDemo::bin(QStringLiteral("Orders.Zenq"))));
        // The rename also moves the application's rows in D_XMLBEHAVIOUR to the new name.
        QCOMPARE(rowsOf(QStringLiteral("D_XMLBEHAVIOUR"), QStringLiteral("Orders")), 0);
        QVERIFY(rowsOf(QStringLiteral("D_XMLBEHAVIOUR"), QStringLiteral("Bestellungen")) > 0);
        // updateBracket opens with true and closes with false around the step, which gives exactly
        // two emissions.
        QCOMPARE(bracket.size(), 2);
        QCOMPARE(bracket.at(0).first().toBool(), true);
        QCOMPARE(bracket.at(1).first().toBool(), false);
        QVERIFY2((*ui)->messages.isEmpty(), qPrintable((*ui)->messages.join(QLatin1Char('\n'))));
        QCOMPARE((*ui)->waitDepth, 0);
    }

    // Each name here must be refused with a single error box, leaving every file as it was.
    void renameRefusalsTouchNothing_data()
    {
        QTest::addColumn<QString>("newName");
        QTest::newRow("empty") << "";
        QTest::newRow("blanks") << "   ";
        QTest::newRow("used by another application") << "Customers";
        // A name that is already in use is refused regardless of case.
        QTest::newRow("used, other case") << "customers";
        QTest::newRow("not a file name") << "Or/ders";
    }
    void renameRefusalsTouchNothing()
    {
        QFETCH(QString, newName);
        ZENQ_FRESH_DEMO(demo);
        ServiceTree tree;
        ServiceOperations operations(tree);
        tree.BuildTree(QStringLiteral("Orders"), QString(), false);
        operations.VSTServicesNewText(tree.focusedNode(), newName);
        // The refusal comes from the deferred step, so the event loop must run first.
        QTRY_VERIFY(!operations.deferredStepPending());
        QCOMPARE((*ui)->messages.size(), 1);
        QCOMPARE((*ui)->captions, QStringList { "Error" });
        QVERIFY(JFileExists(FreshDemo::bin(QStringLiteral("Orders.Zenq"))));
        // The other application's configuration is untouched, and the focus stays on Orders.
        QVERIFY(JFileExists(FreshDemo::bin(QStringLiteral("Customers.Zenqc"))));
        QCOMPARE(tree.focusedRecord()->Name, QStringLiteral("Orders"));
    }

    // A non-empty directory already takes the new source directory name. The application's files
    // are still renamed, but Orders' source directory stays, and a warning says so.
    void renameWarnsWhenTheSourceDirectoryStays()
    {
        ZENQ_FRESH_DEMO(demo);
        // Something already holds the new source directory's name.
        const QString blocking = JMakeFileName(ZenqGetApplicationsSourceDir(), QStringLiteral("Bestellungen"));
        QVERIFY(JMakeDir(blocking));
        const QString blocker = JMakeFileName(blocking, QStringLiteral("notes.txt"));
        QVERIFY(JSaveToFileS(blocker, QStringLiteral("keep"), 1));
        ServiceTree tree;
        ServiceOperations operations(tree);
        tree.BuildTree(QStringLiteral("Orders"), QString(), false);
        operations.VSTServicesNewText(tree.focusedNode(), QStringLiteral("Bestellungen"));
        QTRY_VERIFY(!operations.deferredStepPending());
        QCOMPARE((*ui)->messages, QStringList { "The source directory \"Orders\" has to be renamed manually." });
        QCOMPARE((*ui)->captions, QStringList { "Warning" });
        QVERIFY(JFileExists(FreshDemo::bin(QStringLiteral("Bestellungen.Zenq"))));
    }

    // The first column is the ConfirmRemoveOfApps setting, and the last lists the questions
    // expected before the delete.
    void deleteAsksAndRemovesTheSubtree_data()
    {
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("questions");
        // A folder is asked about even when the setting is off.
        QTest::newRow("a folder is always confirmed")
            << "0"
            << "Sales" << QStringList { "Do you really want to delete 'Sales' and all of it's applications?" };
        QTest::newRow("no question for a single node") << "0"
                                                       << "Invoices" << QStringList {};
        QTest::newRow("the setting asks for each")
            << "1"
            << "Invoices" << QStringList { "Do you really want to delete 'Invoices'?" };
    }
    // The subtree's names are collected first, because the nodes are gone afterwards. Where a
    // question is expected, the first answer is Cancel, which must delete nothing. The second
    // answer is Ok.
    void deleteAsksAndRemovesTheSubtree()
    {
        QFETCH(QString, confirm);
        QFETCH(QString, name);
        QFETCH(QStringList, questions);
        ZENQ_FRESH_DEMO(demo);
        setConfirmRemove(confirm);
        ServiceTree tree;
        ServiceOperations operations(tree);
        tree.BuildTree(name, QString(), false);
        // The focused node's subtree, in tree order, as the tree reports it.
        const QList<QModelIndex> subtree = tree.nodesInTreeOrder(tree.focusedNode());
        QStringList names;
        for (const QModelIndex &node : subtree)
            names << tree.record(node)->Name;
        if (!questions.isEmpty()) {
            (*ui)->messageAnswer = JMessageResult::Cancel;
            operations.MENUDeleteZenqApplicationClick();
            QCOMPARE((*ui)->messages, questions);
            QVERIFY(JFileExists(FreshDemo::bin(name + QStringLiteral(".Zenqc"))));
            (*ui)->messageAnswer = JMessageResult::Ok;
        }
        operations.MENUDeleteZenqApplicationClick();
        for (const QString &gone : std::as_const(names)) {
            QVERIFY2(!tree.FindNodeByName(gone).isValid(), qPrintable(gone));
            QVERIFY(!JFileExists(FreshDemo::bin(gone + QStringLiteral(".Zenqc"))));
            // The application's rows in D_TESTS are removed together with its file and node.
            QCOMPARE(rowsOf(QStringLiteral("D_TESTS"), gone), 0);
        }
        // After a delete, the focus falls back to the root folder.
        QCOMPARE(tree.focusedRecord()->Name, QStringLiteral("ZenqApplications"));
    }

    // A rebuild while the question box is open invalidates the indexes taken before it. The delete
    // must still find Sales by name and remove its whole subtree, and only that.
    void aRefreshWhileTheDeleteQuestionIsOpenDeletesTheNodeByItsName()
    {
        ZENQ_FRESH_DEMO(demo);
        ServiceTree tree;
        ServiceOperations operations(tree);
        tree.BuildTree(QStringLiteral("Sales"), QString(), false);
        // A parameter change handled while the box is open rebuilds the tree under the question.
        (*ui)->whileShown = [&tree] { tree.RefreshTree(); };
        operations.MENUDeleteZenqApplicationClick();
        (*ui)->whileShown = nullptr;
        QCOMPARE((*ui)->messages.size(), 1);
        for (const QString gone : { "Sales", "Customers", "Orders", "OrdersArchive" }) {
            QVERIFY2(!tree.FindNodeByName(gone).isValid(), qPrintable(gone));
            QVERIFY(!JFileExists(FreshDemo::bin(gone + QStringLiteral(".Zenqc"))));
        }
        // Invoices lies outside the Sales subtree, so it stays.
        QVERIFY(JFileExists(FreshDemo::bin(QStringLiteral("Invoices.Zenqc"))));
    }

    // Every delete notice is awaited before the first file goes; a rebuild meanwhile, or a file written
    // back meanwhile, changes nothing of what is deleted.
    void aRebuildDuringTheEngineWaitDeletesTheRestOfTheSubtree_data()
    {
        QTest::addColumn<bool>("fileWrittenBack");
        QTest::newRow("rebuild only") << false;
        QTest::newRow("the folder's file written back") << true;
    }
    // The real engine runs in its own process, so the delete waits for each notice with events
    // running. That is when the zero-delay timer fires.
    void aRebuildDuringTheEngineWaitDeletesTheRestOfTheSubtree()
    {
        QFETCH(bool, fileWrittenBack);
        ZENQ_FRESH_DEMO(demo);
        // An engine in another process: each delete notice is awaited with events running.
        EngineProcess engine;
        QVERIFY(engine.start());
        ServiceTree tree;
        ServiceOperations operations(tree);
        tree.BuildTree(QStringLiteral("Sales"), QString(), false);
        // The folder's file is read before the delete, so the timer can write the same bytes back
        // in the middle of it.
        const QString folder = FreshDemo::bin(QStringLiteral("Sales.Zenqc"));
        QFile original(folder);
        QVERIFY(original.open(QIODevice::ReadOnly));
        const QByteArray folderFile = original.readAll();
        original.close();
        // What the console's watch does when it notices changed files: the tree is rebuilt.
        QTimer::singleShot(0, &operations, [&] {
            if (fileWrittenBack) {
                QFile back(folder);
                QVERIFY(back.open(QIODevice::WriteOnly));
                back.write(folderFile);
            }
            tree.RefreshTree();
        });
        operations.MENUDeleteZenqApplicationClick();
        // All four files of the Sales subtree are gone, including the one written back.
        for (const QString gone : { "Sales", "Customers", "Orders", "OrdersArchive" })
            QVERIFY2(!JFileExists(FreshDemo::bin(gone + QStringLiteral(".Zenqc"))), qPrintable(gone));
        QVERIFY(JFileExists(FreshDemo::bin(QStringLiteral("Invoices.Zenqc"))));
        // The only box shown is the folder's question. The engine waits added none.
        QCOMPARE((*ui)->messages,
                 QStringList { QStringLiteral("Do you really want to delete 'Sales' and all of it's applications?") });
    }

    // The rows go first, in one transaction: a database that refuses them leaves the whole subtree.
    void aDatabaseErrorLeavesTheWholeSubtreeAndIsSaid()
    {
        // With D_TESTS dropped, the row removal fails. Because it runs first, no file or node may
        // be touched.
        ZENQ_FRESH_DEMO(demo);
        setConfirmRemove(QStringLiteral("0"));
        {
            QSqlDatabase db = ZenqOpenDocAndTestDatabase(QStringLiteral("ServiceOperationsTest"));
            QVERIFY(QSqlQuery(db).exec(QStringLiteral("DROP TABLE D_TESTS")));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("ServiceOperationsTest"));
        const zenqtest::InstallationSnapshot before = zenqtest::takeInstallationSnapshot(demo.root());
        ServiceTree tree;
        ServiceOperations operations(tree);
        tree.BuildTree(QStringLiteral("Sales"), QString(), false);
        operations.MENUDeleteZenqApplicationClick();
        // The first box is the folder's question, shown even with the setting at "0". The second
        // is the error, which names the table. value() gives an empty string if there is no second
        // box, so the check fails instead of crashing.
        QCOMPARE((*ui)->captions.value(1), QStringLiteral("Error"));
        QVERIFY2((*ui)->messages.value(1).contains(QLatin1String("D_TESTS")), qPrintable((*ui)->messages.value(1)));
        // An empty difference from the snapshot taken before means the installation is unchanged.
        QCOMPARE(zenqtest::takeInstallationSnapshot(demo.root()).differenceTo(before), QString());
        QVERIFY(tree.FindNodeByName(QStringLiteral("Customers")).isValid());
    }

    // An error inside a step does not escape with the clean-up still to do: the tree is rebuilt and the
    // user told, in the normal flow. The grids refuse to close once, which ends the step at once (delete,
    // rename) or makes the rebuild after a completed move fail.
    void anErrorInsideAStepIsSaidAndTheTreeRebuilt_data()
    {
        // Each row holds the operation, its one error box, Orders' parent read back from disk,
        // whether the tree rebuild finished, and the expected ending of a traced error line.
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("ordersParent"); // on disk afterwards
        QTest::addColumn<bool>("rebuilt");
        QTest::addColumn<QString>("traced"); // the end of the error line in the trace, if one is expected
        QTest::newRow("delete") << "delete"
                                << "An error occurred while deleting Orders:\nthe grids are busy"
                                << "Sales" << true << "";
        QTest::newRow("rename") << "rename"
                                << "An error occurred while renaming Orders"
                                << "Sales" << true << "An error occurred while renaming Orders: the grids are busy";
        // The move itself completes (Orders is under Reporting on disk), but its rebuild fails, so
        // rebuildFinished never fires.
        QTest::newRow("move") << "move"
                              << "The service tree could not be rebuilt:\nthe grids are busy"
                              << "Reporting" << false << "";
    }
    void anErrorInsideAStepIsSaidAndTheTreeRebuilt()
    {
        QFETCH(QString, operation);
        QFETCH(QString, message);
        QFETCH(QString, ordersParent);
        QFETCH(bool, rebuilt);
        QFETCH(QString, traced);
        ZENQ_FRESH_DEMO(demo);
        // The old hand-over trace is removed, so tracedErrors sees only this run.
        JDeleteFile(ZenqHandOverFileName(ZenqDefaultTraceLocation()));
        setConfirmRemove(QStringLiteral("0"));
        ServiceTree tree;
        ServiceOperations operations(tree);
        QSignalSpy bracket(&operations, &ServiceOperations::updateBracket);
        tree.BuildTree(QStringLiteral("Orders"), QString(), false);
        // The spy is created after the first build, so only rebuilds caused by the operation are
        // counted.
        QSignalSpy rebuilds(&tree, &ServiceTree::rebuildFinished);
        bool refused = false;
        // std::exchange returns false only the first time. The first call throws, and every later
        // call passes, including the one in the rebuild after a delete or rename.
        tree.closeGrids = [&refused] {
            if (!std::exchange(refused, true))
                throw std::runtime_error("the grids are busy");
        };
        // A delete runs at once, so any exception would surface from the click. Rename and move
        // are queued and surface inside the event loop.
        if (operation == QLatin1String("delete")) {
            QVERIFY_THROWS_NO_EXCEPTION(operations.MENUDeleteZenqApplicationClick());
        } else {
            if (operation == QLatin1String("rename")) {
                operations.VSTServicesNewText(tree.focusedNode(), QStringLiteral("Purchases"));
            } else {
                operations.MENUCutClick();
                focus(tree, QStringLiteral("Reporting"));
                operations.MENUPasteClick();
            }
            QVERIFY(operations.deferredStepPending());
            QVERIFY_THROWS_NO_EXCEPTION(QTRY_VERIFY(!operations.deferredStepPending()));
        }
        QVERIFY(refused);
        QCOMPARE((*ui)->messages, QStringList { message });
        QCOMPARE((*ui)->captions, QStringList { "Error" });
        QCOMPARE(rebuilds.size(), rebuilt ? 1 : 0);
        QCOMPARE((*ui)->waitDepth, 0);
        // If a bracket was opened, the last emission must close it.
        if (!bracket.isEmpty())
            QCOMPARE(bracket.last().first().toBool(), false);
        QVERIFY(JFileExists(FreshDemo::bin(QStringLiteral("Orders.Zenqc"))));
        QVERIFY(!JFileExists(FreshDemo::bin(QStringLiteral("Purchases.Zenqc"))));
        // A second tree built from disk, with no focus, shows where Orders really is, regardless
        // of the first tree's state.
        ServiceTree onDisk;
        onDisk.BuildTree(QString(), QString(), false);
        QCOMPARE(parentOf(onDisk, QStringLiteral("Orders")), ordersParent);
        const QStringList errors = tracedErrors();
        if (!traced.isEmpty())
            QVERIFY2(errors.size() == 1 && errors.first().endsWith(traced), qPrintable(errors.join(QLatin1Char('\n'))));
    }

    // A move that cannot be made is said in the box's own words; why is an error line in the trace.
    void failedMoveIsSaidAndItsReasonTraced()
    {
        // Orders is cut, then both of its files are removed before the paste, so the deferred move
        // finds nothing to read.
        ZENQ_FRESH_DEMO(demo);
        JDeleteFile(ZenqHandOverFileName(ZenqDefaultTraceLocation()));
        ServiceTree tree;
        ServiceOperations operations(tree);
        tree.BuildTree(QStringLiteral("Orders"), QString(), false);
        operations.MENUCutClick();
        for (const char *extension : { ".Zenq", ".Zenqc" })
            QVERIFY(QFile::remove(FreshDemo::bin(QStringLiteral("Orders") + QLatin1String(extension))));
        focus(tree, QStringLiteral("Reporting"));
        // failureExplained carries the reason as its second argument.
        QSignalSpy explained(&operations, &ServiceOperations::failureExplained);
        operations.MENUPasteClick();
        QTRY_VERIFY(!operations.deferredStepPending());
        // The box gives only the general message. The trace line adds the reason after a colon.
        QCOMPARE((*ui)->messages, QStringList { QStringLiteral("An error occurred while moving/copying Orders") });
        QCOMPARE((*ui)->captions, QStringList { QStringLiteral("Error") });
        const QString reason = QStringLiteral("'Orders' has neither a readable definition nor configuration file.");
        const QStringList errors = tracedErrors();
        QVERIFY2(
            errors.size() == 1
                && errors.first().endsWith(QStringLiteral("An error occurred while moving/copying Orders: ") + reason),
            qPrintable(errors.join(QLatin1Char('\n'))));
        QCOMPARE(explained.size(), 1);
        QCOMPARE(explained.first().at(1).toString(), reason);
    }

    // Each row gives an application, which editor command to use, and the file that command must
    // hand to the desktop.
    void editorsNameAFileTheDesktopCannotOpen_data()
    {
        QTest::addColumn<QString>("application");
        QTest::addColumn<bool>("configuration"); // Edit Zenqc rather than Edit Zenq
        QTest::addColumn<QString>("file");
        QTest::newRow("Edit Zenq") << "Customers" << false << "Customers.Zenq";
        QTest::newRow("Edit Zenqc of a plain configuration") << "Orders" << true << "Orders.Zenqc";
    }
    void editorsNameAFileTheDesktopCannotOpen()
    {
        QFETCH(QString, application);
        QFETCH(bool, configuration);
        QFETCH(QString, file);
        ZENQ_FRESH_DEMO(demo);
        ServiceTree tree;
        ServiceOperations operations(tree);
        tree.BuildTree(application, QString(), false);
        (*ui)->desktopOpens = false;
        if (configuration)
            operations.MENUEditZenqcClick();
        else
            operations.MENUEditZenqClick();
        QCOMPARE((*ui)->openedWithDesktop, QStringList { FreshDemo::bin(file) });
        QCOMPARE((*ui)->messages.size(), 1);
        QVERIFY2((*ui)->messages.first().contains(FreshDemo::bin(file)), qPrintable((*ui)->messages.first()));
    }

    // startProgram is replaced, so no program really starts. Each start is recorded as the program
    // followed by its arguments.
    void editorsAndEngineRequests()
    {
        ZENQ_FRESH_DEMO(demo);
        ServiceTree tree;
        ServiceOperations operations(tree);
        QList<QStringList> started;
        operations.startProgram = [&started](const QString &program, const QStringList &arguments) {
            started << (QStringList { program } + arguments);
            return true;
        };
        // An encrypted configuration goes to ZenqCryptEditor.exe with "-integrated". A plain one,
        // such as Orders', goes to the desktop like a definition file.
        tree.BuildTree(QStringLiteral("Customers"), QString(), false); // its configuration is encrypted
        operations.MENUEditZenqClick();
        operations.MENUEditZenqcClick();
        focus(tree, QStringLiteral("Orders"));
        operations.MENUEditZenqcClick();
        QCOMPARE((*ui)->openedWithDesktop,
                 (QStringList { FreshDemo::bin(QStringLiteral("Customers.Zenq")),
                                FreshDemo::bin(QStringLiteral("Orders.Zenqc")) }));
        QCOMPARE(started,
                 (QList<QStringList> { { FreshDemo::bin(QStringLiteral("ZenqCryptEditor.exe")),
                                         FreshDemo::bin(QStringLiteral("Customers.Zenqc")),
                                         QStringLiteral("-integrated") } }));

        // No engine runs: the requests reach nobody, a new application keeps the focus.
        operations.MENUNewZenqApplicationClick();
        // With no engine listening, the new-application, compile and project requests change
        // nothing: no box, no new node, and the focus stays on Orders.
        operations.MENUCompileClick();
        operations.MENUEditProjectClick();
        QCOMPARE(tree.focusedRecord()->Name, QStringLiteral("Orders"));
        QVERIFY((*ui)->messages.isEmpty());
        QCOMPARE((*ui)->waitDepth, 0);
    }

    void newApplicationsComeFromTheEngine()
    {
        ZENQ_FRESH_DEMO(demo);
        ZenqEngineStandIn engine;
        QString error;
        QVERIFY2(engine.open(&error), qPrintable(error));
        ServiceTree tree;
        ServiceOperations operations(tree);
        tree.BuildTree(QStringLiteral("Sales"), QString(), false);
        operations.MENUNewZenqApplicationClick();
        QCOMPARE(tree.focusedRecord()->Name, QStringLiteral("New Zenq-Application"));
        // GetFocusedNames gives the focused name first and its parent's name second.
        QCOMPARE(tree.GetFocusedNames().second, QStringLiteral("Sales"));
        QVERIFY(tree.focusedRecord()->IsService);
        focus(tree, QStringLiteral("Reporting"));
        // The Windows program entry is created under Reporting and is not a service, unlike the
        // new application.
        operations.MENUNewZenqWindowsExeClick();
        QCOMPARE(tree.GetFocusedNames(),
                 (std::pair { QStringLiteral("New Zenq-Program"), QStringLiteral("Reporting") }));
        QVERIFY(!tree.focusedRecord()->IsService);
        QVERIFY((*ui)->messages.isEmpty());
    }
};

ZENQ_TEST_CLASS(ServiceOperationsTest);
#include "ServiceOperationsTest.moc"
