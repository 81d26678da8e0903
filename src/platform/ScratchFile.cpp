#include "ScratchFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

ScratchFile::~ScratchFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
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
    // posix_fallocate allocates the blocks (emulated by writing where the file system cannot), so a full
    // disk shows here and not as SIGBUS when a mapped page is first written.
    const int result = m_fd < 0 ? EBADF : ::posix_fallocate(m_fd, off_t(m_size), off_t(bytes));
    if (result != 0) {
        if (m_fd >= 0 && ::ftruncate(m_fd, off_t(m_size)) != 0) {
            // The emulation may have extended the file; the unused rest is only lost space.
        }
        if (error)
            *error = QStringLiteral("the temporary file cannot grow by %1 bytes: %2").arg(bytes).arg(systemError(result));
        return false;
    }
    *offset = m_size;
    m_size += bytes;
    return true;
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

void ScratchFile::release(qint64 offset, qint64 bytes)
{
    // Where holes are not supported the space stays in use until truncate().
    if (m_fd >= 0)
        (void)::fallocate(m_fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off_t(offset), off_t(bytes));
}

void ScratchFile::truncate()
{
    if (m_fd >= 0 && ::ftruncate(m_fd, 0) == 0)
        m_size = 0;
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
