// SSE2 horizontal filter of the colour converter for the grids of chroma resampling: one phase at stride 1 (equal
// factors), two phases at stride 1 (doubling) and one phase at stride 2 (halving), with an even number of taps.
// The taps go in pairs through pmaddwd on samples offset by -32768, as in the vertical kernel, so the 32-bit sums
// equal the portable kernel's 64-bit ones whenever pair_taps accepts the bank. Other grids, odd tap counts, block
// starts off the phase cycle and line remainders go to the portable kernel; no load reaches beyond the samples
// that the portable kernel reads.
#include <emmintrin.h>

#include "colour/x86/block_runs.h"
#include "colour/x86/line_kernels_x86.h"
#include "colour/x86/narrow_sample_kernels.h"
#include "colour/x86/sse2_lanes.h"

namespace quorvane::colour {
namespace {

constexpr int lanes = 8;
constexpr int max_phases = 2;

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

enum class grid_shape { sliding, doubling, halving, other };

grid_shape shape_of(const horizontal_grid& g) {
    if (g.taps % 2 != 0) {
        return grid_shape::other;
    }
    if (g.phases == 1 && g.stride == 1) {
        return grid_shape::sliding;
    }
    if (g.phases == 2 && g.stride == 1) {
        return grid_shape::doubling;
    }
    if (g.phases == 1 && g.stride == 2) {
        return grid_shape::halving;
    }
    return grid_shape::other;
}

void horizontal_row_sse2(std::uint16_t* destination, const std::uint16_t* source, std::uint32_t begin,
                         std::uint32_t end, const horizontal_grid& g) {
    if (covered_outputs covered{}; narrow_doubling_row<sse2_lanes>(destination, source, begin, end, g, covered)) {
        portable_horizontal(destination, source, begin, covered.first, g);
        portable_horizontal(destination, source, covered.last, end, g);
        return;
    }
    const grid_shape shape = shape_of(g);
    grid_constants c;
    if (shape == grid_shape::other || !prepare(g, c)) {
        portable_horizontal(destination, source, begin, end, g);
        return;
    }
    const bool doubling = shape == grid_shape::doubling;
    // Doubling blocks start on phase 0: sixteen outputs, eight of each phase, interleaved.
    const std::uint32_t step = doubling ? 2 * lanes : lanes;
    const auto block = [&](std::uint32_t x) {
        if (doubling) {
            const std::uint16_t* s = source + x / 2;
            const __m128i even = sliding_outputs(c, c.phase[0], s + g.offsets[0]);
            const __m128i odd = sliding_outputs(c, c.phase[1], s + g.offsets[1]);
            store(destination + x, _mm_unpacklo_epi16(even, odd));
            store(destination + x + lanes, _mm_unpackhi_epi16(even, odd));
            return;
        }
        const std::uint16_t* s = source + g.origin(x);
        store(destination + x,
              shape == grid_shape::sliding ? sliding_outputs(c, c.phase[0], s) : halving_outputs(c, c.phase[0], s));
    };
    const covered_outputs covered = run_blocks(begin, end, step, doubling ? 2 : 1, block);
    portable_horizontal(destination, source, begin, covered.first, g);
    portable_horizontal(destination, source, covered.last, end, g);
}

}  // namespace

void register_sse2_horizontal_filter(colour_kernel_table& table) {
    portable_horizontal = table.horizontal_filter.level[0];
    table.horizontal_filter.level[1] = horizontal_row_sse2;
}

}  // namespace quorvane::colour
