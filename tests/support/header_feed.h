// A test stand-in for the NAL dispatcher: feeds whole units to the header parsers and keeps the working slice
// record and the picture a later slice segment must continue.
#pragma once

#include <cstdint>
#include <vector>

#include "core/parameter_set_parsers.h"
#include "core/slice_header.h"
#include "header_writer.h"
#include "runtime/module.h"

namespace qvr_test {

using dec_hevc_core::bitstream_s;
using dec_hevc_core::parameter_sets;
using dec_hevc_core::slice_header_result;
using dec_hevc_core::slice_picture_view;

// The dispatcher's part, reduced to what a header needs: the stores, the working record and the picture.
struct header_feed {
    parameter_sets sets{quorvane::software::Process::instance()};
    hevc_slice_hdr_s record{};
    slice_picture_view picture{};
    slice_header_result result{};

    header_feed() { picture.starts_after_reset = true; }

    bool unit(const std::vector<std::uint8_t>& bytes, std::vector<std::uint32_t> positions = {}) {
        reader_buffer buffer(bytes);
        bitstream_s reader;
        dec_hevc_core::bitstream_init(&reader, buffer.data(), 0, buffer.length());
        hevc_nal_unit_s nal{};
        if (!dec_hevc_core::parse_nal_header(nal, reader)) {
            return false;
        }
        switch (nal.nal_unit_type) {
            case 32:
                return dec_hevc_core::parse_vps(sets.vps, reader) == 1;
            case 33:
                return dec_hevc_core::parse_sps(sets.sps, reader) == 1;
            case 34:
                return dec_hevc_core::parse_pps(sets.pps, reader) == 1;
            default:
                break;
        }
        record.nal_unit = nal;
        if (dec_hevc_core::parse_slice_header(record, reader, sets, positions, picture, result) != 1) {
            return false;
        }
        if (record.first_slice_segment_in_pic_flag != 0) {
            picture.segment_count = 0;
            picture.starts_after_reset = false;
        }
        ++picture.segment_count;
        picture.pic_order_cnt = record.pic_order_cnt;
        picture.nal_unit_type = nal.nal_unit_type;
        picture.pps_id = record.slice_pic_parameter_set_id;
        picture.last_segment_address = record.slice_segment_address;
        return true;
    }

    void sets_of(const sps_fields& sps = {}, const pps_fields& pps = {}) {
        ASSERT_TRUE(unit(write_sps(sps)));
        ASSERT_TRUE(unit(write_pps(pps)));
    }
};

}  // namespace qvr_test
