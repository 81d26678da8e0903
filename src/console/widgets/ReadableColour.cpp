#include "ReadableColour.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

double linearChannel(int value)
{
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

QColor withLightness(double hue, double saturation, double lightness)
{
    // Through 8-bit RGB, as the colour is painted: the contrast is checked on what the screen gets.
    return QColor(QColor::fromHslF(float(hue), float(saturation), float(lightness)).rgb());
}

// The lightness nearest to `from`, towards `to`, whose colour reaches `minimum`; none when even `to`
// does not. Luminance grows with HSL lightness at fixed hue and saturation, so bisection finds it.
std::optional<QColor> nearestReaching(double hue, double saturation, double from, double to, const QColor &background,
                                      double minimum)
{
    const auto reaches = [&](double lightness) {
        return contrastRatio(withLightness(hue, saturation, lightness), background) >= minimum;
    };
    if (!reaches(to))
        return std::nullopt;
    double far = to;
    double near = from;
    for (int step = 0; step < 20; ++step) {
        const double middle = (near + far) / 2;
        (reaches(middle) ? far : near) = middle;
    }
    return withLightness(hue, saturation, far);
}

} // namespace

double relativeLuminance(const QColor &colour)
{
    const QColor rgb = colour.toRgb();
    return 0.2126 * linearChannel(rgb.red()) + 0.7152 * linearChannel(rgb.green()) + 0.0722 * linearChannel(rgb.blue());
}

double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableColour(const QColor &wanted, const QColor &background, double minimum)
{
    const QColor opaque(wanted.rgb());
    if (contrastRatio(opaque, background) >= minimum)
        return opaque;
    const QColor hsl = opaque.toHsl();
    const double hue = std::max(0.0, double(hsl.hslHueF())); // grey has no hue (-1)
    const double saturation = hsl.hslSaturationF();
    const double lightness = hsl.lightnessF();
    const std::optional<QColor> lighter = nearestReaching(hue, saturation, lightness, 1.0, background, minimum);
    const std::optional<QColor> darker = nearestReaching(hue, saturation, lightness, 0.0, background, minimum);
    if (lighter && darker)
        return std::abs(lighter->lightnessF() - lightness) <= std::abs(darker->lightnessF() - lightness) ? *lighter
                                                                                                         : *darker;
    if (lighter || darker)
        return lighter ? *lighter : *darker;
    // A minimum above what black or white reach here: the better of the two.
    return contrastRatio(Qt::white, background) >= contrastRatio(Qt::black, background) ? QColor(Qt::white)
                                                                                        : QColor(Qt::black);
}
