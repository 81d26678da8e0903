#pragma once
// A small tmpfs mounted on a fresh directory, so a test can fill a file system for real and see what a
// program does when a write fails with ENOSPC. Mounting needs privileges: when it is refused, mounted()
// is false and error() says why (the test then skips). Unmounted on destruction.
#include <QString>
#include <QTemporaryDir>

namespace zenqtest {

class SmallDisk
{
public:
    explicit SmallDisk(qint64 bytes = 256 * 1024);
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool mounted() const { return m_mounted; }
    QString error() const { return m_error; }
    QString path() const { return m_dir.path(); }

    // Fills the rest of the file system with one file; release() deletes it again.
    bool fill();
    void release();

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    QString m_error;
};

} // namespace zenqtest
