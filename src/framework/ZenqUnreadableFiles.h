#pragma once
// Configuration files that exist but cannot be read (wrong key, tampered or cut encrypted content,
// malformed XML, an entity attack): the readers fall back to defaults, so the fault must be told, or a
// program runs on settings nobody chose. Told once per file version (inode, size, modification time),
// however often the file is read. Thread-safe; the teller runs on the reporting thread.
#include <QString>

#include <functional>

// Where the reports go. The default writes "PROGRAM: message" to standard error; windows install one
// that shows their error display. An empty function restores the default.
using ZenqUnreadableFileTeller = std::function<void(const QString &message)>;
void ZenqSetUnreadableFileTeller(ZenqUnreadableFileTeller teller);

// Reports that `file` cannot be read, unless this version of it was reported already.
void ZenqReportUnreadableFile(const QString &file, const QString &reason);
