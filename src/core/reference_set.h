// The reference picture set of a picture as the decoded picture buffer applies it (H.265 8.3.2), taken from the
// first slice segment's header at picture set-up.
#pragma once

#include <cstdint>

namespace dec_hevc_core {

inline constexpr uint32_t max_list_entries = 16;
inline constexpr uint32_t max_rps_entries = 32;

// Short-term entries first (negative ones closest first, then positive ones), long-term entries after them in
// slice header order.
struct RpsEntry {
    int32_t delta_poc = 0;  // POC difference to the current picture
    bool used = false;      // UsedByCurrPic, used_by_curr_pic_lt_flag
    bool long_term = false;
    bool msb_present = false;  // delta_poc_msb_present_flag
};

struct RpsView {
    RpsEntry entries[max_rps_entries];
    uint32_t count = 0;
    uint32_t num_negative = 0;
    uint32_t num_positive = 0;
};

}  // namespace dec_hevc_core
