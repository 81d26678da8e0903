/*
 * Opens, reads, writes and inspects files while refusing a symbolic link at the last component,
 * anything but a regular file and, unless allowed, a file with more than one hard link.
 * openChecked is the shared gate: it opens with O_NOFOLLOW and O_NONBLOCK, checks the opened
 * descriptor with fstat, clears non-blocking and reports size, owner, device, inode and mode
 * through GuardedFileInfo. The read, write, chunk and size helpers then work on the raw descriptor
 * it returns, which the caller closes with closeGuardedFile. inspectGuardedFile, inodeAt and
 * removeName work on the path alone, and failures become text built from errno.
 */
#include "GuardedFile.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Reads errno when called, so callers use it right after the failing call or restore errno first,
// as openChecked does.
QString systemReason()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

void fillInfo(const struct stat &status, GuardedFileInfo *info)
{
    if (!info)
        return;
    info->size = status.st_size;
    info->owner = status.st_uid;
    info->device = status.st_dev;
    info->inode = status.st_ino;
    // Only the permission, setuid, setgid and sticky bits; the file type is dropped.
    info->mode = status.st_mode & 07777;
}

// Why a file of this status is refused, or empty when it is acceptable.
QString refusal(const QString &path, const struct stat &status, bool acceptOtherNames = false)
{
    // The link test comes first, so a link is named as a link even though S_ISREG is also false
    // for it.
    if (S_ISLNK(status.st_mode))
        return QStringLiteral("%1 is a symbolic link; it was not followed").arg(path);
    if (!S_ISREG(status.st_mode))
        return QStringLiteral("%1 is not a regular file (a FIFO, device, socket or directory); it was left alone")
            .arg(path);
    // More than one link means the same content is reachable under another name, which a change
    // here would also alter.
    if (status.st_nlink > 1 && !acceptOtherNames)
        return QStringLiteral("%1 has other names (hard links); it was left alone").arg(path);
    return {};
}

[[nodiscard]] int openChecked(const QString &path, int flags, mode_t createMode, GuardedFileInfo *info, QString *error,
                              bool *missing, bool acceptOtherNames)
{
    if (missing)
        *missing = false;
    const QByteArray name = QFile::encodeName(path);
    int fd;
    do {
        // Retried on EINTR; O_NONBLOCK keeps the open from waiting on a FIFO, and createMode
        // applies only when the flags hold O_CREAT.
        fd = ::open(name.constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, createMode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int openError = errno;
        // ENOENT sets *missing so callers can tell absence apart from refusal.
        if (openError == ENOENT && missing)
            *missing = true;
        if (error) {
            struct stat status
            {};
            // O_NOFOLLOW fails with ELOOP on a link at the last component; lstat then supplies its
            // status so the message says it is a link. errno is restored because lstat may change
            // it and systemReason reads it.
            const bool planted = openError == ELOOP && ::lstat(name.constData(), &status) == 0;
            errno = openError;
            *error = planted ? refusal(path, status) : QStringLiteral("Cannot open %1: %2").arg(path, systemReason());
        }
        return -1;
    }
    struct stat status
    {};
    // The checks run on the opened descriptor, not on the path, so what is checked is exactly what
    // was opened.
    if (::fstat(fd, &status) != 0) {
        if (error)
            *error = QStringLiteral("Cannot examine %1: %2").arg(path, systemReason());
        ::close(fd);
        return -1;
    }
    if (const QString refused = refusal(path, status, acceptOtherNames); !refused.isEmpty()) {
        if (error)
            *error = refused;
        ::close(fd);
        return -1;
    }
    // Non-blocking was only for the open; regular files never block anyway, but writes should not see EAGAIN.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    fillInfo(status, info);
    return fd;
}

} // namespace

bool GuardedFileInfo::writableByOthers() const
{
    // Any group or other write bit counts: mode 0664 gives true, 0644 false.
    return (mode & (S_IWGRP | S_IWOTH)) != 0;
}

int openGuardedFile(const QString &path, GuardedAccess access, mode_t createMode, GuardedFileInfo *info, QString *error,
                    bool *missing)
{
    // Read keeps O_RDONLY; every writing access creates a missing file with createMode, and
    // AppendToNew adds O_EXCL, so it fails with EEXIST when anything is already there.
    int flags = O_RDONLY;
    switch (access) {
    case GuardedAccess::Read:
        break;
    case GuardedAccess::Append:
        flags = O_WRONLY | O_CREAT | O_APPEND;
        break;
    case GuardedAccess::AppendToNew:
        flags = O_WRONLY | O_CREAT | O_EXCL | O_APPEND;
        break;
    case GuardedAccess::ReadAndAppend:
        flags = O_RDWR | O_CREAT | O_APPEND;
        break;
    }
    // Hard links are refused for every access here.
    return openChecked(path, flags, createMode, info, error, missing, false);
}

void closeGuardedFile(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

int openGuardedFileForReading(const QString &path, GuardedFileInfo *info, QString *error, bool *missing)
{
    // Unlike openGuardedFile, a file with other names is accepted, and nothing is created.
    return openChecked(path, O_RDONLY, 0, info, error, missing, true);
}

QString tooLargeFileText(const QString &path, qint64 limit)
{
    return QStringLiteral("%1 is larger than %2, the most such a file may hold; it was not read")
        .arg(path, byteCountText(limit));
}

bool readGuardedPath(const QString &path, qint64 limit, QByteArray &bytes, QString *error, bool *missing,
                     bool acceptOtherNames)
{
    // Emptied first, so a failed open leaves `bytes` empty.
    bytes.clear();
    GuardedFileInfo info;
    const int fd = openChecked(path, O_RDONLY, 0, &info, error, missing, acceptOtherNames);
    if (fd < 0)
        return false;
    const auto tooLarge = [&] {
        if (error)
            *error = tooLargeFileText(path, limit);
        bytes.clear();
        return false;
    };
    // A file whose examined size is over the limit is not read at all.
    bool read = info.size <= limit;
    // One byte past the limit tells a file that grew since it was examined.
    if (read && !readGuardedFile(fd, limit + 1, bytes, error)) {
        // The reason from readGuardedFile is prefixed with the path.
        if (error)
            *error = QStringLiteral("Cannot read %1: %2").arg(path, *error);
        read = false;
    }
    ::close(fd);
    // Either the examined size or the bytes read can exceed the limit: with a limit of 100, a file
    // examined at 90 bytes that grew to 150 reads 101 bytes and is refused.
    if (info.size > limit || bytes.size() > limit)
        return tooLarge();
    return read;
}

QString byteCountText(qint64 bytes)
{
    // Only whole multiples take a unit: 2097152 gives "2 MiB", 3072 gives "3 KiB", 1536 gives
    // "1536 bytes".
    constexpr qint64 kib = 1024;
    if (bytes >= kib * kib && bytes % (kib * kib) == 0)
        return QStringLiteral("%1 MiB").arg(bytes / (kib * kib));
    if (bytes >= kib && bytes % kib == 0)
        return QStringLiteral("%1 KiB").arg(bytes / kib);
    return QStringLiteral("%1 bytes").arg(bytes);
}

bool inspectGuardedFile(const QString &path, bool *exists, GuardedFileInfo *info, QString *error)
{
    struct stat status
    {};
    // lstat examines a link as a link, which refusal then rejects.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
        if (exists)
            *exists = false;
        // ENOENT, or ENOTDIR when a component before the last is not a directory, means nothing is
        // there: true with *exists false and info left untouched.
        if (errno == ENOENT || errno == ENOTDIR)
            return true;
        if (error)
            *error = QStringLiteral("Cannot examine %1: %2").arg(path, systemReason());
        return false;
    }
    if (exists)
        *exists = true;
    // Hard links are refused here as well.
    if (const QString refused = refusal(path, status); !refused.isEmpty()) {
        if (error)
            *error = refused;
        return false;
    }
    fillInfo(status, info);
    return true;
}

bool readGuardedFile(int fd, qint64 limit, QByteArray &bytes, QString *error)
{
    bytes.clear();
    // Reads in 1 MiB pieces, growing the array by each piece and shrinking it to what arrived; the
    // reservation up front is capped at 256 MiB so a large limit does not allocate it all at once.
    constexpr qint64 chunk = 1 << 20;
    constexpr qint64 largestReservation = qint64(256) << 20;
    bytes.reserve(static_cast<qsizetype>(std::min(limit, largestReservation)));
    while (bytes.size() < limit) {
        const qsizetype at = bytes.size();
        const qint64 want = std::min(chunk, limit - at);
        bytes.resize(at + want);
        ssize_t n;
        do {
            n = ::read(fd, bytes.data() + at, static_cast<size_t>(want));
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            bytes.resize(at);
            if (error)
                *error = systemReason();
            return false;
        }
        bytes.resize(at + n);
        // End of file stops the loop before the limit, so a shorter file returns its whole content
        // with true.
        if (n == 0)
            break;
    }
    return true;
}

bool writeGuardedFile(int fd, const char *data, qint64 size, QString *error)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, static_cast<size_t>(size - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (error)
                *error = systemReason();
            return false;
        }
        done += n;
    }
    return true;
}

// One read call, retried on EINTR: the byte count, 0 at end of file, or -1 with the reason set.
qint64 readGuardedChunk(int fd, char *data, qint64 size, QString *reason)
{
    ssize_t n;
    do {
        n = ::read(fd, data, static_cast<size_t>(size));
    } while (n < 0 && errno == EINTR);
    if (n < 0 && reason)
        *reason = systemReason();
    return n;
}

// pread leaves the descriptor's offset unchanged; -1 on error, with no text.
qint64 readGuardedFileAt(int fd, char *data, qint64 size, qint64 offset)
{
    ssize_t n;
    do {
        n = ::pread(fd, data, static_cast<size_t>(size), offset);
    } while (n < 0 && errno == EINTR);
    return n;
}

// -1 when fstat fails.
qint64 guardedFileSize(int fd)
{
    struct stat status
    {};
    return ::fstat(fd, &status) == 0 ? qint64(status.st_size) : -1;
}

bool truncateGuardedFile(int fd, qint64 size)
{
    return ::ftruncate(fd, size) == 0;
}

// lstat gives a link its own inode; 0 means nothing is there or lstat failed.
quint64 inodeAt(const QString &path)
{
    struct stat status
    {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? quint64(status.st_ino) : 0;
}

// unlink removes only the name, and a directory is not removed; *missing is true only for ENOENT.
bool removeName(const QString &path, QString *reason, bool *missing)
{
    if (missing)
        *missing = false;
    if (::unlink(QFile::encodeName(path).constData()) == 0)
        return true;
    if (missing)
        *missing = errno == ENOENT;
    if (reason)
        *reason = systemReason();
    return false;
}

bool createOwnerOnlyFile(const QString &path, bool *exists, QString *reason)
{
    if (exists)
        *exists = false;
    // O_EXCL with O_NOFOLLOW makes an existing name of any kind, a link included, fail with
    // EEXIST, reported through *exists.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (exists)
            *exists = errno == EEXIST;
        if (reason)
            *reason = systemReason();
        return false;
    }
    ::fchmod(fd, 0600); // the umask may have taken the owner's writing away
    ::close(fd);
    return true;
}

uid_t effectiveUser()
{
    return ::geteuid();
}

} // namespace platform
