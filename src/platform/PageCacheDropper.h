#pragma once
// Drops a file's cached pages on a thread of its own.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

namespace platform {

// Asks the kernel to drop a range of a file's cached pages (posix_fadvise DONTNEED) on a worker thread.
// For a page still dirty the call starts its write-back, work that would otherwise stall a caller
// writing a flood. Dropping is advice only: requests beyond a bound, and those still waiting when the
// dropper is destroyed, are given up.
class PageCacheDropper
{
public:
    PageCacheDropper() = default;
    ~PageCacheDropper();
    PageCacheDropper(const PageCacheDropper &) = delete;
    PageCacheDropper &operator=(const PageCacheDropper &) = delete;

    // Queues the range; the descriptor is duplicated, so the caller may close its own at once.
    void drop(int fd, std::int64_t offset, std::int64_t length);
    // Waits until every queued request is handled (for tests).
    void waitIdle();

    static constexpr std::size_t maxQueued = 64;

private:
    struct Request
    {
        int fd;
        std::int64_t offset;
        std::int64_t length;
    };
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Request> m_queue;
    bool m_busy = false;
    bool m_stopping = false;
    std::thread m_thread; // started with the first request
};

} // namespace platform
