#pragma once
// How an application's name maps to its files, binaries, sources, SXT files, project-group entries and
// documentation-and-test rows, and the file-level work of creating a folder and of renaming, moving and
// deleting an application. No user interface: results are Booleans, the caller tells the user. UI
// thread (the database connections are the caller's); not reentrant across threads.
//
// The installation argument is passed on to the framework's directory functions; callers pass the empty
// text, the installation of the running program.
#include <QList>
#include <QSqlDatabase>
#include <QString>

// Every change below is made completely or not at all (see framework/ZenqInstallationChange.h): before
// anything is touched, every target is checked to be free and within the file system's name limit, and
// every file to change to be readable. *error then says why it was not made (also traced).

// Makes the folder `newName` from the folder templates: N.Zenq plain, N.Zenqc encrypted, the parent named
// by `parentFileName` ("P.Zenq"). False when the configuration file was not written (a missing
// configuration template included: the definition file is written all the same).
[[nodiscard]] bool CreateFolderFiles(const QString &parentFileName, const QString &newName, QString *error = nullptr,
                                     const QString &installation = {});
// Renames N.Zenq and N.Zenqc and replaces the name in the files of every application.
[[nodiscard]] bool RenameFolderFiles(const QString &oldName, const QString &newName, QString *error = nullptr,
                                     const QString &installation = {});
// Updates APPNAME_ of D_TESTS (through `tests`) and D_XMLBEHAVIOUR (through `samples`) when the tables are
// in use (a server always, a SQLite file where its directory is) and `everywhere`, in one transaction. A
// database error is traced and answers false. `installation` is kept for callers; the connections decide.
bool RenameInDocAndTestTables(bool everywhere, const QString &oldName, const QString &newName, QSqlDatabase &tests,
                              QSqlDatabase &samples, const QString &installation = {});
// Tells the framework engine, then renames as one change: the folder files and the name in every
// application's files; N.DLL, N.EXE, N.EXE.manifest; the name in the SXT files (all of them when
// `everywhere`), the files that carry it and the application's SXT directory; the same in the sources
// (".RES" files keep their contents); the project-group files; the rows of both tables (when `everywhere`
// and the DocAndTest directory exists). A source directory that cannot get the new name stays and is
// reported through `sourceDirLeft`, not as a failure.
[[nodiscard]] bool RenameApplication(bool everywhere, const QString &oldName, const QString &newName,
                                     bool &sourceDirLeft, QSqlDatabase &tests, QSqlDatabase &samples,
                                     QString *error = nullptr, const QString &installation = {});
// Points the application's two files from the old parent to the new one; true when either file was there
// to change (a file without the old parent is left as it is).
[[nodiscard]] bool MoveApplicationFiles(const QString &name, const QString &oldParent, const QString &newParent,
                                        QString *error = nullptr, const QString &installation = {});
// Removes the application's targets and build rules from the "*.BPG" files.
[[nodiscard]] bool RemoveFromProjectGroups(const QString &name, QString *error = nullptr,
                                           const QString &installation = {});

struct ZenqNodeToDelete
{
    QString name;
    bool isFolder = false; // a folder has only its files
};
// Tells the engine of each application, then deletes all the nodes as one change: files, SXT and source
// directories, project-group entries and the rows of both tables where they are in use
// (`ZenqDocAndTestTablesInUse` of the connections). A source directory that cannot be removed stays and
// is reported through `sourceDirLeft`. A database that refuses the rows, or cannot be reached, leaves
// everything as it was.
[[nodiscard]] bool DeleteApplications(const QList<ZenqNodeToDelete> &nodes, bool &sourceDirLeft, QSqlDatabase &tests,
                                      QSqlDatabase &samples, QString *error = nullptr,
                                      const QString &installation = {});
[[nodiscard]] bool DeleteApplication(const QString &name, bool &sourceDirLeft, QSqlDatabase &tests,
                                     QSqlDatabase &samples, QString *error = nullptr, const QString &installation = {});
// Asks the framework engine to load the application's project; true when it answered 1.
bool RequestProjectLoad(const QString &name);

// Why `newName` cannot be the new name of `oldName` (empty, unchanged, used by another application, or
// not allowed in a file name), or the empty text when it can. Checked before any file is touched.
QString ZenqRenameRefusal(const QString &oldName, const QString &newName, const QString &installation = {});
