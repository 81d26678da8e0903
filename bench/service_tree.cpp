// Service tree on a large installation: 5,000 applications in 50 folders (each folder a project group),
// written as plain definition and configuration files. Measures BuildTree and RefreshTree (all folders
// expanded, so the refresh re-expands 51 nodes) through the shown tree control, and prints the time per
// application. Usage: bench_service_tree [APPLICATIONS [FOLDERS]]; exits 1 when a target is missed.
#include "BenchInstallation.h"
#include "framework/ZenqFiles.h"
#include "framework/ZenqPaths.h"
#include "servicemanager/ServiceTree.h"
#include "servicemanager/widgets/ServiceTreeView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Both BuildTree and RefreshTree must each stay under this many milliseconds, or main returns 1.
constexpr double targetMs = 2000;

// Writes a root folder node, then `folders` folder nodes beneath it, each holding applications /
// folders service nodes and one project group file that lists their DLLs. It returns false at the
// first directory or file that cannot be written.
bool generate(int applications, int folders)
{
    const QString bin = ZenqGetApplicationsBinDir();
    const QString groups = ZenqGetApplicationsProjectGroupsDir();
    if (!JMakeDir(bin) || !JMakeDir(groups)
        || !bench::writeApplication(bin, QStringLiteral("ZenqApplications"), {}, true))
        return false;
    // Integer division drops the remainder: 5000 / 50 gives 100 per folder, and 5049 / 50 also
    // gives 100.
    const int perFolder = applications / folders;
    for (int f = 0; f < folders; ++f) {
        // Two-digit padding gives Folder00 to Folder49 for the default of 50.
        const QString folder = QStringLiteral("Folder%1").arg(f, 2, 10, QLatin1Char('0'));
        if (!bench::writeApplication(bin, folder, QStringLiteral("ZenqApplications"), true))
            return false;
        QString targets;
        QString rules;
        for (int a = 0; a < perFolder; ++a) {
            // Three-digit padding: folder 25, application 50 gives Folder25App050, the node main
            // focuses and checks.
            const QString name = QStringLiteral("%1App%2").arg(folder).arg(a, 3, 10, QLatin1Char('0'));
            if (!bench::writeApplication(bin, name, folder, false))
                return false;
            // Each target except the last ends with a backslash line continuation, so PROJECTS
            // stays one logical line.
            targets +=
                QStringLiteral(" %1.dll").arg(name) + (a + 1 < perFolder ? QStringLiteral(" \\\r\n ") : QString());
            rules += QStringLiteral("%1.dll: ..\\Source\\%1\\%1.dpr\r\n  $(DCC)\r\n\r\n").arg(name);
        }
        const QString group =
            QStringLiteral(
                "#---\r\nVERSION = BWS.01\r\n#---\r\nPROJECTS =%1\r\n#---\r\ndefault: $(PROJECTS)\r\n#---\r\n\r\n%2")
                .arg(targets, rules);
        if (!JSaveToFileS(JMakeFileName(groups, folder + QStringLiteral(".BPG")), group, 2, false))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int applications = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int folders = argc > 2 ? std::atoi(argv[2]) : 50;
    QTemporaryDir dir;
    // Set before generate, so the installation paths resolve inside the temporary directory, which
    // is removed when `dir` goes out of scope.
    qputenv("ZENQ_ROOT", dir.path().toLocal8Bit());
    QElapsedTimer timer;
    timer.start();
    // A non-numeric argument makes atoi return 0, which this check rejects with exit code 2.
    if (applications <= 0 || folders <= 0 || !generate(applications, folders)) {
        std::fprintf(stderr, "could not generate the installation\n");
        return 2;
    }
    std::printf("generated %d applications in %d folders in %lld ms\n", applications, folders, timer.elapsed());

    ServiceTreeView view;
    view.resize(1000, 700);
    view.show();
    ServiceTree &tree = view.tree();
    timer.restart();
    tree.BuildTree(QStringLiteral("Folder25App050"), QString(), false);
    const double buildMs = double(timer.nsecsElapsed()) / 1e6;
    // Every folder is expanded, so the refresh must re-expand the root and all 50 folders.
    for (const QModelIndex &node : tree.nodesInTreeOrder())
        if (tree.record(node)->IsFolder)
            tree.setExpanded(node, true);
    // Pending work from the expansions runs here, before the timer restarts, so it is not charged
    // to RefreshTree.
    QApplication::processEvents();
    timer.restart();
    tree.RefreshTree();
    // Events are processed inside the timed span, so the repaint that follows the refresh counts.
    QApplication::processEvents();
    const double refreshMs = double(timer.nsecsElapsed()) / 1e6;

    // The count includes the root and the folders, so the per-node figure divides by more than the
    // application count.
    const int nodes = tree.nodeCount();
    std::printf("BuildTree:   %8.1f ms  (%.1f us per node, %d nodes)  target %.0f ms  ratio %.2f\n", buildMs,
                buildMs * 1000 / nodes, nodes, targetMs, buildMs / targetMs);
    std::printf("RefreshTree: %8.1f ms  (%.1f us per node)  target %.0f ms  ratio %.2f\n", refreshMs,
                refreshMs * 1000 / nodes, targetMs, refreshMs / targetMs);
    const bool ok = buildMs < targetMs && refreshMs < targetMs && tree.focusedRecord()
        && tree.focusedRecord()->Name == QLatin1String("Folder25App050");
    std::printf("%s\n", ok ? "targets met" : "TARGET MISSED");
    return ok ? 0 : 1;
}
