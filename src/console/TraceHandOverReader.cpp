#include "TraceHandOverReader.h"

#include "DirectoryWatch.h"
#include "LoggingCategories.h"
#include "MemoryTable.h"
#include "TraceBatchDecoder.h"
#include "TraceFileWriter.h"
#include "TraceProcessor.h"
#include "framework/ZenqClock.h"
#include "framework/ZenqConfig.h"
#include "framework/ZenqFiles.h"
#include "framework/ZenqPaths.h"
#include "framework/ZenqTextEncoding.h"
#include "platform/CrashPoint.h"
#include "platform/GuardedFile.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTimer>

#include <exception>

namespace {

constexpr quint32 memoryRefreshIntervalMs = 1000;

} // namespace

int TraceHandOverReader::loaderOptions(int tracingFormat)
{
    // UTF-16 files may come without a mark (format 0), UTF-8 ones too (format 2); otherwise only a mark
    // tells anything but the system code page.
    switch (tracingFormat) {
    case 0:
        return ZenqLoadHonourBom | ZenqLoadGuessUtf16;
    case 2:
        return ZenqLoadHonourBom | ZenqLoadDefaultUtf8;
    default:
        return ZenqLoadHonourBom;
    }
}

TraceHandOverReader::TraceHandOverReader(const TraceOptions &options, TraceProcessor &processor,
                                         TraceProcessorHost &host, const ZenqMutexHandle &traceMutex, QObject *parent)
    : QObject(parent), m_options(options), m_processor(processor), m_host(host), m_traceMutex(traceMutex)
{}

TraceHandOverReader::~TraceHandOverReader() = default;

TraceHandOverReader::Batch::~Batch()
{
    platform::closeGuardedFile(fd);
}

QString TraceHandOverReader::watchedDirectory(TraceLocation location)
{
    if (location < 0)
        return ZenqGetSystemDriveDir();
    return ZenqGetTraceDir(location == TraceLocationFramework);
}

bool TraceHandOverReader::isWatching(TraceLocation location) const
{
    for (const auto &[watched, watch] : m_watches)
        if (watched == location)
            return watch->active();
    return false;
}

void TraceHandOverReader::StartTraceReading()
{
    if (m_started)
        return;
    m_started = true;
    for (TraceLocation location : { TraceLocationFramework, TraceLocationApplications, TraceLocationSystemDrive }) {
        // Taken up before the watch looks: the console's own moves and trace-file writes are no change
        // from that location, and must not make it current once start has left -1 current.
        ReadTraceHandOver(location);
        const QString directory = watchedDirectory(location);
        if (location >= 0 && !JDirExists(directory))
            continue;
        auto *watch = new TDirectoryWatch(this);
        m_watches.emplace_back(location, watch);
        watch->setOnChange([this, location](TDirectoryWatch *) { ReadTraceHandOver(location); });
        try {
            watch->setDirectory(directory);
            watch->setWatchSubDirs(false);
            watch->setActive(true);
        } catch (const std::exception &error) {
            m_host.showError(QString::fromUtf8(error.what()));
            continue;
        }
        // A writer that came while the take-up ran was seen by no watch: its file would wait for the
        // next change. Its take-up is reported, as the writer's change would have been.
        const QFileInfo handOver(ZenqHandOverFileName(location));
        if (handOver.exists() || handOver.isSymLink())
            ReadTraceHandOver(location);
    }
}

void TraceHandOverReader::ReadTraceHandOver(TraceLocation location)
{
    m_processor.setCurrentLocation(location);
    if (m_busy) {
        qCDebug(lcHandOver, "location %d: a batch is being taken up; this one follows it", int(location));
        m_refused.insert(location);
        return;
    }
    m_busy = true;
    if (m_memoryTable)
        m_memoryTable->clearMarkerResetFlag();

    if (m_processor.restoreRequest()) {
        m_host.restoreFromMinimised();
        m_processor.clearRestoreRequest();
        m_refused.insert(location); // the file waits for the next pass, which follows at once
    } else {
        try {
            const bool viaWorkingCopy = settleWorkingCopy(location);
            Batch batch;
            if (takeUp(location, viaWorkingCopy, batch)) {
                qCDebug(lcHandOver, "location %d: %lld bytes taken up from %s%s", int(location),
                        static_cast<long long>(batch.size), qPrintable(batch.file),
                        batch.dropped ? " (trace off: dropped)" : "");
                process(location, batch);
                if (viaWorkingCopy) {
                    m_processedCopies.insert(location, platform::fileIdentity(ZenqTraceWorkingCopyName(location)));
                    settleWorkingCopy(location);
                }
            }
        } catch (const std::exception &error) {
            m_host.showError(QString::fromUtf8(error.what()));
        }
    }
    m_host.disarmEscapeCheck();

    refreshMemoryPanel();
    m_busy = false;
    scheduleRefusedTakeUps();
}

void TraceHandOverReader::runAsTakeUp(const std::function<void()> &work)
{
    if (m_busy) {
        work();
        return;
    }
    m_busy = true;
    const auto done = qScopeGuard([this] {
        m_busy = false;
        scheduleRefusedTakeUps();
    });
    work();
}

bool TraceHandOverReader::settleWorkingCopy(TraceLocation location)
{
    const QString workingCopy = ZenqTraceWorkingCopyName(location);
    bool exists = false;
    const bool regular = platform::inspectGuardedFile(workingCopy, &exists);
    if (regular && exists) {
        const platform::FileIdentity identity = platform::fileIdentity(workingCopy);
        if (m_processedCopies.value(location) != identity) {
            Batch batch;
            if (open(workingCopy, location, batch)) {
                m_host.armEscapeCheck(); // an Escape of an earlier batch does not hide this one
                process(location, batch);
            }
            m_processedCopies.insert(location, identity);
        }
        if (!m_processor.traceFiles().writeOut(location))
            return false; // kept until its lines are in the trace file; the writer reports why they are not
        platform::crashPoint("trace-written");
    } else if (regular) {
        m_processedCopies.remove(location);
        return true;
    }
    // What is no regular file of one name holds no lines of ours; a link goes itself, never its target.
    QString reason;
    bool missing = false;
    if (platform::removeName(workingCopy, &reason, &missing) || missing) {
        m_processedCopies.remove(location);
        return true;
    }
    reportRefused(location,
                  QStringLiteral("The working copy %1 cannot be removed (%2); the hand-over file is read in place.")
                      .arg(workingCopy, reason));
    return false;
}

bool TraceHandOverReader::takeUp(TraceLocation location, bool viaWorkingCopy, Batch &batch)
{
    const QString handOver = ZenqHandOverFileName(location);
    bool exists = false;
    QString refused;
    if (!platform::inspectGuardedFile(handOver, &exists, nullptr, &refused)) {
        reportRefused(location, refused); // left where it is: it is not ours to move or delete
        return false;
    }
    if (!exists)
        return false;
    m_host.armEscapeCheck();
    const QString workingCopy = ZenqTraceWorkingCopyName(location);

    ZenqMutexLocker lock(m_traceMutex); // held for the move and the load only, released on every path
    if (!lock.isLocked())
        throw std::runtime_error("The trace lock \"Global\\ZenqTracerSync\" cannot be taken.");
    // Writers that come after the move start a new hand-over file. A file that vanished since the
    // check above is simply no work.
    if (viaWorkingCopy) {
        if (!JRenameFile(handOver, workingCopy))
            return false;
        platform::crashPoint("trace-moved");
    }
    const QString source = viaWorkingCopy ? workingCopy : handOver;
    // Checked again on the file itself: the entry may have been swapped since the look above.
    if (!open(source, location, batch)) {
        if (viaWorkingCopy)
            JDeleteFile(workingCopy);
        return false;
    }
    if (viaWorkingCopy) {
        m_reportedRefusals.remove(location); // no writer comes near the working copy: read after the lock
        return true;
    }
    QString readError;
    const bool read = platform::readGuardedFile(batch.fd, batch.size, batch.bytes, &readError);
    platform::closeGuardedFile(std::exchange(batch.fd, -1));
    if (!read)
        throw std::runtime_error(QStringLiteral("Cannot read %1: %2").arg(source, readError).toStdString());
    JDeleteFile(handOver); // still under the lock: no writer appends to it in between
    return true;
}

bool TraceHandOverReader::open(const QString &file, TraceLocation location, Batch &batch)
{
    platform::GuardedFileInfo info;
    QString refused;
    const int fd = platform::openGuardedFile(file, platform::GuardedAccess::Read, 0, &info, &refused);
    if (fd < 0) {
        reportRefused(location, refused);
        return false;
    }
    batch.fd = fd;
    batch.size = info.size;
    batch.ownFile = info.owner == platform::effectiveUser();
    batch.bytes.clear();
    batch.file = file;
    // Trace off: taken away and not kept all the same, but read, so the user learns how much went.
    batch.dropped = !m_options.traceOn;
    return true;
}

void TraceHandOverReader::process(TraceLocation location, Batch &batch)
{
    TraceBatchDecoder decoder(loaderOptions(ZenqTracingFormat()), batch.size);
    TraceProcessor::Batch lines(m_processor, location, batch.ownFile, batch.dropped);
    bool encodingTold = batch.dropped; // a dropped batch writes nothing in any encoding
    // The trace file is written in the batch's encoding, which is known before its first line.
    const auto cut = [&](const QString &text) {
        if (!encodingTold && decoder.encodingKnown()) {
            m_processor.setTraceFileEncoding(decoder.encoding());
            encodingTold = true;
        }
        try {
            lines.add(text);
            return true;
        } catch (const std::exception &error) {
            m_host.showError(QString::fromUtf8(error.what()));
            return false;
        }
    };
    if (batch.fd < 0) {
        if (!cut(decoder.decode(std::exchange(batch.bytes, {}))))
            return;
    } else {
        QByteArray chunk(chunkBytes, Qt::Uninitialized);
        for (qint64 left = batch.size; left > 0;) {
            QString reason;
            const qint64 n =
                platform::readGuardedChunk(batch.fd, chunk.data(), std::min<qint64>(left, chunk.size()), &reason);
            if (n < 0)
                throw std::runtime_error(QStringLiteral("Cannot read %1: %2").arg(batch.file, reason).toStdString());
            if (n == 0)
                break;
            left -= n;
            // Decoded a slice at a time, so that the text is still in the cache when it is cut.
            for (qsizetype at = 0; at < n; at += decodeSliceBytes) {
                const qsizetype size = std::min<qsizetype>(decodeSliceBytes, n - at);
                if (!cut(decoder.decode(QByteArrayView(chunk.constData() + at, size))))
                    return;
            }
        }
    }
    if (!cut(decoder.finish()))
        return;
    try {
        lines.finish();
    } catch (const std::exception &error) {
        m_host.showError(QString::fromUtf8(error.what()));
    }
}

void TraceHandOverReader::reportRefused(TraceLocation location, const QString &reason)
{
    qCDebug(lcHandOver, "location %d refused: %s", int(location), qPrintable(reason));
    auto reported = m_reportedRefusals.find(location);
    if (reported != m_reportedRefusals.end() && *reported == reason)
        return;
    m_reportedRefusals.insert(location, reason);
    m_host.showTraceProblem(reason);
}

void TraceHandOverReader::refreshMemoryPanel()
{
    const quint32 now = GetTickCount();
    if (ZenqTicksSince(m_lastMemoryRefresh, now) <= memoryRefreshIntervalMs)
        return;
    if (m_memoryTable) {
        try {
            m_memoryTable->RefreshMemoryStatus();
            m_memoryTable->PurgeStaleModuleRows();
        } catch (const std::exception &error) {
            m_host.showError(QString::fromUtf8(error.what()));
        }
    }
    m_lastMemoryRefresh = now;
}

void TraceHandOverReader::scheduleRefusedTakeUps()
{
    // A change reported while a batch was cut would otherwise wait for the next change, which may
    // never come: the last lines of a burst would stay unshown.
    const QSet<TraceLocation> refused = std::exchange(m_refused, {});
    for (TraceLocation location : refused)
        QTimer::singleShot(0, this, [this, location] { ReadTraceHandOver(location); });
}
