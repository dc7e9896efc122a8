// Inter prediction at 13 and 14 bits as H.265 (range extensions) performs it: the first filter pass shifts by 4,
// not by depth - 8, and predictions keep depth + 2 bits, more than the 16-bit intermediates of the kernel tables
// hold. Motion compensation sends here every block at those depths whose result would differ: two filter passes,
// bi-prediction and explicit weighting. Copies and one-pass uni-prediction stay with the tables, which give
// H.265's samples for them at every depth.
//
// These are the portable kernels of the inter table's deep slots, which motion compensation calls. Pure
// functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dsp/inter/inter_table.h"

namespace quorvane::dsp {

// A block's worth of predictions of both lists (row pitch inter_tmp_pitch), and the first pass of two.
struct deep_prediction_scratch {
    std::int32_t prediction[2][64 * inter_tmp_pitch];
    std::int32_t first_pass[(64 + 7) * inter_tmp_pitch];
};

// The prediction of one list, at the larger of 14 and depth + 2 bits (predSamplesLX of H.265 8.5.3.3.3), into
// `dst`. `src` is the reference sample at the vector's integer part, `taps` 8 for luma and 4 for chroma, and
// `kind` the block's inter_kind.
void deep_predict(std::int32_t* dst, std::int32_t* first_pass, const std::uint16_t* src, std::ptrdiff_t stride,
                  int width, int height, int depth, int taps, int kind, const std::int16_t* coef_x,
                  const std::int16_t* coef_y);

// A picture block from one prediction (8.5.3.3.4.2 without `wp`, 8.5.3.3.4.3 with it).
void deep_uni(std::uint16_t* dst, std::ptrdiff_t stride, const std::int32_t* prediction, int width, int height,
              int depth, const wp_param_s* wp);

// A picture block from two predictions; without weights the two lists' default average.
void deep_bi(std::uint16_t* dst, std::ptrdiff_t stride, const std::int32_t* prediction0,
             const std::int32_t* prediction1, int width, int height, int depth, const wp_param_s* wp0,
             const wp_param_s* wp1);

}  // namespace quorvane::dsp
