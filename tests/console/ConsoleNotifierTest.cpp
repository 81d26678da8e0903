// When the console tells the framework programs that parameters changed: the one-second throttle, the
// compiling flag, swallowed own changes, the "GenerateFlag", real directory events, the web servers
// and the ASP shortcut.
#include "support/ScriptedUserInterface.h"
#include "support/StandInServer.h"
#include "support/TestEnvironment.h"
#include "support/TestMain.h"

#include "console/ConsoleNotifier.h"
#include "framework/ZenqClock.h"
#include "framework/ZenqConfig.h"
#include "framework/ZenqFiles.h"
#include "framework/ZenqPaths.h"
#include "framework/ZenqRegistry.h"
#include "framework/ZenqServers.h"
#include "framework/ZenqTextEncoding.h"
#include "framework/ZenqUserDatabases.h"
#include "framework/ZenqWindowClasses.h"
#include "framework/ZenqXmlFile.h"
#include "intercom/ZenqInterCommunication.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Counts what reaches the windows of one class.
class Receiver
{
public:
    explicit Receiver(const QString &windowClass)
        : m_window(windowClass, [this](quint32 message, quintptr, qintptr) {
              received << ZenqRegisteredMessageName(message);
              return ZenqMessageAnswer();
          })
    {
        RegisterWindowMessage(QStringLiteral("WM_ZenqApplicationParameterChanged"));
        // Both names are registered before the window opens, so they have numbers by the time any
        // message comes.
        RegisterWindowMessage(QStringLiteral("WM_ZenqApplicationParameterChanged_SomeGlobalSettingsOnly"));
        QString error;
        QVERIFY2(m_window.open(&error), qPrintable(error));
    }
    QStringList received;

private:
    ZenqWindow m_window;
};

void writeApplicationsConfiguration(const QString &elements)
{
    JMakeDir(ZenqGetApplicationsBinDir());
    // With no elements, the file holds "<Zenq></Zenq>".
    QVERIFY(JSaveToXMLFile(JMakeFileName(ZenqGetApplicationsBinDir(), QStringLiteral("ZenqApplications.Zenqc")),
                           QStringLiteral("<Zenq>%1</Zenq>").arg(elements), {}, 0, ZenqXMLFilePlain));
    // The cache is cleared so that the next read of the configuration sees the file just written.
    ZenqConfigCacheClear();
}

QString handOverText()
{
    return JLoadFromFile(ZenqHandOverFileName(0), ZenqLoadHonourBom | ZenqLoadGuessUtf16);
}

} // namespace

class ConsoleNotifierTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<ScopedScriptedUserInterface> ui;
    // This points to the manual clock, which the framework owns once it is installed.
    ZenqManualClock *clock = nullptr;
    // The clock that init replaced, kept so cleanup can put it back.
    std::unique_ptr<ZenqClock> previousClock;

private Q_SLOTS:
    void init()
    {
        ui = std::make_unique<ScopedScriptedUserInterface>();
        auto manual = std::make_unique<ZenqManualClock>();
        clock = manual.get();
        clock->setTicks(100000);
        // ZenqSetClock installs the manual clock and returns the one it replaces.
        previousClock = ZenqSetClock(std::move(manual));
        writeApplicationsConfiguration(QString());
        // With no hand-over file left over, the traces read later come only from this test.
        JDeleteFile(ZenqHandOverFileName(0));
    }
    void cleanup()
    {
        // The earlier clock goes back before the scripted interface is released.
        ZenqSetClock(std::move(previousClock));
        ui.reset();
    }

    void traceSettingsAreRecognisedWithoutRegardToCase_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("traceSetting");
        // The same key is recognised as written, in lower case, and in capitals; "CacheLevel" is
        // not a trace setting.
        QTest::newRow("as written") << "TraceSettingsWithDate" << true;
        QTest::newRow("lower case") << "tracesettingswithdate" << true;
        QTest::newRow("requests") << "TRACEREQUESTSONTHISSERVER" << true;
        QTest::newRow("other") << "CacheLevel" << false;
    }
    void traceSettingsAreRecognisedWithoutRegardToCase()
    {
        QFETCH(QString, key);
        QFETCH(bool, traceSetting);
        QCOMPARE(ConsoleNotifier::IsTraceSetting(key), traceSetting);
    }

    void unforcedCallsAreThrottledForcedOnesAreNot()
    {
        Receiver services(ZenqWindowClass::ServiceWindow);
        Receiver consoles(ZenqWindowClass::Console);
        ConsoleNotifier notifier;
        // First call at 100000: it gets through.
        notifier.NotifyParameterChanged(false);
        clock->advance(300);
        // At 100300, 300 after the first and within one second, so it is dropped.
        notifier.NotifyParameterChanged(false);
        QCoreApplication::processEvents();
        QCOMPARE(consoles.received, QStringList { QStringLiteral("WM_ZenqApplicationParameterChanged") });
        // The forced call passes the throttle. Services then have two messages, this one and the
        // first call's, while consoles keep one.
        notifier.ClearCache(); // forced: service windows and servers only
        QTRY_COMPARE(services.received.size(), 2);
        QCoreApplication::processEvents();
        QCOMPARE(consoles.received.size(), 1);
        clock->advance(1000);
        // At 101300, well over a second after the first call, so consoles get their second
        // message.
        notifier.NotifyParameterChanged(false);
        QTRY_COMPARE(consoles.received.size(), 2);
        // Three calls went through and each showed progress; a waitDepth of 0 means every wait was
        // ended.
        QCOMPARE((*ui)->progressTexts.size(), 3);
        QCOMPARE((*ui)->waitDepth, 0);
    }

    void compilingFlagBlocksEveryNotification()
    {
        Receiver services(ZenqWindowClass::ServiceWindow);
        // Declared before the notifier, so it outlives the pointer the notifier keeps; its value
        // is read at each call.
        bool compiling = true;
        ConsoleNotifier notifier;
        notifier.setCompilingFlag(&compiling);
        // While it is true, both the forced and the unforced call are held back.
        notifier.NotifyParameterChanged(true);
        notifier.NotifyParameterChanged(false);
        QCoreApplication::processEvents();
        QVERIFY(services.received.isEmpty());
        compiling = false;
        notifier.NotifyParameterChanged(true);
        QTRY_COMPARE(services.received.size(), 1);
    }

    void ownChangeAndGenerateFlagSwallowDirectoryEvents()
    {
        Receiver consoles(ZenqWindowClass::Console);
        ConsoleNotifier notifier;
        notifier.setIgnoreNextChange(true);
        // The flag swallows one directory event and then clears itself.
        notifier.DirectoryChanged();
        QVERIFY(!notifier.ignoreNextChange());
        QVERIFY(JSetRegistryString(ZenqApplicationsRegKeyEx_() + QStringLiteral("\\Orv3WebPreSelV1"),
                                   QStringLiteral("GenerateFlag"), QStringLiteral("busy")));
        notifier.DirectoryChanged();
        QCoreApplication::processEvents();
        QVERIFY(consoles.received.isEmpty());
        QVERIFY(JSetRegistryString(ZenqApplicationsRegKeyEx_() + QStringLiteral("\\Orv3WebPreSelV1"),
                                   QStringLiteral("GenerateFlag"), QString()));
        // With the flag empty again, the next event reaches the consoles.
        notifier.DirectoryChanged();
        QTRY_COMPARE(consoles.received.size(), 1);
    }

    void applicationTreeTooBigToWatchIsSaid()
    {
        // This makes 40 nested "d" directories under the SXT directory, a tree too big to watch.
        QVERIFY(QDir().mkpath(ZenqGetApplicationsSXTDir() + QStringLiteral("/d").repeated(40)));
        ConsoleNotifier notifier;
        QStringList problems;
        notifier.setProblemReporter([&problems](const QString &problem) { problems << problem; });
        notifier.startApplicationDirectoryWatches();
        QTRY_COMPARE_WITH_TIMEOUT(problems.size(), 1, 5000);
        // The one reported problem names the directory that could not be watched.
        QVERIFY2(problems.first().contains(ZenqGetApplicationsSXTDir()), qPrintable(problems.first()));
        // The deep tree is removed so that later watches do not see it.
        QVERIFY(QDir(ZenqGetApplicationsSXTDir() + QStringLiteral("/d")).removeRecursively());
    }

    void savingTwiceWithinASecondBroadcastsOnce()
    {
        ZenqSetClock(std::move(previousClock)); // real directory events, real time
        // Cleanup then installs this spare manual clock in place of the real one.
        previousClock = std::make_unique<ZenqManualClock>();
        Receiver consoles(ZenqWindowClass::Console);
        ConsoleNotifier notifier;
        notifier.startApplicationDirectoryWatches();
        QVERIFY(notifier.watchCount() >= 1);
        const QString file = JMakeFileName(ZenqGetApplicationsBinDir(), QStringLiteral("Orders.Zenqc"));
        QVERIFY(JSaveToFileS(file, QStringLiteral("<Zenq/>"), ZenqEncodingUtf8, false));
        QTRY_COMPARE(consoles.received.size(), 1);
        // A second save within the same second brings no second broadcast, even 300 ms later.
        QVERIFY(JSaveToFileS(file, QStringLiteral("<Zenq> </Zenq>"), ZenqEncodingUtf8, false));
        QTest::qWait(300);
        QCOMPARE(consoles.received.size(), 1);
    }

    void runningServersReceiveTheBroadcast()
    {
        zenqtest::StandInServer soap(QStringLiteral("soap"));
        zenqtest::StandInServer xmlhttp(QStringLiteral("xmlhttp"));
        QVERIFY(ZenqInterCommunicateIsRunning_SOAPServer());
        QVERIFY(ZenqInterCommunicateIsRunning_XMLHTTPServer());
        QVERIFY(!ZenqInterCommunicateIsRunning_ISAPIServer());
        ConsoleNotifier notifier;
        notifier.ClearCache();
        const QString traced = handOverText();
        QVERIFY2(
            traced.contains(QStringLiteral("ZenqSOAPServer (stand-in): received WM_ZenqApplicationParameterChanged")),
            qPrintable(traced));
        QVERIFY(traced.contains(
            QStringLiteral("ZenqXMLHTTPServer (stand-in): received WM_ZenqApplicationParameterChanged")));
    }

    void aspShortcutTouchesTheFileInsteadOfCallingTheServer()
    {
        // Autocheck is set to 1 in the applications configuration.
        writeApplicationsConfiguration(QStringLiteral("<ZenqApplications_Zenqc_Changes_Autocheck Value=\"1\"/>"));
        const QString file = JMakeFileName(ZenqGetApplicationsBinDir(), QStringLiteral("ZenqApplications.Zenqc"));
        zenqtest::StandInServer asp(QStringLiteral("asp"));
        // Stand-in worker processes of the web server.
        QTemporaryDir bin;
        const QString w3wp = bin.filePath(QStringLiteral("w3wp"));
        // A copy of /bin/sleep named w3wp, so counting processes by name finds it.
        QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), w3wp));
        QProcess first, second;
        first.start(w3wp, { QStringLiteral("60") });
        QVERIFY(first.waitForStarted());
        QTRY_COMPARE(CountProcessesNamed(QStringLiteral("w3wp")), 1);
        ConsoleNotifier notifier;
        notifier.fullNotify(QStringLiteral("WM_ZenqApplicationParameterChanged")); // one worker: the server is called
        QVERIFY(handOverText().contains(QStringLiteral("ZenqASPServer (stand-in): received")));
        // The file is deleted so the later checks see only what comes after this point.
        JDeleteFile(ZenqHandOverFileName(0));

        second.start(w3wp, { QStringLiteral("60") });
        QVERIFY(second.waitForStarted());
        QTRY_VERIFY(MoreThanOneWorkerProcess());
        QString before;
        QVERIFY(JLoadFromXMLFile(file, {}, 0, before));
        notifier.fullNotify(QStringLiteral("WM_ZenqApplicationParameterChanged"));
        QString after;
        QVERIFY(JLoadFromXMLFile(file, {}, 0, after));
        // With two workers, the server is not called; instead one space is added to the file's
        // end.
        QCOMPARE(after, before + QLatin1Char(' '));
        QVERIFY2(notifier.ignoreNextChange(), "the touched file's change report is swallowed");
        notifier.fullNotify(QStringLiteral("WM_ZenqApplicationParameterChanged"));
        QVERIFY(JLoadFromXMLFile(file, {}, 0, after));
        // The second touch takes the file back to its earlier content.
        QCOMPARE(after, before);
        notifier.fullNotify(QStringLiteral("WM_ZenqApplicationParameterChanged_SomeGlobalSettingsOnly"));
        // The "\r" ends the line, so the longer name ending in _SomeGlobalSettingsOnly is not
        // counted here.
        QVERIFY2(!handOverText().contains(QStringLiteral("received WM_ZenqApplicationParameterChanged\r")),
                 "no HTTP call for the parameter message");
        QVERIFY(handOverText().contains(
            QStringLiteral("received WM_ZenqApplicationParameterChanged_SomeGlobalSettingsOnly")));
        first.kill();
        second.kill();
        first.waitForFinished();
        second.waitForFinished();
    }

    void fullBroadcastAddressesEveryWindowClassInOrder()
    {
        const quint32 message = RegisterWindowMessage(QStringLiteral("WM_ZenqApplicationParameterChanged"));
        QStringList order;
        std::vector<std::unique_ptr<ZenqWindow>> windows;
        for (const QString &windowClass : ZenqFrameworkWindowClassesInBroadcastOrder()) {
            windows.push_back(
                std::make_unique<ZenqWindow>(windowClass, [&order, windowClass, message](quint32 m, quintptr, qintptr) {
                    if (m == message)
                        order << windowClass;
                    return ZenqMessageAnswer();
                }));
            QVERIFY(windows.back()->open());
        }
        QProcess listener; // a program of its own hears the same broadcast
        listener.start(zenqtest::zenqToolPath(), { QStringLiteral("listen"), ZenqWindowClass::FrameworkEngine });
        // The wait ends when two sockets exist for the engine class, the listener's among them, so
        // the broadcast reaches it. QDir::System is needed to list socket files.
        QTRY_COMPARE(QDir(QString::fromLocal8Bit(qgetenv("ZENQ_RUNTIME_DIR")) + QStringLiteral("/windows/")
                          + ZenqWindowClass::FrameworkEngine)
                         .entryList({ QStringLiteral("*.sock") }, QDir::System)
                         .size(),
                     2);
        BroadcastToAllApplications(QStringLiteral("WM_ZenqApplicationParameterChanged"), {});
        // Every class is reached once, in the order given.
        QTRY_COMPARE(order, ZenqFrameworkWindowClassesInBroadcastOrder());
        QByteArray heard;
        // Another process, possibly starved on a loaded machine: wait for it generously.
        QTRY_VERIFY_WITH_TIMEOUT(
            (heard += listener.readAllStandardOutput()).contains("WM_ZenqApplicationParameterChanged wParam=0"), 30000);
        listener.terminate();
        listener.waitForFinished(10000);
    }

    void clearingUserDatabasesRemovesTheCopies()
    {
        JMakeDir(ZenqUserDatabaseCopiesDir());
        for (const char *name : { "a.mdb", "b.mdb" })
            QVERIFY(JSaveToFileS(JMakeFileName(ZenqUserDatabaseCopiesDir(), QLatin1String(name)), QStringLiteral("x"),
                                 ZenqEncodingUtf8, false));
        // The count returned is the number of copies removed, here 2.
        QCOMPARE(ZenqClearUserDB(), 2);
        QVERIFY(QDir(ZenqUserDatabaseCopiesDir()).isEmpty());
    }
};

ZENQ_TEST_CLASS(ConsoleNotifierTest);
#include "ConsoleNotifierTest.moc"
