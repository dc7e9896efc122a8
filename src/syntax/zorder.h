// The z-scan order of 4x4 units inside a CTB (H.265 6.5.2): x in the even bits of the index, y in the odd ones.
#pragma once

#include <array>
#include <cstdint>

namespace dec_hevc_core {

// Spreads the four low bits of v over the even bit positions.
constexpr std::array<uint8_t, 16> make_bit_spread() {
    std::array<uint8_t, 16> spread{};
    for (int v = 0; v < 16; ++v) {
        int bits = 0;
        for (int b = 0; b < 4; ++b) {
            bits |= ((v >> b) & 1) << (2 * b);
        }
        spread[v] = static_cast<uint8_t>(bits);
    }
    return spread;
}

inline constexpr std::array<uint8_t, 16> bit_spread = make_bit_spread();

// z-index of the 4x4 unit holding luma sample (x, y) of its CTB (0 <= x, y < 64).
constexpr unsigned zorder_index(int x, int y) {
    return bit_spread[(x >> 2) & 15] | unsigned{bit_spread[(y >> 2) & 15]} << 1;
}

}  // namespace dec_hevc_core
