// Slice segment header parsing (H.265 7.3.6.1) and the activation of the parameter sets it selects.
//
// The controller keeps one hevc_slice_hdr_s as its working record. parse_slice_header parses into a scratch copy
// of it and writes the record back only when the whole header is accepted, so a refused header leaves the
// record as the last good segment had it (a following dependent segment inherits nothing of the refused one).
// The first slice segment of a picture activates and prepares its VPS, SPS and PPS; a failure in that step rolls
// the activations back.
//
// Runs on the feeding thread under the controller's lock. The reader stands after the NAL unit header, and the
// caller has copied the NAL unit record into record.nal_unit.
#pragma once

#include <cstdint>
#include <span>

#include "core/bit_reader.h"
#include "core/parameter_set_store.h"

namespace dec_hevc_core {

// What the parser needs to know of the picture a slice segment belongs to.
struct slice_picture_view {
    // The picture is the first after a reset or an end of sequence: a CRA picture then has NoRaslOutputFlag 1.
    bool starts_after_reset = false;
    // For a later slice segment: the picture being decoded.
    std::uint32_t segment_count = 0;
    std::int32_t pic_order_cnt = 0;
    std::uint8_t nal_unit_type = 0;
    std::uint8_t pps_id = 0;
    std::uint32_t last_segment_address = 0;  // slice_segment_address (raster scan) of its last segment
};

// A parameter set that a refused header names and the decoder has not received.
enum class missing_parameter_set : std::uint8_t { none, pps, sps };

// What an accepted header selected; of a refused one, only `missing` and `missing_id` are set.
struct slice_header_result {
    vps_t* vps = nullptr;
    sps_t* sps = nullptr;
    pps_t* pps = nullptr;
    std::uint8_t no_rasl_output_flag = 0;
    std::uint32_t data_start = 0;  // byte offset of the slice segment data in the NAL unit
    missing_parameter_set missing = missing_parameter_set::none;
    std::uint8_t missing_id = 0;
};

// 1 when the header is accepted (record rewritten, result filled), 0 when refused. `positions` are the offsets of
// the emulation prevention bytes removed from this NAL unit, in received coordinates, ascending.
std::uint32_t parse_slice_header(hevc_slice_hdr_s& record, bitstream_s& reader, parameter_sets& sets,
                                 std::span<const std::uint32_t> positions, const slice_picture_view& picture,
                                 slice_header_result& result);

// pred_weight_table() of a P or B slice into record.pred_weight; raises through the caller's frame.
void parse_pred_weight_table(hevc_slice_hdr_s& record, bitstream_s& reader, const hevc_sps_s& sps);

}  // namespace dec_hevc_core
