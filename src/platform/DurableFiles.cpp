/*
 * Writes and appends files so that their bytes are on disk when the call returns true, and answers
 * questions about paths before a change of files starts. Both writing entry points go through
 * writeAndSync, which opens the name without following a link at its last component, refuses
 * anything but a regular file, optionally sets the mode, writes every byte, fsyncs and checks the
 * close. The query functions each make a single stat, lstat or pathconf call and keep no state.
 */
#include "DurableFiles.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Builds "<what> <path>: <system reason>" only when the caller asked for text; always returning
// false lets callers write `return fail(...)`.
bool fail(QString *error, const QString &what, const QString &path, int code)
{
    if (error)
        *error = QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(code)));
    return false;
}

// Loops because write may take fewer bytes than asked; EINTR retries, and any other error leaves
// its errno in `code` for the caller's message.
bool writeAll(int fd, const QByteArray &bytes, int &code)
{
    const char *data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            code = errno;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

[[nodiscard]] bool writeAndSync(const QString &path, int flags, const QByteArray &bytes, QString *error, int mode = -1)
{
    // O_NONBLOCK keeps the open from waiting on a FIFO with no reader; 0600 applies only when
    // O_CREAT makes a new file, and the umask still masks it.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          flags | O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0)
        return fail(error, QStringLiteral("Cannot open"), path, errno);
    int code = 0;
    struct stat status
    {};
    // Only a regular file takes the bytes: a FIFO or device under the name is refused, never written into.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        const int examineError = errno;
        const bool regular = S_ISREG(status.st_mode);
        ::close(fd);
        if (!regular && error)
            *error = QStringLiteral("Cannot write %1: it is not a regular file").arg(path);
        return regular ? fail(error, QStringLiteral("Cannot examine"), path, examineError) : false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // A mode of -1 skips fchmod, so an existing file keeps its mode; fchmod ignores the umask, so
    // 0644 gives exactly 0644.
    bool ok = mode < 0 || ::fchmod(fd, mode_t(mode)) == 0;
    if (!ok)
        code = errno;
    ok = ok && writeAll(fd, bytes, code);
    if (ok && ::fsync(fd) != 0) {
        code = errno;
        ok = false;
    }
    // A failed close can be the first report of a write that did not reach the disk.
    if (::close(fd) != 0 && ok) {
        code = errno;
        ok = false;
    }
    return ok || fail(error, QStringLiteral("Cannot write"), path, code);
}

} // namespace

bool writeFileDurably(const QString &path, const QByteArray &bytes, QString *error, int mode)
{
    // O_TRUNC empties the old content before the new is written, so only a true return means the
    // whole new content is on disk.
    return writeAndSync(path, O_CREAT | O_TRUNC, bytes, error, mode);
}

bool appendFileDurably(const QString &path, const QByteArray &bytes, QString *error)
{
    // Without O_CREAT, a missing file fails at open with ENOENT.
    return writeAndSync(path, O_APPEND, bytes, error);
}

int fileMode(const QString &path)
{
    struct stat status
    {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    return int(status.st_mode & 07777);
}

bool pathPresent(const QString &path)
{
    struct stat status
    {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

bool isRealDirectory(const QString &path)
{
    struct stat status
    {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

qsizetype fileNameLimit(const QString &directory)
{
    const long limit = ::pathconf(QFile::encodeName(directory).constData(), _PC_NAME_MAX);
    // pathconf answers -1 when the limit is indeterminate or on error.
    return limit > 0 ? qsizetype(limit) : 255;
}

qsizetype pathLimit()
{
    // PATH_MAX counts the terminating zero byte.
    return PATH_MAX - 1;
}

} // namespace platform
