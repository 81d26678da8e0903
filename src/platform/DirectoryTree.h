#pragma once
// A directory tree reached only from its root's descriptor: every path is relative to the root and is
// resolved one component at a time without following a symbolic link and without ever leaving the tree,
// so a path read from a file (a journal) or a link planted inside the tree cannot lead a change to files
// elsewhere. The root itself is opened as named (its own path may run through links). Not thread-safe;
// not copyable.
#include <QString>
#include <QtGlobal>

#include <sys/types.h>

namespace platform {

class DirectoryTree
{
public:
    enum class Type { Missing, File, Directory, Link, Other };
    struct Entry
    {
        Type type = Type::Missing;
        quint64 device = 0;
        quint64 inode = 0;
        uid_t owner = 0;
        mode_t mode = 0; // permission bits
    };

    explicit DirectoryTree(const QString &root);
    ~DirectoryTree();
    DirectoryTree(const DirectoryTree &) = delete;
    DirectoryTree &operator=(const DirectoryTree &) = delete;

    // False with errorString() set when the root could not be opened.
    bool isOpen() const { return m_root >= 0; }
    const QString &errorString() const { return m_error; }
    const QString &root() const { return m_rootPath; }

    // What is at `relative`, its last component not followed (Missing when nothing is there). False with
    // the reason when the path is not a clean relative path or a component before the last is a link, not a
    // directory or cannot be searched.
    [[nodiscard]] bool examine(const QString &relative, Entry &entry, QString *error = nullptr) const;

    // Gives `from` the name `to` (both relative, renamed as names: a link is moved, not followed). Without
    // `replace`, an existing `to` is refused.
    [[nodiscard]] bool rename(const QString &from, const QString &to, bool replace, QString *error = nullptr) const;
    // Removes what is at `relative`: a file or link by its name, a directory with everything in it, never
    // following a link. Nothing there counts as removed.
    [[nodiscard]] bool remove(const QString &relative, QString *error = nullptr) const;
    // Creates a new file (never through a link, never over an existing name) with `mode` whatever the umask,
    // writes the bytes and syncs them.
    [[nodiscard]] bool createFile(const QString &relative, const QByteArray &bytes, mode_t mode,
                                  QString *error = nullptr) const;
    [[nodiscard]] bool makeDirectory(const QString &relative, mode_t mode, QString *error = nullptr) const;
    // Flushes the entries of the directory `relative` ("" for the root) to the disk.
    [[nodiscard]] bool syncDirectory(const QString &relative, QString *error = nullptr) const;

private:
    // The directory that holds the last component of `relative`, opened without links, and that component.
    [[nodiscard]] int openParent(const QString &relative, QByteArray &name, QString *error) const;
    [[nodiscard]] int openDirectory(const QString &relative, int flags, QString *error) const;

    QString m_rootPath;
    QString m_error;
    int m_root = -1;
};

} // namespace platform
