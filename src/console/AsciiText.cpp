#include "AsciiText.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

bool NarrowAsciiRange(char *out, QStringView line, char16_t low, char16_t high)
{
    const char16_t *text = line.utf16();
    const qsizetype size = line.size();
    qsizetype i = 0;
#if defined(__SSE2__)
    // Sixteen characters at a time. A character from 0x8000 up compares as negative, so it falls
    // below LOW (which is at most 0x7F) like any other character out of the range.
    const __m128i belowLow = _mm_set1_epi16(static_cast<short>(low - 1));
    const __m128i aboveHigh = _mm_set1_epi16(static_cast<short>(high + 1));
    for (; i + 16 <= size; i += 16) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i + 8));
        const __m128i inRange =
            _mm_and_si128(_mm_and_si128(_mm_cmpgt_epi16(first, belowLow), _mm_cmplt_epi16(first, aboveHigh)),
                          _mm_and_si128(_mm_cmpgt_epi16(second, belowLow), _mm_cmplt_epi16(second, aboveHigh)));
        if (_mm_movemask_epi8(inRange) != 0xFFFF)
            return false;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_packus_epi16(first, second));
    }
#endif
    for (; i < size; ++i) {
        const char16_t c = text[i];
        if (c < low || c > high)
            return false;
        out[i] = static_cast<char>(c);
    }
    return true;
}
