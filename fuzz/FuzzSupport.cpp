#include "FuzzSupport.h"

#include "framework/ZenqPaths.h"
#include "framework/ZenqUnreadableFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace zenqfuzz {

namespace {
QTemporaryDir *baseDirectory = nullptr;
}

void initialize()
{
    if (baseDirectory)
        return;
    baseDirectory = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/zenq-fuzz-XXXXXX"));
    const QString base = baseDirectory->path();
    const auto set = [&base](const char *name, const char *sub) {
        const QString path = base + QLatin1Char('/') + QLatin1String(sub);
        QDir().mkpath(path);
        qputenv(name, QFile::encodeName(path));
    };
    set("ZENQ_ROOT", "root");
    set("ZENQ_RUNTIME_DIR", "runtime");
    set("ZENQ_SYSTEM_DRIVE", "systemdrive");
    set("XDG_CONFIG_HOME", "config");
    set("XDG_STATE_HOME", "state");
    QDir().mkpath(base + QStringLiteral("/scratch"));
    for (const QString &directory :
         { ZenqGetApplicationsBinDir(), ZenqGetFrameworkConfigsDir(), ZenqGetApplicationsDocAndTestDir(),
           ZenqGetTraceDir(true), ZenqGetTraceDir(false), ZenqGetSystemDriveDir() })
        QDir().mkpath(directory);

    // Nearly every input is an unreadable configuration; telling each on standard error would bury the
    // fuzzer's own reports.
    ZenqSetUnreadableFileTeller([](const QString &) {});

    static int argc = 1;
    static char name[] = "zenq-fuzz";
    static char *argv[] = { name, nullptr };
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv); // lives as long as the process, as the targets' objects do
}

QString rootDirectory()
{
    return baseDirectory->path() + QStringLiteral("/root");
}

QString scratchDirectory()
{
    return baseDirectory->path() + QStringLiteral("/scratch");
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace zenqfuzz

// libFuzzer calls this once before the first input, and so does the replay driver.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    zenqfuzz::initialize();
    return 0;
}
