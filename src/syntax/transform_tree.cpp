// The transform tree and transform unit syntax (H.265 7.3.8.8, 7.3.8.10, 7.3.8.12), the QP derivation
// (8.6.1), and the reconstruction of each transform block: intra prediction, then the residual.
#include <algorithm>
#include <cstdlib>

#include "core/error_frame.h"
#include "core/format_dispatch.h"
#include "dsp/intra/intra_table.h"
#include "dsp/residual/residual_table.h"
#include "syntax/entropy.h"
#include "syntax/exp_golomb_bypass.h"
#include "syntax/scan_order.h"

namespace dec_hevc_core {
namespace {

namespace dsp = quorvane::dsp;

// Intra prediction mode of 4:2:2 chroma from the mode derived as for 4:4:4 (H.265 Table 8-3).
constexpr uint8_t chroma_mode_422[35] = {0,  1,  2,  2,  2,  2,  3,  5,  7,  8,  10, 12, 13, 15, 17, 18, 19, 20,
                                         21, 22, 23, 23, 24, 24, 25, 25, 26, 27, 27, 28, 28, 29, 29, 30, 31};

// scanIdx of 7.4.9.11: mode-dependent for small intra blocks. Modes within 4 of horizontal (6 to 14) scan
// vertically, those within 4 of vertical (22 to 30) horizontally.
int scan_for(bool intra, int log2_size, int c, uint32_t chroma_format_idc, int mode) {
    constexpr int reach = 4;
    const bool mode_dependent = intra && (log2_size == 2 || (log2_size == 3 && (c == 0 || chroma_format_idc == 3)));
    if (!mode_dependent) {
        return scan_diagonal;
    }
    if (std::abs(mode - dsp::intra_mode_angular10) <= reach) {
        return scan_vertical;
    }
    if (std::abs(mode - dsp::intra_mode_angular26) <= reach) {
        return scan_horizontal;
    }
    return scan_diagonal;
}

}  // namespace

int Entropy::decode_cu_qp_delta() {
    auto& cx = bitstream_.contexts.bytes.cu_qp_delta_abs;
    cabac_registers engine(&bitstream_);
    uint32_t magnitude = 0;
    while (magnitude < 5 && engine.decision(&cx[magnitude == 0 ? 0 : 1])) {
        ++magnitude;
    }
    const uint32_t limit = 26 + uint32_t(params_->qp_bd_offset_luma()) / 2;
    if (magnitude == 5) {
        const uint32_t suffix = decode_exp_golomb_bypass(engine, 0);
        // Tested before adding the prefix, so that no sum wraps.
        if (suffix > limit) {
            error_frame_raise();
        }
        magnitude += suffix;
    }
    const bool negative = magnitude != 0 && engine.bypass();
    engine.store();
    // CuQpDeltaVal lies in -(26 + QpBdOffsetY / 2) .. 25 + QpBdOffsetY / 2 (7.4.9.14).
    if (magnitude > (negative ? limit : limit - 1)) {
        error_frame_raise();
    }
    return negative ? -int(magnitude) : int(magnitude);
}

void Entropy::decode_cu_chroma_qp_offset() {
    context_bytes& cx = bitstream_.contexts.bytes;
    const slice_params& p = *params_;
    if (cabac_decode_decision(&bitstream_, &cx.cu_chroma_qp_offset_flag[0])) {
        int idx = 0;
        const int last = int{p.chroma_qp_offset_list_len} - 1;
        while (idx < last && cabac_decode_decision(&bitstream_, &cx.cu_chroma_qp_offset_idx[0])) {
            ++idx;
        }
        idx = std::clamp(idx, 0, 5);
        cu_qp_offset_cb_ = p.cb_qp_offset_list[idx];
        cu_qp_offset_cr_ = p.cr_qp_offset_list[idx];
    } else {
        cu_qp_offset_cb_ = 0;
        cu_qp_offset_cr_ = 0;
    }
    is_cu_chroma_qp_offset_coded_ = true;
}

int Entropy::decode_cross_component(int c) {
    auto& cx = bitstream_.contexts.bytes;
    const int set = c - 1;
    int log2_plus1 = 0;
    while (log2_plus1 < 4 && cabac_decode_decision(&bitstream_, &cx.log2_res_scale_abs_plus1[4 * set + log2_plus1])) {
        ++log2_plus1;
    }
    if (log2_plus1 == 0) {
        return 0;
    }
    const bool negative = cabac_decode_decision(&bitstream_, &cx.res_scale_sign_flag[set]) != 0;
    const int value = 1 << (log2_plus1 - 1);
    return negative ? -value : value;
}

void Entropy::mark_transform_edges(int x0, int y0, int log2_size) {
    const int last = (1 << (log2_size - 2)) - 1;  // the last unit of a row or column of the block
    // A transform block is one aligned run of units: unit (i, j) of it is its first one plus the z-order of (i, j).
    uint32_t* words = &unit_word_at(x0, y0);
    const unsigned right = bit_spread[last], bottom = unsigned{bit_spread[last]} << 1;
    for (int i = 0; i <= last; ++i) {
        const unsigned row = unsigned{bit_spread[i]} << 1, column = bit_spread[i];
        words[row] |= uint32_t{unit_edge_v} << 16;
        words[row | right] |= uint32_t{unit_edge_v} << 16;
        words[column] |= uint32_t{unit_edge_h} << 16;
        words[bottom | column] |= uint32_t{unit_edge_h} << 16;
    }
}

template <class Format>
void Entropy::transform_tree(int x0, int y0, int x_base, int y_base, int log2_size, int depth, int blk_idx,
                             uint8_t parent_cbf) {
    const slice_params& p = *params_;
    context_bytes& cx = bitstream_.contexts.bytes;
    // The node's flags go through a local copy of the engine, stored before the subtrees or the unit.
    cabac_registers engine(&bitstream_);
    bool split;
    if (log2_size <= p.max_tb_log2 && log2_size > p.min_tb_log2 && depth < cu_.max_trafo_depth &&
        !(cu_.intra_split && depth == 0)) {
        split = engine.decision(&cx.split_transform_flag[5 - log2_size]) != 0;
    } else {
        const bool inter_split =
            p.max_transform_hierarchy_depth_inter == 0 && !cu_.intra && cu_.part_mode != part_2Nx2N && depth == 0;
        split = log2_size > p.max_tb_log2 || (cu_.intra_split && depth == 0) || inter_split;
    }

    // Coded block flags: bit 0 luma, bits 1 and 2 Cb (upper and lower block in 4:2:2), bits 4 and 5 Cr.
    uint8_t cbf = 0;
    constexpr uint32_t format = Format::chroma_format;
    if ((log2_size > 2 && format != 0) || format == 3) {
        for (const int shift : {1, 4}) {
            if (depth == 0 || (parent_cbf >> shift & 1)) {
                cbf |= static_cast<uint8_t>(engine.decision(&cx.cbf_chroma[depth]) << shift);
                if (format == 2 && (!split || log2_size == 3)) {
                    cbf |= static_cast<uint8_t>(engine.decision(&cx.cbf_chroma[depth]) << (shift + 1));
                }
            }
        }
    } else if (format != 0) {
        // 4x4 luma blocks of 4:2:0 and 4:2:2 carry the chroma of their 8x8 parent.
        cbf = parent_cbf & 0x36;
    }

    if (split) {
        engine.store();
        cu_.transform_split = true;
        const int half = 1 << (log2_size - 1);
        for (int i = 0; i < 4; ++i) {
            transform_tree<Format>(x0 + (i & 1) * half, y0 + (i >> 1) * half, x0, y0, log2_size - 1, depth + 1, i, cbf);
        }
        return;
    }
    if (cu_.intra || depth != 0 || (cbf & 0x36)) {
        cbf |= static_cast<uint8_t>(engine.decision(&cx.cbf_luma[depth == 0 ? 1 : 0]));
    } else {
        cbf |= 1;
    }
    engine.store();
    transform_unit<Format>(x0, y0, x_base, y_base, log2_size, blk_idx, cbf);
}

// Inlined, as is form_residual: the transform unit runs both for every block it decodes. Reads the block's
// transform_skip_flag and returns the row that its levels take.
template <uint32_t ChromaFormat>
[[gnu::always_inline]] inline residual_row Entropy::block_for(int c, int log2_size, int intra_mode,
                                                              residual_block& block) {
    const slice_params& p = *params_;
    block.log2_size = static_cast<uint8_t>(log2_size);
    block.c_idx = static_cast<uint8_t>(c);
    block.bit_depth = static_cast<uint8_t>(bit_depth(c));
    block.cu_intra = cu_.intra;
    block.intra_mode = static_cast<uint8_t>(intra_mode);
    block.scan = static_cast<uint8_t>(scan_for(cu_.intra, log2_size, c, ChromaFormat, intra_mode));
    block.transform_skip = read_transform_skip_flag(&bitstream_, p.residual, c > 0, log2_size, cu_.transquant_bypass);
    const residual_row row =
        residual_row_for(cu_.transquant_bypass, p.scaling_lists != nullptr, block.transform_skip, log2_size);
    if (c == 0) {
        block.dequant = dequant_.luma_entry(qp_y_);
    } else {
        const int offset = c == 1 ? p.cb_qp_offset + cu_qp_offset_cb_ : p.cr_qp_offset + cu_qp_offset_cr_;
        block.dequant = dequant_.chroma_entry(qp_y_ + offset);
    }
    if (row == residual_row::scaled) {
        const int list = (log2_size - 2) * 6 + (cu_.intra ? 0 : 3) + c;
        block.scaling = p.scaling_lists[list];
        block.scaling_dc = p.scaling_dc[list];
    }
    return row;
}

template <class Sample>
void Entropy::reconstruct(int c, int x, int y, int log2_size, const residual_result& result, int16_t* residual) {
    const int depth = bit_depth(c);
    const auto& kernels = dsp::residual_table.add.row<Sample>(depth);
    auto* dst = sample_at<Sample>(c, x, y);
    const auto stride = static_cast<uint16_t>(target_.stride[c]);
    if (result.dc_only) {
        kernels.dc_add[log2_size - 2](dst, dsp::dc_only_value(depth, residual[0]), stride);
        return;
    }
    kernels.add[log2_size - 2](residual, dst, stride);
}

// Turns the scaled coefficients into the residual: transform or transform skip, then rotation and RDPCM.
[[gnu::always_inline]] static inline void form_residual(int depth, int log2_size, bool luma_intra, bool bypass,
                                                        const residual_result& result, int16_t* residual) {
    const auto& table = dsp::residual_table;
    if (!bypass) {
        if (result.dc_only) {
            return;
        }
        if (result.transform_skip) {
            table.transform_skip[depth - 8][log2_size - 2](residual);
        } else {
            const int kind = log2_size == 2 ? (luma_intra ? dsp::transform_dst4 : dsp::transform_dct4) : log2_size - 1;
            table.transform[depth - 8][kind](residual, result.columns, result.rows);
        }
    }
    if (result.rotate) {
        table.rotate(residual);
    }
    if (result.rdpcm) {
        table.rdpcm[log2_size - 2][result.rdpcm_vertical ? dsp::rdpcm_vertical : dsp::rdpcm_horizontal](residual);
    }
}

// cu_qp_delta and the CU chroma QP offset of the first transform unit with coded residual.
void Entropy::transform_unit_qp(uint8_t cbf) {
    const slice_params& p = *params_;
    const bool cbf_chroma = (cbf & 0x36) != 0;
    if (p.cu_qp_delta_enabled && !is_cu_qp_delta_coded_) {
        cu_qp_delta_ = decode_cu_qp_delta();
        is_cu_qp_delta_coded_ = true;
        update_qp_y();
    }
    if (p.cu_chroma_qp_offset_enabled && cbf_chroma && !cu_.transquant_bypass && !is_cu_chroma_qp_offset_coded_) {
        decode_cu_chroma_qp_offset();
    }
}

template <class Format>
void Entropy::transform_unit(int x0, int y0, int x_base, int y_base, int log2_size, int blk_idx, uint8_t cbf) {
    using Luma = typename Format::Luma;
    using Chroma = typename Format::Chroma;
    constexpr uint32_t format = Format::chroma_format;
    const slice_params& p = *params_;
    const bool cbf_luma = cbf & 1;
    const bool cbf_chroma = (cbf & 0x36) != 0;
    if (cbf_luma || cbf_chroma) {
        transform_unit_qp(cbf);
    }
    const int cu_half = 1 << (cu_.log2_size - 1);
    const int part = cu_.intra_split ? ((y0 - cu_.y) >= cu_half ? 2 : 0) + ((x0 - cu_.x) >= cu_half ? 1 : 0) : 0;

    // Luma.
    const int luma_mode = cu_.luma_mode[part];
    if (cu_.intra) {
        predict_intra_block<Luma>(0, luma_shape, x0, y0, log2_size, luma_mode);
    }
    residual_result luma_result;
    if (cbf_luma) {
        residual_block block;
        const residual_row row = block_for<format>(0, log2_size, luma_mode, block);
        luma_result = decode_residual_block(&bitstream_, p.residual, row, block, luma_residual_.data());
        form_residual(bit_depth(0), log2_size, cu_.intra, cu_.transquant_bypass, luma_result, luma_residual_.data());
        reconstruct<Luma>(0, x0, y0, log2_size, luma_result, luma_residual_.data());
    }
    if (cbf_luma || cu_.intra) {
        mark_transform_edges(x0, y0, log2_size);
    }
    if constexpr (format == 0) {
        return;
    }

    // Chroma.
    constexpr int sub_width_shift = format == 3 ? 0 : 1;
    constexpr int sub_height_shift = format == 1 ? 1 : 0;
    int xc;
    int yc;
    int log2_c;
    if (log2_size > 2 || format == 3) {
        xc = x0 >> sub_width_shift;
        yc = y0 >> sub_height_shift;
        log2_c = format == 3 ? log2_size : log2_size - 1;
    } else if (blk_idx == 3) {
        xc = x_base >> sub_width_shift;
        yc = y_base >> sub_height_shift;
        log2_c = 2;
    } else {
        return;
    }
    // Cross-component prediction needs only coded luma: chroma without coded residual may still receive the
    // scaled luma residual.
    const bool cross_component =
        format == 3 && p.cross_component_prediction && cbf_luma && (!cu_.intra || cu_.chroma_from_luma[part]);
    if (!cu_.intra && !cbf_chroma && !cross_component) {
        return;
    }
    int chroma_mode = cu_.chroma_mode[format == 3 ? part : 0];
    if constexpr (format == 2) {
        chroma_mode = chroma_mode_422[chroma_mode];
    }
    // Cross-component prediction takes a DC-only luma block as its shared residual value in element 0.
    const bool luma_dc = cross_component && luma_result.dc_only;
    if (luma_dc) {
        luma_residual_[0] = dsp::dc_only_value(bit_depth(0), luma_residual_[0]);
    }
    constexpr int blocks = format == 2 ? 2 : 1;
    for (int c = 1; c <= 2; ++c) {
        const int res_scale = cross_component ? decode_cross_component(c) : 0;
        for (int t = 0; t < blocks; ++t) {
            const int y = yc + (t << log2_c);
            const bool coded = (cbf >> ((c == 1 ? 1 : 4) + t)) & 1;
            int16_t* residual = chroma_residual_[0].data();
            residual_result result;
            if (coded) {
                residual_block block;
                const residual_row row = block_for<format>(c, log2_c, chroma_mode, block);
                result = decode_residual_block(&bitstream_, p.residual, row, block, residual);
                form_residual(bit_depth(c), log2_c, false, cu_.transquant_bypass, result, residual);
            }
            if (cu_.intra) {
                predict_intra_block<Chroma>(c, chroma_shape<format>, xc, y, log2_c, chroma_mode);
            }
            if (cross_component) {
                // The chroma residual gains the scaled luma residual (H.265 8.6.6), also when it was not coded: the
                // entry is 1 + 2 ydc + 4 cdc for a coded block, 4 + 2 ydc for an uncoded one, whose kernel sets
                // the whole block. A coded block with a scale of 0 is left as it is.
                const dsp::cross_component_fn* entries =
                    dsp::residual_table.cross_component[6 + bit_depth(0) - bit_depth(c)];
                const auto samples = static_cast<int16_t>(1 << (2 * log2_c));
                const auto scale = static_cast<int8_t>(res_scale);
                const int ydc = luma_dc ? 1 : 0;
                if (!coded) {
                    entries[4 + 2 * ydc](residual, luma_residual_.data(), samples, scale);
                } else if (res_scale != 0) {
                    const int cdc = result.dc_only ? 1 : 0;
                    if (result.dc_only) {
                        residual[0] = dsp::dc_only_value(bit_depth(c), residual[0]);
                    }
                    entries[1 + 2 * ydc + 4 * cdc](residual, luma_residual_.data(), samples, scale);
                    result.dc_only = false;
                }
                reconstruct<Chroma>(c, xc, y, log2_c, result, residual);
            } else if (coded) {
                reconstruct<Chroma>(c, xc, y, log2_c, result, residual);
            }
        }
    }
}

// The instances of the picture formats, one per sample storage.
using hevc::decoder::model::dispatch::SampleFormat;
template void Entropy::transform_tree<SampleFormat<0>>(int, int, int, int, int, int, int, uint8_t);
template void Entropy::transform_tree<SampleFormat<1>>(int, int, int, int, int, int, int, uint8_t);
template void Entropy::transform_tree<SampleFormat<2>>(int, int, int, int, int, int, int, uint8_t);
template void Entropy::transform_tree<SampleFormat<3>>(int, int, int, int, int, int, int, uint8_t);
template void Entropy::transform_tree<SampleFormat<4>>(int, int, int, int, int, int, int, uint8_t);
template void Entropy::transform_tree<SampleFormat<5>>(int, int, int, int, int, int, int, uint8_t);
template void Entropy::transform_tree<SampleFormat<6>>(int, int, int, int, int, int, int, uint8_t);
template void Entropy::transform_tree<SampleFormat<7>>(int, int, int, int, int, int, int, uint8_t);
template void Entropy::transform_tree<SampleFormat<9>>(int, int, int, int, int, int, int, uint8_t);
template void Entropy::transform_tree<SampleFormat<10>>(int, int, int, int, int, int, int, uint8_t);
template void Entropy::transform_tree<SampleFormat<11>>(int, int, int, int, int, int, int, uint8_t);
template void Entropy::transform_tree<SampleFormat<13>>(int, int, int, int, int, int, int, uint8_t);
template void Entropy::transform_tree<SampleFormat<14>>(int, int, int, int, int, int, int, uint8_t);
template void Entropy::transform_tree<SampleFormat<15>>(int, int, int, int, int, int, int, uint8_t);

}  // namespace dec_hevc_core
