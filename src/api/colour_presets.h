// Colour description presets: ITU-T H.273 code point triples (primaries, transfer, matrix) by preset number.
#pragma once

#include <cstdint>

#include "quorvane/hevc_decoder.h"

namespace dec_hevc_core {

// Clears the description and sets its three code points by preset (-1: all unset). 1 for a null description.
uint32_t hevc_colour_description_preset(hevc_colour_desc_s* desc, int32_t preset);

}  // namespace dec_hevc_core
