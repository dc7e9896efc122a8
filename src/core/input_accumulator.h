// The input accumulator: cuts the host's Annex B byte stream into NAL units at start codes (H.265 B.2), removing
// emulation prevention bytes on the way, and keeps the payload of the current unit in one buffer.
//
// Used by the put-data thread only. The buffer keeps at least 8 bytes of zeroed slack behind the payload, so that
// the bit reader may load whole words past the end.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/memory.h"

namespace dec_hevc_core {

class InputAccumulator {
  public:
    static constexpr uint64_t max_call_bytes = 0x6400000;  // 100 MiB per call, and per unit
    static constexpr uint32_t slack = 8;

    explicit InputAccumulator(const quorvane::memory::Object& owner);
    ~InputAccumulator();
    InputAccumulator(const InputAccumulator&) = delete;
    InputAccumulator& operator=(const InputAccumulator&) = delete;

    void reset();

    // Takes bytes from [data, end) until a NAL unit is complete. With `final`, the end of the data also ends the
    // unit. Returns true when a complete, non-empty unit is in the buffer; data is advanced past what was taken.
    // Throws std::bad_alloc when the buffer cannot grow.
    bool accumulate_input(const uint8_t*& data, const uint8_t* end, bool final);

    // The unit's bytes from its NAL unit header on, without emulation prevention bytes.
    const uint8_t* payload() const { return buffer_; }
    uint64_t payload_size() const { return fill_; }
    // Input position of the unit's start code, and the bytes it took in the input.
    uint64_t unit_position() const { return unit_position_; }
    uint64_t unit_size() const { return unit_size_; }
    // For each removed byte: its index among the unit's bytes as they stood in the input.
    const std::vector<uint32_t, quorvane::memory::Allocator<uint32_t>>& emulation_positions() const {
        return emulation_;
    }
    // Nothing left to read of the current call and nothing half-collected.
    bool idle() const { return !in_unit_ || fill_ == 0; }

  private:
    void reserve(uint64_t needed);
    void begin_unit();

    const quorvane::memory::Object& owner_;
    uint64_t position_ = 0;
    uint64_t unit_position_ = 0;
    uint64_t unit_size_ = 0;
    uint32_t shift_ = 0xffffff;
    uint8_t start_code_length_ = 0;
    bool in_unit_ = false;
    bool found_ = false;
    uint8_t* buffer_ = nullptr;
    uint64_t capacity_ = 0;
    uint64_t fill_ = 0;
    std::vector<uint32_t, quorvane::memory::Allocator<uint32_t>> emulation_;
};

}  // namespace dec_hevc_core
