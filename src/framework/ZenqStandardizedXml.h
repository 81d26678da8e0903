#pragma once
// The framework's standardized rendering of an XML tree and its entity conversion, for pages that show
// XML as text. Pure functions, any thread.
#include "ZenqXmlDepth.h"

#include <QDomElement>
#include <QDomNode>
#include <QList>
#include <QString>

// The namespace URI of the framework's XML document ("Zenq:Document"); installation configuration.
inline const QString ZenqDocumentNamespaceURI = QStringLiteral("http://www.vantrel.com/Zenq/Document");

// Parses `text`; `hasNoDeclaration` tells that the text carries no "<?xml" line. False with *error set
// when the text is not well-formed or beyond the limits of ZenqXmlLimits.h. `names` receives the attribute
// names of the document's elements, for ZenqGetStandardizedXML.
[[nodiscard]] bool ZenqLoadXMLDocument(const QString &text, bool hasNoDeclaration, QDomDocument &document,
                                       QString *error = nullptr, ZenqXmlAttributeNames *names = nullptr);

// Every attribute of `element`; `names`, when they are the names of exactly its attributes, give the order
// and make this linear in their number. Without them, or with others, the DOM's map is walked item by
// item, which costs the square of their number.
QList<QDomAttr> ZenqDomAttributes(const QDomElement &element, const QStringList *names);

// A walk over a DOM in document order (pre-order, from its document element) that takes each element's
// attributes by the names ZenqXmlWithinLimits read for it. Without names, or past them, ZenqDomAttributes
// walks the map.
class ZenqDomAttributeWalk
{
public:
    explicit ZenqDomAttributeWalk(const ZenqXmlAttributeNames *names) : m_names(names) {}
    // The attributes of `element`, the walk's next element.
    QList<QDomAttr> attributesOf(const QDomElement &element)
    {
        const size_t index = m_next++;
        return ZenqDomAttributes(element, m_names && index < m_names->size() ? &(*m_names)[index] : nullptr);
    }

private:
    const ZenqXmlAttributeNames *m_names;
    size_t m_next = 0;
};

// Lines deeper than this are indented as this level: a line's width stays bounded, so the rendering of
// a deep tree grows with its size, not with the square of its depth.
inline constexpr int ZenqMaxIndentLevels = 32;

// One markup line per element (an element holding only text stays on its line), each line prefixed with
// `indent` once per level up to ZenqMaxIndentLevels and ended by `lineEnd`; attributes sorted by name and
// quoted with `quote`; an element without children is written "<name/>"; no declaration. Recurses per
// level: give it a tree from ZenqLoadXMLDocument, which is never deeper than ZenqMaxXmlDepth. With the
// `names` that load delivered, and `node` its document or document element, the rendering is linear in the
// number of attributes.
QString ZenqGetStandardizedXML(const QDomNode &node, const QString &lineEnd, const QString &indent, QChar quote,
                               const ZenqXmlAttributeNames *names = nullptr);

// The markup characters & < > " ' as their standard entities; with `keepExisting` an entity already in
// the text (an "&" that starts "&name;" or "&#...;") is left as it stands.
QString JInternetXMLStandardEntitiestoXML(const QString &text, bool keepExisting);
