#include "MemoryTable.h"

#include "framework/ZenqClock.h"
#include "framework/ZenqProcessInfo.h"
#include "framework/ZenqTextFormat.h"
#include "framework/ZenqTraceConstants.h"

#include <QLocale>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

const QChar Marker = QLatin1Char('*');
const QChar Blank = QLatin1Char(' ');
const QChar ModuleKeyEnd = QLatin1Char('|');
// The first word of a module row names its module.
const QString WordDelimiters = QStringLiteral(" \t\r\n*");

// The module key of a report, or an empty text when it has none. The key stands between the marker
// column (character 1) and the first "|" at character k: characters 2 to k-1, counted from 1.
QString moduleKey(const QString &payload, qsizetype *barIndex)
{
    const qsizetype bar = payload.indexOf(ModuleKeyEnd);
    *barIndex = bar;
    return bar > 1 ? payload.mid(1, bar - 1) : QString();
}

// The row as filed: the "|" opens a column like any other, the first character marks the change.
QString markedRow(QString payload, qsizetype barIndex)
{
    payload[barIndex] = Blank;
    payload[0] = Marker;
    return payload;
}

// Case-insensitive by upper-casing ASCII letters only, then ordinal, so the order does not depend on
// the locale.
QString sortKey(const QString &row)
{
    return asciiUpper(JPad(JWTrim(row.mid(1)), 33, true));
}

// Right-aligned under its column title with at least one blank before it, so that neighbouring figures
// never run together.
QString column(const QString &field, int width)
{
    return field.size() < width ? JPad(field, width, true) : Blank + field;
}

// Kibibytes, grouped with the user's thousands separator in ASCII digits like the module rows beside it
// (the locale is read at every call, so a changed default shows at the next refresh). A figure too wide
// for its column (the 128 TiB address space of a 64-bit process) goes up a unit until it fits, so the
// columns stay under their titles: the largest 64-bit count is "16,777,215 T", narrower than any column.
QString figure(quint64 bytes, int width)
{
    static constexpr char units[] = { 'K', 'M', 'G', 'T', 'P' };
    const QString separator = QLocale().groupSeparator();
    quint64 amount = bytes / 1024;
    QString field;
    for (const char unit : units) {
        field = JIntToStrDec(static_cast<qint64>(amount), separator) + QLatin1Char(' ') + QLatin1Char(unit);
        if (field.size() < width)
            break;
        amount /= 1024;
    }
    return column(field, width);
}

QString statusRow(const platform::MemoryStatus &status)
{
    return column(QString::number(status.memoryLoadPercent) + QStringLiteral(" %"), 12)
        + figure(status.totalPhysical, 13) + figure(status.availablePhysical, 15) + figure(status.totalVirtual, 14)
        + figure(status.availableVirtual, 15) + figure(status.totalPageFile, 18) + figure(status.availablePageFile, 19);
}

qint64 millisecondsOrZero(const QString &item)
{
    bool ok = false;
    const qint64 value = item.toLongLong(&ok);
    return ok ? value : 0;
}

} // namespace

// One redraw per operation: nested operations (a first report refreshing the status) share the
// outermost scope, and closing it sorts and notifies even when the operation failed.
class MemoryTable::UpdateScope
{
public:
    explicit UpdateScope(MemoryTable &table) : m_table(table) { ++m_table.m_updateDepth; }
    ~UpdateScope()
    {
        if (--m_table.m_updateDepth > 0)
            return;
        m_table.sortRows();
        if (m_table.m_changed)
            m_table.m_changed();
    }
    UpdateScope(const UpdateScope &) = delete;
    UpdateScope &operator=(const UpdateScope &) = delete;

private:
    MemoryTable &m_table;
};

MemoryTable::MemoryTable(const TraceOptions &options, TraceLineSink traceLine)
    : m_options(options), m_traceLine(std::move(traceLine)), m_memoryStatus(&platform::memoryStatus),
      m_cpuUsage(&GetCPUUsage)
{}

void MemoryTable::setChangedCallback(std::function<void()> changed)
{
    m_changed = std::move(changed);
}

void MemoryTable::setMemoryStatusSource(std::function<platform::MemoryStatus()> source)
{
    m_memoryStatus = std::move(source);
}

void MemoryTable::setCpuUsageSource(std::function<int()> source)
{
    m_cpuUsage = std::move(source);
}

void MemoryTable::clearMarkerResetFlag()
{
    m_markersReset = false;
}

QString MemoryTable::text() const
{
    return m_rows.join(QLatin1Char('\n'));
}

void MemoryTable::ResetRowMarkers()
{
    const UpdateScope update(*this);
    if (m_markersReset)
        return;
    m_markersReset = true;
    for (QString &row : m_rows)
        if (!row.isEmpty() && row.at(0) != Blank)
            row[0] = Blank;
}

void MemoryTable::RefreshMemoryStatus()
{
    const UpdateScope update(*this);
    const platform::MemoryStatus status = m_memoryStatus();
    if (m_rows.isEmpty()) {
        m_rows = { StatusHeaderRow, QStringLiteral(" "), QStringLiteral(" "), ModuleHeaderRow };
        m_rowTimes = QList<quint32>(FixedRowCount, 0);
    }
    QString row = statusRow(status);
    ResetRowMarkers();
    if (QStringView(row).mid(1) != QStringView(m_rows.at(1)).mid(1))
        row[0] = Marker;
    m_rows[1] = row;
}

void MemoryTable::UpdateModuleRow(const QString &payload)
{
    copyServerReportToTrace(payload);
    qsizetype bar = -1;
    const QString key = moduleKey(payload, &bar);
    if (bar < 0)
        return;

    const UpdateScope update(*this);
    const QString row = markedRow(payload, bar);
    ResetRowMarkers();
    // An empty key is contained in every row but names no module.
    if (!key.isEmpty()) {
        for (qsizetype i = 0; i < m_rows.size(); ++i) {
            if (m_rows.at(i).contains(key)) {
                m_rows[i] = row;
                m_rowTimes[i] = GetTickCount();
                return;
            }
        }
    }
    if (m_rows.isEmpty())
        RefreshMemoryStatus();
    m_rows.append(row);
    m_rowTimes.append(GetTickCount());
}

void MemoryTable::RemoveModuleRow(const QString &payload)
{
    copyServerReportToTrace(payload);
    qsizetype bar = -1;
    const QString key = JWTrim(moduleKey(payload, &bar));
    if (bar < 0)
        return;

    const UpdateScope update(*this);
    if (key.isEmpty())
        return;
    for (qsizetype i = m_rows.size() - 1; i >= FixedRowCount; --i)
        if (JGetFirstWordW(m_rows.at(i), WordDelimiters).compare(key, Qt::CaseInsensitive) == 0)
            removeRow(i);
}

void MemoryTable::PurgeStaleModuleRows()
{
    const UpdateScope update(*this);
    const quint32 now = GetTickCount();
    for (qsizetype i = m_rows.size() - 1; i >= FixedRowCount; --i) {
        const quint32 reported = m_rowTimes.at(i);
        if (reported != 0 && ZenqTicksSince(reported, now) > StaleAfterMs)
            removeRow(i);
    }
}

void MemoryTable::SortModuleRows()
{
    // Closing the update sorts; called alone this is one sort and one notification.
    const UpdateScope update(*this);
}

qsizetype MemoryTable::currentRowOf(const QString &previousRow, qsizetype previousIndex) const
{
    const qsizetype sameIndex = std::clamp<qsizetype>(previousIndex, 0, std::max<qsizetype>(0, m_rows.size() - 1));
    if (previousIndex < FixedRowCount)
        return sameIndex;
    const QString module = JGetFirstWordW(previousRow, WordDelimiters);
    if (module.isEmpty())
        return sameIndex;
    qsizetype found = -1;
    for (qsizetype i = FixedRowCount; i < m_rows.size(); ++i) {
        if (JGetFirstWordW(m_rows.at(i), WordDelimiters) == module
            && (found < 0 || std::abs(i - previousIndex) < std::abs(found - previousIndex)))
            found = i;
    }
    return found >= 0 ? found : sameIndex;
}

void MemoryTable::FormatRequestStatistics(const QString &line)
{
    const qsizetype command = line.indexOf(wZenqConsoleCommand_NoOfRequests_);
    const QString counts = command < 0 ? line : line.mid(command + wZenqConsoleCommand_NoOfRequests_.size());
    const QStringList items = JStrToStringListBetter(JWTrim(counts));

    QString text = QStringLiteral("# of actual requests: ") + items.value(0) + QStringLiteral("  -  ")
        + QStringLiteral("# of requests today: ") + items.value(1) + QStringLiteral("  -  ")
        + QStringLiteral("# of requests since systemstart: ") + items.value(2);

    QString cpu;
    if (items.size() >= 4) {
        cpu = items.at(3);
    } else if (const int usage = m_cpuUsage(); usage != 0) {
        cpu = QString::number(usage) + QLatin1Char('%');
    }
    if (!cpu.isEmpty())
        text += QStringLiteral("  -  CPU Usage: ") + cpu;

    static const QString timeLabels[] = { QStringLiteral("Used time: "), QStringLiteral("SQL-Time: "),
                                          QStringLiteral("SXT-Time: ") };
    for (qsizetype i = 4; i < 7 && i < items.size(); ++i)
        text += QStringLiteral(" - ")
            + ZenqTimeInMSecToTimeStr(timeLabels[i - 4], QString(), millisecondsOrZero(items.at(i)));
    for (qsizetype i = 7; i < items.size(); ++i)
        text += QLatin1Char(' ') + items.at(i);

    m_traceLine(text);
}

void MemoryTable::copyServerReportToTrace(const QString &payload)
{
    if (m_options.memoryInfoEnabled && m_options.memoryInfoChecked && payload.contains(QStringLiteral("Server-")))
        m_traceLine(payload);
}

void MemoryTable::removeRow(qsizetype row)
{
    m_rows.removeAt(row);
    m_rowTimes.removeAt(row);
}

void MemoryTable::sortRows()
{
    if (m_rows.size() <= FixedRowCount)
        return;
    struct ModuleRow
    {
        QString key;
        QString row;
        quint32 time;
    };
    std::vector<ModuleRow> moduleRows;
    moduleRows.reserve(static_cast<size_t>(m_rows.size() - FixedRowCount));
    for (qsizetype i = FixedRowCount; i < m_rows.size(); ++i)
        moduleRows.push_back({ sortKey(m_rows.at(i)), m_rows.at(i), m_rowTimes.at(i) });
    std::stable_sort(moduleRows.begin(), moduleRows.end(),
                     [](const ModuleRow &a, const ModuleRow &b) { return a.key < b.key; });

    m_rows.resize(FixedRowCount);
    m_rowTimes = QList<quint32>(FixedRowCount, 0);
    for (ModuleRow &moduleRow : moduleRows) {
        m_rows.append(std::move(moduleRow.row));
        m_rowTimes.append(moduleRow.time);
    }
}
