// Building the per-CTU record that the CTU decoder receives: its position, edge flags from the tile and slice
// maps, availability of its neighbours and pointers into the picture's coding tree. Shared by every CTU loop.
#pragma once

#include <cstdint>

#include "core/coding_tree_unit.h"
#include "pipeline/core.h"

namespace dec_hevc_core {
class ICtuDecoder;
class Segments;
class picture_c;
}  // namespace dec_hevc_core

namespace hevc::decoder::pipeline {

// The 16 edge flag bytes of a CTU from the tile and slice maps at its four corners (x, y, x1 = x + width,
// y1 = y + height, in 16-sample units); the SAO border bytes only when the picture applies SAO.
void ctu_row_info(uint8_t (&out)[16], const dec_hevc_core::PictureGeometry& geometry, uint32_t address, uint32_t x,
                  uint32_t y, uint32_t x1, uint32_t y1, bool sao);

// The raster address after the last CTU of segment `index`.
uint32_t segment_end(const dec_hevc_core::Segments& segments, uint32_t index, uint32_t picture_size);

// Decodes the CTUs of one segment of a picture without tiles, from CTU c to `end`, the segment's end: true when
// its last CTU, and only that one, ended it. Otherwise false, with c at the CTU that failed.
bool decode_segment_ctus(dec_hevc_core::ICtuDecoder& decoder, dec_hevc_core::picture_c& picture,
                         const dec_hevc_core::PictureGeometry& geometry, const Lines& lines, uint32_t end, uint32_t& c);

// Decodes the segments first .. last - 1 of a picture without tiles, CTU c onwards, each starting where the one
// before it ended and its last CTU, and only that one, ending it. False at the first inconsistency, with c at the
// CTU that failed.
bool decode_segments(dec_hevc_core::ICtuDecoder& decoder, dec_hevc_core::picture_c& picture,
                     const dec_hevc_core::PictureGeometry& geometry, const Lines& lines, uint32_t first, uint32_t last,
                     uint32_t& c);

// Fills every field of the record for CTU `address` (raster scan), its line pointers into `lines`.
void build_coding_tree_unit(dec_hevc_core::CodingTreeUnit& ctu, dec_hevc_core::picture_c& picture,
                            const dec_hevc_core::PictureGeometry& geometry, const Lines& lines, uint32_t address);

}  // namespace hevc::decoder::pipeline
