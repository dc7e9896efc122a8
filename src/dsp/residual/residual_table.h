// The residual kernel table: inverse transforms, transform skip, rotation, RDPCM, cross-component prediction
// and the addition of a residual to the prediction, by bit depth and block size.
//
// A residual block is N x N signed 16-bit values, row pitch N, element y * N + x for column x and row y, on a
// 16-byte boundary; every kernel that takes one works on it in place. Process-wide writable data, portable
// kernels until the registrar stores SIMD ones once per process; read without a lock by the residual and
// transform-unit decoders.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

#include "dsp/sample.h"
#include "runtime/cpu_features.h"

namespace quorvane::dsp {

// Transform skip, rotation and RDPCM: one block in place.
using residual_block_fn = void (*)(std::int16_t* block);

// The side of the square part of a block that an inverse transform reads for a coded extent of `extent` columns
// or rows: the extent rounded up to a power of two, at least 4.
constexpr int coded_bound(int extent) {
    return std::max(4, static_cast<int>(std::bit_ceil(static_cast<unsigned>(extent))));
}

// An inverse transform, in place: the coefficients become the residual, all N x N of it. Only the first `columns`
// columns of the first `rows` rows (1 to N each) may hold non-zero coefficients. Of the rest the kernel reads
// only what lies within coded_bound(columns) columns and coded_bound(rows) rows, where the caller has left zeros;
// the elements beyond may hold anything. Large blocks mostly code a few low frequencies, so the caller clears and
// the kernel transforms only that corner.
using inverse_transform_fn = void (*)(std::int16_t* block, std::uint8_t columns, std::uint8_t rows);
// Chroma residual corrected from the luma residual of the same transform unit (H.265 8.6.6).
using cross_component_fn = void (*)(std::int16_t* chroma, const std::int16_t* luma, std::int16_t count,
                                    std::int8_t scale);

template <class Sample>
using dc_add_fn = void (*)(Sample* dst, std::int16_t dc, std::uint16_t stride);
template <class Sample>
using residual_add_fn = void (*)(const std::int16_t* residual, Sample* dst, std::uint16_t stride);

inline constexpr int residual_size_count = 4;  // 4x4 to 32x32, indexed by log2(N) - 2

// Kinds of inverse transform.
enum transform_kind : int {
    transform_dct4 = 0,
    transform_dst4 = 1,  // 4x4 luma blocks of intra coding units
    transform_dct8 = 2,
    transform_dct16 = 3,
    transform_dct32 = 4,
};
inline constexpr int transform_kind_count = 5;

enum rdpcm_direction : int { rdpcm_horizontal = 0, rdpcm_vertical = 1 };

// Entry of a cross-component group: bit 0 chroma has coded residual, bit 1 luma is in DC-only form, bit 2 chroma
// is in DC-only form or has no coded residual. Entries 0 and 2 are never chosen but hold working kernels.
inline constexpr int cross_component_entry_count = 8;
// Group g = 6 + BitDepthY - BitDepthC.
inline constexpr int cross_component_group_count = 13;

template <class Sample>
struct residual_add_kernels {
    dc_add_fn<Sample> dc_add[residual_size_count];
    residual_add_fn<Sample> add[residual_size_count];
};

struct residual_kernel_table {
    inverse_transform_fn transform[depth_count][transform_kind_count];
    residual_block_fn transform_skip[depth_count][residual_size_count];
    residual_block_fn rotate;                         // 4x4 only
    residual_block_fn rdpcm[residual_size_count][2];  // [size][rdpcm_direction]
    cross_component_fn cross_component[cross_component_group_count][cross_component_entry_count];
    depth_rows<residual_add_kernels> add;
};

// The residual that every sample of a block whose only coefficient is the dequantised DC value `dc` receives:
// what the two transform stages give for such a block, without running them. At depth 14 it is (dc + 1) >> 1.
constexpr std::int16_t dc_only_value(int depth, std::int16_t dc) {
    const int first = (dc + 1) >> 1;
    const int second_shift = 20 - depth;
    return saturate16((64 * first + (1 << (second_shift - 1))) >> second_shift);
}

extern residual_kernel_table residual_table;

residual_kernel_table portable_residual_table();

void init_residual_kernels(residual_kernel_table& table, const cpu_info_s* cpu);

}  // namespace quorvane::dsp
