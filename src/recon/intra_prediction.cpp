// Intra prediction of one transform block (H.265 8.4.4.2): gathering the neighbouring samples with their
// availability and substitution, the smoothing decision, the projection of negative angles, and the kernel.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "dsp/intra/intra_angular.h"
#include "dsp/intra/intra_table.h"
#include "recon/intra_damage.h"
#include "recon/neighbour_limits.h"
#include "syntax/entropy.h"
#include "syntax/zorder.h"

namespace dec_hevc_core {
namespace {

namespace dsp = quorvane::dsp;

// filterFlag of H.265 8.4.4.2.3 by block size (8, 16, 32) and mode: planar and the angular modes whose distance
// to horizontal and vertical exceeds intraHorVerDistThres (7, 1, 0); never DC.
constexpr auto smoothing_selected = [] {
    constexpr int thresholds[3] = {7, 1, 0};
    std::array<std::array<bool, dsp::intra_mode_count>, 3> selected{};
    for (int size = 0; size < 3; ++size) {
        for (int mode = 0; mode < dsp::intra_mode_count; ++mode) {
            const int to_vertical =
                mode > dsp::intra_mode_angular26 ? mode - dsp::intra_mode_angular26 : dsp::intra_mode_angular26 - mode;
            const int to_horizontal =
                mode > dsp::intra_mode_angular10 ? mode - dsp::intra_mode_angular10 : dsp::intra_mode_angular10 - mode;
            const int distance = std::min(to_vertical, to_horizontal);
            selected[size][mode] = mode != dsp::intra_mode_dc && distance > thresholds[size];
        }
    }
    return selected;
}();

// The neighbours of a block that are decoded before it (H.265 6.4.1), by segment: the corner, the row above, the
// row above and to the right, the column to the left and the column below it to the left. (x, y) is the top-left
// of the block's luma area in its CTB, `width` by `height` luma samples: square, or for a 4:2:2 chroma block the
// upper or lower half of a square. Outside the CTB the neighbouring CTU decides; inside it the row above and the
// column to the left always precede the block, and the two beyond it are read off intra_avail_table.
struct intra_segments {
    bool corner;
    bool top;
    bool top_right;
    bool left;
    bool below_left;
};

intra_segments intra_segments_of(const CodingTreeUnit& ctu, int x, int y, int width, int height, int ctb_size) {
    const bool left = ctu.availability[neighbour_left] != 0;
    const bool up = ctu.availability[neighbour_up] != 0;
    const bool at_top = y == 0;
    const bool at_left = x == 0;
    const bool at_right = x + width == ctb_size;
    // The block's place among the 8x8 blocks of its size that make up its ancestor three levels up.
    auto group_index = [&](int side) {
        return (zorder_index(x, y) >> (2 * std::countr_zero(unsigned(side)) - 4)) & 63;
    };
    intra_segments s;
    s.left = at_left ? left : true;
    s.top = at_top ? up : true;
    s.corner = at_top ? (at_left ? ctu.availability[neighbour_up_left] != 0 : up) : (at_left ? left : true);
    if (at_top) {
        s.top_right = at_right ? ctu.availability[neighbour_up_right] != 0 : up;
    } else {
        // The lower block of a 4:2:2 pair has the upper half of its square to the right above it: never decoded.
        s.top_right = !at_right && (y & (width - 1)) == 0 && intra_avail_table[size_t(group_index(width))] != 0;
    }
    // Below and to the left of a block, mirrored: the square of the block's height that starts the block.
    s.below_left =
        y + height != ctb_size && (at_left ? left : intra_avail_table[size_t(63 - group_index(height))] == 0);
    return s;
}

}  // namespace

template <class Sample>
void Entropy::predict_intra_block(int c, plane_shape shape, int x, int y, int log2_size, int mode) {
    const slice_params& p = *params_;
    const int size = 1 << log2_size;
    const int sw = shape.x;
    const int sh = shape.y;
    const int depth = bit_depth(c);
    const ptrdiff_t stride = target_.stride[c];
    Sample* dst = sample_at<Sample>(c, x, y);
    const int x_luma = x << sw;
    const int y_luma = y << sh;

    // Availability is decided per 4x4 luma unit, which is 4 >> shift samples of this plane.
    const int unit_w_log2 = 2 - sw;
    const int unit_h_log2 = 2 - sh;
    const int unit_w = 1 << unit_w_log2;
    const int unit_h = 1 << unit_h_log2;
    dsp::intra_ref_array<Sample> buffer;
    Sample* top = buffer.samples + buffer.top;
    Sample* left = buffer.samples + buffer.left;
    // Raw samples by unit: the corner left[-1], the units of the left column left[0 .. 2N - 1] from the top, and
    // those of the top row top[0 .. 2N - 1]. A unit is 1, 2 or 4 samples of the plane each way.
    auto fill_unit = [](Sample value, int count, Sample* to) {
        for (int k = 0; k < 4; ++k) {
            if (k < count) {
                to[k] = value;
            }
        }
    };
    // At most 2 * 32 / 2 units a side; bit u of a mask tells whether unit u is available.
    const int left_units = 2 * size >> unit_h_log2;
    const int top_units = 2 * size >> unit_w_log2;
    std::uint64_t left_ok = 0;
    std::uint64_t top_ok = 0;
    auto unit_ok = [](std::uint64_t mask, int u) { return ((mask >> u) & 1) != 0; };
    const Sample* above_row = dst - stride;
    // Which neighbours precede the block, and how far the top-right and below-left ones reach inside the picture.
    const int ctb_mask = (1 << p.ctb_log2) - 1;
    const intra_segments segments =
        intra_segments_of(*ctu_, x_luma & ctb_mask, y_luma & ctb_mask, size << sw, size << sh, 1 << p.ctb_log2);
    const int top_right_samples = segments.top_right ? std::min((p.width >> sw) - x - size, size) : 0;
    const int below_left_samples = segments.below_left ? std::min((p.height >> sh) - y - size, size) : 0;
    // Under constrained intra prediction only samples of intra coding units count, tested per 4x4 luma unit.
    const bool constrained = p.constrained_intra_pred;
    auto intra_at = [&](int xn, int yn) { return (unit_word_at(xn << sw, yn << sh) >> 16 & unit_intra) != 0; };
    const bool corner_ok = segments.corner && (!constrained || intra_at(x - 1, y - 1));
    int available = corner_ok ? 1 : 0;
    if (corner_ok) {
        left[-1] = above_row[-1];
    }
    // The units beside the block, then those beyond it up to the picture's edge: each run is copied whole, or
    // unit by unit under constrained intra prediction.
    auto gather = [&](std::uint64_t& ok, int unit_log2, bool beside_ok, int beyond, auto&& unit_at, auto&& copy) {
        const int beside = size >> unit_log2;
        const int runs[2][2] = {{0, beside_ok ? beside : 0}, {beside, beside + (beyond >> unit_log2)}};
        for (const auto& [first, end] : runs) {
            if (!constrained) {
                if (end > first) {
                    ok |= ((std::uint64_t{1} << (end - first)) - 1) << first;
                    copy(first << unit_log2, (end - first) << unit_log2);
                    available += end - first;
                }
                continue;
            }
            for (int u = first; u < end; ++u) {
                const auto [xn, yn] = unit_at(u);
                if (intra_at(xn, yn)) {
                    ok |= std::uint64_t{1} << u;
                    copy(u << unit_log2, 1 << unit_log2);
                    ++available;
                }
            }
        }
    };
    gather(
        left_ok, unit_h_log2, segments.left, below_left_samples,
        [&](int u) {
            return std::pair{x - 1, y + u * unit_h};
        },
        [&](int first, int count) {
            const Sample* from = dst + first * stride - 1;
            for (int i = 0; i < count; ++i) {
                left[first + i] = from[i * stride];
            }
        });
    gather(
        top_ok, unit_w_log2, segments.top, top_right_samples,
        [&](int u) {
            return std::pair{x + u * unit_w, y - 1};
        },
        [&](int first, int count) { std::copy_n(above_row + first, count, top + first); });

    // In a picture that already carries damage, a luma block predicted from damaged samples is damaged too. Only
    // the neighbours in use are tested: the others may belong to CTUs that are still decoding or being concealed.
    if (c == 0 && available != 0 && target_.damaged()) {
        reference_damage damage;
        auto test = [&](neighbour_segment& segment, int xn, int yn) {
            segment.available = true;
            segment.damaged = segment.damaged || area_damaged(target_, xn, yn, xn + 1, yn + 1);
        };
        if (corner_ok) {
            test(damage.corner, x - 1, y - 1);
        }
        for (int u = 0; u < left_units; ++u) {
            if (unit_ok(left_ok, u)) {
                test(u < left_units / 2 ? damage.left : damage.below_left, x - 1, y + u * unit_h);
            }
        }
        for (int u = 0; u < top_units; ++u) {
            if (unit_ok(top_ok, u)) {
                test(u < top_units / 2 ? damage.top : damage.top_right, x + u * unit_w, y - 1);
            }
        }
        if (damage.read_by(mode)) {
            mark_block_damaged(x_luma, y_luma, size, size);
        }
    }

    // Substitution (8.4.4.2.2): from the bottom of the left column upwards, then along the top row.
    if (available == 0) {
        const auto grey = static_cast<Sample>(1 << (depth - 1));
        for (int i = -1; i < 2 * size; ++i) {
            left[i] = grey;
            top[i] = grey;
        }
    } else if (available < 1 + left_units + top_units) {
        // Samples in search order: left[2N - 1] .. left[-1], then top[0] .. top[2N - 1]. A missing unit takes
        // the sample before it in that order, one at the start the first available sample.
        Sample last;
        if (left_ok != 0) {
            const int u = std::bit_width(left_ok) - 1;
            last = left[u * unit_h + unit_h - 1];
        } else if (corner_ok) {
            last = left[-1];
        } else {
            last = top[std::countr_zero(top_ok) * unit_w];
        }
        for (int u = left_units - 1; u >= 0; --u) {
            if (unit_ok(left_ok, u)) {
                last = left[u * unit_h];
            } else {
                fill_unit(last, unit_h, left + u * unit_h);
            }
        }
        if (corner_ok) {
            last = left[-1];
        } else {
            left[-1] = last;
        }
        for (int u = 0; u < top_units; ++u) {
            if (unit_ok(top_ok, u)) {
                last = top[u * unit_w + unit_w - 1];
            } else {
                fill_unit(last, unit_w, top + u * unit_w);
            }
        }
    }
    top[-1] = left[-1];

    // Smoothing of the references (8.4.4.2.3), for luma and 4:4:4 chroma.
    const Sample* ref_top = top;
    const Sample* ref_left = left;
    const auto& kernels = dsp::intra_table.row<Sample>(depth);
    const int k = log2_size - 2;
    if (shape.full() && !p.intra_smoothing_disabled && size != 4) {
        if (smoothing_selected[log2_size - 3][mode]) {
            Sample* smoothed_top = buffer.samples + buffer.smoothed_top;
            Sample* smoothed_left = buffer.samples + buffer.smoothed_left;
            const int threshold = 1 << (depth - 5);
            const bool strong = c == 0 && size == 32 && p.strong_intra_smoothing &&
                                std::abs(top[-1] + top[63] - 2 * top[31]) < threshold &&
                                std::abs(left[-1] + left[63] - 2 * left[31]) < threshold;
            if (strong) {
                kernels.strong_smooth(smoothed_top, smoothed_left, top, left);
            } else {
                kernels.smooth[log2_size - 3](smoothed_top, smoothed_left, top, left);
            }
            ref_top = smoothed_top;
            ref_left = smoothed_left;
        }
    }

    const auto out_stride = static_cast<uint16_t>(stride);
    // The boundary filters of DC, horizontal and vertical prediction are luma-only and stop at 32x32; the
    // latter two also stop in lossless blocks with implicit RDPCM.
    const bool edge_filters = c == 0 && size < 32;
    const bool angular_edges = edge_filters && !(p.residual.implicit_rdpcm && cu_.transquant_bypass);
    if (mode == dsp::intra_mode_planar) {
        kernels.planar[k](dst, ref_top, ref_left, out_stride);
    } else if (mode == dsp::intra_mode_dc) {
        kernels.dc[k][edge_filters ? dsp::intra_dc_edge_filter : dsp::intra_dc_plain](dst, ref_top, ref_left,
                                                                                      out_stride);
    } else if (mode == dsp::intra_mode_angular10 || mode == dsp::intra_mode_angular26) {
        const bool horizontal = mode == dsp::intra_mode_angular10;
        const int direction = horizontal ? dsp::intra_horizontal : dsp::intra_vertical;
        if (angular_edges) {
            kernels.boundary_smoothed[k][direction](dst, ref_top, ref_left, out_stride);
        } else {
            kernels.pure[k][direction](dst, horizontal ? ref_left : ref_top, out_stride);
        }
    } else if (mode == dsp::intra_mode_angular2) {
        kernels.diagonal[k][dsp::intra_diagonal_mode2](dst, ref_left, out_stride);
    } else if (mode == dsp::intra_mode_angular34) {
        kernels.diagonal[k][dsp::intra_diagonal_mode34](dst, ref_top, out_stride);
    } else {
        const bool vertical = mode >= dsp::intra_mode_angular18;
        const Sample* main = vertical ? ref_top : ref_left;
        const Sample* side = vertical ? ref_left : ref_top;
        if (dsp::intra_pred_angle_table[mode] < 0) {
            Sample* projected = buffer.samples + buffer.projected + size;
            dsp::intra_project_main_reference<Sample>(projected, main, side, size, mode);
            main = projected;
        }
        if (mode == dsp::intra_mode_angular18) {
            kernels.diagonal[k][dsp::intra_diagonal_mode18](dst, main, out_stride);
        } else {
            kernels.angular[k][vertical ? dsp::intra_vertical : dsp::intra_horizontal](
                dst, main, static_cast<int8_t>(mode), out_stride);
        }
    }
}

// The instances of the two sample widths.
template void Entropy::predict_intra_block<uint8_t>(int, plane_shape, int, int, int, int);
template void Entropy::predict_intra_block<uint16_t>(int, plane_shape, int, int, int, int);

}  // namespace dec_hevc_core
