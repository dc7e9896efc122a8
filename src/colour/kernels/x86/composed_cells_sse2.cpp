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

// To B32F from 8-bit rows R, G, B, or with `ToRgb` from Y, Cr, Cb through the block's matrix.
template <int L, bool ToRgb, typename Src>
void to_float_rgb(u8* const* d, const u8* const* s, i32 n, const void* block) {
    const colour_kernel_table& k = colour_kernels();
    alignas(16) u16 storage[4][chunk];
    u16* const rows[4] = {storage[0], storage[1], storage[2], storage[3]};
    const auto* to_rgb = ToRgb ? static_cast<const pxc_yuv_to_rgb_params_t*>(block) : nullptr;
    for (i32 x = 0; x < n; x += static_cast<i32>(chunk)) {
        const u32 m = std::min(chunk, static_cast<u32>(n - x));
        Src::template read<L>(k, s, x, m, rows);
        simd_kernel<L>(k.pack_float_rgb)(d[0] + 16 * std::size_t(x), rows[0], rows[1], rows[2], to_rgb, m);
    }
}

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

template <int L, typename Dst, typename Src>
void yuv_to_rgb_pair(pxc_kernel_table_t& table, pxc_format_id s, pxc_format_id d, bool wide = false) {
    if (wide) {
        put<L, Dst, to_rgb<true, false>, Src>(table, s, d, pxc_kernel_group::A);
        put<L, Dst, to_rgb<true, true>, Src>(table, s, d, pxc_kernel_group::B);
    } else {
        // Group A of the 8-bit cells holds the single-pass kernels of register_sse2_yuv_to_rgb_int.
        put<L, Dst, to_rgb<false, true>, Src>(table, s, d, pxc_kernel_group::B);
    }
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

    yuv_to_rgb_pair<L, bgra, vuya>(table, id::VUYA, id::BGRA);
    yuv_to_rgb_pair<L, argb, vuya>(table, id::VUYA, id::ARGB);
    yuv_to_rgb_pair<L, bgra, ayuv>(table, id::AYUV, id::BGRA);
    yuv_to_rgb_pair<L, argb, ayuv>(table, id::AYUV, id::ARGB);
    yuv_to_rgb_pair<L, bgra, yv24>(table, id::YV24, id::BGRA);
    yuv_to_rgb_pair<L, argb, yv24>(table, id::YV24, id::ARGB);
    yuv_to_rgb_pair<L, r555, yv24>(table, id::YV24, id::R555);
    yuv_to_rgb_pair<L, r565, yv24>(table, id::YV24, id::R565);
    yuv_to_rgb_pair<L, rgb3, yv24>(table, id::YV24, id::RGB3);
    yuv_to_rgb_pair<L, bgr3, yv24>(table, id::YV24, id::BGR3);
    yuv_to_rgb_pair<L, bgr4, yv24>(table, id::YV24, id::BGR4);
    yuv_to_rgb_pair<L, r24p, yv24>(table, id::YV24, id::R24P);
    yuv_to_rgb_pair<L, rgba, yv24>(table, id::YV24, id::RGBA);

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
        yuv_to_rgb_pair<L, planar16, planar16>(table, w4[i], rp[i], true);
        rgb_to_yuv_pair<L, planar16, planar16>(table, rp[i], w4[i], true);
    }
    yuv_to_rgb_pair<L, dpx10, planar16>(table, id::W410, id::DPX10, true);
    rgb_to_yuv_pair<L, planar16, dpx10>(table, id::DPX10, id::W410, true);
    put<L, ar10, no_matrix, planar16>(table, id::R30P, id::AR10, pxc_kernel_group::C);
    put<L, ab10, no_matrix, planar16>(table, id::R30P, id::AB10, pxc_kernel_group::C);
    put<L, dpx10_repack, no_matrix, planar16>(table, id::R30P, id::DPX10, pxc_kernel_group::C);
    put<L, planar16, no_matrix, ar10>(table, id::AR10, id::R30P, pxc_kernel_group::C);
    put<L, planar16, no_matrix, ab10>(table, id::AB10, id::R30P, pxc_kernel_group::C);
    put<L, planar16, no_matrix, dpx10_repack>(table, id::DPX10, id::R30P, pxc_kernel_group::C);
    put<L, planar8, no_matrix, float_codes<false>>(table, id::B32F, id::R24P, pxc_kernel_group::C);
    put<L, yv24, to_yuv<false, true>, float_codes<true>>(table, id::B32F, id::YV24, pxc_kernel_group::B);
    if (simd_kernel<L>(colour_kernels().pack_float_rgb) != nullptr && planar8::simd<L>(colour_kernels())) {
        put_direct(table, id::R24P, id::B32F, L, call_forms::form_1_3<to_float_rgb<L, false, planar8>>);
        const auto f = call_forms::form_1_3<to_float_rgb<L, true, planar8>>;
        pxc_register_simd_kernel(table, id::YV24, id::B32F, L, pxc_kernel_group::B, {f, f, f, f, f, f});
    }
}

}  // namespace

void register_sse2_composed_cells(pxc_kernel_table_t& table) {
    register_level<1>(table);
    register_sse2_xyz_cells(table);
    register_sse2_deep_yuv_repacks(table);
    register_sse2_xyz_repacks(table);
    register_sse2_yuv_repacks(table);
    register_sse2_yuv_packs(table);
    register_sse2_yuv_to_rgb_int(table);
    register_sse2_four_one_one_cells(table);
}

}  // namespace quorvane::colour
