#include "TraceProcessor.h"

#include "MemoryTable.h"
#include "TraceFileWriter.h"
#include "framework/ZenqTextFormat.h"
#include "framework/ZenqTrace.h"
#include "framework/ZenqTraceConstants.h"
#include "platform/ShortCopy.h"

#include <QScopeGuard>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr QChar endChar = QChar(0);
const QString shorteningSuffix = QStringLiteral("...");

bool isAsciiDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

// Outputs of a long batch become visible at least this often; the clock is read every few lines only.
constexpr qint64 flushIntervalMs = 50;
constexpr int linesPerClockCheck = 32;

} // namespace

TraceProcessor::TraceProcessor(const TraceOptions &options, TraceProcessorHost &host, TraceDisplaySink &display,
                               TraceFileWriter &traceFiles)
    : m_options(options), m_host(host), m_display(display), m_traceFiles(traceFiles)
{
    m_sinceFlush.start();
}

void TraceProcessor::flushOutputs()
{
    m_traceFiles.flush();
    m_display.flushDisplay();
    m_sinceFlush.restart();
}

void TraceProcessor::SplitTraceBatch(const QString &text, TraceLocation location, bool commandsAllowed)
{
    Batch batch(*this, location, commandsAllowed);
    batch.add(text);
    batch.finish();
}

void TraceProcessor::countDroppedLine()
{
    m_host.linesDroppedWhileTraceOff(++m_droppedWhileTraceOff);
}

TraceProcessor::Batch::Batch(TraceProcessor &processor, TraceLocation location, bool commandsAllowed, bool dropped)
    : m_processor(processor), m_location(location), m_commandsAllowed(commandsAllowed), m_dropped(dropped)
{
    ++m_processor.m_batchDepth;
}

TraceProcessor::Batch::~Batch()
{
    if (m_ended)
        return;
    --m_processor.m_batchDepth;
}

void TraceProcessor::Batch::add(QStringView text)
{
    const qsizetype size = text.size();
    // NULs are rare: one vectorised look over the piece spares every line of it its own.
    const bool pieceHoldsNul = text.contains(endChar);
    qsizetype p = 0;
    if (m_afterCr && size > 0) {
        m_afterCr = false;
        if (text.front() == QLatin1Char('\n'))
            p = 1;
    }
    while (p < size) {
        const qsizetype cr = text.indexOf(QLatin1Char('\r'), p);
        if (cr < 0) {
            keep(text.sliced(p));
            return;
        }
        if (m_open.isEmpty() && !m_openCut) {
            processLine(text.sliced(p, cr - p), pieceHoldsNul);
        } else {
            keep(text.sliced(p, cr - p));
            const QString line = std::exchange(m_open, {});
            m_openCut = m_openCutHadText = false;
            processLine(line);
        }
        p = cr + 1;
        if (p == size)
            m_afterCr = true;
        else if (text.at(p) == QLatin1Char('\n'))
            ++p;
        if (++m_linesSinceClock >= linesPerClockCheck) {
            m_linesSinceClock = 0;
            if (m_processor.m_sinceFlush.elapsed() >= flushIntervalMs)
                m_processor.flushOutputs();
        }
    }
}

void TraceProcessor::Batch::keep(QStringView part)
{
    if (m_processor.m_options.shorten) {
        // One character beyond the limit is enough to shorten the line the same way.
        const qsizetype room = std::max<qsizetype>(0, lineLengthLimit + 1 - m_open.size());
        if (part.size() > room) {
            const QStringView left = part.sliced(room);
            m_openCut = true;
            m_openCutHadText =
                m_openCutHadText || std::any_of(left.begin(), left.end(), [](QChar c) { return c != endChar; });
            part = part.first(room);
        }
    }
    m_open.append(part);
}

void TraceProcessor::Batch::processLine(QStringView line, bool mayHoldNul)
{
    if (m_dropped) {
        m_processor.m_host.processPendingMessages();
        // Counted as the lines that would have been shown: no empty line that is ignored, no command.
        if (!(line.isEmpty() && m_processor.m_options.ignoreEmptyLines)
            && !(m_commandsAllowed && ZenqContainsConsoleCommand(line)))
            m_processor.countDroppedLine();
        return;
    }
    // Escape stops the flood on the screen, not the record: the trace file still gets every line.
    if (!m_hiding && m_processor.m_options.escape && m_processor.m_host.escapePressed())
        m_hiding = true;
    m_processor.m_host.processPendingMessages();
    // Set after the messages, which are lines of their own and shown whatever this batch hides.
    m_processor.m_lineMayHoldNul = mayHoldNul;
    qint64 *const outerHidden = std::exchange(m_processor.m_hiddenLines, m_hiding ? &m_hidden : nullptr);
    const auto restore = qScopeGuard([&] {
        m_processor.m_hiddenLines = outerHidden;
        m_processor.m_lineMayHoldNul = true;
    });
    if (m_processor.m_options.shorten && line.size() > lineLengthLimit) {
        const QString shortened = m_processor.ShortenTraceLine(line);
        m_processor.processLine(shortened, &shortened, m_location, m_commandsAllowed);
    } else {
        m_processor.processLine(line, nullptr, m_location, m_commandsAllowed);
    }
}

void TraceProcessor::Batch::finish()
{
    // A run of NULs at the end is padding (a file preallocated or cut by a crash), not text. A NUL in
    // front of later text does not end the batch: that would silently drop the readable lines behind it.
    if (!m_openCutHadText) {
        qsizetype end = m_open.size();
        while (end > 0 && m_open.at(end - 1) == endChar)
            --end;
        m_open.truncate(end);
    }
    if (!m_open.isEmpty()) {
        const QString line = std::exchange(m_open, {});
        processLine(line);
    }
    end();
}

void TraceProcessor::Batch::end()
{
    m_ended = true;
    if (m_hidden > 0)
        m_processor.ShowTraceLine(
            QStringLiteral("%1 trace lines not shown (Escape); they are in the trace file").arg(m_hidden));
    --m_processor.m_batchDepth;
    if (m_processor.m_batchDepth == 0)
        m_processor.flushOutputs();
}

void TraceProcessor::ReadBack::add(QStringView text)
{
    const qsizetype size = text.size();
    qsizetype p = 0;
    if (m_afterCr && size > 0) {
        m_afterCr = false;
        if (text.front() == QLatin1Char('\n'))
            p = 1;
    }
    const bool pieceHoldsNul = text.contains(endChar);
    // Each kind of line end is looked for with one vectorised search, repeated only once it is passed: a
    // file without CRs costs one search for them per piece.
    qsizetype cr = text.indexOf(QLatin1Char('\r'), p);
    qsizetype lf = text.indexOf(QLatin1Char('\n'), p);
    while (p < size) {
        if (cr >= 0 && cr < p)
            cr = text.indexOf(QLatin1Char('\r'), p);
        if (lf >= 0 && lf < p)
            lf = text.indexOf(QLatin1Char('\n'), p);
        const qsizetype end = cr < 0 ? lf : lf < 0 ? cr : std::min(cr, lf);
        if (end < 0) {
            m_open.append(text.sliced(p));
            return;
        }
        if (m_open.isEmpty()) {
            show(text.sliced(p, end - p), pieceHoldsNul);
        } else {
            m_open.append(text.sliced(p, end - p));
            show(std::exchange(m_open, {}), true);
        }
        p = end + 1;
        if (text.at(end) == QLatin1Char('\r')) {
            if (p == size)
                m_afterCr = true;
            else if (text.at(p) == QLatin1Char('\n'))
                ++p;
        }
    }
}

void TraceProcessor::ReadBack::finish()
{
    if (!m_open.isEmpty())
        show(std::exchange(m_open, {}), true);
}

void TraceProcessor::ReadBack::show(QStringView line, bool mayHoldNul)
{
    // The host's clock is read every few thousand characters, not for each of millions of short lines.
    m_sinceMessages += line.size() + 64;
    if (m_sinceMessages >= 4096) {
        m_sinceMessages = 0;
        m_processor.m_host.processPendingMessages();
    }
    ++m_lines;
    // No copy: the display keeps its own, and the line is not kept beyond the call.
    const QString text = QString::fromRawData(line.data(), line.size());
    if (TRACEIsSpecialString_(line) < 0 && !(mayHoldNul && line.contains(endChar))) {
        m_processor.m_display.appendTraceLine(text, TraceLineStyle()); // the common line, as ShowTraceLine shows it
        return;
    }
    m_processor.ShowTraceLine(text, false);
}

TraceProcessor::ReadBack::~ReadBack()
{
    if (m_lines > 0 && !m_processor.m_host.isHiddenByUser())
        m_processor.m_display.takeFocus();
}

QString TraceProcessor::ShortenTraceLine(QStringView line) const
{
    if (m_options.shorten && line.size() > lineLengthLimit) {
        QString shortened;
        shortened.reserve(lineLengthLimit + shorteningSuffix.size());
        shortened.append(line.left(lineLengthLimit)).append(shorteningSuffix);
        return shortened;
    }
    return line.toString();
}

void TraceProcessor::ProcessTraceLine(const QString &line, TraceLocation location, bool commandsAllowed)
{
    processLine(line, &line, location, commandsAllowed);
}

void TraceProcessor::processLine(QStringView line, const QString *text, TraceLocation location, bool commandsAllowed)
{
    // The line becomes a string of its own only where one is kept: a batch line that is rewritten is
    // copied once, into its rewritten form.
    const auto owned = [&] { return text ? *text : line.toString(); };
    if (!m_firstLineSeen) {
        m_firstLineSeen = true;
        if (JIsWhiteW(line, 1))
            return;
    }
    if (m_options.ignoreEmptyLines && line.isEmpty())
        return;
    if (commandsAllowed && ZenqContainsConsoleCommand(line)) {
        HandleConsoleCommand(owned());
    } else if (m_options.traceOn) {
        qsizetype start = 0;
        qsizetype length = 0;
        double time = 0;
        if (m_options.elapsedTime && FindTimeStamp(line, start, length, time))
            AppendTraceFileLine(RewriteExecutionTime(line, start, length, time), location);
        else
            AppendTraceFileLine(owned(), location);
    } else {
        countDroppedLine();
    }
    if (m_batchDepth == 0)
        flushOutputs(); // a single line from a message is visible at once
}

bool TraceProcessor::FindTimeStamp(QStringView line, qsizetype &start, qsizetype &length, double &time)
{
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == QLatin1Char(' ') || c == QLatin1Char('.') || isAsciiDigit(c))
            continue;
        if (c != QLatin1Char(':') || i == 0 || !isAsciiDigit(line.at(i - 1)))
            return false;
        if (i >= 2 && isAsciiDigit(line.at(i - 2))) {
            start = i - 2;
            length = 13;
            return ZenqStrToTime(line.mid(start, length), time);
        }
        // A one-digit hour is read with a leading 0.
        start = i - 1;
        length = 12;
        QChar field[13];
        field[0] = QLatin1Char('0');
        const QStringView rest = line.mid(start, length);
        std::copy(rest.begin(), rest.end(), field + 1);
        return ZenqStrToTime(QStringView(field, rest.size() + 1), time);
    }
    return false;
}

const QString &TraceProcessor::RewriteExecutionTime(QStringView line, qsizetype start, qsizetype length, double time)
{
    qint64 elapsed = 0;
    if (m_lastTimeStamp != 0) {
        // The fields are whole milliseconds; the epsilon keeps 0.123 s from becoming 122 ms in binary.
        elapsed = static_cast<qint64>(std::floor(std::fabs(time - m_lastTimeStamp) * 86400000.0 + 1e-6));
    }
    m_lastTimeStamp = time;
    // Lines of a flood mostly come within the same millisecond: the field is formatted once per value.
    if (elapsed != m_elapsedFieldValue || m_elapsedField.isEmpty()) {
        m_elapsedField = JPad(TimeString(elapsed, QString(), QStringLiteral(" ")), elapsedFieldWidth, true);
        m_elapsedFieldValue = elapsed;
    }
    // One buffer serves every line; a display that keeps a line shares it, and the next line then
    // detaches from it.
    // The field's length counts the blank after the time, which a line that ends with the time lacks; the
    // copies below trust these bounds, so a field never reaches beyond the line.
    start = std::clamp<qsizetype>(start, 0, line.size());
    length = std::clamp<qsizetype>(length, 0, line.size() - start);
    const qsizetype tail = line.size() - start - length;
    m_rewritten.resize(start + m_elapsedField.size() + tail);
    QChar *out = m_rewritten.data();
    platform::copyShort(out, line.constData(), start * sizeof(QChar));
    out += start;
    platform::copyShort(out, m_elapsedField.constData(), m_elapsedField.size() * sizeof(QChar));
    out += m_elapsedField.size();
    platform::copyShort(out, line.constData() + start + length, tail * sizeof(QChar));
    return m_rewritten;
}

void TraceProcessor::HandleConsoleCommand(const QString &line)
{
    // The payload of a memory command starts behind the command text and one separator.
    const auto payload = [&line](const QString &command) { return line.mid(command.size() + 1); };
    if (line.contains(wZenqConsoleCommand_NoOfRequests_)) {
        if (m_memoryTable)
            m_memoryTable->FormatRequestStatistics(line);
    } else if (line.contains(wZenqConsoleCommand_RestoreWindow_)) {
        m_restoreRequest = true;
    } else if (line.contains(wZenqConsoleCommand_MemoryConsumptionFree_)) {
        if (m_memoryTable)
            m_memoryTable->RemoveModuleRow(payload(wZenqConsoleCommand_MemoryConsumptionFree_));
    } else if (line.contains(wZenqConsoleCommand_MemoryConsumption_)) {
        if (m_memoryTable)
            m_memoryTable->UpdateModuleRow(payload(wZenqConsoleCommand_MemoryConsumption_));
    }
}

void TraceProcessor::AppendTraceFileLine(const QString &line, TraceLocation location)
{
    m_traceFiles.append(line, location, m_traceFileEncoding);
    if (m_hiddenLines) {
        ++*m_hiddenLines;
    } else {
        m_shownLocation = location;
        ShowTraceLine(line);
    }
}

void TraceProcessor::ShowTraceLine(const QString &line, bool tapped)
{
    const int special = TRACEIsSpecialString_(line);
    TraceLineTap *const tap = tapped ? m_tap : nullptr;
    // Taken at once: a line shown from within the tap (its own report) has none.
    const std::optional<TraceLocation> location = std::exchange(m_shownLocation, std::nullopt);
    if (special < 0 && !(m_lineMayHoldNul && line.contains(endChar))) {
        m_display.appendTraceLine(line, TraceLineStyle()); // the common line: shown as it is, no copy
        if (tap)
            tap->traceLineShown(line, special, location);
        if (!m_host.isHiddenByUser())
            m_display.takeFocus();
        return;
    }
    QString visible = line;
    if (visible.contains(endChar))
        visible.replace(endChar, QLatin1Char('_'));
    if (special >= 0)
        visible = visible.mid(TRACESPECSHOWFROM_[special] - 1);
    const TraceLineStyle style = special < 0
        ? TraceLineStyle()
        : TraceLineStyle { true, TRACESPECCOLORS_[special], TRACESPECSTYLE_[special], special };
    m_display.appendTraceLine(visible, style);
    if (tap)
        tap->traceLineShown(visible, special, location);
    if (!m_host.isHiddenByUser())
        m_display.takeFocus();
}
