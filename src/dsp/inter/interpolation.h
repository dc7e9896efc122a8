// Portable inter prediction of one block of one plane: the full-sample copy and the luma 8-tap and chroma 4-tap
// interpolation of H.265 8.5.3.3.3 in one direction or both, handed to an output into the picture, into the
// 14-bit intermediate, or through explicit weighting.
//
// Every kind yields, per sample, a value V at a known precision: the sample itself for a copy, the filter sum
// (64 times the sample scale) for one pass, and the second-pass sum plus its removed bias for two passes. From
// V an output rounds once to the sample depth, or takes the 14-bit prediction P. So a picture sample is always
// rounded from the full sum, never from the intermediate.
//
// The first pass of two shifts by depth - 8 at every depth; at 13 and 14 bits H.265 shifts by 4 and keeps a
// wider intermediate, so there motion compensation predicts two-pass, bi-predicted and weighted blocks through
// deep_prediction.h.
//
// These kernels state the arithmetic; on x86-64 every slot runs its SIMD twin. So one body per sample type and
// output serves every slot, with the depth, the filter, the kind and the width as arguments, and each slot is a
// one-call entry that names them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "dsp/inter/inter_table.h"
#include "dsp/inter/weighted_prediction.h"
#include "dsp/sample.h"

namespace quorvane::dsp {

// Taps of the plane's filter; 0 for a copy, which is the same function for both planes.
inline constexpr int luma_taps = 8;
inline constexpr int chroma_taps = 4;

// What one slot predicts: every argument of the portable bodies that the slot's signature leaves out.
struct inter_shape {
    int depth;
    int taps;
    int kind;
    int width;
};

// A slot's call of its body: the block's height and the slot's shape in one word, so that the slot is a single
// jump with the arguments it received.
struct inter_call {
    std::uint32_t word;

    constexpr inter_call(std::uint8_t height, const inter_shape& shape)
        : word(height | static_cast<std::uint32_t>(shape.depth) << 8 | static_cast<std::uint32_t>(shape.taps) << 12 |
               static_cast<std::uint32_t>(shape.kind) << 16 | static_cast<std::uint32_t>(shape.width) << 20) {}
    constexpr int height() const { return static_cast<int>(word & 0xFF); }
    constexpr inter_shape shape() const {
        return {static_cast<int>(word >> 8 & 0xF), static_cast<int>(word >> 12 & 0xF),
                static_cast<int>(word >> 16 & 0xF), static_cast<int>(word >> 20)};
    }
};

// log2 of the scale of V relative to the sample value.
constexpr int value_precision(int kind, int depth) {
    return kind == inter_copy ? 0 : kind == inter_two_pass ? 20 - depth : 6;
}

constexpr int clip_to_depth(int value, int depth) {
    return std::clamp(value, 0, (1 << depth) - 1);
}

// The 14-bit prediction P from V, with a flooring shift.
constexpr int prediction14(int value, int kind, int depth) {
    const int down = value_precision(kind, depth) - (14 - depth);
    return down >= 0 ? value >> down : value * (1 << -down);
}

// A picture sample from the V of a filtering kind; a copy changes no value.
constexpr int rounded_sample(int value, int kind, int depth) {
    const int shift = value_precision(kind, depth);
    return shift == 0 ? value : clip_to_depth((value + (1 << (shift - 1))) >> shift, depth);
}

template <class Value>
int filter_sum(const Value* centre, std::ptrdiff_t step, int taps, const std::int16_t* coef) {
    const int before = taps / 2 - 1;
    int sum = 0;
    for (int k = 0; k < taps; ++k) {
        sum += coef[k] * centre[(k - before) * step];
    }
    return sum;
}

// Calls emit(x, y, V) for every sample of the block. Reads exactly the filter's support.
template <class Sample, class Emit>
void inter_predict(const inter_shape& shape, const Sample* src, int height, std::ptrdiff_t pitch,
                   const std::int16_t* coef_x, const std::int16_t* coef_y, Emit&& emit) {
    const int width = shape.width;
    const int taps = shape.taps;
    if (shape.kind == inter_two_pass) {
        const int shift = shape.depth - 8;
        const int before = taps / 2 - 1;
        constexpr int bias = 8192;
        // The horizontal pass at 8-bit scale, biased to fit 16 bits, over the rows the vertical taps reach. A block
        // of no rows reads nothing, not even the rows above it.
        std::int16_t first[(64 + luma_taps - 1) * 64];
        const int rows = height == 0 ? 0 : height + taps - 1;
        for (int t = 0; t < rows; ++t) {
            const Sample* row = src + (t - before) * pitch;
            for (int x = 0; x < width; ++x) {
                first[t * width + x] =
                    static_cast<std::int16_t>((filter_sum(row + x, 1, taps, coef_x) - (bias << shift)) >> shift);
            }
        }
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                emit(x, y, filter_sum(first + (y + before) * width + x, width, taps, coef_y) + bias * 64);
            }
        }
        return;
    }
    for (int y = 0; y < height; ++y) {
        const Sample* row = src + y * pitch;
        for (int x = 0; x < width; ++x) {
            switch (shape.kind) {
                case inter_copy:
                    emit(x, y, row[x]);
                    break;
                case inter_vertical:
                    emit(x, y, filter_sum(row + x, pitch, taps, coef_y));
                    break;
                default:
                    emit(x, y, filter_sum(row + x, 1, taps, coef_x));
                    break;
            }
        }
    }
}

template <class Sample>
[[gnu::noinline]] void predict_to_pic(Sample* dst, const Sample* src, inter_call call, std::uint16_t stride,
                                      const std::int16_t* coef_x, const std::int16_t* coef_y) {
    const inter_shape shape = call.shape();
    const std::ptrdiff_t pitch = widen(stride);
    inter_predict(shape, src, call.height(), pitch, coef_x, coef_y, [&](int x, int y, int value) {
        dst[y * pitch + x] = static_cast<Sample>(rounded_sample(value, shape.kind, shape.depth));
    });
}

template <class Sample>
[[gnu::noinline]] void predict_to_tmp(std::int16_t* dst, const Sample* src, inter_call call, std::uint16_t stride,
                                      const std::int16_t* coef_x, const std::int16_t* coef_y) {
    const inter_shape shape = call.shape();
    inter_predict(shape, src, call.height(), widen(stride), coef_x, coef_y, [&](int x, int y, int value) {
        dst[y * inter_tmp_pitch + x] = static_cast<std::int16_t>(prediction14(value, shape.kind, shape.depth) - 8192);
    });
}

template <class Sample>
[[gnu::noinline]] void predict_weighted(Sample* dst, const Sample* src, inter_call call, std::uint16_t stride,
                                        const std::int16_t* coef_x, const std::int16_t* coef_y, const wp_param_s* wp) {
    const inter_shape shape = call.shape();
    const std::ptrdiff_t pitch = widen(stride);
    inter_predict(shape, src, call.height(), pitch, coef_x, coef_y, [&](int x, int y, int value) {
        dst[y * pitch + x] =
            static_cast<Sample>(uni_weighted_sample(prediction14(value, shape.kind, shape.depth), *wp, shape.depth));
    });
}

template <class Sample>
[[gnu::noinline]] void average_to_pic(Sample* dst, const std::int16_t* tmp0, const std::int16_t* tmp1, int width,
                                      int height, std::ptrdiff_t pitch, int depth) {
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int i = y * inter_tmp_pitch + x;
            dst[y * pitch + x] = static_cast<Sample>(bi_average_sample(tmp0[i], tmp1[i], depth));
        }
    }
}

template <class Sample>
[[gnu::noinline]] void weigh_to_pic(Sample* dst, const std::int16_t* tmp0, const std::int16_t* tmp1, int width,
                                    int height, std::ptrdiff_t pitch, int depth, const bi_weights& weights) {
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int i = y * inter_tmp_pitch + x;
            dst[y * pitch + x] =
                static_cast<Sample>(bi_weighted_sample(tmp0[i] + 8192, tmp1[i] + 8192, weights, depth));
        }
    }
}

// The slots: each names its shape and calls the body of its output.
template <int Depth, int Taps, int Kind, int W>
void inter_to_pic(sample_t<Depth>* dst, const sample_t<Depth>* src, std::uint8_t height, std::uint16_t stride,
                  const std::int16_t* coef_x, const std::int16_t* coef_y) {
    predict_to_pic<sample_t<Depth>>(dst, src, inter_call(height, {Depth, Taps, Kind, W}), stride, coef_x, coef_y);
}

template <int Depth, int Taps, int Kind, int W>
void inter_to_tmp(std::int16_t* dst, const sample_t<Depth>* src, std::uint8_t height, std::uint16_t stride,
                  const std::int16_t* coef_x, const std::int16_t* coef_y) {
    predict_to_tmp<sample_t<Depth>>(dst, src, inter_call(height, {Depth, Taps, Kind, W}), stride, coef_x, coef_y);
}

template <int Depth, int Taps, int Kind, int W>
void inter_wpred(sample_t<Depth>* dst, const sample_t<Depth>* src, std::uint8_t height, std::uint16_t stride,
                 const std::int16_t* coef_x, const std::int16_t* coef_y, const wp_param_s* wp) {
    predict_weighted<sample_t<Depth>>(dst, src, inter_call(height, {Depth, Taps, Kind, W}), stride, coef_x, coef_y, wp);
}

// A copy into the picture changes no value, so one slot serves every depth of its sample type.
template <class Sample, int W>
void inter_copy_to_pic(Sample* dst, const Sample* src, std::uint8_t height, std::uint16_t stride,
                       const std::int16_t* coef_x, const std::int16_t* coef_y) {
    predict_to_pic<Sample>(dst, src, inter_call(height, {8, 0, inter_copy, W}), stride, coef_x, coef_y);
}

template <int Depth, int W>
void inter_bi_average(sample_t<Depth>* dst, const std::int16_t* tmp0, const std::int16_t* tmp1, std::uint8_t height,
                      std::uint16_t stride) {
    average_to_pic(dst, tmp0, tmp1, W, height, widen(stride), Depth);
}

template <int Depth, int W>
void inter_bi_weighted(sample_t<Depth>* dst, const std::int16_t* tmp0, const std::int16_t* tmp1, std::uint8_t height,
                       std::uint16_t stride, const wp_param_s* wp0, const wp_param_s* wp1) {
    weigh_to_pic(dst, tmp0, tmp1, W, height, widen(stride), Depth, make_bi_weights(*wp0, *wp1));
}

}  // namespace quorvane::dsp
