// Portable deblocking of one four-line edge segment: the luma decisions of H.265 8.7.2.5.3 and 8.7.2.5.6 made
// on lines 0 and 3, then the line filters on all four lines; chroma has no decision.
//
// A one-sided kernel judges both sides exactly as the two-sided one and differs only in what it writes.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "dsp/deblock/deblock_line.h"

namespace quorvane::dsp {

template <class Sample, bool Horizontal>
deblock_line<Sample> segment_line(Sample* q0, std::int32_t stride, int i) {
    // Across a vertical edge lines are rows and samples neighbours; across a horizontal edge the reverse.
    return Horizontal ? deblock_line<Sample>{q0 + i, stride} : deblock_line<Sample>{q0 + i * std::ptrdiff_t{stride}, 1};
}

template <class Sample>
int second_difference_p(const deblock_line<Sample>& line) {
    return std::abs(line.p(2) - 2 * line.p(1) + line.p(0));
}
template <class Sample>
int second_difference_q(const deblock_line<Sample>& line) {
    return std::abs(line.q(2) - 2 * line.q(1) + line.q(0));
}

template <int Depth, bool Horizontal, int Sides>
void deblock_luma_segment(sample_t<Depth>* q0, std::int32_t stride, std::uint16_t tc_table_value,
                          std::uint16_t beta_table_value) {
    using sample = sample_t<Depth>;
    const int tc = tc_table_value * (1 << (Depth - 8));
    const int beta = beta_table_value * (1 << (Depth - 8));
    const auto line0 = segment_line<sample, Horizontal>(q0, stride, 0);
    const auto line3 = segment_line<sample, Horizontal>(q0, stride, 3);
    const int dp0 = second_difference_p(line0), dq0 = second_difference_q(line0);
    const int dp3 = second_difference_p(line3), dq3 = second_difference_q(line3);
    if (dp0 + dq0 + dp3 + dq3 >= beta) {
        return;
    }
    auto strong = [&](const deblock_line<sample>& line, int dp, int dq) {
        return 2 * (dp + dq) < (beta >> 2) &&
               std::abs(line.p(3) - line.p(0)) + std::abs(line.q(0) - line.q(3)) < (beta >> 3) &&
               std::abs(line.p(0) - line.q(0)) < ((5 * tc + 1) >> 1);
    };
    if (strong(line0, dp0, dq0) && strong(line3, dp3, dq3)) {
        for (int i = 0; i < 4; ++i) {
            luma_strong_line<Sides>(segment_line<sample, Horizontal>(q0, stride, i), tc);
        }
        return;
    }
    const int side_threshold = (beta + (beta >> 1)) >> 3;
    const bool modify_p1 = dp0 + dp3 < side_threshold;
    const bool modify_q1 = dq0 + dq3 < side_threshold;
    for (int i = 0; i < 4; ++i) {
        luma_normal_line<Depth, Sides>(segment_line<sample, Horizontal>(q0, stride, i), tc, modify_p1, modify_q1);
    }
}

template <int Depth, bool Horizontal, int Sides>
void deblock_luma_pair(sample_t<Depth>* q0, std::int32_t stride, std::uint16_t tc0, std::uint16_t beta0,
                       std::uint16_t tc1, std::uint16_t beta1) {
    deblock_luma_segment<Depth, Horizontal, Sides>(q0, stride, tc0, beta0);
    deblock_luma_segment<Depth, Horizontal, Sides>(q0 + (Horizontal ? 4 : 4 * std::ptrdiff_t{stride}), stride, tc1,
                                                   beta1);
}

// Whether chroma is filtered at all (boundary strength 2) is the caller's decision.
template <int Depth, bool Horizontal, int Sides>
void deblock_chroma_segment(sample_t<Depth>* q0, std::int32_t stride, std::uint16_t tc_table_value) {
    const int tc = tc_table_value * (1 << (Depth - 8));
    for (int i = 0; i < 4; ++i) {
        chroma_line<Depth, Sides>(segment_line<sample_t<Depth>, Horizontal>(q0, stride, i), tc);
    }
}

template <int Depth, bool Horizontal, int Sides>
void deblock_chroma_pair(sample_t<Depth>* q0, std::int32_t stride, std::uint16_t tc0, std::uint16_t tc1) {
    deblock_chroma_segment<Depth, Horizontal, Sides>(q0, stride, tc0);
    deblock_chroma_segment<Depth, Horizontal, Sides>(q0 + (Horizontal ? 4 : 4 * std::ptrdiff_t{stride}), stride, tc1);
}

}  // namespace quorvane::dsp
