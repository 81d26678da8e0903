/*
 * Holds process-wide start-up state: whether the process runs as a web server, and the application
 * type recorded by the first of any nested globals initialisations.
 */
#include "ZenqGlobals.h"

#include "ZenqConfig.h"

namespace {
bool webApplication = false;
int globalsReferences = 0;
TZenqApplicationType applicationType = TZenqApplicationType::WindowsApplication;

bool isWebServer(TZenqApplicationType type)
{
    // Relies on the enum's order, with every web server type declared from ISAPIServer through
    // XMLHTTPServer.
    return type >= TZenqApplicationType::ISAPIServer && type <= TZenqApplicationType::XMLHTTPServer;
}
} // namespace

void ZenqIsRunningAsWebApplication_Init(qint64, TZenqApplicationType type)
{
    webApplication = isWebServer(type);
}

void ZenqIsRunningAsWebApplication_Release(TZenqApplicationType)
{
    webApplication = false;
}

bool ZenqIsRunningAsWebApplication()
{
    return webApplication;
}

void ZenqGlobalVariables_Init(TZenqApplicationType type, bool)
{
    if (globalsReferences++ == 0)
        applicationType = type;
}

void ZenqGlobalVariables_Release(TZenqApplicationType, bool)
{
    // Extra releases are ignored; the last one resets the type and clears the configuration cache.
    if (globalsReferences > 0 && --globalsReferences == 0) {
        applicationType = TZenqApplicationType::WindowsApplication;
        ZenqConfigCacheClear();
    }
}

TZenqApplicationType ZenqGlobalApplicationType()
{
    return applicationType;
}

bool ZenqGlobalVariablesInitialised()
{
    return globalsReferences > 0;
}

void MemoryConsumptionTimer_Release()
{}
