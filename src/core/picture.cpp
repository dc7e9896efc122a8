#include "core/picture.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "core/backend.h"
#include "core/decoder.h"
#include "core/dpb.h"
#include "core/picture_layout.h"

namespace dec_hevc_core {

namespace {

void reset_colour(hevc_colour_desc_s& colour) {
    colour = hevc_colour_desc_s{};
    colour.colour_primaries = 1;
    colour.transfer_characteristics = 1;
    colour.matrix_coefficients = 1;
}

}  // namespace

picture_c::picture_c(const quorvane::memory::Object& owner, dpb_c& dpb, decoder_c& decoder, uint8_t index)
    : i_picture(owner),
      dpb_(&dpb),
      decoder_(&decoder),
      placement_(dpb.balancer().pick_node()),
      dpb_snapshot_(quorvane::memory::Allocator<picture_c*>(owner)),
      id_(index),
      segment_headers_(quorvane::memory::Allocator<const hevc_slice_hdr_s*>(owner)),
      nal_sizes_(quorvane::memory::Allocator<uint64_t>(owner)) {
    try {
        dpb_snapshot_.reserve(pool_limit);
    } catch (...) {
        // No destructor runs for a picture that was never made: its place is counted out here.
        dpb.balancer().release(placement_);
        throw;
    }
    record_.picture = this;
    reset();
}

picture_c::~picture_c() {
    release_reference_lists();
    release_parameter_sets();
    delete buffer_;
    release_planes();
    dpb_->balancer().release(placement_);
    // A shrinking pool gives memory back: one stacked buffer of each kind goes with the picture.
    PictureBufferStacks& buffers = decoder_->pictures().buffers;
    buffers.trim_one(BUFFER_STACK_PICTURE);
    buffers.trim_one(BUFFER_STACK_DECODING);
    buffers.trim_one(BUFFER_STACK_FIELD_PAIR);
    sei_.sei_store_destroy();
}

uint32_t picture_c::add_ref() {
    const uint32_t count = references_.fetch_add(1, std::memory_order_acq_rel) + 1;
    if (count == 1) {
        dpb_->mark_in_use();
        decoder_->callbacks().on_picture_acquired(this);
        reset_colour(record_.colour);
    }
    return count;
}

uint32_t picture_c::release() {
    const uint32_t count = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0) {
        decoder_->callbacks().on_picture_released(this);
        // A free picture holds no memory: the next one to start decoding takes the blocks from the stacks.
        release_planes();
        reset();
        dpb_->return_to_pool();
    }
    return count;
}

void picture_c::set_damaged() {
    set_flags(PICTURE_DAMAGED);
    std::atomic_ref<uint8_t>(record_.damaged).store(1, std::memory_order_relaxed);
}

void picture_c::mark_not_output() {
    set_flags(PICTURE_NOT_OUTPUT);
    record_.not_shown = 1;
}

void picture_c::mark_damaged(uint32_t address, uint32_t x, int32_t y, uint32_t w, uint32_t h) {
    if (h != 0 && address < ctu_count_ && w >= 1 && w <= 8 && x < 8 && y >= 0 && y < 8) {
        const uint64_t row = (uint64_t{0xff} >> (8 - w)) << x;
        uint64_t mask = 0;
        for (uint32_t r = 0; r < h && static_cast<uint32_t>(y) + r < 8; ++r) {
            mask |= row << (8 * (static_cast<uint32_t>(y) + r));
        }
        progress_[address].damage.fetch_or(mask, std::memory_order_acq_rel);
    }
    set_damaged();
}

void picture_c::mark_ctu_damaged(uint32_t address) {
    if (address < ctu_count_) {
        progress_[address].damage.store(~uint64_t{0}, std::memory_order_release);
    }
    set_damaged();
}

void picture_c::release_reconstructed(uint32_t address) {
    if (grid_ != nullptr && grid_->motion != nullptr) {
        // Block k of 16x16 samples covers the 4x4 units 16 k to 16 k + 15 of the CTU's z-order.
        const uint32_t blocks = 1u << grid_->log2_16x16_per_ctb;
        const auto* from = reinterpret_cast<const uint8_t*>(grid_->ctu_motion(address));
        auto* to = reinterpret_cast<uint8_t*>(grid_->collocated) + uint64_t{address} * blocks * motion_entry_bytes;
        for (uint32_t k = 0; k < blocks; ++k) {
            std::memcpy(to + k * motion_entry_bytes, from + k * 16 * motion_entry_bytes, motion_entry_bytes);
        }
    }
    progress_[address].reconstructed.release();
}

void picture_c::release_filtered(uint32_t address) {
    progress_[address].filtered.release();
}

void picture_c::release_all_progress() {
    for (uint32_t address = 0; address < ctu_count_; ++address) {
        progress_[address].reconstructed.release();
        progress_[address].filtered.release();
    }
}

void picture_c::reset_reference_tables() {
    reference_tables_.clear();
}

void picture_c::set_reference_entry(uint32_t index, const picture_c& reference, bool) {
    if (index >= rps_.count) {
        return;
    }
    const RpsEntry& entry = rps_.entries[index];
    reference_tables_.set(index, reference.id(), reference.poc(), entry.used, entry.long_term,
                          index < rps_.num_negative);
}

void picture_c::release_reference_lists() {
    for (uint32_t k = 0; k < segments_.segment_count(); ++k) {
        for (auto& list : segments_.segment(k).ref_list) {
            for (reference_entry_s& entry : list) {
                if (entry.picture != nullptr) {
                    entry.picture->release();
                    entry.picture = nullptr;
                }
            }
        }
    }
}

void picture_c::drop_references() {
    release_reference_lists();
    if (paired_field != nullptr) {
        picture_c* pair = paired_field;
        paired_field = nullptr;
        record_.paired = nullptr;
        pair->release();
    }
}

void picture_c::layout_block(bool filtering, bool defer_clearing) {
    clear_new_block();  // a retry may lay the blocks out differently
    plane_geometry(format_, luma_, chroma_);
    const BlockLayout layout = block_layout(format_, luma_, chroma_);
    const DecodingLayout work = decoding_layout(format_, filtering);
    PictureBufferStacks& buffers = decoder_->pictures().buffers;
    bool unzeroed = false;
    if (block_ == nullptr || block_->capacity < layout.total) {
        release_planes();
        block_ = buffers.take(BUFFER_STACK_PICTURE, layout.total, placement_, &unzeroed);
    }
    bool work_unzeroed = false;
    if (decoding_ == nullptr || decoding_->capacity < work.total) {
        release_decoding_block();
        decoding_ = buffers.take(BUFFER_STACK_DECODING, work.total, placement_, &work_unzeroed);
    }
    uint8_t* const base = block_->data();
    uint8_t* const side = decoding_->data();
    // Whatever the allocator left must never reach the host: all of a new block but the planes and the motion
    // field is zeroed now (or filled below), those two by clear_new_block.
    uncleared_[0] = {};
    uncleared_[1] = {};
    if (unzeroed) {
        uncleared_[0] = {base + layout.luma_offset, layout.progress_offset - layout.luma_offset};
        std::memset(base, 0, layout.luma_offset);
        std::memset(base + layout.progress_offset, 0, block_->capacity - layout.progress_offset);
    }
    if (work_unzeroed) {
        uncleared_[1] = {side + work.motion_offset, work.motion_bytes};
        std::memset(side + work.slice_words_offset, 0, decoding_->capacity - work.slice_words_offset);
    }
    has_uncleared_ = unzeroed || work_unzeroed;
    if (has_uncleared_ && !defer_clearing) {
        clear_new_block();
    }
    const uint32_t ctb_log2 = format_.ctb_log2;
    const uint32_t width_in_ctbs = (format_.width + (1u << ctb_log2) - 1) >> ctb_log2;
    const uint32_t height_in_ctbs = (format_.height + (1u << ctb_log2) - 1) >> ctb_log2;
    ctu_count_ = width_in_ctbs * height_in_ctbs;

    grid_ = new (base) CodingTree;
    grid_->width_in_ctbs = static_cast<uint16_t>(width_in_ctbs);
    grid_->height_in_ctbs = static_cast<uint16_t>(height_in_ctbs);
    grid_->size_in_ctbs = ctu_count_;
    grid_->log2_units_per_ctb = static_cast<uint8_t>(2 * (ctb_log2 - 2));
    grid_->log2_8x8_per_ctb = static_cast<uint8_t>(2 * (ctb_log2 - 3));
    grid_->log2_16x16_per_ctb = static_cast<uint8_t>(2 * (ctb_log2 - 4));
    grid_->ctb_log2_minus4 = static_cast<uint8_t>(ctb_log2 - 4);
    grid_->zscan_shift = static_cast<uint8_t>(2 * (6 - ctb_log2));
    grid_->bottom_left_end = static_cast<uint8_t>((0xAA >> grid_->zscan_shift) + 1);
    grid_->top_right_end = (0x55u >> grid_->zscan_shift) + ((width_in_ctbs - 1) << grid_->log2_units_per_ctb) + 1;
    grid_->ctb_block_mask = ~((uint64_t{4} << grid_->log2_units_per_ctb) - 1);
    grid_->unit_words = reinterpret_cast<uint32_t*>(side + work.unit_words_offset);
    grid_->motion = reinterpret_cast<pu_motion_s*>(side + work.motion_offset);
    uint8_t* per_ctu = side + work.slice_words_offset;
    grid_->slice_words = filtering ? reinterpret_cast<uint32_t*>(per_ctu) : nullptr;
    grid_->filter_bytes = filtering ? per_ctu + 4 * uint64_t{ctu_count_} : nullptr;
    grid_->collocated = reinterpret_cast<pu_motion_s*>(base + layout.collocated_offset);
    grid_->picture = this;
    // Only the guard row is filled here: the coding units of a decoded CTU write every unit word inside the
    // picture before anything reads it, and the CTUs whose words may be read otherwise clear theirs (CTUs cut
    // by the picture's edge as they start, concealed CTUs as they are concealed, and those before the first
    // slice segment in prepare_planes). A per-picture fill of the whole array cost a picture's worth of stores.
    std::memset(side, 0xff, work.unit_words_offset);
    // A CTU that is never decoded nor concealed (a lost slice) gives no temporal candidate.
    std::memset(grid_->collocated, 0xff, layout.collocated_bytes);

    const auto place = [&](uint64_t offset, const PlaneGeometry& g) {
        return base + offset + (uint64_t{g.margin_y} * g.stride + g.margin_x) * g.sample_bytes();
    };
    planes_[plane_y] = place(layout.luma_offset, luma_);
    planes_[plane_cb] = format_.chroma_format != 0 ? place(layout.cb_offset, chroma_) : nullptr;
    planes_[plane_cr] = format_.chroma_format != 0 ? place(layout.cr_offset, chroma_) : nullptr;

    progress_ = new (base + layout.progress_offset) CtuProgress[ctu_count_];

    uint8_t* maps = base + layout.maps_offset;
    std::memset(maps, 1, 2 * (uint64_t{layout.row_map_bytes} + layout.column_map_bytes));
    const uint32_t row_margin = luma_.margin_y / 8;
    const uint32_t column_margin = luma_.margin_x / 8;
    for (uint32_t i = 0; i < 2; ++i) {
        row_maps_[i] = maps + i * layout.row_map_bytes + row_margin;
        std::memset(row_maps_[i], 0, (format_.height + 7) / 8);
        column_maps_[i] = maps + 2 * layout.row_map_bytes + i * layout.column_map_bytes + column_margin;
        std::memset(column_maps_[i] - column_margin, 0, layout.column_map_bytes);
    }
}

uint16_t picture_c::get_placement_slot() const {
    return placement_.identityWord(placement_slot_override_ != 0 ? 1 : decoder_->workers().placement_mode());
}

void picture_c::clear_new_block() {
    if (!has_uncleared_) {
        return;
    }
    for (BlockRange& range : uncleared_) {
        if (range.start != nullptr) {
            std::memset(range.start, 0, range.bytes);
        }
        range = {};
    }
    has_uncleared_ = false;
}

void picture_c::release_decoding_block() {
    clear_new_block();  // the block may go to another picture next
    decoder_->pictures().buffers.slice_chunk_release(decoding_);
    decoding_ = nullptr;
    if (grid_ != nullptr) {
        grid_->motion = nullptr;
        grid_->unit_words = nullptr;
        grid_->slice_words = nullptr;
        grid_->filter_bytes = nullptr;
    }
}

void picture_c::release_planes() {
    release_decoding_block();
    decoder_->pictures().buffers.slice_chunk_release(block_);
    block_ = nullptr;
    grid_ = nullptr;
    progress_ = nullptr;
    ctu_count_ = 0;
    std::fill(std::begin(planes_), std::end(planes_), nullptr);
}

void picture_c::reset() {
    references_.store(0, std::memory_order_release);
    record_.user_data_a_size = 0;
    record_.user_data_b_size = 0;
    record_.nal_unit_count = 0;
    record_.surface = nullptr;
    record_.pic_struct = 0;
    record_.complete = 0;
    // The payloads of this use go; the store keeps its capacity for the next one.
    sei_.clear();
    record_.sei_count = 0;
    record_.sei = nullptr;
    record_.colour.light_level_present = 0;
    record_.colour.mastering_display_present = 0;
    record_.paired = nullptr;
    paired_field = nullptr;
    flags_.store(0, std::memory_order_release);
    rps_ = RpsView{};
    latency_ = 0;
    state_.store(PICTURE_STATE_FREE, std::memory_order_release);
}

}  // namespace dec_hevc_core
