// Fills the slice-data decoder's `slice_params` from the parsed SPS, PPS and governing slice segment header.
//
// Runs once per slice segment on the thread that starts it; reads only records that stay unchanged while the
// picture is decoded.
#pragma once

#include "core/parameter_sets.h"
#include "syntax/slice_params.h"

namespace dec_hevc_core {

// `header` is the independent slice segment header that governs the segment; `deblocking` says whether the
// picture deblocks in some slice. The reference lists and POC are left for the caller.
void fill_slice_params(slice_params& params, const sps_t& sps, const pps_t& pps, const hevc_slice_hdr_s& header,
                       bool deblocking);

}  // namespace dec_hevc_core
