// zenq crypt: the bulk file operations of the "Crypting" submenu, for scripts.
#include "Command.h"

#include "console/TerminalText.h"
#include "tools/ZenqBulkCommands.h"

namespace {

// Usage errors return through zenqtool::usageError before any file is touched. After the bulk run,
// the result is 0 when ZenqRunBulkOperation reports success and 1 otherwise.
int cryptCommand(const zenqtool::CommandLine &line)
{
    // The first positional word is looked up in this table to pick the bulk operation. It is built
    // once, on the first call.
    static const QList<QPair<QString, ZenqBulkCommand>> operations {
        { QStringLiteral("encrypt"), ZenqBulkCommand::CryptAll },
        { QStringLiteral("decrypt"), ZenqBulkCommand::UncryptAll },
        { QStringLiteral("to-ansi"), ZenqBulkCommand::UnicodeToAnsiAll },
        { QStringLiteral("to-unicode"), ZenqBulkCommand::AnsiToUnicodeAll },
    };
    const QStringList &positional = line.positional();
    const bool recursive = line.isSet(QStringLiteral("recursive"));
    if (positional.size() != 2)
        return zenqtool::usageError("crypt", QStringLiteral("expects an operation and a file specifier"));
    // The match is exact and case-sensitive, so "Encrypt" is refused as an unknown operation.
    const auto found = std::find_if(operations.begin(), operations.end(),
                                    [&](const auto &entry) { return entry.first == positional.at(0); });
    if (found == operations.end())
        return zenqtool::usageError("crypt", QStringLiteral("unknown operation %1").arg(positional.at(0)));

    ZenqBulkReport report;
    const bool ok = ZenqRunBulkOperation(found->second, positional.at(1), recursive, {}, &report);
    // Problems go to standard error first, and that stream is flushed before the summary goes to
    // standard output. This keeps the order when both streams share one terminal.
    if (report.directoryMissing)
        zenqtool::err() << "zenq crypt: no directory for " << TerminalSafeText(positional.at(1)) << '\n';
    // failed and reasons are read as parallel lists by index. value(i) gives an empty text where
    // reasons has no entry i, rather than reading out of range.
    for (qsizetype i = 0; i < report.failed.size(); ++i)
        zenqtool::err() << "zenq crypt: failed: " << TerminalSafeText(report.failed.at(i)) << ": "
                        << TerminalSafeLines(report.reasons.value(i)) << '\n';
    zenqtool::err().flush();
    // Prints, for example, "Every file was successfully processed. (3 changed, 1 unchanged, 0
    // failed)".
    zenqtool::out() << (ok ? "Every file was successfully processed." : "An error occurred while processing.") << " ("
                    << report.changed.size() << " changed, " << report.unchanged.size() << " unchanged, "
                    << report.failed.size() << " failed)\n";
    zenqtool::out().flush();
    return ok ? 0 : 1;
}

} // namespace

ZENQ_COMMAND(cryptCommand,
             { .name = "crypt",
               .synopsis = "encrypt|decrypt|to-ansi|to-unicode SPECIFIER",
               .summary = "Encrypt, decrypt or convert the files matching a specifier.",
               .description = "Encrypt, decrypt or convert (UTF-16 <-> system code page) every file matching "
                              "SPECIFIER, written DIR/MASK;MASK.",
               .options = { { .name = "recursive", .shortName = "r", .meaning = "Include the sub-directories." } },
               .example = "zenq crypt decrypt \"$(zenq paths CONFIGS)/*.Zenqc\" --recursive" });
