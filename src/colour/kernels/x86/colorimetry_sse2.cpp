// SSE2 inner routine of the colorimetry cell: four pixels a group, with the SSE2 transfer line.
#include <emmintrin.h>

#include <cstdint>

#include "colour/kernels/x86/colorimetry_passes.h"

namespace quorvane::colour {
namespace {

constexpr int level = 1;

struct lanes : sse_float_lanes {
    static real load(const std::uint16_t* p) {
        const __m128i codes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        return _mm_cvtepi32_ps(_mm_unpacklo_epi16(codes, _mm_setzero_si128()));
    }
    // SSE2 packs only signed: the codes are packed less 32768 and their top bit restored.
    static void store(std::uint16_t* p, whole v) {
        const __m128i centred = _mm_sub_epi32(v, _mm_set1_epi32(0x8000));
        const __m128i packed = _mm_xor_si128(_mm_packs_epi32(centred, centred), _mm_set1_epi16(-0x8000));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), packed);
    }
};

}  // namespace

void pxc_aux_colorimetry_pack_sse2(const pxc_colorimetry_params_t& p, std::uint16_t* const (&out)[3],
                                   const std::uint16_t* const (&in)[3], std::uint32_t count) {
    colorimetry_passes<lanes>(p, level, out, in, count);
}

}  // namespace quorvane::colour
