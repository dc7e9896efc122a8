// Parameter blocks of the colour-matrix steps: YUV to RGB and RGB to YUV (format-pair steps) and the nine-coefficient
// matrix of the primaries step, each in floating-point and fixed-point form, and the portable kernels that apply them
// to one pixel. The integer widths are part of the result: 16-bit terms with 32-bit products for 8-bit samples,
// 32-bit terms with 64-bit products for deeper samples.
#pragma once

#include <cstddef>
#include <cstdint>

#include "colour/maths/colour_maths.h"
#include "colour/records.h"

namespace quorvane::colour {

// Limits of a step: `limit_*` are those of the integer-coded output side, `source_*` those of the input.
struct pxc_step_limits {
    std::uint32_t bits;
    std::uint32_t limit_min[4];
    std::uint32_t limit_max[4];
    std::uint32_t source_min[4];
    std::uint32_t source_max[4];
};

struct pxc_yuv_to_rgb_params_t {
    float coef[4];  // R<-Cr, G<-Cb, G<-Cr, B<-Cb
    std::int32_t coef_fixed[4];
    std::uint16_t pre_shift[4];  // G<-Cb, B<-Cb, G<-Cr, R<-Cr
    std::int32_t shift[3];
    std::int32_t round[3];
    std::int32_t min;
    std::int32_t max;
    float chroma_offset;
};
static_assert(sizeof(pxc_yuv_to_rgb_params_t) == 76);

// The vector form of a fixed-point YUV to RGB block, which the SIMD kernels of the cells read field by field as
// 16-byte operands, in two layouts by the lanes' widths: Weight for the weights and rounding terms, Code for the
// limits and the chroma zero level. A value field holds its value in every lane; a shift field holds its count in
// the lowest 16-bit lane and zeros above, so that its low 64 bits read as the count.
template <typename Weight, typename Code>
struct alignas(16) pxc_yuv_to_rgb_vec_lanes {
    static constexpr int weights = 16 / sizeof(Weight);
    static constexpr int codes = 16 / sizeof(Code);
    Weight r_cr_fix[weights];
    Weight g_cb_fix[weights];
    Weight g_cr_fix[weights];
    Weight b_cb_fix[weights];
    std::uint16_t r_shift[8];
    std::uint16_t g_shift[8];
    std::uint16_t b_shift[8];
    std::uint16_t g_cb_pre[8];
    std::uint16_t b_cb_pre[8];
    std::uint16_t g_cr_pre[8];
    std::uint16_t r_cr_pre[8];
    Weight r_round[weights];
    Weight g_round[weights];
    Weight b_round[weights];
    Code clip_lo[codes];
    Code clip_hi_gap[codes];  // the lanes' highest value minus the highest code
    Code chroma_bias_i[codes];
};

// The layout for outputs of 8 bits: 16-bit weights and byte limits. Its 272 bytes open the fixed-point block into
// X'Y'Z' as they stand; the job's memory gives it 32-byte alignment.
using pxc_yuv_to_rgb_vec_int_t = pxc_yuv_to_rgb_vec_lanes<std::int16_t, std::uint8_t>;
static_assert(offsetof(pxc_yuv_to_rgb_vec_int_t, r_shift) == 64);
static_assert(offsetof(pxc_yuv_to_rgb_vec_int_t, r_round) == 176);
static_assert(offsetof(pxc_yuv_to_rgb_vec_int_t, clip_lo) == 224);
static_assert(offsetof(pxc_yuv_to_rgb_vec_int_t, chroma_bias_i) == 256);
static_assert(sizeof(pxc_yuv_to_rgb_vec_int_t) == 272);

// Whether the vector kernels, which work in 16-bit lanes, saturate to bytes and then limit, write what the portable
// kernels write for a block: weights within 16 bits, pre-shifts of at most 8, shifts of 1 to 15 each with the rounding
// term half its unit, no sum that can leave 16 bits, and limits 0 <= min <= max <= 255. The builders make such blocks;
// a stage with another takes its portable kernel.
bool pxc_int_matrix_exact(const pxc_yuv_to_rgb_params_t& p);
// The vector form of an 8-bit block (pxc_int_matrix_exact true); shift counts below 0 read as 0, as the portable
// kernels take them.
pxc_yuv_to_rgb_vec_int_t pxc_int_matrix_params(const pxc_yuv_to_rgb_params_t& p);

// The layout for outputs above 8 bits, which the deep fixed-point kernels read: the weights and rounding terms as
// four 32-bit lanes, the limits and the chroma zero level as eight 16-bit lanes.
using pxc_yuv_to_rgb_vec_wide_t = pxc_yuv_to_rgb_vec_lanes<std::int32_t, std::uint16_t>;
static_assert(sizeof(pxc_yuv_to_rgb_vec_wide_t) == sizeof(pxc_yuv_to_rgb_vec_int_t));
static_assert(offsetof(pxc_yuv_to_rgb_vec_wide_t, r_round) == 176);
static_assert(offsetof(pxc_yuv_to_rgb_vec_wide_t, chroma_bias_i) == 256);

// Whether the deep fixed-point kernels, which split each sum by its shift so that it fits 32-bit lanes and read the
// limits and the chroma zero level as 16-bit codes, write what the portable kernels write for a block: shifts of 2
// to 29 with rounding terms within 2^29, pre-shifts below 32, limits and a whole chroma zero level within 16 bits.
// The builders make such blocks; a stage with another takes its portable kernel.
bool pxc_int_matrix_wide_exact(const pxc_yuv_to_rgb_params_t& p);
// The wide vector form of a block for which pxc_int_matrix_wide_exact holds.
pxc_yuv_to_rgb_vec_wide_t pxc_int_matrix_wide_params(const pxc_yuv_to_rgb_params_t& p);

// The vector form of a floating-point YUV to RGB block, which the SIMD kernels of the cells read field by field as
// 16-byte operands, each one value in all four 32-bit lanes. The 8-bit kernels limit in single precision to
// clip_lo_f .. clip_hi_f, as the portable kernels do; the integer limits are kept for wider outputs.
struct alignas(32) pxc_yuv_to_rgb_vec_flt_t {
    float r_cr[4];
    float g_y[4];  // 1
    float g_cb[4];
    float g_cr[4];
    float b_cb[4];
    std::int32_t clip_lo[4];
    std::int32_t clip_hi_gap[4];  // the depth's highest code minus the highest code written
    float clip_lo_f[4];
    float clip_hi_f[4];
    float chroma_bias_f[4];  // the chroma zero level
};
static_assert(sizeof(pxc_yuv_to_rgb_vec_flt_t) == 160);
static_assert(offsetof(pxc_yuv_to_rgb_vec_flt_t, clip_lo) == 80);
static_assert(offsetof(pxc_yuv_to_rgb_vec_flt_t, chroma_bias_f) == 144);

// The vector form of a floating-point block for outputs of `bits` bits.
pxc_yuv_to_rgb_vec_flt_t pxc_flt_matrix_params(const pxc_yuv_to_rgb_params_t& p, std::uint32_t bits);

struct pxc_rgb_to_yuv_params_t {
    float coef[5];  // weights of R, G, B; Cb scale; Cr scale
    std::int32_t coef_fixed[5];
    std::uint16_t pre_shift[5];  // R, G, B, B - Y, R - Y
    std::uint16_t reserved;
    std::int32_t luma_shift;
    std::int32_t luma_round;
    std::int32_t chroma_round;
    std::int32_t chroma_shift;
    std::int32_t min;
    std::int32_t luma_max;
    std::int32_t chroma_max;
    float limit_norm[3];
    std::uint32_t chroma_offset;
};
static_assert(sizeof(pxc_rgb_to_yuv_params_t) == 96);

// The vector forms of an RGB to YUV block, which the SIMD kernels of the cells read field by field as 16-byte
// operands. A value field holds its value in every lane: for outputs of 8 bits or fewer the fixed-point weights,
// rounding terms and the chroma zero level are eight 16-bit lanes and the limits sixteen bytes; for deeper
// outputs the weights and rounding terms are four 32-bit lanes and the limits eight 16-bit lanes. A shift field
// holds its count in the lowest 16-bit lane and zeros above. A `*_gap` field is the depth's highest code (255 or
// 65535) minus the limit.
struct alignas(32) pxc_rgb_to_yuv_vec_int_t {
    std::uint8_t coef_fixed[5][16];  // R, G, B weights; Cb scale; Cr scale
    std::uint16_t pre_shift[3][8];   // R, G, B
    std::uint16_t luma_shift[8];
    std::uint16_t chroma_pre_shift[2][8];  // B - Y, R - Y
    std::uint16_t chroma_shift[8];
    std::uint8_t luma_round[16];
    std::uint8_t chroma_round[16];
    std::uint16_t green_mask[8];  // 0x07E0: the green field of a 5:6:5 word
    std::uint8_t work[16];        // zero
    std::uint8_t min[16];
    std::uint8_t luma_gap[16];
    std::uint8_t chroma_gap[16];
    std::uint8_t chroma_offset[16];  // eight 16-bit lanes up to 8 bits, four 32-bit lanes above
};
static_assert(sizeof(pxc_rgb_to_yuv_vec_int_t) == 320);
static_assert(offsetof(pxc_rgb_to_yuv_vec_int_t, luma_shift) == 128);
static_assert(offsetof(pxc_rgb_to_yuv_vec_int_t, luma_round) == 192);
static_assert(offsetof(pxc_rgb_to_yuv_vec_int_t, min) == 256);

struct alignas(32) pxc_rgb_to_yuv_vec_flt_t {
    float luma_weight[3][4];  // R, G, B
    float cr_scale[4];        // R - Y before B - Y, unlike the scalar block
    float cb_scale[4];
    std::uint8_t min[16];
    std::uint8_t luma_gap[16];
    std::uint8_t chroma_gap[16];
    float limit_norm[3][4];
    std::uint32_t chroma_offset[4];
};
static_assert(sizeof(pxc_rgb_to_yuv_vec_flt_t) == 192);
static_assert(offsetof(pxc_rgb_to_yuv_vec_flt_t, min) == 80);
static_assert(offsetof(pxc_rgb_to_yuv_vec_flt_t, limit_norm) == 128);

// Whether the vector kernels of an RGB to YUV cell write what its portable kernel writes for a block with outputs of
// `bits` bits: the limits within the depth's codes, and for the 8-bit fixed-point kernels, which work in 16-bit
// lanes from start to end, values that keep every sum of the portable arithmetic within a lane. The builders make
// such blocks; a stage with another takes its portable kernel.
bool pxc_rgb_to_yuv_vec_exact(const pxc_rgb_to_yuv_params_t& p, std::uint32_t bits, bool floating);
// Writes the vector forms that are asked for (either pointer may be null) from a finished scalar block.
void pxc_rgb_to_yuv_vec(const pxc_rgb_to_yuv_params_t& p, pxc_rgb_to_yuv_vec_flt_t* floating,
                        pxc_rgb_to_yuv_vec_int_t* fixed, std::uint32_t bits);

// The nine-coefficient matrix of the primaries step, by plane position (output k, input j at 3k + j).
struct pxc_matrix3_params_t {
    std::uint32_t offset[3];
    std::uint32_t minimum[3];
    std::uint32_t maximum[3];
    float matrix[9];
    std::uint32_t bits;
    std::int32_t fixed[9];
    std::uint32_t pre_shift[9];
    std::uint32_t shift[9];
    std::int32_t rounding[9];
};

// YUV to RGB for the source's Kr, Kb, from the source primaries to the destination's.
pxc_yuv_to_rgb_params_t pxc_yuv_to_rgb_params(const pxc_colour_desc_t& source, const pxc_colour_desc_t& destination,
                                              const pxc_step_limits& limits);
pxc_rgb_to_yuv_params_t pxc_rgb_to_yuv_params(const pxc_colour_desc_t& source, const pxc_colour_desc_t& destination,
                                              const pxc_step_limits& limits);
// The fixed-point form of the floating-point coefficients already in a block, for samples of `bits` bits: 16-bit
// coefficients up to 8 bits, 32-bit above. Shifts are capped so that no pre-shift is negative.
void pxc_yuv_to_rgb_fixed(pxc_yuv_to_rgb_params_t& block, std::uint32_t bits);
void pxc_rgb_to_yuv_fixed(pxc_rgb_to_yuv_params_t& block, std::uint32_t bits);
// Fixed-point form of nine coefficients; shifts are capped so that no pre-shift is negative.
void pxc_matrix_fixed(pxc_matrix3_params_t& block);

struct rgb_sample {
    std::int64_t r, g, b;
};
struct yuv_sample {
    std::int64_t y, cb, cr;
};

// One pixel, Y, Cb, Cr to R, G, B (clamped). `Wide` selects the arithmetic of samples above 8 bits.
template <bool Wide>
rgb_sample yuv_to_rgb_fixed(const pxc_yuv_to_rgb_params_t& p, std::int32_t y, std::int32_t u, std::int32_t v);
rgb_sample yuv_to_rgb_float(const pxc_yuv_to_rgb_params_t& p, std::int32_t y, std::int32_t u, std::int32_t v,
                            bool wide);
// Unclamped, unrounded floats for floating-point destinations.
void yuv_to_rgb_real(const pxc_yuv_to_rgb_params_t& p, std::int32_t y, std::int32_t u, std::int32_t v, bool wide,
                     float (&rgb)[3]);

template <bool Wide>
yuv_sample rgb_to_yuv_fixed(const pxc_rgb_to_yuv_params_t& p, std::int32_t r, std::int32_t g, std::int32_t b);
yuv_sample rgb_to_yuv_float(const pxc_rgb_to_yuv_params_t& p, std::int32_t r, std::int32_t g, std::int32_t b,
                            bool wide);

// Whole runs in place: planes holding Y, V, U become R, G, B, and the reverse.
void yuv_to_rgb_run(const pxc_yuv_to_rgb_params_t& p, std::uint16_t* s0, std::uint16_t* s1, std::uint16_t* s2,
                    std::uint32_t n, bool wide, bool use_float);
void rgb_to_yuv_run(const pxc_rgb_to_yuv_params_t& p, std::uint16_t* s0, std::uint16_t* s1, std::uint16_t* s2,
                    std::uint32_t n, bool wide, bool use_float);

template <bool Wide>
void matrix3_fixed(const pxc_matrix3_params_t& p, const std::int32_t (&in)[3], std::int32_t (&out)[3]);
void matrix3_float(const pxc_matrix3_params_t& p, const std::int32_t (&in)[3], std::int32_t (&out)[3]);

}  // namespace quorvane::colour
