// Saving a configuration set is all or nothing: `zenq config` killed at every step, or running out of
// space, leaves the stored set as it was or the new one complete, never a part listed as a set; and what
// killed saves leave behind is cleared by the next one, but never the work of a save still running.
#include "support/SmallDisk.h"
#include "support/TestEnvironment.h"
#include "support/TestMain.h"

#include "framework/ZenqFiles.h"
#include "framework/ZenqPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStorageInfo>
#include <QTest>

#include <csignal>

namespace {

using Tree = QMap<QString, QByteArray>;

const QString setName = QStringLiteral("Release");

struct Run
{
    // A run that times out keeps these defaults. Its exit code of -1 then also fails the
    // killed-save test, which expects SIGKILL.
    QProcess::ExitStatus status = QProcess::CrashExit;
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs `zenq config` with the given arguments and waits up to two minutes. ZENQ_CRASH_POINT and
// ZENQ_ROOT are added only when their argument is non-empty, so otherwise the inherited
// environment decides both.
Run runZenq(const QStringList &arguments, const QByteArray &crashPoint = {}, const QString &root = {})
{
    QProcess zenq;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!crashPoint.isEmpty())
        environment.insert(QStringLiteral("ZENQ_CRASH_POINT"), QString::fromLatin1(crashPoint));
    if (!root.isEmpty())
        environment.insert(QStringLiteral("ZENQ_ROOT"), root);
    zenq.setProcessEnvironment(environment);
    zenq.start(zenqtest::zenqToolPath(), QStringList { QStringLiteral("config") } + arguments);
    Run run;
    // On a timeout the defaults are returned and no output is read.
    if (!zenq.waitForFinished(120000))
        return run;
    run.status = zenq.exitStatus();
    run.exitCode = zenq.exitCode();
    run.out = QString::fromLocal8Bit(zenq.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(zenq.readAllStandardError());
    return run;
}

// Set names printed by `config list`, one per line, cut before the first "  (". For example,
// "Release  (…)" gives "Release", and a line without that separator is taken whole.
QStringList listedSets(const QString &root = {})
{
    QStringList sets;
    for (const QString &line :
         runZenq({ QStringLiteral("list") }, {}, root).out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        sets << line.section(QStringLiteral("  ("), 0, 0);
    return sets;
}

// Every file below the directory, hidden ones too, by its relative name.
Tree treeOf(const QString &directory)
{
    Tree tree;
    // Files only, so an empty directory adds nothing. Hidden and System make dot-named temporary
    // entries count too.
    QDirIterator files(directory, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        QFile input(file);
        // Keys are relative paths such as "Framework/ZenqFramework.Zenqc". A file that cannot be
        // opened maps to "unreadable", so it still shows up and differs from any expected content.
        tree.insert(QDir(directory).relativeFilePath(file),
                    input.open(QIODevice::ReadOnly) ? input.readAll() : QByteArray("unreadable"));
    }
    return tree;
}

QStringList everythingIn(const QString &directory)
{
    // Only the top level, sorted by name and with hidden entries. A leftover beside the sets
    // therefore shows up as an extra name.
    return QDir(directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

void writeBytes(const QString &file, const QByteArray &bytes)
{
    // QVERIFY and QCOMPARE here return from this helper alone on failure. The test is still marked
    // failed, but the caller goes on.
    QVERIFY(JMakeDir(QFileInfo(file).absolutePath()));
    QFile output(file);
    QVERIFY2(output.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(file));
    QCOMPARE(output.write(bytes), bytes.size());
}

// The installation's files a set is made of, by their name in the set; `Orders.DLL` is no part of it.
const QStringList applicationFiles { QStringLiteral("Orders.Zenq"), QStringLiteral("Orders.Zenqc"),
                                     QStringLiteral("Stock.Zenqc") };
// Together with applicationFiles these are the five files a set holds. Framework files sit under
// "Framework/" in the set.
const QStringList frameworkFiles { QStringLiteral("ZenqFramework.Zenq"), QStringLiteral("ZenqFramework.Zenqc") };

// Writes the installation with contents of one generation and answers what a set of it holds.
Tree writeInstallation(const QString &root, const QByteArray &generation, qsizetype size = 0)
{
    Tree set;
    const auto content = [&](const QString &name) {
        // For generation "new" and "Orders.Zenq" the bytes are "new Orders.Zenq", padded with 'x'
        // up to size. A size of 0 or less than the text adds no padding.
        QByteArray bytes = generation + ' ' + name.toUtf8();
        if (bytes.size() < size)
            bytes.append(QByteArray(size - bytes.size(), 'x'));
        return bytes;
    };
    for (const QString &name : applicationFiles) {
        writeBytes(root + QStringLiteral("/Applications/Bin/") + name, content(name));
        // Application files are keyed by their bare name, matching their place at the top of the
        // set.
        set.insert(name, content(name));
    }
    for (const QString &name : frameworkFiles) {
        writeBytes(root + QStringLiteral("/Framework/Bin/") + name, content(name));
        set.insert(QStringLiteral("Framework/") + name, content(name));
    }
    // Written into the installation but never into the expected set, so a save that copied it
    // would fail the tree comparison.
    writeBytes(root + QStringLiteral("/Applications/Bin/Orders.DLL"), "program");
    return set;
}

// A process id that no process has any more.
qint64 endedProcessId()
{
    // Starts a short-lived run of the tool so that its id belonged to a process that has since
    // ended. If it cannot start, 0 is returned, which the caller rejects.
    QProcess ended;
    ended.start(zenqtest::zenqToolPath(), { QStringLiteral("--help") });
    if (!ended.waitForStarted(60000))
        return 0;
    const qint64 pid = ended.processId();
    // Waiting for the end before returning means the id given back is of a finished process.
    ended.waitForFinished(60000);
    return pid;
}

} // namespace

class ConfigurationSetSavingTest : public QObject
{
    Q_OBJECT
    QString root;
    QString configurations;
    QString set;

private Q_SLOTS:
    void init()
    {
        // init runs before every test function and every data row. The whole root is cleared so
        // each case starts from an empty installation.
        root = ZenqGetRootDir();
        JRemoveDir(root, true);
        configurations = ZenqGetFrameworkConfigsDir();
        // Path of the set under test: the configurations directory plus "Release".
        set = JMakeFileName(configurations, setName);
    }

    void killedSaveLeavesTheStoredSetOrTheNewOneComplete_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("existing");
        QTest::addColumn<QByteArray>("crashPoint");
        const struct
        {
            const char *what;
            QStringList arguments;
            bool existing;
        } saves[] = {
            { "new set", { QStringLiteral("save-as"), setName }, false },
            { "overwrite", { QStringLiteral("save-as"), setName, QStringLiteral("--overwrite") }, true },
            { "save in use", { QStringLiteral("save") }, true },
        };
        QByteArrayList points;
        // One crash point per copied file: "config-copied-1" through "config-copied-5".
        for (qsizetype n = 1; n <= applicationFiles.size() + frameworkFiles.size(); ++n)
            points << "config-copied-" + QByteArray::number(n);
        // Two more points follow, so seven points for each of the three saves, 21 rows in all.
        points << "config-before-rename"
               << "config-renamed";
        for (const auto &save : saves)
            for (const QByteArray &point : std::as_const(points))
                QTest::addRow("%s, %s", save.what, point.constData()) << save.arguments << save.existing << point;
    }
    void killedSaveLeavesTheStoredSetOrTheNewOneComplete()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, existing);
        QFETCH(QByteArray, crashPoint);
        Tree stored;
        Tree extra;
        if (existing) {
            // An "old" generation is saved first so that a stored set exists to be replaced.
            writeInstallation(root, "old");
            QCOMPARE(runZenq({ QStringLiteral("save-as"), setName }).exitCode, 0);
            // Something only the stored set holds stays in it, as when files were copied into it.
            extra.insert(QStringLiteral("Retired.Zenqc"), "retired");
            writeBytes(JMakeFileName(set, QStringLiteral("Retired.Zenqc")), "retired");
            // Snapshot of the stored set, Retired.Zenqc included, for comparison after the kill.
            stored = treeOf(set);
        }
        Tree saved = writeInstallation(root, "new");
        // The new set is expected to keep the file only the stored set held, alongside the new
        // generation's five files.
        saved.insert(extra);

        const Run killed = runZenq(arguments, crashPoint);
        // The tool is expected to die by SIGKILL at the named point, not to exit normally.
        QCOMPARE(killed.status, QProcess::CrashExit);
        QCOMPARE(killed.exitCode, SIGKILL);

        // Only once the rename has happened does the new set stand. At every earlier point the
        // stored set, or none for a new set, must be what is listed.
        const bool renamed = crashPoint == "config-renamed";
        QCOMPARE(listedSets().contains(setName), existing || renamed);
        if (existing || renamed)
            QCOMPARE(treeOf(set), renamed ? saved : stored);

        // The next save puts the set in place and leaves nothing of the killed one behind.
        const Run again = runZenq(arguments + QStringList { QStringLiteral("--overwrite") });
        QVERIFY2(again.exitCode == 0, qPrintable(again.err));
        QCOMPARE(treeOf(set), saved);
        // Exactly one entry beside nothing else: no temporary directory of the killed save is
        // left.
        QCOMPARE(everythingIn(configurations), QStringList { setName });
    }

    // Space for two of the five files: the copy that fails is told, and no part of the set is kept.
    void saveOnAFullDiskFailsAndLeavesTheStoredSet_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::newRow("new set") << false;
        QTest::newRow("overwrite") << true;
    }
    void saveOnAFullDiskFailsAndLeavesTheStoredSet()
    {
        QFETCH(bool, existing);
        // A 4 MiB file system is mounted for this test; without one the test is skipped with its
        // error.
        zenqtest::SmallDisk disk(4 * 1024 * 1024);
        if (!disk.mounted())
            QSKIP(qPrintable(disk.error()));
        const QString smallRoot = disk.path() + QStringLiteral("/root");
        const qsizetype fileSize = 64 * 1024;
        // --overwrite is passed in both runs, so only the lack of space can make the second one
        // fail.
        const QStringList saveAs { QStringLiteral("save-as"), setName, QStringLiteral("--overwrite") };
        // The tool runs with ZENQ_ROOT set to smallRoot, so its configurations directory lies
        // below that root.
        const QString smallSet = smallRoot + QStringLiteral("/Framework/Configs/") + setName;
        Tree stored;
        if (existing) {
            writeInstallation(smallRoot, "old", fileSize);
            QCOMPARE(runZenq(saveAs, {}, smallRoot).exitCode, 0);
            stored = treeOf(smallSet);
        }
        writeInstallation(smallRoot, "new", fileSize);
        // 64 KiB × 5 / 2 = 160 KiB is left free, enough for two files but not a third.
        const qint64 room = fileSize * 5 / 2;
        // Free space is measured after the new installation is written, so the ballast leaves
        // exactly `room` for the save.
        const qint64 ballast = QStorageInfo(disk.path()).bytesAvailable() - room;
        QVERIFY(ballast > 0);
        writeBytes(disk.path() + QStringLiteral("/ballast"), QByteArray(ballast, 'b'));

        const Run full = runZenq(saveAs, {}, smallRoot);
        QCOMPARE(full.status, QProcess::NormalExit);
        QCOMPARE(full.exitCode, 1);
        QVERIFY2(full.err.contains(QLatin1String("Error while copying")), qPrintable(full.err));
        QCOMPARE(listedSets(smallRoot).contains(setName), existing);
        // A missing directory gives an empty tree, which is what "new set" expects.
        QCOMPARE(treeOf(smallSet), stored);
        QCOMPARE(everythingIn(smallRoot + QStringLiteral("/Framework/Configs")),
                 existing ? QStringList { setName } : QStringList());
    }

    // A set that is a link to a directory elsewhere is saved there; the link stays a link.
    void aLinkedSetIsSavedIntoTheDirectoryItPointsTo()
    {
        // The link target lives under root/Shared and has the set's name, so the last check can
        // also spot temporary entries made beside it.
        const QString elsewhere = root + QStringLiteral("/Shared/Release");
        writeBytes(elsewhere + QStringLiteral("/Orders.Zenqc"), "shared orders");
        // Notes.txt exists only in the linked directory; the save is expected to keep it, as it
        // keeps Retired.Zenqc above.
        writeBytes(elsewhere + QStringLiteral("/Notes.txt"), "notes");
        QVERIFY(JMakeDir(configurations));
        // The set's name in the configurations directory is a symbolic link to that directory.
        QVERIFY(QFile::link(elsewhere, set));
        Tree saved = writeInstallation(root, "new");
        saved.insert(QStringLiteral("Notes.txt"), "notes");

        const Run save = runZenq({ QStringLiteral("save-as"), setName, QStringLiteral("--overwrite") });
        QVERIFY2(save.exitCode == 0, qPrintable(save.err));
        QVERIFY(QFileInfo(set).isSymLink());
        QCOMPARE(treeOf(elsewhere), saved);
        // Shared must hold only the target, with no temporary entry left next to it.
        QCOMPARE(everythingIn(root + QStringLiteral("/Shared")), QStringList { setName });
    }

    // Temporary entries of saves beside the sets: a killed save's go, a running one's stay; a replacement
    // killed between its renames (no exchange on that file system) gets its set back.
    void leftoversOfKilledSavesAreCleared_data()
    {
        QTest::addColumn<bool>("ownerAlive");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QStringList>("remaining");
        QTest::addColumn<bool>("restored");
        // %1 takes the owner's process id: pid 4242 gives ".saving-4242-1".
        const QStringList unfinished { QStringLiteral(".saving-%1-1") };
        // Between the renames there is a saving directory, the stored set moved aside as ".old",
        // and a ".set" file holding the set's name.
        const QStringList betweenRenames { QStringLiteral(".saving-%1-1"), QStringLiteral(".old-%1-1"),
                                           QStringLiteral(".saving-%1-1.set") };
        QTest::newRow("unfinished, owner ended") << false << unfinished << QStringList() << false;
        QTest::newRow("unfinished, owner running") << true << unfinished << unfinished << false;
        QTest::newRow("replaced set moved aside, owner ended") << false << betweenRenames << QStringList() << true;
        QTest::newRow("replaced set moved aside, owner running") << true << betweenRenames << betweenRenames << false;
    }
    void leftoversOfKilledSavesAreCleared()
    {
        QFETCH(bool, ownerAlive);
        QFETCH(QStringList, entries);
        QFETCH(QStringList, remaining);
        QFETCH(bool, restored);
        // The test's own pid stands for a save still running; an ended pid stands for a killed
        // one.
        const qint64 owner = ownerAlive ? QCoreApplication::applicationPid() : endedProcessId();
        QVERIFY(owner > 0);
        const Tree saved = writeInstallation(root, "new");
        Tree old;
        old.insert(QStringLiteral("Orders.Zenqc"), "old orders");
        for (QString &entry : entries) {
            entry = entry.arg(owner);
            const QString path = JMakeFileName(configurations, entry);
            // The ".set" file's content is the set name in UTF-8.
            if (entry.endsWith(QLatin1String(".set"))) {
                writeBytes(path, setName.toUtf8());
            } else {
                // The ".old" directory gets the one-file old content; each ".saving" directory
                // gets the full new generation.
                const Tree &content = entry.startsWith(QLatin1String(".old")) ? old : saved;
                for (auto file = content.cbegin(); file != content.cend(); ++file)
                    writeBytes(JMakeFileName(path, file.key()), file.value());
            }
        }
        for (QString &entry : remaining)
            entry = entry.arg(owner);

        // Saving an unrelated set is what must clear the leftovers of other saves.
        const Run other = runZenq({ QStringLiteral("save-as"), QStringLiteral("Other") });
        QVERIFY2(other.exitCode == 0, qPrintable(other.err));

        QStringList expected = remaining;
        expected << QStringLiteral("Other");
        // When restored, the set comes back under its name holding the new content from the
        // ".saving" directory, not the ".old" one.
        if (restored)
            expected << setName;
        // Both lists are sorted so the comparison ignores order.
        expected.sort();
        QStringList found = everythingIn(configurations);
        found.sort();
        QCOMPARE(found, expected);
        QCOMPARE(listedSets().contains(setName), restored);
        if (restored)
            QCOMPARE(treeOf(set), saved);
    }
};

ZENQ_TEST_CLASS(ConfigurationSetSavingTest);
#include "ConfigurationSetSavingTest.moc"
