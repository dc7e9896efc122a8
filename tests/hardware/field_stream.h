// The field fixtures as field streams: their SPS with field_seq_flag set, so that their pictures pair up, or with
// a conformance window of a test's choosing.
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

inline std::vector<uint8_t> with_emulation_prevention(const std::vector<uint8_t>& rbsp) {
    std::vector<uint8_t> unit;
    size_t zeros = 0;
    for (const uint8_t byte : rbsp) {
        if (zeros >= 2 && byte <= 3) {
            unit.push_back(3);
            zeros = 0;
        }
        unit.push_back(byte);
        zeros = byte == 0 ? zeros + 1 : 0;
    }
    return unit;
}

// The bytes [start, end) of the stream's first SPS NAL unit, header included; false without one that ends before
// another start code.
inline bool find_sps_unit(const std::vector<uint8_t>& stream, size_t& start, size_t& end) {
    start = 0;
    end = 0;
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
    return start != 0 && end != 0;
}

// The field fixtures mark their pictures as fields by pic_struct but leave field_seq_flag 0, so the decoder
// treats them as frames. This sets the flag in the stream's SPS: the one bit whose change turns field_seq_flag
// on and leaves every other field of the parsed SPS as it was.
inline std::vector<uint8_t> with_field_seq_flag(std::vector<uint8_t> stream) {
    size_t start = 0;
    size_t end = 0;
    if (!find_sps_unit(stream, start, end)) {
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

// The offsets of a conformance window, in chroma samples as the SPS gives them.
struct window_offsets {
    uint32_t left = 0;
    uint32_t right = 0;
    uint32_t top = 0;
    uint32_t bottom = 0;
};

// The stream with its SPS's conformance window replaced by `window`: the SPS is rewritten bit for bit up to the
// window (H.265 7.3.2.2) and copied after it, so every other field stays as it was. Empty when the SPS is not one
// this can rewrite.
inline std::vector<uint8_t> with_conformance_window(const std::vector<uint8_t>& stream, const window_offsets& window) {
    size_t start = 0;
    size_t end = 0;
    if (!find_sps_unit(stream, start, end)) {
        return {};
    }
    const std::vector<uint8_t> rbsp = without_emulation_prevention(stream.data() + start, end - start);
    size_t position = 0;
    const auto bit = [&](size_t at) { return (rbsp[at / 8] >> (7 - at % 8)) & 1; };
    const auto u = [&](int bits) {
        uint32_t value = 0;
        for (int i = 0; i < bits; ++i) {
            value = (value << 1) | bit(position++);
        }
        return value;
    };
    const auto ue = [&] {
        int leading = 0;
        while (bit(position++) == 0) {
            ++leading;
        }
        return (1u << leading) - 1 + u(leading);
    };
    constexpr int nal_header_bits = 16;
    constexpr int profile_bits = 88;  // general_profile_space to general_inbld_flag
    constexpr int level_bits = 8;
    u(nal_header_bits + 4);
    const uint32_t sub_layers = u(3);
    u(1 + profile_bits + level_bits);
    std::vector<uint32_t> present(sub_layers);
    for (uint32_t& flags : present) {
        flags = u(2);
    }
    if (sub_layers > 0) {
        u(2 * (8 - static_cast<int>(sub_layers)));
    }
    for (const uint32_t flags : present) {
        u(((flags & 2) != 0 ? profile_bits : 0) + ((flags & 1) != 0 ? level_bits : 0));
    }
    ue();  // sps_seq_parameter_set_id
    if (ue() == 3) {
        u(1);  // separate_colour_plane_flag
    }
    ue();
    ue();  // pic_width and pic_height_in_luma_samples
    const size_t window_start = position;
    if (u(1) != 0) {
        for (int offset = 0; offset < 4; ++offset) {
            ue();
        }
    }
    size_t stop = 8 * rbsp.size();
    while (stop > position && bit(stop - 1) == 0) {
        --stop;
    }
    if (stop <= position) {
        return {};
    }

    bit_writer w;
    for (size_t at = 0; at < window_start; ++at) {
        w.u(1, bit(at));
    }
    w.flag(true).ue(window.left).ue(window.right).ue(window.top).ue(window.bottom);
    for (size_t at = position; at + 1 < stop; ++at) {
        w.u(1, bit(at));
    }
    w.trailing_bits();

    hevc_sps_s original;
    hevc_sps_s changed;
    if (!parse_sps_unit(rbsp, original) || !parse_sps_unit(w.data(), changed) ||
        changed.conf_win_left_offset != window.left || changed.conf_win_right_offset != window.right ||
        changed.conf_win_top_offset != window.top || changed.conf_win_bottom_offset != window.bottom) {
        return {};
    }
    std::vector<uint8_t> out(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(start));
    const std::vector<uint8_t> unit = with_emulation_prevention(w.data());
    out.insert(out.end(), unit.begin(), unit.end());
    out.insert(out.end(), stream.begin() + static_cast<std::ptrdiff_t>(end), stream.end());
    return out;
}

}  // namespace qvr_test
