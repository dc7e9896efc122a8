// The CTU parameter block of a picture: the sizes, bit depths, chroma format and tool switches of its SPS and PPS
// condensed into one record that every CTU-level operation reads, plus the in-loop filter switches chosen when
// the picture starts decoding.
//
// The picture owns it. build_ctu_params runs on the feeding thread at picture set-up, set_ctu_filter_flags on the
// thread that starts the picture; both finish before any decoding task of the picture runs, and the tasks only
// read it.
#pragma once

#include <cstdint>

#include "core/partition_maps.h"

namespace dec_hevc_core {

struct ctu_params_s {
    // The partition the CTU walks use: the picture's slices with at most one tile and no inner pipeline, else the
    // PPS's tiles.
    const Breakdown* partition = nullptr;
    const std::uint8_t* zorder_to_raster = nullptr;  // 8x8 units of a CTB of this size
    const std::uint8_t* raster_to_zorder = nullptr;
    std::uint32_t sps_version = 0xFFFFFFFFu;
    std::uint32_t pps_version = 0xFFFFFFFFu;

    // SPS section.
    std::uint16_t width = 0;  // pic_width_in_luma_samples
    std::uint16_t height = 0;
    std::uint16_t width_in_16s = 0;
    std::uint16_t height_in_16s = 0;
    std::uint16_t last_ctb_column_in_16s = 0;
    std::uint16_t last_ctb_row_in_16s = 0;
    std::uint16_t pic_width_in_ctbs = 0;
    std::uint16_t pic_height_in_ctbs = 0;
    std::uint16_t units4x4_per_ctb = 0;
    std::uint16_t height_in_8s = 0;  // PicHeightInCtbsY << (CtbLog2SizeY - 3)
    std::uint16_t width_in_8s = 0;
    std::uint8_t units8x8_per_ctb = 0;
    std::uint8_t min_cb_log2_size = 0;
    std::uint8_t ctb_log2_size = 0;
    std::uint8_t max_tb_log2_size = 0;
    std::uint8_t min_tb_log2_size = 0;
    std::uint8_t min_cb_size = 0;
    std::uint8_t ctb_size = 0;
    std::uint8_t min_pcm_size = 0;  // 0 without PCM
    std::uint8_t max_pcm_size = 0;
    std::uint8_t bit_depth_luma = 0;
    std::uint8_t bit_depth_luma_minus8 = 0;
    std::uint8_t bit_depth_chroma = 0;
    std::uint8_t bit_depth_chroma_minus8 = 0;
    std::uint8_t chroma_format_idc = 0;
    std::uint8_t log2_diff_max_min_luma_coding_block_size = 0;
    std::uint8_t amp_enabled_flag = 0;
    std::uint8_t pcm_enabled_flag = 0;
    std::uint8_t pcm_loop_filter_disabled_flag = 0;
    std::uint8_t pcm_bit_depth_luma = 0;
    std::uint8_t pcm_bit_depth_chroma = 0;
    std::uint8_t max_transform_hierarchy_depth_inter = 0;
    std::uint8_t max_transform_hierarchy_depth_intra = 0;
    std::uint8_t ctb_size_in_8s = 0;
    std::uint8_t strong_intra_smoothing_enabled_flag = 0;
    std::uint8_t range_extension = 0;  // sps_range_extension_flag or pps_range_extension_flag
    std::uint8_t transform_skip_rotation_enabled_flag = 0;
    std::uint8_t transform_skip_context_enabled_flag = 0;
    std::uint8_t implicit_rdpcm_enabled_flag = 0;
    std::uint8_t explicit_rdpcm_enabled_flag = 0;
    std::uint8_t intra_smoothing_disabled_flag = 0;
    std::uint8_t persistent_rice_adaptation_enabled_flag = 0;
    std::uint8_t cabac_bypass_alignment_enabled_flag = 0;
    std::uint8_t ctb_log2_minus2 = 0;
    std::uint8_t ctb_log2_minus3 = 0;
    std::uint8_t zorder_masks[5] = {};  // last-column masks of coding-tree depths 0 to 4

    // PPS section.
    std::uint8_t constrained_intra_pred_flag = 0;
    std::uint8_t transform_skip_enabled_flag = 0;
    std::uint8_t cu_qp_delta_enabled_flag = 0;
    std::uint8_t quant_group_depth = 0;
    std::uint8_t quant_group_size = 0;  // 1 << Log2MinCuQpDeltaSize, in luma samples
    std::uint8_t log2_max_transform_skip_size = 0;
    std::uint8_t cross_component_prediction_enabled_flag = 0;
    std::uint8_t chroma_qp_offset_list_len = 0;
    std::int8_t cb_qp_offset_list[6] = {};
    std::int8_t cr_qp_offset_list[6] = {};
    std::uint8_t chroma_qp_offset_group_size = 0;  // 1 << Log2MinCuChromaQpOffsetSize
    std::uint8_t transquant_bypass_enabled_flag = 0;
    std::uint8_t pps_deblocking_filter_disabled_flag = 0;
    std::int8_t pps_cb_qp_offset = 0;
    std::int8_t pps_cr_qp_offset = 0;
    std::uint8_t log2_parallel_merge_level = 0;
    std::uint8_t sample_adaptive_offset_enabled_flag = 0;  // from the SPS
    std::uint8_t log2_sao_offset_scale_luma = 0;
    std::uint8_t log2_sao_offset_scale_chroma = 0;
    // Indexed by slice_type: B (0) reads weighted_bipred_flag, P (1) weighted_pred_flag.
    std::uint8_t weighted_flags[2] = {};
    std::uint8_t scaling_list_enabled_flag = 0;

    // Set when decoding starts (set_ctu_filter_flags).
    std::uint8_t counted_filter_schedule = 0;
    std::uint8_t wavefront = 0;
    std::uint8_t counted_schedule_one_tile = 0;
    std::uint8_t uniform_qp = 0;
    std::uint8_t in_loop_filtering = 0;
    std::uint8_t deblocking = 0;
    std::uint8_t sao_luma = 0;
    std::uint8_t sao_chroma = 0;
    std::uint8_t sao = 0;
};

// Rewrites the SPS and PPS sections from the picture's (prepared) parameter sets.
void build_ctu_params(ctu_params_s& params, const sps_t& sps, const pps_t& pps);

// Chooses the partition and the filter switches for one decoding of the picture: `parallel` and `wavefront` as
// the pipeline decodes it, `tasks` its task count, `filter_word` the picture's switches (FILTER_*). Returns the
// counted-filter byte the picture keeps.
std::uint8_t set_ctu_filter_flags(ctu_params_s& params, const pps_t& pps, const Segments& segments,
                                  std::uint8_t filter_word, bool parallel, bool wavefront, std::uint16_t tasks);

}  // namespace dec_hevc_core
