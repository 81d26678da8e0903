// The machine's memory and processor figures: the mapping from the kernel's texts, and a look at this
// machine's.
#include "support/TestMain.h"

#include "platform/CpuUsage.h"
#include "platform/MemoryStatus.h"

#include <QTest>

namespace {
// One KiB, the unit the kernel texts use; the expected figures are in bytes, so 67108864 kB
// becomes 64 GiB.
constexpr quint64 KiB = 1024;
constexpr quint64 GiB = quint64(1) << 30;
} // namespace

class MemoryStatusTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void mapping_data()
    {
        QTest::addColumn<QByteArray>("meminfo");
        QTest::addColumn<QByteArray>("selfStatus");
        QTest::addColumn<quint64>("addressSpace");
        // The load is a percentage of physical memory in use, taken as (total - available) /
        // total: in the first row 64 GiB total and 16 GiB available give 48 / 64 = 75.
        QTest::addColumn<QList<quint64>>("figures"); // load, then the six byte counts in status order

        const QByteArray machine = "MemTotal:       67108864 kB\nMemFree:         1000000 kB\n"
                                   "MemAvailable:   16777216 kB\nBuffers:          100000 kB\n"
                                   "Cached:          2000000 kB\nCommitLimit:    41943040 kB\n"
                                   "Committed_AS:   10485760 kB\n";
        const QByteArray process = "Name:\tzenq-console\nVmPeak:\t 2097152 kB\nVmSize:\t 1048576 kB\n";
        // Virtual figures come from the address space passed in, less VmSize: 128 TiB less 1 GiB.
        // The page-file pair is CommitLimit (40 GiB) and CommitLimit less Committed_AS (40 - 10 =
        // 30 GiB).
        QTest::newRow("figures above 4 GiB in bytes")
            << machine << process << (quint64(128) << 40)
            << QList<quint64> { 75,       64 * GiB, 16 * GiB, quint64(128) << 40, (quint64(128) << 40) - GiB,
                                40 * GiB, 30 * GiB };
        // Committed_AS of 900 kB exceeds CommitLimit of 500 kB; the difference is held at 0 rather
        // than wrapping around as an unsigned value.
        QTest::newRow("committed beyond the limit leaves 0")
            << QByteArray("MemTotal: 1000 kB\nMemAvailable: 1000 kB\nCommitLimit: 500 kB\nCommitted_AS: 900 kB\n")
            << process << 4 * GiB << QList<quint64> { 0, 1000 * KiB, 1000 * KiB, 4 * GiB, 3 * GiB, 500 * KiB, 0 };
        // VmSize of 1 GiB exceeds the 0.5 GiB address space, so available virtual is 0;
        // MemAvailable 0 makes the load 100.
        QTest::newRow("process larger than its limit leaves 0")
            << QByteArray("MemTotal: 1000 kB\nMemAvailable: 0 kB\n") << process << GiB / 2
            << QList<quint64> { 100, 1000 * KiB, 0, GiB / 2, 0, 0, 0 };
        // Without MemAvailable, available is MemFree + Buffers + Cached = 100 + 50 + 250 = 400 kB,
        // so the load is (1000 - 400) / 1000 = 60. With no process status, available virtual is
        // the whole address space.
        QTest::newRow("old kernel without MemAvailable")
            << QByteArray("MemTotal: 1000 kB\nMemFree: 100 kB\nBuffers: 50 kB\nCached: 250 kB\n") << QByteArray() << GiB
            << QList<quint64> { 60, 1000 * KiB, 400 * KiB, GiB, GiB, 0, 0 };
        // Field names must match whole, so the 5 kB of MemTotalX is not read as MemTotal.
        QTest::newRow("a name that only begins like another")
            << QByteArray("MemTotalX: 5 kB\nMemTotal: 2000 kB\nMemAvailable: 1000 kB\n") << QByteArray() << GiB
            << QList<quint64> { 50, 2000 * KiB, 1000 * KiB, GiB, GiB, 0, 0 };
        QTest::newRow("unreadable") << QByteArray() << QByteArray() << quint64(0) << QList<quint64>(7, 0);
    }
    void mapping()
    {
        QFETCH(QByteArray, meminfo);
        QFETCH(QByteArray, selfStatus);
        QFETCH(quint64, addressSpace);
        QFETCH(QList<quint64>, figures);
        const platform::MemoryStatus s = platform::memoryStatusFrom(meminfo, selfStatus, addressSpace);
        const QList<quint64> actual { s.memoryLoadPercent, s.totalPhysical, s.availablePhysical, s.totalVirtual,
                                      s.availableVirtual,  s.totalPageFile, s.availablePageFile };
        QCOMPARE(actual, figures);
    }

    void thisMachineHasConsistentFigures()
    {
        const platform::MemoryStatus s = platform::memoryStatus();
        QVERIFY(s.totalPhysical > 0);
        QVERIFY(s.availablePhysical <= s.totalPhysical);
        QVERIFY(s.memoryLoadPercent <= 100);
        QVERIFY(s.availableVirtual > 0);
        // Strictly below the total, since the running test itself occupies some of its address
        // space.
        QVERIFY(s.availableVirtual < s.totalVirtual);
        QVERIFY(s.totalPageFile > 0);
        QVERIFY(s.availablePageFile <= s.totalPageFile);
    }

    void cpuLoad_data()
    {
        QTest::addColumn<QByteArray>("earlier");
        QTest::addColumn<QByteArray>("later");
        QTest::addColumn<int>("percent");
        // The first summary line totals 1000 ticks, 800 of them idle; the per-processor cpu0 line
        // that follows must not be read as the summary.
        const QByteArray start = "cpu  100 0 100 800 0 0 0 0 0 0\ncpu0 100 0 100 800 0 0 0 0 0 0\n";
        // 50 more user ticks and 150 more idle ticks: 50 busy of 200 elapsed is 25%.
        QTest::newRow("quarter busy") << start << QByteArray("cpu  150 0 100 950 0 0 0 0 0 0\n") << 25;
        // All 200 new ticks are iowait, which counts as idle, so the load stays 0.
        QTest::newRow("iowait is idle") << start << QByteArray("cpu  100 0 100 800 200 0 0 0 0 0\n") << 0;
        // 100 more idle ticks and 10 + 20 + 70 = 100 irq, softirq and steal ticks: 100 of 200 is
        // 50%.
        QTest::newRow("irq, softirq and steal are busy")
            << start << QByteArray("cpu  100 0 100 900 0 10 20 70 0 0\n") << 50;
        // The 100 guest ticks are already inside the 100 extra user ticks; counted again they
        // would give 200 of 300, not 100 of 200.
        QTest::newRow("guest time is already user time")
            << start << QByteArray("cpu  200 0 100 900 0 0 0 0 100 0\n") << 50;
        QTest::newRow("no time passed") << start << start << 0;
        // Totals below the earlier ones, like equal totals and a missing cpu line, give 0 rather
        // than a negative or divided-by-zero figure.
        QTest::newRow("counters went backwards") << start << QByteArray("cpu  10 0 10 80 0 0 0 0 0 0\n") << 0;
        QTest::newRow("no summary line") << start << QByteArray("intr 5\n") << 0;
    }
    void cpuLoad()
    {
        QFETCH(QByteArray, earlier);
        QFETCH(QByteArray, later);
        QFETCH(int, percent);
        QCOMPARE(platform::cpuLoadPercent(platform::cpuTimesFrom(earlier), platform::cpuTimesFrom(later)), percent);
    }
};

ZENQ_TEST_CLASS(MemoryStatusTest);
#include "MemoryStatusTest.moc"
