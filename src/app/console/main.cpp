// zenq-console: the console of a Zenq installation.
#include "HeadlessConsole.h"
#include "ZenqConsoleApplication.h"

#include "app/CommandLine.h"

#include "console/SyslogAddress.h"
#include "console/TerminalText.h"
#include "console/widgets/ZenqConsole_MainForm.h"
#include "servicemanager/widgets/ZenqServiceManager_Form.h"
#include "framework/ZenqLocks.h"
#include "framework/ZenqMessages.h"
#include "framework/ZenqWindowClasses.h"
#include "platform/Processes.h"
#include "platform/TerminationSignals.h"
#include "tools/ConsoleErrors.h"

#include "framework/ZenqDemoInstallation.h"
#include "framework/ZenqFiles.h"
#include "framework/ZenqFrameworkComponentsStarter.h"
#include "framework/ZenqInstallationChange.h"
#include "framework/ZenqPaths.h"
#include "framework/ZenqTrace.h"
#include "framework/ZenqUserInterface.h"
#include "framework/widgets/ZenqQtUserInterface.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPointer>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

// Without ZENQ_ROOT the console works on the demo installation in the user's data directory and
// creates it on the first start.
bool ensureInstallation(QString *error)
{
    // Nothing is created under a ZENQ_ROOT that names no installation.
    if (!qEnvironmentVariableIsEmpty("ZENQ_ROOT"))
        return ZenqCheckInstallationRoot(error);
    const QString root = ZenqDefaultDemoRootDir();
    if (ZenqIsDemoInstallation(root))
        return true;
    const QString tool = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("zenq"));
    QString reason;
    if (ZenqInstallDemo(root, &reason, JFileExists(tool) ? tool : QString()))
        return true;
    *error = QStringLiteral("The demo installation could not be created in %1:\n%2").arg(root, reason);
    return false;
}

zenqcli::Interface consoleInterface()
{
    return { .program = "zenq-console",
             .description =
                 "The console of a Zenq installation: it shows the trace lines framework programs write. Without "
                 "options its window opens.\n\nWith --headless it reads the trace without a window and writes "
                 "every displayed line to standard output (special lines coloured on a terminal). The trace files "
                 "still receive every line. SIGINT and SIGTERM end it cleanly.",
             .options = { { .name = "headless", .meaning = "Run without a window; the lines go to standard output." },
                          { .name = "plain", .meaning = "With --headless: never colour the special lines." },
                          { .name = "once", .meaning = "With --headless: take up the waiting hand-over files once "
                                                       "and end." },
                          { .name = "show-memory", .meaning = "With --headless: print the memory table to standard "
                                                              "error after each change." },
                          { .name = "grep", .valueName = "REGEX",
                            .meaning = "With --headless: write only the lines that match the regular expression "
                                       "(case-sensitive).",
                            .defaultText = "every line" },
                          { .name = "syslog", .valueName = "ADDRESS",
                            .meaning = "With --headless: forward every shown line to a syslog daemon as RFC 5424 "
                                       "messages; ADDRESS is udp://HOST:PORT, tcp://HOST:PORT or unix:PATH "
                                       "(unix:/dev/log is the local daemon).",
                            .defaultText = "no forwarding" } },
             .example = "zenq-console --headless --plain --grep 'error|warning'" };
}

// The guard could not even be looked at (a runtime directory someone else controls): an error of its own,
// on standard error and in a box, never the quiet end of a second start. SIGINT or SIGTERM end it at once
// with the same exit code, also before the box is up: the failure is told and there is nothing to save.
void exitOnTerminationSignals()
{
    struct sigaction action {};
    action.sa_handler = [](int) { ::_exit(1); };
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

int reportGuardFailure(int argc, char **argv, const QString &reason)
{
    exitOnTerminationSignals();
    const QString message = QStringLiteral("The console cannot start: %1.").arg(reason);
    std::fprintf(stderr, "zenq-console: %s\n", TerminalSafeText(message).toLocal8Bit().constData());
    std::fflush(stderr);
    ZenqConsoleApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zenq - Console"));
    QMessageBox::critical(nullptr, QApplication::applicationName(), message);
    return 1;
}

int runHeadless(int argc, char **argv, const zenqcli::ParsedCommandLine &line)
{
    HeadlessOptions options;
    options.plain = line.isSet(QStringLiteral("plain"));
    options.once = line.isSet(QStringLiteral("once"));
    options.showMemory = line.isSet(QStringLiteral("show-memory"));
    if (line.isSet(QStringLiteral("grep"))) {
        QString error = QStringLiteral("a regular expression must follow it");
        TraceFilter::Pattern pattern;
        pattern.regularExpression = true;
        pattern.caseSensitive = true;
        pattern.text = line.value(QStringLiteral("grep"));
        if (pattern.text.isEmpty() || !options.grep.setPattern(pattern, &error))
            return zenqcli::reportUsageError(consoleInterface(), QStringLiteral("--grep: %1").arg(error));
    }
    if (line.isSet(QStringLiteral("syslog"))) {
        QString error = QStringLiteral("an address must follow it");
        SyslogAddress address;
        options.syslogAddress = line.value(QStringLiteral("syslog"));
        if (options.syslogAddress.isEmpty() || !SyslogAddress::parse(options.syslogAddress, &address, &error))
            return zenqcli::reportUsageError(consoleInterface(), QStringLiteral("--syslog: %1").arg(error));
    }
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Zenq - Console"));
    QString error;
    if (!ensureInstallation(&error)) {
        std::fprintf(stderr, "zenq-console: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    if (const QString finished = ZenqFinishInterruptedChange(); !finished.isEmpty())
        std::fprintf(stderr, "zenq-console: %s\n", TerminalSafeText(finished).toLocal8Bit().constData());
    return HeadlessConsole(options).run();
}

} // namespace

int main(int argc, char **argv)
{
    ZenqFrameworkBinding binding;
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // Wrong usage ends here, before any window or installation is touched.
    QString usageError;
    const std::optional<zenqcli::ParsedCommandLine> line =
        zenqcli::parseCommandLine(consoleInterface(), arguments, true, &usageError);
    if (!line)
        return zenqcli::reportUsageError(consoleInterface(), usageError);
    if (line->helpRequested()) {
        std::fputs(zenqcli::helpText(consoleInterface(), true).toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (line->versionRequested()) {
        std::printf("zenq-console %s\n", ZENQ_VERSION);
        return 0;
    }
    if (!line->positional().isEmpty())
        return zenqcli::reportUsageError(consoleInterface(),
                                         QStringLiteral("unexpected argument '%1'").arg(line->positional().first()));
    const bool headless = line->isSet(QStringLiteral("headless"));
    for (const char *headlessOnly : { "plain", "once", "show-memory", "grep", "syslog" })
        if (!headless && line->isSet(QLatin1String(headlessOnly)))
            return zenqcli::reportUsageError(consoleInterface(),
                                             QStringLiteral("--%1 needs --headless").arg(QLatin1String(headlessOnly)));
    if (headless)
        return runHeadless(argc, argv, *line);

    // One console at a time: a second start brings the running one forward and ends.
    QString guardError;
    ZenqRunOnlyOnceHandle guard = JRunOnlyOnce(platform::currentExecutablePath(), &guardError);
    if (!guard && !guardError.isEmpty())
        return reportGuardFailure(argc, argv, guardError);
    if (!guard) {
        QCoreApplication app(argc, argv);
        ZenqInterCommunicateWith_AllWindowsOfAWindowClass(QStringLiteral("ZenqConsoleShow"), ZenqWindowClass::Console, {},
                                                         true, 0, QString());
        return 0;
    }
    int exitCode = 0;
    {
        ZenqConsoleApplication app(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Zenq - Console"));
        ZenqSetUserInterface(std::make_unique<ZenqQtUserInterface>());
        QString error;
        if (!ensureInstallation(&error)) {
            JUserMessage(error, static_cast<int>(JMessageFlag::IconError));
            return 1;
        }
        ZenqTellUnreadableFilesInWindows(&app);
        if (const QString finished = ZenqFinishInterruptedChange(); !finished.isEmpty()) {
            ZenqDS(finished, 0);
            JUserMessage(finished, static_cast<int>(JMessageFlag::IconWarning));
        }
        QPointer<TZenqConsole_MainForm> window;
        try {
            window = new TZenqConsole_MainForm;
        } catch (...) {
            // A window that cannot be built is reported like any later error, on standard error as well;
            // as with a failed guard, a termination signal ends the box at once.
            exitOnTerminationSignals();
            const QString message = ZenqConsoleApplication::currentErrorText();
            std::fprintf(stderr, "zenq-console: the console window cannot be created: %s\n",
                         TerminalSafeText(message).toLocal8Bit().constData());
            std::fflush(stderr);
            JUserMessage(message, static_cast<int>(JMessageFlag::IconError));
            ZenqSetUserInterface(nullptr);
            return 1;
        }
        window->setAttribute(Qt::WA_DeleteOnClose); // the window is freed on close, which ends the loop
        window->setServiceManagerFactory([](QWidget *owner) { return ShowServiceManager(false, {}, owner); });
        // SIGINT and SIGTERM end the console like closing its window: settings stored, files written.
        platform::quitOnTerminationSignals();
        QObject::connect(&app, &QCoreApplication::aboutToQuit, [&window] {
            if (window)
                window->close();
        });
        window->show();
        exitCode = app.exec();
        delete window.data();
        ZenqStopTellingUnreadableFilesInWindows();
        ZenqSetUserInterface(nullptr);
    }
    JRunOnlyOnceEnded(guard);
    return exitCode;
}
