/*
 * Makes traced text harmless to print on a terminal. NeedsTerminalEscaping is a quick check that
 * runs SSE2 over eight characters, then 64-bit words over four, then single characters for
 * whatever is left. TerminalSafeText rewrites a line in caret notation and replaces broken
 * surrogates. TerminalSafeLines splits text at LF and rewrites only the lines the check flags, so
 * clean lines are copied as they are.
 */
#include "TerminalText.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

bool isControl(char16_t c)
{
    // Covers C0 controls except TAB, plus DEL (0x7F) and the C1 range 0x80–0x9F.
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
#if defined(__SSE2__)
    // Printable ASCII (0x20 to 0x7E), eight characters at a time; a character from 0x8000 up compares
    // as negative and so leaves the fast loop like any other character that needs a closer look.
    const __m128i belowPrintable = _mm_set1_epi16(0x1F);
    const __m128i abovePrintable = _mm_set1_epi16(0x7F);
    // When a chunk fails, the loop breaks with `i` still at that chunk, so the slower loops below
    // look at it again.
    for (; i + 8 <= size; i += 8) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
        const __m128i printable =
            _mm_and_si128(_mm_cmpgt_epi16(chunk, belowPrintable), _mm_cmplt_epi16(chunk, abovePrintable));
        if (_mm_movemask_epi8(printable) != 0xFFFF)
            break;
    }
#endif
    // Printable ASCII, four characters to a 64-bit word: each must have no bit above 0x7F, reach 0x80
    // when 0x60 is added, and stay below it when 1 is.
    constexpr quint64 high = 0xFF80FF80FF80FF80ULL;
    constexpr quint64 bit7 = 0x0080008000800080ULL;
    // The words are read with memcpy because the data need not be 8-byte aligned. For 'A' (0x41),
    // 0x41+0x60 = 0xA1 sets bit 7 and 0x41+1 = 0x42 does not, so it passes; 0x1F gives 0x7F and
    // 0x7F gives 0x80, so both stop the loop.
    for (; i + 4 <= size; i += 4) {
        quint64 word;
        std::memcpy(&word, data + i, sizeof word);
        if ((word & high) != 0 || ((word + 0x0060006000600060ULL) & bit7) != bit7
            || ((word + 0x0001000100010001ULL) & bit7) != 0)
            break;
    }
    for (; i < size; ++i) {
        const char16_t c = data[i];
        // Characters from 0xA0 up to below the surrogates are neither controls nor surrogate
        // halves.
        if (c >= 0xA0 && c < 0xD800)
            continue;
        if (isControl(c))
            return true;
        if (isHighSurrogate(c)) {
            if (i + 1 >= size || !isLowSurrogate(data[i + 1]))
                return true;
            // The low half of a valid pair is skipped together with its high half.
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
            // C1 characters get "M-" and then the caret form of their low 7 bits: 0x9B gives
            // "M-^[", 0x1B gives "^[" (0x1B+0x40), and 0x7F gives "^?".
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

QString TerminalSafeLines(QStringView text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype start = 0;;) {
        const qsizetype end = text.indexOf(u'\n', start);
        QStringView line = text.sliced(start, (end < 0 ? text.size() : end) - start);
        // A CR is dropped only right before LF; a CR anywhere else stays in the line, where
        // TerminalSafeText shows it as "^M".
        if (end >= 0 && line.endsWith(u'\r'))
            line.chop(1);
        if (NeedsTerminalEscaping(line))
            out += TerminalSafeText(line);
        else
            out += line;
        // A trailing LF produces a final empty line, so "a\n" comes back as "a\n".
        if (end < 0)
            return out;
        out += u'\n';
        start = end + 1;
    }
}
