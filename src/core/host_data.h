// Host data attached to the input: the host attaches up to 256 bytes before feeding a picture's bytes, and the
// picture whose input end follows the attachment carries them. Two rings of 32 entries; the oldest entry is
// dropped when a ring is full. Used by the put-data thread and the controls, both on the host's thread.
#pragma once

#include <cstdint>

namespace dec_hevc_core {

struct HostDataEntry {
    uint64_t position = 0;  // input bytes taken before the attachment
    uint32_t length = 0;
    uint8_t bytes[256] = {};
};

class HostDataRing {
  public:
    static constexpr uint32_t entries = 32;

    void attach(const uint8_t* data, uint32_t length, uint64_t position);
    // The newest entry attached before `input_end`; older entries before it are dropped. Null when none.
    const HostDataEntry* take(uint64_t input_end);
    void clear();

  private:
    HostDataEntry ring_[entries];
    uint32_t read_ = 0;
    uint32_t write_ = 0;
};

}  // namespace dec_hevc_core
