#pragma once

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform {

// Copies a short run of bytes (a trace line, a field of one) in 16-byte steps. The C library's copy
// routine, tuned for large blocks, proved several times slower for the millions of runs of a few dozen
// to a few hundred bytes a flood of trace lines makes.
inline void copyShort(void *to, const void *from, std::size_t bytes)
{
    auto *out = static_cast<unsigned char *>(to);
    const auto *in = static_cast<const unsigned char *>(from);
#if defined(__SSE2__)
    for (; bytes >= 16; bytes -= 16, in += 16, out += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_loadu_si128(reinterpret_cast<const __m128i *>(in)));
#endif
    for (; bytes > 0; --bytes)
        *out++ = *in++;
}

} // namespace platform
