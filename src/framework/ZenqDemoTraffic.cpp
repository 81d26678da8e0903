#include "ZenqDemoTraffic.h"

#include "ZenqTextEncoding.h"
#include "ZenqTrace.h"
#include "ZenqTraceConstants.h"

#include <algorithm>
#include <array>

struct ZenqDemoTraffic::Process
{
    const char *module;
    int processIdOffset;
    TraceLocation location; // servers trace into the framework's directory, programs into the applications'
    bool server;            // reports request statistics
    std::array<const char *, 3> services;
};

namespace {

using Process = ZenqDemoTraffic::Process;

// The demo's services in the processes that run them.
constexpr std::array<ZenqDemoTraffic::Process, 4> processes { {
    { "ZenqSOAPServer", 1, TraceLocationFramework, true, { "Orders", "Customers", "Invoices" } },
    { "ZenqISAPIServer", 2, TraceLocationFramework, true, { "ZenqKernel", "ZenqUserAdministration", "OrdersArchive" } },
    { "ReportServer", 3, TraceLocationApplications, false, { "ReportServer", nullptr, nullptr } },
    { "StockViewer", 4, TraceLocationApplications, false, { "StockViewer", nullptr, nullptr } },
} };

// In turn, every seventh line is a special line of the next kind.
constexpr int specialEvery = 7;
// The special kinds in the order of ZenqTraceSpecialMarkers, each a text for a service.
constexpr std::array<const char *, 6> specialTexts {
    "%1: the database did not answer within 5000 ms; request %2 was answered with error 503",
    "%1: slow answer: request %2 took 2350 ms",
    "%1: configuration %1.Zenqc reloaded",
    "%1: nightly run finished: %2 records processed",
    "%1: monthly report %2 started",
    "%1: call Get%1Old of request %2 is obsolete; use Get%1",
};
constexpr std::array<const char *, 4> ordinaryTexts {
    "%1: request %2 answered in %3 ms",
    "%1: reading %1.Zenqc",
    "SQL: SELECT * FROM %1 WHERE ID = %2", // a step inside a request: indented
    "%1: %3 rows returned for request %2",
};
// At most this much of a stall (a suspended machine) is caught up with.
constexpr qint64 catchUpMs = 10000;

// A spread-out number from a sequence number, the same on every run.
quint32 scrambled(qint64 sequence)
{
    quint64 x = static_cast<quint64>(sequence) * 0x9E3779B97F4A7C15ull;
    x ^= x >> 29;
    return static_cast<quint32>(x % 100000);
}

// A text of the tables above with its placeholders filled; not every text uses all of them.
QString filled(const char *text, const QString &service, const QString &request, const QString &number = {})
{
    return QLatin1String(text)
        .toString()
        .replace(QLatin1String("%1"), service)
        .replace(QLatin1String("%2"), request)
        .replace(QLatin1String("%3"), number);
}

int serviceCount(const Process &process)
{
    return static_cast<int>(std::count_if(process.services.begin(), process.services.end(),
                                          [](const char *service) { return service != nullptr; }));
}

} // namespace

ZenqDemoTraffic::ZenqDemoTraffic(const ZenqDemoTrafficOptions &options, qint64 processIdBase)
    : m_options(options), m_processIdBase(processIdBase)
{}

QList<ZenqDemoTraffic::Block> ZenqDemoTraffic::due(qint64 elapsedMs)
{
    QList<Block> blocks;
    if (elapsedMs < 0)
        return blocks;
    m_settings = ZenqReadTraceSettings();
    const auto catchUp = [](qint64 written, qint64 due, qint64 perSecond) {
        return std::max(written, due - std::max<qint64>(1, catchUpMs / 1000 * perSecond));
    };
    if (m_options.linesPerSecond > 0) {
        const qint64 linesDue = static_cast<qint64>(static_cast<double>(elapsedMs) * m_options.linesPerSecond / 1000.0);
        m_linesWritten = catchUp(m_linesWritten, linesDue, static_cast<qint64>(m_options.linesPerSecond) + 1);
        for (; m_linesWritten < linesDue; ++m_linesWritten)
            ordinaryLine(m_linesWritten, blocks);
    }
    // Reports and bursts that fell due during a stall are one each.
    if (m_options.reportIntervalSeconds > 0) {
        const qint64 reportsDue = elapsedMs / (m_options.reportIntervalSeconds * 1000ll) + 1;
        if (m_reportsWritten < reportsDue) {
            reports(reportsDue - 1, blocks);
            m_reportsWritten = reportsDue;
        }
    }
    if (m_options.burstLines > 0 && m_options.burstIntervalSeconds > 0) {
        const qint64 interval = m_options.burstIntervalSeconds * 1000ll;
        const qint64 first = interval / 3;
        const qint64 burstsDue = elapsedMs < first ? 0 : (elapsedMs - first) / interval + 1;
        if (m_burstsWritten < burstsDue) {
            burst(burstsDue - 1, blocks);
            m_burstsWritten = burstsDue;
        }
    }
    std::stable_sort(blocks.begin(), blocks.end(),
                     [](const Block &a, const Block &b) { return a.location > b.location; });
    return blocks;
}

void ZenqDemoTraffic::ordinaryLine(qint64 sequence, QList<Block> &blocks)
{
    const quint32 random = scrambled(sequence);
    const Process &process = processes[random % processes.size()];
    const QString service = QLatin1String(process.services[(random / 7) % static_cast<quint32>(serviceCount(process))]);
    const QString request = QString::number(1000 + sequence);
    if (sequence % specialEvery == specialEvery - 1) {
        const size_t kind = static_cast<size_t>(sequence / specialEvery) % specialTexts.size();
        append(blocks, process, ZenqTraceSpecialMarkers[kind] + filled(specialTexts[kind], service, request), 0);
        return;
    }
    const size_t text = (random / 11) % ordinaryTexts.size();
    const QString milliseconds = QString::number(random % 400 + 1);
    append(blocks, process, filled(ordinaryTexts[text], service, request, milliseconds), text == 2 ? 1 : 0);
}

void ZenqDemoTraffic::reports(qint64 round, QList<Block> &blocks)
{
    for (const Process &process : processes) {
        const qint64 processId = m_processIdBase + process.processIdOffset;
        const qint64 growth = (round * (process.processIdOffset + 3)) % 4096;
        // The row the memory panel files: a marker column, the module key up to "|" under its heading, the figures.
        const QString row = QStringLiteral(" %1|%2%3%4%5%6%7%8")
                                .arg(QStringLiteral("%1(%2)").arg(QLatin1String(process.module)).arg(processId), 31)
                                .arg(process.processIdOffset * 4, 9)
                                .arg(800 + growth, 9)
                                .arg(QStringLiteral("%1 K").arg(12000 + growth * 3), 11)
                                .arg(QStringLiteral("%1 K").arg(16000 + growth * 3), 11)
                                .arg(QStringLiteral("%1 K").arg(24000 + growth * 4), 13)
                                .arg(QStringLiteral("%1 K").arg(90000 + growth * 8), 14)
                                .arg(QStringLiteral("%1 s").arg(round * m_options.reportIntervalSeconds), 14);
        append(blocks, process, wZenqConsoleCommand_MemoryConsumption_ + QLatin1Char(' ') + row, 0);
        if (process.server)
            append(blocks, process,
                   QStringLiteral("%1 %2 %3 %4")
                       .arg(wZenqConsoleCommand_NoOfRequests_)
                       .arg(round % 5)
                       .arg(round * 17)
                       .arg(round * 17 + 4711),
                   0);
    }
}

void ZenqDemoTraffic::burst(qint64 number, QList<Block> &blocks)
{
    const Process &process = processes.front();
    const QString file = QStringLiteral("orders-%1.xml").arg(number + 1);
    const QString lines = QString::number(m_options.burstLines);
    append(blocks, process, ZenqTraceSpecialMarkers[4] + QStringLiteral("Orders: import of %1 started").arg(file), 0);
    for (int row = 1; row <= m_options.burstLines; ++row)
        append(blocks, process,
               QStringLiteral("Orders: %1 row %2 of %3: order %4 stored")
                   .arg(file)
                   .arg(row)
                   .arg(lines)
                   .arg(scrambled(row)),
               1);
    append(blocks, process,
           ZenqTraceSpecialMarkers[3] + QStringLiteral("Orders: import of %1 finished: %2 orders").arg(file, lines), 0);
}

void ZenqDemoTraffic::append(QList<Block> &blocks, const Process &process, const QString &text, int indentation)
{
    auto block = std::find_if(blocks.begin(), blocks.end(),
                              [&process](const Block &b) { return b.location == process.location; });
    if (block == blocks.end()) {
        blocks.append(Block { process.location, QString(), 0 });
        block = blocks.end() - 1;
    }
    ZenqTraceSettingsSnapshot settings = m_settings;
    settings.moduleField = QLatin1String(process.module) + QLatin1Char(' ');
    settings.processIdField = QStringLiteral("(%1) ").arg(m_processIdBase + process.processIdOffset);
    ZenqAppendTraceLine(block->text, text, indentation, settings);
    block->text += wCRLFs_;
    ++block->lines;
}
