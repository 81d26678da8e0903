/*
 * Mounts a size-limited tmpfs over the temporary directory, or records why it could not, and
 * detaches it on destruction; fill() writes one filler file until even a single byte no longer
 * fits, and release() deletes that file to give the space back.
 */
#include "SmallDisk.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace zenqtest {

namespace {
const QString fillerName = QStringLiteral(".filler");
}

SmallDisk::SmallDisk(qint64 bytes)
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary directory");
        return;
    }
    // With the default size the options read size=262144,mode=0700, so only the owner can use the
    // mount.
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
    if (::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", 0, options.constData()) != 0) {
        m_error = QStringLiteral("cannot mount a tmpfs: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    m_mounted = true;
}

SmallDisk::~SmallDisk()
{
    // MNT_DETACH unmounts lazily, so a file still open on the mount does not make the unmount
    // fail.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
}

bool SmallDisk::fill()
{
    const QByteArray file = QFile::encodeName(QDir(m_dir.path()).filePath(fillerName));
    const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd < 0)
        return false;
    const QByteArray block(4096, 'x');
    bool full = false;
    // Block by block first, then byte by byte, so not even a small file fits afterwards.
    for (qsizetype size = block.size(); size > 0 && !full; size /= 2) {
        for (;;) {
            const ssize_t written = ::write(fd, block.constData(), size_t(size));
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0) {
                // Only a one-byte write that fails with ENOSPC counts as full; ENOSPC at a larger
                // size just halves it, 4096, 2048 and on down to 1, and any other error ends that
                // size.
                full = errno == ENOSPC && size == 1;
                break;
            }
        }
    }
    ::close(fd);
    return full;
}

void SmallDisk::release()
{
    QFile::remove(QDir(m_dir.path()).filePath(fillerName));
}

} // namespace zenqtest
