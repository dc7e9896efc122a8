// SSE2 brightness kernels. They load and store without alignment, so one routine serves every load/store slot.
#include <emmintrin.h>

#include <cstdint>

#include "colour/kernels/offset_kernels.h"
#include "colour/kernels/x86/line_kernels_x86.h"

namespace quorvane::colour {
namespace {

using u8 = std::uint8_t;

// Offset and clamp of 16-bit lanes, whatever the offset's sign: a saturating add or subtract of its magnitude,
// then the lowering to the highest code by the gap above it.
struct lane_offset {
    __m128i magnitude, gap;
    bool negative;

    __m128i apply(__m128i samples) const {
        const __m128i moved = negative ? _mm_subs_epu16(samples, magnitude) : _mm_adds_epu16(samples, magnitude);
        return _mm_subs_epu16(_mm_adds_epu16(moved, gap), gap);
    }
};

lane_offset lanes_of(int offset, std::uint16_t gap) {
    return {_mm_set1_epi16(static_cast<std::int16_t>(offset < 0 ? -offset : offset)),
            _mm_set1_epi16(static_cast<std::int16_t>(gap)), offset < 0};
}

// 8-bit samples: sixteen a step in 16-bit lanes while the run has them, then the step of eight; the gap of 8-bit
// lanes is 0, so the clamp is the packing's to 0 .. 255.
void offset_8_sse2(u8* const* destination, const u8* const* source, std::int32_t count, const void* block) {
    const auto& p = *static_cast<const pxc_offset_params_t*>(block);
    const lane_offset o = lanes_of(static_cast<std::int8_t>(p.offset & 0xFF), 0);
    const __m128i zero = _mm_setzero_si128();
    u8* out = destination[p.plane];
    const u8* in = source[p.plane];
    std::int32_t x = 0;
    for (; x + 16 <= count; x += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
        const __m128i low = o.apply(_mm_unpacklo_epi8(v, zero)), high = o.apply(_mm_unpackhi_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(low, high));
    }
    for (; x < count; x += 8) {
        const __m128i v = o.apply(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + x)), zero));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(v, v));
    }
}

// 16-bit samples: eight a step while the run has them, then the step of four.
void offset_16_sse2(u8* const* destination, const u8* const* source, std::int32_t count, const void* block) {
    const auto& p = *static_cast<const pxc_offset_params_t*>(block);
    const lane_offset o = lanes_of(p.offset, p.maximum);
    u8* out = destination[p.plane];
    const u8* in = source[p.plane];
    std::int32_t x = 0;
    for (; x + 8 <= count; x += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * x), o.apply(v));
    }
    for (; x < count; x += 4) {
        const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 2 * x));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2 * x), o.apply(v));
    }
}

}  // namespace

void register_sse2_offset_kernels(pxc_kernel_table_t& table) {
    const pxc_aux_lines_fn k8 = offset_8_sse2, k16 = offset_16_sse2;
    pxc_register_simd_kernel(table, pxc_aux_column::offset_8, 1, pxc_kernel_group::C, {k8, k8, k8, k8, k8, k8});
    pxc_register_simd_kernel(table, pxc_aux_column::offset_16, 1, pxc_kernel_group::C, {k16, k16, k16, k16, k16, k16});
}

}  // namespace quorvane::colour
