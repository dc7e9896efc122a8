#include "filters/prediction_edges.h"

#include "core/part_mode.h"
#include "filters/deblock_point.h"
#include "filters/filter_format.h"

namespace quorvane::filters {

namespace {

constexpr int deblock_grid = 8;  // luma samples between the edges that deblocking may filter
constexpr int segment = 4;       // lines of one kernel call, and the side of a unit

// One edge between two prediction blocks, relative to the coding unit's first sample: `across` is the edge's x
// (vertical) or y (horizontal), and it runs from `along` for `length` samples. An end that meets the coding unit's
// border leaves its segment to the schedule; the half edges of PART_NxN meet it at one end only.
struct inner_edge {
    dsp::deblock_direction direction;
    int across;
    int along;
    int length;
    bool border_start;
    bool border_end;
};

struct inner_edges {
    inner_edge edges[4];
    int count = 0;
};

// The edges of the coding unit that lie on the deblocking grid. The coding unit starts on it, so an edge does when
// its offset is a multiple of 8: not in an 8x8 coding unit, nor the asymmetric edge (at 4 or 12) of a 16x16 one.
inner_edges edges_of(int part_mode, int size) {
    inner_edges out;
    auto add = [&](dsp::deblock_direction direction, int across, int along, int length, bool start, bool end) {
        if (across % deblock_grid == 0) {
            out.edges[out.count++] = {direction, across, along, length, start, end};
        }
    };
    const int half = size / 2, quarter = size / 4;
    using enum dec_hevc_core::part_mode;
    switch (part_mode) {
        case part_2NxN:
            add(dsp::deblock_horizontal_edge, half, 0, size, true, true);
            break;
        case part_Nx2N:
            add(dsp::deblock_vertical_edge, half, 0, size, true, true);
            break;
        case part_NxN:
            // Both vertical halves before the horizontal ones, which read what they change.
            add(dsp::deblock_vertical_edge, half, 0, half, true, false);
            add(dsp::deblock_vertical_edge, half, half, half, false, true);
            add(dsp::deblock_horizontal_edge, half, 0, half, true, false);
            add(dsp::deblock_horizontal_edge, half, half, half, false, true);
            break;
        case part_2NxnU:
            add(dsp::deblock_horizontal_edge, quarter, 0, size, true, true);
            break;
        case part_2NxnD:
            add(dsp::deblock_horizontal_edge, size - quarter, 0, size, true, true);
            break;
        case part_nLx2N:
            add(dsp::deblock_vertical_edge, quarter, 0, size, true, true);
            break;
        case part_nRx2N:
            add(dsp::deblock_vertical_edge, size - quarter, 0, size, true, true);
            break;
        default:
            break;
    }
    return out;
}

// The units of the coding unit, which are one aligned run of z-order units from its first one.
struct edge_units {
    const loop_filter_frame& frame;
    std::size_t first;

    // The unit `along` samples down (vertical edge) or right (horizontal edge) of the edge's start, on its Q side,
    // or on its P side with `before` one segment.
    std::size_t at(const inner_edge& edge, int along, int before = 0) const {
        const int across = (edge.across - before) / segment, offset = (edge.along + along) / segment;
        const bool vertical = edge.direction == dsp::deblock_vertical_edge;
        return first + (z_spread[vertical ? across : offset] | z_spread[vertical ? offset : across] << 1);
    }
    void mark(std::size_t unit, std::uint8_t flag) const { frame.unit_words[4 * unit + unit_byte::flags] |= flag; }
};

// tC' and beta' of a strength-1 edge inside the coding unit whose first unit is `first`: its QpY is the edge's
// qPL (H.265 8.7.2.5.3).
struct edge_thresholds {
    int tc;
    int beta;
};

edge_thresholds thresholds_of(const loop_filter_frame& frame, int ctu, std::size_t first) {
    if (frame.deblock_uniform) {
        return {frame.uniform_thresholds.tc[0], frame.uniform_thresholds.beta};
    }
    const int qp = static_cast<std::int8_t>(frame.unit_words[4 * first + unit_byte::qp]);
    const ctu_deblock_word& offsets = frame.deblock_words[ctu];
    // A signed QP byte plus a signed offset byte lies within the bias.
    const int tc_index = qp + offsets.tc_off + threshold_bias;
    const int beta_index = qp + offsets.beta_off + threshold_bias;
    return {tc_by_sum[static_cast<std::size_t>(tc_index)], beta_by_sum[static_cast<std::size_t>(beta_index)]};
}

// Segments to filter along one line of the coding unit: from `from` to before `to`, both multiples of a segment
// and counted from the coding unit's first sample, on the edge at `across`.
struct segment_run {
    dsp::deblock_direction direction;
    int across;
    int from;
    int to;
};

// Pairs of segments go through one call where the table has a pair kernel.
template <class Sample>
void filter_run(const loop_filter_frame& frame, int x0, int y0, const segment_run& run, edge_thresholds t) {
    const auto& kernels = frame.deblock_kernels->row<Sample>(frame.luma_depth);
    const auto single = kernels.luma[run.direction][dsp::deblock_both_sides];
    const auto pair = kernels.luma_pair[run.direction][dsp::deblock_both_sides];
    const auto stride = static_cast<std::int32_t>(frame.planes[0].stride);
    const auto tc = static_cast<std::uint16_t>(t.tc), beta = static_cast<std::uint16_t>(t.beta);
    auto q0 = [&](int along) {
        return run.direction == dsp::deblock_vertical_edge
                   ? sample_at<Sample>(frame.planes[0], x0 + run.across, y0 + along)
                   : sample_at<Sample>(frame.planes[0], x0 + along, y0 + run.across);
    };
    int along = run.from;
    if (pair != nullptr) {
        for (; along + 2 * segment <= run.to; along += 2 * segment) {
            pair(q0(along), stride, tc, beta, tc, beta);
        }
    }
    for (; along < run.to; along += segment) {
        single(q0(along), stride, tc, beta);
    }
}

void filter_run(const loop_filter_frame& frame, int x0, int y0, const segment_run& run, edge_thresholds t) {
    if (frame.luma_depth > 8) {
        filter_run<std::uint16_t>(frame, x0, y0, run, t);
    } else {
        filter_run<std::uint8_t>(frame, x0, y0, run, t);
    }
}

void mark_for_schedule(const edge_units& units, const inner_edge& edge) {
    const std::uint8_t flag =
        edge.direction == dsp::deblock_vertical_edge ? unit_flag::motion_vertical : unit_flag::motion_horizontal;
    for (int along = 0; along < edge.length; along += segment) {
        units.mark(units.at(edge, along), flag);
    }
}

}  // namespace

void deblock_prediction_edges(const loop_filter_frame& frame, const inter_coding_unit& cu) {
    const int size = 1 << cu.log2_size;
    const inner_edges found = edges_of(cu.part_mode, size);
    if (found.count == 0 || !frame.deblock) {
        return;
    }
    const int ctu = frame.ctu_at(cu.x, cu.y);
    if (frame.partitions[ctu].deblock == 0) {
        return;
    }
    const std::size_t first = unit_index(frame, cu.x, cu.y);
    // Inside a bypassed coding unit neither side of an edge may change.
    if ((frame.unit_words[4 * first + unit_byte::flags] & unit_flag::keep_mask) != 0) {
        return;
    }
    const edge_units units{frame, first};
    if (cu.transform_split) {
        for (int e = 0; e < found.count; ++e) {
            mark_for_schedule(units, found.edges[e]);
        }
        return;
    }
    const edge_thresholds t = thresholds_of(frame, ctu, first);
    const bool filters = t.tc != 0 || t.beta != 0;
    // The two halves of a PART_NxN edge join into one run where both differ.
    segment_run pending{dsp::deblock_vertical_edge, 0, 0, 0};
    for (int e = 0; e < found.count; ++e) {
        const inner_edge& edge = found.edges[e];
        // Every unit of a prediction block holds its motion: the units at the edge's start stand for both blocks.
        if (!entries_differ(frame.motion[units.at(edge, 0, segment)], frame.motion[units.at(edge, 0)])) {
            continue;
        }
        const std::uint8_t flag =
            edge.direction == dsp::deblock_vertical_edge ? unit_flag::coded_vertical : unit_flag::coded_horizontal;
        if (edge.border_start) {
            units.mark(units.at(edge, 0), flag);
        }
        if (edge.border_end) {
            units.mark(units.at(edge, edge.length - segment), flag);
        }
        const segment_run run{edge.direction, edge.across, edge.along + (edge.border_start ? segment : 0),
                              edge.along + edge.length - (edge.border_end ? segment : 0)};
        if (pending.from < pending.to && pending.direction == run.direction && pending.to == run.from) {
            pending.to = run.to;
            continue;
        }
        if (filters && pending.from < pending.to) {
            filter_run(frame, cu.x, cu.y, pending, t);
        }
        pending = run;
    }
    if (filters && pending.from < pending.to) {
        filter_run(frame, cu.x, cu.y, pending, t);
    }
}

}  // namespace quorvane::filters
