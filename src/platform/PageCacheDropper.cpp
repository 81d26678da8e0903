/*
 * Hands file ranges to one worker thread that asks the kernel to drop their cached pages, each
 * through a duplicated descriptor it closes afterwards. drop() queues under m_mutex and starts the
 * thread on first use. run() takes requests in order and makes the slow call unlocked, setting
 * m_busy so that waitIdle() returns only when nothing is queued or running. The destructor
 * discards what is still queued and joins the thread.
 */
#include "PageCacheDropper.h"

#include "ThreadPriority.h"

#include <fcntl.h>
#include <unistd.h>

namespace platform {

PageCacheDropper::~PageCacheDropper()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        for (const Request &request : m_queue)
            ::close(request.fd);
        m_queue.clear();
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void PageCacheDropper::drop(int fd, std::int64_t offset, std::int64_t length)
{
    if (fd < 0 || length <= 0)
        return;
    std::lock_guard lock(m_mutex);
    // Past maxQueued (64) waiting requests the range is given up silently; nothing has been
    // duplicated yet, so there is nothing to close.
    if (m_stopping || m_queue.size() >= maxQueued)
        return;
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return;
    m_queue.push_back({ copy, offset, length });
    if (!m_thread.joinable())
        m_thread = std::thread([this] { run(); });
    m_wake.notify_one();
}

void PageCacheDropper::waitIdle()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_queue.empty() && !m_busy; });
}

void PageCacheDropper::run()
{
    lowerCurrentThreadPriority();
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_stopping)
            break;
        const Request request = m_queue.front();
        m_queue.pop_front();
        m_busy = true;
        lock.unlock();
        ::posix_fadvise(request.fd, request.offset, request.length, POSIX_FADV_DONTNEED);
        ::close(request.fd);
        lock.lock();
        m_busy = false;
        if (m_queue.empty())
            m_idle.notify_all();
    }
    m_busy = false;
    m_idle.notify_all();
}

} // namespace platform
