// The limits of the output process (H.265 C.5.2) that an SPS sets, at HighestTid = sps_max_sub_layers_minus1.
#pragma once

#include <cstdint>

namespace dec_hevc_core {

struct OutputLimits {
    uint8_t dpb_size = 0;  // sps_max_dec_pic_buffering_minus1 + 1
    uint8_t reorder = 1;   // sps_max_num_reorder_pics
    uint32_t latency = 0;  // sps_max_latency_increase_plus1 - 1; all ones: no limit
};

}  // namespace dec_hevc_core
