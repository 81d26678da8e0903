/*
 * Broadcasts the parameter-changed message to framework programs: to all applications (throttled)
 * or to the services (forced). Changes in the application directories reach the unforced path
 * through DirectoryChanged. m_ignoreNextChange links the broadcasts and the console's own file
 * writes to the watches: it is set when a change report is expected and cleared by the next
 * report. A compiling flag owned elsewhere, read through a pointer, suppresses every notification.
 * It also reads the IIS unload lists and unloads them pool by pool.
 */
#include "ConsoleNotifier.h"

#include "DirectoryWatch.h"
#include "framework/ZenqClock.h"
#include "framework/ZenqConfig.h"
#include "framework/ZenqFiles.h"
#include "framework/ZenqPaths.h"
#include "framework/ZenqRegistry.h"
#include "framework/ZenqUserDatabases.h"
#include "intercom/ZenqIISHelper.h"
#include "intercom/ZenqInterCommunication.h"

namespace {

const QString parameterChanged = QStringLiteral("WM_ZenqApplicationParameterChanged");
// Minimum gap in milliseconds between two unforced broadcasts.
constexpr quint32 throttleMs = 1000;

TZenqMessageOptions notifyOptions()
{
    return TZenqMessageOptions(TZenqMessageOption::WaitCursor) | TZenqMessageOption::ProgressMessage;
}

// Splits on ';' and drops empty and blank names, trimming the rest: "a; ;b;" gives "a" and "b".
QStringList splitNames(const QString &text)
{
    QStringList names;
    for (const QString &name : text.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (!name.trimmed().isEmpty())
            names << name.trimmed();
    return names;
}

} // namespace

ConsoleNotifier::ConsoleNotifier(QObject *parent) : QObject(parent)
{}

// A linear search over the framework's names with case ignored, so "tracesettingswithdate" matches
// too.
bool ConsoleNotifier::IsTraceSetting(const QString &key)
{
    for (const QString &name : ZenqTraceSettingNames())
        if (name.compare(key, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

void ConsoleNotifier::fullNotify(const QString &messageName)
{
    // The ASP shortcut touches a watched file: its change report must not start another broadcast.
    if (ZenqApplicationsAutocheckOn() && MoreThanOneWorkerProcess())
        m_ignoreNextChange = true;
    BroadcastToAllApplications(messageName, notifyOptions());
}

void ConsoleNotifier::serviceNotify(const QString &messageName)
{
    // Same expectation as in fullNotify: one later directory event is swallowed.
    if (ZenqApplicationsAutocheckOn() && MoreThanOneWorkerProcess())
        m_ignoreNextChange = true;
    BroadcastToServices(messageName, notifyOptions());
}

void ConsoleNotifier::NotifyParameterChanged(bool forced)
{
    // Compiling suppresses even a forced notification; nothing is remembered or sent later.
    if (compiling())
        return;
    const quint32 now = GetTickCount();
    // A stored tick of 0 means no broadcast yet. If an unforced broadcast left tick 5000 and
    // ZenqTicksSince reports 600 for a request at 5600, that request is dropped without a retry.
    if (!forced && m_lastBroadcastTick != 0 && ZenqTicksSince(m_lastBroadcastTick, now) < throttleMs)
        return;
    // A forced broadcast also restarts the throttle window, delaying the next unforced one.
    m_lastBroadcastTick = now;
    if (forced)
        serviceNotify(parameterChanged);
    else
        fullNotify(parameterChanged);
}

void ConsoleNotifier::DirectoryChanged()
{
    // Only one event is swallowed; the flag is cleared even if the event had another cause.
    if (m_ignoreNextChange) {
        m_ignoreNextChange = false;
        return;
    }
    // While this registry value is non-empty, directory changes start no broadcast, and none is
    // sent afterwards for them.
    const QString generating = JGetRegistryString(ZenqApplicationsRegKeyEx_() + QStringLiteral("\\Orv3WebPreSelV1"),
                                                  QStringLiteral("GenerateFlag"));
    if (!generating.isEmpty())
        return;
    NotifyParameterChanged(false);
}

void ConsoleNotifier::startApplicationDirectoryWatches()
{
    // Each pair is a directory and whether its subdirectories are watched too; the bin directory
    // is watched only at its top level.
    const QList<QPair<QString, bool>> directories {
        { ZenqGetApplicationsBinDir(), false },
        { ZenqGetApplicationsSXTDir(), true },
        { JMakeFileName(ZenqGetApplicationsWWW_DataDir(), QStringLiteral("CSS")), true },
        { JMakeFileName(ZenqGetApplicationsWWW_DataDir(), QStringLiteral("JavaScript")), true },
    };
    for (const auto &[directory, subDirectories] : directories) {
        // Missing directories get no watch, so watchCount() can be anywhere from 0 to 4.
        if (!JDirExists(directory))
            continue;
        // The watch is parented to this object and deleted below if setting it up throws.
        auto *watch = new TDirectoryWatch(this);
        watch->setOnChange([this](TDirectoryWatch *) { DirectoryChanged(); });
        watch->setOnLimit([this](TDirectoryWatch *, const QString &text) {
            // Without a reporter the limit text is dropped.
            if (m_reportProblem)
                m_reportProblem(text);
        });
        try {
            watch->setDirectory(directory);
            watch->setWatchSubDirs(subDirectories);
            watch->setActive(true);
            // A watch is kept only after all three setters succeeded.
            m_watches << watch;
        } catch (const std::exception &) {
            delete watch; // vanished since the check: no watch, as for a missing directory
        }
    }
}

void ConsoleNotifier::rebuildIISUnloadLists()
{
    const QString system = ZenqGetSystemName();
    // Both lists pass through ZenqTransformZenqNames with the current system name.
    m_iisDirectories = ZenqTransformZenqNames(
        splitNames(ZenqFile_ReadSimple(QStringLiteral("ZenqSystem"), QStringLiteral("IISUnloadZenq"))), system);
    m_iisPools = ZenqTransformZenqNames(
        splitNames(ZenqFile_ReadSimple(QStringLiteral("ZenqSystem"), QStringLiteral("IISUnloadZenqAppPools"))), system);
}

ConsoleNotifier::IISUnloadOutcome ConsoleNotifier::UnloadVirtualDirectories()
{
    IISUnloadOutcome outcome;
    // pools is reported even when nothing is unloaded.
    outcome.pools = int(m_iisPools.size());
    if (m_iisPools.isEmpty())
        return outcome;
    // Without a local site every unload succeeds doing nothing; asked once here so the user hears why.
    outcome.webServerFound = IISLocalWebSiteNumber() > 0;
    if (!outcome.webServerFound)
        return outcome;
    // A failing pool is counted and the loop goes on; every pool gets the same directory list.
    for (const QString &pool : std::as_const(m_iisPools))
        if (!IISUnloadVirtualDirs(m_iisDirectories, pool, QString()))
            ++outcome.failed;
    return outcome;
}
