// zenq __complete: the candidates for the word under the cursor, for the bash completion script, which
// then stays a few lines. Not for people: it is left out of the help.
#include "Command.h"

#include "framework/ZenqPaths.h"

namespace {

constexpr const char *name = "__complete";

// The alternatives of a synopsis as word lists: "list SERVICE | run SERVICE TEST" gives
// {list, SERVICE}, {run, SERVICE, TEST}; "a|b X" gives {a, X}, {b, X}.
QList<QStringList> alternatives(const QString &synopsis)
{
    QList<QStringList> result;
    for (const QString &alternative : synopsis.split(QStringLiteral(" | "), Qt::SkipEmptyParts)) {
        const QStringList words = alternative.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.isEmpty())
            continue;
        for (const QString &first : words.first().split(QLatin1Char('|')))
            result.append(QStringList { first } + words.mid(1));
    }
    return result;
}

bool isVerb(const QString &word)
{
    return !word.isEmpty() && word.at(0).isLower();
}

// Names of the installation's applications stand where a synopsis says SERVICE, or NAME and the like
// for the tree's commands.
bool namesAnApplication(const zenqcli::Interface &interface, const QString &placeholder)
{
    if (placeholder == QLatin1String("SERVICE"))
        return true;
    return interface.name == QLatin1String("apps")
        && QStringList { "PARENT", "OLD", "NAME", "NEWPARENT" }.contains(placeholder);
}

QStringList installedNames()
{
    // Completion must not touch a ZENQ_ROOT that is no installation, and has no place for the reason.
    if (!ZenqCheckInstallationRoot(nullptr))
        return {};
    return zenqtool::installedApplications();
}

QStringList candidates(const QStringList &words, int current)
{
    const QString word = words.value(current);
    if (current <= 1) {
        if (word.startsWith(QLatin1Char('-')))
            return { QStringLiteral("--help"), QStringLiteral("--version") };
        QStringList commands;
        for (const zenqtool::Command &command : zenqtool::allCommands())
            if (!command.interface.hidden)
                commands << command.interface.name;
        return commands;
    }
    const zenqtool::Command *command = zenqtool::findCommand(words.at(1));
    if (!command || command->interface.hidden)
        return {};
    const zenqcli::Interface &interface = command->interface;
    const auto optionOf = [&interface](const QString &text) -> const zenqcli::Option * {
        for (const zenqcli::Option &option : interface.options)
            if (text == QStringLiteral("--") + option.name
                || (!option.shortName.isEmpty() && text == QStringLiteral("-") + option.shortName))
                return &option;
        return nullptr;
    };
    if (const zenqcli::Option *option = optionOf(words.at(current - 1)); option && !option->valueName.isEmpty())
        return option->choices;
    if (word.startsWith(QLatin1Char('-'))) {
        QStringList options;
        for (const zenqcli::Option &option : interface.options)
            if (!option.hidden)
                options << QStringLiteral("--") + option.name;
        return options << QStringLiteral("--help");
    }
    QStringList positional;
    bool optionsEnded = false;
    for (int i = 2; i < current; ++i) {
        const QString &before = words.at(i);
        if (!optionsEnded && before == QLatin1String("--"))
            optionsEnded = true;
        else if (!optionsEnded && before.startsWith(QLatin1Char('-')) && before.size() > 1) {
            const zenqcli::Option *option = optionOf(before);
            if (option && !option->valueName.isEmpty())
                ++i;
        } else
            positional << before;
    }
    QStringList found;
    for (const QStringList &alternative : alternatives(interface.synopsis)) {
        bool fits = alternative.size() > positional.size();
        for (qsizetype i = 0; fits && i < positional.size(); ++i)
            fits = !isVerb(alternative.at(i)) || alternative.at(i) == positional.at(i);
        if (!fits)
            continue;
        const QString &expected = alternative.at(positional.size());
        if (isVerb(expected))
            found << expected;
        else if (namesAnApplication(interface, expected))
            found << installedNames();
    }
    found.removeDuplicates();
    return found;
}

int completeCommand(const zenqtool::CommandLine &line)
{
    const QStringList &arguments = line.positional();
    bool ok = false;
    const int current = arguments.value(0).toInt(&ok);
    const QStringList words = arguments.mid(1);
    if (!ok || current < 0 || current > words.size())
        return zenqtool::usageError(name, QStringLiteral("expected: CURRENT WORD..."));
    const QString word = words.value(current);
    for (const QString &candidate : candidates(words, current))
        if (candidate.startsWith(word))
            zenqtool::out() << candidate << '\n';
    return 0;
}

} // namespace

ZENQ_COMMAND(completeCommand,
             { .name = "__complete",
               .synopsis = "CURRENT WORD...",
               .summary = "The completion candidates for word CURRENT of the command line WORD...",
               .hidden = true },
             true);
