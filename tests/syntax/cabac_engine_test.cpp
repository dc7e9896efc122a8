/*
 * Checks the CABAC arithmetic decoder in three ways: against a slow bit-by-bit reference on random
 * bytes, against streams written by a test encoder, and on hand-made damaged data. Each test wraps
 * its bytes in a slice reader, starts the engine and then decodes through the reader's bitstream
 * pointer. Context bytes live in the test, and encoder and decoder must start from equal copies
 * and take the same kinds of bins in the same order. Errors raised while decoding are caught by an
 * error frame, whose false result is what the refusal tests expect.
 */
#include "syntax/cabac_engine.h"
#include "syntax/exp_golomb_bypass.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/error_frame.h"
#include "support/cabac_encoder.h"
#include "support/slice_data_reader.h"

namespace dec_hevc_core {
namespace {

// The decoder of H.265 9.3.4.3 read literally: a 9-bit offset that takes one bit per renormalisation step.
class bit_serial_decoder {
  public:
    // The vector is held by reference, so it must outlive the decoder. The nine bits are read in
    // the body, after range_ and position_ have their initial values.
    explicit bit_serial_decoder(const std::vector<uint8_t>& data) : data_(data) { offset_ = read_bits(9); }

    // The context byte holds the state index in its upper bits and the more probable value in bit
    // 0. The table column comes from bits 6 and 7 of the range, so a range of 300 picks column 0
    // and 510 picks column 3.
    int decision(uint8_t& context) {
        const uint32_t lps = range_tab_lps[context >> 1][(range_ >> 6) & 3];
        range_ -= lps;
        int bin;
        // The more probable symbol owns the lower part of the range and the less probable one the
        // top. An offset in the top part is rebased to it, which keeps the offset below the new
        // range.
        if (offset_ >= range_) {
            bin = 1 - (context & 1);
            offset_ -= range_;
            range_ = lps;
            context = cabac_next_state.lps[context];
        } else {
            bin = context & 1;
            context = cabac_next_state.mps[context];
        }
        // Brings the range back to 256 or more before the next bin. A less probable range of 6
        // takes six steps, to 384, and pulls in six bits.
        while (range_ < 256) {
            range_ <<= 1;
            offset_ = offset_ << 1 | read_bits(1);
        }
        return bin;
    }

    // Doubling the offset stands in for halving the range, so the range stays as it was and
    // exactly one bit is consumed.
    int bypass() {
        offset_ = offset_ << 1 | read_bits(1);
        if (offset_ >= range_) {
            offset_ -= range_;
            return 1;
        }
        return 0;
    }

    // A bin of 1 returns without renormalising or consuming bits, so the caller stops using this
    // decoder there.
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
            // Bits are taken from the top of each byte down: position 10 is byte 1 shifted right
            // by 5. Past the end they read as zero.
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
        test::slice_data_reader reader(data);
        reader.start();
        bitstream_s* bs = reader.get();
        uint8_t contexts_ref[4] = {0, 1, 60, 125};
        uint8_t contexts[4] = {0, 1, 60, 125};
        // Past the end the reader returns its buffer's own bytes, which the reference does not model.
        for (int step = 0; step < 300 && !bitstream_overrun(bs); ++step) {
            const int kind = static_cast<int>(random() % 8);
            // Five of the eight kinds are context decisions; kind 4 wraps round to context 0.
            if (kind < 5) {
                // Half the decisions take the masked form, through a register copy of the engine.
                const int c = kind % 4;
                int bin;
                if (random() & 1) {
                    cabac_registers engine(bs);
                    bin = engine.masked_decision(&contexts[c]);
                    engine.store();
                } else {
                    bin = cabac_decode_decision(bs, &contexts[c]);
                }
                ASSERT_EQ(bin, reference.decision(contexts_ref[c]));
                ASSERT_EQ(contexts[c], contexts_ref[c]);
            } else if (kind == 5) {
                ASSERT_EQ(cabac_decode_bypass(bs), reference.bypass());
            } else if (kind == 6) {
                // The count runs from 0 to 32, so both the empty read and a full 32-bit result are
                // covered.
                const int n = static_cast<int>(random() % 33);
                uint32_t expected = 0;
                for (int i = 0; i < n; ++i) {
                    expected = expected << 1 | static_cast<uint32_t>(reference.bypass());
                }
                ASSERT_EQ(cabac_decode_bypass_bins(bs, n), expected) << n;
            } else {
                const int bin = reference.terminate();
                ASSERT_EQ(cabac_decode_terminate(bs), bin);
                if (bin) {
                    break;
                }
            }
            // Comparing positions after each step exposes a wrong number of consumed bits even
            // while the bins still happen to agree.
            ASSERT_EQ(reader.standard_position(), reference.position());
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
        // Terminate bins inside the run are written as 0, whatever was drawn, because a 1 would
        // end the data.
        bins.push_back(kind == 4 ? 0 : bin);
    }
    encoder.encode_terminate(1);
    const auto& data = encoder.bytes();

    test::slice_data_reader reader(data);
    reader.start();
    bitstream_s* bs = reader.get();
    uint8_t contexts[3] = {0, 20, 90};
    for (size_t i = 0; i < bins.size(); ++i) {
        const int kind = kinds[i];
        const int bin = kind < 3 ? cabac_decode_decision(bs, &contexts[kind])
                                 : (kind == 3 ? cabac_decode_bypass(bs) : cabac_decode_terminate(bs));
        ASSERT_EQ(bin, bins[i]) << "bin " << i;
    }
    EXPECT_EQ(cabac_decode_terminate(bs), 1);
    // The stop bit is the last bit of the offset, and the data ends with its byte.
    EXPECT_EQ(reader.byte_position(), data.size());
    EXPECT_FALSE(bitstream_overrun(bs));
}

TEST(CabacEngine, RestartsAfterPcmSamplesAtTheNextByte) {
    test::cabac_encoder encoder;
    uint8_t context = 0;
    encoder.encode_decision(context, 1);
    encoder.encode_terminate(1);
    // Taken after the terminate bin and before the raw bytes, so it is the offset of the first PCM
    // byte.
    const size_t pcm_at = encoder.bytes().size();
    encoder.write_byte(0xA5);
    encoder.write_byte(0x5A);
    encoder.restart();
    uint8_t second = 40;
    encoder.encode_decision(second, 0);
    encoder.encode_bypass(1);
    encoder.encode_terminate(1);
    const auto& data = encoder.bytes();

    test::slice_data_reader reader(data);
    reader.start();
    bitstream_s* bs = reader.get();
    uint8_t decode_context = 0;
    EXPECT_EQ(cabac_decode_decision(bs, &decode_context), 1);
    EXPECT_EQ(cabac_decode_terminate(bs), 1);
    ASSERT_EQ(reader.byte_position(), pcm_at);
    EXPECT_EQ(bitstream_read_bits(bs, 16), 0xA55Au);
    // Both raw bytes must be read first, since the engine takes its new offset from the current
    // position.
    cabac_init_engine(bs);
    uint8_t decode_second = 40;
    EXPECT_EQ(cabac_decode_decision(bs, &decode_second), 0);
    EXPECT_EQ(cabac_decode_bypass(bs), 1);
    EXPECT_EQ(cabac_decode_terminate(bs), 1);
}

TEST(CabacEngine, RefusesAFirstOffsetOf510Or511) {
    for (const uint8_t second : {uint8_t{0x00}, uint8_t{0x80}}) {
        // The first nine bits give 510 when the second byte is 0x00 and 511 when it is 0x80. A
        // valid offset must lie below the starting range of 510.
        const std::vector<uint8_t> data{0xFF, second, 0x12, 0x34};
        test::slice_data_reader reader(data);
        EXPECT_FALSE(run_in_error_frame([&] { reader.start(); })) << int{second};
    }
    const std::vector<uint8_t> fine{0xFE, 0xFF, 0x12};
    test::slice_data_reader reader(fine);
    EXPECT_TRUE(run_in_error_frame([&] { reader.start(); }));  // offset 509
}

TEST(CabacEngine, BypassBinsNeverExceedTheirCountAfterAlignmentOnDamagedData) {
    const std::vector<uint8_t> data{0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    test::slice_data_reader reader(data);
    reader.start();
    bitstream_s* bs = reader.get();
    cabac_align_bypass(bs);  // offset 509 now exceeds the range
    // With the range at 256, offset 509 and a next bit of 1 make 1019, whose plain quotient is 3,
    // too large for one bin. The 136 bins asked for also run past the 80 bits of data, and the
    // bound must hold there too.
    for (int n = 1; n <= 16; ++n) {
        EXPECT_LT(cabac_decode_bypass_bins(bs, n), 1u << n);
    }
}

// A damaged stream can go on decoding after a terminate bin of 1; the range must stay a valid divisor.
TEST(CabacEngine, TerminateBinsOfOneLeaveTheRangeWhole) {
    const std::vector<uint8_t> data{0xFE, 0xFF, 0xFF, 0xFF};
    test::slice_data_reader reader(data);
    reader.start();
    bitstream_s* bs = reader.get();
    // Offset 509 is at or above 508, so each bin is 1. If each call kept its subtraction of 2, the
    // range would reach zero after 255 calls, hence 300.
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(cabac_decode_terminate(bs), 1);
    }
    EXPECT_EQ(bs->range, 510u);
    EXPECT_LT(cabac_decode_bypass_bins(bs, 12), 1u << 12);
}

TEST(CabacEngine, ReportsOverrunOnlyAfterDecodingPastTheEnd) {
    test::cabac_encoder encoder;
    for (int i = 0; i < 40; ++i) {
        encoder.encode_bypass(i & 1);
    }
    encoder.encode_terminate(1);
    const auto& data = encoder.bytes();
    test::slice_data_reader reader(data);
    reader.start();
    bitstream_s* bs = reader.get();
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(cabac_decode_bypass(bs), i & 1);
    }
    EXPECT_EQ(cabac_decode_terminate(bs), 1);
    EXPECT_FALSE(bitstream_overrun(bs));
    // The value is irrelevant; the read only pushes the position past the last byte.
    cabac_decode_bypass_bins(bs, 16);
    EXPECT_TRUE(bitstream_overrun(bs));
}

// k-th order Exp-Golomb as an encoder writes it (H.265 9.3.3.3).
void encode_exp_golomb(test::cabac_encoder& encoder, uint32_t value, int k) {
    // Each prefix 1 takes 2^k off the value and raises k. Value 6 at order 0 becomes 5, then 3
    // with k at 2, giving 110 and the suffix 11. At order 0 the value must stay below 0xFFFFFFFF,
    // or k reaches 32 and the shift is undefined.
    while (value >= (1u << k)) {
        encoder.encode_bypass(1);
        value -= 1u << k;
        ++k;
    }
    encoder.encode_bypass(0);
    encoder.encode_bins(value, k);
}

TEST(CabacEngine, ReadsExpGolombValuesOfBothOrders) {
    struct sample {
        int k;
        uint32_t value;
    };
    // Values on both sides of each prefix length, and the largest ones that the order limit admits.
    const sample samples[] = {{0, 0}, {0, 1}, {0, 2}, {0, 6},     {0, 7},           {0, 1000},        {1, 0},    {1, 1},
                              {1, 2}, {1, 5}, {1, 6}, {1, 32766}, {1, 0x7FFFFFFDu}, {0, 0xFFFFFFFEu}, {1, 40000}};
    // All samples share one stream, so a wrong length in one also upsets those after it, and the
    // closing terminate bin checks the last.
    test::cabac_encoder encoder;
    for (const sample& s : samples) {
        encode_exp_golomb(encoder, s.value, s.k);
    }
    encoder.encode_terminate(1);
    test::slice_data_reader reader(encoder.bytes());
    reader.start();
    bitstream_s* bs = reader.get();
    for (const sample& s : samples) {
        uint32_t value = 0;
        ASSERT_TRUE(run_in_error_frame([&] { value = cabac_decode_exp_golomb_bypass(bs, s.k); }));
        EXPECT_EQ(value, s.value) << "k " << s.k;
    }
    EXPECT_EQ(cabac_decode_terminate(bs), 1);
}

TEST(CabacEngine, RefusesAnExpGolombPrefixBeyondThirtyTwoBits) {
    for (const int k : {0, 1}) {
        test::cabac_encoder encoder;
        // Forty prefix ones with no closing zero exceed the limit for either order, so the decoder
        // must raise an error instead of shifting further.
        for (int i = 0; i < 40; ++i) {
            encoder.encode_bypass(1);
        }
        encoder.encode_terminate(1);
        test::slice_data_reader reader(encoder.bytes());
        reader.start();
        bitstream_s* bs = reader.get();
        EXPECT_FALSE(run_in_error_frame([&] { cabac_decode_exp_golomb_bypass(bs, k); })) << "k " << k;
    }
}

}  // namespace
}  // namespace dec_hevc_core
