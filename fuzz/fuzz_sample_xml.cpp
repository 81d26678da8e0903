// Sample XML as the documentation-and-test database holds it (recorded by framework programs, edited by
// hand): the similarity rule of the generated-sample removal and the standardized rendering of the
// documentation page.
//
// Input: two samples separated by the first NUL byte (the second may be absent).
#include "FuzzSupport.h"
#include "framework/ZenqStandardizedXml.h"
#include "framework/ZenqXmlLimits.h"
#include "servicemanager/ZenqXmlSimilarity.h"

#include <QDomDocument>

#include <cstdlib>

namespace {
// A parsed tree keeps the limits: no element beyond ZenqMaxXmlAttributesPerElement attributes.
bool withinAttributeLimit(const ZenqXmlNode &node)
{
    if (node.attributes.size() > size_t(ZenqMaxXmlAttributesPerElement))
        return false;
    for (const ZenqXmlNode &child : node.children) {
        if (!withinAttributeLimit(child))
            return false;
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = zenqfuzz::bytesOf(data, size);
    const qsizetype split = input.indexOf('\0');
    const QString first = QString::fromUtf8(split < 0 ? input : input.left(split));
    const QString second = split < 0 ? QString() : QString::fromUtf8(input.mid(split + 1));

    // The rule is symmetric and every parsable sample is similar to itself.
    if (SimilarXml(first, second) != SimilarXml(second, first))
        std::abort();
    const std::unique_ptr<ZenqXmlNode> root = ZenqParseXMLRoot(first);
    if (root && (!SimilarNodes(*root, *root) || !withinAttributeLimit(*root)))
        std::abort();

    for (const QString &sample : { first, second }) {
        QDomDocument document;
        ZenqXmlAttributeNames names;
        if (ZenqLoadXMLDocument(sample, !ZenqHasXMLDeclaration(sample), document, nullptr, &names))
            ZenqGetStandardizedXML(document.documentElement(), QStringLiteral("\r\n"), QStringLiteral("  "),
                                   QLatin1Char('"'), &names);
        JInternetXMLStandardEntitiestoXML(sample, true);
    }
    return 0;
}
