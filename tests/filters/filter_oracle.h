// The in-loop filters of H.265 written out literally over a model picture: every vertical edge of the picture, then
// every horizontal edge (8.7.2), then SAO from a copy of the deblocked picture (8.7.3). It reads the coding-unit
// data of the model, not the unit flags, so it checks the flags' writer and reader as well as the schedule.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "filter_model.h"

namespace quorvane::filters::test {

// tC' and beta' of H.265 Table 8-12.
inline constexpr int oracle_beta[52] = {0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  6,  7,
                                        8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 20, 22, 24, 26, 28, 30, 32,
                                        34, 36, 38, 40, 42, 44, 46, 48, 50, 52, 54, 56, 58, 60, 62, 64};
// Two entries longer than oracle_beta, because the index gains 2 at strength 2: a QP of 51 can
// reach index 53. Indices below 18 give 0, which leaves every sample unchanged in both segment
// filters.
inline constexpr int oracle_tc[54] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0,  0,  0,  0,  0,  0,  0,  0,
                                      1, 1, 1, 1, 1, 1, 1, 1, 1, 2,  2,  2,  2,  3,  3,  3,  3,  4,
                                      4, 4, 5, 5, 6, 6, 7, 8, 9, 10, 11, 13, 14, 16, 18, 20, 22, 24};

// The decisions and filters of 8.7.2.5.3, 8.7.2.5.6 and 8.7.2.5.7 for one 4-line luma segment. q0 addresses the
// first line's first Q sample; `along` steps to the next line, `across` away from the edge into Q.
template <class T>
void oracle_luma_segment(T* q0, std::ptrdiff_t along, std::ptrdiff_t across, int tc_prime, int beta_prime,
                         bool p_changes, bool q_changes, int depth) {
    // The table values are for 8-bit samples and grow with the depth: beta' 36 becomes 144 at 10
    // bits. The depth must be at least 8, or the shift count is negative.
    const int beta = beta_prime * (1 << (depth - 8));
    const int tc = tc_prime * (1 << (depth - 8));
    const int max_value = (1 << depth) - 1;
    // i counts away from the edge on both sides, so p(k, 0) and q(k, 0) touch it. The filter reads
    // up to i = 3, so four samples must exist on each side of q0.
    auto p = [&](int line, int i) -> T& { return q0[line * along - (i + 1) * across]; };
    auto q = [&](int line, int i) -> T& { return q0[line * along + i * across]; };
    // A second difference measures how far a side is from a straight ramp: 10, 12, 14 gives 0,
    // while 10, 20, 14 gives 16.
    auto dp_of = [&](int k) { return std::abs(p(k, 2) - 2 * p(k, 1) + p(k, 0)); };
    auto dq_of = [&](int k) { return std::abs(q(k, 2) - 2 * q(k, 1) + q(k, 0)); };
    const int dp0 = dp_of(0), dp3 = dp_of(3), dq0 = dq_of(0), dq3 = dq_of(3);
    const int dpq0 = dp0 + dq0, dpq3 = dp3 + dq3;
    const int dp = dp0 + dp3, dq = dq0 + dq3;
    const int d = dpq0 + dpq3;
    // Too much activity counts as picture detail and stays as it is. With beta 0 this returns for
    // any samples, since d is never negative.
    if (d >= beta) {
        return;
    }
    // Strong filtering needs a smooth line, flat sides and a small step at the edge. With beta 64
    // and tc 10 the three limits are 16, 8 and 25. With tc 0 the last limit is 0, so the strong
    // filter is never chosen.
    auto dsam = [&](int k, int dpq) {
        return 2 * dpq < (beta >> 2) && std::abs(p(k, 3) - p(k, 0)) + std::abs(q(k, 0) - q(k, 3)) < (beta >> 3) &&
               std::abs(p(k, 0) - q(k, 0)) < ((5 * tc + 1) >> 1);
    };
    const bool strong = dsam(0, dpq0) && dsam(3, dpq3);
    const bool dep = dp < ((beta + (beta >> 1)) >> 3);
    const bool deq = dq < ((beta + (beta >> 1)) >> 3);
    // Only the normal filter needs this. A strong result is an average of valid samples pulled
    // towards the old sample, so it cannot leave the sample range.
    auto clip1 = [&](int v) { return std::clamp(v, 0, max_value); };
    for (int k = 0; k < 4; ++k) {
        // All eight samples are copied first, so that the writes to P do not feed into the values
        // computed for Q.
        const int p0 = p(k, 0), p1 = p(k, 1), p2 = p(k, 2), p3 = p(k, 3);
        const int q0v = q(k, 0), q1 = q(k, 1), q2 = q(k, 2), q3 = q(k, 3);
        if (strong) {
            if (p_changes) {
                p(k, 0) = static_cast<T>(
                    std::clamp((p2 + 2 * p1 + 2 * p0 + 2 * q0v + q1 + 4) >> 3, p0 - 2 * tc, p0 + 2 * tc));
                p(k, 1) = static_cast<T>(std::clamp((p2 + p1 + p0 + q0v + 2) >> 2, p1 - 2 * tc, p1 + 2 * tc));
                p(k, 2) =
                    static_cast<T>(std::clamp((2 * p3 + 3 * p2 + p1 + p0 + q0v + 4) >> 3, p2 - 2 * tc, p2 + 2 * tc));
            }
            if (q_changes) {
                q(k, 0) = static_cast<T>(
                    std::clamp((p1 + 2 * p0 + 2 * q0v + 2 * q1 + q2 + 4) >> 3, q0v - 2 * tc, q0v + 2 * tc));
                q(k, 1) = static_cast<T>(std::clamp((p0 + q0v + q1 + q2 + 2) >> 2, q1 - 2 * tc, q1 + 2 * tc));
                q(k, 2) =
                    static_cast<T>(std::clamp((p0 + q0v + q1 + 3 * q2 + 2 * q3 + 4) >> 3, q2 - 2 * tc, q2 + 2 * tc));
            }
            continue;
        }
        // With P samples of 100 and Q samples of 108, delta is (72 - 24 + 8) >> 4 = 3.
        int delta = (9 * (q0v - p0) - 3 * (q1 - p1) + 8) >> 4;
        // This test is made per line and on the unclamped delta: a large step is taken for a real
        // edge in the picture. With tc 0 it skips every line.
        if (std::abs(delta) >= tc * 10) {
            continue;
        }
        // With tc 2 the delta of 3 above becomes 2, so p0 goes to 102 and q0 to 106.
        delta = std::clamp(delta, -tc, tc);
        if (p_changes) {
            p(k, 0) = static_cast<T>(clip1(p0 + delta));
            if (dep) {
                // The second sample moves at most half of tc, and uses the clamped delta.
                // Continuing the example, (100 - 100 + 2) >> 1 = 1, so p1 becomes 101.
                const int dp1 = std::clamp((((p2 + p0 + 1) >> 1) - p1 + delta) >> 1, -(tc >> 1), tc >> 1);
                p(k, 1) = static_cast<T>(clip1(p1 + dp1));
            }
        }
        if (q_changes) {
            q(k, 0) = static_cast<T>(clip1(q0v - delta));
            if (deq) {
                // The mirror of P's step, with delta subtracted: (108 - 108 - 2) >> 1 = -1 takes
                // q1 from 108 to 107.
                const int dq1 = std::clamp((((q2 + q0v + 1) >> 1) - q1 - delta) >> 1, -(tc >> 1), tc >> 1);
                q(k, 1) = static_cast<T>(clip1(q1 + dq1));
            }
        }
    }
}

// 8.7.2.5.5 for one 4-line chroma segment.
template <class T>
void oracle_chroma_segment(T* q0, std::ptrdiff_t along, std::ptrdiff_t across, int tc_prime, bool p_changes,
                           bool q_changes, int depth) {
    const int tc = tc_prime * (1 << (depth - 8));
    const int max_value = (1 << depth) - 1;
    for (int k = 0; k < 4; ++k) {
        T* line = q0 + k * along;
        const int p0 = line[-across], p1 = line[-2 * across], q0v = line[0], q1 = line[across];
        // There is no activity decision for chroma; tc alone limits the change. P samples of 100
        // and Q samples of 108 give (32 - 8 + 4) >> 3 = 3 before the clamp. p1 and q1 are read but
        // never changed.
        const int delta = std::clamp((((q0v - p0) * 4) + p1 - q1 + 4) >> 3, -tc, tc);
        if (p_changes) {
            line[-across] = static_cast<T>(std::clamp(p0 + delta, 0, max_value));
        }
        if (q_changes) {
            line[0] = static_cast<T>(std::clamp(q0v - delta, 0, max_value));
        }
    }
}

// Each plane is stored row by row with no padding, so its stride is the plane's width. For a
// monochrome picture the two chroma planes stay empty.
struct oracle_output {
    std::vector<int> planes[3];
};

// QpC of H.265 Table 8-10 for 4:2:0, Min(qPi, 51) otherwise.
inline int oracle_chroma_qp(int qpi, chroma_format format) {
    if (format != chroma_format::yuv420) {
        return std::min(qpi, 51);
    }
    static constexpr int table[] = {29, 30, 31, 32, 33, 33, 34, 34, 35, 35, 36, 36, 37, 37};
    // The table covers 30 to 43, and both ends join up: 29 stays 29, 30 gives 29, 43 gives 37 and
    // 44 gives 38. Negative values pass through, and the caller clamps after adding its offsets.
    return qpi < 30 ? qpi : qpi > 43 ? qpi - 6 : table[qpi - 30];
}

namespace oracle_detail {

// The ranges exclude their far ends, so a sample on a shared border belongs to the block right of
// it or below it. A position in no block falls back to the first one, so the list must not be
// empty. boundary_strength asks only for units that are not intra.
inline const model_pu& pu_at(const model_cu& cu, int x, int y) {
    for (const model_pu& pu : cu.pus) {
        if (x >= pu.x && x < pu.x + pu.w && y >= pu.y && y < pu.y + pu.h) {
            return pu;
        }
    }
    return cu.pus.front();
}

inline const model_tu& tu_at(const model_cu& cu, int x, int y) {
    for (const model_tu& tu : cu.tus) {
        if (x >= tu.x && x < tu.x + tu.size && y >= tu.y && y < tu.y + tu.size) {
            return tu;
        }
    }
    return cu.tus.front();
}

// The motion conditions of bS 1 in 8.7.2.4.
inline bool motion_condition(const model_pu& p, const model_pu& q) {
    // A negative ref_id means that the list is unused. The ids are compared across lists below, so
    // they must identify pictures, not positions in a list.
    const int np = (p.ref_id[0] >= 0) + (p.ref_id[1] >= 0);
    const int nq = (q.ref_id[0] >= 0) + (q.ref_id[1] >= 0);
    if (np != nq) {
        return true;
    }
    // Motion vectors are in quarter samples, so 4 is one whole luma sample. One component that far
    // apart is enough; a difference of 3 is not.
    auto far = [](const model_pu& a, int la, const model_pu& b, int lb) {
        return std::abs(a.mv_x[la] - b.mv_x[lb]) >= 4 || std::abs(a.mv_y[la] - b.mv_y[lb]) >= 4;
    };
    if (np == 1) {
        const int lp = p.ref_id[0] >= 0 ? 0 : 1;
        const int lq = q.ref_id[0] >= 0 ? 0 : 1;
        return p.ref_id[lp] != q.ref_id[lq] || far(p, lp, q, lq);
    }
    // The pictures are compared as a pair without order, since the two blocks may name them in
    // opposite lists.
    const bool same_pictures = (p.ref_id[0] == q.ref_id[0] && p.ref_id[1] == q.ref_id[1]) ||
                               (p.ref_id[0] == q.ref_id[1] && p.ref_id[1] == q.ref_id[0]);
    if (!same_pictures) {
        return true;
    }
    if (p.ref_id[0] != p.ref_id[1]) {
        const int lq0 = q.ref_id[0] == p.ref_id[0] ? 0 : 1;  // Q's vector for P's list-0 picture
        // With two different pictures there is one way to pair the vectors. If P refers to 5 and 7
        // and Q to 7 and 5, lq0 is 1 and P's list 0 is compared with Q's list 1.
        return far(p, 0, q, lq0) || far(p, 1, q, 1 - lq0);
    }
    // Both vectors point into the same picture, so either pairing may match. The edge counts only
    // if the straight and the crossed pairing both fail.
    return (far(p, 0, q, 0) || far(p, 1, q, 1)) && (far(p, 0, q, 1) || far(p, 1, q, 0));
}

// bS of the edge between the units holding luma samples p and q (8.7.2.3 and 8.7.2.4), 0 when there is no edge
// to filter there. `vertical` tells the edge's direction; (qx, qy) is the first sample of Q.
inline int boundary_strength(const model_picture& m, int qx, int qy, bool vertical) {
    const int px = vertical ? qx - 1 : qx;
    const int py = vertical ? qy : qy - 1;
    // The picture's own left and top edges have no P side. Returning here also keeps the lookups
    // below inside the picture.
    if (px < 0 || py < 0) {
        return 0;
    }
    const model_cu& p = m.cu(px, py);
    const model_cu& q = m.cu(qx, qy);
    const int ctu_p = m.ctu_of(px, py), ctu_q = m.ctu_of(qx, qy);
    const model_slice& slice_q = m.slices[m.ctu_slice[ctu_q]];
    if (!slice_q.deblock) {
        return 0;  // the edges of a coding block are filtered by the slice that holds it
    }
    bool transform_edge, prediction_edge;
    // Addresses are compared, so this relies on m.cu returning the same object for all samples of
    // a unit.
    if (&p != &q) {
        // filterEdgeFlag of the coding block's left or top edge.
        if (m.ctu_tile[ctu_p] != m.ctu_tile[ctu_q] && !m.c.across_tiles) {
            return 0;
        }
        // Between two slices only the flag of Q's slice is consulted, not that of P's.
        if (m.ctu_slice[ctu_p] != m.ctu_slice[ctu_q] && !slice_q.across_slices) {
            return 0;
        }
        transform_edge = prediction_edge = true;
    } else {
        const model_tu& tq = tu_at(q, qx, qy);
        // Inside a coding unit, the position is an edge when Q's first sample starts its transform
        // block in the filtered direction.
        transform_edge = vertical ? tq.x == qx : tq.y == qy;
        prediction_edge = false;
        if (!q.intra) {
            const model_pu& uq = pu_at(q, qx, qy);
            prediction_edge = vertical ? uq.x == qx : uq.y == qy;
        }
    }
    if (!transform_edge && !prediction_edge) {
        return 0;
    }
    // This comes after the edge test, so intra samples give 2 only where a block border exists.
    if (p.intra || q.intra) {
        return 2;
    }
    // Coefficients count only across a transform edge. A prediction edge inside one transform
    // block is judged by motion alone, even if that block has coefficients.
    if (transform_edge && (tu_at(p, px, py).cbf_luma || tu_at(q, qx, qy).cbf_luma)) {
        return 1;
    }
    return motion_condition(pu_at(p, px, py), pu_at(q, qx, qy)) ? 1 : 0;
}

// Such a unit's own samples pass unchanged through deblocking and SAO, but its neighbours are
// still filtered using them.
inline bool keeps_samples(const model_cu& cu) {
    return cu.bypass || cu.pcm;
}

}  // namespace oracle_detail

// Works in place, so the planes must hold the unfiltered samples on entry. Horizontal edges read
// what the vertical pass wrote, so the first direction must finish over the whole picture before
// the second starts.
inline void oracle_deblock(const model_picture& m, oracle_output& out) {
    using namespace oracle_detail;
    const int w = m.c.width, h = m.c.height;
    for (int dir = 0; dir < 2; ++dir) {
        const bool vertical = dir == 0;
        // bS on the 8x8 grid, per 4-sample segment, from the picture before this direction's filtering.
        std::vector<int> bs((w / 4) * (h / 4), 0);
        for (int y = 0; y < h; y += 4) {
            for (int x = 0; x < w; x += 4) {
                // Positions off the 8-sample grid keep strength 0, and the filter loop below skips
                // them.
                if ((vertical ? x : y) % 8 == 0) {
                    bs[(y / 4) * (w / 4) + x / 4] = boundary_strength(m, x, y, vertical);
                }
            }
        }
        auto bs_at = [&](int x, int y) { return bs[(y / 4) * (w / 4) + x / 4]; };
        // The coding units on the two sides of the edge segment whose first Q sample is (x, y), the slice of Q,
        // whose offsets apply, and qPL.
        struct edge_sides {
            const model_cu& p;
            const model_cu& q;
            const model_slice& slice;
            int qpl;
        };
        // Call this only where the strength is not 0. On the picture's left or top edge the P
        // position would lie outside, and boundary_strength gives 0 there.
        auto sides_of = [&](int x, int y) {
            const model_cu& p = m.cu(vertical ? x - 1 : x, vertical ? y : y - 1);
            const model_cu& q = m.cu(x, y);
            // The mean QP rounds up: 30 and 33 give 32.
            return edge_sides{p, q, m.slices[m.ctu_slice[m.ctu_of(x, y)]], (p.qp + q.qp + 1) >> 1};
        };
        const std::ptrdiff_t stride = w;
        // The order of segments within a direction does not matter. Edges are 8 samples apart, and
        // each reads at most four samples and changes at most three on either side, so no segment
        // reads what another one changes.
        for (int y = 0; y < h; y += 4) {
            for (int x = 0; x < w; x += 4) {
                const int strength = bs_at(x, y);
                if (strength == 0) {
                    continue;
                }
                const auto [p, q, slice, qpl] = sides_of(x, y);
                const int beta = oracle_beta[std::clamp(qpl + slice.beta_off, 0, 51)];
                // Strength 2 raises the index by 2. With a mean QP of 36 and no offset, strength 1
                // takes entry 36, which is 4, and strength 2 takes entry 38, which is 5.
                const int tc = oracle_tc[std::clamp(qpl + 2 * (strength - 1) + slice.tc_off, 0, 53)];
                int* q0 = &out.planes[0][y * stride + x];
                oracle_luma_segment(q0, vertical ? stride : 1, vertical ? 1 : stride, tc, beta, !keeps_samples(p),
                                    !keeps_samples(q), m.c.luma_depth);
            }
        }
        if (m.planes() == 1) {
            continue;
        }
        const int cw = m.plane_width[1], ch = m.plane_height[1];
        for (int cy = 0; cy < ch; cy += 4) {
            for (int cx = 0; cx < cw; cx += 4) {
                // The grid is 8 chroma samples, so in 4:2:0 only every second luma grid edge is
                // filtered in chroma.
                if ((vertical ? cx : cy) % 8 != 0) {
                    continue;
                }
                const int x = cx << m.shift_x, y = cy << m.shift_y;
                // Chroma is filtered only beside intra units. In 4:2:0 the four chroma samples
                // span 8 luma samples, but one lookup is enough: coding units are at least 8x8, so
                // both halves have the same units on each side.
                if (bs_at(x, y) != 2) {
                    continue;
                }
                const auto [p, q, slice, qpl] = sides_of(x, y);
                for (int c = 1; c < 3; ++c) {
                    const int qpc = oracle_chroma_qp(qpl + (c == 1 ? m.cb_qp_off : m.cr_qp_off), m.c.format);
                    // The fixed 2 is the luma term 2 * (strength - 1) with strength 2, the only
                    // one that gets here.
                    const int tc = oracle_tc[std::clamp(qpc + 2 + slice.tc_off, 0, 53)];
                    int* q0 = &out.planes[c][cy * cw + cx];
                    oracle_chroma_segment(q0, vertical ? cw : 1, vertical ? 1 : cw, tc, !keeps_samples(p),
                                          !keeps_samples(q), m.c.chroma_depth);
                }
            }
        }
    }
}

inline void oracle_sao(const model_picture& m, oracle_output& out) {
    // Indexed by edge class, then by neighbour: left and right, above and below, upper left and
    // lower right, upper right and lower left.
    static constexpr int hpos[4][2] = {{-1, 1}, {0, 0}, {-1, 1}, {1, -1}};
    static constexpr int vpos[4][2] = {{0, 0}, {-1, 1}, {-1, 1}, {-1, 1}};
    for (int plane = 0; plane < m.planes(); ++plane) {
        // The copy is needed because each sample must be compared with deblocked neighbours, not
        // with ones that already have their offset.
        const std::vector<int> rec = out.planes[plane];  // the deblocked picture
        const int sx = plane == 0 ? 0 : m.shift_x, sy = plane == 0 ? 0 : m.shift_y;
        const int w = m.plane_width[plane], h = m.plane_height[plane];
        const int depth = m.depth(plane);
        const int shift = plane == 0 ? m.sao_shift_luma : m.sao_shift_chroma;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const int lx = x << sx, ly = y << sy;
                const int ctu = m.ctu_of(lx, ly);
                const model_sao& p = m.sao[ctu];
                const int type = p.type[plane];
                if (type == 0 || oracle_detail::keeps_samples(m.cu(lx, ly))) {
                    continue;
                }
                const int s = rec[y * w + x];
                int offset = 0;
                if (type == 1) {
                    // The range is cut into 32 equal bands: at 8 bits, sample 100 lies in band 12.
                    const int band = s >> (depth - 5);
                    // The four bands with offsets wrap past the last one. With position 30, band 1
                    // gives (1 - 30) & 31 = 3 and takes the fourth offset.
                    const int k = (band - p.position[plane]) & 31;
                    offset = k < 4 ? p.offsets[plane][k] : 0;
                } else {
                    const int cls = p.position[plane];
                    int edge_idx = 2;
                    bool zero = false;
                    for (int k = 0; k < 2; ++k) {
                        const int nx = x + hpos[cls][k], ny = y + vpos[cls][k];
                        // The loop must stop here, because the neighbour has no sample or CTU to
                        // look up.
                        if (nx < 0 || ny < 0 || nx >= w || ny >= h) {
                            zero = true;
                            break;
                        }
                        const int nctu = m.ctu_of(nx << sx, ny << sy);
                        const int slice = m.ctu_slice[ctu], nslice = m.ctu_slice[nctu];
                        // Whichever of the two slices comes later decides, so this test uses the
                        // current slice's flag and the next one the neighbour's.
                        if (nslice < slice && !m.slices[slice].across_slices) {
                            zero = true;
                        }
                        if (slice < nslice && !m.slices[nslice].across_slices) {
                            zero = true;
                        }
                        if (!m.c.across_tiles && m.ctu_tile[nctu] != m.ctu_tile[ctu]) {
                            zero = true;
                        }
                        const int a = rec[ny * w + nx];
                        // The sum starts at 2 and ends at 0 for a sample below both neighbours and
                        // at 4 for one above both.
                        edge_idx += (s > a) - (s < a);
                    }
                    if (zero) {
                        // The output already holds the deblocked sample, so skipping leaves it
                        // right.
                        continue;
                    }
                    // Sums 0, 1 and 2 become 1, 2 and 0, while 3 and 4 stay. Category 0 takes no
                    // offset, and the others index the four offsets from 0.
                    if (edge_idx <= 2) {
                        edge_idx = edge_idx == 2 ? 0 : edge_idx + 1;
                    }
                    offset = edge_idx == 0 ? 0 : p.offsets[plane][edge_idx - 1];
                }
                // The offset can be negative, so it is scaled by multiplication. The clamp keeps
                // the result within the plane's depth.
                out.planes[plane][y * w + x] = std::clamp(s + offset * (1 << shift), 0, (1 << depth) - 1);
            }
        }
    }
}

// Filters a copy and leaves the model untouched, so its samples can still serve as the unfiltered
// reference. Deblocking always runs, as boundary_strength turns it off slice by slice, and SAO
// must follow because it starts from the deblocked planes.
inline oracle_output oracle_filter(const model_picture& m) {
    oracle_output out;
    for (int plane = 0; plane < m.planes(); ++plane) {
        out.planes[plane] = m.samples[plane];
    }
    oracle_deblock(m, out);
    if (m.c.sao) {
        oracle_sao(m, out);
    }
    return out;
}

}  // namespace quorvane::filters::test
