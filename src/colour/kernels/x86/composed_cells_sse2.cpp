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

// The 16-bit planar cells; the 8-bit ones hold the single-pass kernels of register_sse2_yuv_to_rgb.
template <int L, typename Dst, typename Src>
void yuv_to_rgb_pair(pxc_kernel_table_t& table, pxc_format_id s, pxc_format_id d) {
    put<L, Dst, to_rgb<true, false>, Src>(table, s, d, pxc_kernel_group::A);
    put<L, Dst, to_rgb<true, true>, Src>(table, s, d, pxc_kernel_group::B);
}

template <int L>
void register_level(pxc_kernel_table_t& table) {
    using id = pxc_format_id;
    // Every other pair of this file's layouts has single-pass kernels: the registrars called below.
    constexpr id w4[] = {id::W409, id::W410, id::W411, id::W412, id::W413, id::W414, id::W415, id::W416};
    constexpr id rp[] = {id::R27P, id::R30P, id::R33P, id::R36P, id::R39P, id::R42P, id::R45P, id::R48P};
    for (int i = 0; i < 8; ++i) {
        yuv_to_rgb_pair<L, planar16, planar16>(table, w4[i], rp[i]);
    }
    yuv_to_rgb_pair<L, dpx10, planar16>(table, id::W410, id::DPX10);
}

}  // namespace

void register_sse2_composed_cells(pxc_kernel_table_t& table) {
    register_level<1>(table);
    register_sse2_xyz_to_yuv(table);
    register_sse2_to_xyz(table);
    register_sse2_xyz_to_rgb(table);
    register_sse2_deep_yuv_repacks(table);
    register_sse2_xyz_repacks(table);
    register_sse2_yuv_repacks(table);
    register_sse2_rgb_repacks(table);
    register_sse2_yuv_packs(table);
    register_sse2_yuv_to_rgb(table);
    register_sse2_rgb_to_yuv_cells(table);
    register_sse2_four_one_one_cells(table);
}

}  // namespace quorvane::colour
