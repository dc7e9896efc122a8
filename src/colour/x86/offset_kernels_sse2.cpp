// SSE2 brightness kernels. Each step loads and stores 8 bytes, which no alignment constrains, so one routine
// serves every load/store slot.
#include <emmintrin.h>

#include <cstdint>

#include "colour/kernels/offset_kernels.h"
#include "colour/x86/line_kernels_x86.h"

namespace quorvane::colour {
namespace {

using u8 = std::uint8_t;

// Eight samples a step: widened to 16-bit lanes, offset, narrowed back with unsigned saturation, which is the
// clamp to 0 .. 255.
void offset_8_sse2(u8* const* destination, const u8* const* source, std::int32_t count, const void* block) {
    const auto& p = *static_cast<const pxc_offset_params_t*>(block);
    const __m128i offset = _mm_set1_epi16(static_cast<std::int8_t>(p.offset & 0xFF));
    const __m128i zero = _mm_setzero_si128();
    u8* out = destination[p.plane];
    const u8* in = source[p.plane];
    for (std::int32_t x = 0; x < count; x += 8) {
        const __m128i samples = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + x)), zero);
        const __m128i sums = _mm_add_epi16(samples, offset);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(sums, sums));
    }
}

// Four samples a step in 32-bit lanes: negative sums become 0, sums past 65535 saturate in the biased signed pack,
// and the block's gap above the highest code lowers the rest to it.
void offset_16_sse2(u8* const* destination, const u8* const* source, std::int32_t count, const void* block) {
    const auto& p = *static_cast<const pxc_offset_params_t*>(block);
    const __m128i offset = _mm_set1_epi32(p.offset);
    const __m128i gap = _mm_set1_epi16(static_cast<std::int16_t>(p.maximum));
    const __m128i zero = _mm_setzero_si128();
    const __m128i bias32 = _mm_set1_epi32(32768), bias16 = _mm_set1_epi16(static_cast<std::int16_t>(0x8000));
    u8* out = destination[p.plane];
    const u8* in = source[p.plane];
    for (std::int32_t x = 0; x < count; x += 4) {
        const __m128i samples = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 2 * x)), zero);
        __m128i sums = _mm_add_epi32(samples, offset);
        sums = _mm_and_si128(sums, _mm_cmpgt_epi32(sums, zero));
        const __m128i biased = _mm_sub_epi32(sums, bias32);
        __m128i words = _mm_xor_si128(_mm_packs_epi32(biased, biased), bias16);
        words = _mm_subs_epu16(_mm_adds_epu16(words, gap), gap);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2 * x), words);
    }
}

}  // namespace

void register_sse2_offset_kernels(pxc_kernel_table_t& table) {
    const pxc_aux_lines_fn k8 = offset_8_sse2, k16 = offset_16_sse2;
    pxc_register_simd_kernel(table, pxc_aux_column::offset_8, 1, pxc_kernel_group::C, {k8, k8, k8, k8, k8, k8});
    pxc_register_simd_kernel(table, pxc_aux_column::offset_16, 1, pxc_kernel_group::C, {k16, k16, k16, k16, k16, k16});
}

}  // namespace quorvane::colour
