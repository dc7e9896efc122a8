// Moves plane addresses to the top-left sample of an SPS's conformance window (the cropping applied when a
// picture is handed out). Used by the picture's plane layout on the thread that exports a picture.
#pragma once

#include <cstdint>

#include "quorvane/hevc_params.h"

namespace dec_hevc_core {

// Plane formats whose second plane interleaves Cb and Cr, so a chroma column is two samples wide.
inline constexpr std::uint32_t fourcc_nv12 = 0x3231564E;  // 'NV12'
inline constexpr std::uint32_t fourcc_p010 = 0x30313050;  // 'P010'

// `planes` are the three plane addresses (plane 0 null: nothing is done), `pitches` their strides in bytes.
// Samples are one byte at depth 8 and two above. Nothing moves without conformance_window_flag.
void plane_layout(const hevc_sps_s& sps, std::uint32_t fourcc, std::uint64_t planes[3], const std::uint32_t pitches[3]);

}  // namespace dec_hevc_core
