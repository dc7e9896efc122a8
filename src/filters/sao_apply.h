// SAO of one 16x16 luma unit and its chroma blocks, in place: band offset, or edge offset from the unit's own
// samples and the ring saved for it (sao_unit.h). Runs on the task whose stage completed the unit; no other task
// touches the unit's samples or ring meanwhile.
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "filters/sao_unit.h"

namespace quorvane::filters {

// Neighbour displacements hPos and vPos of the four edge classes (H.265 8.7.3).
inline constexpr int sao_edge_dx[4][2] = {{-1, 1}, {0, 0}, {-1, 1}, {1, -1}};
inline constexpr int sao_edge_dy[4][2] = {{0, 0}, {-1, 1}, {-1, 1}, {-1, 1}};

// edgeIdx 2 + sign(s - a) + sign(s - b), renumbered so that 0 means no offset.
inline constexpr int sao_edge_category[5] = {1, 2, 0, 3, 4};

template <class Format, int Plane>
void sao_apply_plane(const loop_filter_frame& frame, int ux, int uy, int ctu) {
    using sample_t = plane_sample_t<Format, Plane>;
    if (!(Plane == 0 ? frame.sao_luma : frame.sao_chroma)) {
        return;
    }
    const sao_plane_params params = read_sao_params(frame, ctu, Plane);
    // Type 3 does not occur in a stream; it is what the all-ones words of a concealed CTU read as.
    if (params.type != sao_band && params.type != sao_edge) {
        return;
    }
    const plane_geometry g = plane_geometry_of<Format>(frame, Plane);
    const int px0 = ux >> g.shift_x, py0 = uy >> g.shift_y;
    constexpr int full_width = sao_ring::max_side >> (Plane == 0 ? 0 : Format::shift_x);
    const int w = std::min(full_width, g.width - px0);
    const int h = std::min(sao_ring::max_side >> g.shift_y, g.height - py0);
    const int depth = Plane == 0 ? frame.luma_depth : frame.chroma_depth;
    const int shift = Plane == 0 ? frame.sao_shift_luma : frame.sao_shift_chroma;
    const int max_value = (1 << depth) - 1;

    // Samples of bypass and PCM coding units (with the PCM loop filter off) stay as reconstructed; coding units
    // are at least 8x8, so one mark per luma quadrant of the unit suffices.
    bool keep[2][2] = {{false, false}, {false, false}};
    for (int qy = 0; qy < 2; ++qy) {
        for (int qx = 0; qx < 2; ++qx) {
            const int lx = ux + 8 * qx, ly = uy + 8 * qy;
            keep[qy][qx] =
                lx < frame.width && ly < frame.height && (unit_flags(frame, lx, ly) & unit_flag::keep_mask) != 0;
        }
    }

    const std::ptrdiff_t stride = frame.planes[Plane].stride;
    sample_t* origin = sample_at<sample_t>(frame.planes[Plane], px0, py0);
    const bool any_kept = keep[0][0] || keep[0][1] || keep[1][0] || keep[1][1];
    auto kept = [&](int i, int j) { return keep[(j << g.shift_y) >> 3][(i << g.shift_x) >> 3]; };

    if (params.type == sao_band) {
        // bandTable of H.265 8.7.3, scaled; the mask keeps a stale value above the bit depth inside the 32 bands.
        int band_offset[32] = {};
        for (int k = 0; k < 4; ++k) {
            band_offset[(params.position + k) & 31] = params.offsets[k] * (1 << shift);
        }
        const int band_shift = depth - 5;
        for (int j = 0; j < h; ++j) {
            sample_t* row = origin + j * stride;
            for (int i = 0; i < w; ++i) {
                if (any_kept && kept(i, j)) {
                    continue;
                }
                row[i] =
                    static_cast<sample_t>(std::clamp(row[i] + band_offset[(row[i] >> band_shift) & 31], 0, max_value));
            }
        }
        return;
    }

    // The unit with its ring: v[j + 1][i + 1] is sample (i, j) of the unit, i and j from -1 to the size.
    // Bytes widen to 16 bits only, so that twice as many of them fit in a vector register.
    using work_t = std::conditional_t<sizeof(sample_t) == 1, std::int16_t, int>;
    work_t v[sao_ring::max_side + 2][sao_ring::max_side + 2];
    for (int j = 0; j < h; ++j) {
        for (int i = 0; i < w; ++i) {
            v[j + 1][i + 1] = origin[j * stride + i];
        }
    }
    const sao_ring& ring = frame.state->ring(ux, uy, Plane);
    for (int i = -1; i <= w; ++i) {
        v[0][i + 1] = static_cast<work_t>(ring.above[i + 1]);
        v[h + 1][i + 1] = static_cast<work_t>(ring.below[i + 1]);
    }
    for (int j = 0; j < h; ++j) {
        v[j + 1][0] = static_cast<work_t>(ring.left[j]);
        v[j + 1][w + 1] = static_cast<work_t>(ring.right[j]);
    }
    // Whether the samples beside the unit may be read: [row: above, inside, below][column: left, inside, right].
    bool usable[3][3];
    bool all_usable = true;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            const int nx = px0 + (c == 0 ? -1 : c == 1 ? 0 : w);
            const int ny = py0 + (r == 0 ? -1 : r == 1 ? 0 : h);
            usable[r][c] = nx >= 0 && ny >= 0 && nx < g.width && ny < g.height &&
                           sao_neighbour_usable(frame, ctu, frame.ctu_at(nx << g.shift_x, ny << g.shift_y));
            all_usable = all_usable && usable[r][c];
        }
    }
    const int cls = params.position & 3;
    const int dx0 = sao_edge_dx[cls][0], dy0 = sao_edge_dy[cls][0];
    const int dx1 = sao_edge_dx[cls][1], dy1 = sao_edge_dy[cls][1];
    // Offset by 2 + sign(s - a) + sign(s - b), scaled.
    int edge_offset[5];
    for (int sum = 0; sum < 5; ++sum) {
        const int category = sao_edge_category[sum];
        edge_offset[sum] = category == 0 ? 0 : params.offsets[category - 1] * (1 << shift);
    }
    auto region = [&](int k, int size) { return k < 0 ? 0 : k < size ? 1 : 2; };
    auto blocked = [&](int i, int j) {
        return !usable[region(j + dy0, h)][region(i + dx0, w)] || !usable[region(j + dy1, h)][region(i + dx1, w)];
    };
    // A full-width unit of bytes runs with its width known at compile time, so that its rows vectorise whole;
    // for deeper samples that measured slower than the loop over a run-time width.
    auto offset_rows = [&](auto width) {
        for (int j = 0; j < h; ++j) {
            sample_t* row = origin + j * stride;
            const work_t* centre = v[j + 1] + 1;
            const work_t* first = v[j + 1 + dy0] + 1 + dx0;
            const work_t* second = v[j + 1 + dy1] + 1 + dx1;
            for (int i = 0; i < width; ++i) {
                const int sample = centre[i];
                const int sum =
                    2 + (sample > first[i]) - (sample < first[i]) + (sample > second[i]) - (sample < second[i]);
                // Full rows of 16 bytes take their offset through masks, which vectorise better than the lookup;
                // on other rows the lookup measured faster.
                int offset;
                if constexpr (sizeof(sample_t) == 1 &&
                              std::is_same_v<decltype(width), std::integral_constant<int, 16>>) {
                    offset = (edge_offset[0] & -(sum == 0)) | (edge_offset[1] & -(sum == 1)) |
                             (edge_offset[3] & -(sum == 3)) | (edge_offset[4] & -(sum == 4));
                } else {
                    offset = edge_offset[sum];
                }
                row[i] = static_cast<sample_t>(std::clamp(sample + offset, 0, max_value));
            }
        }
    };
    if (sizeof(sample_t) == 1 && w == full_width) {
        offset_rows(std::integral_constant<int, full_width>{});
    } else {
        offset_rows(w);
    }
    // Samples that take no offset get their deblocked values back.
    if (any_kept || !all_usable) {
        for (int j = 0; j < h; ++j) {
            const bool border_row = j == 0 || j == h - 1;
            for (int i = 0; i < w; ++i) {
                if ((any_kept && kept(i, j)) || ((border_row || i == 0 || i == w - 1) && blocked(i, j))) {
                    origin[j * stride + i] = static_cast<sample_t>(v[j + 1][i + 1]);
                }
            }
        }
    }
}

// Applies SAO to the unit whose top-left luma sample is (ux, uy).
template <class Format>
void sao_apply_unit(const loop_filter_frame& frame, int ux, int uy) {
    const int ctu = frame.ctu_at(ux, uy);
    for_each_plane<Format>([&]<int Plane>() { sao_apply_plane<Format, Plane>(frame, ux, uy, ctu); });
}

}  // namespace quorvane::filters
