// The IIS metabase helper against an in-memory metabase: site search, address, pool mode, recycle, unload.
#include "support/FakeMetabase.h"
#include "support/TestMain.h"

#include "intercom/ZenqIISHelper.h"

#include <QHash>
#include <QSet>
#include <QTest>

using zenqtest::FakeEntry;
using zenqtest::FakeMetabase;

namespace {

// Describes one site row for the fake metabase, with fields in aggregate order so data rows can
// build sites with braces. The defaults give a web server with status 2 (the status the rows call
// started) that can be opened.
struct FakeSite
{
    QString name;
    // Status values as the rows name them: 1 starting, 2 started, 3 stopping, 4 stopped, 7 paused.
    // Only 1, 2 and 7 let a site qualify in siteSearch.
    int status = 2;
    QStringList bindings;
    QString comment;
    // Copied to FakeEntry::opens. A false value is how rows model a site the helper cannot open,
    // which the search reports as -3 when that site is the last one.
    bool opens = true;
    // Stored as a one-element list under KeyType. A child of another type, such as IIsFilters, is
    // enumerated but not searched as a site.
    QString keyType = QStringLiteral("IIsWebServer");
};

// The recorded call lists spell this pool out as "AppPools/ZenqPool", so renaming it means
// updating those literals in recycle_data and unloadVirtualDirs_data.
const QString Pool = QStringLiteral("ZenqPool");

} // namespace

// Lets QList<FakeSite> be used as a QTest data column.
Q_DECLARE_METATYPE(FakeSite)

class IISHelperTest : public QObject
{
    Q_OBJECT

    FakeMetabase *m_metabase = nullptr;
    // Holds the provider that init replaced, so cleanup can reinstall it and each test function
    // starts from a fresh, empty fake.
    std::unique_ptr<ZenqADSIProvider> m_previousProvider;
    // The wait hook that init replaced, restored in cleanup in the same way.
    ZenqIISWait m_previousWait;
    // Counts calls to the injected wait; recycle compares it with the expected number of 10 ms
    // waits.
    int m_waits = 0;
    // Runs after each counted wait. recycle uses it to change the pool's state once a chosen wait
    // count is reached, which models a pool that stops over time.
    std::function<void()> m_onWait;

    // m_metabase is null after cleanup and after platformProviderReportsADSIUnavailable, so this
    // is only valid between init and that point.
    FakeMetabase &metabase() { return *m_metabase; }

    void addSite(const FakeSite &site)
    {
        // The site entry is named by the site number and sits directly under the service root,
        // whose path is empty.
        FakeEntry &entry = metabase().entry(site.name);
        entry.opens = site.opens;
        // The properties are assigned as a whole. ServerComment is what the search compares
        // exactly with "Default Web Site" when a site has no plain :80: binding.
        entry.properties = { { QStringLiteral("KeyType"), QStringList { site.keyType } },
                             { QStringLiteral("Status"), site.status },
                             { QStringLiteral("ServerBindings"), site.bindings },
                             { QStringLiteral("ServerComment"), site.comment } };
        // Appending to the root's children makes the site visible to enumeration. The order of
        // addSite calls is the search order, which rows such as "first qualifying site wins" rely
        // on.
        metabase().entry({}).children.append(site.name);
    }
    // Site 1, started, bound to :80:. This is the local site the unload tests need to be found.
    void addLocalSite() { addSite({ QStringLiteral("1"), 2, { QStringLiteral(":80:") }, {} }); }

    void setVersion(int major, bool iis5Isolation)
    {
        // The major version is read from the Info entry, while the isolation flag lives on the
        // service root. The poolModeAndVersion rows show pools count as in use only for version 6
        // or later with this flag false.
        metabase().entry(QStringLiteral("Info")).properties[QStringLiteral("MajorIIsVersionNumber")] = major;
        metabase().entry({}).properties[QStringLiteral("IIs5IsolationModeEnabled")] = iis5Isolation;
    }

    // A pool whose "Stop" takes it to stopping at once; "Start" to started.
    FakeEntry &addPool(const QString &name, int state)
    {
        // Pools live under "AppPools/", and the fake records calls with this full path, e.g. "Stop
        // AppPools/ZenqPool".
        FakeEntry &entry = metabase().entry(QStringLiteral("AppPools/") + name);
        entry.properties[QStringLiteral("AppPoolState")] = state;
        // State 3 is stopping. The recycle row "running pool that leaves at once" expects no wait,
        // so the helper treats a pool that has left states 1 and 2 as stopped enough.
        entry.effects[QStringLiteral("Stop")] = { { QStringLiteral("AppPoolState"), 3 } };
        entry.effects[QStringLiteral("Start")] = { { QStringLiteral("AppPoolState"), 2 } };
        return entry;
    }

    void addVirtualDir(const QString &name, const QString &physicalPath)
    {
        // Virtual directories of site 1 live at "1/Root/<name>". Path is what IISGetVirtualDirPath
        // returns and what the filter of IISUnloadVirtualDirs compares.
        metabase().entry(QStringLiteral("1/Root/") + name).properties[QStringLiteral("Path")] = physicalPath;
    }

private Q_SLOTS:
    // Runs before every test function. A raw pointer to the fake is kept because ownership moves
    // into the helper; ZenqSetADSIProvider hands back the provider it replaces.
    void init()
    {
        auto fake = std::make_unique<FakeMetabase>();
        m_metabase = fake.get();
        m_previousProvider = ZenqSetADSIProvider(std::move(fake));
        m_waits = 0;
        m_onWait = nullptr;
        // Every wait the helper asks for is expected to be 10 ms. Each call is counted before
        // m_onWait runs, so m_onWait sees the count including the current wait.
        m_previousWait = ZenqSetIISWait([this](int milliseconds) {
            QCOMPARE(milliseconds, 10);
            ++m_waits;
            if (m_onWait)
                m_onWait();
        });
    }
    // Restores the wait hook and then the provider. The fake is destroyed with the discarded
    // return value of ZenqSetADSIProvider, hence the pointer is cleared.
    void cleanup()
    {
        ZenqSetIISWait(m_previousWait);
        ZenqSetADSIProvider(std::move(m_previousProvider));
        m_metabase = nullptr;
    }

    // Each row lists sites in enumeration order, the expected site number or negative code, and
    // the expected address. -1 means no suitable site; -3 means the last site examined could not
    // be opened.
    void siteSearch_data()
    {
        QTest::addColumn<QList<FakeSite>>("sites");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("address");
        const QStringList port80 { QStringLiteral(":80:") };
        const QStringList port8080 { QStringLiteral(":8080:") };
        const QString defaultName = QStringLiteral("Default Web Site");

        QTest::newRow("started site with the :80: binding")
            << QList<FakeSite> { { "1", 2, port80, {} } } << 1 << "127.0.0.1";
        // Site 2 qualifies and its first binding ":80:" has an empty address part, which yields
        // the loopback address.
        QTest::newRow("stopped site skipped, started one found")
            << QList<FakeSite> { { "1", 4, port80, {} }, { "2", 2, { ":80:", "10.0.0.9:81:" }, {} } } << 2
            << "127.0.0.1";
        QTest::newRow("starting counts as started") << QList<FakeSite> { { "3", 1, port80, {} } } << 3 << "127.0.0.1";
        QTest::newRow("paused counts as started") << QList<FakeSite> { { "3", 7, port80, {} } } << 3 << "127.0.0.1";
        QTest::newRow("stopping does not count") << QList<FakeSite> { { "3", 3, port80, {} } } << -1 << "";
        // Without a :80: binding, a site qualifies only by the exact ServerComment "Default Web
        // Site". The address then keeps its non-80 port.
        QTest::newRow("found by name without the :80: binding")
            << QList<FakeSite> { { "1", 2, port8080, defaultName } } << 1 << "127.0.0.1:8080";
        QTest::newRow("name compared exactly")
            << QList<FakeSite> { { "1", 2, port8080, "default web site" } } << -1 << "";
        // The host header after the second colon makes this binding differ from ":80:", so the
        // site does not qualify.
        QTest::newRow("binding with a host header is not :80:")
            << QList<FakeSite> { { "1", 2, { ":80:www.example.org" }, {} } } << -1 << "";
        QTest::newRow(":80: later in the list; address from the first binding")
            << QList<FakeSite> { { "1", 2, { "10.1.2.3:80:", ":80:" }, {} } } << 1 << "10.1.2.3";
        QTest::newRow("first qualifying site wins, by name before a later :80:")
            << QList<FakeSite> { { "1", 2, port8080, defaultName }, { "2", 2, port80, {} } } << 1 << "127.0.0.1:8080";
        // Site 1 is skipped as stopped and site 2 cannot be opened. The result is therefore -3
        // rather than -1.
        QTest::newRow("last site not opening gives -3 after unsuitable ones")
            << QList<FakeSite> { { "1", 4, port80, {} }, { "2", 2, port80, {}, false } } << -3 << "";
        // A site that cannot be opened does not end the search when a later site qualifies.
        QTest::newRow("earlier site not opening is passed over")
            << QList<FakeSite> { { "1", 2, port80, {}, false }, { "2", 2, port80, {} } } << 2 << "127.0.0.1";
        QTest::newRow("children of other key types are not sites")
            << QList<FakeSite> { { "1", 2, port80, {} }, { "Filters", 2, port80, {}, false, "IIsFilters" } } << 1
            << "127.0.0.1";
        QTest::newRow("no sites") << QList<FakeSite> {} << -1 << "";
        QTest::newRow("no suitable site") << QList<FakeSite> { { "1", 2, port8080, "Intranet" } } << -1 << "";
    }
    void siteSearch()
    {
        QFETCH(QList<FakeSite>, sites);
        QFETCH(int, result);
        QFETCH(QString, address);
        // Creating the service root even when there are no sites makes the empty case give -1
        // rather than the -2 of siteSearchWithoutServiceRootGivesItsCode.
        metabase().entry({});
        for (const FakeSite &site : sites)
            addSite(site);

        // Starting from "stale" shows the address is overwritten, and cleared when no site is
        // found.
        QString found = QStringLiteral("stale");
        QCOMPARE(IISFindLocalWebSite(found), result);
        QCOMPARE(found, address);
        QCOMPARE(IISLocalWebSiteNumber(), result);
        QCOMPARE(ZenqIISWebServerHost(), result > 0 ? address : QStringLiteral("127.0.0.1"));
        QVERIFY(metabase().calls.isEmpty());
    }

    void siteSearchWithoutServiceRootGivesItsCode()
    {
        QString address;
        // No root entry exists in this test, so the service root cannot be opened and the code is
        // -2.
        QCOMPARE(IISFindLocalWebSite(address), -2);
        QCOMPARE(ZenqIISWebServerHost(), QStringLiteral("127.0.0.1"));
    }

    void addressFromFirstBinding_data()
    {
        QTest::addColumn<QString>("binding");
        QTest::addColumn<QString>("host");
        QTest::newRow("all addresses, port 80") << ":80:"
                                                << "127.0.0.1";
        QTest::newRow("all addresses, other port") << ":8080:"
                                                   << "127.0.0.1:8080";
        QTest::newRow("port ending in 80 keeps it") << ":180:"
                                                    << "127.0.0.1:180";
        QTest::newRow("own address, port 80") << "10.1.2.3:80:"
                                              << "10.1.2.3";
        QTest::newRow("own address, other port") << "10.1.2.3:8080:"
                                                 << "10.1.2.3:8080";
        QTest::newRow("several trailing colons") << "10.1.2.3:80:::"
                                                 << "10.1.2.3";
        QTest::newRow("empty binding falls back to loopback") << ""
                                                              << "127.0.0.1";
    }
    void addressFromFirstBinding()
    {
        QFETCH(QString, binding);
        QFETCH(QString, host);
        // The name qualifies the site whatever its binding, so every binding shape in the rows
        // reaches the address code.
        addSite({ QStringLiteral("1"), 2, { binding }, QStringLiteral("Default Web Site") });
        QCOMPARE(ZenqIISWebServerHost(), host);
    }

    // With port80Only false, the first element is returned even if it is empty. With port80Only
    // true, the list is searched for ":80:"; on a miss the result is false but text holds the last
    // element examined. A non-array or missing value gives false and empty text.
    void serverBinding_data()
    {
        QTest::addColumn<QVariant>("bindings");
        QTest::addColumn<bool>("port80Only");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("binding");
        const QVariant twoOthers = QStringList { "a:81:", "b:82:" };
        QTest::newRow("not an array") << QVariant(QStringLiteral(":80:")) << true << false << "";
        QTest::newRow("empty array") << QVariant(QStringList {}) << false << false << "";
        QTest::newRow("first element, even empty") << QVariant(QStringList { "", ":80:" }) << false << true << "";
        // A QVariantList is accepted as well as a QStringList.
        QTest::newRow(":80: after others") << QVariant(QVariantList { "a:81:", ":80:" }) << true << true << ":80:";
        QTest::newRow("no :80: leaves the last element") << twoOthers << true << false << "b:82:";
        QTest::newRow("unreadable") << QVariant() << false << false << "";
    }
    void serverBinding()
    {
        QFETCH(QVariant, bindings);
        QFETCH(bool, port80Only);
        QFETCH(bool, found);
        QFETCH(QString, binding);
        // The entry starts without properties, so the "unreadable" row leaves ServerBindings
        // absent.
        FakeEntry &site = metabase().entry(QStringLiteral("1"));
        if (bindings.isValid())
            site.properties[QStringLiteral("ServerBindings")] = bindings;
        std::unique_ptr<ZenqADSIObject> object;
        QCOMPARE(IISGetObject(ZenqIISSitePath(1), object), 0);
        QString text;
        QCOMPARE(IISGetServerBinding(*object, port80Only, text), found);
        QCOMPARE(text, binding);
    }

    void enumChildren()
    {
        // The root mixes sites with Info and AppPools so that the type filter has something to
        // reject.
        FakeEntry &root = metabase().entry({});
        root.children = { "1", "Info", "2", "AppPools" };
        metabase().entry(QStringLiteral("1")).properties[QStringLiteral("KeyType")] = QStringList { "IIsWebServer" };
        // Site 2 stores its KeyType as a plain lowercase string rather than a list, and the
        // filtered result shows it is not matched.
        metabase().entry(QStringLiteral("2")).properties[QStringLiteral("KeyType")] = QStringLiteral("iiswebserver");
        metabase().entry(QStringLiteral("AppPools")).properties[QStringLiteral("KeyType")] =
            QStringList { "IIsApplicationPools" };

        // Names are appended, so "kept" survives. An empty filter returns every child in
        // enumeration order, and an unknown path gives -1.
        QStringList names { QStringLiteral("kept") };
        QCOMPARE(IISEnumChildren(ZenqIISServiceRoot, QStringLiteral("IIsWebServer"), names), 0);
        QCOMPARE(names, (QStringList { "kept", "1" }));

        names.clear();
        QCOMPARE(IISEnumChildren(ZenqIISServiceRoot, {}, names), 0);
        QCOMPARE(names, root.children);

        QCOMPARE(IISEnumChildren(ZenqIISSitePath(9), {}, names), -1);
    }

    // A missing or non-numeric version reads as 0. Pools count as in use only for version 6 or
    // later with isolation explicitly false; an unreadable isolation flag gives false.
    void poolModeAndVersion_data()
    {
        QTest::addColumn<QVariant>("major");
        QTest::addColumn<QVariant>("iis5Isolation");
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("poolsInUse");
        QTest::newRow("version 5") << QVariant(5) << QVariant(false) << 5 << false;
        QTest::newRow("version 6, worker isolation") << QVariant(6) << QVariant(false) << 6 << true;
        QTest::newRow("version 7, worker isolation") << QVariant(7) << QVariant(false) << 7 << true;
        QTest::newRow("version 6 in IIS 5 isolation") << QVariant(6) << QVariant(true) << 6 << false;
        QTest::newRow("isolation mode unreadable") << QVariant(6) << QVariant() << 6 << false;
        QTest::newRow("version unreadable") << QVariant() << QVariant(false) << 0 << false;
        QTest::newRow("version not a number") << QVariant("six") << QVariant(false) << 0 << false;
    }
    void poolModeAndVersion()
    {
        QFETCH(QVariant, major);
        QFETCH(QVariant, iis5Isolation);
        QFETCH(int, version);
        QFETCH(bool, poolsInUse);
        FakeEntry &info = metabase().entry(QStringLiteral("Info"));
        if (major.isValid())
            info.properties[QStringLiteral("MajorIIsVersionNumber")] = major;
        if (iis5Isolation.isValid())
            metabase().entry({}).properties[QStringLiteral("IIs5IsolationModeEnabled")] = iis5Isolation;
        QCOMPARE(IISMajorVersion(), version);
        QCOMPARE(IISAppPoolsInUse(), poolsInUse);
    }

    void versionWithoutInfoObjectIsItsCode()
    {
        // No Info entry exists, so the version is -2 and pools are reported as not in use.
        QCOMPARE(IISMajorVersion(), -2);
        QVERIFY(!IISAppPoolsInUse());
    }

    // Pool states are folded to 1 for starting or started, 0 for stopping or stopped, and 2 for
    // any other number. A missing property gives -3 while the pool still counts as existing.
    void poolState_data()
    {
        QTest::addColumn<QVariant>("raw");
        QTest::addColumn<int>("state");
        QTest::newRow("starting") << QVariant(1) << 1;
        QTest::newRow("started") << QVariant(2) << 1;
        QTest::newRow("stopping") << QVariant(3) << 0;
        QTest::newRow("stopped") << QVariant(4) << 0;
        QTest::newRow("unknown 0") << QVariant(0) << 2;
        QTest::newRow("unknown 5") << QVariant(5) << 2;
        QTest::newRow("unreadable") << QVariant() << -3;
    }
    void poolState()
    {
        QFETCH(QVariant, raw);
        QFETCH(int, state);
        FakeEntry &pool = metabase().entry(QStringLiteral("AppPools/") + Pool);
        if (raw.isValid())
            pool.properties[QStringLiteral("AppPoolState")] = raw;
        QCOMPARE(IISAppPoolState(Pool), state);
        QVERIFY(IISAppPoolExists(Pool));
    }

    // The codes follow one scheme: -2 when the object is missing, -3 when a method fails or a
    // property is absent, and 0 on success. An output path is left untouched on failure.
    void objectOperationCodes()
    {
        QCOMPARE(IISAppPoolState(QStringLiteral("Missing")), -2);
        QVERIFY(!IISAppPoolExists(QStringLiteral("Missing")));
        QCOMPARE(IISStartAppPool(QStringLiteral("Missing")), -2);
        QCOMPARE(IISStopAppPool(QStringLiteral("Missing")), -2);
        QString path = QStringLiteral("kept");
        QCOMPARE(IISGetVirtualDirPath(1, QStringLiteral("Missing"), path), -2);
        QCOMPARE(path, QStringLiteral("kept"));
        QCOMPARE(IISUnloadVirtualDir(1, QStringLiteral("Missing")), -2);

        FakeEntry &pool = addPool(Pool, 2);
        pool.failingMethods = { QStringLiteral("Start"), QStringLiteral("Stop") };
        QCOMPARE(IISStartAppPool(Pool), -3);
        QCOMPARE(IISStopAppPool(Pool), -3);

        // This directory has no Path property, so reading its path fails with -3 even though the
        // object opens.
        metabase().entry(QStringLiteral("1/Root/Bare"));
        QCOMPARE(IISGetVirtualDirPath(1, QStringLiteral("Bare"), path), -3);
        metabase().entry(QStringLiteral("1/Root/Bare")).failingMethods = { QStringLiteral("AppUnload") };
        QCOMPARE(IISUnloadVirtualDir(1, QStringLiteral("Bare")), -3);

        addVirtualDir(QStringLiteral("Zenq"), QStringLiteral("/srv/zenq"));
        QCOMPARE(IISGetVirtualDirPath(1, QStringLiteral("Zenq"), path), 0);
        QCOMPARE(path, QStringLiteral("/srv/zenq"));
        QCOMPARE(IISUnloadVirtualDir(1, QStringLiteral("Zenq")), 0);
        // The fake records each call as "Method path", which is the format the expected call lists
        // use.
        QCOMPARE(metabase().calls.last(), QStringLiteral("AppUnload 1/Root/Zenq"));
    }

    // Recycling works as follows. A stopped or stopping pool is only started. A running pool
    // (state 1 or 2) is stopped, polled for up to 101 waits of 10 ms until it leaves the running
    // states, and then started. A missing pool gives 0, while any other or unreadable state gives
    // -1 with no calls.
    void recycle_data()
    {
        QTest::addColumn<QVariant>("state");        // invalid: no pool; "unreadable": no state property
        QTest::addColumn<int>("stoppedAfterWaits"); // -1: stays running after "Stop"
        QTest::addColumn<QStringList>("failing");
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<int>("waits");
        const QStringList stopStart { "Stop AppPools/ZenqPool", "Start AppPools/ZenqPool" };
        const QStringList start { "Start AppPools/ZenqPool" };
        QTest::newRow("no pool") << QVariant() << 0 << QStringList() << 0 << QStringList() << 0;
        QTest::newRow("stopped pool is started") << QVariant(4) << 0 << QStringList() << 0 << start << 0;
        QTest::newRow("stopping pool is started") << QVariant(3) << 0 << QStringList() << 0 << start << 0;
        QTest::newRow("failing start of a stopped pool")
            << QVariant(4) << 0 << QStringList { "Start" } << -3 << start << 0;
        QTest::newRow("running pool that leaves at once") << QVariant(2) << 0 << QStringList() << 0 << stopStart << 0;
        QTest::newRow("starting pool that leaves after 3 waits")
            << QVariant(1) << 3 << QStringList() << 0 << stopStart << 3;
        QTest::newRow("leaving on the last wait") << QVariant(2) << 101 << QStringList() << 0 << stopStart << 101;
        QTest::newRow("running pool that never leaves") << QVariant(2) << -1 << QStringList() << 0 << stopStart << 101;
        // With Stop failing, the state never changes, so all 101 waits pass. Start is still called
        // and the Stop failure decides the -3.
        QTest::newRow("failing stop still starts again")
            << QVariant(2) << -1 << QStringList { "Stop" } << -3 << stopStart << 101;
        QTest::newRow("other state untouched") << QVariant(5) << 0 << QStringList() << -1 << QStringList() << 0;
        QTest::newRow("unreadable state untouched")
            << QVariant(QStringLiteral("unreadable")) << 0 << QStringList() << -1 << QStringList() << 0;
    }
    void recycle()
    {
        QFETCH(QVariant, state);
        QFETCH(int, stoppedAfterWaits);
        QFETCH(QStringList, failing);
        QFETCH(int, code);
        QFETCH(QStringList, calls);
        QFETCH(int, waits);
        // An invalid state means no pool entry at all. A string state still builds the pool, then
        // removes its state property to make it unreadable.
        if (state.isValid()) {
            FakeEntry &pool = addPool(Pool, state.toInt());
            if (state.typeId() == QMetaType::QString)
                pool.properties.remove(QStringLiteral("AppPoolState"));
            pool.failingMethods = QSet<QString>(failing.cbegin(), failing.cend());
            // Removing Stop's effect means the state changes only through m_onWait. A count of -1
            // never equals m_waits, so that pool stays running.
            if (stoppedAfterWaits != 0)
                pool.effects.remove(QStringLiteral("Stop"));
            m_onWait = [this, stoppedAfterWaits] {
                if (m_waits == stoppedAfterWaits)
                    metabase().entry(QStringLiteral("AppPools/") + Pool).properties[QStringLiteral("AppPoolState")] = 4;
            };
        }
        QCOMPARE(IISRecycleAppPool(Pool), code);
        QCOMPARE(metabase().calls, calls);
        QCOMPARE(m_waits, waits);
    }

    // The failing strings use the recorded "Method path" form. When pools are in use, the pool is
    // recycled instead and the directory names are ignored; a failed recycle makes the result
    // false only if names were given.
    void unloadVirtualDirs_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("iis5Isolation");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("failing"); // calls that fail, as recorded
        QTest::addColumn<bool>("result");
        QTest::addColumn<QStringList>("calls");
        const QStringList both { "ZenqA", "ZenqB" };
        const QStringList unloadBoth { "AppUnload 1/Root/ZenqA", "AppUnload 1/Root/ZenqB" };
        const QStringList recycled { "Stop AppPools/ZenqPool", "Start AppPools/ZenqPool" };
        QTest::newRow("version 5 unloads the listed directories in order")
            << 5 << false << both << "" << QStringList() << true << unloadBoth;
        QTest::newRow("version 6 in IIS 5 isolation unloads too")
            << 6 << true << both << "" << QStringList() << true << unloadBoth;
        QTest::newRow("pools in use: recycle, directories ignored")
            << 6 << false << both << "" << QStringList() << true << recycled;
        QTest::newRow("pools in use: failing recycle")
            << 6 << false << both << "" << QStringList { "Start AppPools/ZenqPool" } << false << recycled;
        QTest::newRow("pools in use: failing recycle without directories")
            << 6 << false << QStringList() << "" << QStringList { "Start AppPools/ZenqPool" } << true << recycled;
        QTest::newRow("missing and pathless directories skipped")
            << 5 << false << QStringList { "Missing", "ZenqA", "Pathless", "ZenqB" } << "" << QStringList() << true
            << unloadBoth;
        // The filter compares physical paths without regard to case, so only ZenqA at /srv/zenq is
        // unloaded.
        QTest::newRow("path filter ignores case")
            << 5 << false << both << "/SRV/ZENQ" << QStringList() << true << QStringList { "AppUnload 1/Root/ZenqA" };
        // Unloading stops at the first failure, so ZenqB is never called.
        QTest::newRow("first failure leaves the rest loaded")
            << 5 << false << both << "" << QStringList { "AppUnload 1/Root/ZenqA" } << false
            << QStringList { "AppUnload 1/Root/ZenqA" };
        QTest::newRow("failure of the last one")
            << 5 << false << both << "" << QStringList { "AppUnload 1/Root/ZenqB" } << false << unloadBoth;
    }
    void unloadVirtualDirs()
    {
        QFETCH(int, version);
        QFETCH(bool, iis5Isolation);
        QFETCH(QStringList, names);
        QFETCH(QString, filter);
        QFETCH(QStringList, failing);
        QFETCH(bool, result);
        QFETCH(QStringList, calls);
        addLocalSite();
        setVersion(version, iis5Isolation);
        addPool(Pool, 2);
        addVirtualDir(QStringLiteral("ZenqA"), QStringLiteral("/srv/zenq"));
        addVirtualDir(QStringLiteral("ZenqB"), QStringLiteral("/srv/other"));
        metabase().entry(QStringLiteral("1/Root/Pathless"));
        // Each failing call is split at its first space: the method name goes before it and the
        // entry path after it.
        for (const QString &call : failing)
            metabase()
                .entry(call.section(QLatin1Char(' '), 1))
                .failingMethods.insert(call.section(QLatin1Char(' '), 0, 0));

        QCOMPARE(IISUnloadVirtualDirs(names, Pool, filter), result);
        QCOMPARE(metabase().calls, calls);
    }

    void unloadWithoutLocalSiteDoesNothing()
    {
        // The only site is stopped, so no local site is found; the call succeeds without touching
        // the metabase.
        addSite({ QStringLiteral("1"), 4, { QStringLiteral(":80:") }, {} });
        setVersion(5, false);
        addVirtualDir(QStringLiteral("ZenqA"), QStringLiteral("/srv/zenq"));
        QVERIFY(IISUnloadVirtualDirs({ QStringLiteral("ZenqA") }, Pool));
        QVERIFY(metabase().calls.isEmpty());
    }

    void withoutADSINothingIsTouched()
    {
        addLocalSite();
        setVersion(6, false);
        addPool(Pool, 4);
        addVirtualDir(QStringLiteral("ZenqA"), QStringLiteral("/srv/zenq"));
        // With ADSI reported unavailable, every entry point is expected to return -1, false or
        // empty. The exceptions are recycle, which gives 0, and the unload, which gives true; the
        // fake must record no access at all.
        metabase().isAvailable = false;

        QVERIFY(!IISADSIAvailable());
        std::unique_ptr<ZenqADSIObject> object;
        QCOMPARE(IISGetObject(ZenqIISServiceRoot, object), -1);
        QVERIFY(!object);
        QStringList names;
        QCOMPARE(IISEnumChildren(ZenqIISServiceRoot, {}, names), -1);
        QVERIFY(names.isEmpty());
        QString address;
        QCOMPARE(IISFindLocalWebSite(address), -1);
        QCOMPARE(address, QString());
        QCOMPARE(IISLocalWebSiteNumber(), -1);
        QCOMPARE(IISMajorVersion(), -1);
        QString path;
        QCOMPARE(IISGetVirtualDirPath(1, QStringLiteral("ZenqA"), path), -1);
        QCOMPARE(IISUnloadVirtualDir(1, QStringLiteral("ZenqA")), -1);
        QVERIFY(!IISAppPoolsInUse());
        QVERIFY(!IISAppPoolExists(Pool));
        QCOMPARE(IISAppPoolState(Pool), -1);
        QCOMPARE(IISStartAppPool(Pool), -1);
        QCOMPARE(IISStopAppPool(Pool), -1);
        // A pool that cannot be found needs no recycling, and without a site there is nothing to unload.
        QCOMPARE(IISRecycleAppPool(Pool), 0);
        QVERIFY(IISUnloadVirtualDirs({ QStringLiteral("ZenqA") }, Pool));
        QCOMPARE(ZenqIISWebServerHost(), QStringLiteral("127.0.0.1"));

        QCOMPARE(metabase().accesses, 0);
        QVERIFY(metabase().calls.isEmpty());
    }

    void platformProviderReportsADSIUnavailable()
    {
        // Passing nullptr installs the provider used outside the fake, which this test expects to
        // report ADSI unavailable. The fake is destroyed here, so m_metabase is cleared; cleanup
        // still restores the saved provider.
        ZenqSetADSIProvider(nullptr);
        m_metabase = nullptr;
        QVERIFY(!IISADSIAvailable());
        QString address;
        QCOMPARE(IISFindLocalWebSite(address), -1);
        QCOMPARE(IISAppPoolState(Pool), -1);
        QCOMPARE(ZenqIISWebServerHost(), QStringLiteral("127.0.0.1"));
    }
};

ZENQ_TEST_CLASS(IISHelperTest);

#include "IISHelperTest.moc"
