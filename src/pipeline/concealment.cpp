#include "pipeline/concealment.h"

#include <algorithm>
#include <cstring>

#include "core/decoder.h"
#include "core/partition_maps.h"
#include "core/picture.h"

namespace hevc::decoder::pipeline {

using dec_hevc_core::picture_c;
using dec_hevc_core::PlaneGeometry;

namespace {

uint32_t raster_address(const picture_c& picture, uint32_t ts) {
    const dec_hevc_core::Tiles* tiles = picture.tiles();
    return tiles != nullptr ? tiles->ts_to_rs(ts) : ts;
}

template <class Sample>
void fill_region(uint8_t* plane, const PlaneGeometry& g, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    x1 = std::min<uint32_t>(x1, g.width);
    y1 = std::min<uint32_t>(y1, g.height);
    if (x0 >= x1 || y0 >= y1) {
        return;
    }
    const auto mid = static_cast<Sample>(1u << (g.depth - 1));
    auto* samples = reinterpret_cast<Sample*>(plane);
    for (uint32_t y = y0; y < y1; ++y) {
        Sample* row = samples + static_cast<size_t>(y) * g.stride;
        std::fill(row + x0, row + x1, mid);
    }
}

void fill_plane(uint8_t* plane, const PlaneGeometry& g, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    if (plane == nullptr || g.depth == 0) {
        return;
    }
    if (g.sample_bytes() == 1) {
        fill_region<uint8_t>(plane, g, x0, y0, x1, y1);
    } else {
        fill_region<uint16_t>(plane, g, x0, y0, x1, y1);
    }
}

}  // namespace

void mark_picture_failed(picture_c& picture) {
    picture.set_flags(dec_hevc_core::PICTURE_CONCEALED);
    picture.set_damaged();
    picture.decoder().callbacks().on_status(&picture, HEVC_STATUS_PICTURE_DAMAGED);
}

void fill_mid_grey(const FillPlanes& planes, uint32_t x0, uint32_t y0, uint32_t size) {
    fill_plane(planes.plane[dec_hevc_core::plane_y], planes.luma, x0, y0, x0 + size, y0 + size);
    if (planes.chroma_format == 0) {
        return;
    }
    // 4:2:0 halves both directions, 4:2:2 only the width, 4:4:4 neither.
    const uint32_t shift_x = planes.chroma_format == 3 ? 0 : 1;
    const uint32_t shift_y = planes.chroma_format == 1 ? 1 : 0;
    for (const uint32_t p : {dec_hevc_core::plane_cb, dec_hevc_core::plane_cr}) {
        fill_plane(planes.plane[p], planes.chroma, x0 >> shift_x, y0 >> shift_y, (x0 + size) >> shift_x,
                   (y0 + size) >> shift_y);
    }
}

void fill_ctu_mid_grey(picture_c& picture, uint32_t address) {
    FillPlanes planes;
    for (uint32_t p = 0; p < 3; ++p) {
        planes.plane[p] = picture.plane(p);
    }
    planes.luma = picture.luma();
    planes.chroma = picture.chroma();
    planes.chroma_format = picture.format().chroma_format;
    const uint32_t ctb_log2 = picture.format().ctb_log2;
    const uint32_t width_in_ctbs = picture.width_in_ctbs();
    fill_mid_grey(planes, (address % width_in_ctbs) << ctb_log2, (address / width_in_ctbs) << ctb_log2, 1u << ctb_log2);
}

void conceal_ctus(picture_c& picture, uint32_t first, uint32_t end, Concealment how) {
    // An aborted picture is thrown away: only its waiters matter.
    const bool mark = how == Concealment::mark || !picture.has(dec_hevc_core::PICTURE_ABORTED);
    dec_hevc_core::CodingTree& tree = *picture.coding_tree();
    if (mark && first < end) {
        // The flags go up before any word is released: a reader that waited for one of these CTUs tests the
        // flag word first and must then find the marks.
        picture.set_flags(dec_hevc_core::PICTURE_CONCEALED);
        picture.set_damaged();
    }
    for (uint32_t ts = first; ts < end; ++ts) {
        const uint32_t rs = raster_address(picture, ts);
        if (mark) {
            std::memset(tree.ctu_motion(rs), 0xff,
                        (size_t{1} << tree.log2_units_per_ctb) * dec_hevc_core::motion_entry_bytes);
            picture.progress(rs)->damage.exchange(~uint64_t{0}, std::memory_order_acq_rel);
            if (how == Concealment::fill) {
                fill_ctu_mid_grey(picture, rs);
            }
        }
    }
    // Every sample and motion entry is written before anything that waits on these words may read them.
    for (uint32_t ts = first; ts < end; ++ts) {
        const uint32_t rs = raster_address(picture, ts);
        picture.release_reconstructed(rs);
        picture.release_filtered(rs);
    }
}

}  // namespace hevc::decoder::pipeline
