/*
 * Implements the four bulk commands of the crypting submenu. Each command has a name, used as its
 * menu item and registry value, and a caption. ZenqExecuteBulkCommand shows a wait cursor and asks
 * for a file specifier, starting from the remembered one or the default. It runs
 * ZenqRunBulkOperation, which picks the framework's crypt or encoding routine, with a progress
 * wrapper that records the file total. It then shows a message built from the report. A scope
 * guard writes the specifier back to the registry on every exit.
 */
#include "ZenqBulkCommands.h"

#include "framework/ZenqCrypt.h"
#include "framework/ZenqPaths.h"
#include "framework/ZenqRegistry.h"
#include "framework/ZenqUserInterface.h"

QString ZenqBulkCommandName(ZenqBulkCommand command)
{
    switch (command) {
    case ZenqBulkCommand::UncryptAll:
        return QStringLiteral("MENUUncryptAll");
    case ZenqBulkCommand::CryptAll:
        return QStringLiteral("MENUCryptAll");
    case ZenqBulkCommand::UnicodeToAnsiAll:
        return QStringLiteral("MENUUnicodetoANSIAll");
    case ZenqBulkCommand::AnsiToUnicodeAll:
        return QStringLiteral("MENUANSItoUnicodeAll");
    }
    // An enum value outside the four cases gives an empty name, and the caption below is empty in
    // the same way.
    return {};
}

QString ZenqBulkCommandCaption(ZenqBulkCommand command)
{
    switch (command) {
    case ZenqBulkCommand::UncryptAll:
        return QStringLiteral("Uncrypt all");
    case ZenqBulkCommand::CryptAll:
        return QStringLiteral("Crypt all");
    case ZenqBulkCommand::UnicodeToAnsiAll:
        return QStringLiteral("Unicode to ANSI all");
    case ZenqBulkCommand::AnsiToUnicodeAll:
        return QStringLiteral("ANSI to Unicode all");
    }
    return {};
}

QString ZenqBulkDefaultSpecifier()
{
    return JMakeFileName(ZenqGetApplicationsBinDir(), QStringLiteral("*.Zenqc"));
}

QString ZenqBulkRememberedSpecifier(ZenqBulkCommand command)
{
    // Falls back to the default specifier when the registry holds no value for this command's
    // name.
    return JGetRegistryString(ZenqConsoleRegistryKey, ZenqBulkCommandName(command), ZenqBulkDefaultSpecifier());
}

bool ZenqRunBulkOperation(ZenqBulkCommand command, const QString &fileSpecifier, bool includeSubDirectories,
                          const ZenqBulkProgress &progress, ZenqBulkReport *report)
{
    switch (command) {
    case ZenqBulkCommand::UncryptAll:
    case ZenqBulkCommand::CryptAll:
        // Both crypt commands share one call; the third argument is true only for CryptAll.
        return JCRYPT_Files(fileSpecifier, includeSubDirectories, command == ZenqBulkCommand::CryptAll,
                            ZenqStandardCryptKey(), ZenqStandardSecurityLevel(), false, progress, report);
    case ZenqBulkCommand::UnicodeToAnsiAll:
    case ZenqBulkCommand::AnsiToUnicodeAll:
        // The third argument is true only for AnsiToUnicodeAll.
        return JUNICODEtoANSI_Files(fileSpecifier, includeSubDirectories, command == ZenqBulkCommand::AnsiToUnicodeAll,
                                    progress, report);
    }
    return false;
}

namespace {

// Stores the specifier when it goes out of scope, so an exception from the operation cannot lose it.
class RememberSpecifier
{
public:
    RememberSpecifier(QString name, const QString &specifier) : m_name(std::move(name)), m_specifier(specifier) {}
    ~RememberSpecifier() { JRememberRegistryString(ZenqConsoleRegistryKey, m_name, m_specifier); }
    RememberSpecifier(const RememberSpecifier &) = delete;
    RememberSpecifier &operator=(const RememberSpecifier &) = delete;

private:
    QString m_name;
    // This is a reference, so the destructor stores whatever the referenced string holds at scope
    // end, such as the text the user typed into the prompt, not its value at construction.
    const QString &m_specifier;
};

// The first few reasons; a run over hundreds of broken files must still fit a message box.
QString failureDetails(const ZenqBulkReport &report, const QString &specifier)
{
    // With 25 reasons, 10 lines are listed, followed by "... and 15 more".
    constexpr qsizetype shown = 10;
    QString details;
    if (report.directoryMissing)
        details += QStringLiteral("\nNo directory for %1").arg(specifier);
    for (qsizetype i = 0; i < report.reasons.size() && i < shown; ++i)
        details += QLatin1Char('\n') + report.reasons.at(i);
    if (report.reasons.size() > shown)
        details += QStringLiteral("\n... and %1 more").arg(report.reasons.size() - shown);
    // A non-empty block gets one more leading newline, which leaves a blank line after the
    // headline; an empty one stays empty, so no blank line is added.
    return details.isEmpty() ? details : QLatin1Char('\n') + details;
}

} // namespace

ZenqBulkOutcome ZenqExecuteBulkCommand(ZenqBulkCommand command, bool includeSubDirectories,
                                       const ZenqBulkProgress &progress)
{
    // Declared before the remembering guard, so the specifier is stored before the cursor comes back.
    const JWaitCursorScope waitCursor;
    const QString name = ZenqBulkCommandName(command);
    QString specifier = ZenqBulkRememberedSpecifier(command);
    // `specifier` is bound by reference before the prompt edits it, so the guard saves the edited
    // text, also when the prompt is cancelled.
    const RememberSpecifier remember(name, specifier);
    if (!JUserInputQuery(ZenqBulkCommandCaption(command), QStringLiteral("Enter file-specifier:"), specifier))
        return ZenqBulkOutcome::Cancelled;
    ZenqBulkReport report;
    qsizetype total = 0;
    // Wraps the caller's callback to keep the last total it reported; with no callback it returns
    // true, so the run continues.
    const ZenqBulkProgress counting = [&progress, &total](qsizetype done, qsizetype all, const QString &file) {
        total = all;
        return !progress || progress(done, all, file);
    };
    const bool ok = ZenqRunBulkOperation(command, specifier, includeSubDirectories, counting, &report);
    // A stop is checked before `ok`, so a cancelled run never shows the generic error headline.
    if (report.cancelled) {
        // Not an error: the files done so far are done, the others untouched.
        const qsizetype done = report.changed.size() + report.unchanged.size() + report.failed.size();
        JUserExtMessage(QString(),
                        QStringLiteral("Cancelled after %1 of %2 files.").arg(done).arg(total)
                            + failureDetails(report, specifier));
        return ZenqBulkOutcome::Stopped;
    }
    JUserExtMessage(QString(),
                    ok ? QStringLiteral("Every file was successfully processed.")
                       : QStringLiteral("An error occurred while processing.") + failureDetails(report, specifier));
    return ok ? ZenqBulkOutcome::Succeeded : ZenqBulkOutcome::Failed;
}
