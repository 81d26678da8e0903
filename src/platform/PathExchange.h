#pragma once
// Putting a directory in place in one step, so a reader sees the old tree or the new one, never a mix,
// and a kill at any moment leaves one of them complete under the name. Thread-safe.
#include <QString>

namespace platform {

// rename(2): `from` takes the name `to` (an existing empty directory there is replaced). False with the
// reason (both paths named) in *error.
[[nodiscard]] bool renamePath(const QString &from, const QString &to, QString *error = nullptr);

// Swaps the two names atomically (renameat2 RENAME_EXCHANGE); both must exist on one file system. When the
// file system or kernel cannot swap, *unsupported is set, so the caller may take a slower way.
[[nodiscard]] bool exchangePaths(const QString &a, const QString &b, QString *error = nullptr,
                                 bool *unsupported = nullptr);

// A second name for the file, link or other non-directory at `existing` (a link is linked, not followed).
[[nodiscard]] bool makeHardLink(const QString &existing, const QString &link, QString *error = nullptr);

// Flushes a directory's entries (new names, renames) to the disk. A file system that cannot sync a
// directory counts as done.
[[nodiscard]] bool syncDirectory(const QString &directory, QString *error = nullptr);

} // namespace platform
