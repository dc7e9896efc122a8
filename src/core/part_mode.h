// PartMode of an inter or intra coding unit (H.265 Table 7-10): how its prediction blocks divide it. Read by the
// coding-unit syntax and motion prediction, and by the deblocking of the edges between the prediction blocks.
#pragma once

#include <cstdint>

namespace dec_hevc_core {

enum part_mode : uint8_t {
    part_2Nx2N = 0,
    part_2NxN = 1,
    part_Nx2N = 2,
    part_NxN = 3,
    part_2NxnU = 4,
    part_2NxnD = 5,
    part_nLx2N = 6,
    part_nRx2N = 7,
};

}  // namespace dec_hevc_core
