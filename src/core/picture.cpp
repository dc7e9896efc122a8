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
    clear_new_block();  // a retry may lay the block out differently
    plane_geometry(format_, luma_, chroma_);
    const BlockLayout layout = block_layout(format_, luma_, chroma_, filtering);
    bool unzeroed = false;
    if (block_ == nullptr || block_->capacity < layout.total) {
        release_planes();
        block_ = decoder_->pictures().buffers.take(BUFFER_STACK_PICTURE, layout.total, placement_, &unzeroed);
    }
    uint8_t* const base = block_->data();
    if (unzeroed) {
        // Whatever the allocator left must never reach the host: all but the motion field and the planes is
        // zeroed now, those two by clear_new_block. The motion field's last CTU row is zeroed now too: the set-up
        // of an inter picture fills it (it is read as the unit words above the first row).
        const uint64_t motion_row = (uint64_t{16} << (2 * (format_.ctb_log2 - 2))) *
                                    ((format_.width + (1u << format_.ctb_log2) - 1) >> format_.ctb_log2);
        const uint64_t motion_early = layout.motion_bytes - std::min(motion_row, layout.motion_bytes);
        uncleared_[0] = {layout.side_offset, motion_early};
        uncleared_[1] = {layout.luma_offset, layout.progress_offset - layout.luma_offset};
        has_uncleared_ = true;
        std::memset(base, 0, layout.side_offset);
        std::memset(base + layout.side_offset + motion_early, 0,
                    layout.luma_offset - layout.side_offset - motion_early);
        std::memset(base + layout.progress_offset, 0, block_->capacity - layout.progress_offset);
        if (!defer_clearing) {
            clear_new_block();
        }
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
    uint8_t* side = base + layout.side_offset;
    grid_->motion = reinterpret_cast<pu_motion_s*>(side);
    grid_->unit_words = reinterpret_cast<uint32_t*>(side + layout.motion_bytes);
    uint8_t* per_ctu = side + layout.motion_bytes + layout.unit_word_bytes;
    grid_->slice_words = filtering ? reinterpret_cast<uint32_t*>(per_ctu) : nullptr;
    grid_->filter_bytes = filtering ? per_ctu + 4 * uint64_t{ctu_count_} : nullptr;
    grid_->picture = this;
    unit_words_bytes_ = layout.unit_word_bytes;
    fill_unit_words();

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
    for (const BlockRange& range : uncleared_) {
        std::memset(block_->data() + range.offset, 0, range.bytes);
    }
    has_uncleared_ = false;
}

void picture_c::release_planes() {
    clear_new_block();  // the block may go to another picture next
    decoder_->pictures().buffers.slice_chunk_release(block_);
    block_ = nullptr;
    grid_ = nullptr;
    progress_ = nullptr;
    ctu_count_ = 0;
    std::fill(std::begin(planes_), std::end(planes_), nullptr);
}

void picture_c::fill_unit_words() {
    if (grid_ != nullptr) {
        std::memset(grid_->unit_words, 0xff, unit_words_bytes_);
    }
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
