// Portable kernels between the integer YUV formats (YV24, W409 to W416) and the floating-point YUV format Y32F
// (four floats V, U, Y, A a pixel: luma in 0 .. 1, chroma in -0.5 .. 0.5 of the integer side's code spans).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "colour/kernels/kernel_table.h"

namespace quorvane::colour {

// The block of a step between an integer YUV format and Y32F, from the integer side's depth and code limits.
struct pxc_yuv_to_yuv_params_t {
    float luma_span;       // luma maximum - minimum + 1
    float chroma_span;     // chroma maximum - minimum + 1
    float luma_add;        // luma minimum + 0.5
    float chroma_add;      // mid + 0.5
    float luma_black;      // luma minimum
    float chroma_zero;     // mid, 2^(bits - 1)
    float chroma_minimum;  // the clamps of the codes made from floats
    float luma_minimum;
    float chroma_maximum;
    float luma_maximum;
};
static_assert(sizeof(pxc_yuv_to_yuv_params_t) == 40);

pxc_yuv_to_yuv_params_t pxc_yuv_to_yuv_params(std::uint32_t bits, const std::uint32_t (&lower)[4],
                                              const std::uint32_t (&upper)[4]);

// The vector kernels' block of the same step, each value in every lane. Their rounding offsets fall short of the
// scalar block's one half by half a code over the span: minimum + 0.5 (span - 1) / span, so that 8-bit full-range
// luma 100.5 / 256 becomes 100 there and 101 in the portable kernel; a float whose scaled fraction lies in
// [0.5, 0.5 + 0.5 / span) gives one code less at the vector levels. The clamps are codes: the lower limits, and
// the gaps between the upper limits and the sample's largest code (255, or 65535 above 8 bits).
struct alignas(16) pxc_yuv_to_yuv_vec_t {
    float y_span[4];
    float c_span[4];
    float y_add[4];
    float c_add[4];
    float y_black[4];
    float c_zero[4];
    std::uint16_t c_clip_lo[4];
    std::uint16_t y_clip_lo[4];
    std::uint16_t c_clip_hi_gap[4];
    std::uint16_t y_clip_hi_gap[4];
};
static_assert(sizeof(pxc_yuv_to_yuv_vec_t) == 128);
static_assert(offsetof(pxc_yuv_to_yuv_vec_t, y_add) == 32 && offsetof(pxc_yuv_to_yuv_vec_t, c_zero) == 80);
static_assert(offsetof(pxc_yuv_to_yuv_vec_t, c_clip_lo) == 96 && offsetof(pxc_yuv_to_yuv_vec_t, y_clip_hi_gap) == 120);

pxc_yuv_to_yuv_vec_t pxc_yuv_to_yuv_vec(const pxc_yuv_to_yuv_params_t& scalar, std::uint32_t bits);

// A Y32F float to a code: times the span plus the offset, clamped in floating point (NaN to the maximum), to be
// truncated.
inline float y32f_code(float f, float span, float add, float minimum, float maximum) {
    const float x = f * span + add;
    return std::isnan(x) ? maximum : (minimum > x ? minimum : std::min(x, maximum));
}

// Codes to Y32F floats: a true division after the exact conversion of the code.
inline float y32f_luma(const pxc_yuv_to_yuv_params_t& p, float code) {
    return std::clamp((code - p.luma_black) / p.luma_span, 0.0f, 1.0f);
}
inline float y32f_chroma(const pxc_yuv_to_yuv_params_t& p, float code) {
    return std::clamp((code - p.chroma_zero) / p.chroma_span, -0.5f, 0.5f);
}

// Level 0, group C, of YV24 and W409 .. W416 to Y32F and back.
void pxc_register_float_yuv_kernels(pxc_kernel_table_t& table);

}  // namespace quorvane::colour
