// Changes of the installation killed (kill -9) at every step boundary: the next program that opens the
// installation finds the installation as it was before the change or as the change makes it, never in
// between, says which, and leaves no journal or staged file behind.
#include "ServiceManagerTestSupport.h"
#include "support/InstallationSnapshot.h"
#include "support/TestEnvironment.h"
#include "support/TestMain.h"

#include "framework/ZenqInstallationChange.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>

#include <functional>
#include <sys/stat.h>

namespace {

struct Outcome
{
    bool crashed = false;
    int exitCode = -1;
    QString err;
};

// Starts the program with this process's current environment, so a ZENQ_ROOT set by
// InstallationCopy reaches the child, and adds ZENQ_CRASH_POINT only when a point is given; an
// empty point lets the change run to its end. A run still going after 60 seconds is killed and
// reported as not finished, not as crashed, so a hang fails the test instead of passing for an
// interruption. Only standard error is kept, since every message checked below is read from it.
Outcome run(const QString &program, const QStringList &arguments, const QString &crashPoint = {})
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!crashPoint.isEmpty())
        environment.insert(QStringLiteral("ZENQ_CRASH_POINT"), crashPoint);
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Outcome outcome;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        outcome.err = QStringLiteral("did not finish");
        return outcome;
    }
    // crashed is true when the process ended abnormally, as the kill at a crash point makes it; Qt
    // gives exitCode no meaning then, so callers look at crashed first.
    outcome.crashed = process.exitStatus() == QProcess::CrashExit;
    outcome.exitCode = process.exitCode();
    outcome.err = QString::fromUtf8(process.readAllStandardError());
    return outcome;
}

// The tool under test, run with the given arguments and, when given, the point at which it kills
// itself.
Outcome zenq(const QStringList &arguments, const QString &crashPoint = {})
{
    return run(zenqtest::zenqToolPath(), arguments, crashPoint);
}

// Staged files and journals that a finished change must not leave.
QStringList leftovers(const QString &root)
{
    QStringList found;
    // Hidden files are included and every subdirectory is searched, so a staged file or journal
    // anywhere in the tree is found.
    QDirIterator files(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        // Only the file name is matched, by prefix, so a name that carries something after the
        // journal name counts as well.
        if (files.fileName().startsWith(QLatin1String(".zenq-staged-"))
            || files.fileName().startsWith(QLatin1String("ZenqOperation.journal")))
            found << file;
    }
    return found;
}

void writeFile(const QString &file, const QByteArray &bytes)
{
    QFile output(file);
    // Truncate replaces any earlier content entirely; a failed open is recorded as a test failure
    // and nothing is written.
    QVERIFY(output.open(QIODevice::WriteOnly | QIODevice::Truncate));
    output.write(bytes);
}

using Setup = std::function<void()>;

// A copy of one prepared installation for each run, so that every run starts from the same bytes (a
// fresh demo draws new salts and nonces).
class InstallationCopy
{
public:
    explicit InstallationCopy(const QString &original)
    {
        // The copy lives under the temporary directory, which is removed with this object, so each
        // copy lasts only as long as the scope that makes it.
        m_root = m_dir.filePath(QStringLiteral("zenq"));
        QDirIterator entries(original, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                             QDirIterator::Subdirectories);
        // The root is made first so entries at the top level have a directory to land in.
        m_copied = QDir().mkpath(m_root);
        // The loop stops at the first entry that cannot be made or copied, leaving copied() false
        // for the caller to check.
        while (entries.hasNext() && m_copied) {
            const QString from = entries.next();
            const QString to = m_root + QLatin1Char('/') + QDir(original).relativeFilePath(from);
            m_copied = entries.fileInfo().isDir() ? QDir().mkpath(to) : QFile::copy(from, to);
        }
        // Pointing ZENQ_ROOT at the copy makes the child programs started by run() work on it, and
        // clearing the cache makes this process's own lookups, such as the journal file and the
        // Bin directory, follow the new root rather than the previous one.
        qputenv("ZENQ_ROOT", QFile::encodeName(m_root));
        ZenqConfigCacheClear();
    }
    bool copied() const { return m_copied; }
    QString root() const { return m_root; }

private:
    QTemporaryDir m_dir;
    QString m_root;
    bool m_copied = false;
};

// A stored set whose files differ from the live ones, so that opening it changes something.
void storedSetDiffersFromLiveFiles()
{
    // Saves the current files as the set named Saved, then overwrites four of them, so that
    // opening Saved later has to bring their old content back.
    QCOMPARE(zenq({ QStringLiteral("config"), QStringLiteral("save-as"), QStringLiteral("Saved") }).exitCode, 0);
    for (const char *name : { "Orders.Zenq", "Customers.Zenq", "Invoices.Zenq", "Sales.Zenqc" })
        writeFile(FreshDemo::bin(QLatin1String(name)), QByteArray("<Zenq><!-- changed after the save --></Zenq>\n"));
}

} // namespace

class InterruptedChangeTest : public QObject
{
    Q_OBJECT

    // The program that opens the installation after the kill, and what it runs.
    enum class Opener { Zenq, Console };

private Q_SLOTS:
    // Each row gives the command line of the change, a setup number and the program that opens the
    // installation after the kill.
    void killedChangeIsUndoneOrCompletedByTheNextProgram_data()
    {
        QTest::addColumn<QStringList>("change");
        QTest::addColumn<int>("setup"); // 0 none, 1 a stored set that differs from the live files
        QTest::addColumn<int>("opener");
        QTest::newRow("apps rename, found by zenq")
            << QStringList { "apps", "rename", "Orders", "Purchases" } << 0 << int(Opener::Zenq);
        QTest::newRow("apps rename, found by the console")
            << QStringList { "apps", "rename", "Orders", "Purchases" } << 0 << int(Opener::Console);
        QTest::newRow("apps delete of a folder and its applications")
            << QStringList { "apps", "delete", "Sales", "--yes" } << 0 << int(Opener::Zenq);
        QTest::newRow("apps move") << QStringList { "apps", "move", "Orders", "Reporting" } << 0 << int(Opener::Zenq);
        QTest::newRow("apps new-folder") << QStringList { "apps", "new-folder", "Sales" } << 0 << int(Opener::Zenq);
        // The config open row needs setup 1; without it the stored set would match the live files
        // and the change would alter nothing, which the test rejects.
        QTest::newRow("config open") << QStringList { "config", "open", "Saved" } << 1 << int(Opener::Zenq);
    }
    void killedChangeIsUndoneOrCompletedByTheNextProgram()
    {
        QFETCH(QStringList, change);
        QFETCH(int, setup);
        QFETCH(int, opener);
        // Setup wraps either the free function or an empty lambda so both cases are called the
        // same way.
        const Setup prepare = setup == 1 ? Setup(storedSetDiffersFromLiveFiles) : Setup([] {});

        ZENQ_FRESH_DEMO(original);
        // prepare runs against the original before any copy, so every copy carries the same stored
        // set.
        prepare();

        // What the installation holds before the change and after it, from a run that is not interrupted.
        zenqtest::InstallationSnapshot before;
        zenqtest::InstallationSnapshot after;
        {
            // This copy ends with the block, so the reference run leaves nothing behind for the
            // interrupted runs.
            InstallationCopy demo(original.root());
            QVERIFY(demo.copied());
            before = zenqtest::takeInstallationSnapshot(demo.root());
            const Outcome done = zenq(change);
            QVERIFY2(!done.crashed && done.exitCode == 0, qPrintable(done.err));
            after = zenqtest::takeInstallationSnapshot(demo.root());
            // A change that alters nothing would make undone and completed look the same, so it is
            // refused here.
            QVERIFY(before != after);
        }

        // Every boundary: the journal written, each file staged, the commit, each step made. A numbered
        // series ends at the first number the change does not reach.
        struct Phase
        {
            QString name;
            // numbered points carry a suffix from 1 up, one per file staged or step made.
            bool numbered;
        };
        const QList<Phase> phases { { QStringLiteral("journal-written"), false },
                                    { QStringLiteral("journal-staged"), true },
                                    { QStringLiteral("journal-committed"), false },
                                    { QStringLiteral("journal-step"), true } };
        // killed counts runs that were interrupted; committed turns true at journal-committed and
        // stays true through journal-step, because from the commit on the change must be
        // completed, before it undone.
        int killed = 0;
        bool committed = false;
        for (const Phase &phase : phases) {
            committed = committed || phase.name == QLatin1String("journal-committed");
            // The series goes on until a run finishes without being killed, meaning the change has
            // no boundary with that number.
            for (int n = 1;; ++n) {
                // For example journal-staged-2, or plain journal-committed.
                const QString point = phase.numbered ? QStringLiteral("%1-%2").arg(phase.name).arg(n) : phase.name;
                InstallationCopy demo(original.root());
                QVERIFY(demo.copied());
                const Outcome interrupted = zenq(change, point);
                // A finished run means the point was never reached. That is allowed only for a
                // numbered point: journal-staged-1 may be missing when the change stages no file,
                // but journal-step-1 must be reached, and an unnumbered point must always kill.
                if (!interrupted.crashed) {
                    // A change may write no file, but it always has a step.
                    QVERIFY2(phase.numbered && (n > 1 || phase.name == QLatin1String("journal-staged")),
                             qPrintable(point));
                    QCOMPARE(interrupted.exitCode, 0);
                    break;
                }
                ++killed;
                // The killed run must have left its journal, or the next program would have
                // nothing to undo or complete.
                QVERIFY2(JFileExists(ZenqInstallationJournalFile()), qPrintable(point));

                const Outcome opened = opener == int(Opener::Console)
                    ? run(zenqtest::zenqConsolePath(),
                          { QStringLiteral("--headless"), QStringLiteral("--plain"), QStringLiteral("--once") })
                    : zenq({ QStringLiteral("apps"), QStringLiteral("tree") });
                QVERIFY2(!opened.crashed && opened.exitCode == 0, qPrintable(opened.err));
                // Which message is expected depends only on whether the kill came before or after
                // the commit point.
                QVERIFY2(opened.err.contains(committed ? QLatin1String("was completed") : QLatin1String("was undone")),
                         qPrintable(point + QLatin1Char(' ') + opened.err));
                const zenqtest::InstallationSnapshot found = zenqtest::takeInstallationSnapshot(demo.root());
                // The whole installation must equal the reference taken before or after the
                // uninterrupted run, never something between.
                QVERIFY2(found == (committed ? after : before),
                         qPrintable(point + QStringLiteral(": ") + found.differenceTo(committed ? after : before)));
                QCOMPARE(leftovers(demo.root()), QStringList());
                // An unnumbered phase is a single point, tried once.
                if (!phase.numbered)
                    break;
            }
        }
        // journal-written, journal-committed and journal-step-1 always kill, giving three, so more
        // than three shows at least one staged file or a second step was reached too.
        QVERIFY2(killed > 3, qPrintable(QString::number(killed)));
    }

    // A journal that is not one the programs wrote is never acted on: it is set aside and said.
    void foreignJournalIsSetAsideUntouched_data()
    {
        // @OUTSIDE@ stands for a file outside the installation, as a relative or an absolute path.
        QTest::addColumn<QString>("journal");
        QTest::newRow("not a journal") << "hello\n";
        QTest::newRow("a FIFO, which must not block the program") << "@FIFO@";
        // @RELATIVE@ is replaced by a path relative to the installation root that leads out of it
        // to the outside file.
        QTest::newRow("a step leaving the installation")
            << "{\"journal\":\"ZenqOperation\",\"version\":2,\"change\":\"x\"}\n"
               "{\"step\":\"remove\",\"path\":\"@RELATIVE@\",\"found\":\"none\"}\n{\"committed\":true,\"staged\":[]}\n";
        QTest::newRow("an absolute path")
            << "{\"journal\":\"ZenqOperation\",\"version\":2,\"change\":\"x\"}\n"
               "{\"step\":\"rename\",\"from\":\"@OUTSIDE@\",\"to\":\"Applications/x\",\"found\":\"none\"}\n"
               "{\"committed\":true,\"staged\":[]}\n";
        QTest::newRow("a staged name that is not one")
            << "{\"journal\":\"ZenqOperation\",\"version\":2,\"change\":\"x\"}\n"
               "{\"step\":\"write\",\"path\":\"Applications/Bin/Orders.Zenq\",\"staged\":\"Applications/Bin/"
               "Sales.Zenq\","
               "\"found\":\"none\"}\n{\"committed\":true,\"staged\":[\"file 1:1\"]}\n";
        // Version 1 steps carry no found value and the commit names no staged files.
        QTest::newRow("a journal of the version before, which names nothing it expects")
            << "{\"journal\":\"ZenqOperation\",\"version\":1,\"change\":\"x\"}\n"
               "{\"step\":\"remove\",\"path\":\"Trace/x\"}\n{\"committed\":true}\n";
        QTest::newRow("a step without what it expects")
            << "{\"journal\":\"ZenqOperation\",\"version\":2,\"change\":\"x\"}\n"
               "{\"step\":\"remove\",\"path\":\"Trace/x\"}\n{\"committed\":true,\"staged\":[]}\n";
    }
    void foreignJournalIsSetAsideUntouched()
    {
        QFETCH(QString, journal);
        ZENQ_FRESH_DEMO(demo);
        const QTemporaryDir outside;
        // The outside file still existing afterwards shows that no step naming it was carried out.
        const QString outsideFile = outside.filePath(QStringLiteral("outside"));
        writeFile(outsideFile, "keep");
        journal.replace(QStringLiteral("@OUTSIDE@"), outsideFile);
        // Rows without these markers are left unchanged by the replacements.
        journal.replace(QStringLiteral("@RELATIVE@"), QDir(demo.root()).relativeFilePath(outsideFile));
        const zenqtest::InstallationSnapshot before = zenqtest::takeInstallationSnapshot(demo.root());
        if (journal == QLatin1String("@FIFO@"))
            QCOMPARE(::mkfifo(QFile::encodeName(ZenqInstallationJournalFile()).constData(), 0600), 0);
        else
            writeFile(ZenqInstallationJournalFile(), journal.toUtf8());
        // The program still succeeds, says the journal cannot be used and was set aside, and moves
        // it to the .damaged name.
        const Outcome opened = zenq({ QStringLiteral("apps"), QStringLiteral("tree") });
        QCOMPARE(opened.exitCode, 0);
        QVERIFY2(opened.err.contains(QLatin1String("cannot be used"))
                     && opened.err.contains(QLatin1String("set aside")),
                 qPrintable(opened.err));
        QVERIFY(!JFileExists(ZenqInstallationJournalFile()));
        QVERIFY(JFileExists(ZenqInstallationJournalFile() + QStringLiteral(".damaged")));
        QVERIFY(JFileExists(outsideFile));
        // The set-aside journal is removed because the snapshot before was taken before any
        // journal was written, so the comparison then shows only what the program changed
        // elsewhere.
        QFile::remove(ZenqInstallationJournalFile() + QStringLiteral(".damaged"));
        QCOMPARE(zenqtest::takeInstallationSnapshot(demo.root()).differenceTo(before), QString());
    }

    // A journal is completed with the rights of the program that finds it: one that another user could have
    // written, or whose steps lead through a link or find other files than it names, is not acted on. It
    // stays, is said, and new changes wait.
    void journalThatCouldLeadElsewhereIsNotActedOn_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("said");
        QTest::newRow("a step through a link inside the installation") << "link"
                                                                       << "is a symbolic link";
        QTest::newRow("a journal of another user") << "owner"
                                                   << "belongs to another user";
        QTest::newRow("a journal others may change") << "mode"
                                                     << "can be changed by other users";
        QTest::newRow("a step that finds another file") << "identity"
                                                        << "not what the journal expects";
    }
    void journalThatCouldLeadElsewhereIsNotActedOn()
    {
        QFETCH(QString, kind);
        QFETCH(QString, said);
        // Handing the journal to another user needs chown, which only root may do.
        if (kind == QLatin1String("owner") && ::geteuid() != 0)
            QSKIP("giving a file to another user needs root");
        ZENQ_FRESH_DEMO(demo);
        // A private directory elsewhere, reachable through a link planted in the installation's Trace.
        const QTemporaryDir outside;
        const QString privateFile = outside.filePath(QStringLiteral("secret"));
        writeFile(privateFile, "private");
        // Trace/x is a link to the outside directory, so Trace/x/secret reaches the private file
        // through it.
        QVERIFY(QFile::link(outside.path(), demo.root() + QStringLiteral("/Trace/x")));
        const QString script = demo.root() + QStringLiteral("/Trace/script");
        writeFile(script, "planted");
        const QString victim = demo.root() + QStringLiteral("/Trace/victim");
        writeFile(victim, "keep");

        // Gives the device and inode of a file in the same form the journal's found values carry.
        const auto identity = [](const QString &file) {
            struct stat status
            {};
            ::stat(QFile::encodeName(file).constData(), &status);
            return QStringLiteral("file %1:%2").arg(status.st_dev).arg(status.st_ino);
        };
        QString steps;
        // The link row's found values are the files' real identities, so only the link can stop
        // its steps. The other rows remove the victim; identity gives a found value other than its
        // own, while owner and mode give the true one, so only the journal's owner or mode is
        // wrong.
        if (kind == QLatin1String("link"))
            steps = QStringLiteral(
                        "{\"step\":\"rename\",\"from\":\"Trace/script\",\"to\":\"Trace/x/planted\",\"found\":\"%1\"}\n"
                        "{\"step\":\"remove\",\"path\":\"Trace/x/secret\",\"found\":\"%2\"}\n")
                        .arg(identity(script), identity(privateFile));
        else
            steps = QStringLiteral("{\"step\":\"remove\",\"path\":\"Trace/victim\",\"found\":\"%1\"}\n")
                        .arg(kind == QLatin1String("identity") ? QStringLiteral("file 1:1") : identity(victim));
        const QString journal = ZenqInstallationJournalFile();
        writeFile(journal,
                  "{\"journal\":\"ZenqOperation\",\"version\":2,\"change\":\"planted change\"}\n" + steps.toUtf8()
                      + "{\"committed\":true,\"staged\":[]}\n");
        const QByteArray journalName = QFile::encodeName(journal);
        // Only the mode row lets others write; the rest use 0600, so each row differs in just the
        // property it checks.
        QCOMPARE(::chmod(journalName.constData(), kind == QLatin1String("mode") ? 0666 : 0600), 0);
        if (kind == QLatin1String("owner"))
            QCOMPARE(::chown(journalName.constData(), 65534, 65534), 0);
        // Taken after the journal is written, so the journal staying counts as no change.
        const zenqtest::InstallationSnapshot before = zenqtest::takeInstallationSnapshot(demo.root());

        const Outcome opened = zenq({ QStringLiteral("apps"), QStringLiteral("tree") });
        QCOMPARE(opened.exitCode, 0);
        QVERIFY2(opened.err.contains(said), qPrintable(opened.err));
        // The private file remains, nothing was moved outside and the installation is as it was,
        // so neither step was carried out.
        QVERIFY(JFileExists(privateFile));
        QVERIFY(!JFileExists(outside.filePath(QStringLiteral("planted"))));
        QCOMPARE(zenqtest::takeInstallationSnapshot(demo.root()).differenceTo(before), QString());
        QVERIFY(JFileExists(journal));

        // While the journal stays, a new change is refused with exit code 1 and the word
        // unfinished, and Orders.Zenq is still in place.
        const Outcome change = zenq({ QStringLiteral("apps"), QStringLiteral("rename"), QStringLiteral("Orders"),
                                      QStringLiteral("Purchases") });
        QCOMPARE(change.exitCode, 1);
        QVERIFY2(change.err.contains(QLatin1String("unfinished")), qPrintable(change.err));
        QVERIFY(JFileExists(JMakeFileName(ZenqGetApplicationsBinDir(), QStringLiteral("Orders.Zenq"))));
    }

    // A change is made only where its paths are reached without links, so a link inside the installation
    // cannot carry it elsewhere; it is refused before anything is touched.
    void changeThroughALinkIsRefusedBeforeAnythingIsTouched()
    {
        ZENQ_FRESH_DEMO(demo);
        const QTemporaryDir outside;
        const QString groups = demo.root() + QStringLiteral("/Applications/ProjectGroups");
        const QString moved = outside.filePath(QStringLiteral("ProjectGroups"));
        // ProjectGroups is moved out and a link put in its place, so the installation looks the
        // same through the link while its files now live outside.
        QVERIFY(QDir().rename(groups, moved));
        QVERIFY(QFile::link(moved, groups));
        // The snapshot is of the outside directory, where the real files now are.
        const zenqtest::InstallationSnapshot before = zenqtest::takeInstallationSnapshot(outside.path());
        const Outcome change = zenq({ QStringLiteral("apps"), QStringLiteral("rename"), QStringLiteral("Orders"),
                                      QStringLiteral("Purchases") });
        QCOMPARE(change.exitCode, 1);
        // The message names the linked path itself.
        QVERIFY2(change.err.contains(groups + QStringLiteral(" is a symbolic link")), qPrintable(change.err));
        QCOMPARE(zenqtest::takeInstallationSnapshot(outside.path()).differenceTo(before), QString());
        QVERIFY(JFileExists(JMakeFileName(ZenqGetApplicationsBinDir(), QStringLiteral("Orders.Zenq"))));
        // No journal or staged file is left, showing the refusal came before anything was written.
        QCOMPARE(leftovers(demo.root()), QStringList());
    }
};

ZENQ_TEST_CLASS(InterruptedChangeTest);
#include "InterruptedChangeTest.moc"
