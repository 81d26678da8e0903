#pragma once
// File and directory operations of the framework library. Thread-safe (no shared state).
//
// Files the framework writes may hold secrets (database and user passwords): a file it creates is
// readable by its owner only, whatever the umask, while a file it rewrites keeps its mode, so an
// installation shared on purpose stays shared.
#include "ZenqFileLimits.h"

#include <QString>
#include <QStringList>

bool JFileExists(const QString &file);
// The file name without directory (either separator) and without its last extension: "a/b/C.x.BPG" -> "C.x".
QString JVeryPureFileName(const QString &file);
// Deletes a file; `force` also removes a read-only one. False when the file remains.
bool JDeleteFile(const QString &file, bool force = false);
// Renames or moves a file or directory; fails (false) when the target exists.
bool JRenameFile(const QString &oldName, const QString &newName);
// Copies a file, replacing the target unless failIfExists; a missing target directory is created. A new
// target gets the owner's rights of the source only (0600, or 0700 for a program).
// Keeps the framework's contract:
// the answer is TRUE WHEN THE COPY FAILED and false when it succeeded.
bool JCopyFile(const QString &source, const QString &target, bool failIfExists = false);
bool JDirExists(const QString &directory);
// Creates a directory with its missing parents; true when it exists afterwards.
bool JMakeDir(const QString &directory);
// Removes a directory; with contents, everything inside it too. True when it is gone.
bool JRemoveDir(const QString &directory, bool withContents);

// Listing. Masks are wildcard patterns separated by ";" ("*.EXE;*.vbs"), matched without regard to
// case; "*.*" matches every name. Exclusions, separated by ";", are file names or, when they start
// with ".", extensions, both without regard to case. Names are appended to `list` sorted without
// regard to case (files of a directory before its sub-directories).
// Appends full file names.
void JGetAllFiles(const QString &directory, const QString &masks, QStringList &list, const QString &exclusions = {},
                  bool subDirectories = false);
// Appends file names without their directory.
void JGetAllFilesPure(const QString &directory, const QString &masks, QStringList &list, const QString &exclusions = {},
                      bool subDirectories = false);
// Appends full file names from the directory and all its sub-directories. `withDirectories` also
// appends the sub-directories themselves; `fileSystemKind` is accepted for the original's signature.
void JGetAllFilesInAllDirectories(const QString &directory, const QString &masks, QStringList &list,
                                  const QString &exclusions = {}, bool withDirectories = false, int fileSystemKind = 2);

// Reads the whole file, never through a link at its last component, never blocking on a FIFO or device:
// a regular file of at most `limit` bytes. False with *error set ("Cannot open FILE: reason", "FILE is a
// symbolic link; ...", "FILE is larger than ...") when it cannot be read or is refused.
[[nodiscard]] bool JLoadBytesFromFile(const QString &file, QByteArray &bytes, QString *error = nullptr,
                                      qint64 limit = ZenqTextFileReadLimit);
// Loads a text file; the options are ZenqLoadOption bits and the encoding code is reported
// (0 UTF-16LE, 1 UTF-8, other the system code page). False with *error set when it cannot be read.
[[nodiscard]] bool JLoadFromFileEx(const QString &file, int options, QString &text, int &encoding,
                                   QString *error = nullptr, qint64 limit = ZenqTextFileReadLimit);
// As above; an unreadable file gives the empty text.
QString JLoadFromFile(const QString &file, int options, int *encoding = nullptr);
// Writes a text file in the encoding, with its byte-order mark when `withByteOrderMark`; replaces the
// file atomically (temporary file and rename), so a failure leaves the old content.
[[nodiscard]] bool JSaveToFileS(const QString &file, const QString &text, int encoding, bool withByteOrderMark = true,
                                QString *error = nullptr);
// Writes bytes atomically (temporary file and rename); a new file is created 0600, a replaced one keeps its
// mode. A link, FIFO or device under the name is refused with the reason, never replaced.
[[nodiscard]] bool JSaveBytesAtomically(const QString &file, const QByteArray &bytes, QString *error = nullptr);
// Creates the file empty and 0600 unless something exists under its name, for writers that keep the
// mode of an existing file but would create a new one readable by everyone (QSettings, SQLite). False
// with *error set when it can be neither found nor created, or when something other than a regular file
// with one name is there.
[[nodiscard]] bool JCreateOwnerOnlyFile(const QString &file, QString *error = nullptr);
