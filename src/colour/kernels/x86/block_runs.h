// How the out-of-place SIMD kernels of the colour converter cover a line with whole vector blocks, and how the
// horizontal ones walk size scaling's windows. Used by files built for different instruction sets, so it has internal
// linkage and no instruction-set code of its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "colour/kernels/x86/line_kernels_x86.h"

namespace quorvane::colour {
namespace {  // NOLINT(google-build-namespaces): internal linkage is the point

struct covered_outputs {
    std::uint32_t first, last;
};

// Runs `block` over outputs begin .. end - 1 in blocks of `step` that start on a multiple of `cycle` and returns
// the outputs covered; the caller computes the rest. A last block that would pass the end is moved back to end
// there, overlapping the one before it, which is sound where every output depends on the source alone and the
// destination does not overlap the source.
template <typename Block>
covered_outputs run_blocks(std::uint32_t begin, std::uint32_t end, std::uint32_t step, std::uint32_t cycle,
                           Block block) {
    const std::uint32_t first = (begin + cycle - 1) / cycle * cycle;
    if (first >= end || end - first < step) {
        return {begin, begin};
    }
    std::uint32_t x = first;
    for (; x + step <= end; x += step) {
        block(x);
    }
    if (x < end) {
        const std::uint32_t last_start = (end - step) / cycle * cycle;
        block(last_start);
        x = last_start + step;
    }
    return {first, x};
}

// Size scaling's eight-tap banks, whose outputs the horizontal kernels take one window at a time.
inline constexpr int window_taps = 8;
// Banks with more phases go to the portable kernel.
inline constexpr int max_window_phases = 64;

// Each phase's starting sum (see pair_taps) and whether all phases share one, as the builders make them. False
// when the bank is not one of eight taps and at most max_window_phases phases, or a phase's sums might not fit
// 32 bits.
inline bool window_starts(const horizontal_grid& g, std::int32_t (&start)[max_window_phases], bool& one_start) {
    if (g.taps != window_taps || g.phases > max_window_phases) {
        return false;
    }
    one_start = true;
    for (int p = 0; p < g.phases; ++p) {
        tap_pairs pairs;
        if (!pair_taps(g.coefficients + p * window_taps, window_taps, g.shift, pairs)) {
            return false;
        }
        start[p] = pairs.start;
        one_start = one_start && start[p] == start[0];
    }
    return true;
}

// Walks a grid output by output from `begin`, phase by phase, which keeps divisions out of the loop.
template <typename Sample>
class window_walk {
  public:
    window_walk(const horizontal_grid& g, const Sample* source, std::uint32_t begin)
        : g_(g),
          phase_(static_cast<int>(begin % static_cast<std::uint32_t>(g.phases))),
          base_(source + static_cast<std::ptrdiff_t>(begin / g.phases) * g.stride) {}

    // The current output's window and phase; step() moves to the next output.
    const Sample* window() const { return base_ + g_.offsets[phase_]; }
    int phase() const { return phase_; }
    void step() {
        if (++phase_ == g_.phases) {
            phase_ = 0;
            base_ += g_.stride;
        }
    }

  private:
    const horizontal_grid& g_;
    int phase_;
    const Sample* base_;
};

// Walks a grid's window cycle eight outputs at a time from output `begin`, which must lie a whole number of such
// steps past the cycle's first output (takes); the rows of a step never straddle a cycle.
template <typename Sample>
class cycle_walk {
  public:
    static constexpr std::uint32_t step_outputs = 8;

    static bool takes(const window_cycle* c, std::uint32_t begin) {
        return c != nullptr && c->length != 0 && begin >= c->first && (begin - c->first) % step_outputs == 0;
    }

    cycle_walk(const window_cycle& c, const Sample* source, std::uint32_t begin)
        : c_(c),
          row_((begin - c.first) % c.length),
          base_(source + c.base + static_cast<std::ptrdiff_t>((begin - c.first) / c.length) * c.advance) {}

    // Output k of the current step: its window, its taps and its starting sum.
    const Sample* window(int k) const { return base_ + c_.offset[row_ + k]; }
    const std::int16_t* taps(int k) const { return c_.taps + std::size_t{8} * (row_ + k); }
    const std::int32_t* starts() const { return c_.start + row_; }
    void step() {
        row_ += step_outputs;
        if (row_ == c_.length) {
            row_ = 0;
            base_ += c_.advance;
        }
    }

  private:
    const window_cycle& c_;
    std::uint32_t row_;
    const Sample* base_;
};

// The portable vertical filter on outputs x .. count - 1 of a row whose first x outputs a vector loop made.
inline void finish_vertical(vertical_row_fn portable, std::uint16_t* destination, const std::uint16_t* const* rows,
                            int taps, int x, int count, const std::int16_t* coefficients, int shift, int lower,
                            int upper) {
    if (x >= count) {
        return;
    }
    const std::uint16_t* tail_rows[max_vector_taps];
    for (int j = 0; j < taps; ++j) {
        tail_rows[j] = rows[j] + x;
    }
    portable(destination + x, tail_rows, taps, count - x, coefficients, shift, lower, upper);
}

}  // namespace
}  // namespace quorvane::colour
