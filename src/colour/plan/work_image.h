// The component slots a conversion's steps work on between reading the source frame and writing the destination:
// one per component, in the converter's plane order (Y, V, U or R, G, B, then alpha), each at its own sampling.
#pragma once

#include <cstdint>

#include "colour/plan/format_desc.h"

namespace quorvane::colour {

inline constexpr int work_slots = 4;
inline constexpr int alpha_slot = 3;

// Size of slot k of a picture of `width` x `height` in the format of `desc`.
inline std::uint32_t slot_width(const pxc_format_desc_t& desc, int k, std::uint32_t width) {
    const std::uint32_t h = desc.sampling[k].horizontal;
    return h == 0 ? 0 : (width + h - 1) / h;
}
inline std::uint32_t slot_height(const pxc_format_desc_t& desc, int k, std::uint32_t height) {
    const std::uint32_t v = desc.sampling[k].vertical;
    return v == 0 ? 0 : (height + v - 1) / v;
}

}  // namespace quorvane::colour
