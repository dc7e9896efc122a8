// SSE2 kernels of 4:2:0 chroma doubled vertically and packed with luma into YUY2, UYVY, YVYU and VYUY in one pass:
// 32 pixels a step, the 16 Cr and 16 Cb samples of the step filtered in registers from their four window rows,
// interleaved with each other and then with the luma, and stored. The samples are widened to 16 bits and the taps
// multiplied in 16-bit lanes: under the byte-pair bound every sum, its partial sums taken modulo 2^16, is the exact
// one, so the bytes are the portable kernel's. Banks of other tap counts, taps outside signed bytes or limits
// outside a byte are left to the portable kernel.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <utility>

#include "colour/kernels/line_kernels.h"
#include "colour/kernels/x86/line_kernels_x86.h"

namespace quorvane::colour {
namespace {

using u8 = std::uint8_t;

constexpr int window_taps = 4;  // the doubling bank of 4:2:0 chroma

__m128i load16(const u8* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

template <pack422_store S>
void store16(u8* p, __m128i v) {
    if constexpr (S == pack422_store::streaming) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(p), v);
    } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    }
}

// The bank and limits as vectors, built once per row.
struct filter_vectors {
    __m128i taps[window_taps];
    __m128i round;
    __m128i shift;
    __m128i lower, upper;

    explicit filter_vectors(const chroma_window422& w) {
        for (int j = 0; j < window_taps; ++j) {
            taps[j] = _mm_set1_epi16(w.coefficients[j]);
        }
        round = _mm_set1_epi16(static_cast<short>(1 << (w.shift - 1)));
        shift = _mm_cvtsi32_si128(w.shift);
        lower = _mm_set1_epi8(static_cast<char>(w.lower));
        upper = _mm_set1_epi8(static_cast<char>(w.upper));
    }

    // Samples x .. x + 15 of the filter over four rows, as bytes within the limits: the pack saturates to
    // 0 .. 255, which the limits lie within.
    __m128i bytes(const u8* const (&rows)[window_taps], std::size_t x) const {
        const __m128i zero = _mm_setzero_si128();
        __m128i low = round, high = round;
        for (int j = 0; j < window_taps; ++j) {
            const __m128i v = load16(rows[j] + x);
            low = _mm_add_epi16(low, _mm_mullo_epi16(_mm_unpacklo_epi8(v, zero), taps[j]));
            high = _mm_add_epi16(high, _mm_mullo_epi16(_mm_unpackhi_epi8(v, zero), taps[j]));
        }
        const __m128i packed = _mm_packus_epi16(_mm_sra_epi16(low, shift), _mm_sra_epi16(high, shift));
        return _mm_min_epu8(_mm_max_epu8(packed, lower), upper);
    }
};

// The layout's order: Cb before Cr (YUY2, UYVY) and luma before chroma (YUY2, YVYU).
constexpr bool cb_first(packed422 l) {
    return l == packed422::yuy2 || l == packed422::uyvy;
}
constexpr bool luma_first(packed422 l) {
    return l == packed422::yuy2 || l == packed422::yvyu;
}

// The body of the layouts whose luma comes first or second, with Cb before Cr; the layouts with Cr first take it
// with the two planes' rows exchanged.
template <bool LumaFirst, pack422_store S>
std::uint32_t pack_pairs(u8* destination, const u8* luma, const chroma_window422& w, std::uint32_t pixels) {
    if (w.taps != window_taps || w.lower < 0 || w.upper > 255 || w.lower > w.upper ||
        !byte_pair_taps(w.coefficients, w.taps, w.shift)) {
        return 0;
    }
    const filter_vectors f(w);
    const u8* const first_rows[window_taps] = {w.cb[0], w.cb[1], w.cb[2], w.cb[3]};
    const u8* const second_rows[window_taps] = {w.cr[0], w.cr[1], w.cr[2], w.cr[3]};
    std::uint32_t x = 0;
    for (; x + 32 <= pixels; x += 32) {
        const __m128i a = f.bytes(first_rows, x / 2), b = f.bytes(second_rows, x / 2);
        // Chroma pairs 0 .. 7 for pixels 0 .. 15, pairs 8 .. 15 for pixels 16 .. 31.
        const __m128i chroma[2] = {_mm_unpacklo_epi8(a, b), _mm_unpackhi_epi8(a, b)};
        u8* d = destination + 2 * std::size_t{x};
        for (int k = 0; k < 2; ++k) {
            const __m128i y = load16(luma + x + 16 * k), c = chroma[k];
            store16<S>(d + 32 * k, LumaFirst ? _mm_unpacklo_epi8(y, c) : _mm_unpacklo_epi8(c, y));
            store16<S>(d + 32 * k + 16, LumaFirst ? _mm_unpackhi_epi8(y, c) : _mm_unpackhi_epi8(c, y));
        }
    }
    return x;
}

template <packed422 Layout, pack422_store S>
std::uint32_t vertical_pack422_sse2(u8* destination, const u8* luma, const chroma_window422& w, std::uint32_t pixels) {
    if constexpr (cb_first(Layout)) {
        return pack_pairs<luma_first(Layout), S>(destination, luma, w, pixels);
    } else {
        chroma_window422 exchanged = w;
        std::swap(exchanged.cb, exchanged.cr);
        return pack_pairs<luma_first(Layout), S>(destination, luma, exchanged, pixels);
    }
}

template <packed422 Layout>
void put(colour_kernel_table& table) {
    auto& forms = table.vertical_pack422[static_cast<int>(Layout)];
    forms[static_cast<int>(pack422_store::streaming)].level[1] =
        vertical_pack422_sse2<Layout, pack422_store::streaming>;
    forms[static_cast<int>(pack422_store::unaligned)].level[1] =
        vertical_pack422_sse2<Layout, pack422_store::unaligned>;
}

}  // namespace

void register_sse2_vertical_pack422(colour_kernel_table& table) {
    put<packed422::yuy2>(table);
    put<packed422::uyvy>(table);
    put<packed422::yvyu>(table);
    put<packed422::vyuy>(table);
}

}  // namespace quorvane::colour
