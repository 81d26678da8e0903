#include "TraceHandOver.h"

#include "DirectoryWatch.h"
#include "MemoryTable.h"
#include "TraceProcessor.h"
#include "framework/ZenqClock.h"
#include "framework/ZenqConfig.h"
#include "framework/ZenqFiles.h"
#include "framework/ZenqPaths.h"
#include "framework/ZenqTextEncoding.h"
#include "platform/GuardedFile.h"

#include <QFileInfo>
#include <QTimer>

#include <exception>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Loader options by the framework's trace format: UTF-16 files may come without a mark (format 0),
// UTF-8 ones too (format 2); otherwise only a mark tells anything but the system code page.
int loaderOptions(int tracingFormat)
{
    switch (tracingFormat) {
    case 0:
        return ZenqLoadHonourBom | ZenqLoadGuessUtf16;
    case 2:
        return ZenqLoadHonourBom | ZenqLoadDefaultUtf8;
    default:
        return ZenqLoadHonourBom;
    }
}

constexpr quint32 memoryRefreshIntervalMs = 1000;

} // namespace

TraceHandOverReader::TraceHandOverReader(const TraceOptions &options, TraceProcessor &processor,
                                         TraceProcessorHost &host, const ZenqMutexHandle &traceMutex, QObject *parent)
    : QObject(parent), m_options(options), m_processor(processor), m_host(host), m_traceMutex(traceMutex)
{
}

TraceHandOverReader::~TraceHandOverReader() = default;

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
        const QString directory = watchedDirectory(location);
        if (location < 0 || JDirExists(directory)) {
            // Watching before the first take-up: a file written between the two is still reported.
            auto *watch = new TDirectoryWatch(this);
            m_watches.emplace_back(location, watch);
            watch->setOnChange([this, location](TDirectoryWatch *) { ReadTraceHandOver(location); });
            try {
                watch->setDirectory(directory);
                watch->setWatchSubDirs(false);
                watch->setActive(true);
            } catch (const std::exception &error) {
                m_host.showError(QString::fromUtf8(error.what()));
            }
        }
        ReadTraceHandOver(location);
    }
}

void TraceHandOverReader::ReadTraceHandOver(TraceLocation location)
{
    m_processor.setCurrentLocation(location);
    if (m_busy) {
        m_refused.insert(location);
        return;
    }
    m_busy = true;
    if (m_memoryTable)
        m_memoryTable->clearMarkerResetFlag();

    QString text;
    bool haveBatch = false;
    bool ownFile = true;
    if (m_processor.restoreRequest()) {
        m_host.restoreFromMinimised();
        m_processor.clearRestoreRequest();
        m_refused.insert(location); // the file waits for the next pass, which follows at once
    } else {
        try {
            haveBatch = takeUp(location, text, ownFile);
        } catch (const std::exception &error) {
            m_host.showError(QString::fromUtf8(error.what()));
        }
    }
    if (haveBatch) {
        try {
            m_processor.SplitTraceBatch(text, location, ownFile);
        } catch (const std::exception &error) {
            m_host.showError(QString::fromUtf8(error.what()));
        }
    }
    text = QString(); // no batch is kept beyond its cutting

    refreshMemoryPanel();
    m_busy = false;
    scheduleRefusedTakeUps();
}

bool TraceHandOverReader::takeUp(TraceLocation location, QString &text, bool &ownFile)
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
    if (QFileInfo(workingCopy).exists() || QFileInfo(workingCopy).isSymLink())
        JDeleteFile(workingCopy); // removes a link itself, never its target

    ZenqMutexLocker lock(m_traceMutex); // held for the move and the load only, released on every path
    if (!lock.isLocked())
        throw std::runtime_error("The trace lock \"Global\\ZenqTracerSync\" cannot be taken.");
    // Writers that come after the move start a new hand-over file. A file that vanished since the
    // check above is simply no work.
    if (!JRenameFile(handOver, workingCopy))
        return false;
    if (!m_options.traceOn || (m_options.escape && m_host.escapePressed()))
        return false; // the working copy is dropped at the next take-up
    // Checked again on the working copy itself: the entry may have been swapped since the look above.
    platform::GuardedFileInfo info;
    const int fd = platform::openGuardedFile(workingCopy, O_RDONLY, 0, &info, &refused);
    if (fd < 0) {
        reportRefused(location, refused);
        JDeleteFile(workingCopy);
        return false;
    }
    QByteArray bytes;
    QString readError;
    const bool read = platform::readGuardedFile(fd, info.size, bytes, &readError);
    ::close(fd);
    if (!read)
        throw std::runtime_error(QStringLiteral("Cannot read %1: %2").arg(workingCopy, readError).toStdString());
    int encoding = ZenqEncodingAnsi;
    text = ZenqDecodeText(bytes, loaderOptions(ZenqTracingFormat()), &encoding);
    bytes = QByteArray();
    ownFile = info.owner == platform::effectiveUser();
    m_processor.setTraceFileEncoding(encoding);
    JDeleteFile(workingCopy);
    m_reportedRefusals.remove(location);
    return true;
}

void TraceHandOverReader::reportRefused(TraceLocation location, const QString &reason)
{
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
