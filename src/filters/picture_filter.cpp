/*
 * Flattens the decoder's picture records into the frame description that the filter schedule
 * reads, and tracks which working state serves it. The picture overload of bind gathers planes and
 * maps for the full one, which records each CTU's slice and tile, derives picture-wide shortcuts
 * from those records and prepares the state. A pool's state is held from the first bind that needs
 * one until release_state.
 */
#include "filters/picture_filter.h"

#include "core/coding_tree.h"
#include "core/ctu_params.h"
#include "core/partition_maps.h"
#include "core/picture.h"
#include "filters/point_sharing.h"

namespace quorvane::filters {

void ctu_partitions(const dec_hevc_core::Segments& segments, const dec_hevc_core::Tiles* tiles,
                    std::span<ctu_partition> out) {
    const std::size_t ctus = out.size();
    // A tile map with no more entries than there are CTUs is not read; every CTU then gets tile 0,
    // as with null tiles.
    const bool several_tiles = tiles != nullptr && tiles->part_of_ctb.size() > ctus;
    for (std::size_t ctu = 0; ctu < ctus; ++ctu) {
        const std::uint16_t slice = segments.slices.part_of_ctb[ctu];
        const dec_hevc_core::SliceInfo& info = segments.slice_infos[segments.first_segment_of_slice[slice]];
        out[ctu] = {slice, several_tiles ? tiles->part_of_ctb[ctu] : std::uint16_t{0}, info.deblocking_enabled,
                    info.loop_filter_across_slices};
    }
}

void picture_filter::bind(const plane_ref (&planes)[3], const dec_hevc_core::CodingTree& tree,
                          const dec_hevc_core::Segments& segments, const dec_hevc_core::Tiles* tiles,
                          const dec_hevc_core::ctu_params_s& params, const memory::Object& owner) {
    // Resized before any pointer or span is taken, since growing can move the array.
    partitions_.resize(owner, tree.size_in_ctbs);
    ctu_partitions(segments, tiles, {partitions_.data(), tree.size_in_ctbs});

    loop_filter_frame f;
    // Monochrome copies luma alone, so the chroma planes keep null samples and stride 0.
    for (int plane = 0; plane < (params.chroma_format_idc == 0 ? 1 : 3); ++plane) {
        f.planes[plane] = planes[plane];
    }
    f.width = params.width;
    f.height = params.height;
    f.format = static_cast<chroma_format>(params.chroma_format_idc);
    f.luma_depth = params.bit_depth_luma;
    f.chroma_depth = params.bit_depth_chroma;
    f.ctb_log2 = params.ctb_log2_size;
    f.width_ctbs = params.pic_width_in_ctbs;
    f.height_ctbs = params.pic_height_in_ctbs;
    f.unit_words = reinterpret_cast<std::uint8_t*>(tree.unit_words);
    f.motion = reinterpret_cast<const motion_entry*>(tree.motion);
    f.deblock_words = reinterpret_cast<const ctu_deblock_word*>(tree.slice_words);
    f.partitions = partitions_.data();
    f.across_tiles = tiles == nullptr || tiles->across != 0;
    f.sao_open_everywhere = sao_open_everywhere({partitions_.data(), tree.size_in_ctbs}, f.across_tiles);
    f.deblock = params.deblocking != 0 && tree.slice_words != nullptr;
    // Stricter than the SAO test: if slice 0 forbids crossing and slice 1 allows it, within one
    // tile, SAO is open everywhere but deblocking is not, as it needs the flag on every CTU.
    f.deblock_open_everywhere = deblock_open_everywhere({partitions_.data(), tree.size_in_ctbs}, f.across_tiles);
    f.deblock_uniform = params.uniform_qp != 0 && !segments.headers.empty();
    if (f.deblock_uniform) {
        const hevc_slice_hdr_s& first = *segments.headers.front();
        f.uniform_thresholds = {
            {first.tc_prime, first.tc_prime_qp2}, first.beta_prime, {first.tc_prime_cb, first.tc_prime_cr}};
    }
    f.sao_luma = params.sao_luma != 0;
    f.sao_chroma = params.sao_chroma != 0 && params.chroma_format_idc != 0;
    f.counted = params.counted_filter_schedule != 0;
    // With two or more tile columns, decoding finishes a tile's rows before moving right, which is
    // not raster order.
    f.raster_order = !f.counted && (tiles == nullptr || tiles->columns <= 1);
    f.sao_shift_luma = params.log2_sao_offset_scale_luma;
    f.sao_shift_chroma = params.log2_sao_offset_scale_chroma;
    f.deblock_kernels = &dsp::deblock_table;
    f.sao_kernels = &dsp::sao_table;
    // Null only when drawing from a pool; binding again without a release keeps the state already
    // held.
    if (state_ == nullptr) {
        state_ = &pool_->take();
    }
    f.state = state_;
    frame_ = f;
    state_->prepare(frame_, owner);
}

void picture_filter::bind(const dec_hevc_core::picture_c& picture) {
    if (picture.segments() == nullptr || picture.coding_tree() == nullptr) {
        unbind();  // nothing to decode, so nothing to filter
        return;
    }
    const plane_ref planes[3] = {{picture.plane(dec_hevc_core::plane_y), picture.luma().stride},
                                 {picture.plane(dec_hevc_core::plane_cb), picture.chroma().stride},
                                 {picture.plane(dec_hevc_core::plane_cr), picture.chroma().stride}};
    bind(planes, *picture.coding_tree(), *picture.segments(), picture.tiles(), picture.ctu_params(), picture);
}

void picture_filter::unbind() noexcept {
    frame_ = loop_filter_frame{};
    // A default frame has deblock on and both SAO switches off, so this alone must be cleared.
    frame_.deblock = false;
}

void picture_filter::draw_states_from(filter_state_pool& pool) {
    // Must come before pool_ changes, so that a held state returns to the pool it came from.
    release_state();
    pool_ = &pool;
    state_ = nullptr;
}

void picture_filter::release_state() noexcept {
    // The frame drops its state pointer first, because another picture may take the state once it
    // is given back.
    unbind();
    if (pool_ != nullptr && state_ != nullptr) {
        pool_->give_back(*state_);
        state_ = nullptr;
    }
}

}  // namespace quorvane::filters
