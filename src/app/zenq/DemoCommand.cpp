// zenq demo install DIR: writes the demo installation. zenq demo traffic: makes its services trace.
#include "Command.h"

#include "framework/ZenqDemoInstallation.h"
#include "framework/ZenqDemoTraffic.h"
#include "framework/ZenqFiles.h"
#include "framework/ZenqPaths.h"
#include "framework/ZenqTrace.h"
#include "platform/Processes.h"
#include "platform/TerminationSignals.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTimer>

namespace {

// Words made only of the characters in the pattern are returned unchanged. Anything else is put in
// single quotes, with each inner quote written as '\''. For example, "/tmp/zenq demo" becomes
// '/tmp/zenq demo', so the printed hint can be pasted into a shell.
QString shellWord(const QString &text)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./:@%+=,-]+$"));
    if (plain.match(text).hasMatch())
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// Between two hand-overs; the lines due meanwhile go in one block per location.
constexpr int trafficTickMs = 200;
// How often a waiting traffic looks whether the demo installation is there yet.
constexpr int installationPollMs = 250;
// These options belong to the traffic verb only; demoCommand refuses each of them when any other
// verb is given.
const QStringList trafficOptions { "rate", "burst", "burst-every", "wait", "any-installation", "stop-with-parent" };

// The target is made absolute and cleaned first, so "demo" or "a/../demo" is both checked and
// reported as the same full path. The demo check runs before ZenqInstallDemo so that the message
// can tell "Restored" from "Installed".
int installDemo(const QString &target)
{
    const QString directory = QDir::cleanPath(QDir(target).absolutePath());
    const bool earlierDemo = ZenqIsDemoInstallation(directory);
    QString error;
    // On failure, the error text goes out through zenqtool::failure and nothing is printed to
    // standard output.
    if (!ZenqInstallDemo(directory, &error, QCoreApplication::applicationFilePath()))
        return zenqtool::failure("demo", error);
    zenqtool::out() << (earlierDemo ? "Restored" : "Installed") << " the Zenq demo in " << directory << ": "
                    << ZenqDemoApplicationNames().size()
                    << " applications and folders with sources, project groups, tools, templates and the "
                       "documentation-and-test database.\n"
                    << "Use it with: ZENQ_ROOT=" << shellWord(directory) << " zenq-console\n";
    zenqtool::out().flush();
    return 0;
}

// Whether the traffic may write into `root` now; waits (in the event loop) while it is to wait for a demo
// that is being made. `refusal` gets why not.
enum class Readiness { Ready, Wait, Refused };
// The checks run in order. A demo installation is Ready. With anyInstallation, any root whose two
// trace directories both exist is Ready. Otherwise the result is Wait, but only while waiting is
// true and the framework configuration file is still missing. Every other case is Refused, and
// only then is refusal written.
Readiness trafficReadiness(const QString &root, bool anyInstallation, bool waiting, QString *refusal)
{
    if (ZenqIsDemoInstallation(root))
        return Readiness::Ready;
    if (anyInstallation && JDirExists(ZenqGetTraceDir(true)) && JDirExists(ZenqGetTraceDir(false)))
        return Readiness::Ready;
    // The demo's framework configuration carries its mark and is written first: without that file the
    // demo may still be on its way (the console makes it at its first start).
    const bool mayBeOnItsWay =
        !JFileExists(JMakeFileName(ZenqGetFrameworkConfigsDir(), QStringLiteral("ZenqFramework.Zenqc")));
    // Once the configuration file exists but the root is still no demo, the result is a refusal at
    // once, even before the wait deadline.
    if (waiting && mayBeOnItsWay)
        return Readiness::Wait;
    *refusal = anyInstallation ? QStringLiteral("%1 holds no installation with trace directories").arg(root)
                               : QStringLiteral("%1 is not the demo installation; demo traffic goes only there "
                                                "(--any-installation writes into any installation)")
                                     .arg(root);
    return Readiness::Refused;
}

// Options are parsed and range-checked, then termination handling is set up and readiness is
// checked once. After that an event loop runs in which one timer first polls for the installation
// and then hands over traffic. A failure inside the loop sets exitCode and quits.
int demoTraffic(const zenqtool::CommandLine &line)
{
    ZenqDemoTrafficOptions options;
    // ok is shared by every conversion. An option that is not given leaves the previous true value
    // in place, so each check can only fail for the option just parsed. The ranges are also
    // applied to the defaults in options.
    bool ok = true;
    if (line.isSet(QStringLiteral("rate")))
        options.linesPerSecond = line.value(QStringLiteral("rate")).toDouble(&ok);
    if (!ok || options.linesPerSecond < 0 || options.linesPerSecond > 100000)
        return zenqtool::usageError("demo", QStringLiteral("--rate takes 0 to 100000 lines a second"));
    if (line.isSet(QStringLiteral("burst")))
        options.burstLines = line.value(QStringLiteral("burst")).toInt(&ok);
    if (!ok || options.burstLines < 0 || options.burstLines > 1000000)
        return zenqtool::usageError("demo", QStringLiteral("--burst takes 0 to 1000000 lines"));
    if (line.isSet(QStringLiteral("burst-every")))
        options.burstIntervalSeconds = line.value(QStringLiteral("burst-every")).toInt(&ok);
    if (!ok || options.burstIntervalSeconds < 1 || options.burstIntervalSeconds > 86400)
        return zenqtool::usageError("demo", QStringLiteral("--burst-every takes 1 to 86400 seconds"));
    // A wait of 0 passes waiting as false, so a root that is not ready at the first check is
    // refused at once.
    int waitSeconds = 0;
    if (line.isSet(QStringLiteral("wait")))
        waitSeconds = line.value(QStringLiteral("wait")).toInt(&ok);
    if (!ok || waitSeconds < 0 || waitSeconds > 86400)
        return zenqtool::usageError("demo", QStringLiteral("--wait takes 0 to 86400 seconds"));
    const bool anyInstallation = line.isSet(QStringLiteral("any-installation"));

    // With --stop-with-parent, this fails when the parent has already ended, before anything else
    // is set up.
    if (line.isSet(QStringLiteral("stop-with-parent")) && !platform::terminateWithParent())
        return zenqtool::failure("demo", QStringLiteral("the program that started the traffic has ended already"));
    if (!platform::quitOnTerminationSignals())
        return zenqtool::failure("demo", QStringLiteral("cannot handle SIGINT/SIGTERM"));
    const QString root = ZenqGetRootDir();
    QString refusal;
    Readiness readiness = trafficReadiness(root, anyInstallation, waitSeconds > 0, &refusal);
    if (readiness == Readiness::Refused)
        return zenqtool::failure("demo", refusal);

    ZenqDemoTraffic traffic(options, platform::currentProcessId());
    QElapsedTimer clock;
    QTimer tick;
    int exitCode = 0;
    // The deadline counts from here. The largest wait, 86400 s, is 86,400,000 ms, computed in long
    // long. With 0 it has already expired, but then Wait is never reached.
    const QDeadlineTimer waitEnds(waitSeconds * 1000ll);
    // One timer serves both phases. While in Wait, each timeout (every 250 ms) rechecks readiness,
    // with waiting true until the deadline. On the first Ready it switches to 200 ms ticks, starts
    // the clock and falls through to hand over lines on that same tick. A refusal or a failed
    // append sets exitCode and ends the event loop.
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (readiness == Readiness::Wait) {
            readiness = trafficReadiness(root, anyInstallation, !waitEnds.hasExpired(), &refusal);
            if (readiness == Readiness::Refused) {
                exitCode = zenqtool::failure("demo", refusal);
                QCoreApplication::quit();
                return;
            }
            if (readiness == Readiness::Wait)
                return;
            tick.setInterval(trafficTickMs);
            // The clock starts only once the traffic is ready, so due() counts from the first
            // traffic moment and not from the start of waiting.
            clock.start();
            zenqtool::err() << "zenq demo: traffic into " << root << '\n';
            zenqtool::err().flush();
        }
        // The encoding is queried on every tick rather than once for the whole run.
        const int encoding = ZenqHandOverEncoding();
        // due() is given the milliseconds since the clock started. The first block that cannot be
        // appended ends the run, and the blocks after it in the same tick are not written.
        for (const ZenqDemoTraffic::Block &block : traffic.due(clock.elapsed())) {
            QString error;
            if (!ZenqAppendToHandOver(block.location, block.text, encoding, &error)) {
                exitCode = zenqtool::failure("demo", error);
                QCoreApplication::quit();
                return;
            }
        }
    });
    // When the root is ready at once, the clock starts here. Otherwise it starts inside the timer
    // handler.
    if (readiness == Readiness::Ready)
        clock.start();
    tick.start(readiness == Readiness::Ready ? trafficTickMs : installationPollMs);
    zenqtool::err() << "zenq demo: traffic " << (readiness == Readiness::Ready ? "into " : "waits for the demo in ")
                    << root << " until SIGINT or SIGTERM\n";
    zenqtool::err().flush();
    // The loop runs until the termination-signal handling installed above quits it or the handler
    // calls quit. exitCode stays 0 when a signal ends the run.
    QCoreApplication::exec();
    return exitCode;
}

// Traffic-only options are refused for every other verb, including no verb at all. "install" needs
// exactly one non-empty DIR, and "traffic" takes no further word. For example, "zenq demo install"
// alone or "zenq demo traffic x" falls through to the usage error.
int demoCommand(const zenqtool::CommandLine &line)
{
    const QStringList &arguments = line.positional();
    const QString verb = arguments.value(0);
    if (verb != QLatin1String("traffic"))
        for (const QString &option : trafficOptions)
            if (line.isSet(option))
                return zenqtool::usageError("demo", QStringLiteral("--%1 is for traffic only").arg(option));
    if (verb == QLatin1String("install") && arguments.size() == 2 && !arguments.at(1).isEmpty())
        return installDemo(arguments.at(1));
    if (verb == QLatin1String("traffic") && arguments.size() == 1)
        return demoTraffic(line);
    return zenqtool::usageError("demo", QStringLiteral("expected: zenq demo install DIR, or zenq demo traffic"));
}

} // namespace

ZENQ_COMMAND(
    demoCommand,
    { .name = "demo",
      .synopsis = "install DIR | traffic",
      .summary = "Create the demo installation in a directory, or make its services trace.",
      .description = "install: create the demo installation in DIR (created when missing; an earlier demo there is "
                     "restored). DIR must be empty, missing or an earlier demo.\n\n"
                     "traffic: make the demo's services trace through the hand-over files, as framework programs do, "
                     "until SIGINT or SIGTERM: a few lines a second from several services in several processes, in "
                     "turn each kind of special line, memory reports and request statistics every 5 seconds, and "
                     "now and then a burst of a few thousand lines. It writes only into the demo installation "
                     "(ZENQ_ROOT, else the demo in the user's data directory). './setup.sh console' runs it beside the "
                     "console.",
      .options = { { .name = "rate",
                     .valueName = "N",
                     .meaning = "traffic: ordinary and special lines a "
                                "second.",
                     .defaultText = "4" },
                   { .name = "burst",
                     .valueName = "N",
                     .meaning = "traffic: lines of a burst; 0 for none.",
                     .defaultText = "3000" },
                   { .name = "burst-every",
                     .valueName = "SECONDS",
                     .meaning = "traffic: seconds between bursts; the first comes after a third of them.",
                     .defaultText = "60" },
                   { .name = "wait",
                     .valueName = "SECONDS",
                     .meaning = "traffic: wait up to SECONDS for a demo installation that is being made (by "
                                "the console's first start).",
                     .defaultText = "0" },
                   { .name = "any-installation",
                     .meaning = "traffic: write into an installation that is not "
                                "the demo." },
                   { .name = "stop-with-parent",
                     .meaning = "traffic: end when the program that started it "
                                "ends, however it ends." } },
      .example = "zenq demo install ~/zenq-demo" },
    true);
