// The bounds of a sub-directory change notification on real trees: a tree within them is watched whole
// and says nothing; one past a bound says which bound left directories unwatched.
#include "support/TestEnvironment.h"
#include "support/TestMain.h"

#include "platform/ChangeNotification.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using platform::ChangeNotification;

namespace {

// Watches the tree below argv[3] and prints what the watch said: run inside a user namespace whose
// inotify watches are cut down, so the kernel's own limit is met for real.
int watchTreeRole(int argc, char **argv)
{
    if (argc < 4)
        return 2;
    ChangeNotification notification;
    if (!notification.open(QString::fromLocal8Bit(argv[3]), true, platform::allChangeFilters)) {
        std::printf("error: %s\n", qPrintable(notification.errorString()));
        return 0;
    }
    std::printf("limit: %s\n", qPrintable(notification.limitReached()));
    return 0;
}
ZENQ_TEST_CHILD_ROLE("watch-tree", watchTreeRole);

} // namespace

class ChangeNotificationLimitsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void boundsAreSaid_data()
    {
        QTest::addColumn<int>("levels");   // nested directories below the root, one chain
        QTest::addColumn<int>("siblings"); // directories directly below the root
        QTest::addColumn<QString>("said"); // part of the text; empty: nothing said
        QTest::newRow("deepest watched level") << ChangeNotification::maxSubDirDepth << 0 << QString();
        QTest::newRow("one level deeper")
            << ChangeNotification::maxSubDirDepth + 1 << 0 << "stops at 32 levels of sub-directories";
        QTest::newRow("as many directories as watched, root included")
            << 0 << ChangeNotification::maxWatchedDirs - 1 << QString();
        QTest::newRow("one directory more") << 0 << ChangeNotification::maxWatchedDirs << "stops at 4096 directories";
    }
    void boundsAreSaid()
    {
        QFETCH(int, levels);
        QFETCH(int, siblings);
        QFETCH(QString, said);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        QString chain = root.path();
        for (int i = 0; i < levels; ++i)
            chain += QStringLiteral("/d");
        QVERIFY(QDir().mkpath(chain));
        for (int i = 0; i < siblings; ++i)
            QVERIFY(QDir(root.path()).mkdir(QString::number(i)));

        ChangeNotification withoutSubtree;
        QVERIFY(withoutSubtree.open(root.path(), false, platform::allChangeFilters));
        QVERIFY2(withoutSubtree.limitReached().isEmpty(), "only the directory itself is watched");

        ChangeNotification notification;
        QVERIFY2(notification.open(root.path(), true, platform::allChangeFilters),
                 qPrintable(notification.errorString()));
        if (notification.limitReached().contains(QStringLiteral("the system's inotify watches")))
            QSKIP(qPrintable(QStringLiteral("this machine has fewer free inotify watches than the tree needs: %1")
                                 .arg(notification.limitReached())));
        if (said.isEmpty()) {
            QVERIFY2(notification.limitReached().isEmpty(), qPrintable(notification.limitReached()));
        } else {
            QVERIFY2(notification.limitReached().contains(said) && notification.limitReached().contains(root.path()),
                     qPrintable(notification.limitReached()));
        }
        notification.close();
        QVERIFY(notification.limitReached().isEmpty());
    }

    // The system's own limit on inotify watches (fs.inotify.max_user_watches), met in a user namespace
    // that allows only a few: the directories left unwatched are said, never silently skipped.
    void systemWatchLimitIsSaid_data()
    {
        QTest::addColumn<int>("allowed");
        QTest::addColumn<QString>("said"); // start of the child's line
        QTest::newRow("enough for the tree") << 100 << "limit: \n";
        QTest::newRow("runs out below the root") << 4 << "limit: The watch of ";
        QTest::newRow("none for the root") << 0 << "error: cannot watch ";
    }
    void systemWatchLimitIsSaid()
    {
        QFETCH(int, allowed);
        QFETCH(QString, said);
        const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
        if (unshare.isEmpty())
            QSKIP("unshare is not installed");
        QTemporaryDir root;
        QVERIFY(root.isValid());
        for (int i = 0; i < 8; ++i)
            QVERIFY(QDir(root.path()).mkdir(QString::number(i)));

        QProcess child;
        child.start(unshare,
                    { QStringLiteral("-U"), QStringLiteral("-r"), QStringLiteral("sh"), QStringLiteral("-c"),
                      QStringLiteral("echo %1 > /proc/sys/user/max_inotify_watches && exec \"$0\" \"$@\"").arg(allowed),
                      QCoreApplication::applicationFilePath(), QStringLiteral("--child"), QStringLiteral("watch-tree"),
                      root.path() });
        QVERIFY(child.waitForFinished(30000));
        const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
        if (child.exitCode() != 0 && out.isEmpty())
            QSKIP(qPrintable(QStringLiteral("no user namespace with its own inotify limit here: %1")
                                 .arg(QString::fromLocal8Bit(child.readAllStandardError()).trimmed())));
        QVERIFY2(out.startsWith(said), qPrintable(out));
        if (allowed == 4)
            QVERIFY2(out.contains(QStringLiteral("inotify watches")) && out.contains(root.path()), qPrintable(out));
        if (allowed == 0)
            QVERIFY2(out.contains(QStringLiteral("max_user_watches")), qPrintable(out));
    }
};

ZENQ_TEST_CLASS(ChangeNotificationLimitsTest);
#include "ChangeNotificationLimitsTest.moc"
