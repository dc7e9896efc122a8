// What a picture carries besides its samples and slice segments: the SEI messages that belong to it (and the
// values the decoder reads from them into the picture record), the sizes of its NAL units and the host's data
// rings. Written on the feeding thread while the picture is being collected.
#include <algorithm>
#include <cstring>

#include "core/picture.h"
#include "core/sei_messages.h"

namespace dec_hevc_core {

namespace {

// Limits the size list only; the unit count and the byte total go on growing. After 1500 units the
// list holds 1024 sizes while nal_unit_count is 1500, so a walk over the list has to stop at the
// smaller of the two, as inherit_sei does.
constexpr uint32_t max_listed_nal_units = 1024;

uint16_t be16(const uint8_t* p) {
    return uint16_t(p[0] << 8 | p[1]);
}
uint32_t be32(const uint8_t* p) {
    // The first byte is widened before the shift: as a plain int, 0x80 or more moved up by 24
    // would run into the sign bit.
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

}  // namespace

// The record holds raw pointers into containers this picture owns, so they are taken afresh once
// those containers have changed. An empty container is shown as null.
void picture_c::refresh_sei_record() {
    const auto& entries = sei_.entries();
    record_.sei = entries.empty() ? nullptr : entries.data();
    record_.sei_count = sei_.entry_count_u16();
    record_.nal_unit_sizes = nal_sizes_.empty() ? nullptr : nal_sizes_.data();
    record_.segments = segment_headers_.empty() ? nullptr : segment_headers_.data();
}

void picture_c::apply_sei(const hevc_sei_payload_s& payload) {
    const uint8_t* data = payload.data;
    switch (payload.payload_type) {
        case sei_pic_timing:
            if (payload.payload_size >= 1) {
                record_.pic_struct = data[0] >> 4;
            }
            break;
        case sei_mastering_display_colour_volume:
            // The reads below cover bytes 0 to 23, so a payload of another length is skipped
            // whole, leaving the earlier values and the present flag as they were.
            if (payload.payload_size == mastering_display_payload_size) {
                hevc_colour_desc_s& c = record_.colour;
                for (uint32_t i = 0; i < 3; ++i) {
                    c.display_primaries_x[i] = be16(data + 4 * i);
                    c.display_primaries_y[i] = be16(data + 4 * i + 2);
                }
                c.white_point_x = be16(data + 12);
                c.white_point_y = be16(data + 14);
                c.max_display_luminance = be32(data + 16);
                c.min_display_luminance = be32(data + 20);
                c.mastering_display_present = 1;
            }
            break;
        case sei_content_light_level_info:
            if (payload.payload_size == content_light_level_payload_size) {
                record_.colour.max_content_light_level = be16(data);
                record_.colour.max_picture_average_level = be16(data + 2);
                record_.colour.light_level_present = 1;
            }
            break;
        default:
            break;
    }
}

void picture_c::inherit_sei(picture_c& from) {
    sei_.copy_from(from.sei_);
    for (uint32_t i = 0; i < std::min<uint32_t>(from.record_.nal_unit_count, from.nal_sizes_.size()); ++i) {
        // With no unit of its own yet, this picture may still hold a stale start. It is zeroed
        // first because add_nal_unit takes the position passed below as the start of the picture.
        if (record_.nal_unit_count == 0) {
            record_.input_size = 0;
            record_.input_position = 0;
        }
        add_nal_unit(record_.input_position, from.nal_sizes_[i]);
    }
    // The sizes now count towards this picture; left in the source they would be counted twice.
    from.clear_nal_units();
    refresh_sei_record();
}

void picture_c::add_nal_unit(uint64_t position, uint64_t size) {
    // A count of zero marks a new collection: total, start and list are reset here, which is why
    // clear_nal_units can leave input_size and input_position alone.
    if (record_.nal_unit_count == 0) {
        record_.input_size = 0;
        record_.input_position = position;
        nal_sizes_.clear();
    }
    record_.input_size += size;
    if (nal_sizes_.size() < max_listed_nal_units) {
        nal_sizes_.push_back(size);
    }
    if (record_.nal_unit_count != 0xffff) {
        ++record_.nal_unit_count;
    }
    // Taken again after each append, since growth can move the list's storage.
    record_.nal_unit_sizes = nal_sizes_.data();
}

void picture_c::clear_nal_units() {
    record_.nal_unit_count = 0;
    nal_sizes_.clear();
    record_.nal_unit_sizes = nullptr;
}

void picture_c::set_host_data(uint32_t ring, const uint8_t* data, uint32_t length, uint64_t position) {
    // Input longer than the ring's buffer is cut to its size, and the cut length is what gets
    // recorded.
    length = std::min<uint32_t>(length, sizeof host_data_[ring]);
    std::memcpy(host_data_[ring], data, length);
    host_data_length_[ring] = length;
    if (ring == 0) {
        record_.user_data_a_size = static_cast<uint16_t>(length);
        user_data_a_.position = position;
    } else {
        record_.user_data_b_size = static_cast<uint16_t>(length);
    }
}

const hevc_user_data_s* picture_c::get_user_data_a() {
    if (host_data_length_[0] == 0) {
        return nullptr;
    }
    // The host gets a copy, so a later set_host_data on ring 0 does not change what it is reading;
    // the next call here does overwrite it.
    std::memcpy(user_data_a_copy_, host_data_[0], host_data_length_[0]);
    user_data_a_.data = user_data_a_copy_;
    user_data_a_.size = host_data_length_[0];
    return &user_data_a_;
}

}  // namespace dec_hevc_core
