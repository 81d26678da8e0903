#include "ZenqInstallationChange.h"

#include "ZenqDocAndTest.h"
#include "ZenqFiles.h"
#include "ZenqPaths.h"
#include "ZenqTrace.h"
#include "platform/CrashPoint.h"
#include "platform/DurableFiles.h"
#include "platform/FileLock.h"
#include "platform/GuardedFile.h"
#include "platform/PathExchange.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <exception>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace {

using Step = ZenqInstallationChange::Step;
using StepKind = ZenqInstallationChange::StepKind;

const QString journalName = QStringLiteral("ZenqOperation.journal");
const QString journalFormat = QStringLiteral("ZenqOperation");
constexpr int journalVersion = 1;
// A change rarely takes longer than a few seconds; a program that waits longer is told who holds it.
constexpr int lockWaitMs = 30000;
constexpr qint64 journalReadLimit = 16 * 1024 * 1024;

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
    const QString cleaned = QDir::cleanPath(path);
    const QString relative = QDir(root()).relativeFilePath(cleaned);
    if (relative.isEmpty() || relative == QLatin1String(".") || QDir::isAbsolutePath(relative)
        || relative == QLatin1String("..") || relative.startsWith(QLatin1String("../")))
        return std::nullopt;
    return relative;
}

// A path read from a journal, refused when it would leave the installation.
std::optional<QString> absolutePath(const QString &relative)
{
    if (relative.isEmpty() || QDir::isAbsolutePath(relative) || QDir::cleanPath(relative) != relative
        || relative == QLatin1String("..") || relative.startsWith(QLatin1String("../")))
        return std::nullopt;
    return root() + QLatin1Char('/') + relative;
}

QString stagedName(const QString &target, qsizetype number)
{
    // Short, so a target whose name is at the file system's limit still has room beside it; a dot name,
    // so listings of the directory pass it by.
    return parentOf(target) + QStringLiteral("/.zenq-staged-%1").arg(number);
}

bool isStagedNameOf(const QString &staged, const QString &target)
{
    static const QRegularExpression pattern(QStringLiteral("^\\.zenq-staged-\\d+$"));
    return parentOf(staged) == parentOf(target) && pattern.match(QFileInfo(staged).fileName()).hasMatch();
}

QString programName()
{
    return QCoreApplication::instance() ? QFileInfo(QCoreApplication::applicationFilePath()).fileName()
                                        : QStringLiteral("a framework program");
}

// ---- The journal ----

struct Journal
{
    QString change;
    QString program;
    qint64 process = 0;
    QString started;
    QList<Step> steps; // in the order they run
    bool committed = false;
};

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
        if (step.directory)
            object.insert(QStringLiteral("directory"), true);
        break;
    case StepKind::Rename:
        object.insert(QStringLiteral("step"), QStringLiteral("rename"));
        object.insert(QStringLiteral("from"), *relativePath(step.path));
        object.insert(QStringLiteral("to"), *relativePath(step.target));
        object.insert(QStringLiteral("mayStay"), step.mayStay);
        break;
    case StepKind::Remove:
        object.insert(QStringLiteral("step"), QStringLiteral("remove"));
        object.insert(QStringLiteral("path"), *relativePath(step.path));
        object.insert(QStringLiteral("mayStay"), step.mayStay);
        break;
    }
    return object;
}

QByteArray line(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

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

QByteArray commitLine()
{
    return line(QJsonObject { { QStringLiteral("committed"), true } });
}

std::optional<Step> parseStep(const QJsonObject &object)
{
    Step step;
    const QString kind = object.value(QStringLiteral("step")).toString();
    const auto path = [&object](const char *key) { return absolutePath(object.value(QLatin1String(key)).toString()); };
    step.mayStay = object.value(QStringLiteral("mayStay")).toBool(false);
    if (kind == QLatin1String("rows")) {
        step.kind = StepKind::Rows;
        step.rowsAction = object.value(QStringLiteral("action")).toString();
        if (step.rowsAction == QLatin1String("rename")) {
            step.first = object.value(QStringLiteral("from")).toString();
            step.second = object.value(QStringLiteral("to")).toString();
        } else if (step.rowsAction == QLatin1String("delete")) {
            step.first = object.value(QStringLiteral("name")).toString();
        } else {
            return std::nullopt;
        }
        if (step.first.isEmpty())
            return std::nullopt;
        return step;
    }
    if (kind == QLatin1String("write")) {
        const auto target = path("path");
        const auto staged = path("staged");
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
    QList<QByteArray> lines = text.split('\n');
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    if (lines.isEmpty()) {
        problem = QStringLiteral("it is empty");
        return false;
    }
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
        if (document.isObject() && document.object().value(QStringLiteral("committed")).toBool(false) && last) {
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
    return a.connectionName() == b.connectionName();
}

bool runRows(const QList<Step> &steps, QSqlDatabase tests, QSqlDatabase samples, QString *error)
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
            if (step.rowsAction == QLatin1String("rename")) {
                ZenqExecuteSQL(tests, QStringLiteral("UPDATE D_TESTS SET APPNAME_ = ? WHERE APPNAME_ = ?"),
                               { step.second, step.first });
                ZenqExecuteSQL(samples, QStringLiteral("UPDATE D_XMLBEHAVIOUR SET APPNAME_ = ? WHERE APPNAME_ = ?"),
                               { step.second, step.first });
            } else {
                ZenqExecuteSQL(tests, QStringLiteral("DELETE FROM D_TESTS WHERE APPNAME_ = ?"), { step.first });
                ZenqExecuteSQL(samples, QStringLiteral("DELETE FROM D_XMLBEHAVIOUR WHERE APPNAME_ = ?"), { step.first });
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

bool removePath(const QString &path)
{
    if (platform::isRealDirectory(path))
        return QDir(path).removeRecursively();
    return QFile::remove(path) || !platform::pathPresent(path);
}

// One file step, which may have been done before (by an interrupted run): then it does nothing.
bool runFileStep(const Step &step, QString *error, QStringList &stayed)
{
    switch (step.kind) {
    case StepKind::Rows:
        return true;
    case StepKind::Write:
        return !platform::pathPresent(step.target) || platform::renamePath(step.target, step.path, error);
    case StepKind::Rename:
        if (!platform::pathPresent(step.path))
            return true;
        if (!platform::pathPresent(step.target) && platform::renamePath(step.path, step.target, error))
            return true;
        if (step.mayStay) {
            stayed << step.path;
            return true;
        }
        if (error && platform::pathPresent(step.target))
            *error = QStringLiteral("Cannot rename %1: %2 exists.").arg(step.path, step.target);
        return false;
    case StepKind::Remove:
        if (!platform::pathPresent(step.path) || removePath(step.path))
            return true;
        if (step.mayStay) {
            stayed << step.path;
            return true;
        }
        if (error)
            *error = QStringLiteral("Cannot remove %1.").arg(step.path);
        return false;
    }
    return false;
}

// The directories whose entries the steps change, synced before the journal goes.
QSet<QString> changedDirectories(const QList<Step> &steps)
{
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

bool syncDirectories(const QSet<QString> &directories, QString *error)
{
    bool ok = true;
    for (const QString &directory : directories)
        if (platform::isRealDirectory(directory) && !platform::syncDirectory(directory, error))
            ok = false;
    return ok;
}

bool removeJournal(QString *error)
{
    const QString file = ZenqInstallationJournalFile();
    if (!QFile::remove(file) && platform::pathPresent(file)) {
        if (error)
            *error = QStringLiteral("Cannot remove the journal %1.").arg(file);
        return false;
    }
    return platform::syncDirectory(root(), error);
}

void removeStagedFiles(const QList<Step> &steps)
{
    for (const Step &step : steps)
        if (step.kind == StepKind::Write && platform::pathPresent(step.target))
            removePath(step.target);
}

bool stageDirectory(const QString &staged, const QMap<QString, QByteArray> &files, QString *error)
{
    if (!QDir().mkdir(staged)) {
        if (error)
            *error = QStringLiteral("Cannot create the directory %1.").arg(staged);
        return false;
    }
    for (auto file = files.cbegin(); file != files.cend(); ++file)
        if (!platform::writeFileDurably(staged + QLatin1Char('/') + file.key(), file.value(), error))
            return false;
    return platform::syncDirectory(staged, error);
}

// Runs the committed steps: rows first, so that a database that refuses them leaves the files untouched.
bool runCommitted(const QList<Step> &steps, QSqlDatabase tests, QSqlDatabase samples, bool rowsInUse, QString *error,
                  QStringList &stayed, bool *rowsFailed)
{
    QList<Step> rows;
    for (const Step &step : steps)
        if (step.kind == StepKind::Rows)
            rows << step;
    if (!rows.isEmpty() && rowsInUse && !runRows(rows, tests, samples, error)) {
        if (rowsFailed)
            *rowsFailed = true;
        return false;
    }
    qsizetype number = 0;
    for (const Step &step : steps) {
        if (step.kind == StepKind::Rows)
            continue;
        if (!runFileStep(step, error, stayed))
            return false;
        platform::crashPoint("journal-step", ++number);
    }
    return syncDirectories(changedDirectories(steps), error);
}

// Deals with a journal left behind; the caller holds the lock. Empty when there was none.
QString finishLocked(bool *unfinished)
{
    if (unfinished)
        *unfinished = false;
    const QString file = ZenqInstallationJournalFile();
    QFile::remove(file + QStringLiteral(".tmp")); // a journal that was never put in place: nothing was changed
    if (!platform::pathPresent(file))
        return {};
    Journal journal;
    QString problem;
    // Never through a link, never blocking on a FIFO: whatever sits there is read only as a plain file.
    const int fd = platform::openGuardedFile(file, O_RDONLY, 0, nullptr, &problem);
    QByteArray text;
    const bool read = fd >= 0 && platform::readGuardedFile(fd, journalReadLimit, text, &problem);
    if (fd >= 0)
        ::close(fd);
    if (read && parseJournal(text, journal, problem)) {
        if (!journal.committed) {
            removeStagedFiles(journal.steps);
            QString error;
            if (!removeJournal(&error)) {
                if (unfinished)
                    *unfinished = true;
                return QStringLiteral("An interrupted %1 was undone, but %2").arg(describe(journal), error);
            }
            return QStringLiteral("An interrupted %1 was undone: the installation is as it was before it.")
                .arg(describe(journal));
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
        bool ok = (!rowsInUse || database.isOpen())
            && runCommitted(journal.steps, database, database, rowsInUse, &error, stayed, nullptr)
            && removeJournal(&error);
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
            message += QStringLiteral(" These stayed and have to be dealt with by hand: ") + stayed.join(QStringLiteral(", "));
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
    return platform::FileLock(ZenqInstallationLockFile());
}

} // namespace

QString ZenqInstallationJournalFile()
{
    return JMakeFileName(root(), journalName);
}

QString ZenqInstallationLockFile()
{
    return JMakeFileName(root(), QStringLiteral("ZenqOperation.lock"));
}

ZenqInstallationChange::ZenqInstallationChange(QString description) : m_description(std::move(description)) {}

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
    m_writes.insert(QDir::cleanPath(file), bytes);
}

void ZenqInstallationChange::writeDirectory(const QString &directory, const QMap<QString, QByteArray> &files)
{
    m_directoryWrites.insert(QDir::cleanPath(directory), files);
}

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
    return m_writes.isEmpty() && m_directoryWrites.isEmpty() && m_steps.isEmpty();
}

QString ZenqInstallationChange::problem() const
{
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
    QSet<QString> targets;
    QSet<QString> renamedTo;
    for (auto write = m_writes.cbegin(); write != m_writes.cend(); ++write) {
        const QString &file = write.key();
        if (outside(file))
            return QStringLiteral("%1 is not in the installation %2.").arg(file, root());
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
        if (QString problem = tooLong(path); !problem.isEmpty())
            return problem;
        if (QString problem = writableDirectory(parentOf(path)); !problem.isEmpty())
            return problem;
        if (platform::pathPresent(path) || targets.contains(path))
            return QStringLiteral("%1 exists already.").arg(path);
        for (auto file = directory->cbegin(); file != directory->cend(); ++file) {
            const QString name = file.key();
            if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String(".."))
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
        // A rename that may stay stays when its target is taken; the rest of the change is made.
        if (targets.contains(step.target) || (!step.mayStay && platform::pathPresent(step.target)))
            return QStringLiteral("%1 exists already.").arg(step.target);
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

bool ZenqInstallationChange::run(QSqlDatabase tests, QSqlDatabase samples, QString *error, QStringList *stayed)
{
    const auto failWith = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    if (isEmpty())
        return true;
    if (const QString problem = this->problem(); !problem.isEmpty())
        return failWith(QStringLiteral("The %1 was not made: %2").arg(m_description, problem));

    platform::FileLock lock = journalLock();
    if (!lock.open())
        return failWith(lock.errorString());
    if (!lock.lock(lockWaitMs))
        return failWith(QStringLiteral("Another program is changing the installation %1; try again later.").arg(root()));
    bool unfinished = false;
    if (const QString earlier = finishLocked(&unfinished); !earlier.isEmpty())
        ZenqDS(earlier, 0);
    if (unfinished)
        return failWith(QStringLiteral("An earlier change of the installation is unfinished; see %1.")
                            .arg(ZenqInstallationJournalFile()));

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

    // The journal appears whole or not at all: written beside, then renamed into place.
    const QString journalFile = ZenqInstallationJournalFile();
    QString failure;
    if (!platform::writeFileDurably(journalFile + QStringLiteral(".tmp"), journalText(journal), &failure)
        || !platform::renamePath(journalFile + QStringLiteral(".tmp"), journalFile, &failure)
        || !platform::syncDirectory(root(), &failure)) {
        QFile::remove(journalFile + QStringLiteral(".tmp"));
        return failWith(QStringLiteral("The %1 was not made: %2").arg(m_description, failure));
    }
    platform::crashPoint("journal-written");

    const auto undo = [&](const QString &reason) {
        removeStagedFiles(journal.steps);
        QString journalError;
        if (!removeJournal(&journalError))
            ZenqDS(journalError, 0);
        return failWith(QStringLiteral("The %1 was not made: %2").arg(m_description, reason));
    };
    number = 0;
    QSet<QString> stagedDirectories;
    for (const Step &step : std::as_const(journal.steps)) {
        if (step.kind != StepKind::Write)
            continue;
        if (step.directory ? !stageDirectory(step.target, m_directoryWrites.value(step.path), &failure)
                           : !platform::writeFileDurably(step.target, m_writes.value(step.path), &failure,
                                                         platform::fileMode(step.path)))
            return undo(failure);
        stagedDirectories << parentOf(step.target);
        platform::crashPoint("journal-staged", ++number);
    }
    if (!syncDirectories(stagedDirectories, &failure) || !platform::appendFileDurably(journalFile, commitLine(), &failure))
        return undo(failure);
    platform::crashPoint("journal-committed");

    QStringList left;
    bool rowsFailed = false;
    const bool rowsInUse = true; // the planner adds rows only where the tables are in use
    if (!runCommitted(journal.steps, tests, samples, rowsInUse, &failure, left, &rowsFailed)) {
        if (rowsFailed) // nothing else has been done yet
            return undo(failure);
        return failWith(QStringLiteral("The %1 could not be completed: %2 It is completed when the installation is "
                                       "opened next (%3).")
                            .arg(m_description, failure, journalFile));
    }
    if (stayed)
        *stayed = left;
    if (!removeJournal(&failure))
        return failWith(failure);
    return true;
}

QString ZenqFinishInterruptedChange()
{
    if (!platform::pathPresent(ZenqInstallationJournalFile()))
        return {};
    platform::FileLock lock = journalLock();
    // A change in progress in another program holds the lock: its journal is not interrupted.
    if (!lock.open() || !lock.tryLock())
        return {};
    return finishLocked(nullptr);
}
