// The deblocking kernel table: one kernel per edge kind, bit depth and set of writable sides, each filtering
// one four-line segment across one edge, and the tC' and beta' tables of H.265 (Table 8-12).
//
// Process-wide writable data, portable kernels until the registrar stores SIMD ones once per process; read
// without a lock by the in-loop filters and by the coding-unit decoder.
//
// A segment is addressed by q0 of its first line: the first sample right of a vertical edge in the segment's
// top row, or the first sample below a horizontal edge in its leftmost column. tC' and beta' are passed as read
// from the tables below; each kernel scales them by its own depth.
#pragma once

#include <algorithm>
#include <cstdint>

#include "dsp/sample.h"
#include "runtime/cpu_features.h"

namespace quorvane::dsp {

template <class Sample>
using deblock_luma_fn = void (*)(Sample* q0, std::int32_t stride, std::uint16_t tc, std::uint16_t beta);

template <class Sample>
using deblock_chroma_fn = void (*)(Sample* q0, std::int32_t stride, std::uint16_t tc);

// Two adjacent segments across one edge, lines 0 to 3 and 4 to 7 (the two arms of a filter position that run
// along the same edge), each with its own tC' and beta' and its own decisions, the same sides writable in both.
// One call instead of two; a half with tC' and beta' 0 stays as it is.
template <class Sample>
using deblock_luma_pair_fn = void (*)(Sample* q0, std::int32_t stride, std::uint16_t tc0, std::uint16_t beta0,
                                      std::uint16_t tc1, std::uint16_t beta1);

// Two adjacent chroma segments across one edge, lines 0 to 3 and 4 to 7, each with its own tC', the same sides
// writable in both. One call instead of two; a half with tC' 0 stays as it is.
template <class Sample>
using deblock_chroma_pair_fn = void (*)(Sample* q0, std::int32_t stride, std::uint16_t tc0, std::uint16_t tc1);

enum deblock_direction : int {
    deblock_vertical_edge = 0,
    deblock_horizontal_edge = 1,
};

// Which sides of the edge a kernel may change. Samples of a transquant-bypass coding unit, or PCM samples with
// the PCM loop filter disabled, must stay as they are, so such an edge uses a one-sided kernel. Slot 0 is null:
// callers make no call when neither side may change.
enum deblock_sides : int {
    deblock_no_side = 0,
    deblock_p_side = 1,
    deblock_q_side = 2,
    deblock_both_sides = 3,
};

template <class Sample>
struct deblock_kernels {
    deblock_luma_fn<Sample> luma[2][4];      // [direction][sides]
    deblock_chroma_fn<Sample> chroma[2][4];  // [direction][sides]
    // [direction][sides]; filled wherever `luma` is. A caller that finds a null slot makes the two four-line calls.
    deblock_luma_pair_fn<Sample> luma_pair[2][4];
    // [direction][sides]; filled wherever `chroma` is. A caller that finds a null slot makes the two four-line calls.
    deblock_chroma_pair_fn<Sample> chroma_pair[2][4];
};

using deblock_kernel_table = depth_rows<deblock_kernels>;

// beta' by Q = Clip3(0, 51, qP + (slice_beta_offset_div2 << 1)).
inline constexpr std::uint8_t deblock_beta_table[52] = {
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
    16, 17, 18, 20, 22, 24, 26, 28, 30, 32, 34, 36, 38, 40, 42, 44, 46, 48, 50, 52, 54, 56, 58, 60, 62, 64,
};

// tC' by Q = Clip3(0, 53, qP + 2 * (bS - 1) + (slice_tc_offset_div2 << 1)).
inline constexpr std::uint8_t deblock_tc_table[54] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1,  1,  1,  1,  1,  1,  1,  1,  1,
    2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 9, 10, 11, 13, 14, 16, 18, 20, 22, 24,
};

// QpC of the chroma deblocking for qPi: H.265 Table 8-10 in 4:2:0, Min(qPi, 51) in the other formats. Shared
// by the filters and by the slice header's precomputed chroma tC'.
constexpr int deblock_chroma_qp(int qpi, bool yuv420) {
    if (!yuv420) {
        return std::min(qpi, 51);
    }
    constexpr int mapped[] = {29, 30, 31, 32, 33, 33, 34, 34, 35, 35, 36, 36, 37, 37};  // qPi 30 to 43
    if (qpi < 30) {
        return qpi;
    }
    if (qpi < 44) {
        return mapped[qpi - 30];
    }
    return qpi - 6;
}

extern deblock_kernel_table deblock_table;

deblock_kernel_table portable_deblock_table();

void init_deblock_kernels(deblock_kernel_table& table, const cpu_info_s* cpu);

}  // namespace quorvane::dsp
