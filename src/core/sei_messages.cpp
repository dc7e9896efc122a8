// sei_rbsp() and sei_message() framing (H.265 7.3.2.4, 7.3.5); payloads are stored raw.
#include "core/sei_messages.h"

#include <algorithm>
#include <cstring>

namespace dec_hevc_core {
namespace {

constexpr std::uint8_t extension_byte = 0xFF;
constexpr std::uint8_t stop_byte = 0x80;  // rbsp_stop_one_bit and its alignment zeros
constexpr std::uint32_t first_buffer_size = 1024;

// payloadType or payloadSize: 0xFF bytes each add 255, the first other byte ends the value. False when the
// unit ends first.
bool read_sei_value(const std::uint8_t* data, std::uint32_t end, std::uint32_t& position, std::uint64_t& value) {
    value = 0;
    while (position < end && data[position] == extension_byte) {
        value += extension_byte;
        ++position;
    }
    if (position >= end) {
        return false;
    }
    value += data[position++];
    return true;
}

std::uint32_t saturate_u32(std::uint64_t value) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, 0xFFFFFFFFu));
}

}  // namespace

bool hevc_sei_messages_c::store_payload(std::uint32_t size) {
    const std::uint64_t needed = std::uint64_t{stored_bytes_} + size;
    if (needed <= buffer_.capacity()) {
        return true;
    }
    if (needed >= max_stored_bytes) {
        return false;
    }
    const std::uint8_t* old_base = buffer_.data();
    const std::size_t grown = buffer_.data() == nullptr
                                  ? std::max<std::size_t>(2 * std::size_t{size}, first_buffer_size)
                                  : std::max<std::size_t>(buffer_.capacity() + 3 * std::size_t{size}, needed);
    buffer_.reserve(grown, stored_bytes_);
    // Payloads lie back to back, so every entry moves by the same distance.
    for (hevc_sei_payload_s& entry : entries_) {
        entry.data = buffer_.data() + (entry.data - old_base);
    }
    return true;
}

void hevc_sei_messages_c::append(const std::uint8_t* bytes, std::uint32_t type, std::uint32_t size) {
    std::uint8_t* destination = buffer_.data() + stored_bytes_;
    if (size != 0) {
        std::memcpy(destination, bytes, size);
    }
    stored_bytes_ += size;
    entries_.push_back({destination, type, size});
    if (owner_ != nullptr) {
        owner_->apply_sei(entries_.back());
    }
}

const hevc_sei_payload_s* hevc_sei_messages_c::parse(bitstream_s& reader, std::uint32_t& added) {
    added = 0;
    bitstream_byte_align(&reader);
    const std::uint8_t* data = reader.data;
    // Zero bytes after the stop bit are stream padding; the payloads end before the last non-zero byte.
    std::uint32_t end = reader.end;
    while (end > 0 && data[end - 1] == 0) {
        --end;
    }
    std::uint32_t position = bitstream_byte_position(&reader);
    const std::size_t first = entries_.size();
    while (position < end && !(position + 1 == end && data[position] == stop_byte)) {
        std::uint64_t type = 0;
        std::uint64_t size = 0;
        if (!read_sei_value(data, end, position, type) || !read_sei_value(data, end, position, size)) {
            break;
        }
        // The payload must leave room for the trailing bits.
        if (position + size >= end) {
            break;
        }
        const auto payload_size = static_cast<std::uint32_t>(size);
        if (store_payload(payload_size)) {
            append(data + position, saturate_u32(type), payload_size);
            ++added;
        }
        position += payload_size;
    }
    return added != 0 ? entries_.data() + first : nullptr;
}

void hevc_sei_messages_c::copy_from(hevc_sei_messages_c& source) {
    if (source.entries_.empty() || !store_payload(source.stored_bytes_)) {
        return;
    }
    for (const hevc_sei_payload_s& entry : source.entries_) {
        append(entry.data, entry.payload_type, entry.payload_size);
    }
    source.clear();
}

}  // namespace dec_hevc_core
