#pragma once
// Turns trace text into trace lines: cuts batches, shortens, filters, routes console commands, rewrites
// the time of day as elapsed time, and hands each line to the trace file and the display with its
// special colour and style. Owned by the main window (or the headless host); UI thread only.
#include "TraceDisplay.h"
#include "TraceOptions.h"
#include "framework/ZenqTypes.h"

#include <QElapsedTimer>
#include <QString>

class MemoryTable;
class TraceFileWriter;

class TraceProcessor
{
public:
    static constexpr qsizetype lineLengthLimit = 1024;
    static constexpr int elapsedFieldWidth = 13;

    TraceProcessor(const TraceOptions &options, TraceProcessorHost &host, TraceDisplaySink &display,
                   TraceFileWriter &traceFiles);
    TraceProcessor(const TraceProcessor &) = delete;
    TraceProcessor &operator=(const TraceProcessor &) = delete;

    // The table that console commands about memory and request statistics go to (may stay unset).
    void setMemoryTable(MemoryTable *table) { m_memoryTable = table; }
    // Where shown lines go besides the display (may stay unset).
    void setLineTap(TraceLineTap *tap) { m_tap = tap; }

    // Cuts a decoded batch at CR (CR LF, CR) into lines and processes each, shortened when so set.
    // After Escape (the Escape option on) the rest of the batch still goes to the trace file, but is
    // not shown; one line then says how many were not. Lines that arrive by message meanwhile are
    // not the batch's and are shown between its lines. Lets the host's messages through
    // before every line; a trailing run of NUL characters (padding) ends the batch. Without
    // `commandsAllowed` (a batch another user wrote) console commands are shown as ordinary lines.
    void SplitTraceBatch(const QString &text, TraceLocation location, bool commandsAllowed = true);

    // One batch whose text arrives in pieces, cut into exactly the lines SplitTraceBatch makes of the
    // whole text: a line that a piece leaves open waits for the next one (a CR at the end of a piece
    // waits for a LF), and finish() takes the last line without its NUL padding. While the Shorten
    // option is on, a waiting line keeps no more than its shortened form needs.
    // A batch taken up while "Trace on" is off (`dropped`) is read only to count its lines as dropped:
    // none is written, shown or run as a console command.
    class Batch
    {
    public:
        Batch(TraceProcessor &processor, TraceLocation location, bool commandsAllowed = true, bool dropped = false);
        // A batch that is not finished (an error stopped it) ends without its last line.
        ~Batch();
        Batch(const Batch &) = delete;
        Batch &operator=(const Batch &) = delete;

        void add(QStringView text);
        void finish();

    private:
        void keep(QStringView part);
        void processLine(QStringView line, bool mayHoldNul = true);
        void end();

        TraceProcessor &m_processor;
        TraceLocation m_location;
        bool m_commandsAllowed;
        bool m_dropped;
        QString m_open;                // the line not yet ended by a CR
        bool m_openCut = false;        // characters beyond the shortened form were left out of it
        bool m_openCutHadText = false; // ... and not all of them were NULs
        bool m_afterCr = false;        // the last piece ended with a CR: a LF in front of the next belongs to it
        bool m_ended = false;
        int m_linesSinceClock = 0;
        bool m_hiding = false; // Escape was pressed during this batch
        qint64 m_hidden = 0;
    };
    // The text of a file read back for display ("Open tracefile..."), arriving in pieces: cut into the lines
    // that splitting the whole text at CR LF, CR or LF gives (a last empty line dropped), each shown as it
    // is (as ShowTraceLine shows it, without the tap) once it is complete. Lets the host's messages through
    // every few thousand characters. The display takes the focus once, when the reading ends, not for
    // each of millions of lines.
    class ReadBack
    {
    public:
        explicit ReadBack(TraceProcessor &processor) : m_processor(processor) {}
        ~ReadBack();
        ReadBack(const ReadBack &) = delete;
        ReadBack &operator=(const ReadBack &) = delete;

        void add(QStringView text);
        // The text ended: a line without a line end is the last one.
        void finish();
        qint64 lines() const { return m_lines; }

    private:
        void show(QStringView line, bool mayHoldNul);

        TraceProcessor &m_processor;
        QString m_open;         // a line that a piece left without its end
        bool m_afterCr = false; // the last piece ended with a CR: a LF in front of the next belongs to it
        qint64 m_lines = 0;
        qsizetype m_sinceMessages = 0; // characters shown since the host's messages went through
    };
    // The first 1024 characters and "..." for a longer line when the Shorten option is on.
    QString ShortenTraceLine(QStringView line) const;
    // The single entry point for one line: first-line rule, empty lines, console commands, Trace on,
    // elapsed-time rewrite, then the trace file and the display.
    void ProcessTraceLine(const QString &line, TraceLocation location, bool commandsAllowed = true);
    // The time-of-day field at the start of a line: its 0-based start, its length (13, or 12 for a
    // one-digit hour) and the parsed time (fraction of a day).
    static bool FindTimeStamp(QStringView line, qsizetype &start, qsizetype &length, double &time);
    // The line with the field replaced by the time elapsed since the previous rewritten line, padded to
    // 13; a field reaching beyond the line ends with it. Valid until the next call.
    const QString &RewriteExecutionTime(QStringView line, qsizetype start, qsizetype length, double time);
    // Runs a line that contains "xC:"; a line that names no known command is dropped.
    void HandleConsoleCommand(const QString &line);
    // Writes the line to the trace file of its location, then shows it.
    void AppendTraceFileLine(const QString &line, TraceLocation location);
    // Styles the line by its special marker and appends it to the display; `tapped`: the line tap gets it
    // too (not so for lines read back from a file).
    void ShowTraceLine(const QString &line, bool tapped = true);

    TraceFileWriter &traceFiles() { return m_traceFiles; }

    // Lines dropped because "Trace on" was off (at step 3.4, or in a batch taken up meanwhile) since the
    // last reset; the host hears of each.
    qint64 droppedWhileTraceOff() const { return m_droppedWhileTraceOff; }
    void resetDroppedWhileTraceOff() { m_droppedWhileTraceOff = 0; }

    // The location of the latest take-up request; lines that arrive by message get it.
    TraceLocation currentLocation() const { return m_currentLocation; }
    void setCurrentLocation(TraceLocation location) { m_currentLocation = location; }
    // Encoding of the last hand-over file read; the trace files are written in it.
    int traceFileEncoding() const { return m_traceFileEncoding; }
    void setTraceFileEncoding(int encoding) { m_traceFileEncoding = encoding; }
    // Set by the restore command, cleared by the take-up pass that acts on it.
    bool restoreRequest() const { return m_restoreRequest; }
    void clearRestoreRequest() { m_restoreRequest = false; }

private:
    void flushOutputs();
    void countDroppedLine();
    // ProcessTraceLine of a line that is a string already (`text`) or only a view into a batch.
    void processLine(QStringView line, const QString *text, TraceLocation location, bool commandsAllowed);

    const TraceOptions &m_options;
    TraceProcessorHost &m_host;
    TraceDisplaySink &m_display;
    TraceFileWriter &m_traceFiles;
    MemoryTable *m_memoryTable = nullptr;
    TraceLineTap *m_tap = nullptr;
    std::optional<TraceLocation> m_shownLocation; // of the line AppendTraceFileLine shows

    bool m_firstLineSeen = false;
    double m_lastTimeStamp = 0; // 0: none yet
    qint64 m_elapsedFieldValue = 0;
    QString m_elapsedField; // the padded field of m_elapsedFieldValue
    QString m_rewritten;    // the last line with its elapsed-time field
    TraceLocation m_currentLocation = TraceLocationApplications;
    int m_traceFileEncoding = 0;
    bool m_restoreRequest = false;
    qint64 m_droppedWhileTraceOff = 0;
    int m_batchDepth = 0;
    // Set while a line of a batch after Escape is handled: it is written, counted here and not shown.
    qint64 *m_hiddenLines = nullptr;
    bool m_lineMayHoldNul = true; // false while a batch line from a piece without NULs is handled
    QElapsedTimer m_sinceFlush;
};
