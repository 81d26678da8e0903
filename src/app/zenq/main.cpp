// zenq: the framework side from a shell.
#include "Command.h"

#include "console/TerminalText.h"
#include "framework/ZenqFrameworkComponentsStarter.h"
#include "framework/ZenqInstallationChange.h"
#include "framework/ZenqPaths.h"

#include <QCoreApplication>

#include <exception>

using namespace zenqtool;

namespace {

// The whole tool's interface, used to parse and report errors when no command has been chosen yet.
zenqcli::Interface toolInterface()
{
    return { .program = "zenq",
             .synopsis = "COMMAND [ARGUMENTS]",
             .description = "The framework side of a Zenq installation from a shell: its trace, its services and "
                            "their samples and tests, the console's settings and configuration sets.",
             .example = "zenq trace --location 0 \"Order 42 stored\"" };
}

// The framework's words as a user meets them in the help of the commands.
QString glossary()
{
    // Each pair is a term and its explanation, shown in the tool's help after the command list.
    const QList<QPair<QString, QString>> terms {
        { "installation",
          "The directory a Zenq framework lives in: ZENQ_ROOT, else the demo in "
          "~/.local/share/Vantrel/ZenqDemo (make one with 'zenq demo install DIR')." },
        { "application",
          "A program of the installation, or a folder grouping programs; together they form "
          "the service manager's tree." },
        { "service", "An application that answers requests; tests and samples belong to one." },
        { "sample", "A stored request and answer of a service, kept in the documentation-and-test database." },
        { "test", "A script of calls to a service, run as the service manager's \"Run\" does." },
        { "trace", "The lines framework programs write about their work; the console shows them." },
        { "hand-over file",
          "The file a framework program appends its trace lines to; the console takes them "
          "from there." },
        { "location",
          "Which trace files a line goes to: 1 the framework's, 0 the applications', -1 those on "
          "the system drive." },
        { "configuration set", "A saved copy of the installation's definition and configuration files." },
    };
    return QStringLiteral("Words used here:\n") + zenqcli::termList(terms, 18);
}

// Commands marked hidden are left out of the list but can still be found and run by name.
QString toolHelp()
{
    QList<QPair<QString, QString>> rows;
    for (const Command &command : allCommands())
        if (!command.interface.hidden)
            rows.append({ command.interface.name, command.interface.summary });
    const QString extra = QStringLiteral("Commands:\n") + zenqcli::termList(rows) + QLatin1Char('\n') + glossary()
        + QStringLiteral("\nRun 'zenq COMMAND --help' for the options of a command.\n"
                         "Exit status: 0 done, 1 failed, 2 wrong usage.\n");
    return zenqcli::helpText(toolInterface(), true, extra);
}

// Flushes and returns 0, so that help and version output exit with success.
int print(const QString &text)
{
    out() << text;
    out().flush();
    return 0;
}

// Options before the command: --help, --version; "zenq --help COMMAND" asks for the command's help.
int runToolOptions(const QStringList &arguments)
{
    QString error;
    const auto line = zenqcli::parseCommandLine(toolInterface(), arguments, true, &error);
    if (!line)
        return zenqcli::reportUsageError(toolInterface(), error);
    // zenq --help COMMAND shows that command's help; with an unknown or missing command it falls
    // back to the tool's help.
    if (line->helpRequested()) {
        const Command *command = findCommand(line->positional().value(0));
        return print(command ? commandHelp(*command) : toolHelp());
    }
    if (line->versionRequested())
        return print(QStringLiteral("zenq %1\n").arg(QStringLiteral(ZENQ_VERSION)));
    // Any other leading option is wrong usage, because options other than help and version belong
    // after a command name.
    return zenqcli::reportUsageError(toolInterface(), QStringLiteral("options come after the command"));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zenq"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZENQ_VERSION));
    ZenqFrameworkBinding binding; // binds this module to the framework for the whole run

    // mid(1) drops the program's own name.
    QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.isEmpty()) {
        out() << toolHelp();
        // Without a command, the help is printed but the exit status is 2, the "wrong usage"
        // status.
        return 2;
    }
    // "zenq help COMMAND" behaves like "zenq --help COMMAND"; an unknown name gives the tool's
    // help without an error.
    if (arguments.first() == QLatin1String("help")) {
        const Command *command = findCommand(arguments.value(1));
        return print(command ? commandHelp(*command) : toolHelp());
    }
    // Leading options are handled apart from commands.
    if (arguments.first().startsWith(QLatin1Char('-')))
        return runToolOptions(arguments);
    const Command *command = findCommand(arguments.first());
    if (!command)
        return zenqcli::reportUsageError(toolInterface(),
                                         QStringLiteral("unknown command '%1'").arg(arguments.first()));
    const zenqcli::Interface &interface = command->interface;
    QString error;
    // Everything after the command name is parsed against that command's own options.
    const auto line = zenqcli::parseCommandLine(interface, arguments.mid(1), false, &error);
    if (!line)
        return zenqcli::reportUsageError(interface, error);
    // A command's help is printed before the installation is checked, so help works without a
    // valid installation.
    if (line->helpRequested())
        return print(commandHelp(*command));
    // Nothing may be created under a ZENQ_ROOT that names no installation; only a new one is made there.
    if (!command->anyRoot && !ZenqCheckInstallationRoot(&error))
        return zenqcli::reportFailure(interface, error);
    // A change of the installation that an interrupted program left half-made is completed or undone
    // before any command looks at the installation.
    if (const QString finished = ZenqFinishInterruptedChange(); !finished.isEmpty()) {
        // The report of the finished or undone change goes to standard error, and the command
        // still runs afterwards.
        err() << "zenq: " << TerminalSafeLines(finished) << "\n";
        err().flush();
    }
    try {
        // An exception from the command becomes a failure report under the command's interface.
        // Standard output is flushed first so that its lines come before the error.
        const int exitCode = command->run(*line);
        out().flush();
        return exitCode;
    } catch (const std::exception &raised) {
        out().flush();
        return zenqcli::reportFailure(interface, QString::fromUtf8(raised.what()));
    }
}
