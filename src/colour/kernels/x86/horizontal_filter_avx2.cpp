// AVX2 horizontal polyphase filter of the colour converter for eight-tap banks whose stage has laid out their window
// cycle, as size scaling builds them: two outputs' windows share a register, one per 128-bit half, so a step of
// eight outputs takes four multiply-adds and three rounds of phaddd, and one permutation puts the eight sums in
// output order. 16-bit samples are offset by -32768 into signed lanes and each row's starting sum carries the
// offset's share; 8-bit samples widen as they are and start from the rounding alone. Other grids, and starts off
// the cycle's steps, go to the level's other filters, which hand eight-tap banks to the SSE4.1 ones.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "colour/kernels/grid_filters.h"
#include "colour/kernels/x86/block_runs.h"
#include "colour/kernels/x86/line_kernels_x86.h"

namespace quorvane::colour {
namespace {

horizontal_row_fn portable_wide = nullptr;
horizontal_row_fn other_wide = nullptr;
horizontal_bytes_row_fn portable_bytes = nullptr;
horizontal_bytes_row_fn other_bytes = nullptr;

// The grids this file takes; grids of one phase (halving and the like) and the doubling grid keep the level's own
// filters.
bool cycled(const horizontal_grid& g) {
    return g.taps == window_taps && g.phases > 1 && !(g.phases == 2 && g.stride == 1) && g.cycle != nullptr &&
           g.cycle->length != 0;
}

// The sums of outputs k .. k + 7 of a step in output order, from four registers that each hold two outputs' pairs.
__m256i ordered_sums(const __m256i (&pairs)[4]) {
    // Lanes 0-3 hold outputs 0, 2, 4, 6 and lanes 4-7 outputs 1, 3, 5, 7.
    const __m256i folded =
        _mm256_hadd_epi32(_mm256_hadd_epi32(pairs[0], pairs[1]), _mm256_hadd_epi32(pairs[2], pairs[3]));
    return _mm256_permutevar8x32_epi32(folded, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

template <typename Sample>
const __m256i* row_taps(const cycle_walk<Sample>& walk, int k) {
    return reinterpret_cast<const __m256i*>(walk.taps(k));
}

void cycle_row(std::uint16_t* destination, const std::uint16_t* source, std::uint32_t begin, std::uint32_t end,
               const horizontal_grid& g) {
    const __m256i offset = _mm256_set1_epi16(static_cast<short>(0x8000));
    const __m128i shift = _mm_cvtsi32_si128(g.shift);
    const __m256i lower = _mm256_set1_epi32(g.lower), upper = _mm256_set1_epi32(g.upper);
    cycle_walk<std::uint16_t> walk(*g.cycle, source, begin);
    std::uint32_t x = begin;
    for (; x + 8 <= end; x += 8) {
        __m256i pairs[4];
        for (int i = 0; i < 4; ++i) {
            const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(walk.window(2 * i)));
            const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(walk.window(2 * i + 1)));
            const __m256i samples = _mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1);
            pairs[i] = _mm256_madd_epi16(_mm256_xor_si256(samples, offset), _mm256_loadu_si256(row_taps(walk, 2 * i)));
        }
        const __m256i starts = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(walk.starts()));
        const __m256i v = _mm256_sra_epi32(_mm256_add_epi32(ordered_sums(pairs), starts), shift);
        // v < lower ? lower : (v < upper ? v : upper), as the portable clamp, then the sample's 16 bits.
        const __m256i capped = _mm256_blendv_epi8(upper, v, _mm256_cmpgt_epi32(upper, v));
        const __m256i clamped = _mm256_and_si256(_mm256_blendv_epi8(capped, lower, _mm256_cmpgt_epi32(lower, v)),
                                                 _mm256_set1_epi32(0xFFFF));
        const __m128i samples = _mm_packus_epi32(_mm256_castsi256_si128(clamped), _mm256_extracti128_si256(clamped, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + x), samples);
        walk.step();
    }
    portable_wide(destination, source, x, end, g);
}

void horizontal_row(std::uint16_t* destination, const std::uint16_t* source, std::uint32_t begin, std::uint32_t end,
                    const horizontal_grid& g) {
    if (cycled(g) && g.cycle->sums_fit && cycle_walk<std::uint16_t>::takes(g.cycle, begin)) {
        cycle_row(destination, source, begin, end, g);
        return;
    }
    other_wide(destination, source, begin, end, g);
}

// The same windows on 8-bit lines, for limits within a byte; the level's other filters take the same grids on
// the same limits, so whether a grid is taken does not depend on where a call starts.
bool horizontal_bytes_row(std::uint8_t* destination, const std::uint8_t* source, std::uint32_t begin, std::uint32_t end,
                          const horizontal_grid& g) {
    if (!cycled(g) || !cycle_walk<std::uint8_t>::takes(g.cycle, begin)) {
        return other_bytes(destination, source, begin, end, g);
    }
    if (g.shift < 0 || g.shift > 30 || g.lower < 0 || g.upper > 255 || g.lower > g.upper) {
        return false;
    }
    const __m256i rounding = _mm256_set1_epi32(g.shift > 0 ? 1 << (g.shift - 1) : 0);
    const __m128i shift = _mm_cvtsi32_si128(g.shift);
    const __m256i lower = _mm256_set1_epi32(g.lower), upper = _mm256_set1_epi32(g.upper);
    cycle_walk<std::uint8_t> walk(*g.cycle, source, begin);
    std::uint32_t x = begin;
    for (; x + 8 <= end; x += 8) {
        __m256i pairs[4];
        for (int i = 0; i < 4; ++i) {
            const __m128i first = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(walk.window(2 * i)));
            const __m128i second = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(walk.window(2 * i + 1)));
            const __m256i samples = _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(first, second));
            pairs[i] = _mm256_madd_epi16(samples, _mm256_loadu_si256(row_taps(walk, 2 * i)));
        }
        const __m256i v = _mm256_sra_epi32(_mm256_add_epi32(ordered_sums(pairs), rounding), shift);
        const __m256i clamped = _mm256_min_epi32(_mm256_max_epi32(v, lower), upper);
        const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(clamped), _mm256_extracti128_si256(clamped, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(destination + x), _mm_packus_epi16(words, words));
        walk.step();
    }
    return portable_bytes(destination, source, x, end, g);
}

}  // namespace

void register_avx2_horizontal_filter(pxc_grid_filter_table& table) {
    portable_wide = table.wide.level[0];
    other_wide = table.wide.level[3];
    table.wide.level[3] = horizontal_row;
    portable_bytes = table.bytes.level[0];
    other_bytes = table.bytes.level[3];
    table.bytes.level[3] = horizontal_bytes_row;
}

}  // namespace quorvane::colour
