// The memory-consumption panel: module reports filed, marked, sorted, removed and expired; the status
// row; request statistics turned into trace lines.
#include "support/TestMain.h"

#include "console/MemoryTable.h"
#include "framework/ZenqClock.h"

#include <QLocale>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include <limits>
#include <stdexcept>

using TableOperation = std::function<void(MemoryTable &)>;
// A table operation can travel in a QTest data column, so one test body runs each of them on a
// fresh table.
Q_DECLARE_METATYPE(TableOperation)
Q_DECLARE_METATYPE(platform::MemoryStatus)

namespace {

constexpr quint64 GiB = quint64(1) << 30;

// A module report as the console hands it over: marker column, key, "|", figures.
QString report(const QString &module, const QString &figures = QStringLiteral(" 512 K"))
{
    // The leading blank fills the marker column and the bar separates key from figures:
    // report("ZenqA(11)") gives " ZenqA(11)| 512 K".
    return QLatin1Char(' ') + module + QLatin1Char('|') + figures;
}

QString firstWord(const QString &row)
{
    // Skips the marker column and takes the first blank-separated word, so "*ZenqA(11)  512 K"
    // gives "ZenqA(11)".
    return row.mid(1).section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
}

} // namespace

class MemoryTableTest : public QObject
{
    Q_OBJECT

    TraceOptions m_options;
    // Lines the table hands to its trace callback, in order.
    QStringList m_traced;
    // Calls of the changed callback; the tests expect one per table operation.
    int m_changes = 0;
    // Returned by the memory status source; tests change it before refreshing.
    platform::MemoryStatus m_status;
    int m_cpuUsage = 0;
    // Not owned: ZenqSetClock takes the clock in init, and cleanup's swap releases it.
    ZenqManualClock *m_clock = nullptr;
    // The clock installed before init, put back in cleanup.
    std::unique_ptr<ZenqClock> m_previousClock;
    std::unique_ptr<MemoryTable> m_table;
    QLocale m_previousLocale;

    QStringList moduleWords() const
    {
        QStringList words;
        // Module rows follow the FixedRowCount rows: status header, status row, blank row and
        // module header.
        for (qsizetype i = MemoryTable::FixedRowCount; i < m_table->rows().size(); ++i)
            words << firstWord(m_table->rows().at(i));
        return words;
    }

    bool fixedRowsIntact() const
    {
        const QStringList &rows = m_table->rows();
        // The fixed rows must keep their text and carry time 0, whatever operation ran.
        return rows.size() >= MemoryTable::FixedRowCount && rows.at(0) == MemoryTable::StatusHeaderRow
            && rows.at(2) == QStringLiteral(" ") && rows.at(3) == MemoryTable::ModuleHeaderRow
            && m_table->rowTimes().first(MemoryTable::FixedRowCount) == QList<quint32>(MemoryTable::FixedRowCount, 0);
    }

    // indexOf gives -1 for an absent module, which maps to FixedRowCount - 1, the module header
    // row.
    qsizetype rowOf(const QString &module) const { return moduleWords().indexOf(module) + MemoryTable::FixedRowCount; }

private Q_SLOTS:
    // The figures below are written with the German separator; the user's own locale must not decide.
    void initTestCase()
    {
        m_previousLocale = QLocale();
        // With German grouping, 16 GiB shows as 16.777.216 K.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }
    void cleanupTestCase() { QLocale::setDefault(m_previousLocale); }

    void init()
    {
        // The manual clock moves only when a test sets or advances it; ZenqSetClock hands back the
        // clock it replaces.
        auto clock = std::make_unique<ZenqManualClock>();
        m_clock = clock.get();
        m_clock->setTicks(1000);
        m_previousClock = ZenqSetClock(std::move(clock));
        m_options = TraceOptions();
        m_traced.clear();
        m_changes = 0;
        // Memory load 42 %, then total and available physical, total and available virtual, and
        // total and available page file in bytes, in the order of the status header titles.
        m_status = platform::MemoryStatus { 42, 16 * GiB, 8 * GiB, 8 * GiB, 6 * GiB, 20 * GiB, 10 * GiB };
        m_cpuUsage = 0;
        // Trace lines land in m_traced; m_options is the member the server-report test changes
        // after this construction.
        m_table = std::make_unique<MemoryTable>(m_options, [this](const QString &line) { m_traced << line; });
        m_table->setChangedCallback([this] { ++m_changes; });
        m_table->setMemoryStatusSource([this] { return m_status; });
        m_table->setCpuUsageSource([this] { return m_cpuUsage; });
    }

    void cleanup()
    {
        // The table goes first, while the manual clock is still installed; restoring the previous
        // clock then drops the manual one, leaving m_clock stale until the next init.
        m_table.reset();
        ZenqSetClock(std::move(m_previousClock));
    }

    void firstReportIntoEmptyTableCreatesFixedRowsAndMarkedModuleRow()
    {
        m_clock->setTicks(5000);
        m_table->UpdateModuleRow(QStringLiteral(" ZenqA(11)|   1.024 K"));

        QVERIFY(fixedRowsIntact());
        // Each figure is bytes divided by 1024 and grouped, 16 GiB giving 16.777.216 K; the
        // leading '*' marks the row as changed.
        QCOMPARE(m_table->rows().at(1),
                 QStringLiteral("*       42 % 16.777.216 K    8.388.608 K   8.388.608 K    6.291.456 K      "
                                "20.971.520 K       10.485.760 K"));
        // The marker blank becomes '*' and the bar a blank.
        QCOMPARE(m_table->rows().at(4), QStringLiteral("*ZenqA(11)    1.024 K"));
        // Fixed rows carry time 0; the module row carries the clock's ticks when it was reported.
        QCOMPARE(m_table->rowTimes(), (QList<quint32> { 0, 0, 0, 0, 5000 }));
        // Creating the fixed rows and filing the report are one update, so the callback fires
        // once.
        QCOMPARE(m_changes, 1);
        QCOMPARE(m_table->text(), m_table->rows().join(QLatin1Char('\n')));
    }

    void eachOperationRedrawsOnce_data()
    {
        QTest::addColumn<TableOperation>("operation");
        QTest::addColumn<int>("changes");
        QTest::addColumn<int>("rowCount");
        QTest::newRow("refresh creates the fixed rows")
            << TableOperation([](MemoryTable &t) { t.RefreshMemoryStatus(); }) << 1 << 4;
        QTest::newRow("first report refreshes inside the same update")
            << TableOperation([](MemoryTable &t) { t.UpdateModuleRow(report(QStringLiteral("ZenqA(11)"))); }) << 1 << 5;
        // Without a bar the report is dropped before any update begins, so nothing redraws.
        QTest::newRow("report without bar is ignored")
            << TableOperation([](MemoryTable &t) { t.UpdateModuleRow(QStringLiteral(" ZenqA(11) 512 K")); }) << 0 << 0;
        // End report, purge and sort each still count as one update, though they leave nothing to
        // show.
        QTest::newRow("end report leaves an empty table empty")
            << TableOperation([](MemoryTable &t) { t.RemoveModuleRow(report(QStringLiteral("ZenqA(11)"))); }) << 1 << 0;
        QTest::newRow("purge leaves an empty table empty")
            << TableOperation([](MemoryTable &t) { t.PurgeStaleModuleRows(); }) << 1 << 0;
        QTest::newRow("sort alone") << TableOperation([](MemoryTable &t) { t.SortModuleRows(); }) << 1 << 0;
        // Statistics go only to the trace.
        QTest::newRow("statistics do not touch the table") << TableOperation([](MemoryTable &t) {
            t.FormatRequestStatistics(QStringLiteral("xC:NoOfRequests 1 2 3"));
        }) << 0 << 0;
    }
    void eachOperationRedrawsOnce()
    {
        QFETCH(TableOperation, operation);
        QFETCH(int, changes);
        QFETCH(int, rowCount);
        operation(*m_table);
        QCOMPARE(m_changes, changes);
        QCOMPARE(m_table->rows().size(), rowCount);
        // rowTimes keeps one entry per row after every operation.
        QCOMPARE(m_table->rowTimes().size(), rowCount);
    }

    void failedOperationStillRedraws()
    {
        // A throwing status source makes the first report fail before any row is filed.
        m_table->setMemoryStatusSource([]() -> platform::MemoryStatus { throw std::runtime_error("no /proc"); });
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, m_table->UpdateModuleRow(report(QStringLiteral("ZenqA(11)"))));
        // The callback still fires once as the failing update is left.
        QCOMPARE(m_changes, 1);
        QVERIFY(m_table->rows().isEmpty());

        // The update depth unwound: the next operation redraws again.
        m_table->setMemoryStatusSource([this] { return m_status; });
        m_table->RefreshMemoryStatus();
        QCOMPARE(m_changes, 2);
    }

    void statusRow_data()
    {
        QTest::addColumn<platform::MemoryStatus>("status");
        // 5 GiB plus 1023 bytes shows as 5.242.880 K, the extra bytes cut off; 64 GiB shows as
        // 67.108.864 K.
        QTest::addColumn<QString>("row");
        // " Memory Load  Total Phys.   Avail. Phys.   Total Virt.   Avail. Virt.   Total Page File   Avail. Page File"
        QTest::newRow("figures above 4 GiB")
            << platform::MemoryStatus { 63, 64 * GiB, 5 * GiB + 1023, 8 * GiB, 6 * GiB, 80 * GiB, 4 * GiB }
            << "*       63 % 67.108.864 K    5.242.880 K   8.388.608 K    6.291.456 K      83.886.080 K        "
               "4.194.304 K";
        // Division truncates: 1023 bytes is 0 K, 2047 is 1 K, 4095 is 3 K and 4096 is 4 K.
        QTest::newRow("bytes cut to whole kibibytes") << platform::MemoryStatus { 0, 1023, 1024, 2047, 0, 4095, 4096 }
                                                      << "*        0 %          0 K            1 K           1 K       "
                                                         "     0 K               3 K                4 K";
        QTest::newRow("address space too wide in kibibytes goes up a unit")
            << platform::MemoryStatus { 100, 64 * GiB, 0, quint64(128) << 40, (quint64(128) << 40) - GiB, 80 * GiB, 0 }
            << "*      100 % 67.108.864 K            0 K 134.217.728 M  134.216.704 M      83.886.080 K                "
               "0 K";
    }
    void statusRow()
    {
        QFETCH(platform::MemoryStatus, status);
        QFETCH(QString, row);
        m_status = status;
        m_table->RefreshMemoryStatus();
        QCOMPARE(m_table->rows().at(1), row);
    }

    void statusRowLinesUpUnderTheTitles_data()
    {
        QTest::addColumn<platform::MemoryStatus>("status");
        constexpr quint64 most = std::numeric_limits<quint64>::max();
        // Byte counts at the 64-bit maximum must still fit their columns, whichever unit they end
        // in.
        QTest::newRow("largest 64-bit counts") << platform::MemoryStatus { 100, most, most, most, most, most, most };
        QTest::newRow("64-bit address space") << platform::MemoryStatus {
            7, 1024 * GiB, 900 * GiB, quint64(128) << 40, (quint64(128) << 40) - GiB, 2048 * GiB, 0
        };
        QTest::newRow("nothing") << platform::MemoryStatus {};
    }
    void statusRowLinesUpUnderTheTitles()
    {
        QFETCH(platform::MemoryStatus, status);
        m_status = status;
        m_table->RefreshMemoryStatus();
        const QString &titles = MemoryTable::StatusHeaderRow;
        const QString row = m_table->rows().at(1);
        // A title ends where two blanks or the row's end follow; a figure ends at its unit, with a blank or
        // the row's end after it, so figures that run together lose an end.
        QList<qsizetype> titleEnds;
        // A title ends at its last non-blank character before two blanks or the row's end; "Memory
        // Load" ends at its "d", since the single blank inside it does not count.
        for (qsizetype i = 0; i < titles.size(); ++i)
            if (titles.at(i) != QLatin1Char(' ')
                && (i + 1 == titles.size() || titles.mid(i + 1, 2) == QLatin1String("  ")))
                titleEnds << i;
        QList<qsizetype> figureEnds;
        // A unit is a blank, one of % K M G T P, then a blank or the row's end; the captured end
        // minus one is the unit's column.
        static const QRegularExpression unit(QStringLiteral(" [%KMGTP](?= |$)"));
        for (const QRegularExpressionMatch &match : unit.globalMatch(row))
            figureEnds << match.capturedEnd() - 1;
        // Seven titles, from Memory Load to Avail. Page File.
        QCOMPARE(titleEnds.size(), 7);
        QVERIFY2(figureEnds == titleEnds, qPrintable(titles + QLatin1Char('\n') + row));
        // The row is exactly as long as the header, so nothing runs past the last title.
        QCOMPARE(row.size(), titles.size());
    }

    void statusRowGroupsWithTheLocaleSeparator_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("totalPhysical");
        QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany) << "16.777.216 K";
        QTest::newRow("US English") << QLocale(QLocale::English, QLocale::UnitedStates) << "16,777,216 K";
        // Even the C locale gets commas between groups.
        QTest::newRow("C: grouped all the same") << QLocale::c() << "16,777,216 K";
    }
    void statusRowGroupsWithTheLocaleSeparator()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, totalPhysical);
        // QLocale() copies the current default, which the guard restores even when a comparison
        // returns early.
        const QLocale previous;
        QLocale::setDefault(locale);
        const auto restore = qScopeGuard([&previous] { QLocale::setDefault(previous); });
        m_table->RefreshMemoryStatus();
        // Marker, load figure and "%" fill columns 0 to 11; columns 12 to 24 hold a blank and the
        // Total Phys. figure.
        QCOMPARE(m_table->rows().at(1).mid(12, 13), QLatin1Char(' ') + totalPhysical); // "Total Phys." column
    }

    void statusRowMarkedOnlyWhenItChanged()
    {
        m_table->RefreshMemoryStatus();
        QCOMPARE(m_table->rows().at(1).at(0), QLatin1Char('*'));

        // clearMarkerResetFlag begins a new pass, and a refresh with the same figures then leaves
        // the marker blank.
        m_table->clearMarkerResetFlag();
        m_table->RefreshMemoryStatus();
        QCOMPARE(m_table->rows().at(1).at(0), QLatin1Char(' '));

        // 4096 bytes less changes Avail. Phys. by 4 K, which marks the row again.
        m_status.availablePhysical -= 4096;
        m_table->clearMarkerResetFlag();
        m_table->RefreshMemoryStatus();
        QCOMPARE(m_table->rows().at(1).at(0), QLatin1Char('*'));
    }

    void laterReportReplacesTheRowThatContainsItsKey_data()
    {
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("same module, new figures")
            << report(QStringLiteral("ZenqB(12)"), QStringLiteral(" 2.048 K")) << true;
        // The first character is taken as marker and dropped, so the key is still ZenqB(12).
        QTest::newRow("marker column is not part of the key") << QStringLiteral("xZenqB(12)| 2.048 K") << true;
        // A report replaces the row whose text contains its key, so "B(12)" finds "*ZenqB(12)  512
        // K".
        QTest::newRow("key contained in the row")
            << report(QStringLiteral("B(12)"), QStringLiteral(" 2.048 K")) << true;
        // With its leading blank, the key is not found in "*ZenqB(12)  512 K", and the report gets
        // a row of its own.
        QTest::newRow("key not trimmed") << report(QStringLiteral(" ZenqB(12)"), QStringLiteral(" 2.048 K")) << false;
        QTest::newRow("other module") << report(QStringLiteral("ZenqC(13)"), QStringLiteral(" 2.048 K")) << false;
    }
    void laterReportReplacesTheRowThatContainsItsKey()
    {
        QFETCH(QString, second);
        QFETCH(bool, replaced);
        m_table->UpdateModuleRow(report(QStringLiteral("ZenqA(11)")));
        m_table->UpdateModuleRow(report(QStringLiteral("ZenqB(12)")));
        const qsizetype rowCount = m_table->rows().size();

        m_clock->advance(700);
        m_table->UpdateModuleRow(second);

        QString expected = second;
        // The row as filed: marker '*', bar turned into a blank.
        expected[0] = QLatin1Char('*');
        expected.replace(QLatin1Char('|'), QLatin1Char(' '));
        const qsizetype row = m_table->rows().indexOf(expected);
        QVERIFY(row >= MemoryTable::FixedRowCount);
        // 1000 ticks from init plus 700.
        QCOMPARE(m_table->rowTimes().at(row), 1700u);
        QCOMPARE(m_table->rows().size(), replaced ? rowCount : rowCount + 1);
        // The old ZenqB row is gone exactly when it was replaced.
        QCOMPARE(m_table->rows().contains(QStringLiteral("*ZenqB(12)  512 K")), !replaced);
        QVERIFY(m_table->rows().contains(QStringLiteral("*ZenqA(11)  512 K")));
    }

    void markersShowChangesSinceThePassBegan()
    {
        m_table->UpdateModuleRow(report(QStringLiteral("ZenqA(11)")));
        m_table->UpdateModuleRow(report(QStringLiteral("ZenqB(12)")));
        QCOMPARE(m_table->rows().at(rowOf(QStringLiteral("ZenqA(11)"))).at(0), QLatin1Char('*'));
        QCOMPARE(m_table->rows().at(rowOf(QStringLiteral("ZenqB(12)"))).at(0), QLatin1Char('*'));

        // In a new pass, the first module report clears every other marker, the status row's
        // included.
        m_table->clearMarkerResetFlag();
        m_table->UpdateModuleRow(report(QStringLiteral("ZenqB(12)"), QStringLiteral(" 640 K")));
        QCOMPARE(m_table->rows().at(rowOf(QStringLiteral("ZenqA(11)"))).at(0), QLatin1Char(' '));
        QCOMPARE(m_table->rows().at(rowOf(QStringLiteral("ZenqB(12)"))).at(0), QLatin1Char('*'));
        QCOMPARE(m_table->rows().at(1).at(0), QLatin1Char(' '));

        // An end report changes no markers, even as the first change of a pass.
        m_table->clearMarkerResetFlag();
        m_table->RemoveModuleRow(report(QStringLiteral("ZenqA(11)")));
        QCOMPARE(m_table->rows().at(rowOf(QStringLiteral("ZenqB(12)"))).at(0), QLatin1Char('*'));
    }

    void endReportRemovesRowsByFirstWord_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QStringList>("remaining");
        const QString a = QStringLiteral("ZenqA(11)");
        const QString b = QStringLiteral("ZenqB(12)");
        const QString c = QStringLiteral("ZenqC(13)");
        // The key is trimmed and compared with the first word of each module row.
        QTest::newRow("trimmed key equals first word")
            << report(QStringLiteral("  ZenqB(12)   ")) << QStringList { a, c, c };
        // The comparison ignores case.
        QTest::newRow("case ignored") << report(QStringLiteral("zenqb(12)")) << QStringList { a, c, c };
        // Both ZenqC(13) rows have that first word, and both go.
        QTest::newRow("every row with that first word") << report(c) << QStringList { a, b };
        // A key matching only the start of a word removes nothing.
        QTest::newRow("key only the start of the word")
            << report(QStringLiteral("ZenqB")) << QStringList { a, b, c, c };
        // With no marker in front, the leading "Z" is dropped, leaving "enqB(12)", which is no
        // row's first word.
        QTest::newRow("marker column is not part of the key")
            << QStringLiteral("ZenqB(12)|") << QStringList { a, b, c, c };
        QTest::newRow("no bar") << QStringLiteral(" ZenqB(12) 512 K") << QStringList { a, b, c, c };
        // Fixed rows stay, though "Memory" and "module(processid)" are their first words.
        QTest::newRow("first word of the status header")
            << report(QStringLiteral("Memory")) << QStringList { a, b, c, c };
        QTest::newRow("first word of the module header")
            << report(QStringLiteral("module(processid)")) << QStringList { a, b, c, c };
    }
    void endReportRemovesRowsByFirstWord()
    {
        QFETCH(QString, payload);
        QFETCH(QStringList, remaining);
        m_table->UpdateModuleRow(report(QStringLiteral("ZenqA(11)")));
        m_table->UpdateModuleRow(report(QStringLiteral("ZenqB(12)")));
        // The key "ZenqC(13) 2" is not contained in the row "*ZenqC(13) 1  512 K", so the two
        // reports get separate rows with the same first word.
        m_table->UpdateModuleRow(report(QStringLiteral("ZenqC(13) 1")));
        m_table->UpdateModuleRow(report(QStringLiteral("ZenqC(13) 2")));

        m_table->RemoveModuleRow(payload);
        QCOMPARE(moduleWords(), remaining);
        QVERIFY(fixedRowsIntact());
        QCOMPARE(m_table->rowTimes().size(), m_table->rows().size());
    }

    void purgeRemovesRowsNotReportedFor30Seconds_data()
    {
        QTest::addColumn<quint32>("reportedAt");
        QTest::addColumn<quint32>("elapsed");
        QTest::addColumn<bool>("removed");
        // A row is kept at exactly 30000 ticks after its report and removed at 30001.
        QTest::newRow("exactly 30 s kept") << 1000u << 30000u << false;
        QTest::newRow("just over 30 s removed") << 1000u << 30001u << true;
        // Ticks are 32-bit and wrap: 0xFFFFF000 plus 8000 passes zero, yet the difference taken
        // modulo 2^32 is still 8000.
        QTest::newRow("8 s across the tick wrap kept") << 0xFFFFF000u << 8000u << false;
        QTest::newRow("over 30 s across the tick wrap removed") << 0xFFFFFF00u << 30001u << true;
        // A row stamped at tick 0 is kept however long ago, as the fixed rows with time 0 are.
        QTest::newRow("time 0 never expires") << 0u << 0x7FFFFFFFu << false;
    }
    void purgeRemovesRowsNotReportedFor30Seconds()
    {
        QFETCH(quint32, reportedAt);
        QFETCH(quint32, elapsed);
        QFETCH(bool, removed);
        m_clock->setTicks(reportedAt);
        m_table->UpdateModuleRow(report(QStringLiteral("ZenqOld(1)")));
        m_clock->advance(elapsed);
        // ZenqNew is reported at the current tick and stays fresh; only ZenqOld's age is at stake.
        m_table->UpdateModuleRow(report(QStringLiteral("ZenqNew(2)")));

        m_table->PurgeStaleModuleRows();
        // Sorted, ZenqNew comes before ZenqOld.
        const QStringList expected = removed
            ? QStringList { QStringLiteral("ZenqNew(2)") }
            : QStringList { QStringLiteral("ZenqNew(2)"), QStringLiteral("ZenqOld(1)") };
        QCOMPARE(moduleWords(), expected);
        QCOMPARE(m_table->rowTimes().size(), m_table->rows().size());
    }

    void serverReportCopiedToTraceWhileMemoryInfoOn_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<QString>("payload");
        QTest::addColumn<bool>("endReport");
        QTest::addColumn<bool>("traced");
        const QString server = report(QStringLiteral("ZenqSOAPServer-1(20)"));
        // Copying needs memoryInfoEnabled and memoryInfoChecked both set and a module such as
        // ZenqSOAPServer-1(20); the payload is traced exactly as received.
        QTest::newRow("enabled and checked") << true << true << server << false << true;
        QTest::newRow("end report too") << true << true << server << true << true;
        // Unlike filing a row, copying to the trace does not need the bar.
        QTest::newRow("without bar still copied")
            << true << true << QStringLiteral(" ZenqSOAPServer-1(20) 5 K") << false << true;
        QTest::newRow("not checked") << true << false << server << false << false;
        QTest::newRow("checked but not enabled") << false << true << server << false << false;
        QTest::newRow("not a server module") << true << true << report(QStringLiteral("ZenqA(11)")) << false << false;
    }
    void serverReportCopiedToTraceWhileMemoryInfoOn()
    {
        QFETCH(bool, enabled);
        QFETCH(bool, checked);
        QFETCH(QString, payload);
        QFETCH(bool, endReport);
        QFETCH(bool, traced);
        // The table was made before the menu changed: it reads the options at each call.
        m_options.memoryInfoEnabled = enabled;
        m_options.memoryInfoChecked = checked;
        if (endReport)
            m_table->RemoveModuleRow(payload);
        else
            m_table->UpdateModuleRow(payload);
        QCOMPARE(m_traced, traced ? QStringList { payload } : QStringList());
    }

    void sortModuleRows_data()
    {
        QTest::addColumn<QStringList>("reported");
        QTest::addColumn<QStringList>("sorted");
        QTest::newRow("case ignored") << QStringList { "zeta(1)", "Beta(2)", "alfa(3)" }
                                      << QStringList { "alfa(3)", "Beta(2)", "zeta(1)" };
        // Keys are aligned at their right ends, so the shorter B(2) sorts before AAA(1).
        QTest::newRow("keys right-aligned: shorter rows first")
            << QStringList { "AAA(1)", "B(2)" } << QStringList { "B(2)", "AAA(1)" };
        // Upper-cased, "AZ(2)" and "A_(1)" differ at 'Z' (0x5A) and '_' (0x5F), so az(2) comes
        // first; in lower case, 'z' (0x7A) would sort after '_'.
        QTest::newRow("ASCII upper-cased: letters before underscore")
            << QStringList { "a_(1)", "az(2)" } << QStringList { "az(2)", "a_(1)" };
    }
    void sortModuleRows()
    {
        QFETCH(QStringList, reported);
        QFETCH(QStringList, sorted);
        QHash<QString, quint32> reportedAt;
        for (const QString &module : reported) {
            // Each report gets its own tick, which shows whether the times move with their rows
            // when sorted.
            m_clock->advance(10);
            reportedAt.insert(module, m_clock->tickCount());
            m_table->UpdateModuleRow(report(module));
        }
        QCOMPARE(moduleWords(), sorted);
        QVERIFY(fixedRowsIntact());
        for (const QString &module : sorted)
            QCOMPARE(m_table->rowTimes().at(rowOf(module)), reportedAt.value(module));
    }

    void requestStatisticsBecomeTraceLine_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("cpuUsage");
        QTest::addColumn<QString>("traced");
        const QString counts = QStringLiteral(
            "# of actual requests: 3  -  # of requests today: 120  -  # of requests since systemstart: 4711");
        // The three counts fill fixed slots; a CPU usage of 0 from the source adds nothing.
        QTest::newRow("three counts, idle machine") << "xC:NoOfRequests 3 120 4711" << 0 << counts;
        // A nonzero usage from the source is appended.
        QTest::newRow("three counts, busy machine")
            << "xC:NoOfRequests 3 120 4711" << 37 << counts + "  -  CPU Usage: 37%";
        // A fourth item is shown in place of the source's figure, 85% over 37.
        QTest::newRow("fourth item is the load whatever the machine says")
            << "xC:NoOfRequests 3 120 4711 85%" << 37 << counts + "  -  CPU Usage: 85%";
        // Text before the tag is ignored, and runs of blanks separate items like one.
        QTest::newRow("text around and runs of blanks")
            << "ZenqSOAPServer xC:NoOfRequests   3  120 4711  " << 0 << counts;
        // The fifth item is used time in milliseconds.
        QTest::newRow("used time only") << "xC:NoOfRequests 3 120 4711 5% 250" << 0
                                        << counts + "  -  CPU Usage: 5% - Used time: 250 ms";
        // 1500 ms shows as 1.500 s and 65000 ms as 1:05.000 m, with the German separator; "abc"
        // reads as 0 ms.
        QTest::newRow("three times, not a number counts as 0")
            << "xC:NoOfRequests 3 120 4711 5% 1500 abc 65000" << 0
            << counts + "  -  CPU Usage: 5% - Used time: 1.500 s - SQL-Time: 0 ms - SXT-Time: 1:05.000 m";
        // Items past SXT-Time are appended after one blank each.
        QTest::newRow("further items with one blank each") << "xC:NoOfRequests 3 120 4711 5% 1 2 3 x   y" << 0
                                                           << counts
                + "  -  CPU Usage: 5% - Used time: 1 ms - "
                  "SQL-Time: 2 ms - SXT-Time: 3 ms x y";
    }
    void requestStatisticsBecomeTraceLine()
    {
        QFETCH(QString, line);
        QFETCH(int, cpuUsage);
        QFETCH(QString, traced);
        m_cpuUsage = cpuUsage;
        m_table->FormatRequestStatistics(line);
        // One statistics line gives exactly one trace line.
        QCOMPARE(m_traced, QStringList { traced });
    }
};

ZENQ_TEST_CLASS(MemoryTableTest);
#include "MemoryTableTest.moc"
