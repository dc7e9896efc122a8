// Horizontal polyphase filter of the colour converter for eight-tap banks on any grid but the doubling one, as size
// scaling builds them: each output's window is one 8-sample load, taken in pairs by pmaddwd against that phase's taps,
// and phaddd folds four outputs' partial sums together. Samples are offset by -32768 into signed lanes and each phase's
// starting sum carries the offset's share, as in the other filters. Registered at the SSE4.1 level for the SSSE3
// phaddd; other banks go to the kernel below this level. Where the stage has laid out the grid's window cycle, the
// kernel reads each output's taps, window and starting sum from its row, for any number of phases; without it,
// banks with more phases than the kernel prepares go to the portable one. The same windows on lines of 8-bit samples
// serve the stages that scale a plane's bytes.
#include <smmintrin.h>

#include <cstddef>
#include <cstdint>

#include "colour/kernels/grid_filters.h"
#include "colour/kernels/x86/block_runs.h"
#include "colour/kernels/x86/line_kernels_x86.h"

namespace quorvane::colour {
namespace {

horizontal_row_fn portable_horizontal = nullptr;
horizontal_row_fn below_horizontal = nullptr;

// A window's eight samples offset by -32768 into signed lanes.
__m128i offset_window(const std::uint16_t* s) {
    return _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)),
                         _mm_set1_epi16(static_cast<short>(0x8000)));
}

__m128i window_sums(const std::uint16_t* s, const std::int16_t* taps) {
    return _mm_madd_epi16(offset_window(s), _mm_loadu_si128(reinterpret_cast<const __m128i*>(taps)));
}

__m128i cycle_taps(const std::int16_t* taps) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(taps));
}

// v < lower ? lower : (v < upper ? v : upper), as the portable clamp, in the low 16 bits of each lane.
__m128i clamp_sums(__m128i v, __m128i lower, __m128i upper) {
    const __m128i capped = _mm_blendv_epi8(upper, v, _mm_cmplt_epi32(v, upper));
    return _mm_and_si128(_mm_blendv_epi8(capped, lower, _mm_cmplt_epi32(v, lower)), _mm_set1_epi32(0xFFFF));
}

// Outputs begin .. end - 1 from the stage's window cycle: every step reads eight whole rows.
void cycle_row(std::uint16_t* destination, const std::uint16_t* source, std::uint32_t begin, std::uint32_t end,
               const horizontal_grid& g) {
    const __m128i shift = _mm_cvtsi32_si128(g.shift);
    const __m128i lower = _mm_set1_epi32(g.lower), upper = _mm_set1_epi32(g.upper);
    cycle_walk<std::uint16_t> walk(*g.cycle, source, begin);
    const auto four = [&](int k) {
        __m128i sums[4];
        for (int i = 0; i < 4; ++i) {
            sums[i] = _mm_madd_epi16(offset_window(walk.window(k + i)), cycle_taps(walk.taps(k + i)));
        }
        const __m128i folded = _mm_hadd_epi32(_mm_hadd_epi32(sums[0], sums[1]), _mm_hadd_epi32(sums[2], sums[3]));
        const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(walk.starts() + k));
        return clamp_sums(_mm_sra_epi32(_mm_add_epi32(folded, starts), shift), lower, upper);
    };
    std::uint32_t x = begin;
    for (; x + 8 <= end; x += 8) {
        const __m128i first = four(0);
        const __m128i second = four(4);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + x), _mm_packus_epi32(first, second));
        walk.step();
    }
    portable_horizontal(destination, source, x, end, g);
}

void horizontal_row_sse41(std::uint16_t* destination, const std::uint16_t* source, std::uint32_t begin,
                          std::uint32_t end, const horizontal_grid& g) {
    // Doubling grids go below, where 8-bit samples take the 16-bit form.
    if (g.taps != window_taps || (g.phases == 2 && g.stride == 1)) {
        below_horizontal(destination, source, begin, end, g);
        return;
    }
    if (cycle_walk<std::uint16_t>::takes(g.cycle, begin) && g.cycle->sums_fit) {
        cycle_row(destination, source, begin, end, g);
        return;
    }
    std::int32_t start[max_window_phases];
    bool one_start = true;
    if (!window_starts(g, start, one_start)) {
        portable_horizontal(destination, source, begin, end, g);
        return;
    }
    const __m128i common_start = _mm_set1_epi32(start[0]);
    const __m128i shift = _mm_cvtsi32_si128(g.shift);
    const __m128i lower = _mm_set1_epi32(g.lower), upper = _mm_set1_epi32(g.upper);
    window_walk walk(g, source, begin);
    const auto four = [&] {
        __m128i sums[4];
        std::int32_t starts[4];
        for (int i = 0; i < 4; ++i) {
            sums[i] = window_sums(walk.window(), g.coefficients + walk.phase() * window_taps);
            starts[i] = start[walk.phase()];
            walk.step();
        }
        const __m128i folded = _mm_hadd_epi32(_mm_hadd_epi32(sums[0], sums[1]), _mm_hadd_epi32(sums[2], sums[3]));
        // Banks whose phases share one tap sum, as the builders make them, share one starting sum as well.
        const __m128i total = _mm_add_epi32(
            folded, one_start ? common_start : _mm_setr_epi32(starts[0], starts[1], starts[2], starts[3]));
        return clamp_sums(_mm_sra_epi32(total, shift), lower, upper);
    };
    std::uint32_t x = begin;
    for (; x + 8 <= end; x += 8) {
        const __m128i first = four();
        const __m128i second = four();
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + x), _mm_packus_epi32(first, second));
    }
    portable_horizontal(destination, source, x, end, g);
}

horizontal_bytes_row_fn portable_bytes = nullptr;
horizontal_bytes_row_fn below_bytes = nullptr;

// The same windows on 8-bit lines: bytes widen into the signed lanes as they are, so each phase starts from the
// rounding alone, and limits within a byte let the outputs pack into bytes unchanged.
bool horizontal_bytes_row_sse41(std::uint8_t* destination, const std::uint8_t* source, std::uint32_t begin,
                                std::uint32_t end, const horizontal_grid& g) {
    if (g.taps != window_taps || (g.phases == 2 && g.stride == 1)) {
        return below_bytes(destination, source, begin, end, g);
    }
    // Whether the routine takes a grid depends on the grid alone; a start off the cycle's steps on a grid of more
    // phases than the walk below prepares goes to the portable routine.
    const bool cycle = g.cycle != nullptr && g.cycle->length != 0;
    if ((!cycle && g.phases > max_window_phases) || g.shift < 0 || g.shift > 30 || g.lower < 0 || g.upper > 255 ||
        g.lower > g.upper) {
        return false;
    }
    const __m128i rounding = _mm_set1_epi32(g.shift > 0 ? 1 << (g.shift - 1) : 0);
    const __m128i shift = _mm_cvtsi32_si128(g.shift);
    const __m128i lower = _mm_set1_epi32(g.lower), upper = _mm_set1_epi32(g.upper);
    const auto bytes = [&](__m128i first, __m128i second) {
        const __m128i samples = _mm_packus_epi32(first, second);
        return _mm_packus_epi16(samples, samples);
    };
    const auto finish = [&](__m128i a, __m128i b, __m128i c, __m128i d) {
        const __m128i folded = _mm_hadd_epi32(_mm_hadd_epi32(a, b), _mm_hadd_epi32(c, d));
        const __m128i v = _mm_sra_epi32(_mm_add_epi32(folded, rounding), shift);
        return _mm_min_epi32(_mm_max_epi32(v, lower), upper);
    };
    const auto window_bytes = [](const std::uint8_t* s) {
        return _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s)));
    };
    std::uint32_t x = begin;
    if (!cycle_walk<std::uint8_t>::takes(g.cycle, begin) && g.phases > max_window_phases) {
        return portable_bytes(destination, source, begin, end, g);
    }
    if (cycle_walk<std::uint8_t>::takes(g.cycle, begin)) {
        cycle_walk<std::uint8_t> rows(*g.cycle, source, begin);
        const auto four = [&](int k) {
            __m128i sums[4];
            for (int i = 0; i < 4; ++i) {
                sums[i] = _mm_madd_epi16(window_bytes(rows.window(k + i)), cycle_taps(rows.taps(k + i)));
            }
            return finish(sums[0], sums[1], sums[2], sums[3]);
        };
        for (; x + 8 <= end; x += 8) {
            const __m128i first = four(0);
            const __m128i second = four(4);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(destination + x), bytes(first, second));
            rows.step();
        }
        portable_bytes(destination, source, x, end, g);
        return true;
    }
    window_walk walk(g, source, begin);
    const auto four = [&] {
        __m128i sums[4];
        for (__m128i& sum : sums) {
            const auto* taps = reinterpret_cast<const __m128i*>(g.coefficients + walk.phase() * window_taps);
            sum = _mm_madd_epi16(window_bytes(walk.window()), _mm_loadu_si128(taps));
            walk.step();
        }
        return finish(sums[0], sums[1], sums[2], sums[3]);
    };
    for (; x + 8 <= end; x += 8) {
        const __m128i first = four();
        const __m128i second = four();
        _mm_storel_epi64(reinterpret_cast<__m128i*>(destination + x), bytes(first, second));
    }
    portable_bytes(destination, source, x, end, g);
    return true;
}

}  // namespace

void register_sse41_horizontal_filter(pxc_grid_filter_table& table) {
    portable_horizontal = table.wide.level[0];
    below_horizontal = table.wide.best(0);
    table.wide.level[2] = horizontal_row_sse41;
    portable_bytes = table.bytes.level[0];
    below_bytes = table.bytes.best(0);
    table.bytes.level[2] = horizontal_bytes_row_sse41;
}

}  // namespace quorvane::colour
