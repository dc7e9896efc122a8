// A slice-data reader over coded test bytes, laid out as a slice segment keeps its data: 00 00 01, the bytes,
// then zeros up to the last word the reader can reach, in a block aligned to a word.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

#include "core/bit_reader.h"
#include "syntax/cabac_engine.h"

namespace dec_hevc_core::test {

class slice_data_reader {
  public:
    explicit slice_data_reader(std::span<const uint8_t> bytes) : end_(static_cast<uint32_t>(bytes.size())) {
        const uint32_t reach = (end_ + 4) & ~uint32_t{3};
        const size_t block = size_t{std::bit_floor(reach)} * 2 + 4;
        words_ = std::make_unique<uint32_t[]>(block / 4 + 1);
        auto* base = reinterpret_cast<uint8_t*>(words_.get());
        constexpr uint8_t start_code[3] = {0, 0, 1};
        std::memcpy(base, start_code, sizeof start_code);
        std::memcpy(base + 3, bytes.data(), bytes.size());
    }

    // Binds the reader at byte `start` and starts the engine there; raises as cabac_init_engine does.
    void start(uint32_t start = 0) {
        bitstream_init(&bs_, data(), static_cast<int32_t>(start), static_cast<int32_t>(end_));
        cabac_init_engine(&bs_);
    }

    bitstream_s* get() { return &bs_; }
    const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(words_.get()) + 3; }

    // Bits the standard's decoder has read from the start of the data: its 9-bit window ends here.
    uint64_t standard_position() const {
        const int64_t reader = 8 * int64_t{bs_.next_word} - bs_.bits_left;
        return static_cast<uint64_t>(reader - (-1 - bs_.bit_counter));
    }

    // The byte at which the reader stands: where PCM samples begin after a terminate bin of 1.
    uint32_t byte_position() const { return bitstream_byte_position(&bs_); }

  private:
    uint32_t end_;
    std::unique_ptr<uint32_t[]> words_;
    bitstream_s bs_{};
};

}  // namespace dec_hevc_core::test
