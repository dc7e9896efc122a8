// Whether the SAO edge class of a plane may use the neighbours of a unit's corner sample at one filter position
// of the in-loop filter schedule, where four 16x16 SAO units meet: UL above-left, U above-right, L below-left
// and S below-right of the grid point.
//
// The schedule describes the position by its edge byte (four 2-bit fields: left, up, right and down segment,
// each with an "open" low bit and a "second" high bit that only the diagonal rules read) and, at CTU corners,
// a diagonal override byte and a diagonal availability byte. Pure functions; a result of true means the
// corner sample takes no edge offset.
#pragma once

#include <cstdint>

namespace quorvane::dsp {

struct sao_position_flags {
    std::uint8_t edge;
    std::uint8_t diagonal_override;
    std::uint8_t diagonal_available;
};

namespace sao_segment {
inline constexpr std::uint8_t left_open = 0x01, left_second = 0x02;
inline constexpr std::uint8_t up_open = 0x04, up_second = 0x08;
inline constexpr std::uint8_t right_open = 0x10, right_second = 0x20;
inline constexpr std::uint8_t down_open = 0x40, down_second = 0x80;
}  // namespace sao_segment

enum sao_edge_class : unsigned {
    sao_class_horizontal = 0,
    sao_class_vertical = 1,
    sao_class_135 = 2,  // up-left and down-right
    sao_class_45 = 3,   // up-right and down-left
};

constexpr bool sao_flag(const sao_position_flags& position, std::uint8_t bit) {
    return (position.edge & bit) != 0;
}

// The neighbour between UL and S, diagonally across the grid point.
constexpr bool sao_diagonal_135_blocked(const sao_position_flags& p) {
    using namespace sao_segment;
    if (sao_flag(p, right_second) || sao_flag(p, down_second)) {
        return !(sao_flag(p, right_open) && sao_flag(p, down_open));
    }
    return !sao_flag(p, left_open) && !sao_flag(p, up_open);
}

// The neighbour between U and L, diagonally across the grid point; a CTU corner decides it by its own bytes.
constexpr bool sao_diagonal_45_blocked(const sao_position_flags& p) {
    using namespace sao_segment;
    if (p.diagonal_override != 0) {
        return p.diagonal_available == 0;
    }
    if (sao_flag(p, left_second) && sao_flag(p, right_second)) {
        return !sao_flag(p, left_open);
    }
    return !sao_flag(p, up_open);
}

// Bottom-right sample of UL.
constexpr bool sao_edge_class_blocked_b0b2(const sao_position_flags& p, unsigned edge_class) {
    using namespace sao_segment;
    switch (edge_class) {
        case sao_class_horizontal:
            return !sao_flag(p, up_open);
        case sao_class_vertical:
            return !sao_flag(p, left_open);
        case sao_class_135:
            return sao_diagonal_135_blocked(p);
        case sao_class_45:
            return !sao_flag(p, left_open) || !sao_flag(p, up_open);
        default:
            return false;
    }
}

// Bottom-left sample of U.
constexpr bool sao_edge_class_blocked_b2b4(const sao_position_flags& p, unsigned edge_class) {
    using namespace sao_segment;
    switch (edge_class) {
        case sao_class_horizontal:
            return !sao_flag(p, up_open);
        case sao_class_vertical:
            return !sao_flag(p, right_open);
        case sao_class_135:
            return !sao_flag(p, up_open) || !sao_flag(p, right_open);
        case sao_class_45:
            return sao_diagonal_45_blocked(p);
        default:
            return false;
    }
}

// Top-right sample of L.
constexpr bool sao_edge_class_blocked_b0b6(const sao_position_flags& p, unsigned edge_class) {
    using namespace sao_segment;
    switch (edge_class) {
        case sao_class_horizontal:
            return !sao_flag(p, down_open);
        case sao_class_vertical:
            return !sao_flag(p, left_open);
        case sao_class_135:
            return !sao_flag(p, left_open) || !sao_flag(p, down_open);
        case sao_class_45:
            return sao_diagonal_45_blocked(p);
        default:
            return false;
    }
}

// Top-left sample of S.
constexpr bool sao_edge_class_blocked_b4b6(const sao_position_flags& p, unsigned edge_class) {
    using namespace sao_segment;
    switch (edge_class) {
        case sao_class_horizontal:
            return !sao_flag(p, down_open);
        case sao_class_vertical:
            return !sao_flag(p, right_open);
        case sao_class_135:
            return sao_diagonal_135_blocked(p);
        case sao_class_45:
            return !sao_flag(p, right_open) || !sao_flag(p, down_open);
        default:
            return false;
    }
}

}  // namespace quorvane::dsp
