#pragma once
// What every fuzz target shares: a private installation in a temporary directory (so a target never
// touches the user's files), a core application for the Qt parts that want one, and small input helpers.
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace zenqfuzz {

// Once per process: the environment of a private installation and a QCoreApplication. Idempotent;
// the LLVMFuzzerInitialize of every target calls it.
void initialize();
// The private installation's root directory (valid after initialize()).
QString rootDirectory();
// A scratch directory inside it for files a target writes.
QString scratchDirectory();
// Replaces the file with exactly these bytes; false when it cannot be written.
bool writeFile(const QString &path, const QByteArray &bytes);

inline QByteArray bytesOf(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
}

} // namespace zenqfuzz
