/*
 * Keeps attachments in a circular buffer: attach copies bytes in at write_, and take drains the
 * entries positioned before the picture's input end and returns the last non-empty one.
 */
#include "core/host_data.h"

#include <algorithm>
#include <cstring>

namespace dec_hevc_core {

void HostDataRing::attach(const uint8_t* data, uint32_t length, uint64_t position) {
    const uint32_t next = (write_ + 1) % entries;
    // One slot stays unused, so equal indices can only mean an empty ring.
    if (next == read_) {
        read_ = (read_ + 1) % entries;
    }
    HostDataEntry& entry = ring_[write_];
    entry.length = data != nullptr ? std::min<uint32_t>(length, sizeof entry.bytes) : 0;
    if (entry.length != 0) {
        std::memcpy(entry.bytes, data, entry.length);
    }
    entry.position = position;
    write_ = next;
}

const HostDataEntry* HostDataRing::take(uint64_t input_end) {
    const HostDataEntry* chosen = nullptr;
    while (read_ != write_ && ring_[read_].position < input_end) {
        if (ring_[read_].length != 0) {
            // This points into the ring, so use it before later attachments overwrite the slot.
            chosen = &ring_[read_];
        }
        read_ = (read_ + 1) % entries;
    }
    return chosen;
}

void HostDataRing::clear() {
    for (HostDataEntry& entry : ring_) {
        entry.length = 0;
    }
    read_ = write_ = 0;
}

}  // namespace dec_hevc_core
