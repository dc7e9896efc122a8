/*
 * Builds inter predictions from 16-bit samples with 32-bit intermediates and turns them into
 * output samples. deep_predict writes a scaled prediction into rows of inter_tmp_pitch values;
 * deep_uni then rounds or weights one such block, and deep_bi combines two. The stages must be
 * given the same depth, because each derives the prediction's scale from it.
 */
#include "dsp/inter/deep_prediction.h"

#include <algorithm>

#include "dsp/inter/weighted_prediction.h"

namespace quorvane::dsp {

namespace {

// log2 of a prediction's scale over the sample value (shift3 of H.265 8.5.3.3.3.1).
int prediction_shift(int depth) {
    // The shift is 6 at depth 8, 4 at depth 10 and 2 from depth 12 upwards, so there are always
    // fractional bits left for rounding.
    return std::max(2, 14 - depth);
}

int clip(int value, int depth) {
    return std::clamp(value, 0, (1 << depth) - 1);
}

template <class Value>
int filter_sum(const Value* centre, std::ptrdiff_t step, int taps, const std::int16_t* coef) {
    // The window is uneven around the centre: 8 taps read 3 samples before it and 4 after, 4 taps
    // read 1 before and 2 after. All of them must be readable.
    const int before = taps / 2 - 1;
    int sum = 0;
    for (int k = 0; k < taps; ++k) {
        sum += coef[k] * static_cast<int>(centre[(k - before) * step]);
    }
    return sum;
}

// The log2 weight denominator plus the prediction's shift, as log2WD of 8.5.3.3.4.3.
int log2_wd(const wp_param_s& wp, int depth) {
    // The shift is at least 2, so the callers can form 1 << (wd - 1) for any non-negative
    // denominator.
    return wp.log2_denom + prediction_shift(depth);
}

}  // namespace

// first_pass is used only by inter_two_pass and must then hold height + taps - 1 rows of
// inter_tmp_pitch values. width must not exceed that pitch, or rows would overlap.
void deep_predict(std::int32_t* dst, std::int32_t* first_pass, const std::uint16_t* src, std::ptrdiff_t stride,
                  int width, int height, int depth, int taps, int kind, const std::int16_t* coef_x,
                  const std::int16_t* coef_y) {
    // HEVC filters have a gain of 64, or 6 bits. Removing shift1 leaves 6 - shift1, which equals
    // prediction_shift: 6 at depth 8, 4 at depth 10, 2 at depth 16. Filtered and copied blocks
    // thus share one scale.
    const int shift1 = std::min(4, depth - 8);
    if (kind == inter_two_pass) {
        const int before = taps / 2 - 1;
        // The vertical pass needs rows around the block, so row 0 here lies `before` rows above
        // it. A height of 8 with 8 taps gives 15 rows, from -3 to 11.
        for (int t = 0; t < height + taps - 1; ++t) {
            const std::uint16_t* row = src + (t - before) * stride;
            for (int x = 0; x < width; ++x) {
                first_pass[t * inter_tmp_pitch + x] = filter_sum(row + x, 1, taps, coef_x) >> shift1;
            }
        }
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // Adding `before` centres the filter on the row that matches y. The shift by 6
                // removes the second filter's whole gain, since shift1 already set the scale.
                dst[y * inter_tmp_pitch + x] =
                    filter_sum(first_pass + (y + before) * inter_tmp_pitch + x, inter_tmp_pitch, taps, coef_y) >> 6;
            }
        }
        return;
    }
    const int shift3 = prediction_shift(depth);
    for (int y = 0; y < height; ++y) {
        const std::uint16_t* row = src + y * stride;
        for (int x = 0; x < width; ++x) {
            int value = 0;
            switch (kind) {
                case inter_copy:
                    value = row[x] << shift3;
                    break;
                case inter_vertical:
                    value = filter_sum(row + x, stride, taps, coef_y) >> shift1;
                    break;
                default:
                    value = filter_sum(row + x, 1, taps, coef_x) >> shift1;
                    break;
            }
            dst[y * inter_tmp_pitch + x] = value;
        }
    }
}

void deep_uni(std::uint16_t* dst, std::ptrdiff_t stride, const std::int32_t* prediction, int width, int height,
              int depth, const wp_param_s* wp) {
    const int shift = prediction_shift(depth);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::int32_t p = prediction[y * inter_tmp_pitch + x];
            int sample = 0;
            if (wp == nullptr) {
                // At depth 8 a copied sample of 100 arrives as 6400, and (6400 + 32) >> 6 gives
                // 100 again.
                sample = (p + (1 << (shift - 1))) >> shift;
            } else {
                // The products wrap as the table kernels' do on hostile weights (weighted_prediction.h).
                const int wd = log2_wd(*wp, depth);
                const std::uint32_t product =
                    static_cast<std::uint32_t>(p) * static_cast<std::uint32_t>(wp->weight) + (1U << (wd - 1));
                // The value becomes signed before the shift so that negative products keep their
                // sign. The offset is added afterwards, in units of output samples.
                sample = wrapping_int32(static_cast<std::uint32_t>(wrapping_int32(product) >> wd) +
                                        static_cast<std::uint32_t>(wp->offset));
            }
            dst[y * stride + x] = static_cast<std::uint16_t>(clip(sample, depth));
        }
    }
}

void deep_bi(std::uint16_t* dst, std::ptrdiff_t stride, const std::int32_t* prediction0,
             const std::int32_t* prediction1, int width, int height, int depth, const wp_param_s* wp0,
             const wp_param_s* wp1) {
    // The extra bit halves the sum: at depth 8, 6400 and 6528 give (12928 + 64) >> 7 = 101, the
    // mean of 100 and 102.
    const int shift = prediction_shift(depth) + 1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int i = y * inter_tmp_pitch + x;
            int sample = 0;
            // Only wp0 is tested, so wp1 must be given whenever wp0 is.
            if (wp0 == nullptr) {
                sample = (prediction0[i] + prediction1[i] + (1 << (shift - 1))) >> shift;
            } else {
                // The denominator comes from wp0 alone, so both weights must be expressed over the
                // same one.
                const int wd = log2_wd(*wp0, depth);
                // The 1 becomes half of the final divisor, 1 << (wd + 1), once shifted by wd. It
                // rounds the result, and the two offsets are averaged by the same shift.
                const std::uint32_t offsets =
                    static_cast<std::uint32_t>(wp0->offset) + static_cast<std::uint32_t>(wp1->offset) + 1;
                const std::uint32_t sum =
                    static_cast<std::uint32_t>(prediction0[i]) * static_cast<std::uint32_t>(wp0->weight) +
                    static_cast<std::uint32_t>(prediction1[i]) * static_cast<std::uint32_t>(wp1->weight) +
                    (offsets << wd);
                sample = wrapping_int32(sum) >> (wd + 1);
            }
            dst[y * stride + x] = static_cast<std::uint16_t>(clip(sample, depth));
        }
    }
}

}  // namespace quorvane::dsp
