// At the highest level this processor runs, every kernel slot holds a SIMD kernel, apart from the SAO row and
// column adds, which no filter calls. A slot that a registrar forgets would otherwise pass every twin test.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "../support/kernel_levels.h"
#include "dsp/deblock/deblock_table.h"
#include "dsp/inter/inter_table.h"
#include "dsp/intra/intra_table.h"
#include "dsp/residual/residual_table.h"
#include "dsp/sao/sao_table.h"

namespace quorvane::dsp {
namespace {

using slot = void (*)();

// The slots of a record of function pointers, in order.
template <class Record>
std::vector<slot> slots_of(const Record& record) {
    static_assert(sizeof(Record) % sizeof(slot) == 0);
    std::vector<slot> slots(sizeof(Record) / sizeof(slot));
    std::memcpy(slots.data(), &record, sizeof(Record));
    return slots;
}

// Indices of the slots that the registrar left as they were; slots that no caller uses stay null.
template <class Record>
std::vector<std::size_t> unchanged(const Record& registered, const Record& portable) {
    const auto a = slots_of(registered);
    const auto b = slots_of(portable);
    std::vector<std::size_t> same;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] == b[i] && b[i] != nullptr) {
            same.push_back(i);
        }
    }
    return same;
}

template <class Table>
Table at_highest_level(Table (*portable)(), void (*registrar)(Table&, const cpu_info_s*)) {
    return test::table_at(test::runnable_levels().back(), portable, registrar);
}

TEST(SimdCoverage, EverySlotHoldsASimdKernelAtTheHighestLevel) {
    const auto levels = test::runnable_levels();
    if (levels.back().cpu.features == 0 || cpu_has(&levels.back().cpu, CPU_FLAG_SSE42) == 0) {
        GTEST_SKIP() << "this processor lacks the SSE4.2 gate";
    }
    const auto intra = at_highest_level(portable_intra_table, init_intra_kernels);
    const auto inter = at_highest_level(portable_inter_tables, init_inter_kernels);
    const auto residual = at_highest_level(portable_residual_table, init_residual_kernels);
    EXPECT_TRUE(unchanged(intra, portable_intra_table()).empty());
    EXPECT_TRUE(unchanged(inter, portable_inter_tables()).empty());
    EXPECT_TRUE(unchanged(residual, portable_residual_table()).empty());

    const auto sao = at_highest_level(portable_sao_table, init_sao_kernels);
    const auto deblock = at_highest_level(portable_deblock_table, init_deblock_kernels);
    const auto sao_portable = portable_sao_table();
    const auto deblock_portable = portable_deblock_table();
    for_each_depth([&]<int Depth>() {
        SCOPED_TRACE(Depth);
        using sample = sample_t<Depth>;
        const auto& s = sao.row<sample>(Depth);
        const auto& sp = sao_portable.row<sample>(Depth);
        for (int i = 0; i < sao_edge_slot_count; ++i) {
            EXPECT_NE(s.edge[i], sp.edge[i]) << "edge " << i;
            EXPECT_NE(s.ring[i], sp.ring[i]) << "ring " << i;
        }
        for (int i = 0; i < sao_whole_slot_count; ++i) {
            EXPECT_NE(s.whole[i], sp.whole[i]) << "whole " << i;
        }
        for (int i = 0; i < sao_whole_chroma_slot_count; ++i) {
            EXPECT_NE(s.whole_chroma[i], sp.whole_chroma[i]) << "whole chroma " << i;
        }
        for (int i = 0; i < sao_band_slot_count; ++i) {
            EXPECT_NE(s.band[i], sp.band[i]) << "band " << i;
        }
        const auto& d = deblock.row<sample>(Depth);
        const auto& dp = deblock_portable.row<sample>(Depth);
        for (int direction = 0; direction < 2; ++direction) {
            for (int sides = deblock_p_side; sides <= deblock_both_sides; ++sides) {
                EXPECT_NE(d.luma[direction][sides], dp.luma[direction][sides]) << direction << " " << sides;
                EXPECT_NE(d.chroma[direction][sides], dp.chroma[direction][sides]) << direction << " " << sides;
                EXPECT_NE(d.luma_pair[direction][sides], dp.luma_pair[direction][sides]) << direction << " " << sides;
                EXPECT_NE(d.luma_pair[direction][sides], nullptr);
                EXPECT_NE(d.chroma_pair[direction][sides], dp.chroma_pair[direction][sides])
                    << direction << " " << sides;
                EXPECT_NE(d.chroma_pair[direction][sides], nullptr);
            }
        }
    });
}

// A processor with SSE2 alone gets the 8-bit intra kernels but the angular and strong-smoothing ones, and the
// [1 2 1] smoothing of every depth; every other intra slot keeps its portable kernel, since its SIMD twin may use
// SSSE3 or SSE4.1 instructions. A kernel stored under the wrong gate would fault only on such a processor.
TEST(SimdCoverage, SseTwoAloneStoresOnlyTheIntraKernelsOfItsGate) {
    cpu_info_s sse2{};
    cpu_info_init(&sse2);
    sse2.features = CPU_FLAG_SSE2;
    auto intra = portable_intra_table();
    init_intra_kernels(intra, &sse2);
    const auto portable = portable_intra_table();

    auto changed = [](const auto& registered, const auto& original) {
        const auto a = slots_of(registered);
        const auto b = slots_of(original);
        int count = 0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            count += a[i] != b[i] ? 1 : 0;
        }
        return count;
    };
    // 8 bits: planar 4, DC 8, boundary smoothing 8, pure 8, diagonal 12 and [1 2 1] smoothing 3.
    EXPECT_EQ(changed(intra.d8.angular, portable.d8.angular), 0);
    EXPECT_EQ(intra.d8.strong_smooth, portable.d8.strong_smooth);
    EXPECT_EQ(changed(intra.d8, portable.d8), 4 + 8 + 8 + 8 + 12 + 3);
    for (int d = 0; d < wide_depth_count; ++d) {
        SCOPED_TRACE(d + 9);
        EXPECT_EQ(changed(intra.wide[d].smooth, portable.wide[d].smooth), 3);
        EXPECT_EQ(changed(intra.wide[d], portable.wide[d]), 3);
    }
}

}  // namespace
}  // namespace quorvane::dsp
