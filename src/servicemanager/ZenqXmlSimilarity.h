#pragma once
// The framework's XML document as a tree of plain nodes (built once from Qt Xml's DOM), and the similarity
// rule by which generated samples are judged to show the same behaviour. No widgets; reentrant, and a
// built tree may be read from any thread.
#include <QString>

#include <memory>
#include <vector>

// What a node is; the kinds are listed in docs/installation.md.
enum class ZenqXmlNodeKind {
    Element,
    Attribute,
    Text,
    CData,
    Comment,
    ProcessingInstruction,
    EntityReference,
};

struct ZenqXmlNode
{
    ZenqXmlNodeKind kind = ZenqXmlNodeKind::Element;
    // Element and attribute: the qualified name as written; processing instruction: its target;
    // text "#text", CDATA "#cdata-section", comment "#comment"; entity reference: the entity's name.
    QString name;
    // Text element: its text content; attribute: its value; text, CDATA, comment, processing
    // instruction: its data; other elements: empty.
    QString text;
    // An element whose content is text alone (at least one text or CDATA child, nothing else).
    // Attributes and every other kind are not text elements.
    bool isTextElement = false;
    // In name order: the DOM does not keep the document's attribute order, and a fixed order makes
    // equal attribute sets compare alike (the framework's standardized form orders them, too).
    std::vector<ZenqXmlNode> attributes;
    // In document order. Whitespace-only text between elements is not a child.
    std::vector<ZenqXmlNode> children;
    // Where in `children` each run of similar siblings (see SimilarNodes) starts, found once when the
    // tree is parsed, so that comparing trees never compares a tree's own siblings again. Empty on a
    // node built otherwise: its runs are then found while comparing. Clear it when changing `children`.
    std::vector<size_t> runStarts;

    bool IsTextElement() const { return isTextElement; }
};

// A parsed XML text with its root element.
class TZenqXMLDocument
{
public:
    TZenqXMLDocument() = default;
    TZenqXMLDocument(const TZenqXMLDocument &) = delete;
    TZenqXMLDocument &operator=(const TZenqXMLDocument &) = delete;

    // Whether the text to load carries its own XML declaration; kept for writing the document back.
    // Qt's parser reads a declaration itself, so loading does not depend on it.
    void setHasXMLDeclaration(bool has) { m_hasDeclaration = has; }

    // Parses `xml`; false with *error (and no root) when it is not well-formed, is beyond the limits of
    // framework/ZenqXmlLimits.h (nesting, attributes per element) or has no root element.
    [[nodiscard]] bool LoadFromXML(const QString &xml, QString *error = nullptr);
    // The root element; null before a successful load.
    const ZenqXmlNode *root() const { return m_root.get(); }
    // Takes the root out of the document (for keeping trees without their documents).
    std::unique_ptr<ZenqXmlNode> takeRoot() { return std::move(m_root); }

private:
    bool m_hasDeclaration = false;
    std::unique_ptr<ZenqXmlNode> m_root;
};

// Whether "<?XML" occurs in `xml`, letter case ignored: the flag a document is given before loading.
bool ZenqHasXMLDeclaration(const QString &xml);

// Parses `xml` into its root node (the declaration flag set as above); null when it does not parse.
// Every call counts one parse in ZenqXMLParseCount().
std::unique_ptr<ZenqXmlNode> ZenqParseXMLRoot(const QString &xml);

// How many XML texts this process has parsed through ZenqParseXMLRoot and SimilarXml (thread-safe).
long long ZenqXMLParseCount();

// How many node pairs SimilarNodes has compared on the calling thread, nested comparisons included: the
// cost of comparisons, for tests and benchmarks.
long long ZenqXMLNodeComparisonCount();

// Same kind and name (exact); same IsTextElement, and for two text elements the same text (exact);
// attributes pairwise in order; children with runs of consecutive siblings that are similar to the
// first of their run counting as one. On parsed trees each node is compared at most once; recurses per
// level, which parsing limits to ZenqMaxXmlDepth.
bool SimilarNodes(const ZenqXmlNode &x, const ZenqXmlNode &y);

// True if both texts parse and their roots are SimilarNodes; a text that does not parse is never similar.
bool SimilarXml(const QString &a, const QString &b);
