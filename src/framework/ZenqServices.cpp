/*
 * Keeps a process-wide list of services and loads a service by finding its N.DLL program in the
 * applications Bin directory. ZenqServices_ServiceByName is the entry point: it finds or registers
 * the entry and sets its program file. ZenqStandardService_Release only clears that path and
 * leaves the entry in place, so the indices used by ZenqServices_Count and ZenqServices_Service
 * stay stable. The two parameter-change notices only clear the configuration cache.
 */
#include "ZenqServices.h"

#include "ZenqConfig.h"
#include "ZenqFiles.h"
#include "ZenqPaths.h"

#include <QDir>
#include <QFileInfo>

#include <memory>
#include <stdexcept>
#include <vector>

namespace {

std::vector<std::unique_ptr<ZenqStandardService>> &registry()
{
    // Built on first use. The elements are unique_ptrs, so pointers already handed out stay valid
    // when the vector grows.
    static std::vector<std::unique_ptr<ZenqStandardService>> services;
    return services;
}

// The program of a service: N.DLL in Bin, the name compared without regard to case as the original's
// file system does; the exact spelling wins when both exist. Empty when there is none.
QString findProgram(const QString &serviceName)
{
    const QString exact = ZenqServiceProgramFile(serviceName);
    if (QFileInfo(exact).isFile())
        return exact;
    const QString wanted = serviceName + QStringLiteral(".DLL");
    const QDir bin(ZenqGetApplicationsBinDir());
    // When several case variants exist, the first one in QDir's name order wins.
    for (const QString &entry : bin.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
        if (entry.compare(wanted, Qt::CaseInsensitive) == 0)
            return bin.filePath(entry);
    }
    return {};
}

} // namespace

void ZenqServices_ApplicationParameterChanged(const QString &, TZenqApplicationType)
{
    // Both notices simply discard the configuration cache; their arguments are not used.
    ZenqConfigCacheClear();
}

void ZenqServices_ApplicationParameterChanged_SomeGlobalSettingsOnly()
{
    ZenqConfigCacheClear();
}

QString ZenqServiceProgramFile(const QString &serviceName)
{
    return JMakeFileName(ZenqGetApplicationsBinDir(), serviceName + QStringLiteral(".DLL"));
}

ZenqStandardService *ZenqServices_ServiceByName(const QString &serviceName, bool raiseIfMissing)
{
    ZenqStandardService *service = nullptr;
    for (const auto &registered : registry()) {
        // A linear, case-insensitive search: "foo" finds an entry registered as "FOO".
        if (registered->name().compare(serviceName, Qt::CaseInsensitive) == 0) {
            service = registered.get();
            break;
        }
    }
    // A loaded service is returned without touching the disk. A released one is looked up again,
    // so a program removed in the meantime now counts as missing.
    if (service && service->isLoaded())
        return service;
    // A name with a directory part would reach outside Bin.
    const bool plainName = !serviceName.trimmed().isEmpty() && !serviceName.contains(QLatin1Char('/'))
        && !serviceName.contains(QLatin1Char('\\')) && serviceName != QLatin1String("..");
    const QString program = plainName ? findProgram(serviceName) : QString();
    if (program.isEmpty()) {
        // A released entry that is still registered stays released; no new entry is added.
        if (!raiseIfMissing)
            return nullptr;
        if (!plainName)
            throw std::runtime_error(QStringLiteral("'%1' is not a service name.").arg(serviceName).toStdString());
        throw std::runtime_error(QStringLiteral("The service %1 is not installed: its program %2 is missing.")
                                     .arg(serviceName, ZenqServiceProgramFile(serviceName))
                                     .toStdString());
    }
    if (!service) {
        // Named as its program is, whatever spelling found it.
        registry().push_back(std::make_unique<ZenqStandardService>(QFileInfo(program).completeBaseName()));
        service = registry().back().get();
    }
    // This also reloads a released entry that was found above.
    service->m_programFile = program;
    return service;
}

int ZenqServices_Count()
{
    return int(registry().size());
}

ZenqStandardService *ZenqServices_Service(int index)
{
    if (index < 0 || index >= ZenqServices_Count())
        return nullptr;
    return registry().at(std::size_t(index)).get();
}

void ZenqStandardService_Release(int index)
{
    // Release clears only the program path, so the index stays valid and the next
    // ZenqServices_ServiceByName call loads the service again.
    if (ZenqStandardService *service = ZenqServices_Service(index))
        service->m_programFile.clear();
}
