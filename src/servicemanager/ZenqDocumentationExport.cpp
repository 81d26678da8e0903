/*
 * Generates an HTML page that documents the services from their recorded input and output samples.
 * The page is built as a list of lines in memory and written to disk only once it is complete.
 * Export runs the similar-sample removal hook, raises exportFlag for the rest of the call, then
 * has BuildDocument write the head, the contents links, an overview entry for each non-folder
 * node, and a section per node with the samples from D_XMLBEHAVIOUR, followed by the fixed
 * examples and remarks. Nodes under a node named ZenqSystem are left out. WriteServiceSection
 * keeps the location line of the last folder it saw, so it must receive the nodes in tree order.
 */
#include "ZenqDocumentationExport.h"

#include "ServiceTree.h"
#include "framework/ZenqClock.h"
#include "framework/ZenqFiles.h"
#include "framework/ZenqPaths.h"
#include "framework/ZenqStandardizedXml.h"
#include "framework/ZenqTextEncoding.h"
#include "framework/ZenqTrace.h"

#include <QDir>
#include <QDomDocument>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryFile>

namespace {

// Put into a sample box in place of a sample whose XML cannot be loaded; the raw text of that
// sample goes to the trace instead.
const QString xmlError = QStringLiteral("Error in XML. See traceoutput of ZenqConsole");
// The standardizer is given this mark plus CR LF as its line end and indentMark as its indent;
// SampleToHtml turns both marks into HTML only after the entity conversion.
const QString lineEndMark = QStringLiteral("#q@o#");
const QString indentMark = QStringLiteral("#q@n#");
const QString br = QStringLiteral("<br/>");

// White space goes with the pieces: every marked line ends in CR LF, so the last "<br/>" is followed
// by one and would otherwise stay.
QString trimmedRight(QString text, const QString &piece)
{
    // Alternates between stripping trailing white space and one trailing `piece` until neither is
    // left at the end. For "a<br/>\r\n<br/>\r\n", the CR LF goes, then "<br/>", then CR LF, then
    // "<br/>", leaving "a". With an empty piece, only the white space is stripped.
    for (;;) {
        while (!text.isEmpty() && text.back().isSpace())
            text.chop(1);
        if (piece.isEmpty() || !text.endsWith(piece))
            return text;
        text.chop(piece.size());
    }
}

QString trimmedLeft(QString text, const QString &piece)
{
    // Mirrors trimmedRight at the front: leading white space and leading copies of `piece` are
    // removed in turn until neither remains.
    for (;;) {
        while (!text.isEmpty() && text.front().isSpace())
            text.remove(0, 1);
        if (piece.isEmpty() || !text.startsWith(piece))
            return text;
        text.remove(0, piece.size());
    }
}

// The closing part of the page. It holds the "Examples" and "Remarks" anchors that the contents
// links point to, and it closes body and html. The document namespace URI is spliced into the
// XMLHTTP sample so that the sample names the namespace the code uses.
QStringList examplesAndRemarks()
{
    return {
        QStringLiteral(R"zq(<br/><a name="Examples" style="font-size:13;font-weight:bold">Examples<br/><hr/></a>)zq"),
        QStringLiteral(R"zq(One possibility to call a Zenq-Service from outside is via <span style="font-weight:bold">XMLHTTP</span>, which has the advantage that it is very easy to understand and that it will go through every firewall, which is open for http.<br/><br/>)zq"),
        QStringLiteral(R"zq(We use the Windows Scripting Host and Visual Basic, but you can use whatever language you like.<br/><br/>)zq"),
        QStringLiteral(R"zq(To call a service, copy the text below to notepad:<br/>)zq"),
        QStringLiteral(R"zq(<div style="margin:20px;border:1pt solid #D8DCE1;background-color:#F6F6F6;width:620">)zq"),
        QStringLiteral(R"zq(<div style="margin:20px;">)zq"),
        QStringLiteral(R"zq(&#39; Open XMLHTTP-Object<br/>)zq"),
        QStringLiteral(R"zq(Set xmlhttp = CreateObject(&quot;Microsoft.XMLHTTP&quot;)<br/>)zq"),
        QStringLiteral(R"zq(xmlhttp.open &quot;GET&quot;,&quot;<span style="color:red">http</span>://<span style="color:red">127.0.0.1</span>/Zenq/ZenqXMLHTTP.asp&quot;,false<br/>)zq"),
        QStringLiteral(R"zq(<br/>)zq"),
        QStringLiteral(R"zq(&#39; Generate XML<br/>)zq"),
        QStringLiteral(R"zq(XMLInput = &quot;&lt;?xml version=&#39;1.0&#39; encoding=&#39;UTF-16&#39; ?&gt;&quot; + _<br/>)zq"),
        QStringLiteral(R"zq(<span style="position:relative;left:70">)zq"),
        QStringLiteral(R"zq(&quot;&lt;Zenq:Document xmlns:Zenq=&#39;)zq") + ZenqDocumentNamespaceURI + QStringLiteral(R"zq(&#39;&gt;&quot; + _<br/>)zq"),
        QStringLiteral(R"zq(&quot;&lt;Zenq:Username Value=&#39;<span style="color:red">ZenqGuest2</span>&#39;/&gt;&quot; + _<br/>)zq"),
        QStringLiteral(R"zq(&quot;&lt;Zenq:Password Value=&#39;<span style="color:red">Trosvibel</span>&#39;/&gt;&quot; + _<br/>)zq"),
        QStringLiteral(R"zq(&quot;&lt;Zenq:Language Value=&#39;<span style="color:red">ENGB</span>&#39;/&gt;&quot; + _<br/>)zq"),
        QStringLiteral(R"zq(&quot;&lt;Zenq:Receiver Value=&#39;<span style="color:red">Orv3DBPartStringsV1</span>&#39;/&gt;&quot; + _<br/>)zq"),
        QStringLiteral(R"zq(&quot;&lt;Zenq:ApplicationParameter&gt;&quot; + _<br/>)zq"),
        QStringLiteral(R"zq(&quot;&lt;ZenqDocument&gt;&quot; + _<br/>)zq"),
        QStringLiteral(R"zq(<span style="color:red">)zq"),
        QStringLiteral(R"zq(&quot;&lt;PartNoList Value=&#39;10000;10001;10004;10005;&#39;/&gt;&quot; + _<br/>)zq"),
        QStringLiteral(R"zq(&quot;&lt;XMLDesiredFormat Value=&#39;CDSNoMeta&#39;/&gt;&quot; + _<br/>)zq"),
        QStringLiteral(R"zq(</span>)zq"),
        QStringLiteral(R"zq(&quot;&lt;/ZenqDocument&gt;&quot; + _<br/>)zq"),
        QStringLiteral(R"zq(&quot;&lt;/Zenq:ApplicationParameter&gt;&quot; + _<br/>)zq"),
        QStringLiteral(R"zq(&quot;&lt;/Zenq:Document&gt;&quot;<br/>)zq"),
        QStringLiteral(R"zq(</span><br/>)zq"),
        QStringLiteral(R"zq(&#39; Send XML<br/>)zq"),
        QStringLiteral(R"zq(xmlhttp.send XMLInput<br/>)zq"),
        QStringLiteral(R"zq(<br/>)zq"),
        QStringLiteral(R"zq(&#39; Get XML response and process XML<br/>)zq"),
        QStringLiteral(R"zq(WScript.Echo xmlhttp.responseText<br/>)zq"),
        QStringLiteral(R"zq(</div>)zq"),
        QStringLiteral(R"zq(</div>)zq"),
        QStringLiteral(R"zq(Then change the text in red (or leave it unchanged, if you have Zenq installed on your local system and just want to test XMLHTTP):<br/>)zq"),
        QStringLiteral(R"zq(&nbsp;- the protocol: http or https<br/>)zq"),
        QStringLiteral(R"zq(&nbsp;- the server: ask<br/>)zq"),
        QStringLiteral(R"zq(&nbsp;- the username and password: ask<br/>)zq"),
        QStringLiteral(R"zq(&nbsp;- the language<br/>)zq"),
        QStringLiteral(R"zq(&nbsp;- the service to call: see above<br/>)zq"),
        QStringLiteral(R"zq(&nbsp;- the arguments of the service to call: see above (do not forget the &quot;...&quot; and +_ at the end of the lines)<br/><br/>)zq"),
        QStringLiteral(R"zq(Save everything to a file &quot;yourname.vbs&quot; (if you use unicode, save it as a unicode-file) and doubleclick on it.<br/><br/><br/>)zq"),
        QStringLiteral(R"zq(Another possibility to call a Zenq-Service from outside is via <span style="font-weight:bold">ASP</span>.<br/><br/>)zq"),
        QStringLiteral(R"zq(Copy the text below to notepad and again change the text in red:<br/>)zq"),
        QStringLiteral(R"zq(<div style="margin:20px;border:1pt solid #D8DCE1;background-color:#F6F6F6;width:620">)zq"),
        QStringLiteral(R"zq(<div style="margin:20px;">)zq"),
        QStringLiteral(R"zq(&lt;!-- Specify the address --&gt;<br/>)zq"),
        QStringLiteral(R"zq(&lt;Form Action=&quot;<span style="color:red">http</span>://<span style="color:red">127.0.0.1</span>/Zenq/Zenq.asp&quot; Method=&quot;post&quot;&gt;<br/>)zq"),
        QStringLiteral(R"zq(<br/>)zq"),
        QStringLiteral(R"zq(&lt;!-- Generate input --&gt;<br/>)zq"),
        QStringLiteral(R"zq(&lt;Input Type=&quot;Hidden&quot; Name=&#39;Zenq_Username&#39; Value=&#39;<span style="color:red">ZenqGuest2</span>&#39;/&gt;<br/>)zq"),
        QStringLiteral(R"zq(&lt;Input Type=&quot;Hidden&quot; Name=&#39;Zenq_Password&#39; Value=&#39;<span style="color:red">Trosvibel</span>&#39;/&gt;<br/>)zq"),
        QStringLiteral(R"zq(&lt;Input Type=&quot;Hidden&quot; Name=&#39;Zenq_Language&#39; Value=&#39;<span style="color:red">ENGB</span>&#39;/&gt;<br/>)zq"),
        QStringLiteral(R"zq(&lt;Input Type=&quot;Hidden&quot; Name=&#39;Zenq_Receiver&#39; Value=&#39;<span style="color:red">Orv3DBPartStringsV1</span>&#39;/&gt;<br/>)zq"),
        QStringLiteral(R"zq(&lt;Input Type=&quot;Hidden&quot; Name=&quot;Zenq_NoHTMLTransformation&quot; Value=&quot;x&quot;/&gt;<br/>)zq"),
        QStringLiteral(R"zq(<span style="color:red">)zq"),
        QStringLiteral(R"zq(&lt;Input Type=&quot;Hidden&quot; Name=&#39;PartNoList&#39; Value=&#39;10000;10001;10004;10005;&#39;/&gt;<br/>)zq"),
        QStringLiteral(R"zq(&lt;Input Type=&quot;Hidden&quot; Name=&#39;XMLDesiredFormat&#39; Value=&#39;CDSNoMeta&#39;/&gt;<br/>)zq"),
        QStringLiteral(R"zq(</span><br/>)zq"),
        QStringLiteral(R"zq(&lt;!-- Send input and get XML response ==&gt;&nbsp;new page--&gt;<br/>)zq"),
        QStringLiteral(R"zq(&lt;Script&gt;document.forms[0].submit()&lt;/Script&gt;<br/><br/>)zq"),
        QStringLiteral(R"zq(&lt;/Form&gt;<br/>)zq"),
        QStringLiteral(R"zq(</div>)zq"),
        QStringLiteral(R"zq(</div>)zq"),
        QStringLiteral(R"zq(The text in red is the same as above. The differences are:<br/>)zq"),
        QStringLiteral(R"zq(&nbsp;- XML-Tags --&gt; HTML-(hidden)Fields<br/>)zq"),
        QStringLiteral(R"zq(&nbsp;- Zenq:Username --&gt; Zenq_Username and so on, i.e. : --&gt; _<br/>)zq"),
        QStringLiteral(R"zq(&nbsp;- The field Zenq_NoHTMLTransformation with a nonempty value is needed to get XML as result. If you leave this field empty, you will get HTML as result<br/><br/>)zq"),
        QStringLiteral(R"zq(Save the file under &quot;yourname.html&quot; and doubleclick on it.<br/><br/>)zq"),
        QStringLiteral(R"zq(<br/><a name="Remarks" style="font-size:13;font-weight:bold">Remarks<br/><hr/></a>)zq"),
        QStringLiteral(R"zq(<div>In the result-XML you will receive a line &quot;&lt;Zenq:SessionID Value=&#39;...&#39;/&gt;&quot;. For additional calls you should use this line instead of the &quot;&lt;Zenq:Username ...&gt;and &quot;&lt;Zenq:Password ...&gt;-lines.</div><br/>)zq"),
        QStringLiteral(R"zq(<div>For all DB-Services there is an (optional) argument "XMLDesiredFormat" (see above).)zq"),
        QStringLiteral(R"zq(It can have the values "CDS", "CDSNoMeta", "ADO", "ADONoMeta", "ACCESS", "ACCESSNoMeta".)zq"),
        QStringLiteral(R"zq(This will result in different output-formats. The default value is "CDS".</div><br/>)zq"),
        QStringLiteral(R"zq(<div>In some calls some XML-attributes-values are pointers (e.g. &lt;MyTag Value=&quot;14842743&quot;/&gt;). Those services-calls are internal and should be not executed from outside.</div><br/>)zq"),
        QStringLiteral(R"zq(<div>Possibly not all of the mentioned services will be available at the server you specify.</div><br/>)zq"),
        QStringLiteral(R"zq(<div>This page is automatically generated by ZenqFramework. The XML of the services is sampled from user-live-interaction with the system. Similar XML is automatically removed.</div><br/>)zq"),
        QStringLiteral(R"zq(</body>)zq"),
        QStringLiteral(R"zq(</html>)zq"),
    };
}

} // namespace

// By default the trace sends each line to ZenqDS. SampleToHtml checks trace before calling it, so
// a cleared trace only silences the dumps of broken XML.
DocumentationExport::DocumentationExport()
    : trace([](const QString &line) { ZenqDS(line); })
{
}

QString DocumentationExport::ExportDate(const QDateTime &time)
{
    // The month has no padding; the day, hours, minutes and seconds have two digits each. The text
    // goes into both the page title and the generated-at heading.
    return time.toString(QStringLiteral("yyyy-M-dd/hh:mm:ss"));
}

bool DocumentationExport::IsUnderSystemFolder(const ServiceTree &tree, const QModelIndex &node)
{
    // Starts at the node itself, in column 0, and walks up until the invalid index above the top
    // level. A node named ZenqSystem, in any case, therefore excludes itself as well as everything
    // below it.
    for (QModelIndex n = node.siblingAtColumn(0); n.isValid(); n = n.parent()) {
        const TServiceNodeData *data = tree.record(n);
        if (data && data->Name.compare(QLatin1String("ZenqSystem"), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString DocumentationExport::NodePath(const ServiceTree &tree, const QModelIndex &node)
{
    QStringList names;
    // Collects names from the node upward and prepends each one, so the path reads from the top
    // level down: Apps > Orders > Archive gives "Apps.Orders.Archive". Names that are empty or
    // only blanks are skipped, so no empty segments appear between the dots.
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
    // Folders get no entry. A node without a record writes nothing.
    if (!data || data->IsFolder)
        return;
    // The link targets the anchor that WriteServiceSection writes from the bare name, not from the
    // path. The entry shows the path, and below it the comment between dashes.
    document << QStringLiteral(R"(<a class="locator" href="#)") + data->Name + QStringLiteral(R"(">)") + NodePath(tree, node)
                    + QStringLiteral("<br/>&nbsp;-&nbsp;")
             << data->Comment << QStringLiteral("&nbsp;-<br/><br/></a>");
}

bool DocumentationExport::WriteServiceSection(const ServiceTree &tree, const QModelIndex &node,
                                                   const QSqlDatabase &database, QStringList &document, QString *error)
{
    // A node without a record counts as done, so it does not stop the export.
    const TServiceNodeData *data = tree.record(node);
    if (!data)
        return true;
    // A folder writes nothing itself. Its location line is repeated above every later service
    // until the next folder replaces it, so a service appears under the path of the last folder
    // met in tree order.
    if (data->IsFolder) {
        m_locationLine = QStringLiteral(R"(<br/><span class="locator" style="font-size:9">)") + NodePath(tree, node)
            + QStringLiteral("</span><br/>");
        return true;
    }
    const QString &name = data->Name;
    // The span opened here stays open through all the samples and is closed after the query is
    // exhausted.
    document << m_locationLine << QStringLiteral(R"(<a name=")") + name + QStringLiteral(R"("></a>)")
             << QStringLiteral(R"(<div style="font-size:13;font-weight:bold">Service: )") + name + QStringLiteral("</div>")
             << QStringLiteral("<span>Comment: ") + data->Comment + QStringLiteral("<br/>Author: ") + data->Author
                    + QStringLiteral("<br/>Type: ") + data->ServiceType;

    // The samples grid's rows for the name, in the grid's order.
    QSqlQuery query(database);
    // The rows are read once, front to back, so a forward-only query is enough.
    query.setForwardOnly(true);
    // The samples come in SAMPLENAME_ order. The name is bound rather than spliced into the text,
    // so quotes in a service name cannot break the statement.
    if (!query.prepare(QStringLiteral("SELECT APPNAME_, SAMPLENAME_, COMMENT_, INPUTSAMPLE_, OUTPUTSAMPLE_ "
                                      "FROM D_XMLBEHAVIOUR WHERE APPNAME_ = ? ORDER BY SAMPLENAME_"))) {
        if (error)
            *error = query.lastError().text();
        return false;
    }
    query.addBindValue(name);
    if (!query.exec()) {
        if (error)
            *error = query.lastError().text();
        return false;
    }
    const QString box = QStringLiteral(R"(<br/><div class="darkbg" style="white-space:nowrap;" >)");
    // Every failure of prepare, exec or reading returns false with the driver's text.
    // BuildDocument treats that as unavailable samples and stops the whole export.
    while (query.next()) {
        // Reading stops at the first row whose APPNAME_ differs from the name other than by case,
        // whatever the database's own comparison let through the WHERE.
        if (query.value(0).toString().compare(name, Qt::CaseInsensitive) != 0)
            break;
        const QString sample = query.value(1).toString();
        document << br << QStringLiteral("<br/><u>Samplename: ") + sample + QStringLiteral("</u> ") + query.value(2).toString()
                 << QStringLiteral("<br/>Input:")
                 << box + SampleToHtml(name + QStringLiteral(" - Inputsample: ") + sample, query.value(3).toString())
                        + QStringLiteral("</div>")
                 << QStringLiteral("<br/>Output:")
                 << box + SampleToHtml(name + QStringLiteral(" - Outputsample: ") + sample, query.value(4).toString())
                        + QStringLiteral("</div>");
    }
    // next() returns false both at the end of the rows and on an error; only lastError tells the
    // two apart.
    if (query.lastError().isValid()) {
        if (error)
            *error = query.lastError().text();
        return false;
    }
    document << QStringLiteral("</span>") << QStringLiteral("<br/><br/><br/>");
    return true;
}

QString DocumentationExport::SampleToHtml(const QString &title, const QString &xml) const
{
    QDomDocument document;
    // The loader is told whether the sample lacks an XML declaration; the search for one ignores
    // case.
    const bool hasNoDeclaration = !xml.contains(QLatin1String("<?XML"), Qt::CaseInsensitive);
    if (!ZenqLoadXMLDocument(xml, hasNoDeclaration, document)) {
        if (trace) {
            trace(QStringLiteral("------------------") + title + QStringLiteral("--------------------"));
            trace(xml);
        }
        return xmlError;
    }
    // The XML is written again with single-quoted attributes, one line per element with the marks
    // as line ends, and the marks as indents.
    QString text = ZenqGetStandardizedXML(document.documentElement(), lineEndMark + QStringLiteral("\r\n"), indentMark,
                                          QLatin1Char('\''));
    text = JInternetXMLStandardEntitiestoXML(text, false);
    // Each line end becomes "<br/>" followed by the CR LF that came with it, and each indent
    // becomes three non-breaking spaces.
    text.replace(lineEndMark, br).replace(indentMark, QStringLiteral("&nbsp;&nbsp;&nbsp;"));
    // Strips the breaks at both ends so that the box neither starts nor ends with an empty line. A
    // text ending in "</A><br/>\r\n" loses the CR LF and then the "<br/>", so it ends at "</A>".
    return trimmedLeft(trimmedRight(text, br), br);
}

bool DocumentationExport::BuildDocument(const ServiceTree &tree, const QSqlDatabase &database,
                                        QStringList &document, QString *error, bool *samplesUnavailable,
                                        const Progress &progress)
{
    // Cleared first, so the flag is true only when a service section failed; the stylesheet
    // failure below leaves it false.
    if (samplesUnavailable)
        *samplesUnavailable = false;
    const QString styleSheet = JMakeFileName(ZenqGetApplicationsCSSDir(), QStringLiteral("vantrel.css"));
    QString css;
    int encoding = 0;
    // Without the stylesheet no page is built; `error` carries the load failure.
    if (!JLoadFromFileEx(styleSheet, ZenqLoadDefaultUtf8, css, encoding, error))
        return false;
    // CR LF is listed first so that it counts as one break, not two. "a\r\nb\r\n" splits into "a",
    // "b" and "".
    QStringList cssLines = css.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    // A final line break ends the last line; it does not start another.
    if (!cssLines.isEmpty() && cssLines.constLast().isEmpty())
        cssLines.removeLast();

    // The clock is read once, so the title and the heading show the same moment.
    const QString date = ExportDate(ZenqCurrentClock().now());
    document << QStringLiteral("<html>") << QStringLiteral("<head>")
             << QStringLiteral(R"(<META http-equiv="Content-Type" content="text/html; charset=UTF-8"/>)")
             << QStringLiteral("<title>Zenq-Service-Documentation [") + date + QStringLiteral("]</title>")
             << QStringLiteral(R"(<style type="text/css">)") << cssLines << QStringLiteral("</style>")
             << QStringLiteral("</head>") << QStringLiteral("<body>") << QStringLiteral("<span>")
             << QStringLiteral(R"(<div style="font-size:17;font-weight:bold;color:blue">Zenq-Documentation based on samples of the input/output-behaviour of Zenq-Services</div>)")
             << QStringLiteral(R"(<div style="font-size:9"> - Generated by ZenqFramework (ZenqConsole>ServiceManager>Export documentation) at )")
                    + date + QStringLiteral(" - </div>")
             << QStringLiteral(R"(<br/><a name="Content" style="font-size:13;font-weight:bold">Content<br/><hr/></a>)")
             << QStringLiteral(R"(<a href="#Content" class="locator" style="font-size:13;font-weight:normal">Content</a><br/>)")
             << QStringLiteral(R"(<a href="#Overview" class="locator" style="font-size:13;font-weight:normal">Overview of existing services</a><br/>)")
             << QStringLiteral(R"(<a href="#Services" class="locator" style="font-size:13;font-weight:normal">Services</a><br/>)")
             << QStringLiteral(R"(<a href="#Examples" class="locator" style="font-size:13;font-weight:normal">Examples</a><br/>)")
             << QStringLiteral(R"(<a href="#Remarks" class="locator" style="font-size:13;font-weight:normal">Remarks</a><br/>)")
             << QStringLiteral(R"(<br/><br/><a name="Overview" style="font-size:13;font-weight:bold">Overview of existing services</a>&nbsp;&nbsp;(click on a service to go to the corresponding documentation)<br/><hr/>)");

    QList<QModelIndex> nodes;
    // An empty tree gives no nodes. The page is then still written, with empty overview and
    // services parts.
    const QModelIndex top = tree.index(0, 0);
    // Folders stay in the list: the overview skips them, and the sections use them for their
    // location lines. Nodes without a record and nodes under ZenqSystem are dropped here.
    if (top.isValid())
        for (const QModelIndex &node : tree.nodesInTreeOrder(top))
            if (tree.record(node) && !IsUnderSystemFolder(tree, node))
                nodes << node;

    // The whole overview comes before the first section. Both loops read the same list, so every
    // overview link has a section anchor to go to.
    for (const QModelIndex &node : nodes)
        WriteOverviewEntry(tree, node, document);
    document << QStringLiteral(R"(<br/><a name="Services" style="font-size:13;font-weight:bold">Services<br/><hr/></a>)");
    // The first section that fails ends the export before the remaining nodes. The partial
    // document is never saved, because Export returns before writing.
    for (int i = 0; i < nodes.size(); ++i) {
        if (!WriteServiceSection(tree, nodes.at(i), database, document, error)) {
            if (samplesUnavailable)
                *samplesUnavailable = true;
            return false;
        }
        // Progress is reported after each node, folders included, as the number done and the
        // total: 3 and 40 after the third of forty nodes.
        if (progress)
            progress(i + 1, int(nodes.size()));
    }
    document << examplesAndRemarks();
    return true;
}

DocumentationExport::Result DocumentationExport::Export(const ServiceTree &tree, const QSqlDatabase &database,
                                                        QString *writtenFile, QString *error,
                                                        const QString &fileName, const Progress &progress)
{
    QString failure;
    // Runs before the flag is raised and before anything is built; if it fails, nothing is
    // exported.
    if (removeSimilarGeneratedSamples && !removeSimilarGeneratedSamples(&failure)) {
        if (error)
            *error = failure;
        return Result::Failed;
    }
    if (exportFlag)
        exportFlag(true);
    // Lowers the flag on every return below, the failing ones included, as the guard is destroyed.
    const auto clearFlag = qScopeGuard([this] {
        if (exportFlag)
            exportFlag(false);
    });

    QStringList document;
    bool samplesUnavailable = false;
    if (!BuildDocument(tree, database, document, &failure, &samplesUnavailable, progress)) {
        if (error)
            *error = failure;
        // Only a failed service section counts as unavailable samples; a missing stylesheet gives
        // Failed.
        return samplesUnavailable ? Result::SamplesUnavailable : Result::Failed;
    }

    QString target = fileName;
    // With no file name given, a file in the temporary directory is made, its XXXXXX filled in by
    // QTemporaryFile. Auto-removal is off, so the file survives the end of this block, and only
    // its name is kept for the save below.
    if (target.isEmpty()) {
        QTemporaryFile temporary(JMakeFileName(QDir::tempPath(), QStringLiteral("ZenqDocumentation_XXXXXX.html")));
        temporary.setAutoRemove(false);
        if (!temporary.open()) {
            if (error)
                *error = temporary.errorString();
            return Result::Failed;
        }
        target = temporary.fileName();
    }
    const QString crlf = QStringLiteral("\r\n");
    // The lines are joined with CR LF, with one more CR LF after the last line, and saved as
    // UTF-8.
    if (!JSaveToFileS(target, document.join(crlf) + crlf, ZenqEncodingUtf8, true, &failure)) {
        if (error)
            *error = failure;
        return Result::Failed;
    }
    // The written path is reported only on success, so after a failure the caller's string keeps
    // its value.
    if (writtenFile)
        *writtenFile = target;
    return Result::Written;
}
