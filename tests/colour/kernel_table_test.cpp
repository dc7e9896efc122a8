// The kernel table's registered cells and the selection of a stage's kernels.
#include "colour/kernels/kernel_table.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "colour/kernels/line_kernels.h"
#include "colour/plan/format_desc.h"
#include "runtime/cpu_features.h"

namespace quorvane::colour {
namespace {

using id = pxc_format_id;
using group = pxc_kernel_group;

template <typename Fn>
const pxc_kernel_group_t<Fn>& group_of(const pxc_kernel_cell_t<Fn>& cell, int level, group g) {
    return cell.levels[level].groups[static_cast<int>(g)];
}

// Calls `use` with the cell of (row, column) typed by its form; a pair without a cell gives the empty cell of the
// first form.
template <typename Use>
void visit_cell(const pxc_kernel_table_t& table, int row, int column, Use use) {
    const pxc_cell_form form = pxc_cell_form_at(row, column);
    if (form == pxc_cell_form::none) {
        use(table.cell<pxc_pair_1_1_fn>(row, column));
        return;
    }
    [&]<std::size_t... K>(std::index_sequence<K...>) {
        ((form == static_cast<pxc_cell_form>(K + 1)
              ? use(table.cell<typename pxc_kernel_of<static_cast<pxc_cell_form>(K + 1)>::type>(row, column))
              : void()),
         ...);
    }
    (std::make_index_sequence<pxc_cell_form_count - 1>{});
}

// Kernels that tell one slot from another: each writes its number.
template <int N>
void test_kernel(std::uint8_t* d, const std::uint8_t*, std::int32_t, const void*) {
    d[0] = N;
}
template <int N>
void test_planar_kernel(std::uint8_t* d, const std::uint8_t*, const std::uint8_t*, const std::uint8_t*, std::int32_t,
                        const void*) {
    d[0] = N;
}

TEST(KernelTable, RegistersEveryCellWithItsShape) {
    const pxc_kernel_table_t& table = pxc_kernel_table();
    int supported = 0, float_only = 0, granularities = 0, copies = 0;
    for (int row = 0; row < pxc_kernel_table_rows; ++row) {
        for (int column = 0; column < pxc_kernel_table_columns; ++column) {
            visit_cell(table, row, column, [&](const auto& cell) {
                EXPECT_EQ(cell.supported, table.supported(row, column)) << row << " > " << column;
                EXPECT_EQ(cell.float_only, table.float_only(row, column)) << row << " > " << column;
                supported += cell.supported;
                float_only += cell.float_only;
                for (const auto& entry : cell.levels) {
                    for (const auto& g : entry.groups) {
                        granularities += g.granularity != 0 ? 1 : 0;
                    }
                }
                if (cell.supported == 0) {
                    const std::array<std::uint8_t, sizeof cell> zero{};
                    EXPECT_EQ(std::memcmp(&cell, zero.data(), sizeof cell), 0) << row << " > " << column;
                }
                if (row < pxc_kernel_table_rows - 1) {
                    EXPECT_FALSE(row == column && cell.supported != 0) << "a format to itself: " << row;
                }
            });
            copies += table.cell<pxc_byte_copy_fn>(row, column).kernel(0, group::C) ==
                              table.aux<pxc_byte_copy_fn>(pxc_aux_column::copy).kernel(0, group::C)
                          ? 1
                          : 0;
        }
    }
    EXPECT_EQ(supported, 342);
    EXPECT_EQ(float_only, 39);
    // With the AVX2 levels of the vertical filters and brightness, the SSE4.1 level of the matrix cells, the joins
    // that shift 10-bit chroma into P010 and P210, the SSE4.1 and AVX2 levels of the scaling filters, and the
    // fixed-point AVX2 level of YV24 into the four-byte RGB layouts; of the fixed-ratio horizontal filters only
    // 8-bit doubling has an SSE4.1 level, and 16-bit quadrupling has no AVX2 level.
    EXPECT_EQ(granularities, 855);
    EXPECT_EQ(copies, 4);  // Y216 > Y210, P216 > P210, P016 > P010 and the auxiliary copy

    struct cell_case {
        int row, column, level;
        group g;
        int granularity;  // 0: the group does not exist at that level
    };
    constexpr int aux = pxc_aux_row;
    const auto f = [](id x) { return static_cast<int>(x); };
    const auto a = [](pxc_aux_column c) { return static_cast<int>(c); };
    for (const cell_case& c : {
             cell_case{f(id::GRAY), f(id::YV16), 0, group::C, 2},
             cell_case{f(id::GRAY), f(id::YV16), 1, group::C, 0},
             cell_case{f(id::YV16), f(id::GRAY), 0, group::C, 2},
             cell_case{f(id::v210), f(id::W210), 3, group::C, 24},
             cell_case{f(id::v210), f(id::W210), 1, group::C, 6},
             cell_case{f(id::W210), f(id::v210), 1, group::C, 48},
             cell_case{f(id::W210), f(id::v210), 3, group::C, 0},
             cell_case{f(id::YV24), f(id::BGRA), 3, group::A, 32},
             cell_case{f(id::YV24), f(id::BGRA), 3, group::B, 0},
             cell_case{f(id::VUYA), f(id::BGRA), 1, group::A, 16},
             cell_case{f(id::VUYA), f(id::BGRA), 1, group::B, 4},
             cell_case{f(id::VUYA), f(id::BGRA), 1, group::C, 0},
             cell_case{f(id::YV24), f(id::B32F), 1, group::A, 0},
             cell_case{f(id::YV24), f(id::B32F), 0, group::B, 1},
             cell_case{f(id::Y41P), f(id::CLJR), 0, group::C, 8},
             cell_case{f(id::Y216), f(id::Y210), 0, group::C, 2},  // 4:2:2 pairs, though a plain copy
             cell_case{f(id::NV12), f(id::YV12), 3, group::C, 8},
             cell_case{f(id::W016), f(id::P010), 3, group::C, 4},
             cell_case{aux, a(pxc_aux_column::range_16to8), 3, group::C, 16},
             cell_case{aux, a(pxc_aux_column::vertical_down2_16), 3, group::C, 32},
             cell_case{aux, a(pxc_aux_column::vertical_up2_8), 3, group::C, 32},
             cell_case{aux, a(pxc_aux_column::vertical_up2_8), 2, group::C, 0},
             cell_case{aux, a(pxc_aux_column::horizontal_up4_16), 3, group::C, 0},
             cell_case{aux, a(pxc_aux_column::horizontal_up4_16), 1, group::C, 1},
             cell_case{aux, a(pxc_aux_column::horizontal_up2_16), 3, group::C, 1},
             cell_case{aux, a(pxc_aux_column::matrix_16), 1, group::B, 8},
             cell_case{aux, a(pxc_aux_column::matrix_8), 2, group::A, 8},
             cell_case{aux, a(pxc_aux_column::matrix_8), 3, group::B, 0},
             cell_case{aux, a(pxc_aux_column::colorimetry), 2, group::C, 1},
             cell_case{aux, a(pxc_aux_column::overlay_8), 1, group::C, 0},
             cell_case{aux, a(pxc_aux_column::sharpen_16), 3, group::C, 1},
         }) {
        visit_cell(table, c.row, c.column, [&](const auto& cell) {
            EXPECT_EQ(group_of(cell, c.level, c.g).granularity, c.granularity)
                << c.row << " > " << c.column << " level " << c.level;
        });
    }
    EXPECT_EQ(table.float_only(id::YV24, id::B32F), 1);
    EXPECT_EQ(table.float_only(id::W409, id::PLXYZ9), 1);
    EXPECT_EQ(table.float_only(id::VUYA, id::BGRA), 0);
    EXPECT_EQ(table.supported(aux, 4), 0);
}

// A format-pair cell's call form follows the plane counts of its two formats, as the stages call it; the plain
// copies between formats that store samples alike take the byte form.
TEST(KernelTable, PairCellsTakeTheFormOfTheirPlaneCounts) {
    std::size_t count = 0;
    const pxc_cell_shape* shapes = pxc_cell_shapes(count);
    int copies = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const pxc_cell_shape& s = shapes[i];
        if (s.row == pxc_aux_row) {
            continue;
        }
        pxc_format_desc_t in, out;
        ASSERT_EQ(pxc_format_describe(in, static_cast<std::uint32_t>(s.row), describe_role::source, true), 0);
        ASSERT_EQ(pxc_format_describe(out, static_cast<std::uint32_t>(s.column), describe_role::destination, true), 0);
        const pxc_cell_form form = pxc_cell_form_at(s.row, s.column);
        if (form == pxc_cell_form::byte_copy) {
            ++copies;
            continue;
        }
        EXPECT_EQ(form, pxc_pair_form(static_cast<int>(out.plane_count), static_cast<int>(in.plane_count)))
            << s.row << " > " << s.column;
    }
    EXPECT_EQ(copies, 3);
    // A cell read through another form is that form's empty cell.
    EXPECT_EQ(pxc_kernel_table().cell<pxc_pair_1_1_fn>(id::YV12, id::NV12).supported, 0);
    EXPECT_NE(pxc_kernel_table().cell<pxc_pair_1_3_fn>(id::YV12, id::NV12).kernel(0, group::C), nullptr);
}

// Kernels go only where a cell's shape has room for them, and slot 0 of a SIMD group is its slot-1 kernel.
TEST(KernelTable, RegistrationKeepsToTheShapes) {
    auto table = std::make_unique<pxc_kernel_table_t>();
    pxc_init_kernel_table(*table);
    const pxc_pair_1_1_fn k1 = test_kernel<1>;
    const pxc_pair_1_1_fn k2 = test_kernel<2>;
    const pxc_pair_1_1_fn six[6] = {k1, k2, k2, k2, k2, k2};
    const pxc_pair_1_3_fn p1 = test_planar_kernel<1>, p2 = test_planar_kernel<2>;
    const pxc_pair_1_3_fn planar_six[6] = {p1, p2, p2, p2, p2, p2};
    const pxc_aux_row_fn r1 = +[](std::uint16_t* const*, const std::uint16_t* const*, std::int32_t, const void*) {};
    const pxc_aux_row_fn rows[6] = {r1, r1, r1, r1, r1, r1};
    const pxc_pair_3_1_fn s1 =
        +[](std::uint8_t*, std::uint8_t*, std::uint8_t*, const std::uint8_t*, std::int32_t, const void*) {};
    const pxc_pair_3_1_fn split_six[6] = {s1, s1, s1, s1, s1, s1};
    // Each refused for its shape, in the cell's own call form.
    EXPECT_FALSE(pxc_register_simd_kernel(*table, id::GRAY, id::YV16, 1, group::C, split_six));   // level 0 only
    EXPECT_FALSE(pxc_register_simd_kernel(*table, id::VUYA, id::BGRA, 1, group::C, six));         // groups A, B
    EXPECT_FALSE(pxc_register_simd_kernel(*table, id::YV24, id::B32F, 1, group::A, planar_six));  // group B only
    EXPECT_FALSE(pxc_register_simd_kernel(*table, id::YV12, id::YV12, 1, group::C, six));         // not a cell
    EXPECT_FALSE(pxc_register_simd_kernel(*table, id::W210, id::v210, 0, group::C, planar_six));  // portable
    EXPECT_FALSE(pxc_register_kernel(*table, id::W210, id::v210, 3, group::C, p1));               // no level 3
    EXPECT_FALSE(pxc_register_kernel(*table, 7, 100, 0, group::C, k1));                           // outside the table
    EXPECT_FALSE(pxc_register_simd_kernel(*table, id::W210, id::v210, 1, group::C, six));         // another call form
    ASSERT_TRUE(pxc_register_simd_kernel(*table, id::W210, id::v210, 1, group::C, planar_six));
    const pxc_kernel_group_t<pxc_pair_1_3_fn>& g =
        group_of(table->cell<pxc_pair_1_3_fn>(id::W210, id::v210), 1, group::C);
    EXPECT_EQ(g.slots[0], p1);
    EXPECT_EQ(g.slots[1], p1);
    EXPECT_EQ(g.slots[6], p2);
    EXPECT_EQ(g.granularity, 48);
    ASSERT_TRUE(pxc_register_simd_kernel(*table, pxc_aux_column::colorimetry, 2, group::C, rows));
    const pxc_kernel_group_t<pxc_aux_row_fn>& c =
        group_of(table->aux<pxc_aux_row_fn>(pxc_aux_column::colorimetry), 2, group::C);
    EXPECT_EQ(c.slots[0], r1);
    EXPECT_EQ(c.slots[1], nullptr);  // the colorimetry cell holds slot 0 alone
}

// Every SIMD kernel in the table is a kernel of its own, never the portable one under another slot.
TEST(KernelTable, SimdSlotsHoldSimdKernels) {
    const pxc_kernel_table_t& table = pxc_kernel_table();
    std::size_t count = 0;
    const pxc_cell_shape* shapes = pxc_cell_shapes(count);
    for (std::size_t i = 0; i < count; ++i) {
        visit_cell(table, shapes[i].row, shapes[i].column, [&](const auto& cell) {
            for (int g = 0; g < pxc_kernel_group_count; ++g) {
                const auto portable = cell.levels[0].groups[g].slots[0];
                for (int level = 1; level < pxc_kernel_level_count; ++level) {
                    for (const auto slot : cell.levels[level].groups[g].slots) {
                        EXPECT_TRUE(slot == nullptr || slot != portable)
                            << shapes[i].row << " > " << shapes[i].column << " level " << level << " group " << g;
                    }
                }
            }
        });
    }
}

// The whole of the registrations: every group of every level that a cell's shape names holds a kernel, and each
// SIMD group all its slots.
// The groups of the registered cells that lack a kernel, at levels up to `top`.
std::vector<std::string> kernel_gaps(int top) {
    const pxc_kernel_table_t& table = pxc_kernel_table();
    std::size_t count = 0;
    const pxc_cell_shape* shapes = pxc_cell_shapes(count);
    std::vector<std::string> gaps;
    for (std::size_t i = 0; i < count; ++i) {
        const pxc_cell_shape& s = shapes[i];
        visit_cell(table, s.row, s.column, [&](const auto& cell) {
            for (int level = 0; level <= top; ++level) {
                for (int g = 0; g < pxc_kernel_group_count; ++g) {
                    if (!pxc_shape_has_group(s, level, static_cast<group>(g))) {
                        continue;
                    }
                    const auto& k = cell.levels[level].groups[g];
                    const int slots = level == 0 || s.slot0_only ? 1 : pxc_kernel_slot_count;
                    for (int slot = 0; slot < slots; ++slot) {
                        if (k.slots[slot] == nullptr) {
                            gaps.push_back(std::to_string(s.row) + " > " + std::to_string(s.column) + " level " +
                                           std::to_string(level) + " group " + std::to_string(g));
                            break;
                        }
                    }
                }
            }
        });
    }
    return gaps;
}

TEST(KernelTable, EveryCellGroupHoldsItsPortableKernel) {
    const std::vector<std::string> gaps = kernel_gaps(0);
    EXPECT_TRUE(gaps.empty()) << gaps.size() << " groups without kernels, first " << gaps.front();
}

// Up to the highest level the processor has: SSE2 every x86-64 processor has, SSE4.1 and AVX2 as it reports them.
TEST(KernelTable, EveryCellGroupAndLevelHoldsItsKernel) {
    int top = 0;
#if defined(__x86_64__) || defined(_M_X64)
    cpu_info_s cpu;
    cpu_info_init(&cpu);
    cpu_detect(&cpu, 0xFFFFFFFFu);
    top = cpu_has(&cpu, CPU_FLAG_AVX2) != 0 ? 3 : (cpu_has(&cpu, CPU_FLAG_SSE41) != 0 ? 2 : 1);
#endif
    const std::vector<std::string> gaps = kernel_gaps(top);
    std::string listed;
    for (const std::string& gap : gaps) {
        listed += "\n  " + gap;
    }
    EXPECT_TRUE(gaps.empty()) << gaps.size() << " groups without kernels:" << listed;
}

struct selection_fixture {
    using fn = pxc_pair_1_1_fn;
    pxc_kernel_cell_t<fn> cell{};
    fn portable_c = test_kernel<10>;
    fn portable_a = test_kernel<11>;
    fn simd[7] = {test_kernel<1>, test_kernel<1>, test_kernel<2>, test_kernel<3>,
                  test_kernel<4>, test_kernel<5>, test_kernel<6>};
    alignas(64) std::uint8_t line[256];

    selection_fixture() {
        cell.levels[0].groups[2].slots[0] = portable_c;
        cell.levels[0].groups[2].granularity = 1;
    }
    void put(int level, group g, int granularity, int slots = 7) {
        pxc_kernel_group_t<fn>& k = cell.levels[level].groups[static_cast<int>(g)];
        for (int s = 0; s < slots; ++s) {
            k.slots[s] = simd[s];
        }
        k.granularity = granularity;
    }
    pxc_kernel_request_t request(std::uint32_t width, std::size_t dst_offset, std::size_t src_offset) {
        pxc_kernel_request_t r{};
        r.dst_lines[0] = line + dst_offset;
        r.dst_strides[0] = 4096;
        r.dst_bytes_per_pixel[0] = 4;
        r.src_lines[0] = line + src_offset;
        r.src_strides[0] = -2048;  // a bottom-up source: only the stride's magnitude counts
        r.src_bytes_per_pixel[0] = 1;
        r.width = width;
        r.count_scale = 1;
        return r;
    }
};

TEST(KernelTable, SelectionFollowsLevelsAlignmentAndGroups) {
    {
        selection_fixture f;  // level 0 only: whole lines through the portable kernel
        const auto s = pxc_select_kernels(f.cell, f.request(100, 0, 0), false);
        EXPECT_FALSE(s.simd);
        EXPECT_EQ(s.main, f.portable_c);
        EXPECT_EQ(s.main_count, 100u);
        EXPECT_EQ(s.remainder_count, 0u);
    }
    {
        selection_fixture f;
        f.put(1, group::C, 16);
        auto s = pxc_select_kernels(f.cell, f.request(1000, 0, 0), false);
        EXPECT_TRUE(s.simd);
        EXPECT_EQ(s.slot, 2);  // both aligned, a frame destination: streaming stores
        EXPECT_EQ(s.main_count, 992u);
        EXPECT_EQ(s.remainder_count, 8u);
        EXPECT_EQ(s.remainder, f.portable_c);
        EXPECT_EQ(s.dst_offsets[0], 3968);
        EXPECT_EQ(s.src_offsets[0], 992);
        EXPECT_EQ(pxc_select_kernels(f.cell, f.request(1000, 0, 0), true).slot, 1);
        EXPECT_EQ(pxc_select_kernels(f.cell, f.request(1000, 0, 8), true).slot, 4);
        EXPECT_EQ(pxc_select_kernels(f.cell, f.request(1000, 8, 0), false).slot, 3);
        EXPECT_EQ(pxc_select_kernels(f.cell, f.request(1000, 8, 8), false).slot, 6);
        EXPECT_EQ(pxc_select_kernels(f.cell, f.request(1000, 0, 8), false).slot, 5);
        s = pxc_select_kernels(f.cell, f.request(10, 0, 0),
                               false);  // shorter than a step: all remainder, unaligned slot
        EXPECT_TRUE(s.simd);
        EXPECT_EQ(s.slot, 6);
        EXPECT_EQ(s.main_count, 0u);
        EXPECT_EQ(s.remainder_count, 10u);
        pxc_kernel_request_t r = f.request(1000, 0, 0);
        r.flags = pxc_select_no_level1 | pxc_select_no_level2 | pxc_select_no_level3;
        EXPECT_FALSE(pxc_select_kernels(f.cell, r, false).simd);
        r = f.request(1000, 0, 0);
        EXPECT_EQ(pxc_select_kernels(f.cell, r, false, pxc_count_unit::bytes).dst_offsets[0], 992);
    }
    {
        selection_fixture f;  // level 3 wants 32 bytes: 16-aligned planes use the unaligned forms, rings too
        f.put(3, group::C, 32);
        EXPECT_EQ(pxc_select_kernels(f.cell, f.request(1000, 16, 0), false).slot, 3);
        EXPECT_EQ(pxc_select_kernels(f.cell, f.request(1000, 16, 0), true).slot, 3);
        EXPECT_EQ(pxc_select_kernels(f.cell, f.request(1000, 16, 16), true).slot, 6);
        EXPECT_EQ(pxc_select_kernels(f.cell, f.request(1000, 0, 0), false).level, 3);
    }
    {
        selection_fixture f;  // group A asked for, group C only: C at every level
        f.put(1, group::C, 8);
        pxc_kernel_request_t r = f.request(64, 0, 0);
        r.flags = pxc_select_group_a | pxc_select_group_b;
        const auto s = pxc_select_kernels(f.cell, r, false);
        EXPECT_EQ(s.remainder, f.portable_c);
        EXPECT_EQ(s.main, f.simd[2]);
    }
    {
        selection_fixture f;  // group B asked for: a level-3 group C comes before a level-1 group B
        f.cell.levels[0].groups[0].slots[0] = f.portable_a;
        f.put(3, group::C, 32);
        f.put(1, group::B, 4);
        pxc_kernel_request_t r = f.request(64, 0, 0);
        r.flags = pxc_select_group_b;
        EXPECT_EQ(pxc_select_kernels(f.cell, r, false).level, 3);
        r.flags = pxc_select_group_a | pxc_select_group_b;  // both bits: group A
        EXPECT_EQ(pxc_select_kernels(f.cell, r, false).remainder, f.portable_a);
    }
    {
        selection_fixture f;  // a missing slot falls back to slot 0
        f.put(1, group::C, 4, 2);
        const auto s = pxc_select_kernels(f.cell, f.request(64, 8, 8), false);
        EXPECT_EQ(s.slot, 0);
        EXPECT_EQ(s.main, f.simd[0]);
    }
}

}  // namespace
}  // namespace quorvane::colour
