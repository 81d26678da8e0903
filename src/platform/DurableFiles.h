#pragma once
// Files whose content survives a kill or a power cut once the call answers true, and what a change of
// files needs to know before it starts (names, limits). Renames and directory syncs are in PathExchange.h.
// Thread-safe; no shared state.
#include <QByteArray>
#include <QString>

namespace platform {

// Creates or truncates `path` (never through a link at its last component, only a regular file), writes the
// bytes and syncs them. A `mode` of 0 or more is given to the file; otherwise a new file is created 0600 (it
// may hold secrets) and an existing one keeps its mode.
[[nodiscard]] bool writeFileDurably(const QString &path, const QByteArray &bytes, QString *error = nullptr,
                                    int mode = -1);
// Appends the bytes to an existing file and syncs them.
[[nodiscard]] bool appendFileDurably(const QString &path, const QByteArray &bytes, QString *error = nullptr);
// The permission bits of the file at `path` (a link followed); -1 when there is none.
int fileMode(const QString &path);
// Whether anything (a dangling link included) is at `path`.
bool pathPresent(const QString &path);
// Whether `path` is a directory (not a link to one).
bool isRealDirectory(const QString &path);
// The longest file name, in bytes, that the file system of `directory` accepts (255 when it does not say).
qsizetype fileNameLimit(const QString &directory);
// The longest path, in bytes, that the system accepts.
qsizetype pathLimit();

} // namespace platform
