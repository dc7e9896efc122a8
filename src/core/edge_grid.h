// The edge-code grid builder shared by the tile and slice maps (see Breakdown for the codes).
#pragma once

#include <cstdint>
#include <functional>

#include "core/partition_maps.h"

namespace dec_hevc_core {

// Sizes grid.edge_codes and grid.stride for the picture of `sps`, writes the picture-border pattern, and marks
// the boundary between every pair of neighbouring CTBs whose grid.part_of_ctb differ. `crossable(ctb)` says
// whether filtering may cross a boundary whose right or lower CTB is `ctb`. Throws std::bad_alloc.
void build_edge_grid(Breakdown& grid, const sps_t& sps, const std::function<bool(std::uint32_t)>& crossable);

}  // namespace dec_hevc_core
