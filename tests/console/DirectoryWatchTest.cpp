// The directory watch on real directories with real change notifications: which changes are reported,
// where reports run, and that a stopped, moved or orphaned watch reports nothing it should not.
#include "support/TestMain.h"

#include "console/DirectoryWatch.h"
#include "framework/ZenqPaths.h"
#include "platform/ChangeNotification.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// Long enough for a report of a change to arrive on an idle machine; used only to check for silence.
constexpr int quietMs = 300;

// Opens the file for appending, which creates it if missing, and writes the bytes; the file closes
// when out leaves scope. A failed open returns from this helper only, failing the test with the
// file name.
void appendTo(const QString &file, const QByteArray &bytes = "x")
{
    QFile out(file);
    QVERIFY2(out.open(QIODevice::WriteOnly | QIODevice::Append), qPrintable(file));
    out.write(bytes);
}

// Waits until no report has come for a while, so that later checks start from a calm watch.
void settle(QSignalSpy &spy)
{
    // Repeats quietMs waits until one wait brings no new report: a count of 3 rising to 4 waits
    // again, while 4 staying 4 stops.
    qsizetype seen;
    do {
        seen = spy.count();
        QTest::qWait(quietMs);
    } while (spy.count() != seen);
}

// A moved watch re-opens on its own thread a little later; writes until the new place is seen to report.
bool writeUntilReported(QSignalSpy &spy, const QString &file)
{
    // Up to 50 attempts of about 200 ms each: every attempt appends and then waits. A report
    // already counted when wait returns false also counts.
    for (int attempt = 0; attempt < 50; ++attempt) {
        const qsizetype before = spy.count();
        appendTo(file);
        if (spy.wait(200) || spy.count() > before)
            return true;
    }
    // The new directory never reported within all the attempts.
    return false;
}

// The directory-watch workers among this process's threads: how many, how many at nice 19, and the
// processor time they have used (clock ticks).
struct WorkerThreads
{
    // Threads whose name is exactly DirectoryWatch.
    int count = 0;
    // Those whose nice value is 19.
    int atLowestPriority = 0;
    // Sum of user and system time over those threads.
    qint64 cpuTicks = 0;
};

WorkerThreads workerThreads()
{
    WorkerThreads result;
    // Each entry of /proc/self/task is one thread of this process.
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(task));
        if (!stat.open(QIODevice::ReadOnly))
            continue; // ended meanwhile
        const QByteArray line = stat.readAll();
        // The name lies between the first '(' and the last ')', because a name may itself hold
        // spaces or parentheses.
        const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
        if (open < 0 || close < 0 || line.mid(open + 1, close - open - 1) != "DirectoryWatch")
            continue;
        ++result.count;
        // After the name: state is field 3, user and system time fields 14 and 15, nice field 19.
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        // A short line still counts the thread but adds no priority or time.
        if (fields.size() <= 16)
            continue;
        if (fields.at(16).toInt() == 19)
            ++result.atLowestPriority;
        result.cpuTicks += fields.at(11).toLongLong() + fields.at(12).toLongLong();
    }
    return result;
}

// The kinds of change that filtersSelectTheKindsOfChange makes inside the watched directory.
enum class Action { CreateFile, WriteFile, DeleteFile, RenameFile, MakeDir, ChangePermissions };

} // namespace

Q_DECLARE_METATYPE(Action)

class DirectoryWatchTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;

    // Returns the temporary directory's path without a trailing separator, or that path joined
    // with relative by '/'.
    QString path(const QString &relative = {}) const
    {
        return relative.isEmpty() ? m_dir->path() : m_dir->path() + QLatin1Char('/') + relative;
    }
    // mkpath creates every missing parent; the full path is returned for use as a watch directory.
    QString makeDir(const QString &relative) const
    {
        QDir().mkpath(path(relative));
        return path(relative);
    }

private Q_SLOTS:
    // Each test gets its own temporary directory, and cleanup deletes it together with its
    // contents.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }
    void cleanup() { m_dir.reset(); }

    // --- properties

    void defaults()
    {
        TDirectoryWatch watch;
        // Filename, dirname and last write give a mask of 1 + 2 + 16 = 19.
        QCOMPARE(watch.directory(), ZenqGetSystemDriveDir() + QLatin1Char('/'));
        QCOMPARE(watch.notifyFilters(), nfFilename | nfDirname | nfLastWrite);
        QCOMPARE(TDirectoryWatch::notifyFilterMask(watch.notifyFilters()), 19u);
        QVERIFY(!watch.watchSubDirs());
        QVERIFY(!watch.active());
    }

    void filterValueOfASet_data()
    {
        QTest::addColumn<int>("filters");
        QTest::addColumn<unsigned>("value");
        QTest::newRow("nfFilename") << int(nfFilename) << 1u;
        QTest::newRow("nfDirname") << int(nfDirname) << 2u;
        QTest::newRow("nfAttrib") << int(nfAttrib) << 4u;
        QTest::newRow("nfSize") << int(nfSize) << 8u;
        QTest::newRow("nfLastWrite") << int(nfLastWrite) << 16u;
        // nfSecurity is the sixth flag of the set but maps to 256 in the mask, so all six flags
        // give 1 + 2 + 4 + 8 + 16 + 256 = 287.
        QTest::newRow("nfSecurity is bit 5 of the set, 256 of the filter") << int(nfSecurity) << 256u;
        QTest::newRow("all") << int(nfFilename | nfDirname | nfAttrib | nfSize | nfLastWrite | nfSecurity) << 287u;
        QTest::newRow("none") << 0 << 0u;
    }
    void filterValueOfASet()
    {
        QFETCH(int, filters);
        QFETCH(unsigned, value);
        QCOMPARE(TDirectoryWatch::notifyFilterMask(NotifyFilters::fromInt(filters)), value);
    }

    void directoryEndsWithSeparator_data()
    {
        QTest::addColumn<QString>("given");
        QTest::newRow("without separator") << "sub";
        QTest::newRow("with separator") << "sub/";
    }
    // Whether or not the path ends with '/', the stored directory ends with exactly one separator.
    void directoryEndsWithSeparator()
    {
        QFETCH(QString, given);
        makeDir(QStringLiteral("sub"));
        TDirectoryWatch watch;
        watch.setDirectory(path(given));
        QCOMPARE(watch.directory(), path(QStringLiteral("sub/")));
    }

    void invalidDirectoryRaisesAndChangesNothing_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<bool>("active");
        QTest::newRow("a file") << "file.txt" << false;
        QTest::newRow("a missing directory") << "missing" << false;
        QTest::newRow("a missing directory with separator") << "missing/" << false;
        QTest::newRow("a file, while active") << "file.txt" << true;
    }
    // A file, a missing directory or a missing directory with a separator throws
    // EInvalidDirectory; the earlier directory and the active state stay as they were.
    void invalidDirectoryRaisesAndChangesNothing()
    {
        QFETCH(QString, given);
        QFETCH(bool, active);
        appendTo(path(QStringLiteral("file.txt")));
        TDirectoryWatch watch;
        // A valid directory is set first, so there is an earlier state that must survive.
        watch.setDirectory(path());
        watch.setActive(active);
        const QString bad = path(given);
        try {
            watch.setDirectory(bad);
            QFAIL("no exception");
        } catch (const EInvalidDirectory &error) {
            // The message carries the path exactly as given, with no separator added.
            QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("Invalid Directory: ") + bad);
        }
        QCOMPARE(watch.directory(), path() + QLatin1Char('/'));
        QCOMPARE(watch.active(), active);
    }

    // The directory is checked again on activation: once removed, setActive(true) throws with the
    // stored path, which ends in '/', and the watch stays inactive.
    void activatingAVanishedDirectoryRaises()
    {
        TDirectoryWatch watch;
        watch.setDirectory(makeDir(QStringLiteral("gone")));
        QVERIFY(QDir().rmdir(path(QStringLiteral("gone"))));
        try {
            watch.setActive(true);
            QFAIL("no exception");
        } catch (const EInvalidDirectory &error) {
            QCOMPARE(error.message(), QStringLiteral("Invalid Directory: ") + path(QStringLiteral("gone/")));
        }
        QVERIFY(!watch.active());
    }

    // The same directory set again, with or without a separator, is accepted without any check,
    // although it no longer exists.
    void sameDirectoryAgainIsNotEvenChecked()
    {
        TDirectoryWatch watch;
        watch.setDirectory(makeDir(QStringLiteral("gone")));
        QVERIFY(QDir().rmdir(path(QStringLiteral("gone"))));
        watch.setDirectory(path(QStringLiteral("gone")));
        watch.setDirectory(path(QStringLiteral("gone/")));
        QCOMPARE(watch.directory(), path(QStringLiteral("gone/")));
    }

    // An empty directory deactivates the watch and clears it; activating with no directory then
    // throws.
    void emptyDirectoryDeactivatesAndClears()
    {
        TDirectoryWatch watch;
        watch.setDirectory(path());
        watch.setActive(true);
        watch.setDirectory(QString());
        QVERIFY(!watch.active());
        QVERIFY(watch.directory().isEmpty());
        QVERIFY_THROWS_EXCEPTION(EInvalidDirectory, watch.setActive(true));
        QVERIFY(!watch.active());
    }

    // --- reports

    void changeIsReportedOnTheWatchThroughHandlerAndSignal()
    {
        TDirectoryWatch watch;
        QList<QPair<TDirectoryWatch *, QThread *>> calls;
        watch.setOnChange([&calls](TDirectoryWatch *sender) { calls.append({ sender, QThread::currentThread() }); });
        QSignalSpy spy(&watch, &TDirectoryWatch::OnChange);
        watch.setDirectory(path());
        watch.setActive(true);
        appendTo(path(QStringLiteral("file.txt")));
        // Reports arrive as events, so QTRY spins the event loop for up to 5 s.
        QTRY_VERIFY_WITH_TIMEOUT(!spy.isEmpty(), 5000);
        QCOMPARE(spy.first().first().value<TDirectoryWatch *>(), &watch);
        QVERIFY(!calls.isEmpty());
        QCOMPARE(calls.first().first, &watch);
        // The handler runs on the watch's own thread, not on the worker that detects the change.
        QCOMPARE(calls.first().second, watch.thread());
    }

    void burstGivesOneReportOrAFew()
    {
        // Writes 1 ms apart: far enough for the worker to see each one alone, close enough to coalesce.
        constexpr int writes = 100;
        // Created before activation, so only the writes of the burst are changes.
        appendTo(path(QStringLiteral("burst.txt")));
        TDirectoryWatch watch;
        QSignalSpy spy(&watch, &TDirectoryWatch::OnChange);
        watch.setDirectory(path());
        watch.setActive(true);
        QFile out(path(QStringLiteral("burst.txt")));
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Append));
        for (int i = 0; i < writes; ++i) {
            out.write("line\n");
            out.flush();
            QThread::msleep(1);
        }
        out.close();
        QTRY_VERIFY_WITH_TIMEOUT(!spy.isEmpty(), 5000);
        settle(spy);
        // A scheduler pause of more than 10 ms inside the burst may split it; one report per write may not.
        QVERIFY2(spy.count() <= writes / 5, qPrintable(QString::number(spy.count())));
    }

    // Writes that never pause for 10 ms: a reader must hear of them while they go on, or everything
    // written meanwhile waits unread until the flood ends.
    void floodIsReportedWhileItLasts()
    {
        appendTo(path(QStringLiteral("flood.txt")));
        TDirectoryWatch watch;
        std::atomic_bool flooding { true };
        bool reportedDuringFlood = false;
        // Set only by a report that arrives while flooding is still true, and it stays set after
        // that.
        watch.setOnChange([&](TDirectoryWatch *) { reportedDuringFlood = reportedDuringFlood || flooding.load(); });
        watch.setDirectory(path());
        watch.setActive(true);
        std::atomic_bool stop { false };
        // Writes every 200 µs for up to 4 s while the test waits at most 3 s, so a report held
        // back until the flood ends arrives too late.
        std::thread writer([&] {
            QFile out(path(QStringLiteral("flood.txt")));
            if (out.open(QIODevice::WriteOnly | QIODevice::Append)) {
                QElapsedTimer clock;
                clock.start();
                while (!stop.load() && clock.elapsed() < 4000) {
                    out.write("line\n");
                    out.flush();
                    QThread::usleep(200);
                }
            }
            flooding = false;
        });
        const bool heard = QTest::qWaitFor([&] { return reportedDuringFlood; }, 3000);
        // Stops the writer as soon as the wait ends and joins it before the captured locals go out
        // of scope.
        stop = true;
        writer.join();
        QVERIFY(heard);
    }

    // Changes while the receiver is busy give it one report, not one for each burst it missed.
    void busyReceiverGetsOneReport()
    {
        appendTo(path(QStringLiteral("bursts.txt")));
        TDirectoryWatch watch;
        QSignalSpy spy(&watch, &TDirectoryWatch::OnChange);
        watch.setDirectory(path());
        watch.setActive(true);
        QTest::qWait(50); // the worker is waiting
        // Bursts 40 ms apart, each reported on its own, while this thread handles no events.
        for (int burst = 0; burst < 10; ++burst) {
            appendTo(path(QStringLiteral("bursts.txt")));
            QThread::msleep(40);
        }
        QThread::msleep(100); // the last report is queued
        QCoreApplication::processEvents();
        // Ten bursts over about 400 ms, but a single processEvents finds exactly one report.
        QCOMPARE(spy.count(), 1);
        appendTo(path(QStringLiteral("bursts.txt")));
        // Once that report is delivered, a new change is reported again.
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, 5000); // the next change is news again
    }

    void movedWatchReportsOnlyTheNewDirectory()
    {
        const QString first = makeDir(QStringLiteral("first"));
        const QString second = makeDir(QStringLiteral("second"));
        TDirectoryWatch watch;
        QSignalSpy spy(&watch, &TDirectoryWatch::OnChange);
        // Activated on first and then moved while active: the watch stays active and the move
        // itself reports nothing.
        watch.setDirectory(first);
        watch.setActive(true);
        watch.setDirectory(second);
        QTest::qWait(quietMs);
        QCOMPARE(spy.count(), 0); // the move itself is no change
        QVERIFY(watch.active());

        // The worker re-opens a little later, so this keeps writing until the new directory
        // reports.
        QVERIFY(writeUntilReported(spy, second + QStringLiteral("/file.txt")));
        settle(spy);
        spy.clear();
        // After the move, a change in the old directory must stay silent.
        appendTo(first + QStringLiteral("/file.txt"));
        QTest::qWait(quietMs);
        QCOMPARE(spy.count(), 0);
    }

    void noReportAfterDeactivation_data()
    {
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<bool>("reactivated");
        QTest::newRow("change just before") << 0 << false;
        QTest::newRow("report queued, not yet delivered") << quietMs << false;
        QTest::newRow("report queued, then active again") << quietMs << true;
    }
    // A control watch on the same directory proves that the change was reportable; the deactivated
    // watch must give neither a signal nor a handler call.
    void noReportAfterDeactivation()
    {
        QFETCH(int, delayMs);
        QFETCH(bool, reactivated);
        TDirectoryWatch watch, control; // the control shows that the change was reportable
        int handled = 0;
        watch.setOnChange([&handled](TDirectoryWatch *) { ++handled; });
        QSignalSpy spy(&watch, &TDirectoryWatch::OnChange), controlSpy(&control, &TDirectoryWatch::OnChange);
        for (TDirectoryWatch *w : { &watch, &control }) {
            w->setDirectory(path());
            w->setActive(true);
        }
        appendTo(path(QStringLiteral("file.txt")));
        // The sleep blocks this thread, so a report can only queue up and not be delivered.
        QThread::msleep(static_cast<unsigned long>(delayMs)); // no event loop: a report can only queue up
        watch.setActive(false);
        // Either stays off or becomes active again; a report queued before deactivation must not
        // surface after reactivation either.
        watch.setActive(reactivated);
        QTRY_VERIFY_WITH_TIMEOUT(!controlSpy.isEmpty(), 5000);
        QTest::qWait(quietMs);
        QCOMPARE(spy.count(), 0);
        QCOMPARE(handled, 0);
    }

    void oneWorkerPerActiveWatchAtLowestPriority()
    {
        // Workers of earlier tests may still be leaving: their thread outlives the join for a moment.
        QTRY_COMPARE(workerThreads().count, 0);
        const int before = 0;
        auto watch = std::make_unique<TDirectoryWatch>();
        watch->setDirectory(path());
        watch->setActive(true);
        // A second setActive(true) on an active watch must not start a second worker.
        watch->setActive(true);
        QTRY_COMPARE(workerThreads().count, before + 1);
        QTRY_COMPARE(workerThreads().atLowestPriority, before + 1);

        watch->setActive(false);
        QTRY_COMPARE(workerThreads().count, before);

        // Destroyed while active, with a report queued: the worker ends and the report goes nowhere.
        watch->setActive(true);
        appendTo(path(QStringLiteral("file.txt")));
        QThread::msleep(quietMs);
        // Destroying the watch ends its worker, and the report queued during the sleep never
        // reaches anyone.
        watch.reset();
        QTest::qWait(quietMs);
        QTRY_COMPARE(workerThreads().count, before);
    }

    void filtersSelectTheKindsOfChange_data()
    {
        QTest::addColumn<int>("filters");
        QTest::addColumn<Action>("action");
        QTest::addColumn<bool>("reported");
        const int defaults = int(TDirectoryWatch::defaultNotifyFilters());
        QTest::newRow("default: write") << defaults << Action::WriteFile << true;
        QTest::newRow("default: create") << defaults << Action::CreateFile << true;
        // The default filters lack attributes and security, so a change of permissions stays
        // unreported.
        QTest::newRow("default: permissions") << defaults << Action::ChangePermissions << false;
        QTest::newRow("file names: create") << int(nfFilename) << Action::CreateFile << true;
        QTest::newRow("file names: delete") << int(nfFilename) << Action::DeleteFile << true;
        QTest::newRow("file names: rename") << int(nfFilename) << Action::RenameFile << true;
        QTest::newRow("file names: write") << int(nfFilename) << Action::WriteFile << false;
        QTest::newRow("file names: directory") << int(nfFilename) << Action::MakeDir << false;
        QTest::newRow("directory names: directory") << int(nfDirname) << Action::MakeDir << true;
        QTest::newRow("directory names: create file") << int(nfDirname) << Action::CreateFile << false;
        QTest::newRow("attributes: permissions") << int(nfAttrib) << Action::ChangePermissions << true;
        QTest::newRow("attributes: write") << int(nfAttrib) << Action::WriteFile << false;
        QTest::newRow("security: permissions") << int(nfSecurity) << Action::ChangePermissions << true;
        QTest::newRow("size: write") << int(nfSize) << Action::WriteFile << true;
        QTest::newRow("size: rename") << int(nfSize) << Action::RenameFile << false;
        QTest::newRow("last write: write") << int(nfLastWrite) << Action::WriteFile << true;
        QTest::newRow("last write: delete") << int(nfLastWrite) << Action::DeleteFile << false;
        QTest::newRow("empty set: create") << 0 << Action::CreateFile << false;
    }
    void filtersSelectTheKindsOfChange()
    {
        QFETCH(int, filters);
        QFETCH(Action, action);
        QFETCH(bool, reported);
        const QString existing = path(QStringLiteral("existing.txt"));
        // The file exists before activation, so its creation is not one of the changes under test.
        appendTo(existing);
        TDirectoryWatch watch;
        QSignalSpy spy(&watch, &TDirectoryWatch::OnChange);
        watch.setDirectory(path());
        watch.setNotifyFilters(NotifyFilters::fromInt(filters));
        watch.setActive(true);
        switch (action) {
        case Action::CreateFile:
            appendTo(path(QStringLiteral("new.txt")));
            break;
        case Action::WriteFile:
            appendTo(existing);
            break;
        case Action::DeleteFile:
            QVERIFY(QFile::remove(existing));
            break;
        case Action::RenameFile:
            QVERIFY(QFile::rename(existing, path(QStringLiteral("renamed.txt"))));
            break;
        case Action::MakeDir:
            makeDir(QStringLiteral("newdir"));
            break;
        case Action::ChangePermissions:
            QVERIFY(QFile::setPermissions(existing, QFile::ReadOwner));
            break;
        }
        // Reported rows wait up to 5 s; silent rows wait quietMs and then expect no report.
        if (reported) {
            QTRY_VERIFY_WITH_TIMEOUT(!spy.isEmpty(), 5000);
        } else {
            QTest::qWait(quietMs);
            QCOMPARE(spy.count(), 0);
        }
    }

    void subDirectoriesOnlyWhenAsked_data()
    {
        QTest::addColumn<bool>("watchSubDirs");
        QTest::addColumn<bool>("switchedOnWhileActive");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("reported");
        QTest::newRow("not asked") << false << false << "sub/file.txt" << false;
        QTest::newRow("asked") << true << false << "sub/file.txt" << true;
        QTest::newRow("asked, deep") << true << false << "sub/deep/deeper/file.txt" << true;
        // Sub-directories switched on while the watch is active take effect without reactivating
        // it.
        QTest::newRow("switched on while active") << true << true << "sub/file.txt" << true;
    }
    void subDirectoriesOnlyWhenAsked()
    {
        QFETCH(bool, watchSubDirs);
        QFETCH(bool, switchedOnWhileActive);
        QFETCH(QString, file);
        QFETCH(bool, reported);
        makeDir(QStringLiteral("sub/deep/deeper"));
        TDirectoryWatch watch;
        QSignalSpy spy(&watch, &TDirectoryWatch::OnChange);
        watch.setDirectory(path());
        if (!switchedOnWhileActive)
            watch.setWatchSubDirs(watchSubDirs);
        watch.setActive(true);
        if (switchedOnWhileActive)
            watch.setWatchSubDirs(watchSubDirs);
        appendTo(path(file));
        if (reported) {
            QTRY_VERIFY_WITH_TIMEOUT(!spy.isEmpty(), 5000);
        } else {
            QTest::qWait(quietMs);
            QCOMPARE(spy.count(), 0);
        }
    }

    void subDirectoriesFollowTheTree()
    {
        const QString outside = makeDir(QStringLiteral("outside"));
        const QString watched = makeDir(QStringLiteral("watched"));
        makeDir(QStringLiteral("watched/leaving"));
        TDirectoryWatch watch;
        QSignalSpy spy(&watch, &TDirectoryWatch::OnChange);
        watch.setDirectory(watched);
        watch.setWatchSubDirs(true);
        watch.setActive(true);

        // Created after activation: watched from then on.
        makeDir(QStringLiteral("watched/later"));
        // The new directory is reported first; settling and clearing make the next check count
        // only the file.
        QTRY_VERIFY_WITH_TIMEOUT(!spy.isEmpty(), 5000);
        settle(spy);
        spy.clear();
        appendTo(watched + QStringLiteral("/later/file.txt"));
        QTRY_VERIFY_WITH_TIMEOUT(!spy.isEmpty(), 5000);

        // Moved out of the tree: no longer watched.
        QVERIFY(QDir().rename(watched + QStringLiteral("/leaving"), outside + QStringLiteral("/left")));
        settle(spy);
        spy.clear();
        appendTo(outside + QStringLiteral("/left/file.txt"));
        QTest::qWait(quietMs);
        QCOMPARE(spy.count(), 0);
    }

    void fileInANewSubDirectoryIsReported()
    {
        // The file may come before the new directories are watched; it must be reported all the same.
        TDirectoryWatch watch;
        QSignalSpy spy(&watch, &TDirectoryWatch::OnChange);
        watch.setDirectory(path());
        // Only file names are watched, so the creation of the directories themselves does not
        // count; only the file can make the report.
        watch.setNotifyFilters(nfFilename);
        watch.setWatchSubDirs(true);
        watch.setActive(true);
        makeDir(QStringLiteral("new/deeper"));
        appendTo(path(QStringLiteral("new/deeper/file.txt")));
        QTRY_VERIFY_WITH_TIMEOUT(!spy.isEmpty(), 5000);
    }

    // A tree past a bound of the sub-directory watch is said once, also when more of it appears later.
    void boundOfTheTreeIsSaidOnce()
    {
        // "/d" repeated maxSubDirDepth + 1 times builds a path one level past the bound.
        const QString tooDeep = QStringLiteral("/d").repeated(platform::ChangeNotification::maxSubDirDepth + 1);
        makeDir(QStringLiteral("first") + tooDeep);
        TDirectoryWatch watch;
        QStringList said;
        watch.setOnLimit([&said](TDirectoryWatch *, const QString &text) { said << text; });
        QSignalSpy spy(&watch, &TDirectoryWatch::OnChange);
        watch.setDirectory(path());
        watch.setWatchSubDirs(true);
        watch.setActive(true);
        QTRY_COMPARE_WITH_TIMEOUT(said.size(), 1, 5000);
        // The message must name the watched path and mention "32 levels".
        QVERIFY2(said.first().contains(path()) && said.first().contains(QLatin1String("32 levels")),
                 qPrintable(said.first()));

        makeDir(QStringLiteral("second") + tooDeep);
        // Waiting for the change report is enough, because the bound is said before it; the count
        // of messages stays at 1.
        QTRY_VERIFY_WITH_TIMEOUT(!spy.isEmpty(), 5000); // a bound found with a change is said before it
        QCOMPARE(said.size(), 1);
    }

    void removedDirectoryGoesQuietUntilAnotherIsSet_data()
    {
        QTest::addColumn<bool>("withContents");
        QTest::newRow("empty") << false;
        QTest::newRow("with contents") << true;
    }
    // A removed directory leaves the watch active but idle, and setting another directory makes it
    // report again.
    void removedDirectoryGoesQuietUntilAnotherIsSet()
    {
        QFETCH(bool, withContents);
        const QString doomed = makeDir(QStringLiteral("doomed"));
        if (withContents) {
            makeDir(QStringLiteral("doomed/sub"));
            appendTo(doomed + QStringLiteral("/file.txt"));
        }
        const QString next = makeDir(QStringLiteral("next"));
        TDirectoryWatch watch;
        QSignalSpy spy(&watch, &TDirectoryWatch::OnChange);
        watch.setDirectory(doomed);
        watch.setActive(true);
        QVERIFY(QDir(doomed).removeRecursively());
        if (withContents) {
            // With contents, the deletions of the file and the sub-directory are changes, so the
            // test settles before measuring.
            settle(spy); // the deleted contents were changes
        } else {
            QTest::qWait(quietMs);
            QCOMPARE(spy.count(), 0); // the directory's own removal is none
        }
        QVERIFY(watch.active());
        // The orphaned worker sleeps: well under a tenth of the time on the processor (ticks of 10 ms).
        const qint64 cpuBefore = workerThreads().cpuTicks;
        QTest::qWait(2 * quietMs);
        // 600 ms is 60 ticks, and the orphaned worker may use no more than 5 of them.
        QVERIFY2(workerThreads().cpuTicks - cpuBefore <= 5, "the worker polls busily");

        spy.clear();
        // setDirectory on the still-active watch moves it to next, which must report again.
        watch.setDirectory(next);
        QVERIFY(writeUntilReported(spy, next + QStringLiteral("/file.txt")));
    }
};

ZENQ_TEST_CLASS(DirectoryWatchTest);

#include "DirectoryWatchTest.moc"
