// The field fixtures as field streams: their SPS with field_seq_flag set, so that their pictures pair up.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "../support/bit_writer.h"
#include "core/parameter_set_parsers.h"
#include "core/parameter_set_store.h"
#include "runtime/module.h"

namespace qvr_test {

inline std::vector<uint8_t> without_emulation_prevention(const uint8_t* data, size_t size) {
    std::vector<uint8_t> rbsp;
    size_t zeros = 0;
    for (size_t i = 0; i < size; ++i) {
        if (zeros >= 2 && data[i] == 3) {
            zeros = 0;
            continue;
        }
        rbsp.push_back(data[i]);
        zeros = data[i] == 0 ? zeros + 1 : 0;
    }
    return rbsp;
}

inline bool parse_sps_unit(const std::vector<uint8_t>& unit, hevc_sps_s& out) {
    dec_hevc_core::parameter_sets sets{quorvane::software::Process::instance()};
    qvr_test::reader_buffer buffer(unit);
    dec_hevc_core::bitstream_s reader;
    dec_hevc_core::bitstream_init(&reader, buffer.data(), 0, buffer.length());
    dec_hevc_core::bitstream_skip_bits(&reader, 16);
    if (dec_hevc_core::parse_sps(sets.sps, reader) != 1) {
        return false;
    }
    out = sets.sps.last_stored()->record;
    return true;
}

// The field fixtures mark their pictures as fields by pic_struct but leave field_seq_flag 0, so the decoder
// treats them as frames. This sets the flag in the stream's SPS: the one bit whose change turns field_seq_flag
// on and leaves every other field of the parsed SPS as it was.
inline std::vector<uint8_t> with_field_seq_flag(std::vector<uint8_t> stream) {
    size_t start = 0;
    size_t end = 0;
    for (size_t i = 0; i + 3 < stream.size(); ++i) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
            if (start != 0) {
                end = i;
                break;
            }
            if (((stream[i + 3] >> 1) & 0x3f) == 33) {
                start = i + 3;
            }
        }
    }
    if (start == 0 || end == 0) {
        return {};
    }
    hevc_sps_s original;
    if (!parse_sps_unit(without_emulation_prevention(stream.data() + start, end - start), original)) {
        return {};
    }
    for (size_t bit = 16; bit < 8 * (end - start); ++bit) {
        std::vector<uint8_t> unit(stream.begin() + static_cast<std::ptrdiff_t>(start),
                                  stream.begin() + static_cast<std::ptrdiff_t>(end));
        unit[bit / 8] ^= static_cast<uint8_t>(0x80 >> (bit % 8));
        hevc_sps_s changed;
        if (!parse_sps_unit(without_emulation_prevention(unit.data(), unit.size()), changed) ||
            changed.vui.field_seq_flag != 1) {
            continue;
        }
        changed.vui.field_seq_flag = 0;
        if (std::memcmp(&changed, &original, sizeof changed) == 0) {
            std::copy(unit.begin(), unit.end(), stream.begin() + static_cast<std::ptrdiff_t>(start));
            return stream;
        }
    }
    return {};
}

}  // namespace qvr_test
