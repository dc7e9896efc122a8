// Coefficients and portable per-pixel arithmetic of the colour-matrix steps.
#include "colour/maths/matrix_params.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <iterator>
#include <type_traits>

namespace quorvane::colour {
namespace {

// The lane format for one bit depth: fixed coefficients are w bits wide, and hi and lo are the
// largest and smallest signed values of that width. The shift formulas below are written in w and
// h alone, so one set of them serves both the 16-bit and the 32-bit lanes.
struct fixed_widths {
    int w;  // coefficient width
    int h;  // half of it
    std::int64_t hi, lo;
};

// Eight bits or fewer give w = 16, h = 8 and the range -32768 to 32767; any greater depth gives w
// = 32, h = 16 and the int32 range.
fixed_widths widths_for(std::uint32_t bits) {
    const int w = bits <= 8 ? 16 : 32;
    return {w, w / 2, (std::int64_t{1} << (w - 1)) - 1, -(std::int64_t{1} << (w - 1))};
}

// Shift of one coefficient, capped so that a zero coefficient (shift 127) cannot make a pre-shift negative.
int capped_shift(float value, const fixed_widths& f) {
    // The cap is 23 for 16-bit coefficients and 47 for 32-bit ones. It equals q in
    // pxc_yuv_to_rgb_fixed, so q minus a shift cannot fall below 0 there.
    const int cap = 2 * f.w - 1 - f.h;
    return std::clamp(pxc_fixed_point_shift(value, f.hi, f.lo), 0, cap);
}

// A valid colour description can still give a coefficient too large for any lane, or an infinite one: two far
// apart primaries multiply past the float range. Such a coefficient saturates, and one that is not a number
// reads as 0, as the floating-point kernels clamp theirs.
std::int32_t to_fixed(float value, int shift) {
    // The shift can reach 47, so the 1 has to be 64 bits wide. The conversion at the end truncates
    // towards zero: 0.587 at a shift of 15 scales to 19234.8 and becomes 19234.
    const float scaled = static_cast<float>(std::int64_t{1} << shift) * value;
    if (std::isnan(scaled)) {
        return 0;
    }
    constexpr float largest_below = 2147483520.0f;  // the largest float below 2^31
    // Both bounds are exact floats. An upper bound written as 2147483647 would round up to 2^31 as
    // a float, and converting that to int32 is undefined.
    return static_cast<std::int32_t>(std::clamp(scaled, -2147483648.0f, largest_below));
}

// Half of the final divisor, added before the right shift to round to nearest: a shift of 5 gives
// 16. A shift of 0 or less drops no bits and gets no rounding.
std::int32_t rounding_for(int shift) {
    return shift >= 1 ? (1 << (shift - 1)) : 0;
}

// Arithmetic right shift that tolerates a zero or negative count.
constexpr std::int64_t shr(std::int64_t v, int s) {
    return s > 0 ? (v >> s) : v;
}

// Right shift by a signed count, a negative count shifting left. A luma weight far above 1 (custom primaries far
// from the destination's) leaves the fixed-point form fewer fraction bits than the lane has, so its final shift is
// negative; shifting left then keeps the scale, wrapping in the lane's width as the sums themselves do.
template <typename T>
constexpr T shift_right_signed(T v, int s) {
    using U = std::make_unsigned_t<T>;
    // The left shift runs in the unsigned type so that bits leaving the top are simply dropped.
    // With a count of -2, 5 becomes 20.
    return s >= 0 ? static_cast<T>(v >> s) : static_cast<T>(static_cast<U>(v) << -s);
}

// Tests the lower bound first and stays defined when lo is above hi, where std::clamp is not: a
// value below lo gives lo, any other gives hi.
template <typename T>
T clamp_to(T v, T lo, T hi) {
    return v < lo ? lo : (v < hi ? v : hi);
}

}  // namespace

// Derives every fixed-point field from p.coef, which must already be set. A term is (difference <<
// pre_shift) * coefficient, of which the kernels keep the high w bits; coefficient shift +
// pre_shift - w is then the number of fraction bits left, and p.shift removes them after rounding.
void pxc_yuv_to_rgb_fixed(pxc_yuv_to_rgb_params_t& p, std::uint32_t bits) {
    const fixed_widths f = widths_for(bits);
    int s[4];
    for (int k = 0; k < 4; ++k) {
        s[k] = capped_shift(p.coef[k], f);
        p.coef_fixed[k] = to_fixed(p.coef[k], s[k]);
    }
    // For 16-bit lanes q is 23 and base is 7. A red coefficient of 1.402 at a shift of 14 is
    // stored as 22970; adj_r is 2, the pre-shift 23 - 14 - 2 = 7 and the final shift 7 - 2 = 5,
    // which matches 14 + 7 - 16.
    const int q = 2 * f.w - 1 - f.h;
    const int base = f.w - 1 - f.h;
    // Returns how far a pre-shift exceeds h - 1, so that it can be brought down to 7 or 15. At 7 a
    // centred byte, -128 to 127, spans -16384 to 16256 and fits its signed 16-bit lane.
    const auto adjust = [&](int a_value) { return a_value > f.h - 1 ? a_value - (f.h - 1) : 0; };
    // The two green terms share one adjustment, so the smaller of two very different coefficients could ask for
    // a negative pre-shift; as in the other direction, it is held at 0 and that term merely loses low bits.
    const auto pre_shift = [](int value) { return static_cast<std::uint16_t>(std::max(0, value)); };
    // The pre-shift slots do not follow the coefficient order: 0 is green from Cb, 1 blue from Cb,
    // 2 green from Cr and 3 red from Cr, while the coefficients run red, green from Cb, green from
    // Cr, blue. The packing functions and yuv_to_rgb_fixed depend on this mapping.
    const int adj_r = adjust(q - s[0]);
    p.pre_shift[3] = pre_shift(q - s[0] - adj_r);
    p.shift[0] = base - adj_r;
    // The green terms are summed before a single final shift, so both need the same number of
    // fraction bits. The smaller coefficient shift decides the adjustment for the pair.
    const int adj_g = adjust(q - std::min(s[1], s[2]));
    p.pre_shift[0] = pre_shift(q - adj_g - s[1]);
    p.pre_shift[2] = pre_shift(q - adj_g - s[2]);
    p.shift[1] = base - adj_g;
    const int adj_b = adjust(q - s[3]);
    p.pre_shift[1] = pre_shift(q - s[3] - adj_b);
    p.shift[2] = base - adj_b;
    for (int k = 0; k < 3; ++k) {
        p.round[k] = rounding_for(p.shift[k]);
    }
}

// Counterpart of pxc_yuv_to_rgb_fixed for the other direction, also reading p.coef. The three luma
// terms share one final shift and the two chroma terms share another, so within each group the
// pre-shifts even out the different coefficient shifts.
void pxc_rgb_to_yuv_fixed(pxc_rgb_to_yuv_params_t& p, std::uint32_t bits) {
    const fixed_widths f = widths_for(bits);
    int s[5];
    for (int k = 0; k < 5; ++k) {
        s[k] = capped_shift(p.coef[k], f);
        p.coef_fixed[k] = to_fixed(p.coef[k], s[k]);
    }
    // With 16-bit lanes, weights 0.299, 0.587 and 0.114 at shifts 16, 15 and 18 give luma_a = 24 -
    // 15 = 9 and adj = 3. The pre-shifts become 5, 6 and 3, so each term keeps 5 fraction bits,
    // and luma_shift is 8 - 3 = 5.
    const int luma_a = 2 * f.w - f.h - std::min({s[0], s[1], s[2]});
    const int adj = luma_a > f.h - 2 ? luma_a - (f.h - 2) : 0;
    for (int k = 0; k < 3; ++k) {
        p.pre_shift[k] = static_cast<std::uint16_t>(std::max(0, 2 * f.w - f.h - adj - s[k]));
    }
    p.luma_shift = f.w - f.h - adj;
    // With both chroma scales at a shift of 15 in 16-bit lanes, chroma_b is 7, adj2 is 0, the
    // pre-shifts are 7 and the final shift is 6. A colour difference of 255 then becomes 32640,
    // just inside a signed 16-bit lane.
    const int chroma_b = 2 * f.w - 2 - f.h - std::min(s[3], s[4]);
    const int adj2 = chroma_b > f.h ? chroma_b - f.h : 0;
    p.pre_shift[3] = static_cast<std::uint16_t>(std::max(0, 2 * f.w - 2 - f.h - adj2 - s[3]));
    p.pre_shift[4] = static_cast<std::uint16_t>(std::max(0, 2 * f.w - 2 - f.h - adj2 - s[4]));
    p.chroma_shift = f.w - 2 - f.h - adj2;
    p.luma_round = rounding_for(p.luma_shift);
    p.chroma_round = rounding_for(p.chroma_shift);
}

// Builds the matrix right to left: the inverse of the source's YUV matrix, source RGB to XYZ, then
// XYZ to destination RGB. The kernels add luma with weight 1, take red from Cr, blue from Cb and
// green from both, so just those four entries are kept.
pxc_yuv_to_rgb_params_t pxc_yuv_to_rgb_params(const pxc_colour_desc_t& source, const pxc_colour_desc_t& destination,
                                              const pxc_step_limits& limits) {
    const mat3 e = yuv_matrix(source.kr, source.kb);
    const mat3 a = pxc_rgb_to_xyz_matrix(source.chromaticities);
    const mat3 b = pxc_rgb_to_xyz_matrix(destination.chromaticities);
    const mat3 m = multiply(pxc_matrix_inverse(b), multiply(a, pxc_matrix_inverse(e)));
    // Index 0 of the limits is luma and index 1 chroma. The factor brings chroma codes to luma's
    // scale: for ranges 16 to 235 and 16 to 240 it is 219 / 224, about 0.978.
    const float scale = static_cast<float>(static_cast<std::int64_t>(limits.source_max[0]) - limits.source_min[0]) /
                        static_cast<float>(static_cast<std::int64_t>(limits.source_max[1]) - limits.source_min[1]);
    pxc_yuv_to_rgb_params_t p{};
    p.coef[0] = m[2] * scale;
    p.coef[1] = m[4] * scale;
    p.coef[2] = m[5] * scale;
    p.coef[3] = m[7] * scale;
    // Must follow the assignments to p.coef, since the fixed-point fields are derived from them.
    pxc_yuv_to_rgb_fixed(p, limits.bits);
    p.min = static_cast<std::int32_t>(limits.limit_min[0]);
    p.max = static_cast<std::int32_t>(limits.limit_max[0]);
    // The code of zero chroma, half the code range: 128 at 8 bits, 512 at 10 bits, 32768 at 16
    // bits.
    p.chroma_offset = static_cast<float>(1u << (limits.bits - 1));
    return p;
}

// Tells whether 16-bit integer lanes can hold every intermediate value of these parameters. It has
// to pass before pxc_int_matrix_params is used, because that function narrows coefficients and
// roundings to int16 without checking them.
bool pxc_int_matrix_exact(const pxc_yuv_to_rgb_params_t& p) {
    const auto fits16 = [](std::int64_t v) { return v >= -32768 && v <= 32767; };
    for (const std::int32_t c : p.coef_fixed) {
        if (!fits16(c)) {
            return false;
        }
    }
    for (const std::uint16_t s : p.pre_shift) {
        if (s > 8) {  // the lanes shift a centred sample down from its lane's high byte; the builders make 0 to 7
            return false;
        }
    }
    // A term is the high half of a 16-bit product, so |term| <= |weight| / 2 + 1 whatever the samples.
    const auto term = [&](int k) { return std::abs(std::int64_t{p.coef_fixed[k]}) / 2 + 1; };
    // Green is bounded by the sum of its two terms. For a red weight of 22970 the bound is 11486;
    // with a rounding of 16 that makes 11502, well under 32767.
    const std::int64_t sums[3] = {term(0), term(1) + term(2), term(3)};
    for (int k = 0; k < 3; ++k) {
        // The wider lanes round and shift in one multiply-high, which takes shifts of 1 to 15 and rounds half up; a
        // rounded sum within 16 bits, shifted at least once, leaves luma room to be added.
        const bool half_up = p.shift[k] >= 1 && p.shift[k] <= 15 && p.round[k] == 1 << (p.shift[k] - 1);
        if (!half_up || sums[k] + p.round[k] > 32767) {
            return false;
        }
    }
    // The limits are packed into byte lanes, so they have to be ordered and within 0 to 255.
    return p.min >= 0 && p.min <= p.max && p.max <= 255;
}

// Shifts of 2 to 29 keep each quotient of the split within 30 bits and the remainder sums within 31.
bool pxc_int_matrix_wide_exact(const pxc_yuv_to_rgb_params_t& p) {
    for (int k = 0; k < 3; ++k) {
        if (p.shift[k] < 2 || p.shift[k] > 29 || p.round[k] > (1 << 29) || p.round[k] < -(1 << 29)) {
            return false;
        }
    }
    // A min or max outside 0 to 65535 would be cut when pxc_int_matrix_wide_params stores it in 16
    // bits.
    const auto code = [](std::int64_t v) { return v >= 0 && v <= 65535; };
    const auto count = [](std::uint16_t s) { return s <= 31; };
    // The bias must be a whole 16-bit number because the wide block stores it as an integer. The
    // range tests come first: they reject NaN and keep the cast to int32 defined.
    const float bias = p.chroma_offset;
    return std::all_of(std::begin(p.pre_shift), std::end(p.pre_shift), count) && code(p.min) && code(p.max) &&
           bias >= 0.0f && bias <= 65535.0f && bias == static_cast<float>(static_cast<std::int32_t>(bias));
}

// Packs the parameters for 32-bit lanes. Nothing is range-checked here, so
// pxc_int_matrix_wide_exact has to have accepted the same parameters.
pxc_yuv_to_rgb_vec_wide_t pxc_int_matrix_wide_params(const pxc_yuv_to_rgb_params_t& p) {
    pxc_yuv_to_rgb_vec_wide_t v{};
    const auto fill = [](auto& field, auto value) { std::fill(std::begin(field), std::end(field), value); };
    fill(v.r_cr_fix, p.coef_fixed[0]);
    fill(v.g_cb_fix, p.coef_fixed[1]);
    fill(v.g_cr_fix, p.coef_fixed[2]);
    fill(v.b_cb_fix, p.coef_fixed[3]);
    // Shift counts go into element 0 alone and the rest stay zero from v{}. That is the form of an
    // SSE register shift count, which is read as one 64-bit number; repeating the count in every
    // element would make it huge.
    v.r_shift[0] = static_cast<std::uint16_t>(p.shift[0]);
    v.g_shift[0] = static_cast<std::uint16_t>(p.shift[1]);
    v.b_shift[0] = static_cast<std::uint16_t>(p.shift[2]);
    v.g_cb_pre[0] = p.pre_shift[0];
    v.b_cb_pre[0] = p.pre_shift[1];
    v.g_cr_pre[0] = p.pre_shift[2];
    v.r_cr_pre[0] = p.pre_shift[3];
    fill(v.r_round, p.round[0]);
    fill(v.g_round, p.round[1]);
    fill(v.b_round, p.round[2]);
    fill(v.clip_lo, static_cast<std::uint16_t>(p.min));
    // The upper limit is stored as its distance from the lane's top value: a max of 60160 gives a
    // gap of 5375.
    fill(v.clip_hi_gap, static_cast<std::uint16_t>(65535 - p.max));
    fill(v.chroma_bias_i, static_cast<std::uint16_t>(p.chroma_offset));
    return v;
}

// Packs the unscaled float coefficients, so no fixed-point check is involved. The limits are
// stored both as integers, with the upper one as a gap from 255 or 65535, and as floats for
// clamping before conversion.
pxc_yuv_to_rgb_vec_flt_t pxc_flt_matrix_params(const pxc_yuv_to_rgb_params_t& p, std::uint32_t bits) {
    pxc_yuv_to_rgb_vec_flt_t v{};
    const auto fill = [](auto& field, auto value) { std::fill(std::begin(field), std::end(field), value); };
    fill(v.r_cr, p.coef[0]);
    fill(v.g_y, 1.0f);
    fill(v.g_cb, p.coef[1]);
    fill(v.g_cr, p.coef[2]);
    fill(v.b_cb, p.coef[3]);
    const std::int64_t top = bits <= 8 ? 255 : 65535;
    fill(v.clip_lo, p.min);
    fill(v.clip_hi_gap, static_cast<std::int32_t>(top - p.max));
    fill(v.clip_lo_f, static_cast<float>(p.min));
    fill(v.clip_hi_f, static_cast<float>(p.max));
    fill(v.chroma_bias_f, p.chroma_offset);
    return v;
}

pxc_yuv_to_rgb_vec_int_t pxc_int_matrix_params(const pxc_yuv_to_rgb_params_t& p) {
    pxc_yuv_to_rgb_vec_int_t v{};
    const auto fill = [](auto& field, auto value) { std::fill(std::begin(field), std::end(field), value); };
    // Writes a count to element 0 only, as in the wide block. It is held to 0 to 16, and an
    // arithmetic shift by 16 already leaves nothing but sign bits in a 16-bit lane.
    const auto count = [](std::uint16_t(&field)[8], std::int64_t value) {
        field[0] = static_cast<std::uint16_t>(std::clamp<std::int64_t>(value, 0, 16));
    };
    fill(v.r_cr_fix, static_cast<std::int16_t>(p.coef_fixed[0]));
    fill(v.g_cb_fix, static_cast<std::int16_t>(p.coef_fixed[1]));
    fill(v.g_cr_fix, static_cast<std::int16_t>(p.coef_fixed[2]));
    fill(v.b_cb_fix, static_cast<std::int16_t>(p.coef_fixed[3]));
    count(v.r_shift, p.shift[0]);
    count(v.g_shift, p.shift[1]);
    count(v.b_shift, p.shift[2]);
    count(v.g_cb_pre, p.pre_shift[0]);
    count(v.b_cb_pre, p.pre_shift[1]);
    count(v.g_cr_pre, p.pre_shift[2]);
    count(v.r_cr_pre, p.pre_shift[3]);
    fill(v.r_round, static_cast<std::int16_t>(p.round[0]));
    fill(v.g_round, static_cast<std::int16_t>(p.round[1]));
    fill(v.b_round, static_cast<std::int16_t>(p.round[2]));
    fill(v.clip_lo, static_cast<std::uint8_t>(std::clamp(p.min, 0, 255)));
    fill(v.clip_hi_gap, static_cast<std::uint8_t>(255 - std::clamp(p.max, 0, 255)));
    // Fixed at 128 like the offset in yuv_to_rgb_fixed<false>, whatever p.chroma_offset holds.
    fill(v.chroma_bias_i, std::uint8_t{128});
    return v;
}

// Tells whether the blocks from pxc_rgb_to_yuv_vec can carry these parameters. The float path
// needs only limits that fit the sample lanes, depths above 8 bits also need shift counts of 0 to
// 31, and the 8-bit integer path goes on to bound its sums.
bool pxc_rgb_to_yuv_vec_exact(const pxc_rgb_to_yuv_params_t& p, std::uint32_t bits, bool floating) {
    const std::int32_t top = bits <= 8 ? 255 : 65535;
    const auto code = [&](std::int32_t v) { return v >= 0 && v <= top; };
    if (!code(p.min) || !code(p.luma_max) || !code(p.chroma_max)) {
        return false;
    }
    const auto count = [](std::int64_t v) { return v >= 0 && v <= 31; };
    const bool shifts = std::all_of(std::begin(p.pre_shift), std::end(p.pre_shift), count) && count(p.luma_shift) &&
                        count(p.chroma_shift);
    if (floating || (bits > 8 && shifts)) {
        return true;
    }
    if (bits > 8) {
        return false;
    }
    // 16-bit lanes throughout: luma weights of 15 bits or fewer, none negative, whose terms and rounding stay below
    // 2^15 for every byte; chroma rounding that leaves a product room; the lower limit below both upper ones.
    std::int64_t luma = p.luma_round;
    // Adds up the largest value each luma term can reach, at a sample of 255. Weights 19595, 19234
    // and 29884 with pre-shifts 5, 6 and 3 give 2439 + 4789 + 930, and a rounding of 16 makes
    // 8174. A pre-shift of 8 is the most a byte can take in 16 bits: 255 << 8 is 65280.
    for (int k = 0; k < 3; ++k) {
        if (p.coef_fixed[k] < 0 || p.coef_fixed[k] > 32767 || p.pre_shift[k] > 8) {
            return false;
        }
        luma += (std::int64_t{255} << p.pre_shift[k]) * p.coef_fixed[k] >> 16;
    }
    // A chroma term is the high half of a product of two int16 values and lies within -16384 to
    // 16384, so a rounding of -16384 to 16383 cannot carry the sum out of 16 bits.
    return shifts && p.luma_round >= 0 && luma <= 32767 && p.chroma_round >= -16384 && p.chroma_round <= 16383 &&
           p.min <= p.luma_max && p.min <= p.chroma_max;
}

// Either pointer may be null, and its block is then skipped; a block that is given is cleared
// before it is filled. Integer values are cast without checks, so pxc_rgb_to_yuv_vec_exact should
// have passed for the same depth and path.
void pxc_rgb_to_yuv_vec(const pxc_rgb_to_yuv_params_t& p, pxc_rgb_to_yuv_vec_flt_t* floating,
                        pxc_rgb_to_yuv_vec_int_t* fixed, std::uint32_t bits) {
    const bool deep = bits > 8;
    const std::int64_t top = deep ? 65535 : 255;
    // Sixteen bytes of one value in lanes of `size` bytes, each the value's low bytes.
    const auto lanes = [](std::uint8_t(&field)[16], std::int64_t value, std::size_t size) {
        // The bytes go in low first, repeating every `size` bytes. With a size of 2, 235 is
        // written as EB 00 EB 00 and -3 as FD FF FD FF, so negative values keep their two's
        // complement form.
        for (std::size_t i = 0; i < 16; ++i) {
            field[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * (i % size)));
        }
    };
    // Limits use lanes of the sample's width, one byte or two, while coefficients and roundings
    // below use lanes twice as wide, to match the terms.
    const auto limits = [&](auto& v) {
        const std::size_t size = deep ? 2 : 1;
        lanes(v.min, p.min, size);
        lanes(v.luma_gap, top - p.luma_max, size);
        lanes(v.chroma_gap, top - p.chroma_max, size);
    };
    if (floating != nullptr) {
        pxc_rgb_to_yuv_vec_flt_t& v = *floating = {};
        for (int k = 0; k < 3; ++k) {
            std::fill(std::begin(v.luma_weight[k]), std::end(v.luma_weight[k]), p.coef[k]);
            std::fill(std::begin(v.limit_norm[k]), std::end(v.limit_norm[k]), p.limit_norm[k]);
        }
        // Scale index 4 belongs to Cr, from R - Y, and index 3 to Cb, from B - Y.
        std::fill(std::begin(v.cr_scale), std::end(v.cr_scale), p.coef[4]);
        std::fill(std::begin(v.cb_scale), std::end(v.cb_scale), p.coef[3]);
        limits(v);
        std::fill(std::begin(v.chroma_offset), std::end(v.chroma_offset), p.chroma_offset);
    }
    if (fixed != nullptr) {
        pxc_rgb_to_yuv_vec_int_t& v = *fixed = {};
        const std::size_t term = deep ? 4 : 2;
        for (int k = 0; k < 5; ++k) {
            lanes(v.coef_fixed[k], p.coef_fixed[k], term);
        }
        for (int k = 0; k < 3; ++k) {
            v.pre_shift[k][0] = p.pre_shift[k];
        }
        v.chroma_pre_shift[0][0] = p.pre_shift[3];
        v.chroma_pre_shift[1][0] = p.pre_shift[4];
        v.luma_shift[0] = static_cast<std::uint16_t>(p.luma_shift);
        v.chroma_shift[0] = static_cast<std::uint16_t>(p.chroma_shift);
        lanes(v.luma_round, p.luma_round, term);
        lanes(v.chroma_round, p.chroma_round, term);
        std::fill(std::begin(v.green_mask), std::end(v.green_mask), std::uint16_t{0x07E0});
        limits(v);
        lanes(v.chroma_offset, p.chroma_offset, term);
    }
}

// Expresses the destination's luma as weights on the source's RGB, by taking the source primaries
// to the destination's through XYZ and applying kr, kg and kb. Chroma is then made from B - Y and
// R - Y with one scale each.
pxc_rgb_to_yuv_params_t pxc_rgb_to_yuv_params(const pxc_colour_desc_t& source, const pxc_colour_desc_t& destination,
                                              const pxc_step_limits& limits) {
    const mat3 a = pxc_rgb_to_xyz_matrix(source.chromaticities);
    const mat3 b = pxc_rgb_to_xyz_matrix(destination.chromaticities);
    const mat3 g = multiply(pxc_matrix_inverse(b), a);
    const float kr = destination.kr, kb = destination.kb, kg = 1.0f - kr - kb;
    // The rows are Y, B - Y and R - Y. Of the product n, just the first row is read, as the three
    // luma weights.
    const mat3 pm = {kr, kg, kb, -kr, -kg, 1.0f - kb, 1.0f - kr, -kg, -kb};
    const mat3 n = multiply(pm, g);
    pxc_rgb_to_yuv_params_t p{};
    p.coef[0] = n[0];
    p.coef[1] = n[1];
    p.coef[2] = n[2];
    const float ratio = static_cast<float>(static_cast<std::int64_t>(limits.limit_max[1]) - limits.limit_min[1]) /
                        static_cast<float>(static_cast<std::int64_t>(limits.limit_max[0]) - limits.limit_min[0]);
    // Scales B - Y so that its largest swing fills half the chroma range. With a blue weight of
    // 0.114 and ranges of 224 and 219 codes the scale is about 0.577: full blue gives a difference
    // of 0.886 * 219 = 194 codes, and 194 * 0.577 is about 112, half of 224. The next line does
    // the same for R - Y with the red weight.
    p.coef[3] = ratio * 0.5f / std::max(std::fabs(p.coef[2]), std::fabs(1.0f - p.coef[2]));
    p.coef[4] = ratio * 0.5f / std::max(std::fabs(p.coef[0]), std::fabs(1.0f - p.coef[0]));
    // Reads all five coefficients, so the luma weights and both chroma scales have to be in place
    // by now.
    pxc_rgb_to_yuv_fixed(p, limits.bits);
    p.min = static_cast<std::int32_t>(limits.limit_min[0]);
    p.luma_max = static_cast<std::int32_t>(limits.limit_max[0]);
    p.chroma_max = static_cast<std::int32_t>(limits.limit_max[1]);
    // The limits as fractions of the depth's highest code; 235 at 8 bits becomes 235 / 255, about
    // 0.922.
    const float top = static_cast<float>((std::uint64_t{1} << limits.bits) - 1);
    p.limit_norm[0] = static_cast<float>(p.min) / top;
    p.limit_norm[1] = static_cast<float>(p.luma_max) / top;
    p.limit_norm[2] = static_cast<float>(p.chroma_max) / top;
    p.chroma_offset = 1u << (limits.bits - 1);
    return p;
}

// Derives the fixed-point form of a full 3x3 matrix from block.matrix and block.bits. Each entry
// gets its own pre-shift, shift and rounding, so matrix3_fixed has to round and shift every term
// before adding it.
void pxc_matrix_fixed(pxc_matrix3_params_t& block) {
    const fixed_widths f = widths_for(block.bits);
    const int t = 2 * f.w - 1;
    for (int i = 0; i < 9; ++i) {
        const int s = capped_shift(block.matrix[i], f);
        block.fixed[i] = to_fixed(block.matrix[i], s);
        // An entry of 1.0 at a shift of 14 in 16-bit lanes is stored as 16384. Here a is 31 - 14 -
        // 8 = 9 and adj 2, giving a pre-shift of 7, a final shift of 5 and a rounding of 16. The
        // cap on s keeps the pre-shift from going negative before it is cast to unsigned.
        const int a = t - s - f.h;
        const int adj = a > f.h - 1 ? a - (f.h - 1) : 0;
        block.pre_shift[i] = static_cast<std::uint32_t>(t - s - adj - f.h);
        const int shift = t - f.w - adj - f.h;
        block.shift[i] = static_cast<std::uint32_t>(std::max(shift, 0));
        block.rounding[i] = rounding_for(shift);
    }
}

namespace {

// High half of a product whose multiplicand was shifted within its lane width.
std::int64_t term8(std::int32_t difference, int pre_shift, std::int32_t coefficient) {
    // Wraps to 16 bits as a lane would. Keeping the product's high half rounds down, not towards
    // zero: a difference of -1 with pre-shift 7 and coefficient 22970 gives -2940160, whose high
    // half is -45.
    const auto x = static_cast<std::int16_t>(static_cast<std::uint16_t>(difference << pre_shift));
    const std::int32_t product = static_cast<std::int32_t>(x) * static_cast<std::int16_t>(coefficient);
    return static_cast<std::int16_t>(static_cast<std::uint32_t>(product) >> 16);
}

// The 32-bit counterpart of term8. The shift is done unsigned and wraps at 32 bits, the product is
// formed in 64 bits, and its high half is again rounded down.
std::int64_t term16(std::int32_t difference, int pre_shift, std::int32_t coefficient) {
    const auto x = static_cast<std::int32_t>(static_cast<std::uint32_t>(difference) << pre_shift);
    const std::int64_t product = static_cast<std::int64_t>(x) * coefficient;
    return static_cast<std::int32_t>(product >> 32);
}

}  // namespace

// Scalar fixed-point conversion; p must have been built for the lane width that Wide selects. For
// y = 100 and v = 228 with red coefficient 22970, pre-shift 7, rounding 16 and shift 5: the term
// is 12800 * 22970 >> 16 = 4486, (4486 + 16) >> 5 = 140, and red is 240.
template <bool Wide>
rgb_sample yuv_to_rgb_fixed(const pxc_yuv_to_rgb_params_t& p, std::int32_t y, std::int32_t u, std::int32_t v) {
    const std::int32_t offset = Wide ? static_cast<std::int32_t>(p.chroma_offset) : 128;
    const std::int32_t cb = u - offset, cr = v - offset;
    const auto term = [](std::int32_t d, int s, std::int32_t c) { return Wide ? term16(d, s, c) : term8(d, s, c); };
    const std::int64_t t_r = term(cr, p.pre_shift[3], p.coef_fixed[0]);
    const std::int64_t t_gb = term(cb, p.pre_shift[0], p.coef_fixed[1]);
    const std::int64_t t_gr = term(cr, p.pre_shift[2], p.coef_fixed[2]);
    const std::int64_t t_b = term(cb, p.pre_shift[1], p.coef_fixed[3]);
    const std::int64_t r = y + shr(t_r + p.round[0], p.shift[0]);
    const std::int64_t g = y + shr(t_gb + t_gr + p.round[1], p.shift[1]);
    const std::int64_t b = y + shr(t_b + p.round[2], p.shift[2]);
    return {clamp_to<std::int64_t>(r, p.min, p.max), clamp_to<std::int64_t>(g, p.min, p.max),
            clamp_to<std::int64_t>(b, p.min, p.max)};
}
// The template bodies exist in this source file alone, so these instantiations are what callers in
// other translation units link against.
template rgb_sample yuv_to_rgb_fixed<false>(const pxc_yuv_to_rgb_params_t&, std::int32_t, std::int32_t, std::int32_t);
template rgb_sample yuv_to_rgb_fixed<true>(const pxc_yuv_to_rgb_params_t&, std::int32_t, std::int32_t, std::int32_t);

// Leaves the result as floats, with no half added and no clamping; both are up to the caller.
// Green is summed in the same order as in yuv_to_rgb_float, since float addition in another order
// can change the last bits.
void yuv_to_rgb_real(const pxc_yuv_to_rgb_params_t& p, std::int32_t y, std::int32_t u, std::int32_t v, bool wide,
                     float (&rgb)[3]) {
    const float yf = static_cast<float>(y);
    const float cb = wide ? static_cast<float>(u) - p.chroma_offset : static_cast<float>(u - 128);
    const float cr = wide ? static_cast<float>(v) - p.chroma_offset : static_cast<float>(v - 128);
    rgb[0] = cr * p.coef[0] + yf;
    rgb[1] = cb * p.coef[1] + yf + cr * p.coef[2];
    rgb[2] = cb * p.coef[3] + yf;
}

rgb_sample yuv_to_rgb_float(const pxc_yuv_to_rgb_params_t& p, std::int32_t y, std::int32_t u, std::int32_t v,
                            bool wide) {
    const float yf = static_cast<float>(y);
    const float cb = wide ? static_cast<float>(u) - p.chroma_offset : static_cast<float>(u - 128);
    const float cr = wide ? static_cast<float>(v) - p.chroma_offset : static_cast<float>(v - 128);
    const float lo = static_cast<float>(p.min), hi = static_cast<float>(p.max);
    // NaN cannot occur from finite coefficients, but clamping first keeps the conversion defined.
    const auto finish = [&](float value) {
        // The half is already in the value, so truncating after the clamp rounds to nearest. A NaN
        // fails the first comparison, passes through std::min and is then replaced by the lower
        // limit.
        const float c = lo > value ? lo : std::min(value, hi);
        return static_cast<std::int64_t>(std::isnan(c) ? lo : c);
    };
    return {finish(cr * p.coef[0] + yf + 0.5f), finish(cb * p.coef[1] + yf + cr * p.coef[2] + 0.5f),
            finish(cb * p.coef[3] + yf + 0.5f)};
}

// Luma comes first, and chroma is built from its unclamped value; clamping y earlier would change
// both colour differences. Blue's difference uses coefficient slot 3 and red's slot 4.
template <bool Wide>
yuv_sample rgb_to_yuv_fixed(const pxc_rgb_to_yuv_params_t& p, std::int32_t r, std::int32_t g, std::int32_t b) {
    if constexpr (!Wide) {
        const auto weight = [&](std::int32_t c, int k) {
            const auto x = static_cast<std::uint16_t>(c << p.pre_shift[k]);
            const std::int64_t product = static_cast<std::int64_t>(x) * p.coef_fixed[k];
            return static_cast<std::uint16_t>(static_cast<std::uint64_t>(product) >> 16);
        };
        // For r = 255 and g = b = 0 with weight 19595, pre-shift 5, rounding 16 and shift 5, the
        // sum is 2439 + 16 = 2455 and y is 76.
        const std::int32_t y =
            shift_right_signed(weight(r, 0) + weight(g, 1) + weight(b, 2) + p.luma_round, p.luma_shift);
        const auto chroma = [&](std::int32_t c, int k) {
            const auto d = static_cast<std::int16_t>(c - y);
            return static_cast<std::int16_t>(
                shift_right_signed(
                    static_cast<std::int32_t>(term8(d, p.pre_shift[k], p.coef_fixed[k])) + p.chroma_round,
                    p.chroma_shift) +
                128);
        };
        const auto clamp_chroma = [&](std::int16_t c) -> std::int64_t {
            return c < p.min ? p.min : (c >= p.chroma_max ? p.chroma_max : c);
        };
        // Luma is compared as an unsigned 16-bit value and chroma as a signed one, so a chroma
        // result below zero clamps to the minimum.
        const auto y16 = static_cast<std::uint16_t>(y);
        const std::int64_t luma = y16 < p.min ? p.min : (y16 >= p.luma_max ? p.luma_max : y16);
        return {luma, clamp_chroma(chroma(b, 3)), clamp_chroma(chroma(r, 4))};
    } else {
        const auto weight = [&](std::int32_t c, int k) {
            const std::uint32_t x = static_cast<std::uint32_t>(c) << p.pre_shift[k];
            return static_cast<std::uint32_t>((static_cast<std::int64_t>(x) * p.coef_fixed[k]) >> 32);
        };
        // The sum is taken in uint32: it wraps modulo 2^32, and a right shift brings in zeros at
        // the top.
        const std::uint32_t y = shift_right_signed(
            weight(r, 0) + weight(g, 1) + weight(b, 2) + static_cast<std::uint32_t>(p.luma_round), p.luma_shift);
        const auto chroma = [&](std::int32_t c, int k) -> std::int64_t {
            const std::int32_t d = c - static_cast<std::int32_t>(y);
            const auto t = static_cast<std::int32_t>(term16(d, p.pre_shift[k], p.coef_fixed[k]));
            return shift_right_signed(t + p.chroma_round, p.chroma_shift) + static_cast<std::int32_t>(p.chroma_offset);
        };
        const auto yi = static_cast<std::int32_t>(y);
        return {clamp_to<std::int64_t>(yi, p.min, p.luma_max),
                clamp_to<std::int64_t>(chroma(b, 3), p.min, p.chroma_max),
                clamp_to<std::int64_t>(chroma(r, 4), p.min, p.chroma_max)};
    }
}
template yuv_sample rgb_to_yuv_fixed<false>(const pxc_rgb_to_yuv_params_t&, std::int32_t, std::int32_t, std::int32_t);
template yuv_sample rgb_to_yuv_fixed<true>(const pxc_rgb_to_yuv_params_t&, std::int32_t, std::int32_t, std::int32_t);

// Float version of the same scheme: chroma uses y before its rounding and clamping. Luma adds its
// half in float, chroma in double; changing either can move a result that lies on a rounding edge.
yuv_sample rgb_to_yuv_float(const pxc_rgb_to_yuv_params_t& p, std::int32_t r, std::int32_t g, std::int32_t b,
                            bool wide) {
    const float rf = static_cast<float>(r), gf = static_cast<float>(g), bf = static_cast<float>(b);
    const float y = gf * p.coef[1] + rf * p.coef[0] + bf * p.coef[2];
    const auto chroma = [&](float difference, float scale) {
        double v = wide ? static_cast<double>(difference * scale + static_cast<float>(p.chroma_offset)) + 0.5
                        : static_cast<double>(difference * scale) + 128.5;
        // The comparison order lets a NaN through to the next line, which turns it into the
        // minimum before the conversion to an integer.
        v = p.min > v ? p.min : std::min(v, static_cast<double>(p.chroma_max));
        return static_cast<std::int64_t>(std::isnan(v) ? p.min : v);
    };
    float luma = y + 0.5f;
    luma =
        static_cast<float>(p.min) > luma ? static_cast<float>(p.min) : std::min(luma, static_cast<float>(p.luma_max));
    return {static_cast<std::int64_t>(std::isnan(luma) ? static_cast<float>(p.min) : luma), chroma(bf - y, p.coef[3]),
            chroma(rf - y, p.coef[4])};
}

namespace {

// The planes hold Y, Cr, Cb on input and R, G, B on output, hence s2 is passed as u and s1 as v.
// The samples of a pixel are all read before the first is overwritten, which makes the in-place
// update work.
template <typename Convert>
void yuv_to_rgb_each(std::uint16_t* s0, std::uint16_t* s1, std::uint16_t* s2, std::uint32_t n, Convert convert) {
    for (std::uint32_t x = 0; x < n; ++x) {
        const rgb_sample rgb = convert(s0[x], s2[x], s1[x]);
        s0[x] = static_cast<std::uint16_t>(rgb.r);
        s1[x] = static_cast<std::uint16_t>(rgb.g);
        s2[x] = static_cast<std::uint16_t>(rgb.b);
    }
}

// Inverse of the plane layout above: Cr goes to the second plane and Cb to the third.
template <typename Convert>
void rgb_to_yuv_each(std::uint16_t* s0, std::uint16_t* s1, std::uint16_t* s2, std::uint32_t n, Convert convert) {
    for (std::uint32_t x = 0; x < n; ++x) {
        const yuv_sample yuv = convert(s0[x], s1[x], s2[x]);
        s0[x] = static_cast<std::uint16_t>(yuv.y);
        s1[x] = static_cast<std::uint16_t>(yuv.cr);
        s2[x] = static_cast<std::uint16_t>(yuv.cb);
    }
}

}  // namespace

// Picks the arithmetic once per line, not per pixel. use_float takes precedence, and `wide` then
// decides just how chroma is centred; otherwise it selects the lane width, which has to match the
// depth p was built for.
void yuv_to_rgb_run(const pxc_yuv_to_rgb_params_t& p, std::uint16_t* s0, std::uint16_t* s1, std::uint16_t* s2,
                    std::uint32_t n, bool wide, bool use_float) {
    if (use_float) {
        yuv_to_rgb_each(s0, s1, s2, n, [&](int y, int u, int v) { return yuv_to_rgb_float(p, y, u, v, wide); });
    } else if (wide) {
        yuv_to_rgb_each(s0, s1, s2, n, [&](int y, int u, int v) { return yuv_to_rgb_fixed<true>(p, y, u, v); });
    } else {
        yuv_to_rgb_each(s0, s1, s2, n, [&](int y, int u, int v) { return yuv_to_rgb_fixed<false>(p, y, u, v); });
    }
}

// Same selection as yuv_to_rgb_run, converting n pixels in place; n = 0 leaves the planes
// untouched.
void rgb_to_yuv_run(const pxc_rgb_to_yuv_params_t& p, std::uint16_t* s0, std::uint16_t* s1, std::uint16_t* s2,
                    std::uint32_t n, bool wide, bool use_float) {
    if (use_float) {
        rgb_to_yuv_each(s0, s1, s2, n, [&](int r, int g, int b) { return rgb_to_yuv_float(p, r, g, b, wide); });
    } else if (wide) {
        rgb_to_yuv_each(s0, s1, s2, n, [&](int r, int g, int b) { return rgb_to_yuv_fixed<true>(p, r, g, b); });
    } else {
        rgb_to_yuv_each(s0, s1, s2, n, [&](int r, int g, int b) { return rgb_to_yuv_fixed<false>(p, r, g, b); });
    }
}

// Subtracts each input's offset, applies the matrix and adds the output's offset. `in` and `out`
// must be different arrays, because out[k] is written while later rows still read all of `in`.
template <bool Wide>
void matrix3_fixed(const pxc_matrix3_params_t& p, const std::int32_t (&in)[3], std::int32_t (&out)[3]) {
    for (int k = 0; k < 3; ++k) {
        std::int64_t v = p.offset[k];
        for (int j = 0; j < 3; ++j) {
            const int e = 3 * k + j;
            std::int64_t h;
            if constexpr (Wide) {
                h = term16(in[j] - static_cast<std::int32_t>(p.offset[j]), static_cast<int>(p.pre_shift[e]),
                           p.fixed[e]);
            } else {
                // The difference wraps to 16 bits, and term8 reads it as signed again after its
                // shift: -1 becomes 65535, and shifted by 7 it is -128 in the lane.
                const auto d = static_cast<std::int32_t>(static_cast<std::uint16_t>(in[j] - (p.offset[j] & 0xFFFF)));
                h = term8(d, static_cast<int>(p.pre_shift[e]), p.fixed[e]);
            }
            // Each term is rounded with its own shift. For an entry of 1.0 with input 100 and
            // offset 16, the difference 84 gives a term of 2688, (2688 + 16) >> 5 is 84, and the
            // offset brings it back to 100.
            v += shr(h + p.rounding[e], static_cast<int>(p.shift[e]));
        }
        out[k] = static_cast<std::int32_t>(clamp_to<std::int64_t>(v, p.minimum[k], p.maximum[k]));
    }
}
template void matrix3_fixed<false>(const pxc_matrix3_params_t&, const std::int32_t (&)[3], std::int32_t (&)[3]);
template void matrix3_fixed<true>(const pxc_matrix3_params_t&, const std::int32_t (&)[3], std::int32_t (&)[3]);

// Float form of matrix3_fixed, also needing separate `in` and `out`. The three products are summed
// unrounded and a single half is added, so results can differ slightly from the fixed form, which
// rounds three times.
void matrix3_float(const pxc_matrix3_params_t& p, const std::int32_t (&in)[3], std::int32_t (&out)[3]) {
    for (int k = 0; k < 3; ++k) {
        float t = static_cast<float>(in[0] - static_cast<std::int32_t>(p.offset[0])) * p.matrix[3 * k];
        t = t + static_cast<float>(in[1] - static_cast<std::int32_t>(p.offset[1])) * p.matrix[3 * k + 1];
        t = t + static_cast<float>(in[2] - static_cast<std::int32_t>(p.offset[2])) * p.matrix[3 * k + 2];
        t = t + 0.5f;
        t = t + static_cast<float>(p.offset[k]);
        const float lo = static_cast<float>(p.minimum[k]), hi = static_cast<float>(p.maximum[k]);
        // NaN is replaced first because std::clamp would pass it on and its conversion to an
        // integer is undefined. std::clamp also requires minimum[k] not to exceed maximum[k].
        t = std::isnan(t) ? lo : std::clamp(t, lo, hi);
        out[k] = static_cast<std::int32_t>(t);
    }
}

}  // namespace quorvane::colour
