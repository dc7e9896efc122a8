// The converter's process-wide table of line kernels. A cell is a pair of pixel formats (or, in the auxiliary row,
// one line operation such as a range remap or a filter); it holds per implementation level (0 portable, 1 SSE2,
// 2 SSE4.1, 3 AVX2) three arithmetic groups (A fixed-point matrix, B floating-point matrix, C no matrix), and per
// group seven load/store variants of one kernel with the number of pixels that kernel takes per step. The table is
// filled once per process and read-only afterwards, so any thread may read it.
//
// Only the registered cells are stored: a pair without a cell reads as one shared empty cell. A kernel's call form
// is fixed by the kind of stage that calls it, not by the table: a slot holds only the kernel's address.
#pragma once

#include <cstddef>
#include <cstdint>

#include "colour/fourcc.h"

namespace quorvane::colour {

using pxc_line_kernel_fn = void (*)();

template <typename Fn>
pxc_line_kernel_fn pxc_kernel_address(Fn* kernel) {
    return reinterpret_cast<pxc_line_kernel_fn>(kernel);
}

inline constexpr int pxc_kernel_level_count = 4;
inline constexpr int pxc_kernel_group_count = 3;
inline constexpr int pxc_kernel_slot_count = 7;
inline constexpr int pxc_kernel_table_rows = 101;  // the 100 source formats, then the auxiliary row
inline constexpr int pxc_kernel_table_columns = 100;
inline constexpr int pxc_aux_row = 100;

enum class pxc_kernel_group : int { A = 0, B = 1, C = 2 };

// Load and store variants of a SIMD kernel; slot 0 is the group's default kernel and equals slot 1.
enum class pxc_kernel_slot : int {
    default_kernel = 0,
    aligned = 1,              // aligned loads and stores
    aligned_streaming = 2,    // aligned loads, non-temporal stores
    aligned_unaligned = 3,    // aligned loads, unaligned stores
    unaligned_aligned = 4,    // unaligned loads, aligned stores
    unaligned_streaming = 5,  // unaligned loads, non-temporal stores
    unaligned = 6,            // unaligned loads and stores
};

// The auxiliary operations of row 100, by column.
enum class pxc_aux_column : int {
    range_8to8 = 0,
    range_8to16 = 1,
    range_16to8 = 2,
    range_16to16 = 3,
    vertical_down2_8 = 6,  // 4-tap fixed-ratio vertical filters; odd columns take 16-bit samples
    vertical_down2_16 = 7,
    vertical_down4_8 = 8,
    vertical_down4_16 = 9,
    vertical_3tap_8 = 12,
    vertical_3tap_16 = 13,
    vertical_up2_8 = 14,
    vertical_up2_16 = 15,
    vertical_up4_8 = 16,
    vertical_up4_16 = 17,
    horizontal_down2_8 = 22,
    horizontal_down2_16 = 23,
    horizontal_down4_8 = 24,
    horizontal_down4_16 = 25,
    horizontal_up2_8 = 30,
    horizontal_up2_16 = 31,
    horizontal_up4_8 = 32,
    horizontal_up4_16 = 33,
    scale_vertical_8 = 36,
    scale_vertical_16 = 37,
    scale_horizontal_8 = 38,
    scale_horizontal_16 = 39,
    copy = 40,
    matrix_8 = 41,  // 3 x 3 matrix on three planes, groups A and B
    matrix_16 = 42,
    colorimetry = 43,
    offset_8 = 44,
    offset_16 = 45,
    sharpen_8 = 46,
    sharpen_16 = 47,
    overlay_8 = 48,
    overlay_16 = 49,
};

struct pxc_kernel_group_t {
    pxc_line_kernel_fn slots[pxc_kernel_slot_count];
    std::int32_t granularity;  // pixels per step: the group's kernels take only multiples of it
    std::uint8_t padding[4];
};

struct pxc_kernel_entry_t {
    pxc_kernel_group_t groups[pxc_kernel_group_count];  // A, B, C
};

struct pxc_kernel_cell_t {
    pxc_kernel_entry_t levels[pxc_kernel_level_count];
    std::uint8_t supported;   // a direct conversion, or the auxiliary operation, exists
    std::uint8_t float_only;  // the matrix kernels exist in floating point only (group B)
    std::uint8_t padding[6];
};

static_assert(sizeof(pxc_kernel_group_t) == 64);
static_assert(sizeof(pxc_kernel_entry_t) == 192);
static_assert(sizeof(pxc_kernel_cell_t) == 776);
static_assert(offsetof(pxc_kernel_cell_t, supported) == 768);

// The 304 format pairs and 36 auxiliary operations that have a cell.
inline constexpr int pxc_registered_cells = 340;

// Where the cell of (row, column) is stored: 1 + its place among the registered cells, or 0.
std::uint16_t pxc_cell_place(int row, int column);

struct pxc_kernel_table_t {
    // The registered cells in registration order, after the empty cell that every other pair reads. Registration
    // writes only registered cells, so the empty one stays empty.
    pxc_kernel_cell_t stored[pxc_registered_cells + 1];

    pxc_kernel_cell_t& cell(int row, int column) { return stored[pxc_cell_place(row, column)]; }
    const pxc_kernel_cell_t& cell(int row, int column) const { return stored[pxc_cell_place(row, column)]; }
    const pxc_kernel_cell_t& cell(pxc_format_id source, pxc_format_id destination) const {
        return cell(static_cast<int>(source), static_cast<int>(destination));
    }
    const pxc_kernel_cell_t& aux(pxc_aux_column column) const { return cell(pxc_aux_row, static_cast<int>(column)); }
};

// The shape of one registered cell: which groups it holds, at which levels, and their granularities. The
// registration below stores these; kernels are then put into the groups by the kernel files.
enum class pxc_cell_groups : std::uint8_t {
    C,   // no matrix
    AB,  // fixed-point and floating-point matrix
    B,   // floating-point matrix only (the cell is float_only)
};

struct pxc_cell_shape {
    int row;
    int column;
    pxc_cell_groups groups;
    std::uint8_t level1_a;  // level-1 granularity of group A (or C); 0 when the cell has no level 1
    std::uint8_t level1_b;  // level-1 granularity of group B in AB cells
    bool level1_wrapped;    // level 1 is a portable wrapper around an SSE2 routine
    std::uint8_t level2;    // level-2 granularity of group C, or 0
    std::uint8_t level3;    // level-3 granularity of group C, or 0
    std::uint8_t level0;    // level-0 granularity of every group
    bool slot0_only;        // SIMD levels hold slot 0 alone
};

// Every registered cell: 304 format pairs, then the 36 auxiliary operations.
const pxc_cell_shape* pxc_cell_shapes(std::size_t& count);

// The group of a level that a shape says exists.
bool pxc_shape_has_group(const pxc_cell_shape& shape, int level, pxc_kernel_group group);

// Stores one group's kernel into slot 0 of a level (the portable levels, and the SIMD levels of the colorimetry
// cell). The cell must be one of the shapes and the group one it holds; false otherwise, and nothing is stored.
bool pxc_register_kernel(pxc_kernel_table_t& table, int row, int column, int level, pxc_kernel_group group,
                         pxc_line_kernel_fn kernel);

// Stores the six load/store variants of a SIMD kernel into slots 1 to 6 of a level, and the first of them into
// slot 0 as well. `variants` is in slot order 1 .. 6; a kernel that does not depend on alignment passes its one
// address six times. Same conditions as above.
bool pxc_register_simd_kernel(pxc_kernel_table_t& table, int row, int column, int level, pxc_kernel_group group,
                              const pxc_line_kernel_fn (&variants)[6]);

// Convenience forms by format pair and by auxiliary column.
inline bool pxc_register_kernel(pxc_kernel_table_t& table, pxc_format_id source, pxc_format_id destination, int level,
                                pxc_kernel_group group, pxc_line_kernel_fn kernel) {
    return pxc_register_kernel(table, static_cast<int>(source), static_cast<int>(destination), level, group, kernel);
}
inline bool pxc_register_kernel(pxc_kernel_table_t& table, pxc_aux_column column, int level, pxc_kernel_group group,
                                pxc_line_kernel_fn kernel) {
    return pxc_register_kernel(table, pxc_aux_row, static_cast<int>(column), level, group, kernel);
}
inline bool pxc_register_simd_kernel(pxc_kernel_table_t& table, pxc_format_id source, pxc_format_id destination,
                                     int level, pxc_kernel_group group, const pxc_line_kernel_fn (&variants)[6]) {
    return pxc_register_simd_kernel(table, static_cast<int>(source), static_cast<int>(destination), level, group,
                                    variants);
}
inline bool pxc_register_simd_kernel(pxc_kernel_table_t& table, pxc_aux_column column, int level,
                                     pxc_kernel_group group, const pxc_line_kernel_fn (&variants)[6]) {
    return pxc_register_simd_kernel(table, pxc_aux_row, static_cast<int>(column), level, group, variants);
}

// Fills a zeroed table: the shape of every registered cell (supported, float_only, granularities), then every
// portable kernel the library has for it, and the SIMD kernels of the auxiliary cells that the processor has.
void pxc_init_kernel_table(pxc_kernel_table_t& table);

// The process's table, filled on first use.
const pxc_kernel_table_t& pxc_kernel_table();

// Kernel selection for one stage.
struct pxc_kernel_request_t {
    const pxc_kernel_cell_t* cell;
    const void* dst_lines[4];  // line 0 of each destination plane; null for an absent plane
    std::int32_t dst_strides[4];
    float dst_bytes_per_pixel[4];  // on the full-width pixel grid; 0 for an absent plane
    const void* src_lines[8];      // per source slot, as above
    std::int32_t src_strides[8];
    float src_bytes_per_pixel[8];
    std::uint32_t width;
    std::uint32_t flags;  // pxc_select_* below
    std::int32_t count_scale;
};

enum : std::uint32_t {
    pxc_select_no_level1 = 0x1,
    pxc_select_no_level2 = 0x2,
    pxc_select_no_level3 = 0x4,
    pxc_select_group_a = 0x10,
    pxc_select_group_b = 0x20,
};

// Whether the counts of the stage are bytes (the plain copy and the field swap) rather than pixels.
enum class pxc_count_unit : std::uint8_t { pixels, bytes };

struct pxc_kernel_selection {
    pxc_line_kernel_fn main = nullptr;
    pxc_line_kernel_fn remainder = nullptr;
    std::uint32_t main_count = 0;
    std::uint32_t remainder_count = 0;
    int level = 0;  // the main kernel's level
    int slot = 0;   // the main kernel's slot
    // Where the remainder part starts, in bytes from the start of each line.
    std::int64_t dst_offsets[4] = {};
    std::int64_t src_offsets[8] = {};
    bool simd = false;  // false: whole lines run at level 0, with the scalar parameter block
};

// The fastest kernel that the flags and the alignment of the planes allow for the bulk of each line, and the
// level-0 kernel for the pixels left over. `internal` is true when every destination plane is a ring of the job,
// not the destination frame: such stages never stream their stores.
pxc_kernel_selection pxc_select_kernels(const pxc_kernel_request_t& request, bool internal,
                                        pxc_count_unit unit = pxc_count_unit::pixels);

}  // namespace quorvane::colour
