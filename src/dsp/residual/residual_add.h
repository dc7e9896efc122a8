// Portable addition of a residual, or of one DC-only residual value, to the prediction in the picture,
// clipped to the sample range of the depth.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "dsp/sample.h"

namespace quorvane::dsp {

// The portable kernels state the arithmetic; on x86-64 the slots run their SIMD twins. So one body per sample type
// serves every size and depth, and each slot is a one-call entry that names them.
template <class Sample>
[[gnu::noinline]] void add_residual_block(const std::int16_t* residual, Sample* dst, std::ptrdiff_t pitch, int n,
                                          int depth) {
    const int max = (1 << depth) - 1;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            auto& sample = dst[y * pitch + x];
            sample = static_cast<Sample>(std::clamp(sample + residual[y * n + x], 0, max));
        }
    }
}

template <class Sample>
[[gnu::noinline]] void add_dc_block(Sample* dst, std::int16_t dc, std::ptrdiff_t pitch, int n, int depth) {
    const int max = (1 << depth) - 1;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            auto& sample = dst[y * pitch + x];
            sample = static_cast<Sample>(std::clamp(sample + dc, 0, max));
        }
    }
}

template <int N, int Depth>
void residual_add(const std::int16_t* residual, sample_t<Depth>* dst, std::uint16_t stride) {
    add_residual_block(residual, dst, widen(stride), N, Depth);
}

template <int N, int Depth>
void dc_add(sample_t<Depth>* dst, std::int16_t dc, std::uint16_t stride) {
    add_dc_block(dst, dc, widen(stride), N, Depth);
}

}  // namespace quorvane::dsp
