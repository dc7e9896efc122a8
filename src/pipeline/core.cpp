/*
 * Prepares what a decoding context needs before its first CTU: zeroed line arrays, a geometry
 * record and a reset walk state. The geometry and the walk keep plain pointers to the picture's
 * maps, so both have to be set again for each picture.
 */
#include "pipeline/core.h"

#include <cstring>

#include "core/partition_maps.h"

namespace hevc::decoder::pipeline {

LineArrays::LineArrays(const quorvane::memory::Object& owner, const dec_hevc_core::picture_c& picture) : block_(owner) {
    // One entry covers 8 samples, so a 64-sample CTB needs 8. With 30 x 17 such CTBs the left
    // column takes 136 entries and the top row 240, 1504 bytes in all.
    const uint64_t eighths = uint64_t{1} << (picture.format().ctb_log2 - 3);
    const uint64_t left_entries = uint64_t{picture.height_in_ctbs()} * eighths;
    const uint64_t entries = uint64_t{picture.width_in_ctbs()} * eighths + left_entries;
    const auto bytes = static_cast<size_t>(entries * sizeof(uint32_t));
    block_.reserve(bytes);
    std::memset(block_.data(), 0, bytes);
    left = reinterpret_cast<uint32_t*>(block_.data());
    top = left + left_entries;
}

void refresh_geometry(dec_hevc_core::PictureGeometry& geometry, const dec_hevc_core::picture_c& picture) {
    geometry.tiles = picture.tiles();
    geometry.slices = picture.segments() != nullptr ? &picture.segments()->slices : nullptr;
    geometry.width_in_ctbs = static_cast<uint16_t>(picture.width_in_ctbs());
    geometry.height_in_ctbs = static_cast<uint16_t>(picture.height_in_ctbs());
    // Rounded up so that a partial unit counts: a height of 1080 gives 68.
    geometry.width_in_16s = static_cast<uint16_t>((picture.format().width + 15) >> 4);
    geometry.height_in_16s = static_cast<uint16_t>((picture.format().height + 15) >> 4);
    geometry.ctb_log2_minus4 = static_cast<uint8_t>(picture.format().ctb_log2 - 4);
    geometry.loop_filter = picture.filter_word & picture.filter_mask;
}

void base_engine::begin(const dec_hevc_core::picture_c& picture) {
    tiles = picture.tile_count() >= 2;
    single_substream = !tiles;
    tile_breakdown = picture.tiles();
    slices = picture.segments();
    segment = 0;
    // Both flags start true, as if a substream had just ended as it should.
    ok = true;
    substream_end = true;
}

}  // namespace hevc::decoder::pipeline
