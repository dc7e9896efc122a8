// Portable intra prediction of planar, DC, horizontal and vertical blocks (H.265 8.4.4.2.5, 8.4.4.2.6 for
// modes 10 and 26), writing the N x N block straight into the picture.
//
// `top` and `left` point at element 0 of their runs in an intra_ref_array, element -1 being each run's corner
// copy. Only the kernels with boundary smoothing clip, so only they depend on the depth.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

#include "dsp/sample.h"

namespace quorvane::dsp {

template <int N>
inline constexpr int log2_size = std::bit_width(unsigned{N}) - 1;

template <class Sample, int N>
void fill_block(Sample* dst, std::ptrdiff_t pitch, int value) {
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x) {
            dst[y * pitch + x] = static_cast<Sample>(value);
        }
    }
}

// pred[y][x] = ((N-1-x) left[y] + (x+1) top[N] + (N-1-y) top[x] + (y+1) left[N] + N) >> (log2 N + 1), reached by
// stepping both weights one sample at a time.
template <class Sample, int N>
void intra_planar(Sample* dst, const Sample* top, const Sample* left, std::uint16_t stride) {
    const std::ptrdiff_t pitch = widen(stride);
    int vertical[N];
    int vertical_step[N];
    for (int x = 0; x < N; ++x) {
        vertical[x] = N * top[x];
        vertical_step[x] = left[N] - top[x];
    }
    for (int y = 0; y < N; ++y) {
        int horizontal = N * left[y] + N;
        const int horizontal_step = top[N] - left[y];
        for (int x = 0; x < N; ++x) {
            horizontal += horizontal_step;
            vertical[x] += vertical_step[x];
            dst[y * pitch + x] = static_cast<Sample>((vertical[x] + horizontal) >> (log2_size<N> + 1));
        }
    }
}

template <class Sample, int N>
int dc_value(const Sample* top, const Sample* left) {
    int sum = N;
    for (int i = 0; i < N; ++i) {
        sum += top[i] + left[i];
    }
    return sum >> (log2_size<N> + 1);
}

template <class Sample, int N>
void intra_dc(Sample* dst, const Sample* top, const Sample* left, std::uint16_t stride) {
    fill_block<Sample, N>(dst, widen(stride), dc_value<Sample, N>(top, left));
}

// The DC edge filter of luma blocks below 32x32 blends the first row and column towards their neighbours.
template <class Sample, int N>
void intra_dc_edge_filtered(Sample* dst, const Sample* top, const Sample* left, std::uint16_t stride) {
    const std::ptrdiff_t pitch = widen(stride);
    const int dc = dc_value<Sample, N>(top, left);
    fill_block<Sample, N>(dst, pitch, dc);
    dst[0] = static_cast<Sample>((left[0] + 2 * dc + top[0] + 2) >> 2);
    for (int i = 1; i < N; ++i) {
        dst[i] = static_cast<Sample>((top[i] + 3 * dc + 2) >> 2);
        dst[i * pitch] = static_cast<Sample>((left[i] + 3 * dc + 2) >> 2);
    }
}

template <class Sample, int N>
void intra_pure_horizontal(Sample* dst, const Sample* left, std::uint16_t stride) {
    const std::ptrdiff_t pitch = widen(stride);
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x) {
            dst[y * pitch + x] = left[y];
        }
    }
}

template <class Sample, int N>
void intra_pure_vertical(Sample* dst, const Sample* top, std::uint16_t stride) {
    const std::ptrdiff_t pitch = widen(stride);
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x) {
            dst[y * pitch + x] = top[x];
        }
    }
}

// Mode 10 with the first row corrected by half the top run's slope; the corner comes from the top run. One body
// of each sample type and size serves every depth, which only bounds the correction.
template <class Sample, int N>
[[gnu::noinline]] void horizontal_smoothed(Sample* dst, const Sample* top, const Sample* left, std::uint16_t stride,
                                           int max) {
    intra_pure_horizontal<Sample, N>(dst, left, stride);
    for (int x = 0; x < N; ++x) {
        dst[x] = static_cast<Sample>(std::clamp(left[0] + ((top[x] - top[-1]) >> 1), 0, max));
    }
}

// Mode 26 with the first column corrected by half the left run's slope; the corner comes from the left run.
template <class Sample, int N>
[[gnu::noinline]] void vertical_smoothed(Sample* dst, const Sample* top, const Sample* left, std::uint16_t stride,
                                         int max) {
    const std::ptrdiff_t pitch = widen(stride);
    intra_pure_vertical<Sample, N>(dst, top, stride);
    for (int y = 0; y < N; ++y) {
        dst[y * pitch] = static_cast<Sample>(std::clamp(top[0] + ((left[y] - left[-1]) >> 1), 0, max));
    }
}

template <int N, int Depth>
void intra_horizontal_smoothed(sample_t<Depth>* dst, const sample_t<Depth>* top, const sample_t<Depth>* left,
                               std::uint16_t stride) {
    horizontal_smoothed<sample_t<Depth>, N>(dst, top, left, stride, max_sample<Depth>);
}

template <int N, int Depth>
void intra_vertical_smoothed(sample_t<Depth>* dst, const sample_t<Depth>* top, const sample_t<Depth>* left,
                             std::uint16_t stride) {
    vertical_smoothed<sample_t<Depth>, N>(dst, top, left, stride, max_sample<Depth>);
}

}  // namespace quorvane::dsp
