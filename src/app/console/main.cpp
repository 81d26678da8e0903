// zenq-console: the console of a Zenq installation.
#include "HeadlessConsole.h"
#include "ZenqConsoleApplication.h"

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
#include <cstring>
#include <unistd.h>

namespace {

// Without ZENQ_ROOT the console works on the demo installation in the user's data directory and
// creates it on the first start.
bool ensureInstallation(QString *error)
{
    if (!qEnvironmentVariableIsEmpty("ZENQ_ROOT"))
        return true;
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

void printUsage()
{
    std::printf("usage: zenq-console [--headless [--plain] [--once] [--show-memory] [--grep REGEX] [--syslog ADDRESS]]\n\n"
                "Without arguments the console window opens. --headless reads trace without a window and writes\n"
                "every displayed line to standard output (special lines coloured on a terminal, never with\n"
                "--plain); --once takes up the waiting hand-over files once and ends; --show-memory prints the\n"
                "memory table to standard error after each change; --grep REGEX writes only the lines that match\n"
                "the regular expression (case-sensitive; the trace files still receive every line); --syslog\n"
                "ADDRESS forwards every displayed line to a syslog daemon as RFC 5424 messages, ADDRESS being\n"
                "udp://HOST:PORT, tcp://HOST:PORT or unix:PATH (the local daemon: unix:/dev/log). SIGINT and\n"
                "SIGTERM end it cleanly.\n");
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

int runHeadless(int argc, char **argv)
{
    HeadlessOptions options;
    for (int i = 1; i < argc; ++i) {
        const char *argument = argv[i];
        if (std::strcmp(argument, "--headless") == 0)
            continue;
        if (std::strcmp(argument, "--plain") == 0)
            options.plain = true;
        else if (std::strcmp(argument, "--once") == 0)
            options.once = true;
        else if (std::strcmp(argument, "--show-memory") == 0)
            options.showMemory = true;
        else if (std::strcmp(argument, "--grep") == 0) {
            QString error = QStringLiteral("a regular expression must follow it");
            TraceFilter::Pattern pattern;
            pattern.regularExpression = true;
            pattern.caseSensitive = true;
            pattern.text = i + 1 < argc ? QString::fromLocal8Bit(argv[++i]) : QString();
            if (pattern.text.isEmpty() || !options.grep.setPattern(pattern, &error)) {
                std::fprintf(stderr, "zenq-console: --grep: %s\n", error.toLocal8Bit().constData());
                printUsage();
                return 2;
            }
        } else if (std::strcmp(argument, "--syslog") == 0) {
            QString error = QStringLiteral("an address must follow it");
            SyslogAddress address;
            options.syslogAddress = i + 1 < argc ? QString::fromLocal8Bit(argv[++i]) : QString();
            if (options.syslogAddress.isEmpty() || !SyslogAddress::parse(options.syslogAddress, &address, &error)) {
                std::fprintf(stderr, "zenq-console: --syslog: %s\n", error.toLocal8Bit().constData());
                printUsage();
                return 2;
            }
        } else {
            std::fprintf(stderr, "zenq-console: unknown argument %s\n", argument);
            printUsage();
            return 2;
        }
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
    bool headless = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            printUsage();
            return 0;
        }
        headless = headless || std::strcmp(argv[i], "--headless") == 0;
    }
    if (headless)
        return runHeadless(argc, argv);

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
        window->setServiceManagerFactory([](QWidget *) { return new TZenqServiceManager_Form; });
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
