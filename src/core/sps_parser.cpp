// seq_parameter_set_rbsp() (H.265 7.3.2.2 with the range and multilayer extension flags).
#include <cstring>

#include "core/parameter_set_parsers.h"
#include "core/syntax_reads.h"

namespace dec_hevc_core {
namespace {

// The field has three bits, so 7 can be coded and has to be refused.
constexpr std::uint32_t max_sub_layers_minus1 = 6;
constexpr std::uint32_t min_picture_size = 8;
constexpr std::uint32_t max_picture_size = 32768;
constexpr std::uint32_t max_bit_depth_minus8 = 8;  // depths above 14 are refused later, as unsupported
constexpr std::uint32_t max_poc_lsb_minus4 = 12;
constexpr std::uint32_t max_dpb_minus1 = 15;
constexpr std::uint32_t max_st_rps = 64;
constexpr std::uint32_t max_lt_sps = 32;
constexpr std::uint8_t scc_extension_bit = 0x10;  // sps_scc_extension_flag within sps_extension_6bits
// general_profile_idc of the screen-content coding profiles (H.265 A.3.7 and A.3.8).
constexpr int screen_content_profile = 9;
constexpr int high_throughput_screen_content_profile = 11;

// A stream belongs to a profile by its own idc or by declaring compatibility with it. Flag j is
// stored at bit 31 - j, so idc 9 tests bit 22; idc must lie in 0 to 31.
bool in_profile(const hevc_profile_s& profile, int idc) {
    return profile.profile_idc == idc || (profile.profile_compatibility_flags >> (31 - idc) & 1) != 0;
}

// Comes before the other readers that use the picture size, bit depths and POC LSB length stored
// here.
void read_picture_format(hevc_sps_s& sps, bitstream_s& reader) {
    using namespace syntax_reads;
    sps.chroma_format_idc = static_cast<std::uint8_t>(ue_max(reader, 3));
    if (sps.chroma_format_idc == 3) {
        // Coded only for 4:4:4; for other formats the field keeps the zero from the cleared
        // record.
        sps.separate_colour_plane_flag = flag(reader);
    }
    const std::uint32_t width = ue(reader);
    const std::uint32_t height = ue(reader);
    // The smallest coding block is 8x8, so a multiple of 8 is the weakest rule that can be tested
    // this early. read_block_sizes repeats the test with the real minimum block size.
    require(width >= min_picture_size && width <= max_picture_size && width % 8 == 0);
    require(height >= min_picture_size && height <= max_picture_size && height % 8 == 0);
    sps.pic_width_in_luma_samples = static_cast<std::uint16_t>(width);
    sps.pic_height_in_luma_samples = static_cast<std::uint16_t>(height);
    sps.conformance_window_flag = flag(reader);
    if (sps.conformance_window_flag != 0) {
        // Held in 64 bits because the sum of two 32-bit offsets, times the chroma factor, could
        // wrap and slip under the limit. With 4:2:0 and a height of 1088, a bottom offset of 4
        // removes 2 * 4 = 8 rows and leaves 1080.
        const std::uint64_t left = ue(reader);
        const std::uint64_t right = ue(reader);
        const std::uint64_t top = ue(reader);
        const std::uint64_t bottom = ue(reader);
        // The window must leave at least one sample; computed on the full values, before they are stored.
        require(sub_width_c(sps.chroma_format_idc) * (left + right) < width);
        require(sub_height_c(sps.chroma_format_idc) * (top + bottom) < height);
        // The checks above keep each offset below the picture dimension, at most 32768, so the
        // casts to 16 bits lose nothing.
        sps.conf_win_left_offset = static_cast<std::uint16_t>(left);
        sps.conf_win_right_offset = static_cast<std::uint16_t>(right);
        sps.conf_win_top_offset = static_cast<std::uint16_t>(top);
        sps.conf_win_bottom_offset = static_cast<std::uint16_t>(bottom);
    }
    const std::uint32_t luma_minus8 = ue_max(reader, max_bit_depth_minus8);
    const std::uint32_t chroma_minus8 = ue_max(reader, max_bit_depth_minus8);
    sps.bit_depth_luma = static_cast<std::uint8_t>(luma_minus8 + 8);
    // Six QP steps for each bit above 8: 10-bit video gives 12, and the largest accepted depth
    // gives 48.
    sps.qp_bd_offset_luma = static_cast<std::uint8_t>(6 * luma_minus8);
    sps.bit_depth_chroma = static_cast<std::uint8_t>(chroma_minus8 + 8);
    sps.qp_bd_offset_chroma = static_cast<std::uint8_t>(6 * chroma_minus8);
    // The result is 4 to 16 and later serves as the bit length of the long-term POC LSBs in
    // read_reference_sets.
    sps.log2_max_pic_order_cnt_lsb = static_cast<std::uint8_t>(ue_max(reader, max_poc_lsb_minus4) + 4);
}

// Needs sps_max_sub_layers, which read_sps stores beforehand.
void read_ordering_info(hevc_sps_s& sps, bitstream_s& reader) {
    using namespace syntax_reads;
    const int highest = sps.sps_max_sub_layers - 1;
    sps.sps_sub_layer_ordering_info_present_flag = flag(reader);
    // Without the flag only the highest sub-layer is coded. With three sub-layers, first is then
    // 2: one set of values is read into entry 2 and copied to entries 0 and 1 below.
    const int first = sps.sps_sub_layer_ordering_info_present_flag != 0 ? 0 : highest;
    for (int i = first; i <= highest; ++i) {
        const std::uint32_t dpb_minus1 = ue_max(reader, max_dpb_minus1);
        sps.sps_max_dec_pic_buffering[i] = static_cast<std::uint8_t>(dpb_minus1 + 1);
        // Pictures waiting for reordering occupy the DPB, so their number is bounded by the size
        // just read for the same sub-layer.
        sps.sps_max_num_reorder_pics[i] = static_cast<std::uint8_t>(ue_max(reader, dpb_minus1));
        sps.sps_max_latency_increase[i] = ue(reader) - 1;  // 0 ("no limit") wraps to 0xFFFFFFFF
    }
    // Does nothing when all sub-layers were coded, because first is 0.
    for (int i = 0; i < first; ++i) {
        sps.sps_max_dec_pic_buffering[i] = sps.sps_max_dec_pic_buffering[first];
        sps.sps_max_num_reorder_pics[i] = sps.sps_max_num_reorder_pics[first];
        sps.sps_max_latency_increase[i] = sps.sps_max_latency_increase[first];
    }
}

// Each limit below is built from values already checked, so the order of the reads matters.
// Nothing is stored until the sizes have passed their checks.
void read_block_sizes(hevc_sps_s& sps, bitstream_s& reader) {
    using namespace syntax_reads;
    const std::uint32_t min_cb = ue_max(reader, 3) + 3;
    const std::uint32_t diff_cb = ue_max(reader, 3);
    // CtbSizeY is 16, 32 or 64.
    require(min_cb + diff_cb <= 6 && min_cb + diff_cb >= 4);
    const std::uint32_t ctb = min_cb + diff_cb;
    // Pictures consist of whole minimum coding blocks. A width of 1080 passes with 8x8 blocks but
    // fails with 16x16, as 1080 % 16 is 8.
    require(sps.pic_width_in_luma_samples % (1u << min_cb) == 0 &&
            sps.pic_height_in_luma_samples % (1u << min_cb) == 0);
    // Keeps the smallest transform block below the smallest coding block: with min_cb 3 only 0 is
    // accepted, giving 4x4.
    const std::uint32_t min_tb = ue_max(reader, min_cb - 3) + 2;
    // Transform blocks stop at 32x32 even in a 64x64 CTB. The unsigned subtraction cannot wrap,
    // since min_tb is at most min_cb - 1 and so at most 5.
    const std::uint32_t diff_tb = ue_max(reader, std::min<std::uint32_t>(ctb, 5) - min_tb);
    sps.log2_min_luma_coding_block_size = static_cast<std::uint8_t>(min_cb);
    sps.log2_diff_max_min_luma_coding_block_size = static_cast<std::uint8_t>(diff_cb);
    sps.log2_min_luma_transform_block_size = static_cast<std::uint8_t>(min_tb);
    sps.log2_diff_max_min_luma_transform_block_size = static_cast<std::uint8_t>(diff_tb);
    // A quadtree from the CTB down to the smallest transform block has at most this many splits:
    // 64x64 down to 4x4 allows 6 - 2 = 4.
    sps.max_transform_hierarchy_depth_inter = static_cast<std::uint8_t>(ue_max(reader, ctb - min_tb));
    sps.max_transform_hierarchy_depth_intra = static_cast<std::uint8_t>(ue_max(reader, ctb - min_tb));
}

// Must follow read_picture_format and read_block_sizes, whose bit depths and block sizes bound the
// values here.
void read_pcm(hevc_sps_s& sps, bitstream_s& reader) {
    using namespace syntax_reads;
    // Four bits plus one give depths of 1 to 16; PCM samples may be coarser than the decoded
    // picture but not finer.
    sps.pcm_bit_depth_luma = static_cast<std::uint8_t>(u(reader, 4) + 1);
    sps.pcm_bit_depth_chroma = static_cast<std::uint8_t>(u(reader, 4) + 1);
    require(sps.pcm_bit_depth_luma <= sps.bit_depth_luma && sps.pcm_bit_depth_chroma <= sps.bit_depth_chroma);
    const std::uint32_t min_cb = sps.log2_min_luma_coding_block_size;
    const std::uint32_t ctb = min_cb + sps.log2_diff_max_min_luma_coding_block_size;
    // Log2MinIpcmCbSizeY in [Min(MinCbLog2SizeY, 5), Min(CtbLog2SizeY, 5)], Log2MaxIpcmCbSizeY <= Min(CtbLog2SizeY, 5).
    const std::uint32_t min_pcm = ue_max(reader, 2) + 3;
    require(min_pcm >= std::min<std::uint32_t>(min_cb, 5) && min_pcm <= std::min<std::uint32_t>(ctb, 5));
    // The check above ensures min_pcm does not exceed the upper limit, so this cannot wrap. With
    // 8x8 minimum blocks, 16x16 CTBs and min_pcm 3, the difference may be 0 or 1.
    const std::uint32_t diff_pcm = ue_max(reader, std::min<std::uint32_t>(ctb, 5) - min_pcm);
    sps.log2_min_pcm_luma_coding_block_size = static_cast<std::uint8_t>(min_pcm);
    sps.log2_diff_max_min_pcm_luma_coding_block_size = static_cast<std::uint8_t>(diff_pcm);
    sps.pcm_loop_filter_disabled_flag = flag(reader);
}

void read_reference_sets(hevc_sps_s& sps, bitstream_s& reader) {
    using namespace syntax_reads;
    const std::uint32_t sets = ue_max(reader, max_st_rps);
    sps.num_short_term_ref_pic_sets = static_cast<std::uint8_t>(sets);
    for (std::uint32_t i = 0; i < sets; ++i) {
        // The sets are parsed in index order straight into the record, because H.265 lets a set be
        // predicted from an earlier one, which the parser reaches through sps.
        parse_st_ref_pic_set(sps, static_cast<int>(i), sps.st_ref_pic_set[i], reader, 1);
    }
    sps.long_term_ref_pics_present_flag = flag(reader);
    if (sps.long_term_ref_pics_present_flag != 0) {
        const std::uint32_t count = ue_max(reader, max_lt_sps);
        sps.num_long_term_ref_pics_sps = static_cast<std::uint8_t>(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            // The field's length is not fixed: it equals log2_max_pic_order_cnt_lsb, 4 to 16 bits,
            // so the value fits its 16-bit entry.
            sps.lt_ref_pic_poc_lsb_sps[i] = static_cast<std::uint16_t>(u(reader, sps.log2_max_pic_order_cnt_lsb));
            sps.used_by_curr_pic_lt_sps_flag[i] = flag(reader);
        }
    }
}

// Flags of an extension that is not signalled keep the zero from the cleared record.
void read_extensions(hevc_sps_s& sps, bitstream_s& reader) {
    using namespace syntax_reads;
    sps.sps_extension_present_flag = flag(reader);
    if (sps.sps_extension_present_flag == 0) {
        return;
    }
    sps.sps_range_extension_flag = flag(reader);
    sps.sps_multilayer_extension_flag = flag(reader);
    sps.sps_extension_6bits = u8(reader, 6);
    if (sps.sps_range_extension_flag != 0) {
        sps.transform_skip_rotation_enabled_flag = flag(reader);
        sps.transform_skip_context_enabled_flag = flag(reader);
        sps.implicit_rdpcm_enabled_flag = flag(reader);
        sps.explicit_rdpcm_enabled_flag = flag(reader);
        sps.extended_precision_processing_flag = flag(reader);
        sps.intra_smoothing_disabled_flag = flag(reader);
        sps.high_precision_offsets_enabled_flag = flag(reader);
        sps.persistent_rice_adaptation_enabled_flag = flag(reader);
        sps.cabac_bypass_alignment_enabled_flag = flag(reader);
    }
    if (sps.sps_multilayer_extension_flag != 0) {
        sps.inter_view_mv_vert_constraint_flag = flag(reader);
    }
    // Screen-content coding tools change slice data; such streams are not decoded.
    const hevc_profile_s& general = sps.profile_tier_level.general;
    // Both conditions are needed for a refusal. A stream that sets the bit without claiming either
    // profile goes on, and the payload is passed over as extension data below.
    require(!(
        (sps.sps_extension_6bits & scc_extension_bit) != 0 &&
        (in_profile(general, screen_content_profile) || in_profile(general, high_throughput_screen_content_profile))));
    // Consumes everything up to the stop bit, so no further syntax can be read after this.
    if (sps.sps_extension_6bits != 0) {
        sps.sps_extension_data_flag = read_extension_data(reader);
    }
}

// The stored VUI follows two constraints of H.265 even when the stream leaves them implicit.
void complete_vui(hevc_sps_s& sps) {
    const hevc_profile_s& general = sps.profile_tier_level.general;
    // Must run before the next test, which reads field_seq_flag: a frame-only stream that sets it
    // must not have frame_field_info_present_flag forced on for that reason.
    if (general.frame_only_constraint_flag != 0) {
        sps.vui.field_seq_flag = 0;
    }
    if (sps.vui.field_seq_flag != 0 || (general.progressive_source_flag != 0 && general.interlaced_source_flag != 0)) {
        sps.vui.frame_field_info_present_flag = 1;
    }
}

// Reads the fields in bitstream order. A failed check leaves through the error frame set up by
// parse_sps, so no step here returns a status.
void read_sps(hevc_sps_s& sps, bitstream_s& reader) {
    using namespace syntax_reads;
    sps.sps_video_parameter_set_id = u8(reader, 4);
    const std::uint32_t sub_layers_minus1 = u(reader, 3);
    require(sub_layers_minus1 <= max_sub_layers_minus1);
    sps.sps_max_sub_layers = static_cast<std::uint8_t>(sub_layers_minus1 + 1);
    sps.sps_temporal_id_nesting_flag = flag(reader);
    parse_profile_tier_level(sps.profile_tier_level, static_cast<int>(sub_layers_minus1), reader);
    sps.sps_seq_parameter_set_id = static_cast<std::uint8_t>(ue_max(reader, 15));
    read_picture_format(sps, reader);
    read_ordering_info(sps, reader);
    read_block_sizes(sps, reader);
    sps.scaling_list_enabled_flag = flag(reader);
    if (sps.scaling_list_enabled_flag != 0) {
        sps.sps_scaling_list_data_present_flag = flag(reader);
        // Called for either value of the data flag, which is passed on so that the callee can tell
        // coded lists from absent ones.
        parse_scaling_list_data(sps.scaling_lists, sps.scaling_list_dc, sps.sps_scaling_list_data_present_flag != 0,
                                reader);
    }
    sps.amp_enabled_flag = flag(reader);
    sps.sample_adaptive_offset_enabled_flag = flag(reader);
    sps.pcm_enabled_flag = flag(reader);
    if (sps.pcm_enabled_flag != 0) {
        read_pcm(sps, reader);
    }
    read_reference_sets(sps, reader);
    sps.sps_temporal_mvp_enabled_flag = flag(reader);
    sps.strong_intra_smoothing_enabled_flag = flag(reader);
    sps.vui_parameters_present_flag = flag(reader);
    if (sps.vui_parameters_present_flag != 0) {
        parse_vui(sps.vui, sps.sps_max_sub_layers, reader);
    } else {
        // Without VUI these fields still need their defaults, so they are written over the cleared
        // record.
        set_bitstream_restriction_defaults(sps.vui);
    }
    complete_vui(sps);
    read_extensions(sps, reader);
    // Tested once at the end instead of after each read; until it passes, any field may come from
    // beyond the unit.
    require_within_unit(reader);
}

}  // namespace

// Returns 1 when the SPS was stored, and 0 when no entry was free or the parse failed.
std::uint32_t parse_sps(sps_history_t& store, bitstream_s& reader) {
    sps_t* entry = store.find_free_entry();
    if (entry == nullptr) {
        return 0;
    }
    // The readers skip fields that the stream does not signal and count on them being zero, so
    // values from an earlier use of the entry must go.
    std::memset(&entry->record, 0, sizeof entry->record);
    // Derived values belong to the old record; derive_sps fills them again on activation.
    entry->derived = sps_derived_s{};
    // A raise anywhere in read_sps ends up here as false, and the half-read record is never passed
    // to store().
    if (!run_in_error_frame([&] { read_sps(entry->record, reader); })) {
        return 0;
    }
    // The id is known only after parsing, so the entry is filled first and filed under its id, 0
    // to 15, afterwards.
    store.store(entry->record.sps_seq_parameter_set_id, entry);
    return 1;
}

}  // namespace dec_hevc_core
