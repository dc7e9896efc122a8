// SSE2 brightness kernels: sixteen bytes or eight words a step.
#include <emmintrin.h>

#include <cstdint>

#include "colour/kernels/x86/line_kernels_x86.h"
#include "colour/kernels/x86/offset_kernel_steps.h"

namespace quorvane::colour {
namespace {

// Lane operations that offset_kernels builds on; the 16-bit adds and subtracts must saturate,
// since the clamp to the highest code relies on it.
struct sse2_offset_lanes {
    using reg = __m128i;
    // Sets the vector step: 24 eight-bit samples take one step of sixteen, then one of eight.
    static constexpr std::int32_t bytes = 16;
    static reg loadu(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void storeu(std::uint8_t* p, reg v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    static reg set16(std::int16_t v) { return _mm_set1_epi16(v); }
    static reg adds_u16(reg a, reg b) { return _mm_adds_epu16(a, b); }
    static reg subs_u16(reg a, reg b) { return _mm_subs_epu16(a, b); }
    static reg widen_low(reg v) { return _mm_unpacklo_epi8(v, _mm_setzero_si128()); }
    static reg widen_high(reg v) { return _mm_unpackhi_epi8(v, _mm_setzero_si128()); }
    // Reads lanes as signed, which holds here: a byte moved by at most 127 reaches 382 and packs
    // to 255.
    static reg packus16(reg a, reg b) { return _mm_packus_epi16(a, b); }
    static __m128i low_half(reg v) { return v; }
    // Nothing to clear, as these kernels use no 256-bit registers.
    static void finish() {}
};

using kernels = offset_kernels<sse2_offset_lanes>;

}  // namespace

void register_sse2_offset_kernels(pxc_kernel_table_t& table) {
    const pxc_aux_lines_fn k8 = kernels::eight_bit, k16 = kernels::sixteen_bit;
    // Column and routine must agree on sample width, because sixteen_bit turns count into two
    // bytes per sample.
    pxc_register_simd_kernel(table, pxc_aux_column::offset_8, 1, pxc_kernel_group::C, {k8, k8, k8, k8, k8, k8});
    pxc_register_simd_kernel(table, pxc_aux_column::offset_16, 1, pxc_kernel_group::C, {k16, k16, k16, k16, k16, k16});
}

}  // namespace quorvane::colour
