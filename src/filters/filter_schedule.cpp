#include "filters/filter_schedule.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>

#include "filters/deblock_ctu_edges.h"
#include "filters/deblock_point.h"
#include "filters/filter_state.h"
#include "filters/point_sharing.h"
#include "filters/sao_apply.h"
#include "filters/sao_unit.h"

namespace quorvane::filters {

namespace {

constexpr int round16(int value) {
    return (value + 15) & ~15;
}

// Whether this CTU filters the point: the last sharer of an uncounted point, or the sharer whose subtraction
// completes a counted one.
bool acts_at(const loop_filter_frame& frame, int ctu, int x, int y) {
    const std::array<int, 4> sharers = point_sharers(frame, x, y);
    if (!point_counted(frame, x, y)) {
        return sharers[3] == ctu;
    }
    const int share = point_share(frame, sharers, ctu);
    return filter_state::count_down(frame.state->point_counter(x, y), share) - share == point_done;
}

// Whether the CTU filters a point that it does not share but reads above and to its right (upright_reader).
bool reader_acts_at(const loop_filter_frame& frame, int ctu, int x, int y) {
    if (!frame.counted || upright_reader(frame, point_sharers(frame, x, y)) != ctu) {
        return false;
    }
    return filter_state::count_down(frame.state->point_counter(x, y), 1) - 1 == point_done;
}

bool unit_counted(const loop_filter_frame& frame, int ux, int uy) {
    return point_counted(frame, ux, uy) || point_counted(frame, ux + 16, uy) || point_counted(frame, ux, uy + 16) ||
           point_counted(frame, ux + 16, uy + 16);
}

// The four units around a 16-grid point, in the order up-left, up, left, own.
constexpr int around_dx[4] = {-16, 0, -16, 0};
constexpr int around_dy[4] = {-16, -16, 0, 0};

// A side of 16 samples that ends at the point: its other end, the two units along it (indices into the four
// around the point, the first below or right of the side) and whether the point is its later end when neither
// end is counted.
struct stage_side {
    int dx, dy;
    int unit_a, unit_b;
    bool horizontal;
    bool later_end;
};
constexpr stage_side stage_sides[4] = {
    {16, 0, 3, 1, true, false},   // right: own unit below it, up unit above it
    {0, 16, 3, 2, false, false},  // down: own unit right of it, left unit left of it
    {-16, 0, 2, 0, true, true},   // left: left unit below it, up-left unit above it
    {0, -16, 1, 0, false, true},  // up: up unit right of it, up-left unit left of it
};

// The units around a 16-grid point, in the order of around_dx: whether each lies in the picture, its ctu_ring_parts
// and its ring set (null where nothing reads it: outside the picture, or without edge offsets).
struct point_units {
    bool exists[4];
    int parts[4];
    std::uint16_t* rings[4];
};

point_units units_around(const loop_filter_frame& frame, int x, int y) {
    point_units units{};
    // Units in one CTU share its SAO type, so each CTU around the point is looked up once.
    const bool columns[2] = {x > 0, x < frame.width};  // left of the point, right of it
    const bool rows[2] = {y > 0, y < frame.height};    // above, below
    const int ctb_columns[2] = {(x - 16) >> frame.ctb_log2, x >> frame.ctb_log2};
    const int ctb_rows[2] = {(y - 16) >> frame.ctb_log2, y >> frame.ctb_log2};
    const bool one_column = ctb_columns[0] == ctb_columns[1];
    const bool one_row = ctb_rows[0] == ctb_rows[1];
    if (one_column && one_row && columns[0] && columns[1] && rows[0] && rows[1]) {
        // Most points lie inside a CTU, with all four units in it.
        const int parts = ctu_ring_parts(frame, ctb_rows[1] * frame.width_ctbs + ctb_columns[1]);
        for (int u = 0; u < 4; ++u) {
            units.exists[u] = true;
            units.parts[u] = parts;
            if (parts != 0) {
                units.rings[u] = frame.state->rings(x + around_dx[u], y + around_dy[u]);
            }
        }
        return units;
    }
    for (int u = 0; u < 4; ++u) {
        const int c = u & 1, r = u >> 1;  // around_dx and around_dy as indices
        units.exists[u] = columns[c] && rows[r];
        if (!units.exists[u]) {
            continue;
        }
        if (c == 1 && one_column && units.exists[u - 1]) {
            units.parts[u] = units.parts[u - 1];
        } else if (r == 1 && one_row && units.exists[u - 2]) {
            units.parts[u] = units.parts[u - 2];
        } else {
            units.parts[u] = ctu_ring_parts(frame, ctb_rows[r] * frame.width_ctbs + ctb_columns[c]);
        }
        if (units.parts[u] != 0) {
            units.rings[u] = frame.state->rings(x + around_dx[u], y + around_dy[u]);
        }
    }
    return units;
}

// units_around for a point of a CTU of a picture decoded by one task: x and y lie from the CTU's first sample up
// to its right and lower edges, which are then the picture's (acts in filter_area_as). The four units around the
// point lie in the CTU and the CTUs left of it, above it and above-left of it: those left of the point in the left
// CTU only at the CTU's first column of points, those above it in the upper CTU only at its first row.
void units_around(const loop_filter_frame& frame, const ctu_passes& passes, int x, int y, point_units& units) {
    if (x > 0 && y > 0 && x < frame.width && y < frame.height) {
        // Most points lie inside the picture, with all four units in it: their ring sets follow from the one of
        // the unit below and right of the point.
        filter_state& state = *frame.state;
        std::uint16_t* const row_sets[2] = {state.rings(x, y - 16), state.rings(x, y)};
        const int columns_in_ctu = x != passes.x0 ? 1 : 0, rows_in_ctu = y != passes.y0 ? 1 : 0;
        for (int u = 0; u < 4; ++u) {
            const int c = u & 1, r = u >> 1;
            units.exists[u] = true;
            units.parts[u] = passes.ring_parts[r | rows_in_ctu][c | columns_in_ctu];
            units.rings[u] = units.parts[u] != 0 ? row_sets[r] - (c != 0 ? 0 : state.ring_column_step()) : nullptr;
        }
        return;
    }
    units = {};
    const bool columns[2] = {x > 0, x < frame.width};
    const bool rows[2] = {y > 0, y < frame.height};
    const int column_parts[2] = {x != passes.x0 ? 1 : 0, 1};
    const int row_parts[2] = {y != passes.y0 ? 1 : 0, 1};
    for (int u = 0; u < 4; ++u) {
        const int c = u & 1, r = u >> 1;
        units.exists[u] = columns[c] && rows[r];
        if (!units.exists[u]) {
            continue;
        }
        units.parts[u] = passes.ring_parts[row_parts[r]][column_parts[c]];
        if (units.parts[u] != 0) {
            units.rings[u] = frame.state->rings(x + around_dx[u], y + around_dy[u]);
        }
    }
}

// What a stage saves, found before any plane is touched: the units around the point, the sides ending at it that
// are complete (bit k for stage_sides[k]) and, for each unit, how many of them lie beside it. Filled in place and
// read field by field: a copy would load it in wide moves from the narrow stores that filled it, which stall.
struct stage_plan {
    point_units units;
    int sides = 0;
    int sides_done[4] = {0, 0, 0, 0};
};

// The plan of a stage in a picture decoded by several tasks: the sides that end at the point are counted down
// where they are shared, and each is complete at the second of its ends to arrive.
[[gnu::noinline]] void plan_counted_stage(const loop_filter_frame& frame, int x, int y, stage_plan& plan) {
    plan.units = units_around(frame, x, y);
    const point_units& units = plan.units;
    filter_state& state = *frame.state;
    const bool here_counted = point_counted(frame, x, y);
    for (int k = 0; k < 4; ++k) {
        const stage_side& side = stage_sides[k];
        if (!units.exists[side.unit_a] && !units.exists[side.unit_b]) {
            continue;
        }
        bool done = side.later_end;
        if (here_counted || point_counted(frame, x + side.dx, y + side.dy)) {
            const int sx = side.later_end ? x + side.dx : x;  // the side's first end
            const int sy = side.later_end ? y + side.dy : y;
            std::uint8_t& counter = side.horizontal ? state.side_right(sx, sy) : state.side_down(sx, sy);
            done = filter_state::count_down(counter, 1) == side_handed_over;
        }
        if (done) {
            plan.sides |= 1 << k;
            ++plan.sides_done[side.unit_a];
            ++plan.sides_done[side.unit_b];
        }
    }
}

// The plan of a stage in a picture decoded by one task, where each side is complete at its later end: the left
// and up sides of the point. Nothing counts the units down, so sides_done stays 0. `plan` starts as the
// initialisers of stage_plan leave it, as it does for plan_counted_stage.
[[gnu::always_inline]] inline void plan_stage(const loop_filter_frame& frame, int x, int y, const ctu_passes& passes,
                                              stage_plan& plan) {
    if (frame.counted) {
        plan_counted_stage(frame, x, y, plan);
        return;
    }
    units_around(frame, passes, x, y, plan.units);
    for (int k = 0; k < 4; ++k) {
        const stage_side& side = stage_sides[k];
        if (side.later_end && (plan.units.exists[side.unit_a] || plan.units.exists[side.unit_b])) {
            plan.sides |= 1 << k;
        }
    }
}

// The units around the point to which this stage applies SAO, bit u for unit u, in a picture decoded by several
// tasks: an uncounted unit at its last corner, a counted one where this stage's count completes it.
[[gnu::noinline]] int count_units_down(const loop_filter_frame& frame, int x, int y, const stage_plan& plan) {
    int ready = 0;
    for (int u = 0; u < 4; ++u) {
        if (!plan.units.exists[u]) {
            continue;
        }
        const int ux = x + around_dx[u], uy = y + around_dy[u];
        if (!unit_counted(frame, ux, uy)) {
            ready |= u == 0 ? 1 : 0;  // this point is the unit's last corner
            continue;
        }
        const int amount = 1 + plan.sides_done[u];
        if (filter_state::count_down(frame.state->unit_counter(ux, uy), amount) - amount == unit_done) {
            ready |= 1 << u;
        }
    }
    return ready;
}

// The side's units: `a` below or right of it, `b` above or left (indices into point_units).
template <class Group, bool Horizontal>
[[gnu::always_inline]] inline void save_side(const loop_filter_frame& frame, int ring_offset, int x, int y,
                                             const point_units& units, int a, int b) {
    constexpr int part = Horizontal ? ring_part::rows : ring_part::columns;
    constexpr int both_groups = part | part << ring_part::bits;
    if (((units.parts[a] | units.parts[b]) & both_groups) != 0) {
        for_each_plane_of<Group>(ring_offset, [&](int plane, int offset) {
            save_ring_side<typename Group::format, Horizontal>(frame, plane, offset, x, y, units.parts[a],
                                                               units.parts[b], units.rings[a], units.rings[b]);
        });
    }
}

template <class Group, int Side>
[[gnu::always_inline]] inline void save_stage_side(const loop_filter_frame& frame, int ring_offset, int x, int y,
                                                   const stage_plan& plan) {
    constexpr stage_side side = stage_sides[Side];
    if ((plan.sides & (1 << Side)) != 0) {
        save_side<Group, side.horizontal>(frame, ring_offset, side.later_end ? x + side.dx : x,
                                          side.later_end ? y + side.dy : y, plan.units, side.unit_a, side.unit_b);
    }
}

template <class Group>
[[gnu::always_inline]] inline void save_corners(const loop_filter_frame& frame, int ring_offset, int x, int y,
                                                const point_units& units) {
    const int parts[4] = {units.parts[3], units.parts[1], units.parts[2], units.parts[0]};
    std::uint16_t* const rings[4] = {units.rings[3], units.rings[1], units.rings[2], units.rings[0]};
    constexpr int both_groups = ring_part::corners | ring_part::corners << ring_part::bits;
    if (((parts[0] | parts[1] | parts[2] | parts[3]) & both_groups) != 0) {
        // Inlined into each plane, where the plane folds into the sample addresses; out of line, the step cost
        // a call per plane.
        for_each_plane_of<Group>(
            ring_offset, [&](int plane, int offset) __attribute__((always_inline)) {
                save_ring_corners<typename Group::format>(frame, plane, offset, x, y, parts, rings);
            });
    }
}

// The ring samples that the stage at (x, y) saves in the planes of one group: the lines along its complete sides,
// then its corners. Built once per group.
template <class Group>
[[gnu::noinline]] void save_stage_rings(const loop_filter_frame& frame, int ring_offset, int x, int y,
                                        const stage_plan& plan) {
    save_stage_side<Group, 0>(frame, ring_offset, x, y, plan);
    save_stage_side<Group, 1>(frame, ring_offset, x, y, plan);
    save_stage_side<Group, 2>(frame, ring_offset, x, y, plan);
    save_stage_side<Group, 3>(frame, ring_offset, x, y, plan);
    save_corners<Group>(frame, ring_offset, x, y, plan.units);
}

// save_stage_rings for a point inside the picture in a picture decoded by one task: the four units around it lie
// in the picture, and the sides that end at the point, its left and up ones, are whole. `parts` and `rings` hold
// the units' ctu_ring_parts and ring sets in the order of around_dx.
template <class Group>
[[gnu::noinline]] void save_inside_rings(const loop_filter_frame& frame, int ring_offset, int x, int y,
                                         const int (&parts)[4], std::uint16_t* const (&rings)[4]) {
    using Plane = typename Group::format;
    using sample_t = typename Plane::sample;
    constexpr int across = sao_ring::max_side >> Plane::shift_x, down = sao_ring::max_side >> Plane::shift_y;
    for_each_plane_of<Group>(
        ring_offset, [&](int plane, int offset) __attribute__((always_inline)) {
            auto reads = [&](int u, int part) { return ring_part_read(parts[u], plane, part); };
            const std::ptrdiff_t stride = frame.planes[plane].stride;
            // The samples up-left and up-right of the point, and those below them.
            const sample_t* above =
                sample_at<sample_t>(frame.planes[plane], (x >> Plane::shift_x) - 1, (y >> Plane::shift_y) - 1);
            const sample_t* below = above + stride;
            // The left side's rows, into the rings of the units below and above it.
            if (reads(2, ring_part::rows)) {
                std::memcpy(plane_ring<Plane>(rings[2], offset).above + 1, above + 1 - across,
                            across * sizeof(sample_t));
            }
            if (reads(0, ring_part::rows)) {
                std::memcpy(plane_ring<Plane>(rings[0], offset).below + 1, below + 1 - across,
                            across * sizeof(sample_t));
            }
            // The up side's columns, into the rings of the units right and left of it.
            const sample_t* columns = below - down * stride;
            if (reads(1, ring_part::columns) && reads(0, ring_part::columns)) {
                const int depth = plane == 0 ? frame.luma_depth : frame.chroma_depth;
                frame.sao_kernels->row<sample_t>(depth).column_pair[Plane::shift_y](
                    columns, static_cast<std::uint16_t>(stride), plane_ring<Plane>(rings[1], offset).left,
                    plane_ring<Plane>(rings[0], offset).right);
            } else if (reads(1, ring_part::columns) || reads(0, ring_part::columns)) {
                const int u = reads(1, ring_part::columns) ? 1 : 0;
                const auto ring = plane_ring<Plane>(rings[u], offset);
                sample_t* to = u == 1 ? ring.left : ring.right;
                for (int j = 0; j < down; ++j) {
                    to[j] = columns[j * stride + 1 - u];
                }
            }
            if (reads(3, ring_part::corners)) {
                plane_ring<Plane>(rings[3], offset).above[0] = above[0];
            }
            if (reads(1, ring_part::corners)) {
                plane_ring<Plane>(rings[1], offset).below[0] = below[0];
            }
            if (reads(2, ring_part::corners)) {
                plane_ring<Plane>(rings[2], offset).above[across + 1] = above[1];
            }
            if (reads(0, ring_part::corners)) {
                plane_ring<Plane>(rings[0], offset).below[across + 1] = below[1];
            }
        });
}

// The stage at a 16-grid point: deblock it, complete the sides that end here, save the ring samples, apply SAO to
// the up-left unit when nobody else shares it, and count the shared units down. `frame.counted` is false for
// pictures decoded by a single task, where no point is counted. Only the calls into the plane code depend on the
// format; a group whose units take no edge offset has nothing to save.
template <class Format>
void sao_stage(const loop_filter_frame& frame, int x, int y, const ctu_passes& passes) {
    // Else deblocked before the stages.
    if (frame.deblock && !point_inside_ctu(frame, x, y) && !(passes.edges_walked && on_walked_edge(passes, x, y))) {
        deblock_point<Format>(frame, x, y);
    }
    if (!frame.counted && x > 0 && y > 0 && x < frame.width && y < frame.height) {
        // Most points of a picture decoded by one task lie inside it: the units around them are those of the CTU
        // and, at its first column or row of points, of the CTUs left of and above it.
        const int c = x != passes.x0 ? 1 : 0, r = y != passes.y0 ? 1 : 0;
        const int parts[4] = {passes.ring_parts[r][c], passes.ring_parts[r][1], passes.ring_parts[1][c],
                              passes.ring_parts[1][1]};
        filter_state& state = *frame.state;
        std::uint16_t* const own = state.rings(x, y);
        std::uint16_t* const up = state.rings(x, y - 16);
        const std::ptrdiff_t step = state.ring_column_step();
        std::uint16_t* const rings[4] = {up - step, up, own - step, own};
        const int all_parts = parts[0] | parts[1] | parts[2] | parts[3];
        constexpr int group_bits = (1 << ring_part::bits) - 1;
        if ((all_parts & group_bits) != 0) {
            save_inside_rings<luma_group<Format>>(frame, 0, x, y, parts, rings);
        }
        if constexpr (Format::has_chroma) {
            if ((all_parts >> ring_part::bits) != 0) {
                using chroma = chroma_group<Format>;
                save_inside_rings<chroma>(frame, group_ring_offset<Format, chroma>(), x, y, parts, rings);
            }
        }
        sao_apply_unit<Format>(frame, x - 16, y - 16, passes.sao[r][c], rings[0]);
        return;
    }
    stage_plan plan;
    plan_stage(frame, x, y, passes, plan);
    const point_units& units = plan.units;
    const int parts = units.parts[0] | units.parts[1] | units.parts[2] | units.parts[3];
    constexpr int group_bits = (1 << ring_part::bits) - 1;
    if ((parts & group_bits) != 0) {
        save_stage_rings<luma_group<Format>>(frame, 0, x, y, plan);
    }
    if constexpr (Format::has_chroma) {
        if ((parts >> ring_part::bits) != 0) {
            using chroma = chroma_group<Format>;
            save_stage_rings<chroma>(frame, group_ring_offset<Format, chroma>(), x, y, plan);
        }
    }
    if (!frame.counted) {
        // Only the up-left unit, which lies in the CTU or the ones left of and above it.
        if (units.exists[0]) {
            sao_apply_unit<Format>(frame, x - 16, y - 16, passes.sao[y != passes.y0][x != passes.x0], units.rings[0]);
        }
        return;
    }
    const int ready = count_units_down(frame, x, y, plan);
    for (int u = 0; u < 4; ++u) {
        if ((ready & (1 << u)) != 0) {
            const int ux = x + around_dx[u], uy = y + around_dy[u];
            sao_apply_unit<Format>(frame, ux, uy, sao_ctu_params_of(frame, frame.ctu_at(ux, uy)), units.rings[u]);
        }
    }
}

// The points of a CTU's schedule that one pass handles: those from (x_first, y_first) to (x_last, y_last), both
// inclusive.
struct schedule_area {
    int x_first, y_first;
    int x_last, y_last;
};

// The pass over the whole CTU, whose bounds fold away.
struct whole_ctu {
    static constexpr int x_first = std::numeric_limits<int>::min(), y_first = x_first;
    static constexpr int x_last = std::numeric_limits<int>::max(), y_last = x_last;
};

// Asks for the unit words and motion entries of the last row of units of the CTU above, which the CTU's upper edge
// compares with its own first row: written a CTU row ago, they arrive while the CTU's inner points are deblocked.
inline void prefetch_upper_units(const loop_filter_frame& frame, int ctu) {
    const int last = (frame.ctb_size() >> 2) - 1;
    const std::size_t first = static_cast<std::size_t>(ctu - frame.width_ctbs) << frame.units_log2();
    // In z-order the units of a row lie in pairs of neighbours: a pair's entries share a cache line, and so do the
    // words of two pairs.
    for (int ux = 0; ux <= last; ux += 2) {
        const std::size_t unit = first + static_cast<std::size_t>(z_spread[ux] | z_spread[last] << 1);
        __builtin_prefetch(frame.motion + unit, 0, 3);
        if (ux % 4 == 0) {
            __builtin_prefetch(frame.unit_words + 4 * unit, 0, 3);
        }
    }
}

// Asks, in a picture decoded by one task, for the ring sets of the units above the CTU that its first row of stages
// completes and whose SAO it applies, from the one up-left of it: last touched a CTU row ago, like the unit words.
inline void prefetch_upper_rings(const loop_filter_frame& frame, const ctu_passes& passes) {
    const int first = std::max(passes.x0 - 16, 0);
    const auto* sets = reinterpret_cast<const char*>(frame.state->rings(first, passes.y0 - 16));
    const std::ptrdiff_t bytes = ((passes.x1 - first) / 16 + 1) * frame.state->ring_column_step() * 2;
    for (std::ptrdiff_t b = 0; b < bytes; b += 64) {
        __builtin_prefetch(sets + b, 1, 3);
    }
}

template <class Format, class Area>
void filter_area_as(const loop_filter_frame& frame, const ctu_passes& passes, const Area& area) {
    // Copied, since the compiler cannot tell that the calls below leave `passes` alone.
    const int x0 = passes.x0, y0 = passes.y0, x1 = passes.x1, y1 = passes.y1, xr = passes.xr;
    // In a picture decoded by one task the CTU filters the points whose lower-right quadrant, clamped into the
    // picture, it holds: those before its right and lower edges, and those on an edge that is the picture's.
    auto acts = [&](int x, int y, int x_last) {
        if (!frame.counted) {
            return (x < x1 || x1 == frame.width) && (y < y1 || y1 == frame.height);
        }
        return x <= x_last ? acts_at(frame, passes.ctu, x, y) : reader_acts_at(frame, passes.ctu, x, y);
    };
    if (frame.deblock) {
        if (std::is_same_v<Area, whole_ctu> && y0 > 0) {
            prefetch_upper_units(frame, passes.ctu);
            if (frame.sao() && !frame.counted) {
                prefetch_upper_rings(frame, passes);
            }
        }
        // Before any stage below, which may apply SAO next to them.
        const grid_point first{std::max(x0 + 8, area.x_first), std::max(y0 + 8, area.y_first)};
        const grid_point last{std::min(x1 - 1, area.x_last), std::min(y1 - 1, area.y_last)};
        if (first.x <= last.x && first.y <= last.y) {
            deblock_inside_ctu<Format>(frame, x0, y0, first, last);
        }
        // Then the positions of the CTU's edges off the 16-sample grid, in raster order: its upper row (on into the
        // CTU to its right), the two ends of each inner row, and its lower row. The whole CTU's pass may deblock
        // every point of its upper and left edges inside the picture at once (on_walked_edge).
        const bool walked = std::is_same_v<Area, whole_ctu> && passes.edges_walked;
        const bool walked_up = walked && y0 > 0, walked_left = walked && x0 > 0;
        if (walked) {
            deblock_ctu_edges<Format>(frame, passes);
        }
        const int y_from = std::max(y0, area.y_first), y_to = std::min(y1, area.y_last);
        auto edge_row = [&](int y) {
            const int x_from = y == y0 && walked_up ? x1 : std::max(x0, area.x_first);
            for (int x = x_from; x <= std::min(y == y0 ? xr : x1, area.x_last); x += 8) {
                if (((x | y) & 15) != 0 && acts(x, y, x1)) {
                    deblock_point<Format>(frame, x, y);
                }
            }
        };
        if (y_from == y0 && y_from <= y_to) {
            edge_row(y0);
        }
        const bool left_edge = area.x_first <= x0 && !walked_left, right_edge = area.x_last >= x1;
        if (left_edge || right_edge) {
            for (int y = std::max(y0 + 8, y_from); y <= std::min(y1 - 8, y_to); y += 8) {
                if (left_edge && (y & 15) != 0 && acts(x0, y, x1)) {
                    deblock_point<Format>(frame, x0, y);
                }
                if (right_edge && ((x1 | y) & 15) != 0 && acts(x1, y, x1)) {
                    deblock_point<Format>(frame, x1, y);
                }
            }
        }
        if (y_to == y1) {
            edge_row(y1);
        }
    }
    const int x16 = passes.x16, y16 = passes.y16, xr16 = passes.xr16;
    // The first bounds of an area lie on the 16-sample grid.
    const int x_first16 = std::max(x0, area.x_first), y_first16 = std::max(y0, area.y_first);
    const int y_last16 = std::min(y16, area.y_last);
    for (int y = y_first16; y <= y_last16; y += 16) {
        for (int x = x_first16; x <= std::min(y == y0 ? xr16 : x16, area.x_last); x += 16) {
            if (!acts(x, y, x16)) {
                continue;
            }
            if (!frame.sao()) {
                if (!point_inside_ctu(frame, x, y) &&
                    !(std::is_same_v<Area, whole_ctu> && passes.edges_walked && on_walked_edge(passes, x, y))) {
                    deblock_point<Format>(frame, x, y);
                }
            } else {
                sao_stage<Format>(frame, x, y, passes);
            }
        }
    }
}

// The record of the whole CTU's pass, which also leaves the CTU's SAO parameters for the CTUs after it (one copy
// for every format).
[[gnu::noinline]] ctu_passes whole_ctu_passes(const loop_filter_frame& frame, int ctu) {
    ctu_passes passes = ctu_passes_of(frame, ctu);
    passes.edges_walked = walks_ctu_edges(frame);
    if (frame.sao() && !frame.counted) {
        // No CTU whose whole pass has run is concealed afterwards (picture_filter.h), so its SAO words are final.
        ctu_sao_entry& entry = frame.state->ctu_sao(ctu % frame.width_ctbs, ctu / frame.width_ctbs);
        entry.ctu = ctu;
        entry.ring_parts = passes.ring_parts[1][1];
        entry.params = passes.sao[1][1];
    }
    return passes;
}

template <class Format>
void filter_ctu_as(const loop_filter_frame& frame, int ctu) {
    const ctu_passes passes = whole_ctu_passes(frame, ctu);
    filter_area_as<Format>(frame, passes, whole_ctu{});
}

// The points that wait for the coding unit: those whose 8x8 block at (x | 8, y | 8), clamped into the CTU's part
// of the picture, it holds. No block of the CTU after that one in z-order holds a sample that the point filters
// or reads, nor reads for its intra prediction a sample that the point changes: not its luma quadrants, nor, in
// 4:2:0 and 4:2:2, the chroma edges of a chroma-grid point, whose segments reach 8 luma samples along the edge
// into the blocks right of and below the point. The block moves with the point in both directions, so each
// point falls to exactly one coding unit, and a point waits for no later block than one that depends on it.
// Of the grid positions x on 8, x | 8 lies in [first, end) for x from first & ~15 to (end & ~15) - 8: none unless
// the coding unit ends on the 16-sample grid or at the end of the CTU's part of the picture (completes_points).
template <class Format>
void filter_coding_unit_as(const loop_filter_frame& frame, const ctu_passes& passes, const coding_unit_area& cu) {
    const int x_end = cu.x + cu.size, y_end = cu.y + cu.size;
    constexpr int no_limit = std::numeric_limits<int>::max();
    filter_area_as<Format>(frame, passes,
                           schedule_area{cu.x & ~15, cu.y & ~15, x_end == passes.x1 ? no_limit : (x_end & ~15) - 8,
                                         y_end == passes.y1 ? no_limit : (y_end & ~15) - 8});
}

template <class Luma, class Chroma, template <class> class Slot, class Fn>
constexpr Fn format_row[4] = {
    Slot<filter_format<Luma, Luma, chroma_format::monochrome>>::fn,
    Slot<filter_format<Luma, Chroma, chroma_format::yuv420>>::fn,
    Slot<filter_format<Luma, Chroma, chroma_format::yuv422>>::fn,
    Slot<filter_format<Luma, Chroma, chroma_format::yuv444>>::fn,
};

// One table of `Fn` by format_variant_index: rows by the luma and chroma sample types, columns by chroma format.
template <template <class> class Slot, class Fn>
constexpr std::array<Fn, dec_hevc_core::format_variant_count> format_table() {
    constexpr const Fn* rows[4] = {
        format_row<std::uint8_t, std::uint8_t, Slot, Fn>,
        format_row<std::uint16_t, std::uint8_t, Slot, Fn>,
        format_row<std::uint8_t, std::uint16_t, Slot, Fn>,
        format_row<std::uint16_t, std::uint16_t, Slot, Fn>,
    };
    constexpr std::size_t formats_per_row = 4;
    std::array<Fn, dec_hevc_core::format_variant_count> table{};
    for (std::size_t v = 0; v < table.size(); ++v) {
        table[v] = rows[v / formats_per_row][v % formats_per_row];
    }
    return table;
}

template <class Format>
struct ctu_slot {
    static constexpr filter_ctu_fn fn = &filter_ctu_as<Format>;
};

template <class Format>
struct coding_unit_slot {
    static constexpr filter_coding_unit_fn fn = &filter_coding_unit_as<Format>;
};

std::size_t variant_of(const loop_filter_frame& frame) {
    return dec_hevc_core::format_variant_index(static_cast<std::uint32_t>(frame.luma_depth),
                                               static_cast<std::uint32_t>(frame.chroma_depth),
                                               static_cast<std::uint32_t>(frame.format));
}

}  // namespace

constinit const std::array<filter_ctu_fn, dec_hevc_core::format_variant_count> filter_ctu_table =
    format_table<ctu_slot, filter_ctu_fn>();

constinit const std::array<filter_coding_unit_fn, dec_hevc_core::format_variant_count> filter_coding_unit_table =
    format_table<coding_unit_slot, filter_coding_unit_fn>();

filter_ctu_fn filter_ctu_for(const loop_filter_frame& frame) {
    return filter_ctu_table[variant_of(frame)];
}

void filter_ctu(const loop_filter_frame& frame, int ctu) {
    filter_ctu_with(filter_ctu_for(frame), frame, ctu);
}

bool filters_each_coding_unit(const loop_filter_frame& frame, int ctu) {
    if (!frame.deblock && !frame.sao()) {
        return false;
    }
    const int column = ctu % frame.width_ctbs, row = ctu / frame.width_ctbs;
    if (((column + 1) << frame.ctb_log2) <= frame.width && ((row + 1) << frame.ctb_log2) <= frame.height) {
        return false;
    }
    if (!frame.counted) {
        return true;
    }
    for (int r = std::max(row - 1, 0); r <= std::min(row + 1, frame.height_ctbs - 1); ++r) {
        for (int c = std::max(column - 1, 0); c <= std::min(column + 1, frame.width_ctbs - 1); ++c) {
            if (!same_task(frame, ctu, r * frame.width_ctbs + c)) {
                return false;
            }
        }
    }
    return true;
}

ctu_passes ctu_passes_of(const loop_filter_frame& frame, int ctu) {
    ctu_passes c;
    c.ctu = ctu;
    c.x0 = (ctu % frame.width_ctbs) << frame.ctb_log2;
    c.y0 = (ctu / frame.width_ctbs) << frame.ctb_log2;
    c.x1 = std::min(c.x0 + frame.ctb_size(), frame.width);
    c.y1 = std::min(c.y0 + frame.ctb_size(), frame.height);
    c.xr = c.x1 < frame.width ? std::min(c.x1 + frame.ctb_size(), frame.width) : c.x1;
    c.x16 = c.x1 == frame.width ? round16(c.x1) : c.x1;
    c.y16 = c.y1 == frame.height ? round16(c.y1) : c.y1;
    c.xr16 = c.xr == frame.width ? round16(c.xr) : c.xr;
    if (frame.sao() && !frame.counted) {
        // Each CTU's parts are looked up once rather than at every point. The CTUs left of and above this one
        // come before it in tile scan, so their SAO syntax is read.
        // Those whose whole pass has run kept theirs (filter_ctu_as).
        const int column = ctu % frame.width_ctbs, row = ctu / frame.width_ctbs;
        auto take = [&](int r, int dc) {
            const int other = (row - 1 + r) * frame.width_ctbs + column + dc;
            const ctu_sao_entry& entry = frame.state->ctu_sao(column + dc, row - 1 + r);
            if (entry.ctu == other) {
                c.ring_parts[r][1 + dc] = entry.ring_parts;
                c.sao[r][1 + dc] = entry.params;
            } else {
                c.ring_parts[r][1 + dc] = ctu_ring_parts(frame, other);
                c.sao[r][1 + dc] = sao_ctu_params_of(frame, other);
            }
        };
        c.ring_parts[1][1] = ctu_ring_parts(frame, ctu);
        c.sao[1][1] = sao_ctu_params_of(frame, ctu);
        const bool left = c.x0 > 0, up = c.y0 > 0;
        if (left) {
            take(1, -1);
        }
        if (up) {
            take(0, 0);
        }
        if (left && up) {
            take(0, -1);
        }
    }
    return c;
}

void filter_coding_unit(const loop_filter_frame& frame, const ctu_passes& passes, const coding_unit_area& cu) {
    if (completes_points(passes, cu)) {
        filter_coding_unit_table[variant_of(frame)](frame, passes, cu);
    }
}

}  // namespace quorvane::filters
