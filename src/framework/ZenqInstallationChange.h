#pragma once
// Changes to an installation that happen completely or not at all, whatever interrupts them (a kill, a
// full disk, a name the file system refuses).
//
// A change is planned first: the new bytes of each file it writes, the renames, the removals and the
// documentation-and-test rows; nothing on disk changes while planning. `run` checks what can be checked,
// writes a journal listing every step at the installation's root, writes each new file beside its target
// under a staged name, marks the journal committed and only then changes anything: the rows (one
// transaction), the staged files into place, the renames, the removals, in that order. Each step can be
// repeated, so a program that finds a committed journal completes the change; one that finds an
// uncommitted journal removes the staged files and the installation is as it was. The journal's format is
// described in docs/installation.md.
//
// One change at a time per installation: a lock file beside the journal is held while a change runs or is
// finished. UI thread (the database connections are the caller's).
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

class ZenqInstallationChange
{
public:
    // `description` names the change in messages: "rename of the application 'A' to 'B'".
    explicit ZenqInstallationChange(QString description);

    const QString &description() const { return m_description; }

    // The bytes a file holds once the planned writes are made: the planned ones, else the file's own.
    // False with *error set when the file cannot be read.
    [[nodiscard]] bool plannedBytes(const QString &file, QByteArray &bytes, QString *error = nullptr) const;
    bool writes(const QString &file) const { return m_writes.contains(file); }

    // Creates or replaces a file (a later write of the same file replaces the earlier one).
    void write(const QString &file, const QByteArray &bytes);
    // Creates a directory that does not exist yet with these files in it (names without a path).
    void writeDirectory(const QString &directory, const QMap<QString, QByteArray> &files);
    // Renames a file or a directory. The target must not exist. Renames run in the order planned, so a
    // directory's files are renamed before the directory.
    void rename(const QString &from, const QString &to, bool mayStay = false);
    // Removes a file, or a directory with everything in it (links are removed, not followed).
    // A step that `mayStay` does not fail the change when it cannot be done: it is reported through
    // `stayed` (a directory a program holds, say).
    void remove(const QString &path, bool mayStay = false);
    // The application's rows of D_TESTS and D_XMLBEHAVIOUR get the new name, or are deleted.
    void renameRows(const QString &oldName, const QString &newName);
    void deleteRows(const QString &name);

    bool isEmpty() const;

    // Why the change cannot be made, checked before anything is touched: a path outside the installation,
    // a target that exists or is planned twice, a name or path longer than the file system takes, a
    // directory to write in that is missing. Empty when it can be made.
    QString problem() const;

    // Makes the change. Rows go through `tests` (D_TESTS) and `samples` (D_XMLBEHAVIOUR); one transaction
    // on each connection (one in all when they are the same). False with *error set when it was not made,
    // or could not be completed (the journal then stays, and the next program that opens the installation
    // completes it). `stayed` receives the paths of steps that were allowed to stay and did.
    [[nodiscard]] bool run(const QSqlDatabase &tests, const QSqlDatabase &samples, QString *error,
                           QStringList *stayed = nullptr);

    enum class StepKind { Rows, Write, Rename, Remove };
    struct Step
    {
        StepKind kind = StepKind::Write;
        QString path;   // Write: the target; Rename: the source; Remove: the path
        QString target; // Rename: the new path; Write: the staged file or directory
        bool mayStay = false;
        bool directory = false; // Write: a new directory
        // What was at `path` when the change began ("file DEVICE:INODE", "directory ...", "none"): a step
        // that finds something else there is not made.
        QString found;
        QString staged; // Write: what the staged file or directory is, once committed
        // Rows: "rename" (from `first` to `second`) or "delete" (`first`).
        QString rowsAction;
        QString first;
        QString second;
    };

private:
    QString m_description;
    QMap<QString, QByteArray> m_writes;
    QMap<QString, QMap<QString, QByteArray>> m_directoryWrites;
    QList<Step> m_steps; // renames, removals and rows, in the order planned
};

// Completes or undoes the change that an interrupted program left in the installation, and says what it
// did: one message, or none when there was nothing to do or another program is making a change right
// now. A journal that cannot be read is set aside ("ZenqOperation.journal.damaged") and said. A journal of
// another user, one that others may write, or one whose steps find other files than it names is not acted
// on: it stays, is said, and new changes wait until a person has dealt with it.
// Every program that opens an installation calls this first.
QString ZenqFinishInterruptedChange();

// Whether `text` is a journal the programs would act on, with its steps (paths made absolute beneath the
// installation's root) and whether it is committed; otherwise false with the reason. For tests and fuzzing.
[[nodiscard]] bool ZenqInstallationJournalParses(const QByteArray &text, QString *problem = nullptr,
                                                 QList<ZenqInstallationChange::Step> *steps = nullptr,
                                                 bool *committed = nullptr);

// The journal and its lock (at the installation's root).
QString ZenqInstallationJournalFile();
QString ZenqInstallationLockFile();
