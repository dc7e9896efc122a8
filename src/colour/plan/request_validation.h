// Checks of a whole conversion request: both frames, the settings, the overlays, the black stripes and the rules that
// tie the two frames together. The driver validates strictly (flags 0), with bit-depth warnings only.
#pragma once

#include <cstdint>

#include "colour/callbacks.h"
#include "colour/plan/format_desc.h"
#include "colour/records.h"

namespace quorvane::colour {

inline constexpr std::uint32_t pxc_check_strict_bit_depth = 0x2;

int pxc_validate_conversion(const pxc_callbacks_t& cb, pxc_frame_t* destination, pxc_frame_t* source,
                            pxc_settings_t* settings, std::uint32_t flags);
int pxc_frame_validate(const pxc_callbacks_t& cb, const pxc_frame_t& frame, bool strict_bit_depth);
int pxc_frame_geometry_validate(const pxc_callbacks_t& cb, const pxc_format_desc_t& desc, const pxc_frame_t& frame);
int pxc_settings_validate(const pxc_callbacks_t& cb, pxc_settings_t& settings, bool adjust);
int pxc_overlay_validate(const pxc_callbacks_t& cb, pxc_overlay_t& overlay, const pxc_frame_t& source, bool adjust);

}  // namespace quorvane::colour
