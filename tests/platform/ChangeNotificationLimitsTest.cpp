// The bounds of a sub-directory change notification on real trees: a tree within them is watched whole
// and says nothing; one past a bound says which bound left directories unwatched.
#include "support/TestMain.h"

#include "platform/ChangeNotification.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using platform::ChangeNotification;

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
        QTest::newRow("one level deeper") << ChangeNotification::maxSubDirDepth + 1 << 0 << "stops at 32 levels of sub-directories";
        QTest::newRow("as many directories as watched, root included") << 0 << ChangeNotification::maxWatchedDirs - 1 << QString();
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
        QVERIFY2(notification.open(root.path(), true, platform::allChangeFilters), qPrintable(notification.errorString()));
        if (said.isEmpty()) {
            QVERIFY2(notification.limitReached().isEmpty(), qPrintable(notification.limitReached()));
        } else {
            QVERIFY2(notification.limitReached().contains(said) && notification.limitReached().contains(root.path()),
                     qPrintable(notification.limitReached()));
        }
        notification.close();
        QVERIFY(notification.limitReached().isEmpty());
    }
};

ZENQ_TEST_CLASS(ChangeNotificationLimitsTest);
#include "ChangeNotificationLimitsTest.moc"
