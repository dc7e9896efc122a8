#include "pipeline/concealment.h"

#include <algorithm>
#include <cstring>

#include "core/decoder.h"
#include "core/partition_maps.h"
#include "core/picture.h"

namespace hevc::decoder::pipeline {

using dec_hevc_core::picture_c;
using dec_hevc_core::PlaneGeometry;
using dec_hevc_core::Position;

namespace {

uint32_t raster_address(const picture_c& picture, uint32_t ts) {
    const dec_hevc_core::Tiles* tiles = picture.tiles();
    return tiles != nullptr ? tiles->ts_to_rs(ts) : ts;
}

// The region fill of one plane of byte or 16-bit samples: the rectangle at (x0, y0), w x h samples.
template <class Sample>
void fill_region(uint8_t* plane, const PlaneGeometry& g, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h) {
    const uint32_t x1 = std::min<uint32_t>(x0 + w, g.width);
    const uint32_t y1 = std::min<uint32_t>(y0 + h, g.height);
    if (plane == nullptr || x0 >= x1 || y0 >= y1) {
        return;
    }
    const auto mid = static_cast<Sample>(1u << (g.depth - 1));
    auto* samples = reinterpret_cast<Sample*>(plane);
    for (uint32_t y = y0; y < y1; ++y) {
        Sample* row = samples + static_cast<size_t>(y) * g.stride;
        std::fill(row + x0, row + x1, mid);
    }
}

}  // namespace

void mark_picture_failed(picture_c& picture) {
    picture.set_flags(dec_hevc_core::PICTURE_CONCEALED);
    picture.set_damaged();
    picture.decoder().callbacks().on_status(&picture, HEVC_STATUS_PICTURE_DAMAGED);
}

template <class Format>
void FillPlanes::fill_picture(const Position& at) {
    // A Position counts 16 luma samples; 4:2:0 halves both directions in chroma, 4:2:2 only the width.
    constexpr uint32_t unit = 16;
    fill_region<typename Format::Luma>(plane[dec_hevc_core::plane_y], luma, at.x * unit, at.y * unit, at.width * unit,
                                       at.height * unit);
    if constexpr (Format::has_chroma) {
        constexpr uint32_t unit_x = Format::chroma_format == 3 ? unit : unit / 2;
        constexpr uint32_t unit_y = Format::chroma_format == 1 ? unit / 2 : unit;
        for (const uint32_t p : {dec_hevc_core::plane_cb, dec_hevc_core::plane_cr}) {
            fill_region<typename Format::Chroma>(plane[p], chroma, at.x * unit_x, at.y * unit_y, at.width * unit_x,
                                                 at.height * unit_y);
        }
    }
}

constinit const FillPlanes::Table FillPlanes::fill_picture_table =
    table_of([]<class Format>() { return &FillPlanes::fill_picture<Format>; });

void FillPlanes::bind_planes(const picture_c& picture) {
    for (uint32_t p = 0; p < 3; ++p) {
        plane[p] = picture.plane(p);
    }
    luma = picture.luma();
    chroma = picture.chroma();
    ctb_shift = picture.format().ctb_log2 - 4u;
    width_in_ctbs = picture.width_in_ctbs();
}

void FillPlanes::fill_ctu(uint32_t address) {
    const uint32_t size = 1u << ctb_shift;
    Position at;
    at.address = address;
    at.x = static_cast<uint16_t>((address % width_in_ctbs) << ctb_shift);
    at.y = static_cast<uint16_t>((address / width_in_ctbs) << ctb_shift);
    at.size = static_cast<uint16_t>(size);
    // The region fill clips to the planes, so the CTU's full size serves at the borders too.
    at.width = static_cast<uint8_t>(size);
    at.height = static_cast<uint8_t>(size);
    fill(at);
}

void conceal_ctus(picture_c& picture, uint32_t first, uint32_t end, FillPlanes& fill) {
    // An aborted picture is thrown away: only its waiters matter.
    const bool mark = !picture.has(dec_hevc_core::PICTURE_ABORTED);
    dec_hevc_core::CodingTree& tree = *picture.coding_tree();
    for (uint32_t ts = first; ts < end; ++ts) {
        const uint32_t rs = raster_address(picture, ts);
        if (mark) {
            std::memset(tree.ctu_motion(rs), 0xff,
                        (size_t{1} << tree.log2_units_per_ctb) * dec_hevc_core::motion_entry_bytes);
            // Neither are there coding units: the filters and the CTU decoders of other tasks leave it alone.
            tree.clear_ctu_unit_words(rs);
            picture.progress(rs)->damage.exchange(~uint64_t{0}, std::memory_order_acq_rel);
            fill.fill_ctu(rs);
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
