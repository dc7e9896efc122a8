// A CABAC arithmetic encoder for tests (the encoding process of H.265 9.3.5, written from its flow
// charts), so that a test can state the bins it wants and check that the decoder returns them.
#pragma once

#include <cstdint>
#include <vector>

#include "syntax/cabac_tables.h"

namespace dec_hevc_core::test {

class cabac_encoder {
  public:
    void encode_decision(uint8_t& context, int bin) {
        const int state = context >> 1;
        const int mps = context & 1;
        const uint32_t lps = range_tab_lps[state][(range_ >> 6) & 3];
        range_ -= lps;
        if (bin != mps) {
            low_ += range_;
            range_ = lps;
            context = cabac_next_state.lps[context];
        } else {
            context = cabac_next_state.mps[context];
        }
        renormalise();
    }

    void encode_bypass(int bin) {
        low_ <<= 1;
        if (bin) {
            low_ += range_;
        }
        if (low_ >= 1024) {
            put_bit(1);
            low_ -= 1024;
        } else if (low_ < 512) {
            put_bit(0);
        } else {
            low_ -= 512;
            ++outstanding_;
        }
    }

    // The alignment before aligned bypass bins: the range becomes 256, as in the decoder.
    void align_bypass() { range_ = 256; }

    void encode_bins(uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) {
            encode_bypass(static_cast<int>(value >> i & 1));
        }
    }

    // A terminate bin; a 1 flushes the encoder, writes the stop bit and aligns to a byte.
    void encode_terminate(int bin) {
        range_ -= 2;
        if (!bin) {
            renormalise();
            return;
        }
        low_ += range_;
        range_ = 2;
        renormalise();
        put_bit(static_cast<int>(low_ >> 9 & 1));
        write_bit(static_cast<int>(low_ >> 8 & 1));
        write_bit(1);
        while (bit_count_ % 8) {
            write_bit(0);
        }
    }

    // Starts again after a flush, as an encoder does after PCM samples.
    void restart() {
        low_ = 0;
        range_ = 510;
        first_bit_ = true;
        outstanding_ = 0;
    }

    void write_byte(uint8_t byte) {
        for (int i = 7; i >= 0; --i) {
            write_bit(byte >> i & 1);
        }
    }

    const std::vector<uint8_t>& bytes() const { return bytes_; }

  private:
    void renormalise() {
        while (range_ < 256) {
            if (low_ < 256) {
                put_bit(0);
            } else if (low_ >= 512) {
                low_ -= 512;
                put_bit(1);
            } else {
                low_ -= 256;
                ++outstanding_;
            }
            range_ <<= 1;
            low_ <<= 1;
        }
    }

    void put_bit(int bit) {
        if (first_bit_) {
            first_bit_ = false;
        } else {
            write_bit(bit);
        }
        for (; outstanding_ > 0; --outstanding_) {
            write_bit(1 - bit);
        }
    }

    void write_bit(int bit) {
        if (bit_count_ % 8 == 0) {
            bytes_.push_back(0);
        }
        bytes_.back() |= static_cast<uint8_t>(bit << (7 - bit_count_ % 8));
        ++bit_count_;
    }

    uint32_t low_ = 0;
    uint32_t range_ = 510;
    bool first_bit_ = true;
    int outstanding_ = 0;
    std::vector<uint8_t> bytes_;
    uint64_t bit_count_ = 0;
};

}  // namespace dec_hevc_core::test
