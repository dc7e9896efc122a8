// AVX2 brightness kernels: 32 bytes or sixteen words a step. The unpacks and the pack work within each 128-bit
// half alike, so the bytes come back in order.
#include <immintrin.h>

#include <cstdint>

#include "colour/kernels/x86/line_kernels_x86.h"
#include "colour/kernels/x86/offset_kernel_steps.h"

namespace quorvane::colour {
namespace {

struct avx2_offset_lanes {
    using reg = __m256i;
    static constexpr std::int32_t bytes = 32;
    static reg loadu(const std::uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void storeu(std::uint8_t* p, reg v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    static reg set16(std::int16_t v) { return _mm256_set1_epi16(v); }
    static reg adds_u16(reg a, reg b) { return _mm256_adds_epu16(a, b); }
    static reg subs_u16(reg a, reg b) { return _mm256_subs_epu16(a, b); }
    static reg widen_low(reg v) { return _mm256_unpacklo_epi8(v, _mm256_setzero_si256()); }
    static reg widen_high(reg v) { return _mm256_unpackhi_epi8(v, _mm256_setzero_si256()); }
    static reg packus16(reg a, reg b) { return _mm256_packus_epi16(a, b); }
    static __m128i low_half(reg v) { return _mm256_castsi256_si128(v); }
    static void finish() { _mm256_zeroupper(); }
};

using kernels = offset_kernels<avx2_offset_lanes>;

}  // namespace

pxc_aux_lines_fn avx2_offset_kernel(bool wide) {
    return wide ? kernels::sixteen_bit : kernels::eight_bit;
}

}  // namespace quorvane::colour
