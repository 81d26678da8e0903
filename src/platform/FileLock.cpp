/*
 * Implements the flock lock: open creates the lock file once and keeps its descriptor, lock takes
 * an exclusive lock on it, and unlock and close release it, the destructor calling close. m_locked
 * gates writeRecord, so only the current holder writes a record, while readRecord works on any
 * open descriptor so a waiter can see what the holder wrote. m_heldElsewhere is reset at each lock
 * call and set only on a time-out.
 */
#include "FileLock.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

FileLock::FileLock(QString path) : m_path(std::move(path))
{}

FileLock::~FileLock()
{
    close();
}

// An already open descriptor is kept, so lock can call this every time; O_NOFOLLOW refuses a link
// at the last component and O_NONBLOCK keeps the open from hanging on a FIFO.
bool FileLock::open()
{
    if (m_fd >= 0)
        return true;
    m_fd = ::open(QFile::encodeName(m_path).constData(),
                  O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    if (m_fd < 0) {
        m_error =
            QStringLiteral("cannot open lock file %1: %2").arg(m_path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}

bool FileLock::lock(int timeoutMs)
{
    // Cleared first so heldElsewhere() describes only this call, including a call that returns at
    // once because the lock is already held.
    m_heldElsewhere = false;
    if (m_locked)
        return true;
    if (!open())
        return false;
    // A negative timeout blocks inside flock, retrying when a signal interrupts it.
    if (timeoutMs < 0) {
        int rc;
        do {
            rc = ::flock(m_fd, LOCK_EX);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            m_error = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        m_locked = true;
        return true;
    }
    QElapsedTimer timer;
    timer.start();
    // Otherwise polls with LOCK_NB every 2 ms until the deadline; a timeout of 0, as tryLock
    // passes, tries once and then reports a time-out.
    for (;;) {
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
            m_locked = true;
            return true;
        }
        // EWOULDBLOCK means another holder and EINTR just retries; any other errno is a real
        // error, and heldElsewhere stays false.
        if (errno != EWOULDBLOCK && errno != EINTR) {
            m_error = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        if (timer.elapsed() >= timeoutMs) {
            m_heldElsewhere = true;
            m_error = QStringLiteral("timed out waiting for %1").arg(m_path);
            return false;
        }
        QThread::msleep(2);
    }
}

bool FileLock::writeRecord(const QByteArray &record)
{
    if (!m_locked)
        return false;
    // Written over the old record before the rest is cut off, so a reader never finds the file empty.
    qsizetype done = 0;
    while (done < record.size()) {
        // pwrite at offset `done` writes from byte 0 whatever the file offset; a return of 0 ends
        // the loop as a failure so it cannot spin.
        const ssize_t n = ::pwrite(m_fd, record.constData() + done, static_cast<size_t>(record.size() - done), done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_error = QStringLiteral("cannot write lock file %1: %2")
                          .arg(m_path, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        done += n;
    }
    // Cutting afterwards drops the tail of a longer older record: a 5-byte record over a 12-byte
    // one leaves exactly 5 bytes.
    if (::ftruncate(m_fd, record.size()) != 0) {
        m_error =
            QStringLiteral("cannot write lock file %1: %2").arg(m_path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}

QByteArray FileLock::readRecord(qsizetype maxBytes) const
{
    struct stat info
    {};
    // A closed lock, a failed fstat or a file that is not regular all give an empty record.
    if (m_fd < 0 || ::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    // Reads from offset 0 until maxBytes or end of file, then trims the buffer to what arrived; a
    // read error keeps what was read so far.
    QByteArray record(maxBytes, Qt::Uninitialized);
    qsizetype done = 0;
    while (done < maxBytes) {
        const ssize_t n = ::pread(m_fd, record.data() + done, static_cast<size_t>(maxBytes - done), done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    record.truncate(done);
    return record;
}

// Does nothing when not locked; the descriptor stays open, so a later lock() reuses it.
void FileLock::unlock()
{
    if (m_locked) {
        ::flock(m_fd, LOCK_UN);
        m_locked = false;
    }
}

void FileLock::close()
{
    // Unlocks first so m_locked is false once the descriptor is gone.
    unlock();
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

} // namespace platform
