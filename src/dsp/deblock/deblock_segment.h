// Portable deblocking of one four-line edge segment: the luma decisions of H.265 8.7.2.5.3 and 8.7.2.5.6 made
// on lines 0 and 3, then the line filters on all four lines; chroma has no decision.
//
// A one-sided kernel judges both sides exactly as the two-sided one and differs only in what it writes.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "dsp/deblock/deblock_line.h"

namespace quorvane::dsp {

// The portable kernels state the arithmetic; on x86-64 the slots run their SIMD twins. So one body per sample type
// and filter serves every depth, edge direction and set of sides, and each slot is a one-call entry that names
// them.
struct deblock_segment_shape {
    int depth;
    bool horizontal;
    int sides;
};

template <class Sample>
deblock_line<Sample> segment_line(Sample* q0, std::int32_t stride, int i, bool horizontal) {
    // Across a vertical edge lines are rows and samples neighbours; across a horizontal edge the reverse.
    return horizontal ? deblock_line<Sample>{q0 + i, stride} : deblock_line<Sample>{q0 + i * std::ptrdiff_t{stride}, 1};
}

template <class Sample>
int second_difference_p(const deblock_line<Sample>& line) {
    return std::abs(line.p(2) - 2 * line.p(1) + line.p(0));
}
template <class Sample>
int second_difference_q(const deblock_line<Sample>& line) {
    return std::abs(line.q(2) - 2 * line.q(1) + line.q(0));
}

template <class Sample>
[[gnu::noinline]] void luma_segment(const deblock_segment_shape& shape, Sample* q0, std::int32_t stride,
                                    std::uint16_t tc_table_value, std::uint16_t beta_table_value) {
    const int tc = tc_table_value * (1 << (shape.depth - 8));
    const int beta = beta_table_value * (1 << (shape.depth - 8));
    const auto line0 = segment_line(q0, stride, 0, shape.horizontal);
    const auto line3 = segment_line(q0, stride, 3, shape.horizontal);
    const int dp0 = second_difference_p(line0), dq0 = second_difference_q(line0);
    const int dp3 = second_difference_p(line3), dq3 = second_difference_q(line3);
    if (dp0 + dq0 + dp3 + dq3 >= beta) {
        return;
    }
    auto strong = [&](const deblock_line<Sample>& line, int dp, int dq) {
        return 2 * (dp + dq) < (beta >> 2) &&
               std::abs(line.p(3) - line.p(0)) + std::abs(line.q(0) - line.q(3)) < (beta >> 3) &&
               std::abs(line.p(0) - line.q(0)) < ((5 * tc + 1) >> 1);
    };
    if (strong(line0, dp0, dq0) && strong(line3, dp3, dq3)) {
        for (int i = 0; i < 4; ++i) {
            luma_strong_line(segment_line(q0, stride, i, shape.horizontal), tc, shape.sides);
        }
        return;
    }
    const int side_threshold = (beta + (beta >> 1)) >> 3;
    const bool modify_p1 = dp0 + dp3 < side_threshold;
    const bool modify_q1 = dq0 + dq3 < side_threshold;
    for (int i = 0; i < 4; ++i) {
        luma_normal_line(segment_line(q0, stride, i, shape.horizontal), tc, modify_p1, modify_q1, shape.sides,
                         (1 << shape.depth) - 1);
    }
}

// Whether chroma is filtered at all (boundary strength 2) is the caller's decision.
template <class Sample>
[[gnu::noinline]] void chroma_segment(const deblock_segment_shape& shape, Sample* q0, std::int32_t stride,
                                      std::uint16_t tc_table_value) {
    const int tc = tc_table_value * (1 << (shape.depth - 8));
    for (int i = 0; i < 4; ++i) {
        chroma_line(segment_line(q0, stride, i, shape.horizontal), tc, shape.sides, (1 << shape.depth) - 1);
    }
}

template <int Depth, bool Horizontal, int Sides>
void deblock_luma_segment(sample_t<Depth>* q0, std::int32_t stride, std::uint16_t tc_table_value,
                          std::uint16_t beta_table_value) {
    luma_segment<sample_t<Depth>>({Depth, Horizontal, Sides}, q0, stride, tc_table_value, beta_table_value);
}

template <int Depth, bool Horizontal, int Sides>
void deblock_luma_pair(sample_t<Depth>* q0, std::int32_t stride, std::uint16_t tc0, std::uint16_t beta0,
                       std::uint16_t tc1, std::uint16_t beta1) {
    luma_segment<sample_t<Depth>>({Depth, Horizontal, Sides}, q0, stride, tc0, beta0);
    luma_segment<sample_t<Depth>>({Depth, Horizontal, Sides}, q0 + (Horizontal ? 4 : 4 * std::ptrdiff_t{stride}),
                                  stride, tc1, beta1);
}

template <int Depth, bool Horizontal, int Sides>
void deblock_chroma_segment(sample_t<Depth>* q0, std::int32_t stride, std::uint16_t tc_table_value) {
    chroma_segment<sample_t<Depth>>({Depth, Horizontal, Sides}, q0, stride, tc_table_value);
}

template <int Depth, bool Horizontal, int Sides>
void deblock_chroma_pair(sample_t<Depth>* q0, std::int32_t stride, std::uint16_t tc0, std::uint16_t tc1) {
    chroma_segment<sample_t<Depth>>({Depth, Horizontal, Sides}, q0, stride, tc0);
    chroma_segment<sample_t<Depth>>({Depth, Horizontal, Sides}, q0 + (Horizontal ? 4 : 4 * std::ptrdiff_t{stride}),
                                    stride, tc1);
}

}  // namespace quorvane::dsp
