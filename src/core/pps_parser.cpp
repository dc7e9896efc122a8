// pic_parameter_set_rbsp() (H.265 7.3.2.3 with the range extension), and the preparation of a PPS for the SPS
// it is activated with.
#include <cstring>

#include "core/parameter_set_parsers.h"
#include "core/syntax_reads.h"

namespace dec_hevc_core {
namespace {

constexpr std::uint32_t max_pps_id = 63;
constexpr std::uint32_t max_sps_id = 15;
constexpr std::uint32_t max_tile_columns_minus1 = 19;
constexpr std::uint32_t max_tile_rows_minus1 = 21;
constexpr std::int32_t max_chroma_qp_offset = 12;
constexpr std::uint32_t max_ref_idx_minus1 = 15;
// init_qp_minus26 lies in -(26 + QpBdOffsetY) to 25; QpBdOffsetY is at most 48 for the depths decoded.
constexpr std::int32_t min_init_qp_minus26 = -(26 + 48);
constexpr std::int32_t max_init_qp_minus26 = 25;

// Reads the tile grid. Only the first count - 1 sizes are coded; the last one depends on the
// picture size and is filled in by tile_sizes once the SPS is known.
void read_tiles(hevc_pps_s& pps, bitstream_s& reader) {
    using namespace syntax_reads;
    pps.uniform_spacing_flag = 1;
    pps.num_tile_columns = 1;
    pps.num_tile_rows = 1;
    if (pps.tiles_enabled_flag == 0) {
        return;
    }
    pps.num_tile_columns = static_cast<std::uint8_t>(ue_max(reader, max_tile_columns_minus1) + 1);
    pps.num_tile_rows = static_cast<std::uint8_t>(ue_max(reader, max_tile_rows_minus1) + 1);
    pps.uniform_spacing_flag = flag(reader);
    if (pps.uniform_spacing_flag == 0) {
        // Sizes are checked against the picture at preparation; kept whole up to 65535 so that none wraps.
        for (int i = 0; i + 1 < pps.num_tile_columns; ++i) {
            // The sum is formed in 64 bits, so that the largest 32-bit code plus one cannot wrap
            // to zero before it is saturated.
            pps.column_width[i] = saturate_u16(std::uint64_t{ue(reader)} + 1);
        }
        for (int i = 0; i + 1 < pps.num_tile_rows; ++i) {
            pps.row_height[i] = saturate_u16(std::uint64_t{ue(reader)} + 1);
        }
    }
    // Read whenever tiles are enabled, also for a 1 x 1 grid: the syntax has it there.
    pps.loop_filter_across_tiles_enabled_flag = flag(reader);
}

void read_deblocking(hevc_pps_s& pps, bitstream_s& reader) {
    using namespace syntax_reads;
    pps.deblocking_filter_control_present_flag = flag(reader);
    if (pps.deblocking_filter_control_present_flag == 0) {
        return;
    }
    pps.deblocking_filter_override_enabled_flag = flag(reader);
    pps.pps_deblocking_filter_disabled_flag = flag(reader);
    if (pps.pps_deblocking_filter_disabled_flag == 0) {
        pps.pps_beta_offset = doubled_offset(reader);
        pps.pps_tc_offset = doubled_offset(reader);
    }
}

void read_range_extension(hevc_pps_s& pps, bitstream_s& reader) {
    using namespace syntax_reads;
    if (pps.transform_skip_enabled_flag != 0) {
        pps.log2_max_transform_skip_block_size = saturate_u8(std::uint64_t{ue(reader)} + 2);
    }
    pps.cross_component_prediction_enabled_flag = flag(reader);
    pps.chroma_qp_offset_list_enabled_flag = flag(reader);
    if (pps.chroma_qp_offset_list_enabled_flag != 0) {
        pps.diff_cu_chroma_qp_offset_depth = saturate_u8(ue(reader));
        // The coded value is one less than the length, so the list has 1 to 6 entries.
        pps.chroma_qp_offset_list_len = static_cast<std::uint8_t>(ue_max(reader, 5) + 1);
        for (int i = 0; i < pps.chroma_qp_offset_list_len; ++i) {
            pps.cb_qp_offset_list[i] =
                static_cast<std::int8_t>(se_range(reader, -max_chroma_qp_offset, max_chroma_qp_offset));
            pps.cr_qp_offset_list[i] =
                static_cast<std::int8_t>(se_range(reader, -max_chroma_qp_offset, max_chroma_qp_offset));
        }
    }
    // Kept at full width here, because the limit depends on the SPS bit depth; setup_pps_tiles
    // checks it.
    pps.log2_sao_offset_scale_luma = ue(reader);
    pps.log2_sao_offset_scale_chroma = ue(reader);
}

// Reads the fields in bitstream order, so no line can be moved past another read. The SPS is not
// consulted: its id is merely noted, and limits that depend on it wait for setup_pps_tiles.
void read_pps(hevc_pps_s& pps, bitstream_s& reader) {
    using namespace syntax_reads;
    pps.pps_pic_parameter_set_id = static_cast<std::uint8_t>(ue_max(reader, max_pps_id));
    pps.pps_seq_parameter_set_id = static_cast<std::uint8_t>(ue_max(reader, max_sps_id));
    pps.dependent_slice_segments_enabled_flag = flag(reader);
    pps.output_flag_present_flag = flag(reader);
    pps.num_extra_slice_header_bits = u8(reader, 3);
    pps.sign_data_hiding_enabled_flag = flag(reader);
    pps.cabac_init_present_flag = flag(reader);
    pps.num_ref_idx_l0_default_active = static_cast<std::uint8_t>(ue_max(reader, max_ref_idx_minus1) + 1);
    pps.num_ref_idx_l1_default_active = static_cast<std::uint8_t>(ue_max(reader, max_ref_idx_minus1) + 1);
    // The result lies between 26 - 74 = -48 and 26 + 25 = 51, which fits the signed byte.
    pps.init_qp = static_cast<std::int8_t>(26 + se_range(reader, min_init_qp_minus26, max_init_qp_minus26));
    pps.constrained_intra_pred_flag = flag(reader);
    pps.transform_skip_enabled_flag = flag(reader);
    pps.cu_qp_delta_enabled_flag = flag(reader);
    if (pps.cu_qp_delta_enabled_flag != 0) {
        // Saturated, not cut to a byte: 256 would otherwise become 0 and pass the depth check in
        // setup_pps_tiles.
        pps.diff_cu_qp_delta_depth = saturate_u8(ue(reader));
    }
    pps.pps_cb_qp_offset = static_cast<std::int8_t>(se_range(reader, -max_chroma_qp_offset, max_chroma_qp_offset));
    pps.pps_cr_qp_offset = static_cast<std::int8_t>(se_range(reader, -max_chroma_qp_offset, max_chroma_qp_offset));
    pps.pps_slice_chroma_qp_offsets_present_flag = flag(reader);
    pps.weighted_pred_flag = flag(reader);
    pps.weighted_bipred_flag = flag(reader);
    pps.transquant_bypass_enabled_flag = flag(reader);
    pps.tiles_enabled_flag = flag(reader);
    pps.entropy_coding_sync_enabled_flag = flag(reader);
    read_tiles(pps, reader);
    pps.pps_loop_filter_across_slices_enabled_flag = flag(reader);
    read_deblocking(pps, reader);
    pps.pps_scaling_list_data_present_flag = flag(reader);
    parse_scaling_list_data(pps.scaling_lists, pps.scaling_list_dc, pps.pps_scaling_list_data_present_flag != 0,
                            reader);
    pps.lists_modification_present_flag = flag(reader);
    pps.log2_parallel_merge_level = saturate_u8(std::uint64_t{ue(reader)} + 2);
    pps.slice_segment_header_extension_present_flag = flag(reader);
    // The value for a PPS without the range extension. It has to be set before
    // read_range_extension, which may replace it.
    pps.log2_max_transform_skip_block_size = 2;
    pps.pps_extension_present_flag = flag(reader);
    if (pps.pps_extension_present_flag != 0) {
        pps.pps_range_extension_flag = flag(reader);
        pps.pps_multilayer_extension_flag = flag(reader);
        pps.pps_extension_6bits = u8(reader, 6);
        if (pps.pps_range_extension_flag != 0) {
            read_range_extension(pps, reader);
        }
        // The multilayer extension and later ones are not used: what follows is read as extension data.
        if (pps.pps_multilayer_extension_flag != 0 || pps.pps_extension_6bits != 0) {
            pps.pps_extension_data_flag = read_extension_data(reader);
        }
    }
    // This last step still runs inside the error frame of parse_pps, so a failure here also keeps
    // the PPS out of the store.
    require_within_unit(reader);
}

// Tile column widths (or row heights) in force, H.265 6.5.1. False for a grid with an empty tile.
bool tile_sizes(std::uint16_t* sizes, int count, bool uniform, std::uint32_t picture_in_ctbs) {
    if (uniform) {
        // More tiles than CTBs would leave at least one of them empty.
        if (static_cast<std::uint32_t>(count) > picture_in_ctbs) {
            return false;
        }
        for (int i = 0; i < count; ++i) {
            // Taking differences of rounded-down boundaries makes the sizes add up exactly to the
            // picture: 10 CTBs in 3 tiles have boundaries 3, 6 and 10, giving sizes 3, 3 and 4.
            sizes[i] = static_cast<std::uint16_t>(((i + 1) * picture_in_ctbs) / count - (i * picture_in_ctbs) / count);
        }
        return true;
    }
    std::uint32_t used = 0;
    for (int i = 0; i + 1 < count; ++i) {
        used += sizes[i];
    }
    // The last tile needs at least one CTB. For a width of 10, coded sizes 4 and 3 leave 3, while
    // 4 and 6 leave nothing and are refused.
    if (used >= picture_in_ctbs) {
        return false;
    }
    // Only the last entry is written, so the coded sizes survive and the PPS can be prepared again
    // for a picture of another size.
    sizes[count - 1] = static_cast<std::uint16_t>(picture_in_ctbs - used);
    return true;
}

}  // namespace

// Parses into a free entry and hands it to the store under its id only after the whole read has
// succeeded. Returns 0 when no entry is free or the read fails, 1 otherwise.
std::int32_t parse_pps(pps_history_t& store, bitstream_s& reader) {
    pps_t* entry = store.find_free_entry();
    if (entry == nullptr) {
        return 0;
    }
    // The readers return early and skip fields that are not coded, so those have to start at zero
    // and not at what the entry held before.
    std::memset(&entry->record, 0, sizeof entry->record);
    entry->state.prepared = 0;
    // The readers give back no status; a read that fails shows up as false from this call.
    if (!run_in_error_frame([&] { read_pps(entry->record, reader); })) {
        return 0;
    }
    store.store(entry->record.pps_pic_parameter_set_id, entry);
    return 1;
}

// Checks a parsed PPS against the SPS and derives what depends on both: quantization groups, tile
// sizes and maps, and the scaling lists in force. It must run again when the PPS is to be used
// with different SPS content.
bool setup_pps_tiles(pps_t& pps, const sps_t& sps) {
    hevc_pps_s& p = pps.record;
    const hevc_sps_s& s = sps.record;
    const sps_derived_s& d = sps.derived;
    // Cleared before the checks, so that a return with false leaves the PPS marked as unprepared.
    pps.state.prepared = 0;
    // The offset scale may reach the bits above 10: 12-bit samples allow up to 2, while 8-bit
    // samples give -2, raised to 0.
    const int max_sao_scale_luma = std::max(0, s.bit_depth_luma - 10);
    const int max_sao_scale_chroma = std::max(0, s.bit_depth_chroma - 10);
    if (p.diff_cu_qp_delta_depth > s.log2_diff_max_min_luma_coding_block_size ||
        p.log2_parallel_merge_level > d.ctb_log2_size ||
        p.diff_cu_chroma_qp_offset_depth > s.log2_diff_max_min_luma_coding_block_size ||
        p.log2_max_transform_skip_block_size > d.max_tb_log2_size ||
        p.log2_sao_offset_scale_luma > static_cast<std::uint32_t>(max_sao_scale_luma) ||
        p.log2_sao_offset_scale_chroma > static_cast<std::uint32_t>(max_sao_scale_chroma)) {
        return false;
    }
    // The check above keeps this from going negative. With 64 x 64 CTBs, a coding block size
    // difference of 3 and a delta depth of 1, the group depth is 2 and the group size 1 << 5 = 32.
    pps.quant_group_depth =
        static_cast<std::uint8_t>(s.log2_diff_max_min_luma_coding_block_size - p.diff_cu_qp_delta_depth);
    pps.quant_group_size = static_cast<std::uint8_t>(1 << (d.ctb_log2_size - p.diff_cu_qp_delta_depth));
    // True if some slice could need filtering: a PPS that turns deblocking off still counts when
    // slices may override it.
    pps.filters_possible = p.pps_deblocking_filter_disabled_flag == 0 ||
                           p.deblocking_filter_override_enabled_flag != 0 || s.sample_adaptive_offset_enabled_flag != 0;
    if (p.tiles_enabled_flag != 0) {
        const bool uniform = p.uniform_spacing_flag != 0;
        if (!tile_sizes(p.column_width, p.num_tile_columns, uniform, d.pic_width_in_ctbs) ||
            !tile_sizes(p.row_height, p.num_tile_rows, uniform, d.pic_height_in_ctbs)) {
            return false;
        }
    } else {
        // Without tiles, one tile spans the picture, so later code can use the same arrays in both
        // cases.
        p.column_width[0] = d.pic_width_in_ctbs;
        p.row_height[0] = d.pic_height_in_ctbs;
    }
    if (s.scaling_list_enabled_flag != 0 && p.pps_scaling_list_data_present_flag != 0) {
        pps.scaling_lists = &p.scaling_lists;
        pps.scaling_dc = p.scaling_list_dc;
    } else {
        // These point into the SPS itself, so that SPS has to stay in place for as long as this
        // preparation is used.
        pps.scaling_lists = &s.scaling_lists;
        pps.scaling_dc = s.scaling_list_dc;
    }
    pps.scaling_enabled = s.scaling_list_enabled_flag;
    // Runs after the tile sizes are final, as it is handed the PPS that holds them.
    build_tile_maps(*pps.tiles, sps, pps);
    pps.sps_version = sps.state.version;
    // Set last, once everything derived is in place.
    pps.state.prepared = 1;
    return true;
}

}  // namespace dec_hevc_core
