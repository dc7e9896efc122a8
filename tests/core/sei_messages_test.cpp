// SEI framing: payload types and sizes, the end of a unit, growth of the store and moves between stores.
#include "core/sei_messages.h"

#include <gtest/gtest.h>

#include "runtime/module.h"

#include <vector>

#include "../support/bit_writer.h"

namespace dec_hevc_core {
namespace {

using qvr_test::reader_buffer;

// Stands in for the owner of a store and notes the payload type of each apply_sei() call in call
// order, so a test can tell which messages were handed over and in what sequence.
struct noting_owner : ISeiOwner {
    std::vector<std::uint32_t> types;
    void apply_sei(const hevc_sei_payload_s& payload) override { types.push_back(payload.payload_type); }
};

// Writes an SEI NAL unit (header 0x4E 0x01) with the given messages.
std::vector<std::uint8_t> sei_unit(const std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>>& messages,
                                   std::size_t trailing_zeros = 0) {
    std::vector<std::uint8_t> unit = {0x4E, 0x01};
    const auto put_value = [&](std::uint32_t value) {
        // Types and sizes are sent as a run of 0xFF bytes, each worth 255, and a last byte below
        // 255. The loop has to run for 255 itself, which becomes FF 00, because a final FF would
        // announce another byte.
        for (; value >= 255; value -= 255) {
            unit.push_back(0xFF);
        }
        unit.push_back(static_cast<std::uint8_t>(value));
    };
    for (const auto& [type, payload] : messages) {
        put_value(type);
        put_value(static_cast<std::uint32_t>(payload.size()));
        unit.insert(unit.end(), payload.begin(), payload.end());
    }
    // The stop bit and its alignment zeros fill one byte, since the messages end on a byte
    // boundary.
    unit.push_back(0x80);
    unit.insert(unit.end(), trailing_zeros, 0);
    return unit;
}

// Keeps a unit's bytes and a reader over them together. The tests pass temporary units that are
// gone before store.parse() runs, so the reader goes over buffer, which lives as long as this
// object.
struct sei_parse {
    explicit sei_parse(const std::vector<std::uint8_t>& unit) : buffer(unit) {
        bitstream_init(&reader, buffer.data(), 0, buffer.length());
        // Skips the two-byte NAL unit header, so that parse() starts at the first payload type.
        bitstream_skip_bits(&reader, 16);
    }
    reader_buffer buffer;
    bitstream_s reader;
};

TEST(SeiMessages, StoresEachMessageBackToBack) {
    noting_owner owner;
    hevc_sei_messages_c store(quorvane::software::Process::instance(), &owner);
    sei_parse unit(sei_unit({{137, {1, 2, 3}}, {144, {4, 5}}, {514, {6}}}));
    std::uint32_t added = 0;
    const hevc_sei_payload_s* first = store.parse(unit.reader, added);
    ASSERT_EQ(added, 3u);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first[0].payload_type, 137u);
    EXPECT_EQ(first[1].payload_type, 144u);
    EXPECT_EQ(first[2].payload_type, 514u);  // FF FF 04
    // The payload bytes lie in one run without headers between them: the second message starts 3
    // bytes on, right after 1, 2, 3.
    EXPECT_EQ(first[1].data, first[0].data + 3);
    EXPECT_EQ(first[1].data[1], 5);
    EXPECT_EQ(owner.types, (std::vector<std::uint32_t>{137, 144, 514}));
}

TEST(SeiMessages, ReadsLargePayloadSizesWhole) {
    hevc_sei_messages_c store(quorvane::software::Process::instance(), nullptr);
    // 8192 = 32 * 255 + 32, so the size takes 33 bytes. The small message behind it is found only
    // if size and payload are consumed exactly.
    std::vector<std::uint8_t> big(8192, 0x11);
    sei_parse unit(sei_unit({{5, big}, {6, {7}}}));
    std::uint32_t added = 0;
    const hevc_sei_payload_s* first = store.parse(unit.reader, added);
    ASSERT_EQ(added, 2u);
    EXPECT_EQ(first[0].payload_size, 8192u);
    EXPECT_EQ(first[1].payload_type, 6u);
}

TEST(SeiMessages, EndsAtTheStopBitWhateverPaddingFollows) {
    hevc_sei_messages_c store(quorvane::software::Process::instance(), nullptr);
    // If the zeros after the stop byte counted as data, 80 00 would read as a message of type 128
    // and size 0.
    sei_parse padded(sei_unit({{1, {9, 9}}}, 3));
    std::uint32_t added = 0;
    store.parse(padded.reader, added);
    EXPECT_EQ(added, 1u);

    // A payload that runs into the stop bit, or past the unit, is not a message.
    sei_parse overlong({0x4E, 0x01, 0x05, 0x04, 1, 2, 3, 0x80});
    // Size 4 leaves only 1, 2, 3 before the stop byte. The call returns null and resets added from
    // 1 to 0, while the entry of the earlier unit stays in the store.
    EXPECT_EQ(store.parse(overlong.reader, added), nullptr);
    EXPECT_EQ(added, 0u);
    EXPECT_EQ(store.entries().size(), 1u);
}

TEST(SeiMessages, MovesEntriesWhenTheBufferGrowsAndBetweenStores) {
    noting_owner owner;
    hevc_sei_messages_c store(quorvane::software::Process::instance(), &owner);
    std::uint32_t added = 0;
    sei_parse small(sei_unit({{1, {42}}}));
    store.parse(small.reader, added);
    sei_parse large(sei_unit({{2, std::vector<std::uint8_t>(5000, 7)}}));
    store.parse(large.reader, added);
    ASSERT_EQ(store.entries().size(), 2u);
    EXPECT_EQ(store.entries()[0].data[0], 42);
    // Data pointers are fetched again after the second parse, because growth may move the bytes.
    // Both entries must then point into the same run, one byte apart.
    EXPECT_EQ(store.entries()[1].data, store.entries()[0].data + 1);

    noting_owner other_owner;
    hevc_sei_messages_c other(quorvane::software::Process::instance(), &other_owner);
    other.copy_from(store);
    // copy_from() moves rather than copies: the source ends up empty, and the new owner is told of
    // each message in the old order.
    EXPECT_TRUE(store.entries().empty());
    ASSERT_EQ(other.entries().size(), 2u);
    EXPECT_EQ(other.entries()[0].data[0], 42);
    EXPECT_EQ(other.entries()[1].data[4999], 7);
    EXPECT_EQ(other_owner.types, (std::vector<std::uint32_t>{1, 2}));
}

}  // namespace
}  // namespace dec_hevc_core
