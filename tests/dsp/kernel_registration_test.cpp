// The kernel tables start as their portable kernels, every slot a caller may use holds one, and a registrar
// given no CPU feature stores nothing.
#include <gtest/gtest.h>

#include <cstring>

#include "dsp/deblock/deblock_table.h"
#include "dsp/inter/inter_table.h"
#include "dsp/intra/intra_table.h"
#include "dsp/residual/residual_table.h"
#include "dsp/sao/sao_table.h"

namespace quorvane::dsp {
namespace {

template <class Table>
bool same_slots(const Table& a, const Table& b) {
    return std::memcmp(&a, &b, sizeof(Table)) == 0;
}

// Before the first decoder is constructed a process table holds the portable kernels; after it, those the
// registrar stores for this processor. Other tests in this program construct decoders, so either may be seen.
template <class Table>
bool portable_or_registered(const Table& process, Table (*portable)(), void (*registrar)(Table&, const cpu_info_s*)) {
    cpu_info_s detected{};
    cpu_info_init(&detected);
    cpu_detect(&detected, 0xFFFFFFFFu);
    Table registered = portable();
    registrar(registered, &detected);
    return same_slots(process, portable()) || same_slots(process, registered);
}

TEST(KernelRegistration, TheProcessTablesHoldThePortableOrTheRegisteredKernels) {
    EXPECT_TRUE(portable_or_registered(intra_table, portable_intra_table, init_intra_kernels));
    EXPECT_TRUE(portable_or_registered(inter_tables, portable_inter_tables, init_inter_kernels));
    EXPECT_TRUE(portable_or_registered(residual_table, portable_residual_table, init_residual_kernels));
    EXPECT_TRUE(portable_or_registered(deblock_table, portable_deblock_table, init_deblock_kernels));
    EXPECT_TRUE(portable_or_registered(sao_table, portable_sao_table, init_sao_kernels));
}

TEST(KernelRegistration, RegistrarsFillATableTheyAreGiven) {
    // With no feature bits a registrar stores nothing.
    cpu_info_s none{};
    cpu_info_init(&none);
    auto table = portable_inter_tables();
    init_inter_kernels(table, &none);
    EXPECT_TRUE(same_slots(table, portable_inter_tables()));
    auto residual = portable_residual_table();
    init_residual_kernels(residual, &none);
    EXPECT_TRUE(same_slots(residual, portable_residual_table()));
}

TEST(KernelRegistration, EverySlotThatCallersUseHoldsAKernel) {
    const auto intra = portable_intra_table();
    const auto inter = portable_inter_tables();
    const auto residual = portable_residual_table();
    const auto sao = portable_sao_table();
    auto all_set = [](const auto& slots) {
        const auto* first = reinterpret_cast<void* const*>(&slots);
        for (std::size_t i = 0; i < sizeof(slots) / sizeof(void*); ++i) {
            if (first[i] == nullptr) {
                return false;
            }
        }
        return true;
    };
    EXPECT_TRUE(all_set(intra));
    EXPECT_TRUE(all_set(inter.d8));
    EXPECT_TRUE(all_set(inter.deep));
    EXPECT_TRUE(all_set(residual));
    EXPECT_TRUE(all_set(sao));
    // The rows that leave two-pass, bi-predicted and weighted blocks to the deep slots hold no kernels for them.
    for (int depth = 9; depth <= 14; ++depth) {
        SCOPED_TRACE(depth);
        const auto& row = inter.row<std::uint16_t>(depth);
        if (inter_row_serves_every_slot(depth)) {
            EXPECT_TRUE(all_set(row));
            continue;
        }
        for (int kind = 0; kind < inter_kind_count; ++kind) {
            for (int c = 0; c < inter_chroma_class_count; ++c) {
                const bool served = inter_pic_slot_served(depth, kind);
                if (c < inter_luma_class_count) {
                    EXPECT_EQ(row.luma_pic[c][kind] != nullptr, served);
                    EXPECT_EQ(row.luma_tmp[c][kind], nullptr);
                    EXPECT_EQ(row.luma_wpred[c][kind], nullptr);
                }
                EXPECT_EQ(row.chroma_pic[c][kind] != nullptr, served);
                EXPECT_EQ(row.chroma_tmp[c][kind], nullptr);
                EXPECT_EQ(row.chroma_wpred[c][kind], nullptr);
                EXPECT_EQ(row.bi_avg[c], nullptr);
                EXPECT_EQ(row.bi_wpred[c], nullptr);
            }
        }
    }
}

}  // namespace
}  // namespace quorvane::dsp
