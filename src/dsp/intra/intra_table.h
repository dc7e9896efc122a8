// The intra kernel table: prediction kernels by family, bit depth and block size, and the two kernels that
// smooth the reference samples; with the reference array they all read.
//
// Process-wide writable data, portable kernels until the registrar stores SIMD ones once per process; read
// without a lock by the intra prediction driver, which alone decides smoothing, projection and kernel.
#pragma once

#include <cstdint>

#include "dsp/sample.h"
#include "runtime/cpu_features.h"

namespace quorvane::dsp {

// The reference samples of one intra block of size N. Each run sees its corner copy at element -1 through its
// own pointer; the two copies are always equal. The projected main reference of the negative-angle modes has
// its element 0 at `projected + N`.
template <class Sample>
struct alignas(16) intra_ref_array {
    static constexpr int top_corner = 15;
    static constexpr int top = 16;  // top[0 .. 2N - 1]
    static constexpr int left_corner = 95;
    static constexpr int left = 96;  // left[0 .. 2N - 1]
    static constexpr int smoothed_top = 176;
    static constexpr int smoothed_left = 304;
    static constexpr int projected = 416;
    static constexpr int size = 480;

    Sample samples[size];
};
static_assert(sizeof(intra_ref_array<std::uint8_t>) == 480 && sizeof(intra_ref_array<std::uint16_t>) == 960);

// Planar, DC, and horizontal or vertical with boundary smoothing: (destination, top run, left run, stride).
template <class Sample>
using intra_edges_fn = void (*)(Sample* dst, const Sample* top, const Sample* left, std::uint16_t stride);
// Pure horizontal (the left run), pure vertical (the top run), and the diagonals (the main reference).
template <class Sample>
using intra_run_fn = void (*)(Sample* dst, const Sample* run, std::uint16_t stride);
// Angular of one class, on the main reference; `mode` indexes intra_pred_angle_table.
template <class Sample>
using intra_angular_fn = void (*)(Sample* dst, const Sample* main, std::int8_t mode, std::uint16_t stride);
// Reference smoothing: writes the smoothed runs (with their corners) from the raw runs.
template <class Sample>
using intra_smooth_fn = void (*)(Sample* smoothed_top, Sample* smoothed_left, const Sample* top, const Sample* left);

inline constexpr int intra_size_count = 4;  // 4x4 to 32x32, indexed by log2(N) - 2

// The intra prediction modes that select a kernel family of their own (H.265 Table 8-1), and their count.
enum intra_mode : int {
    intra_mode_planar = 0,
    intra_mode_dc = 1,
    intra_mode_angular2 = 2,
    intra_mode_angular10 = 10,  // horizontal
    intra_mode_angular18 = 18,  // the first vertical-class mode
    intra_mode_angular26 = 26,  // vertical
    intra_mode_angular34 = 34,
    intra_mode_count = 35,
};

enum intra_dc_variant : int { intra_dc_plain = 0, intra_dc_edge_filter = 1 };
enum intra_direction : int { intra_horizontal = 0, intra_vertical = 1 };
enum intra_diagonal : int { intra_diagonal_mode2 = 0, intra_diagonal_mode18 = 1, intra_diagonal_mode34 = 2 };

template <class Sample>
struct intra_kernels {
    intra_edges_fn<Sample> planar[intra_size_count];
    intra_edges_fn<Sample> dc[intra_size_count][2];  // [size][intra_dc_variant]; 32x32 has no edge filter
    intra_edges_fn<Sample> boundary_smoothed[intra_size_count][2];  // [size][intra_direction]
    intra_run_fn<Sample> pure[intra_size_count][2];                 // [size][intra_direction]
    intra_run_fn<Sample> diagonal[intra_size_count][3];             // [size][intra_diagonal]
    intra_angular_fn<Sample> angular[intra_size_count][2];          // [size][intra_direction]: class of the mode
    intra_smooth_fn<Sample> smooth[3];                              // [1 2 1], 8x8 to 32x32
    intra_smooth_fn<Sample> strong_smooth;                          // bilinear, 32x32 luma
};

using intra_kernel_table = depth_rows<intra_kernels>;

// intraPredAngle of H.265 Table 8-5 by mode; 0 for planar and DC.
inline constexpr std::int8_t intra_pred_angle_table[35] = {
    0,   0,   32,  26,  21,  17, 13, 9,  5, 2, 0, -2, -5, -9, -13, -17, -21, -26,
    -32, -26, -21, -17, -13, -9, -5, -2, 0, 2, 5, 9,  13, 17, 21,  26,  32,
};

// invAngle of H.265 Table 8-6 by mode, for the negative angles of modes 11 to 25; 0 elsewhere.
inline constexpr std::int16_t intra_inv_angle_table[35] = {
    0,    0,    0,    0,    0,    0,    0,     0,     0, 0, 0, -4096, -1638, -910, -630, -482, -390, -315,
    -256, -315, -390, -482, -630, -910, -1638, -4096, 0, 0, 0, 0,     0,     0,    0,    0,    0,
};

extern intra_kernel_table intra_table;

intra_kernel_table portable_intra_table();

void init_intra_kernels(intra_kernel_table& table, const cpu_info_s* cpu);

}  // namespace quorvane::dsp
