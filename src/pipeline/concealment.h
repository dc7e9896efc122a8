// What becomes of the CTUs of a substream that failed to decode: the picture is flagged and reported once per
// failing substream, and every CTU from the failing one to the end of the substream is marked damaged, gets
// motion entries of all ones (no motion to inherit), is filled with mid-grey, 1 << (depth - 1) in each plane,
// and has its progress words released, so that nothing waits for it. The fill is what keeps the output of a
// damaged stream the same from run to run: the planes come from a pool, and what an earlier picture left in them
// depends on when that picture was delivered.
//
// A CTU that has decoded and whose filters have run may already be read by other tasks and later pictures: it is
// only marked damaged, never refilled. Called by the task (or the thread) that owned the failed CTUs.
#pragma once

#include <cstdint>

#include "core/coding_tree_unit.h"
#include "core/format_dispatch.h"
#include "core/picture.h"

namespace hevc::decoder::pipeline {

// Flags the picture concealed and damaged and reports status 0 (picture damaged) to its owner.
void mark_picture_failed(dec_hevc_core::picture_c& picture);

class FillPlanes;

// Conceals the CTUs from tile-scan position `first` up to `end` (exclusive) with `fill`, bound to the picture;
// those of an aborted picture are only released. The caller has marked the picture failed: a reader that waited
// for one of these CTUs tests the flag word first and must then find the marks, so the flags go up before any
// word is released.
void conceal_ctus(dec_hevc_core::picture_c& picture, uint32_t first, uint32_t end, FillPlanes& fill);

// Writes each plane's mid value, 1 << (depth - 1), into a CTU's rectangle of that plane, clipped to the plane.
// One instance of fill_picture per sample storage (chroma format, luma and chroma in bytes or 16-bit words),
// chosen by the format_variant_index given at construction.
class FillPlanes : public model::dispatch::Manager<FillPlanes, void(const dec_hevc_core::Position&)> {
  public:
    explicit FillPlanes(uint32_t variant) : Manager(fill_picture_table, variant) {}

    // Takes the picture's planes and sizes; the picture has the format the fill was built for.
    void bind_planes(const dec_hevc_core::picture_c& picture);

    void fill(const dec_hevc_core::Position& at) { dispatch(at); }
    // The fill of the CTU at raster address `address` of the bound picture.
    void fill_ctu(uint32_t address);

    template <class Format>
    void fill_picture(const dec_hevc_core::Position& at);

    // The fill operations by format_variant_index.
    static const Table fill_picture_table;

    // The first sample of each plane, and the luma and chroma sizes.
    uint8_t* plane[3] = {};
    dec_hevc_core::PlaneGeometry luma;
    dec_hevc_core::PlaneGeometry chroma;
    // CtbLog2SizeY - 4 and PicWidthInCtbsY of the bound picture.
    uint32_t ctb_shift = 0;
    uint32_t width_in_ctbs = 0;
};

}  // namespace hevc::decoder::pipeline
