// Building the per-CTU record that the CTU decoder receives: its position, edge flags from the tile and slice
// maps, availability of its neighbours and pointers into the picture's coding tree. Shared by every CTU loop.
#pragma once

#include <cstdint>

#include "core/coding_tree_unit.h"

namespace dec_hevc_core {
class picture_c;
}

namespace hevc::decoder::pipeline {

// The 16 edge flag bytes of a CTU from the tile and slice maps at its four corners (x, y, x1 = x + width,
// y1 = y + height, in 16-sample units); the SAO border bytes only when the picture applies SAO.
void ctu_row_info(uint8_t (&out)[16], const dec_hevc_core::PictureGeometry& geometry, uint32_t address, uint32_t x,
                  uint32_t y, uint32_t x1, uint32_t y1, bool sao);

// Fills every field of the record for CTU `address` (raster scan).
void build_coding_tree_unit(dec_hevc_core::CodingTreeUnit& ctu, dec_hevc_core::picture_c& picture,
                            const dec_hevc_core::PictureGeometry& geometry, uint32_t address);

}  // namespace hevc::decoder::pipeline
