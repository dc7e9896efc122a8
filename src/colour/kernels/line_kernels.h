// The call forms of the line kernels that the cells' wrappers and the stages share, and the slots by
// implementation level (0 portable, 1 SSE2, 2 SSE4.1, 3 AVX2) in which the filter routines behind the cells' wrappers
// are kept. Every SIMD kernel must give the portable kernel's results.
#pragma once

#include <cstdint>

#include "colour/maths/matrix_params.h"
#include "colour/maths/range_remap.h"

namespace quorvane::colour {

inline constexpr int kernel_levels = 4;

// Levels a conversion may not use: bit k - 1 for level k (the settings' "no level" flags map onto these).
using level_mask = std::uint32_t;

template <typename Fn>
struct kernel_slots {
    Fn level[kernel_levels] = {};

    // The highest registered level that is not disabled; the portable kernel always exists.
    int best_level(level_mask disabled) const {
        for (int k = kernel_levels - 1; k > 0; --k) {
            if (level[k] != nullptr && (disabled & (1u << (k - 1))) == 0) {
                return k;
            }
        }
        return 0;
    }
    Fn best(level_mask disabled) const { return level[best_level(disabled)]; }
};

// A range remap from samples of one width (bytes or 16-bit words) to samples of another.
template <typename Out, typename In>
using range_kernel_fn = void (*)(Out* destination, const In* source, int count, const pxc_range_params_t& params);
using range_row_fn = range_kernel_fn<std::uint16_t, std::uint16_t>;
using range_bytes_fn = range_kernel_fn<std::uint8_t, std::uint8_t>;
using range_widening_fn = range_kernel_fn<std::uint16_t, std::uint8_t>;
using range_narrowing_fn = range_kernel_fn<std::uint8_t, std::uint16_t>;
// The range kernels of one level for the four pairs of widths: 8 to 8, 8 to 16, 16 to 8 and 16 to 16 bits.
struct range_kernel_set {
    range_bytes_fn bytes;
    range_widening_fn widening;
    range_narrowing_fn narrowing;
    range_row_fn words;
};
// One output row of a vertical filter over `taps` input rows.
using vertical_row_fn = void (*)(std::uint16_t* destination, const std::uint16_t* const* rows, int taps, int count,
                                 const std::int16_t* coefficients, int shift, int lower, int upper);
// A 3 x 3 matrix on three planes (the primaries conversion): output plane k takes output component k of the matrix
// applied to the samples of the three input planes at the same pixel. An output plane may be its input plane, so
// the kernels read a pixel's three samples before they write any of its outputs.
using matrix3_run_fn = void (*)(const pxc_matrix3_params_t& params, std::uint16_t* const (&out)[3],
                                const std::uint16_t* const (&in)[3], std::uint32_t count);
// The portable matrix, on samples above 8 bits or not, in fixed or floating point; the vector kernels finish their
// lines with it.
template <bool Wide, bool Float>
void pxc_matrix3_c(const pxc_matrix3_params_t& params, std::uint16_t* const (&out)[3],
                   const std::uint16_t* const (&in)[3], std::uint32_t count);
// The kernels of one instruction set by [samples above 8 bits][floating point]; `forms` holds the six slot forms of
// each where the set has them (a level's slots 1 to 6), else nulls, and `kernels` the one form of every slot.
struct pxc_matrix3_kernel_set {
    matrix3_run_fn kernels[2][2];
    matrix3_run_fn forms[2][2][6] = {};
};

// The outputs of an eight-tap grid laid out once for its stage, so that the vector routines read whole rows instead
// of working out each output's phase and window: row i serves outputs first + i + k x length for every k >= 0, its
// window starting at base + k x advance + offset[i]. `length` is lcm(8, phases), so steps of eight outputs from
// `first` never straddle a cycle.
struct window_cycle {
    const std::int16_t* taps;    // eight per row, 16-byte aligned
    const std::int32_t* start;   // per row: rounding plus 32768 times the taps' sum, for samples offset by -32768
    const std::int32_t* offset;  // per row
    std::uint32_t length;
    std::uint32_t first;
    std::int64_t base;
    std::int64_t advance;
    bool sums_fit;  // no row's sum of 16-bit samples can pass 31 bits, so 32-bit lanes hold it exactly
};

// A horizontal filter on a regular grid: output x reads `taps` consecutive samples from
// origin(x) = (x / phases) * stride + offsets[x % phases] with the taps of phase x % phases, and clamps the rounded
// sum to lower .. upper. Chroma resampling and size scaling both take this form; `cycle`, where a stage has built it,
// lays out the same outputs row by row.
struct horizontal_grid {
    const std::int16_t* coefficients;  // phase p, tap j at p * taps + j
    const std::int32_t* offsets;       // one per phase
    int taps;
    int phases;
    int stride;
    int shift;
    int lower;
    int upper;
    const window_cycle* cycle = nullptr;

    std::int64_t origin(std::int64_t x) const { return (x / phases) * stride + offsets[x % phases]; }
};
// Outputs begin .. end - 1 of one row; the caller keeps every sample they read inside the source row, and the
// destination row apart from the source row.
using horizontal_row_fn = void (*)(std::uint16_t* destination, const std::uint16_t* source, std::uint32_t begin,
                                   std::uint32_t end, const horizontal_grid& grid);
// The two filters on lines of 8-bit samples, each output stored as the low byte of the 16-bit filter's output, so
// that a plane of 8-bit samples needs no 16-bit copy of its lines. False, with nothing written, where a vector
// kernel does not take the taps, the grid or the limits; the caller then filters 16-bit lines. The portable
// kernels take everything.
using vertical_bytes_row_fn = bool (*)(std::uint8_t* destination, const std::uint8_t* const* rows, int taps, int count,
                                       const std::int16_t* coefficients, int shift, int lower, int upper);
using horizontal_bytes_row_fn = bool (*)(std::uint8_t* destination, const std::uint8_t* source, std::uint32_t begin,
                                         std::uint32_t end, const horizontal_grid& grid);

// The packed 4:2:2 layouts by the order of their bytes: YUY2 is Y0 U Y1 V, UYVY U Y0 V Y1, YVYU Y0 V Y1 U and
// VYUY V Y0 U Y1.
enum class packed422 : int { yuy2, uyvy, yvyu, vyuy };
inline constexpr int packed422_layouts = 4;

// The rows of a vertical 8-bit chroma filter for both chroma planes of one output row, the same taps for each.
struct chroma_window422 {
    const std::uint8_t* cr[8];
    const std::uint8_t* cb[8];
    int taps;
    const std::int16_t* coefficients;
    int shift;
    int lower, upper;
};

// Levels disabled by the settings' flags.
level_mask disabled_levels(std::uint32_t settings_flags);

}  // namespace quorvane::colour
