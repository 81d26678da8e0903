// zenq settings: the console's settings from a shell.
#include "Command.h"

#include "console/ConsoleSettings.h"
#include "console/TerminalText.h"
#include "framework/ZenqRegistry.h"

namespace {

constexpr const char *name = "settings";

int settingsCommand(const zenqtool::CommandLine &line)
{
    const QStringList &arguments = line.positional();
    if (arguments.isEmpty())
        return zenqtool::usageError(name, QStringLiteral("expected get, set or list"));
    const QString &verb = arguments.first();
    if (line.isSet(QStringLiteral("force")) && verb != QLatin1String("set"))
        return zenqtool::usageError(name, QStringLiteral("--force is for set only"));
    if (verb == QLatin1String("list") && arguments.size() == 1) {
        for (const QString &value : JGetRegistryValueNames(ZenqConsoleRegistryKey))
            zenqtool::out() << TerminalSafeText(value) << '=' << TerminalSafeText(JGetRegistryString(ZenqConsoleRegistryKey, value))
                            << '\n';
        return 0;
    }
    if (verb == QLatin1String("get") && arguments.size() == 2) {
        if (!JRegistryValueExists(ZenqConsoleRegistryKey, arguments.at(1)))
            return zenqtool::failure(name, QStringLiteral("no value named %1").arg(arguments.at(1)));
        zenqtool::out() << TerminalSafeText(JGetRegistryString(ZenqConsoleRegistryKey, arguments.at(1))) << '\n';
        return 0;
    }
    if (verb == QLatin1String("set") && arguments.size() == 3) {
        QString error;
        // A name or value the console does not read would be stored and then quietly ignored.
        if (!line.isSet(QStringLiteral("force")) && !ConsoleSettings::checkStoredValue(arguments.at(1), arguments.at(2), &error))
            return zenqtool::failure(name, error + QStringLiteral(" (--force writes it anyway)"));
        if (!JSetRegistryString(ZenqConsoleRegistryKey, arguments.at(1), arguments.at(2), &error))
            return zenqtool::failure(name, error);
        return 0;
    }
    return zenqtool::usageError(name, QStringLiteral("expected 'get NAME', 'set NAME VALUE' or 'list'"));
}

QString knownSettings()
{
    QList<QPair<QString, QString>> rows;
    for (const ConsoleSettings::StoredValue &value : ConsoleSettings::storedValues()) {
        const char *kind = value.kind == ConsoleSettings::ValueKind::Flag     ? "0 or 1"
                           : value.kind == ConsoleSettings::ValueKind::Number ? "a whole number"
                                                                              : "text";
        rows.append({ value.name, QString::fromLatin1(kind) });
    }
    return QStringLiteral("Settings set accepts:\n") + zenqcli::termList(rows, 30);
}

} // namespace

ZENQ_COMMAND(settingsCommand,
             { .name = "settings",
               .synopsis = "get NAME | set NAME VALUE | list",
               .summary = "Read or change a value of the console's settings.",
               .description =
                   "Read or change a value of the console's settings (key Software\\Vantrel\\Zenq\\Framework\\ZenqConsole, "
                   "stored in $XDG_CONFIG_HOME/Vantrel/Zenq.conf). The console reads them at start and writes them at "
                   "close. set refuses a name the console does not read and a value of the wrong kind; the list below names them.",
               .options = { { .name = "force", .shortName = "f",
                              .meaning = "Let set write a name or value the console does not know." } },
               .example = "zenq settings set TraceMaxDisplayLines 100000" },
             false, knownSettings);
