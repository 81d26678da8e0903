/*
 * Reads and controls the local web server's metabase through the current ADSI provider, which
 * IISGetObject and IISEnumChildren use to open objects and list children. IISFindLocalWebSite
 * walks the web-server children of the service root to find a started site and its address, and
 * IISLocalWebSiteNumber, ZenqIISWebServerHost and IISUnloadVirtualDirs build on it. Application
 * pools are read and steered by state; IISRecycleAppPool stops a running pool, polls its state
 * through the replaceable wait held by currentWait, and starts it again. Operations report with
 * the ZenqIISCode values, or with a site number from the site search.
 */
#include "ZenqIISHelper.h"

#include <QThread>

namespace {

// Only children with this KeyType are taken as web sites in the site search.
const QString WebServerKeyType = QStringLiteral("IIsWebServer");
const QString DefaultWebSiteName = QStringLiteral("Default Web Site");
// A port-80 binding with no address and no host name, the first mark of the local site.
const QString Port80Binding = QStringLiteral(":80:");

// Recycling gives a stopping pool this many waits of this length before starting it again.
constexpr int RecycleMaxWaits = 101;
// Together at most 101 waits of 10 ms, a little over one second, per recycle.
constexpr int RecycleWaitMilliseconds = 10;

void sleepingWait(int milliseconds)
{
    QThread::msleep(static_cast<unsigned long>(milliseconds));
}

// The one wait of the process, set to sleepingWait on first use; ZenqSetIISWait swaps it, so a
// caller can replace the sleep.
ZenqIISWait &currentWait()
{
    static ZenqIISWait wait = sleepingWait;
    return wait;
}

// Array properties may arrive as either list type; both count.
bool isArray(const QVariant &value)
{
    const int type = value.typeId();
    return type == QMetaType::QVariantList || type == QMetaType::QStringList;
}

// GetEx answers an array even for a single value; the metabase's key type is its first element.
QString firstElementText(const QVariant &value)
{
    if (isArray(value)) {
        const QVariantList list = value.toList();
        return list.isEmpty() ? QString() : list.first().toString();
    }
    return value.toString();
}

// nullopt both when the property cannot be read and when its value is not an integer, so callers
// cannot tell the two apart.
std::optional<int> readInt(ZenqADSIObject &object, const QString &property)
{
    const std::optional<QVariant> value = object.get(property);
    if (!value)
        return std::nullopt;
    bool ok = false;
    const int number = value->toInt(&ok);
    return ok ? std::optional<int>(number) : std::nullopt;
}

// Opens the object and, on success, hands it to the action; otherwise the open's code.
template <typename Action>
int withObject(const QString &path, Action action)
{
    std::unique_ptr<ZenqADSIObject> object;
    // Open failures pass through unchanged as -1 or -2; the action runs only on an opened object
    // and its code becomes the result.
    const int code = IISGetObject(path, object);
    return code == ZenqIIS_OK ? action(*object) : code;
}

int invokeOn(const QString &path, const QString &method)
{
    return withObject(path, [&](ZenqADSIObject &object) {
        // A failed method call becomes -3.
        return object.invoke(method) ? int(ZenqIIS_OK) : int(ZenqIIS_AccessFailed);
    });
}

// Started, starting, or paused (1, 2, 7): a site that serves or will serve requests.
bool isStartedSite(ZenqADSIObject &site)
{
    // GetInfo refreshes the object's properties before Status is read; a failed refresh or an
    // unreadable status counts as not started.
    if (!site.invoke(QStringLiteral("GetInfo")))
        return false;
    const std::optional<int> status = readInt(site, QStringLiteral("Status"));
    return status && (*status == 1 || *status == 2 || *status == 7);
}

QString addressFromBinding(const QString &binding)
{
    QString address;
    if (binding == Port80Binding)
        address = ZenqIISLoopbackHost;
    else if (binding.startsWith(QLatin1Char(':')))
        address = ZenqIISLoopbackHost + binding;
    else
        address = binding;
    while (address.endsWith(QLatin1Char(':')))
        address.chop(1);
    if (address.endsWith(QLatin1String(":80")))
        address.chop(3);
    return address;
}

// The code of the isolation-mode query; iis5Isolation is valid only on 0.
int isolationModeQuery(bool &iis5Isolation)
{
    // An unreadable version reads as 0 and a failed open as a negative code, so both also end here
    // with -4.
    if (IISMajorVersion() <= 5)
        return ZenqIIS_Version5OrLower;
    return withObject(ZenqIISServiceRoot, [&](ZenqADSIObject &root) {
        const std::optional<QVariant> value = root.get(QStringLiteral("IIs5IsolationModeEnabled"));
        if (!value)
            return int(ZenqIIS_AccessFailed);
        // Only a successful read sets the flag; every other path leaves the caller's value as it
        // was.
        iis5Isolation = value->toBool();
        return int(ZenqIIS_OK);
    });
}

} // namespace

QString ZenqIISSitePath(int siteNumber)
{
    return ZenqIISServiceRoot + QLatin1Char('/') + QString::number(siteNumber);
}

QString ZenqIISVirtualDirPath(int siteNumber, const QString &directoryName)
{
    return ZenqIISSitePath(siteNumber) + QStringLiteral("/Root/") + directoryName;
}

QString ZenqIISAppPoolPath(const QString &poolName)
{
    return ZenqIISServiceRoot + QStringLiteral("/AppPools/") + poolName;
}

bool IISADSIAvailable()
{
    return ZenqCurrentADSIProvider().available();
}

int IISGetObject(const QString &path, std::unique_ptr<ZenqADSIObject> &object)
{
    // Cleared first, so after any failure the caller holds no object from an earlier call.
    object.reset();
    if (!IISADSIAvailable())
        return ZenqIIS_NoADSI;
    object = ZenqCurrentADSIProvider().getObject(path);
    return object ? ZenqIIS_OK : ZenqIIS_NoObject;
}

int IISEnumChildren(const QString &path, const QString &keyTypeFilter, QStringList &names)
{
    if (!IISADSIAvailable())
        return ZenqIIS_NoADSI;
    // A provider that yields no child list is reported like missing ADSI; names is only appended
    // to, never cleared.
    auto children = ZenqCurrentADSIProvider().children(path);
    if (!children)
        return ZenqIIS_NoADSI;
    for (const std::unique_ptr<ZenqADSIObject> &child : *children) {
        if (!keyTypeFilter.isEmpty()) {
            const std::optional<QVariant> keyType = child->get(QStringLiteral("KeyType"));
            // A child whose KeyType cannot be read is skipped as not matching; the comparison is
            // exact and uses only the first element of an array.
            if (!keyType || firstElementText(*keyType) != keyTypeFilter)
                continue;
        }
        names.append(child->name());
    }
    return ZenqIIS_OK;
}

bool IISGetServerBinding(ZenqADSIObject &site, bool port80Only, QString &binding)
{
    const std::optional<QVariant> bindings = site.get(QStringLiteral("ServerBindings"));
    if (!bindings || !isArray(*bindings))
        return false;
    const QVariantList elements = bindings->toList();
    for (const QVariant &element : elements) {
        // binding is overwritten by each element read, so on a false result it holds the last one;
        // a missing or non-array property leaves it untouched.
        binding = element.toString();
        if (!port80Only || binding == Port80Binding)
            return true;
    }
    return false;
}

int IISFindLocalWebSite(QString &address)
{
    address.clear();
    {
        std::unique_ptr<ZenqADSIObject> root;
        // The root is opened only to test access and is released at the end of the block; -1 or -2
        // ends the search before any site is listed.
        const int code = IISGetObject(ZenqIISServiceRoot, root);
        if (code < 0)
            return code;
    }

    QStringList siteNames;
    // The listing's code is ignored: a failed listing leaves siteNames empty and the search ends
    // with -1 below.
    IISEnumChildren(ZenqIISServiceRoot, WebServerKeyType, siteNames);
    for (qsizetype i = 0; i < siteNames.size(); ++i) {
        // The metabase names web sites by number; anything else is no site to report.
        bool numeric = false;
        const int siteNumber = siteNames.at(i).toInt(&numeric);
        std::unique_ptr<ZenqADSIObject> site;
        if (IISGetObject(ZenqIISServiceRoot + QLatin1Char('/') + siteNames.at(i), site) != ZenqIIS_OK) {
            // Only the last candidate's failure is reported; earlier ones may be mere leftovers.
            if (i == siteNames.size() - 1)
                return ZenqIIS_AccessFailed;
            continue;
        }
        // Names that are not numbers, numbers of 0 or less, and sites neither started, starting
        // nor paused are passed over.
        if (!numeric || siteNumber <= 0 || !isStartedSite(*site))
            continue;

        QString binding;
        // A site counts as local when it has the ":80:" binding or, failing that, the server
        // comment "Default Web Site"; either way the address comes from its first binding,
        // whatever port it names.
        bool found = IISGetServerBinding(*site, true, binding);
        if (!found) {
            const std::optional<QVariant> comment = site->get(QStringLiteral("ServerComment"));
            found = comment && comment->toString() == DefaultWebSiteName;
        }
        if (found) {
            binding.clear();
            // For a Default Web Site without any binding, binding stays empty and so does the
            // address.
            IISGetServerBinding(*site, false, binding);
            address = addressFromBinding(binding);
            return siteNumber;
        }
    }
    // No started site qualified, which includes the case where no site was listed.
    return ZenqIIS_NoADSI;
}

int IISLocalWebSiteNumber()
{
    QString address;
    return IISFindLocalWebSite(address);
}

int IISMajorVersion()
{
    // An opened object without a readable integer MajorIIsVersionNumber gives 0, not an error
    // code.
    return withObject(ZenqIISInfoPath, [](ZenqADSIObject &info) {
        return readInt(info, QStringLiteral("MajorIIsVersionNumber")).value_or(0);
    });
}

int IISGetVirtualDirPath(int siteNumber, const QString &directoryName, QString &physicalPath)
{
    return withObject(ZenqIISVirtualDirPath(siteNumber, directoryName), [&](ZenqADSIObject &directory) {
        const std::optional<QVariant> path = directory.get(QStringLiteral("Path"));
        if (!path)
            return int(ZenqIIS_AccessFailed);
        physicalPath = path->toString();
        return int(ZenqIIS_OK);
    });
}

int IISUnloadVirtualDir(int siteNumber, const QString &directoryName)
{
    return invokeOn(ZenqIISVirtualDirPath(siteNumber, directoryName), QStringLiteral("AppUnload"));
}

bool IISAppPoolsInUse()
{
    // Any code other than 0, including -4 for version 5 or lower, means no pools; only a flag read
    // as false means pools.
    bool iis5Isolation = true;
    return isolationModeQuery(iis5Isolation) == ZenqIIS_OK && !iis5Isolation;
}

bool IISAppPoolExists(const QString &poolName)
{
    std::unique_ptr<ZenqADSIObject> pool;
    return IISGetObject(ZenqIISAppPoolPath(poolName), pool) == ZenqIIS_OK;
}

int IISAppPoolState(const QString &poolName)
{
    return withObject(ZenqIISAppPoolPath(poolName), [](ZenqADSIObject &pool) {
        const std::optional<int> state = readInt(pool, QStringLiteral("AppPoolState"));
        if (!state)
            return int(ZenqIIS_AccessFailed);
        // Metabase states 1 and 2 map to 1, 3 and 4 to 0, any other number to 2; a missing or
        // non-integer state gives -3.
        switch (*state) {
        case 1: // starting
        case 2: // started
            return 1;
        case 3: // stopping
        case 4: // stopped
            return 0;
        default:
            return 2;
        }
    });
}

int IISStartAppPool(const QString &poolName)
{
    return invokeOn(ZenqIISAppPoolPath(poolName), QStringLiteral("Start"));
}

int IISStopAppPool(const QString &poolName)
{
    return invokeOn(ZenqIISAppPoolPath(poolName), QStringLiteral("Stop"));
}

int IISRecycleAppPool(const QString &poolName)
{
    // A pool that cannot be opened, for any reason, counts as nothing to recycle and succeeds.
    if (!IISAppPoolExists(poolName))
        return ZenqIIS_OK;
    // 0 starts a stopping or stopped pool without stopping it first; 2 and negative codes fall to
    // the default and answer -1.
    switch (IISAppPoolState(poolName)) {
    case 0:
        return IISStartAppPool(poolName);
    case 1: {
        const int stopCode = IISStopAppPool(poolName);
        // Start regardless of the stop's outcome: a pool must not be left stopped by a recycle.
        for (int waits = 0; waits < RecycleMaxWaits && IISAppPoolState(poolName) == 1; ++waits)
            currentWait()(RecycleWaitMilliseconds);
        // Reached after polling until the state leaves 1 or 101 waits pass; with a stop failing at
        // -3 and a start succeeding, the result is -3.
        const int startCode = IISStartAppPool(poolName);
        return stopCode != ZenqIIS_OK ? stopCode : startCode;
    }
    default:
        return ZenqIIS_NoADSI;
    }
}

bool IISUnloadVirtualDirs(const QStringList &directoryNames, const QString &poolName, const QString &pathFilter)
{
    const int siteNumber = IISLocalWebSiteNumber();
    if (siteNumber <= 0)
        return true;
    // Where pools are in use only the pool is recycled; a failed recycle still answers true when
    // no directory names were given.
    if (IISAppPoolsInUse())
        return IISRecycleAppPool(poolName) == ZenqIIS_OK || directoryNames.isEmpty();

    bool success = true;
    for (const QString &name : directoryNames) {
        QString physicalPath;
        // A directory that cannot be opened or whose path cannot be read is skipped, not counted
        // as a failure.
        if (IISGetVirtualDirPath(siteNumber, name, physicalPath) != ZenqIIS_OK)
            continue;
        if (!pathFilter.isEmpty() && physicalPath.compare(pathFilter, Qt::CaseInsensitive) != 0)
            continue;
        // After the first failed unload, the remaining directories are passed over and false is
        // kept.
        if (success)
            success = IISUnloadVirtualDir(siteNumber, name) == ZenqIIS_OK;
    }
    return success;
}

QString ZenqIISWebServerHost()
{
    QString address;
    // A site without any binding yields no address; the loopback host still reaches it.
    if (IISFindLocalWebSite(address) > 0 && !address.isEmpty())
        return address;
    return ZenqIISLoopbackHost;
}

ZenqIISWait ZenqSetIISWait(ZenqIISWait wait)
{
    // A null wait restores the sleep; the swap puts the new wait in place and leaves the old one
    // in wait to be returned.
    if (!wait)
        wait = sleepingWait;
    std::swap(currentWait(), wait);
    return wait;
}
