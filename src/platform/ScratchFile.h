#pragma once
// A private scratch file for data a process keeps out of its heap: created without a name (O_TMPFILE,
// else mkstemp and an unlink at once) with mode 0600, so no other user can open it and nothing is left
// behind when the process ends, however it ends. Space is reserved when the file grows, so writing through
// a mapping can never fault for lack of disk space later. Work that may wait for the disk (writing pages
// back, freeing a large file, allocating ahead) runs on threads of the file's own, so the caller does not
// wait for it.
// Not thread-safe.
#include <QString>
#include <QtGlobal>

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace platform {

class ScratchFile
{
public:
    ScratchFile() = default;
    ~ScratchFile();
    ScratchFile(const ScratchFile &) = delete;
    ScratchFile &operator=(const ScratchFile &) = delete;

    // Creates the file in `directory` (which must exist). False with the reason in `error`.
    [[nodiscard]] bool open(const QString &directory, QString *error);
    bool isOpen() const { return m_fd >= 0; }

    // Gives `bytes` of allocated space and its offset: a range of that size released earlier, else new
    // space at the end. False (the file unchanged) when the file system cannot provide it, e.g. ENOSPC.
    [[nodiscard]] bool grow(qint64 bytes, qint64 *offset, QString *error);
    // Allocates `bytes` behind the end in the background for the next grow() of that size, which then
    // need not wait for the file system (allocating may read its bitmaps from the disk first). Nothing
    // when an allocation is prepared already.
    void prepare(qint64 bytes);
    // Maps [offset, offset + bytes) shared and writable; offset a multiple of pageSize(). Null on failure.
    [[nodiscard]] void *map(qint64 offset, qint64 bytes, QString *error) const;
    static void unmap(void *address, qint64 bytes);
    // Fills the page table of a mapping from map() in one call, which costs less than a fault a page when
    // all of it is read. Kernels before Linux 5.14 refuse; the pages then fault in as they are read.
    static void populate(void *address, qint64 bytes);
    // Has the changed pages of [offset, offset + bytes) written to the file system soon, without waiting,
    // so they are clean (free to drop) early and do not pile up into writeback throttling later.
    void startWriteBack(qint64 offset, qint64 bytes);
    // The caller is done with [offset, offset + bytes): up to spareLimit bytes are kept for grow() to
    // hand out again, so a user that drops as much as it adds reuses its space; the rest goes back to
    // the file system (a hole) in the background. Holes are not punched as a rule because punching
    // makes page faults of the file's mappings wait for the disk.
    void release(qint64 offset, qint64 bytes);
    // Lets go of the file (its space is freed in the background; a large file on a disk that discards
    // freed blocks takes seconds); open() makes a new one. Mappings of it must be gone.
    void close();

    static constexpr qint64 spareLimit = 64 * 1024 * 1024;

    static qint64 pageSize();
    static qint64 roundUpToPages(qint64 bytes);

private:
    class Worker;
    void post(std::function<void()> job);

    int m_fd = -1;
    qint64 m_size = 0;
    std::vector<std::pair<qint64, qint64>> m_spare; // offset and size of released ranges kept for reuse
    struct Prepared
    {
        qint64 offset = 0;
        qint64 bytes = 0;
        std::future<int> result; // of posix_fallocate
    };
    std::optional<Prepared> m_prepared;
    qint64 m_spareBytes = 0;
    std::shared_ptr<Worker> m_worker; // started with the first job
};

} // namespace platform
