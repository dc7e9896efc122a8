// Portable addition of a residual, or of one DC-only residual value, to the prediction in the picture,
// clipped to the sample range of the depth.
#pragma once

#include <cstdint>

#include "dsp/sample.h"

namespace quorvane::dsp {

template <int N, int Depth>
void residual_add(const std::int16_t* residual, sample_t<Depth>* dst, std::uint16_t stride) {
    const std::ptrdiff_t pitch = widen(stride);
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x) {
            auto& sample = dst[y * pitch + x];
            sample = static_cast<sample_t<Depth>>(clip_sample<Depth>(sample + residual[y * N + x]));
        }
    }
}

template <int N, int Depth>
void dc_add(sample_t<Depth>* dst, std::int16_t dc, std::uint16_t stride) {
    const std::ptrdiff_t pitch = widen(stride);
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x) {
            auto& sample = dst[y * pitch + x];
            sample = static_cast<sample_t<Depth>>(clip_sample<Depth>(sample + dc));
        }
    }
}

}  // namespace quorvane::dsp
