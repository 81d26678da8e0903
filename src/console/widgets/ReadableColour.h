#pragma once
// Text colours that stay readable on whatever background the palette gives: a described colour keeps its
// hue and saturation and moves in lightness only as far as the contrast needs.
#include <QColor>

// Relative luminance of an sRGB colour, 0 (black) to 1 (white), as the web accessibility guidelines define it.
double relativeLuminance(const QColor &colour);
// (lighter + 0.05) / (darker + 0.05): 1 for equal luminance, 21 for black on white.
double contrastRatio(const QColor &a, const QColor &b);

// The text contrast the guidelines ask of ordinary text.
inline constexpr double readableContrast = 4.5;

// `wanted` itself when its contrast to `background` reaches `minimum`; else the colour of the same hue and
// saturation whose lightness is nearest to wanted's and reaches it (black or white at the far end, one of
// which reaches 4.5 on any background). Alpha is dropped: text is painted opaque.
QColor readableColour(const QColor &wanted, const QColor &background, double minimum = readableContrast);
