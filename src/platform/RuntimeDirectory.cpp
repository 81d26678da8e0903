/*
 * Resolves the user's runtime, state and cache directories from environment variables with fixed
 * fallbacks, and makes each one private before returning it. ensurePrivateDirectory does the
 * checking for all of them. It creates missing parents and the directory itself, and throws
 * std::runtime_error, through refuse(), for anything that is not a real directory owned by this
 * user or that others could already write to. Otherwise it tightens the mode to 0700. Nothing is
 * cached, so every call repeats the checks.
 */
#include "RuntimeDirectory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

#include <cerrno>
#include <cstring>
#include <pwd.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

QString defaultRuntimeDirectory()
{
    const QString explicitDir = qEnvironmentVariable("ZENQ_RUNTIME_DIR");
    if (!explicitDir.isEmpty())
        return explicitDir;
    const QString xdg = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty())
        return xdg + QStringLiteral("/zenq");
    // The uid keeps users apart in the shared /tmp; uid 1000, for example, gives /tmp/zenq-1000.
    return QStringLiteral("/tmp/zenq-%1").arg(getuid());
}

QString describeUser(uid_t uid)
{
    struct passwd entry
    {};
    struct passwd *found = nullptr;
    char buffer[1024];
    // A failed lookup, an unknown uid or a name too long for the buffer falls back to the bare
    // number.
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found)
        return QStringLiteral("%1 (%2)").arg(uid).arg(QString::fromLocal8Bit(found->pw_name));
    return QString::number(uid);
}

[[noreturn]] void refuse(const char *what, const QString &path, const QString &reason)
{
    // With what "runtime directory" the message reads, for example, "the runtime directory
    // /tmp/zenq-1000 is not a directory ...".
    throw std::runtime_error(QStringLiteral("the %1 %2 %3").arg(QLatin1String(what), path, reason).toStdString());
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Only a directory this user made, or one nobody else can put anything into, is made private: in one
// that others could write to they may have left a lock or an endpoint of their own.
void ensurePrivateDirectory(const QString &path, const char *what)
{
    const QByteArray native = QFile::encodeName(path);
    const QString parent = QFileInfo(path).path();
    if (!QDir().mkpath(parent))
        refuse(what, path, QStringLiteral("cannot be created: its parent %1 cannot be created").arg(parent));
    // The umask can narrow 0700 but never widen it, and the chmod below restores any bits it
    // removed. EEXIST means an existing directory must pass the checks that follow.
    const bool created = ::mkdir(native.constData(), 0700) == 0;
    if (!created && errno != EEXIST)
        refuse(what, path, QStringLiteral("cannot be created: %1").arg(systemError()));
    struct stat info
    {};
    // lstat rather than stat, so a symbolic link in the path's place fails the directory test
    // instead of being followed.
    if (::lstat(native.constData(), &info) != 0)
        refuse(what, path, QStringLiteral("cannot be examined: %1").arg(systemError()));
    if (!S_ISDIR(info.st_mode))
        refuse(what, path, QStringLiteral("is not a directory (a link or a file is in its place)"));
    if (info.st_uid != getuid())
        refuse(what, path,
               QStringLiteral("belongs to user %1, not to user %2")
                   .arg(describeUser(info.st_uid), describeUser(getuid())));
    const mode_t mode = info.st_mode & 07777;
    // An existing 0755 passes and is then set to 0700, while 0775 or 01777 is refused; the padding
    // prints 0775 as "0775".
    if (!created && (mode & (S_IWGRP | S_IWOTH)))
        refuse(what, path,
               QStringLiteral("has mode %1, so other users can write to it; it must be 0700")
                   .arg(QStringLiteral("0%1").arg(mode, 3, 8, QLatin1Char('0'))));
    if (mode != 0700 && ::chmod(native.constData(), 0700) != 0)
        refuse(what, path, QStringLiteral("cannot be given mode 0700: %1").arg(systemError()));
}

} // namespace

QString runtimeDirectory()
{
    const QString dir = QDir::cleanPath(defaultRuntimeDirectory());
    ensurePrivateDirectory(dir, "runtime directory");
    return dir;
}

namespace {

// "zenq" below an XDG base directory, or below its default in the home directory when the variable is
// unset or not absolute (as the XDG rules say).
QString privateXdgDirectory(const char *variable, const QString &homeDefault, const char *what)
{
    const QString xdg = qEnvironmentVariable(variable);
    const QString base = QDir::isAbsolutePath(xdg) ? xdg : QDir::homePath() + homeDefault;
    const QString dir = QDir::cleanPath(base + QStringLiteral("/zenq"));
    ensurePrivateDirectory(dir, what);
    return dir;
}

} // namespace

QString privateStateDirectory()
{
    return privateXdgDirectory("XDG_STATE_HOME", QStringLiteral("/.local/state"), "private state directory");
}

QString privateCacheDirectory()
{
    return privateXdgDirectory("XDG_CACHE_HOME", QStringLiteral("/.cache"), "private cache directory");
}

QString runtimeSubDirectory(const QString &name)
{
    const QString dir = runtimeDirectory() + QLatin1Char('/') + name;
    ensurePrivateDirectory(dir, "runtime directory");
    return dir;
}

} // namespace platform
