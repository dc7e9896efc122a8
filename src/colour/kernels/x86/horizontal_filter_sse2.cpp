// SSE2 horizontal filter of the colour converter. Chroma resampling grids: one phase at stride 1 (equal factors),
// two or four phases at stride 1 (doubling, quadrupling) and one phase at stride 2 or 4 (halving, quartering), with
// an even number of taps. Size scaling: eight taps on any other grid, one window per output. The taps go in pairs
// through pmaddwd on samples offset by -32768, as in the vertical kernel, so the 32-bit sums equal the portable
// kernel's 64-bit ones whenever pair_taps accepts the bank. Other grids, odd tap counts, block starts off the phase
// cycle and line remainders go to the portable kernel; no load reaches beyond the samples that the portable kernel
// reads. Eight-tap banks whose stage has laid out their window cycle also filter 8-bit lines as they are.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "colour/kernels/grid_filters.h"
#include "colour/kernels/x86/block_runs.h"
#include "colour/kernels/x86/line_kernels_x86.h"
#include "colour/kernels/x86/narrow_sample_kernels.h"
#include "colour/kernels/x86/sse2_lanes.h"

namespace quorvane::colour {
namespace {

constexpr int lanes = 8;
constexpr int max_phases = 4;

horizontal_row_fn portable_horizontal = nullptr;

struct phase_constants {
    __m128i start;
    __m128i words[max_vector_taps / 2];
    int pairs;
};

struct grid_constants {
    phase_constants phase[max_phases];
    __m128i shift, lower, upper;
};

bool prepare(const horizontal_grid& g, grid_constants& c) {
    for (int p = 0; p < g.phases; ++p) {
        tap_pairs pairs;
        if (!pair_taps(g.coefficients + p * g.taps, g.taps, g.shift, pairs)) {
            return false;
        }
        c.phase[p].start = _mm_set1_epi32(pairs.start);
        c.phase[p].pairs = pairs.pairs;
        for (int k = 0; k < pairs.pairs; ++k) {
            c.phase[p].words[k] = _mm_set1_epi32(static_cast<int>(pairs.words[k]));
        }
    }
    c.shift = _mm_cvtsi32_si128(g.shift);
    c.lower = _mm_set1_epi32(g.lower);
    c.upper = _mm_set1_epi32(g.upper);
    return true;
}

__m128i offset_samples(const std::uint16_t* p) {
    return _mm_xor_si128(load(p), _mm_set1_epi16(static_cast<short>(0x8000)));
}

__m128i finish(const grid_constants& c, __m128i sum) {
    return clamp_signed(_mm_sra_epi32(sum, c.shift), c.lower, c.upper);
}

// Eight outputs whose windows start at s, s + 1, ..., s + 7.
__m128i sliding_outputs(const grid_constants& c, const phase_constants& phase, const std::uint16_t* s) {
    __m128i low = phase.start, high = phase.start;
    for (int k = 0; k < phase.pairs; ++k) {
        const __m128i a = offset_samples(s + 2 * k), b = offset_samples(s + 2 * k + 1);
        low = _mm_add_epi32(low, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), phase.words[k]));
        high = _mm_add_epi32(high, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), phase.words[k]));
    }
    return pack_low_halves(finish(c, low), finish(c, high));
}

// Eight outputs whose windows start at s, s + 2, ..., s + 14: each pair of taps meets an adjacent sample pair, so
// a plain load lines the pairs up with pmaddwd's 32-bit lanes.
__m128i halving_outputs(const grid_constants& c, const phase_constants& phase, const std::uint16_t* s) {
    __m128i low = phase.start, high = phase.start;
    for (int k = 0; k < phase.pairs; ++k) {
        low = _mm_add_epi32(low, _mm_madd_epi16(offset_samples(s + 2 * k), phase.words[k]));
        high = _mm_add_epi32(high, _mm_madd_epi16(offset_samples(s + 2 * k + lanes), phase.words[k]));
    }
    return pack_low_halves(finish(c, low), finish(c, high));
}

// Eight outputs whose windows start at s, s + 4, ..., s + 28. Each load covers two windows' pairs, in its 32-bit
// lanes 0 and 2; the last load starts two samples early (lanes 1 and 3) so that it ends where output 7's taps do.
__m128i quartering_outputs(const grid_constants& c, const phase_constants& phase, const std::uint16_t* s) {
    constexpr int last_load = 3 * lanes - 2;
    __m128i acc[4] = {phase.start, phase.start, phase.start, phase.start};
    for (int k = 0; k < phase.pairs; ++k) {
        for (int j = 0; j < 3; ++j) {
            acc[j] = _mm_add_epi32(acc[j], _mm_madd_epi16(offset_samples(s + 2 * k + j * lanes), phase.words[k]));
        }
        acc[3] = _mm_add_epi32(acc[3], _mm_madd_epi16(offset_samples(s + 2 * k + last_load), phase.words[k]));
    }
    const __m128i low =
        _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(acc[0]), _mm_castsi128_ps(acc[1]), _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i high =
        _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(acc[2]), _mm_castsi128_ps(acc[3]), _MM_SHUFFLE(3, 1, 2, 0)));
    return pack_low_halves(finish(c, low), finish(c, high));
}

// The four 32-bit lanes of each of a, b, c and d summed: one lane per vector, in that order.
__m128i fold_four(__m128i a, __m128i b, __m128i c, __m128i d) {
    const __m128i ab = _mm_add_epi32(_mm_unpacklo_epi32(a, b), _mm_unpackhi_epi32(a, b));
    const __m128i cd = _mm_add_epi32(_mm_unpacklo_epi32(c, d), _mm_unpackhi_epi32(c, d));
    return _mm_add_epi32(_mm_unpacklo_epi64(ab, cd), _mm_unpackhi_epi64(ab, cd));
}

// The same outputs from the stage's window cycle, which lays out each output's taps, window and starting sum in
// its row: every step reads eight whole rows.
void cycle_row(std::uint16_t* destination, const std::uint16_t* source, std::uint32_t begin, std::uint32_t end,
               const horizontal_grid& g) {
    const __m128i shift = _mm_cvtsi32_si128(g.shift);
    const __m128i lower = _mm_set1_epi32(g.lower), upper = _mm_set1_epi32(g.upper);
    cycle_walk<std::uint16_t> walk(*g.cycle, source, begin);
    const auto four = [&](int k) {
        __m128i sums[4];
        for (int i = 0; i < 4; ++i) {
            sums[i] = _mm_madd_epi16(offset_samples(walk.window(k + i)),
                                     _mm_load_si128(reinterpret_cast<const __m128i*>(walk.taps(k + i))));
        }
        const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(walk.starts() + k));
        const __m128i total = _mm_add_epi32(fold_four(sums[0], sums[1], sums[2], sums[3]), starts);
        return clamp_signed(_mm_sra_epi32(total, shift), lower, upper);
    };
    std::uint32_t x = begin;
    for (; x + lanes <= end; x += lanes) {
        const __m128i first = four(0);
        const __m128i second = four(4);
        store(destination + x, pack_low_halves(first, second));
        walk.step();
    }
    portable_horizontal(destination, source, x, end, g);
}

// Eight-tap banks on any grid, as size scaling builds them: each output's window is one 8-sample load taken in
// pairs against its phase's taps. The grid is walked phase by phase, which keeps divisions out of the loop, or
// row by row where the stage has laid out its window cycle. False when a phase's sums might not fit 32 bits;
// nothing is written then.
bool windowed_row(std::uint16_t* destination, const std::uint16_t* source, std::uint32_t begin, std::uint32_t end,
                  const horizontal_grid& g) {
    if (cycle_walk<std::uint16_t>::takes(g.cycle, begin)) {
        if (!g.cycle->sums_fit) {
            return false;
        }
        cycle_row(destination, source, begin, end, g);
        return true;
    }
    std::int32_t start[max_window_phases];
    bool one_start = true;
    if (!window_starts(g, start, one_start)) {
        return false;
    }
    const __m128i shift = _mm_cvtsi32_si128(g.shift);
    const __m128i lower = _mm_set1_epi32(g.lower), upper = _mm_set1_epi32(g.upper);
    window_walk walk(g, source, begin);
    const auto four = [&] {
        __m128i sums[4];
        std::int32_t starts[4];
        for (int i = 0; i < 4; ++i) {
            const std::int16_t* taps = g.coefficients + walk.phase() * window_taps;
            sums[i] =
                _mm_madd_epi16(offset_samples(walk.window()), _mm_loadu_si128(reinterpret_cast<const __m128i*>(taps)));
            starts[i] = start[walk.phase()];
            walk.step();
        }
        // Banks whose phases share one tap sum share one starting sum as well.
        const __m128i total = _mm_add_epi32(
            fold_four(sums[0], sums[1], sums[2], sums[3]),
            one_start ? _mm_set1_epi32(start[0]) : _mm_setr_epi32(starts[0], starts[1], starts[2], starts[3]));
        return clamp_signed(_mm_sra_epi32(total, shift), lower, upper);
    };
    std::uint32_t x = begin;
    for (; x + lanes <= end; x += lanes) {
        const __m128i first = four();
        const __m128i second = four();
        store(destination + x, pack_low_halves(first, second));
    }
    portable_horizontal(destination, source, x, end, g);
    return true;
}

enum class grid_shape { sliding, interleaved, halving, quartering, windowed, other };

grid_shape shape_of(const horizontal_grid& g) {
    const bool paired = g.taps % 2 == 0;
    if (paired && g.stride == 1 && g.phases == 1) {
        return grid_shape::sliding;
    }
    if (paired && g.stride == 1 && (g.phases == 2 || g.phases == 4)) {
        return grid_shape::interleaved;
    }
    if (paired && g.phases == 1 && g.stride == 2) {
        return grid_shape::halving;
    }
    if (paired && g.phases == 1 && g.stride == 4) {
        return grid_shape::quartering;
    }
    if (g.taps == window_taps && (g.phases <= max_window_phases || g.cycle != nullptr)) {
        return grid_shape::windowed;
    }
    return grid_shape::other;
}

// Blocks of 8 source positions on a grid of two or four phases at stride 1, starting on phase 0: each phase's
// eight outputs are a sliding run, interleaved lane by lane into 16 or 32 outputs.
void interleaved_block(const grid_constants& c, const horizontal_grid& g, std::uint16_t* destination,
                       const std::uint16_t* source, std::uint32_t x) {
    const std::uint16_t* s = source + x / static_cast<std::uint32_t>(g.phases);
    __m128i out[max_phases];
    for (int p = 0; p < g.phases; ++p) {
        out[p] = sliding_outputs(c, c.phase[p], s + g.offsets[p]);
    }
    if (g.phases == 2) {
        store(destination + x, _mm_unpacklo_epi16(out[0], out[1]));
        store(destination + x + lanes, _mm_unpackhi_epi16(out[0], out[1]));
        return;
    }
    const __m128i low01 = _mm_unpacklo_epi16(out[0], out[1]), high01 = _mm_unpackhi_epi16(out[0], out[1]);
    const __m128i low23 = _mm_unpacklo_epi16(out[2], out[3]), high23 = _mm_unpackhi_epi16(out[2], out[3]);
    store(destination + x, _mm_unpacklo_epi32(low01, low23));
    store(destination + x + lanes, _mm_unpackhi_epi32(low01, low23));
    store(destination + x + 2 * lanes, _mm_unpacklo_epi32(high01, high23));
    store(destination + x + 3 * lanes, _mm_unpackhi_epi32(high01, high23));
}

void horizontal_row_sse2(std::uint16_t* destination, const std::uint16_t* source, std::uint32_t begin,
                         std::uint32_t end, const horizontal_grid& g) {
    if (covered_outputs covered{}; narrow_doubling_row<sse2_lanes>(destination, source, begin, end, g, covered)) {
        portable_horizontal(destination, source, begin, covered.first, g);
        portable_horizontal(destination, source, covered.last, end, g);
        return;
    }
    const grid_shape shape = shape_of(g);
    if (shape == grid_shape::windowed && windowed_row(destination, source, begin, end, g)) {
        return;
    }
    grid_constants c;
    if (shape == grid_shape::other || shape == grid_shape::windowed || !prepare(g, c)) {
        portable_horizontal(destination, source, begin, end, g);
        return;
    }
    const bool interleaved = shape == grid_shape::interleaved;
    const auto cycle = static_cast<std::uint32_t>(interleaved ? g.phases : 1);
    const std::uint32_t step = cycle * lanes;
    const auto block = [&](std::uint32_t x) {
        if (interleaved) {
            interleaved_block(c, g, destination, source, x);
            return;
        }
        const std::uint16_t* s = source + g.origin(x);
        const phase_constants& phase = c.phase[0];
        store(destination + x, shape == grid_shape::sliding   ? sliding_outputs(c, phase, s)
                               : shape == grid_shape::halving ? halving_outputs(c, phase, s)
                                                              : quartering_outputs(c, phase, s));
    };
    const covered_outputs covered = run_blocks(begin, end, step, cycle, block);
    portable_horizontal(destination, source, begin, covered.first, g);
    portable_horizontal(destination, source, covered.last, end, g);
}

horizontal_bytes_row_fn portable_bytes = nullptr;
horizontal_bytes_row_fn other_bytes = nullptr;

// Eight-tap banks on 8-bit lines with the stage's window cycle: each output's eight bytes widen into 16-bit lanes
// as they are (no offset, so every row starts from the rounding alone) and limits within a byte let the sums pack
// to bytes unchanged. Other grids go to the level's other byte filters. Whether it takes a grid depends on the grid
// alone; a start off the cycle's steps goes to the portable routine.
bool horizontal_bytes_row_sse2(std::uint8_t* destination, const std::uint8_t* source, std::uint32_t begin,
                               std::uint32_t end, const horizontal_grid& g) {
    if (g.taps != window_taps || g.cycle == nullptr || g.cycle->length == 0) {
        return other_bytes != nullptr && other_bytes(destination, source, begin, end, g);
    }
    if (g.shift < 0 || g.shift > 30 || g.lower < 0 || g.upper > 255 || g.lower > g.upper) {
        return false;
    }
    if (!cycle_walk<std::uint8_t>::takes(g.cycle, begin)) {
        return portable_bytes(destination, source, begin, end, g);
    }
    const __m128i rounding = _mm_set1_epi32(g.shift > 0 ? 1 << (g.shift - 1) : 0);
    const __m128i shift = _mm_cvtsi32_si128(g.shift);
    const __m128i lower = _mm_set1_epi32(g.lower), upper = _mm_set1_epi32(g.upper);
    cycle_walk<std::uint8_t> walk(*g.cycle, source, begin);
    const auto four = [&](int k) {
        __m128i sums[4];
        for (int i = 0; i < 4; ++i) {
            const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(walk.window(k + i)));
            sums[i] = _mm_madd_epi16(_mm_unpacklo_epi8(bytes, _mm_setzero_si128()),
                                     _mm_load_si128(reinterpret_cast<const __m128i*>(walk.taps(k + i))));
        }
        const __m128i total = _mm_add_epi32(fold_four(sums[0], sums[1], sums[2], sums[3]), rounding);
        return clamp_signed(_mm_sra_epi32(total, shift), lower, upper);
    };
    std::uint32_t x = begin;
    for (; x + lanes <= end; x += lanes) {
        const __m128i first = four(0);
        const __m128i second = four(4);
        const __m128i samples = _mm_packs_epi32(first, second);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(destination + x), _mm_packus_epi16(samples, samples));
        walk.step();
    }
    return portable_bytes(destination, source, x, end, g);
}

}  // namespace

void register_sse2_horizontal_filter(pxc_grid_filter_table& table) {
    portable_horizontal = table.wide.level[0];
    table.wide.level[1] = horizontal_row_sse2;
    portable_bytes = table.bytes.level[0];
    other_bytes = table.bytes.level[1];
    table.bytes.level[1] = horizontal_bytes_row_sse2;
}

}  // namespace quorvane::colour
