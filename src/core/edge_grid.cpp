/*
 * Builds a map of grid points spaced 16 luma samples apart, in which one byte describes the four
 * edge segments that meet at a point. The border pattern comes first and treats the whole picture
 * as one part; boundaries between CTBs of different parts are then laid over it, two bits at a
 * time. Each segment of such a boundary is recorded at both of its end points, so the two records
 * have to change together.
 */
#include "core/edge_grid.h"

#include <algorithm>

#include "core/parameter_sets.h"

namespace dec_hevc_core {
namespace {

enum edge_code : std::uint8_t { no_edge = 0, inside_part = 1, closed_boundary = 2, open_boundary = 3 };

// Each value is the bit position of a two-bit field in the point's byte, so an edge_code has to
// stay within 0 to 3.
enum edge_direction : int { left = 0, up = 2, right = 4, down = 6 };

constexpr std::uint8_t codes(edge_code left_code, edge_code up_code, edge_code right_code, edge_code down_code) {
    return static_cast<std::uint8_t>(left_code << left | up_code << up | right_code << right | down_code << down);
}

// Clears the field before writing it, since a plain OR would turn inside_part (1) and
// closed_boundary (2) into 3. Setting down to open_boundary in 0x55 gives 0x15, then 0xD5.
void set_code(std::uint8_t& point, edge_direction direction, edge_code code) {
    point = static_cast<std::uint8_t>((point & ~(3 << direction)) | code << direction);
}

void write_border_pattern(Breakdown& grid, unsigned w16, unsigned h16, bool full_width, bool full_height) {
    const auto at = [&](unsigned x, unsigned y) -> std::uint8_t& { return grid.edge_codes[y * grid.stride + x]; };
    std::fill(grid.edge_codes.begin(), grid.edge_codes.end(), std::uint8_t{0});
    at(0, 0) = codes(no_edge, no_edge, closed_boundary, closed_boundary);
    for (unsigned x = 1; x < w16; ++x) {
        at(x, 0) = codes(closed_boundary, no_edge, closed_boundary, inside_part);
    }
    for (unsigned y = 1; y < h16; ++y) {
        at(0, y) = codes(no_edge, closed_boundary, inside_part, closed_boundary);
        for (unsigned x = 1; x < w16; ++x) {
            at(x, y) = codes(inside_part, inside_part, inside_part, inside_part);
        }
    }
    // The right border falls on a column of points only when the width is a multiple of 16;
    // otherwise column w16 keeps its zeros here. The bottom border works the same way.
    if (full_width) {
        at(w16, 0) = codes(closed_boundary, no_edge, no_edge, closed_boundary);
        for (unsigned y = 1; y < h16; ++y) {
            at(w16, y) = codes(inside_part, closed_boundary, no_edge, closed_boundary);
        }
    }
    if (full_height) {
        at(0, h16) = codes(no_edge, closed_boundary, closed_boundary, no_edge);
        for (unsigned x = 1; x < w16; ++x) {
            at(x, h16) = codes(closed_boundary, inside_part, closed_boundary, no_edge);
        }
    }
    if (full_width && full_height) {
        at(w16, h16) = codes(closed_boundary, closed_boundary, no_edge, no_edge);
    }
}

}  // namespace

void build_edge_grid(Breakdown& grid, const sps_t& sps, const std::function<bool(std::uint32_t)>& crossable) {
    const sps_derived_s& d = sps.derived;
    const unsigned w16 = d.width_in_16s;
    const unsigned h16 = d.height_in_16s;
    grid.stride = static_cast<std::uint16_t>(w16 + 1);
    grid.edge_codes.assign(static_cast<std::size_t>(w16 + 1) * (h16 + 1), 0);
    write_border_pattern(grid, w16, h16, sps.record.pic_width_in_luma_samples % 16 == 0,
                         sps.record.pic_height_in_luma_samples % 16 == 0);
    // A single part has no inner boundaries, so the border pattern is already the result.
    if (grid.part_count < 2) {
        return;
    }
    const auto at = [&](unsigned x, unsigned y) -> std::uint8_t& { return grid.edge_codes[y * grid.stride + x]; };
    const unsigned ctb16 = d.ctb_size / 16u;
    for (unsigned row = 0; row < d.pic_height_in_ctbs; ++row) {
        for (unsigned column = 0; column < d.pic_width_in_ctbs; ++column) {
            const std::uint32_t ctb = row * d.pic_width_in_ctbs + column;
            const unsigned x0 = column * ctb16;
            const unsigned y0 = row * ctb16;
            // The column test has to come first: at the end of a row, ctb + 1 is the first CTB of
            // the next row, not a neighbour.
            if (column + 1 < d.pic_width_in_ctbs && grid.part_of_ctb[ctb] != grid.part_of_ctb[ctb + 1]) {
                const edge_code code = crossable(ctb + 1) ? open_boundary : closed_boundary;
                const unsigned x = x0 + ctb16;
                // The picture may cut the last CTB row short: with 64-sample CTBs and h16 = 45,
                // the row starting at 44 stops at 45, not 48.
                const unsigned y1 = std::min(y0 + ctb16, h16);
                // For y0 = 0 and y1 = 4, point 0 gets only its down edge, point 4 only its up
                // edge, and points 1 to 3 get both. Their left and right fields stay untouched.
                for (unsigned y = y0; y <= y1; ++y) {
                    if (y < y1) {
                        set_code(at(x, y), down, code);
                    }
                    if (y > y0) {
                        set_code(at(x, y), up, code);
                    }
                }
            }
            const std::uint32_t below = ctb + d.pic_width_in_ctbs;
            // In the last row, below would index past the end of part_of_ctb.
            if (row + 1 < d.pic_height_in_ctbs && grid.part_of_ctb[ctb] != grid.part_of_ctb[below]) {
                const edge_code code = crossable(below) ? open_boundary : closed_boundary;
                const unsigned y = y0 + ctb16;
                const unsigned x1 = std::min(x0 + ctb16, w16);
                for (unsigned x = x0; x <= x1; ++x) {
                    if (x < x1) {
                        set_code(at(x, y), right, code);
                    }
                    if (x > x0) {
                        set_code(at(x, y), left, code);
                    }
                }
            }
        }
    }
}

}  // namespace dec_hevc_core
