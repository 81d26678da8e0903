#pragma once
// Runs the real programs as a shell would: arguments, an environment of the test's own, standard input,
// and what came back.
#include "support/TestEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QtTest>

struct ProgramRun
{
    int exitCode = -1; // -1: it did not end within its deadline (a minute unless told)
    QString out;
    QString err;
};

inline ProgramRun runProgram(const QString &program, const QStringList &arguments,
                             const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
                             const QByteArray &input = {}, const QString &workingDirectory = {}, int deadlineMs = 60000)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(program, arguments);
    ProgramRun run;
    if (!process.waitForStarted(60000))
        return run;
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(deadlineMs)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

inline ProgramRun runZenq(const QStringList &arguments,
                          const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
                          const QByteArray &input = {})
{
    return runProgram(zenqtest::zenqToolPath(), arguments, environment, input);
}

inline QProcessEnvironment environmentWithRoot(const QString &root)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ZENQ_ROOT"), root);
    return environment;
}

// Every file and directory below `dir` (relative names, sorted); empty when it does not exist.
inline QStringList treeBelow(const QString &dir)
{
    QStringList entries;
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << QDir(dir).relativeFilePath(it.next());
    entries.sort();
    return entries;
}

// A demo installation made by `zenq demo install`, in a directory of the test's own.
class DemoInstallation
{
public:
    DemoInstallation()
    {
        m_root = m_dir.filePath(QStringLiteral("demo"));
        const ProgramRun run = runZenq({ QStringLiteral("demo"), QStringLiteral("install"), m_root });
        m_installed = run.exitCode == 0;
        m_error = run.err;
    }
    bool installed() const { return m_installed; }
    QString error() const { return m_error; }
    QString root() const { return m_root; }
    QProcessEnvironment environment() const { return environmentWithRoot(m_root); }

private:
    QTemporaryDir m_dir;
    QString m_root;
    bool m_installed = false;
    QString m_error;
};
