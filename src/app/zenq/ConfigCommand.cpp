// zenq config: the configuration-set commands of the console for scripts.
#include "Command.h"

#include "console/TerminalText.h"
#include "framework/ZenqMessages.h"
#include "framework/ZenqRegistry.h"
#include "framework/ZenqUserInterface.h"
#include "framework/ZenqWindowClasses.h"
#include "intercom/ZenqInterCommunication.h"
#include "tools/ZenqConfigurationSets.h"

namespace {

constexpr const char *name = "config";
// The name of the console's setting that holds the configuration set in use, read and written
// under ZenqConsoleRegistryKey.
const QString inUseValue = QStringLiteral("TraceConfigurationActual");

// Answers the commands' questions from the command line and prints their messages.
class CommandLineAnswers final : public ZenqUserInterface
{
public:
    CommandLineAnswers(QString answer, bool overwrite) : m_answer(std::move(answer)), m_overwrite(overwrite) {}
    // The low four bits of the flags choose the buttons. A yes/no question is answered yes only
    // with --overwrite. Any other message is taken as an error report and sets failed.
    JMessageResult message(const QString &text, int flags) override
    {
        const int buttons = flags & 0xF;
        const bool question =
            buttons == static_cast<int>(JMessageFlag::YesNo) || buttons == static_cast<int>(JMessageFlag::YesNoCancel);
        zenqtool::err() << TerminalSafeLines(text)
                        << (question ? (m_overwrite ? " yes (--overwrite)" : " no (use --overwrite)") : "") << "\n";
        zenqtool::err().flush();
        if (!question) {
            failed = true;
            return JMessageResult::Ok;
        }
        return m_overwrite ? JMessageResult::Yes : JMessageResult::No;
    }
    // Supplies the NAME argument as typed. For list and save that argument is empty, and false
    // then reads as a cancelled input.
    bool inputQuery(const QString &, const QString &, QString &value) override
    {
        value = m_answer;
        return !m_answer.isEmpty();
    }
    // Earlier values are ignored; the answer is always the command-line name.
    bool inputQueryWithPreviousValues(const QString &title, const QString &prompt, QString &value,
                                      const QStringList &) override
    {
        return inputQuery(title, prompt, value);
    }
    // Read after the operation to force exit code 1 even when the operation itself reported
    // success.
    bool failed = false;

private:
    QString m_answer;
    bool m_overwrite;
};

int configCommand(const zenqtool::CommandLine &line)
{
    const QString verb = line.positional().value(0);
    const bool overwrite = line.isSet(QStringLiteral("overwrite"));
    const QStringList rest = line.positional().mid(1);
    // save-as and open take exactly one name, while list and save take none. Anything else is a
    // usage error (2).
    const bool needsName = verb == QLatin1String("save-as") || verb == QLatin1String("open");
    if ((verb != QLatin1String("list") && verb != QLatin1String("save") && !needsName)
        || rest.size() != (needsName ? 1 : 0))
        return zenqtool::usageError(name, QStringLiteral("expected list, save, save-as NAME or open NAME"));
    // An unusable name fails (1) before the user interface is replaced or any set is touched.
    if (needsName && !ZenqConfigurationSets::nameProblem(rest.first()).isEmpty())
        return zenqtool::failure(name, ZenqConfigurationSets::nameProblem(rest.first()));

    // A raw pointer is kept because ownership passes to ZenqSetUserInterface. The pointer is still
    // valid where failed is read, before the previous interface is restored.
    auto answers = std::make_unique<CommandLineAnswers>(rest.value(0), overwrite);
    CommandLineAnswers *ui = answers.get();
    // No return follows until the previous interface is restored below, so every verb runs with
    // these answers and then gives them back.
    auto previous = ZenqSetUserInterface(std::move(answers));
    ZenqConfigurationSets::Host host;
    // Full notifications go to every application.
    host.fullNotify = [](const QString &message) { BroadcastToAllApplications(message, {}); };
    // A running console holds back its own automatic broadcasts while the set is copied in.
    host.setCompiling = [](bool compiling) {
        ZenqInterCommunicateWith_AllWindowsOfAWindowClass(
            QStringLiteral("WM_ZenqIsCompiling"), ZenqWindowClass::Console, {}, true, compiling ? 1 : 0, QString());
    };
    ZenqConfigurationSets sets(QString(), host);
    // The set in use is loaded before any verb runs, so that list can mark it and save knows which
    // set to write.
    sets.SetConfiguration(JGetRegistryString(ZenqConsoleRegistryKey, inUseValue));
    int exitCode = 0;
    if (verb == QLatin1String("list")) {
        for (const QString &set : ZenqConfigurationSets::storedSets())
            zenqtool::out() << TerminalSafeText(set) << (set == sets.configurationInUse() ? "  (in use)" : "") << '\n';
    } else if (verb == QLatin1String("save")) {
        // save needs a set in use; without one the user is pointed to save-as.
        if (sets.configurationInUse().isEmpty())
            exitCode = zenqtool::failure(name, QStringLiteral("no configuration is in use; use save-as NAME"));
        else if (!sets.SaveConfiguration())
            exitCode = 1;
    } else if (verb == QLatin1String("open") && !ZenqConfigurationSets::storedSets().contains(rest.first())) {
        exitCode = zenqtool::failure(name, QStringLiteral("there is no configuration named '%1'").arg(rest.first()));
    } else {
        // Only after a successful open or save-as is the new set in use stored, and then the
        // running console is told.
        const bool done = verb == QLatin1String("open") ? sets.OpenConfiguration() : sets.SaveConfigurationAs();
        QString error;
        if (!done)
            exitCode = 1;
        else if (!JSetRegistryString(ZenqConsoleRegistryKey, inUseValue, sets.configurationInUse(), &error))
            exitCode = zenqtool::failure(name, error);
        else
            zenqtool::tellRunningConsole(name); // its caption names the set in use
    }
    // Checked last so that an error message from any step overrides an exit code of 0.
    if (ui->failed)
        exitCode = 1;
    // The earlier user interface comes back before returning.
    ZenqSetUserInterface(std::move(previous));
    return exitCode;
}

} // namespace

// Registered with the four verbs as alternatives in the synopsis, the form shell completion reads.
ZENQ_COMMAND(
    configCommand,
    { .name = "config",
      .synopsis = "list | save | save-as NAME | open NAME",
      .summary = "List, save or open the console's configuration sets.",
      .description = "The console's configuration sets: list the stored sets, save the set in use, save the "
                     "installation's definition and configuration files as a set, or open a set (copied over the live "
                     "files, then every framework program is told). The set in use is the console's setting "
                     "TraceConfigurationActual; a running console shows it at once.",
      .options = { { .name = "overwrite", .meaning = "Let save-as replace a stored set of the same name." } },
      .example = "zenq config save-as Nightly --overwrite" });
