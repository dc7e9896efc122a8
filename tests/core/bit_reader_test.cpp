#include "core/bit_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "../support/bit_writer.h"

namespace dec_hevc_core {
namespace {

using qvr_test::bit_writer;
using qvr_test::reader_buffer;

struct bound_reader {
    explicit bound_reader(const std::vector<std::uint8_t>& bytes) : buffer(bytes) {
        bitstream_init(&reader, buffer.data(), 0, buffer.length());
    }
    reader_buffer buffer;
    bitstream_s reader;
};

TEST(BitReader, OffsetMaskCoversEveryReachableWord) {
    alignas(16) static std::uint8_t block[4096] = {};
    bitstream_s bs;
    bitstream_init(&bs, block, 0, 1000);
    EXPECT_EQ(bs.offset_mask, 1023u);
    bitstream_init(&bs, block, 0, 1020);
    EXPECT_EQ(bs.offset_mask, 2047u);
}

TEST(BitReader, StartsAtAnUnalignedByte) {
    alignas(16) std::uint8_t block[16] = {0x00, 0xA5, 0xFF, 0x00, 0x12, 0x34};
    bitstream_s bs;
    bitstream_init(&bs, block, 1, 6);
    EXPECT_EQ(bs.bits_left, 24);
    EXPECT_EQ(bitstream_read_bits(&bs, 8), 0xA5u);
    EXPECT_EQ(bitstream_read_bits(&bs, 20), 0xFF001u);
}

TEST(BitReader, ReadsAcrossWordBoundariesAndFullWords) {
    bound_reader r({0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89});
    EXPECT_EQ(bitstream_read_bits(&r.reader, 0), 0u);
    EXPECT_EQ(bitstream_read_bits(&r.reader, 32), 0xDEADBEEFu);  // bits_left 32: the cache itself
    EXPECT_EQ(r.reader.bits_left, 0);
    EXPECT_EQ(bitstream_read_flag(&r.reader), 0u);  // loads the next word
    EXPECT_EQ(r.reader.bits_left, 31);
    EXPECT_EQ(bitstream_read_bits(&r.reader, 31), 0x01234567u);
    EXPECT_EQ(bitstream_read_bits(&r.reader, 32), 0x89000000u);  // bits_left 0: the whole next word
}

TEST(BitReader, DecodesExpGolombCodes) {
    bit_writer w;
    const std::vector<std::uint32_t> unsigned_values = {0,   1,   2,     7,          14,          15,
                                                        255, 300, 65535, 0x7FFFFFFF, 0xFFFFFFFEu, 0xFFFFFFFFu};
    const std::vector<std::int32_t> signed_values = {0,         1, -1, 7, -7, 8, 16383, -16384, 20000, -2147483647 - 1,
                                                     2147483647};
    for (auto v : unsigned_values) {
        w.ue(v);
    }
    for (auto v : signed_values) {
        w.se(v);
    }
    w.trailing_bits();
    bound_reader r(w.data());
    for (auto v : unsigned_values) {
        EXPECT_EQ(bitstream_read_ue(&r.reader), v);
    }
    for (auto v : signed_values) {
        EXPECT_EQ(bitstream_read_se(&r.reader), v);
    }
    EXPECT_FALSE(bitstream_more_rbsp_data(&r.reader));
}

TEST(BitReader, RefusesExpGolombCodesBeyondThirtyTwoBits) {
    // codeNum 2^32 needs 32 leading zeros and a non-zero suffix: no 32-bit value; 33 zeros is no code at all.
    for (const std::uint64_t code_num : {std::uint64_t{1} << 32, (std::uint64_t{1} << 33) - 1}) {
        bit_writer w;
        w.ue(code_num).trailing_bits();
        bound_reader r(w.data());
        const bool completed = run_in_error_frame([&] { bitstream_read_ue(&r.reader); });
        EXPECT_FALSE(completed) << code_num;
    }
    bit_writer w;
    w.u(33, 0).u(1, 1).u(33, 0).trailing_bits();
    bound_reader r(w.data());
    EXPECT_FALSE(run_in_error_frame([&] { bitstream_read_ue(&r.reader); }));
    bound_reader s(w.data());
    EXPECT_FALSE(run_in_error_frame([&] { bitstream_read_se(&s.reader); }));
}

TEST(BitReader, FindsTheStopBit) {
    struct stop_case {
        std::vector<std::uint8_t> bytes;
        int skip;
        bool more;
    };
    const stop_case cases[] = {
        {{0x80}, 0, false},              // only the stop bit
        {{0xA8}, 1, true},               // remaining 0101000: data before the stop bit
        {{0xA8}, 4, false},              // remaining 1000
        {{0x48}, 4, false},              // remaining 1000 after 0100
        {{0x4A}, 4, true},               // remaining 1010
        {{0x12, 0x80}, 3, true},         // earlier byte
        {{0x12, 0x80, 0, 0}, 8, false},  // trailing zero bytes are padding, not data
        {{0, 0, 0}, 0, false},
    };
    for (const auto& c : cases) {
        bound_reader r(c.bytes);
        bitstream_skip_bits(&r.reader, c.skip);
        EXPECT_EQ(bitstream_more_rbsp_data(&r.reader), c.more) << int(c.bytes[0]) << " skip " << c.skip;
    }
}

TEST(BitReader, ReportsOverrunAfterTheLastByteAndStaysInsideItsBuffer) {
    bound_reader r({0x11, 0x22, 0x33});
    bitstream_skip_bits(&r.reader, 24);
    EXPECT_FALSE(bitstream_overrun(&r.reader));
    bitstream_skip_bits(&r.reader, 1);
    EXPECT_TRUE(bitstream_overrun(&r.reader));
    // Reading far beyond the buffer wraps to its start (the mask is 15 for 3 bytes).
    for (int i = 0; i < 3; ++i) {
        bitstream_skip_bits(&r.reader, 32);
    }
    bitstream_skip_bits(&r.reader, 7);
    EXPECT_EQ(bitstream_read_bits(&r.reader, 8), 0x11u);
    EXPECT_TRUE(bitstream_overrun(&r.reader));
}

}  // namespace
}  // namespace dec_hevc_core
