// The CABAC arithmetic decoding engine of H.265 9.3.4.3: DecodeDecision, DecodeBypass and DecodeTerminate.
//
// Owned by one slice-data decoder and used by the thread that runs it. The engine reads the slice data
// directly, through a 64-bit window: `value_` holds the standard's 9-bit ivlOffset shifted left by
// `lookahead_` bits, with the next `lookahead_` stream bits below it. Comparing against the range shifted by
// the same amount gives the standard's decisions exactly, and bytes enter the window a few at a time. Past the
// end of the data the window fills with zeros, which is safe to decode and shows in `overrun`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "syntax/cabac_tables.h"

namespace dec_hevc_core {

class cabac_engine {
  public:
    // Binds the engine to `data` and starts decoding at byte `start` (9.3.2.5). A first offset of 510 or 511
    // cannot come from an encoder and would break the engine's invariant offset < range, so it raises.
    void start(std::span<const uint8_t> data, size_t start);

    // Restarts at the first byte after the PCM samples of a coding unit.
    void restart(size_t byte) { start(data_, byte); }

    int decode_decision(uint8_t& context) {
        const unsigned byte = context;
        const unsigned lps = cabac_lps_range[byte][(range_ >> 6) & 7];
        range_ -= lps;
        const uint64_t scaled = static_cast<uint64_t>(range_) << lookahead_;
        int bin;
        if (value_ < scaled) {
            bin = static_cast<int>(byte & 1);
            context = cabac_next_state.mps[byte];
            // After an MPS the range is at least 128, so one doubling renormalises it.
            if (range_ < 256) {
                range_ <<= 1;
                --lookahead_;
            }
        } else {
            value_ -= scaled;
            const unsigned shift = cabac_renorm_shift[lps];
            range_ = lps << shift;
            lookahead_ -= static_cast<int>(shift);
            bin = static_cast<int>(~byte & 1);
            context = cabac_next_state.lps[byte];
        }
        if (lookahead_ < minimum_lookahead) {
            refill();
        }
        return bin;
    }

    int decode_bypass() {
        --lookahead_;
        const uint64_t scaled = static_cast<uint64_t>(range_) << lookahead_;
        const int bin = value_ >= scaled;
        value_ -= bin ? scaled : 0;
        if (lookahead_ < minimum_lookahead) {
            refill();
        }
        return bin;
    }

    // The next n bypass bins (0 to 32) as a number, first bin most significant. The result never has more
    // than n bits, even when a damaged stream has broken the engine's invariant.
    uint32_t decode_bypass_bins(int n) {
        if (lookahead_ < n) {
            refill();
        }
        uint32_t result = 0;
        for (int i = 0; i < n; ++i) {
            --lookahead_;
            const uint64_t scaled = static_cast<uint64_t>(range_) << lookahead_;
            const uint32_t bin = value_ >= scaled;
            value_ -= bin ? scaled : 0;
            result = result << 1 | bin;
        }
        if (lookahead_ < minimum_lookahead) {
            refill();
        }
        return result;
    }

    int decode_terminate() {
        range_ -= 2;
        const uint64_t scaled = static_cast<uint64_t>(range_) << lookahead_;
        if (value_ >= scaled) {
            return 1;
        }
        if (range_ < 256) {
            range_ <<= 1;
            --lookahead_;
            if (lookahead_ < minimum_lookahead) {
                refill();
            }
        }
        return 0;
    }

    // The alignment of cabac_bypass_alignment_enabled_flag before the bypass bins of a sub-block (9.3.4.3.6).
    void align_bypass() { range_ = 256; }

    // Bits the standard's decoder has read from the start of the data: its 9-bit window ends here.
    uint64_t bits_consumed() const { return 8 * static_cast<uint64_t>(fetched_) - static_cast<uint64_t>(lookahead_); }

    // Where PCM samples begin after a terminate bin of 1: the byte boundary at or after the last bit read.
    size_t pcm_start() const { return static_cast<size_t>((bits_consumed() + 7) / 8); }

    // True once a bit beyond the end of the data has been decoded from.
    bool overrun() const { return bits_consumed() > 8 * static_cast<uint64_t>(data_.size()); }

    uint32_t range() const { return range_; }
    std::span<const uint8_t> data() const { return data_; }

  private:
    // Enough look-ahead for the longest renormalisation (7 bits) plus the bins of a bypass run of 8.
    static constexpr int minimum_lookahead = 16;

    void refill();

    std::span<const uint8_t> data_{};
    size_t fetched_ = 0;  // bytes taken into the window, counting the zeros supplied past the end
    uint64_t value_ = 0;
    uint32_t range_ = 510;
    int lookahead_ = 0;
};

}  // namespace dec_hevc_core
