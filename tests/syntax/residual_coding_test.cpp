#include "syntax/residual_coding.h"

#include <gtest/gtest.h>

#include <array>

#include "core/error_frame.h"
#include "support/cabac_encoder.h"
#include "support/slice_data_reader.h"
#include "syntax/scan_order.h"

namespace dec_hevc_core {
namespace {

struct coded_block {
    test::cabac_encoder encoder;
    cabac_contexts contexts{};
    cabac_contexts decode_contexts{};

    coded_block() {
        cabac_init_contexts(contexts, cabac_init_type::predicted, 30);
        decode_contexts = contexts;
    }

    // Starts a reader on the coded bins, with the contexts the encoder began from.
    void start(test::slice_data_reader& reader) const {
        reader.start();
        reader.get()->contexts = decode_contexts;
    }
};

// A 4x4 inter luma block whose only level is -1 at (0, 0): the last position bins, one greater1 flag and a
// sign. At QP 4 (levelScale 64, qP / 6 = 0) and 8 bits each row scales it its own way: flat with m = 16 and
// bdShift 5, (-1 * 16 * 64 + 16) >> 5 = -32; scaled by a list whose (0, 0) factor is 48, (-48 * 64 + 16) >> 5 =
// -96; bypass keeps the level itself and never reports "DC only".
TEST(ResidualCoding, EachRowScalesTheSameLevelItsOwnWay) {
    coded_block coded;
    auto& cx = coded.contexts.bytes;
    coded.encoder.encode_decision(cx.last_sig_coeff_x_prefix[0], 0);
    coded.encoder.encode_decision(cx.last_sig_coeff_y_prefix[0], 0);
    coded.encoder.encode_decision(cx.coeff_abs_level_greater1_flag[1], 0);
    coded.encoder.encode_bypass(1);
    coded.encoder.encode_terminate(1);

    std::array<uint8_t, 16> factors;
    factors.fill(16);
    factors[0] = 48;
    struct row {
        residual_row row;
        int16_t coefficient;
        bool dc_only;
    };
    const row rows[] = {
        {residual_row::flat, -32, true}, {residual_row::scaled, -96, true}, {residual_row::bypass, -1, false}};
    for (const auto& r : rows) {
        test::slice_data_reader reader(coded.encoder.bytes());
        coded.start(reader);
        residual_block block;
        block.dequant = make_dequant_entry(4);
        block.scaling = factors.data();
        std::array<int16_t, 16> coefficients;
        coefficients.fill(99);
        const residual_result result = decode_residual_block(reader.get(), {}, r.row, block, coefficients.data());
        EXPECT_EQ(result.dc_only, r.dc_only) << int(r.row);
        EXPECT_FALSE(result.transform_skip) << int(r.row);
        EXPECT_EQ(coefficients[0], r.coefficient) << int(r.row);
        for (size_t i = 1; i < coefficients.size(); ++i) {
            EXPECT_EQ(coefficients[i], 0) << int(r.row);
        }
        EXPECT_EQ(cabac_decode_terminate(reader.get()), 1) << int(r.row);
    }
}

// Lossless coding units take the bypass row whatever else holds; scaling lists the scaled row, except for
// transform-skip blocks larger than 4x4.
TEST(ResidualCoding, RowOfABlock) {
    struct row {
        bool bypass;
        bool lists;
        bool skip;
        int log2_size;
        residual_row expected;
    };
    const row rows[] = {{true, true, false, 3, residual_row::bypass},  {false, false, true, 2, residual_row::flat},
                        {false, true, false, 5, residual_row::scaled}, {false, true, true, 2, residual_row::scaled},
                        {false, true, true, 3, residual_row::flat},    {false, false, false, 4, residual_row::flat}};
    for (const auto& r : rows) {
        EXPECT_EQ(residual_row_for(r.bypass, r.lists, r.skip, r.log2_size), r.expected)
            << r.bypass << r.lists << r.skip << r.log2_size;
    }
}

// The tables hold levelScale and qP / 6 after the QP offsets of the bit depth and, for chroma, after the clip and
// mapping of qPi to QpC.
TEST(DequantTables, EntriesFollowTheBitDepthAndTheChromaMapping) {
    struct row {
        int depth_luma;
        int depth_chroma;
        int format;
        bool chroma;
        int qp;
        uint8_t level_scale;
        uint8_t qp_div6;
    };
    const row rows[] = {
        {8, 8, 1, false, 0, 40, 0},     {8, 8, 1, false, 51, 57, 8}, {10, 10, 1, false, -12, 40, 0},
        {10, 10, 1, false, 51, 57, 10}, {8, 8, 1, true, 57, 57, 8},  {8, 8, 1, true, 63, 57, 8},
        {8, 8, 1, true, 35, 57, 5},    // QpC 33
        {8, 8, 1, true, 43, 45, 6},    // QpC 37
        {8, 8, 1, true, 44, 51, 6},    // QpC 38
        {8, 8, 1, true, -64, 40, 0},   // clipped to -QpBdOffsetC = 0
        {8, 10, 1, true, -20, 40, 0},  // clipped to -12, QpC + 12 = 0
        {8, 8, 2, true, 40, 64, 6},     {8, 8, 3, true, 55, 57, 8},  {8, 8, 1, true, 75, 57, 8},
    };
    for (const auto& r : rows) {
        dequant_tables tables;
        tables.build(r.depth_luma, r.depth_chroma, r.format);
        EXPECT_TRUE(tables.built_for(r.depth_luma, r.depth_chroma, r.format));
        const dequant_entry entry = r.chroma ? tables.chroma_entry(r.qp) : tables.luma_entry(r.qp);
        EXPECT_EQ(entry.level_scale, r.level_scale) << r.depth_luma << r.format << r.chroma << r.qp;
        EXPECT_EQ(entry.qp_div6, r.qp_div6) << r.depth_luma << r.format << r.chroma << r.qp;
    }
    dequant_tables tables;
    tables.build(8, 8, 1);
    EXPECT_FALSE(tables.built_for(8, 8, 2));
    EXPECT_FALSE(tables.built_for(10, 8, 1));
}

// Vertical scans swap the coded last position: x = 3, y = 0 lands at column 0, row 3.
TEST(ResidualCoding, VerticalScanSwapsTheLastPosition) {
    coded_block coded;
    auto& cx = coded.contexts.bytes;
    for (int bin = 0; bin < 3; ++bin) {
        coded.encoder.encode_decision(cx.last_sig_coeff_x_prefix[bin], 1);  // prefix 3 (the maximum)
    }
    coded.encoder.encode_decision(cx.last_sig_coeff_y_prefix[0], 0);
    // The last position is scan position 3 of the vertical scan; positions 2 to 0 are insignificant.
    constexpr std::array<uint8_t, 16> map{0, 1, 4, 5, 2, 3, 4, 5, 6, 6, 8, 8, 7, 7, 8, 8};
    for (int n = 2; n >= 0; --n) {
        const int x = n / 4;
        const int y = n % 4;
        coded.encoder.encode_decision(cx.sig_coeff_flag[map[x + 4 * y]], 0);
    }
    coded.encoder.encode_decision(cx.coeff_abs_level_greater1_flag[1], 0);
    coded.encoder.encode_bypass(0);
    coded.encoder.encode_terminate(1);

    test::slice_data_reader reader(coded.encoder.bytes());
    coded.start(reader);
    residual_block block;
    block.scan = scan_vertical;
    block.dequant = make_dequant_entry(4);
    std::array<int16_t, 16> coefficients{};
    const residual_result result =
        decode_residual_block(reader.get(), {}, residual_row::flat, block, coefficients.data());
    EXPECT_FALSE(result.dc_only);
    EXPECT_EQ(coefficients[0 + 3 * 4], 32);
    EXPECT_EQ(cabac_decode_terminate(reader.get()), 1);
}

// With bypass alignment, only a sub-block that has remaining levels aligns before its sign bins. One level at
// (0, 0) of a 4x4 inter block, at QP 4 and 8 bits, so the coefficient is 32 times the level.
TEST(ResidualCoding, BypassAlignmentOnlyWhereRemainingLevelsFollow) {
    struct row {
        int greater1;
        int greater2;  // coded after a greater1 flag of 1
        int16_t coefficient;
    };
    const row rows[] = {{0, 0, -32}, {1, 0, -64}, {1, 1, -96}};
    for (const auto& r : rows) {
        coded_block coded;
        auto& cx = coded.contexts.bytes;
        coded.encoder.encode_decision(cx.last_sig_coeff_x_prefix[0], 0);
        coded.encoder.encode_decision(cx.last_sig_coeff_y_prefix[0], 0);
        coded.encoder.encode_decision(cx.coeff_abs_level_greater1_flag[1], r.greater1);
        if (r.greater1) {
            coded.encoder.encode_decision(cx.coeff_abs_level_greater2_flag[0], r.greater2);
        }
        const bool escape = r.greater2 != 0;
        if (escape) {
            coded.encoder.align_bypass();
        }
        coded.encoder.encode_bypass(1);  // negative
        if (escape) {
            coded.encoder.encode_bypass(0);  // a remaining level of 0
        }
        coded.encoder.encode_bins(0x5A, 8);
        coded.encoder.encode_terminate(1);

        test::slice_data_reader reader(coded.encoder.bytes());
        coded.start(reader);
        residual_tools tools;
        tools.cabac_bypass_alignment = true;
        tools.choose_entries();
        residual_block block;
        block.dequant = make_dequant_entry(4);
        std::array<int16_t, 16> coefficients{};
        decode_residual_block(reader.get(), tools, residual_row::flat, block, coefficients.data());
        EXPECT_EQ(coefficients[0], r.coefficient) << r.greater1 << r.greater2;
        EXPECT_EQ(cabac_decode_bypass_bins(reader.get(), 8), 0x5Au) << r.greater1 << r.greater2;
        EXPECT_EQ(cabac_decode_terminate(reader.get()), 1) << r.greater1 << r.greater2;
    }
}

// Any one range-extension tool takes the slice to the decoders that carry those tools; sign hiding and transform
// skip alone, which the base decoders handle, do not.
TEST(ResidualCoding, AnyRangeExtensionToolChoosesTheRangeExtensionDecoders) {
    bool residual_tools::*const tools[] = {&residual_tools::transform_skip_rotation,
                                           &residual_tools::transform_skip_context,
                                           &residual_tools::implicit_rdpcm,
                                           &residual_tools::explicit_rdpcm,
                                           &residual_tools::persistent_rice_adaptation,
                                           &residual_tools::cabac_bypass_alignment};
    for (bool residual_tools::*tool : tools) {
        residual_tools chosen;
        chosen.*tool = true;
        chosen.choose_entries();
        EXPECT_EQ(chosen.entries, residual_coding_table.data() + residual_entries_per_form);
    }
    residual_tools base;
    base.sign_data_hiding = true;
    base.transform_skip = true;
    base.choose_entries();
    EXPECT_EQ(base.entries, residual_coding_table.data());
}

TEST(ResidualCoding, LevelRemainingRefusesMagnitudesBeyond32768) {
    struct row {
        int ones;  // prefix of 1-bins
        int k;     // Rice parameter
        uint32_t suffix;
        int base;
        bool refused;
    };
    // Prefix 15 with k 0: (1 << 12) + 2 plus 12 suffix bits.
    // Prefix 16 with k 1: ((1 << 13) + 2) << 1 = 16388 plus 14 bits, so 16379 is the largest suffix with base 1.
    const row rows[] = {{15, 0, 4095, 3, false}, {16, 1, 16379, 1, false}, {16, 1, 16380, 1, true},
                        {17, 1, 0, 1, true},     {2, 0, 0, 3, false},      {33, 0, 0, 1, true}};
    for (const auto& r : rows) {
        test::cabac_encoder encoder;
        for (int i = 0; i < r.ones; ++i) {
            encoder.encode_bypass(1);
        }
        encoder.encode_bypass(0);
        const int suffix_bits = r.ones < 3 ? r.k : r.ones - 3 + r.k;
        encoder.encode_bins(r.suffix, suffix_bits);
        encoder.encode_terminate(1);
        test::slice_data_reader reader(encoder.bytes());
        reader.start();
        uint32_t value = 0;
        const bool decoded =
            run_in_error_frame([&] { value = decode_coeff_abs_level_remaining(reader.get(), r.k, r.base); });
        EXPECT_EQ(decoded, !r.refused) << r.ones;
        if (!r.refused) {
            const uint64_t least = r.ones < 3 ? uint64_t(r.ones) << r.k : ((uint64_t{1} << (r.ones - 3)) + 2) << r.k;
            EXPECT_EQ(value, least + r.suffix) << r.ones;
        }
    }
}

}  // namespace
}  // namespace dec_hevc_core
