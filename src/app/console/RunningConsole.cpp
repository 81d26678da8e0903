/*
 * Builds the sentence a second start prints about the console that already holds the per-user
 * guard. The installation named in the guard record is compared with this start's root directory
 * after both are resolved to canonical paths. The outcome is reported through otherInstallation.
 * Names from the record and from here reach the message only through TerminalSafeText.
 */
#include "RunningConsole.h"

#include "console/TerminalText.h"
#include "framework/ZenqPaths.h"

#include <QFileInfo>

namespace {

// A link or a relative spelling names the same installation.
QString comparable(const QString &directory)
{
    // canonicalFilePath is empty for a path that does not exist; then the spelling as given is
    // compared.
    const QString canonical = QFileInfo(directory).canonicalFilePath();
    return canonical.isEmpty() ? directory : canonical;
}

} // namespace

QString RunningConsoleMessage(const ZenqGuardHolder &holder, bool askedToComeForward, bool *otherInstallation)
{
    const QString here = ZenqGetRootDir();
    // The record comes from a file: what it names reaches a terminal only in caret notation.
    const QString there = TerminalSafeText(holder.installation);
    // A process id of zero or less counts as an unknown holder: the message gets the short form,
    // and otherInstallation is false.
    const bool known = holder.processId > 0;
    const bool other = known && comparable(holder.installation) != comparable(here);
    if (otherInstallation)
        *otherInstallation = other;
    QString message;
    if (!known)
        message = QStringLiteral("another console is running");
    else if (other)
        message = QStringLiteral("another console is running, for the installation %1 (process %2), not for %3")
                      .arg(there)
                      .arg(holder.processId)
                      .arg(TerminalSafeText(here));
    else
        message = QStringLiteral("another console is running for this installation, %1 (process %2)")
                      .arg(there)
                      .arg(holder.processId);
    message += askedToComeForward ? QStringLiteral("; it was asked to come forward.") : QStringLiteral(".");
    // The hint about separate runtime and system-drive directories is added only when the running
    // console works for another installation.
    if (other)
        message += QStringLiteral(" One console runs per user: to run one for each installation, give each its own "
                                  "ZENQ_RUNTIME_DIR and ZENQ_SYSTEM_DRIVE (docs/installation.md, \"A console per "
                                  "installation\").");
    return message;
}
