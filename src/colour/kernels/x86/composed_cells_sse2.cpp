// SSE2 kernels of the cell table's format pairs that repack between pixel layouts or convert YUV to RGB by the
// line kernels' matrices, composed as composed_cells.h describes. Its registrar also calls those of the other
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

template <int L>
void register_level(pxc_kernel_table_t& table) {
    using id = pxc_format_id;
    // The 8-bit RGB layouts repack into one another by the single-pass kernels of register_sse2_rgb_repacks, and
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

    constexpr id w4[] = {id::W409, id::W410, id::W411, id::W412, id::W413, id::W414, id::W415, id::W416};
    constexpr id rp[] = {id::R27P, id::R30P, id::R33P, id::R36P, id::R39P, id::R42P, id::R45P, id::R48P};
    for (int i = 0; i < 8; ++i) {
        yuv_to_rgb_pair<L, planar16, planar16>(table, w4[i], rp[i], true);
    }
    yuv_to_rgb_pair<L, dpx10, planar16>(table, id::W410, id::DPX10, true);
    if (simd_kernel<L>(colour_kernels().pack_float_rgb) != nullptr && planar8::simd<L>(colour_kernels())) {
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
    register_sse2_rgb_repacks(table);
    register_sse2_yuv_packs(table);
    register_sse2_yuv_to_rgb_int(table);
    register_sse2_rgb_to_yuv_cells(table);
    register_sse2_four_one_one_cells(table);
}

}  // namespace quorvane::colour
