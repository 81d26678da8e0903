/*
 * Builds one HTML page documenting the applications of a service tree and writes it out. Export
 * runs the optional sample clean-up hook first, then raises the export flag, which a scope guard
 * lowers again on every later return. buildDocument appends the page in a fixed order: the head
 * part with the style sheet spliced in, then an overview entry per application, then a section per
 * node, then the closing part. Each section reads that application's rows from D_XMLBEHAVIOUR and
 * turns each sample's XML into escaped, indented HTML. A folder node only sets m_locationLine,
 * which then heads every following application's section.
 */
#include "DocumentationExport.h"

#include "ServiceTree.h"
#include "framework/ZenqClock.h"
#include "framework/ZenqFiles.h"
#include "framework/ZenqPaths.h"
#include "framework/ZenqStandardizedXml.h"
#include "framework/ZenqTextEncoding.h"
#include "framework/ZenqTrace.h"
#include "platform/FileReplacement.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryFile>
#include <QUrl>

#include <optional>
#include <utility>

namespace {

// Stands in for a sample box whose XML does not parse.
const QString xmlError = QStringLiteral("Error in XML. See traceoutput of ZenqConsole");
// The standardizer writes these two markers for line ends and indents. They are swapped for markup
// only after the text is escaped, so the "<br/>" and "&nbsp;" stay markup rather than becoming
// visible text.
const QString lineEndMark = QStringLiteral("#q@o#");
const QString indentMark = QStringLiteral("#q@n#");
const QString br = QStringLiteral("<br/>");

// Names, comments, authors and samples come from files and tables that others write: each enters the page
// as text, never as markup, in element text and in attribute values alike.
QString html(const QString &text)
{
    return JInternetXMLStandardEntitiestoXML(text, false);
}

// The link to a service's anchor: the name percent-encoded (browsers decode a fragment before they look
// for the anchor), behind "#" so that it never becomes a scheme such as "javascript:".
QString anchorHref(const QString &name)
{
    return QLatin1Char('#') + QString::fromLatin1(QUrl::toPercentEncoding(name));
}

// The style sheet stays what it says, but cannot end the style element: "<" is written as the escape
// CSS reads back as "<" wherever one may stand (strings, url()), and comments ignore it.
QString styleSheetLine(QString line)
{
    return line.replace(QLatin1Char('<'), QStringLiteral("\\3c "));
}

// White space goes with the pieces: every marked line ends in CR LF, so the last "<br/>" is followed
// by one and would otherwise stay.
QString trimmedRight(QString text, const QString &piece)
{
    // Alternates between stripping white space and chopping one trailing piece. For example,
    // "a<br/>\r\n<br/>\r\n" with "<br/>" becomes "a<br/>\r\n<br/>", then "a<br/>\r\n", then
    // "a<br/>", then "a".
    for (;;) {
        while (!text.isEmpty() && text.back().isSpace())
            text.chop(1);
        // An empty piece would always match endsWith and loop forever, so it returns once white
        // space is gone.
        if (piece.isEmpty() || !text.endsWith(piece))
            return text;
        text.chop(piece.size());
    }
}

// The mirror of trimmedRight at the front: leading white space and leading pieces go in turn until
// neither is left.
QString trimmedLeft(QString text, const QString &piece)
{
    for (;;) {
        while (!text.isEmpty() && text.front().isSpace())
            text.remove(0, 1);
        if (piece.isEmpty() || !text.startsWith(piece))
            return text;
        text.remove(0, piece.size());
    }
}

// A fixed part of the page, compiled in from resources/documentation: one document line per file line,
// each "@name@" of `values` replaced. Nothing when the program lacks the file.
std::optional<QStringList> pagePart(const QString &name, const QList<std::pair<QString, QString>> &values)
{
    // ":/" reads from the Qt resources built into the program, not from the disk.
    QFile file(QStringLiteral(":/documentation/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // A trailing newline in the file would otherwise add an empty last line to the page.
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    // Every line gets every mark in the order given, so a value that contains a later mark is
    // replaced again.
    for (QString &line : lines)
        for (const auto &[mark, value] : values)
            line.replace(mark, value);
    return lines;
}

} // namespace

// The default trace hook; the window may replace it or clear it, and SampleToHtml checks it before
// each use.
DocumentationExport::DocumentationExport() : trace([](const QString &line) { ZenqDS(line); })
{}

QString DocumentationExport::exportDate(const QDateTime &time)
{
    // The month has no leading zero, while the day and the time fields always have two digits.
    return time.toString(QStringLiteral("yyyy-M-dd/hh:mm:ss"));
}

bool DocumentationExport::IsUnderSystemFolder(const ServiceTree &tree, const QModelIndex &node)
{
    // Starts at column 0 because record() is looked up there, and climbs until the invisible root
    // gives an invalid index. The node itself counts, and nodes without a record are passed over.
    for (QModelIndex n = node.siblingAtColumn(0); n.isValid(); n = n.parent()) {
        const TServiceNodeData *data = tree.record(n);
        if (data && data->Name.compare(QLatin1String("ZenqSystem"), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString DocumentationExport::nodePath(const ServiceTree &tree, const QModelIndex &node)
{
    QStringList names;
    // Prepending while climbing yields root-first order. For example, names "Apps", "  " and
    // "Billing" give "Apps.Billing".
    for (QModelIndex n = node.siblingAtColumn(0); n.isValid(); n = n.parent()) {
        const TServiceNodeData *data = tree.record(n);
        if (data && !data->Name.trimmed().isEmpty())
            names.prepend(data->Name);
    }
    return names.join(QLatin1Char('.'));
}

void DocumentationExport::WriteOverviewEntry(const ServiceTree &tree, const QModelIndex &node, QStringList &document)
{
    const TServiceNodeData *data = tree.record(node);
    // Only applications get an overview entry; they link to the anchor that WriteServiceSection
    // writes for the same name.
    if (!data || data->IsFolder)
        return;
    // The href is percent-encoded while the anchor name is HTML-escaped; a browser decodes the
    // fragment, so both meet at the same name.
    document << QStringLiteral(R"(<a class="locator" href=")") + anchorHref(data->Name) + QStringLiteral(R"(">)")
            + html(nodePath(tree, node)) + QStringLiteral("<br/>&nbsp;-&nbsp;")
             << html(data->Comment) << QStringLiteral("&nbsp;-<br/><br/></a>");
}

bool DocumentationExport::WriteServiceSection(const ServiceTree &tree, const QModelIndex &node,
                                              const QSqlDatabase &database, QStringList &document, QString *error)
{
    const TServiceNodeData *data = tree.record(node);
    if (!data)
        return true;
    // A folder contributes no lines. Its path becomes the location line repeated above every
    // application that follows it in tree order, until the next folder. buildDocument never resets
    // it, so it carries over between exports.
    if (data->IsFolder) {
        m_locationLine = QStringLiteral(R"(<br/><span class="locator" style="font-size:9">)")
            + html(nodePath(tree, node)) + QStringLiteral("</span><br/>");
        return true;
    }
    const QString &name = data->Name;
    // The span opened here is closed at the end of the method, after all the sample rows.
    document << m_locationLine << QStringLiteral(R"(<a name=")") + html(name) + QStringLiteral(R"("></a>)")
             << QStringLiteral(R"(<div style="font-size:13;font-weight:bold">Service: )") + html(name)
            + QStringLiteral("</div>")
             << QStringLiteral("<span>Comment: ") + html(data->Comment) + QStringLiteral("<br/>Author: ")
            + html(data->Author) + QStringLiteral("<br/>Type: ") + html(data->ServiceType);

    // The samples grid's rows for the name, in the grid's order.
    QSqlQuery query(database);
    // The rows are read once, front to back, so forward-only suffices.
    query.setForwardOnly(true);
    if (!query.prepare(QStringLiteral("SELECT APPNAME_, SAMPLENAME_, COMMENT_, INPUTSAMPLE_, OUTPUTSAMPLE_ "
                                      "FROM D_XMLBEHAVIOUR WHERE APPNAME_ = ? ORDER BY SAMPLENAME_"))) {
        if (error)
            *error = query.lastError().text();
        return false;
    }
    // The name is bound rather than spliced into the SQL, so any characters in it are taken
    // literally.
    query.addBindValue(name);
    if (!query.exec()) {
        if (error)
            *error = query.lastError().text();
        return false;
    }
    const QString box = QStringLiteral(R"(<br/><div class="darkbg" style="white-space:nowrap;" >)");
    while (query.next()) {
        // Stops at the first row whose application differs from the name, ignoring case.
        if (query.value(0).toString().compare(name, Qt::CaseInsensitive) != 0)
            break;
        const QString sample = query.value(1).toString();
        document << br
                 << QStringLiteral("<br/><u>Samplename: ") + html(sample) + QStringLiteral("</u> ")
                + html(query.value(2).toString())
                 << QStringLiteral("<br/>Input:")
                 << box + SampleToHtml(name + QStringLiteral(" - Inputsample: ") + sample, query.value(3).toString())
                + QStringLiteral("</div>")
                 << QStringLiteral("<br/>Output:")
                 << box + SampleToHtml(name + QStringLiteral(" - Outputsample: ") + sample, query.value(4).toString())
                + QStringLiteral("</div>");
    }
    // next() returns false both at the end and on an error, so the error state is checked before
    // the section is closed.
    if (query.lastError().isValid()) {
        if (error)
            *error = query.lastError().text();
        return false;
    }
    // Three line breaks separate this section from the next one.
    document << QStringLiteral("</span>") << QStringLiteral("<br/><br/><br/>");
    return true;
}

QString DocumentationExport::SampleToHtml(const QString &title, const QString &xml) const
{
    QDomDocument document;
    ZenqXmlAttributeNames names;
    // True when "<?XML" appears nowhere in the text, in any case; the flag goes to the loader.
    const bool hasNoDeclaration = !xml.contains(QLatin1String("<?XML"), Qt::CaseInsensitive);
    if (!ZenqLoadXMLDocument(xml, hasNoDeclaration, document, nullptr, &names)) {
        if (trace) {
            trace(QStringLiteral("------------------") + title + QStringLiteral("--------------------"));
            trace(xml);
        }
        return xmlError;
    }
    // The root element is rendered one marked line per XML line, each line ending in the line-end
    // marker plus CR LF.
    QString text = ZenqGetStandardizedXML(document.documentElement(), lineEndMark + QStringLiteral("\r\n"), indentMark,
                                          QLatin1Char('\''), &names);
    text = JInternetXMLStandardEntitiestoXML(text, false);
    // The indent marker becomes three non-breaking spaces for each level the standardizer wrote.
    text.replace(lineEndMark, br).replace(indentMark, QStringLiteral("&nbsp;&nbsp;&nbsp;"));
    // Strips the "<br/>" pieces and white space left at both ends, so the box holds no blank first
    // or last line.
    return trimmedLeft(trimmedRight(text, br), br);
}

bool DocumentationExport::buildDocument(const ServiceTree &tree, const QSqlDatabase &database, QStringList &document,
                                        QString *error, bool *samplesUnavailable, const Progress &progress)
{
    // Cleared first, so the flag is set only by a sample query failing below. A style-sheet or
    // resource failure leaves it false.
    if (samplesUnavailable)
        *samplesUnavailable = false;
    const QString styleSheet = JMakeFileName(ZenqGetApplicationsCSSDir(), QStringLiteral("vantrel.css"));
    QString css;
    int encoding = 0;
    // A missing or unreadable style sheet, or one over the read limit, fails the build before any
    // line is appended.
    if (!JLoadFromFileEx(styleSheet, ZenqLoadDefaultUtf8, css, encoding, error, ZenqStyleSheetReadLimit))
        return false;
    // Splits on CR LF, LF or lone CR, so sheets saved on any platform give the same lines.
    QStringList cssLines = css.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    // A final line break ends the last line; it does not start another.
    if (!cssLines.isEmpty() && cssLines.constLast().isEmpty())
        cssLines.removeLast();

    const QString date = exportDate(ZenqCurrentClock().now());
    const auto head = pagePart(QStringLiteral("page-head.html"), { { QStringLiteral("@date@"), date } });
    const auto examplesAndRemarks = pagePart(QStringLiteral("examples-and-remarks.html"),
                                             { { QStringLiteral("@namespace@"), ZenqDocumentNamespaceURI } });
    if (!head || !examplesAndRemarks) {
        if (error)
            *error = QStringLiteral("The documentation page's fixed parts are missing from the program.");
        return false;
    }
    // Only a head line that is exactly "@stylesheet@" is replaced by the sheet's lines.
    for (const QString &line : *head) {
        if (line == QLatin1String("@stylesheet@"))
            for (const QString &cssLine : std::as_const(cssLines))
                document << styleSheetLine(cssLine);
        else
            document << line;
    }

    QList<QModelIndex> nodes;
    // Without a top-level node the list stays empty and the page has just its fixed parts and
    // headings.
    const QModelIndex top = tree.index(0, 0);
    if (top.isValid())
        for (const QModelIndex &node : tree.nodesInTreeOrder(top))
            if (tree.record(node) && !IsUnderSystemFolder(tree, node))
                nodes << node;

    // The same node list feeds both passes, so the overview and the sections list the same nodes
    // in the same order.
    for (const QModelIndex &node : nodes)
        WriteOverviewEntry(tree, node, document);
    document << QStringLiteral(
        R"(<br/><a name="Services" style="font-size:13;font-weight:bold">Services<br/><hr/></a>)");
    for (int i = 0; i < nodes.size(); ++i) {
        if (!WriteServiceSection(tree, nodes.at(i), database, document, error)) {
            if (samplesUnavailable)
                *samplesUnavailable = true;
            return false;
        }
        // Folders count as well. For example, three nodes report (1,3), (2,3) and (3,3).
        if (progress)
            progress(i + 1, int(nodes.size()));
    }
    // The closing part, with the namespace filled in, ends the page.
    document << *examplesAndRemarks;
    return true;
}

DocumentationExport::Result DocumentationExport::Export(const ServiceTree &tree, const QSqlDatabase &database,
                                                        QString *writtenFile, QString *error, const QString &fileName,
                                                        const Progress &progress)
{
    QString failure;
    // Runs before the flag is raised; if it fails, nothing is exported and the flag is never
    // touched.
    if (removeSimilarGeneratedSamples && !removeSimilarGeneratedSamples(&failure)) {
        if (error)
            *error = failure;
        return Result::Failed;
    }
    if (exportFlag)
        exportFlag(true);
    // Lowers the flag on every return from here on, including the failure paths.
    const auto clearFlag = qScopeGuard([this] {
        if (exportFlag)
            exportFlag(false);
    });

    QStringList document;
    bool samplesUnavailable = false;
    if (!buildDocument(tree, database, document, &failure, &samplesUnavailable, progress)) {
        if (error)
            *error = failure;
        return samplesUnavailable ? Result::SamplesUnavailable : Result::Failed;
    }

    QString target = fileName;
    if (target.isEmpty()) {
        // The XXXXXX is replaced with a unique part when the file is opened.
        QTemporaryFile temporary(JMakeFileName(QDir::tempPath(), QStringLiteral("ZenqDocumentation_XXXXXX.html")));
        // The file must outlive this block; only its name is kept, and replaceFile writes the
        // content.
        temporary.setAutoRemove(false);
        if (!temporary.open()) {
            if (error)
                *error = temporary.errorString();
            return Result::Failed;
        }
        target = temporary.fileName();
    }
    const QString crlf = QStringLiteral("\r\n");
    // A device, a FIFO or a link the user named (/dev/stdout) is written into; it is never replaced by a file.
    const QByteArray bytes =
        ZenqByteOrderMark(ZenqEncodingUtf8) + ZenqEncodeText(document.join(crlf) + crlf, ZenqEncodingUtf8);
    // Writes the byte-order mark, then the lines joined by CR LF with a final CR LF, with mode
    // 0600 for a file that is created.
    if (!platform::replaceFile(target, bytes, 0600, platform::FileReplacement::SpecialTarget::WriteInto, &failure)) {
        if (error)
            *error = failure;
        return Result::Failed;
    }
    // Set only after a successful write, so it names a file that holds the page.
    if (writtenFile)
        *writtenFile = target;
    return Result::Written;
}
