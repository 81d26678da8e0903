// The cost of attributes in the XML the programs read: 100,000 attributes (by default) spread over
// elements of 4, the anchor, against the same number on elements at the limit of 256 and on one element
// beyond it. For each: the limits check alone, the similarity tree (ZenqParseXMLRoot) and the standardized
// rendering of the documentation page with the names of the limits check and without them (every
// attribute taken with QDomNamedNodeMap::item, as before). Prints times and their ratios to the anchor.
// Usage: bench_xml_attributes [ATTRIBUTES]; exits 1 when the crowded element is not refused or refusing it
// costs more than reading the anchor.
#include "framework/ZenqStandardizedXml.h"
#include "framework/ZenqXmlDepth.h"
#include "servicemanager/ZenqXmlSimilarity.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

// `attributes` attributes on elements of `perElement` each, inside one root.
QString sample(int attributes, int perElement)
{
    QString text = QStringLiteral("<Rows>");
    for (int done = 0; done < attributes;) {
        text += QStringLiteral("<Row");
        for (int i = 0; i < perElement && done < attributes; ++i, ++done)
            text += QStringLiteral(" c%1=\"%2\"").arg(i).arg(done);
        text += QStringLiteral("/>");
    }
    return text + QStringLiteral("</Rows>");
}

double milliseconds(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

struct Figures
{
    double check = 0;
    double tree = 0;
    double renderByNames = 0;
    double renderByItems = 0;
    bool refused = false;
};

Figures measure(const QString &text)
{
    Figures figures;
    figures.check = milliseconds([&] { figures.refused = !ZenqXmlWithinLimits(text); });
    figures.tree = milliseconds([&] { ZenqParseXMLRoot(text); });
    if (figures.refused)
        return figures;
    QDomDocument document;
    ZenqXmlAttributeNames names;
    if (!ZenqLoadXMLDocument(text, true, document, nullptr, &names)) {
        figures.refused = true;
        return figures;
    }
    const QString lineEnd = QStringLiteral("\r\n");
    const QString indent = QStringLiteral("   ");
    figures.renderByNames = milliseconds(
        [&] { ZenqGetStandardizedXML(document.documentElement(), lineEnd, indent, QLatin1Char('\''), &names); });
    figures.renderByItems =
        milliseconds([&] { ZenqGetStandardizedXML(document.documentElement(), lineEnd, indent, QLatin1Char('\'')); });
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int attributes = argc > 1 ? std::atoi(argv[1]) : 100000;
    const Figures anchor = measure(sample(attributes, 4));
    const Figures atLimit = measure(sample(attributes, ZenqMaxXmlAttributesPerElement));
    const Figures crowded = measure(sample(attributes, attributes));
    std::printf("%d attributes                    check ms  tree ms  render by names ms  render by items ms\n",
                attributes);
    const auto row = [&](const char *name, const Figures &f) {
        std::printf("%-32s %8.1f %8.1f %19.1f %19.1f\n", name, f.check, f.tree, f.renderByNames, f.renderByItems);
    };
    row("4 per element (anchor)", anchor);
    row("256 per element", atLimit);
    row("all on one element (refused)", crowded);
    std::printf("256 per element against the anchor: check %.2f, tree %.2f, render by names %.2f, by items %.2f\n",
                atLimit.check / anchor.check, atLimit.tree / anchor.tree, atLimit.renderByNames / anchor.renderByNames,
                atLimit.renderByItems / anchor.renderByItems);
    std::printf("refusing one crowded element against checking the anchor: %.3f\n", crowded.check / anchor.check);
    if (!crowded.refused || anchor.refused || atLimit.refused) {
        std::printf("FAIL: the limits refused the wrong text\n");
        return 1;
    }
    if (crowded.check > anchor.check) {
        std::printf("FAIL: refusing the crowded element cost more than reading the anchor\n");
        return 1;
    }
    return 0;
}
