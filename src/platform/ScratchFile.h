#pragma once
// A private scratch file for data a process keeps out of its heap: created without a name (O_TMPFILE,
// else mkstemp and an unlink at once) with mode 0600, so no other user can open it and nothing is left
// behind when the process ends, however it ends. Space is reserved when the file grows, so writing through
// a mapping can never fault for lack of disk space later. Not thread-safe.
#include <QString>
#include <QtGlobal>

namespace platform {

class ScratchFile
{
public:
    ScratchFile() = default;
    ~ScratchFile();
    ScratchFile(const ScratchFile &) = delete;
    ScratchFile &operator=(const ScratchFile &) = delete;

    // Creates the file in `directory` (which must exist). False with the reason in `error`.
    bool open(const QString &directory, QString *error);
    bool isOpen() const { return m_fd >= 0; }

    // Adds `bytes` of allocated space at the end and gives its offset. False (the file unchanged) when the
    // file system cannot provide the space, e.g. ENOSPC.
    bool grow(qint64 bytes, qint64 *offset, QString *error);
    // Maps [offset, offset + bytes) shared and writable; offset a multiple of pageSize(). Null on failure.
    void *map(qint64 offset, qint64 bytes, QString *error) const;
    static void unmap(void *address, qint64 bytes);
    // Returns the space of [offset, offset + bytes) to the file system (a hole); offsets keep their meaning.
    void release(qint64 offset, qint64 bytes);
    // Empties the file; later growth starts at offset 0 again.
    void truncate();

    static qint64 pageSize();
    static qint64 roundUpToPages(qint64 bytes);

private:
    int m_fd = -1;
    qint64 m_size = 0;
};

} // namespace platform
