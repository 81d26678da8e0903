// The samples and tests of one service as a table model over the demo database: columns, hidden columns
// and titles, one-line display, names that are data, writing cells (the key included), new rows, deleting,
// the states in which the tables count as missing; and the text and key rules the grids share.
#include "DocAndTestTestSupport.h"
#include "ServiceManagerTestSupport.h"
#include "support/TestMain.h"

#include "servicemanager/DocAndTestTableModel.h"

#include <QSignalSpy>
#include <QSqlField>

// Exercises DocAndTestTableModel and the free grid helpers against a fresh demo database. There is
// one Qt Test slot per behaviour, most of them fed by a matching _data slot whose rows QFETCH
// reads back. Each model test builds the demo and the doc-and-test database through the support
// macros and opens a model for one service. It then compares the model's cells with rows read
// straight from the database through the db helper. The two enum types are declared as metatypes
// so that QTest::addColumn and QFETCH can carry them as row values. The anonymous-namespace
// helpers read whole columns through storedText, so checks see the stored text and not the
// one-line display.
Q_DECLARE_METATYPE(DocAndTestTable)
Q_DECLARE_METATYPE(GridKeyAction)

namespace {

// A service name holding an apostrophe, used throughout so the tests check that a quote in a name
// still selects, writes and deletes exactly the right rows.
const QString obrien = QStringLiteral("O'Brien");

// Returns the model's field names upper-cased in column order, so comparisons do not depend on the
// letter case the driver reports.
QStringList fields(const DocAndTestTableModel &model)
{
    QStringList result;
    for (int column = 0; column < model.columnCount(); ++column)
        result << model.fieldName(column).toUpper();
    return result;
}

// Collects the stored text of one field for every row in row order, looking the column up by field
// name; line breaks are kept, unlike the display text.
QStringList column(const DocAndTestTableModel &model, const QString &field)
{
    QStringList result;
    for (int row = 0; row < model.rowCount(); ++row)
        result << model.storedText(row, model.columnOf(field));
    return result;
}

// Finds a row by its key text; QStringList::indexOf gives -1 when no row holds that key, and the
// cast narrows its qsizetype result to int.
int rowOf(const DocAndTestTableModel &model, const QString &key)
{
    return int(column(model, model.keyFieldName()).indexOf(key));
}

} // namespace

// Each private slot is one test, and a slot named X_data supplies the rows that slot X runs once
// each.
class DocAndTestGridTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // --- reading ---

    void columnsHiddenColumnsAndTitles_data()
    {
        // Per row: the table kind, the service, the expected row count, all field names in order,
        // the hidden ones, and the header titles of the shown ones.
        QTest::addColumn<DocAndTestTable>("table");
        QTest::addColumn<QString>("service");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QStringList>("hidden");
        QTest::addColumn<QStringList>("titles");
        // Seven sample fields, three of them hidden, so the four titles line up with SAMPLENAME_,
        // COMMENT_, INPUTSAMPLE_ and OUTPUTSAMPLE_ in that order.
        const QStringList sampleFields { "APPNAME_",        "SAMPLENAME_",  "COMMENT_",     "INPUTTEMPLATE_",
                                         "OUTPUTTEMPLATE_", "INPUTSAMPLE_", "OUTPUTSAMPLE_" };
        const QStringList sampleHidden { "APPNAME_", "INPUTTEMPLATE_", "OUTPUTTEMPLATE_" };
        const QStringList sampleTitles { "Name of Sample", "Comment", "Input Sample", "Output Sample" };
        // Tests hide only APPNAME_, which leaves three titled columns.
        const QStringList testFields { "APPNAME_", "TESTNAME_", "COMMENT_", "TESTSCRIPT_" };
        const QStringList testTitles { "Name of Test", "Comment", "Test - Script" };
        // In the demo data "Orders" holds six samples and three tests.
        QTest::newRow("samples of a service")
            << DocAndTestTable::XMLBehaviour << "Orders" << 6 << sampleFields << sampleHidden << sampleTitles;
        // An unknown service still opens: the columns come from the table itself and only the rows
        // are empty.
        QTest::newRow("service without samples: titled columns, no rows")
            << DocAndTestTable::XMLBehaviour << "NoSuchService" << 0 << sampleFields << sampleHidden << sampleTitles;
        QTest::newRow("tests of a service")
            << DocAndTestTable::Tests << "Orders" << 3 << testFields << QStringList { "APPNAME_" } << testTitles;
        QTest::newRow("service without tests")
            << DocAndTestTable::Tests << "StockViewer" << 0 << testFields << QStringList { "APPNAME_" } << testTitles;
    }
    void columnsHiddenColumnsAndTitles()
    {
        QFETCH(DocAndTestTable, table);
        QFETCH(QString, service);
        QFETCH(int, rows);
        QFETCH(QStringList, fields);
        QFETCH(QStringList, hidden);
        QFETCH(QStringList, titles);
        // Each test starts from a fresh demo, so rows added by other tests cannot change the
        // counts.
        ZENQ_FRESH_DEMO(demo);
        ZENQ_DOC_AND_TEST_DATABASE(db);
        DocAndTestTableModel model(table);
        QString error;
        // QVERIFY2 prints the error text the open reported if it fails.
        QVERIFY2(model.open(db.database(), service, &error), qPrintable(error));
        QVERIFY(model.isOpen());
        QCOMPARE(model.serviceName(), service);
        QCOMPARE(model.rowCount(), rows);
        QCOMPARE(::fields(model), fields);
        QStringList seenHidden, seenTitles;
        // Hidden columns are listed by field name and shown ones by header title, so the two lists
        // together must cover every column in order.
        for (int column = 0; column < model.columnCount(); ++column) {
            if (model.isHidden(column))
                seenHidden << model.fieldName(column).toUpper();
            else
                seenTitles << model.headerData(column, Qt::Horizontal).toString();
        }
        QCOMPARE(seenHidden, hidden);
        QCOMPARE(seenTitles, titles);
        // Only memo columns exist besides the names; SQLite reports no declared sizes, so none is limited.
        for (int column = 0; column < model.columnCount(); ++column)
            QCOMPARE(model.maxLength(column), 0);
    }

    // Each name would break or over-match a query built by pasting text: an apostrophe, an
    // always-true condition, and "O " which differs from service "O" only by a trailing blank.
    void onlyTheServicesRowsWhateverItsNameHolds_data()
    {
        QTest::addColumn<QString>("service");
        QTest::newRow("apostrophe") << obrien;
        QTest::newRow("quoted condition") << "x' OR 'a'='a";
        QTest::newRow("trailing blank is part of the name") << "O ";
    }
    void onlyTheServicesRowsWhateverItsNameHolds()
    {
        QFETCH(QString, service);
        ZENQ_FRESH_DEMO(demo);
        ZENQ_DOC_AND_TEST_DATABASE(db);
        // Added as b then a; the expected order a, b shows the rows come sorted by name and not by
        // insertion order.
        db.addSample(service, QStringLiteral("b"));
        db.addSample(service, QStringLiteral("a"));
        // A row of service "O" must not appear, even when the opened service is "O ".
        db.addSample(QStringLiteral("O"), QStringLiteral("other service"));
        db.addTest(service, QStringLiteral("t"));
        DocAndTestTableModel samples(DocAndTestTable::XMLBehaviour), tests(DocAndTestTable::Tests);
        QVERIFY(samples.open(db.database(), service));
        QVERIFY(tests.open(db.database(), service));
        QCOMPARE(column(samples, QStringLiteral("SAMPLENAME_")), (QStringList { "a", "b" }));
        // APPNAME_ holds the full name, quotes and trailing blank included.
        QCOMPARE(column(samples, QStringLiteral("APPNAME_")), (QStringList { service, service }));
        QCOMPARE(column(tests, QStringLiteral("TESTNAME_")), QStringList { "t" });
    }

    void cellsShowOneLineAndKeepTheStoredText()
    {
        ZENQ_FRESH_DEMO(demo);
        ZENQ_DOC_AND_TEST_DATABASE(db);
        // The comment holds one CR LF; the input sample is indented XML spread over three lines
        // with a trailing break.
        db.addSample(obrien, QStringLiteral("s"), QStringLiteral("a\r\nb"),
                     QStringLiteral("<a>\r\n  <b/>\r\n</a>\r\n"));
        DocAndTestTableModel model(DocAndTestTable::XMLBehaviour);
        QVERIFY(model.open(db.database(), obrien));
        const QModelIndex comment = model.index(0, model.columnOf(QStringLiteral("COMMENT_")));
        const QModelIndex input = model.index(0, model.columnOf(QStringLiteral("INPUTSAMPLE_")));
        // DisplayRole drops the line break, so "a\r\nb" shows as "ab"; EditRole returns the stored
        // text unchanged.
        QCOMPARE(model.data(comment, Qt::DisplayRole).toString(), QStringLiteral("ab"));
        QCOMPARE(model.data(comment, Qt::EditRole).toString(), QStringLiteral("a\r\nb"));
        // Only CR and LF go; the two blanks of indentation before <b/> remain.
        QCOMPARE(model.data(input, Qt::DisplayRole).toString(), QStringLiteral("<a>  <b/></a>"));
        QCOMPARE(model.storedText(0, input.column()), QStringLiteral("<a>\r\n  <b/>\r\n</a>\r\n"));
        // NULL templates show and edit as empty text.
        QCOMPARE(model.storedText(0, model.columnOf(QStringLiteral("INPUTTEMPLATE_"))), QString());
    }

    void displayText_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("display");
        // Each CR and each LF is dropped on its own, so "a\r\nb\r\nc" loses four characters and
        // becomes "abc".
        QTest::newRow("CR LF pairs") << "a\r\nb\r\nc"
                                     << "abc";
        QTest::newRow("lone LF and CR") << "a\nb\rc"
                                        << "abc";
        // Breaks at the ends vanish too, while the next row shows that blanks and tabs are never
        // trimmed.
        QTest::newRow("breaks at both ends") << "\r\na\r\n"
                                             << "a";
        QTest::newRow("blanks and tabs stay") << " a\tb "
                                              << " a\tb ";
        QTest::newRow("empty") << ""
                               << "";
    }
    void displayText()
    {
        QFETCH(QString, stored);
        QFETCH(QString, display);
        QCOMPARE(ZenqGridDisplayText(stored), display);
    }

    // Each row breaks the database after a first successful open; the second open must then fail
    // and clear the model.
    void openingFailsAndLeavesTheModelClosed_data()
    {
        QTest::addColumn<QStringList>("statements");
        QTest::addColumn<DocAndTestTable>("table");
        QTest::addColumn<bool>("closeDatabase");
        QTest::newRow("no samples table")
            << QStringList { "DROP TABLE D_XMLBEHAVIOUR" } << DocAndTestTable::XMLBehaviour << false;
        QTest::newRow("no tests table") << QStringList { "DROP TABLE D_TESTS" } << DocAndTestTable::Tests << false;
        // A table lacking the service column APPNAME_, or the test key TESTNAME_, is refused.
        QTest::newRow("samples without APPNAME_")
            << QStringList { "DROP TABLE D_XMLBEHAVIOUR",
                             "CREATE TABLE D_XMLBEHAVIOUR (SAMPLENAME_ TEXT, COMMENT_ TEXT)" }
            << DocAndTestTable::XMLBehaviour << false;
        QTest::newRow("tests without APPNAME_")
            << QStringList { "DROP TABLE D_TESTS", "CREATE TABLE D_TESTS (TESTNAME_ TEXT, COMMENT_ TEXT)" }
            << DocAndTestTable::Tests << false;
        QTest::newRow("tests without TESTNAME_")
            << QStringList { "DROP TABLE D_TESTS", "CREATE TABLE D_TESTS (APPNAME_ TEXT, COMMENT_ TEXT)" }
            << DocAndTestTable::Tests << false;
        // The cells of these fields are long text shown on one line: another kind of field is an error.
        QTest::newRow("samples comment a number")
            << QStringList { "DROP TABLE D_XMLBEHAVIOUR",
                             "CREATE TABLE D_XMLBEHAVIOUR (APPNAME_ TEXT, SAMPLENAME_ TEXT, COMMENT_ INTEGER, "
                             "INPUTSAMPLE_ TEXT, OUTPUTSAMPLE_ TEXT)" }
            << DocAndTestTable::XMLBehaviour << false;
        QTest::newRow("samples output binary")
            << QStringList { "DROP TABLE D_XMLBEHAVIOUR",
                             "CREATE TABLE D_XMLBEHAVIOUR (APPNAME_ TEXT, SAMPLENAME_ TEXT, COMMENT_ TEXT, "
                             "INPUTSAMPLE_ TEXT, OUTPUTSAMPLE_ BLOB)" }
            << DocAndTestTable::XMLBehaviour << false;
        QTest::newRow("test script a number")
            << QStringList { "DROP TABLE D_TESTS",
                             "CREATE TABLE D_TESTS (APPNAME_ TEXT, TESTNAME_ TEXT, COMMENT_ TEXT, TESTSCRIPT_ REAL)" }
            << DocAndTestTable::Tests << false;
        // No statements here; the connection itself is closed instead.
        QTest::newRow("database closed") << QStringList {} << DocAndTestTable::XMLBehaviour << true;
    }
    void openingFailsAndLeavesTheModelClosed()
    {
        QFETCH(QStringList, statements);
        QFETCH(DocAndTestTable, table);
        QFETCH(bool, closeDatabase);
        ZENQ_FRESH_DEMO(demo);
        ZENQ_DOC_AND_TEST_DATABASE(db);
        DocAndTestTableModel model(table);
        // Opening with good data first proves that the failure below clears a model that already
        // held rows and columns.
        QVERIFY(model.open(db.database(), QStringLiteral("Orders")));
        QVERIFY(model.rowCount() > 0);
        // The breaking statements run on the same connection the model reads from.
        for (const QString &statement : statements)
            ZenqExecuteSQL(db.database(), statement);
        if (closeDatabase)
            db.database().close();
        // The spy is created after the first open, so it counts only the reset caused by the
        // failed open.
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QString error;
        QVERIFY(!model.open(db.database(), QStringLiteral("Orders"), &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!model.isOpen());
        QCOMPARE(model.serviceName(), QString());
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.columnCount(), 0);
        // Exactly one modelReset: even a failed open tells views that the rows and columns are
        // gone.
        QCOMPARE(reset.size(), 1);
    }

    // --- writing ---

    void writingACellStoresItWithTheServiceName()
    {
        ZENQ_FRESH_DEMO(demo);
        ZENQ_DOC_AND_TEST_DATABASE(db);
        // Two rows of the same service, so the test can check that a write touches only the row
        // whose key it targets.
        db.addSample(obrien, QStringLiteral("a"), QStringLiteral("old a"));
        db.addSample(obrien, QStringLiteral("b"), QStringLiteral("old b"));
        DocAndTestTableModel model(DocAndTestTable::XMLBehaviour);
        QVERIFY(model.open(db.database(), obrien));
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        const int row = rowOf(model, QStringLiteral("b"));
        QString error;
        // The new text holds a CR LF: it must be stored verbatim while the display drops it.
        QVERIFY2(model.writeCell(row, model.columnOf(QStringLiteral("COMMENT_")), QStringLiteral("new\r\nb"), &error),
                 qPrintable(error));
        QCOMPARE(db.sampleField(obrien, QStringLiteral("b"), QStringLiteral("COMMENT_")).toString(),
                 QStringLiteral("new\r\nb"));
        QCOMPARE(db.sampleField(obrien, QStringLiteral("a"), QStringLiteral("COMMENT_")).toString(),
                 QStringLiteral("old a"));
        QCOMPARE(model.storedText(row, model.columnOf(QStringLiteral("COMMENT_"))), QStringLiteral("new\r\nb"));
        // data() with its default role gives the display text, here "newb".
        QCOMPARE(model.data(model.index(row, model.columnOf(QStringLiteral("COMMENT_")))).toString(),
                 QStringLiteral("newb"));
        // One dataChanged for the one written cell, reported at that cell's row.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().at(0).value<QModelIndex>().row(), row);

        // setData is the same write.
        QVERIFY(
            model.setData(model.index(row, model.columnOf(QStringLiteral("OUTPUTSAMPLE_"))), QStringLiteral("<out/>")));
        // The setData call reached row b's OUTPUTSAMPLE_ in the database, the same as a writeCell
        // would.
        QCOMPARE(db.sampleField(obrien, QStringLiteral("b"), QStringLiteral("OUTPUTSAMPLE_")).toString(),
                 QStringLiteral("<out/>"));
    }

    void renamingTheKeyKeepsEditingTheSameRow_data()
    {
        QTest::addColumn<DocAndTestTable>("table");
        QTest::newRow("sample") << DocAndTestTable::XMLBehaviour;
        QTest::newRow("test") << DocAndTestTable::Tests;
    }
    void renamingTheKeyKeepsEditingTheSameRow()
    {
        QFETCH(DocAndTestTable, table);
        ZENQ_FRESH_DEMO(demo);
        ZENQ_DOC_AND_TEST_DATABASE(db);
        // One body covers both tables; the lambdas below pick the sample or test helpers of the db
        // object.
        const bool samples = table == DocAndTestTable::XMLBehaviour;
        const QString tableName = samples ? QStringLiteral("D_XMLBEHAVIOUR") : QStringLiteral("D_TESTS");
        // Samples are added with a comment and tests with a script, each naming its row so a value
        // shows which row it came from.
        const auto add = [&](const QString &name) {
            samples ? db.addSample(obrien, name, QStringLiteral("comment of ") + name)
                    : db.addTest(obrien, name, QStringLiteral("script of ") + name);
        };
        const auto field = [&](const QString &name, const QString &column) {
            return (samples ? db.sampleField(obrien, name, column) : db.testField(obrien, name, column)).toString();
        };
        // A field other than the key, written after the rename to check that the row is still
        // found.
        const QString other = samples ? QStringLiteral("INPUTSAMPLE_") : QStringLiteral("TESTSCRIPT_");
        // The key names hold an apostrophe, so the rename must match the old name as data.
        add(QStringLiteral("it's old"));
        add(QStringLiteral("z"));
        DocAndTestTableModel model(table);
        QVERIFY(model.open(db.database(), obrien));
        const int row = rowOf(model, QStringLiteral("it's old"));
        const int key = model.columnOf(model.keyFieldName());
        QString error;
        // Writing the key column renames the stored row.
        QVERIFY2(model.writeCell(row, key, QStringLiteral("it's new"), &error), qPrintable(error));
        // Only "it's new" and "z" remain: the old name is gone and no copy of the row was added.
        QCOMPARE(db.names(tableName, obrien), (QStringList { "it's new", "z" }));
        // The comment moves with the renamed row; tests were added without a comment, so their
        // COMMENT_ reads as empty.
        QCOMPARE(field(QStringLiteral("it's new"), QStringLiteral("COMMENT_")),
                 samples ? QStringLiteral("comment of it's old") : QString());
        // The row now answers to its new name: a further edit must not look for the old one.
        QVERIFY2(model.writeCell(row, model.columnOf(other), QStringLiteral("after rename"), &error),
                 qPrintable(error));
        QCOMPARE(field(QStringLiteral("it's new"), other), QStringLiteral("after rename"));
        // Row z keeps its own value: samples were added without an input sample, while test z
        // still holds "script of z".
        QCOMPARE(field(QStringLiteral("z"), other), samples ? QString() : QStringLiteral("script of z"));
        QCOMPARE(model.storedText(row, key), QStringLiteral("it's new"));
    }

    // Two ways a write fails: the row was deleted from the database after the open, or a key
    // rename collides with another row's name.
    void failedWritesChangeNothing_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("deletedElsewhere");
        QTest::newRow("row deleted elsewhere") << "COMMENT_"
                                               << "lost" << true;
        QTest::newRow("new name already taken") << "SAMPLENAME_"
                                                << "b" << false;
    }
    void failedWritesChangeNothing()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(bool, deletedElsewhere);
        ZENQ_FRESH_DEMO(demo);
        ZENQ_DOC_AND_TEST_DATABASE(db);
        db.addSample(obrien, QStringLiteral("a"), QStringLiteral("comment a"));
        db.addSample(obrien, QStringLiteral("b"), QStringLiteral("comment b"));
        DocAndTestTableModel model(DocAndTestTable::XMLBehaviour);
        QVERIFY(model.open(db.database(), obrien));
        // The model still lists row a; only the database loses it.
        if (deletedElsewhere)
            QVERIFY(ZenqDeleteSample(db.database(), obrien, QStringLiteral("a")));
        const int row = rowOf(model, QStringLiteral("a"));
        const int column = model.columnOf(field);
        // The stored text taken before the attempt must be unchanged afterwards.
        const QString before = model.storedText(row, column);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QString error;
        QVERIFY(!model.writeCell(row, column, text, &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(model.storedText(row, column), before);
        QCOMPARE(changed.size(), 0);
        // Row b is untouched in both cases, so the failed rename to "b" did not overwrite it.
        QCOMPARE(db.sampleField(obrien, QStringLiteral("b"), QStringLiteral("COMMENT_")).toString(),
                 QStringLiteral("comment b"));
    }

    void aNewRowIsStoredOnceItHasAName()
    {
        ZENQ_FRESH_DEMO(demo);
        ZENQ_DOC_AND_TEST_DATABASE(db);
        db.addTest(obrien, QStringLiteral("existing"));
        DocAndTestTableModel model(DocAndTestTable::Tests);
        QVERIFY(model.open(db.database(), obrien));
        // insertPendingRow returns the index of the row it made; only the model holds this row
        // until it has a key.
        const int row = model.insertPendingRow(0);
        QCOMPARE(row, 0);
        // A second call while a row is pending adds nothing and returns the pending row, so the
        // count is 2: one stored row plus one pending.
        QCOMPARE(model.insertPendingRow(1), 0); // one new row at a time
        QCOMPARE(model.rowCount(), 2);
        // The pending row's vertical header is "*", while stored rows have an empty header.
        QCOMPARE(model.headerData(0, Qt::Vertical).toString(), QStringLiteral("*"));
        QCOMPARE(model.headerData(1, Qt::Vertical).toString(), QString());

        const int script = model.columnOf(QStringLiteral("TESTSCRIPT_"));
        const int name = model.columnOf(QStringLiteral("TESTNAME_"));
        // Writing a non-key cell of the pending row succeeds, but nothing is stored while the row
        // has no name.
        QVERIFY(model.writeCell(row, script, QStringLiteral("Execute;")));
        QCOMPARE(db.names(QStringLiteral("D_TESTS"), obrien), QStringList { "existing" }); // no name: not stored
        QCOMPARE(model.pendingRow(), row);

        QString error;
        // A key already in use fails; the row stays pending and its key cell stays empty.
        QVERIFY(!model.writeCell(row, name, QStringLiteral("existing"), &error)); // the key is taken
        QCOMPARE(model.pendingRow(), row);
        QCOMPARE(model.storedText(row, name), QString());

        // A free name inserts the row together with the script written so far; pendingRow becomes
        // -1 and the "*" goes.
        QVERIFY2(model.writeCell(row, name, QStringLiteral("new"), &error), qPrintable(error));
        QCOMPARE(model.pendingRow(), -1);
        QCOMPARE(model.headerData(0, Qt::Vertical).toString(), QString());
        QCOMPARE(db.names(QStringLiteral("D_TESTS"), obrien), (QStringList { "existing", "new" }));
        QCOMPARE(db.testField(obrien, QStringLiteral("new"), QStringLiteral("TESTSCRIPT_")).toString(),
                 QStringLiteral("Execute;"));
        // Stored now: a further edit updates it.
        QVERIFY(model.writeCell(row, script, QStringLiteral("Execute;\r\nExecute;")));
        QCOMPARE(db.testField(obrien, QStringLiteral("new"), QStringLiteral("TESTSCRIPT_")).toString(),
                 QStringLiteral("Execute;\r\nExecute;"));

        // A pending row at the end, then cancelled: the count goes from 3 back to 2 and the
        // database is unchanged.
        model.insertPendingRow(model.rowCount());
        QCOMPARE(model.rowCount(), 3);
        model.cancelPendingRow();
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.pendingRow(), -1);
        QCOMPARE(db.names(QStringLiteral("D_TESTS"), obrien), (QStringList { "existing", "new" }));
    }

    // --- deleting ---

    void deletingASampleTakesExactlyThatSample()
    {
        ZENQ_FRESH_DEMO(demo);
        ZENQ_DOC_AND_TEST_DATABASE(db);
        // Both names hold an apostrophe, and a same-named sample of service "O" must survive the
        // delete.
        db.addSample(obrien, QStringLiteral("it's a"));
        db.addSample(obrien, QStringLiteral("b"));
        db.addSample(QStringLiteral("O"), QStringLiteral("it's a"));
        // ZenqDeleteSample works on the database directly, with no model involved.
        QVERIFY(ZenqDeleteSample(db.database(), obrien, QStringLiteral("it's a")));
        QCOMPARE(db.names(QStringLiteral("D_XMLBEHAVIOUR"), obrien), QStringList { "b" });
        QCOMPARE(db.names(QStringLiteral("D_XMLBEHAVIOUR"), QStringLiteral("O")), QStringList { "it's a" });

        // With the table dropped the delete fails and fills the error text.
        ZenqExecuteSQL(db.database(), QStringLiteral("DROP TABLE D_XMLBEHAVIOUR"));
        QString error;
        QVERIFY(!ZenqDeleteSample(db.database(), obrien, QStringLiteral("b"), &error));
        QVERIFY(!error.isEmpty());
    }

    void deletingARowOfTheModel()
    {
        ZENQ_FRESH_DEMO(demo);
        ZENQ_DOC_AND_TEST_DATABASE(db);
        db.addTest(obrien, QStringLiteral("it's 1"));
        db.addTest(obrien, QStringLiteral("it's 2"));
        db.addTest(QStringLiteral("O"), QStringLiteral("it's 1"));
        DocAndTestTableModel model(DocAndTestTable::Tests);
        QVERIFY(model.open(db.database(), obrien));
        // deleteRecord removes the row from both the model and the database; the same-named test
        // of service "O" stays.
        QVERIFY(model.deleteRecord(rowOf(model, QStringLiteral("it's 1"))));
        QCOMPARE(column(model, QStringLiteral("TESTNAME_")), QStringList { "it's 2" });
        QCOMPARE(db.names(QStringLiteral("D_TESTS"), obrien), QStringList { "it's 2" });
        QCOMPARE(db.names(QStringLiteral("D_TESTS"), QStringLiteral("O")), QStringList { "it's 1" });
    }

    // --- rules of the grids ---

    void fieldMaxLength_data()
    {
        // Only text fields with a positive declared length give that length; any other type, or a
        // length of -1 or 0, gives 0.
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("maxLength");
        QTest::newRow("declared text size") << int(QMetaType::QString) << 64 << 64;
        QTest::newRow("text without size") << int(QMetaType::QString) << -1 << 0;
        QTest::newRow("text of size 0") << int(QMetaType::QString) << 0 << 0;
        QTest::newRow("number with a size") << int(QMetaType::Int) << 10 << 0;
        QTest::newRow("bytes with a size") << int(QMetaType::QByteArray) << 10 << 0;
    }
    void fieldMaxLength()
    {
        QFETCH(int, type);
        QFETCH(int, length);
        QFETCH(int, maxLength);
        // The field is built by hand so the type and declared length can be set freely.
        QSqlField field(QStringLiteral("F"), QMetaType(type));
        field.setLength(length);
        QCOMPARE(ZenqFieldMaxLength(field), maxLength);
    }

    void typedCharacterReplacesTheSelection_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("caret");
        QTest::addColumn<int>("selection");
        QTest::addColumn<QString>("result");
        // The caret and selection length mark the text the typed character replaces: "abcd" at 1
        // with length 2 replaces "bc", giving "axd".
        QTest::newRow("selection in the middle") << "abcd" << 1 << 2 << "axd";
        // A caret of -1 inserts before the text; a caret past the end appends, and a selection
        // past the end is cut at the end.
        QTest::newRow("caret not set: before the text") << "abcd" << -1 << 0 << "xabcd";
        QTest::newRow("caret 0") << "abcd" << 0 << 0 << "xabcd";
        QTest::newRow("caret at the end") << "abcd" << 4 << 0 << "abcdx";
        QTest::newRow("caret beyond the end") << "abcd" << 9 << 0 << "abcdx";
        QTest::newRow("whole text selected") << "abcd" << 0 << 4 << "x";
        QTest::newRow("selection beyond the end") << "abcd" << 2 << 5 << "abx";
        // Positions count stored characters, so selecting 2 at 1 in "a\r\nb" replaces the CR LF
        // pair.
        QTest::newRow("line break selected") << "a\r\nb" << 1 << 2 << "axb";
        QTest::newRow("empty text") << "" << -1 << 0 << "x";
    }
    void typedCharacterReplacesTheSelection()
    {
        QFETCH(QString, text);
        QFETCH(int, caret);
        QFETCH(int, selection);
        QFETCH(QString, result);
        QCOMPARE(ZenqInsertTypedCharacter(text, caret, selection, QLatin1Char('x')), result);
    }

    void storedPositionOfADisplayPosition_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("display");
        QTest::addColumn<int>("behindBreaks");
        QTest::addColumn<int>("beforeBreaks");
        // ZenqStoredPosition maps a position in the one-line display text to one in the stored
        // text; the flag picks whether a position at a break lands behind or before the break
        // characters.
        QTest::newRow("no breaks") << "abcd" << 2 << 2 << 2;
        QTest::newRow("start") << "abcd" << 0 << 0 << 0;
        QTest::newRow("end") << "abcd" << 4 << 4 << 4;
        // Positions outside the display text are clamped: 7 gives 4 and -3 gives 0.
        QTest::newRow("beyond the end") << "abcd" << 7 << 4 << 4;
        QTest::newRow("negative") << "abcd" << -3 << 0 << 0;
        // In "ab\r\ncd" display 2 sits between b and c: behind the break that is stored 4, before
        // it stored 2.
        QTest::newRow("at a CR LF") << "ab\r\ncd" << 2 << 4 << 2;
        // Display 3, after c, maps to 5 either way, as no break adjoins it.
        QTest::newRow("behind a CR LF") << "ab\r\ncd" << 3 << 5 << 5;
        QTest::newRow("break at the start") << "\r\nab" << 0 << 2 << 0;
        QTest::newRow("break at the end") << "ab\r\n" << 2 << 4 << 2;
        // Two adjacent breaks are skipped together: display 1 gives 5 behind them and stays 1
        // before them.
        QTest::newRow("two breaks") << "a\r\n\r\nb" << 1 << 5 << 1;
    }
    void storedPositionOfADisplayPosition()
    {
        QFETCH(QString, stored);
        QFETCH(int, display);
        QFETCH(int, behindBreaks);
        QFETCH(int, beforeBreaks);
        QCOMPARE(ZenqStoredPosition(stored, display, true), behindBreaks);
        QCOMPARE(ZenqStoredPosition(stored, display, false), beforeBreaks);
    }

    void caretFromTheInPlaceEditor_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("inPlace");
        QTest::addColumn<int>("selectionStart");
        QTest::addColumn<int>("selectionLength");
        QTest::addColumn<bool>("typed");
        QTest::addColumn<int>("caret");
        QTest::addColumn<int>("selection");
        // ZenqGridCaret turns the in-place editor's selection, given in display positions, into a
        // caret and selection length in the stored text; without an in-place editor it gives -1
        // and 0.
        QTest::newRow("no in-place editor") << "abcd" << false << 2 << 1 << true << -1 << 0;
        QTest::newRow("typed over a selection") << "abcd" << true << 1 << 2 << true << 1 << 2;
        QTest::newRow("typed at a caret") << "abcd" << true << 3 << 0 << true << 3 << 0;
        // For a key that types nothing the caret comes out one less than the selection start, with
        // length 0: 3 gives 2, 1 gives 0, and 0 gives -1.
        QTest::newRow("control key: caret stays") << "abcd" << true << 3 << 0 << false << 2 << 0;
        QTest::newRow("control key with a selection: its start") << "abcd" << true << 1 << 2 << false << 0 << 0;
        QTest::newRow("control key at the start") << "abcd" << true << 0 << 0 << false << -1 << 0;
        // Display 1..3 covers b and c, which sit at stored 1 and 4 in "ab\r\ncd", so the length
        // grows to 4 to span the removed break.
        QTest::newRow("selection across a removed break") << "ab\r\ncd" << true << 1 << 2 << true << 1 << 4;
        // Display 2 is just behind the break, so it maps to stored 4 and the length stays 1.
        QTest::newRow("selection behind a break") << "ab\r\ncd" << true << 2 << 1 << true << 4 << 1;
    }
    void caretFromTheInPlaceEditor()
    {
        QFETCH(QString, stored);
        QFETCH(bool, inPlace);
        QFETCH(int, selectionStart);
        QFETCH(int, selectionLength);
        QFETCH(bool, typed);
        QFETCH(int, caret);
        QFETCH(int, selection);
        const GridCaret result = ZenqGridCaret(stored, inPlace, selectionStart, selectionLength, typed);
        QCOMPARE(result.caretPosition, caret);
        QCOMPARE(result.selectionLength, selection);
    }

    void gridKeys_data()
    {
        // ZenqClassifyGridKey decides for one key event whether the grid passes it on, opens the
        // editor with a character to type, or deletes the record.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("longText");
        QTest::addColumn<GridKeyAction>("action");
        QTest::addColumn<QString>("typed");
        // The modifiers are kept as ints to fit the int column; gridKeys turns them back into
        // Qt::KeyboardModifiers.
        const int none = Qt::NoModifier, ctrl = Qt::ControlModifier, alt = Qt::AltModifier, shift = Qt::ShiftModifier;
        const auto pass = GridKeyAction::PassThrough;
        const auto open = GridKeyAction::OpenEditor;
        // Navigation and editing keys that pass through when pressed with no modifier; text is
        // what such a key event carries.
        const struct
        {
            const char *name;
            int key;
            QString text;
        } passKeys[] = {
            { "Tab", Qt::Key_Tab, "\t" },
            { "Shift+Tab", Qt::Key_Backtab, "" },
            { "Enter", Qt::Key_Return, "\r" },
            { "keypad Enter", Qt::Key_Enter, "\r" },
            { "Esc", Qt::Key_Escape, "\x1b" },
            { "Page Up", Qt::Key_PageUp, "" },
            { "Page Down", Qt::Key_PageDown, "" },
            { "End", Qt::Key_End, "" },
            { "Home", Qt::Key_Home, "" },
            { "Left", Qt::Key_Left, "" },
            { "Right", Qt::Key_Right, "" },
            { "Up", Qt::Key_Up, "" },
            { "Down", Qt::Key_Down, "" },
            { "Insert", Qt::Key_Insert, "" },
            { "F2", Qt::Key_F2, "" },
        };
        // Each passKeys entry gives one row with no modifier, a short-text cell and nothing typed.
        for (const auto &k : passKeys)
            QTest::newRow(k.name) << k.key << none << k.text << false << pass << "";
        QTest::newRow("Ctrl+Home") << int(Qt::Key_Home) << ctrl << "" << false << pass << "";
        QTest::newRow("letter") << int(Qt::Key_X) << none << "x" << false << open << "x";
        QTest::newRow("capital") << int(Qt::Key_X) << shift << "X" << false << open << "X";
        QTest::newRow("blank") << int(Qt::Key_Space) << none << " " << false << open << " ";
        QTest::newRow("umlaut") << int(Qt::Key_Adiaeresis) << none << QStringLiteral("\u00e4") << false << open
                                << QStringLiteral("\u00e4");
        // Ctrl+Alt with a printable character counts as typing that character.
        QTest::newRow("AltGr as Ctrl+Alt") << int(Qt::Key_At) << (ctrl | alt) << "@" << false << open << "@";
        // Backspace opens the editor without typing anything, whether or not the event carries
        // "\b".
        QTest::newRow("Backspace") << int(Qt::Key_Backspace) << none << "\b" << false << open << "";
        QTest::newRow("Backspace without text") << int(Qt::Key_Backspace) << none << "" << false << open << "";
        // Ctrl with a letter opens the editor but types nothing, while Ctrl with a digit and Alt
        // with a letter pass through.
        QTest::newRow("Ctrl+V") << int(Qt::Key_V) << ctrl << "v" << false << open << "";
        QTest::newRow("Ctrl+C as control character") << int(Qt::Key_C) << ctrl << "\x03" << false << open << "";
        QTest::newRow("Ctrl+digit") << int(Qt::Key_1) << ctrl << "1" << false << pass << "";
        QTest::newRow("Alt+letter") << int(Qt::Key_F) << alt << "f" << false << pass << "";
        QTest::newRow("F5") << int(Qt::Key_F5) << none << "" << false << pass << "";
        QTest::newRow("Shift alone") << int(Qt::Key_Shift) << shift << "" << false << pass << "";
        // Delete alone passes through; only Ctrl+Delete asks to delete the record.
        QTest::newRow("Delete") << int(Qt::Key_Delete) << none << "\x7f" << false << pass << "";
        QTest::newRow("Ctrl+Delete") << int(Qt::Key_Delete) << ctrl << "" << false << GridKeyAction::DeleteRecord << "";
        // In a long-text cell, whose text the cell shows on one line, Enter edits it; other keys as anywhere.
        QTest::newRow("Enter, long text") << int(Qt::Key_Return) << none << "\r" << true << open << "";
        // Keypad Enter arrives with KeypadModifier and still opens the editor on long text.
        QTest::newRow("keypad Enter, long text")
            << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << "\r" << true << open << "";
        // With Shift or Ctrl, Enter passes through even on long text.
        QTest::newRow("Shift+Enter, long text") << int(Qt::Key_Return) << shift << "\r" << true << pass << "";
        QTest::newRow("Ctrl+Enter, long text") << int(Qt::Key_Return) << ctrl << "\r" << true << pass << "";
        QTest::newRow("Tab, long text") << int(Qt::Key_Tab) << none << "\t" << true << pass << "";
        QTest::newRow("letter, long text") << int(Qt::Key_X) << none << "x" << true << open << "x";
        // This character needs two UTF-16 units; it opens the editor but typed stays empty, since
        // typed holds at most one QChar.
        QTest::newRow("character outside the basic plane")
            << int(Qt::Key_unknown) << none << QStringLiteral("\U0001F600") << false << open << "";
    }
    void gridKeys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, text);
        QFETCH(bool, longText);
        QFETCH(GridKeyAction, action);
        QFETCH(QString, typed);
        const GridKey result = ZenqClassifyGridKey(key, Qt::KeyboardModifiers(modifiers), text, longText);
        QCOMPARE(result.action, action);
        // An unset typed value compares as empty text, so rows that type nothing expect "".
        QCOMPARE(result.typed ? QString(*result.typed) : QString(), typed);
    }
};

// The test class is declared in this source file, so its moc output is included at the end.
ZENQ_TEST_CLASS(DocAndTestGridTest);
#include "DocAndTestGridTest.moc"
