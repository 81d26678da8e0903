// zenq docs export [--output FILE] [--no-open]: the service manager's HTML documentation page.
#include "Command.h"
#include "DocAndTestScope.h"

#include "framework/ZenqUserInterface.h"
#include "servicemanager/DocumentationExport.h"
#include "servicemanager/ServiceTree.h"
#include "servicemanager/ZenqSampleRemoval.h"

#include <QProcess>
#include <QStandardPaths>

namespace {

// This one name is used both as the command name in messages and for the database connection,
// which becomes "zenq-docs".
constexpr const char *name = "docs";
const char *const usage = "expected: zenq docs export [--output FILE] [--no-open]";

// The tool has no desktop service of its own; xdg-open stands in for the shell's "open" where present.
void openPage(const QString &file)
{
    // The desktop opener is tried first, and xdg-open is looked up only when that reports failure.
    // When neither is available, the page is simply not opened; its file name has already been
    // printed.
    if (ZenqUI().openWithDesktop(file))
        return;
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!opener.isEmpty())
        QProcess::startDetached(opener, { file });
}

int docsCommand(const zenqtool::CommandLine &line)
{
    // The positional words must be exactly ["export"], no fewer and no more.
    if (line.positional() != QStringList { QStringLiteral("export") })
        return zenqtool::usageError(name, QLatin1String(usage));
    const QString output = line.value(QStringLiteral("output"));
    const bool open = !line.isSet(QStringLiteral("no-open"));
    // An --output given with an empty value (such as --output=) is refused. When --output is not
    // given, output is empty and Export chooses the file itself.
    if (line.isSet(QStringLiteral("output")) && output.isEmpty())
        return zenqtool::usageError(name, QStringLiteral("--output needs a file name"));

    // The scope removes its connection when this function returns, on each of the return paths
    // below.
    zenqtool::DocAndTestScope docAndTest(name);
    if (!docAndTest.isOpen())
        return zenqtool::failure(name, docAndTest.error());
    ServiceTree tree;
    tree.BuildTree(QString(), QString(), false);
    DocumentationExport exporter;
    QSqlDatabase database = docAndTest.database();
    // As in the window: each distinct behaviour is documented once.
    exporter.removeSimilarGeneratedSamples = [&database](QString *error) {
        int removed = 0;
        return RemoveSimilarGeneratedSamples(database, removed, error);
    };
    QString file;
    QString error;
    // Of the three results, only Written goes on to print the file name on standard output. With
    // --no-open, a script can therefore capture the path.
    switch (exporter.Export(tree, docAndTest.database(), &file, &error, output)) {
    case DocumentationExport::Result::Written:
        break;
    case DocumentationExport::Result::SamplesUnavailable:
        return zenqtool::failure(name, QStringLiteral("The samples cannot be read: %1").arg(error));
    case DocumentationExport::Result::Failed:
        return zenqtool::failure(name, error);
    }
    zenqtool::out() << file << '\n';
    zenqtool::out().flush();
    if (open)
        openPage(file);
    return 0;
}

} // namespace

ZENQ_COMMAND(docsCommand,
             { .name = "docs",
               .synopsis = "export",
               .summary = "Write the HTML documentation of every service and open it.",
               .description = "Write the HTML documentation of every service by its samples and open it in the "
                              "desktop's browser.",
               .options = { { .name = "output",
                              .shortName = "o",
                              .valueName = "FILE",
                              .meaning = "Write it to FILE.",
                              .defaultText = "a temporary file" },
                            { .name = "no-open", .meaning = "Only write it; print its file name." } },
               .example = "zenq docs export --output services.html --no-open" });
