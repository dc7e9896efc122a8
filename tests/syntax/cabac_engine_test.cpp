#include "syntax/cabac_engine.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/error_frame.h"
#include "support/cabac_encoder.h"

namespace dec_hevc_core {
namespace {

// The decoder of H.265 9.3.4.3 read literally: a 9-bit offset that takes one bit per renormalisation step.
class bit_serial_decoder {
  public:
    explicit bit_serial_decoder(const std::vector<uint8_t>& data) : data_(data) { offset_ = read_bits(9); }

    int decision(uint8_t& context) {
        const uint32_t lps = range_tab_lps[context >> 1][(range_ >> 6) & 3];
        range_ -= lps;
        int bin;
        if (offset_ >= range_) {
            bin = 1 - (context & 1);
            offset_ -= range_;
            range_ = lps;
            context = cabac_next_state.lps[context];
        } else {
            bin = context & 1;
            context = cabac_next_state.mps[context];
        }
        while (range_ < 256) {
            range_ <<= 1;
            offset_ = offset_ << 1 | read_bits(1);
        }
        return bin;
    }

    int bypass() {
        offset_ = offset_ << 1 | read_bits(1);
        if (offset_ >= range_) {
            offset_ -= range_;
            return 1;
        }
        return 0;
    }

    int terminate() {
        range_ -= 2;
        if (offset_ >= range_) {
            return 1;
        }
        while (range_ < 256) {
            range_ <<= 1;
            offset_ = offset_ << 1 | read_bits(1);
        }
        return 0;
    }

    uint64_t position() const { return position_; }

  private:
    uint32_t read_bits(int n) {
        uint32_t value = 0;
        for (int i = 0; i < n; ++i, ++position_) {
            const size_t byte = static_cast<size_t>(position_ / 8);
            const int bit = byte < data_.size() ? data_[byte] >> (7 - position_ % 8) & 1 : 0;
            value = value << 1 | static_cast<uint32_t>(bit);
        }
        return value;
    }

    const std::vector<uint8_t>& data_;
    uint32_t range_ = 510;
    uint32_t offset_ = 0;
    uint64_t position_ = 0;
};

TEST(CabacEngine, AgreesWithTheBitSerialDecoderOnRandomBytes) {
    std::mt19937 random(7);
    for (int trial = 0; trial < 200; ++trial) {
        std::vector<uint8_t> data(64);
        for (auto& byte : data) {
            byte = static_cast<uint8_t>(random());
        }
        data[0] &= 0x7F;  // keep the first offset below 510
        bit_serial_decoder reference(data);
        cabac_engine engine;
        engine.start(data, 0);
        uint8_t contexts_ref[4] = {0, 1, 60, 125};
        uint8_t contexts[4] = {0, 1, 60, 125};
        for (int step = 0; step < 300; ++step) {
            const int kind = static_cast<int>(random() % 8);
            if (kind < 5) {
                const int c = kind % 4;
                ASSERT_EQ(engine.decode_decision(contexts[c]), reference.decision(contexts_ref[c]));
                ASSERT_EQ(contexts[c], contexts_ref[c]);
            } else if (kind == 5) {
                ASSERT_EQ(engine.decode_bypass(), reference.bypass());
            } else if (kind == 6) {
                const int n = static_cast<int>(random() % 33);
                uint32_t expected = 0;
                for (int i = 0; i < n; ++i) {
                    expected = expected << 1 | static_cast<uint32_t>(reference.bypass());
                }
                ASSERT_EQ(engine.decode_bypass_bins(n), expected) << n;
            } else {
                const int bin = reference.terminate();
                ASSERT_EQ(engine.decode_terminate(), bin);
                if (bin) {
                    break;
                }
            }
            ASSERT_EQ(engine.bits_consumed(), reference.position());
        }
    }
}

TEST(CabacEngine, ReturnsTheBinsAnEncoderWrote) {
    std::mt19937 random(11);
    std::vector<int> bins;
    std::vector<int> kinds;
    test::cabac_encoder encoder;
    uint8_t encode_contexts[3] = {0, 20, 90};
    for (int i = 0; i < 5000; ++i) {
        const int kind = static_cast<int>(random() % 5);
        // Skewed bins, so that both MPS and LPS paths and long runs occur.
        const int bin = kind < 3 ? (random() % 10 < 8 ? encode_contexts[kind] & 1 : 1 - (encode_contexts[kind] & 1))
                                 : static_cast<int>(random() & 1);
        if (kind < 3) {
            encoder.encode_decision(encode_contexts[kind], bin);
        } else if (kind == 3) {
            encoder.encode_bypass(bin);
        } else {
            encoder.encode_terminate(0);
        }
        kinds.push_back(kind);
        bins.push_back(kind == 4 ? 0 : bin);
    }
    encoder.encode_terminate(1);
    const auto& data = encoder.bytes();

    cabac_engine engine;
    engine.start(data, 0);
    uint8_t contexts[3] = {0, 20, 90};
    for (size_t i = 0; i < bins.size(); ++i) {
        const int kind = kinds[i];
        const int bin = kind < 3 ? engine.decode_decision(contexts[kind])
                                 : (kind == 3 ? engine.decode_bypass() : engine.decode_terminate());
        ASSERT_EQ(bin, bins[i]) << "bin " << i;
    }
    EXPECT_EQ(engine.decode_terminate(), 1);
    // The stop bit is the last bit of the offset, and the data ends with its byte.
    EXPECT_EQ(engine.pcm_start(), data.size());
    EXPECT_FALSE(engine.overrun());
}

TEST(CabacEngine, RestartsAfterPcmSamplesAtTheNextByte) {
    test::cabac_encoder encoder;
    uint8_t context = 0;
    encoder.encode_decision(context, 1);
    encoder.encode_terminate(1);
    const size_t pcm_at = encoder.bytes().size();
    encoder.write_byte(0xA5);
    encoder.write_byte(0x5A);
    encoder.restart();
    uint8_t second = 40;
    encoder.encode_decision(second, 0);
    encoder.encode_bypass(1);
    encoder.encode_terminate(1);
    const auto& data = encoder.bytes();

    cabac_engine engine;
    engine.start(data, 0);
    uint8_t decode_context = 0;
    EXPECT_EQ(engine.decode_decision(decode_context), 1);
    EXPECT_EQ(engine.decode_terminate(), 1);
    ASSERT_EQ(engine.pcm_start(), pcm_at);
    EXPECT_EQ(data[pcm_at], 0xA5);
    engine.restart(pcm_at + 2);
    uint8_t decode_second = 40;
    EXPECT_EQ(engine.decode_decision(decode_second), 0);
    EXPECT_EQ(engine.decode_bypass(), 1);
    EXPECT_EQ(engine.decode_terminate(), 1);
}

TEST(CabacEngine, RefusesAFirstOffsetOf510Or511) {
    for (const uint8_t second : {uint8_t{0x00}, uint8_t{0x80}}) {
        const std::vector<uint8_t> data{0xFF, second, 0x12, 0x34};
        cabac_engine engine;
        EXPECT_FALSE(run_in_error_frame([&] { engine.start(data, 0); })) << int{second};
    }
    const std::vector<uint8_t> fine{0xFE, 0xFF, 0x12};
    cabac_engine engine;
    EXPECT_TRUE(run_in_error_frame([&] { engine.start(fine, 0); }));  // offset 509
}

TEST(CabacEngine, BypassBinsNeverExceedTheirCountAfterAlignmentOnDamagedData) {
    const std::vector<uint8_t> data{0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    cabac_engine engine;
    engine.start(data, 0);
    engine.align_bypass();  // offset 509 now exceeds the range
    for (int n = 1; n <= 8; ++n) {
        EXPECT_LT(engine.decode_bypass_bins(n), 1u << n);
    }
}

TEST(CabacEngine, ReportsOverrunOnlyAfterDecodingPastTheEnd) {
    test::cabac_encoder encoder;
    for (int i = 0; i < 40; ++i) {
        encoder.encode_bypass(i & 1);
    }
    encoder.encode_terminate(1);
    const auto& data = encoder.bytes();
    cabac_engine engine;
    engine.start(data, 0);
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(engine.decode_bypass(), i & 1);
    }
    EXPECT_EQ(engine.decode_terminate(), 1);
    EXPECT_FALSE(engine.overrun());
    engine.decode_bypass_bins(16);
    EXPECT_TRUE(engine.overrun());
}

}  // namespace
}  // namespace dec_hevc_core
