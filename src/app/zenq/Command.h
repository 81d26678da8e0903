#pragma once
// The `zenq` tool's commands. Each command file declares its interface (options, arguments, help) and
// registers itself with ZENQ_COMMAND; main parses the command line against that interface and runs the
// command with the result. A command returns the process exit code: 0 success, 1 failure, 2 bad arguments.
#include "app/CommandLine.h"
#include "framework/ZenqTypes.h"

#include <QStringList>
#include <QTextStream>

namespace zenqtool {

using CommandLine = zenqcli::ParsedCommandLine;
using CommandFunction = int (*)(const CommandLine &line);
using HelpFunction = QString (*)();
struct Command
{
    zenqcli::Interface interface;
    CommandFunction run = nullptr;
    // Runs whatever ZENQ_ROOT names (the command that makes an installation).
    bool anyRoot = false;
    // Help text of the command's own beside the options, already wrapped.
    HelpFunction extraHelp = nullptr;
};

int registerCommand(CommandFunction run, zenqcli::Interface interface, bool anyRoot = false,
                    HelpFunction extraHelp = nullptr);
QString commandHelp(const Command &command);
const Command *findCommand(const QString &name);
// Sorted by name; hidden commands too.
QList<Command> allCommands();

QTextStream &out();
QTextStream &err();
// Prints "zenq NAME: message" and "Try 'zenq NAME --help'." to standard error and returns 2 (bad arguments).
int usageError(const char *command, const QString &message);
// Prints "zenq NAME: message" to standard error and returns 1 (failure).
int failure(const char *command, const QString &message);
// The options several commands share.
zenqcli::Option locationOption();
zenqcli::Option encodingOption();
// Where the commands that write hand-over files put lines (--location, else where framework programs
// trace) and in which encoding a new file starts (--encoding, else the framework's trace format).
struct HandOverTarget
{
    TraceLocation location = 0;
    int encoding = 0;
};
// The target the command line asks for; false with *error for an encoding that is not a hand-over encoding.
bool readHandOverTarget(const CommandLine &line, HandOverTarget &target, QString *error);
// The applications of the installation (the services and folders of the service manager's tree).
QStringList installedApplications();
// Tells a running console that its settings changed in the settings file and waits until it has taken
// them (up to the bus time-out); a console that did not answer is named on standard error, since it takes
// the values only at its next start.
void tellRunningConsole(const char *command);
// Fails (1) with a clear message unless `service` is an application of the installation; 0 otherwise.
int checkServiceExists(const char *command, const QString &service);

} // namespace zenqtool

#define ZENQ_COMMAND(function, ...)                                                                                    \
    static const int zenqCommand_##function = zenqtool::registerCommand(function, __VA_ARGS__)
