#include "syntax/cabac_contexts.h"

#include <gtest/gtest.h>

#include <bit>

namespace dec_hevc_core {
namespace {

using context_array = std::array<uint8_t, sizeof(context_bytes)>;

context_array as_array(const context_bytes& bytes) {
    return std::bit_cast<context_array>(bytes);
}

TEST(CabacContexts, InitValueEquationsMatchHandWorkedStates) {
    struct row {
        int init_value;
        int qp;
        uint8_t byte;
    };
    // 154: m = 0, n = 64 -> preCtxState 64 -> pStateIdx 0, valMps 1.
    // 160 (sao_type_idx of B slices): m = 5, n = -16 -> clipped to 1 -> pStateIdx 62, valMps 0.
    // 139 at QP 26: m = -5, n = 72 -> (-130 >> 4) + 72 = 63 -> pStateIdx 0, valMps 0.
    // 63 at QP 30: m = -30, n = 104 -> (-900 >> 4) + 104 = 47 -> pStateIdx 16, valMps 0.
    // 197 at QP 40: m = 15, n = 24 -> 37 + 24 = 61 -> pStateIdx 2, valMps 0.
    // 224 at QP 51: m = 25, n = -16 -> 79 - 16 = 63; at QP 22: 34 - 16 = 18 -> pStateIdx 45.
    const row rows[] = {{154, 0, 1},  {154, 51, 1}, {160, 0, 124}, {160, 51, 124}, {139, 26, 0},
                        {63, 30, 32}, {197, 40, 4}, {224, 51, 0},  {224, 22, 90}};
    for (const auto& r : rows) {
        EXPECT_EQ(cabac_context_from_init_value(r.init_value, r.qp), r.byte) << r.init_value << " at " << r.qp;
    }
}

TEST(CabacContexts, SliceQpIsClippedAndStatCoeffZeroed) {
    cabac_contexts low{};
    cabac_contexts zero{};
    low.stat_coeff = {3, 4, 5, 6};
    cabac_init_contexts(low, cabac_init_type::intra, -12);
    cabac_init_contexts(zero, cabac_init_type::intra, 0);
    EXPECT_EQ(as_array(low.bytes), as_array(zero.bytes));
    EXPECT_EQ(low.stat_coeff, (std::array<int32_t, 4>{}));

    cabac_contexts high{};
    cabac_contexts clipped{};
    cabac_init_contexts(high, cabac_init_type::bipredicted, 60);
    cabac_init_contexts(clipped, cabac_init_type::bipredicted, 51);
    EXPECT_EQ(as_array(high.bytes), as_array(clipped.bytes));
}

TEST(CabacContexts, EachInitTypeTakesItsOwnTable) {
    cabac_contexts i{};
    cabac_contexts p{};
    cabac_contexts b{};
    cabac_init_contexts(i, cabac_init_type::intra, 30);
    cabac_init_contexts(p, cabac_init_type::predicted, 30);
    cabac_init_contexts(b, cabac_init_type::bipredicted, 30);
    // sao_type_idx: 200, 185 and 160.
    EXPECT_EQ(i.bytes.sao_type_idx[0], cabac_context_from_init_value(200, 30));
    EXPECT_EQ(p.bytes.sao_type_idx[0], cabac_context_from_init_value(185, 30));
    EXPECT_EQ(b.bytes.sao_type_idx[0], cabac_context_from_init_value(160, 30));
    // The transform-skip contexts of sig_coeff_flag: 141 and 111 in I slices, 140 otherwise.
    EXPECT_EQ(i.bytes.sig_coeff_flag[42], cabac_context_from_init_value(141, 30));
    EXPECT_EQ(i.bytes.sig_coeff_flag[43], cabac_context_from_init_value(111, 30));
    EXPECT_EQ(b.bytes.sig_coeff_flag[43], cabac_context_from_init_value(140, 30));
    for (const auto* contexts : {&i, &p, &b}) {
        for (const uint8_t byte : as_array(contexts->bytes)) {
            EXPECT_LE(byte, 125);
        }
    }
}

}  // namespace
}  // namespace dec_hevc_core
