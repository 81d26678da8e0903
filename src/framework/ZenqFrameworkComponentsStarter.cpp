/*
 * Reference-counts the framework's start-up within a process. The first Initialize records the
 * executable and module names, classifies the module into an application type, initialises COM for
 * a plain Windows application and starts the globals; the Finalize that brings the count back to
 * zero undoes this. ZenqFrameworkBinding ties one Initialize and Finalize pair to an object's
 * lifetime, using the running executable's base name for both names. All state lives in file-scope
 * variables without any locking.
 */
#include "ZenqFrameworkComponentsStarter.h"

#include "ZenqGlobals.h"
#include "platform/Com.h"
#include "platform/Processes.h"

#include <QFileInfo>
#include <array>

namespace {

using Row = std::array<QString, 26>;

// Row 0: the letters A to Z ("ZenqASPServer", "ZenqBSPServer", ...). Row 1: "X" first, so that the
// plain "ZenqXMLHTTPServer" is instance 0, then the remaining letters.
const std::array<Row, 2> &instanceTable()
{
    // Filled once, on the first call, by an immediately invoked lambda.
    static const std::array<Row, 2> table = [] {
        std::array<Row, 2> rows;
        for (int i = 0; i < 26; ++i)
            rows[0][i] = QString(QChar(u'A' + i));
        int next = 0;
        rows[1][next++] = QStringLiteral("X");
        for (int i = 0; i < 26; ++i)
            if (QChar(u'A' + i) != QLatin1Char('X'))
                rows[1][next++] = QString(QChar(u'A' + i));
        return rows;
    }();
    return table;
}

// Example: "ZenqBSPServer" against "Zenq?SPServer" matches when the entry "B" replaces the
// question mark.
bool matchesRow(const QString &name, int row, const QString &pattern)
{
    for (const QString &entry : instanceTable()[row]) {
        QString candidate = pattern;
        candidate.replace(candidate.indexOf(QLatin1Char('?')), 1, entry); // first "?" only
        if (candidate.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Counts Initialize calls not yet matched by Finalize.
int references = 0;
bool startedFlag = false;
bool comFlag = false;
TZenqApplicationType type = TZenqApplicationType::WindowsApplication;
QString executableName;
QString moduleName;

// True when the server executable hosts a module of another name; such a module leaves the
// start-up to its host.
bool isServerHostOtherModule()
{
    return executableName.compare(QLatin1String("ZenqServer"), Qt::CaseInsensitive) == 0
        && moduleName.compare(QLatin1String("ZenqServer"), Qt::CaseInsensitive) != 0;
}

} // namespace

const QString &ZenqServerInstanceName(int row, int index)
{
    // at() throws std::out_of_range for a row other than 0 or 1, or an index outside 0 to 25.
    return instanceTable().at(static_cast<size_t>(row)).at(static_cast<size_t>(index));
}

TZenqApplicationType ZenqApplicationTypeOfModule(const QString &name)
{
    if (name.compare(QLatin1String("ZenqISAPIServer"), Qt::CaseInsensitive) == 0)
        return TZenqApplicationType::ISAPIServer;
    if (matchesRow(name, 0, QStringLiteral("Zenq?SPServer")))
        return TZenqApplicationType::ASPServer;
    if (name.compare(QLatin1String("ZenqSOAPServer"), Qt::CaseInsensitive) == 0)
        return TZenqApplicationType::SOAPServer;
    // Row 1 holds every letter too, so "ZenqAMLHTTPServer" is also an XMLHTTP server; only the
    // order of the instances differs.
    if (matchesRow(name, 1, QStringLiteral("Zenq?MLHTTPServer")))
        return TZenqApplicationType::XMLHTTPServer;
    return TZenqApplicationType::WindowsApplication;
}

void ZenqFrameworkComponentsStarter::Initialize(const QString &executablePureName, const QString &modulePureName)
{
    // Only the first call does the work; nested calls just count.
    if (references++ > 0)
        return;
    if (startedFlag)
        return;
    executableName = executablePureName;
    moduleName = modulePureName;
    // A module loaded into the server executable does not bind itself.
    if (isServerHostOtherModule())
        return;
    type = ZenqApplicationTypeOfModule(moduleName);
    if (!comFlag && type == TZenqApplicationType::WindowsApplication) {
        const platform::ComResult result = platform::comInitialize();
        // A COM library that was already initialised still counts, so Finalize makes the matching
        // uninitialise call.
        comFlag = result == platform::ComResult::Ok || result == platform::ComResult::AlreadyInitialised;
    }
    ZenqIsRunningAsWebApplication_Init(platform::currentProcessId(), type);
    ZenqGlobalVariables_Init(type, true);
    startedFlag = true;
}

void ZenqFrameworkComponentsStarter::Finalize()
{
    // A Finalize with no Initialize pending is ignored, and only the one that brings the count to
    // zero goes on.
    if (references == 0 || --references > 0)
        return;
    if (startedFlag && !isServerHostOtherModule()) {
        ZenqGlobalVariables_Release(type, true);
        if (comFlag && type == TZenqApplicationType::WindowsApplication) {
            platform::comUninitialize();
            comFlag = false;
        }
        MemoryConsumptionTimer_Release();
        startedFlag = false;
    }
    // Runs even when nothing was started, clearing the web flag in every case.
    ZenqIsRunningAsWebApplication_Release(type);
}

bool ZenqFrameworkComponentsStarter::started()
{
    return startedFlag;
}
bool ZenqFrameworkComponentsStarter::comInitialised()
{
    return comFlag;
}
TZenqApplicationType ZenqFrameworkComponentsStarter::applicationType()
{
    return type;
}

ZenqFrameworkBinding::ZenqFrameworkBinding()
{
    // completeBaseName drops only the last suffix: "Zenq.Server.exe" gives "Zenq.Server".
    const QString pure = QFileInfo(platform::currentExecutablePath()).completeBaseName();
    ZenqFrameworkComponentsStarter::Initialize(pure, pure);
}

ZenqFrameworkBinding::~ZenqFrameworkBinding()
{
    ZenqFrameworkComponentsStarter::Finalize();
}
