// The initialisation of the CABAC context variables of slice data (H.265 9.3.2.2).
#pragma once

#include <cstdint>

#include "core/cabac_context_bytes.h"

namespace dec_hevc_core {

// initType of 9.3.2.2: 0 for I slices; P and B slices take 1 and 2, exchanged when cabac_init_flag is set.
enum class cabac_init_type : uint8_t { intra = 0, predicted = 1, bipredicted = 2 };

// Sets every context from its initValue for the slice QP (clipped to 0..51) and zeroes StatCoeff.
void cabac_init_contexts(cabac_contexts& contexts, cabac_init_type init_type, int slice_qp_y);

// The context byte of one initValue at one QP (the equations of 9.3.2.2).
constexpr uint8_t cabac_context_from_init_value(int init_value, int qp) {
    const int slope = (init_value >> 4) * 5 - 45;
    const int offset = ((init_value & 15) << 3) - 16;
    int state = ((slope * qp) >> 4) + offset;
    state = state < 1 ? 1 : (state > 126 ? 126 : state);
    return static_cast<uint8_t>(state >= 64 ? 2 * (state - 64) + 1 : 2 * (63 - state));
}

}  // namespace dec_hevc_core
