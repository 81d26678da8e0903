// Trace view under a flood: trace lines of about 100 characters (5% special lines) go through the real
// trace pipeline (TraceProcessor, trace files) into the trace view, the central widget of a shown main
// window, in hand-over batches delivered one after another by zero-timers. Prints lines per second, the
// longest stall of the event loop and the memory per line, then the same for a QPlainTextEdit as the
// baseline. Usage: bench_trace_view [--wrap] [--scale] [--keep N] [LINES [BASELINE_LINES]] (--wrap: the
// view wraps lines; --scale: 10,000,000 lines by default, with the resident memory of the whole process
// against its target and the stricter rate and stall targets of a day-long session; --keep N: the view
// keeps at most N lines). Then the trace view once more with an assistive technology listening (as the
// platform's bridge does per event: the view's accessible interface asked for its text length and the
// event's text read), beside the figures without one. Exits 1 when a target is missed.
#include "console/TraceFileWriter.h"
#include "console/TraceOptions.h"
#include "console/TraceProcessor.h"
#include "console/widgets/TraceView.h"
#include "console/widgets/TraceViewAccessible.h"
#include "framework/ZenqPaths.h"
#include "framework/ZenqTrace.h"
#include "framework/ZenqTraceConstants.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLocale>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <QFile>

#include <cstdio>
#include <functional>
#include <malloc.h>
#include <utility>
#include <vector>

namespace {

// `delivered` grows in steps of this size, so it can overshoot: 1,000,001 requested lines become
// 501 batches and 1,002,000 delivered.
constexpr int batchLines = 2000;
// The batches are built once and cycled, so formatting cost stays out of the measurement. Sequence
// numbers repeat every 32,000 lines.
constexpr int distinctBatches = 16;
// Default targets. The scale targets below replace the rate and stall targets under --scale and
// add a resident-memory limit.
constexpr double targetLinesPerSecond = 200000;
constexpr qint64 targetStallMs = 100;
// The most the view's store may take per byte of UTF-16 text it holds.
constexpr double targetStorageRatio = 2.5;
constexpr double scaleTargetLinesPerSecond = 1000000;
constexpr qint64 scaleTargetStallMs = 50;
constexpr double scaleTargetResidentMiB = 400;

// The console's host as the main window has it: the event loop runs at most every 5 ms.
class BenchHost final : public TraceProcessorHost
{
public:
    // The clock starts at construction, so the first pump happens only after 5 ms.
    BenchHost() { m_sinceEvents.start(); }
    // Pumps the event loop only when 5 ms have passed since the last pump. The direct flood calls
    // it between single lines; calling processEvents every time would dominate the cost.
    void processPendingMessages() override
    {
        if (m_sinceEvents.elapsed() >= 5) {
            QCoreApplication::processEvents();
            m_sinceEvents.restart();
        }
    }
    void showError(const QString &message) override { std::fprintf(stderr, "error: %s\n", qPrintable(message)); }

private:
    QElapsedTimer m_sinceEvents;
};

// The baseline: every line a paragraph of a QPlainTextEdit, special lines formatted afterwards.
class PlainTextDisplay final : public TraceDisplaySink
{
public:
    // Holds a reference, so the edit must outlive this display.
    explicit PlainTextDisplay(QPlainTextEdit &edit) : m_edit(edit) {}
    void appendTraceLine(const QString &text, const TraceLineStyle &style) override
    {
        m_edit.appendPlainText(text);
        // UTF-16 units appended, later doubled into bytes for the baseline's memory ratio.
        textUnits += text.size();
        if (!style.special)
            return;
        // After appendPlainText the new line is the last block. Selecting the whole block and
        // merging the format applies the colour and the bold, underline and strike-out bits from
        // the style.
        QTextCursor cursor(m_edit.document()->lastBlock());
        cursor.select(QTextCursor::BlockUnderCursor);
        QTextCharFormat format;
        format.setForeground(QColor::fromRgb(QRgb(style.color)));
        format.setFontWeight(style.fontStyle & ZenqStyleBold ? QFont::Bold : QFont::Normal);
        format.setFontUnderline(style.fontStyle & ZenqStyleUnderline);
        format.setFontStrikeOut(style.fontStyle & ZenqStyleStrikeOut);
        cursor.mergeCharFormat(format);
    }
    qint64 textUnits = 0;

private:
    QPlainTextEdit &m_edit;
};

// What the platform's bridge does with each event of the trace view: the interface of its object, the
// text length it reports, and the event's own text.
struct HeardEvents
{
    // All text-related events heard in the run.
    qint64 events = 0;
    // Only insert, remove and update events from an object with a text interface.
    qint64 textEvents = 0;
    qint64 characters = 0;
    // The last text length reported. Asking for it is part of the per-event cost being measured.
    qint64 lastLength = 0;
};
// Global, because the receiver is a plain function pointer and cannot capture state.
HeardEvents heardEvents;

// Counts every event. Events without a text interface, and event types other than text insert,
// remove or update, stop before the length query.
void bridgeLike(QAccessibleEvent *event)
{
    ++heardEvents.events;
    QAccessibleInterface *accessible = event->accessibleInterface();
    QAccessibleTextInterface *text = accessible ? accessible->textInterface() : nullptr;
    if (!text)
        return;
    switch (event->type()) {
    case QAccessible::TextInserted:
        // The cast matches the event type checked in each case.
        heardEvents.characters += static_cast<QAccessibleTextInsertEvent *>(event)->textInserted().size();
        break;
    case QAccessible::TextRemoved:
        heardEvents.characters += static_cast<QAccessibleTextRemoveEvent *>(event)->textRemoved().size();
        break;
    case QAccessible::TextUpdated:
        heardEvents.characters += static_cast<QAccessibleTextUpdateEvent *>(event)->textInserted().size();
        break;
    default:
        return;
    }
    ++heardEvents.textEvents;
    heardEvents.lastLength = text->characterCount();
}

// A "VmRSS"-style field of /proc/self/status in MiB (0 when unreadable).
double processMemoryMiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(prefix))
            return double(line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong()) / 1024;
    return 0;
}

qint64 heapInUse()
{
    // Bytes in use: ordinary allocated blocks plus blocks obtained with mmap, according to glibc's
    // mallinfo2.
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
}

// Hand-over batches as the framework writes them: date, time, module and process id, CR LF endings.
QStringList makeBatches()
{
    ZenqTraceSettingsSnapshot settings;
    settings.date = true;
    settings.time = true;
    settings.moduleName = true;
    settings.processId = true;
    settings.moduleField = QStringLiteral("ZenqSOAPServer ");
    settings.processIdField = QStringLiteral("(48213) ");
    // The words include non-ASCII letters, so the lines are not pure ASCII.
    const QString words = QStringLiteral("request handled for customer account ledger ÄÖÜ entry posted ok ");
    QStringList batches;
    qint64 sequence = 0;
    for (int b = 0; b < distinctBatches; ++b) {
        QString batch;
        for (int i = 0; i < batchLines; ++i, ++sequence) {
            QString text = QStringLiteral("W%1 %2 ").arg(sequence % 4).arg(sequence);
            // Takes 100 - 39 - text.size() characters of `words`, starting at sequence % 17. For
            // sequence 5, "W1 5 " is 5 characters, so up to 56 are taken, and mid stops at the end
            // of `words`.
            text += QStringView(words).mid(sequence % 17, 100 - 39 - text.size());
            // One line in twenty (sequence % 20 == 7) starts with a special marker, cycled through
            // the markers: this is the 5% of special lines.
            if (sequence % 20 == 7)
                text.prepend(ZenqTraceSpecialMarkers[size_t(sequence / 20 % ZenqTraceSpecialMarkers.size())]);
            batch += ZenqFormatTraceLine(text, 0, settings);
            batch += QLatin1String("\r\n");
        }
        batches << batch;
    }
    return batches;
}

struct Figures
{
    qint64 lines = 0;
    double seconds = 0;
    qint64 longestStallMs = 0;
    qint64 heapGrowth = 0;
};

// The lines and styles a batch becomes on the display, to measure the display without the pipeline.
using DisplayBatch = std::vector<std::pair<QString, TraceLineStyle>>;
// Captures exactly what the processor hands the display, so the scale run can replay it without
// the pipeline.
class RecordingDisplay final : public TraceDisplaySink
{
public:
    void appendTraceLine(const QString &text, const TraceLineStyle &style) override { batch.emplace_back(text, style); }
    DisplayBatch batch;
};

// Delivers `lines` lines in batches through a TraceProcessor into `display` and measures the flood.
// With `direct`, the display takes those lines itself, with the host's event pumping between lines.
Figures flood(TraceDisplaySink &display, qint64 lines, const QStringList &batches,
              const std::vector<DisplayBatch> *direct = nullptr)
{
    // Each flood gets a fresh processor, host and trace files, so earlier runs leave no state
    // behind.
    TraceOptions options;
    BenchHost host;
    TraceFileWriter traceFiles;
    TraceProcessor processor(options, host, display, traceFiles);

    Figures figures;
    QElapsedTimer clock;
    qint64 lastTick = 0;
    QTimer ticker;
    ticker.setInterval(10);
    // A 10 ms timer. The longest gap between its ticks, measured from clock start, is the longest
    // event-loop stall.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        figures.longestStallMs = std::max(figures.longestStallMs, now - lastTick);
        lastTick = now;
    });

    QEventLoop loop;
    qint64 delivered = 0;
    int next = 0;
    // Hands over one batch, then schedules the next through a zero timer, so paints and the ticker
    // run between batches. The lambda refers to itself through its by-reference capture of
    // `deliver`.
    std::function<void()> deliver = [&] {
        if (direct) {
            // Cycles through the recorded batches and pumps the host before each line, as the
            // pipeline would.
            for (const auto &[text, style] : direct->at(size_t(next++) % direct->size())) {
                host.processPendingMessages();
                display.appendTraceLine(text, style);
            }
        } else {
            processor.SplitTraceBatch(batches.at(next++ % batches.size()), TraceLocationApplications);
        }
        delivered += batchLines;
        if (delivered < lines)
            QTimer::singleShot(0, deliver);
        else
            loop.quit();
    };

    // Heap use is read before the clock starts, so the growth covers only this flood.
    const qint64 heapBefore = heapInUse();
    clock.start();
    ticker.start();
    QTimer::singleShot(0, deliver);
    loop.exec();
    // The final flush and paint fall inside the timed span.
    display.flushDisplay();
    QCoreApplication::processEvents(); // the last paint
    figures.seconds = double(clock.nsecsElapsed()) / 1e9;
    ticker.stop();
    // The gap after the last tick counts too, so a stall at the very end is not missed.
    figures.longestStallMs = std::max(figures.longestStallMs, clock.elapsed() - lastTick);
    figures.heapGrowth = heapInUse() - heapBefore;
    figures.lines = delivered;
    return figures;
}

void showAndWait(QWidget &window)
{
    window.resize(800, 600);
    window.show();
    // Waits up to about one second (200 × 5 ms) for exposure, so paints during the flood are real.
    for (int i = 0; i < 200 && !(window.windowHandle() && window.windowHandle()->isExposed()); ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    QCoreApplication::processEvents();
}

// A trace view as the central widget of a shown main window.
TraceView *showTraceView(QMainWindow &window, bool wrap, qsizetype keep)
{
    // setCentralWidget hands the view to the window, which deletes it. The returned pointer is
    // valid only while `window` lives.
    auto *view = new TraceView;
    view->setWordWrap(wrap);
    view->setMaxLines(keep);
    window.setCentralWidget(view);
    showAndWait(window);
    return view;
}

QString number(double value, int decimals = 0)
{
    return QLocale(QLocale::English).toString(value, 'f', decimals);
}

// Heap figures need glibc's own allocator; under a sanitizer they read 0.
QString heapFigure(qint64 growth, double divisor, int decimals)
{
    // Zero or negative growth prints n/a rather than a misleading ratio.
    return growth > 0 ? number(double(growth) / divisor, decimals) : QStringLiteral("n/a");
}

// An empty target prints no verdict, and callers pass true there, so those rows never fail the
// run.
bool report(const char *label, const QString &value, const QString &target, bool met)
{
    std::printf("  %-30s %-22s %s %s\n", label, qPrintable(value), qPrintable(target),
                target.isEmpty() ? ""
                    : met        ? "ok"
                                 : "MISSED");
    return met;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir root;
    qputenv("ZENQ_ROOT", root.path().toLocal8Bit());
    QApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    // The flags are removed wherever they appear, so the remaining arguments are positional.
    const bool wrap = arguments.removeAll(QStringLiteral("--wrap")) > 0;
    const bool scale = arguments.removeAll(QStringLiteral("--scale")) > 0;
    qsizetype keep = 0;
    // Both --keep and its value are removed. A --keep without a following value is left in the
    // list.
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--keep")); at >= 0 && at + 1 < arguments.size()) {
        keep = arguments.at(at + 1).toLongLong();
        arguments.remove(at, 2);
    }
    // LINES defaults to 1,000,000, or 10,000,000 under --scale.
    const qint64 lines = !arguments.empty() ? arguments.at(0).toLongLong() : scale ? 10000000 : 1000000;
    const qint64 baselineLines = arguments.size() > 1 ? arguments.at(1).toLongLong() : 100000;
    QDir().mkpath(ZenqGetTraceDir(true));
    QDir().mkpath(ZenqGetTraceDir(false));
    const QStringList batches = makeBatches();
    bool met = true;
    double viewRate = 0;
    double viewHeapRatio = 0;
    double viewStall = 0;

    {
        QMainWindow window;
        TraceView *view = showTraceView(window, wrap, keep);
        std::printf("== trace view%s%s: %s lines of about 100 characters, 5%% special, batches of %d lines\n",
                    wrap ? " (word wrap)" : "",
                    keep > 0 ? qPrintable(QStringLiteral(" keeping at most %1 lines").arg(number(double(keep)))) : "",
                    qPrintable(number(double(lines))), batchLines);
        const double residentBefore = processMemoryMiB("VmRSS");
        const Figures f = flood(*view, lines, batches);
        const double resident = processMemoryMiB("VmRSS");
        const double peak = processMemoryMiB("VmHWM");
        // With a limit, the view holds at most `keep` lines, so the rate uses the delivered count
        // instead of the lines shown.
        const double rate = double(keep > 0 ? f.lines : view->lineCount()) / f.seconds;
        met &= report("lines/s into the display", number(rate),
                      QStringLiteral(">= %1").arg(number(scale ? scaleTargetLinesPerSecond : targetLinesPerSecond)),
                      rate >= (scale ? scaleTargetLinesPerSecond : targetLinesPerSecond));
        const qint64 stallTarget = scale ? scaleTargetStallMs : targetStallMs;
        met &= report("longest event-loop stall", QStringLiteral("%1 ms").arg(f.longestStallMs),
                      QStringLiteral("<= %1 ms").arg(stallTarget), f.longestStallMs <= stallTarget);
        if (scale) {
            met &= report("resident memory (VmRSS)", QStringLiteral("%1 MiB").arg(number(resident)),
                          QStringLiteral("< %1 MiB").arg(number(scaleTargetResidentMiB)),
                          resident < scaleTargetResidentMiB);
            met &=
                report("peak resident (VmHWM)", QStringLiteral("%1 MiB").arg(number(peak)),
                       QStringLiteral("< %1 MiB").arg(number(scaleTargetResidentMiB)), peak < scaleTargetResidentMiB);
            report("resident before the flood", QStringLiteral("%1 MiB").arg(number(residentBefore)), {}, true);
        }
        // The sum of line lengths in UTF-16 units; two bytes each.
        qint64 textUnits = 0;
        for (qsizetype i = 0; i < view->lineCount(); ++i)
            textUnits += view->lineLength(i);
        const double textBytes = double(textUnits) * 2;
        // For example, 1,000,000 lines of 100 units make 200,000,000 bytes of text. A
        // 400,000,000-byte store gives 2.0, within the 2.5 target.
        const double storageRatio = double(view->storageBytes()) / textBytes;
        report("store bytes per line", number(double(view->storageBytes()) / double(view->lineCount()), 1), {}, true);
        met &= report("store / UTF-16 text", number(storageRatio, 3),
                      QStringLiteral("<= %1").arg(number(targetStorageRatio, 1)), storageRatio <= targetStorageRatio);
        report("heap growth per line", heapFigure(f.heapGrowth, double(view->lineCount()), 1), {}, true);
        report("heap growth / UTF-16 text", heapFigure(f.heapGrowth, textBytes, 3), {}, true);
        // Kept for the comparisons with the accessibility run and the baseline.
        viewRate = double(keep > 0 ? f.lines : view->lineCount()) / f.seconds;
        viewHeapRatio = double(f.heapGrowth) / textBytes;
        viewStall = double(f.longestStallMs);
        if (view->lineCount() != lines)
            std::printf("  (%lld lines shown of %lld sent)\n", static_cast<long long>(view->lineCount()),
                        static_cast<long long>(lines));
    }
    {
        QMainWindow window;
        TraceView *view = showTraceView(window, wrap, keep);
        // The previous receiver is returned and restored after the flood, so bridgeLike hears only
        // this run.
        const TraceViewAccessible::EventReceiver before = TraceViewAccessible::setEventReceiver(bridgeLike);
        // Accessibility is switched on only for this flood.
        QAccessible::setActive(true);
        std::printf("== trace view with an assistive technology listening: the same %s lines\n",
                    qPrintable(number(double(lines))));
        const Figures f = flood(*view, lines, batches);
        QAccessible::setActive(false);
        TraceViewAccessible::setEventReceiver(before);
        const double rate = double(keep > 0 ? f.lines : view->lineCount()) / f.seconds;
        const double rateTarget = scale ? scaleTargetLinesPerSecond : targetLinesPerSecond;
        met &= report("lines/s into the display", number(rate), QStringLiteral(">= %1").arg(number(rateTarget)),
                      rate >= rateTarget);
        const qint64 stallTarget = scale ? scaleTargetStallMs : targetStallMs;
        met &= report("longest event-loop stall", QStringLiteral("%1 ms").arg(f.longestStallMs),
                      QStringLiteral("<= %1 ms").arg(stallTarget), f.longestStallMs <= stallTarget);
        report("text events", number(double(heardEvents.textEvents)), {}, true);
        report("characters the events carried", number(double(heardEvents.characters)), {}, true);
        // The max with 1 avoids a division by zero when no text event arrived.
        report("lines per text event", number(double(f.lines) / double(std::max<qint64>(1, heardEvents.textEvents)), 0),
               {}, true);
        qint64 textUnits = 0;
        for (qsizetype i = 0; i < view->lineCount(); ++i)
            textUnits += view->lineLength(i);
        report("heap growth / UTF-16 text", heapFigure(f.heapGrowth, double(textUnits) * 2, 3), {}, true);
        std::printf("== assistive technology listening against none\n");
        report("lines/s", QStringLiteral("%1 x").arg(number(rate / viewRate, 2)), {}, true);
        // The max with 1.0 avoids a division by zero when the first run had no stall.
        report("longest stall",
               QStringLiteral("%1 x").arg(number(double(f.longestStallMs) / std::max(1.0, viewStall), 2)), {}, true);
    }
    if (scale) {
        // Records the display batches once, so the next flood times the view without the processor
        // and trace files.
        std::vector<DisplayBatch> direct;
        {
            RecordingDisplay recorder;
            TraceOptions options;
            BenchHost host;
            TraceFileWriter traceFiles;
            TraceProcessor processor(options, host, recorder, traceFiles);
            for (const QString &batch : batches) {
                processor.SplitTraceBatch(batch, TraceLocationApplications);
                // exchange moves the recorded lines out and leaves the recorder empty for the next
                // batch.
                direct.push_back(std::exchange(recorder.batch, {}));
            }
        }
        QMainWindow window;
        TraceView *view = showTraceView(window, wrap, keep);
        std::printf("== trace view alone: the same %s lines handed to the view without the pipeline and trace files\n",
                    qPrintable(number(double(lines))));
        // The list of batches is passed too, but with `direct` given, flood replays the recorded
        // lines instead.
        const Figures f = flood(*view, lines, batches, &direct);
        const double rate = double(keep > 0 ? f.lines : view->lineCount()) / f.seconds;
        met &=
            report("lines/s into the display", number(rate),
                   QStringLiteral(">= %1").arg(number(scaleTargetLinesPerSecond)), rate >= scaleTargetLinesPerSecond);
        met &= report("longest event-loop stall", QStringLiteral("%1 ms").arg(f.longestStallMs),
                      QStringLiteral("<= %1 ms").arg(scaleTargetStallMs), f.longestStallMs <= scaleTargetStallMs);
        const double resident = processMemoryMiB("VmRSS");
        met &=
            report("resident memory (VmRSS)", QStringLiteral("%1 MiB").arg(number(resident)),
                   QStringLiteral("< %1 MiB").arg(number(scaleTargetResidentMiB)), resident < scaleTargetResidentMiB);
        const double peak = processMemoryMiB("VmHWM");
        met &= report("peak resident (VmHWM)", QStringLiteral("%1 MiB").arg(number(peak)),
                      QStringLiteral("< %1 MiB").arg(number(scaleTargetResidentMiB)), peak < scaleTargetResidentMiB);
    }
    {
        QMainWindow window;
        auto *edit = new QPlainTextEdit;
        edit->setReadOnly(true);
        // A fixed font for the baseline edit.
        edit->setFont(QFont(QStringLiteral("Courier New"), 8));
        window.setCentralWidget(edit);
        showAndWait(window);
        PlainTextDisplay display(*edit);
        std::printf("== baseline: QPlainTextEdit, %s lines through the same pipeline\n",
                    qPrintable(number(double(baselineLines))));
        // The baseline floods fewer lines (100,000 by default).
        const Figures f = flood(display, baselineLines, batches);
        const double textBytes = double(display.textUnits) * 2;
        report("lines/s into the display", number(double(f.lines) / f.seconds), {}, true);
        report("longest event-loop stall", QStringLiteral("%1 ms").arg(f.longestStallMs), {}, true);
        report("heap growth per line", heapFigure(f.heapGrowth, double(f.lines), 1), {}, true);
        report("heap growth / UTF-16 text", heapFigure(f.heapGrowth, textBytes, 3), {}, true);
        std::printf("== trace view against the baseline\n");
        // The trace view's rate over the baseline's, such as 10.0 x.
        report("lines/s", QStringLiteral("%1 x").arg(number(viewRate / (double(f.lines) / f.seconds), 1)), {}, true);
        // Printed only when both heap figures are positive.
        if (viewHeapRatio > 0 && f.heapGrowth > 0)
            report("memory per character",
                   QStringLiteral("%1 x less").arg(number(double(f.heapGrowth) / textBytes / viewHeapRatio, 1)), {},
                   true);
    }
    return met ? 0 : 1;
}
