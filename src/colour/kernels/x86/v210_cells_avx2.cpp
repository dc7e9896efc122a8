// AVX2 kernel of the cell table's v210 to W210 cell: two v210 groups a step. Each 16-bit sample comes from a
// permute of the group's words, a per-lane shift and a mask; the row stores are exact except a chroma store that a
// later step overwrites. Every access is unaligned, so one routine serves the six slots. This file is built for
// AVX2 alone and shares no inline function with other code.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "colour/kernels/kernel_table.h"
#include "colour/kernels/x86/line_kernels_x86.h"

namespace quorvane::colour {
namespace {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using i32 = std::int32_t;

// Group words, lowest field first: U0 Y0 V0 | Y1 U1 Y2 | V1 Y3 U2 | Y4 V2 Y5.
struct field_places {
    i32 word[8];
    i32 shift[8];
};
constexpr field_places luma_first = {{0, 1, 1, 2, 3, 3, 4, 5}, {10, 0, 20, 10, 0, 20, 10, 0}};  // Y0..5, Y0 Y1
constexpr field_places luma_last = {{5, 6, 7, 7, 5, 6, 7, 7}, {20, 10, 0, 20, 20, 10, 0, 20}};  // Y2..5 again
constexpr field_places cb_places = {{0, 1, 2, 4, 5, 6, 0, 0}, {0, 10, 20, 0, 10, 20, 0, 0}};
constexpr field_places cr_places = {{0, 2, 3, 4, 6, 7, 0, 0}, {20, 0, 10, 20, 0, 10, 0, 0}};

struct field_picker {
    __m256i word, shift;
    explicit field_picker(const field_places& p)
        : word(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p.word))),
          shift(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p.shift))) {}
    __m256i operator()(__m256i words) const {
        return _mm256_and_si256(_mm256_srlv_epi32(_mm256_permutevar8x32_epi32(words, word), shift),
                                _mm256_set1_epi32(0x3FF));
    }
};

// 32-bit lanes a and b to 16 bits, in the order a0 .. a7, b0 .. b7.
__m256i narrow_in_order(__m256i a, __m256i b) {
    return _mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), _MM_SHUFFLE(3, 1, 2, 0));
}

void store_six(u16* row, __m128i v, bool last) {
    if (!last) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row), v);
        return;
    }
    _mm_storel_epi64(reinterpret_cast<__m128i*>(row), v);
    const std::int32_t tail = _mm_cvtsi128_si32(_mm_srli_si128(v, 8));
    std::memcpy(row + 4, &tail, 4);
}

// The cell's level-1 kernel (planes Y, V, U), which takes a last odd group; the cell's granularity of four groups
// never leaves one.
pxc_pair_3_1_fn below = nullptr;

// Whole pairs of groups.
void unpack_v210_row_avx2(u16* luma, u16* cb_row, u16* cr_row, const u8* source, std::uint32_t groups) {
    const field_picker first(luma_first), last(luma_last), cb(cb_places), cr(cr_places);
    const std::uint32_t pairs = groups / 2;
    for (std::uint32_t p = 0; p < pairs; ++p) {
        const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 32 * std::size_t{p}));
        const __m256i y = narrow_in_order(first(words), last(words));  // 12 luma samples, then 4 repeated
        const __m256i c = narrow_in_order(cb(words), cr(words));       // 6 Cb, 2 spare, 6 Cr, 2 spare
        u16* at = luma + 12 * std::size_t{p};
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm256_castsi256_si128(y));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(at + 8), _mm256_extracti128_si256(y, 1));
        const bool end = p + 1 == pairs;
        store_six(cb_row + 6 * std::size_t{p}, _mm256_castsi256_si128(c), end);
        store_six(cr_row + 6 * std::size_t{p}, _mm256_extracti128_si256(c, 1), end);
    }
    if (2 * pairs < groups) {
        const std::uint32_t g = 2 * pairs;
        below(reinterpret_cast<u8*>(luma + 6 * g), reinterpret_cast<u8*>(cr_row + 3 * g),
              reinterpret_cast<u8*>(cb_row + 3 * g), source + 16 * std::size_t{g}, static_cast<i32>(6 * (groups - g)),
              nullptr);
    }
}

void v210_unpack_cell_avx2(u8* d0, u8* d1, u8* d2, const u8* s0, i32 n, const void*) {
    unpack_v210_row_avx2(reinterpret_cast<u16*>(d0), reinterpret_cast<u16*>(d2), reinterpret_cast<u16*>(d1), s0,
                         static_cast<std::uint32_t>(n / 6));
}

}  // namespace

void register_avx2_cells(pxc_kernel_table_t& table) {
    const auto& cell = table.cell<pxc_pair_3_1_fn>(pxc_format_id::v210, pxc_format_id::W210);
    below = cell.kernel(1, pxc_kernel_group::C) != nullptr ? cell.kernel(1, pxc_kernel_group::C)
                                                           : cell.kernel(0, pxc_kernel_group::C);
    const auto f = v210_unpack_cell_avx2;
    pxc_register_simd_kernel(table, pxc_format_id::v210, pxc_format_id::W210, 3, pxc_kernel_group::C,
                             {f, f, f, f, f, f});
}

}  // namespace quorvane::colour
