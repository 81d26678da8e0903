/*
 * Thin wrappers over rename, renameat2 with RENAME_EXCHANGE, linkat and fsync of a directory. Each
 * one turns a failed call into false and, when asked, into a message that names the paths and
 * gives the system's reason. Paths are encoded with QFile::encodeName, and relative ones resolve
 * against the current directory.
 */
#include "PathExchange.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

void setError(QString *error, const QString &what)
{
    // The reason comes from errno, so this must run right after the failing call, before anything
    // else can overwrite it.
    if (error)
        *error = QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

bool renamePath(const QString &from, const QString &to, QString *error)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    setError(error, QStringLiteral("Cannot rename '%1' to '%2'").arg(from, to));
    return false;
}

bool exchangePaths(const QString &a, const QString &b, QString *error, bool *unsupported)
{
    if (unsupported)
        *unsupported = false;
    if (::renameat2(AT_FDCWD, QFile::encodeName(a).constData(), AT_FDCWD, QFile::encodeName(b).constData(),
                    RENAME_EXCHANGE)
        == 0)
        return true;
    if (unsupported)
        *unsupported = errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP;
    setError(error, QStringLiteral("Cannot exchange '%1' and '%2'").arg(a, b));
    return false;
}

bool makeHardLink(const QString &existing, const QString &link, QString *error)
{
    if (::linkat(AT_FDCWD, QFile::encodeName(existing).constData(), AT_FDCWD, QFile::encodeName(link).constData(), 0)
        == 0)
        return true;
    setError(error, QStringLiteral("Cannot link '%1' as '%2'").arg(existing, link));
    return false;
}

bool syncDirectory(const QString &directory, QString *error)
{
    const int fd = ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        setError(error, QStringLiteral("Cannot open '%1'").arg(directory));
        return false;
    }
    int result = 0;
    // An fsync interrupted by a signal fails with EINTR and is simply tried again.
    do
        result = ::fsync(fd);
    while (result != 0 && errno == EINTR);
    const bool synced = result == 0 || errno == EINVAL || errno == ENOTSUP;
    // The message is built before close(), which could change errno.
    if (!synced)
        setError(error, QStringLiteral("Cannot flush '%1'").arg(directory));
    ::close(fd);
    return synced;
}

} // namespace platform
