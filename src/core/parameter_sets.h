// The decoder's parameter-set entries: each host-visible VPS, SPS or PPS record followed by what the decoder
// derives from it and the bookkeeping of the store that keeps it.
//
// Entries are written by the parsers on the thread that feeds the decoder and are read-only once a picture has
// taken a reference. Reference counts change from any thread (pictures drop theirs where they finish).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>

#include "core/partition_maps.h"
#include "quorvane/hevc_params.h"

namespace dec_hevc_core {

// HighestTid when every sub-layer of a stream with `max_sub_layers` sub-layers (1 to 7) is decoded: the index of
// the DPB size, reorder count and latency that apply.
inline std::uint32_t highest_sub_layer(std::uint32_t max_sub_layers) {
    constexpr std::uint32_t max_sub_layer_count = 7;
    return std::clamp<std::uint32_t>(max_sub_layers, 1, max_sub_layer_count) - 1;
}

// Store bookkeeping shared by the three kinds.
struct parameter_set_state {
    std::uint32_t version = 0;                      // the store's sequence counter at the last activation
    std::atomic<std::uint32_t> reference_count{0};  // pending slot, active slot, and each picture using it
    std::uint8_t prepared = 0;                      // derived values are valid for decoding
};

// Entries are made by their store from its module: new (owner) vps_t(owner).
struct vps_t : quorvane::memory::Object {
    explicit vps_t(const Object& owner) : Object(owner) {}

    hevc_vps_s record;
    parameter_set_state state;
    std::uint8_t synthesised = 0;  // made from an SPS because the stream carried no VPS
};

// Values the decoder derives from an SPS when it is first activated (derive_sps).
struct sps_derived_s {
    const std::uint8_t* zorder_to_raster = nullptr;  // 8x8 units of a CTB, z-order index to raster index
    const std::uint8_t* raster_to_zorder = nullptr;
    std::uint32_t pic_size_in_ctbs = 0;  // PicSizeInCtbsY
    std::uint16_t pic_width_in_ctbs = 0;
    std::uint16_t pic_height_in_ctbs = 0;
    std::uint16_t width_in_16s = 0;
    std::uint16_t height_in_16s = 0;
    std::uint16_t last_ctb_column_in_16s = 0;
    std::uint16_t last_ctb_row_in_16s = 0;
    std::uint16_t units4x4_per_ctb = 0;
    std::uint8_t units8x8_per_ctb = 0;
    std::uint8_t shift_4x4 = 0;    // 2 (CtbLog2SizeY - 2)
    std::uint8_t shift_8x8 = 0;    // 2 (CtbLog2SizeY - 3)
    std::uint8_t shift_16x16 = 0;  // 2 (CtbLog2SizeY - 4)
    std::uint8_t ctb_width_in_8s = 0;
    std::uint8_t ctb_log2_size = 0;      // CtbLog2SizeY
    std::uint8_t max_tb_log2_size = 0;   // MaxTbLog2SizeY
    std::uint8_t max_pcm_log2_size = 0;  // Log2MaxIpcmCbSizeY (with PCM)
    std::uint8_t min_cb_size = 0;
    std::uint8_t ctb_size = 0;  // CtbSizeY; 64 fits
    std::uint8_t min_pcm_size = 0;
    std::uint8_t max_pcm_size = 0;
    std::uint8_t ctb_log2_minus4 = 0;
    std::uint8_t ctb_log2_minus3 = 0;
    std::uint8_t ctb_log2_minus2 = 0;
    std::uint8_t zorder_masks[5] = {};  // last-column masks of coding-tree depths 0 to 4
    std::uint8_t log2_sub_width = 0;    // 255 without chroma
    std::uint8_t log2_sub_height = 0;   // 255 without chroma
};

struct sps_t : quorvane::memory::Object {
    explicit sps_t(const Object& owner) : Object(owner) {}

    hevc_sps_s record;
    parameter_set_state state;
    sps_derived_s derived;
};

struct pps_t : quorvane::memory::Object {
    explicit pps_t(const Object& owner) : Object(owner), tiles(new (*this) Tiles(*this)) {}

    hevc_pps_s record;
    parameter_set_state state;
    std::uint32_t sps_version = 0;  // version of the SPS the PPS was last prepared with
    // The scaling factors in force: the PPS's own lists, or the SPS's (defaults when it carries none).
    const hevc_scaling_lists_s* scaling_lists = nullptr;
    const std::uint8_t* scaling_dc = nullptr;
    std::uint8_t scaling_enabled = 0;    // the SPS's scaling_list_enabled_flag
    std::uint8_t quant_group_depth = 0;  // log2_diff_max_min_luma_coding_block_size - diff_cu_qp_delta_depth
    std::uint8_t quant_group_size = 0;   // 1 << (CtbLog2SizeY - diff_cu_qp_delta_depth), in luma samples
    std::uint8_t filters_possible = 0;   // deblocking or SAO can be on in some slice
    // The entry's own tile maps; they stay with the entry when its contents are copied to another.
    quorvane::memory::Owned<Tiles> tiles;
};

// Copies everything but the tile maps (copy-on-write of a PPS re-activated under a new SPS).
void copy_pps_contents(pps_t& to, const pps_t& from);

// Picture references. release returns the count before the decrement.
template <class Entry>
void add_reference(Entry* entry) {
    entry->state.reference_count.fetch_add(1, std::memory_order_relaxed);
}

template <class Entry>
std::uint32_t release_reference(Entry* entry) {
    return entry->state.reference_count.fetch_sub(1, std::memory_order_acq_rel);
}

// A picture drops its PPS through this name; the VPS and SPS go through release_reference directly.
inline std::uint32_t pps_release(pps_t* entry) {
    return release_reference(entry);
}

// SubWidthC and SubHeightC of H.265 Table 6-1.
inline int sub_width_c(int chroma_format_idc) {
    return chroma_format_idc == 1 || chroma_format_idc == 2 ? 2 : 1;
}
inline int sub_height_c(int chroma_format_idc) {
    return chroma_format_idc == 1 ? 2 : 1;
}

}  // namespace dec_hevc_core
