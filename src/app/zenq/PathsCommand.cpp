// zenq paths: the installation's directories and the console's file names.
#include "Command.h"

#include "framework/ZenqPaths.h"
#include "platform/RuntimeDirectory.h"

namespace {

// A POSIX shell gives back exactly the text between single quotes; a quote itself is closed, escaped and reopened.
QString shellQuoted(QString value)
{
    // For example, it's becomes 'it'\''s'. The value is taken by value, so replace() works on this
    // call's own copy.
    return QLatin1Char('\'') + value.replace(QLatin1Char('\''), QLatin1String("'\\''")) + QLatin1Char('\'');
}

// ZENQ_NAME for the shell: a name such as HANDOVER_-1 is no shell variable, so its minus becomes M.
QString shellName(const char *name)
{
    // Every minus becomes M. For example, HANDOVER_-1 becomes ZENQ_HANDOVER_M1 and TRACEFILE_-1
    // becomes ZENQ_TRACEFILE_M1.
    return QStringLiteral("ZENQ_") + QString::fromLatin1(name).replace(QLatin1Char('-'), QLatin1Char('M'));
}

// The order of these rows is the order of the output. The first string of each row is the NAME a
// user may ask for. Each value is computed when this is called.
QList<QPair<const char *, QString>> pathRows()
{
    return {
        { "ROOT", ZenqGetRootDir() },
        { "APPLICATIONS_BIN", ZenqGetApplicationsBinDir() },
        { "SOURCE", ZenqGetApplicationsSourceDir() },
        { "SXT", ZenqGetApplicationsSXTDir() },
        { "PROJECTGROUPS", ZenqGetApplicationsProjectGroupsDir() },
        { "DOCANDTEST", ZenqGetApplicationsDocAndTestDir() },
        { "EXTERNAL_BIN", ZenqGetApplicationsExternalBinDir() },
        { "WWW_DATA", ZenqGetApplicationsWWW_DataDir() },
        { "CSS", ZenqGetApplicationsCSSDir() },
        { "JAVASCRIPT", ZenqGetApplicationsJavaScriptDir() },
        { "FRAMEWORK_BIN", ZenqGetFrameworkBinDir() },
        { "CONFIGS", ZenqGetFrameworkConfigsDir() },
        { "TEMPLATES", ZenqGetFrameworkTemplatesDir() },
        { "TRACEDIR_1", ZenqGetTraceDir(true) },
        { "TRACEDIR_0", ZenqGetTraceDir(false) },
        { "SYSTEM_DRIVE", ZenqGetSystemDriveDir() },
        { "HANDOVER_1", ZenqHandOverFileName(1) },
        { "HANDOVER_0", ZenqHandOverFileName(0) },
        { "HANDOVER_-1", ZenqHandOverFileName(-1) },
        { "TRACEFILE_1", ZenqConsoleTraceFileName(1) },
        { "TRACEFILE_0", ZenqConsoleTraceFileName(0) },
        { "TRACEFILE_-1", ZenqConsoleTraceFileName(-1) },
        { "PREVIOUS_TRACEFILE_1", ZenqPreviousConsoleTraceFileName(1) },
        { "PREVIOUS_TRACEFILE_0", ZenqPreviousConsoleTraceFileName(0) },
        { "PREVIOUS_TRACEFILE_-1", ZenqPreviousConsoleTraceFileName(-1) },
        { "WORKINGCOPY_1", ZenqTraceWorkingCopyName(1) },
        { "WORKINGCOPY_0", ZenqTraceWorkingCopyName(0) },
        { "WORKINGCOPY_-1", ZenqTraceWorkingCopyName(-1) },
        { "RUNTIME", platform::runtimeDirectory() },
    };
}

// There are three forms. With no NAME, every row is printed as NAME=value. With one NAME, only its
// value is printed. With --shell, each printed row becomes a quoted ZENQ_ assignment, with or
// without a NAME.
int pathsCommand(const zenqtool::CommandLine &line)
{
    const QStringList &arguments = line.positional();
    const bool shell = line.isSet(QStringLiteral("shell"));
    if (arguments.size() > 1)
        return zenqtool::usageError("paths", QStringLiteral("takes at most one NAME"));
    const QList<QPair<const char *, QString>> rows = pathRows();
    for (const auto &[name, value] : rows) {
        // The NAME must equal a row's name exactly, case included. The first matching row is
        // printed and the command returns 0 at once.
        if (!arguments.isEmpty() && arguments.first() != QLatin1String(name))
            continue;
        if (shell)
            zenqtool::out() << shellName(name) << '=' << shellQuoted(value) << '\n';
        else if (!arguments.isEmpty())
            zenqtool::out() << value << '\n';
        else
            zenqtool::out() << name << '=' << value << '\n';
        if (!arguments.isEmpty())
            return 0;
    }
    // This is reached with a NAME only when no row matched. For example, "handover_1" in lower
    // case ends here as a usage error.
    if (!arguments.isEmpty())
        return zenqtool::usageError("paths",
                                    QStringLiteral("no path named '%1' (see 'zenq paths')").arg(arguments.first()));
    zenqtool::out().flush();
    return 0;
}

} // namespace

ZENQ_COMMAND(
    pathsCommand,
    { .name = "paths",
      .synopsis = "[NAME]",
      .summary = "Print the installation's directories and the console's file names.",
      .description = "Print the installation's directories and the console's file names as NAME=value lines, or the "
                     "value of one NAME alone. With --shell, as ZENQ_NAME='value' assignments that a POSIX shell can "
                     "eval (a minus in a NAME becomes M: ZENQ_HANDOVER_M1).",
      .options = { { .name = "shell", .shortName = "s", .meaning = "Print quoted shell assignments." } },
      .example = "eval \"$(zenq paths --shell)\"; tail -f \"$ZENQ_TRACEFILE_0\"" });
