// zenq settings: the console's settings from a shell.
#include "Command.h"

#include "console/ConsoleSettings.h"
#include "console/TerminalText.h"
#include "framework/ZenqRegistry.h"

#include <optional>

namespace {

// The command's name, passed to every usage error and failure so that messages name "settings",
// and to tellRunningConsole after a successful set.
constexpr const char *name = "settings";

int settingsCommand(const zenqtool::CommandLine &line)
{
    // Positional words are the verb, then NAME, then VALUE. Each verb below needs an exact word
    // count, and any other combination ends in the usage error at the bottom.
    const QStringList &arguments = line.positional();
    if (arguments.isEmpty())
        return zenqtool::usageError(name, QStringLiteral("expected get, set or list"));
    const QString &verb = arguments.first();
    // This is checked before the verb's word count, so "get NAME --force" is refused as wrong
    // usage instead of the option being silently ignored.
    if (line.isSet(QStringLiteral("force")) && verb != QLatin1String("set"))
        return zenqtool::usageError(name, QStringLiteral("--force is for set only"));
    // The settings the console reads, with their default text. defaultOf searches this list name
    // by name and gives nullopt for a name not in it.
    const QList<ConsoleSettings::StoredValue> known = ConsoleSettings::storedValues();
    const auto defaultOf = [&known](const QString &value) -> std::optional<QString> {
        for (const ConsoleSettings::StoredValue &setting : known)
            if (setting.name == value)
                return setting.defaultText;
        return std::nullopt;
    };
    // list takes no further word; "list NAME" falls through to the final usage error.
    if (verb == QLatin1String("list") && arguments.size() == 1) {
        // The known settings first, then whatever else the key holds (window placements, grid layouts).
        QStringList names;
        for (const ConsoleSettings::StoredValue &setting : known)
            names << setting.name;
        // Stored names already in the known list are skipped, so each name prints once: known
        // settings in storedValues order, then the rest in registry order.
        for (const QString &value : JGetRegistryValueNames(ZenqConsoleRegistryKey))
            if (!names.contains(value))
                names << value;
        for (const QString &value : names) {
            // A stored value prints as stored. A known setting that is not stored prints its
            // default and a tab, for example "NAME=0\tdefault" for a flag whose default text is
            // "0".
            const bool stored = JRegistryValueExists(ZenqConsoleRegistryKey, value);
            zenqtool::out() << TerminalSafeText(value) << '='
                            << TerminalSafeText(stored ? JGetRegistryString(ZenqConsoleRegistryKey, value)
                                                       : *defaultOf(value))
                            << (stored ? "" : "\tdefault") << '\n';
        }
        return 0;
    }
    if (verb == QLatin1String("get") && arguments.size() == 2) {
        // get reads only what is stored: a known setting that was never set is reported as a
        // failure here, although list would show its default.
        if (!JRegistryValueExists(ZenqConsoleRegistryKey, arguments.at(1)))
            return zenqtool::failure(name, QStringLiteral("no value named %1").arg(arguments.at(1)));
        zenqtool::out() << TerminalSafeText(JGetRegistryString(ZenqConsoleRegistryKey, arguments.at(1))) << '\n';
        return 0;
    }
    // Validation comes first unless --force is given; the same error string is then reused for the
    // write's own failure text.
    if (verb == QLatin1String("set") && arguments.size() == 3) {
        QString error;
        // A name or value the console does not read would be stored and then quietly ignored.
        if (!line.isSet(QStringLiteral("force"))
            && !ConsoleSettings::checkStoredValue(arguments.at(1), arguments.at(2), &error))
            return zenqtool::failure(name, error + QStringLiteral(" (--force writes it anyway)"));
        if (!JSetRegistryString(ZenqConsoleRegistryKey, arguments.at(1), arguments.at(2), &error))
            return zenqtool::failure(name, error);
        // The running console is told only after the write succeeded.
        zenqtool::tellRunningConsole(name);
        return 0;
    }
    return zenqtool::usageError(name, QStringLiteral("expected 'get NAME', 'set NAME VALUE' or 'list'"));
}

// Extra help text for the command: one row per setting the console reads. Kinds other than Flag
// and Number are described as text.
QString knownSettings()
{
    QList<QPair<QString, QString>> rows;
    for (const ConsoleSettings::StoredValue &value : ConsoleSettings::storedValues()) {
        const char *kind = value.kind == ConsoleSettings::ValueKind::Flag ? "0 or 1"
            : value.kind == ConsoleSettings::ValueKind::Number            ? "a whole number"
                                                                          : "text";
        rows.append({ value.name, QString::fromLatin1(kind) });
    }
    return QStringLiteral("Settings set accepts:\n") + zenqcli::termList(rows, 30);
}

} // namespace

ZENQ_COMMAND(
    settingsCommand,
    { .name = "settings",
      .synopsis = "get NAME | set NAME VALUE | list",
      .summary = "Read or change a value of the console's settings.",
      .description =
          "Read or change a value of the console's settings (key Software\\Vantrel\\Zenq\\Framework\\ZenqConsole, "
          "stored in $XDG_CONFIG_HOME/Vantrel/Zenq.conf). The console reads them at start and, at close, writes "
          "those it changed. set refuses a name the console does not read and a value of the wrong kind; "
          "the list below names them. A running console takes a value set here at once. list prints one "
          "NAME=VALUE line for every setting the console knows and then for every other stored value; a "
          "setting that is not stored shows the value it reads as, followed by a tab and 'default'.",
      .options = { { .name = "force",
                     .shortName = "f",
                     .meaning = "Let set write a name or value the console does not know." } },
      .example = "zenq settings set TraceMaxDisplayLines 100000" },
    false, knownSettings);
