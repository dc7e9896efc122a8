// SSE4.1 inner routine of the colorimetry cell: four pixels a group, with the SSE4.1 transfer line.
#include <smmintrin.h>

#include <cstdint>

#include "colour/kernels/x86/colorimetry_passes.h"

namespace quorvane::colour {
namespace {

constexpr int level = 2;

struct lanes : sse_float_lanes {
    static real load(const std::uint16_t* p) {
        return _mm_cvtepi32_ps(_mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
    }
    static void store(std::uint16_t* p, whole v) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi32(v, v));
    }
};

}  // namespace

void pxc_aux_colorimetry_pack_l2_body(const pxc_colorimetry_params_t& p, std::uint16_t* const (&out)[3],
                                      const std::uint16_t* const (&in)[3], std::uint32_t count) {
    colorimetry_passes<lanes>(p, level, out, in, count);
}

}  // namespace quorvane::colour
