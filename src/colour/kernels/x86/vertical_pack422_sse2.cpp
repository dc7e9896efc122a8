// SSE2 lanes of the kernels that double 4:2:0 chroma rows and pack them with luma into the packed 4:2:2 layouts
// (vertical_pack422_steps.h): 32 pixels a step. The samples are widened to 16 bits and the taps multiplied in
// 16-bit lanes: under the byte-pair bound every sum, its partial sums taken modulo 2^16, is the exact one.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "colour/kernels/x86/vertical_pack422_steps.h"

namespace quorvane::colour {
namespace {

using u8 = std::uint8_t;

struct sse2_pack422 {
    static constexpr std::uint32_t pixels = 32;

    // The bank and limits as vectors, built once per row.
    struct filter {
        __m128i taps[pack422_taps];
        __m128i round, shift, lower, upper;

        explicit filter(const chroma_window422& w) {
            for (int j = 0; j < pack422_taps; ++j) {
                taps[j] = _mm_set1_epi16(w.coefficients[j]);
            }
            round = _mm_set1_epi16(static_cast<short>(1 << (w.shift - 1)));
            shift = _mm_cvtsi32_si128(w.shift);
            lower = _mm_set1_epi8(static_cast<char>(w.lower));
            upper = _mm_set1_epi8(static_cast<char>(w.upper));
        }

        // Samples x .. x + 15 of the filter over four rows, as bytes within the limits: the pack saturates to
        // 0 .. 255, which the limits lie within.
        __m128i bytes(const u8* const (&rows)[pack422_taps], std::size_t x) const {
            const __m128i zero = _mm_setzero_si128();
            __m128i low = round, high = round;
            for (int j = 0; j < pack422_taps; ++j) {
                const __m128i v = load16<false>(rows[j] + x);
                low = _mm_add_epi16(low, _mm_mullo_epi16(_mm_unpacklo_epi8(v, zero), taps[j]));
                high = _mm_add_epi16(high, _mm_mullo_epi16(_mm_unpackhi_epi8(v, zero), taps[j]));
            }
            const __m128i packed = _mm_packus_epi16(_mm_sra_epi16(low, shift), _mm_sra_epi16(high, shift));
            return _mm_min_epu8(_mm_max_epu8(packed, lower), upper);
        }
    };

    // The step's 64 bytes, stored in address order.
    template <bool LumaFirst, store_kind S>
    static void pack(const filter& f, const chroma_rows422& rows, const u8* luma, std::size_t cx, u8* d) {
        const __m128i a = f.bytes(rows.first, cx), b = f.bytes(rows.second, cx);
        // Chroma pairs 0 .. 7 for pixels 0 .. 15, pairs 8 .. 15 for pixels 16 .. 31.
        const __m128i chroma[2] = {_mm_unpacklo_epi8(a, b), _mm_unpackhi_epi8(a, b)};
        for (int k = 0; k < 2; ++k) {
            const __m128i y = load16<false>(luma + 16 * k), c = chroma[k];
            store16<S>(d + 32 * k, LumaFirst ? _mm_unpacklo_epi8(y, c) : _mm_unpacklo_epi8(c, y));
            store16<S>(d + 32 * k + 16, LumaFirst ? _mm_unpackhi_epi8(y, c) : _mm_unpackhi_epi8(c, y));
        }
    }
};

}  // namespace

void register_sse2_vertical_pack422(pxc_kernel_table_t& table) {
    put_pack422<sse2_pack422, 1>(table);
}

}  // namespace quorvane::colour
