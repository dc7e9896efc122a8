// Checks of colour descriptions: each one alone against the H.273 code points the converter accepts, then a source
// and destination pair for a transformation it can carry out. Strict checks report the first problem and answer 2;
// adjusting checks correct the caller's record, report the correction and answer 4.
#pragma once

#include <cstdint>

#include "colour/callbacks.h"
#include "colour/records.h"

namespace quorvane::colour {

inline constexpr std::uint32_t pxc_check_adjust = 0x1;

// How the transfer characteristics change: 0 none (or SDR to SDR), 1 PQ to HLG, 2 HLG to PQ, 3 PQ to SDR,
// 4 a pair the converter cannot convert.
int pxc_transfer_mode(std::int32_t source, std::int32_t destination);

int pxc_mastering_display_validate(const pxc_callbacks_t& cb, pxc_mastering_display_t& display, bool adjust);
int pxc_colorimetry_validate(const pxc_callbacks_t& cb, pxc_colour_desc_t& colour, bool adjust, bool skip_light_levels);
void pxc_colour_desc_fill_unset(pxc_colour_desc_t& target, pxc_colour_desc_t& other);
int pxc_colorimetry_check(const pxc_callbacks_t& cb, pxc_colour_desc_t* destination, pxc_colour_desc_t* source,
                          std::uint32_t flags, bool force);
int pxc_colorimetry_pair_check(const pxc_callbacks_t& cb, pxc_colour_desc_t& destination, pxc_colour_desc_t& source,
                               std::uint32_t* transfer_mode, bool adjust);

// What the decoder's colour commands call: one description (destination position) or a pair.
int pxc_colorimetry_set_check(const pxc_host_callbacks* host, pxc_colour_desc_t* destination, pxc_colour_desc_t* source,
                              std::uint32_t flags);

}  // namespace quorvane::colour
