// The change journal's reader: whatever a journal holds, the steps it yields stay beneath the
// installation's root, and a staged file stays beside its target.
//
// Input: the journal's text.
#include "FuzzSupport.h"
#include "framework/ZenqInstallationChange.h"
#include "framework/ZenqPaths.h"

#include <QDir>

#include <cstdlib>

namespace {

bool beneathRoot(const QString &path)
{
    if (path.isEmpty())
        return true;
    const QString root = ZenqGetRootDir() + QLatin1Char('/');
    return path.startsWith(root) && QDir::cleanPath(path) == path && !path.mid(root.size()).isEmpty();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QList<ZenqInstallationChange::Step> steps;
    bool committed = false;
    if (!ZenqInstallationJournalParses(zenqfuzz::bytesOf(data, size), nullptr, &steps, &committed))
        return 0;
    for (const ZenqInstallationChange::Step &step : std::as_const(steps)) {
        if (step.kind == ZenqInstallationChange::StepKind::Rows)
            continue;
        if (!beneathRoot(step.path) || !beneathRoot(step.target))
            std::abort();
        const bool besideTarget =
            QDir::cleanPath(step.target + QStringLiteral("/..")) == QDir::cleanPath(step.path + QStringLiteral("/.."));
        if (step.kind == ZenqInstallationChange::StepKind::Write && !besideTarget)
            std::abort();
    }
    return 0;
}
