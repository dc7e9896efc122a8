// video_parameter_set_rbsp() (H.265 7.3.2.1). Only single-layer streams are accepted; the HRD contents are read
// to reach the extension flag and are not kept.
#include <cstring>

#include "core/parameter_set_parsers.h"
#include "core/syntax_reads.h"

namespace dec_hevc_core {
namespace {

constexpr std::uint32_t max_layer_sets = 1024;
constexpr std::uint32_t max_hrd_parameters = 1024;
constexpr std::uint32_t max_sub_layers_minus1 = 6;

// Every require, and a read that fails, ends the parse through the error frame that parse_vps sets
// up, so the statements below can rely on the checks above them.
void read_vps(hevc_vps_s& vps, bitstream_s& reader) {
    using namespace syntax_reads;
    vps.vps_video_parameter_set_id = u8(reader, 4);
    vps.vps_base_layer_flags = u8(reader, 2);
    // Both flag bits must be 1, and the six-bit layer count after them must be 0, meaning one
    // layer.
    require(vps.vps_base_layer_flags == 3);
    vps.vps_max_layers_minus1 = u8(reader, 6);
    require(vps.vps_max_layers_minus1 == 0);
    const std::uint32_t sub_layers_minus1 = u(reader, 3);
    require(sub_layers_minus1 <= max_sub_layers_minus1);
    vps.vps_max_sub_layers = static_cast<std::uint8_t>(sub_layers_minus1 + 1);
    vps.vps_temporal_id_nesting_flag = flag(reader);
    require(u(reader, 16) == 0xFFFF);
    // The profile call takes the sub-layer count minus one, while parse_hrd_parameters further
    // down takes the count itself.
    parse_profile_tier_level(vps.profile_tier_level, static_cast<int>(sub_layers_minus1), reader);

    vps.vps_sub_layer_ordering_info_present_flag = flag(reader);
    // Without the flag only the highest sub-layer is coded. With sub_layers_minus1 = 2 the loop
    // reads index 2 alone, and the next loop copies it to 0 and 1. With the flag set, first is 0
    // and nothing is copied.
    const std::uint32_t first = vps.vps_sub_layer_ordering_info_present_flag != 0 ? 0 : sub_layers_minus1;
    for (std::uint32_t i = first; i <= sub_layers_minus1; ++i) {
        vps.vps_max_dec_pic_buffering[i] = static_cast<std::uint8_t>(ue(reader) + 1);
        vps.vps_max_num_reorder_pics[i] = static_cast<std::uint8_t>(ue(reader));
        vps.vps_max_latency_increase[i] = ue(reader) - 1;  // 0 ("no limit") wraps to 0xFFFFFFFF
    }
    for (std::uint32_t i = 0; i < first; ++i) {
        vps.vps_max_dec_pic_buffering[i] = vps.vps_max_dec_pic_buffering[first];
        vps.vps_max_num_reorder_pics[i] = vps.vps_max_num_reorder_pics[first];
        vps.vps_max_latency_increase[i] = vps.vps_max_latency_increase[first];
    }

    vps.vps_max_layer_id = u8(reader, 6);
    const std::uint32_t layer_sets = ue_max(reader, max_layer_sets - 1) + 1;
    vps.vps_num_layer_sets = static_cast<std::uint8_t>(layer_sets);
    // Layer set 0 is not coded, so its row keeps the zeroes that parse_vps wrote.
    for (std::uint32_t i = 1; i < layer_sets; ++i) {
        for (unsigned j = 0; j <= vps.vps_max_layer_id; ++j) {
            vps.layer_id_included_flag[i][j] = flag(reader);
        }
    }

    vps.vps_timing_info_present_flag = flag(reader);
    if (vps.vps_timing_info_present_flag != 0) {
        vps.vps_num_units_in_tick = u(reader, 32);
        vps.vps_time_scale = u(reader, 32);
        vps.vps_poc_proportional_to_timing_flag = flag(reader);
        if (vps.vps_poc_proportional_to_timing_flag != 0) {
            vps.vps_num_ticks_poc_diff_one_minus1 = static_cast<std::uint8_t>(ue(reader));
        }
        const std::uint32_t hrd_count = ue_max(reader, max_hrd_parameters);
        vps.vps_num_hrd_parameters = static_cast<std::uint8_t>(hrd_count);
        // One scratch record serves all iterations. An HRD without common information leaves the
        // NAL, VCL and sub-picture flags of the previous one in place, and those flags decide
        // which fields follow in the stream.
        hevc_vui_s discarded;
        std::memset(&discarded, 0, sizeof discarded);
        for (std::uint32_t i = 0; i < hrd_count; ++i) {
            vps.hrd_layer_set_idx[i] = static_cast<std::uint8_t>(ue(reader));
            // The first HRD has no flag in the stream and must carry the common information, so
            // cprms_present_flag[0] stays 0 although common is 1.
            std::uint8_t common = 1;
            if (i > 0) {
                common = vps.cprms_present_flag[i] = flag(reader);
            }
            parse_hrd_parameters(discarded, static_cast<int>(sub_layers_minus1) + 1, common != 0, reader);
        }
    }
    vps.vps_extension_flag = flag(reader);
    require_within_unit(reader);
}

}  // namespace

std::uint32_t parse_vps(vps_history_t& store, bitstream_s& reader) {
    vps_t* entry = store.find_free_entry();
    if (entry == nullptr) {
        return 0;
    }
    // Clearing the record gives every field that the stream leaves out a value of zero instead of
    // what an earlier use left there.
    std::memset(&entry->record, 0, sizeof entry->record);
    entry->synthesised = 0;
    if (!run_in_error_frame([&] { read_vps(entry->record, reader); })) {
        return 0;
    }
    // The id is known only after parsing, and a failed read returns before this point, so a partly
    // filled record is never stored.
    store.store(entry->record.vps_video_parameter_set_id, entry);
    return 1;
}

}  // namespace dec_hevc_core
