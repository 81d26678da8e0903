// zenq-console: the console of a Zenq installation.
#include "HeadlessConsole.h"
#include "RunningConsole.h"
#include "ZenqConsoleApplication.h"

#include "app/CommandLine.h"

#include "console/SyslogAddress.h"
#include "console/TerminalText.h"
#include "console/widgets/ZenqConsole_MainForm.h"
#include "framework/ZenqLocks.h"
#include "framework/ZenqMessages.h"
#include "framework/ZenqWindowClasses.h"
#include "platform/Processes.h"
#include "platform/TerminationSignals.h"
#include "servicemanager/widgets/ZenqServiceManager_Form.h"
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

#include <cstdio>

namespace {

// Without ZENQ_ROOT the console works on the demo installation in the user's data directory and
// creates it on the first start.
[[nodiscard]] bool ensureInstallation(QString *error)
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
                 "every displayed line to standard output (special lines in the terminal's own colours). The trace "
                 "files still receive every line. SIGINT and SIGTERM end it cleanly.",
             .options = { { .name = "headless", .meaning = "Run without a window; the lines go to standard output." },
                          { .name = "color",
                            .valueName = "WHEN",
                            .meaning = "With --headless: colour the special lines with the terminal's 16 basic "
                                       "colours: auto (only when standard output is a terminal and NO_COLOR is "
                                       "unset or empty), always or never.",
                            .defaultText = "auto",
                            .choices = { "auto", "always", "never" } },
                          { .name = "plain",
                            .meaning = "With --headless: never colour the special lines (as "
                                       "--color=never)." },
                          { .name = "once",
                            .meaning = "With --headless: take up the waiting hand-over files once "
                                       "and end." },
                          { .name = "show-memory",
                            .meaning = "With --headless: print the memory table to standard "
                                       "error after each change." },
                          { .name = "grep",
                            .valueName = "REGEX",
                            .meaning = "With --headless: write only the lines that match the regular expression "
                                       "(case-sensitive).",
                            .defaultText = "every line" },
                          { .name = "syslog",
                            .valueName = "ADDRESS",
                            .meaning = "With --headless: forward every shown line to a syslog daemon as RFC 5424 "
                                       "messages; ADDRESS is udp://HOST:PORT, tcp://HOST:PORT or unix:PATH "
                                       "(unix:/dev/log is the local daemon).",
                            .defaultText = "no forwarding" } },
             .example = "zenq-console --headless --plain --grep 'error|warning'" };
}

// Qt's own options, which QApplication takes out of the arguments when the window starts. They are
// recognised here first, so that they are no usage error and --help, --version and --headless work
// without a display. The X11 spellings are taken by Qt only on X11 and left alone elsewhere.
struct QtOption
{
    const char *name;
    const char *valueName; // null: a switch
    const char *meaning;   // null: not listed on its own in the help
    bool attachedValue;    // "-name=value" is taken as well
};
constexpr QtOption qtOptions[] = {
    { "style", "STYLE", "The widget style (Fusion, Windows).", true },
    { "stylesheet", "FILE", "A Qt style sheet for every window.", true },
    { "platform", "NAME[:OPTIONS]", "The window system: xcb, wayland, offscreen.", false },
    { "platformtheme", "THEME", "The platform theme (gtk3, xdgdesktopportal).", false },
    { "platformpluginpath", "DIR", "Where platform plugins are looked for.", false },
    { "plugin", "PLUGIN", "An input plugin to load (evdevkeyboard, ...).", false },
    { "qwindowgeometry", "WxH+X+Y", "The window's first size and place.", false },
    { "qwindowtitle", "TITLE", "The window's title.", false },
    { "qwindowicon", "FILE", "The window's icon.", false },
    { "reverse", nullptr, "Lay the window out right to left.", false },
    { "session", "ID", "The session a session manager restores.", false },
    { "widgetcount", nullptr, "Print how many widgets were left at the end.", false },
    { "testability", nullptr, "Load the testability plugin.", false },
    { "display", "DISPLAY", "X11: the display to use.", false },
    { "geometry", "WxH+X+Y", "X11: as -qwindowgeometry.", false },
    { "title", "TITLE", nullptr, false },
    { "icon", "FILE", nullptr, false },
    { "name", "NAME", nullptr, false },
    { "visual", "ID", nullptr, false },
    { "nograb", nullptr, nullptr, false },
    { "dograb", nullptr, nullptr, false },
    { "sync", nullptr, nullptr, false },
};

// The Qt option an argument names ("-style", "--style", "-style=Fusion"); `attached` tells the last form.
const QtOption *qtOptionNamed(const QString &argument, bool *attached)
{
    if (!argument.startsWith(QLatin1Char('-')))
        return nullptr;
    const QStringView word = QStringView(argument).mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
    for (const QtOption &option : qtOptions) {
        const QLatin1String name(option.name);
        *attached = option.attachedValue && word.startsWith(name) && word.mid(name.size()).startsWith(QLatin1Char('='));
        if (word == name || *attached)
            return &option;
    }
    return nullptr;
}

// The arguments without Qt's options and their values; nothing, with the reason, when a value is missing.
[[nodiscard]] std::optional<QStringList> withoutQtOptions(const QStringList &arguments, QString *error)
{
    QStringList rest;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("--")) {
            rest += arguments.mid(i);
            break;
        }
        bool attached = false;
        const QtOption *option = qtOptionNamed(argument, &attached);
        if (!option) {
            rest << argument;
            continue;
        }
        if (option->valueName && !attached && ++i >= arguments.size()) {
            const QLatin1String value(option->valueName);
            const bool vowel = QStringLiteral("AEIOU").contains(value.front());
            *error = QStringLiteral("%1 %2 must follow %3")
                         .arg(vowel ? QStringLiteral("an") : QStringLiteral("a"), value, argument);
            return std::nullopt;
        }
    }
    return rest;
}

QString qtOptionsHelp()
{
    QList<QPair<QString, QString>> rows;
    QStringList others;
    for (const QtOption &option : qtOptions) {
        const QString term = QLatin1Char('-') + QLatin1String(option.name)
            + (option.valueName ? QLatin1Char(' ') + QLatin1String(option.valueName) : QString());
        if (option.meaning)
            rows.append({ term, QLatin1String(option.meaning) });
        else
            others << QLatin1Char('-') + QLatin1String(option.name);
    }
    return QStringLiteral("Qt options:\n") + zenqcli::termList(rows)
        + zenqcli::wrapText(QStringLiteral("\nQt's standard options are taken as by every Qt program (qt6options(7)), "
                                           "also with two dashes; also %1 on X11. With --headless they are "
                                           "accepted and have no effect.")
                                .arg(others.join(QStringLiteral(", "))),
                            0)
        + QLatin1Char('\n');
}

// The guard could not even be looked at (a runtime directory someone else controls): an error of its own,
// on standard error and in a box, never the quiet end of a second start. SIGINT or SIGTERM end it at once
// with the same exit code, also before the box is up: the failure is told and there is nothing to save.
int reportGuardFailure(int argc, char **argv, const QString &reason)
{
    platform::exitOnTerminationSignals(1);
    const QString message = QStringLiteral("The console cannot start: %1.").arg(reason);
    std::fprintf(stderr, "zenq-console: %s\n", TerminalSafeText(message).toLocal8Bit().constData());
    std::fflush(stderr);
    ZenqConsoleApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zenq - Console"));
    QMessageBox::critical(nullptr, QApplication::applicationName(), message);
    return 1;
}

// A second window start: the running console comes forward. One of another installation is named in a box
// as well (the start may have come from a desktop menu, with no terminal to read), and the start fails: the
// installation it was made for gets no console.
int reportRunningConsole(int argc, char **argv, const ZenqGuardHolder &holder)
{
    bool otherInstallation = false;
    const QString message = RunningConsoleMessage(holder, true, &otherInstallation);
    const auto bringForward = [] {
        ZenqInterCommunicateWith_AllWindowsOfAWindowClass(QStringLiteral("ZenqConsoleShow"), ZenqWindowClass::Console,
                                                          {}, true, 0, QString());
    };
    const auto tell = [&message] {
        std::fprintf(stderr, "zenq-console: %s\n", message.toLocal8Bit().constData());
        std::fflush(stderr);
    };
    if (!otherInstallation) {
        QCoreApplication app(argc, argv);
        bringForward();
        tell();
        return 0;
    }
    platform::exitOnTerminationSignals(1);
    ZenqConsoleApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zenq - Console"));
    bringForward();
    tell();
    QString text = message;
    text[0] = text.at(0).toUpper();
    QMessageBox::warning(nullptr, QApplication::applicationName(), text);
    return 1;
}

int runHeadless(int argc, char **argv, const zenqcli::ParsedCommandLine &line)
{
    HeadlessOptions options;
    const QString colour = line.value(QStringLiteral("color"), QStringLiteral("auto"));
    if (line.isSet(QStringLiteral("plain")) && colour != QLatin1String("never") && line.isSet(QStringLiteral("color")))
        return zenqcli::reportUsageError(consoleInterface(),
                                         QStringLiteral("--plain and --color=%1 contradict each other").arg(colour));
    options.colour = line.isSet(QStringLiteral("plain")) || colour == QLatin1String("never") ? HeadlessColour::Never
        : colour == QLatin1String("always")                                                  ? HeadlessColour::Always
                                                                                             : HeadlessColour::Auto;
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
    const std::optional<QStringList> ours = withoutQtOptions(arguments, &usageError);
    if (!ours)
        return zenqcli::reportUsageError(consoleInterface(), usageError);
    const std::optional<zenqcli::ParsedCommandLine> line =
        zenqcli::parseCommandLine(consoleInterface(), *ours, true, &usageError);
    if (!line)
        return zenqcli::reportUsageError(consoleInterface(), usageError);
    if (line->helpRequested()) {
        std::fputs(zenqcli::helpText(consoleInterface(), true, qtOptionsHelp()).toLocal8Bit().constData(), stdout);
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
    for (const char *headlessOnly : { "color", "plain", "once", "show-memory", "grep", "syslog" })
        if (!headless && line->isSet(QLatin1String(headlessOnly)))
            return zenqcli::reportUsageError(consoleInterface(),
                                             QStringLiteral("--%1 needs --headless").arg(QLatin1String(headlessOnly)));
    if (headless)
        return runHeadless(argc, argv, *line);

    // One console at a time: a second start brings the running one forward and ends.
    QString guardError;
    ZenqGuardHolder holder;
    ZenqRunOnlyOnceHandle guard = JRunOnlyOnce(platform::currentExecutablePath(), &guardError, &holder);
    if (!guard && !guardError.isEmpty())
        return reportGuardFailure(argc, argv, guardError);
    if (!guard)
        return reportRunningConsole(argc, argv, holder);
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
            platform::exitOnTerminationSignals(1);
            const QString message = ZenqConsoleApplication::currentErrorText();
            std::fprintf(stderr, "zenq-console: the console window cannot be created: %s\n",
                         TerminalSafeText(message).toLocal8Bit().constData());
            std::fflush(stderr);
            JUserMessage(message, static_cast<int>(JMessageFlag::IconError));
            ZenqSetUserInterface(nullptr);
            return 1;
        }
        window->setAttribute(Qt::WA_DeleteOnClose); // the window is freed on close, which ends the loop
        // Also when it was hidden (its tray icon's "Quit"): no other window may keep the program running.
        QObject::connect(window, &QObject::destroyed, &app, &QCoreApplication::quit);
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
