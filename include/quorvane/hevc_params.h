/*
 * Parsed HEVC headers as the decoder hands them to a host: NAL unit records, the video, sequence and picture
 * parameter sets, slice segment headers and SEI payload entries.
 *
 * Every record here has a fixed byte layout (little-endian, 64-bit pointers) that hosts may rely on; the layout is
 * checked at compile time below each record. The decoder fills these records; a host only reads them, through the
 * event callbacks and the GET_VPS, GET_SPS and GET_PPS controls. A record stays valid while the picture or the
 * callback that handed it out is current.
 *
 * Field names are the syntax elements and variables of ITU-T H.265. Where a comment says "+1" (or "+2", ...), the
 * field holds the syntax element plus that amount, that is the actual count or size, not the coded "minus" value.
 * Fields named reserved_* are never written by the decoder.
 */
#ifndef QUORVANE_HEVC_PARAMS_H
#define QUORVANE_HEVC_PARAMS_H

#include <stddef.h>
#include <stdint.h>

#include "hevc_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------------------------------------------ */
/* NAL unit record (72 bytes): one per NAL unit, handed to the NAL unit callback and kept with each slice.        */

typedef struct hevc_nal_unit_s {
    uint64_t position;     /* input position of the unit's start code, in bytes since the last reset */
    uint64_t size;         /* bytes the unit took in the input: start code, payload and emulation prevention bytes */
    uint8_t nal_unit_type; /* 0 to 63 */
    uint8_t temporal_id;   /* nuh_temporal_id_plus1 - 1 (255 when nuh_temporal_id_plus1 is 0) */
    uint8_t reserved_18[54];
} hevc_nal_unit_s;

QVR_STATIC_ASSERT(sizeof(hevc_nal_unit_s) == 72, "hevc_nal_unit_s layout");
QVR_STATIC_ASSERT(offsetof(hevc_nal_unit_s, nal_unit_type) == 16, "hevc_nal_unit_s layout");

/* ------------------------------------------------------------------------------------------------------------ */
/* profile_tier_level() (H.265 7.3.3)                                                                             */

/* The profile and level of the general part or of one sub-layer (16 bytes). */
typedef struct hevc_profile_s {
    uint8_t profile_space;
    uint8_t tier_flag;
    uint8_t profile_idc;
    uint8_t level_idc;
    uint32_t profile_compatibility_flags; /* profile_compatibility_flag[j] in bit 31 - j */
    uint8_t progressive_source_flag;
    uint8_t interlaced_source_flag;
    uint8_t non_packed_constraint_flag;
    uint8_t frame_only_constraint_flag;
    uint8_t inbld_flag; /* 0 where the syntax has a reserved bit instead */
    uint8_t reserved_13[3];
} hevc_profile_s;

QVR_STATIC_ASSERT(sizeof(hevc_profile_s) == 16, "hevc_profile_s layout");

/* 124 bytes. Sub-layer records are written only where their present flags are set. */
typedef struct hevc_profile_tier_level_s {
    hevc_profile_s general;
    hevc_profile_s sub_layer[6];
    uint8_t sub_layer_profile_present_flag[6];
    uint8_t sub_layer_level_present_flag[6];
} hevc_profile_tier_level_s;

QVR_STATIC_ASSERT(sizeof(hevc_profile_tier_level_s) == 124, "hevc_profile_tier_level_s layout");
QVR_STATIC_ASSERT(offsetof(hevc_profile_tier_level_s, sub_layer_profile_present_flag) == 112, "ptl layout");

/* ------------------------------------------------------------------------------------------------------------ */
/* Video parameter set (67776 bytes)                                                                              */

typedef struct hevc_vps_s {
    uint8_t vps_video_parameter_set_id;
    uint8_t vps_temporal_id_nesting_flag;
    uint8_t vps_base_layer_flags;  /* vps_base_layer_internal_flag and vps_base_layer_available_flag: always 3 */
    uint8_t vps_max_layers_minus1; /* always 0: only single-layer streams are accepted */
    uint8_t vps_max_sub_layers;    /* +1 */
    uint8_t reserved_5[3];
    hevc_profile_tier_level_s profile_tier_level;
    uint8_t vps_sub_layer_ordering_info_present_flag;
    uint8_t vps_max_num_reorder_pics[7];
    uint8_t vps_max_dec_pic_buffering[7]; /* +1 */
    uint8_t reserved_147;
    uint32_t vps_max_latency_increase[7]; /* vps_max_latency_increase_plus1 - 1; 0xFFFFFFFF for "no limit" */
    uint8_t vps_num_hrd_parameters;       /* low 8 bits */
    uint8_t vps_max_layer_id;
    uint8_t vps_num_layer_sets;               /* +1, low 8 bits */
    uint8_t layer_id_included_flag[1024][64]; /* row 0 is not written */
    uint8_t vps_timing_info_present_flag;
    uint32_t vps_num_units_in_tick;
    uint32_t vps_time_scale;
    uint8_t vps_poc_proportional_to_timing_flag;
    uint8_t vps_num_ticks_poc_diff_one_minus1; /* low 8 bits */
    uint8_t hrd_layer_set_idx[1024];
    uint8_t cprms_present_flag[1024]; /* entry 0 is not written */
    uint8_t vps_extension_flag;
    uint8_t reserved_67775;
} hevc_vps_s;

QVR_STATIC_ASSERT(sizeof(hevc_vps_s) == 67776, "hevc_vps_s layout");
QVR_STATIC_ASSERT(offsetof(hevc_vps_s, profile_tier_level) == 8, "hevc_vps_s layout");
QVR_STATIC_ASSERT(offsetof(hevc_vps_s, vps_max_latency_increase) == 148, "hevc_vps_s layout");
QVR_STATIC_ASSERT(offsetof(hevc_vps_s, layer_id_included_flag) == 179, "hevc_vps_s layout");
QVR_STATIC_ASSERT(offsetof(hevc_vps_s, vps_num_units_in_tick) == 65716, "hevc_vps_s layout");
QVR_STATIC_ASSERT(offsetof(hevc_vps_s, hrd_layer_set_idx) == 65726, "hevc_vps_s layout");
QVR_STATIC_ASSERT(offsetof(hevc_vps_s, vps_extension_flag) == 67774, "hevc_vps_s layout");

/* ------------------------------------------------------------------------------------------------------------ */
/* Short-term reference picture set (128 bytes), in the SPS and in each slice header                             */

enum {
    HEVC_RPS_MAX_ENTRIES = 16 /* short- and long-term entries together; larger sets are refused */
};

typedef struct hevc_st_ref_pic_set_s {
    uint8_t inter_ref_pic_set_prediction_flag;
    uint8_t abs_delta_rps; /* abs_delta_rps_minus1 + 1, low 8 bits (predicted sets) */
    uint8_t delta_rps_sign;
    uint8_t reserved_3;
    /* Entry k: negative pictures closest first, then positive pictures, then long-term entries (slice headers). */
    int32_t delta_poc[17];
    uint8_t used_by_curr_pic[17];
    uint8_t delta_poc_msb_present_flag[17]; /* long-term entries only */
    /* Predicted sets: per entry j of the reference set, 1 used_by_curr_pic_flag, 2 use_delta_flag only, 0 neither. */
    uint8_t ref_entry_flags[17];
    /* Predicted sets: NumDeltaPocs of the reference set + 1. In a slice header after the long-term part: the
     * number of long-term entries. */
    uint8_t num_lt_or_ref_flags;
    uint8_t num_delta_pocs; /* in a slice header after the long-term part: short- plus long-term entries */
    uint8_t num_negative_pics;
    uint8_t num_positive_pics;
    uint8_t ref_num_delta_pocs; /* predicted sets: NumDeltaPocs of the reference set */
} hevc_st_ref_pic_set_s;

QVR_STATIC_ASSERT(sizeof(hevc_st_ref_pic_set_s) == 128, "hevc_st_ref_pic_set_s layout");
QVR_STATIC_ASSERT(offsetof(hevc_st_ref_pic_set_s, used_by_curr_pic) == 72, "hevc_st_ref_pic_set_s layout");
QVR_STATIC_ASSERT(offsetof(hevc_st_ref_pic_set_s, ref_entry_flags) == 106, "hevc_st_ref_pic_set_s layout");
QVR_STATIC_ASSERT(offsetof(hevc_st_ref_pic_set_s, num_lt_or_ref_flags) == 123, "hevc_st_ref_pic_set_s layout");

/* ------------------------------------------------------------------------------------------------------------ */
/* VUI with HRD parameters (2296 bytes, H.265 E.2)                                                                */

typedef struct hevc_vui_s {
    uint8_t aspect_ratio_info_present_flag;
    uint8_t aspect_ratio_idc;
    uint16_t sar_width;  /* 0 unless aspect_ratio_idc is 255 */
    uint16_t sar_height; /* 0 unless aspect_ratio_idc is 255 */
    uint8_t overscan_info_present_flag;
    uint8_t overscan_appropriate_flag;
    uint8_t video_signal_type_present_flag;
    uint8_t video_format;
    uint8_t video_full_range_flag;
    uint8_t colour_description_present_flag;
    uint8_t colour_primaries;
    uint8_t transfer_characteristics;
    uint8_t matrix_coeffs;
    uint8_t chroma_loc_info_present_flag;
    uint16_t chroma_sample_loc_type_top_field;
    uint16_t chroma_sample_loc_type_bottom_field;
    uint8_t neutral_chroma_indication_flag;
    uint8_t field_seq_flag;
    uint8_t frame_field_info_present_flag;
    uint8_t default_display_window_flag;
    uint8_t def_disp_win_offset[4]; /* left, right, top, bottom; low 8 bits each */
    uint8_t reserved_28;
    uint8_t vui_hrd_parameters_present_flag;
    uint8_t vui_timing_info_present_flag;
    uint8_t reserved_31;
    uint32_t vui_num_units_in_tick;
    uint32_t vui_time_scale;
    /* Bytes 40 to 2279 are written only when the VUI carries HRD parameters. */
    uint8_t nal_hrd_parameters_present_flag;
    uint8_t vcl_hrd_parameters_present_flag;
    uint8_t sub_pic_hrd_params_present_flag;
    uint8_t sub_pic_cpb_params_in_pic_timing_sei_flag;
    uint8_t dpb_output_delay_du_length; /* +1 */
    uint8_t reserved_45;
    uint16_t tick_divisor;                         /* +2 */
    uint8_t du_cpb_removal_delay_increment_length; /* +1 */
    uint8_t bit_rate_scale;
    uint8_t cpb_size_scale;
    uint8_t cpb_size_du_scale;
    uint8_t initial_cpb_removal_delay_length; /* +1 */
    uint8_t au_cpb_removal_delay_length;      /* +1 */
    uint8_t dpb_output_delay_length;          /* +1 */
    uint8_t fixed_pic_rate_general_flag[8];
    uint8_t fixed_pic_rate_within_cvs_flag[8];
    uint8_t reserved_71;
    uint16_t elemental_duration_in_tc[8]; /* +1 */
    uint8_t low_delay_hrd_flag[8];
    uint8_t cpb_cnt[8]; /* cpb_cnt_minus1 + 1; only the first 8 CPBs are kept */
    /* Indexed [sub-layer][CPB][0 NAL HRD, 1 VCL HRD]; values +1. */
    uint32_t bit_rate_value[8][8][2];
    uint32_t cpb_size_value[8][8][2];
    uint32_t cpb_size_du_value[8][8][2];
    uint32_t bit_rate_du_value[8][8][2];
    uint8_t cbr_flag[8][8][2];
    uint8_t vui_poc_proportional_to_timing_flag;
    uint8_t reserved_2281;
    uint16_t vui_num_ticks_poc_diff_one; /* +1 */
    uint8_t bitstream_restriction_flag;
    uint8_t tiles_fixed_structure_flag;
    uint8_t motion_vectors_over_pic_boundaries_flag;
    uint8_t restricted_ref_pic_lists_flag;
    uint8_t min_spatial_segmentation_idc; /* low 8 bits */
    uint8_t max_bytes_per_pic_denom;
    uint8_t max_bits_per_min_cu_denom;
    uint8_t log2_max_mv_length_horizontal;
    uint8_t log2_max_mv_length_vertical;
    uint8_t reserved_2293[3];
} hevc_vui_s;

QVR_STATIC_ASSERT(sizeof(hevc_vui_s) == 2296, "hevc_vui_s layout");
QVR_STATIC_ASSERT(offsetof(hevc_vui_s, vui_num_units_in_tick) == 32, "hevc_vui_s layout");
QVR_STATIC_ASSERT(offsetof(hevc_vui_s, tick_divisor) == 46, "hevc_vui_s layout");
QVR_STATIC_ASSERT(offsetof(hevc_vui_s, elemental_duration_in_tc) == 72, "hevc_vui_s layout");
QVR_STATIC_ASSERT(offsetof(hevc_vui_s, bit_rate_value) == 104, "hevc_vui_s layout");
QVR_STATIC_ASSERT(offsetof(hevc_vui_s, bit_rate_du_value) == 1640, "hevc_vui_s layout");
QVR_STATIC_ASSERT(offsetof(hevc_vui_s, cbr_flag) == 2152, "hevc_vui_s layout");
QVR_STATIC_ASSERT(offsetof(hevc_vui_s, vui_num_ticks_poc_diff_one) == 2282, "hevc_vui_s layout");
QVR_STATIC_ASSERT(offsetof(hevc_vui_s, log2_max_mv_length_vertical) == 2292, "hevc_vui_s layout");

/* ------------------------------------------------------------------------------------------------------------ */
/* Scaling lists: 24 lists of 64 bytes, list (sizeId, matrixId) at index 6 * sizeId + matrixId, each the matrix  */
/* in raster order (sizeId 0: 4x4 in the first 16 bytes; otherwise 8x8), and 24 DC values (sizeId 2 and 3).      */

typedef struct hevc_scaling_lists_s {
    uint8_t list[24][64];
} hevc_scaling_lists_s;

QVR_STATIC_ASSERT(sizeof(hevc_scaling_lists_s) == 1536, "hevc_scaling_lists_s layout");

/* ------------------------------------------------------------------------------------------------------------ */
/* Sequence parameter set (12384 bytes)                                                                           */

typedef struct hevc_sps_s {
    uint8_t sps_video_parameter_set_id;
    uint8_t sps_max_sub_layers; /* +1 */
    uint8_t sps_temporal_id_nesting_flag;
    uint8_t reserved_3;
    hevc_profile_tier_level_s profile_tier_level;
    uint8_t sps_seq_parameter_set_id;
    uint8_t chroma_format_idc;
    uint8_t separate_colour_plane_flag;
    uint8_t reserved_131;
    uint16_t pic_width_in_luma_samples;
    uint16_t pic_height_in_luma_samples;
    uint8_t conformance_window_flag;
    uint8_t reserved_137;
    uint16_t conf_win_left_offset;
    uint16_t conf_win_right_offset;
    uint16_t conf_win_top_offset;
    uint16_t conf_win_bottom_offset;
    uint8_t bit_depth_luma;             /* BitDepthY */
    uint8_t qp_bd_offset_luma;          /* QpBdOffsetY */
    uint8_t bit_depth_chroma;           /* BitDepthC */
    uint8_t qp_bd_offset_chroma;        /* QpBdOffsetC */
    uint8_t log2_max_pic_order_cnt_lsb; /* +4 */
    uint8_t sps_sub_layer_ordering_info_present_flag;
    uint8_t sps_max_num_reorder_pics[7];
    uint8_t sps_max_dec_pic_buffering[7]; /* +1 */
    uint8_t reserved_166[2];
    uint32_t sps_max_latency_increase[7];    /* sps_max_latency_increase_plus1 - 1; 0xFFFFFFFF for "no limit" */
    uint8_t log2_min_luma_coding_block_size; /* MinCbLog2SizeY */
    uint8_t log2_diff_max_min_luma_coding_block_size;
    uint8_t log2_min_luma_transform_block_size; /* MinTbLog2SizeY */
    uint8_t log2_diff_max_min_luma_transform_block_size;
    uint8_t max_transform_hierarchy_depth_inter;
    uint8_t max_transform_hierarchy_depth_intra;
    uint8_t scaling_list_enabled_flag;
    uint8_t sps_scaling_list_data_present_flag;
    hevc_scaling_lists_s scaling_lists;
    uint8_t scaling_list_dc[24];
    uint8_t amp_enabled_flag;
    uint8_t sample_adaptive_offset_enabled_flag;
    uint8_t pcm_enabled_flag;
    uint8_t pcm_bit_depth_luma;                  /* PcmBitDepthY */
    uint8_t pcm_bit_depth_chroma;                /* PcmBitDepthC */
    uint8_t log2_min_pcm_luma_coding_block_size; /* Log2MinIpcmCbSizeY */
    uint8_t log2_diff_max_min_pcm_luma_coding_block_size;
    uint8_t pcm_loop_filter_disabled_flag;
    uint8_t num_short_term_ref_pic_sets;
    uint8_t reserved_1773[3];
    hevc_st_ref_pic_set_s st_ref_pic_set[64];
    uint8_t long_term_ref_pics_present_flag;
    uint8_t num_long_term_ref_pics_sps;
    uint16_t lt_ref_pic_poc_lsb_sps[32];
    uint8_t reserved_10034[2];
    uint8_t used_by_curr_pic_lt_sps_flag[32];
    uint8_t reserved_10068;
    uint8_t sps_temporal_mvp_enabled_flag;
    uint8_t strong_intra_smoothing_enabled_flag;
    uint8_t vui_parameters_present_flag;
    hevc_vui_s vui;
    uint8_t sps_extension_present_flag;
    uint8_t sps_range_extension_flag;
    uint8_t sps_multilayer_extension_flag;
    uint8_t sps_extension_6bits;
    uint8_t sps_extension_data_flag; /* the last one read */
    uint8_t transform_skip_rotation_enabled_flag;
    uint8_t transform_skip_context_enabled_flag;
    uint8_t implicit_rdpcm_enabled_flag;
    uint8_t explicit_rdpcm_enabled_flag;
    uint8_t extended_precision_processing_flag; /* reported only; decoding ignores it */
    uint8_t intra_smoothing_disabled_flag;
    uint8_t high_precision_offsets_enabled_flag;
    uint8_t persistent_rice_adaptation_enabled_flag;
    uint8_t cabac_bypass_alignment_enabled_flag;
    uint8_t inter_view_mv_vert_constraint_flag;
    uint8_t reserved_12383;
} hevc_sps_s;

QVR_STATIC_ASSERT(sizeof(hevc_sps_s) == 12384, "hevc_sps_s layout");
QVR_STATIC_ASSERT(offsetof(hevc_sps_s, profile_tier_level) == 4, "hevc_sps_s layout");
QVR_STATIC_ASSERT(offsetof(hevc_sps_s, chroma_format_idc) == 129, "hevc_sps_s layout");
QVR_STATIC_ASSERT(offsetof(hevc_sps_s, pic_width_in_luma_samples) == 132, "hevc_sps_s layout");
QVR_STATIC_ASSERT(offsetof(hevc_sps_s, conf_win_left_offset) == 138, "hevc_sps_s layout");
QVR_STATIC_ASSERT(offsetof(hevc_sps_s, bit_depth_luma) == 146, "hevc_sps_s layout");
QVR_STATIC_ASSERT(offsetof(hevc_sps_s, bit_depth_chroma) == 148, "hevc_sps_s layout");
QVR_STATIC_ASSERT(offsetof(hevc_sps_s, sps_max_latency_increase) == 168, "hevc_sps_s layout");
QVR_STATIC_ASSERT(offsetof(hevc_sps_s, scaling_lists) == 204, "hevc_sps_s layout");
QVR_STATIC_ASSERT(offsetof(hevc_sps_s, scaling_list_dc) == 1740, "hevc_sps_s layout");
QVR_STATIC_ASSERT(offsetof(hevc_sps_s, amp_enabled_flag) == 1764, "hevc_sps_s layout");
QVR_STATIC_ASSERT(offsetof(hevc_sps_s, st_ref_pic_set) == 1776, "hevc_sps_s layout");
QVR_STATIC_ASSERT(offsetof(hevc_sps_s, long_term_ref_pics_present_flag) == 9968, "hevc_sps_s layout");
QVR_STATIC_ASSERT(offsetof(hevc_sps_s, lt_ref_pic_poc_lsb_sps) == 9970, "hevc_sps_s layout");
QVR_STATIC_ASSERT(offsetof(hevc_sps_s, used_by_curr_pic_lt_sps_flag) == 10036, "hevc_sps_s layout");
QVR_STATIC_ASSERT(offsetof(hevc_sps_s, sps_temporal_mvp_enabled_flag) == 10069, "hevc_sps_s layout");
QVR_STATIC_ASSERT(offsetof(hevc_sps_s, vui) == 10072, "hevc_sps_s layout");
QVR_STATIC_ASSERT(offsetof(hevc_sps_s, sps_extension_present_flag) == 12368, "hevc_sps_s layout");
QVR_STATIC_ASSERT(offsetof(hevc_sps_s, transform_skip_rotation_enabled_flag) == 12373, "hevc_sps_s layout");
QVR_STATIC_ASSERT(offsetof(hevc_sps_s, inter_view_mv_vert_constraint_flag) == 12382, "hevc_sps_s layout");

/* ------------------------------------------------------------------------------------------------------------ */
/* Picture parameter set (1712 bytes)                                                                             */

typedef struct hevc_pps_s {
    uint8_t pps_pic_parameter_set_id;
    uint8_t pps_seq_parameter_set_id;
    uint8_t dependent_slice_segments_enabled_flag;
    uint8_t sign_data_hiding_enabled_flag;
    uint8_t cabac_init_present_flag;
    uint8_t num_ref_idx_l0_default_active; /* +1, low 8 bits */
    uint8_t num_ref_idx_l1_default_active; /* +1, low 8 bits */
    int8_t init_qp;                        /* 26 + init_qp_minus26 */
    uint8_t constrained_intra_pred_flag;
    uint8_t transform_skip_enabled_flag;
    uint8_t cu_qp_delta_enabled_flag;
    uint8_t diff_cu_qp_delta_depth;
    uint8_t reserved_12[2];
    int8_t pps_cb_qp_offset;
    int8_t pps_cr_qp_offset;
    uint8_t pps_slice_chroma_qp_offsets_present_flag;
    uint8_t weighted_pred_flag;
    uint8_t weighted_bipred_flag;
    uint8_t output_flag_present_flag;
    uint8_t transquant_bypass_enabled_flag;
    uint8_t tiles_enabled_flag;
    uint8_t entropy_coding_sync_enabled_flag;
    uint8_t uniform_spacing_flag;
    uint8_t num_tile_columns; /* +1 */
    uint8_t num_tile_rows;    /* +1 */
    /* Sizes in CTBs. As parsed: the explicit sizes of all but the last column and row. Once the PPS is in use by
     * a picture: every size in force, the last and uniform ones included. */
    uint16_t column_width[20];
    uint16_t row_height[22];
    uint8_t loop_filter_across_tiles_enabled_flag;
    uint8_t pps_loop_filter_across_slices_enabled_flag;
    uint8_t deblocking_filter_control_present_flag;
    uint8_t deblocking_filter_override_enabled_flag;
    uint8_t pps_deblocking_filter_disabled_flag;
    int8_t pps_beta_offset; /* pps_beta_offset_div2 * 2, saturated to -128..127 */
    int8_t pps_tc_offset;   /* pps_tc_offset_div2 * 2, likewise */
    uint8_t pps_scaling_list_data_present_flag;
    hevc_scaling_lists_s scaling_lists;
    uint8_t scaling_list_dc[24];
    uint8_t lists_modification_present_flag;
    uint8_t log2_parallel_merge_level; /* Log2ParMrgLevel */
    uint8_t num_extra_slice_header_bits;
    uint8_t slice_segment_header_extension_present_flag;
    uint8_t pps_extension_present_flag;
    uint8_t pps_range_extension_flag;
    uint8_t pps_multilayer_extension_flag;
    uint8_t pps_extension_6bits;
    uint8_t pps_extension_data_flag;            /* the last one read */
    uint8_t log2_max_transform_skip_block_size; /* Log2MaxTransformSkipSize; 2 when absent */
    uint8_t cross_component_prediction_enabled_flag;
    uint8_t chroma_qp_offset_list_enabled_flag;
    uint8_t diff_cu_chroma_qp_offset_depth;
    uint8_t chroma_qp_offset_list_len; /* +1; 0 without the list */
    int8_t cb_qp_offset_list[6];
    int8_t cr_qp_offset_list[6];
    uint32_t log2_sao_offset_scale_luma;
    uint32_t log2_sao_offset_scale_chroma;
} hevc_pps_s;

QVR_STATIC_ASSERT(sizeof(hevc_pps_s) == 1712, "hevc_pps_s layout");
QVR_STATIC_ASSERT(offsetof(hevc_pps_s, pps_cb_qp_offset) == 14, "hevc_pps_s layout");
QVR_STATIC_ASSERT(offsetof(hevc_pps_s, column_width) == 26, "hevc_pps_s layout");
QVR_STATIC_ASSERT(offsetof(hevc_pps_s, row_height) == 66, "hevc_pps_s layout");
QVR_STATIC_ASSERT(offsetof(hevc_pps_s, loop_filter_across_tiles_enabled_flag) == 110, "hevc_pps_s layout");
QVR_STATIC_ASSERT(offsetof(hevc_pps_s, scaling_lists) == 118, "hevc_pps_s layout");
QVR_STATIC_ASSERT(offsetof(hevc_pps_s, scaling_list_dc) == 1654, "hevc_pps_s layout");
QVR_STATIC_ASSERT(offsetof(hevc_pps_s, lists_modification_present_flag) == 1678, "hevc_pps_s layout");
QVR_STATIC_ASSERT(offsetof(hevc_pps_s, log2_max_transform_skip_block_size) == 1687, "hevc_pps_s layout");
QVR_STATIC_ASSERT(offsetof(hevc_pps_s, cb_qp_offset_list) == 1692, "hevc_pps_s layout");
QVR_STATIC_ASSERT(offsetof(hevc_pps_s, log2_sao_offset_scale_luma) == 1704, "hevc_pps_s layout");

/* ------------------------------------------------------------------------------------------------------------ */
/* Prediction weights (H.265 7.3.6.3)                                                                             */

/* One component of one reference (10 bytes); the weighted-prediction kernels take the first four fields. */
typedef struct hevc_wp_param_s {
    int16_t offset;     /* scaled to the bit depth unless high_precision_offsets_enabled_flag is set */
    uint16_t log2_wd;   /* log2 weight denominator + 14 - bit depth */
    uint16_t rounding;  /* 1 << (log2_wd - 1), or 0 when log2_wd is 0 */
    int16_t weight;     /* (1 << denominator) + delta weight */
    uint8_t flag;       /* luma_weight_lX_flag or chroma_weight_lX_flag */
    uint8_t log2_denom; /* luma_log2_weight_denom or ChromaLog2WeightDenom */
} hevc_wp_param_s;

/* One reference index: luma, Cb, Cr (30 bytes). */
typedef struct hevc_pred_weight_s {
    hevc_wp_param_s component[3];
} hevc_pred_weight_s;

QVR_STATIC_ASSERT(sizeof(hevc_wp_param_s) == 10, "hevc_wp_param_s layout");
QVR_STATIC_ASSERT(sizeof(hevc_pred_weight_s) == 30, "hevc_pred_weight_s layout");

/* ------------------------------------------------------------------------------------------------------------ */
/* Slice segment header (9648 bytes)                                                                              */

enum { HEVC_SLICE_B = 0, HEVC_SLICE_P = 1, HEVC_SLICE_I = 2, HEVC_MAX_ENTRY_POINTS = 2047 };

/* A dependent slice segment carries only its address and entry points; every other field is that of the
 * independent slice segment before it. */
typedef struct hevc_slice_hdr_s {
    uint8_t first_slice_segment_in_pic_flag;
    uint8_t no_output_of_prior_pics_flag; /* IRAP pictures only */
    uint8_t slice_pic_parameter_set_id;
    uint8_t dependent_slice_segment_flag;
    uint32_t slice_segment_address;
    /* Entry 0 is 0; entry i is the offset of substream i from the start of the slice segment data, in bytes with
     * emulation prevention bytes removed. */
    uint32_t entry_point[2049];
    uint16_t num_entry_point_offsets;
    uint8_t offset_len; /* +1 */
    uint8_t slice_type; /* HEVC_SLICE_B, _P or _I */
    uint8_t pic_output_flag;
    uint8_t reserved_8209[3];
    hevc_st_ref_pic_set_s st_ref_pic_set; /* the slice's own set, or a copy of the SPS's with long-term entries */
    uint8_t reserved_8340[4];
    const hevc_st_ref_pic_set_s* rps; /* the set in force: st_ref_pic_set above, or one of the SPS's sets */
    uint32_t slice_pic_order_cnt_lsb;
    uint8_t short_term_ref_pic_set_sps_flag;
    uint8_t delta_poc_msb_present_flag[17]; /* of the long-term entry at set index k */
    uint16_t delta_poc_msb_cycle_lt[16];    /* DeltaPocMsbCycleLt of the long-term entry at set index k */
    uint8_t slice_sao_luma_flag;
    uint8_t slice_sao_chroma_flag;
    uint8_t slice_temporal_mvp_enabled_flag;
    uint8_t num_ref_idx_active_override_flag;
    uint8_t num_ref_idx_active[2]; /* +1 per list; 0 for list 1 of P slices */
    uint8_t ref_pic_list_modification_flag[2];
    uint8_t list_entry[2][32]; /* entries 0 to 15 are used */
    uint8_t mvd_l1_zero_flag;
    uint8_t cabac_init_flag;
    uint8_t collocated_from_l0_flag;
    uint8_t collocated_ref_idx;
    uint8_t max_num_merge_cand; /* MaxNumMergeCand */
    uint8_t reserved_8483;
    hevc_pred_weight_s pred_weight[2][16];
    int8_t slice_qp_y;         /* SliceQpY */
    int8_t slice_cb_qp_offset; /* pps_cb_qp_offset + slice_cb_qp_offset */
    int8_t slice_cr_qp_offset; /* pps_cr_qp_offset + slice_cr_qp_offset */
    uint8_t cu_chroma_qp_offset_enabled_flag;
    uint8_t deblocking_filter_override_flag;
    uint8_t slice_deblocking_filter_disabled_flag;
    int8_t slice_beta_offset; /* slice_beta_offset_div2 * 2, saturated to -128..127 */
    int8_t slice_tc_offset;   /* slice_tc_offset_div2 * 2, likewise */
    uint8_t slice_loop_filter_across_slices_enabled_flag;
    uint8_t reserved_9453[99];
    hevc_nal_unit_s nal_unit;
    int32_t prev_tid0_pic_order_cnt; /* PicOrderCntVal of prevTid0Pic */
    int32_t pic_order_cnt;           /* PicOrderCntVal */
    /* Deblocking thresholds of H.265 Table 8-12 at this slice's QP. */
    uint8_t beta_prime;
    uint8_t tc_prime;
    uint8_t tc_prime_qp2; /* at SliceQpY + 2 */
    uint8_t tc_prime_cb;
    uint8_t tc_prime_cr;
    uint8_t reserved_9637[3];
    uint32_t st_ref_pic_set_bits; /* bits that st_ref_pic_set() or short_term_ref_pic_set_idx took */
    uint8_t reserved_9644[4];
} hevc_slice_hdr_s;

QVR_STATIC_ASSERT(sizeof(hevc_slice_hdr_s) == 9648, "hevc_slice_hdr_s layout");
QVR_STATIC_ASSERT(offsetof(hevc_slice_hdr_s, entry_point) == 8, "hevc_slice_hdr_s layout");
QVR_STATIC_ASSERT(offsetof(hevc_slice_hdr_s, num_entry_point_offsets) == 8204, "hevc_slice_hdr_s layout");
QVR_STATIC_ASSERT(offsetof(hevc_slice_hdr_s, slice_type) == 8207, "hevc_slice_hdr_s layout");
QVR_STATIC_ASSERT(offsetof(hevc_slice_hdr_s, st_ref_pic_set) == 8212, "hevc_slice_hdr_s layout");
QVR_STATIC_ASSERT(offsetof(hevc_slice_hdr_s, rps) == 8344, "hevc_slice_hdr_s layout");
QVR_STATIC_ASSERT(offsetof(hevc_slice_hdr_s, slice_pic_order_cnt_lsb) == 8352, "hevc_slice_hdr_s layout");
QVR_STATIC_ASSERT(offsetof(hevc_slice_hdr_s, delta_poc_msb_cycle_lt) == 8374, "hevc_slice_hdr_s layout");
QVR_STATIC_ASSERT(offsetof(hevc_slice_hdr_s, slice_sao_luma_flag) == 8406, "hevc_slice_hdr_s layout");
QVR_STATIC_ASSERT(offsetof(hevc_slice_hdr_s, list_entry) == 8414, "hevc_slice_hdr_s layout");
QVR_STATIC_ASSERT(offsetof(hevc_slice_hdr_s, max_num_merge_cand) == 8482, "hevc_slice_hdr_s layout");
QVR_STATIC_ASSERT(offsetof(hevc_slice_hdr_s, pred_weight) == 8484, "hevc_slice_hdr_s layout");
QVR_STATIC_ASSERT(offsetof(hevc_slice_hdr_s, slice_qp_y) == 9444, "hevc_slice_hdr_s layout");
QVR_STATIC_ASSERT(offsetof(hevc_slice_hdr_s, slice_loop_filter_across_slices_enabled_flag) == 9452,
                  "hevc_slice_hdr_s layout");
QVR_STATIC_ASSERT(offsetof(hevc_slice_hdr_s, nal_unit) == 9552, "hevc_slice_hdr_s layout");
QVR_STATIC_ASSERT(offsetof(hevc_slice_hdr_s, prev_tid0_pic_order_cnt) == 9624, "hevc_slice_hdr_s layout");
QVR_STATIC_ASSERT(offsetof(hevc_slice_hdr_s, beta_prime) == 9632, "hevc_slice_hdr_s layout");
QVR_STATIC_ASSERT(offsetof(hevc_slice_hdr_s, st_ref_pic_set_bits) == 9640, "hevc_slice_hdr_s layout");

/* ------------------------------------------------------------------------------------------------------------ */
/* SEI payload entry (16 bytes)                                                                                   */

typedef struct hevc_sei_payload_s {
    const uint8_t* data;   /* the sei_payload() body, emulation prevention bytes removed */
    uint32_t payload_type; /* payloadType */
    uint32_t payload_size; /* payloadSize in bytes */
} hevc_sei_payload_s;

QVR_STATIC_ASSERT(sizeof(hevc_sei_payload_s) == 16, "hevc_sei_payload_s layout");

#ifdef __cplusplus
}
#endif

#endif
