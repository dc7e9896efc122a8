// SSE2 sharpening routines behind the level-1 kernels of columns 46 and 47: four outputs a step, each reading the
// six samples of every window line from one before the step to one after it, with 4- and 8-byte accesses only, so
// one routine serves every load/store slot.
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "colour/kernels/sharpen_kernels.h"
#include "colour/x86/line_kernels_x86.h"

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

template <typename Sample>
void sharpen_routine(u8* const* destination, const u8* const* window, std::int32_t count, const void* block) {
    const auto& p = *static_cast<const pxc_sharpen_vec_t*>(block);
    const __m128i gain = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p.gain));
    const __m128i clip_neg = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p.clip_neg));
    const __m128i zero = _mm_setzero_si128();
    const __m128i bias32 = _mm_set1_epi32(32768), bias16 = _mm_set1_epi16(static_cast<std::int16_t>(0x8000));
    const auto* above = reinterpret_cast<const Sample*>(window[0]);
    const auto* centre = reinterpret_cast<const Sample*>(window[1]);
    const auto* below = reinterpret_cast<const Sample*>(window[2]);
    u8* out = destination[0];
    for (std::int32_t x = 0; x < count; x += 4) {
        const six_samples a = load_six(above, x), c = load_six(centre, x), b = load_six(below, x);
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
}

template <typename Sample>
void sharpen_kernel(u8* const* destination, const u8* const* window, std::int32_t count, const void* block) {
    const auto& p = *static_cast<const pxc_sharpen_vec_t*>(block);
    pxc_sharpen_line<Sample>(destination, window, count, block, *p.portable, sharpen_routine<Sample>,
                             sizeof(Sample) == 1 ? pxc_sharpen_body_8 : pxc_sharpen_body_16);
}

}  // namespace

void register_sse2_sharpen_kernels(pxc_kernel_table_t& table) {
    const pxc_aux_lines_fn k8 = sharpen_kernel<std::uint8_t>, k16 = sharpen_kernel<std::uint16_t>;
    pxc_register_simd_kernel(table, pxc_aux_column::sharpen_8, 1, pxc_kernel_group::C, {k8, k8, k8, k8, k8, k8});
    pxc_register_simd_kernel(table, pxc_aux_column::sharpen_16, 1, pxc_kernel_group::C, {k16, k16, k16, k16, k16, k16});
}

}  // namespace quorvane::colour
