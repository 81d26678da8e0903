// Opening a file or address with the desktop: the opener found on PATH runs without blocking, and when it
// is missing, cannot start or ends with an error the user is told which file or address to open by hand.
#include "support/TestMain.h"

#include "framework/widgets/ZenqQtUserInterface.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The visible message boxes whose text names `target`.
QList<QMessageBox *> boxesNaming(const QString &target)
{
    // Every top-level window is searched, and only visible boxes whose text contains the target
    // count, so a hidden box or one from another cause does not match.
    QList<QMessageBox *> boxes;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(window); box && box->isVisible() && box->text().contains(target))
            boxes << box;
    return boxes;
}

void closeAllBoxes()
{
    // qobject_cast gives null for windows that are not message boxes, and deleting null does
    // nothing, so only boxes are destroyed; the loop runs over a copy of the list, so deleting
    // does not disturb it.
    for (QWidget *window : QApplication::topLevelWidgets())
        delete qobject_cast<QMessageBox *>(window);
}

// Waits until the console has collected the end of the fake opener in `bin`, which records its process
// id there: from then on its outcome has been judged.
bool openerCollected(const QTemporaryDir &bin)
{
    // The script writes its id beside itself; the size check also waits past the moment the
    // redirect has created the file but echo has not yet filled it.
    const QString pidFile = bin.filePath(QStringLiteral("pid"));
    if (!QTest::qWaitFor([&] { return QFileInfo(pidFile).size() > 0; }))
        return false;
    QFile pid(pidFile);
    if (!pid.open(QIODevice::ReadOnly))
        return false;
    // A child that has ended but has not been reaped keeps its /proc entry, so the entry vanishing
    // means the console has collected the exit status; this relies on Linux procfs.
    const QString proc = QStringLiteral("/proc/") + QString::fromLatin1(pid.readAll().trimmed());
    if (!QTest::qWaitFor([&] { return !QFileInfo::exists(proc); }))
        return false;
    QCoreApplication::processEvents();
    return true;
}

} // namespace

// Each test puts a temporary directory holding only a shell script named xdg-open on PATH, so
// whatever the console launches is scripted.
class OpenWithDesktopTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs after every row, so the boxes of one row are gone before the next row looks for its
    // own.
    void cleanup()
    {
        closeAllBoxes();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the ended openers
    }

    void failuresNameWhatWasToBeOpened_data()
    {
        // opener: the script put on PATH as xdg-open ("" for none). It records its own process id, so the
        // test can wait until the console has collected its end.
        QTest::addColumn<QString>("opener");
        QTest::addColumn<bool>("address");
        QTest::addColumn<bool>("startedAtOnce");
        QTest::addColumn<QString>("reason"); // in the box; empty: no box at all
        const QString records = QStringLiteral("#!/bin/sh\necho $$ > \"${0%/*}/pid\"\n");
        // An empty bin on PATH: the call returns false and no box naming the target appears.
        QTest::newRow("no opener on PATH") << QString() << false << false << QString();
        QTest::newRow("opener succeeds") << records + "exit 0\n" << false << true << QString();
        // The stderr text follows the exit code in the box.
        QTest::newRow("no program takes the file") << records + "echo 'xdg-open: no method available' >&2\nexit 3\n"
                                                   << false << true << "exit code 3: xdg-open: no method available";
        QTest::newRow("no browser for the address") << records + "exit 4\n" << true << true << "exit code 4.";
        // The interpreter cannot be run, yet the call returns true: the failure arrives later as a
        // box, and no pid file is ever written.
        QTest::newRow("opener cannot start")
            << QStringLiteral("#!/nonexistent/interpreter\n") << false << true << "could not be started";
    }
    void failuresNameWhatWasToBeOpened()
    {
        QFETCH(QString, opener);
        QFETCH(bool, address);
        QFETCH(bool, startedAtOnce);
        QFETCH(QString, reason);
        QTemporaryDir bin;
        QTemporaryDir documents;
        // The name holds a space; the file is created because a missing file makes the call return
        // false, as the second test shows.
        const QString target = address ? QStringLiteral("https://docs.example.invalid/page.html")
                                       : documents.filePath(QStringLiteral("exported page.html"));
        if (!address) {
            QFile page(target);
            QVERIFY(page.open(QIODevice::WriteOnly));
        }
        if (!opener.isEmpty()) {
            QFile script(bin.filePath(QStringLiteral("xdg-open")));
            QVERIFY(script.open(QIODevice::WriteOnly));
            script.write(opener.toUtf8());
            script.close();
            QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        // PATH holds only bin, so no other xdg-open is found; the guard restores it even when a
        // check returns early.
        const QByteArray path = qgetenv("PATH");
        const auto restorePath = qScopeGuard([&path] { qputenv("PATH", path); });
        qputenv("PATH", bin.path().toLocal8Bit());

        ZenqQtUserInterface ui;
        QCOMPARE(ui.openWithDesktop(target), startedAtOnce);
        if (reason.isEmpty()) {
            // Success is proven only after the end is collected, since a late box could appear
            // only then.
            if (startedAtOnce)
                QVERIFY2(openerCollected(bin), "the console collects the opener's end");
            QVERIFY(boxesNaming(target).isEmpty());
            return;
        }
        // The box follows the opener's end, so the count is retried until it is exactly one.
        QTRY_COMPARE(boxesNaming(target).size(), 1);
        const QString text = boxesNaming(target).first()->text();
        QVERIFY2(text.contains(reason), qPrintable(text));
        QVERIFY2(!boxesNaming(target).first()->isModal(), "a late failure must not seize the window");
        // Only scripts that record their id can be waited on; for the unstartable interpreter no
        // pid file appears.
        if (opener.contains(QStringLiteral("/pid")))
            QVERIFY(openerCollected(bin));
    }

    void optionLikeNamesNeverReachTheOpener_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("a file named like an option") << QStringLiteral("--help");
        QTest::newRow("a missing file") << QStringLiteral("no such page.html");
    }
    // The script writes each argument on its own line into arguments, then records its id.
    void optionLikeNamesNeverReachTheOpener()
    {
        QFETCH(QString, name);
        QTemporaryDir bin;
        QTemporaryDir work;
        QFile script(bin.filePath(QStringLiteral("xdg-open")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(
            "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"${0%/*}/arguments\"\necho $$ > \"${0%/*}/pid\"\n");
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QByteArray path = qgetenv("PATH");
        const auto restorePath = qScopeGuard([&path] { qputenv("PATH", path); });
        qputenv("PATH", bin.path().toLocal8Bit());
        // The name is relative, so the working directory moves into work and the guard restores
        // it.
        const QString current = QDir::currentPath();
        const auto restoreCurrent = qScopeGuard([&current] { QDir::setCurrent(current); });
        QVERIFY(QDir::setCurrent(work.path()));
        const bool exists = !name.startsWith(QStringLiteral("no such"));
        if (exists) {
            QFile file(name);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }

        ZenqQtUserInterface ui;
        QCOMPARE(ui.openWithDesktop(name), exists);
        if (!exists)
            return;
        const QString arguments = bin.filePath(QStringLiteral("arguments"));
        QTRY_VERIFY(QFileInfo(arguments).size() > 0);
        QFile recorded(arguments);
        QVERIFY(recorded.open(QIODevice::ReadOnly));
        // A single line equal to the absolute path, such as work/--help, shows one argument made
        // absolute, so an option-like name is never read as an option.
        QCOMPARE(QString::fromUtf8(recorded.readAll()).trimmed(), work.filePath(name));
        // Waits for the opener's end to be collected before the directories are removed.
        QVERIFY(openerCollected(bin));
    }
};

ZENQ_TEST_CLASS(OpenWithDesktopTest);
#include "OpenWithDesktopTest.moc"
