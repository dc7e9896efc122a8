// The 32-bit lane arithmetic of the kernels written over the instruction set (matrix3_kernels.h) on 128-bit
// vectors: SSE2 instructions, which the SSE2 and SSE4.1 lane sets share. Internal
// linkage keeps each copy to the file that includes it.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace quorvane::colour {
namespace {  // NOLINT(google-build-namespaces): internal linkage is the point

struct sse_word_lanes {
    using reg = __m128i;
    // 16-bit samples a vector.
    static constexpr std::uint32_t lanes = 8;
    static reg set32(int v) { return _mm_set1_epi32(v); }
    static reg zero() { return _mm_setzero_si128(); }
    static reg add32(reg a, reg b) { return _mm_add_epi32(a, b); }
    static reg sub32(reg a, reg b) { return _mm_sub_epi32(a, b); }
    static reg and_(reg a, reg b) { return _mm_and_si128(a, b); }
    static reg sll32(reg a, __m128i n) { return _mm_sll_epi32(a, n); }
    static reg srl32(reg a, __m128i n) { return _mm_srl_epi32(a, n); }
    static reg sra32(reg a, __m128i n) { return _mm_sra_epi32(a, n); }
};

}  // namespace
}  // namespace quorvane::colour
