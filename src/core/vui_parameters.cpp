// vui_parameters() and hrd_parameters() (H.265 E.2.1 to E.2.3).
#include "core/parameter_set_parsers.h"
#include "core/syntax_reads.h"

namespace dec_hevc_core {
namespace {

// The record keeps 8 CPBs per sub-layer; H.265 allows 32, whose values are read and dropped.
constexpr std::uint32_t max_cpb_count = 32;
// Only storing is limited by this value; parsing runs over the full coded count.
constexpr unsigned stored_cpb_count = 8;

// Fills the fields that all sub-layers share. The flags set here steer parse_sub_layer_hrd, so
// this must run before it.
void parse_hrd_common(hevc_vui_s& vui, bitstream_s& reader) {
    using namespace syntax_reads;
    vui.nal_hrd_parameters_present_flag = flag(reader);
    vui.vcl_hrd_parameters_present_flag = flag(reader);
    // These two are reset before the early return because the record may still hold values from a
    // previous HRD, as it does when the VPS parser reads several in a row.
    vui.sub_pic_hrd_params_present_flag = 0;
    vui.cpb_size_du_scale = 0;
    if (vui.nal_hrd_parameters_present_flag == 0 && vui.vcl_hrd_parameters_present_flag == 0) {
        return;
    }
    vui.sub_pic_hrd_params_present_flag = flag(reader);
    if (vui.sub_pic_hrd_params_present_flag != 0) {
        // The coded byte is the divisor minus 2, so the result runs from 2 to 257 and needs 16
        // bits.
        vui.tick_divisor = static_cast<std::uint16_t>(u(reader, 8) + 2);
        vui.du_cpb_removal_delay_increment_length = static_cast<std::uint8_t>(u(reader, 5) + 1);
        vui.sub_pic_cpb_params_in_pic_timing_sei_flag = flag(reader);
        vui.dpb_output_delay_du_length = static_cast<std::uint8_t>(u(reader, 5) + 1);
    }
    vui.bit_rate_scale = u8(reader, 4);
    vui.cpb_size_scale = u8(reader, 4);
    // This scale is coded only with sub-picture parameters, and it sits between cpb_size_scale and
    // the delay lengths, so the read order cannot change.
    if (vui.sub_pic_hrd_params_present_flag != 0) {
        vui.cpb_size_du_scale = u8(reader, 4);
    }
    // Each length is coded in five bits as minus one, which gives 1 to 32.
    vui.initial_cpb_removal_delay_length = static_cast<std::uint8_t>(u(reader, 5) + 1);
    vui.au_cpb_removal_delay_length = static_cast<std::uint8_t>(u(reader, 5) + 1);
    vui.dpb_output_delay_length = static_cast<std::uint8_t>(u(reader, 5) + 1);
}

// Reads one sub-layer's CPB list. hrd_kind is the last array index, 0 for the NAL parameters and 1
// for the VCL ones. cpb_count must be the coded count, not the stored one, or the reader would
// stop short of the next field.
void parse_sub_layer_hrd(hevc_vui_s& vui, int sub_layer, int hrd_kind, std::uint32_t cpb_count, bitstream_s& reader) {
    using namespace syntax_reads;
    for (std::uint32_t c = 0; c < cpb_count; ++c) {
        // Values minus1 reach 2^32 - 2, so "+1" still fits 32 bits.
        const std::uint32_t bit_rate = ue(reader) + 1;
        const std::uint32_t cpb_size = ue(reader) + 1;
        std::uint32_t cpb_size_du = 0;
        std::uint32_t bit_rate_du = 0;
        if (vui.sub_pic_hrd_params_present_flag != 0) {
            cpb_size_du = ue(reader) + 1;
            bit_rate_du = ue(reader) + 1;
        }
        const std::uint8_t cbr = flag(reader);
        // With a count of 12, entries 8 to 11 are still read in full above, which keeps the reader
        // in step, and only the writes are skipped.
        if (c < stored_cpb_count) {
            vui.bit_rate_value[sub_layer][c][hrd_kind] = bit_rate;
            vui.cpb_size_value[sub_layer][c][hrd_kind] = cpb_size;
            if (vui.sub_pic_hrd_params_present_flag != 0) {
                vui.cpb_size_du_value[sub_layer][c][hrd_kind] = cpb_size_du;
                vui.bit_rate_du_value[sub_layer][c][hrd_kind] = bit_rate_du;
            }
            vui.cbr_flag[sub_layer][c][hrd_kind] = cbr;
        }
    }
}

}  // namespace

// When common_inf_present is false, vui must already hold the common fields of an earlier call,
// since its NAL, VCL and sub-picture flags decide what is read for each sub-layer.
void parse_hrd_parameters(hevc_vui_s& vui, int sub_layers, bool common_inf_present, bitstream_s& reader) {
    using namespace syntax_reads;
    if (common_inf_present) {
        parse_hrd_common(vui, reader);
    }
    for (int s = 0; s < sub_layers; ++s) {
        vui.fixed_pic_rate_general_flag[s] = flag(reader);
        // A rate fixed in general is also fixed within the coded video sequence, so the second
        // flag is read only when the first is 0 and is otherwise taken as 1.
        vui.fixed_pic_rate_within_cvs_flag[s] = 1;
        if (vui.fixed_pic_rate_general_flag[s] == 0) {
            vui.fixed_pic_rate_within_cvs_flag[s] = flag(reader);
        }
        // Just one of these two fields is coded for a sub-layer, so both get their defaults first
        // and the branch below overwrites one.
        vui.elemental_duration_in_tc[s] = 1;
        vui.low_delay_hrd_flag[s] = 0;
        if (vui.fixed_pic_rate_within_cvs_flag[s] != 0) {
            vui.elemental_duration_in_tc[s] = static_cast<std::uint16_t>(ue(reader) + 1);
        } else {
            vui.low_delay_hrd_flag[s] = flag(reader);
        }
        // A low-delay sub-layer has no coded count and uses a single CPB. Otherwise the stream
        // holds the count minus one, so a coded 0 also gives 1.
        std::uint32_t cpb_count = 1;
        if (vui.low_delay_hrd_flag[s] == 0) {
            cpb_count = ue_max(reader, max_cpb_count - 1) + 1;
        }
        // The record gets the capped count so that its readers stay within the stored entries. A
        // coded count of 12 is recorded as 8, while both calls below still receive 12.
        vui.cpb_cnt[s] = static_cast<std::uint8_t>(std::min(cpb_count, std::uint32_t{stored_cpb_count}));
        // The NAL list comes before the VCL list in the stream, and both use the same count.
        if (vui.nal_hrd_parameters_present_flag != 0) {
            parse_sub_layer_hrd(vui, s, 0, cpb_count, reader);
        }
        if (vui.vcl_hrd_parameters_present_flag != 0) {
            parse_sub_layer_hrd(vui, s, 1, cpb_count, reader);
        }
    }
}

// Fields are read strictly in stream order. Apart from the bitstream restriction group, a group
// whose presence flag is 0 is not written, so its fields keep what the caller put there.
// sps_max_sub_layers is the count, not the count minus one.
void parse_vui(hevc_vui_s& vui, int sps_max_sub_layers, bitstream_s& reader) {
    using namespace syntax_reads;
    vui.aspect_ratio_info_present_flag = flag(reader);
    if (vui.aspect_ratio_info_present_flag != 0) {
        vui.aspect_ratio_idc = u8(reader, 8);
        constexpr std::uint8_t extended_sar = 255;
        // Only the value 255 is followed by an explicit width and height. For any other value
        // sar_width and sar_height are left untouched.
        if (vui.aspect_ratio_idc == extended_sar) {
            vui.sar_width = static_cast<std::uint16_t>(u(reader, 16));
            vui.sar_height = static_cast<std::uint16_t>(u(reader, 16));
        }
    }
    vui.overscan_info_present_flag = flag(reader);
    if (vui.overscan_info_present_flag != 0) {
        vui.overscan_appropriate_flag = flag(reader);
    }
    vui.video_signal_type_present_flag = flag(reader);
    if (vui.video_signal_type_present_flag != 0) {
        vui.video_format = u8(reader, 3);
        vui.video_full_range_flag = flag(reader);
        // The three colour codes depend on this flag, which is itself present only inside the
        // signal type group.
        vui.colour_description_present_flag = flag(reader);
        if (vui.colour_description_present_flag != 0) {
            vui.colour_primaries = u8(reader, 8);
            vui.transfer_characteristics = u8(reader, 8);
            vui.matrix_coeffs = u8(reader, 8);
        }
    }
    vui.chroma_loc_info_present_flag = flag(reader);
    if (vui.chroma_loc_info_present_flag != 0) {
        vui.chroma_sample_loc_type_top_field = static_cast<std::uint16_t>(ue(reader));
        vui.chroma_sample_loc_type_bottom_field = static_cast<std::uint16_t>(ue(reader));
    }
    vui.neutral_chroma_indication_flag = flag(reader);
    vui.field_seq_flag = flag(reader);
    vui.frame_field_info_present_flag = flag(reader);
    vui.default_display_window_flag = flag(reader);
    if (vui.default_display_window_flag != 0) {
        for (std::uint8_t& offset : vui.def_disp_win_offset) {
            offset = static_cast<std::uint8_t>(ue(reader));
        }
    }
    vui.vui_timing_info_present_flag = flag(reader);
    if (vui.vui_timing_info_present_flag != 0) {
        vui.vui_num_units_in_tick = u(reader, 32);
        vui.vui_time_scale = u(reader, 32);
        vui.vui_poc_proportional_to_timing_flag = flag(reader);
        if (vui.vui_poc_proportional_to_timing_flag != 0) {
            // The addition is done in 64 bits so that it cannot wrap, and the result is then
            // limited to 16 bits: a coded 70000 is kept as 65535 instead of its low bits.
            vui.vui_num_ticks_poc_diff_one = saturate_u16(std::uint64_t{ue(reader)} + 1);
        }
        // The HRD flag belongs to the timing group, so a VUI without timing information cannot
        // carry an HRD.
        vui.vui_hrd_parameters_present_flag = flag(reader);
        if (vui.vui_hrd_parameters_present_flag != 0) {
            // An HRD inside a VUI always starts with the common information, hence the constant
            // true.
            parse_hrd_parameters(vui, sps_max_sub_layers, true, reader);
        }
    }
    vui.bitstream_restriction_flag = flag(reader);
    if (vui.bitstream_restriction_flag != 0) {
        vui.tiles_fixed_structure_flag = flag(reader);
        vui.motion_vectors_over_pic_boundaries_flag = flag(reader);
        vui.restricted_ref_pic_lists_flag = flag(reader);
        vui.min_spatial_segmentation_idc = static_cast<std::uint8_t>(ue(reader));
        vui.max_bytes_per_pic_denom = saturate_u8(ue(reader));
        vui.max_bits_per_min_cu_denom = saturate_u8(ue(reader));
        vui.log2_max_mv_length_horizontal = saturate_u8(ue(reader));
        vui.log2_max_mv_length_vertical = saturate_u8(ue(reader));
    } else {
        // Zero would be a real restriction for some of these fields, so the absent group gets
        // explicit defaults.
        set_bitstream_restriction_defaults(vui);
    }
}

// Writes all eight fields of the group, so no earlier value survives.
void set_bitstream_restriction_defaults(hevc_vui_s& vui) {
    vui.tiles_fixed_structure_flag = 0;
    vui.motion_vectors_over_pic_boundaries_flag = 1;
    vui.restricted_ref_pic_lists_flag = 1;
    vui.min_spatial_segmentation_idc = 0;
    // The limits 2 and 1 here and the two lengths of 15 are the values H.265 infers when the group
    // is absent. A length of 15 allows vector components from -32768 to 32767 in quarter luma
    // samples.
    vui.max_bytes_per_pic_denom = 2;
    vui.max_bits_per_min_cu_denom = 1;
    vui.log2_max_mv_length_horizontal = 15;
    vui.log2_max_mv_length_vertical = 15;
}

}  // namespace dec_hevc_core
