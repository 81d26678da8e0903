#pragma once
// New content under a file's name. Where a regular file or nothing is there, the content is written beside
// it and takes the name in one step once complete, so a kill or a full disk leaves the old content or the
// new, never a part. Anything else under the name (a device, a FIFO, a link) is never replaced by a regular
// file: such a name is refused, or, for outputs a user names (`--output /dev/stdout`), written into as it is.
// One object per output; not thread-safe; not copyable.
#include <QByteArray>
#include <QString>

namespace platform {

class FileReplacement
{
public:
    enum class SpecialTarget {
        Refuse,    // files of an installation: a link, FIFO or device under the name is refused with the reason
        WriteInto, // an output the user named: a device, a FIFO being read, a link to a file is written into
    };

    FileReplacement() = default;
    ~FileReplacement(); // abandons what was not committed
    FileReplacement(const FileReplacement &) = delete;
    FileReplacement &operator=(const FileReplacement &) = delete;

    // Starts the new content of `path`. A new file gets `newFileMode` whatever the umask; a replaced file
    // keeps its mode and, where allowed, its group. False with the reason (the path named) when the name
    // cannot take new content: a directory, a socket, a FIFO nobody reads, a link that leads nowhere, or,
    // with SpecialTarget::Refuse, anything but a regular file.
    [[nodiscard]] bool open(const QString &path, int newFileMode, SpecialTarget special, QString *error = nullptr);
    [[nodiscard]] bool write(const char *data, qint64 size, QString *error = nullptr);
    [[nodiscard]] bool write(const QByteArray &bytes, QString *error = nullptr)
    {
        return write(bytes.constData(), bytes.size(), error);
    }
    // Syncs the content and puts it under the name. False with the reason; the old content then stays
    // (where it is replaced in one step).
    [[nodiscard]] bool commit(QString *error = nullptr);
    // Drops the new content: the name keeps what it had (where it is replaced in one step).
    void abandon();

    // Whether the name gets its content in one step (false: written into a device, FIFO or linked file).
    bool replacesInOneStep() const { return !m_temporary.isEmpty(); }

private:
    QString m_path;
    QString m_temporary;
    int m_fd = -1;
};

// The whole content at once, as above.
[[nodiscard]] bool replaceFile(const QString &path, const QByteArray &bytes, int newFileMode,
                               FileReplacement::SpecialTarget special, QString *error = nullptr);

} // namespace platform
