// k-th order Exp-Golomb values read from bypass bins (H.265 9.3.3.3): the suffix of cu_qp_delta_abs (k = 0) and
// abs_mvd_minus2 (k = 1).
#pragma once

#include <cstdint>

#include "core/error_frame.h"
#include "syntax/cabac_engine.h"

namespace dec_hevc_core {

// The longest unary prefix that still leaves the value in 32 bits.
inline constexpr int exp_golomb_max_order = 31;

// A unary prefix of ones, each doubling the step, then k suffix bins. A prefix that would take the order past
// 31 cannot come from a conforming stream and is raised through the current decode-error frame.
inline uint32_t decode_exp_golomb_bypass(cabac_registers& engine, int k) {
    uint32_t value = 0;
    while (engine.bypass()) {
        value += 1u << k;
        if (++k > exp_golomb_max_order) {
            error_frame_raise();
        }
    }
    return value + engine.bypass_bins(k);
}

inline uint32_t cabac_decode_exp_golomb_bypass(bitstream_s* bs, int k) {
    cabac_registers engine(bs);
    const uint32_t value = decode_exp_golomb_bypass(engine, k);
    engine.store();
    return value;
}

}  // namespace dec_hevc_core
