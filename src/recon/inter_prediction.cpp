// Motion compensation of one prediction block (H.265 8.5.3.3): fractional interpolation from the reference
// pictures, bi-prediction and explicit weighting, through the inter kernel tables.
//
// Reference samples outside the picture are the nearest edge samples (8.5.3.3.3.1). The kernels read them from
// the reference's border, which is extended beside the block just before (recon/reference_padding.h). A block
// wholly outside the picture is first moved to the picture's edge: all it reads there is edge samples anyway,
// and so every read stays within the border.
#include <algorithm>
#include <type_traits>

#include "dsp/inter/deep_prediction.h"
#include "dsp/inter/inter_table.h"
#include "recon/prediction_vector.h"
#include "recon/reference_padding.h"
#include "syntax/entropy.h"

namespace dec_hevc_core {
namespace {

namespace dsp = quorvane::dsp;

struct inter_scratch {
    dsp::inter_tmp_block tmp[2];
};

// One plane's subsampling and the reach of its filter: `before` samples ahead of a block and `before + 1`
// after it.
struct plane_layout {
    bool luma = true;
    int shift_x = 0;
    int shift_y = 0;
    int before = 3;
    int width = 0;  // of the plane, in samples
    int height = 0;
};

template <uint32_t ChromaFormat>
plane_layout layout_of(const slice_params& p, int c) {
    if (c == 0) {
        return {true, 0, 0, 3, p.width, p.height};
    }
    constexpr int sw = ChromaFormat == 1 || ChromaFormat == 2 ? 1 : 0;
    constexpr int sh = ChromaFormat == 1 ? 1 : 0;
    return {false, sw, sh, 1, p.width >> sw, p.height >> sh};
}

// A position so far outside the picture that every sample read is an edge sample is moved to the nearest such
// position, which reads the same values: at most the block's size plus the filter's reach into the border.
// Fractions are in quarters (luma) or eighths (chroma): a 4:4:4 or 4:2:2 chroma vector in quarter samples
// doubles its fraction along a full-resolution axis.
[[gnu::always_inline]] inline plane_source source_of(const plane_layout& l, const prediction_block& pb,
                                                     motion_vector mv) {
    const int frac_bits_x = 2 + l.shift_x;
    const int frac_bits_y = 2 + l.shift_y;
    const int width = pb.width >> l.shift_x;
    const int height = pb.height >> l.shift_y;
    plane_source s;
    s.x = std::clamp((pb.x >> l.shift_x) + (mv.x >> frac_bits_x), -(width + l.before + 1), l.width + l.before);
    s.y = std::clamp((pb.y >> l.shift_y) + (mv.y >> frac_bits_y), -(height + l.before + 1), l.height + l.before);
    if (l.luma) {
        s.frac_x = mv.x & 3;
        s.frac_y = mv.y & 3;
    } else {
        s.frac_x = (mv.x & ((1 << frac_bits_x) - 1)) << (1 - l.shift_x);
        s.frac_y = (mv.y & ((1 << frac_bits_y) - 1)) << (1 - l.shift_y);
    }
    return s;
}

// The slot of each block width in a kernel table's width list.
template <int Count>
constexpr std::array<uint8_t, 65> classes_by_width(const int (&widths)[Count]) {
    std::array<uint8_t, 65> classes{};
    for (int i = 0; i < Count; ++i) {
        classes[widths[i]] = static_cast<uint8_t>(i);
    }
    return classes;
}

constexpr std::array<uint8_t, 65> luma_class_of = classes_by_width(dsp::inter_luma_widths);
constexpr std::array<uint8_t, 65> chroma_class_of = classes_by_width(dsp::inter_chroma_widths);

// Explicit weighting is on for P slices by weighted_pred_flag and for B slices by weighted_bipred_flag.
bool weighted_prediction(const slice_params& p) {
    return (p.type == slice_kind::p && p.weighted_pred) || (p.type == slice_kind::b && p.weighted_bipred);
}

bool same_picture(const reference_entry& a, const reference_entry& b) {
    return a.picture != nullptr && b.picture != nullptr && a.picture->id == b.picture->id;
}

}  // namespace

motion_vector vector_for_prediction(motion_vector mv, int x, int y, const slice_params& p) {
    const int ctb = 1 << p.ctb_log2;
    int mv_x = std::clamp(int{mv.x}, -4 * (ctb + 7 + x), 4 * (p.width - x) + 28);
    int mv_y = std::clamp(int{mv.y}, -4 * (ctb + 7 + y), 4 * (p.height - y) + 28);
    if (p.speed_level == 2 || (p.speed_level == 1 && (mv_x & 3) != 0)) {
        mv_y &= ~3;
    }
    if (p.speed_level == 2) {
        mv_x &= ~3;
    }
    return {static_cast<int16_t>(mv_x), static_cast<int16_t>(mv_y)};
}

template <uint32_t ChromaFormat>
void Entropy::prepare_inter(const prediction_block& pb, const pu_motion& decoded, pu_motion& motion,
                            plane_sources& sources) {
    const slice_params& p = *params_;
    motion = decoded;
    // At speed level 0 the clamp alone would change no sample, and the source position is clamped anyway.
    if (p.speed_level != 0) {
        for (motion_vector& mv : motion.mv) {
            mv = vector_for_prediction(mv, pb.x, pb.y, p);
        }
    }
    // Both lists predicting from one picture with one vector give the same prediction twice, which the average
    // gives back: predict once, from list 0. Weighting may tell the two apart, so it keeps both. Each list holds
    // views of its own, so the picture is recognised by its id.
    if (motion.uses(0) && motion.uses(1) && motion.mv[0] == motion.mv[1] && !weighted_prediction(p) &&
        same_picture(p.ref_list[0][motion.ref_idx[0] & 15], p.ref_list[1][motion.ref_idx[1] & 15])) {
        motion.ref_idx[1] = -1;
    }
    constexpr bool chroma = ChromaFormat != 0;
    const plane_layout layouts[2] = {layout_of<ChromaFormat>(p, 0), layout_of<ChromaFormat>(p, 1)};
    for (int list = 0; list < 2; ++list) {
        if (!motion.uses(list)) {
            continue;
        }
        const picture_view* ref = p.ref_list[list][motion.ref_idx[list] & 15].picture;
        if (ref == nullptr) {
            // A missing reference: the block is predicted from the other list alone, or, when that is missing or
            // unused too, filled with mid-grey.
            mark_block_damaged(pb.x, pb.y, pb.width, pb.height);
            motion.ref_idx[list] = -1;
            continue;
        }
        // The luma area that every plane's filter reads, so that its wait and its border extension are one.
        read_area area{INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN};
        auto add_layout = [&](int k) {
            const plane_layout& l = layouts[k];
            const plane_source s = source_of(l, pb, motion.mv[list]);
            sources[k][list] = s;
            area.left = std::min(area.left, (s.x - l.before) * (1 << l.shift_x));
            area.top = std::min(area.top, (s.y - l.before) * (1 << l.shift_y));
            area.right = std::max(area.right, (s.x + (pb.width >> l.shift_x) + l.before + 2) * (1 << l.shift_x));
            area.bottom = std::max(area.bottom, (s.y + (pb.height >> l.shift_y) + l.before + 2) * (1 << l.shift_y));
        };
        add_layout(0);
        if constexpr (chroma) {
            add_layout(1);
        }
        const padding_format format{p.width,
                                    p.height,
                                    layouts[1].shift_x,
                                    layouts[1].shift_y,
                                    chroma,
                                    p.bit_depth_luma > 8,
                                    p.bit_depth_chroma > 8};
        const int margin = ref->damage_reach;
        if (ref->await_final) {
            // The samples read; an area that reaches the border also reads the picture's edge over the whole bands
            // of 8 rows and groups of 8 columns whose border it extends.
            const int band = reads_border(format, area) ? 8 : 0;
            ref->await_final(ref->await_context, reference_part::samples, area.left - band, area.top - band,
                             area.right + band, area.bottom + band);
            // The damage test below looks margin samples around the area: once the marks it reads are final, the
            // answer does not depend on how far the reference has got.
            ref->await_final(ref->await_context, reference_part::motion, area.left - margin, area.top - margin,
                             area.right + 1 + margin, area.bottom + 1 + margin);
        }
        // Read after the wait: damage found while the reference decoded counts too. The block is still
        // predicted; its damage spreads to the pictures that refer to this one.
        if (area_damaged(*ref, area.left - margin, area.top - margin, area.right + 1 + margin,
                         area.bottom + 1 + margin)) {
            mark_block_damaged(pb.x, pb.y, pb.width, pb.height);
        }
        pad_reference(*ref, format, area);
    }
}

template <class Sample, int FirstPlane>
void Entropy::predict_inter_plane(const prediction_block& pb, plane_shape shape, const pu_motion& motion,
                                  const plane_source (&at_list)[2]) {
    static_assert(sizeof(inter_scratch) <= inter_scratch_bytes);
    auto& scratch = *reinterpret_cast<inter_scratch*>(inter_scratch_.data());
    const slice_params& p = *params_;
    constexpr int c = FirstPlane;
    constexpr int count = FirstPlane == 0 ? 1 : 2;
    const int sw = shape.x;
    const int sh = shape.y;
    const int x0 = pb.x >> sw;
    const int y0 = pb.y >> sh;
    const int width = pb.width >> sw;
    const int height = pb.height >> sh;
    const int depth = bit_depth(c);
    const auto& kernels = dsp::inter_tables.row<Sample>(depth);
    constexpr bool luma = c == 0;
    const int bi_class = chroma_class_of[width];
    const int klass = luma ? luma_class_of[width] : bi_class;

    struct source_block {
        const picture_view* picture = nullptr;
        const int16_t* coef_x = nullptr;
        const int16_t* coef_y = nullptr;
        int kind = 0;
    };
    if (!motion.is_inter()) {
        // Every reference missing (the caller has marked the block damaged): mid-grey rather than whatever the
        // buffer held.
        const auto grey = static_cast<Sample>(1 << (depth - 1));
        for (int plane = c; plane < c + count; ++plane) {
            const ptrdiff_t stride = target_.stride[plane];
            Sample* dst = sample_at<Sample>(plane, x0, y0);
            for (int y = 0; y < height; ++y) {
                std::fill(dst + y * stride, dst + y * stride + width, grey);
            }
        }
        return;
    }
    source_block sources[2];
    int used = 0;
    int lists[2];
    for (int list = 0; list < 2; ++list) {
        if (!motion.uses(list)) {
            continue;
        }
        const plane_source& at = at_list[list];
        source_block& s = sources[used];
        s.picture = p.ref_list[list][motion.ref_idx[list] & 15].picture;
        s.coef_x = luma ? dsp::inter_luma_tap_table[at.frac_x] : dsp::inter_chroma_tap_table[at.frac_x];
        s.coef_y = luma ? dsp::inter_luma_tap_table[at.frac_y] : dsp::inter_chroma_tap_table[at.frac_y];
        s.kind = dsp::inter_kind_of(at.frac_x, at.frac_y);
        lists[used] = list;
        ++used;
    }
    // The first sample that source i reads in a plane.
    auto source_in = [&](int i, int plane) {
        const plane_source& at = at_list[lists[i]];
        const picture_view& picture = *sources[i].picture;
        return reinterpret_cast<const Sample*>(picture.planes[plane]) + at.y * ptrdiff_t{picture.stride[plane]} + at.x;
    };

    // The kernels are picked once for all the planes.
    if constexpr (std::is_same_v<Sample, uint16_t>) {
        const bool weighted = weighted_prediction(p);
        // Deeper than 12 bits the tables' 14-bit intermediates would round otherwise than H.265.
        if (depth >= dsp::deep_prediction_depth && (used == 2 || weighted || sources[0].kind == dsp::inter_two_pass)) {
            static_assert(sizeof(dsp::deep_prediction_scratch) <= inter_scratch_bytes);
            auto& deep = *reinterpret_cast<dsp::deep_prediction_scratch*>(inter_scratch_.data());
            const int taps = luma ? 8 : 4;
            for (int plane = c; plane < c + count; ++plane) {
                for (int i = 0; i < used; ++i) {
                    dsp::inter_tables.deep.predict(deep.prediction[i], deep.first_pass, source_in(i, plane),
                                                   sources[i].picture->stride[plane], width, height, depth, taps,
                                                   sources[i].kind, sources[i].coef_x, sources[i].coef_y);
                }
                const dsp::wp_param_s* wp[2] = {};
                for (int i = 0; weighted && i < used; ++i) {
                    wp[i] = &p.weights[lists[i]][motion.ref_idx[lists[i]] & 15][plane];
                }
                Sample* dst = sample_at<Sample>(plane, x0, y0);
                const ptrdiff_t stride = target_.stride[plane];
                if (used == 1) {
                    dsp::inter_tables.deep.uni(dst, stride, deep.prediction[0], width, height, depth, wp[0]);
                } else {
                    dsp::inter_tables.deep.bi(dst, stride, deep.prediction[0], deep.prediction[1], width, height, depth,
                                              wp[0], wp[1]);
                }
            }
            return;
        }
    }
    const auto h8 = static_cast<uint8_t>(height);
    // Weights that leave the prediction as it is go to the default kernels, which give the same samples.
    const int planes = ((1 << count) - 1) << c;
    auto weighs = [&](int i) { return (p.weighted_components[lists[i]][motion.ref_idx[lists[i]] & 15] & planes) != 0; };
    const bool weigh = weighs(0) || (used == 2 && weighs(1));
    if (used == 1) {
        const source_block& s = sources[0];
        const auto& weights = p.weights[lists[0]][motion.ref_idx[lists[0]] & 15];
        const auto weighted_kernel = luma ? kernels.luma_wpred[klass][s.kind] : kernels.chroma_wpred[klass][s.kind];
        const auto kernel = luma ? kernels.luma_pic[klass][s.kind] : kernels.chroma_pic[klass][s.kind];
        for (int plane = c; plane < c + count; ++plane) {
            // The picture kernels write with the source's stride, which every picture of the stream shares.
            Sample* dst = sample_at<Sample>(plane, x0, y0);
            const auto stride = static_cast<uint16_t>(target_.stride[plane]);
            if (weigh) {
                weighted_kernel(dst, source_in(0, plane), h8, stride, s.coef_x, s.coef_y, &weights[plane]);
            } else {
                kernel(dst, source_in(0, plane), h8, stride, s.coef_x, s.coef_y);
            }
        }
        return;
    }
    const auto first = luma ? kernels.luma_tmp[klass][sources[0].kind] : kernels.chroma_tmp[klass][sources[0].kind];
    const auto second = luma ? kernels.luma_tmp[klass][sources[1].kind] : kernels.chroma_tmp[klass][sources[1].kind];
    for (int plane = c; plane < c + count; ++plane) {
        first(scratch.tmp[0].values, source_in(0, plane), h8, static_cast<uint16_t>(sources[0].picture->stride[plane]),
              sources[0].coef_x, sources[0].coef_y);
        second(scratch.tmp[1].values, source_in(1, plane), h8, static_cast<uint16_t>(sources[1].picture->stride[plane]),
               sources[1].coef_x, sources[1].coef_y);
        Sample* dst = sample_at<Sample>(plane, x0, y0);
        const auto stride = static_cast<uint16_t>(target_.stride[plane]);
        if (weigh) {
            const dsp::wp_param_s* wp0 = &p.weights[0][motion.ref_idx[0] & 15][plane];
            const dsp::wp_param_s* wp1 = &p.weights[1][motion.ref_idx[1] & 15][plane];
            kernels.bi_wpred[bi_class](dst, scratch.tmp[0].values, scratch.tmp[1].values, h8, stride, wp0, wp1);
        } else {
            kernels.bi_avg[bi_class](dst, scratch.tmp[0].values, scratch.tmp[1].values, h8, stride);
        }
    }
}

// The instances of the chroma formats and of the two sample widths.
template void Entropy::prepare_inter<0>(const prediction_block&, const pu_motion&, pu_motion&, plane_sources&);
template void Entropy::prepare_inter<1>(const prediction_block&, const pu_motion&, pu_motion&, plane_sources&);
template void Entropy::prepare_inter<2>(const prediction_block&, const pu_motion&, pu_motion&, plane_sources&);
template void Entropy::prepare_inter<3>(const prediction_block&, const pu_motion&, pu_motion&, plane_sources&);
template void Entropy::predict_inter_plane<uint8_t, 0>(const prediction_block&, plane_shape, const pu_motion&,
                                                       const plane_source (&)[2]);
template void Entropy::predict_inter_plane<uint8_t, 1>(const prediction_block&, plane_shape, const pu_motion&,
                                                       const plane_source (&)[2]);
template void Entropy::predict_inter_plane<uint16_t, 0>(const prediction_block&, plane_shape, const pu_motion&,
                                                        const plane_source (&)[2]);
template void Entropy::predict_inter_plane<uint16_t, 1>(const prediction_block&, plane_shape, const pu_motion&,
                                                        const plane_source (&)[2]);

}  // namespace dec_hevc_core
