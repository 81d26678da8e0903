// Sample XML as the documentation-and-test database holds it (recorded by framework programs, edited by
// hand): the similarity rule of the generated-sample removal and the standardized rendering of the
// documentation page.
//
// Input: two samples separated by the first NUL byte (the second may be absent).
#include "FuzzSupport.h"
#include "framework/ZenqStandardizedXml.h"
#include "servicemanager/ZenqXmlSimilarity.h"

#include <QDomDocument>

#include <cstdlib>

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
    if (root && !SimilarNodes(*root, *root))
        std::abort();

    for (const QString &sample : { first, second }) {
        QDomDocument document;
        if (ZenqLoadXMLDocument(sample, !ZenqHasXMLDeclaration(sample), document))
            ZenqGetStandardizedXML(document.documentElement(), QStringLiteral("\r\n"), QStringLiteral("  "), QLatin1Char('"'));
        JInternetXMLStandardEntitiestoXML(sample, true);
    }
    return 0;
}
