#include "ScratchFile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

// Runs jobs in order on a detached thread, which ends once its owner has gone and the queue is empty.
class ScratchFile::Worker
{
public:
    static std::shared_ptr<Worker> start()
    {
        auto worker = std::make_shared<Worker>();
        std::thread([worker] { worker->run(); }).detach();
        return worker;
    }
    void post(std::function<void()> job)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(job));
        }
        m_wake.notify_one();
    }
    void finish()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_finishing = true;
        }
        m_wake.notify_one();
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_finishing || !m_jobs.empty(); });
            if (m_jobs.empty())
                return;
            std::function<void()> job = std::move(m_jobs.front());
            m_jobs.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_finishing = false;
};

ScratchFile::~ScratchFile()
{
    close();
    if (m_worker)
        m_worker->finish();
}

void ScratchFile::post(std::function<void()> job)
{
    if (!m_worker)
        m_worker = Worker::start();
    m_worker->post(std::move(job));
}

void ScratchFile::close()
{
    if (m_fd < 0)
        return;
    // Jobs run in order: every write-back of this descriptor is done before it is closed (and its number
    // can come back from a later open()).
    post([fd = m_fd] { ::close(fd); });
    m_fd = -1;
    m_size = 0;
    m_spare.clear();
    m_spareBytes = 0;
    m_prepared.reset();
}

bool ScratchFile::open(const QString &directory, QString *error)
{
    if (m_fd >= 0)
        return true;
    const QByteArray native = QFile::encodeName(directory);
    int fd = ::open(native.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // A file system without unnamed files: a named one, gone from the directory before it holds anything.
        QByteArray name = native + "/zenq-scratch-XXXXXX";
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0)
            ::unlink(name.constData());
    }
    if (fd < 0) {
        if (error)
            *error = QStringLiteral("no temporary file can be created in %1: %2").arg(directory, systemError(errno));
        return false;
    }
    ::fchmod(fd, 0600); // O_TMPFILE takes the umask into account; mkstemp already gives 0600
    m_fd = fd;
    m_size = 0;
    return true;
}

bool ScratchFile::grow(qint64 bytes, qint64 *offset, QString *error)
{
    const auto spare =
        std::find_if(m_spare.rbegin(), m_spare.rend(), [bytes](const auto &range) { return range.second == bytes; });
    if (spare != m_spare.rend()) {
        *offset = spare->first;
        m_spareBytes -= bytes;
        m_spare.erase(std::next(spare).base());
        return true;
    }
    if (m_prepared) {
        Prepared prepared = std::move(*m_prepared);
        m_prepared.reset();
        const int result = prepared.result.get(); // waits only while the file system is still at it
        if (result != 0) {
            // Nothing behind the failed range is in use: cut the file back to it.
            if (::ftruncate(m_fd, off_t(prepared.offset)) == 0)
                m_size = prepared.offset;
        } else if (prepared.bytes == bytes) {
            *offset = prepared.offset;
            return true;
        } else {
            release(prepared.offset, prepared.bytes);
        }
    }
    // posix_fallocate allocates the blocks (emulated by writing where the file system cannot), so a full
    // disk shows here and not as SIGBUS when a mapped page is first written.
    const int result = m_fd < 0 ? EBADF : ::posix_fallocate(m_fd, off_t(m_size), off_t(bytes));
    if (result != 0) {
        if (m_fd >= 0 && ::ftruncate(m_fd, off_t(m_size)) != 0) {
            // The emulation may have extended the file; the unused rest is only lost space.
        }
        if (error)
            *error =
                QStringLiteral("the temporary file cannot grow by %1 bytes: %2").arg(bytes).arg(systemError(result));
        return false;
    }
    *offset = m_size;
    m_size += bytes;
    return true;
}

void ScratchFile::prepare(qint64 bytes)
{
    if (m_fd < 0 || m_prepared)
        return;
    // A thread of its own, apart from the write-back queue, which can wait for the disk's throttle; with
    // a descriptor of its own, so that the file stays the same whenever it runs.
    const int fd = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return;
    std::promise<int> promise;
    std::future<int> result = promise.get_future();
    try {
        std::thread([fd, offset = m_size, bytes, promise = std::move(promise)]() mutable {
            promise.set_value(::posix_fallocate(fd, off_t(offset), off_t(bytes)));
            ::close(fd);
        }).detach();
    } catch (const std::system_error &) {
        ::close(fd); // no thread to spare: grow() allocates itself
        return;
    }
    m_prepared = Prepared { m_size, bytes, std::move(result) };
    m_size += bytes;
}

void *ScratchFile::map(qint64 offset, qint64 bytes, QString *error) const
{
    void *address = ::mmap(nullptr, size_t(bytes), PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, off_t(offset));
    if (address == MAP_FAILED) {
        if (error)
            *error = QStringLiteral("the temporary file cannot be mapped: %1").arg(systemError(errno));
        return nullptr;
    }
    return address;
}

void ScratchFile::unmap(void *address, qint64 bytes)
{
    if (address)
        ::munmap(address, size_t(bytes));
}

void ScratchFile::populate(void *address, qint64 bytes)
{
#ifdef MADV_POPULATE_READ
    constexpr int populateRead = MADV_POPULATE_READ;
#else
    constexpr int populateRead = 22; // Linux 5.14, named by newer C libraries only
#endif
    if (address)
        ::madvise(address, size_t(bytes), populateRead);
}

void ScratchFile::startWriteBack(qint64 offset, qint64 bytes)
{
    // Submitting the pages can wait for the block layer's writeback throttle for tens of milliseconds.
    if (m_fd >= 0)
        post([fd = m_fd, offset, bytes] {
            (void)::sync_file_range(fd, off_t(offset), off_t(bytes), SYNC_FILE_RANGE_WRITE);
        });
}

void ScratchFile::release(qint64 offset, qint64 bytes)
{
    // A range punched is never handed out again, so the hole may come late. Where holes are not
    // supported the space stays in use until close().
    if (m_fd < 0)
        return;
    if (m_spareBytes + bytes <= spareLimit) {
        m_spare.emplace_back(offset, bytes);
        m_spareBytes += bytes;
        return;
    }
    post([fd = m_fd, offset, bytes] {
        (void)::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off_t(offset), off_t(bytes));
    });
}

qint64 ScratchFile::pageSize()
{
    static const qint64 size = ::sysconf(_SC_PAGESIZE);
    return size;
}

qint64 ScratchFile::roundUpToPages(qint64 bytes)
{
    const qint64 page = pageSize();
    return (bytes + page - 1) / page * page;
}

} // namespace platform
