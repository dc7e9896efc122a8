// The vector that motion compensation uses for a prediction block's decoded luma vector. The motion stored for
// the block, which later blocks and pictures predict from, keeps the decoded vector.
#pragma once

#include "core/motion_entry.h"
#include "syntax/slice_params.h"

namespace dec_hevc_core {

// First the clamp: a block whose first column lies more than CtbSizeY + 7 samples left of the picture or more
// than 7 past its right edge (rows alike) reads nothing but copies of the edge samples, just as it does at that
// bound, so it is moved to the bound. That changes no sample and bounds the reference area. Then the host's speed
// level rounds the clamped vector towards minus infinity: level 1 drops the vertical fraction where there is a
// horizontal one, level 2 both fractions. A bound is a whole sample, so a block moved across keeps its vertical
// fraction at level 1.
motion_vector vector_for_prediction(motion_vector mv, int x, int y, const slice_params& p);

}  // namespace dec_hevc_core
