#pragma once

#include <Mira3DAppAttribute/Compiler.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(MIRA3D_HAVE_SSE2)
#include <emmintrin.h>
#endif

// String fields hold their UTF-16 code units last first; both directions move
// them in one pass, eight at a time where the processor can.
namespace mira3d::detail {

// dst receives the n code units at src (each two little-endian bytes, or a
// char16_t on this little-endian host) in reverse order. No overlap.
inline void CopyReversedUnits(void* dst, const void* src, size_t n) {
    auto* out = static_cast<unsigned char*>(dst);
    const auto* in = static_cast<const unsigned char*>(src) + 2 * n;
    size_t i = 0;
#if defined(MIRA3D_HAVE_SSE2)
    for (; i + 8 <= n; i += 8) {
        in -= 16;
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        v = _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3));
        v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
        v = _mm_shufflehi_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
        out += 16;
    }
#endif
    // The rest (most strings are short) in at most three steps of 4, 2 and 1
    // units, each reversed inside a word, not unit by unit.
    if (i == n) return;
    if (n - i >= 4) {
        in -= 8;
        uint64_t v;
        std::memcpy(&v, in, 8);
        v = (v >> 32) | (v << 32);
        v = ((v >> 16) & 0x0000FFFF0000FFFFull) | ((v & 0x0000FFFF0000FFFFull) << 16);
        std::memcpy(out, &v, 8);
        out += 8;
        i += 4;
    }
    if (n - i >= 2) {
        in -= 4;
        uint32_t v;
        std::memcpy(&v, in, 4);
        v = (v >> 16) | (v << 16);
        std::memcpy(out, &v, 4);
        out += 4;
        i += 2;
    }
    if (i < n) std::memcpy(out, in - 2, 2);
}

// The number of code units before the first NUL code unit among the first
// `units` at bytes.
inline size_t UnitsBeforeNul(const unsigned char* bytes, size_t units) {
    size_t n = 0;
#if defined(MIRA3D_HAVE_SSE2)
    const __m128i zero = _mm_setzero_si128();
    for (; n + 8 <= units; n += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 2 * n));
        const int mask = _mm_movemask_epi8(_mm_cmpeq_epi16(v, zero));
        if (mask) return n + static_cast<size_t>(std::countr_zero(static_cast<unsigned>(mask))) / 2;
    }
#endif
    while (n < units && (bytes[2 * n] | bytes[2 * n + 1]) != 0) ++n;
    return n;
}

}  // namespace mira3d::detail
