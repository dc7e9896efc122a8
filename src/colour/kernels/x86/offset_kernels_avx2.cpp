// AVX2 brightness kernels: the SSE2 kernels' arithmetic on 32-byte vectors, then their steps of 8 or 4 samples for
// the rest of the run. They load and store without alignment, so one routine serves every load/store slot.
#include <immintrin.h>

#include <cstdint>

#include "colour/kernels/offset_kernels.h"
#include "colour/kernels/x86/line_kernels_x86.h"

namespace quorvane::colour {
namespace {

using u8 = std::uint8_t;

// Offset and clamp of 16-bit lanes, whatever the offset's sign: a saturating add or subtract of its magnitude,
// then the lowering to the highest code by the gap above it.
struct lane_offset {
    __m256i magnitude, gap;
    bool negative;

    __m256i apply(__m256i samples) const {
        const __m256i moved = negative ? _mm256_subs_epu16(samples, magnitude) : _mm256_adds_epu16(samples, magnitude);
        return _mm256_subs_epu16(_mm256_adds_epu16(moved, gap), gap);
    }
    __m128i apply(__m128i samples) const {
        const __m128i m = _mm256_castsi256_si128(magnitude), g = _mm256_castsi256_si128(gap);
        const __m128i moved = negative ? _mm_subs_epu16(samples, m) : _mm_adds_epu16(samples, m);
        return _mm_subs_epu16(_mm_adds_epu16(moved, g), g);
    }
};

lane_offset lanes_of(int offset, std::uint16_t gap) {
    return {_mm256_set1_epi16(static_cast<std::int16_t>(offset < 0 ? -offset : offset)),
            _mm256_set1_epi16(static_cast<std::int16_t>(gap)), offset < 0};
}

// 8-bit samples: 32 a step in 16-bit lanes; the unpacks and the pack work within each 128-bit half alike, so the
// bytes come back in order. The gap of 8-bit lanes is 0: the clamp is the packing's to 0 .. 255.
void offset_8_avx2(u8* const* destination, const u8* const* source, std::int32_t count, const void* block) {
    const auto& p = *static_cast<const pxc_offset_params_t*>(block);
    const lane_offset o = lanes_of(static_cast<std::int8_t>(p.offset & 0xFF), 0);
    u8* out = destination[p.plane];
    const u8* in = source[p.plane];
    std::int32_t x = 0;
    for (; x + 32 <= count; x += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + x));
        const __m256i zero = _mm256_setzero_si256();
        const __m256i low = o.apply(_mm256_unpacklo_epi8(v, zero)), high = o.apply(_mm256_unpackhi_epi8(v, zero));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_packus_epi16(low, high));
    }
    for (; x < count; x += 8) {
        const __m128i v = o.apply(_mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + x))));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(v, v));
    }
    _mm256_zeroupper();
}

// 16-bit samples: sixteen a step, then the step of four.
void offset_16_avx2(u8* const* destination, const u8* const* source, std::int32_t count, const void* block) {
    const auto& p = *static_cast<const pxc_offset_params_t*>(block);
    const lane_offset o = lanes_of(p.offset, p.maximum);
    u8* out = destination[p.plane];
    const u8* in = source[p.plane];
    std::int32_t x = 0;
    for (; x + 16 <= count; x += 16) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 2 * x));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * x), o.apply(v));
    }
    for (; x < count; x += 4) {
        const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 2 * x));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2 * x), o.apply(v));
    }
    _mm256_zeroupper();
}

}  // namespace

pxc_aux_lines_fn avx2_offset_kernel(bool wide) {
    return wide ? offset_16_avx2 : offset_8_avx2;
}

}  // namespace quorvane::colour
