// Motion compensation of one prediction block (H.265 8.5.3.3): fractional interpolation from the reference
// pictures, bi-prediction and explicit weighting, through the inter kernel tables.
//
// Reference samples outside the picture are the nearest edge samples (8.5.3.3.3.1). A block that reads
// beyond the picture is first copied, with its edges extended, into a buffer of this decoder, so the reference
// picture itself is never written and other tasks may read it at the same time.
#include <algorithm>

#include "dsp/inter/inter_table.h"
#include "syntax/slice_decoder.h"

namespace dec_hevc_core {
namespace {

namespace dsp = quorvane::dsp;

constexpr int edge_stride = 80;  // 64 samples and the 7 that an 8-tap filter adds

template <class Sample>
struct inter_scratch {
    alignas(16) Sample source[2][edge_stride * edge_stride];
    alignas(16) Sample output[64 * edge_stride];
    dsp::inter_tmp_block tmp[2];
};

int width_class(const int* widths, int count, int width) {
    for (int i = 0; i < count; ++i) {
        if (widths[i] == width) {
            return i;
        }
    }
    return 0;
}

dsp::wp_param_s weight_record(const prediction_weight& w, int depth) {
    dsp::wp_param_s record{};
    record.offset = w.offset;
    record.log2_wd = static_cast<int16_t>(w.log2_denom + 14 - depth);
    record.round = static_cast<int16_t>(record.log2_wd >= 1 ? 1 << (record.log2_wd - 1) : 0);
    record.weight = w.weight;
    record.weight_flag = 1;
    record.log2_denom = w.log2_denom;
    return record;
}

}  // namespace

void slice_decoder::predict_inter(const prediction_block& pb, const pu_motion& decoded) {
    pu_motion motion = decoded;
    const int speed = params_->speed_level;
    if (speed == 1 || speed == 2) {
        for (motion_vector& mv : motion.mv) {
            if (speed == 2 || (mv.x & 3) != 0) {
                mv.y = static_cast<int16_t>(mv.y & ~3);
            }
            if (speed == 2) {
                mv.x = static_cast<int16_t>(mv.x & ~3);
            }
        }
    }
    const int planes = params_->chroma_format_idc == 0 ? 1 : 3;
    for (int c = 0; c < planes; ++c) {
        if (bit_depth(c) > 8) {
            predict_inter_plane<uint16_t>(c, pb, motion);
        } else {
            predict_inter_plane<uint8_t>(c, pb, motion);
        }
    }
}

template <class Sample>
void slice_decoder::predict_inter_plane(int c, const prediction_block& pb, const pu_motion& motion) {
    static_assert(sizeof(inter_scratch<Sample>) <= inter_scratch_bytes);
    auto& scratch = *reinterpret_cast<inter_scratch<Sample>*>(inter_scratch_.data());
    const slice_params& p = *params_;
    const int sw = c ? p.sub_width_shift() : 0;
    const int sh = c ? p.sub_height_shift() : 0;
    const int x0 = pb.x >> sw;
    const int y0 = pb.y >> sh;
    const int width = pb.width >> sw;
    const int height = pb.height >> sh;
    const int plane_w = p.width >> sw;
    const int plane_h = p.height >> sh;
    const int depth = bit_depth(c);
    const ptrdiff_t stride = target_.stride[c];
    Sample* dst = reinterpret_cast<Sample*>(sample_at(c, x0, y0));
    const auto& kernels = dsp::inter_tables.row<Sample>(depth);
    const bool luma = c == 0;
    const int taps_before = luma ? 3 : 1;
    const int taps = luma ? 8 : 4;
    const int klass = luma ? width_class(dsp::inter_luma_widths, dsp::inter_luma_class_count, width)
                           : width_class(dsp::inter_chroma_widths, dsp::inter_chroma_class_count, width);
    const int bi_class = width_class(dsp::inter_chroma_widths, dsp::inter_chroma_class_count, width);

    struct source_block {
        const Sample* src = nullptr;
        ptrdiff_t stride = 0;
        const int16_t* coef_x = nullptr;
        const int16_t* coef_y = nullptr;
        int kind = 0;
    };
    source_block sources[2];
    int used = 0;
    int lists[2];
    for (int list = 0; list < 2; ++list) {
        if (!motion.uses(list)) {
            continue;
        }
        const reference_entry& ref = p.ref_list[list][motion.ref_idx[list] & 15];
        if (!ref.picture) {
            // A missing reference: mid-grey rather than whatever the buffer held, and the picture is damaged.
            const auto grey = static_cast<Sample>(1 << (depth - 1));
            for (int y = 0; y < height; ++y) {
                std::fill(dst + y * stride, dst + y * stride + width, grey);
            }
            if (target_.mark_damaged) {
                target_.mark_damaged(target_.damage_context, ctu_->position.address);
            }
            return;
        }
        const motion_vector mv = motion.mv[list];
        const int frac_bits_x = luma ? 2 : 2 + sw;
        const int frac_bits_y = luma ? 2 : 2 + sh;
        const int x_int = x0 + (mv.x >> frac_bits_x);
        const int y_int = y0 + (mv.y >> frac_bits_y);
        // Fractions in quarters (luma) or eighths (chroma).
        const int frac_x = luma ? mv.x & 3 : (mv.x & ((1 << frac_bits_x) - 1)) << (1 - sw);
        const int frac_y = luma ? mv.y & 3 : (mv.y & ((1 << frac_bits_y) - 1)) << (1 - sh);
        source_block& s = sources[used];
        s.coef_x = luma ? dsp::inter_luma_taps[frac_x] : dsp::inter_chroma_taps[frac_x];
        s.coef_y = luma ? dsp::inter_luma_taps[frac_y] : dsp::inter_chroma_taps[frac_y];
        s.kind = dsp::inter_kind_of(frac_x, frac_y);
        if (ref.picture->await_area && c == 0) {
            const int reach = 8;  // the filter taps and the deblocking of the rows that they read
            const bool damaged = ref.picture->await_area(ref.picture->await_context, x_int - reach, y_int - reach,
                                                         x_int + width + reach, y_int + height + reach);
            if (damaged && target_.mark_damaged) {
                target_.mark_damaged(target_.damage_context, ctu_->position.address);
            }
        }
        const auto* ref_plane = reinterpret_cast<const Sample*>(ref.picture->planes[c]);
        const ptrdiff_t ref_stride = ref.picture->stride[c];
        const int left = x_int - taps_before;
        const int top = y_int - taps_before;
        const int span_w = width + taps - 1;
        const int span_h = height + taps - 1;
        if (left >= 0 && top >= 0 && left + span_w <= plane_w && top + span_h <= plane_h) {
            s.src = ref_plane + y_int * ref_stride + x_int;
            s.stride = ref_stride;
        } else {
            Sample* copy = scratch.source[used];
            for (int y = 0; y < span_h; ++y) {
                const int ry = std::clamp(top + y, 0, plane_h - 1);
                const Sample* row = ref_plane + ry * ref_stride;
                for (int x = 0; x < span_w; ++x) {
                    copy[y * edge_stride + x] = row[std::clamp(left + x, 0, plane_w - 1)];
                }
            }
            s.src = copy + taps_before * edge_stride + taps_before;
            s.stride = edge_stride;
        }
        lists[used] = list;
        ++used;
    }

    const bool weighted =
        (p.type == slice_kind::p && p.weighted_pred) || (p.type == slice_kind::b && p.weighted_bipred);
    const auto h8 = static_cast<uint8_t>(height);
    if (used == 1) {
        const source_block& s = sources[0];
        // The picture kernels write with the source's stride; a block read from the edge copy goes through a
        // buffer of the same stride.
        const bool direct = s.stride == stride;
        Sample* out = direct ? dst : scratch.output;
        const auto out_stride = static_cast<uint16_t>(direct ? stride : edge_stride);
        if (weighted) {
            const int ref_idx = motion.ref_idx[lists[0]] & 15;
            const dsp::wp_param_s wp = weight_record(p.weights[lists[0]][ref_idx][c], depth);
            auto kernel = luma ? kernels.luma_wpred[klass][s.kind] : kernels.chroma_wpred[klass][s.kind];
            kernel(out, s.src, h8, out_stride, s.coef_x, s.coef_y, &wp);
        } else {
            auto kernel = luma ? kernels.luma_pic[klass][s.kind] : kernels.chroma_pic[klass][s.kind];
            kernel(out, s.src, h8, out_stride, s.coef_x, s.coef_y);
        }
        if (!direct) {
            for (int y = 0; y < height; ++y) {
                std::copy(out + y * edge_stride, out + y * edge_stride + width, dst + y * stride);
            }
        }
        return;
    }
    for (int i = 0; i < 2; ++i) {
        const source_block& s = sources[i];
        auto kernel = luma ? kernels.luma_tmp[klass][s.kind] : kernels.chroma_tmp[klass][s.kind];
        kernel(scratch.tmp[i].values, s.src, h8, static_cast<uint16_t>(s.stride), s.coef_x, s.coef_y);
    }
    if (weighted) {
        const dsp::wp_param_s wp0 = weight_record(p.weights[0][motion.ref_idx[0] & 15][c], depth);
        const dsp::wp_param_s wp1 = weight_record(p.weights[1][motion.ref_idx[1] & 15][c], depth);
        kernels.bi_wpred[bi_class](dst, scratch.tmp[0].values, scratch.tmp[1].values, h8, static_cast<uint16_t>(stride),
                                   &wp0, &wp1);
    } else {
        kernels.bi_avg[bi_class](dst, scratch.tmp[0].values, scratch.tmp[1].values, h8, static_cast<uint16_t>(stride));
    }
}

}  // namespace dec_hevc_core
