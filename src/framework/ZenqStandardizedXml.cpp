/*
 * Parses framework XML text into a QDomDocument, renders a DOM back as indented text with sorted
 * attributes, and escapes plain text as entities. ZenqLoadXMLDocument passes the text through
 * ZenqXmlWithinLimits, which also collects each element's attribute names. ZenqGetStandardizedXML
 * gives those names to a ZenqDomAttributeWalk, so render, visiting elements in document order,
 * fetches each element's attributes through ZenqDomAttributes. The names match the elements only
 * while render visits them in the order in which the names were collected.
 */
#include "ZenqStandardizedXml.h"

#include "ZenqXmlDepth.h"

#include <QDomDocument>
#include <QRegularExpression>

#include <algorithm>

bool ZenqLoadXMLDocument(const QString &text, bool hasNoDeclaration, QDomDocument &document, QString *error,
                         ZenqXmlAttributeNames *names)
{
    QString source = text;
    // The framework accepts the declaration in any letter case; XML itself knows only "<?xml".
    if (!hasNoDeclaration) {
        const qsizetype start = source.indexOf(QLatin1String("<?xml"), 0, Qt::CaseInsensitive);
        // Only a declaration that is the first non-blank text is touched, so "  <?XML
        // version='1.0'?><a/>" becomes "  <?xml ...", while a "<?XML" that appears only later
        // stays as it is.
        if (start >= 0 && source.trimmed().startsWith(QLatin1String("<?xml"), Qt::CaseInsensitive))
            source.replace(start, 5, QStringLiteral("<?xml"));
    }
    // The DOM parse takes no limits, and its build, walks and release recurse per level.
    if (!ZenqXmlWithinLimits(source, error, names))
        return false;
    QString message;
    int line = 0;
    int column = 0;
    if (document.setContent(source, &message, &line, &column))
        return true;
    // On a parse error the names are cleared, so the caller is not left with names that match no
    // document.
    if (names)
        names->clear();
    if (error)
        *error = QStringLiteral("%1 (line %2, column %3)").arg(message).arg(line).arg(column);
    return false;
}

QList<QDomAttr> ZenqDomAttributes(const QDomElement &element, const QStringList *names)
{
    const QDomNamedNodeMap map = element.attributes();
    const int count = map.count();
    QList<QDomAttr> attributes;
    attributes.reserve(count);
    // XML allows no name twice in one element: as many names, each found, are exactly its attributes.
    if (names && names->size() == count) {
        for (const QString &name : *names) {
            const QDomAttr attribute = map.namedItem(name).toAttr();
            // A name the element lacks means the list is not this element's; the partial result is
            // dropped below and the map is walked instead.
            if (attribute.isNull())
                break;
            attributes.append(attribute);
        }
        if (attributes.size() == count)
            return attributes;
        attributes.clear();
    }
    // The fallback reads the map item by item in whatever order QDom keeps.
    for (int i = 0; i < count; ++i)
        attributes.append(map.item(i).toAttr());
    return attributes;
}

namespace {

// '&', '<' and '>' are always replaced; the quote character is replaced only when one is given, as
// &apos; for '\'' and &quot; for any other. Text content passes QChar(), so quotes in it stay
// literal.
QString escaped(const QString &text, QChar quote)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'&')
            out += QLatin1String("&amp;");
        else if (c == u'<')
            out += QLatin1String("&lt;");
        else if (c == u'>')
            out += QLatin1String("&gt;");
        else if (!quote.isNull() && c == quote)
            out += quote == u'\'' ? QLatin1String("&apos;") : QLatin1String("&quot;");
        else
            out += c;
    }
    return out;
}

void render(const QDomNode &node, int level, const QString &lineEnd, const QString &indent, QChar quote,
            ZenqDomAttributeWalk &walk, QString &out)
{
    // The prefix stops growing at ZenqMaxIndentLevels: at level 40 with a two-space indent it is
    // 64 spaces, not 80.
    const QString prefix = indent.repeated(std::min(level, ZenqMaxIndentLevels));
    if (node.isElement()) {
        const QDomElement element = node.toElement();
        QString open = QLatin1Char('<') + element.tagName();
        QList<std::pair<QString, QString>> sorted;
        // attributesOf is called once per element in pre-order, before its children, which keeps
        // the walk's counter aligned with the collected names.
        for (const QDomAttr &attribute : walk.attributesOf(element))
            sorted.append({ attribute.name(), attribute.value() });
        // QDom keeps no attribute order; sorting makes the rendering the same on every run.
        std::sort(sorted.begin(), sorted.end());
        for (const auto &[name, value] : sorted)
            open += QLatin1Char(' ') + name + QLatin1Char('=') + quote + escaped(value, quote) + quote;
        const QDomNodeList children = element.childNodes();
        if (children.isEmpty()) {
            out += prefix + open + QLatin1String("/>") + lineEnd;
            return;
        }
        bool textOnly = true;
        // In QDom a CDATA section also counts as text, so it is excluded here; an element with
        // CDATA is rendered as a child line that keeps the section verbatim.
        for (int i = 0; i < children.count() && textOnly; ++i)
            textOnly = children.at(i).isText() && !children.at(i).isCDATASection();
        if (textOnly) {
            // The element's text is escaped but not trimmed here, unlike a text node that is
            // rendered on its own line.
            out += prefix + open + QLatin1Char('>') + escaped(element.text(), QChar()) + QLatin1String("</")
                + element.tagName() + QLatin1Char('>') + lineEnd;
            return;
        }
        // Mixed content puts each child on its own line, one level deeper.
        out += prefix + open + QLatin1Char('>') + lineEnd;
        for (int i = 0; i < children.count(); ++i)
            render(children.at(i), level + 1, lineEnd, indent, quote, walk, out);
        out += prefix + QLatin1String("</") + element.tagName() + QLatin1Char('>') + lineEnd;
    } else if (node.isCDATASection()) {
        out += prefix + QLatin1String("<![CDATA[") + node.toCDATASection().data() + QLatin1String("]]>") + lineEnd;
    } else if (node.isText()) {
        // Whitespace-only text between elements is dropped; other text is trimmed.
        const QString text = node.toText().data().trimmed();
        if (!text.isEmpty())
            out += prefix + escaped(text, QChar()) + lineEnd;
    } else if (node.isComment()) {
        out += prefix + QLatin1String("<!--") + node.toComment().data() + QLatin1String("-->") + lineEnd;
    } else if (node.isProcessingInstruction()) {
        const QDomProcessingInstruction pi = node.toProcessingInstruction();
        // The XML declaration, in any case, is skipped, so the output has none; node kinds not
        // handled here, such as a doctype, produce nothing.
        if (pi.target().compare(QLatin1String("xml"), Qt::CaseInsensitive) != 0)
            out += prefix + QLatin1String("<?") + pi.target() + QLatin1Char(' ') + pi.data() + QLatin1String("?>")
                + lineEnd;
    } else if (node.isDocument()) {
        const QDomNodeList children = node.childNodes();
        // A document's children are rendered at the document's own level, so the document element
        // starts at level 0.
        for (int i = 0; i < children.count(); ++i)
            render(children.at(i), level, lineEnd, indent, quote, walk, out);
    }
}

} // namespace

QString ZenqGetStandardizedXML(const QDomNode &node, const QString &lineEnd, const QString &indent, QChar quote,
                               const ZenqXmlAttributeNames *names)
{
    QString out;
    // Each call starts a fresh walk, whose index begins at 0 with the first element rendered.
    ZenqDomAttributeWalk walk(names);
    render(node, 0, lineEnd, indent, quote, walk, out);
    return out;
}

QString JInternetXMLStandardEntitiestoXML(const QString &text, bool keepExisting)
{
    // This matches "&amp;", "&#38;" and "&#x26;", but not "&;" or "& x;".
    static const QRegularExpression entity(QStringLiteral("&(#[0-9]+|#x[0-9A-Fa-f]+|[A-Za-z][A-Za-z0-9]*);"));
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'&') {
            // AnchorAtOffset makes the match start at this very '&'. With keepExisting, "&lt;"
            // stays; without it, it becomes "&amp;lt;".
            if (keepExisting
                && entity.match(text, i, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption)
                       .hasMatch())
                out += c;
            else
                out += QLatin1String("&amp;");
        } else if (c == u'<') {
            out += QLatin1String("&lt;");
        } else if (c == u'>') {
            out += QLatin1String("&gt;");
        } else if (c == u'"') {
            out += QLatin1String("&quot;");
        } else if (c == u'\'') {
            // The apostrophe is written as &#39;, whereas escaped() writes &apos;.
            out += QLatin1String("&#39;");
        } else {
            out += c;
        }
    }
    return out;
}
