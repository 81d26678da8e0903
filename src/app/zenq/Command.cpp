/*
 * Keeps the zenq tool's commands in a registry keyed by name, which each ZENQ_COMMAND fills
 * through registerCommand during static initialisation and which findCommand and allCommands read
 * afterwards. Commands write through the shared out() and err() streams. usageError and failure
 * flush both streams before reporting, so earlier output appears before the message. The remaining
 * helpers serve several commands: reading the hand-over target from options, listing installed
 * applications, notifying a running console, and checking that a service exists.
 */
#include "Command.h"

#include "console/ConsoleSettings.h"
#include "console/TerminalText.h"
#include "framework/ZenqApplications.h"
#include "framework/ZenqMessages.h"
#include "framework/ZenqPaths.h"
#include "framework/ZenqTextEncoding.h"
#include "framework/ZenqTrace.h"
#include "framework/ZenqWindowClasses.h"

#include <map>
#include <string>

namespace zenqtool {

namespace {
// The map is a function-local static so that it exists before any other file's ZENQ_COMMAND
// initialiser calls registerCommand, whatever order those files are initialised in.
std::map<std::string, Command> &registry()
{
    static std::map<std::string, Command> commands;
    return commands;
}

// Usage errors and failures of a command name the command; the registry may not hold it (yet).
zenqcli::Interface callerOf(const char *command)
{
    // Only the program and command names are filled in, which is all that error reports need.
    zenqcli::Interface interface;
    interface.program = QStringLiteral("zenq");
    interface.name = QString::fromLatin1(command);
    return interface;
}
} // namespace

int registerCommand(CommandFunction run, zenqcli::Interface interface, bool anyRoot, HelpFunction extraHelp)
{
    // Every registered command carries "zenq" as its program, whatever the caller set.
    interface.program = QStringLiteral("zenq");
    const std::string name = interface.name.toStdString();
    // A second command with the same name replaces the first. The return value only gives the
    // static int in ZENQ_COMMAND something to hold.
    registry()[name] = Command { std::move(interface), run, anyRoot, extraHelp };
    return 0;
}

QString commandHelp(const Command &command)
{
    // A command without extraHelp contributes an empty string.
    return zenqcli::helpText(command.interface, false, command.extraHelp ? command.extraHelp() : QString());
}

const Command *findCommand(const QString &name)
{
    const auto found = registry().find(name.toStdString());
    // The pointer stays valid because map nodes do not move and nothing here erases entries.
    return found == registry().end() ? nullptr : &found->second;
}

QList<Command> allCommands()
{
    QList<Command> commands;
    // std::map iterates in byte order of the std::string keys, which gives the sorted order the
    // header promises.
    for (const auto &[name, command] : registry())
        commands << command;
    return commands;
}

QTextStream &out()
{
    // One stream per process, so every command's output shares one buffer.
    static QTextStream stream(stdout);
    return stream;
}

QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

int usageError(const char *command, const QString &message)
{
    // Flushing first puts whatever the command already wrote ahead of the error message.
    out().flush();
    err().flush();
    return zenqcli::reportUsageError(callerOf(command), message);
}

int failure(const char *command, const QString &message)
{
    // Same flushing as usageError, but the report is a failure.
    out().flush();
    err().flush();
    return zenqcli::reportFailure(callerOf(command), message);
}

zenqcli::Option locationOption()
{
    return { .name = "location",
             .shortName = "l",
             .valueName = "LOCATION",
             .meaning = "The trace location: 1 the framework's trace files, 0 the applications', -1 those on "
                        "the system drive.",
             .defaultText = "the location framework programs use",
             .choices = { "1", "0", "-1" } };
}

zenqcli::Option encodingOption()
{
    return { .name = "encoding",
             .shortName = "e",
             .valueName = "ENCODING",
             .meaning = "The encoding of a new hand-over file: utf16, utf8 or ansi (an existing file keeps its "
                        "own).",
             .defaultText = "the framework's trace format",
             .choices = { "utf16", "utf8", "ansi" } };
}

bool readHandOverTarget(const CommandLine &line, HandOverTarget &target, QString *error)
{
    // The default location applies unless --location is given. Its value is converted here without
    // a further check, while the option offers 1, 0 and -1 as choices.
    target.location = ZenqDefaultTraceLocation();
    if (line.isSet(QStringLiteral("location")))
        target.location = line.value(QStringLiteral("location")).toInt();
    // The default encoding is set even when only --location was given.
    target.encoding = ZenqHandOverEncoding();
    if (!line.isSet(QStringLiteral("encoding")))
        return true;
    const QString name = line.value(QStringLiteral("encoding"));
    // These are the three names that encodingOption lists as choices.
    if (name == QLatin1String("utf16"))
        target.encoding = ZenqEncodingUtf16LE;
    else if (name == QLatin1String("utf8"))
        target.encoding = ZenqEncodingUtf8;
    else if (name == QLatin1String("ansi"))
        target.encoding = ZenqEncodingAnsi;
    else {
        // A null error pointer is allowed; the caller then receives only false.
        if (error)
            *error = QStringLiteral("bad value for --encoding: '%1'").arg(name);
        return false;
    }
    return true;
}

QStringList installedApplications()
{
    QStringList names;
    ZenqGetAllZenq(names, ZenqGetApplicationsBinDir());
    return names;
}

void tellRunningConsole(const char *command)
{
    // Sent, not posted: once the command returns, a running console shows the new values.
    ZenqDeliveryReport report;
    ZenqInterCommunicateWith_AllWindowsOfAWindowClass(ZenqConsoleSettingsChangedMessage, ZenqWindowClass::Console, {},
                                                      false, 0, QString(), &report);
    QString problem = report.error;
    // A console that was found but did not answer is a problem. No console at all counts as
    // success and prints nothing.
    if (problem.isEmpty() && report.reached < report.windows)
        problem = QStringLiteral("the running console did not answer");
    if (problem.isEmpty())
        return;
    out().flush();
    // The settings are already stored, so this is only a note on standard error and does not
    // change the exit code.
    err() << "zenq " << command << ": stored, but " << TerminalSafeText(problem)
          << "; it takes the new values at its next start\n";
    err().flush();
}

int checkServiceExists(const char *command, const QString &service)
{
    // The match is exact and case-sensitive against the names found in the applications' bin
    // directory.
    if (installedApplications().contains(service))
        return 0;
    return failure(
        command,
        QStringLiteral("there is no service named '%1' in %2 (see 'zenq apps tree')").arg(service, ZenqGetRootDir()));
}

} // namespace zenqtool
