// zenq options: the console's option submenus as text, built by the same code as the menus.
#include "Command.h"

#include "console/TerminalText.h"
#include "tools/ConsoleErrors.h"
#include "tools/ZenqOptionMenus.h"

namespace {

constexpr const char *name = "options";

// Only "list" is accepted. A failure to rebuild the menus is reported through
// ZenqApplicationErrorText, and nothing is printed.
int optionsCommand(const zenqtool::CommandLine &line)
{
    if (line.positional() != QStringList { QStringLiteral("list") })
        return zenqtool::usageError(name, QStringLiteral("expected list"));
    ZenqOptionMenus menus;
    QString error;
    if (!menus.RebuildOptionMenus(false, &error))
        return zenqtool::failure(name, ZenqApplicationErrorText(error));
    // The global, local and framework menus are printed in that order, one line per menu line,
    // with no separator between the three menus.
    for (const OptionMenuItem *menu : { &menus.globalOptions, &menus.localOptions, &menus.frameworkOptions })
        for (const QString &menuLine : OptionMenuLines(*menu))
            zenqtool::out() << TerminalSafeText(menuLine) << '\n';
    return 0;
}

} // namespace

ZENQ_COMMAND(
    optionsCommand,
    { .name = "options",
      .synopsis = "list",
      .summary = "Print the console's option menus from the configuration files.",
      .description = "The console's \"Global Options\", \"Local Options\" and \"Framework Options\" as read from the "
                     "configuration files: an indented tree with check marks ([x] on, (*) chosen value), separator "
                     "lines (\"----\", also for an option captioned \"-\") and disabled items.",
      .example = "zenq options list" });
