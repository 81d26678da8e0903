/*
 * Makes one planned change of the installation crash-safe: the calls record writes, whole new
 * directories, renames, removals and row renames or deletions, problem() checks every path, and
 * run() takes the installation lock, writes a journal whole, stages each new file beside its
 * target, appends a commit mark and only then makes the steps, rows first. The journal is removed
 * last, after the changed directories are synced. A journal found later under the lock is replayed
 * when committed and checked, undone when not committed, or set aside as ".damaged" when unusable.
 * Each file step can run twice without harm, so a replay after a crash ends where the first run
 * would have.
 */
#include "ZenqInstallationChange.h"

#include "ZenqDocAndTest.h"
#include "ZenqFiles.h"
#include "ZenqPaths.h"
#include "ZenqTrace.h"
#include "platform/CrashPoint.h"
#include "platform/DirectoryTree.h"
#include "platform/DurableFiles.h"
#include "platform/FileLock.h"
#include "platform/GuardedFile.h"
#include "platform/PathExchange.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <exception>
#include <optional>

namespace {

using Step = ZenqInstallationChange::Step;
using StepKind = ZenqInstallationChange::StepKind;

// The journal's file name directly beneath the root; ZenqInstallationJournalFile joins the two,
// and the temporary ".tmp" and the set-aside ".damaged" names are built from the joined path.
const QString journalName = QStringLiteral("ZenqOperation.journal");
// parseJournal accepts a journal only when its header's "journal" field is exactly this text and
// its "version" equals journalVersion.
const QString journalFormat = QStringLiteral("ZenqOperation");
// Version 2 names what each step expects to find; a journal without that is never acted on.
constexpr int journalVersion = 2;
// A change rarely takes longer than a few seconds; a program that waits longer is told who holds it.
constexpr int lockWaitMs = 30000;
// Passed to readGuardedFile as the most it may read of a journal, 16 MiB.
constexpr qint64 journalReadLimit = 16 * 1024 * 1024;

// Every journaled path, every DirectoryTree and every lock and journal file is taken relative to
// this one directory.
QString root()
{
    return ZenqGetRootDir();
}

QString parentOf(const QString &path)
{
    return QFileInfo(path).path();
}

// A path of the installation as the journal holds it: relative to the root, never leaving it.
std::optional<QString> relativePath(const QString &path)
{
    // Cleaning first resolves "." and ".." inside the path: with root "/inst", "/inst/a/../b"
    // becomes "b", while "/other/x" gives "../other/x" and is refused. The root itself gives "."
    // and is refused too, so no step ever names the root.
    const QString cleaned = QDir::cleanPath(path);
    const QString relative = QDir(root()).relativeFilePath(cleaned);
    if (relative.isEmpty() || relative == QLatin1String(".") || QDir::isAbsolutePath(relative)
        || relative == QLatin1String("..") || relative.startsWith(QLatin1String("../")))
        return std::nullopt;
    return relative;
}

// The relative path of a path that `relativePath` accepted (every planned and journaled path is one).
QString inTree(const QString &path)
{
    // An empty result stands for a refused path; syncDirectories handles the root separately
    // because inTree gives it empty as well.
    return relativePath(path).value_or(QString());
}

// What is at a path, as a journal records it: its type and identity, or "none".
QString describeEntry(const platform::DirectoryTree::Entry &entry)
{
    using Type = platform::DirectoryTree::Type;
    // Only "none" drops the identity, so any two missing entries describe alike; every other type
    // writes device and inode.
    const char *type = nullptr;
    switch (entry.type) {
    case Type::Missing:
        return QStringLiteral("none");
    case Type::File:
        type = "file";
        break;
    case Type::Directory:
        type = "directory";
        break;
    case Type::Link:
        type = "link";
        break;
    case Type::Other:
        type = "other";
        break;
    }
    // For example, a file on device 2049 with inode 131 is described as "file 2049:131", the form
    // isEntryDescription matches.
    return QStringLiteral("%1 %2:%3").arg(QLatin1String(type)).arg(entry.device).arg(entry.inode);
}

// What is at `path` now, examined beneath the root without following links; false with the reason when the
// path cannot be reached that way.
[[nodiscard]] bool foundAt(const platform::DirectoryTree &tree, const QString &path, QString &found,
                           platform::DirectoryTree::Entry *entry = nullptr, QString *error = nullptr)
{
    // Fills `found` and `entry` only when the examination succeeds; on failure `error` carries the
    // reason and nothing else is written.
    platform::DirectoryTree::Entry examined;
    if (!tree.examine(inTree(path), examined, error))
        return false;
    found = describeEntry(examined);
    if (entry)
        *entry = examined;
    return true;
}

// A path read from a journal, refused when it would leave the installation.
std::optional<QString> absolutePath(const QString &relative)
{
    // Stricter than relativePath: the text must already be clean, so "a/./b" is refused because
    // cleaning gives "a/b", and "a/../../x" is refused because it cleans to "../x".
    if (relative.isEmpty() || QDir::isAbsolutePath(relative) || QDir::cleanPath(relative) != relative
        || relative == QLatin1String("..") || relative.startsWith(QLatin1String("../")))
        return std::nullopt;
    return root() + QLatin1Char('/') + relative;
}

// `number` counts the writes of one change from 1, so the staged names are unique within it: a
// write to "/inst/lib/x" numbered 3 is staged as "/inst/lib/.zenq-staged-3".
QString stagedName(const QString &target, qsizetype number)
{
    // Short, so a target whose name is at the file system's limit still has room beside it; a dot name,
    // so listings of the directory pass it by.
    return parentOf(target) + QStringLiteral("/.zenq-staged-%1").arg(number);
}

// parseStep accepts a write step only when its staged name passes this, so replaying a journal
// only ever moves a ".zenq-staged-N" entry of the target's own directory onto the target.
bool isStagedNameOf(const QString &staged, const QString &target)
{
    static const QRegularExpression pattern(QStringLiteral("^\\.zenq-staged-\\d+$"));
    return parentOf(staged) == parentOf(target) && pattern.match(QFileInfo(staged).fileName()).hasMatch();
}

// Recorded in the journal header and shown again by describe when a later program deals with the
// journal.
QString programName()
{
    return QCoreApplication::instance() ? QFileInfo(QCoreApplication::applicationFilePath()).fileName()
                                        : QStringLiteral("a framework program");
}

// ---- The journal ----

struct Journal
{
    // The change's description, as given to the constructor; describe shows "change" in its place
    // when it is empty.
    QString change;
    QString program;
    // The writer's process id, recorded only for the messages.
    qint64 process = 0;
    // The start time in UTC, ISO form; only shown, never compared.
    QString started;
    QList<Step> steps; // in the order they run
    // Set by parseJournal only when the last line is a complete commit mark naming every staged
    // entry.
    bool committed = false;
};

// Write and rename steps store the staged path or the target in `target`; the dereferenced
// relativePath results were accepted by problem() or built beside an accepted path by stagedName.
// A write step's staged identity is left out here because it is only known after staging and goes
// into the commit line.
QJsonObject stepObject(const Step &step)
{
    QJsonObject object;
    switch (step.kind) {
    case StepKind::Rows:
        object.insert(QStringLiteral("step"), QStringLiteral("rows"));
        object.insert(QStringLiteral("action"), step.rowsAction);
        if (step.rowsAction == QLatin1String("rename")) {
            object.insert(QStringLiteral("from"), step.first);
            object.insert(QStringLiteral("to"), step.second);
        } else {
            object.insert(QStringLiteral("name"), step.first);
        }
        break;
    case StepKind::Write:
        object.insert(QStringLiteral("step"), QStringLiteral("write"));
        object.insert(QStringLiteral("path"), *relativePath(step.path));
        object.insert(QStringLiteral("staged"), *relativePath(step.target));
        object.insert(QStringLiteral("found"), step.found);
        if (step.directory)
            object.insert(QStringLiteral("directory"), true);
        break;
    case StepKind::Rename:
        object.insert(QStringLiteral("step"), QStringLiteral("rename"));
        object.insert(QStringLiteral("from"), *relativePath(step.path));
        object.insert(QStringLiteral("to"), *relativePath(step.target));
        object.insert(QStringLiteral("found"), step.found);
        object.insert(QStringLiteral("mayStay"), step.mayStay);
        break;
    case StepKind::Remove:
        object.insert(QStringLiteral("step"), QStringLiteral("remove"));
        object.insert(QStringLiteral("path"), *relativePath(step.path));
        object.insert(QStringLiteral("found"), step.found);
        object.insert(QStringLiteral("mayStay"), step.mayStay);
        break;
    }
    return object;
}

// Compact JSON holds no newline, so each record is exactly one line and parseJournal recovers them
// by splitting on '\n'.
QByteArray line(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

// Header first, then the steps in the order they run; the commit mark is not part of this text but
// appended later with appendFileDurably.
QByteArray journalText(const Journal &journal)
{
    QByteArray text = line(QJsonObject { { QStringLiteral("journal"), journalFormat },
                                         { QStringLiteral("version"), journalVersion },
                                         { QStringLiteral("change"), journal.change },
                                         { QStringLiteral("program"), journal.program },
                                         { QStringLiteral("process"), journal.process },
                                         { QStringLiteral("started"), journal.started } });
    for (const Step &step : journal.steps)
        text += line(stepObject(step));
    return text;
}

// The commit mark names what each staged file is, in the order of the write steps.
QByteArray commitLine(const QList<Step> &steps)
{
    // With two writes the mark reads {"committed":true,"staged":["file 2049:140","file
    // 2049:141"]}; parseJournal hands the entries back to the write steps in the same order.
    QJsonArray staged;
    for (const Step &step : steps)
        if (step.kind == StepKind::Write)
            staged.append(step.staged);
    return line(QJsonObject { { QStringLiteral("committed"), true }, { QStringLiteral("staged"), staged } });
}

// "none" or "TYPE DEVICE:INODE", as describeEntry writes it.
bool isEntryDescription(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^(none|(file|directory|link|other) \\d+:\\d+)$"));
    return pattern.match(text).hasMatch();
}

// `found` must be an entry description for every file step; rows steps carry names instead of
// paths. `mayStay` is read for every kind but only rename and remove steps use it, and a write
// step's `staged` is filled later from the commit mark.
std::optional<Step> parseStep(const QJsonObject &object)
{
    Step step;
    const QString kind = object.value(QStringLiteral("step")).toString();
    const auto path = [&object](const char *key) { return absolutePath(object.value(QLatin1String(key)).toString()); };
    // A missing "mayStay" reads as false, so such a step may not stay behind and fails the replay
    // instead.
    step.mayStay = object.value(QStringLiteral("mayStay")).toBool(false);
    step.found = object.value(QStringLiteral("found")).toString();
    if (kind != QLatin1String("rows") && !isEntryDescription(step.found))
        return std::nullopt;
    if (kind == QLatin1String("rows")) {
        step.kind = StepKind::Rows;
        step.rowsAction = object.value(QStringLiteral("action")).toString();
        // Only "rename" and "delete" are known row actions; any other makes the whole journal
        // unusable.
        if (step.rowsAction == QLatin1String("rename")) {
            step.first = object.value(QStringLiteral("from")).toString();
            step.second = object.value(QStringLiteral("to")).toString();
        } else if (step.rowsAction == QLatin1String("delete")) {
            step.first = object.value(QStringLiteral("name")).toString();
        } else {
            return std::nullopt;
        }
        // A row step without a name would touch rows named by the empty string, so it is refused.
        if (step.first.isEmpty())
            return std::nullopt;
        return step;
    }
    if (kind == QLatin1String("write")) {
        const auto target = path("path");
        const auto staged = path("staged");
        // Both paths must lie inside the installation, and the staged one must be a staged name
        // beside the target.
        if (!target || !staged || !isStagedNameOf(*staged, *target))
            return std::nullopt;
        step.kind = StepKind::Write;
        step.path = *target;
        step.target = *staged;
        step.directory = object.value(QStringLiteral("directory")).toBool(false);
        return step;
    }
    if (kind == QLatin1String("rename")) {
        const auto from = path("from");
        const auto to = path("to");
        if (!from || !to)
            return std::nullopt;
        step.kind = StepKind::Rename;
        step.path = *from;
        step.target = *to;
        return step;
    }
    if (kind == QLatin1String("remove")) {
        const auto removed = path("path");
        if (!removed)
            return std::nullopt;
        step.kind = StepKind::Remove;
        step.path = *removed;
        return step;
    }
    return std::nullopt;
}

// False when the journal is not one this program wrote: it is then set aside, never acted on.
bool parseJournal(const QByteArray &text, Journal &journal, QString &problem)
{
    // The final '\n' leaves one empty element: "H\nS\n" splits into "H", "S" and "", and that last
    // one is dropped.
    QList<QByteArray> lines = text.split('\n');
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    if (lines.isEmpty()) {
        problem = QStringLiteral("it is empty");
        return false;
    }
    // A first line that is not JSON gives an empty object, which fails the format check below like
    // a wrong header.
    const QJsonObject header = QJsonDocument::fromJson(lines.first()).object();
    if (header.value(QStringLiteral("journal")).toString() != journalFormat
        || header.value(QStringLiteral("version")).toInt() != journalVersion) {
        problem = QStringLiteral("its first line is not a journal header of version %1").arg(journalVersion);
        return false;
    }
    journal.change = header.value(QStringLiteral("change")).toString();
    journal.program = header.value(QStringLiteral("program")).toString();
    journal.process = header.value(QStringLiteral("process")).toInteger();
    journal.started = header.value(QStringLiteral("started")).toString();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QJsonParseError parseError {};
        const QJsonDocument document = QJsonDocument::fromJson(lines.at(i), &parseError);
        const bool last = i + 1 == lines.size();
        // A commit mark counts only as the last line; one appearing earlier has no "step" and
        // fails parseStep, making the journal unusable.
        if (document.isObject() && document.object().value(QStringLiteral("committed")).toBool(false) && last) {
            const QJsonArray staged = document.object().value(QStringLiteral("staged")).toArray();
            qsizetype next = 0;
            for (Step &step : journal.steps) {
                if (step.kind != StepKind::Write)
                    continue;
                // Reading past the array's end gives an undefined value whose text is empty, which
                // fails isEntryDescription; so a mark with fewer entries than writes is refused
                // here and one with more at the check below.
                step.staged = staged.at(next++).toString();
                // "none" is refused because a committed change had every staged entry in place
                // before the mark was written.
                if (!isEntryDescription(step.staged) || step.staged == QLatin1String("none")) {
                    problem = QStringLiteral("its commit mark does not name every staged file");
                    return false;
                }
            }
            if (next != staged.size()) {
                problem = QStringLiteral("its commit mark does not name every staged file");
                return false;
            }
            journal.committed = true;
            break;
        }
        // The commit mark is appended after the rest was written whole; a torn mark means "not committed".
        if (last && parseError.error != QJsonParseError::NoError && !lines.at(i).endsWith('}'))
            break;
        const std::optional<Step> step = document.isObject() ? parseStep(document.object()) : std::nullopt;
        if (!step) {
            problem = QStringLiteral("line %1 is not a step it knows").arg(i + 1);
            return false;
        }
        journal.steps << *step;
    }
    return true;
}

// Reads like "rename (by prog, process 4120, started …)", the form every message about a journal
// uses.
QString describe(const Journal &journal)
{
    return QStringLiteral("%1 (by %2, process %3, started %4)")
        .arg(journal.change.isEmpty() ? QStringLiteral("change") : journal.change, journal.program)
        .arg(journal.process)
        .arg(journal.started);
}

// ---- Running the steps ----

bool sameConnection(const QSqlDatabase &a, const QSqlDatabase &b)
{
    // Only the connection names are compared: finishLocked passes one connection as both, and then
    // a single transaction covers both tables.
    return a.connectionName() == b.connectionName();
}

// Opens a transaction on each distinct connection, runs every row step, then commits each; any
// std::exception raised on the way rolls back every connection begun so far and its text becomes
// the error.
[[nodiscard]] bool runRows(const QList<Step> &steps, QSqlDatabase tests, QSqlDatabase samples, QString *error)
{
    QList<QSqlDatabase> connections { tests };
    if (!sameConnection(tests, samples))
        connections << samples;
    QList<QSqlDatabase> begun;
    try {
        for (QSqlDatabase &connection : connections) {
            if (!connection.isOpen())
                throw std::runtime_error("The documentation-and-test database is not open.");
            if (!connection.transaction())
                throw std::runtime_error(ZenqSqlErrorText(connection, connection.lastError()).toStdString());
            begun << connection;
        }
        for (const Step &step : steps) {
            // A rename moves the rows of both tables from the old name to the new; any other
            // action deletes the rows named, parseStep having left only "delete".
            if (step.rowsAction == QLatin1String("rename")) {
                ZenqExecuteSQL(tests, QStringLiteral("UPDATE D_TESTS SET APPNAME_ = ? WHERE APPNAME_ = ?"),
                               { step.second, step.first });
                ZenqExecuteSQL(samples, QStringLiteral("UPDATE D_XMLBEHAVIOUR SET APPNAME_ = ? WHERE APPNAME_ = ?"),
                               { step.second, step.first });
            } else {
                ZenqExecuteSQL(tests, QStringLiteral("DELETE FROM D_TESTS WHERE APPNAME_ = ?"), { step.first });
                ZenqExecuteSQL(samples, QStringLiteral("DELETE FROM D_XMLBEHAVIOUR WHERE APPNAME_ = ?"),
                               { step.first });
            }
        }
        for (QSqlDatabase &connection : begun)
            if (!connection.commit())
                throw std::runtime_error(ZenqSqlErrorText(connection, connection.lastError()).toStdString());
        return true;
    } catch (const std::exception &failure) {
        for (QSqlDatabase &connection : begun)
            connection.rollback();
        if (error)
            *error = QString::fromUtf8(failure.what());
        return false;
    }
}

using platform::DirectoryTree;

// The steps of a committed change, checked before any is made: each path is reached beneath the root without
// a link, each step not made yet finds what the journal says was there, each staged file is the one staged.
// Steps already made (their source is gone) pass. Empty when the change may go on; else why not.
QString mismatch(const DirectoryTree &tree, const QList<Step> &steps)
{
    // Besides what the journal found at a path, what the change itself may have put there by the time a
    // step runs: the staged file written over it, or what an earlier rename brought.
    QHash<QString, QSet<QString>> putThere;
    // Reused by each foundAt call below; holds the description of the step's path as it is now.
    QString found;
    QString error;
    const auto differs = [](const QString &path, const QString &actual, const QString &wanted) {
        return QStringLiteral("%1 is not what the journal expects (it is %2, the journal names %3).")
            .arg(path, actual, wanted);
    };
    for (const Step &step : steps) {
        if (step.kind == StepKind::Rows)
            continue;
        if (!foundAt(tree, step.path, found, nullptr, &error))
            return error;
        // "none" passes because a step already made has removed its source. For a rename a→b whose
        // journal found "file 8:10" at a, a rerun after the rename finds a missing and goes on;
        // "file 8:99" at a, put there by nobody, stops the replay.
        const bool expected =
            found == QLatin1String("none") || found == step.found || putThere.value(step.path).contains(found);
        switch (step.kind) {
        case StepKind::Rows:
            break;
        // `target` here is the staged path. A missing staged entry means this write was already
        // made, so only a present one is checked: it must be the identity recorded at commit and
        // owned by this user, and the target must still be exactly what the journal found, without
        // the leniency of `expected`.
        case StepKind::Write: {
            QString staged;
            DirectoryTree::Entry entry;
            if (!foundAt(tree, step.target, staged, &entry, &error))
                return error;
            if (staged != QLatin1String("none")) {
                if (staged != step.staged || entry.owner != platform::effectiveUser())
                    return differs(step.target, staged, step.staged);
                if (found != step.found)
                    return differs(step.path, found, step.found);
            }
            putThere[step.path] << step.staged;
            break;
        }
        // The target is only checked for reachability here; whether it is free is decided when the
        // step runs, where a taken target may stay. Everything that may be at the source moves to
        // the target: after a write staged "file 8:20" at x and a rename x→y, a later step on y
        // accepts either "file 8:20" or what the journal found at x.
        case StepKind::Rename: {
            if (!expected)
                return differs(step.path, found, step.found);
            QString target;
            if (!foundAt(tree, step.target, target, nullptr, &error))
                return error;
            QSet<QString> moved = putThere.take(step.path);
            moved << step.found;
            putThere[step.target] += moved;
            break;
        }
        // Once removed, nothing the change put at the path can be there any longer.
        case StepKind::Remove:
            if (!expected)
                return differs(step.path, found, step.found);
            putThere.remove(step.path);
            break;
        }
    }
    return {};
}

// False also when the path cannot be examined, so an unreachable path counts as absent.
bool present(const DirectoryTree &tree, const QString &path)
{
    DirectoryTree::Entry entry;
    return tree.examine(inTree(path), entry) && entry.type != DirectoryTree::Type::Missing;
}

// One file step, which may have been done before (by an interrupted run): then it does nothing.
[[nodiscard]] bool runFileStep(const DirectoryTree &tree, const Step &step, QString *error, QStringList &stayed)
{
    // Write passes true and Rename false as rename's third argument; Rename tests itself that the
    // target is absent before moving.
    switch (step.kind) {
    case StepKind::Rows:
        return true;
    case StepKind::Write:
        // A staged entry already gone means the write was made by an earlier run.
        return !present(tree, step.target) || tree.rename(inTree(step.target), inTree(step.path), true, error);
    case StepKind::Rename:
        if (!present(tree, step.path))
            return true;
        // A failed rename with the target still free leaves the error that rename gave; only a
        // taken target gets the message below.
        if (!present(tree, step.target) && tree.rename(inTree(step.path), inTree(step.target), false, error))
            return true;
        if (step.mayStay) {
            stayed << step.path;
            return true;
        }
        if (error && present(tree, step.target))
            *error = QStringLiteral("Cannot rename %1: %2 exists.").arg(step.path, step.target);
        return false;
    case StepKind::Remove:
        // Remove makes no presence test; a removal that fails is accepted only for a step that may
        // stay, and its path is reported as staying.
        if (tree.remove(inTree(step.path), error))
            return true;
        if (step.mayStay) {
            stayed << step.path;
            return true;
        }
        return false;
    }
    return false;
}

// The directories whose entries the steps change, synced before the journal goes.
QSet<QString> changedDirectories(const QList<Step> &steps)
{
    // Parents of both path and target, as both directories lose or gain an entry; a removal has no
    // target. A write's staged name shares its target's directory, so that adds nothing new.
    QSet<QString> directories;
    for (const Step &step : steps) {
        if (step.kind == StepKind::Rows)
            continue;
        directories << parentOf(step.path);
        if (step.kind != StepKind::Remove)
            directories << parentOf(step.target);
    }
    return directories;
}

[[nodiscard]] bool syncDirectories(const DirectoryTree &tree, const QSet<QString> &directories, QString *error)
{
    bool ok = true;
    for (const QString &directory : directories) {
        // The root maps to the empty relative path; a directory that is gone by now, renamed away
        // or removed, is skipped rather than failed.
        const QString relative = directory == root() ? QString() : inTree(directory);
        DirectoryTree::Entry entry;
        const bool there =
            relative.isEmpty() || (tree.examine(relative, entry) && entry.type == DirectoryTree::Type::Directory);
        // Goes on after a failure so every directory is tried; the result is false if any sync
        // failed.
        if (there && !tree.syncDirectory(relative, error))
            ok = false;
    }
    return ok;
}

[[nodiscard]] bool removeJournal(QString *error)
{
    const QString file = ZenqInstallationJournalFile();
    // A failed remove counts only while the file is still there; the root is then synced so that
    // the removal itself is durable, not only the steps before it.
    if (!QFile::remove(file) && platform::pathPresent(file)) {
        if (error)
            *error = QStringLiteral("Cannot remove the journal %1.").arg(file);
        return false;
    }
    return platform::syncDirectory(root(), error);
}

// A staged file that stays is only litter beside the installation, not a fault of the change: traced.
void removeStagedFiles(const DirectoryTree &tree, const QList<Step> &steps)
{
    // One error string serves every step; each failure is traced with its own text at the moment
    // it happens.
    QString error;
    for (const Step &step : steps)
        if (step.kind == StepKind::Write && !tree.remove(inTree(step.target), &error))
            ZenqDS(QStringLiteral("A staged file stays behind: ") + error, 0);
}

[[nodiscard]] bool stageDirectory(const DirectoryTree &tree, const QString &staged,
                                  const QMap<QString, QByteArray> &files, QString *error)
{
    const QString relative = inTree(staged);
    // Each file is created with mode 0600 and the new directory is synced, so its contents are
    // durable before the commit mark is appended.
    if (!tree.makeDirectory(relative, 0777, error))
        return false;
    for (auto file = files.cbegin(); file != files.cend(); ++file)
        if (!tree.createFile(relative + QLatin1Char('/') + file.key(), file.value(), 0600, error))
            return false;
    return tree.syncDirectory(relative, error);
}

// Runs the committed steps: rows first, so that a database that refuses them leaves the files untouched.
[[nodiscard]] bool runCommitted(const DirectoryTree &tree, const QList<Step> &steps, const QSqlDatabase &tests,
                                const QSqlDatabase &samples, bool rowsInUse, QString *error, QStringList &stayed,
                                bool *rowsFailed)
{
    QList<Step> rows;
    for (const Step &step : steps)
        if (step.kind == StepKind::Rows)
            rows << step;
    // When the rows are not in use they are skipped entirely and only the file steps run.
    if (!rows.isEmpty() && rowsInUse && !runRows(rows, tests, samples, error)) {
        if (rowsFailed)
            *rowsFailed = true;
        return false;
    }
    // Counts the file steps from 1 for the crash point after each, so a crash can be placed
    // between any two steps.
    qsizetype number = 0;
    for (const Step &step : steps) {
        if (step.kind == StepKind::Rows)
            continue;
        if (!runFileStep(tree, step, error, stayed))
            return false;
        platform::crashPoint("journal-step", ++number);
    }
    // The changed directories are synced before the caller removes the journal, so a crash can
    // never leave a removed journal with unsynced steps.
    return syncDirectories(tree, changedDirectories(steps), error);
}

// Why a journal at the root may not be acted on although it is one: empty when it may.
QString untrusted(const QString &file, const platform::GuardedFileInfo &info)
{
    // Checked only after the journal was read through the guarded open, whose info describes the
    // file actually read.
    if (info.owner != platform::effectiveUser())
        return QStringLiteral("The journal %1 belongs to another user (user id %2); nothing of it was done. It stays: "
                              "that user's next program completes it, or remove it after checking it.")
            .arg(file)
            .arg(info.owner);
    if (info.writableByOthers())
        return QStringLiteral("The journal %1 can be changed by other users (mode %2); nothing of it was done. It "
                              "stays: check it, then make it writable by its owner only or remove it.")
            .arg(file)
            .arg(info.mode, 4, 8, QLatin1Char('0'));
    return {};
}

// Deals with a journal left behind; the caller holds the lock. Empty when there was none.
QString finishLocked(bool *unfinished)
{
    // Cleared first, so every return path that leaves a journal behind sets it and every other
    // leaves it false.
    if (unfinished)
        *unfinished = false;
    const QString file = ZenqInstallationJournalFile();
    // The ".tmp" is written and renamed into place before any staging, so a leftover one belongs
    // to a change that did nothing.
    QFile::remove(file + QStringLiteral(".tmp")); // a journal that was never put in place: nothing was changed
    if (!platform::pathPresent(file))
        return {};
    Journal journal;
    QString problem;
    // Never through a link, never blocking on a FIFO: whatever sits there is read only as a plain file.
    platform::GuardedFileInfo info;
    const int fd = platform::openGuardedFile(file, platform::GuardedAccess::Read, 0, &info, &problem);
    QByteArray text;
    // A negative descriptor or a failed read leaves `read` false with `problem` set, which leads
    // to the set-aside branch below.
    const bool read = fd >= 0 && platform::readGuardedFile(fd, journalReadLimit, text, &problem);
    platform::closeGuardedFile(fd);
    if (read) {
        // Completing a change acts with this user's rights: only on a journal nobody else could have written.
        if (const QString refused = untrusted(file, info); !refused.isEmpty()) {
            if (unfinished)
                *unfinished = true;
            return refused;
        }
    }
    const DirectoryTree tree(root());
    // A root that cannot be opened makes the journal look unusable, and it is set aside with the
    // tree's reason.
    if (read && !tree.isOpen())
        problem = tree.errorString();
    if (read && tree.isOpen() && parseJournal(text, journal, problem)) {
        // Without a commit mark no step has been made, since rows and file steps run only after
        // it; removing the staged files restores the installation as it was.
        if (!journal.committed) {
            removeStagedFiles(tree, journal.steps);
            QString error;
            if (!removeJournal(&error)) {
                if (unfinished)
                    *unfinished = true;
                return QStringLiteral("An interrupted %1 was undone, but %2").arg(describe(journal), error);
            }
            return QStringLiteral("An interrupted %1 was undone: the installation is as it was before it.")
                .arg(describe(journal));
        }
        // Checked before any step, so a changed installation leaves everything untouched; the
        // journal stays and `unfinished` makes run() refuse new changes until someone deals with
        // it.
        if (const QString different = mismatch(tree, journal.steps); !different.isEmpty()) {
            if (unfinished)
                *unfinished = true;
            return QStringLiteral("An interrupted %1 was not completed: %2 Nothing of it was done; the journal %3 "
                                  "stays for a person to check.")
                .arg(describe(journal), different, file);
        }
        bool rowsInUse = false;
        QSqlDatabase database;
        const QString connection = QStringLiteral("ZenqInstallationJournal");
        QString error;
        for (const Step &step : std::as_const(journal.steps))
            rowsInUse = rowsInUse || step.kind == StepKind::Rows;
        // The same rule as the planners': a server is always in use, a SQLite file only where its directory is.
        rowsInUse = rowsInUse && ZenqDocAndTestTablesInUse();
        if (rowsInUse)
            database = ZenqOpenDocAndTestDatabase(connection, &error);
        QStringList stayed;
        // The journal is removed only when every step is done and synced; a failure at any point
        // leaves it for the next open.
        bool ok = (!rowsInUse || database.isOpen())
            && runCommitted(tree, journal.steps, database, database, rowsInUse, &error, stayed, nullptr)
            && removeJournal(&error);
        // The handle is released before removeDatabase, since Qt's connection should not be
        // removed while a QSqlDatabase still refers to it.
        database = QSqlDatabase();
        if (QSqlDatabase::contains(connection))
            QSqlDatabase::removeDatabase(connection);
        if (!ok) {
            if (unfinished)
                *unfinished = true;
            return QStringLiteral("An interrupted %1 could not be completed: %2 It is tried again when the "
                                  "installation is opened next.")
                .arg(describe(journal), error);
        }
        QString message = QStringLiteral("An interrupted %1 was completed.").arg(describe(journal));
        if (!stayed.isEmpty())
            message +=
                QStringLiteral(" These stayed and have to be dealt with by hand: ") + stayed.join(QStringLiteral(", "));
        return message;
    }
    // Not ours, or damaged: acting on it could do anything; it is kept for a person to read.
    const QString aside = file + QStringLiteral(".damaged");
    QFile::remove(aside);
    const bool moved = platform::renamePath(file, aside);
    if (unfinished)
        *unfinished = !moved;
    return QStringLiteral("The journal %1 cannot be used (%2); nothing of it was done. %3")
        .arg(file, problem, moved ? QStringLiteral("It was set aside as %1.").arg(aside) : QStringLiteral("It stays."));
}

platform::FileLock journalLock()
{
    // A separate lock file: the journal comes and goes with each change while the lock file's name
    // stays the same.
    return platform::FileLock(ZenqInstallationLockFile());
}

} // namespace

QString ZenqInstallationJournalFile()
{
    // The path finishLocked reads, run() writes and removeJournal removes; ".tmp" and ".damaged"
    // are derived from it.
    return JMakeFileName(root(), journalName);
}

QString ZenqInstallationLockFile()
{
    return JMakeFileName(root(), QStringLiteral("ZenqOperation.lock"));
}

// The description names the change in every message and in the journal header.
ZenqInstallationChange::ZenqInstallationChange(QString description) : m_description(std::move(description))
{}

// A file written in this change reads back as its planned bytes, anything else from disk. The
// lookup uses `file` as given while write stored the key cleaned, so an uncleaned spelling misses
// and reads the disk.
bool ZenqInstallationChange::plannedBytes(const QString &file, QByteArray &bytes, QString *error) const
{
    const auto planned = m_writes.constFind(file);
    if (planned != m_writes.cend()) {
        bytes = *planned;
        return true;
    }
    return JLoadBytesFromFile(file, bytes, error);
}

void ZenqInstallationChange::write(const QString &file, const QByteArray &bytes)
{
    // A second write to the same cleaned path replaces the first; only the last bytes are staged.
    m_writes.insert(QDir::cleanPath(file), bytes);
}

void ZenqInstallationChange::writeDirectory(const QString &directory, const QMap<QString, QByteArray> &files)
{
    // The directory must not exist yet; problem() refuses it otherwise, and the file names must be
    // plain names within it.
    m_directoryWrites.insert(QDir::cleanPath(directory), files);
}

// Renames and removals keep their call order, but run() places them after every write and after
// all row steps.
void ZenqInstallationChange::rename(const QString &from, const QString &to, bool mayStay)
{
    Step step;
    step.kind = StepKind::Rename;
    step.path = QDir::cleanPath(from);
    step.target = QDir::cleanPath(to);
    step.mayStay = mayStay;
    m_steps << step;
}

void ZenqInstallationChange::remove(const QString &path, bool mayStay)
{
    Step step;
    step.kind = StepKind::Remove;
    step.path = QDir::cleanPath(path);
    step.mayStay = mayStay;
    m_steps << step;
}

// Rows steps run before every file step, in a transaction, whatever the order of the calls.
void ZenqInstallationChange::renameRows(const QString &oldName, const QString &newName)
{
    Step step;
    step.kind = StepKind::Rows;
    step.rowsAction = QStringLiteral("rename");
    step.first = oldName;
    step.second = newName;
    m_steps << step;
}

void ZenqInstallationChange::deleteRows(const QString &name)
{
    Step step;
    step.kind = StepKind::Rows;
    step.rowsAction = QStringLiteral("delete");
    step.first = name;
    m_steps << step;
}

bool ZenqInstallationChange::isEmpty() const
{
    // An empty change makes run() return true at once, without taking the lock or writing a
    // journal.
    return m_writes.isEmpty() && m_directoryWrites.isEmpty() && m_steps.isEmpty();
}

QString ZenqInstallationChange::problem() const
{
    // The name limit in bytes for the root's file system; tooLong compares encoded names, so a
    // name of many multi-byte characters can exceed it with fewer characters.
    const qsizetype nameLimit = platform::fileNameLimit(root());
    const auto outside = [](const QString &path) { return !relativePath(path); };
    const auto tooLong = [nameLimit](const QString &path) -> QString {
        if (QFile::encodeName(QFileInfo(path).fileName()).size() > nameLimit)
            return QStringLiteral("The name %1 is longer than the file system allows (%2 bytes).")
                .arg(QFileInfo(path).fileName())
                .arg(nameLimit);
        if (QFile::encodeName(path).size() > platform::pathLimit())
            return QStringLiteral("The path %1 is longer than the system allows.").arg(path);
        return {};
    };
    const auto writableDirectory = [](const QString &directory) -> QString {
        const QFileInfo info(directory);
        if (!info.isDir())
            return QStringLiteral("The directory %1 does not exist.").arg(directory);
        if (!info.isWritable())
            return QStringLiteral("The directory %1 cannot be written.").arg(directory);
        return {};
    };
    // Every path is reached from the root without a link, as the steps will be made.
    const platform::DirectoryTree tree(root());
    const auto unreachable = [&tree](const QString &path) -> QString {
        platform::DirectoryTree::Entry entry;
        QString why;
        if (!tree.isOpen())
            return tree.errorString();
        return tree.examine(inTree(path), entry, &why) ? QString() : why;
    };
    // `targets` holds every name the change creates, so two steps can never create the same one;
    // `renamedTo` holds rename targets, beneath which later targets do not exist yet.
    QSet<QString> targets;
    QSet<QString> renamedTo;
    for (auto write = m_writes.cbegin(); write != m_writes.cend(); ++write) {
        const QString &file = write.key();
        if (outside(file))
            return QStringLiteral("%1 is not in the installation %2.").arg(file, root());
        if (QString problem = unreachable(file); !problem.isEmpty())
            return problem;
        if (QString problem = tooLong(file); !problem.isEmpty())
            return problem;
        if (QString problem = writableDirectory(parentOf(file)); !problem.isEmpty())
            return problem;
        if (platform::isRealDirectory(file))
            return QStringLiteral("%1 is a directory, not a file.").arg(file);
        targets << file;
    }
    for (auto directory = m_directoryWrites.cbegin(); directory != m_directoryWrites.cend(); ++directory) {
        const QString &path = directory.key();
        if (outside(path))
            return QStringLiteral("%1 is not in the installation %2.").arg(path, root());
        if (QString problem = unreachable(path); !problem.isEmpty())
            return problem;
        if (QString problem = tooLong(path); !problem.isEmpty())
            return problem;
        if (QString problem = writableDirectory(parentOf(path)); !problem.isEmpty())
            return problem;
        // A directory write may neither replace an existing path nor share its path with a file
        // write.
        if (platform::pathPresent(path) || targets.contains(path))
            return QStringLiteral("%1 exists already.").arg(path);
        for (auto file = directory->cbegin(); file != directory->cend(); ++file) {
            const QString &name = file.key();
            // A name holding '/' or being "." or ".." would leave the new directory, so it is
            // refused.
            if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".")
                || name == QLatin1String(".."))
                return QStringLiteral("%1 is not a file name.").arg(name);
            if (QString problem = tooLong(path + QLatin1Char('/') + name); !problem.isEmpty())
                return problem;
        }
        targets << path;
    }
    for (const Step &step : m_steps) {
        if (step.kind == StepKind::Rows)
            continue;
        if (outside(step.path))
            return QStringLiteral("%1 is not in the installation %2.").arg(step.path, root());
        if (QString problem = unreachable(step.path); !problem.isEmpty())
            return problem;
        // A removal that may stay needs no writable directory: failing to remove it is accepted.
        if (step.kind == StepKind::Remove) {
            if (!step.mayStay)
                if (QString problem = writableDirectory(parentOf(step.path)); !problem.isEmpty())
                    return problem;
            continue;
        }
        if (outside(step.target))
            return QStringLiteral("%1 is not in the installation %2.").arg(step.target, root());
        if (QString problem = tooLong(step.target); !problem.isEmpty())
            return problem;
        // A target below a directory renamed before it is reached once that rename is made.
        if (!renamedTo.contains(parentOf(step.target)))
            if (QString problem = unreachable(step.target); !problem.isEmpty())
                return problem;
        // A rename that may stay stays when its target is taken; the rest of the change is made.
        if (targets.contains(step.target) || (!step.mayStay && platform::pathPresent(step.target)))
            return QStringLiteral("%1 exists already.").arg(step.target);
        // The source must exist even for a rename that may stay.
        if (!platform::pathPresent(step.path))
            return QStringLiteral("%1 does not exist.").arg(step.path);
        if (!step.mayStay) {
            if (QString problem = writableDirectory(parentOf(step.path)); !problem.isEmpty())
                return problem;
            if (!renamedTo.contains(parentOf(step.target)))
                if (QString problem = writableDirectory(parentOf(step.target)); !problem.isEmpty())
                    return problem;
        }
        targets << step.target;
        renamedTo << step.target;
    }
    return {};
}

bool ZenqInstallationChange::run(const QSqlDatabase &tests, const QSqlDatabase &samples, QString *error,
                                 QStringList *stayed)
{
    const auto failWith = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    // The checks run before the lock is taken; the lock is then held until the function returns.
    if (isEmpty())
        return true;
    if (const QString problem = this->problem(); !problem.isEmpty())
        return failWith(QStringLiteral("The %1 was not made: %2").arg(m_description, problem));

    platform::FileLock lock = journalLock();
    if (!lock.open())
        return failWith(lock.errorString());
    // Waits at most lockWaitMs for another program's change to end.
    if (!lock.lock(lockWaitMs))
        return failWith(
            QStringLiteral("Another program is changing the installation %1; try again later.").arg(root()));
    bool unfinished = false;
    // A journal left by an interrupted change is dealt with first, and its message traced.
    if (const QString earlier = finishLocked(&unfinished); !earlier.isEmpty())
        ZenqDS(earlier, 0);
    // A new journal would take the old one's name, so an unfinished change must be settled first.
    if (unfinished)
        return failWith(QStringLiteral("An earlier change of the installation is unfinished; see %1.")
                            .arg(ZenqInstallationJournalFile()));

    // Steps are laid out as rows first, then file writes, then directory writes, numbered 1, 2, 3…
    // for staging, then renames and removals in call order. With writes to a/x and b/y and one
    // directory write d, they are staged as a/.zenq-staged-1, b/.zenq-staged-2 and .zenq-staged-3
    // beside d.
    Journal journal;
    journal.change = m_description;
    journal.program = programName();
    journal.process = QCoreApplication::applicationPid();
    journal.started = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    for (const Step &step : std::as_const(m_steps))
        if (step.kind == StepKind::Rows)
            journal.steps << step;
    qsizetype number = 0;
    for (auto write = m_writes.cbegin(); write != m_writes.cend(); ++write) {
        Step step;
        step.kind = StepKind::Write;
        step.path = write.key();
        step.target = stagedName(write.key(), ++number);
        journal.steps << step;
    }
    for (auto directory = m_directoryWrites.cbegin(); directory != m_directoryWrites.cend(); ++directory) {
        Step step;
        step.kind = StepKind::Write;
        step.directory = true;
        step.path = directory.key();
        step.target = stagedName(directory.key(), ++number);
        journal.steps << step;
    }
    for (const Step &step : std::as_const(m_steps))
        if (step.kind != StepKind::Rows)
            journal.steps << step;
    // What each step finds now, so that the steps are never made on anything else, also after a crash.
    const platform::DirectoryTree tree(root());
    if (!tree.isOpen())
        return failWith(QStringLiteral("The %1 was not made: %2").arg(m_description, tree.errorString()));
    QString failure;
    // A write step records what is at its target path; rows steps have no path.
    for (Step &step : journal.steps)
        if (step.kind != StepKind::Rows && !foundAt(tree, step.path, step.found, nullptr, &failure))
            return failWith(QStringLiteral("The %1 was not made: %2").arg(m_description, failure));

    // The journal appears whole or not at all: written beside, then renamed into place.
    const QString journalFile = ZenqInstallationJournalFile();
    // Written durably beside, renamed into place, then the root synced, so a crash leaves either
    // no journal or the whole one.
    if (!platform::writeFileDurably(journalFile + QStringLiteral(".tmp"), journalText(journal), &failure)
        || !platform::renamePath(journalFile + QStringLiteral(".tmp"), journalFile, &failure)
        || !platform::syncDirectory(root(), &failure)) {
        // Nothing has been staged yet, so removing the ".tmp" undoes everything.
        QFile::remove(journalFile + QStringLiteral(".tmp"));
        return failWith(QStringLiteral("The %1 was not made: %2").arg(m_description, failure));
    }
    platform::crashPoint("journal-written");

    // Used until the file steps begin: removes whatever staging made and the uncommitted journal.
    // If the journal stays, it is still uncommitted, and the next program undoes it the same way.
    const auto undo = [&](const QString &reason) {
        removeStagedFiles(tree, journal.steps);
        QString journalError;
        if (!removeJournal(&journalError))
            ZenqDS(journalError, 0);
        return failWith(QStringLiteral("The %1 was not made: %2").arg(m_description, reason));
    };
    number = 0;
    QSet<QString> stagedDirectories;
    for (Step &step : journal.steps) {
        if (step.kind != StepKind::Write)
            continue;
        // A name left by a crash or planted under the staged name goes first; the staged file is always new.
        platform::DirectoryTree::Entry target;
        const QString staged = inTree(step.target);
        // A new file takes the mode of the file it replaces, 0600 when there is none or it is not
        // a plain file; the staged entry's identity is recorded last so the commit mark can name
        // it.
        const bool staging = tree.remove(staged, &failure) && tree.examine(inTree(step.path), target, &failure)
            && (step.directory ? stageDirectory(tree, step.target, m_directoryWrites.value(step.path), &failure)
                               : tree.createFile(
                                   staged, m_writes.value(step.path),
                                   target.type == platform::DirectoryTree::Type::File ? target.mode : 0600, &failure))
            && foundAt(tree, step.target, step.staged, nullptr, &failure);
        // The first staging failure undoes all staging so far.
        if (!staging)
            return undo(failure);
        stagedDirectories << parentOf(step.target);
        platform::crashPoint("journal-staged", ++number);
    }
    // The staged names are made durable before the commit mark, which promises their presence;
    // once the mark is appended the change is committed and a crash leads to a replay.
    if (!syncDirectories(tree, stagedDirectories, &failure)
        || !platform::appendFileDurably(journalFile, commitLine(journal.steps), &failure))
        return undo(failure);
    platform::crashPoint("journal-committed");
    // Checked once more, since the installation may have changed since the steps were recorded;
    // nothing has been made yet, so failing here undoes the whole change.
    if (const QString different = mismatch(tree, journal.steps); !different.isEmpty())
        return undo(different);

    QStringList left;
    bool rowsFailed = false;
    const bool rowsInUse = true; // the planner adds rows only where the tables are in use
    if (!runCommitted(tree, journal.steps, tests, samples, rowsInUse, &failure, left, &rowsFailed)) {
        // A row failure comes before any file step and its transaction was rolled back, so undoing
        // the staging restores everything.
        if (rowsFailed) // nothing else has been done yet
            return undo(failure);
        // Some file steps may be made; the committed journal stays and the next finishLocked
        // completes the change.
        return failWith(QStringLiteral("The %1 could not be completed: %2 It is completed when the installation is "
                                       "opened next (%3).")
                            .arg(m_description, failure, journalFile));
    }
    if (stayed)
        *stayed = left;
    // If the journal cannot be removed the change is made, but the committed journal stays and is
    // run again at the next open.
    if (!removeJournal(&failure))
        return failWith(failure);
    return true;
}

// Parses as finishLocked does without acting or touching any file; each output is filled only when
// its pointer is given and the text parses.
bool ZenqInstallationJournalParses(const QByteArray &text, QString *problem, QList<Step> *steps, bool *committed)
{
    Journal journal;
    QString why;
    if (!parseJournal(text, journal, why)) {
        if (problem)
            *problem = why;
        return false;
    }
    if (steps)
        *steps = journal.steps;
    if (committed)
        *committed = journal.committed;
    return true;
}

QString ZenqFinishInterruptedChange()
{
    // A cheap test without the lock: with no journal there is nothing to do.
    if (!platform::pathPresent(ZenqInstallationJournalFile()))
        return {};
    // tryLock does not wait: a lock held by another program means a change is running, and its
    // journal is not interrupted.
    platform::FileLock lock = journalLock();
    // A change in progress in another program holds the lock: its journal is not interrupted.
    if (!lock.open() || !lock.tryLock())
        return {};
    return finishLocked(nullptr);
}
