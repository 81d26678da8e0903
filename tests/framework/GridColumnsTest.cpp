// Column layouts of the data grids in the settings: the stored text, what a damaged value does, the
// value names of the user and window layouts, and what becomes of a layout (or another value kept for the
// user's convenience) that cannot be stored.
#include "support/TestMain.h"

#include "framework/ZenqFiles.h"
#include "framework/ZenqGridColumns.h"
#include "framework/ZenqPaths.h"
#include "framework/ZenqRegistry.h"
#include "framework/ZenqTextEncoding.h"
#include "framework/ZenqTrace.h"
#include "framework/ZenqUserInterface.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTest>

namespace {

// Answers every input with the same text.
class Answering final : public ZenqUserInterface
{
public:
    bool inputQueryWithPreviousValues(const QString &, const QString &, QString &value, const QStringList &) override
    {
        value = QStringLiteral("typed");
        return true;
    }
};

} // namespace

Q_DECLARE_METATYPE(GridColumns)

class GridColumnsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QFile::remove(ZenqSettingsFileName()); }

    void storedText_data()
    {
        QTest::addColumn<GridColumns>("columns");
        QTest::addColumn<QString>("text");
        QTest::newRow("display order, hidden column")
            << GridColumns { { "SAMPLENAME_", 150, true }, { "APPNAME_", 80, false } }
            << "SAMPLENAME_:150:1;APPNAME_:80:0";
        QTest::newRow("separators and non-ASCII in a name")
            << GridColumns { { QStringLiteral("a:b;c%\u00e4 d"), 10, true } } << "a%3Ab%3Bc%25%C3%A4%20d:10:1";
        QTest::newRow("negative width stored as 0") << GridColumns { { "X", -5, true } } << "X:0:1";
    }
    void storedText()
    {
        QFETCH(GridColumns, columns);
        QFETCH(QString, text);
        QCOMPARE(ZenqGridColumnsToText(columns), text);
        GridColumns back;
        QVERIFY(ZenqGridColumnsFromText(text, back));
        for (GridColumn &column : columns)
            column.width = qMax(0, column.width);
        QCOMPARE(back, columns);
    }

    void damagedTextIsIgnoredAsAWhole_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("missing part") << "A:10:1;B:10";
        QTest::newRow("width not a number") << "A:wide:1";
        QTest::newRow("negative width") << "A:-1:1";
        QTest::newRow("visible not 0 or 1") << "A:10:2";
        QTest::newRow("no field name") << ":10:1";
        QTest::newRow("empty entry") << "A:10:1;;B:10:1";
    }
    void damagedTextIsIgnoredAsAWhole()
    {
        QFETCH(QString, text);
        GridColumns columns { { "KEEP", 1, true } };
        QVERIFY(!ZenqGridColumnsFromText(text, columns));
        QCOMPARE(columns, (GridColumns { { "KEEP", 1, true } }));
    }

    void userAndWindowLayoutsAreSeparateValues()
    {
        const GridColumns user { { "COMMENT_", 70, true } };
        const GridColumns window { { "COMMENT_", 90, true } };
        JSetUserRegistryDBGridColumns(ZenqConsoleRegistryKey, QStringLiteral("#DBGridTests"), user);
        JSetRegistryDBGridColumns(ZenqConsoleRegistryKey, QStringLiteral("DBGridTests"), window);
        QCOMPARE(JGetRegistryString(ZenqConsoleRegistryKey, QStringLiteral("#DBGridTests")),
                 QStringLiteral("COMMENT_:70:1"));
        QCOMPARE(JGetRegistryString(ZenqConsoleRegistryKey, QStringLiteral("DBGridTests")),
                 QStringLiteral("COMMENT_:90:1"));
        GridColumns read;
        QVERIFY(JGetUserRegistryDBGridColumns(ZenqConsoleRegistryKey, QStringLiteral("#DBGridTests"), read));
        QCOMPARE(read, user);
        QVERIFY(JGetRegistryDBGridColumns(ZenqConsoleRegistryKey, QStringLiteral("DBGridTests"), read));
        QCOMPARE(read, window);
        QVERIFY(!JGetRegistryDBGridColumns(ZenqConsoleRegistryKey, QStringLiteral("DBGridXMLBehaviour"), read));
        QCOMPARE(read, window);
    }

    // A value kept only for the user's convenience must not stop what the user does, nor vanish unsaid.
    void valueThatCannotBeStoredIsTraced_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("grid layout") << "#DBGridTests";
        QTest::newRow("window placement") << "PlacementTest";
        QTest::newRow("last input") << "LastInput";
    }
    void valueThatCannotBeStoredIsTraced()
    {
        QFETCH(QString, value);
        const QString handOver = ZenqHandOverFileName(ZenqDefaultTraceLocation());
        QFile::remove(handOver);
        // A directory where the settings file belongs: every write of it fails.
        QVERIFY(QDir().mkpath(ZenqSettingsFileName()));
        const auto removeDirectory = qScopeGuard([] { QDir(ZenqSettingsFileName()).removeRecursively(); });
        if (value == QLatin1String("#DBGridTests")) {
            JSetUserRegistryDBGridColumns(ZenqConsoleRegistryKey, value, { { "COMMENT_", 70, true } });
        } else if (value == QLatin1String("PlacementTest")) {
            JSetRegistryWindowPlacement(ZenqConsoleRegistryKey, value, QRect(1, 2, 300, 400), 0);
        } else {
            auto previous = ZenqSetUserInterface(std::make_unique<Answering>());
            QString typed;
            const bool answered = JUserInputQueryWithPreviousValues(QStringLiteral("Title"), QStringLiteral("Prompt"),
                                                                    typed, ZenqConsoleRegistryKey, value);
            ZenqSetUserInterface(std::move(previous));
            QVERIFY(answered);
            QCOMPARE(typed, QStringLiteral("typed"));
        }
        const QString trace = JLoadFromFile(handOver, ZenqLoadHonourBom | ZenqLoadDefaultUtf8);
        QVERIFY2(trace.contains(QStringLiteral("The setting %1 is not stored: ").arg(value))
                     && trace.contains(ZenqSettingsFileName()),
                 qPrintable(trace));
    }
};

ZENQ_TEST_CLASS(GridColumnsTest);
#include "GridColumnsTest.moc"
