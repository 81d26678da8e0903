#include "TerminalText.h"

#include <cstring>

namespace {

bool isControl(char16_t c)
{
    return (c < 0x20 && c != u'\t') || (c >= 0x7F && c <= 0x9F);
}

bool isHighSurrogate(char16_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

bool isLowSurrogate(char16_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

} // namespace

bool NeedsTerminalEscaping(QStringView line)
{
    const char16_t *data = line.utf16();
    const qsizetype size = line.size();
    qsizetype i = 0;
    // Printable ASCII (0x20 to 0x7E), four characters to a 64-bit word: each must have no bit above
    // 0x7F, reach 0x80 when 0x60 is added, and stay below it when 1 is.
    constexpr quint64 high = 0xFF80FF80FF80FF80ULL;
    constexpr quint64 bit7 = 0x0080008000800080ULL;
    for (; i + 4 <= size; i += 4) {
        quint64 word;
        std::memcpy(&word, data + i, sizeof word);
        if ((word & high) != 0 || ((word + 0x0060006000600060ULL) & bit7) != bit7
            || ((word + 0x0001000100010001ULL) & bit7) != 0)
            break;
    }
    for (; i < size; ++i) {
        const char16_t c = data[i];
        if (c >= 0xA0 && c < 0xD800)
            continue;
        if (isControl(c))
            return true;
        if (isHighSurrogate(c)) {
            if (i + 1 >= size || !isLowSurrogate(data[i + 1]))
                return true;
            ++i;
        } else if (isLowSurrogate(c)) {
            return true;
        }
    }
    return false;
}

QString TerminalSafeText(QStringView line)
{
    QString out;
    out.reserve(line.size() + 8);
    const char16_t *data = line.utf16();
    const qsizetype size = line.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = data[i];
        if (isControl(c)) {
            if (c >= 0x80)
                out += QLatin1String("M-");
            const char16_t low = c & 0x7F;
            out += QLatin1Char('^');
            out += QChar(low == 0x7F ? u'?' : static_cast<char16_t>(low + 0x40));
        } else if (isHighSurrogate(c) && i + 1 < size && isLowSurrogate(data[i + 1])) {
            out += QChar(c);
            out += QChar(data[++i]);
        } else if (isHighSurrogate(c) || isLowSurrogate(c)) {
            out += QChar(QChar::ReplacementCharacter);
        } else {
            out += QChar(c);
        }
    }
    return out;
}
