/*
 * Builds the installation's paths from the environment: ZENQ_ROOT or the demo directory under the
 * XDG data home, then fixed relative directories joined beneath it. Trace names come from the
 * trace directory a flag chooses or, for location -1, from the system-drive directory, keeping
 * only the file part and adding a suffix per file kind. JMakeFileName is the shared joiner, and
 * ZenqCheckInstallationRoot checks a set ZENQ_ROOT.
 */
#include "ZenqPaths.h"

#include "ZenqConfig.h"
#include "platform/RuntimeDirectory.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

QString underRoot(const char *relative)
{
    // cleanPath collapses doubled separators and "..", so a root ending in '/' gives no "//".
    return QDir::cleanPath(ZenqGetRootDir() + QLatin1Char('/') + QLatin1String(relative));
}

} // namespace

QString ZenqDefaultDemoRootDir()
{
    // An unset or empty XDG_DATA_HOME falls back to ~/.local/share.
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty())
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(data + QStringLiteral("/Vantrel/ZenqDemo"));
}

QString ZenqGetRootDir(const QString &)
{
    const QString root = qEnvironmentVariable("ZENQ_ROOT");
    // A relative ZENQ_ROOT is resolved against the current directory on each call, so changing
    // directory changes the root.
    return root.isEmpty() ? ZenqDefaultDemoRootDir() : QDir::cleanPath(QDir(root).absolutePath());
}

bool ZenqCheckInstallationRoot(QString *error)
{
    // Only an explicit ZENQ_ROOT is checked; the demo root always passes.
    if (qEnvironmentVariableIsEmpty("ZENQ_ROOT"))
        return true;
    const QString root = ZenqGetRootDir();
    const QFileInfo info(root);
    const auto refuse = [error, &root](const QString &why) {
        if (error)
            *error = QStringLiteral("ZENQ_ROOT names %1, %2; set it to an installation or create one with "
                                    "'zenq demo install DIR'")
                         .arg(root, why);
        return false;
    };
    if (!info.exists())
        return refuse(QStringLiteral("which does not exist"));
    if (!info.isDir())
        return refuse(QStringLiteral("which is not a directory"));
    const QDir dir(root);
    // An empty directory counts as a new installation; Hidden and System make one holding only dot
    // files or special files count as not empty.
    if (dir.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        return true;
    // Any one of the three directories is enough.
    for (const char *part : { "Applications", "Framework", "Trace" })
        if (QFileInfo(dir.filePath(QLatin1String(part))).isDir())
            return true;
    return refuse(QStringLiteral("which holds no Applications, Framework or Trace directory"));
}

QString ZenqGetApplicationsBinDir(const QString &)
{
    return underRoot("Applications/Bin");
}
QString ZenqGetApplicationsSourceDir(const QString &)
{
    return underRoot("Applications/Source");
}
QString ZenqGetApplicationsSXTDir(const QString &)
{
    return underRoot("Applications/SXT");
}
QString ZenqGetApplicationsProjectGroupsDir(const QString &)
{
    return underRoot("Applications/ProjectGroups");
}
QString ZenqGetApplicationsDocAndTestDir(const QString &)
{
    return underRoot("Applications/DocAndTest");
}
QString ZenqGetApplicationsExternalBinDir(const QString &)
{
    return underRoot("Applications/External Bin");
}
QString ZenqGetApplicationsWWW_DataDir(const QString &)
{
    return underRoot("Applications/WWW_Data");
}
QString ZenqGetApplicationsCSSDir(const QString &)
{
    return underRoot("Applications/WWW_Data/CSS");
}
QString ZenqGetApplicationsJavaScriptDir(const QString &)
{
    return underRoot("Applications/WWW_Data/JavaScript");
}
QString ZenqGetFrameworkBinDir(const QString &)
{
    return underRoot("Framework/Bin");
}
QString ZenqGetFrameworkConfigsDir(const QString &)
{
    return underRoot("Framework/Configs");
}

QString ZenqGetFrameworkTemplatesDir(const QString &kind, const QString &)
{
    const QString templates = underRoot("Framework/Templates");
    // An empty kind gives the templates root, and "ZenqApplication" gives
    // .../Framework/Templates/ZenqApplication.
    return kind.isEmpty() ? templates : JMakeFileName(templates, kind);
}

QString ZenqGetTraceDir(bool flag)
{
    return underRoot(flag ? "Trace/Framework" : "Trace/Applications");
}

QString TRACEFILE_(bool flag)
{
    // A base without ending, to which each caller appends its own suffix.
    return JMakeFileName(ZenqGetTraceDir(flag), QStringLiteral("ZenqConsoleTrace"));
}

QString TRACEFILENAMETmp_(bool flag)
{
    return JMakeFileName(ZenqGetTraceDir(flag), QStringLiteral("ZenqTraceHandOver.tmp"));
}

QString ZenqGetSystemDriveDir()
{
    const QString drive = qEnvironmentVariable("ZENQ_SYSTEM_DRIVE");
    // A set ZENQ_SYSTEM_DRIVE is only made absolute, not created.
    if (!drive.isEmpty())
        return QDir::cleanPath(QDir(drive).absolutePath());
    // Not the shared temporary directory: anyone could plant the trace files of location -1 there.
    // Inside a private directory, the sub-directory is private whatever its own mode.
    const QString dir = platform::privateStateDirectory() + QStringLiteral("/SystemDrive");
    // mkpath also succeeds when the directory already exists, so this runs harmlessly on every
    // call.
    QDir().mkpath(dir);
    return dir;
}

namespace {

// Location -1 keeps the file-name part of the answer for flag false and puts it into the system drive.
QString onSystemDrive(const QString &nameForFlagFalse)
{
    // With ZENQ_SYSTEM_DRIVE=/sd the hand-over file becomes /sd/ZenqTraceHandOver.tmp.
    return JMakeFileName(ZenqGetSystemDriveDir(), QFileInfo(nameForFlagFalse).fileName());
}

} // namespace

QString ZenqHandOverFileName(int location)
{
    // Every negative location acts as -1; 1 picks the framework directory, and 0 or any other
    // positive value the applications one.
    if (location < 0)
        return onSystemDrive(TRACEFILENAMETmp_(false));
    return TRACEFILENAMETmp_(location == 1);
}

QString ZenqTraceWorkingCopyName(int location)
{
    const QString base = location < 0 ? onSystemDrive(TRACEFILE_(false)) : TRACEFILE_(location == 1);
    // The suffix is appended straight to the base, giving
    // .../Trace/Applications/ZenqConsoleTraceTracerTMP.TXT for location 0.
    return base + QStringLiteral("TracerTMP.TXT");
}

QString ZenqConsoleTraceFileName(int location)
{
    const QString base = location < 0 ? onSystemDrive(TRACEFILE_(false)) : TRACEFILE_(location == 1);
    return base + QStringLiteral(".txt");
}

QString ZenqPreviousConsoleTraceFileName(int location)
{
    const QString base = location < 0 ? onSystemDrive(TRACEFILE_(false)) : TRACEFILE_(location == 1);
    return base + QStringLiteral("Previous.txt");
}

QString JMakeFileName(const QString &directory, const QString &name)
{
    // An empty side returns the other unchanged.
    if (directory.isEmpty())
        return name;
    if (name.isEmpty())
        return directory;
    const bool dirEnds = directory.endsWith(QLatin1Char('/'));
    const bool nameStarts = name.startsWith(QLatin1Char('/'));
    // "a/" + "/b" and "a" + "b" both give "a/b"; only one leading slash of the name is dropped, so
    // "a/" + "//b" gives "a//b".
    if (dirEnds && nameStarts)
        return directory + name.mid(1);
    if (dirEnds || nameStarts)
        return directory + name;
    return directory + QLatin1Char('/') + name;
}

QString ZenqGetSystemName(const QString &)
{
    // Read from the framework configuration on each call, with "Zenq" when the value is absent.
    return ZenqFile_ReadSimple(QStringLiteral("ZenqFramework"), QStringLiteral("SystemName"), QStringLiteral("Zenq"));
}

QString ZenqGetVersion()
{
    // ZENQ_VERSION comes from the build and must be a string literal; both version functions
    // return the same text.
    return QStringLiteral(ZENQ_VERSION);
}

QString JGetVersion()
{
    return QStringLiteral(ZENQ_VERSION);
}
