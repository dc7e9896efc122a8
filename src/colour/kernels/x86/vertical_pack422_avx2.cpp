// AVX2 lanes of the kernels that double 4:2:0 chroma rows and pack them with luma into the packed 4:2:2 layouts
// (vertical_pack422_steps.h): 64 pixels a step, the chroma filtered by byte-pair multiply-adds.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "colour/kernels/x86/slot_forms_avx2.h"
#include "colour/kernels/x86/vertical_pack422_steps.h"

namespace quorvane::colour {
namespace {

using u8 = std::uint8_t;

struct avx2_pack422 {
    static constexpr std::uint32_t pixels = 64;

    // The bank and limits as vectors, built once per row.
    struct filter {
        __m256i taps01, taps23;  // taps 0 and 1, 2 and 3, as the byte pairs one multiply-add takes
        __m256i scale;           // 2^(15 - shift): the rounding multiply-high shifts the sums, rounding half up
        __m256i lower, upper;

        explicit filter(const chroma_window422& w) {
            const auto pair = [&](int j) {
                return _mm256_set1_epi16(
                    static_cast<short>((w.coefficients[j + 1] & 0xFF) << 8 | (w.coefficients[j] & 0xFF)));
            };
            taps01 = pair(0), taps23 = pair(2);
            scale = _mm256_set1_epi16(static_cast<short>(1 << (15 - w.shift)));
            lower = _mm256_set1_epi8(static_cast<char>(w.lower));
            upper = _mm256_set1_epi8(static_cast<char>(w.upper));
        }

        // The sums of samples x .. x + 31 over four rows, as 16-bit lanes after the shift: outputs 0 .. 7 and
        // 16 .. 23 in `low`, 8 .. 15 and 24 .. 31 in `high`, the order of the in-lane unpacks. Under the byte-pair
        // bound the sum before rounding fits 16 bits, and (s * 2^(15 - shift) + 2^14) >> 15 is the rounded shift.
        void sums(const u8* const (&rows)[pack422_taps], std::size_t x, __m256i& low, __m256i& high) const {
            const __m256i a = load32<false>(rows[0] + x), b = load32<false>(rows[1] + x);
            const __m256i c = load32<false>(rows[2] + x), d = load32<false>(rows[3] + x);
            low = _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_unpacklo_epi8(a, b), taps01),
                                   _mm256_maddubs_epi16(_mm256_unpacklo_epi8(c, d), taps23));
            high = _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_unpackhi_epi8(a, b), taps01),
                                    _mm256_maddubs_epi16(_mm256_unpackhi_epi8(c, d), taps23));
            low = _mm256_mulhrs_epi16(low, scale);
            high = _mm256_mulhrs_epi16(high, scale);
        }

        // Two sets of shifted sums as bytes within the limits, eight of the first and eight of the second in each
        // 64-bit quarter: the pack saturates to 0 .. 255, which the limits lie within.
        __m256i bytes(__m256i first, __m256i second) const {
            return _mm256_min_epu8(_mm256_max_epu8(_mm256_packus_epi16(first, second), lower), upper);
        }
    };

    // The step's 128 bytes as four 32-byte stores in address order: the halves of each packed vector hold pixels
    // 32 apart, so one exchange of halves per store puts them in order (fewer stores measured faster than
    // storing the eight halves as they are).
    template <bool LumaFirst, store_kind S>
    static void pack(const filter& f, const chroma_rows422& rows, const u8* luma, std::size_t cx, u8* d) {
        __m256i first_low, first_high, second_low, second_high;
        f.sums(rows.first, cx, first_low, first_high);
        f.sums(rows.second, cx, second_low, second_high);
        // Bytes 0 .. 7 and 8 .. 15 of each 128-bit half interleaved: eight chroma pairs, the first component leading.
        const __m256i pairs = _mm256_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15, 0, 8, 1, 9, 2, 10,
                                               3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
        // Chroma pairs 0 .. 7 and 16 .. 23, for pixels 0 .. 15 and 32 .. 47; then pairs 8 .. 15 and 24 .. 31.
        const __m256i chroma[2] = {_mm256_shuffle_epi8(f.bytes(first_low, second_low), pairs),
                                   _mm256_shuffle_epi8(f.bytes(first_high, second_high), pairs)};
        __m256i packed[4];  // pixels 0 .. 7 and 32 .. 39 of the step, 8 .. 15 and 40 .. 47, then 16 more each
        for (int k = 0; k < 2; ++k) {
            const __m256i y = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(luma + 32 + 16 * k),
                                                  reinterpret_cast<const __m128i*>(luma + 16 * k));
            const __m256i c = chroma[k];
            packed[2 * k] = LumaFirst ? _mm256_unpacklo_epi8(y, c) : _mm256_unpacklo_epi8(c, y);
            packed[2 * k + 1] = LumaFirst ? _mm256_unpackhi_epi8(y, c) : _mm256_unpackhi_epi8(c, y);
        }
        store32<S>(d, _mm256_permute2x128_si256(packed[0], packed[1], 0x20));
        store32<S>(d + 32, _mm256_permute2x128_si256(packed[2], packed[3], 0x20));
        store32<S>(d + 64, _mm256_permute2x128_si256(packed[0], packed[1], 0x31));
        store32<S>(d + 96, _mm256_permute2x128_si256(packed[2], packed[3], 0x31));
    }
};

}  // namespace

void register_avx2_vertical_pack422(pxc_kernel_table_t& table) {
    put_pack422<avx2_pack422, 3>(table);
}

}  // namespace quorvane::colour
