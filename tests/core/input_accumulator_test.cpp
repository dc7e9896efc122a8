// Cutting an Annex B byte stream into NAL units.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/input_accumulator.h"
#include "runtime/module.h"

namespace {

struct Unit {
    std::vector<uint8_t> payload;
    uint64_t position = 0;
    uint64_t size = 0;
    std::vector<uint32_t> emulation;
    bool operator==(const Unit&) const = default;
};

// Feeds the stream in pieces of `piece` bytes, then ends it.
std::vector<Unit> cut(const std::vector<uint8_t>& stream, size_t piece) {
    quorvane::software::Module module(quorvane::memory::AllocatorCallbacks::defaults());
    const quorvane::memory::Object owner(&module, quorvane::memory::Placement{});
    dec_hevc_core::InputAccumulator input(owner);
    input.reset();
    std::vector<Unit> units;
    const auto collect = [&] {
        units.push_back({{input.payload(), input.payload() + input.payload_size()},
                         input.unit_position(),
                         input.unit_size(),
                         {input.emulation_positions().begin(), input.emulation_positions().end()}});
    };
    for (size_t offset = 0; offset < stream.size(); offset += piece) {
        const uint8_t* data = stream.data() + offset;
        const uint8_t* end = stream.data() + std::min(stream.size(), offset + piece);
        while (data != end) {
            if (input.accumulate_input(data, end, false)) {
                collect();
            }
        }
    }
    const uint8_t* none = nullptr;
    if (input.accumulate_input(none, none, true)) {
        collect();
    }
    return units;
}

TEST(InputAccumulator, CutsUnitsAtThreeAndFourByteStartCodes) {
    // Junk, a 4-byte start code, a unit with an emulation prevention byte, a 3-byte start code, a last unit
    // ended by the end of the stream with trailing zero bytes.
    const std::vector<uint8_t> stream = {0x07, 0x00, 0x00, 0x00, 0x01, 0x40, 0x01, 0x00, 0x00, 0x03,
                                         0x01, 0x55, 0x00, 0x00, 0x01, 0x42, 0x01, 0x99, 0x00, 0x00};
    const std::vector<Unit> expected = {
        {{0x40, 0x01, 0x00, 0x00, 0x01, 0x55}, 1, 11, {4}},
        {{0x42, 0x01, 0x99}, 12, 8, {}},
    };
    EXPECT_EQ(cut(stream, stream.size()), expected);
    for (size_t piece : {1, 2, 3, 5}) {
        EXPECT_EQ(cut(stream, piece), expected) << "pieces of " << piece;
    }
}

TEST(InputAccumulator, LongRunsCutAsByteByByte) {
    // Streams dense in zeros, start codes and emulation prevention patterns between runs of other bytes: fed
    // whole, the accumulator takes the runs in one step, fed a byte at a time it looks at every byte alone.
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        std::vector<uint8_t> stream = {0x00, 0x00, 0x01};
        while (stream.size() < 3000) {
            const unsigned pick = random() % 10;
            if (pick < 3) {
                stream.push_back(0x00);
            } else if (pick < 4) {
                stream.push_back(random() % 2 != 0 ? 0x01 : 0x03);
            } else if (pick < 6) {
                stream.insert(stream.end(), {0x00, 0x00, static_cast<uint8_t>(pick == 4 ? 0x01 : 0x03)});
            } else {
                for (unsigned n = random() % 40; n != 0; --n) {
                    stream.push_back(static_cast<uint8_t>(1 + random() % 255));
                }
            }
        }
        const std::vector<Unit> expected = cut(stream, 1);
        ASSERT_GT(expected.size(), 20u);
        EXPECT_EQ(cut(stream, stream.size()), expected) << "round " << round;
        EXPECT_EQ(cut(stream, 97), expected) << "round " << round;
    }
}

TEST(InputAccumulator, KeepsZeroedSlackBehindThePayload) {
    const std::vector<uint8_t> stream = {0x00, 0x00, 0x01, 0x26, 0x01, 0xff, 0xff, 0xff, 0x00, 0x00, 0x01};
    quorvane::software::Module module(quorvane::memory::AllocatorCallbacks::defaults());
    const quorvane::memory::Object owner(&module, quorvane::memory::Placement{});
    dec_hevc_core::InputAccumulator input(owner);
    input.reset();
    const uint8_t* data = stream.data();
    ASSERT_TRUE(input.accumulate_input(data, stream.data() + stream.size(), false));
    ASSERT_EQ(input.payload_size(), 5u);
    for (uint32_t i = 0; i < dec_hevc_core::InputAccumulator::slack; ++i) {
        EXPECT_EQ(input.payload()[5 + i], 0) << i;
    }
}

}  // namespace
