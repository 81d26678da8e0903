/*
 * Holds an O_PATH descriptor of a root directory and reaches every relative path from it one
 * component at a time with openat and O_NOFOLLOW. No symbolic link on the way is followed, and no
 * ".." or absolute path is accepted. Each operation opens the target's parent through openParent
 * and then acts with an *at call relative to that descriptor. Errors come back as false plus an
 * optional message, with errno kept where callers test it. An entry that does not exist counts as
 * success for examine and remove.
 */
#include "DirectoryTree.h"

#include <QByteArrayList>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Deeper trees are not removed: each level holds a descriptor, and no installation nests that deep.
constexpr int removalDepthLimit = 256;

QString reason(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Always returns false, so "return accepted || fail(...)" yields true for the accepted case, and
// false with the message otherwise.
bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// The components of a clean relative path; false for an absolute path, an empty component, "." or "..".
bool splitPath(const QString &relative, QByteArrayList &parts)
{
    // An empty path gives no parts, which means the root itself. "/a", "a//b", "a/" and "a/../b"
    // are all refused.
    parts.clear();
    if (relative.isEmpty())
        return true;
    for (const QString &part : relative.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
        parts << QFile::encodeName(part);
    }
    return true;
}

DirectoryTree::Type typeOf(mode_t mode)
{
    if (S_ISREG(mode))
        return DirectoryTree::Type::File;
    if (S_ISDIR(mode))
        return DirectoryTree::Type::Directory;
    if (S_ISLNK(mode))
        return DirectoryTree::Type::Link;
    // Sockets, fifos and device files fall here.
    return DirectoryTree::Type::Other;
}

// Closes the descriptor on scope exit, so the early returns below leak nothing; -1 holds nothing.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

[[nodiscard]] bool removeAt(int directory, const QByteArray &name, const QString &shown, int depth, QString *error)
{
    struct stat status
    {};
    // AT_SYMLINK_NOFOLLOW makes a link count as a non-directory, so the link itself is unlinked
    // and its target is untouched. An entry that is already gone counts as removed.
    if (::fstatat(directory, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT || fail(error, QStringLiteral("Cannot remove %1: %2").arg(shown, reason(errno)));
    if (!S_ISDIR(status.st_mode)) {
        if (::unlinkat(directory, name.constData(), 0) == 0 || errno == ENOENT)
            return true;
        return fail(error, QStringLiteral("Cannot remove %1: %2").arg(shown, reason(errno)));
    }
    if (depth >= removalDepthLimit)
        return fail(
            error,
            QStringLiteral("Cannot remove %1: it is nested deeper than %2 levels").arg(shown).arg(removalDepthLimit));
    // O_NOFOLLOW makes the open fail if the directory was swapped for a link after fstatat.
    const int fd = ::openat(directory, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return fail(error, QStringLiteral("Cannot remove %1: %2").arg(shown, reason(errno)));
    // On success, fdopendir owns fd and closedir closes it; only the failure path closes it by
    // hand.
    DIR *listing = ::fdopendir(fd);
    if (!listing) {
        const int code = errno;
        ::close(fd);
        return fail(error, QStringLiteral("Cannot remove %1: %2").arg(shown, reason(code)));
    }
    QByteArrayList names; // listed first: a directory read while it shrinks may skip entries
    while (const dirent *entry = ::readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names << QByteArray(entry->d_name);
    }
    bool removed = true;
    for (const QByteArray &child : std::as_const(names))
        if (!removeAt(::dirfd(listing), child, shown + QLatin1Char('/') + QFile::decodeName(child), depth + 1, error)) {
            removed = false;
            break;
        }
    ::closedir(listing);
    if (!removed)
        return false;
    // The directory can only go once it is empty, that is, after all its contents.
    if (::unlinkat(directory, name.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT)
        return true;
    return fail(error, QStringLiteral("Cannot remove %1: %2").arg(shown, reason(errno)));
}

} // namespace

DirectoryTree::DirectoryTree(const QString &root) : m_rootPath(root)
{
    // The O_PATH descriptor serves only as an anchor for openat. If the open fails, m_error keeps
    // the reason, and openDirectory hands it out while isOpen() is false.
    m_root = ::open(QFile::encodeName(root).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (m_root < 0)
        m_error = QStringLiteral("Cannot open the directory %1: %2").arg(root, reason(errno));
}

DirectoryTree::~DirectoryTree()
{
    if (m_root >= 0)
        ::close(m_root);
}

// Intermediate components are opened O_PATH and only the last one with the caller's flags, each of
// them O_DIRECTORY | O_NOFOLLOW. The caller owns and closes the result; on failure it gets -1 with
// errno set.
int DirectoryTree::openDirectory(const QString &relative, int flags, QString *error) const
{
    QByteArrayList parts;
    if (!isOpen()) {
        fail(error, m_error);
        return -1;
    }
    if (!splitPath(relative, parts)) {
        fail(error, QStringLiteral("%1 is not a path inside %2").arg(relative, m_rootPath));
        errno = EINVAL;
        return -1;
    }
    if (parts.isEmpty())
        return ::openat(m_root, ".", flags | O_DIRECTORY | O_CLOEXEC);
    int current = m_root;
    QString shown = m_rootPath;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        shown += QLatin1Char('/') + QFile::decodeName(parts.at(i));
        const int next =
            ::openat(current, parts.at(i).constData(), (last ? flags : O_PATH) | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // errno is saved before fstatat below can overwrite it.
        const int code = errno;
        struct stat status
        {};
        // The failed component is looked at again to tell its kind apart. If b in "a/b" is a link,
        // the message is "root/a/b is a symbolic link"; a plain file gives "is not a directory".
        if (next < 0 && ::fstatat(current, parts.at(i).constData(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
            fail(error,
                 S_ISLNK(status.st_mode)
                     ? QStringLiteral("%1 is a symbolic link; a path through it is not followed").arg(shown)
                     : QStringLiteral("%1 is not a directory").arg(shown));
        } else if (next < 0) {
            fail(error, QStringLiteral("Cannot open %1: %2").arg(shown, reason(code)));
        }
        // Each intermediate descriptor is closed once the next one is open; m_root is never closed
        // here.
        if (current != m_root)
            ::close(current);
        if (next < 0) {
            // errno is restored so that callers such as examine and remove can test for ENOENT.
            errno = code;
            return -1;
        }
        current = next;
    }
    return current;
}

int DirectoryTree::openParent(const QString &relative, QByteArray &name, QString *error) const
{
    // For "a/b/c" this opens "a/b" O_PATH and sets name to "c"; for "c", with no slash, it opens
    // the root.
    const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
    const QString last = relative.mid(slash + 1);
    // The last component is checked here, because splitPath sees only the part before it. "a/" and
    // "" are refused.
    if (last.isEmpty() || last == QLatin1String(".") || last == QLatin1String("..")) {
        fail(error, QStringLiteral("%1 is not a path inside %2").arg(relative, m_rootPath));
        errno = EINVAL;
        return -1;
    }
    name = QFile::encodeName(last);
    return openDirectory(slash < 0 ? QString() : relative.left(slash), O_PATH, error);
}

bool DirectoryTree::examine(const QString &relative, Entry &entry, QString *error) const
{
    // Cleared first, so a missing entry returns true with a default Entry.
    entry = Entry {};
    QByteArray name;
    QString problem;
    // The problem stays local and reaches error only when it is not ENOENT.
    const Descriptor directory(openParent(relative, name, &problem));
    if (directory.get() < 0) // a directory on the way that is not there: nor is the entry
        return errno == ENOENT || fail(error, problem);
    struct stat status
    {};
    if (::fstatat(directory.get(), name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT
            || fail(error, QStringLiteral("Cannot examine %1/%2: %3").arg(m_rootPath, relative, reason(errno)));
    entry.type = typeOf(status.st_mode);
    entry.device = quint64(status.st_dev);
    entry.inode = quint64(status.st_ino);
    entry.owner = status.st_uid;
    // Keeps the permission bits with setuid, setgid and sticky; the file type bits are dropped.
    entry.mode = status.st_mode & 07777;
    return true;
}

bool DirectoryTree::rename(const QString &from, const QString &to, bool replace, QString *error) const
{
    QByteArray fromName, toName;
    const Descriptor fromDirectory(openParent(from, fromName, error));
    if (fromDirectory.get() < 0)
        return false;
    const Descriptor toDirectory(openParent(to, toName, error));
    if (toDirectory.get() < 0)
        return false;
    // RENAME_NOREPLACE makes the kernel refuse with EEXIST when the target exists, with no gap
    // between checking and renaming.
    int result = replace ? ::renameat(fromDirectory.get(), fromName.constData(), toDirectory.get(), toName.constData())
                         : ::renameat2(fromDirectory.get(), fromName.constData(), toDirectory.get(), toName.constData(),
                                       RENAME_NOREPLACE);
    if (result != 0 && !replace && (errno == EINVAL || errno == ENOSYS)) {
        // A file system that cannot refuse by itself: look first (only this program changes the tree now).
        struct stat status
        {};
        // An existing target sets EEXIST, which ends in the error message below.
        if (::fstatat(toDirectory.get(), toName.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0)
            errno = EEXIST;
        else
            result = ::renameat(fromDirectory.get(), fromName.constData(), toDirectory.get(), toName.constData());
    }
    if (result == 0)
        return true;
    return fail(error, QStringLiteral("Cannot rename '%1/%2' to '%1/%3': %4").arg(m_rootPath, from, to, reason(errno)));
}

bool DirectoryTree::remove(const QString &relative, QString *error) const
{
    QByteArray name;
    QString problem;
    const Descriptor directory(openParent(relative, name, &problem));
    if (directory.get() < 0)
        return errno == ENOENT || fail(error, problem);
    // Messages name the entry under the root path, and removeAt adds each child below it.
    return removeAt(directory.get(), name, m_rootPath + QLatin1Char('/') + relative, 0, error);
}

bool DirectoryTree::createFile(const QString &relative, const QByteArray &bytes, mode_t mode, QString *error) const
{
    QByteArray name;
    const Descriptor directory(openParent(relative, name, error));
    if (directory.get() < 0)
        return false;
    const QString shown = m_rootPath + QLatin1Char('/') + relative;
    // O_CREAT | O_EXCL refuses any existing name, a link included. The file starts at 0600, and
    // fchmod then gives it exactly mode, unaffected by the umask.
    const int fd =
        ::openat(directory.get(), name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(error, QStringLiteral("Cannot create %1: %2").arg(shown, reason(errno)));
    const Descriptor file(fd);
    if (::fchmod(fd, mode) != 0)
        return fail(error, QStringLiteral("Cannot create %1: %2").arg(shown, reason(errno)));
    const char *data = bytes.constData();
    qint64 left = bytes.size();
    // write may write less than asked, so the loop carries on from where it stopped; EINTR
    // retries.
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return fail(error, QStringLiteral("Cannot write %1: %2").arg(shown, reason(errno)));
        data += written;
        left -= written;
    }
    // Success is reported only once the data has reached the disk.
    if (::fsync(fd) != 0)
        return fail(error, QStringLiteral("Cannot write %1: %2").arg(shown, reason(errno)));
    return true;
}

bool DirectoryTree::makeDirectory(const QString &relative, mode_t mode, QString *error) const
{
    QByteArray name;
    const Descriptor directory(openParent(relative, name, error));
    if (directory.get() < 0)
        return false;
    // mkdirat applies the umask to mode; an existing name fails with EEXIST.
    if (::mkdirat(directory.get(), name.constData(), mode) == 0)
        return true;
    return fail(error,
                QStringLiteral("Cannot create the directory %1/%2: %3").arg(m_rootPath, relative, reason(errno)));
}

bool DirectoryTree::syncDirectory(const QString &relative, QString *error) const
{
    // O_RDONLY, not O_PATH, because fsync needs a descriptor that can be read.
    const Descriptor directory(openDirectory(relative, O_RDONLY, error));
    if (directory.get() < 0)
        return false;
    int result = 0;
    do
        result = ::fsync(directory.get());
    while (result != 0 && errno == EINTR);
    // EINVAL and ENOTSUP come from file systems that cannot sync a directory; such a directory
    // counts as flushed.
    if (result == 0 || errno == EINVAL || errno == ENOTSUP)
        return true;
    return fail(error, QStringLiteral("Cannot flush %1/%2: %3").arg(m_rootPath, relative, reason(errno)));
}

} // namespace platform
