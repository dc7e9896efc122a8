// Black stripes (letterbox and pillarbox bars) along the edges of the destination: the check of the four counts
// against the frame and its format, and the painting that leaves the visible rectangle to the conversion.
#pragma once

#include <cstddef>
#include <cstdint>

#include "colour/callbacks.h"
#include "colour/plan/format_desc.h"
#include "colour/records.h"

namespace quorvane::colour {

int pxc_black_stripes_adjust(const pxc_callbacks_t& cb, pxc_settings_t& settings, const pxc_frame_t& destination,
                             bool adjust);

// The bytes of one black pixel group of a plane (1 to 12 bytes); returns the size.
std::uint32_t pxc_black_pixel_pattern(std::uint8_t (&pattern)[16], std::uint32_t plane, const pxc_format_desc_t& desc);

// Paints every plane's stripes and narrows `frame` (planes, width, height) to the visible rectangle.
void pxc_black_stripes_paint(const pxc_settings_t& settings, const pxc_format_desc_t& desc, pxc_frame_t& frame);

void pxc_fill_pattern(std::uint8_t* destination, std::size_t bytes, const std::uint8_t* pattern, std::uint32_t size);

}  // namespace quorvane::colour
