#pragma once
// A real full disk for the console's tests (root only: it mounts a tmpfs).
#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <sys/mount.h>

// A tmpfs of the given size that stands in for the system drive (trace location -1) until it is
// dropped, filled up to the last byte on request.
class FullDisk
{
public:
    explicit FullDisk(const QByteArray &size)
        : m_previousDrive(qgetenv("ZENQ_SYSTEM_DRIVE")), m_driveWasSet(qEnvironmentVariableIsSet("ZENQ_SYSTEM_DRIVE"))
    {
        m_mounted = ::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", 0,
                            QByteArray("size=" + size).constData())
            == 0;
        if (!m_mounted)
            return;
        qputenv("ZENQ_SYSTEM_DRIVE", QFile::encodeName(m_dir.path()));
    }
    ~FullDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
        if (m_driveWasSet)
            qputenv("ZENQ_SYSTEM_DRIVE", m_previousDrive);
        else
            qunsetenv("ZENQ_SYSTEM_DRIVE");
    }
    bool mounted() const { return m_mounted; }
    void fill()
    {
        QFile filler(fillerName());
        if (filler.open(QIODevice::WriteOnly)) {
            const QByteArray chunk(4096, 'f');
            while (filler.write(chunk) == chunk.size() && filler.flush()) {}
            const QByteArray byte(1, 'f');
            while (filler.write(byte) == 1 && filler.flush()) {}
        }
    }
    void makeRoom() { QFile::remove(fillerName()); }

private:
    QString fillerName() const { return m_dir.filePath(QStringLiteral("filler")); }
    QTemporaryDir m_dir;
    QByteArray m_previousDrive;
    bool m_driveWasSet = false;
    bool m_mounted = false;
};
