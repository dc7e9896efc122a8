// The converter's process-wide table of line kernels. A cell is a pair of pixel formats (or, in the auxiliary row,
// one line operation such as a range remap or a filter); it holds per implementation level (0 portable, 1 SSE2,
// 2 SSE4.1, 3 AVX2) three arithmetic groups (A fixed-point matrix, B floating-point matrix, C no matrix), and per
// group seven load/store variants of one kernel with the number of pixels that kernel takes per step. The table is
// filled once per process and read-only afterwards, so any thread may read it.
//
// Only the registered cells are stored, each kind of cell in an array of its own. A cell's kind is its call form:
// every slot of a cell holds a kernel of that form, so a stage reads its cell through the kernel type it calls, and
// a pair without a cell of that kind reads as the kind's empty cell.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "colour/kernels/line_kernels.h"
#include "colour/plan/fourcc.h"

namespace quorvane::colour {

// The call forms of the table's kernels, one per kind of cell. A format-pair kernel takes one pointer per plane,
// destination planes first, then source planes, the pixel count and the stage's parameter block; a side of three
// planes passes three pointers, a semi-planar side its interleaved chroma plane. The auxiliary operations take the
// forms of their line kernels.
using pxc_pair_1_1_fn = void (*)(std::uint8_t* d0, const std::uint8_t* s0, std::int32_t count, const void* block);
using pxc_pair_3_1_fn = void (*)(std::uint8_t* d0, std::uint8_t* d1, std::uint8_t* d2, const std::uint8_t* s0,
                                 std::int32_t count, const void* block);
using pxc_pair_1_3_fn = void (*)(std::uint8_t* d0, const std::uint8_t* s0, const std::uint8_t* s1,
                                 const std::uint8_t* s2, std::int32_t count, const void* block);
using pxc_pair_3_3_fn = void (*)(std::uint8_t* d0, std::uint8_t* d1, std::uint8_t* d2, const std::uint8_t* s0,
                                 const std::uint8_t* s1, const std::uint8_t* s2, std::int32_t count, const void* block);
// The plain copy of cells whose two formats store samples alike, and of auxiliary column 40; its count is bytes.
using pxc_byte_copy_fn = void (*)(void* destination, const void* source, std::size_t bytes);

// The plain copy: cells whose two formats store samples alike, and auxiliary column 40.
void pxc_plain_copy(void* destination, const void* source, std::size_t bytes);
// Line-pointer arrays of a plane's own samples, bytes or 16-bit words at any address, with the stage's parameter
// block: the vertical and horizontal filter, brightness and sharpening columns.
using pxc_aux_lines_fn = void (*)(std::uint8_t* const* destination, const std::uint8_t* const* source,
                                  std::int32_t count, const void* block);
// Line-pointer arrays of 16-bit component rows: the overlay and colorimetry columns.
using pxc_aux_row_fn = void (*)(std::uint16_t* const* destination, const std::uint16_t* const* source,
                                std::int32_t count, const void* params);

// 4:2:0 chroma doubled to 4:2:2 rows and packed with a luma row into a packed 4:2:2 layout in one pass: pair p of
// the destination takes luma samples 2p and 2p + 1 and sample p of the vertical filter (the formula of
// vertical_row_fn) over the window's Cr and Cb rows. The count is pixels; the portable kernel writes its whole pairs
// (a last odd pixel is never written, as the packed 4:2:2 repacks leave it). The vector kernels take windows that
// pxc_pack422_vector_window accepts.
using pxc_pack422_fn = void (*)(std::uint8_t* destination, const std::uint8_t* luma, std::int32_t count,
                                const chroma_window422& window);

// What a cell holds, and so the call form of every slot of it.
enum class pxc_cell_form : std::uint8_t {
    none,  // the shared empty cell
    pair_1_1,
    pair_3_1,
    pair_1_3,
    pair_3_3,
    byte_copy,
    range,
    matrix3,
    lines,  // pxc_aux_lines_fn
    rows,   // pxc_aux_row_fn
    range_bytes,
    range_widening,
    range_narrowing,
};
inline constexpr int pxc_cell_form_count = 13;

template <pxc_cell_form Kind>
struct pxc_kernel_of;
template <>
struct pxc_kernel_of<pxc_cell_form::pair_1_1> {
    using type = pxc_pair_1_1_fn;
};
template <>
struct pxc_kernel_of<pxc_cell_form::pair_3_1> {
    using type = pxc_pair_3_1_fn;
};
template <>
struct pxc_kernel_of<pxc_cell_form::pair_1_3> {
    using type = pxc_pair_1_3_fn;
};
template <>
struct pxc_kernel_of<pxc_cell_form::pair_3_3> {
    using type = pxc_pair_3_3_fn;
};
template <>
struct pxc_kernel_of<pxc_cell_form::byte_copy> {
    using type = pxc_byte_copy_fn;
};
template <>
struct pxc_kernel_of<pxc_cell_form::range> {
    using type = range_row_fn;
};
template <>
struct pxc_kernel_of<pxc_cell_form::matrix3> {
    using type = matrix3_run_fn;
};
template <>
struct pxc_kernel_of<pxc_cell_form::lines> {
    using type = pxc_aux_lines_fn;
};
template <>
struct pxc_kernel_of<pxc_cell_form::rows> {
    using type = pxc_aux_row_fn;
};
template <>
struct pxc_kernel_of<pxc_cell_form::range_bytes> {
    using type = range_bytes_fn;
};
template <>
struct pxc_kernel_of<pxc_cell_form::range_widening> {
    using type = range_widening_fn;
};
template <>
struct pxc_kernel_of<pxc_cell_form::range_narrowing> {
    using type = range_narrowing_fn;
};

// The kind whose slots have the type Fn; none for a type that is no kernel of the table.
template <typename Fn>
constexpr pxc_cell_form pxc_form_of() {
    pxc_cell_form found = pxc_cell_form::none;
    [&]<std::size_t... K>(std::index_sequence<K...>) {
        ((std::is_same_v<Fn, typename pxc_kernel_of<static_cast<pxc_cell_form>(K + 1)>::type>
              ? void(found = static_cast<pxc_cell_form>(K + 1))
              : void()),
         ...);
    }
    (std::make_index_sequence<pxc_cell_form_count - 1>{});
    return found;
}

// The call form of the format-pair kernels between formats of `destination_planes` and `source_planes` planes: a
// side of three planes passes three pointers, any other one (a semi-planar side gives its interleaved chroma
// plane alone).
constexpr pxc_cell_form pxc_pair_form(int destination_planes, int source_planes) {
    const bool one_out = destination_planes != 3, one_in = source_planes != 3;
    return one_out ? (one_in ? pxc_cell_form::pair_1_1 : pxc_cell_form::pair_1_3)
                   : (one_in ? pxc_cell_form::pair_3_1 : pxc_cell_form::pair_3_3);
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

template <typename Fn>
struct pxc_kernel_group_t {
    Fn slots[pxc_kernel_slot_count];
    std::int32_t granularity;  // pixels per step: the group's kernels take only multiples of it
    std::uint8_t padding[4];
};

template <typename Fn>
struct pxc_kernel_entry_t {
    pxc_kernel_group_t<Fn> groups[pxc_kernel_group_count];  // A, B, C
};

template <typename Fn>
struct pxc_kernel_cell_t {
    pxc_kernel_entry_t<Fn> levels[pxc_kernel_level_count];
    std::uint8_t supported;   // a direct conversion, or the auxiliary operation, exists
    std::uint8_t float_only;  // the matrix kernels exist in floating point only (group B)
    std::uint8_t padding[6];

    const pxc_kernel_group_t<Fn>& group(int level, pxc_kernel_group g) const {
        return levels[level].groups[static_cast<int>(g)];
    }
    // Slot 0 of a group, the group's kernel; null where the cell lacks it.
    Fn kernel(int level, pxc_kernel_group g) const { return group(level, g).slots[0]; }
};

static_assert(sizeof(pxc_kernel_group_t<pxc_pair_1_1_fn>) == 64);
static_assert(sizeof(pxc_kernel_entry_t<pxc_pair_1_1_fn>) == 192);
static_assert(sizeof(pxc_kernel_cell_t<pxc_pair_1_1_fn>) == 776);
static_assert(offsetof(pxc_kernel_cell_t<pxc_pair_1_1_fn>, supported) == 768);

// The 306 format pairs and 36 auxiliary operations that have a cell.
inline constexpr int pxc_registered_cells = 342;

// The registered cells of each kind, by pxc_cell_form; the table's shapes are held to these counts.
inline constexpr int pxc_cells_of_form[pxc_cell_form_count] = {0, 85, 81, 83, 54, 4, 1, 2, 26, 3, 1, 1, 1};

// Where the cell of (row, column) is stored among the cells of its kind: 1 + its place, or 0 without a cell.
std::uint16_t pxc_cell_place(int row, int column);
// The kind of the cell of (row, column); none without a cell.
pxc_cell_form pxc_cell_form_at(int row, int column);

// The registered cells, each kind in an array of its own after the empty cell that every pair of another kind (or
// without a cell) reads. Registration writes only registered cells, so the empty ones stay empty.
class pxc_kernel_table_t {
  public:
    template <typename Fn>
    const pxc_kernel_cell_t<Fn>& cell(int row, int column) const {
        constexpr pxc_cell_form kind = pxc_form_of<Fn>();
        static_assert(kind != pxc_cell_form::none, "not a kernel type of the table");
        const auto& cells = std::get<static_cast<std::size_t>(kind)>(stored_);
        return cells[pxc_cell_form_at(row, column) == kind ? pxc_cell_place(row, column) : 0];
    }
    template <typename Fn>
    const pxc_kernel_cell_t<Fn>& cell(pxc_format_id source, pxc_format_id destination) const {
        return cell<Fn>(static_cast<int>(source), static_cast<int>(destination));
    }
    template <typename Fn>
    const pxc_kernel_cell_t<Fn>& aux(pxc_aux_column column) const {
        return cell<Fn>(pxc_aux_row, static_cast<int>(column));
    }
    // The registered cell of (row, column) when it is of Fn's kind, for registration; null otherwise.
    template <typename Fn>
    pxc_kernel_cell_t<Fn>* registered(int row, int column) {
        constexpr pxc_cell_form kind = pxc_form_of<Fn>();
        if (pxc_cell_form_at(row, column) != kind) {
            return nullptr;
        }
        return &std::get<static_cast<std::size_t>(kind)>(stored_)[pxc_cell_place(row, column)];
    }
    // The supported and float_only bytes of any cell, whatever its kind.
    std::uint8_t supported(int row, int column) const { return pxc_cell_form_at(row, column) != pxc_cell_form::none; }
    std::uint8_t supported(pxc_format_id source, pxc_format_id destination) const {
        return supported(static_cast<int>(source), static_cast<int>(destination));
    }
    std::uint8_t float_only(int row, int column) const;
    std::uint8_t float_only(pxc_format_id source, pxc_format_id destination) const {
        return float_only(static_cast<int>(source), static_cast<int>(destination));
    }

    // The cells of the stage that doubles 4:2:0 chroma rows and packs them with luma (one per packed 4:2:2
    // layout), which stands for three steps of a route. They lie outside the format pairs and the auxiliary row,
    // whose index rules stay as they are.
    const pxc_kernel_cell_t<pxc_pack422_fn>& pack422(packed422 layout) const {
        return pack422_[static_cast<std::size_t>(layout)];
    }
    pxc_kernel_cell_t<pxc_pack422_fn>& pack422(packed422 layout) { return pack422_[static_cast<std::size_t>(layout)]; }

  private:
    template <pxc_cell_form Kind>
    using cells_of = std::array<pxc_kernel_cell_t<typename pxc_kernel_of<Kind>::type>,
                                1 + pxc_cells_of_form[static_cast<std::size_t>(Kind)]>;
    template <std::size_t... K>
    static auto storage(std::index_sequence<K...>)
        -> std::tuple<std::monostate, cells_of<static_cast<pxc_cell_form>(K + 1)>...>;

    decltype(storage(std::make_index_sequence<pxc_cell_form_count - 1>{})) stored_{};
    std::array<pxc_kernel_cell_t<pxc_pack422_fn>, packed422_layouts> pack422_{};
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
    pxc_cell_form kind;
};

// Every registered cell: 306 format pairs, then the 36 auxiliary operations.
const pxc_cell_shape* pxc_cell_shapes(std::size_t& count);
// The shape of the cell of (row, column); null without a cell.
const pxc_cell_shape* pxc_cell_shape_at(int row, int column);

// The group of a level that a shape says exists.
bool pxc_shape_has_group(const pxc_cell_shape& shape, int level, pxc_kernel_group group);

// Whether a shape holds the group at the level, and whether its SIMD levels hold slot 0 alone.
bool pxc_registrable(int row, int column, int level, pxc_kernel_group group);
bool pxc_slot0_only(int row, int column);

// Stores one group's kernel into slot 0 of a level (the portable levels, and the SIMD levels of the colorimetry
// cell). The cell must be one of the shapes, of the kernel's kind, and the group one it holds; false otherwise,
// and nothing is stored.
template <typename Fn>
bool pxc_register_kernel(pxc_kernel_table_t& table, int row, int column, int level, pxc_kernel_group group, Fn kernel) {
    pxc_kernel_cell_t<Fn>* cell = table.registered<Fn>(row, column);
    if (cell == nullptr || kernel == nullptr || !pxc_registrable(row, column, level, group)) {
        return false;
    }
    cell->levels[level].groups[static_cast<int>(group)].slots[0] = kernel;
    return true;
}

// Stores the six load/store variants of a SIMD kernel into slots 1 to 6 of a level, and the first of them into
// slot 0 as well. `variants` is in slot order 1 .. 6; a kernel that does not depend on alignment passes its one
// address six times. Same conditions as above.
template <typename Fn>
bool pxc_register_simd_kernel(pxc_kernel_table_t& table, int row, int column, int level, pxc_kernel_group group,
                              const Fn (&variants)[6]) {
    pxc_kernel_cell_t<Fn>* cell = table.registered<Fn>(row, column);
    if (cell == nullptr || level == 0 || !pxc_registrable(row, column, level, group)) {
        return false;
    }
    for (Fn v : variants) {
        if (v == nullptr) {
            return false;
        }
    }
    pxc_kernel_group_t<Fn>& g = cell->levels[level].groups[static_cast<int>(group)];
    g.slots[0] = variants[0];
    if (!pxc_slot0_only(row, column)) {
        for (int k = 0; k < 6; ++k) {
            g.slots[k + 1] = variants[k];
        }
    }
    return true;
}
// Convenience forms by format pair and by auxiliary column.
template <typename Fn>
bool pxc_register_kernel(pxc_kernel_table_t& table, pxc_format_id source, pxc_format_id destination, int level,
                         pxc_kernel_group group, Fn kernel) {
    return pxc_register_kernel(table, static_cast<int>(source), static_cast<int>(destination), level, group, kernel);
}
template <typename Fn>
bool pxc_register_kernel(pxc_kernel_table_t& table, pxc_aux_column column, int level, pxc_kernel_group group,
                         Fn kernel) {
    return pxc_register_kernel(table, pxc_aux_row, static_cast<int>(column), level, group, kernel);
}
template <typename Fn>
bool pxc_register_simd_kernel(pxc_kernel_table_t& table, pxc_format_id source, pxc_format_id destination, int level,
                              pxc_kernel_group group, const Fn (&variants)[6]) {
    return pxc_register_simd_kernel(table, static_cast<int>(source), static_cast<int>(destination), level, group,
                                    variants);
}
template <typename Fn>
bool pxc_register_simd_kernel(pxc_kernel_table_t& table, pxc_aux_column column, int level, pxc_kernel_group group,
                              const Fn (&variants)[6]) {
    return pxc_register_simd_kernel(table, pxc_aux_row, static_cast<int>(column), level, group, variants);
}

// Fills a zeroed table: the shape of every registered cell (supported, float_only, granularities), then every
// portable kernel the library has for it, and the SIMD kernels of the auxiliary cells that the processor has.
void pxc_init_kernel_table(pxc_kernel_table_t& table);

// The process's table, filled on first use.
const pxc_kernel_table_t& pxc_kernel_table();

// Kernel selection for one stage; the stage's cell is handed beside the request.
struct pxc_kernel_request_t {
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

// Which slots of a cell hold kernels, and the granularity of each group: all that the selection reads.
struct pxc_cell_presence {
    std::uint8_t slots[pxc_kernel_level_count][pxc_kernel_group_count];  // bit k: slot k holds a kernel
    std::int32_t granularity[pxc_kernel_level_count][pxc_kernel_group_count];
};

template <typename Fn>
pxc_cell_presence pxc_presence_of(const pxc_kernel_cell_t<Fn>& cell) {
    pxc_cell_presence p{};
    for (int level = 0; level < pxc_kernel_level_count; ++level) {
        for (int g = 0; g < pxc_kernel_group_count; ++g) {
            const pxc_kernel_group_t<Fn>& group = cell.levels[level].groups[g];
            for (int k = 0; k < pxc_kernel_slot_count; ++k) {
                p.slots[level][g] |= static_cast<std::uint8_t>(group.slots[k] != nullptr ? 1u << k : 0u);
            }
            p.granularity[level][g] = group.granularity;
        }
    }
    return p;
}

// Whether group `group` of the cell has a SIMD level that the mask (pxc_select_no_level* bits) leaves.
template <typename Fn>
bool pxc_has_vector_level(const pxc_kernel_cell_t<Fn>& cell, pxc_kernel_group group, std::uint32_t disabled) {
    for (int level = 1; level < pxc_kernel_level_count; ++level) {
        if (cell.kernel(level, group) != nullptr && (disabled & (1u << (level - 1))) == 0) {
            return true;
        }
    }
    return false;
}

// Where the kernels of a stage come from in its cell, and how each line splits between them.
struct pxc_kernel_choice {
    std::uint32_t main_count = 0;
    std::uint32_t remainder_count = 0;
    int level = 0;                                          // the main kernel's level
    int slot = 0;                                           // the main kernel's slot
    pxc_kernel_group group = pxc_kernel_group::C;           // the main kernel's group
    pxc_kernel_group portable_group = pxc_kernel_group::C;  // the remainder kernel's group, at level 0
    // Where the remainder part starts, in bytes from the start of each line.
    std::int64_t dst_offsets[4] = {};
    std::int64_t src_offsets[8] = {};
    bool simd = false;  // false: whole lines run at level 0, with the scalar parameter block
};

// The fastest kernel that the flags and the alignment of the planes allow for the bulk of each line, and the
// level-0 kernel for the pixels left over. `internal` is true when every destination plane is a ring of the job,
// not the destination frame: such stages never stream their stores.
pxc_kernel_choice pxc_choose_kernels(const pxc_cell_presence& cell, const pxc_kernel_request_t& request, bool internal,
                                     pxc_count_unit unit);

template <typename Fn>
struct pxc_kernel_selection : pxc_kernel_choice {
    Fn main = nullptr;
    Fn remainder = nullptr;
};

template <typename Fn>
pxc_kernel_selection<Fn> pxc_select_kernels(const pxc_kernel_cell_t<Fn>& cell, const pxc_kernel_request_t& request,
                                            bool internal, pxc_count_unit unit = pxc_count_unit::pixels) {
    pxc_kernel_selection<Fn> out;
    static_cast<pxc_kernel_choice&>(out) = pxc_choose_kernels(pxc_presence_of(cell), request, internal, unit);
    out.remainder = cell.kernel(0, out.portable_group);
    out.main = out.simd ? cell.group(out.level, out.group).slots[out.slot] : out.remainder;
    return out;
}

}  // namespace quorvane::colour
