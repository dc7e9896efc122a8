// AVX2 sharpening routines behind the level-3 kernels of columns 46 and 47: the SSE2 routine's whole-vector steps
// at twice the width, with the SSE2 routine for the end of the run that is shorter than one of them. Every access
// is unaligned, so one routine serves every load/store slot.
#include <immintrin.h>

#include <cstdint>

#include "colour/kernels/sharpen_kernels.h"
#include "colour/kernels/x86/line_kernels_x86.h"

namespace quorvane::colour {
namespace {

using u8 = std::uint8_t;

__m256i load(const void* p) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}

// Thirty-two 8-bit outputs at x .. x + 31 from loads at x - 1, x and x + 1 of each line, in 16-bit lanes as the
// SSE2 step: the shifted product is the high half of the Laplacian times 256 times the gain.
void sharpen_32_bytes(u8* out, const u8* const (&lines)[3], std::int32_t x, __m256i gain256, __m256i maximum) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i sum_low = zero, sum_high = zero, centre_low = zero, centre_high = zero;
    for (int m = 0; m < 3; ++m) {
        for (int d = -1; d <= 1; ++d) {
            const __m256i v = load(lines[m] + x + d);
            const __m256i low = _mm256_unpacklo_epi8(v, zero), high = _mm256_unpackhi_epi8(v, zero);
            sum_low = _mm256_add_epi16(sum_low, low);
            sum_high = _mm256_add_epi16(sum_high, high);
            if (m == 1 && d == 0) {
                centre_low = low, centre_high = high;
            }
        }
    }
    const auto result = [&](__m256i centre, __m256i sum) {
        const __m256i lap = _mm256_sub_epi16(_mm256_add_epi16(_mm256_slli_epi16(centre, 3), centre), sum);
        return _mm256_add_epi16(_mm256_mulhi_epi16(lap, gain256), centre);
    };
    // The unpacks and the pack both work within each 128-bit half, so the samples come back in order.
    const __m256i packed = _mm256_packus_epi16(result(centre_low, sum_low), result(centre_high, sum_high));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_min_epu8(packed, maximum));
}

// Sixteen 16-bit outputs at x .. x + 15. Samples of up to 12 bits run in 16-bit lanes (see the SSE2 step), larger
// ones in 32-bit lanes with the exact product.
void sharpen_16_words(u8* out, const std::uint16_t* const (&lines)[3], std::int32_t x, std::int32_t gain,
                      __m256i maximum) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i v[3][3];
    __m256i seen = zero;
    for (int m = 0; m < 3; ++m) {
        for (int d = 0; d < 3; ++d) {
            v[m][d] = load(lines[m] + x + d - 1);
        }
        // The loads at x - 1 and x + 1 between them hold every sample of the line's three.
        seen = _mm256_or_si256(seen, _mm256_or_si256(v[m][0], v[m][2]));
    }
    const __m256i centre = v[1][1];
    __m256i words;
    if (_mm256_testz_si256(seen, _mm256_set1_epi16(static_cast<std::int16_t>(0xF000))) != 0) {
        const __m256i around =
            _mm256_add_epi16(_mm256_add_epi16(_mm256_add_epi16(v[0][0], v[0][1]), _mm256_add_epi16(v[0][2], v[1][0])),
                             _mm256_add_epi16(_mm256_add_epi16(v[1][2], v[2][0]), _mm256_add_epi16(v[2][1], v[2][2])));
        const __m256i lap = _mm256_sub_epi16(_mm256_slli_epi16(centre, 3), around);
        const __m256i g = _mm256_set1_epi16(static_cast<std::int16_t>(gain));
        const __m256i low = _mm256_mullo_epi16(lap, g), high = _mm256_mulhi_epi16(lap, g);
        const __m256i step = _mm256_packs_epi32(_mm256_srai_epi32(_mm256_unpacklo_epi16(low, high), 8),
                                                _mm256_srai_epi32(_mm256_unpackhi_epi16(low, high), 8));
        words = _mm256_max_epi16(_mm256_add_epi16(step, centre), zero);
    } else {
        const __m256i g = _mm256_set1_epi32(gain);
        __m256i sum_low = zero, sum_high = zero;
        for (int m = 0; m < 3; ++m) {
            for (int d = 0; d < 3; ++d) {
                sum_low = _mm256_add_epi32(sum_low, _mm256_unpacklo_epi16(v[m][d], zero));
                sum_high = _mm256_add_epi32(sum_high, _mm256_unpackhi_epi16(v[m][d], zero));
            }
        }
        const auto result = [&](__m256i c, __m256i sum) {
            const __m256i lap = _mm256_sub_epi32(_mm256_add_epi32(_mm256_slli_epi32(c, 3), c), sum);
            return _mm256_add_epi32(_mm256_srai_epi32(_mm256_mullo_epi32(lap, g), 8), c);
        };
        // The unsigned saturating pack takes negative sums to 0 and those above 65535 to 65535.
        words = _mm256_packus_epi32(result(_mm256_unpacklo_epi16(centre, zero), sum_low),
                                    result(_mm256_unpackhi_epi16(centre, zero), sum_high));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * x), _mm256_min_epu16(words, maximum));
}

template <typename Sample>
void sharpen_routine(u8* const* destination, const u8* const* window, std::int32_t count, const void* block) {
    const auto& p = *static_cast<const pxc_sharpen_vec_t*>(block);
    const Sample* const lines[3] = {reinterpret_cast<const Sample*>(window[0]),
                                    reinterpret_cast<const Sample*>(window[1]),
                                    reinterpret_cast<const Sample*>(window[2])};
    u8* out = destination[0];
    constexpr std::int32_t step = 32 / sizeof(Sample);
    std::int32_t x = 0;
    if constexpr (sizeof(Sample) == 1) {
        const __m256i gain256 = _mm256_set1_epi16(static_cast<std::int16_t>(p.gain[0] * 256));
        const __m256i maximum = _mm256_set1_epi8(static_cast<char>(p.portable->maximum));
        for (; x + step <= count; x += step) {
            sharpen_32_bytes(out, lines, x, gain256, maximum);
        }
    } else {
        const __m256i maximum = _mm256_set1_epi16(static_cast<std::int16_t>(p.portable->maximum));
        for (; x + step <= count; x += step) {
            sharpen_16_words(out, lines, x, p.gain[0], maximum);
        }
    }
    if (x < count) {
        u8* const rest[1] = {out + x * static_cast<std::int32_t>(sizeof(Sample))};
        const u8* const rest_window[3] = {window[0] + x * static_cast<std::int32_t>(sizeof(Sample)),
                                          window[1] + x * static_cast<std::int32_t>(sizeof(Sample)),
                                          window[2] + x * static_cast<std::int32_t>(sizeof(Sample))};
        (sizeof(Sample) == 1 ? pxc_aux_filter46_pack_sse2 : pxc_aux_filter47_pack_sse2)(rest, rest_window, count - x,
                                                                                        block);
    }
}

template <typename Sample>
void sharpen_kernel(u8* const* destination, const u8* const* window, std::int32_t count, const void* block) {
    const auto& p = *static_cast<const pxc_sharpen_vec_t*>(block);
    pxc_sharpen_line<Sample>(destination, window, count, block, *p.portable, sharpen_routine<Sample>,
                             sizeof(Sample) == 1 ? pxc_sharpen_body_8 : pxc_sharpen_body_16);
}

}  // namespace

void register_avx2_sharpen_kernels(pxc_kernel_table_t& table) {
    const pxc_aux_lines_fn k8 = sharpen_kernel<std::uint8_t>, k16 = sharpen_kernel<std::uint16_t>;
    pxc_register_simd_kernel(table, pxc_aux_column::sharpen_8, 3, pxc_kernel_group::C, {k8, k8, k8, k8, k8, k8});
    pxc_register_simd_kernel(table, pxc_aux_column::sharpen_16, 3, pxc_kernel_group::C, {k16, k16, k16, k16, k16, k16});
}

}  // namespace quorvane::colour
