// Explicit weighted sample prediction (H.265 8.5.3.3.4.3) of one or two 14-bit predictions.
//
// Weights and offsets reach the kernels as the slice header carried them, so a hostile stream can make the
// products overflow 32 bits. They are formed in uint32_t and turned into int32_t just before the arithmetic
// shift: that wraps exactly as the 32-bit SIMD lanes do, so both kernel sets agree on damaged streams too, and
// nothing is undefined. The slice-header parser bounds log2_wd to 0 .. 13.
#pragma once

#include <algorithm>
#include <cstdint>

#include "dsp/inter/inter_table.h"
#include "dsp/sample.h"

namespace quorvane::dsp {

constexpr std::int32_t wrapping_int32(std::uint32_t value) {
    return static_cast<std::int32_t>(value);
}

// ((p * w + round) >> log2_wd) + offset for one 14-bit prediction p, clipped to the depth.
constexpr int uni_weighted_sample(int prediction, const wp_param_s& wp, int depth) {
    const std::uint32_t product = static_cast<std::uint32_t>(prediction) * static_cast<std::uint32_t>(wp.weight) +
                                  static_cast<std::uint32_t>(wp.round);
    const std::int32_t scaled = wrapping_int32(product) >> wp.log2_wd;
    return std::clamp(wrapping_int32(static_cast<std::uint32_t>(scaled) + static_cast<std::uint32_t>(wp.offset)), 0,
                      (1 << depth) - 1);
}

// The two lists' part of a weighted bi-prediction that does not depend on the samples.
struct bi_weights {
    std::uint32_t weight0;
    std::uint32_t weight1;
    std::uint32_t offset_and_rounding;  // (o0 + o1 + 1) << log2_wd
    int shift;                          // log2_wd + 1
};

constexpr bi_weights make_bi_weights(const wp_param_s& wp0, const wp_param_s& wp1) {
    const int log2_wd = wp0.log2_wd;
    const std::uint32_t offsets = static_cast<std::uint32_t>(wp0.offset) + static_cast<std::uint32_t>(wp1.offset) + 1;
    return {static_cast<std::uint32_t>(wp0.weight), static_cast<std::uint32_t>(wp1.weight), offsets << log2_wd,
            log2_wd + 1};
}

// (p0 * w0 + p1 * w1 + ((o0 + o1 + 1) << log2_wd)) >> (log2_wd + 1), clipped to the depth. H.265 rounds at every
// log2_wd, 0 included.
constexpr int bi_weighted_sample(int prediction0, int prediction1, const bi_weights& weights, int depth) {
    const std::uint32_t sum = static_cast<std::uint32_t>(prediction0) * weights.weight0 +
                              static_cast<std::uint32_t>(prediction1) * weights.weight1 + weights.offset_and_rounding;
    return std::clamp(wrapping_int32(sum) >> weights.shift, 0, (1 << depth) - 1);
}

// The default combination of two 14-bit intermediates (each the prediction minus 8192): rounded at every
// depth, 14 bits included, as the weighted form with default weights and H.265 do.
constexpr int bi_average_sample(int intermediate0, int intermediate1, int depth) {
    const int shift = 15 - depth;
    const int bias = 2 * 8192 + (1 << (shift - 1));
    return std::clamp((intermediate0 + intermediate1 + bias) >> shift, 0, (1 << depth) - 1);
}

}  // namespace quorvane::dsp
