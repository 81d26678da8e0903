#pragma once
// Nearly every trace line is plain ASCII: such a line is checked and narrowed to bytes in one pass,
// and only the rare other line takes the general encoder.
#include <QStringView>

// Writes LINE to OUT (room for line.size() bytes) one byte per character when every character is
// within [LOW, HIGH] (both below 0x80); returns false otherwise, with OUT partly written.
bool NarrowAsciiRange(char *out, QStringView line, char16_t low, char16_t high);
