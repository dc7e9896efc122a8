// The DXVA2 extended format made from H.273 code points.
#include <gtest/gtest.h>

#include "hardware/dxva2_extended_format.h"

namespace hevc::decoder::hardware::dxva {
namespace {

TEST(Dxva2ExtendedFormat, MapsCodePointsAndKeepsTheSampling) {
    struct Case {
        ColourCodePoints colour;
        // The expected values stand in another order than the code points: {9, 16, 9, 1} is
        // primaries, transfer, matrix, range, while the 1, 9, 4, 15 after it is range, primaries,
        // matrix, transfer. In the output, range 1 means full and 2 legal.
        uint32_t range, primaries, matrix, transfer;
    };
    const Case cases[] = {
        {{1, 1, 1, 2}, 2, 2, 1, 5},     // BT.709 legal range
        {{9, 16, 9, 1}, 1, 9, 4, 15},   // BT.2020 with PQ, full range
        {{9, 18, 10, 0}, 2, 9, 4, 16},  // HLG; unset range counts as legal
        {{6, 7, 6, 2}, 2, 5, 2, 6},    {{11, 14, 7, 2}, 2, 11, 3, 5}, {{2, 2, 2, 2}, 2, 0, 0, 0},  // unspecified
        {{22, 13, 0, 2}, 2, 0, 0, 0},                                                              // no DXVA2 value
    };
    for (const Case& c : cases) {
        ExtendedFormat format;
        // Nonzero starting values show what the call touches: the sample format and the
        // subsampling must survive it, while the lighting must go from 3 to 0.
        format.sample_format = sample_progressive_frame;
        format.video_chroma_subsampling = 6;
        format.video_lighting = 3;
        dxva2ExtendedFormat(format, c.colour);
        EXPECT_EQ(format.sample_format, sample_progressive_frame);
        EXPECT_EQ(format.video_chroma_subsampling, 6u);
        EXPECT_EQ(format.video_lighting, 0u);
        EXPECT_EQ(format.nominal_range, c.range);
        EXPECT_EQ(format.video_primaries, c.primaries);
        EXPECT_EQ(format.video_transfer_matrix, c.matrix);
        EXPECT_EQ(format.video_transfer_function, c.transfer);
    }
}

TEST(Dxva2ExtendedFormat, PacksFieldsFromTheLowestBitsUp) {
    ExtendedFormat format;
    format.sample_format = 2;
    format.video_chroma_subsampling = 0xf;
    format.nominal_range = 2;
    format.video_transfer_matrix = 4;
    format.video_lighting = 0;
    format.video_primaries = 9;
    format.video_transfer_function = 15;
    // Lighting is 0 and adds no term; the sum is 0x7a422f02. The subsampling 0xf fills bits 8 to
    // 11, right up against the range at bit 12, so an overlap of the two would change the word.
    const uint32_t word = 2u | 0xfu << 8 | 2u << 12 | 4u << 15 | 9u << 22 | 15u << 27;
    EXPECT_EQ(format.pack(), word);
    EXPECT_EQ(ExtendedFormat::unpack(word).pack(), word);
}

}  // namespace
}  // namespace hevc::decoder::hardware::dxva
