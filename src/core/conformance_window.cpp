/*
 * Shifts the plane start addresses in place, each by whole rows times its pitch plus columns times
 * its bytes per sample.
 */
#include "core/conformance_window.h"

#include "core/parameter_sets.h"

namespace dec_hevc_core {

void plane_layout(const hevc_sps_s& sps, std::uint32_t fourcc, std::uint64_t planes[3],
                  const std::uint32_t pitches[3]) {
    if (sps.conformance_window_flag == 0 || planes[0] == 0) {
        return;
    }
    const std::uint64_t left = sps.conf_win_left_offset;
    const std::uint64_t top = sps.conf_win_top_offset;
    const std::uint64_t luma_bytes = sps.bit_depth_luma > 8 ? 2 : 1;
    // Offsets count chroma samples; luma moves by SubWidthC and SubHeightC times as much.
    planes[0] += std::uint64_t{pitches[0]} * sub_height_c(sps.chroma_format_idc) * top +
                 luma_bytes * sub_width_c(sps.chroma_format_idc) * left;
    // Monochrome has no chroma planes to move.
    if (sps.chroma_format_idc == 0) {
        return;
    }
    const std::uint64_t chroma_bytes = sps.bit_depth_chroma > 8 ? 2 : 1;
    // With P010 4:2:0, left 1, top 2 and pitches of 256, chroma moves 256 * 2 + 2 * 2 * 1 = 516
    // bytes and luma 256 * 2 * 2 + 2 * 2 * 1 = 1028.
    const std::uint64_t interleave = fourcc == fourcc_nv12 || fourcc == fourcc_p010 ? 2 : 1;
    for (int plane = 1; plane <= 2; ++plane) {
        // A null plane address has to stay null, not turn into a small offset.
        if (planes[plane] != 0) {
            planes[plane] += std::uint64_t{pitches[plane]} * top + chroma_bytes * interleave * left;
        }
    }
}

}  // namespace dec_hevc_core
