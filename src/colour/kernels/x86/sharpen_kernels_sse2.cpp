// SSE2 sharpening routines behind the level-1 kernels of columns 46 and 47. Each step reads every window line from
// one sample before it to one after it, and no access needs alignment, so one routine serves every load/store
// slot. The driver gives the routine lines readable one sample past its run.
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "colour/kernels/sharpen_kernels.h"
#include "colour/kernels/x86/line_kernels_x86.h"

namespace quorvane::colour {
namespace {

using u8 = std::uint8_t;

// Samples x - 1 .. x + 4 of a line as 32-bit lanes: x - 1 .. x + 2 in `low`, x + 3 and x + 4 in `high`.
struct six_samples {
    __m128i low, high;
};

six_samples load_six(const std::uint8_t* line, std::int32_t x) {
    const __m128i zero = _mm_setzero_si128();
    std::uint32_t first;
    std::uint16_t last;
    std::memcpy(&first, line + x - 1, 4);
    std::memcpy(&last, line + x + 3, 2);
    const auto bytes = static_cast<long long>(first | std::uint64_t{last} << 32);
    const __m128i words = _mm_unpacklo_epi8(_mm_cvtsi64_si128(bytes), zero);
    return {_mm_unpacklo_epi16(words, zero), _mm_unpackhi_epi16(words, zero)};
}

six_samples load_six(const std::uint16_t* line, std::int32_t x) {
    const __m128i zero = _mm_setzero_si128();
    std::uint64_t first;
    std::uint32_t last;
    std::memcpy(&first, line + x - 1, 8);
    std::memcpy(&last, line + x + 3, 4);
    return {_mm_unpacklo_epi16(_mm_cvtsi64_si128(static_cast<long long>(first)), zero),
            _mm_unpacklo_epi16(_mm_cvtsi32_si128(static_cast<int>(last)), zero)};
}

// Lanes 1 .. 4 and 2 .. 5 of the six.
__m128i from_second(const six_samples& s) {
    return _mm_or_si128(_mm_srli_si128(s.low, 4), _mm_slli_si128(s.high, 12));
}
__m128i from_third(const six_samples& s) {
    return _mm_or_si128(_mm_srli_si128(s.low, 8), _mm_slli_si128(s.high, 8));
}

// The low 32 bits of each lane's product, as a signed multiply gives them.
__m128i multiply_low(__m128i a, __m128i b) {
    const __m128i even = _mm_mul_epu32(a, b);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

// Four outputs at x .. x + 3, reading x - 1 .. x + 4 of each line: the step that ends a run.
template <typename Sample>
void sharpen_four(u8* out, const Sample* const (&lines)[3], std::int32_t x, const pxc_sharpen_vec_t& p) {
    const __m128i gain = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p.gain));
    const __m128i clip_neg = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p.clip_neg));
    const __m128i zero = _mm_setzero_si128();
    const __m128i bias32 = _mm_set1_epi32(32768), bias16 = _mm_set1_epi16(static_cast<std::int16_t>(0x8000));
    const six_samples a = load_six(lines[0], x), c = load_six(lines[1], x), b = load_six(lines[2], x);
    const six_samples column{_mm_add_epi32(_mm_add_epi32(a.low, c.low), b.low),
                             _mm_add_epi32(_mm_add_epi32(a.high, c.high), b.high)};
    const __m128i neighbourhood = _mm_add_epi32(_mm_add_epi32(column.low, from_second(column)), from_third(column));
    const __m128i middle = from_second(c);
    // Nine times the centre less the whole neighbourhood: eight times it less its eight neighbours.
    const __m128i lap = _mm_sub_epi32(_mm_add_epi32(_mm_slli_epi32(middle, 3), middle), neighbourhood);
    __m128i v = _mm_add_epi32(_mm_srai_epi32(multiply_low(lap, gain), 8), middle);
    v = _mm_and_si128(v, _mm_cmpgt_epi32(v, zero));
    const __m128i biased = _mm_sub_epi32(v, bias32);
    __m128i words = _mm_xor_si128(_mm_packs_epi32(biased, biased), bias16);
    words = _mm_sub_epi16(_mm_adds_epu16(words, clip_neg), clip_neg);
    if constexpr (sizeof(Sample) == 1) {
        const int four = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
        std::memcpy(out + x, &four, 4);
    } else {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2 * x), words);
    }
}

// Sixteen 8-bit outputs at x .. x + 15 from whole-vector loads at x - 1, x and x + 1 of each line (so up to x + 16),
// in 16-bit lanes: the Laplacian of 8-bit samples stays within +-2040, and its product with the gain, shifted down
// by 8, is the high half of its product with 256 times the gain.
void sharpen_sixteen(u8* out, const std::uint8_t* const (&lines)[3], std::int32_t x, __m128i gain256, __m128i maximum) {
    const __m128i zero = _mm_setzero_si128();
    __m128i sum_low = zero, sum_high = zero, centre_low = zero, centre_high = zero;
    for (int m = 0; m < 3; ++m) {
        for (int d = -1; d <= 1; ++d) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lines[m] + x + d));
            const __m128i low = _mm_unpacklo_epi8(v, zero), high = _mm_unpackhi_epi8(v, zero);
            sum_low = _mm_add_epi16(sum_low, low);
            sum_high = _mm_add_epi16(sum_high, high);
            if (m == 1 && d == 0) {
                centre_low = low, centre_high = high;
            }
        }
    }
    const auto result = [&](__m128i centre, __m128i sum) {
        const __m128i lap = _mm_sub_epi16(_mm_add_epi16(_mm_slli_epi16(centre, 3), centre), sum);
        return _mm_add_epi16(_mm_mulhi_epi16(lap, gain256), centre);
    };
    const __m128i packed = _mm_packus_epi16(result(centre_low, sum_low), result(centre_high, sum_high));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_min_epu8(packed, maximum));
}

// Eight 16-bit outputs at x .. x + 7 from whole-vector loads at x - 1, x and x + 1 of each line. Samples of up to
// 12 bits keep the Laplacian within 16 signed bits and, with the gain within +-128, the shifted product plus the
// centre too: such steps run in 16-bit lanes, with the product's two halves from pmullw and pmulhw. A step with a
// larger sample runs in 32-bit lanes.
void sharpen_eight(u8* out, const std::uint16_t* const (&lines)[3], std::int32_t x, const pxc_sharpen_vec_t& p) {
    const __m128i zero = _mm_setzero_si128();
    __m128i v[3][3];
    __m128i seen = zero;
    for (int m = 0; m < 3; ++m) {
        for (int d = 0; d < 3; ++d) {
            v[m][d] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lines[m] + x + d - 1));
        }
        // The loads at x - 1 and x + 1 between them hold every sample of the line's three.
        seen = _mm_or_si128(seen, _mm_or_si128(v[m][0], v[m][2]));
    }
    const __m128i clip_neg = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p.clip_neg));
    const __m128i centre = v[1][1];
    if (_mm_movemask_epi8(
            _mm_cmpeq_epi16(_mm_and_si128(seen, _mm_set1_epi16(static_cast<std::int16_t>(0xF000))), zero)) == 0xFFFF) {
        const __m128i around =
            _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(v[0][0], v[0][1]), _mm_add_epi16(v[0][2], v[1][0])),
                          _mm_add_epi16(_mm_add_epi16(v[1][2], v[2][0]), _mm_add_epi16(v[2][1], v[2][2])));
        const __m128i lap = _mm_sub_epi16(_mm_slli_epi16(centre, 3), around);
        const __m128i gain = _mm_set1_epi16(static_cast<std::int16_t>(p.gain[0]));
        const __m128i low = _mm_mullo_epi16(lap, gain), high = _mm_mulhi_epi16(lap, gain);
        const __m128i step = _mm_packs_epi32(_mm_srai_epi32(_mm_unpacklo_epi16(low, high), 8),
                                             _mm_srai_epi32(_mm_unpackhi_epi16(low, high), 8));
        __m128i words = _mm_max_epi16(_mm_add_epi16(step, centre), zero);
        words = _mm_sub_epi16(_mm_adds_epu16(words, clip_neg), clip_neg);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * x), words);
        return;
    }
    const __m128i gain = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p.gain));
    const __m128i bias32 = _mm_set1_epi32(32768), bias16 = _mm_set1_epi16(static_cast<std::int16_t>(0x8000));
    __m128i sum_low = zero, sum_high = zero;
    for (int m = 0; m < 3; ++m) {
        for (int d = 0; d < 3; ++d) {
            sum_low = _mm_add_epi32(sum_low, _mm_unpacklo_epi16(v[m][d], zero));
            sum_high = _mm_add_epi32(sum_high, _mm_unpackhi_epi16(v[m][d], zero));
        }
    }
    const auto result = [&](__m128i c, __m128i sum) {
        const __m128i lap = _mm_sub_epi32(_mm_add_epi32(_mm_slli_epi32(c, 3), c), sum);
        const __m128i r = _mm_add_epi32(_mm_srai_epi32(multiply_low(lap, gain), 8), c);
        return _mm_sub_epi32(_mm_and_si128(r, _mm_cmpgt_epi32(r, zero)), bias32);
    };
    __m128i words = _mm_xor_si128(_mm_packs_epi32(result(_mm_unpacklo_epi16(centre, zero), sum_low),
                                                  result(_mm_unpackhi_epi16(centre, zero), sum_high)),
                                  bias16);
    words = _mm_sub_epi16(_mm_adds_epu16(words, clip_neg), clip_neg);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * x), words);
}

// The routine behind the level-1 kernels: whole vectors while the run's samples (and the one after it) cover them,
// then steps of four.
template <typename Sample>
void sharpen_routine(u8* const* destination, const u8* const* window, std::int32_t count, const void* block) {
    const auto& p = *static_cast<const pxc_sharpen_vec_t*>(block);
    const Sample* const lines[3] = {reinterpret_cast<const Sample*>(window[0]),
                                    reinterpret_cast<const Sample*>(window[1]),
                                    reinterpret_cast<const Sample*>(window[2])};
    u8* out = destination[0];
    std::int32_t x = 0;
    if constexpr (sizeof(Sample) == 1) {
        const __m128i gain256 = _mm_set1_epi16(static_cast<std::int16_t>(p.gain[0] * 256));
        const __m128i maximum = _mm_set1_epi8(static_cast<char>(p.portable->maximum));
        for (; x + 16 <= count; x += 16) {
            sharpen_sixteen(out, lines, x, gain256, maximum);
        }
    } else {
        for (; x + 8 <= count; x += 8) {
            sharpen_eight(out, lines, x, p);
        }
    }
    for (; x < count; x += 4) {
        sharpen_four<Sample>(out, lines, x, p);
    }
}

template <typename Sample>
void sharpen_kernel(u8* const* destination, const u8* const* window, std::int32_t count, const void* block) {
    const auto& p = *static_cast<const pxc_sharpen_vec_t*>(block);
    pxc_sharpen_line<Sample>(destination, window, count, block, *p.portable, sharpen_routine<Sample>,
                             sizeof(Sample) == 1 ? pxc_sharpen_body_8 : pxc_sharpen_body_16);
}

}  // namespace

void pxc_aux_filter46_pack_sse2(u8* const* destination, const u8* const* window, std::int32_t count,
                                const void* block) {
    sharpen_routine<std::uint8_t>(destination, window, count, block);
}

void pxc_aux_filter47_pack_sse2(u8* const* destination, const u8* const* window, std::int32_t count,
                                const void* block) {
    sharpen_routine<std::uint16_t>(destination, window, count, block);
}

void register_sse2_sharpen_kernels(pxc_kernel_table_t& table) {
    const pxc_aux_lines_fn k8 = sharpen_kernel<std::uint8_t>, k16 = sharpen_kernel<std::uint16_t>;
    pxc_register_simd_kernel(table, pxc_aux_column::sharpen_8, 1, pxc_kernel_group::C, {k8, k8, k8, k8, k8, k8});
    pxc_register_simd_kernel(table, pxc_aux_column::sharpen_16, 1, pxc_kernel_group::C, {k16, k16, k16, k16, k16, k16});
}

}  // namespace quorvane::colour
