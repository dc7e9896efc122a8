// Portable directional intra prediction (H.265 8.4.4.2.6) and the smoothing of reference samples
// (H.265 8.4.4.2.3).
//
// `main` is the run the mode predicts along: the left run for modes 2 to 9, the top run for modes 27 to 34, and
// the projected main reference that the driver builds for the negative angles of modes 11 to 25. Each kernel
// reads only what the driver prepared: 2N samples of a run, or the projected range.
#pragma once

#include <cstdint>

#include "dsp/intra/intra_prediction.h"
#include "dsp/intra/intra_table.h"

namespace quorvane::dsp {

// Modes 2 and 34: one sample of displacement per row; symmetric, so the run handed over picks the mode.
template <class Sample, int N>
void intra_diagonal_down(Sample* dst, const Sample* main, std::uint16_t stride) {
    const std::ptrdiff_t pitch = widen(stride);
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x) {
            dst[y * pitch + x] = main[x + y + 1];
        }
    }
}

// Mode 18, on the projected main reference.
template <class Sample, int N>
void intra_diagonal_up(Sample* dst, const Sample* main, std::uint16_t stride) {
    const std::ptrdiff_t pitch = widen(stride);
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x) {
            dst[y * pitch + x] = main[x - y - 1];
        }
    }
}

// One line of an angular prediction: the 1/32-sample interpolation between main[i + k] and main[i + k + 1].
template <class Sample>
int angular_sample(const Sample* main, int i, int fraction, int k) {
    return ((32 - fraction) * main[k + i] + fraction * main[k + i + 1] + 16) >> 5;
}

// Vertical class (modes 19 to 33 but 26): rows advance along the angle.
template <class Sample, int N>
void intra_angular_vertical(Sample* dst, const Sample* main, std::int8_t mode, std::uint16_t stride) {
    const std::ptrdiff_t pitch = widen(stride);
    const int angle = intra_pred_angle_table[static_cast<std::uint8_t>(mode)];
    int position = 0;
    for (int y = 0; y < N; ++y) {
        position += angle;
        for (int x = 0; x < N; ++x) {
            dst[y * pitch + x] = static_cast<Sample>(angular_sample(main, position >> 5, position & 31, x));
        }
    }
}

// Horizontal class (modes 3 to 17 but 10): the same with rows and columns swapped, written in place.
template <class Sample, int N>
void intra_angular_horizontal(Sample* dst, const Sample* main, std::int8_t mode, std::uint16_t stride) {
    const std::ptrdiff_t pitch = widen(stride);
    const int angle = intra_pred_angle_table[static_cast<std::uint8_t>(mode)];
    int position = 0;
    for (int x = 0; x < N; ++x) {
        position += angle;
        for (int y = 0; y < N; ++y) {
            dst[y * pitch + x] = static_cast<Sample>(angular_sample(main, position >> 5, position & 31, y));
        }
    }
}

// The main reference of a negative-angle mode (11 to 25) of a block of `size` at `projected`, which has room for
// `size` samples before it: the corner and the first `size` samples of the main run, extended below element -1
// by projecting the side run (H.265 8.4.4.2.6). Only the samples that the kernels read are built, down to element
// (size * angle) >> 5, so every projected sample comes from the side run's first `size` samples. The driver
// builds it; it is here beside the kernels that read it.
template <class Sample>
void intra_project_main_reference(Sample* projected, const Sample* main, const Sample* side, int size, int mode) {
    for (int i = -1; i < size; ++i) {
        projected[i] = main[i];
    }
    const int angle = intra_pred_angle_table[mode];
    const int inv_angle = intra_inv_angle_table[mode];
    for (int j = (size * angle) >> 5; j <= -2; ++j) {
        projected[j] = side[(((j + 1) * inv_angle + 128) >> 8) - 1];
    }
}

// [1 2 1] filter of both runs; the last sample of each run stays as it is.
template <class Sample, int N>
void intra_smooth(Sample* smoothed_top, Sample* smoothed_left, const Sample* top, const Sample* left) {
    const auto corner = static_cast<Sample>((top[-1] + left[-1] + top[0] + left[0] + 2) >> 2);
    smoothed_top[-1] = corner;
    smoothed_left[-1] = corner;
    for (int i = 0; i < 2 * N - 1; ++i) {
        smoothed_top[i] = static_cast<Sample>((top[i - 1] + 2 * top[i] + top[i + 1] + 2) >> 2);
        smoothed_left[i] = static_cast<Sample>((left[i - 1] + 2 * left[i] + left[i + 1] + 2) >> 2);
    }
    smoothed_top[2 * N - 1] = top[2 * N - 1];
    smoothed_left[2 * N - 1] = left[2 * N - 1];
}

// Strong smoothing of 32x32 luma: each run becomes the straight line from its corner to its last sample,
// ((63 - i) corner + (i + 1) last + 32) >> 6, formed as the corner plus the slope taken i + 1 times.
template <class Sample>
void intra_strong_smooth_run(Sample* smoothed, const Sample* run) {
    const int corner = run[-1];
    const int slope = run[63] - corner;
    smoothed[-1] = run[-1];
    int rise = 32;
    for (int i = 0; i < 63; ++i) {
        rise += slope;
        smoothed[i] = static_cast<Sample>(corner + (rise >> 6));
    }
    smoothed[63] = run[63];
}

template <class Sample>
void intra_strong_smooth(Sample* smoothed_top, Sample* smoothed_left, const Sample* top, const Sample* left) {
    intra_strong_smooth_run(smoothed_top, top);
    intra_strong_smooth_run(smoothed_left, left);
}

}  // namespace quorvane::dsp
