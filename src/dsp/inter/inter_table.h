// The inter-prediction kernel tables: full-sample copies, luma 8-tap and chroma 4-tap interpolation into the
// picture or into the 14-bit intermediate, explicit weighted uni-prediction, the bi-prediction average and
// explicit weighted bi-prediction, by bit depth, width class and kind; with the tap rows and the weighting
// record they read.
//
// Process-wide writable data, portable kernels until the registrar stores SIMD ones once per process; read
// without a lock by motion compensation.
//
// At 13 and 14 bits the first filter pass would shift by depth - 8 and the intermediate keep 14 bits, where H.265
// shifts by 4 and keeps more. Copies and one-pass uni-prediction are exact there; motion compensation takes
// two-pass, bi-predicted and weighted blocks of those depths through the deep slots instead (deep_prediction.h),
// and the rows of those depths hold nothing else.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dsp/sample.h"
#include "runtime/cpu_features.h"

namespace quorvane::dsp {

// Explicit weighting of one (list, reference index, colour component), filled by the slice-header parser.
struct wp_param_s {
    std::int16_t offset;   // at the component's bit depth
    std::int16_t log2_wd;  // log2 weight denominator + 14 - bit depth
    std::int16_t round;    // 1 << (log2_wd - 1), or 0 when log2_wd is 0
    std::int16_t weight;
    std::uint8_t weight_flag;
    std::uint8_t log2_denom;
};
static_assert(sizeof(wp_param_s) == 10);
static_assert(offsetof(wp_param_s, weight) == 6 && offsetof(wp_param_s, log2_denom) == 9);

// The interpolation filters of H.265 8.5.3.3.3, by quarter-sample (luma) or eighth-sample (chroma) fraction.
// Row 0 is the identity. Tap i weights the sample i - 3 (luma) or i - 1 (chroma) places away.
alignas(16) inline constexpr std::int16_t inter_luma_tap_table[4][8] = {
    {0, 0, 0, 64, 0, 0, 0, 0},
    {-1, 4, -10, 58, 17, -5, 1, 0},
    {-1, 4, -11, 40, 40, -11, 4, -1},
    {0, 1, -5, 17, 58, -10, 4, -1},
};
alignas(8) inline constexpr std::int16_t inter_chroma_tap_table[8][4] = {
    {0, 64, 0, 0},    {-2, 58, 10, -2}, {-4, 54, 16, -2}, {-6, 46, 28, -4},
    {-4, 36, 36, -4}, {-4, 28, 46, -6}, {-2, 16, 54, -4}, {-2, 10, 58, -2},
};

// The 14-bit intermediate: each element is the prediction at 14-bit precision minus 8192.
inline constexpr int inter_tmp_pitch = 64;
struct alignas(64) inter_tmp_block {
    std::int16_t values[64 * inter_tmp_pitch];
};

// Prediction of one list into the picture. `src` is the reference sample at the integer part of the motion
// vector; the filter reads 3 before and 4 after (luma), 1 before and 2 after (chroma) in each filtered
// direction. `dst` and `src` share `stride`.
template <class Sample>
using inter_pic_fn = void (*)(Sample* dst, const Sample* src, std::uint8_t height, std::uint16_t stride,
                              const std::int16_t* coef_x, const std::int16_t* coef_y);
// Prediction of one list into an intermediate (row pitch 64); `stride` is that of `src`.
template <class Sample>
using inter_tmp_fn = void (*)(std::int16_t* dst, const Sample* src, std::uint8_t height, std::uint16_t stride,
                              const std::int16_t* coef_x, const std::int16_t* coef_y);
template <class Sample>
using inter_wpred_fn = void (*)(Sample* dst, const Sample* src, std::uint8_t height, std::uint16_t stride,
                                const std::int16_t* coef_x, const std::int16_t* coef_y, const wp_param_s* wp);
template <class Sample>
using inter_bi_avg_fn = void (*)(Sample* dst, const std::int16_t* tmp0, const std::int16_t* tmp1, std::uint8_t height,
                                 std::uint16_t stride);
template <class Sample>
using inter_bi_wpred_fn = void (*)(Sample* dst, const std::int16_t* tmp0, const std::int16_t* tmp1, std::uint8_t height,
                                   std::uint16_t stride, const wp_param_s* wp0, const wp_param_s* wp1);

inline constexpr int inter_luma_widths[8] = {4, 8, 12, 16, 24, 32, 48, 64};
inline constexpr int inter_chroma_widths[10] = {2, 4, 6, 8, 12, 16, 24, 32, 48, 64};
inline constexpr int inter_luma_class_count = 8;
inline constexpr int inter_chroma_class_count = 10;

// Kind of a block: (fracX != 0) * 2 + (fracY != 0).
enum inter_kind : int {
    inter_copy = 0,
    inter_vertical = 1,
    inter_horizontal = 2,
    inter_two_pass = 3,
};
inline constexpr int inter_kind_count = 4;

constexpr int inter_kind_of(int frac_x, int frac_y) {
    return 2 * int{frac_x != 0} + int{frac_y != 0};
}

// The bi tables use the chroma width list for both planes.
constexpr int inter_bi_class_of_luma(int luma_class) {
    return luma_class == 0 ? 1 : luma_class + 2;
}

template <class Sample>
struct inter_kernels {
    inter_pic_fn<Sample> luma_pic[inter_luma_class_count][inter_kind_count];
    inter_pic_fn<Sample> chroma_pic[inter_chroma_class_count][inter_kind_count];
    inter_tmp_fn<Sample> luma_tmp[inter_luma_class_count][inter_kind_count];
    inter_tmp_fn<Sample> chroma_tmp[inter_chroma_class_count][inter_kind_count];
    inter_wpred_fn<Sample> luma_wpred[inter_luma_class_count][inter_kind_count];
    inter_wpred_fn<Sample> chroma_wpred[inter_chroma_class_count][inter_kind_count];
    inter_bi_avg_fn<Sample> bi_avg[inter_chroma_class_count];
    inter_bi_wpred_fn<Sample> bi_wpred[inter_chroma_class_count];
};

// The exact path of 13 and 14 bits, whose predictions keep depth + 2 bits in 32-bit values (deep_prediction.h
// has the contracts): the prediction of one list, and a picture block from one or two predictions.
using deep_predict_fn = void (*)(std::int32_t* dst, std::int32_t* first_pass, const std::uint16_t* src,
                                 std::ptrdiff_t stride, int width, int height, int depth, int taps, int kind,
                                 const std::int16_t* coef_x, const std::int16_t* coef_y);
using deep_uni_fn = void (*)(std::uint16_t* dst, std::ptrdiff_t stride, const std::int32_t* prediction, int width,
                             int height, int depth, const wp_param_s* wp);
using deep_bi_fn = void (*)(std::uint16_t* dst, std::ptrdiff_t stride, const std::int32_t* prediction0,
                            const std::int32_t* prediction1, int width, int height, int depth, const wp_param_s* wp0,
                            const wp_param_s* wp1);

struct deep_kernels {
    deep_predict_fn predict;
    deep_uni_fn uni;
    deep_bi_fn bi;
};

struct inter_kernel_table : depth_rows<inter_kernels> {
    deep_kernels deep;
};

// The shallowest depth whose predictions no longer fit the 14-bit intermediates.
inline constexpr int deep_prediction_depth = 13;

// The slots that motion compensation calls. From deep_prediction_depth on it sends two-pass, bi-predicted and
// weighted blocks through `deep`, so those rows hold only copies and one-pass predictions into the picture and
// leave every other slot null.
constexpr bool inter_row_serves_every_slot(int depth) {
    return depth < deep_prediction_depth;
}
constexpr bool inter_pic_slot_served(int depth, int kind) {
    return inter_row_serves_every_slot(depth) || kind != inter_two_pass;
}

extern inter_kernel_table inter_tables;

inter_kernel_table portable_inter_tables();

void init_inter_kernels(inter_kernel_table& table, const cpu_info_s* cpu);

}  // namespace quorvane::dsp
