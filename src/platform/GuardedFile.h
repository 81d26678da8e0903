#pragma once
// Opening files that live in directories other users may write (trace directories, the system-drive
// stand-in): a planted symbolic link, FIFO, device or extra hard link must never redirect, block or feed
// the program. Thread-safe.
#include <QString>
#include <QtGlobal>

#include <sys/types.h>

namespace platform {

struct GuardedFileInfo
{
    qint64 size = 0;
    uid_t owner = 0;
    quint64 device = 0;
    quint64 inode = 0;
    mode_t mode = 0; // permission bits

    // Users other than the owner (its group, everyone) may write the file.
    bool writableByOthers() const;
};

// How openGuardedFile opens a file; the callers need no operating-system flags.
enum class GuardedAccess {
    Read,
    Append,        // writes go to the end; created when missing
    AppendToNew,   // as Append, but fails when the name is taken
    ReadAndAppend, // reads anywhere, writes go to the end; created when missing
};

// Opens `path` for `access` without following a link at its last component and without blocking, and keeps
// it only when it is a regular file with no other name. A created file gets `createMode` (before the umask).
// Returns a close-on-exec, blocking descriptor, or -1 with the reason in *error (the path named). A missing
// file that is not to be created sets *missing.
[[nodiscard]] int openGuardedFile(const QString &path, GuardedAccess access, mode_t createMode,
                                  GuardedFileInfo *info = nullptr, QString *error = nullptr, bool *missing = nullptr);

// Closes a descriptor of this header's functions; -1 is ignored.
void closeGuardedFile(int fd);

// As openGuardedFile with O_RDONLY, for a file the user named to be read: a file with other names is
// accepted too (reading it through one more name shows nothing its owner could not read anyway).
[[nodiscard]] int openGuardedFileForReading(const QString &path, GuardedFileInfo *info = nullptr,
                                            QString *error = nullptr, bool *missing = nullptr);

// The reason given for a file refused because it holds more than `limit` bytes, the path named.
QString tooLargeFileText(const QString &path, qint64 limit);

// What is at `path` without following a link: false with the reason when something other than a regular
// file with one name is there; true when a regular file is there or nothing (then *exists is false).
[[nodiscard]] bool inspectGuardedFile(const QString &path, bool *exists, GuardedFileInfo *info = nullptr,
                                      QString *error = nullptr);

// Reads the whole file at `path` for a program that must not be redirected, blocked or flooded by what
// it finds under the name: opened as openGuardedFile opens it, a regular file only, and refused with the
// reason when it holds more than `limit` bytes. A file with other names is read when `acceptOtherNames`
// (reading through a second name shows nothing its owner could not read anyway). *missing is set when
// nothing is at `path`.
[[nodiscard]] bool readGuardedPath(const QString &path, qint64 limit, QByteArray &bytes, QString *error = nullptr,
                                   bool *missing = nullptr, bool acceptOtherNames = true);

// A byte count for messages: "16 MiB", "64 KiB", "100 bytes".
QString byteCountText(qint64 bytes);

// Reads at most `limit` bytes from the current position to the end; false with the reason on a read error.
[[nodiscard]] bool readGuardedFile(int fd, qint64 limit, QByteArray &bytes, QString *error = nullptr);

// Writes all bytes, retrying after interruptions; false with the reason (disk full, ...).
[[nodiscard]] bool writeGuardedFile(int fd, const char *data, qint64 size, QString *error = nullptr);

// Reads up to `size` bytes from the current position, retrying after interruptions: the count, 0 at the
// end, -1 with the system's reason in *reason.
qint64 readGuardedChunk(int fd, char *data, qint64 size, QString *reason = nullptr);

// Reads up to `size` bytes at `offset` without moving the position: the count, or -1.
qint64 readGuardedFileAt(int fd, char *data, qint64 size, qint64 offset);

// The open file's size now, or -1 when it cannot be learned.
qint64 guardedFileSize(int fd);

// Cuts the open file back to `size` bytes; false when it cannot be.
bool truncateGuardedFile(int fd, qint64 size);

// The inode of what is at `path`, a link not followed; 0 when nothing is there (or it cannot be looked at).
quint64 inodeAt(const QString &path);

// Removes the name `path` (a link goes itself, never its target). False with the system's reason in
// *reason; *missing tells that nothing was there.
bool removeName(const QString &path, QString *reason = nullptr, bool *missing = nullptr);

// Creates an empty file that only its owner may read and write (whatever the umask), never through a link.
// False with the system's reason in *reason; *exists tells that the name was taken already.
bool createOwnerOnlyFile(const QString &path, bool *exists = nullptr, QString *reason = nullptr);

// The effective user of this process, against which file owners are compared.
uid_t effectiveUser();

} // namespace platform
