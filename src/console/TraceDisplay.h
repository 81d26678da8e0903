#pragma once
// What the trace logic needs of the trace display and of the program that hosts it. The main window and
// the headless host implement both; everything is called on the user-interface thread.
#include "framework/ZenqTypes.h"

#include <QString>

#include <optional>

// Colour (0xRRGGBB) and font style (ZenqTraceFontStyle bits) of a special line, and which marker made it.
struct TraceLineStyle
{
    bool special = false; // false: the display's current colour and style
    quint32 color = 0;
    int fontStyle = 0;
    int kind = -1; // index into ZenqTraceSpecialMarkers; -1: not from a marker
};

class TraceDisplaySink
{
public:
    virtual ~TraceDisplaySink() = default;
    // Appends one line as a new paragraph at the end of the display.
    virtual void appendTraceLine(const QString &text, const TraceLineStyle &style) = 0;
    // The display takes the keyboard focus (after each shown line, unless the window is hidden).
    virtual void takeFocus() {}
    // Lines appended so far become visible (for hosts that buffer their output).
    virtual void flushDisplay() {}
};

// Receives every shown line beside the display (the syslog forwarder): the text as shown, the index of
// its special marker (-1: an ordinary line) and the trace location it came from (none for the console's
// own lines). Must return at once.
class TraceLineTap
{
public:
    virtual ~TraceLineTap() = default;
    virtual void traceLineShown(const QString &text, int special, std::optional<TraceLocation> location) = 0;
};

class TraceProcessorHost
{
public:
    virtual ~TraceProcessorHost() = default;
    // Lets pending window messages through; called before every batch line, so it must be cheap and
    // may do real work only every few milliseconds. May re-enter the trace logic.
    virtual void processPendingMessages() = 0;
    // Arms the Escape check for a batch, and whether Escape was pressed since. Disarmed when the batch
    // is done, so a later Escape belongs to nothing.
    virtual void armEscapeCheck() {}
    virtual void disarmEscapeCheck() {}
    virtual bool escapePressed() { return false; }
    // True while the user has hidden the window with "Toggle visibility".
    virtual bool isHiddenByUser() const { return false; }
    // Restores the application from the minimised state (the restore request of a trace command).
    virtual void restoreFromMinimised() {}
    // Shows an error in the application-wide error display.
    virtual void showError(const QString &message) = 0;
    // A problem of the trace intake itself (a refused hand-over or trace file): an error line in the
    // window's display, standard error without a window. Reported once per problem, so it must not block.
    virtual void showTraceProblem(const QString &message) { showError(message); }
    // The memory table changed (redraw the panel).
    virtual void memoryTableChanged() {}
    // Lines were dropped because "Trace on" is off: `count` since it was last reset. Called per dropped
    // line, so it must be cheap.
    virtual void linesDroppedWhileTraceOff(qint64 count) { Q_UNUSED(count) }
};
