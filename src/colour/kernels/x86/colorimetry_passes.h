// The single-precision matrix passes of the colorimetry cell's SIMD levels, written once over the float lanes of an
// instruction set. Included only by the files of those levels; internal linkage keeps each copy to its file.
//
// A lanes type gives `width` pixels a group and: set, load (16-bit codes to floats), add, sub, mul, mul_add
// (a * b + c, fused where the level has it), clamp, round (to 32-bit integers in the current rounding mode),
// add_int and store (32-bit integers within 0..65535 to 16-bit codes).
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "colour/kernels/x86/colorimetry_x86.h"
#include "colour/kernels/x86/pixel_groups.h"

namespace quorvane::colour {
namespace {  // NOLINT(google-build-namespaces): internal linkage is the point

constexpr float code_top = 65535.0f;
constexpr float signed_low = -32768.0f, signed_high = 32767.0f;

// The operations that SSE2 and SSE4.1 share.
struct sse_float_lanes {
    using real = __m128;
    using whole = __m128i;
    static constexpr std::uint32_t width = 4;
    static real set(float v) { return _mm_set1_ps(v); }
    static whole set_int(std::int32_t v) { return _mm_set1_epi32(v); }
    static real add(real a, real b) { return _mm_add_ps(a, b); }
    static real sub(real a, real b) { return _mm_sub_ps(a, b); }
    static real mul(real a, real b) { return _mm_mul_ps(a, b); }
    static real mul_add(real a, real b, real c) { return _mm_add_ps(_mm_mul_ps(a, b), c); }
    // maxps gives its second operand when either is NaN, so NaN gives the lower limit.
    static real clamp(real v, real lo, real hi) { return _mm_min_ps(_mm_max_ps(v, lo), hi); }
    static whole round(real v) { return _mm_cvtps_epi32(v); }
    static whole add_int(whole a, whole b) { return _mm_add_epi32(a, b); }
};

// Y, Cr, Cb to R', G', B': the source's matrix, with G from Y the constant 1.
template <typename L>
struct into_rgb_pass {
    using real = typename L::real;
    real r_from_cr, g_from_cb, g_from_cr, b_from_cb, mid, zero, top;

    explicit into_rgb_pass(const pxc_yuv_to_rgb_params_t& p)
        : r_from_cr(L::set(p.coef[0])),
          g_from_cb(L::set(p.coef[1])),
          g_from_cr(L::set(p.coef[2])),
          b_from_cb(L::set(p.coef[3])),
          mid(L::set(p.chroma_offset)),
          zero(L::set(0.0f)),
          top(L::set(code_top)) {}

    void operator()(pixel_rows& out, const_pixel_rows& in, std::uint32_t x) const {
        const real y = L::load(in[0] + x);
        const real cr = L::sub(L::load(in[1] + x), mid), cb = L::sub(L::load(in[2] + x), mid);
        const real r = L::mul_add(cr, r_from_cr, y);
        const real g = L::mul_add(cr, g_from_cr, L::mul_add(cb, g_from_cb, y));
        const real b = L::mul_add(cb, b_from_cb, y);
        L::store(out[0] + x, L::round(L::clamp(r, zero, top)));
        L::store(out[1] + x, L::round(L::clamp(g, zero, top)));
        L::store(out[2] + x, L::round(L::clamp(b, zero, top)));
    }
};

// R', G', B' to Y, Cr, Cb: the destination's weights; the differences take the unrounded luma, and the chroma is
// rounded before its offset is added.
template <typename L>
struct into_yuv_pass {
    using real = typename L::real;
    using whole = typename L::whole;
    real r_weight, g_weight, b_weight, cb_scale, cr_scale, zero, top, low, high;
    whole offset;

    explicit into_yuv_pass(const pxc_rgb_to_yuv_params_t& p)
        : r_weight(L::set(p.coef[0])),
          g_weight(L::set(p.coef[1])),
          b_weight(L::set(p.coef[2])),
          cb_scale(L::set(p.coef[3])),
          cr_scale(L::set(p.coef[4])),
          zero(L::set(0.0f)),
          top(L::set(code_top)),
          low(L::set(signed_low)),
          high(L::set(signed_high)),
          offset(L::set_int(static_cast<std::int32_t>(p.chroma_offset))) {}

    void operator()(pixel_rows& out, const_pixel_rows& in, std::uint32_t x) const {
        const real r = L::load(in[0] + x), g = L::load(in[1] + x), b = L::load(in[2] + x);
        const real y = L::mul_add(b, b_weight, L::mul_add(g, g_weight, L::mul(r, r_weight)));
        const real cr = L::mul(L::sub(r, y), cr_scale), cb = L::mul(L::sub(b, y), cb_scale);
        L::store(out[0] + x, L::round(L::clamp(y, zero, top)));
        L::store(out[1] + x, L::add_int(L::round(L::clamp(cr, low, high)), offset));
        L::store(out[2] + x, L::add_int(L::round(L::clamp(cb, low, high)), offset));
    }
};

// The three passes over the line: the matrix into R'G'B', the level's transfer curves in place, the matrix back.
template <typename L>
void colorimetry_passes(const pxc_colorimetry_params_t& p, int level, std::uint16_t* const (&out)[3],
                        const std::uint16_t* const (&in)[3], std::uint32_t count) {
    run_pixel_groups<L::width>(out, in, count, into_rgb_pass<L>(p.to_rgb));
    p.state->apply(level, out, count);
    const std::uint16_t* const rgb[3] = {out[0], out[1], out[2]};
    run_pixel_groups<L::width>(out, rgb, count, into_yuv_pass<L>(p.to_yuv));
}

}  // namespace
}  // namespace quorvane::colour
