/*
 * Puts new content under a file's name in one of two ways, chosen by open. For a regular file or a
 * missing name it writes a temporary file beside the target, and commit fsyncs it, renames it over
 * the name and syncs the directory, while abandon unlinks it. For a device, FIFO or link under
 * WriteInto it writes straight into the opened target, and commit only syncs and closes. A
 * non-empty m_temporary marks the first way, which is how commit and abandon know which one they
 * are in. The destructor abandons, so on the first way an object dropped before commit leaves the
 * old content.
 */
#include "FileReplacement.h"

#include "PathExchange.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

QString reason(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// Gives the directory for the temporary file and the directory sync: "a/b/c" gives "a/b", "name"
// gives ".", "/name" gives "/".
QString directoryOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QStringLiteral(".");
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

// Why a name that is not a regular file cannot take new content in place of what is there.
QString notReplaced(const QString &path, const struct stat &status)
{
    if (S_ISLNK(status.st_mode))
        return QStringLiteral("%1 is a symbolic link; it was not replaced").arg(path);
    if (S_ISDIR(status.st_mode))
        return QStringLiteral("%1 is a directory").arg(path);
    return QStringLiteral("%1 is not a regular file (a FIFO, device or socket); it was not replaced").arg(path);
}

} // namespace

FileReplacement::~FileReplacement()
{
    abandon();
}

bool FileReplacement::open(const QString &path, int newFileMode, SpecialTarget special, QString *error)
{
    // Drops whatever a previous open left, so one object can be opened again for another path.
    abandon();
    m_path = path;
    const QByteArray name = QFile::encodeName(path);
    struct stat status
    {};
    // lstat sees a link at the name as a link, not as what it points to; any error but ENOENT
    // stops here.
    const bool exists = ::lstat(name.constData(), &status) == 0;
    if (!exists && errno != ENOENT)
        return fail(error, QStringLiteral("Cannot examine %1: %2").arg(path, reason(errno)));

    if (!exists || S_ISREG(status.st_mode)) {
        // The temporary file sits in the target's directory so the later rename stays within one
        // file system; mkostemp replaces the six X's with a unique suffix and creates the file
        // exclusively.
        QByteArray pattern = QFile::encodeName(directoryOf(path) + QStringLiteral("/.zenq-new-XXXXXX"));
        const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0)
            return fail(error, QStringLiteral("Cannot write %1: %2").arg(path, reason(errno)));
        m_fd = fd;
        // The name mkostemp filled in; its being non-empty makes replacesInOneStep() true.
        m_temporary = QFile::decodeName(pattern);
        if (exists) // a shared file stays shared with its group; a group this user is not in stays behind
            (void)::fchown(fd, uid_t(-1), status.st_gid);
        // A replaced file's permission, setuid, setgid and sticky bits carry over; a new one gets
        // newFileMode, which fchmod sets regardless of the umask, so 0644 stays 0644.
        const mode_t mode = exists ? (status.st_mode & 07777) : mode_t(newFileMode);
        if (::fchmod(fd, mode) != 0) {
            const int code = errno;
            // Closes the descriptor and unlinks the temporary file, so nothing is left beside the
            // target.
            abandon();
            return fail(error, QStringLiteral("Cannot write %1: %2").arg(path, reason(code)));
        }
        return true;
    }

    // A directory is refused even under WriteInto; under Refuse every non-regular name, a link
    // included, is refused.
    if (special == SpecialTarget::Refuse || S_ISDIR(status.st_mode))
        return fail(error, notReplaced(path, status));
    // Never blocking: a FIFO nobody reads answers ENXIO at once instead of holding the program.
    const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // The open above follows a link. ENXIO and ENOENT get their own messages: the first is a FIFO
    // without a reader or a socket, the second a link to nothing, since lstat already found the
    // name.
    if (fd < 0) {
        const int code = errno;
        if (code == ENXIO)
            return fail(
                error,
                QStringLiteral("%1 is a FIFO that no program reads, or a socket; nothing was written").arg(path));
        if (code == ENOENT)
            return fail(error,
                        QStringLiteral("%1 is a link to something that does not exist; nothing was written").arg(path));
        return fail(error, QStringLiteral("Cannot open %1: %2").arg(path, reason(code)));
    }
    struct stat target
    {};
    // A link may lead to a directory, which is refused only now; a regular file reached through a
    // link is truncated in place, so its old content is gone from here, while a device or FIFO is
    // written as it is.
    if (::fstat(fd, &target) != 0 || S_ISDIR(target.st_mode) || (S_ISREG(target.st_mode) && ::ftruncate(fd, 0) != 0)) {
        const int code = errno;
        ::close(fd);
        return fail(error,
                    S_ISDIR(target.st_mode) ? notReplaced(path, target)
                                            : QStringLiteral("Cannot write %1: %2").arg(path, reason(code)));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // m_temporary stays empty, so commit takes the write-into path.
    m_fd = fd;
    return true;
}

// Loops over partial writes, retrying on EINTR; on the one-step path the bytes go to the temporary
// file, so a failure leaves the name untouched.
bool FileReplacement::write(const char *data, qint64 size, QString *error)
{
    if (m_fd < 0)
        return fail(error, QStringLiteral("Cannot write %1: it is not open").arg(m_path));
    while (size > 0) {
        const ssize_t written = ::write(m_fd, data, size_t(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return fail(error, QStringLiteral("Cannot write %1: %2").arg(m_path, reason(errno)));
        }
        data += written;
        size -= written;
    }
    return true;
}

bool FileReplacement::commit(QString *error)
{
    if (m_fd < 0)
        return fail(error, QStringLiteral("Cannot write %1: it is not open").arg(m_path));
    // EINVAL and EROFS from fsync are ignored only when writing into a target; for the temporary
    // file any fsync error counts.
    int code = 0;
    // Devices and pipes cannot be synced; that is no failure of theirs.
    if (::fsync(m_fd) != 0 && (replacesInOneStep() || (errno != EINVAL && errno != EROFS)))
        code = errno;
    // A failed close can be the first report of a write that did not reach the disk.
    if (::close(m_fd) != 0 && code == 0)
        code = errno;
    // The descriptor is closed whatever close answered, so it is cleared before abandon runs and
    // is never closed twice.
    m_fd = -1;
    if (code != 0) {
        // On the one-step path this unlinks the temporary file, leaving the old content under the
        // name.
        abandon();
        return fail(error, QStringLiteral("Cannot write %1: %2").arg(m_path, reason(code)));
    }
    if (!replacesInOneStep())
        return true;
    // rename swaps the name in one step, so readers see the old file or the complete new one.
    if (::rename(QFile::encodeName(m_temporary).constData(), QFile::encodeName(m_path).constData()) != 0) {
        code = errno;
        abandon();
        return fail(error, QStringLiteral("Cannot write %1: %2").arg(m_path, reason(code)));
    }
    // Cleared at once: the temporary name no longer exists, and a later abandon or the destructor
    // must not unlink anything.
    m_temporary.clear();
    // The rename becomes durable only once the directory entry is synced; false here still leaves
    // the new content under the name.
    return syncDirectory(directoryOf(m_path), error);
}

void FileReplacement::abandon()
{
    // Can be called any number of times, since both the descriptor and the temporary name are
    // cleared after use.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_temporary.isEmpty())
        ::unlink(QFile::encodeName(m_temporary).constData());
    m_temporary.clear();
}

bool replaceFile(const QString &path, const QByteArray &bytes, int newFileMode, FileReplacement::SpecialTarget special,
                 QString *error)
{
    FileReplacement file;
    // Stops at the first step that fails; the destructor then abandons, so on the one-step path
    // the old content stays.
    return file.open(path, newFileMode, special, error) && file.write(bytes, error) && file.commit(error);
}

} // namespace platform
