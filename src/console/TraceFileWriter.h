#pragma once
// The console's trace files, one per trace location, appended line by line in the encoding of the
// batch the line came from. UI thread; not thread-safe.
//
// The file is not opened and closed for every line: lines are collected and written in blocks, and
// before each block the path is checked, so a trace file deleted or replaced by someone else is
// created again (with its header) and no line goes to a deleted file. A new file is readable by its
// owner only; a link, FIFO, device or hard-linked file in its place is refused, never written through.
// A file that cannot be opened or written (a full disk) is reported once; its lines are kept, up to
// pendingLimit bytes per file, and written as soon as a write succeeds. Lines beyond the limit are
// counted, and the count is reported when writing works again.
#include "framework/ZenqTypes.h"
#include "platform/GuardedFile.h"
#include "platform/PageCacheDropper.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <functional>

class TraceFileWriter
{
public:
    TraceFileWriter() = default;
    ~TraceFileWriter();
    TraceFileWriter(const TraceFileWriter &) = delete;
    TraceFileWriter &operator=(const TraceFileWriter &) = delete;

    static QString traceFileName(TraceLocation location);
    // Where a trace file that cannot be opened or written is reported (once per problem).
    void setProblemReporter(std::function<void(const QString &)> reporter) { m_reportProblem = std::move(reporter); }

    // Queues one line and its line end in the encoding (0 UTF-16LE, 1 UTF-8, other the system code
    // page); writes the queued lines when enough have gathered.
    void append(QStringView line, TraceLocation location, int encoding);
    // Writes every queued line.
    void flush();
    // Writes the queued lines of one location; true when none of them is left unwritten.
    bool writeOut(TraceLocation location);
    // Writes what is queued, then deletes the trace files of locations 1, 0 and -1 (a missing one is
    // no error); the previous run's files stay.
    void deleteTraceFiles();
    // A run begins with empty trace files, but the last run's stay as its evidence: writes what is
    // queued, then renames each trace file to its previous name, replacing the generation before. What
    // cannot be renamed is reported and deleted.
    void startNewRun();

    static constexpr qsizetype pendingLimit = 64 * 1024 * 1024;

private:
    struct Location
    {
        int fd = -1;
        quint64 inode = 0;
        QByteArray pending;
        int firstEncoding = 0; // encoding of the first queued line: decides the header of a new file
        QString reportedProblem;
        bool failing = false;    // the last write failed: only flush() tries again, not every line
        qint64 droppedLines = 0; // beyond pendingLimit while failing
        qint64 dropFrom = 0;     // the file's pages from here on may still be cached
        qint64 droppedUpTo = 0;  // the end of the last range handed to the kernel to drop
    };
    static int indexOf(TraceLocation location) { return location == 1 ? 0 : location == 0 ? 1 : 2; }
    void flushLocation(TraceLocation location);
    void closeLocation(Location &state);
    // Opens the trace file for appending: an existing one only when it is a regular file of this user.
    int openTraceFile(const QString &fileName, platform::GuardedFileInfo &opened, QString &problem);
    void dropWrittenPages(Location &state, qint64 end);
    void reportProblem(Location &state, const QString &problem);

    std::array<Location, 3> m_locations;
    std::function<void(const QString &)> m_reportProblem;
    platform::PageCacheDropper m_cacheDropper;
    static constexpr qsizetype blockBytes = 1024 * 1024;
    static constexpr qint64 dropStepBytes = 8 * 1024 * 1024;
};
