// Scan orders of transform blocks (H.265 6.5.3 to 6.5.5), built at compile time.
//
// A scan lists the positions of a square of side 4 (coefficients in a sub-block) or 2, 4 and 8 (sub-blocks in
// a block) in the order residual coding visits them. Positions are packed as x | y << 4.
#pragma once

#include <array>
#include <cstdint>

namespace dec_hevc_core {

// scanIdx of H.265 7.4.9.11.
enum scan_kind : uint8_t { scan_diagonal = 0, scan_horizontal = 1, scan_vertical = 2 };

struct scan_position {
    uint8_t x;
    uint8_t y;
};

template <int Side>
using scan_order = std::array<scan_position, Side * Side>;

template <int Side>
constexpr scan_order<Side> make_scan(scan_kind kind) {
    scan_order<Side> scan{};
    int i = 0;
    if (kind == scan_horizontal || kind == scan_vertical) {
        for (int a = 0; a < Side; ++a) {
            for (int b = 0; b < Side; ++b) {
                const int x = kind == scan_horizontal ? b : a;
                const int y = kind == scan_horizontal ? a : b;
                scan[i++] = {static_cast<uint8_t>(x), static_cast<uint8_t>(y)};
            }
        }
        return scan;
    }
    // Up-right diagonal: each anti-diagonal from bottom-left to top-right.
    for (int diagonal = 0; i < Side * Side; ++diagonal) {
        for (int y = diagonal, x = 0; y >= 0; --y, ++x) {
            if (x < Side && y < Side) {
                scan[i++] = {static_cast<uint8_t>(x), static_cast<uint8_t>(y)};
            }
        }
    }
    return scan;
}

template <int Side>
inline constexpr std::array<scan_order<Side>, 3> scan_orders{
    make_scan<Side>(scan_diagonal), make_scan<Side>(scan_horizontal), make_scan<Side>(scan_vertical)};

// The place in each scan of the position x + Side * y.
template <int Side>
inline constexpr auto scan_places = [] {
    std::array<std::array<uint8_t, Side * Side>, 3> places{};
    for (int kind = 0; kind < 3; ++kind) {
        for (int i = 0; i < Side * Side; ++i) {
            const scan_position at = scan_orders<Side>[kind][i];
            places[kind][at.x + Side * at.y] = static_cast<uint8_t>(i);
        }
    }
    return places;
}();

}  // namespace dec_hevc_core
