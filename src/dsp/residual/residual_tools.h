// Portable transform skip, residual rotation and residual DPCM (H.265 8.6.2 and 8.6.8), in place on a
// residual block.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

#include "dsp/sample.h"

namespace quorvane::dsp {

// tsShift = 5 + log2(N), bdShift = 20 - Depth; saturated to 16 bits where the net shift is to the left.
[[gnu::noinline]] inline void scale_skipped(std::int16_t* block, int n, int depth) {
    const int ts_shift = 5 + std::bit_width(unsigned(n)) - 1;
    const int bd_shift = 20 - depth;
    for (int i = 0; i < n * n; ++i) {
        block[i] = saturate16((block[i] * (1 << ts_shift) + (1 << (bd_shift - 1))) >> bd_shift);
    }
}

template <int N, int Depth>
void transform_skip(std::int16_t* block) {
    scale_skipped(block, N, Depth);
}

// The 180-degree turn of a 4x4 block.
inline void residual_rotate_4x4(std::int16_t* block) {
    std::reverse(block, block + 16);
}

// Each value becomes the sum of itself and the values before it along its row (horizontal) or column
// (vertical), wrapping at 16 bits.
template <int N, bool Vertical>
void rdpcm(std::int16_t* block) {
    constexpr int step = Vertical ? N : 1;
    for (int line = 0; line < N; ++line) {
        std::int16_t* first = block + (Vertical ? line : line * N);
        for (int i = 1; i < N; ++i) {
            first[i * step] = wrap16(first[i * step] + first[(i - 1) * step]);
        }
    }
}

}  // namespace quorvane::dsp
