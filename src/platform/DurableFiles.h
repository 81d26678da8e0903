#pragma once
// File operations whose result survives a kill or a power cut once they answer true: written data is
// synced, a name change is synced through its directory. Thread-safe; no shared state.
#include <QByteArray>
#include <QString>

namespace platform {

// Creates or truncates `path` (never through a link at its last component), writes the bytes and syncs them.
bool writeFileDurably(const QString &path, const QByteArray &bytes, QString *error = nullptr);
// Appends the bytes to an existing file and syncs them.
bool appendFileDurably(const QString &path, const QByteArray &bytes, QString *error = nullptr);
// rename(2): replaces a file at `to`; a directory only onto a missing or empty one.
bool renamePath(const QString &from, const QString &to, QString *error = nullptr);
// Syncs a directory, so that the names created, renamed or removed in it are on disk.
bool syncDirectory(const QString &directory, QString *error = nullptr);
// Whether anything (a dangling link included) is at `path`.
bool pathPresent(const QString &path);
// Whether `path` is a directory (not a link to one).
bool isRealDirectory(const QString &path);
// The longest file name, in bytes, that the file system of `directory` accepts (255 when it does not say).
qsizetype fileNameLimit(const QString &directory);
// The longest path, in bytes, that the system accepts.
qsizetype pathLimit();

} // namespace platform
