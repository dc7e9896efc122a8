/*
 * Flattens the parsed parameter sets and slice header into the one record that slice-data decoding
 * reads, going from sequence to picture to slice segment. Flags become bools, sizes stored as a
 * minimum plus a difference become absolute log2 values, and the choices that depend on several
 * fields are settled here once per fill. Later steps read fields of the record that earlier ones
 * wrote, so the order of the groups matters.
 */
#include "syntax/slice_params_builder.h"

namespace dec_hevc_core {

// Overwrites a record in place and leaves `ref_list`, `speed_level` and `no_backward_prediction`
// as they were, so a reused record keeps their earlier values unless the caller sets them.
void fill_slice_params(slice_params& params, const sps_t& sps_entry, const pps_t& pps_entry,
                       const hevc_slice_hdr_s& header, bool deblocking) {
    const hevc_sps_s& sps = sps_entry.record;
    const hevc_pps_s& pps = pps_entry.record;
    slice_params& p = params;
    p.width = sps.pic_width_in_luma_samples;
    p.height = sps.pic_height_in_luma_samples;
    p.chroma_format_idc = sps.chroma_format_idc;
    p.bit_depth_luma = sps.bit_depth_luma;
    p.bit_depth_chroma = sps.bit_depth_chroma;
    p.min_cb_log2 = sps.log2_min_luma_coding_block_size;
    // A minimum of 3 with a difference of 3 gives 6, a 64x64 CTB. The two quantisation group sizes
    // below subtract from this value, so it must be set before them.
    p.ctb_log2 =
        static_cast<uint8_t>(sps.log2_min_luma_coding_block_size + sps.log2_diff_max_min_luma_coding_block_size);
    p.min_tb_log2 = sps.log2_min_luma_transform_block_size;
    p.max_tb_log2 =
        static_cast<uint8_t>(sps.log2_min_luma_transform_block_size + sps.log2_diff_max_min_luma_transform_block_size);
    p.max_transform_hierarchy_depth_intra = sps.max_transform_hierarchy_depth_intra;
    p.max_transform_hierarchy_depth_inter = sps.max_transform_hierarchy_depth_inter;
    p.amp = sps.amp_enabled_flag != 0;
    p.pcm = sps.pcm_enabled_flag != 0;
    p.pcm_bit_depth_luma = sps.pcm_bit_depth_luma;
    p.pcm_bit_depth_chroma = sps.pcm_bit_depth_chroma;
    p.pcm_min_log2 = sps.log2_min_pcm_luma_coding_block_size;
    p.pcm_max_log2 = static_cast<uint8_t>(sps.log2_min_pcm_luma_coding_block_size +
                                          sps.log2_diff_max_min_pcm_luma_coding_block_size);
    p.pcm_loop_filter_disabled = sps.pcm_loop_filter_disabled_flag != 0;
    p.strong_intra_smoothing = sps.strong_intra_smoothing_enabled_flag != 0;
    p.intra_smoothing_disabled = sps.intra_smoothing_disabled_flag != 0;
    p.sps_temporal_mvp = sps.sps_temporal_mvp_enabled_flag != 0;

    p.constrained_intra_pred = pps.constrained_intra_pred_flag != 0;
    p.transquant_bypass_enabled = pps.transquant_bypass_enabled_flag != 0;
    p.cu_qp_delta_enabled = pps.cu_qp_delta_enabled_flag != 0;
    // Each depth step halves the CTB side: `ctb_log2` 6 with depth 2 gives 4, a 16x16 group.
    p.log2_min_cu_qp_delta_size = static_cast<uint8_t>(p.ctb_log2 - pps.diff_cu_qp_delta_depth);
    p.cross_component_prediction = pps.cross_component_prediction_enabled_flag != 0;
    // A disabled list gets length 0 whatever length the PPS carries. The six offsets are copied
    // regardless, so this length tells whether they apply.
    p.chroma_qp_offset_list_len = pps.chroma_qp_offset_list_enabled_flag ? pps.chroma_qp_offset_list_len : 0;
    p.log2_min_cu_chroma_qp_offset_size = static_cast<uint8_t>(p.ctb_log2 - pps.diff_cu_chroma_qp_offset_depth);
    for (int i = 0; i < 6; ++i) {
        p.cb_qp_offset_list[i] = pps.cb_qp_offset_list[i];
        p.cr_qp_offset_list[i] = pps.cr_qp_offset_list[i];
    }
    p.log2_parallel_merge_level = pps.log2_parallel_merge_level;
    p.weighted_pred = pps.weighted_pred_flag != 0;
    p.weighted_bipred = pps.weighted_bipred_flag != 0;
    residual_tools& r = p.residual;
    r.sign_data_hiding = pps.sign_data_hiding_enabled_flag != 0;
    r.transform_skip = pps.transform_skip_enabled_flag != 0;
    // A PPS value of 0 falls back to 2, which limits transform skip to 4x4 blocks.
    r.log2_max_transform_skip_size =
        pps.log2_max_transform_skip_block_size ? pps.log2_max_transform_skip_block_size : 2;
    r.transform_skip_rotation = sps.transform_skip_rotation_enabled_flag != 0;
    r.transform_skip_context = sps.transform_skip_context_enabled_flag != 0;
    r.implicit_rdpcm = sps.implicit_rdpcm_enabled_flag != 0;
    r.explicit_rdpcm = sps.explicit_rdpcm_enabled_flag != 0;
    r.persistent_rice_adaptation = sps.persistent_rice_adaptation_enabled_flag != 0;
    r.cabac_bypass_alignment = sps.cabac_bypass_alignment_enabled_flag != 0;
    // Must follow the six range-extension flags above: it picks the base or the extended half of
    // the decoder table from them, and a flag changed later would not move the pointer.
    r.choose_entries();
    // All three conditions must hold, so the list and DC pointers are either both taken from the
    // PPS entry or both null, which means flat scaling.
    const bool scaling = pps_entry.scaling_enabled && pps_entry.scaling_lists && pps_entry.scaling_dc;
    p.scaling_lists = scaling ? pps_entry.scaling_lists->list : nullptr;
    p.scaling_dc = scaling ? pps_entry.scaling_dc : nullptr;
    p.deblocking = deblocking;

    p.type = static_cast<slice_kind>(header.slice_type <= 2 ? header.slice_type : 2);
    p.cabac_init_flag = header.cabac_init_flag != 0;
    p.slice_qp_y = header.slice_qp_y;
    p.cb_qp_offset = header.slice_cb_qp_offset;
    p.cr_qp_offset = header.slice_cr_qp_offset;
    // Needs the list length set above; with an empty list the slice flag has no effect.
    p.cu_chroma_qp_offset_enabled = header.cu_chroma_qp_offset_enabled_flag != 0 && p.chroma_qp_offset_list_len > 0;
    p.sao_luma = header.slice_sao_luma_flag != 0;
    p.sao_chroma = header.slice_sao_chroma_flag != 0;
    p.deblocking_disabled = header.slice_deblocking_filter_disabled_flag != 0;
    p.temporal_mvp = header.slice_temporal_mvp_enabled_flag != 0;
    p.mvd_l1_zero = header.mvd_l1_zero_flag != 0;
    p.collocated_from_l0 = header.collocated_from_l0_flag != 0;
    p.collocated_ref_idx = header.collocated_ref_idx;
    p.max_num_merge_cand = header.max_num_merge_cand;
    p.num_ref_idx_active = {header.num_ref_idx_active[0], header.num_ref_idx_active[1]};
    p.poc = header.pic_order_cnt;
    const bool explicit_weighting =
        (p.type == slice_kind::p && p.weighted_pred) || (p.type == slice_kind::b && p.weighted_bipred);
    // Fills all 16 entries of both lists, not just the active ones, so no weights of an earlier
    // slice remain in a reused record.
    for (int list = 0; list < 2; ++list) {
        for (int i = 0; i < 16; ++i) {
            uint8_t weighted = 0;
            for (int c = 0; c < 3; ++c) {
                const hevc_wp_param_s& w = header.pred_weight[list][i].component[c];
                p.weights[list][i][c] = {
                    w.offset,    static_cast<int16_t>(w.log2_wd), static_cast<int16_t>(w.rounding), w.weight, w.flag,
                    w.log2_denom};
                // With `log2_denom` 6, weight 64 and offset 0 leave the bit clear, while weight 65
                // or any nonzero offset sets it. If only Cb (c = 1) differs, the mask is 2.
                if (explicit_weighting && (w.weight != 1 << w.log2_denom || w.offset != 0)) {
                    weighted |= static_cast<uint8_t>(1 << c);
                }
            }
            p.weighted_components[list][i] = weighted;
        }
    }
}

}  // namespace dec_hevc_core
