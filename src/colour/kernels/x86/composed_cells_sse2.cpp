// SSE2 kernels of the cell table's format pairs that repack between pixel layouts or convert between YUV and RGB by
// the line kernels' matrices, composed as composed_cells.h describes. Its registrar also calls those of the other
// families of composed cells.
#include <emmintrin.h>

#include <cstdint>

#include "colour/kernels/call_forms.h"
#include "colour/kernels/kernel_table.h"
#include "colour/kernels/line_kernels.h"
#include "colour/kernels/x86/composed_cells.h"
#include "colour/kernels/x86/line_kernels_x86.h"
#include "colour/kernels/x86/sse2_lanes.h"

namespace quorvane::colour {
namespace {

// Y410: one little-endian word a pixel, Cb in bits 0-9, Y in 10-19, Cr in 20-29, alpha written as 3.
struct y410 {
    template <int L>
    static bool simd(const colour_kernel_table& k) {
        return simd_kernel<L>(k.unpack_fields) != nullptr && simd_kernel<L>(k.pack_fields) != nullptr;
    }
    template <int L>
    static void read(const colour_kernel_table& k, const u8* const* s, i32 x, u32 n, rows_t rows) {
        static constexpr field_reads fields{{10, 20, 0, 0}, {0x3FF, 0x3FF, 0x3FF, 0}, false};
        u16* const components[4] = {rows[0], rows[1], rows[2], nullptr};
        simd_kernel<L>(k.unpack_fields)(components, s[0] + 4 * std::size_t(x), n, fields);
    }
    template <int L>
    static void write(const colour_kernel_table& k, u8* const* d, i32 x, u32 n, rows_t rows) {
        static constexpr field_layout layout{{0, 10, 20}, 3u << 30};
        const u16* const components[3] = {rows[2], rows[0], rows[1]};
        simd_kernel<L>(k.pack_fields)(d[0] + 4 * std::size_t(x), components, nullptr, n, layout);
    }
};

// Y416: four little-endian 16-bit samples a pixel, Cb, Y, Cr, alpha (written as 65535).
struct y416 {
    template <int L>
    static bool simd(const colour_kernel_table& k) {
        return simd_kernel<L>(k.unpack_words) != nullptr && simd_kernel<L>(k.pack4_wide) != nullptr;
    }
    template <int L>
    static void read(const colour_kernel_table& k, const u8* const* s, i32 x, u32 n, rows_t rows) {
        static constexpr word_places places{{1, 2, 0, 3}, 4, false};
        u16* const components[4] = {rows[0], rows[1], rows[2], nullptr};
        simd_kernel<L>(k.unpack_words)(components, s[0] + 8 * std::size_t(x), n, places);
    }
    template <int L>
    static void write(const colour_kernel_table& k, u8* const* d, i32 x, u32 n, rows_t rows) {
        const u16* const components[4] = {rows[2], rows[0], rows[1], nullptr};
        simd_kernel<L>(k.pack4_wide)(d[0] + 8 * std::size_t(x), components, 65535, n, false);
    }
};

// Three little-endian 16-bit samples a pixel (XYZ12), in row order.
struct word_triples {
    template <int L>
    static bool simd(const colour_kernel_table& k) {
        return simd_kernel<L>(k.unpack_words) != nullptr && simd_kernel<L>(k.pack3_wide) != nullptr;
    }
    template <int L>
    static void read(const colour_kernel_table& k, const u8* const* s, i32 x, u32 n, rows_t rows) {
        static constexpr word_places places{{0, 1, 2, 0}, 3, false};
        u16* const components[4] = {rows[0], rows[1], rows[2], nullptr};
        simd_kernel<L>(k.unpack_words)(components, s[0] + 6 * std::size_t(x), n, places);
    }
    template <int L>
    static void write(const colour_kernel_table& k, u8* const* d, i32 x, u32 n, rows_t rows) {
        const u16* const components[3] = {rows[0], rows[1], rows[2]};
        simd_kernel<L>(k.pack3_wide)(d[0] + 6 * std::size_t(x), components, n);
    }
};

template <bool Wide, bool Float>
struct to_rgb {
    template <int L>
    static bool simd(const colour_kernel_table& k) {
        return simd_kernel<L>(k.yuv_to_rgb[Wide][Float]) != nullptr;
    }
    template <int L>
    static void run(const colour_kernel_table& k, const void* block, rows_t rows, u32 n) {
        simd_kernel<L>(k.yuv_to_rgb[Wide][Float])(*static_cast<const pxc_yuv_to_rgb_params_t*>(block), rows[0], rows[1],
                                                  rows[2], n);
    }
};

template <bool Wide, bool Float>
struct to_yuv {
    template <int L>
    static bool simd(const colour_kernel_table& k) {
        return simd_kernel<L>(k.rgb_to_yuv[Wide][Float]) != nullptr;
    }
    template <int L>
    static void run(const colour_kernel_table& k, const void* block, rows_t rows, u32 n) {
        simd_kernel<L>(k.rgb_to_yuv[Wide][Float])(*static_cast<const pxc_rgb_to_yuv_params_t*>(block), rows[0], rows[1],
                                                  rows[2], n);
    }
};

// Every ordered pair of a list of layouts that the table registers (it refuses the others), without a matrix.
template <int L, typename Src, typename... Dst>
void repack_row(pxc_kernel_table_t& table, pxc_format_id source, const pxc_format_id* ids, layouts<Dst...>) {
    int i = 0;
    ((put<L, Dst, no_matrix, Src>(table, source, ids[i], pxc_kernel_group::C), ++i), ...);
}

template <int L, typename List, typename... Src>
void repack_all(pxc_kernel_table_t& table, const pxc_format_id* ids, layouts<Src...>) {
    int i = 0;
    ((repack_row<L, Src>(table, ids[i], ids, List{}), ++i), ...);
}

// The 16-bit planar cells; the 8-bit ones hold the single-pass kernels of register_sse2_yuv_to_rgb.
template <int L, typename Dst, typename Src>
void yuv_to_rgb_pair(pxc_kernel_table_t& table, pxc_format_id s, pxc_format_id d) {
    put<L, Dst, to_rgb<true, false>, Src>(table, s, d, pxc_kernel_group::A);
    put<L, Dst, to_rgb<true, true>, Src>(table, s, d, pxc_kernel_group::B);
}

template <int L, typename Dst, typename Src>
void rgb_to_yuv_pair(pxc_kernel_table_t& table, pxc_format_id s, pxc_format_id d, bool wide = false) {
    if (wide) {
        put<L, Dst, to_yuv<true, false>, Src>(table, s, d, pxc_kernel_group::A);
        put<L, Dst, to_yuv<true, true>, Src>(table, s, d, pxc_kernel_group::B);
    } else {
        put<L, Dst, to_yuv<false, false>, Src>(table, s, d, pxc_kernel_group::A);
        put<L, Dst, to_yuv<false, true>, Src>(table, s, d, pxc_kernel_group::B);
    }
}

template <int L>
void register_level(pxc_kernel_table_t& table) {
    using id = pxc_format_id;
    using rgb_layouts = layouts<bgra, argb, r555, r565, rgb3, bgr3, bgr4, r24p, rgba>;
    constexpr id rgb_ids[] = {id::BGRA, id::ARGB, id::R555, id::R565, id::RGB3, id::BGR3, id::BGR4, id::R24P, id::RGBA};
    repack_all<L, rgb_layouts>(table, rgb_ids, rgb_layouts{});
    // VUYA, AYUV and YV24 repack into one another by the single-pass kernels of register_sse2_yuv_repacks and
    // register_sse2_yuv_packs.

    rgb_to_yuv_pair<L, vuya, bgra>(table, id::BGRA, id::VUYA);
    rgb_to_yuv_pair<L, ayuv, bgra>(table, id::BGRA, id::AYUV);
    rgb_to_yuv_pair<L, vuya, argb>(table, id::ARGB, id::VUYA);
    rgb_to_yuv_pair<L, ayuv, argb>(table, id::ARGB, id::AYUV);
    rgb_to_yuv_pair<L, yv24, bgra>(table, id::BGRA, id::YV24);
    rgb_to_yuv_pair<L, yv24, argb>(table, id::ARGB, id::YV24);
    rgb_to_yuv_pair<L, yv24, r555>(table, id::R555, id::YV24);
    rgb_to_yuv_pair<L, yv24, r565>(table, id::R565, id::YV24);
    rgb_to_yuv_pair<L, yv24, rgb3>(table, id::RGB3, id::YV24);
    rgb_to_yuv_pair<L, yv24, bgr3>(table, id::BGR3, id::YV24);
    rgb_to_yuv_pair<L, yv24, bgr4>(table, id::BGR4, id::YV24);
    rgb_to_yuv_pair<L, yv24, r24p>(table, id::R24P, id::YV24);
    rgb_to_yuv_pair<L, yv24, rgba>(table, id::RGBA, id::YV24);

    constexpr id w4[] = {id::W409, id::W410, id::W411, id::W412, id::W413, id::W414, id::W415, id::W416};
    constexpr id rp[] = {id::R27P, id::R30P, id::R33P, id::R36P, id::R39P, id::R42P, id::R45P, id::R48P};
    for (int i = 0; i < 8; ++i) {
        yuv_to_rgb_pair<L, planar16, planar16>(table, w4[i], rp[i]);
        rgb_to_yuv_pair<L, planar16, planar16>(table, rp[i], w4[i], true);
    }
    yuv_to_rgb_pair<L, dpx10, planar16>(table, id::W410, id::DPX10);
    rgb_to_yuv_pair<L, planar16, dpx10>(table, id::DPX10, id::W410, true);
    put<L, ar10, no_matrix, planar16>(table, id::R30P, id::AR10, pxc_kernel_group::C);
    put<L, ab10, no_matrix, planar16>(table, id::R30P, id::AB10, pxc_kernel_group::C);
    put<L, dpx10_repack, no_matrix, planar16>(table, id::R30P, id::DPX10, pxc_kernel_group::C);
    put<L, planar16, no_matrix, ar10>(table, id::AR10, id::R30P, pxc_kernel_group::C);
    put<L, planar16, no_matrix, ab10>(table, id::AB10, id::R30P, pxc_kernel_group::C);
    put<L, planar16, no_matrix, dpx10_repack>(table, id::DPX10, id::R30P, pxc_kernel_group::C);
    put<L, planar8, no_matrix, rgb3>(table, id::XYZ8, id::PLXYZ8, pxc_kernel_group::C);
    put<L, rgb3, no_matrix, planar8>(table, id::PLXYZ8, id::XYZ8, pxc_kernel_group::C);
    put<L, planar16, no_matrix, word_triples>(table, id::XYZ12, id::PLXYZ12, pxc_kernel_group::C);
    put<L, word_triples, no_matrix, planar16>(table, id::PLXYZ12, id::XYZ12, pxc_kernel_group::C);
    put<L, planar8, no_matrix, float_codes<false>>(table, id::B32F, id::R24P, pxc_kernel_group::C);
    put<L, yv24, to_yuv<false, true>, float_codes<true>>(table, id::B32F, id::YV24, pxc_kernel_group::B);
    put<L, planar16, no_matrix, y410>(table, id::Y410, id::W410, pxc_kernel_group::C);
    put<L, planar16, no_matrix, y416>(table, id::Y416, id::W416, pxc_kernel_group::C);
}

}  // namespace

void register_sse2_composed_cells(pxc_kernel_table_t& table) {
    register_level<1>(table);
    register_sse2_xyz_cells(table);
    register_sse2_pair_cells(table);
    register_sse2_yuv_repacks(table);
    register_sse2_yuv_packs(table);
    register_sse2_yuv_to_rgb(table);
    register_sse2_four_one_one_cells(table);
}

}  // namespace quorvane::colour
