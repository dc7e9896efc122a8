/*
 * Flattens the active SPS and PPS into one ctu_params_s, then adds the settings that depend on the
 * picture's slice headers and on how its decoding is split into tasks. build_ctu_params fills the
 * parameter-set part and has to run first, because set_ctu_filter_flags reads the QP delta flag it
 * stored. The second step chooses the filter schedule and the partition, and drops deblocking
 * where the slice headers show it would have no effect.
 */
#include "core/ctu_params.h"

#include <cstring>

#include "core/parameter_sets.h"

namespace dec_hevc_core {
namespace {

void copy_sps_section(ctu_params_s& c, const sps_t& sps, const pps_t& pps) {
    const hevc_sps_s& s = sps.record;
    const sps_derived_s& d = sps.derived;
    c.zorder_to_raster = d.zorder_to_raster;
    c.raster_to_zorder = d.raster_to_zorder;
    c.width = s.pic_width_in_luma_samples;
    c.height = s.pic_height_in_luma_samples;
    c.width_in_16s = d.width_in_16s;
    c.height_in_16s = d.height_in_16s;
    c.last_ctb_column_in_16s = d.last_ctb_column_in_16s;
    c.last_ctb_row_in_16s = d.last_ctb_row_in_16s;
    c.pic_width_in_ctbs = d.pic_width_in_ctbs;
    c.pic_height_in_ctbs = d.pic_height_in_ctbs;
    c.units4x4_per_ctb = d.units4x4_per_ctb;
    // Counts whole CTBs, so it can exceed the picture: 1080 rows with 64-sample CTBs give 17 << 3
    // = 136 units of 8, not 135.
    c.height_in_8s = static_cast<std::uint16_t>(d.pic_height_in_ctbs << d.ctb_log2_minus3);
    c.width_in_8s = static_cast<std::uint16_t>(d.pic_width_in_ctbs << d.ctb_log2_minus3);
    c.units8x8_per_ctb = d.units8x8_per_ctb;
    c.min_cb_log2_size = s.log2_min_luma_coding_block_size;
    c.ctb_log2_size = d.ctb_log2_size;
    c.max_tb_log2_size = d.max_tb_log2_size;
    c.min_tb_log2_size = s.log2_min_luma_transform_block_size;
    c.min_cb_size = d.min_cb_size;
    c.ctb_size = d.ctb_size;
    c.min_pcm_size = d.min_pcm_size;
    c.max_pcm_size = d.max_pcm_size;
    c.bit_depth_luma = s.bit_depth_luma;
    // Needs a depth of at least 8; a smaller one would wrap in the unsigned byte.
    c.bit_depth_luma_minus8 = static_cast<std::uint8_t>(s.bit_depth_luma - 8);
    c.bit_depth_chroma = s.bit_depth_chroma;
    c.bit_depth_chroma_minus8 = static_cast<std::uint8_t>(s.bit_depth_chroma - 8);
    c.chroma_format_idc = s.chroma_format_idc;
    c.log2_diff_max_min_luma_coding_block_size = s.log2_diff_max_min_luma_coding_block_size;
    c.amp_enabled_flag = s.amp_enabled_flag;
    c.pcm_enabled_flag = s.pcm_enabled_flag;
    c.pcm_loop_filter_disabled_flag = s.pcm_loop_filter_disabled_flag;
    c.pcm_bit_depth_luma = s.pcm_bit_depth_luma;
    c.pcm_bit_depth_chroma = s.pcm_bit_depth_chroma;
    c.max_transform_hierarchy_depth_inter = s.max_transform_hierarchy_depth_inter;
    c.max_transform_hierarchy_depth_intra = s.max_transform_hierarchy_depth_intra;
    c.ctb_size_in_8s = d.ctb_width_in_8s;
    c.strong_intra_smoothing_enabled_flag = s.strong_intra_smoothing_enabled_flag;
    // Set when either parameter set carries its range extension, so the SPS section also depends
    // on the PPS and must be rebuilt when only the PPS changes.
    c.range_extension = s.sps_range_extension_flag != 0 || pps.record.pps_range_extension_flag != 0;
    c.transform_skip_rotation_enabled_flag = s.transform_skip_rotation_enabled_flag;
    c.transform_skip_context_enabled_flag = s.transform_skip_context_enabled_flag;
    c.implicit_rdpcm_enabled_flag = s.implicit_rdpcm_enabled_flag;
    c.explicit_rdpcm_enabled_flag = s.explicit_rdpcm_enabled_flag;
    c.intra_smoothing_disabled_flag = s.intra_smoothing_disabled_flag;
    c.persistent_rice_adaptation_enabled_flag = s.persistent_rice_adaptation_enabled_flag;
    c.cabac_bypass_alignment_enabled_flag = s.cabac_bypass_alignment_enabled_flag;
    c.ctb_log2_minus2 = d.ctb_log2_minus2;
    c.ctb_log2_minus3 = d.ctb_log2_minus3;
    // The size is that of the destination, so the derived table must be at least as large; the
    // same holds for the QP offset lists below.
    std::memcpy(c.zorder_masks, d.zorder_masks, sizeof c.zorder_masks);
}

void copy_pps_section(ctu_params_s& c, const sps_t& sps, const pps_t& pps) {
    const hevc_pps_s& p = pps.record;
    c.constrained_intra_pred_flag = p.constrained_intra_pred_flag;
    c.transform_skip_enabled_flag = p.transform_skip_enabled_flag;
    c.cu_qp_delta_enabled_flag = p.cu_qp_delta_enabled_flag;
    c.quant_group_depth = pps.quant_group_depth;
    c.quant_group_size = pps.quant_group_size;
    c.log2_max_transform_skip_size = p.log2_max_transform_skip_block_size;
    c.cross_component_prediction_enabled_flag = p.cross_component_prediction_enabled_flag;
    c.chroma_qp_offset_list_len = p.chroma_qp_offset_list_len;
    // Copies the whole array whatever chroma_qp_offset_list_len says; that length tells how many
    // entries are meaningful.
    std::memcpy(c.cb_qp_offset_list, p.cb_qp_offset_list, sizeof c.cb_qp_offset_list);
    std::memcpy(c.cr_qp_offset_list, p.cr_qp_offset_list, sizeof c.cr_qp_offset_list);
    // The group's side in luma samples: a 64-sample CTB (log2 6) with depth 1 gives 1 << 5 = 32.
    // The depth must not exceed the CTB's log2 size, or the shift count turns negative.
    c.chroma_qp_offset_group_size =
        static_cast<std::uint8_t>(1 << (sps.derived.ctb_log2_size - p.diff_cu_chroma_qp_offset_depth));
    c.transquant_bypass_enabled_flag = p.transquant_bypass_enabled_flag;
    c.pps_deblocking_filter_disabled_flag = p.pps_deblocking_filter_disabled_flag;
    c.pps_cb_qp_offset = p.pps_cb_qp_offset;
    c.pps_cr_qp_offset = p.pps_cr_qp_offset;
    c.log2_parallel_merge_level = p.log2_parallel_merge_level;
    // This flag comes from the SPS although it sits among the PPS fields.
    c.sample_adaptive_offset_enabled_flag = sps.record.sample_adaptive_offset_enabled_flag;
    c.log2_sao_offset_scale_luma = static_cast<std::uint8_t>(p.log2_sao_offset_scale_luma);
    c.log2_sao_offset_scale_chroma = static_cast<std::uint8_t>(p.log2_sao_offset_scale_chroma);
    // Indexed by slice type, and only the B and P entries are written here.
    c.weighted_flags[HEVC_SLICE_B] = p.weighted_bipred_flag != 0 ? 1 : 0;
    c.weighted_flags[HEVC_SLICE_P] = p.weighted_pred_flag != 0 ? 1 : 0;
    c.scaling_list_enabled_flag = pps.scaling_enabled;
}

// Every independent segment after the first has the first one's QP and deblocking offsets.
bool uniform_qp(const ctu_params_s& c, const Segments& segments) {
    // With QP deltas enabled, coding units may leave the slice QP, so equal headers prove nothing.
    // Returning false for an empty list also protects the front() calls here and in
    // set_ctu_filter_flags.
    if (c.cu_qp_delta_enabled_flag != 0 || segments.headers.empty()) {
        return false;
    }
    const hevc_slice_hdr_s& first = *segments.headers.front();
    for (const hevc_slice_hdr_s* header : segments.headers) {
        // Dependent segments are skipped because they take these values from the preceding
        // independent header. Independent QPs of 30, 30 and 32 give false at the third.
        if (header->dependent_slice_segment_flag == 0 &&
            (header->slice_qp_y != first.slice_qp_y || header->slice_beta_offset != first.slice_beta_offset ||
             header->slice_tc_offset != first.slice_tc_offset)) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Writes no wavefront, schedule, partition or in-loop filter switches; those stay as they were
// until set_ctu_filter_flags runs.
void build_ctu_params(ctu_params_s& params, const sps_t& sps, const pps_t& pps) {
    copy_sps_section(params, sps, pps);
    copy_pps_section(params, sps, pps);
}

// Derives the switches of one picture from its filter word, headers and task split, and returns
// whether the counted filter schedule is in use.
std::uint8_t set_ctu_filter_flags(ctu_params_s& params, const pps_t& pps, const Segments& segments,
                                  std::uint8_t filter_word, bool parallel, bool wavefront, std::uint16_t tasks) {
    const hevc_pps_s& p = pps.record;
    // True for a picture without wavefronts that has no tiles or a 1x1 tile grid.
    const bool single =
        !wavefront && (p.tiles_enabled_flag == 0 || unsigned{p.num_tile_columns} * p.num_tile_rows <= 1);
    // With 4 parallel tasks and no wavefront, a 2x2 tile grid sets only counted_filter_schedule,
    // while an untiled picture sets counted_schedule_one_tile too. A wavefront clears both, since
    // it also makes single false.
    const bool several_tasks = tasks > 1 && parallel;
    params.wavefront = wavefront ? 1 : 0;
    params.counted_filter_schedule = several_tasks && !wavefront ? 1 : 0;
    params.counted_schedule_one_tile = several_tasks && single ? 1 : 0;
    params.deblocking = (filter_word & FILTER_DEBLOCKING) != 0 ? 1 : 0;
    params.sao_luma = (filter_word & FILTER_SAO_LUMA) != 0 ? 1 : 0;
    params.sao_chroma = (filter_word & FILTER_SAO_CHROMA) != 0 ? 1 : 0;
    // Both operands are 0 or 1, so the bitwise OR stays a plain flag.
    params.sao = params.sao_luma | params.sao_chroma;
    params.in_loop_filtering = params.deblocking | params.sao;
    // A borrowed pointer into the segments or the PPS, which must outlive its use through params.
    // A wavefront picture takes the PPS tiles even when it has just one tile.
    params.partition = single ? static_cast<const Breakdown*>(&segments.slices) : pps.tiles.get();
    params.uniform_qp = uniform_qp(params, segments) ? 1 : 0;
    if (params.uniform_qp != 0) {
        // At this QP the deblocking filter cannot change a sample.
        const hevc_slice_hdr_s& first = *segments.headers.front();
        // Reading the first header is enough, as uniform_qp has shown that the other independent
        // ones share its QP and offsets. One nonzero threshold keeps deblocking on.
        if (first.beta_prime == 0 && first.tc_prime == 0 && first.tc_prime_qp2 == 0 && first.tc_prime_cb == 0 &&
            first.tc_prime_cr == 0) {
            params.deblocking = 0;
            // Recomputed because the earlier value still counted deblocking; SAO alone can keep
            // in-loop filtering on.
            params.in_loop_filtering = params.sao;
        }
    }
    return params.counted_filter_schedule;
}

}  // namespace dec_hevc_core
