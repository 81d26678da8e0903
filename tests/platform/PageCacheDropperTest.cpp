// Dropping a file's cached pages on the dropper's thread, on a real file system.
#include "support/TestMain.h"

#include "platform/PageCacheDropper.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <vector>

namespace {

constexpr std::int64_t fileBytes = 16 * 1024 * 1024;

// Pages of the file's first LENGTH bytes now in the page cache.
qint64 residentPages(int fd, std::int64_t length)
{
    void *map = ::mmap(nullptr, size_t(length), PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED)
        return -1;
    const long page = ::sysconf(_SC_PAGESIZE);
    std::vector<unsigned char> resident(size_t((length + page - 1) / page));
    qint64 count = -1;
    if (::mincore(map, size_t(length), resident.data()) == 0) {
        count = 0;
        for (const unsigned char flag : resident)
            count += flag & 1;
    }
    ::munmap(map, size_t(length));
    return count;
}

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

} // namespace

class PageCacheDropperTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The caller closes its descriptor at once; the written pages still leave the cache.
    void dropsTheRangeAfterTheCallerClosed()
    {
        // In the build tree: /tmp may be memory, whose pages cannot be dropped.
        QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/dropper-XXXXXX"));
        QVERIFY(dir.isValid());
        struct statfs info
        {};
        QCOMPARE(::statfs(QFile::encodeName(dir.path()).constData(), &info), 0);
        if (info.f_type == TMPFS_MAGIC || info.f_type == RAMFS_MAGIC)
            QSKIP("the build tree is in memory: its pages are never dropped");
        const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("trace.txt")));
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(fd >= 0);
        const std::vector<char> block(1024 * 1024, 'x');
        for (std::int64_t written = 0; written < fileBytes; written += std::int64_t(block.size()))
            QCOMPARE(::write(fd, block.data(), block.size()), ssize_t(block.size()));
        QCOMPARE(::fdatasync(fd), 0); // clean pages: one request drops them all
        const qint64 before = residentPages(fd, fileBytes);
        QVERIFY2(before > 0, qPrintable(QString::number(before)));

        platform::PageCacheDropper dropper;
        dropper.drop(fd, 0, fileBytes);
        const int probe = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        ::close(fd);
        dropper.waitIdle();
        const qint64 after = residentPages(probe, fileBytes);
        ::close(probe);
        QVERIFY2(after >= 0 && after < before / 10, qPrintable(QStringLiteral("%1 of %2").arg(after).arg(before)));
    }

    // Requests beyond the bound, and those still waiting at the end, are given up without a descriptor
    // left open and without waiting for them.
    void givesUpWhatIsLeftWithoutLeaks()
    {
        const int before = openDescriptors();
        const int fd = ::open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        {
            platform::PageCacheDropper dropper;
            for (std::size_t i = 0; i < 4 * platform::PageCacheDropper::maxQueued; ++i)
                dropper.drop(fd, 0, 4096);
        }
        ::close(fd);
        QCOMPARE(openDescriptors(), before);
    }
};

ZENQ_TEST_CLASS(PageCacheDropperTest);
#include "PageCacheDropperTest.moc"
