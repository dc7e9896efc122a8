// The sample filters of H.265 8.7.2.5.6 (luma) and 8.7.2.5.7 (chroma) applied to one line across an edge, in
// forms that write the P side, the Q side or both.
//
// A line is reached through q0 and the step between its samples: 1 across a vertical edge, the plane's stride
// across a horizontal one. p_k lies k + 1 steps before q0, q_k k steps after it. Every output is computed from
// the line's values on entry.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>

#include "dsp/deblock/deblock_table.h"
#include "dsp/sample.h"

namespace quorvane::dsp {

template <class Sample>
struct deblock_line {
    Sample* q0;
    std::ptrdiff_t step;

    int p(int k) const { return q0[-(k + 1) * step]; }
    int q(int k) const { return q0[k * step]; }
    void set_p(int k, int value) const { q0[-(k + 1) * step] = static_cast<Sample>(value); }
    void set_q(int k, int value) const { q0[k * step] = static_cast<Sample>(value); }
};

constexpr bool writes_p(int sides) {
    return (sides & deblock_p_side) != 0;
}
constexpr bool writes_q(int sides) {
    return (sides & deblock_q_side) != 0;
}

// The strong filter never leaves the range: each output is a mean of in-range samples limited towards its input.
template <class Sample>
void luma_strong_line(const deblock_line<Sample>& line, int tc, int sides) {
    const int p0 = line.p(0), p1 = line.p(1), p2 = line.p(2), p3 = line.p(3);
    const int q0 = line.q(0), q1 = line.q(1), q2 = line.q(2), q3 = line.q(3);
    auto limited = [tc](int input, int value) { return std::clamp(value, input - 2 * tc, input + 2 * tc); };
    if (writes_p(sides)) {
        line.set_p(0, limited(p0, (p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3));
        line.set_p(1, limited(p1, (p2 + p1 + p0 + q0 + 2) >> 2));
        line.set_p(2, limited(p2, (2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3));
    }
    if (writes_q(sides)) {
        line.set_q(0, limited(q0, (p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3));
        line.set_q(1, limited(q1, (p0 + q0 + q1 + q2 + 2) >> 2));
        line.set_q(2, limited(q2, (p0 + q0 + q1 + 3 * q2 + 2 * q3 + 4) >> 3));
    }
}

// `max` is the largest sample of the depth.
template <class Sample>
void luma_normal_line(const deblock_line<Sample>& line, int tc, bool modify_p1, bool modify_q1, int sides, int max) {
    const int p0 = line.p(0), p1 = line.p(1), p2 = line.p(2);
    const int q0 = line.q(0), q1 = line.q(1), q2 = line.q(2);
    int delta = (9 * (q0 - p0) - 3 * (q1 - p1) + 8) >> 4;
    if (std::abs(delta) >= 10 * tc) {
        return;
    }
    delta = std::clamp(delta, -tc, tc);
    const int half_tc = tc >> 1;
    if (writes_p(sides)) {
        line.set_p(0, std::clamp(p0 + delta, 0, max));
        if (modify_p1) {
            const int delta_p = std::clamp((((p2 + p0 + 1) >> 1) - p1 + delta) >> 1, -half_tc, half_tc);
            line.set_p(1, std::clamp(p1 + delta_p, 0, max));
        }
    }
    if (writes_q(sides)) {
        line.set_q(0, std::clamp(q0 - delta, 0, max));
        if (modify_q1) {
            const int delta_q = std::clamp((((q2 + q0 + 1) >> 1) - q1 - delta) >> 1, -half_tc, half_tc);
            line.set_q(1, std::clamp(q1 + delta_q, 0, max));
        }
    }
}

template <class Sample>
void chroma_line(const deblock_line<Sample>& line, int tc, int sides, int max) {
    const int p0 = line.p(0), p1 = line.p(1);
    const int q0 = line.q(0), q1 = line.q(1);
    const int delta = std::clamp((4 * (q0 - p0) + p1 - q1 + 4) >> 3, -tc, tc);
    if (writes_p(sides)) {
        line.set_p(0, std::clamp(p0 + delta, 0, max));
    }
    if (writes_q(sides)) {
        line.set_q(0, std::clamp(q0 - delta, 0, max));
    }
}

}  // namespace quorvane::dsp
