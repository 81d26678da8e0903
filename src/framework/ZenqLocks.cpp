#include "ZenqLocks.h"

#include "ZenqPaths.h"
#include "platform/FileLock.h"
#include "platform/Processes.h"
#include "platform/RuntimeDirectory.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QMutex>
#include <QThread>

#include <exception>

class ZenqNamedMutex
{
public:
    explicit ZenqNamedMutex(const QString &path) : file(path) {}
    QMutex inProcess; // flock does not exclude threads sharing one descriptor
    platform::FileLock file;
};

class ZenqRunOnlyOnceGuard
{
public:
    explicit ZenqRunOnlyOnceGuard(const QString &path) : file(path) {}
    platform::FileLock file;
};

namespace {

// Lock-file names keep the readable part of the name and add a hash, so "Global\X" and "Global/X" or
// names differing in characters that are not kept cannot collide.
QString lockFileName(const QString &directory, const QString &name)
{
    QString readable;
    for (const QChar c : name)
        readable += (c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_')) ? c : QLatin1Char('_');
    const QByteArray hash = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
    return platform::runtimeSubDirectory(directory) + QLatin1Char('/') + readable.left(64) + QLatin1Char('-')
        + QString::fromLatin1(hash) + QStringLiteral(".lock");
}

// The holder's record: its process id and installation root on two lines. More is no record of ours.
constexpr qsizetype guardRecordMaxBytes = 8192;
// How long a second start waits for a holder that has just taken the guard to record itself.
constexpr int guardRecordWaitMs = 1000;

QByteArray guardRecord()
{
    return QByteArray::number(platform::currentProcessId()) + '\n' + ZenqGetRootDir().toUtf8() + '\n';
}

bool parseGuardRecord(const QByteArray &record, ZenqGuardHolder *holder)
{
    if (record.size() >= guardRecordMaxBytes || !record.endsWith('\n'))
        return false;
    const qsizetype end = record.indexOf('\n');
    bool number = false;
    const qint64 pid = record.left(end).toLongLong(&number);
    if (!number || pid <= 0)
        return false;
    holder->processId = pid;
    holder->installation = QString::fromUtf8(record.mid(end + 1).chopped(1));
    return true;
}

// A holder that has just taken the guard may not have written its record yet, and one that died left its
// record to the next: only a record of a live process counts.
ZenqGuardHolder readGuardHolder(const platform::FileLock &file)
{
    const QDeadlineTimer deadline(guardRecordWaitMs);
    for (;;) {
        ZenqGuardHolder holder;
        if (parseGuardRecord(file.readRecord(guardRecordMaxBytes), &holder)
            && platform::isProcessAlive(holder.processId))
            return holder;
        if (deadline.hasExpired())
            return {};
        QThread::msleep(10);
    }
}

} // namespace

QString ZenqMutexFileName(const QString &name)
{
    return lockFileName(QStringLiteral("locks"), name);
}

ZenqMutexHandle ZenqOpenAMutex(const QString &name)
{
    try {
        auto handle = std::make_shared<ZenqNamedMutex>(ZenqMutexFileName(name));
        if (!handle->file.open())
            return nullptr;
        return handle;
    } catch (const std::exception &) {
        return nullptr;
    }
}

bool ZenqEnterAMutex(const ZenqMutexHandle &handle, int timeoutMs)
{
    if (!handle)
        return false;
    if (timeoutMs < 0)
        handle->inProcess.lock();
    else if (!handle->inProcess.tryLock(timeoutMs))
        return false;
    if (!handle->file.lock(timeoutMs)) {
        handle->inProcess.unlock();
        return false;
    }
    return true;
}

void ZenqLeaveAMutex(const ZenqMutexHandle &handle)
{
    if (!handle || !handle->file.isLocked())
        return;
    handle->file.unlock();
    handle->inProcess.unlock();
}

void ZenqCloseAMutex(ZenqMutexHandle &handle)
{
    if (!handle)
        return;
    ZenqLeaveAMutex(handle);
    handle->file.close();
    handle.reset();
}

ZenqMutexLocker::ZenqMutexLocker(ZenqMutexHandle handle, int timeoutMs) : m_handle(std::move(handle))
{
    m_locked = ZenqEnterAMutex(m_handle, timeoutMs);
}

ZenqMutexLocker::~ZenqMutexLocker()
{
    if (m_locked)
        ZenqLeaveAMutex(m_handle);
}

ZenqRunOnlyOnceHandle JRunOnlyOnce(const QString &programFileName, QString *error, ZenqGuardHolder *holder)
{
    if (error)
        error->clear();
    if (holder)
        *holder = {};
    try {
        auto guard = std::make_shared<ZenqRunOnlyOnceGuard>(lockFileName(QStringLiteral("instances"), programFileName));
        if (guard->file.tryLock()) {
            guard->file.writeRecord(guardRecord()); // without it a second start names no one, and still ends
            return guard;
        }
        if (!guard->file.heldElsewhere()) {
            if (error)
                *error = guard->file.errorString();
        } else if (holder) {
            *holder = readGuardHolder(guard->file);
        }
        return nullptr;
    } catch (const std::exception &failure) {
        if (error)
            *error = QString::fromUtf8(failure.what());
        return nullptr;
    }
}

void JRunOnlyOnceEnded(ZenqRunOnlyOnceHandle &handle)
{
    if (handle) {
        handle->file.writeRecord({});
        handle->file.close();
    }
    handle.reset();
}
