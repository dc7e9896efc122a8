// The SEI store of a picture: raw payloads of the SEI messages that belong to it, in arrival order, with the
// list of hevc_sei_payload_s entries the host sees. The store does not interpret payloads; it tells its owner of
// each one, and the owner extracts what the decoder itself uses.
//
// Used on the feeding thread. Entry addresses stay valid until the buffer grows (every entry is then moved to the
// new buffer, so re-read the list after each parse) or the store is cleared.
#pragma once

#include <cstdint>
#include <vector>

#include "core/aligned_buffer.h"
#include "core/bit_reader.h"
#include "quorvane/hevc_params.h"
#include "runtime/memory.h"

namespace dec_hevc_core {

// The SEI payload types that the decoder reads itself (H.265 D.2.1), and the sizes their payloads must have.
enum sei_payload_type : std::uint32_t {
    sei_pic_timing = 1,
    sei_mastering_display_colour_volume = 137,
    sei_content_light_level_info = 144,
    sei_alternative_transfer_characteristics = 147,
};
inline constexpr std::uint32_t mastering_display_payload_size = 24;
inline constexpr std::uint32_t content_light_level_payload_size = 4;

// Told of every payload as it is stored.
class ISeiOwner {
  public:
    virtual void apply_sei(const hevc_sei_payload_s& payload) = 0;

  protected:
    ~ISeiOwner() = default;
};

class hevc_sei_messages_c : public quorvane::memory::Object {
  public:
    static constexpr std::uint32_t max_stored_bytes = 0x400000;

    // Memory comes from `memory_owner`'s module; `owner` is told of each payload (may be null).
    hevc_sei_messages_c(const Object& memory_owner, ISeiOwner* owner)
        : Object(memory_owner),
          owner_(owner),
          buffer_(*this),
          entries_(quorvane::memory::Allocator<hevc_sei_payload_s>(*this)) {}

    // Parses one SEI NAL unit (reader after the NAL unit header). Returns the first entry added, or null; the
    // number added goes to `added`. Throws std::bad_alloc.
    const hevc_sei_payload_s* parse(bitstream_s& reader, std::uint32_t& added);

    // Moves every payload of `source` to the end of this store and empties `source`. Throws std::bad_alloc.
    void copy_from(hevc_sei_messages_c& source);

    ~hevc_sei_messages_c() override { sei_store_destroy(); }
    hevc_sei_messages_c(const hevc_sei_messages_c&) = delete;
    hevc_sei_messages_c& operator=(const hevc_sei_messages_c&) = delete;

    void clear() {
        entries_.clear();
        stored_bytes_ = 0;
    }

    // Frees the entry storage and the payload buffer; the store stays usable and starts empty. The picture's
    // destructor calls it in its order of teardown; the store's own destructor calls it again, harmlessly.
    void sei_store_destroy() {
        clear();
        entries_.shrink_to_fit();
        buffer_.release();
    }

    const std::vector<hevc_sei_payload_s, quorvane::memory::Allocator<hevc_sei_payload_s>>& entries() const {
        return entries_;
    }
    // Counts as the picture record holds them (u16), saturated.
    std::uint16_t entry_count_u16() const {
        return entries_.size() > 0xFFFF ? 0xFFFF : static_cast<std::uint16_t>(entries_.size());
    }

  private:
    // True when `size` more bytes fit (the buffer grows as needed); false beyond 4 MiB in all.
    bool store_payload(std::uint32_t size);
    void append(const std::uint8_t* bytes, std::uint32_t type, std::uint32_t size);

    ISeiOwner* owner_;
    aligned_buffer_c<std::uint8_t, 16> buffer_;
    std::uint32_t stored_bytes_ = 0;
    std::vector<hevc_sei_payload_s, quorvane::memory::Allocator<hevc_sei_payload_s>> entries_;
};

}  // namespace dec_hevc_core
