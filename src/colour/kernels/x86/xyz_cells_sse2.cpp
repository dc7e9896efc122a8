// SSE2 kernels of the cell table's pairs out of X'Y'Z' into R'G'B', composed as composed_cells.h describes. Its
// registrar also registers the single-pass kernels out of X'Y'Z' into YUV and the float layouts (xyz_to_yuv_sse2.cpp).
#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "colour/kernels/call_forms.h"
#include "colour/kernels/kernel_table.h"
#include "colour/kernels/line_kernels.h"
#include "colour/kernels/x86/composed_cells.h"
#include "colour/kernels/x86/line_kernels_x86.h"
#include "colour/kernels/x86/sse2_lanes.h"
#include "colour/kernels/x86/xyz_front.h"
#include "colour/maths/xyz_pixels.h"

namespace quorvane::colour {
namespace {

// Four pixels' R'G'B' from rows of X'Y'Z' codes at a time; `finish(i, encoded)` writes them back into the rows.
// The pixels after the last four go through the portable arithmetic.
template <typename Finish>
void decode_fours(const xyz_decoder& d, rows_t rows, u32 n, Finish finish) {
    const xyz_front front(d);
    u32 i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128 encoded[3];
        front([&](int c, int j) { return std::uint32_t{rows[c][i + j]}; }, encoded);
        finish(i, encoded);
    }
    for (; i < n; ++i) {
        std::uint16_t out[3];
        xyz_decode(d, rows[0][i], rows[1][i], rows[2][i], out);
        rows[0][i] = out[0], rows[1][i] = out[1], rows[2][i] = out[2];
    }
}

// X'Y'Z' codes to R'G'B' (not on to YUV): the decode table by a scalar gather, the matrix in the portable order
// of operations, the index rounded half up with NaN to 0 and clamped to the table, the encode table by a gather,
// and the code rounded half up.
struct xyz_to_rgb {
    template <int L>
    static bool simd(const colour_kernel_table&) {
        return true;
    }
    template <int L>
    static void run(const colour_kernel_table&, const void* block, rows_t rows, u32 n) {
        const __m128 half = _mm_set1_ps(0.5f);
        decode_fours(*static_cast<const xyz_decoder*>(block), rows, n, [&](u32 i, const __m128(&encoded)[3]) {
            for (int k = 0; k < 3; ++k) {
                const __m128i out = _mm_cvttps_epi32(_mm_add_ps(encoded[k], half));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(rows[k] + i), pack_low_halves(out, out));
            }
        });
    }
};

template <int L>
void register_level(pxc_kernel_table_t& table) {
    using id = pxc_format_id;
    // X'Y'Z' on to R'G'B': the floating-point group only, whose arithmetic the fixed-point way shares here.
    for (auto [s, d] : {std::pair{id::PLXYZ9, id::R27P},
                        {id::PLXYZ10, id::R30P},
                        {id::PLXYZ11, id::R33P},
                        {id::PLXYZ12, id::R36P},
                        {id::PLXYZ13, id::R39P},
                        {id::PLXYZ14, id::R42P},
                        {id::PLXYZ15, id::R45P},
                        {id::PLXYZ16, id::R48P}}) {
        put<L, planar16, xyz_to_rgb, planar16>(table, s, d, pxc_kernel_group::B);
    }
    put<L, dpx10, xyz_to_rgb, planar16>(table, id::PLXYZ10, id::DPX10, pxc_kernel_group::B);
    put<L, bgra, xyz_to_rgb, planar8>(table, id::PLXYZ8, id::BGRA, pxc_kernel_group::B);
    put<L, argb, xyz_to_rgb, planar8>(table, id::PLXYZ8, id::ARGB, pxc_kernel_group::B);
    put<L, r555, xyz_to_rgb, planar8>(table, id::PLXYZ8, id::R555, pxc_kernel_group::B);
    put<L, r565, xyz_to_rgb, planar8>(table, id::PLXYZ8, id::R565, pxc_kernel_group::B);
    put<L, bgr3, xyz_to_rgb, planar8>(table, id::PLXYZ8, id::BGR3, pxc_kernel_group::B);
    put<L, bgr4, xyz_to_rgb, planar8>(table, id::PLXYZ8, id::BGR4, pxc_kernel_group::B);
    put<L, r24p, xyz_to_rgb, planar8>(table, id::PLXYZ8, id::R24P, pxc_kernel_group::B);
    put<L, bgra, xyz_to_rgb, rgb3>(table, id::XYZ8, id::BGRA, pxc_kernel_group::B);
    put<L, bgr3, xyz_to_rgb, rgb3>(table, id::XYZ8, id::BGR3, pxc_kernel_group::B);
    put<L, bgr4, xyz_to_rgb, rgb3>(table, id::XYZ8, id::BGR4, pxc_kernel_group::B);
    put<L, r24p, xyz_to_rgb, rgb3>(table, id::XYZ8, id::R24P, pxc_kernel_group::B);
}

}  // namespace

void register_sse2_xyz_cells(pxc_kernel_table_t& table) {
    register_level<1>(table);
    register_sse2_xyz_to_yuv(table);
}

}  // namespace quorvane::colour
