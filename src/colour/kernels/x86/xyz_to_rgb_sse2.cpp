// SSE2 kernels of the cell table's pairs out of X'Y'Z' into R'G'B', in one pass (the floating-point group, which
// these cells alone hold): PLXYZ8 into BGRA, ARGB, BGR4, BGR3, R555, R565 and R24P, XYZ8 into BGRA, BGR4, BGR3
// and R24P, PLXYZ9 to PLXYZ16 into R27P to R48P, and PLXYZ10 into DPX10. Four pixels a step from the stage's
// vector block (pxc_xyz_rgb_simd_params_t): the codes read straight from the source, the way out of X'Y'Z' of
// xyz_front.h, each encoded float rounded in the current rounding mode (to nearest even under a conversion, where
// the portable kernels round a half up) and written in the destination's layout.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <utility>

#include "colour/kernels/kernel_table.h"
#include "colour/kernels/x86/line_kernels_x86.h"
#include "colour/kernels/x86/rgb_writers.h"
#include "colour/kernels/x86/slot_forms.h"
#include "colour/kernels/x86/sse2_lanes.h"
#include "colour/kernels/x86/xyz_front.h"
#include "colour/maths/xyz_pixels.h"

namespace quorvane::colour {
namespace {

// A packed 8-bit layout of rgb_writers.h: four pixels' R, G and B cut to their low bytes, as the portable writers'
// casts cut them, then written by the layout's four-pixel writer. Its stores follow the slot where they are one
// whole 16-byte store.
template <typename Layout>
struct packed_out {
    static constexpr int planes = 1;
    static constexpr bool narrow = !Layout::whole_put4;
    static void put(u8* const* d, u32 i, __m128i r, __m128i g, __m128i b, store_kind kind) {
        const __m128i low = _mm_set1_epi32(0xFF);
        const __m128i c[4] = {_mm_and_si128(r, low), _mm_and_si128(g, low), _mm_and_si128(b, low),
                              _mm_set1_epi32(Layout::fourth)};
        u8* out = d[0] + std::size_t{Layout::bytes} * i;
        if (kind == store_kind::aligned) {
            Layout::template put4<store_kind::aligned>(out, c);
        } else if (kind == store_kind::streaming) {
            Layout::template put4<store_kind::streaming>(out, c);
        } else {
            Layout::template put4<store_kind::unaligned>(out, c);
        }
    }
};

// DPX10: one 32-bit word a pixel, stored most significant byte first, with B in bits 22-31, G in 12-21 and R in
// 2-11, each masked to 10 bits as the portable writer masks it.
struct dpx10_out {
    static constexpr int planes = 1;
    static constexpr bool narrow = false;
    static void put(u8* const* d, u32 i, __m128i r, __m128i g, __m128i b, store_kind kind) {
        const __m128i ten = _mm_set1_epi32(0x3FF);
        const __m128i w = _mm_or_si128(
            _mm_or_si128(_mm_slli_epi32(_mm_and_si128(b, ten), 22), _mm_slli_epi32(_mm_and_si128(g, ten), 12)),
            _mm_slli_epi32(_mm_and_si128(r, ten), 2));
        store16(d[0] + 4 * std::size_t{i}, reverse_word_bytes(w), kind);
    }
};

// The encode table's R'G'B' floats rounded to nearest even into codes, R, G and B on to the writer.
template <typename Out>
struct rgb_finish {
    static constexpr int planes = Out::planes;
    static constexpr bool narrow = Out::narrow;
    static constexpr u32 step = 4;
    using block_type = pxc_xyz_rgb_simd_params_t;
    explicit rgb_finish(const pxc_xyz_rgb_simd_params_t&) {}
    void put(u8* const* d, u32 i, const __m128 (&e)[3], store_kind kind) const {
        Out::put(d, i, _mm_cvtps_epi32(e[0]), _mm_cvtps_epi32(e[1]), _mm_cvtps_epi32(e[2]), kind);
    }
};

template <typename Src, typename Out>
void put_to_rgb(pxc_kernel_table_t& table, pxc_format_id source, pxc_format_id destination) {
    put_from_xyz<Src, rgb_finish<Out>>(table, source, destination, pxc_kernel_group::B);
}

}  // namespace

void register_sse2_xyz_to_rgb(pxc_kernel_table_t& table) {
    using id = pxc_format_id;
    put_to_rgb<planar_xyz8, packed_out<bgra>>(table, id::PLXYZ8, id::BGRA);
    put_to_rgb<planar_xyz8, packed_out<argb>>(table, id::PLXYZ8, id::ARGB);
    put_to_rgb<planar_xyz8, packed_out<bgr4>>(table, id::PLXYZ8, id::BGR4);
    put_to_rgb<planar_xyz8, packed_out<three_bytes<2, 1, 0>>>(table, id::PLXYZ8, id::BGR3);
    put_to_rgb<planar_xyz8, packed_out<rgb_words<5>>>(table, id::PLXYZ8, id::R555);
    put_to_rgb<planar_xyz8, packed_out<rgb_words<6>>>(table, id::PLXYZ8, id::R565);
    put_to_rgb<planar_xyz8, planes8_out>(table, id::PLXYZ8, id::R24P);
    put_to_rgb<packed_xyz8, packed_out<bgra>>(table, id::XYZ8, id::BGRA);
    put_to_rgb<packed_xyz8, packed_out<bgr4>>(table, id::XYZ8, id::BGR4);
    put_to_rgb<packed_xyz8, packed_out<three_bytes<2, 1, 0>>>(table, id::XYZ8, id::BGR3);
    put_to_rgb<packed_xyz8, planes8_out>(table, id::XYZ8, id::R24P);
    put_to_rgb<planar_xyz16, dpx10_out>(table, id::PLXYZ10, id::DPX10);
    // One kernel serves the eight depths: the encode table holds the destination's codes.
    for (auto [s, d] : {std::pair{id::PLXYZ9, id::R27P},
                        {id::PLXYZ10, id::R30P},
                        {id::PLXYZ11, id::R33P},
                        {id::PLXYZ12, id::R36P},
                        {id::PLXYZ13, id::R39P},
                        {id::PLXYZ14, id::R42P},
                        {id::PLXYZ15, id::R45P},
                        {id::PLXYZ16, id::R48P}}) {
        put_to_rgb<planar_xyz16, planes16_out>(table, s, d);
    }
}

}  // namespace quorvane::colour
