// AVX2 inner routine of the colorimetry cell: eight pixels a group, each multiply and add of the matrices fused, with
// the AVX2 transfer line. The level is only chosen where the processor has fused multiply-add.
#include <immintrin.h>

#include <cstdint>

#include "colour/kernels/x86/colorimetry_passes.h"

namespace quorvane::colour {
namespace {

constexpr int level = 3;

struct lanes {
    using real = __m256;
    using whole = __m256i;
    static constexpr std::uint32_t width = 8;
    static real set(float v) { return _mm256_set1_ps(v); }
    static whole set_int(std::int32_t v) { return _mm256_set1_epi32(v); }
    static real load(const std::uint16_t* p) {
        return _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
    }
    static real add(real a, real b) { return _mm256_add_ps(a, b); }
    static real sub(real a, real b) { return _mm256_sub_ps(a, b); }
    static real mul(real a, real b) { return _mm256_mul_ps(a, b); }
    static real mul_add(real a, real b, real c) { return _mm256_fmadd_ps(a, b, c); }
    static real clamp(real v, real lo, real hi) { return _mm256_min_ps(_mm256_max_ps(v, lo), hi); }
    static whole round(real v) { return _mm256_cvtps_epi32(v); }
    static whole add_int(whole a, whole b) { return _mm256_add_epi32(a, b); }
    // Per 128-bit lane the pack gives the lane's four codes twice; quadwords 0 and 2 hold all eight in order.
    static void store(std::uint16_t* p, whole v) {
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(v, v), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(packed));
    }
};

}  // namespace

void pxc_aux_colorimetry_pack_avx2_body(const pxc_colorimetry_params_t& p, std::uint16_t* const (&out)[3],
                                        const std::uint16_t* const (&in)[3], std::uint32_t count) {
    colorimetry_passes<lanes>(p, level, out, in, count);
}

}  // namespace quorvane::colour
