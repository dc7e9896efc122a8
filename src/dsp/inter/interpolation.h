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
#pragma once

#include <cstddef>
#include <cstdint>

#include "dsp/inter/inter_table.h"
#include "dsp/inter/weighted_prediction.h"
#include "dsp/sample.h"

namespace quorvane::dsp {

// Taps of the plane's filter; 0 for a copy, which is the same function for both planes.
inline constexpr int luma_taps = 8;
inline constexpr int chroma_taps = 4;

// log2 of the scale of V relative to the sample value.
template <int Kind, int Depth>
inline constexpr int value_precision = Kind == inter_copy       ? 0
                                       : Kind == inter_two_pass ? 20 - Depth
                                                                : 6;

// The 14-bit prediction P from V, with a flooring shift.
template <int Kind, int Depth>
constexpr int prediction14(int value) {
    constexpr int down = value_precision<Kind, Depth> - (14 - Depth);
    if constexpr (down >= 0) {
        return value >> down;
    } else {
        return value * (1 << -down);
    }
}

// A picture sample from the V of a filtering kind; a copy changes no value and takes inter_copy_to_pic instead.
template <int Kind, int Depth>
constexpr int rounded_sample(int value) {
    static_assert(Kind != inter_copy, "copies into the picture are inter_copy_to_pic");
    constexpr int shift = value_precision<Kind, Depth>;
    return clip_sample<Depth>((value + (1 << (shift - 1))) >> shift);
}

template <class Sample, int Taps>
int filter_sum(const Sample* centre, std::ptrdiff_t step, const std::int16_t* taps) {
    constexpr int before = Taps / 2 - 1;
    int sum = 0;
    for (int k = 0; k < Taps; ++k) {
        sum += taps[k] * centre[(k - before) * step];
    }
    return sum;
}

// Calls emit(x, y, V) for every sample of the W x height block. Reads exactly the filter's support.
template <int Depth, int Taps, int Kind, int W, class Emit>
void inter_predict(const sample_t<Depth>* src, int height, std::ptrdiff_t pitch, const std::int16_t* coef_x,
                   const std::int16_t* coef_y, Emit&& emit) {
    // A block of no rows reads nothing, not even the first pass's rows above it.
    if (height == 0) {
        return;
    }
    if constexpr (Kind == inter_two_pass) {
        constexpr int shift = Depth - 8;
        constexpr int before = Taps / 2 - 1;
        constexpr int bias = 8192;
        // The horizontal pass at 8-bit scale, biased to fit 16 bits, over the rows the vertical taps reach.
        std::int16_t first[(64 + Taps - 1) * W];
        for (int t = 0; t < height + Taps - 1; ++t) {
            const sample_t<Depth>* row = src + (t - before) * pitch;
            for (int x = 0; x < W; ++x) {
                first[t * W + x] = static_cast<std::int16_t>(
                    (filter_sum<sample_t<Depth>, Taps>(row + x, 1, coef_x) - (bias << shift)) >> shift);
            }
        }
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < W; ++x) {
                const int sum = filter_sum<std::int16_t, Taps>(first + (y + before) * W + x, W, coef_y);
                emit(x, y, sum + bias * 64);
            }
        }
    } else {
        for (int y = 0; y < height; ++y) {
            const sample_t<Depth>* row = src + y * pitch;
            for (int x = 0; x < W; ++x) {
                if constexpr (Kind == inter_copy) {
                    emit(x, y, row[x]);
                } else if constexpr (Kind == inter_vertical) {
                    emit(x, y, filter_sum<sample_t<Depth>, Taps>(row + x, pitch, coef_y));
                } else {
                    emit(x, y, filter_sum<sample_t<Depth>, Taps>(row + x, 1, coef_x));
                }
            }
        }
    }
}

template <int Depth, int Taps, int Kind, int W>
void inter_to_pic(sample_t<Depth>* dst, const sample_t<Depth>* src, std::uint8_t height, std::uint16_t stride,
                  const std::int16_t* coef_x, const std::int16_t* coef_y) {
    const std::ptrdiff_t pitch = widen(stride);
    inter_predict<Depth, Taps, Kind, W>(src, height, pitch, coef_x, coef_y, [&](int x, int y, int value) {
        dst[y * pitch + x] = static_cast<sample_t<Depth>>(rounded_sample<Kind, Depth>(value));
    });
}

template <int Depth, int Taps, int Kind, int W>
void inter_to_tmp(std::int16_t* dst, const sample_t<Depth>* src, std::uint8_t height, std::uint16_t stride,
                  const std::int16_t* coef_x, const std::int16_t* coef_y) {
    inter_predict<Depth, Taps, Kind, W>(src, height, widen(stride), coef_x, coef_y, [&](int x, int y, int value) {
        dst[y * inter_tmp_pitch + x] = static_cast<std::int16_t>(prediction14<Kind, Depth>(value) - 8192);
    });
}

template <int Depth, int Taps, int Kind, int W>
void inter_wpred(sample_t<Depth>* dst, const sample_t<Depth>* src, std::uint8_t height, std::uint16_t stride,
                 const std::int16_t* coef_x, const std::int16_t* coef_y, const wp_param_s* wp) {
    const std::ptrdiff_t pitch = widen(stride);
    inter_predict<Depth, Taps, Kind, W>(src, height, pitch, coef_x, coef_y, [&](int x, int y, int value) {
        dst[y * pitch + x] =
            static_cast<sample_t<Depth>>(uni_weighted_sample<Depth>(prediction14<Kind, Depth>(value), *wp));
    });
}

// A copy into the picture changes no value, so one function serves every depth of its sample type.
template <class Sample, int W>
void inter_copy_to_pic(Sample* dst, const Sample* src, std::uint8_t height, std::uint16_t stride, const std::int16_t*,
                       const std::int16_t*) {
    const std::ptrdiff_t pitch = widen(stride);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < W; ++x) {
            dst[y * pitch + x] = src[y * pitch + x];
        }
    }
}

template <int Depth, int W>
void inter_bi_average(sample_t<Depth>* dst, const std::int16_t* tmp0, const std::int16_t* tmp1, std::uint8_t height,
                      std::uint16_t stride) {
    const std::ptrdiff_t pitch = widen(stride);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < W; ++x) {
            const int i = y * inter_tmp_pitch + x;
            dst[y * pitch + x] = static_cast<sample_t<Depth>>(bi_average_sample<Depth>(tmp0[i], tmp1[i]));
        }
    }
}

template <int Depth, int W>
void inter_bi_weighted(sample_t<Depth>* dst, const std::int16_t* tmp0, const std::int16_t* tmp1, std::uint8_t height,
                       std::uint16_t stride, const wp_param_s* wp0, const wp_param_s* wp1) {
    const std::ptrdiff_t pitch = widen(stride);
    const bi_weights weights = make_bi_weights(*wp0, *wp1);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < W; ++x) {
            const int i = y * inter_tmp_pitch + x;
            dst[y * pitch + x] =
                static_cast<sample_t<Depth>>(bi_weighted_sample<Depth>(tmp0[i] + 8192, tmp1[i] + 8192, weights));
        }
    }
}

}  // namespace quorvane::dsp
