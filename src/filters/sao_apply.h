// SAO of one 16x16 luma unit and its chroma blocks, in place: band offset, or edge offset from the unit's own
// samples and the ring saved for it (sao_unit.h). Runs on the task whose stage completed the unit; no other task
// touches the unit's samples or ring meanwhile.
//
// The arithmetic is the SAO kernel table's (dsp/sao/sao_table.h). The offsets of the unit's outer ring, whose
// neighbours lie in the saved ring, are decided first, by the ring kernel; the edge kernel then decides the inner
// ones from the unit itself and adds the whole offset map.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "dsp/sao/sao_table.h"
#include "filters/sao_unit.h"

namespace quorvane::filters {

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

// Filled field by field in the caller's view: a returned copy would be moved in wide loads from the narrow stores
// that built it, which stall on every unit.
inline void sao_view_of(const loop_filter_frame& frame, int ux, int uy, int ctu, sao_unit_view& view) {
    view.ux = ux;
    view.uy = uy;
    view.ctu = ctu;
    const int w = std::min(sao_ring::max_side, frame.width - ux);
    const int h = std::min(sao_ring::max_side, frame.height - uy);
    view.full_width = w == sao_ring::max_side;
    view.full_height = h == sao_ring::max_side;
    // The unit lies in one CTU, and in z-order the first 4x4 unit of its quadrant q is 4 q units after its own.
    const std::uint8_t* flags = frame.unit_words + 4 * unit_index(frame, ux, uy) + unit_byte::flags;
    auto changed = [&](int q) { return (flags[16 * q] & unit_flag::keep_mask) == 0; };
    if (view.full_width && view.full_height) {
        // Most units lie whole in the picture.
        view.quadrants = static_cast<std::uint8_t>(changed(0) | changed(1) << 1 | changed(2) << 2 | changed(3) << 3);
        return;
    }
    view.quadrants = 0;
    for (int q = 0; q < 4; ++q) {
        const int lx = ux + 8 * (q & 1), ly = uy + 4 * (q & 2);
        if (lx < frame.width && ly < frame.height && changed(q)) {
            view.quadrants |= static_cast<std::uint8_t>(1 << q);
        }
    }
}

// sao_find_usable_neighbours for a unit at the picture's edge, or beside a CTU that it may not read.
[[gnu::noinline]] inline void sao_find_usable_neighbours_cut(const loop_filter_frame& frame, sao_unit_view& view) {
    const int w = view.full_width ? sao_ring::max_side : sao_ring::max_side / 2;
    const int h = view.full_height ? sao_ring::max_side : sao_ring::max_side / 2;
    const int xs[3] = {view.ux - 1, view.ux, view.ux + w};
    const int ys[3] = {view.uy - 1, view.uy, view.uy + h};
    view.usable = 0;
    if (frame.sao_open_everywhere) {
        // Only the picture's edges stop a neighbour.
        const bool row_inside[3] = {ys[0] >= 0, true, ys[2] < frame.height};
        const int columns_inside = int{xs[0] >= 0} | 2 | int{xs[2] < frame.width} << 2;
        for (int r = 0; r < 3; ++r) {
            if (row_inside[r]) {
                view.usable |= static_cast<std::uint16_t>(columns_inside << (3 * r));
            }
        }
        return;
    }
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

// Fills `usable`, which only edge offsets read.
[[gnu::always_inline]] inline void sao_find_usable_neighbours(const loop_filter_frame& frame, sao_unit_view& view) {
    // Most units lie whole inside the picture with every sample beside them usable: in a picture whose CTUs all
    // read each other, or inside their own CTU.
    const int ctb_mask = frame.ctb_size() - 1;
    if (view.full_width && view.full_height && view.ux > 0 && view.uy > 0 &&
        view.ux + sao_ring::max_side < frame.width && view.uy + sao_ring::max_side < frame.height &&
        (frame.sao_open_everywhere ||
         ((view.ux & ctb_mask) != 0 && (view.uy & ctb_mask) != 0 && ((view.ux + sao_ring::max_side) & ctb_mask) != 0 &&
          ((view.uy + sao_ring::max_side) & ctb_mask) != 0))) {
        view.usable = 511;
        return;
    }
    sao_find_usable_neighbours_cut(frame, view);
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
                    const int r = 1 + (cy == dsp::sao_edge_dy[k][n] ? cy : 0);
                    const int c = 1 + (cx == dsp::sao_edge_dx[k][n] ? cx : 0);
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

template <class Plane>
constexpr dsp::sao_plane_scale sao_scale() {
    if constexpr (Plane::shift_x == 0 && Plane::shift_y == 0) {
        return dsp::sao_full;
    } else if constexpr (Plane::shift_y == 0) {
        return dsp::sao_half_width;
    } else {
        return dsp::sao_half_both;
    }
}

// The pieces of the unit's outer ring whose positions may read both neighbours of the edge class (sao_ring_cells).
inline std::uint8_t sao_ring_pieces(const sao_unit_view& view, int edge_class) {
    using namespace dsp::sao_ring_piece;
    if (view.usable == 511) {
        return all;
    }
    const auto& cells = sao_ring_cells[edge_class];
    auto usable_at = [&](int cx, int cy) { return (cells[3 * (cy + 1) + cx + 1] & ~view.usable) == 0; };
    constexpr std::uint8_t piece[3][3] = {
        {top_left, top, top_right}, {left, 0, right}, {bottom_left, bottom, bottom_right}};
    std::uint8_t pieces = 0;
    for (int cy = -1; cy <= 1; ++cy) {
        for (int cx = -1; cx <= 1; ++cx) {
            if ((cx != 0 || cy != 0) && usable_at(cx, cy)) {
                pieces |= piece[cy + 1][cx + 1];
            }
        }
    }
    return pieces;
}

// Edge offsets of a plane of a unit that the picture cuts, that keeps some quadrants or that may not read some of
// its neighbours: the ring kernel decides the outer ring, the edge kernel the rest. Out of line, so that the common
// path of sao_apply_unit keeps a small frame.
template <class Plane>
[[gnu::noinline]] void sao_apply_cut_plane(const dsp::sao_kernels<typename Plane::sample>& kernels,
                                           const sao_unit_view& view, typename Plane::sample* origin,
                                           std::uint16_t stride,
                                           const dsp::sao_block_ring<typename Plane::sample>& saved,
                                           const std::int8_t* offsets, int edge_class, std::uint8_t pieces,
                                           std::uint8_t shift) {
    constexpr dsp::sao_plane_scale scale = sao_scale<Plane>();
    const std::uint8_t mask = sao_kernel_quadrants(view.quadrants, view.full_width, view.full_height);
    // The ring kernel fills the outer ring, the edge kernel the inner positions of its quadrants, and the loop
    // below the quadrants left out, so the map needs no clearing first.
    alignas(16) std::int8_t map[sao_ring::max_side * sao_ring::max_side];
    const int slot = dsp::sao_edge_slot(scale, view.full_width, view.full_height);
    kernels.ring[slot](map, origin, stride, saved, offsets, static_cast<std::uint8_t>(edge_class), pieces);
    // Quadrants that keep their samples keep their ring too.
    if (mask != 15) {
        const int w = (sao_ring::max_side >> (view.full_width ? 0 : 1)) >> Plane::shift_x;
        const int h = (sao_ring::max_side >> (view.full_height ? 0 : 1)) >> Plane::shift_y;
        for (int q = 0; q < 4; ++q) {
            if ((mask & (1 << q)) != 0) {
                continue;
            }
            for (int j = (q & 2) ? h / 2 : 0, rows = 0; rows < h / 2; ++j, ++rows) {
                std::memset(map + j * w + ((q & 1) ? w / 2 : 0), 0, static_cast<std::size_t>(w / 2));
            }
        }
    }
    const std::ptrdiff_t first =
        dsp::sao_edge_dx[edge_class][0] + dsp::sao_edge_dy[edge_class][0] * std::ptrdiff_t{stride};
    const std::ptrdiff_t second =
        dsp::sao_edge_dx[edge_class][1] + dsp::sao_edge_dy[edge_class][1] * std::ptrdiff_t{stride};
    kernels.edge[slot](map, origin, origin + first, origin + second, offsets, stride, mask, shift);
}

// `type` is the plane's SaoTypeIdx as sao_unit_types gives it, `rings` the unit's ring set, in which the plane's
// ring starts `ring_offset` bytes in; only edge offsets read it (it may be null otherwise).
template <class Plane>
[[gnu::always_inline]] inline void sao_apply_plane(const loop_filter_frame& frame, const sao_unit_view& view,
                                                   const sao_ctu_params& params, int plane, int type,
                                                   std::uint16_t* rings, int ring_offset) {
    using sample_t = typename Plane::sample;
    const plane_geometry g = plane_geometry_of<Plane>(frame);
    const int px0 = view.ux >> g.shift_x, py0 = view.uy >> g.shift_y;
    const int depth = plane == 0 ? frame.luma_depth : frame.chroma_depth;
    const auto shift = plane == 0 ? frame.sao_shift_luma : frame.sao_shift_chroma;
    const auto stride = static_cast<std::uint16_t>(frame.planes[plane].stride);
    sample_t* origin = sample_at<sample_t>(frame.planes[plane], px0, py0);
    const auto& kernels = frame.sao_kernels->row<sample_t>(depth);
    constexpr dsp::sao_plane_scale scale = sao_scale<Plane>();
    const std::int8_t* offsets = params.offsets + 4 * plane;
    if (type == sao_band) {
        // The four bands from sao_band_position on take the offsets (H.265 8.7.3); the kernel covers the whole unit
        // and skips the quadrants outside the picture.
        kernels.band[dsp::sao_band_slot(scale)](origin, offsets, params.positions[plane], stride, view.quadrants,
                                                shift);
        return;
    }

    const int edge_class = params.positions[plane] & 3;
    const auto ring = plane_ring<Plane>(rings, ring_offset);
    const dsp::sao_block_ring<sample_t> saved{ring.above, ring.below, ring.left, ring.right};
    const std::uint8_t pieces = sao_ring_pieces(view, edge_class);
    // Most units lie whole in the picture, with every neighbour usable and every quadrant filtered: one pass.
    if (view.quadrants == 15 && view.full_width && view.full_height && pieces == dsp::sao_ring_piece::all) {
        kernels.whole[dsp::sao_whole_slot(scale)](origin, stride, saved, offsets, static_cast<std::uint8_t>(edge_class),
                                                  shift);
        return;
    }
    sao_apply_cut_plane<Plane>(kernels, view, origin, stride, saved, offsets, edge_class, pieces, shift);
}

// Edge offsets of both 4:2:0 chroma blocks of a unit in one call, where the unit lies whole in the picture with
// every neighbour usable and every quadrant filtered, as most do; false, with nothing done, for any other unit. `type`
// is the chroma SaoTypeIdx, the rings of Cb and Cr start `cb_offset` and `cr_offset` bytes into the unit's ring set
// `rings`.
template <class Plane>
[[gnu::always_inline]] inline bool sao_apply_whole_chroma(const loop_filter_frame& frame, const sao_unit_view& view,
                                                          const sao_ctu_params& params, int type, std::uint16_t* rings,
                                                          int cb_offset, int cr_offset) {
    using sample_t = typename Plane::sample;
    const int edge_class = params.positions[1] & 3;
    if (type != sao_edge || view.quadrants != 15 || !view.full_width || !view.full_height ||
        (params.positions[2] & 3) != edge_class || frame.planes[1].stride != frame.planes[2].stride ||
        sao_ring_pieces(view, edge_class) != dsp::sao_ring_piece::all) {
        return false;
    }
    const auto cb = plane_ring<Plane>(rings, cb_offset);
    const auto cr = plane_ring<Plane>(rings, cr_offset);
    const dsp::sao_block_ring<sample_t> cb_saved{cb.above, cb.below, cb.left, cb.right};
    const dsp::sao_block_ring<sample_t> cr_saved{cr.above, cr.below, cr.left, cr.right};
    const int px0 = view.ux >> Plane::shift_x, py0 = view.uy >> Plane::shift_y;
    frame.sao_kernels->row<sample_t>(frame.chroma_depth)
        .whole_chroma[0](sample_at<sample_t>(frame.planes[1], px0, py0), sample_at<sample_t>(frame.planes[2], px0, py0),
                         static_cast<std::uint16_t>(frame.planes[1].stride), cb_saved, cr_saved, params.offsets + 4,
                         static_cast<std::uint8_t>(edge_class), frame.sao_shift_chroma);
    return true;
}

// The unit's types (sao_unit_types) and its view, with `usable` where some plane takes edge offsets; 0 and no
// view when no plane changes a sample of the unit. `params` are those of the unit's CTU, `ctu`.
[[gnu::always_inline]] inline int sao_prepare_unit(const loop_filter_frame& frame, int ux, int uy, int ctu,
                                                   const sao_ctu_params& params, sao_unit_view& view) {
    // Most units of a picture take no offset, or band offset only.
    const int types = params.types;
    if (types == 0) {
        return 0;
    }
    sao_view_of(frame, ux, uy, ctu, view);
    if (view.quadrants == 0) {
        return 0;
    }
    if ((types & sao_edge_in_some_plane) != 0) {
        sao_find_usable_neighbours(frame, view);
    }
    return types;
}

// Applies SAO to the unit whose top-left luma sample is (ux, uy), with the SAO parameters of its CTU
// (sao_ctu_params_of); `rings` is its ring set (filter_state::rings), read only in planes that take edge offsets.
// The unit's planes share its view and stay in one function, where the view stays in registers.
template <class Format>
void sao_apply_unit(const loop_filter_frame& frame, int ux, int uy, const sao_ctu_params& params,
                    std::uint16_t* rings) {
    sao_unit_view view;
    const int types = sao_prepare_unit(frame, ux, uy, frame.ctu_at(ux, uy), params, view);
    if (types == 0) {
        return;
    }
    if ((types & 3) != 0) {
        sao_apply_plane<typename Format::luma_plane>(frame, view, params, 0, types & 3, rings, 0);
    }
    if constexpr (Format::has_chroma) {
        if ((types >> 2) != 0) {
            using chroma = typename Format::chroma_plane;
            constexpr sao_ring_layout layout = ring_layout_of<Format>();
            if constexpr (sao_scale<chroma>() == dsp::sao_half_both) {
                if (sao_apply_whole_chroma<chroma>(frame, view, params, types >> 2, rings, layout.offset(1),
                                                   layout.offset(2))) {
                    return;
                }
            }
            sao_apply_plane<chroma>(frame, view, params, 1, types >> 2, rings, layout.offset(1));
            sao_apply_plane<chroma>(frame, view, params, 2, types >> 2, rings, layout.offset(2));
        }
    }
}

}  // namespace quorvane::filters
