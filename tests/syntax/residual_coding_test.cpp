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
// sign. At QP 4 (levelScale 64, qP / 6 = 0), 8 bits and bdShift 5: (-1 * 16 * 64 + 16) >> 5 = -32.
TEST(ResidualCoding, DcOnlyInterBlockIsScaledAndReportedAsDcOnly) {
    coded_block coded;
    auto& cx = coded.contexts.bytes;
    coded.encoder.encode_decision(cx.last_sig_coeff_x_prefix[0], 0);
    coded.encoder.encode_decision(cx.last_sig_coeff_y_prefix[0], 0);
    coded.encoder.encode_decision(cx.coeff_abs_level_greater1_flag[1], 0);
    coded.encoder.encode_bypass(1);
    coded.encoder.encode_terminate(1);

    test::slice_data_reader reader(coded.encoder.bytes());
    coded.start(reader);
    residual_block block;
    block.dequant = make_dequant_entry(4);
    std::array<int16_t, 16> coefficients;
    coefficients.fill(99);
    const residual_result result = decode_residual_block(reader.get(), {}, block, coefficients.data());
    EXPECT_TRUE(result.dc_only);
    EXPECT_FALSE(result.transform_skip);
    EXPECT_EQ(coefficients[0], -32);
    for (size_t i = 1; i < coefficients.size(); ++i) {
        EXPECT_EQ(coefficients[i], 0);
    }
    EXPECT_EQ(cabac_decode_terminate(reader.get()), 1);

    // The same bins in a lossless coding unit give the level itself, and never "DC only".
    test::slice_data_reader again(coded.encoder.bytes());
    again.start();
    cabac_init_contexts(again.get()->contexts, cabac_init_type::predicted, 30);
    block.transquant_bypass = true;
    const residual_result bypassed = decode_residual_block(again.get(), {}, block, coefficients.data());
    EXPECT_FALSE(bypassed.dc_only);
    EXPECT_EQ(coefficients[0], -1);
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
    const residual_result result = decode_residual_block(reader.get(), {}, block, coefficients.data());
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
        decode_residual_block(reader.get(), tools, block, coefficients.data());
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
        EXPECT_EQ(chosen.entries, residual_entries_range_extension);
    }
    residual_tools base;
    base.sign_data_hiding = true;
    base.transform_skip = true;
    base.choose_entries();
    EXPECT_EQ(base.entries, residual_entries_base);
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
