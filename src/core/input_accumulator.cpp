#include "core/input_accumulator.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace dec_hevc_core {

namespace {
constexpr size_t buffer_alignment = 16;
constexpr uint64_t min_capacity = 0x40000;
}  // namespace

InputAccumulator::InputAccumulator(const quorvane::memory::Object& owner)
    : owner_(owner), emulation_(quorvane::memory::Allocator<uint32_t>(owner)) {}

InputAccumulator::~InputAccumulator() {
    owner_.deallocateAligned(buffer_, buffer_alignment);
}

void InputAccumulator::reset() {
    position_ = 0;
    unit_position_ = 0;
    unit_size_ = 0;
    fill_ = 0;
    shift_ = 0xffffff;
    start_code_length_ = 0;
    in_unit_ = false;
    found_ = false;
    owner_.deallocateAligned(buffer_, buffer_alignment);
    buffer_ = nullptr;
    capacity_ = 0;
    emulation_.clear();
}

// Grows in powers of two between 512 KiB and 128 MiB, always with slack behind the payload.
void InputAccumulator::reserve(uint64_t needed) {
    needed = std::min(needed, max_call_bytes) + slack;
    if (needed <= capacity_) {
        return;
    }
    const uint64_t wanted = std::clamp(std::max(2 * capacity_, needed), min_capacity, max_call_bytes + slack);
    const uint64_t capacity = std::bit_ceil(wanted + 1);
    auto* grown = static_cast<uint8_t*>(owner_.allocateAligned(static_cast<size_t>(capacity), buffer_alignment));
    if (buffer_ != nullptr) {
        std::memcpy(grown, buffer_, fill_);
    }
    owner_.deallocateAligned(buffer_, buffer_alignment);
    buffer_ = grown;
    capacity_ = capacity;
}

void InputAccumulator::begin_unit() {
    unit_size_ = start_code_length_;
    unit_position_ = position_ - start_code_length_;
    start_code_length_ = 0;
    found_ = false;
    fill_ = 0;
    emulation_.clear();
}

bool InputAccumulator::accumulate_input(const uint8_t*& data, const uint8_t* end, bool final) {
    const uint64_t size = static_cast<uint64_t>(end - data);
    reserve(fill_ + std::min(size, max_call_bytes));
    if (!in_unit_) {
        // Bytes before the first start code are consumed and ignored.
        while (data != end) {
            shift_ = shift_ << 8 | *data++;
            ++position_;
            if ((shift_ & 0xffffff) == 1) {
                in_unit_ = true;
                found_ = true;
                start_code_length_ = shift_ == 1 ? 4 : 3;
                break;
            }
        }
        if (!in_unit_) {
            return false;
        }
    }
    if (found_) {
        begin_unit();
    }
    bool start_code = false;
    while (data != end) {
        // Only a byte after two zero bytes can end a start code or be an emulation prevention byte: once the last
        // two bytes are not both zero, the bytes before the next zero byte are payload as they stand.
        if ((shift_ & 0xffff) != 0 && *data != 0) {
            const auto* zero = static_cast<const uint8_t*>(std::memchr(data, 0, static_cast<size_t>(end - data)));
            const uint8_t* run_end = zero != nullptr ? zero : end;
            const auto run = static_cast<uint64_t>(run_end - data);
            const uint64_t stored = std::min(run, max_call_bytes - std::min(fill_, max_call_bytes));
            if (stored != 0) {
                reserve(fill_ + stored);
                std::memcpy(buffer_ + fill_, data, static_cast<size_t>(stored));
                fill_ += stored;
            }
            position_ += run;
            unit_size_ += run;
            for (const uint8_t* last = run_end - std::min<uint64_t>(run, 4); last != run_end; ++last) {
                shift_ = shift_ << 8 | *last;
            }
            data = run_end;
            continue;
        }
        const uint8_t byte = *data++;
        ++position_;
        shift_ = shift_ << 8 | byte;
        const uint32_t last3 = shift_ & 0xffffff;
        ++unit_size_;
        if (last3 == 1) {
            start_code = true;
            break;
        }
        if (last3 == 3) {
            emulation_.push_back(static_cast<uint32_t>(emulation_.size() + fill_));
            continue;
        }
        if (fill_ < max_call_bytes) {
            if (fill_ + slack >= capacity_) {
                reserve(fill_ + 1);
            }
            buffer_[fill_++] = byte;
        }
    }
    uint32_t trailing = 0;
    if (start_code) {
        trailing = shift_ == 1 ? 4 : 3;
        start_code_length_ = static_cast<uint8_t>(trailing);
        found_ = true;
        // The start code's own bytes went into the unit: take them out (its final 01 was not stored).
        const uint64_t stored = std::min<uint64_t>(trailing - 1, fill_);
        fill_ -= stored;
        unit_size_ -= trailing;
    } else if (final) {
        in_unit_ = false;
        found_ = true;
        start_code_length_ = 0;
        shift_ = 0xffffff;
    } else {
        return false;
    }
    std::memset(buffer_ + fill_, 0, slack);
    // Trailing zero bytes (trailing_zero_8bits) belong to no NAL unit.
    while (fill_ != 0 && buffer_[fill_ - 1] == 0) {
        --fill_;
    }
    std::memset(buffer_ + fill_, 0, slack);
    return fill_ != 0;
}

}  // namespace dec_hevc_core
