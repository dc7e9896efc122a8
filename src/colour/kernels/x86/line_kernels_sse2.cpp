// SSE2 line kernels of the colour converter: range remap, vertical filter and the 8-bit fixed-point matrices of YUV
// to RGB and back. Each vector loop covers whole groups of 8 samples and hands the remainder of the line to the
// portable kernel, so that no load or store leaves the line and the results equal the portable kernel's bit for bit.
#include <emmintrin.h>

#include <algorithm>
#include <cstdlib>

#include "colour/kernels/x86/block_runs.h"
#include "colour/kernels/x86/line_kernels_x86.h"
#include "colour/kernels/x86/narrow_sample_kernels.h"
#include "colour/kernels/x86/rgb_to_yuv8_lanes.h"
#include "colour/kernels/x86/sse2_lanes.h"

namespace quorvane::colour {
namespace {

constexpr int lanes = 8;

// The portable kernels finish each line; captured when the slots are registered.
constexpr vertical_row_fn portable_vertical = pxc_vertical_row_c;
yuv_to_rgb_run_fn portable_yuv_to_rgb8 = nullptr;
rgb_to_yuv_run_fn portable_rgb_to_yuv8 = nullptr;

void vertical_row_sse2(std::uint16_t* destination, const std::uint16_t* const* rows, int taps, int count,
                       const std::int16_t* coefficients, int shift, int lower, int upper) {
    if (const int x =
            narrow_vertical_row<sse2_lanes>(destination, rows, taps, count, coefficients, shift, lower, upper);
        x != 0) {
        finish_vertical(portable_vertical, destination, rows, taps, x, count, coefficients, shift, lower, upper);
        return;
    }
    vertical_pair_plan plan;
    if (!plan_vertical_pairs(rows, taps, coefficients, shift, plan)) {
        portable_vertical(destination, rows, taps, count, coefficients, shift, lower, upper);
        return;
    }
    __m128i pairs[max_vector_taps / 2];
    for (int k = 0; k < plan.pairs; ++k) {
        pairs[k] = _mm_set1_epi32(static_cast<int>(plan.words[k]));
    }
    const __m128i start = _mm_set1_epi32(plan.start);
    const __m128i count_shift = _mm_cvtsi32_si128(shift);
    const __m128i low_limit = _mm_set1_epi32(lower), high_limit = _mm_set1_epi32(upper);
    const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
    int x = 0;
    for (; x + lanes <= count; x += lanes) {
        __m128i sum_low = start, sum_high = start;
        for (int k = 0; k < plan.pairs; ++k) {
            const __m128i a = _mm_xor_si128(load(plan.first_row[k] + x), flip);
            const __m128i b = _mm_xor_si128(load(plan.second_row[k] + x), flip);
            sum_low = _mm_add_epi32(sum_low, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), pairs[k]));
            sum_high = _mm_add_epi32(sum_high, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), pairs[k]));
        }
        const __m128i low = clamp_signed(_mm_sra_epi32(sum_low, count_shift), low_limit, high_limit);
        const __m128i high = clamp_signed(_mm_sra_epi32(sum_high, count_shift), low_limit, high_limit);
        store(destination + x, pack_low_halves(low, high));
    }
    finish_vertical(portable_vertical, destination, rows, taps, x, count, coefficients, shift, lower, upper);
}

// 8-bit YUV to RGB: each chroma term is the high half of a 16-bit product of the pre-shifted difference (pmulhw),
// exactly the portable term; the sums, shifts and clamps run in 32-bit lanes, which hold them without loss since
// the terms have 16 bits and the rounding terms at most 31.
struct yuv_to_rgb8_constants {
    __m128i chroma_offset = _mm_set1_epi16(128);
    __m128i pre_shift[4];
    __m128i coefficient[4];
    __m128i shift[3];
    __m128i round[3];
    __m128i min, max;

    explicit yuv_to_rgb8_constants(const pxc_yuv_to_rgb_params_t& p) {
        // Coefficient k pairs with pre-shift slot: R<-Cr uses 3, G<-Cb 0, G<-Cr 2, B<-Cb 1.
        constexpr int pre_shift_of[4] = {3, 0, 2, 1};
        for (int k = 0; k < 4; ++k) {
            pre_shift[k] = _mm_cvtsi32_si128(p.pre_shift[pre_shift_of[k]]);
            coefficient[k] = _mm_set1_epi16(static_cast<short>(p.coef_fixed[k]));
        }
        for (int k = 0; k < 3; ++k) {
            shift[k] = _mm_cvtsi32_si128(p.shift[k] > 0 ? p.shift[k] : 0);
            round[k] = _mm_set1_epi32(p.round[k]);
        }
        min = _mm_set1_epi32(p.min);
        max = _mm_set1_epi32(p.max);
    }
};

struct rgb_lanes {
    __m128i r, g, b;
};

// Four pixels: y in 32-bit lanes, the four chroma terms sign-extended to 32 bits.
rgb_lanes yuv_to_rgb8_lanes(const yuv_to_rgb8_constants& c, __m128i y, const __m128i (&term)[4]) {
    const auto finish = [&](__m128i sum, int k) {
        const __m128i v = _mm_add_epi32(y, _mm_sra_epi32(_mm_add_epi32(sum, c.round[k]), c.shift[k]));
        return clamp_signed(v, c.min, c.max);
    };
    return {finish(term[0], 0), finish(_mm_add_epi32(term[1], term[2]), 1), finish(term[3], 2)};
}

void yuv_to_rgb8_sse2(const pxc_yuv_to_rgb_params_t& p, std::uint16_t* s0, std::uint16_t* s1, std::uint16_t* s2,
                      std::uint32_t count) {
    if (!yuv_to_rgb8_fits(p)) {
        portable_yuv_to_rgb8(p, s0, s1, s2, count);
        return;
    }
    if (yuv_to_rgb8_fits_16_bits(p)) {
        const std::uint32_t x = yuv_to_rgb8_rows<sse2_lanes>(p, s0, s1, s2, count);
        if (x < count) {
            portable_yuv_to_rgb8(p, s0 + x, s1 + x, s2 + x, count - x);
        }
        return;
    }
    const yuv_to_rgb8_constants c(p);
    const __m128i zero = _mm_setzero_si128();
    std::uint32_t x = 0;
    for (; x + lanes <= count; x += lanes) {
        const __m128i y = load(s0 + x);
        const __m128i cr = _mm_sub_epi16(load(s1 + x), c.chroma_offset);
        const __m128i cb = _mm_sub_epi16(load(s2 + x), c.chroma_offset);
        const __m128i difference[4] = {cr, cb, cr, cb};
        __m128i term_low[4], term_high[4];
        for (int k = 0; k < 4; ++k) {
            const __m128i t = _mm_mulhi_epi16(_mm_sll_epi16(difference[k], c.pre_shift[k]), c.coefficient[k]);
            term_low[k] = sign_extend_low(t);
            term_high[k] = sign_extend_high(t);
        }
        const rgb_lanes low = yuv_to_rgb8_lanes(c, _mm_unpacklo_epi16(y, zero), term_low);
        const rgb_lanes high = yuv_to_rgb8_lanes(c, _mm_unpackhi_epi16(y, zero), term_high);
        store(s0 + x, pack_low_halves(low.r, high.r));
        store(s1 + x, pack_low_halves(low.g, high.g));
        store(s2 + x, pack_low_halves(low.b, high.b));
    }
    if (x < count) {
        portable_yuv_to_rgb8(p, s0 + x, s1 + x, s2 + x, count - x);
    }
}

// 8-bit RGB to YUV, eight samples a step (rgb_to_yuv8_lanes.h).
void rgb_to_yuv8_sse2(const pxc_rgb_to_yuv_params_t& p, std::uint16_t* s0, std::uint16_t* s1, std::uint16_t* s2,
                      std::uint32_t count) {
    if (!rgb_to_yuv8_lanes::fits(p)) {
        portable_rgb_to_yuv8(p, s0, s1, s2, count);
        return;
    }
    const rgb_to_yuv8_lanes matrix(p);
    std::uint32_t x = 0;
    for (; x + lanes <= count; x += lanes) {
        __m128i y, cr, cb;
        matrix(load(s0 + x), load(s1 + x), load(s2 + x), y, cr, cb);
        store(s0 + x, y);
        store(s1 + x, cr);
        store(s2 + x, cb);
    }
    if (x < count) {
        portable_rgb_to_yuv8(p, s0 + x, s1 + x, s2 + x, count - x);
    }
}

}  // namespace

bool yuv_to_rgb8_fits(const pxc_yuv_to_rgb_params_t& p) {
    for (int k = 0; k < 3; ++k) {
        if (p.round[k] > (1 << 30) || p.round[k] < -(1 << 30)) {
            return false;
        }
    }
    for (const std::uint16_t s : p.pre_shift) {
        if (s > 31) {
            return false;
        }
    }
    return true;
}

// The 16-bit form. A term is the high half of a product of two 16-bit values, so |term| <= |coefficient| / 2 + 1
// whatever the samples; when that bound keeps every rounded sum within 16 bits, the sums and shifts run in 16-bit
// lanes. Adding the shifted sum to luma saturates at 0 and 65535, where the exact sum lies outside the limits
// anyway, so that the clamp to limits within 0 .. 65535 decides as the portable one does.
bool yuv_to_rgb8_fits_16_bits(const pxc_yuv_to_rgb_params_t& p) {
    if (!yuv_to_rgb8_fits(p)) {
        return false;
    }
    const auto term_bound = [&](int k) { return std::abs(static_cast<std::int16_t>(p.coef_fixed[k])) / 2 + 1; };
    const std::int32_t sum_bound[3] = {term_bound(0) + std::abs(p.round[0]),
                                       term_bound(1) + term_bound(2) + std::abs(p.round[1]),
                                       term_bound(3) + std::abs(p.round[2])};
    for (const std::int32_t bound : sum_bound) {
        if (bound > 32767) {
            return false;
        }
    }
    return p.min >= 0 && p.min <= p.max && p.max <= 65535;
}

bool pair_taps(const std::int16_t* coefficients, int taps, int shift, tap_pairs& pairs) {
    if (taps < 1 || taps > max_vector_taps || shift < 0 || shift > 31) {
        return false;
    }
    std::int64_t magnitude = 0, sum = 0;
    for (int j = 0; j < taps; ++j) {
        magnitude += std::abs(coefficients[j]);
        sum += coefficients[j];
    }
    const std::int64_t rounding = shift > 0 ? (std::int64_t{1} << (shift - 1)) : 0;
    if (rounding + 65535 * magnitude > 0x7FFFFFFF) {
        return false;
    }
    pairs.start = static_cast<std::int32_t>(rounding + 32768 * sum);
    pairs.pairs = (taps + 1) / 2;
    for (int k = 0; k < pairs.pairs; ++k) {
        const std::int16_t second = 2 * k + 1 < taps ? coefficients[2 * k + 1] : std::int16_t{0};
        pairs.words[k] = (static_cast<std::uint32_t>(static_cast<std::uint16_t>(second)) << 16) |
                         static_cast<std::uint16_t>(coefficients[2 * k]);
    }
    return true;
}

bool byte_pair_taps(const std::int16_t* coefficients, int taps, int shift) {
    if (shift < 1 || shift > 15) {
        return false;
    }
    // Without branches in the loop: the filters ask at every line, and the taps are a handful.
    std::int32_t positive = 1 << (shift - 1), negative = 0;
    bool bytes = true;
    for (int j = 0; j < taps; ++j) {
        const int t = coefficients[j];
        bytes &= t >= -128 && t <= 127;
        positive += std::max(t, 0) * 255;
        negative += std::max(-t, 0) * 255;
    }
    return bytes && positive <= 32767 && negative <= 32768;
}

bool plan_vertical_pairs(const std::uint16_t* const* rows, int taps, const std::int16_t* coefficients, int shift,
                         vertical_pair_plan& plan) {
    tap_pairs pairs;
    if (!pair_taps(coefficients, taps, shift, pairs)) {
        return false;
    }
    plan.start = pairs.start;
    plan.pairs = pairs.pairs;
    for (int k = 0; k < plan.pairs; ++k) {
        plan.words[k] = pairs.words[k];
        plan.first_row[k] = rows[2 * k];
        plan.second_row[k] = 2 * k + 1 < taps ? rows[2 * k + 1] : rows[2 * k];
    }
    return true;
}

void register_sse2_line_kernels(colour_kernel_table& table) {
    portable_yuv_to_rgb8 = table.yuv_to_rgb[0][0].level[0];
    table.yuv_to_rgb[0][0].level[1] = yuv_to_rgb8_sse2;
    portable_rgb_to_yuv8 = table.rgb_to_yuv[0][0].level[0];
    table.rgb_to_yuv[0][0].level[1] = rgb_to_yuv8_sse2;
}

void register_sse2_grid_filters(pxc_grid_filter_table& table) {
    byte_filter_kernels<sse2_lanes>::register_level(table, 1);
}

range_kernel_set sse2_range_kernels() {
    return range_kernels<sse2_lanes>();
}

pxc_vfilter_kernel_set sse2_vfilter_kernels() {
    return pxc_vfilter_cells<vertical_row_sse2, byte_filter_kernels<sse2_lanes>::vertical>::set();
}

}  // namespace quorvane::colour
