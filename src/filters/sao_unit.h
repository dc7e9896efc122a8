// SAO of one 16x16 luma unit (with its chroma blocks), and the saving of the samples around it.
//
// A unit's edge offsets read one sample beyond the unit on every side. Those samples belong to neighbouring units
// that may be SAO-filtered first, so the schedule saves them into the unit's ring (`sao_plane_ring`) as soon as they
// are deblocked: each corner sample at the stage of its own 16-grid point, each row or column at the stage that
// completes its side. `sao_apply_unit` (sao_apply.h) then reads nothing outside the unit but the ring
// (H.265 8.7.3).
#pragma once

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>
#include <utility>

#include "filters/filter_format.h"
#include "filters/filter_state.h"
#include "filters/point_sharing.h"
#include "filters/sao_params.h"

namespace quorvane::filters {

struct plane_geometry {
    int shift_x, shift_y;
    int width, height;  // of the plane
};

template <class Plane>
plane_geometry plane_geometry_of(const loop_filter_frame& frame) {
    return {Plane::shift_x, Plane::shift_y, frame.width >> Plane::shift_x, frame.height >> Plane::shift_y};
}

// The parts of a unit's ring that the edge offsets of one plane read (H.265 8.7.3): the horizontal class reads
// the columns beside the unit, the vertical class the rows above and below it, the diagonal classes both and the
// four corners. A part that no class of the plane reads is not saved; the ring kernel may still load its stale
// words, but no offset that it keeps depends on them.
namespace ring_part {
inline constexpr int rows = 1, columns = 2, corners = 4;
inline constexpr int bits = 3;  // per plane group
}  // namespace ring_part

inline constexpr std::uint8_t ring_parts_of_class[4] = {ring_part::columns, ring_part::rows,
                                                        ring_part::rows | ring_part::columns | ring_part::corners,
                                                        ring_part::rows | ring_part::columns | ring_part::corners};

// What the edge offsets of a CTU's units read of their rings: the ring_part bits of luma in bits 0-2 and those of
// the chroma planes (one type for both; the union of their classes) in bits 3-5, 0 where a component takes no
// edge offset.
inline int ctu_ring_parts(const loop_filter_frame& frame, int ctu) {
    const sao_words words(frame, ctu);
    const int type = words.types();
    const int luma = frame.sao_luma && (type & 3) == sao_edge ? ring_parts_of_class[words.position(0) & 3] : 0;
    const int chroma = frame.sao_chroma && ((type >> 2) & 3) == sao_edge
                           ? ring_parts_of_class[words.position(1) & 3] | ring_parts_of_class[words.position(2) & 3]
                           : 0;
    return luma | chroma << ring_part::bits;
}

// Whether `parts` (ctu_ring_parts) holds `part` in the plane.
constexpr bool ring_part_read(int parts, int plane, int part) {
    return ((parts >> (plane == 0 ? 0 : ring_part::bits)) & part) != 0;
}

// Reads sample (px, py) of a plane, or nothing when it lies outside the plane.
template <class Sample>
bool read_sample(const loop_filter_frame& frame, int plane, const plane_geometry& g, int px, int py, Sample& out) {
    if (px < 0 || py < 0 || px >= g.width || py >= g.height) {
        return false;
    }
    out = *sample_at<Sample>(frame.planes[plane], px, py);
    return true;
}

// The shape of the ring sets of a picture of `Format`; filter_state::prepare finds the same from the frame.
template <class Format>
constexpr sao_ring_layout ring_layout_of() {
    return {Format::shift_x, Format::shift_y, static_cast<int>(sizeof(typename Format::luma)),
            Format::has_chroma ? static_cast<int>(sizeof(typename Format::chroma)) : 0};
}

// The planes of a format that share one plane_format, and so one copy of the plane code: luma alone, or Cb and
// Cr, whose rings follow each other in a ring set.
template <class Plane, int First, int Count>
struct plane_group {
    using format = Plane;
    static constexpr int first = First;
    static constexpr int count = Count;
};

template <class Format>
using luma_group = plane_group<typename Format::luma_plane, 0, 1>;

template <class Format>
using chroma_group = plane_group<typename Format::chroma_plane, 1, 2>;

// Where the group's first ring starts in a ring set of a picture of `Format`, in bytes.
template <class Format, class Group>
constexpr int group_ring_offset() {
    return ring_layout_of<Format>().offset(Group::first);
}

// The ring of a plane of format `Plane` that starts `offset` bytes into a ring set.
template <class Plane>
sao_plane_ring<typename Plane::sample> plane_ring(std::uint16_t* set, int offset) {
    return sao_ring_at<typename Plane::sample>(set, offset, Plane::shift_x, Plane::shift_y);
}

// Runs step(plane, ring offset) for each plane of the group, whose first ring starts `ring_offset` bytes into a
// ring set; the plane is a constant.
template <class Group, class Step>
[[gnu::always_inline]] inline void for_each_plane_of(int ring_offset, Step&& step) {
    using Plane = typename Group::format;
    constexpr int ring_bytes = sao_ring_bytes(Plane::shift_x, Plane::shift_y, sizeof(typename Plane::sample));
    [&]<int... P>(std::integer_sequence<int, P...>) {
        (step(std::integral_constant<int, Group::first + P>{}, ring_offset + P * ring_bytes), ...);
    }
    (std::make_integer_sequence<int, Group::count>{});
}

// Saves the four corner samples at the 16-grid point (x, y) of `plane` into the rings of the four units that
// meet there: `parts` holds ctu_ring_parts and `rings` the ring sets (filter_state::rings) of the units
// down-right, up-right, down-left and up-left of the point; a unit whose parts are 0 may have no ring set. The
// plane's ring starts `offset` bytes into each set.
template <class Plane>
[[gnu::always_inline]] inline void save_ring_corners(const loop_filter_frame& frame, int plane, int offset, int x,
                                                     int y, const int (&parts)[4], std::uint16_t* const (&rings)[4]) {
    using sample_t = typename Plane::sample;
    const plane_geometry g = plane_geometry_of<Plane>(frame);
    const int cx = x >> g.shift_x, cy = y >> g.shift_y;
    const int far = (sao_ring::max_side >> g.shift_x) + 1;
    if (cx > 0 && cy > 0 && cx < g.width && cy < g.height) {
        // Most points lie inside the plane, with all four samples in it.
        const sample_t* above = sample_at<sample_t>(frame.planes[plane], cx - 1, cy - 1);
        const sample_t* below = above + frame.planes[plane].stride;
        if (ring_part_read(parts[0], plane, ring_part::corners)) {
            plane_ring<Plane>(rings[0], offset).above[0] = above[0];
        }
        if (ring_part_read(parts[1], plane, ring_part::corners)) {
            plane_ring<Plane>(rings[1], offset).below[0] = below[0];
        }
        if (ring_part_read(parts[2], plane, ring_part::corners)) {
            plane_ring<Plane>(rings[2], offset).above[far] = above[1];
        }
        if (ring_part_read(parts[3], plane, ring_part::corners)) {
            plane_ring<Plane>(rings[3], offset).below[far] = below[1];
        }
        return;
    }
    sample_t value;
    if (ring_part_read(parts[0], plane, ring_part::corners) &&
        read_sample<sample_t>(frame, plane, g, cx - 1, cy - 1, value)) {
        plane_ring<Plane>(rings[0], offset).above[0] = value;
    }
    if (ring_part_read(parts[1], plane, ring_part::corners) &&
        read_sample<sample_t>(frame, plane, g, cx - 1, cy, value)) {
        plane_ring<Plane>(rings[1], offset).below[0] = value;
    }
    if (ring_part_read(parts[2], plane, ring_part::corners) &&
        read_sample<sample_t>(frame, plane, g, cx, cy - 1, value)) {
        plane_ring<Plane>(rings[2], offset).above[far] = value;
    }
    if (ring_part_read(parts[3], plane, ring_part::corners) && read_sample<sample_t>(frame, plane, g, cx, cy, value)) {
        plane_ring<Plane>(rings[3], offset).below[far] = value;
    }
}

// Saves the two lines of `plane` along the 16-sample side that starts at the 16-grid point (x, y) and runs right
// (`Horizontal`) or down: the line before the side into the ring of the unit after it (below or right), and the
// line after the side into the ring of the unit before it. `after` and `before` are those units' ctu_ring_parts,
// `after_rings` and `before_rings` their ring sets (filter_state::rings; either may be absent where its parts are
// 0), in which the plane's ring starts `offset` bytes in.
template <class Plane, bool Horizontal>
[[gnu::always_inline]] inline void save_ring_side(const loop_filter_frame& frame, int plane, int offset, int x, int y,
                                                  int after, int before, std::uint16_t* after_rings,
                                                  std::uint16_t* before_rings) {
    using sample_t = typename Plane::sample;
    const plane_geometry g = plane_geometry_of<Plane>(frame);
    const int cx = x >> g.shift_x, cy = y >> g.shift_y;
    const int count = Horizontal ? std::min(sao_ring::max_side >> g.shift_x, g.width - cx)
                                 : std::min(sao_ring::max_side >> g.shift_y, g.height - cy);
    const std::ptrdiff_t stride = frame.planes[plane].stride;
    const int depth = plane == 0 ? frame.luma_depth : frame.chroma_depth;
    constexpr int whole = sao_ring::max_side >> Plane::shift_x;  // samples of a whole horizontal side
    auto copy = [&](const sample_t* from, sample_t* to) {
        if constexpr (Horizontal) {
            if (count == whole) {
                std::copy_n(from, whole, to);
            } else {
                std::copy_n(from, count, to);
            }
        } else {
            for (int j = 0; j < count; ++j) {
                to[j] = from[j * stride];
            }
        }
    };
    constexpr int part = Horizontal ? ring_part::rows : ring_part::columns;
    const bool save_after = ring_part_read(after, plane, part) && (Horizontal ? cy > 0 : cx > 0);
    const bool save_before = ring_part_read(before, plane, part) && (Horizontal ? cy < g.height : cx < g.width);
    if constexpr (Horizontal) {
        // Most sides are whole with a unit on either side: both rows at once, each a copy of fixed size.
        if (save_after && save_before && count == whole) {
            const sample_t* upper = sample_at<sample_t>(frame.planes[plane], cx, cy - 1);
            std::memcpy(plane_ring<Plane>(after_rings, offset).above + 1, upper, whole * sizeof(sample_t));
            std::memcpy(plane_ring<Plane>(before_rings, offset).below + 1, upper + stride, whole * sizeof(sample_t));
            return;
        }
    } else {
        // Both columns of a vertical side at once, by the kernel for the side's height (16, 8 or 4 rows).
        if (save_after && save_before) {
            const sample_t* from = sample_at<sample_t>(frame.planes[plane], cx - 1, cy);
            sample_t* left = plane_ring<Plane>(after_rings, offset).left;
            sample_t* right = plane_ring<Plane>(before_rings, offset).right;
            // The slot whose height is count when count is a power of two; any other count fails the test.
            const int slot =
                std::countr_zero(unsigned{sao_ring::max_side}) - std::countr_zero(static_cast<unsigned>(count));
            if (slot >= 0 && slot < dsp::sao_column_pair_slot_count && dsp::sao_column_pair_rows(slot) == count) {
                frame.sao_kernels->row<sample_t>(depth).column_pair[slot](from, static_cast<std::uint16_t>(stride),
                                                                          left, right);
            } else {
                for (int j = 0; j < count; ++j) {
                    left[j] = from[j * stride];
                    right[j] = from[j * stride + 1];
                }
            }
            return;
        }
    }
    if (save_after) {
        const auto ring = plane_ring<Plane>(after_rings, offset);
        copy(sample_at<sample_t>(frame.planes[plane], cx - !Horizontal, cy - Horizontal),
             Horizontal ? ring.above + 1 : ring.left);
    }
    if (save_before) {
        const auto ring = plane_ring<Plane>(before_rings, offset);
        copy(sample_at<sample_t>(frame.planes[plane], cx, cy), Horizontal ? ring.below + 1 : ring.right);
    }
}

}  // namespace quorvane::filters
