#pragma once
// Takes the trace hand-over files of the three trace locations away as soon as they change: move to
// the working copy and open it under the trace lock, then read, decode and cut it into lines a chunk at
// a time (memory does not grow with the batch), and remove the working copy only once its lines are in
// the trace file. A working copy that is still there (left by a killed
// console, or one that cannot be removed) is processed before the next move: after a kill a line may
// come twice, but none is lost. Owns the three trace-directory watches. UI thread only.
#include "TraceDisplay.h"
#include "TraceOptions.h"
#include "framework/ZenqLocks.h"
#include "framework/ZenqTypes.h"
#include "platform/FileIdentity.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <functional>
#include <memory>
#include <vector>

class MemoryTable;
class TDirectoryWatch;
class TraceProcessor;

class TraceHandOverReader : public QObject
{
    Q_OBJECT
public:
    TraceHandOverReader(const TraceOptions &options, TraceProcessor &processor, TraceProcessorHost &host,
                        const ZenqMutexHandle &traceMutex, QObject *parent = nullptr);
    ~TraceHandOverReader() override;

    void setMemoryTable(MemoryTable *table) { m_memoryTable = table; }

    // Once, when trace reading starts: for locations 1, 0 and -1 take up what is waiting, then watch the
    // location's directory (1 and 0 only when the framework's directory exists) and take up what a writer
    // left meanwhile. Location -1 is current afterwards until a change is reported. A directory that cannot
    // be watched is reported to the host's error display; the other watches keep working. Later calls do
    // nothing: the request is a message anyone may post.
    void StartTraceReading();
    // Processes a working copy that is still there, then takes the hand-over file of one location away
    // and processes its lines. Refused while another
    // take-up is busy; the refused location is taken up again as soon as the busy pass has ended.
    // Only a regular file with one name is taken up (never a link, FIFO or device); console commands in a
    // file of another user are shown as ordinary lines, not executed.
    void ReadTraceHandOver(TraceLocation location);

    // Runs `work` as a take-up of its own, so that the lines it shows stay together: no hand-over file is
    // taken up while it runs (other messages go through), and the locations that changed meanwhile are
    // taken up right after it. Inside a busy take-up it simply runs.
    void runAsTakeUp(const std::function<void()> &work);

    // The loader options (ZenqLoadOption bits) that decode a hand-over batch under the framework's trace
    // format (ZenqTracingFormat).
    static int loaderOptions(int tracingFormat);
    // The directory watched for a location, and whether its watch exists.
    static QString watchedDirectory(TraceLocation location);
    bool isWatching(TraceLocation location) const;
    bool busy() const { return m_busy; }

private:
    // An opened batch: read in chunks from `fd`, or already whole in `bytes` (a hand-over file read in
    // place, which goes while the trace lock is held).
    struct Batch
    {
        Batch() = default;
        Batch(const Batch &) = delete;
        Batch &operator=(const Batch &) = delete;
        ~Batch();
        QString file;
        int fd = -1;
        qint64 size = 0;
        QByteArray bytes;
        bool ownFile = true;
        bool dropped = false; // taken up while "Trace on" is off: its lines are only counted
    };
    // Bytes read and decoded at a time: what a batch holds in memory does not grow with its size.
    static constexpr qsizetype chunkBytes = 1024 * 1024;
    static constexpr qsizetype decodeSliceBytes = 64 * 1024;
    // Processes a working copy still there, unless this run already did, and removes it once its lines
    // are written. False while it stays in the way of the move (the hand-over file is then read in place).
    bool settleWorkingCopy(TraceLocation location);
    // Moves the hand-over file to the working copy and opens it (or, when that is in the way, reads it in
    // place and deletes it), all under the trace lock.
    bool takeUp(TraceLocation location, bool viaWorkingCopy, Batch &batch);
    bool open(const QString &file, TraceLocation location, Batch &batch);
    // Reads, decodes and cuts the batch chunk by chunk; a read error is thrown (the working copy then
    // stays for the next pass), an error of the cutting is shown and ends the batch.
    void process(TraceLocation location, Batch &batch);
    // Reports a refused file once: again only after a take-up of that location succeeded or the reason changed.
    void reportRefused(TraceLocation location, const QString &reason);
    void refreshMemoryPanel();
    void scheduleRefusedTakeUps();

    const TraceOptions &m_options;
    TraceProcessor &m_processor;
    TraceProcessorHost &m_host;
    const ZenqMutexHandle &m_traceMutex; // opened and closed by the owner
    MemoryTable *m_memoryTable = nullptr;
    std::vector<std::pair<TraceLocation, TDirectoryWatch *>> m_watches;
    bool m_busy = false;
    QSet<TraceLocation> m_refused;
    QHash<TraceLocation, QString> m_reportedRefusals;
    QHash<TraceLocation, platform::FileIdentity> m_processedCopies; // working copies done but not removed
    bool m_started = false;
    quint32 m_lastMemoryRefresh = 0;
};
