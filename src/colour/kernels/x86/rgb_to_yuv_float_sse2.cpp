// SSE2 RGB to YUV in floating point: luma in single precision, the chroma differences and weights in single
// precision and their offset, rounding and clamp in double precision, in the portable kernel's order, so each lane
// rounds as the scalar code does. A NaN gives the lower limit, as there.
#include <emmintrin.h>

#include "colour/kernels/x86/line_kernels_x86.h"
#include "colour/kernels/x86/sse2_lanes.h"

namespace quorvane::colour {
namespace {

constexpr int lanes = 8;

rgb_to_yuv_run_fn portable_rgb_to_yuv_float[2] = {};

// v < lo ? lo : min(v, hi), NaN to lo, truncated: the portable clamp in either precision.
__m128i finish_single(__m128 v, __m128 lo, __m128 hi) {
    const __m128 capped = _mm_min_ps(hi, v);
    const __m128 use_lo = _mm_or_ps(_mm_cmpgt_ps(lo, v), _mm_cmpunord_ps(capped, capped));
    return _mm_cvttps_epi32(_mm_or_ps(_mm_and_ps(use_lo, lo), _mm_andnot_ps(use_lo, capped)));
}

__m128i finish_double(__m128d v, __m128d lo, __m128d hi) {
    const __m128d capped = _mm_min_pd(hi, v);
    const __m128d use_lo = _mm_or_pd(_mm_cmpgt_pd(lo, v), _mm_cmpunord_pd(capped, capped));
    return _mm_cvttpd_epi32(_mm_or_pd(_mm_and_pd(use_lo, lo), _mm_andnot_pd(use_lo, capped)));
}

template <bool Wide>
void rgb_to_yuv_float_sse2(const pxc_rgb_to_yuv_params_t& p, std::uint16_t* s0, std::uint16_t* s1, std::uint16_t* s2,
                           std::uint32_t count) {
    const __m128 weight[5] = {_mm_set1_ps(p.coef[0]), _mm_set1_ps(p.coef[1]), _mm_set1_ps(p.coef[2]),
                              _mm_set1_ps(p.coef[3]), _mm_set1_ps(p.coef[4])};
    const __m128 luma_lo = _mm_set1_ps(static_cast<float>(p.min));
    const __m128 luma_hi = _mm_set1_ps(static_cast<float>(p.luma_max));
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 chroma_offset = _mm_set1_ps(static_cast<float>(p.chroma_offset));
    const __m128d chroma_round = _mm_set1_pd(Wide ? 0.5 : 128.5);
    const __m128d chroma_lo = _mm_set1_pd(p.min), chroma_hi = _mm_set1_pd(p.chroma_max);
    const auto chroma = [&](__m128 difference, const __m128& scale) {
        __m128 v = _mm_mul_ps(difference, scale);
        if constexpr (Wide) {
            v = _mm_add_ps(v, chroma_offset);
        }
        const __m128d low = _mm_add_pd(_mm_cvtps_pd(v), chroma_round);
        const __m128d high = _mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(v, v)), chroma_round);
        return _mm_unpacklo_epi64(finish_double(low, chroma_lo, chroma_hi), finish_double(high, chroma_lo, chroma_hi));
    };
    struct yuv {
        __m128i y, cb, cr;
    };
    const auto four = [&](__m128i r, __m128i g, __m128i b) {
        const __m128 rf = _mm_cvtepi32_ps(r), gf = _mm_cvtepi32_ps(g), bf = _mm_cvtepi32_ps(b);
        const __m128 y =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(gf, weight[1]), _mm_mul_ps(rf, weight[0])), _mm_mul_ps(bf, weight[2]));
        return yuv{finish_single(_mm_add_ps(y, half), luma_lo, luma_hi), chroma(_mm_sub_ps(bf, y), weight[3]),
                   chroma(_mm_sub_ps(rf, y), weight[4])};
    };
    std::uint32_t x = 0;
    for (; x + lanes <= count; x += lanes) {
        const __m128i r = load(s0 + x), g = load(s1 + x), b = load(s2 + x);
        const yuv low = four(zero_extend_low(r), zero_extend_low(g), zero_extend_low(b));
        const yuv high = four(zero_extend_high(r), zero_extend_high(g), zero_extend_high(b));
        store(s0 + x, pack_low_halves(low.y, high.y));
        store(s1 + x, pack_low_halves(low.cr, high.cr));
        store(s2 + x, pack_low_halves(low.cb, high.cb));
    }
    if (x < count) {
        portable_rgb_to_yuv_float[Wide](p, s0 + x, s1 + x, s2 + x, count - x);
    }
}

}  // namespace

void register_sse2_rgb_to_yuv_float(colour_kernel_table& table) {
    for (int wide = 0; wide < 2; ++wide) {
        portable_rgb_to_yuv_float[wide] = table.rgb_to_yuv[wide][1].level[0];
    }
    table.rgb_to_yuv[0][1].level[1] = rgb_to_yuv_float_sse2<false>;
    table.rgb_to_yuv[1][1].level[1] = rgb_to_yuv_float_sse2<true>;
}

}  // namespace quorvane::colour
