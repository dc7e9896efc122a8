// SAO of one 16x16 luma unit and its chroma blocks, in place: band offset, or edge offset from the unit's own
// samples and the ring saved for it (sao_unit.h). Runs on the task whose stage completed the unit; no other task
// touches the unit's samples or ring meanwhile.
#pragma once

#include <algorithm>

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
    if (params.type == sao_not_applied) {
        return;
    }
    const plane_geometry g = plane_geometry_of<Format>(frame, Plane);
    const int px0 = ux >> g.shift_x, py0 = uy >> g.shift_y;
    const int w = std::min(sao_ring::max_side >> g.shift_x, g.width - px0);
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

    // The unit with its ring: v[j + 1][i + 1] is sample (i, j) of the unit, i and j from -1 to the size.
    int v[sao_ring::max_side + 2][sao_ring::max_side + 2];
    const sample_t* origin = sample_at<sample_t>(frame.planes[Plane], px0, py0);
    const std::ptrdiff_t stride = frame.planes[Plane].stride;
    for (int j = 0; j < h; ++j) {
        for (int i = 0; i < w; ++i) {
            v[j + 1][i + 1] = origin[j * stride + i];
        }
    }
    bool usable[3][3];  // [row: above, inside, below][column: left, inside, right]
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            const int nx = px0 + (c == 0 ? -1 : c == 1 ? 0 : w);
            const int ny = py0 + (r == 0 ? -1 : r == 1 ? 0 : h);
            usable[r][c] = nx >= 0 && ny >= 0 && nx < g.width && ny < g.height &&
                           sao_neighbour_usable(frame, ctu, frame.ctu_at(nx << g.shift_x, ny << g.shift_y));
        }
    }
    if (params.type == sao_edge) {
        const sao_ring& ring = frame.state->ring(ux, uy, Plane);
        for (int i = -1; i <= w; ++i) {
            v[0][i + 1] = ring.above[i + 1];
            v[h + 1][i + 1] = ring.below[i + 1];
        }
        for (int j = 0; j < h; ++j) {
            v[j + 1][0] = ring.left[j];
            v[j + 1][w + 1] = ring.right[j];
        }
    }

    sample_t* out = sample_at<sample_t>(frame.planes[Plane], px0, py0);
    for (int j = 0; j < h; ++j) {
        for (int i = 0; i < w; ++i) {
            if (keep[(j << g.shift_y) >> 3][(i << g.shift_x) >> 3]) {
                continue;
            }
            const int s = v[j + 1][i + 1];
            int offset = 0;
            if (params.type == sao_band) {
                // The mask keeps a stale value above the bit depth inside the 32 bands.
                const int band = (s >> (depth - 5)) & 31;
                const int k = (band - params.position) & 31;
                offset = k < 4 ? params.offsets[k] : 0;
            } else {
                const int cls = params.position & 3;
                int category_sum = 2;
                bool available = true;
                for (int n = 0; n < 2; ++n) {
                    const int ni = i + sao_edge_dx[cls][n];
                    const int nj = j + sao_edge_dy[cls][n];
                    const int r = nj < 0 ? 0 : nj < h ? 1 : 2;
                    const int c = ni < 0 ? 0 : ni < w ? 1 : 2;
                    available = available && usable[r][c];
                    const int a = v[nj + 1][ni + 1];
                    category_sum += (s > a) - (s < a);
                }
                const int category = available ? sao_edge_category[category_sum] : 0;
                offset = category == 0 ? 0 : params.offsets[category - 1];
            }
            out[j * stride + i] = static_cast<sample_t>(std::clamp(s + offset * (1 << shift), 0, max_value));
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
