// zenq tests: the service manager's test scripts from a shell, run by the same interpreter as "Run".
#include "Command.h"
#include "DocAndTestScope.h"

#include "console/TerminalText.h"
#include "servicemanager/ZenqTestRunner.h"

#include <optional>

namespace {

// The command's name, used in every usage error and failure this file reports.
constexpr const char *name = "tests";

// Finds the test's script, runs it and prints each answered call as it comes. It returns 0 only
// when the run reached the script's end without an exception.
int runTest(const QSqlDatabase &database, const QString &service, const QString &test)
{
    const std::optional<QString> script = ZenqFindTestScript(database, service, test);
    // No script of that name for the service is a failure, not wrong usage.
    if (!script)
        return zenqtool::failure(name, QStringLiteral("%1 has no test named \"%2\"").arg(service, test));
    ZenqTestRunner runner;
    int calls = 0;
    // The runner calls this once per answered call. It counts calls for the closing summary and
    // flushes after each call, so output shows while the script runs.
    runner.callAnswered = [&calls](const ZenqTestCall &call) {
        ++calls;
        // The service's name comes from the script and its answer from the service: both are shown with
        // control characters in caret notation, the answer's line breaks kept.
        const QString answer = TerminalSafeLines(call.answer);
        zenqtool::out() << "Line " << call.lineNumber << ": " << TerminalSafeText(call.serviceName) << " answered, "
                        << ZenqElapsedTimeText(call.elapsedMs) << '\n'
                        << answer;
        // This keeps exactly one line break after each answer: "OK" gets one added, while "OK\n"
        // stays as it is.
        if (!answer.endsWith(QLatin1Char('\n')))
            zenqtool::out() << '\n';
        zenqtool::out().flush();
    };
    try {
        runner.RunTestScript(service, *script, database);
    } catch (const std::exception &error) {
        // Answers already printed are flushed before the error goes out, so they come before it.
        zenqtool::out().flush();
        return zenqtool::failure(name, QString::fromUtf8(error.what()));
    }
    zenqtool::out() << "Test \"" << TerminalSafeText(test) << "\" of " << TerminalSafeText(service)
                    << " ran to its end: "
                    << (calls == 1 ? QStringLiteral("1 call") : QStringLiteral("%1 calls").arg(calls)) << ".\n";
    return 0;
}

int testsCommand(const zenqtool::CommandLine &line)
{
    const QStringList &arguments = line.positional();
    const QString verb = arguments.value(0);
    // list needs exactly two words and run exactly three.
    const bool list = verb == QLatin1String("list") && arguments.size() == 2;
    const bool run = verb == QLatin1String("run") && arguments.size() == 3;
    // at(1) is evaluated only when list or run holds, so both need at least two words and the
    // index exists. An empty SERVICE is refused here too.
    if ((!list && !run) || arguments.at(1).isEmpty())
        return zenqtool::usageError(
            name, QStringLiteral("expected: zenq tests list SERVICE, or zenq tests run SERVICE TEST"));
    // A nonzero result is the exit code for a missing service and is returned unchanged.
    if (const int failed = zenqtool::checkServiceExists(name, arguments.at(1)))
        return failed;
    // The database stays open for the lifetime of this scope, which covers both listing and
    // running.
    zenqtool::DocAndTestScope docAndTest(name);
    if (!docAndTest.isOpen())
        return zenqtool::failure(name, docAndTest.error());
    if (run)
        return runTest(docAndTest.database(), arguments.at(1), arguments.at(2));
    for (const QString &test : ZenqTestNames(docAndTest.database(), arguments.at(1)))
        zenqtool::out() << TerminalSafeText(test) << '\n';
    return 0;
}

} // namespace

ZENQ_COMMAND(testsCommand,
             { .name = "tests",
               .synopsis = "list SERVICE | run SERVICE TEST",
               .summary = "List a service's test scripts, or run one.",
               .description =
                   "A service's test scripts in the documentation-and-test database: list their names, or run one as "
                   "the service manager's \"Run\" does. Each call's answer is printed with its elapsed time; an error "
                   "ends the run at its line, is printed on standard error and exits with 1. A SERVICE the "
                   "installation does not have is an error.",
               .example = "zenq tests run Orders 'List open orders'" });
