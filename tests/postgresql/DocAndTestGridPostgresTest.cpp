// The samples and tests grid model on a real PostgreSQL server: folded (lower-case) field names still
// match, VARCHAR sizes limit the cell editor, and reading, writing, renaming, inserting and deleting rows
// of a service whose name holds an apostrophe. Skipped without ZENQ_TEST_POSTGRESQL.
#include "PostgresTestSupport.h"
#include "support/TestMain.h"

#include "framework/ZenqDocAndTest.h"
#include "servicemanager/DocAndTestTableModel.h"

#include <QTest>

// Registering DocAndTestTable as a meta-type lets the data-driven tests below carry it in a QTest
// column and read it back with QFETCH.
Q_DECLARE_METATYPE(DocAndTestTable)

namespace {

// The service name every grid test opens with; its apostrophe shows that the name reaches the
// server as a value and not inside the statement text.
const QString obrien = QStringLiteral("O'Brien");

// Reads the stored key text of each row from top to bottom, so one comparison checks both which
// rows the model holds and their order.
QStringList keys(const DocAndTestTableModel &model)
{
    QStringList result;
    for (int row = 0; row < model.rowCount(); ++row)
        result << model.storedText(row, model.columnOf(model.keyFieldName()));
    return result;
}

} // namespace

class DocAndTestGridPostgresTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void columnsTitlesAndLimits_data()
    {
        QTest::addColumn<DocAndTestTable>("table");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QList<int>>("limits");
        // The limits list covers every column, hidden ones included, so samples has seven entries
        // against four titles and tests four against three; 64 and 128 come from the sized name
        // and comment fields, and the long text columns report 0.
        QTest::newRow("samples") << DocAndTestTable::XMLBehaviour
                                 << QStringList { "Name of Sample", "Comment", "Input Sample", "Output Sample" }
                                 << QList<int> { 64, 128, 0, 0, 0, 0, 0 };
        QTest::newRow("tests") << DocAndTestTable::Tests << QStringList { "Name of Test", "Comment", "Test - Script" }
                               << QList<int> { 64, 128, 0, 0 };
    }
    void columnsTitlesAndLimits()
    {
        QFETCH(DocAndTestTable, table);
        QFETCH(QStringList, shown);
        QFETCH(QList<int>, limits);
        ZENQ_POSTGRES_DATABASE(pg);
        DocAndTestTableModel model(table);
        QString error;
        QVERIFY2(model.open(pg.database(), obrien, &error), qPrintable(error));
        QStringList titles;
        QList<int> seenLimits;
        // Titles are gathered only for visible columns, but limits for all of them, so a hidden
        // column still counts in the limits list.
        for (int column = 0; column < model.columnCount(); ++column) {
            if (!model.isHidden(column))
                titles << model.title(column);
            seenLimits << model.maxLength(column);
        }
        QCOMPARE(titles, shown);
        QCOMPARE(seenLimits, limits);
    }

    void rowsOfAServiceWithAnApostrophe()
    {
        ZENQ_POSTGRES_DATABASE(pg);
        QSqlDatabase &db = pg.database();
        // "it's b" is inserted before "a", so the expected order "a", "it's b" shows that rows
        // come back in key order and not in insert order.
        for (const QString &name : { QStringLiteral("it's b"), QStringLiteral("a") })
            ZenqExecuteSQL(
                db, QStringLiteral("INSERT INTO D_XMLBEHAVIOUR (APPNAME_, SAMPLENAME_, COMMENT_) VALUES (?, ?, ?)"),
                { obrien, name, QStringLiteral("line 1\r\nline 2") });
        // Service "O" is the part of O'Brien before its apostrophe. Its row must stay out of the
        // O'Brien grid and must survive every change made below, as the final count of 1 shows.
        ZenqExecuteSQL(db, QStringLiteral("INSERT INTO D_XMLBEHAVIOUR (APPNAME_, SAMPLENAME_) VALUES (?, ?)"),
                       { QStringLiteral("O"), QStringLiteral("a") });
        DocAndTestTableModel model(DocAndTestTable::XMLBehaviour);
        QString error;
        QVERIFY2(model.open(db, obrien, &error), qPrintable(error));
        QCOMPARE(keys(model), (QStringList { "a", "it's b" }));
        const int comment = model.columnOf(QStringLiteral("COMMENT_"));
        QCOMPARE(model.displayText(0, comment), QStringLiteral("line 1line 2"));

        // Rename, then edit the renamed row.
        QVERIFY2(model.writeCell(1, model.columnOf(QStringLiteral("SAMPLENAME_")), QStringLiteral("it's c"), &error),
                 qPrintable(error));
        // Row 1 still addresses the record under its new key, "it's c"; the server query confirms
        // that the update found it under that name.
        QVERIFY2(model.writeCell(1, comment, QStringLiteral("new"), &error), qPrintable(error));
        QCOMPARE(pg.value(QStringLiteral("SELECT COMMENT_ FROM D_XMLBEHAVIOUR WHERE APPNAME_ = ? AND SAMPLENAME_ = ?"),
                          { obrien, QStringLiteral("it's c") })
                     .toString(),
                 QStringLiteral("new"));
        // A taken name fails on the server and leaves the row as it was; the connection stays usable.
        QVERIFY(!model.writeCell(1, model.columnOf(QStringLiteral("SAMPLENAME_")), QStringLiteral("a"), &error));
        // After the rejected rename the model still shows "it's c", so a failed write changes
        // neither the server nor the model's copy.
        QCOMPARE(keys(model), (QStringList { "a", "it's c" }));

        // The pending row is added after the two existing rows; writing its key stores it, as the
        // reopen below shows.
        const int row = model.insertPendingRow(2);
        QVERIFY2(
            model.writeCell(row, model.columnOf(QStringLiteral("SAMPLENAME_")), QStringLiteral("it's new"), &error),
            qPrintable(error));
        // deleteRecord removes "a" through the model, and ZenqDeleteSample removes "it's c" behind
        // the model's back, so only the inserted row remains.
        QVERIFY2(model.deleteRecord(0, &error), qPrintable(error));
        QVERIFY2(ZenqDeleteSample(db, obrien, QStringLiteral("it's c"), &error), qPrintable(error));
        // Reopening reloads from the server, so the model now reflects the delete the model itself
        // did not make.
        QVERIFY(model.open(db, obrien));
        QCOMPARE(keys(model), QStringList { "it's new" });
        QCOMPARE(
            pg.value(QStringLiteral("SELECT COUNT(*) FROM D_XMLBEHAVIOUR WHERE APPNAME_ = ?"), { QStringLiteral("O") })
                .toInt(),
            1);
    }

    // A field with a declared size is not long text: the grids do not open on it.
    void sizedTextWhereLongTextBelongsFailsToOpen_data()
    {
        QTest::addColumn<DocAndTestTable>("table");
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QString>("field");
        QTest::newRow("samples input") << DocAndTestTable::XMLBehaviour
                                       << "ALTER TABLE D_XMLBEHAVIOUR ALTER COLUMN INPUTSAMPLE_ TYPE VARCHAR(4000)"
                                       << "inputsample_";
        QTest::newRow("tests comment") << DocAndTestTable::Tests
                                       << "ALTER TABLE D_TESTS ALTER COLUMN COMMENT_ TYPE VARCHAR(200)"
                                       << "comment_";
    }
    void sizedTextWhereLongTextBelongsFailsToOpen()
    {
        QFETCH(DocAndTestTable, table);
        QFETCH(QString, statement);
        QFETCH(QString, field);
        ZENQ_POSTGRES_DATABASE(pg);
        // Each row turns a long text column into a sized VARCHAR before the model opens, which the
        // model must reject.
        ZenqExecuteSQL(pg.database(), statement);
        DocAndTestTableModel model(table);
        QString error;
        QVERIFY(!model.open(pg.database(), obrien, &error));
        // The expected field is given in lower case because PostgreSQL folds unquoted names; the
        // case-insensitive match accepts either spelling.
        QVERIFY2(error.contains(field, Qt::CaseInsensitive), qPrintable(error));
        QVERIFY(!model.isOpen());
    }

    void missingTablesFailToOpen()
    {
        // Tables::Absent gives a database without the two tables, so opening either grid must
        // fail, give a message and leave the model closed.
        ZENQ_POSTGRES_DATABASE(pg, PostgresTestDatabase::Tables::Absent);
        for (const DocAndTestTable table : { DocAndTestTable::XMLBehaviour, DocAndTestTable::Tests }) {
            DocAndTestTableModel model(table);
            QString error;
            QVERIFY(!model.open(pg.database(), obrien, &error));
            QVERIFY(!error.isEmpty());
            QVERIFY(!model.isOpen());
        }
    }
};

ZENQ_TEST_CLASS(DocAndTestGridPostgresTest);
#include "DocAndTestGridPostgresTest.moc"
