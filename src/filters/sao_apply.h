// SAO of one 16x16 luma unit and its chroma blocks, in place: band offset, or edge offset from the unit's own
// samples and the ring saved for it (sao_unit.h). Runs on the task whose stage completed the unit; no other task
// touches the unit's samples or ring meanwhile.
//
// The arithmetic is the SAO kernel table's (dsp/sao/sao_table.h). Only the offsets of the unit's outer ring, whose
// neighbours lie in the saved ring, are decided here; the edge kernel decides the inner ones from the unit itself
// and adds the whole offset map.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "dsp/sao/sao_table.h"
#include "filters/sao_unit.h"

namespace quorvane::filters {

// Neighbour displacements hPos and vPos of the four edge classes (H.265 8.7.3).
inline constexpr int sao_edge_dx[4][2] = {{-1, 1}, {0, 0}, {-1, 1}, {1, -1}};
inline constexpr int sao_edge_dy[4][2] = {{0, 0}, {-1, 1}, {-1, 1}, {-1, 1}};

// What the planes of one unit share: its place, its luma extent, the quadrants that SAO may change and which
// samples beside it may be read.
struct sao_unit_view {
    int ux, uy;  // top-left luma sample
    int ctu;
    bool full_width, full_height;
    // Bit q for the 8x8 luma quadrant q (raster order) that lies in the picture and whose coding unit is not to be
    // left as reconstructed (bypass, or PCM with the PCM loop filter off; a coding unit is at least 8x8).
    std::uint8_t quadrants;
    // Bit 3 * row + column, row above, inside or below and column left, inside or right: the samples there may
    // be read (the same CTUs in every plane).
    std::uint16_t usable;
};

inline sao_unit_view sao_view_of(const loop_filter_frame& frame, int ux, int uy) {
    sao_unit_view view{};
    view.ux = ux;
    view.uy = uy;
    view.ctu = frame.ctu_at(ux, uy);
    const int w = std::min(sao_ring::max_side, frame.width - ux);
    const int h = std::min(sao_ring::max_side, frame.height - uy);
    view.full_width = w == sao_ring::max_side;
    view.full_height = h == sao_ring::max_side;
    // The unit lies in one CTU, and in z-order the first 4x4 unit of its quadrant q is 4 q units after its own.
    const std::uint8_t* flags = frame.unit_words + 4 * unit_index(frame, ux, uy) + unit_byte::flags;
    for (int q = 0; q < 4; ++q) {
        const int lx = ux + 8 * (q & 1), ly = uy + 4 * (q & 2);
        if (lx < frame.width && ly < frame.height && (flags[16 * q] & unit_flag::keep_mask) == 0) {
            view.quadrants |= static_cast<std::uint8_t>(1 << q);
        }
    }
    return view;
}

// Fills `usable`, which only edge offsets read.
inline void sao_find_usable_neighbours(const loop_filter_frame& frame, sao_unit_view& view) {
    const int w = view.full_width ? sao_ring::max_side : sao_ring::max_side / 2;
    const int h = view.full_height ? sao_ring::max_side : sao_ring::max_side / 2;
    const int xs[3] = {view.ux - 1, view.ux, view.ux + w};
    const int ys[3] = {view.uy - 1, view.uy, view.uy + h};
    // Most units lie inside their CTU and the picture, with every sample beside them in the same CTU.
    const int ctb_mask = frame.ctb_size() - 1;
    if ((view.ux & ctb_mask) != 0 && (view.uy & ctb_mask) != 0 && ((view.ux + w) & ctb_mask) != 0 &&
        ((view.uy + h) & ctb_mask) != 0 && xs[2] < frame.width && ys[2] < frame.height) {
        view.usable = 511;
        return;
    }
    view.usable = 0;
    for (int r = 0; r < 3; ++r) {
        if (ys[r] < 0 || ys[r] >= frame.height) {
            continue;
        }
        const int row = (ys[r] >> frame.ctb_log2) * frame.width_ctbs;
        for (int c = 0; c < 3; ++c) {
            if (xs[c] >= 0 && xs[c] < frame.width &&
                sao_neighbour_usable(frame, view.ctu, row + (xs[c] >> frame.ctb_log2))) {
                view.usable |= static_cast<std::uint16_t>(1 << (3 * r + c));
            }
        }
    }
}

// For each edge class, the cells of sao_unit_view::usable that the ring positions on side (cx, cy) read, at
// index 3 * (cy + 1) + cx + 1: cx and cy are -1, 0 or 1 across and down, 0 for the inner stretch of a side. A
// neighbour leaves the unit only where it steps outward across that side (a unit is at least 4 samples wide and
// high).
inline constexpr auto sao_ring_cells = [] {
    std::array<std::array<std::uint16_t, 9>, 4> cells{};
    for (int k = 0; k < 4; ++k) {
        for (int cy = -1; cy <= 1; ++cy) {
            for (int cx = -1; cx <= 1; ++cx) {
                for (int n = 0; n < 2; ++n) {
                    const int r = 1 + (cy == sao_edge_dy[k][n] ? cy : 0);
                    const int c = 1 + (cx == sao_edge_dx[k][n] ? cx : 0);
                    cells[k][3 * (cy + 1) + cx + 1] |= static_cast<std::uint16_t>(1 << (3 * r + c));
                }
            }
        }
    }
    return cells;
}();

// The edge kernel's block is the unit as cut by the picture; in a unit 8 luma samples wide or high its four
// quadrants are halves of the luma quadrants that lie in the picture.
constexpr std::uint8_t sao_kernel_quadrants(std::uint8_t quadrants, bool full_width, bool full_height) {
    if (full_width && full_height) {
        return quadrants;
    }
    constexpr int source[2][2][4] = {{{0, 0, 0, 0}, {0, 0, 2, 2}}, {{0, 1, 0, 1}, {0, 1, 2, 3}}};
    std::uint8_t mask = 0;
    for (int q = 0; q < 4; ++q) {
        mask |= static_cast<std::uint8_t>(((quadrants >> source[full_width][full_height][q]) & 1) << q);
    }
    return mask;
}

template <class Format, int Plane>
constexpr dsp::sao_plane_scale sao_scale() {
    if constexpr (Plane == 0 || Format::layout == chroma_format::yuv444) {
        return dsp::sao_full;
    } else if constexpr (Format::layout == chroma_format::yuv422) {
        return dsp::sao_half_width;
    } else {
        return dsp::sao_half_both;
    }
}

// The unit's samples together with its saved ring: (i, j) from -1 to the unit's size, W x H samples of the
// plane (4, 8 or 16 each way).
template <class Sample, int W, int H>
struct unit_with_ring {
    using sample_type = Sample;
    static constexpr int w = W;
    static constexpr int h = H;
    const Sample* origin;
    std::ptrdiff_t stride;
    const sao_ring& ring;

    int at(int i, int j) const {
        if (j < 0) {
            return ring.above[i + 1];
        }
        if (j >= h) {
            return ring.below[i + 1];
        }
        if (i < 0) {
            return ring.left[j];
        }
        if (i >= w) {
            return ring.right[j];
        }
        return origin[j * stride + i];
    }

    // Row j of the unit from column -1 to w, the ends from the ring.
    void padded_row(int j, Sample* out) const {
        out[0] = static_cast<Sample>(ring.left[j]);
        std::copy_n(origin + j * stride, w, out + 1);
        out[w + 1] = static_cast<Sample>(ring.right[j]);
    }

    // The ring's row above or below (`saved`) from column -1 to w as samples: the saved words themselves at 16
    // bits; copied into `out` at 8 bits, where every saved value came from a byte.
    const Sample* ring_row(const std::uint16_t* saved, Sample* out) const {
        if constexpr (sizeof(Sample) == sizeof(std::uint16_t)) {
            return saved;
        } else {
            std::copy_n(saved, w + 2, out);
            return out;
        }
    }
};

// The edge offsets of one class, indexed by 2 + sign(s - a) + sign(s - b).
struct sao_edge_lookup {
    std::int8_t by_sum[5];
    int edge_class;
    int dx[2], dy[2];
};

inline sao_edge_lookup sao_lookup_of(int edge_class, const std::int8_t (&offsets)[4]) {
    sao_edge_lookup lookup{};
    lookup.edge_class = edge_class;
    for (int sum = 0; sum < 5; ++sum) {
        const int category = dsp::sao_edge_category_table[sum];
        lookup.by_sum[sum] = category == 0 ? std::int8_t{0} : offsets[category - 1];
    }
    for (int n = 0; n < 2; ++n) {
        lookup.dx[n] = sao_edge_dx[edge_class][n];
        lookup.dy[n] = sao_edge_dy[edge_class][n];
    }
    return lookup;
}

inline std::int8_t sao_offset_of(const sao_edge_lookup& lookup, int s, int a, int b) {
    return lookup.by_sum[2 + (s > a) - (s < a) + (s > b) - (s < b)];
}

// Offsets of the N samples of one line of the unit (a row or a column), from that line and the two lines of
// neighbours (each the neighbours' line moved along by their displacement). The offsets are taken through masks
// in sample and byte lanes, and the lines cannot overlap the output, so that the loop vectorises (inlined into
// its caller, GCC loses the pointers' independence and vectorises it with run-time overlap checks).
template <int N, class Sample>
[[gnu::noinline]] void sao_line_offsets(const Sample* __restrict centre, const Sample* __restrict first,
                                        const Sample* __restrict second, const std::int8_t (&by_sum)[5],
                                        std::int8_t* __restrict out) {
    const std::int8_t o0 = by_sum[0], o1 = by_sum[1], o3 = by_sum[3], o4 = by_sum[4];
    for (int k = 0; k < N; ++k) {
        const Sample s = centre[k], a = first[k], b = second[k];
        const auto sum = static_cast<std::int8_t>((s > a) - (s < a) + (s > b) - (s < b));
        out[k] = static_cast<std::int8_t>((o0 & -(sum == -2)) | (o1 & -(sum == -1)) | (o3 & -(sum == 1)) |
                                          (o4 & -(sum == 2)));
    }
}

// `lines[1 + d]` is the line d across from the one decided, each valid from -1 to the line's length; `across`
// and `along` give each neighbour's displacement in this direction.
template <class Sample>
void sao_line_offsets(int count, const Sample* const (&lines)[3], const int (&across)[2], const int (&along)[2],
                      const std::int8_t (&by_sum)[5], std::int8_t* out) {
    const Sample* first = lines[1 + across[0]] + along[0];
    const Sample* second = lines[1 + across[1]] + along[1];
    switch (count) {
        case 16:
            return sao_line_offsets<16, Sample>(lines[1], first, second, by_sum, out);
        case 8:
            return sao_line_offsets<8, Sample>(lines[1], first, second, by_sum, out);
        default:
            return sao_line_offsets<4, Sample>(lines[1], first, second, by_sum, out);
    }
}

// Writes into `map` (row pitch w) the offsets of the unit's whole outer ring: edgeIdx from the sample and its two
// neighbours of the class, 0 where a neighbour may not be read. Along a side only the corners can reach a third
// region, so a side's inner samples are blocked or not together.
template <class Unit>
void sao_ring_offsets(const Unit& unit, const sao_unit_view& view, const sao_edge_lookup& lookup, std::int8_t* map) {
    using Sample = typename Unit::sample_type;
    constexpr int w = Unit::w, h = Unit::h;
    // Whether the ring positions on side (cx, cy) may read both neighbours (sao_ring_cells).
    const auto& cells = sao_ring_cells[lookup.edge_class];
    auto usable_at = [&](int cx, int cy) { return (cells[3 * (cy + 1) + cx + 1] & ~view.usable) == 0; };
    // The top and bottom rows with their corners; a corner whose neighbours lie elsewhere than the row's is
    // decided again below.
    constexpr int padded = sao_ring::max_side + 2;
    Sample lines[3][padded];
    Sample ring_rows[2][padded];
    const sao_ring& ring = unit.ring;
    const bool top = usable_at(0, -1), bottom = usable_at(0, 1);
    std::int8_t* last_row = map + (h - 1) * w;
    if (top) {
        unit.padded_row(0, lines[1]);
        unit.padded_row(1, lines[2]);
        const Sample* rows[3] = {unit.ring_row(ring.above, ring_rows[0]) + 1, lines[1] + 1, lines[2] + 1};
        sao_line_offsets(w, rows, lookup.dy, lookup.dx, lookup.by_sum, map);
    } else {
        std::fill_n(map, w, std::int8_t{0});
    }
    if (bottom) {
        unit.padded_row(h - 2, lines[0]);
        unit.padded_row(h - 1, lines[1]);
        const Sample* rows[3] = {lines[0] + 1, lines[1] + 1, unit.ring_row(ring.below, ring_rows[1]) + 1};
        sao_line_offsets(w, rows, lookup.dy, lookup.dx, lookup.by_sum, last_row);
    } else {
        std::fill_n(last_row, w, std::int8_t{0});
    }
    for (int c = 0; c < 4; ++c) {
        const int i = (c & 1) ? w - 1 : 0, j = (c & 2) ? h - 1 : 0;
        const bool usable = usable_at((c & 1) ? 1 : -1, (c & 2) ? 1 : -1);
        if (usable != ((c & 2) ? bottom : top)) {
            map[j * w + i] = usable ? sao_offset_of(lookup, unit.at(i, j), unit.at(i + lookup.dx[0], j + lookup.dy[0]),
                                                    unit.at(i + lookup.dx[1], j + lookup.dy[1]))
                                    : std::int8_t{0};
        }
    }
    // The left and right columns between the corners, each with the columns on either side of it: the unit's
    // first two and last two columns gathered in one pass over its rows, the columns beyond it from the ring.
    const bool sides[2] = {usable_at(-1, 0), usable_at(1, 0)};
    Sample columns[6][padded];
    if (sides[0] || sides[1]) {
        constexpr int column_of[6] = {-1, 0, 1, w - 2, w - 1, w};
        for (int c = 0; c < 6; ++c) {
            columns[c][0] = static_cast<Sample>(ring.above[column_of[c] + 1]);
            columns[c][h + 1] = static_cast<Sample>(ring.below[column_of[c] + 1]);
        }
        std::copy_n(ring.left, h, columns[0] + 1);
        std::copy_n(ring.right, h, columns[5] + 1);
        for (int j = 0; j < h; ++j) {
            const Sample* row = unit.origin + j * unit.stride;
            columns[1][j + 1] = row[0];
            columns[2][j + 1] = row[1];
            columns[3][j + 1] = row[w - 2];
            columns[4][j + 1] = row[w - 1];
        }
    }
    for (int side = 0; side < 2; ++side) {
        std::int8_t column[sao_ring::max_side] = {};
        if (sides[side]) {
            const Sample* lines_of_side[3] = {columns[3 * side] + 1, columns[3 * side + 1] + 1,
                                              columns[3 * side + 2] + 1};
            sao_line_offsets(h, lines_of_side, lookup.dx, lookup.dy, lookup.by_sum, column);
        }
        std::int8_t* out = map + (side == 0 ? 0 : w - 1);
        for (int j = 1; j < h - 1; ++j) {
            out[j * w] = column[j];
        }
    }
}

// Calls step.operator()<w, h>() for a unit of w x h samples of a plane, each 4, 8 or 16.
template <class Step>
void with_unit_shape(int w, int h, Step&& step) {
    auto with_height = [&]<int W>() {
        if (h == 16) {
            step.template operator()<W, 16>();
        } else if (h == 8) {
            step.template operator()<W, 8>();
        } else {
            step.template operator()<W, 4>();
        }
    };
    if (w == 16) {
        with_height.template operator()<16>();
    } else if (w == 8) {
        with_height.template operator()<8>();
    } else {
        with_height.template operator()<4>();
    }
}

template <class Format, int Plane>
void sao_apply_plane(const loop_filter_frame& frame, const sao_unit_view& view) {
    using sample_t = plane_sample_t<Format, Plane>;
    if (!(Plane == 0 ? frame.sao_luma : frame.sao_chroma)) {
        return;
    }
    const sao_plane_params params = read_sao_params(frame, view.ctu, Plane);
    // Type 3 does not occur in a stream; it is what the all-ones words of a concealed CTU read as.
    if (params.type != sao_band && params.type != sao_edge) {
        return;
    }
    const plane_geometry g = plane_geometry_of<Format>(frame, Plane);
    const int px0 = view.ux >> g.shift_x, py0 = view.uy >> g.shift_y;
    const int w = (sao_ring::max_side >> (view.full_width ? 0 : 1)) >> g.shift_x;
    const int h = (sao_ring::max_side >> (view.full_height ? 0 : 1)) >> g.shift_y;
    const int depth = Plane == 0 ? frame.luma_depth : frame.chroma_depth;
    const auto shift = Plane == 0 ? frame.sao_shift_luma : frame.sao_shift_chroma;
    const auto stride = static_cast<std::uint16_t>(frame.planes[Plane].stride);
    sample_t* origin = sample_at<sample_t>(frame.planes[Plane], px0, py0);
    const auto& kernels = frame.sao_kernels->row<sample_t>(depth);
    constexpr dsp::sao_plane_scale scale = sao_scale<Format, Plane>();

    if (params.type == sao_band) {
        // bandTable of H.265 8.7.3, unscaled; the kernel covers the whole unit and skips the quadrants outside the
        // picture.
        std::int8_t bands[32] = {};
        for (int k = 0; k < 4; ++k) {
            bands[(params.position + k) & 31] = static_cast<std::int8_t>(params.offsets[k]);
        }
        kernels.band[dsp::sao_band_slot(scale)](origin, bands, stride, view.quadrants, shift);
        return;
    }

    const std::uint8_t mask = sao_kernel_quadrants(view.quadrants, view.full_width, view.full_height);
    const std::int8_t offsets[4] = {
        static_cast<std::int8_t>(params.offsets[0]), static_cast<std::int8_t>(params.offsets[1]),
        static_cast<std::int8_t>(params.offsets[2]), static_cast<std::int8_t>(params.offsets[3])};
    // The ring offsets fill the outer ring, the kernel the inner positions of its quadrants, and the loop below
    // the quadrants left out, so the map needs no clearing first.
    alignas(16) std::int8_t map[sao_ring::max_side * sao_ring::max_side];
    const int edge_class = params.position & 3;
    const sao_ring& ring = frame.state->ring(view.ux, view.uy, Plane);
    const sao_edge_lookup lookup = sao_lookup_of(edge_class, offsets);
    with_unit_shape(w, h, [&]<int W, int H>() {
        sao_ring_offsets(unit_with_ring<sample_t, W, H>{origin, frame.planes[Plane].stride, ring}, view, lookup, map);
    });
    // Quadrants that keep their samples keep their ring too.
    if (mask != 15) {
        for (int q = 0; q < 4; ++q) {
            if ((mask & (1 << q)) != 0) {
                continue;
            }
            for (int j = (q & 2) ? h / 2 : 0, rows = 0; rows < h / 2; ++j, ++rows) {
                std::memset(map + j * w + ((q & 1) ? w / 2 : 0), 0, static_cast<std::size_t>(w / 2));
            }
        }
    }
    const std::ptrdiff_t first = sao_edge_dx[edge_class][0] + sao_edge_dy[edge_class][0] * std::ptrdiff_t{stride};
    const std::ptrdiff_t second = sao_edge_dx[edge_class][1] + sao_edge_dy[edge_class][1] * std::ptrdiff_t{stride};
    kernels.edge[dsp::sao_edge_slot(scale, view.full_width, view.full_height)](
        map, origin, origin + first, origin + second, offsets, stride, mask, shift);
}

// Applies SAO to the unit whose top-left luma sample is (ux, uy).
template <class Format>
void sao_apply_unit(const loop_filter_frame& frame, int ux, int uy) {
    // Most units of a picture take no offset, or band offset only.
    const int types = sao_unit_types(frame, frame.ctu_at(ux, uy));
    if (types == 0) {
        return;
    }
    sao_unit_view view = sao_view_of(frame, ux, uy);
    if (view.quadrants == 0) {
        return;
    }
    if ((types & sao_edge_in_some_plane) != 0) {
        sao_find_usable_neighbours(frame, view);
    }
    for_each_plane<Format>([&]<int Plane>() { sao_apply_plane<Format, Plane>(frame, view); });
}

}  // namespace quorvane::filters
