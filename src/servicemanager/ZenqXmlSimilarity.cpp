#include "ZenqXmlSimilarity.h"

#include "framework/ZenqStandardizedXml.h"
#include "framework/ZenqXmlDepth.h"

#include <QDomDocument>
#include <QDomNode>
#include <QHash>
#include <QStringList>

#include <algorithm>
#include <atomic>

namespace {

std::atomic<long long> parseCount { 0 };
thread_local long long comparisons = 0;

bool isTextContent(const QDomNode &node)
{
    return node.isText(); // CDATA sections are text nodes in the DOM, too
}

// Everything SimilarNodes looks at, with the children as the similarity classes of their runs. Similarity
// is an equivalence, so two nodes are similar exactly when their signatures are equal: numbering the
// signatures of one tree finds the runs of every node's children in one pass instead of comparing
// siblings subtree by subtree.
struct Signature
{
    ZenqXmlNodeKind kind = ZenqXmlNodeKind::Element;
    QString name;
    bool textElement = false;
    QString text;           // of a text element only
    QStringList attributes; // names in order: attributes are similar by name alone
    std::vector<int> runs;

    friend bool operator==(const Signature &, const Signature &) = default;
};

size_t qHash(const Signature &signature, size_t seed = 0)
{
    seed = qHashMulti(seed, int(signature.kind), signature.name, signature.textElement, signature.text);
    seed = qHashRange(signature.attributes.begin(), signature.attributes.end(), seed);
    return qHashRange(signature.runs.begin(), signature.runs.end(), seed);
}

// The similarity classes of one tree, numbered as they are met.
class SimilarityClasses
{
public:
    int classOf(Signature &&signature)
    {
        auto found = m_classes.constFind(signature);
        if (found == m_classes.constEnd())
            found = m_classes.emplace(std::move(signature), int(m_classes.size()));
        return found.value();
    }

private:
    QHash<Signature, int> m_classes;
};

// The node of `dom` with its subtree, and in `similarity` its class among `classes`.
ZenqXmlNode fromDom(const QDomNode &dom, SimilarityClasses &classes, ZenqDomAttributeWalk &walk, int &similarity)
{
    ZenqXmlNode node;
    Signature signature;
    node.name = dom.nodeName();
    switch (dom.nodeType()) {
    case QDomNode::ElementNode: {
        node.kind = ZenqXmlNodeKind::Element;
        const QList<QDomAttr> attributes = walk.attributesOf(dom.toElement());
        node.attributes.reserve(size_t(attributes.size()));
        for (const QDomAttr &attribute : attributes) {
            ZenqXmlNode a;
            a.kind = ZenqXmlNodeKind::Attribute;
            a.name = attribute.nodeName();
            a.text = attribute.nodeValue();
            node.attributes.push_back(std::move(a));
        }
        std::sort(node.attributes.begin(), node.attributes.end(),
                  [](const ZenqXmlNode &l, const ZenqXmlNode &r) { return l.name < r.name; });
        for (const ZenqXmlNode &attribute : node.attributes)
            signature.attributes << attribute.name;
        bool textOnly = dom.hasChildNodes();
        QString text;
        for (QDomNode child = dom.firstChild(); !child.isNull(); child = child.nextSibling()) {
            if (isTextContent(child))
                text += child.nodeValue();
            else
                textOnly = false;
            int childSimilarity = 0;
            node.children.push_back(fromDom(child, classes, walk, childSimilarity));
            if (signature.runs.empty() || signature.runs.back() != childSimilarity) {
                node.runStarts.push_back(node.children.size() - 1);
                signature.runs.push_back(childSimilarity);
            }
        }
        node.isTextElement = textOnly;
        if (textOnly)
            node.text = text;
        break;
    }
    case QDomNode::CDATASectionNode:
        node.kind = ZenqXmlNodeKind::CData;
        node.text = dom.nodeValue();
        break;
    case QDomNode::TextNode:
        node.kind = ZenqXmlNodeKind::Text;
        node.text = dom.nodeValue();
        break;
    case QDomNode::CommentNode:
        node.kind = ZenqXmlNodeKind::Comment;
        node.text = dom.nodeValue();
        break;
    case QDomNode::ProcessingInstructionNode:
        node.kind = ZenqXmlNodeKind::ProcessingInstruction;
        node.text = dom.nodeValue();
        break;
    default:
        node.kind = ZenqXmlNodeKind::EntityReference;
        break;
    }
    signature.kind = node.kind;
    signature.name = node.name;
    signature.textElement = node.isTextElement;
    if (node.isTextElement)
        signature.text = node.text;
    similarity = classes.classOf(std::move(signature));
    return node;
}

// The first position behind the run of siblings that starts at `start` and are similar to its first.
size_t endOfRun(const std::vector<ZenqXmlNode> &children, size_t start)
{
    size_t next = start + 1;
    while (next < children.size() && SimilarNodes(children[start], children[next]))
        ++next;
    return next;
}

// The first child of each run of a node's children in turn: from the run starts found at parse time, or
// by comparing the siblings of a node built otherwise.
class Runs
{
public:
    explicit Runs(const ZenqXmlNode &node) : m_node(node) {}
    bool done() const { return m_start >= m_node.children.size(); }
    const ZenqXmlNode &first() const { return m_node.children[m_start]; }
    void next()
    {
        if (m_node.runStarts.empty()) {
            m_start = endOfRun(m_node.children, m_start);
            return;
        }
        ++m_run;
        m_start = m_run < m_node.runStarts.size() ? m_node.runStarts[m_run] : m_node.children.size();
    }

private:
    const ZenqXmlNode &m_node;
    size_t m_run = 0;
    size_t m_start = 0;
};

} // namespace

bool TZenqXMLDocument::LoadFromXML(const QString &xml, QString *error)
{
    m_root.reset();
    ++parseCount;
    // Building the tree, comparing it and releasing it recurse per level, and the DOM parse takes no limits:
    // texts beyond them count as malformed.
    ZenqXmlAttributeNames attributeNames;
    if (!ZenqXmlWithinLimits(xml, error, &attributeNames))
        return false;
    QDomDocument document;
    QString message;
    int line = 0;
    int column = 0;
    if (!document.setContent(xml, &message, &line, &column)) {
        if (error)
            *error = QStringLiteral("%1 (line %2, column %3)").arg(message).arg(line).arg(column);
        return false;
    }
    const QDomElement root = document.documentElement();
    if (root.isNull()) {
        if (error)
            *error = QStringLiteral("The XML text has no root element.");
        return false;
    }
    SimilarityClasses classes;
    ZenqDomAttributeWalk walk(&attributeNames);
    int similarity = 0;
    m_root = std::make_unique<ZenqXmlNode>(fromDom(root, classes, walk, similarity));
    return true;
}

bool ZenqHasXMLDeclaration(const QString &xml)
{
    return xml.contains(QLatin1String("<?XML"), Qt::CaseInsensitive);
}

std::unique_ptr<ZenqXmlNode> ZenqParseXMLRoot(const QString &xml)
{
    TZenqXMLDocument document;
    document.setHasXMLDeclaration(ZenqHasXMLDeclaration(xml));
    if (!document.LoadFromXML(xml))
        return nullptr;
    return document.takeRoot();
}

long long ZenqXMLParseCount()
{
    return parseCount.load();
}

long long ZenqXMLNodeComparisonCount()
{
    return comparisons;
}

bool SimilarNodes(const ZenqXmlNode &x, const ZenqXmlNode &y)
{
    ++comparisons;
    if (x.kind != y.kind || x.name != y.name)
        return false;
    if (x.IsTextElement() != y.IsTextElement())
        return false;
    if (x.IsTextElement() && x.text != y.text)
        return false;
    if (x.attributes.size() != y.attributes.size())
        return false;
    for (size_t k = 0; k < x.attributes.size(); ++k) {
        if (!SimilarNodes(x.attributes[k], y.attributes[k]))
            return false;
    }
    for (Runs xRuns(x), yRuns(y);; xRuns.next(), yRuns.next()) {
        if (xRuns.done() || yRuns.done())
            return xRuns.done() && yRuns.done();
        if (!SimilarNodes(xRuns.first(), yRuns.first()))
            return false;
    }
}

bool SimilarXml(const QString &a, const QString &b)
{
    const std::unique_ptr<ZenqXmlNode> first = ZenqParseXMLRoot(a);
    if (!first)
        return false;
    const std::unique_ptr<ZenqXmlNode> second = ZenqParseXMLRoot(b);
    if (!second)
        return false;
    return SimilarNodes(*first, *second);
}
