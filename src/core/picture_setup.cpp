// The picture's life around decoding: set-up from the first slice segment, the slice segments it collects, the
// preparation of its planes when decoding starts, the end of decoding and the way out.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "core/backend.h"
#include "core/conformance_window.h"
#include "core/decoder.h"
#include "core/dpb.h"
#include "core/nal_unit_types.h"
#include "core/picture.h"
#include "core/picture_layout.h"
#include "runtime/cpu_features.h"
#include "runtime/topology.h"

namespace dec_hevc_core {

namespace {

template <class Entry>
void hold(Entry*& slot, Entry* entry) {
    if (slot == entry) {
        return;
    }
    if (entry != nullptr) {
        add_reference(entry);
    }
    if (slot != nullptr) {
        if constexpr (std::is_same_v<Entry, pps_t>) {
            pps_release(slot);
        } else {
            release_reference(slot);
        }
    }
    slot = entry;
}

// The highest code points that H.273 defines today: EBU Tech. 3213-E primaries, HLG, ICtCp.
constexpr uint32_t highest_colour_primaries = 22;
constexpr uint32_t highest_transfer_characteristics = 18;
constexpr uint32_t highest_matrix_coefficients = 14;

// Colour code points outside the ranges H.273 defines today are reported as unset.
int32_t colour_code(uint32_t value, uint32_t highest) {
    return value == 0 || value > highest ? -1 : int32_t(value);
}

// Pictures within this many luma samples of 1920 x 1080 on each side count as that size.
constexpr int32_t near_hd_margin = 360;
constexpr uint32_t most_cores_per_node_for_override = 10;

}  // namespace

const TuningMachine& tuning_machine() {
    static const TuningMachine machine{quorvane::cpuIs206d0(), quorvane::cpuIs306e0(), quorvane::cpuIs306f0(),
                                       quorvane::hardware::coresPerNumaNode()};
    return machine;
}

PipelineTuning pipeline_tuning_for(int32_t width, int32_t height, bool wavefront, const TuningMachine& machine) {
    const bool near1080 = std::abs(width - 1920) < near_hd_margin && std::abs(height - 1080) < near_hd_margin;
    const bool tuned = near1080 && !wavefront;
    const bool override_processor = machine.is206d0 || machine.is306e0 || machine.is306f0;
    PipelineTuning tuning;
    tuning.placement_slot_override =
        tuned && override_processor && machine.cores_per_node <= most_cores_per_node_for_override ? 1 : 0;
    tuning.pipeline_tuning = tuned && machine.is206d0 ? 1 : 0;
    return tuning;
}

void picture_c::release_parameter_sets() {
    hold(sps_, static_cast<sps_t*>(nullptr));
    hold(pps_, static_cast<pps_t*>(nullptr));
    hold(vps_, static_cast<vps_t*>(nullptr));
    record_.sps = nullptr;
    record_.pps = nullptr;
    record_.vps = nullptr;
}

void picture_c::setup(const hevc_slice_hdr_s& header, const slice_header_result& result, const OutputLimits& limits) {
    const hevc_sps_s& sps = result.sps->record;
    PictureFormat format;
    format.width = sps.pic_width_in_luma_samples;
    format.height = sps.pic_height_in_luma_samples;
    format.ctb_log2 = result.sps->derived.ctb_log2_size;
    format.depth_luma = sps.bit_depth_luma;
    format.depth_chroma = sps.bit_depth_chroma;
    format.chroma_format = sps.chroma_format_idc;
    if (!(format == format_)) {
        // A new geometry may land on another memory node.
        release_planes();
        dpb_->balancer().release(placement_);
        placement_ = dpb_->balancer().pick_node();
        format_ = format;
    }
    hold(pps_, result.pps);
    hold(sps_, result.sps);
    hold(vps_, result.vps);
    record_.sps = &result.sps->record;
    record_.pps = &result.pps->record;
    record_.vps = result.vps != nullptr && result.vps->synthesised == 0 ? &result.vps->record : nullptr;
    build_ctu_params(ctu_params_, *result.sps, *result.pps);

    reset_grid(segments_);
    segment_headers_.clear();
    release_reference_lists();
    // A reset abandons every picture of the pool, also those that were free then.
    clear_flags(PICTURE_CONCEALED | PICTURE_ABORTED);
    limits_ = limits;
    max_poc_lsb_ = 1u << sps.log2_max_pic_order_cnt_lsb;
    nal_unit_type = header.nal_unit.nal_unit_type;
    non_reference = 0;
    field_position = 1;
    set_poc(header.pic_order_cnt);
    record_.damaged = 0;
    record_.not_shown = 0;
    record_.segment_count = 0;
    record_.slice_count = 0;
    record_.user_data_a = host_data_[0];
    record_.user_data_b = host_data_[1];
    record_.user_data_a_size = 0;
    record_.user_data_b_size = 0;
    host_data_length_[0] = host_data_length_[1] = 0;
    refresh_sei_record();

    // The reference picture set in force: short-term entries, then the long-term ones of the header.
    rps_ = RpsView{};
    if (const hevc_st_ref_pic_set_s* set = header.rps) {
        const uint32_t short_term = std::min<uint32_t>(set->num_negative_pics + set->num_positive_pics, 16);
        const uint32_t total = std::min<uint32_t>(set->num_delta_pocs, 16);
        rps_.num_negative = std::min<uint32_t>(set->num_negative_pics, short_term);
        rps_.num_positive = short_term - rps_.num_negative;
        // Long-term entries are stored last-first; they are applied in slice header order.
        for (uint32_t i = 0; i < total; ++i) {
            const uint32_t from = i < short_term ? i : total - 1 - (i - short_term);
            RpsEntry& entry = rps_.entries[i];
            entry.delta_poc = set->delta_poc[from];
            entry.used = set->used_by_curr_pic[from] != 0;
            entry.long_term = i >= short_term;
            entry.msb_present = entry.long_term && set->delta_poc_msb_present_flag[from] != 0;
        }
        rps_.count = std::max(total, short_term);
    }

    // Colour description (H.273 code points from the VUI).
    hevc_colour_desc_s& colour = record_.colour;
    const hevc_vui_s& vui = sps.vui;
    const bool signal = sps.vui_parameters_present_flag != 0 && vui.video_signal_type_present_flag != 0;
    colour.signal_range = signal && vui.video_full_range_flag != 0 ? 1 : 2;
    if (signal && vui.colour_description_present_flag != 0) {
        colour.colour_primaries = colour_code(vui.colour_primaries, highest_colour_primaries);
        colour.transfer_characteristics = colour_code(vui.transfer_characteristics, highest_transfer_characteristics);
        colour.matrix_coefficients = colour_code(vui.matrix_coeffs, highest_matrix_coefficients);
    } else {
        colour.colour_primaries = colour.transfer_characteristics = colour.matrix_coefficients = 1;
    }

    const uint32_t sub_w = sub_width_c(sps.chroma_format_idc);
    const uint32_t sub_h = sub_height_c(sps.chroma_format_idc);
    crop_ = Crop{};
    if (sps.conformance_window_flag != 0) {
        crop_ = Crop{sps.conf_win_left_offset * sub_w, sps.conf_win_right_offset * sub_w,
                     sps.conf_win_top_offset * sub_h, sps.conf_win_bottom_offset * sub_h};
    }
    record_.width = static_cast<uint16_t>(format.width - std::min<uint32_t>(format.width, crop_.left + crop_.right));
    record_.height = static_cast<uint16_t>(format.height - std::min<uint32_t>(format.height, crop_.top + crop_.bottom));

    const hevc_profile_s& general = sps.profile_tier_level.general;
    const bool progressive = general.progressive_source_flag != 0 && general.interlaced_source_flag == 0;
    field_coded = sps.vui_parameters_present_flag != 0 && vui.field_seq_flag != 0;
    const uint32_t pic_struct = record_.pic_struct;
    const bool no_field_info = vui.frame_field_info_present_flag == 0 && general.interlaced_source_flag == 0;
    if (progressive || no_field_info || (!field_coded && is_field_value(pic_struct))) {
        record_.pic_struct = 0;
    }
    coding_type = header.slice_type;
    intra_ = header.slice_type == HEVC_SLICE_I;

    const PipelineTuning tuning =
        pipeline_tuning_for(sps.pic_width_in_luma_samples, sps.pic_height_in_luma_samples,
                            result.pps->record.entropy_coding_sync_enabled_flag != 0, tuning_machine());
    placement_slot_override_ = tuning.placement_slot_override;
    pipeline_tuning_ = tuning.pipeline_tuning;
}

bool picture_c::add_segment(const hevc_slice_hdr_s& header, const bitstream_s& reader,
                            std::span<const uint32_t> positions) {
    // Room for one more segment object is made first, so that growing the list cannot fail after the object
    // itself was allocated.
    auto& objects = segments_.segment_objects;
    if (objects.size() == objects.capacity()) {
        objects.reserve(2 * objects.size() + 4);
    }
    if (!build_segments(segments_, this, header, reader, *pps_, positions)) {
        return false;
    }
    if (header.dependent_slice_segment_flag == 0) {
        ++record_.slice_count;
    }
    segment_headers_.push_back(&segments_.segment(segments_.segment_count() - 1).header);
    record_.segments = segment_headers_.data();
    record_.segment_count = static_cast<uint32_t>(segment_headers_.size());
    return true;
}

bool picture_c::add_dependent_slice(const hevc_slice_hdr_s& header, const bitstream_s& reader,
                                    std::span<const uint32_t> positions) {
    if (!add_segment(header, reader, positions)) {
        return false;
    }
    if (header.dependent_slice_segment_flag == 0) {
        coding_type = std::min<uint32_t>(coding_type, header.slice_type);
        intra_ = intra_ && header.slice_type == HEVC_SLICE_I;
    }
    return true;
}

bool picture_c::is_independent() const {
    if (is_idr(nal_unit_type)) {
        return true;
    }
    if (sps_ == nullptr || !has_slices()) {
        return false;
    }
    const hevc_sps_s& sps = sps_->record;
    return sps.sps_max_sub_layers == 1 && sps.sps_max_dec_pic_buffering[0] == 1 && intra_;
}

void picture_c::gpu_lock_planes(hevc_plane_desc_s& d) const {
    if (sps_ == nullptr) {
        return;
    }
    uint64_t addresses[3] = {};
    uint32_t pitches[3] = {};
    for (uint32_t i = 0; i < 3; ++i) {
        addresses[i] = reinterpret_cast<uintptr_t>(d.plane[i]);
        pitches[i] = static_cast<uint32_t>(d.stride[i]);
    }
    plane_layout(sps_->record, d.fourcc, addresses, pitches);
    for (uint32_t i = 0; i < 3; ++i) {
        d.plane[i] = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(addresses[i]));
    }
    // The cropped size from the SPS itself: the surface may be larger than the picture, and the picture's own
    // crop may describe another path's planes after a fall back.
    const hevc_sps_s& sps = sps_->record;
    uint32_t width = sps.pic_width_in_luma_samples;
    uint32_t height = sps.pic_height_in_luma_samples;
    if (sps.conformance_window_flag != 0) {
        const uint32_t across = static_cast<uint32_t>(sub_width_c(sps.chroma_format_idc)) *
                                (uint32_t{sps.conf_win_left_offset} + sps.conf_win_right_offset);
        const uint32_t down = static_cast<uint32_t>(sub_height_c(sps.chroma_format_idc)) *
                              (uint32_t{sps.conf_win_top_offset} + sps.conf_win_bottom_offset);
        width -= std::min(width, across);
        height -= std::min(height, down);
    }
    d.width = std::min(d.width, width);
    d.height = std::min(d.height, height);
}

hevc::decoder::hardware::StreamProperties picture_c::stream_properties() const {
    hevc::decoder::hardware::StreamProperties p;
    if (sps_ == nullptr) {
        return p;
    }
    const hevc_sps_s& sps = sps_->record;
    p.width = sps.pic_width_in_luma_samples;
    p.height = sps.pic_height_in_luma_samples;
    std::copy(std::begin(sps.sps_max_num_reorder_pics), std::end(sps.sps_max_num_reorder_pics), p.reorder.begin());
    std::copy(std::begin(sps.sps_max_dec_pic_buffering), std::end(sps.sps_max_dec_pic_buffering), p.dpb_size.begin());
    p.max_sub_layers = sps.sps_max_sub_layers;
    p.ctb_log2_size = sps_->derived.ctb_log2_size;
    p.bit_depth_luma = sps.bit_depth_luma;
    p.bit_depth_chroma = sps.bit_depth_chroma;
    p.chroma_format = sps.chroma_format_idc;
    return p;
}

bool picture_c::substreams_in_order() {
    const Tiles* tiles = this->tiles();
    if (has(PICTURE_NOT_DECODED) || segments() == nullptr || tiles == nullptr) {
        return false;
    }
    if (!mark_substreams_in_order(segments_, *tiles, wavefront(), width_in_ctbs(), size_in_ctbs())) {
        return false;
    }
    decoder_->warn_substreams_in_order();
    return true;
}

void picture_c::set_filter_flags(bool parallel, bool wavefront, uint32_t tasks) {
    set_ctu_filter_flags(ctu_params_, *pps_, segments_, filter_word, parallel, wavefront,
                         static_cast<uint16_t>(std::min<uint32_t>(tasks, 0xffff)));
}

void picture_c::prepare_planes(bool defer_clearing) {
    const hevc_core_settings_s& settings = decoder_->settings();
    const bool software = !hevc::decoder::hardware::uses_adapter(settings.acceleration);
    if (software && sps_ != nullptr) {
        // The per-CTU filter words are always reserved: whether a PPS may filter can change while the block
        // stays with the picture.
        layout_block(true, defer_clearing);
        if (!has(PICTURE_NOT_DECODED) && has_slices()) {
            filter_switches_s switches{filter_word, 0};
            std::span<uint32_t> words;
            std::span<uint8_t> bytes;
            if (grid_->slice_words != nullptr) {
                words = {grid_->slice_words, ctu_count_};
                bytes = {grid_->filter_bytes, ctu_count_};
            }
            update_tile_maps(segments_, *sps_, *pps_, words, bytes, switches);
            filter_mask = switches.word;
            // No task decodes or conceals the CTUs before the first slice segment (a lost slice), while the
            // filters of the CTUs after them read their unit words.
            const Tiles* tiles = this->tiles();
            const uint32_t first = segments_.segment(0).header.slice_segment_address;
            const uint32_t first_ts = std::min(tiles != nullptr ? tiles->rs_to_ts(first) : first, ctu_count_);
            for (uint32_t ts = 0; ts < first_ts; ++ts) {
                grid_->clear_ctu_unit_words(tiles != nullptr ? tiles->ts_to_rs(ts) : ts);
            }
        }
        clear_flags(PICTURE_HARDWARE);
    } else {
        set_flags(PICTURE_HARDWARE);
    }

    // A buffer is stale when another pipeline made it: generations restart with every backend, so a buffer of
    // an earlier backend (one that fell back, say) can carry the current generation.
    if (buffer_ != nullptr &&
        (buffer_->generation() != current_generation() || &buffer_->backend() != decoder_->current_backend())) {
        delete buffer_;
        buffer_ = nullptr;
    }
    if (buffer_ == nullptr) {
        if (hevc::decoder::hardware::IPipeline* pipeline = decoder_->get_pipeline()) {
            buffer_ = pipeline->createBuffer(*this);
        }
    }
    if (buffer_ != nullptr) {
        buffer_->reset();
    }

    // The record describes the planes at the conformance window.
    for (uint32_t i = 0; i < 3; ++i) {
        record_.plane[i] = nullptr;
        record_.stride[i] = 0;
    }
    if (software && grid_ != nullptr) {
        const PlaneGeometry* geometry[3] = {&luma_, &chroma_, &chroma_};
        uint64_t addresses[3] = {};
        uint32_t pitches[3] = {};
        for (uint32_t i = 0; i < 3 && planes_[i] != nullptr; ++i) {
            addresses[i] = reinterpret_cast<uintptr_t>(planes_[i]);
            pitches[i] = uint32_t{geometry[i]->stride} * geometry[i]->sample_bytes();
        }
        plane_layout(sps_->record, 0, addresses, pitches);
        for (uint32_t i = 0; i < 3 && planes_[i] != nullptr; ++i) {
            record_.plane[i] = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(addresses[i]));
            record_.stride[i] = pitches[i];
        }
        record_.fourcc = plane_format_tag(format_.chroma_format, format_.depth_luma);
    }
    set_state(PICTURE_STATE_DECODING);
    drop_mixed_references();
}

void picture_c::drop_mixed_references() {
    // An IRAP picture predicts from nothing; its lists are empty.
    if (is_irap(nal_unit_type)) {
        return;
    }
    // After a fallback between the adapter and the software path, a reference decoded on the other path has
    // no samples this picture can read (or none in the form it reads): the slot is emptied and inter
    // prediction treats it as missing.
    const bool hardware = has(PICTURE_HARDWARE);
    for (uint32_t k = 0; k < segments_.segment_count(); ++k) {
        for (auto& list : segments_.segment(k).ref_list) {
            for (reference_entry_s& entry : list) {
                if (entry.picture != nullptr && entry.picture->has(PICTURE_HARDWARE) != hardware) {
                    set_damaged();
                    decoder_->callbacks().on_status(this, HEVC_STATUS_MIXED_REFERENCE);
                    entry.picture->release();
                    entry.picture = nullptr;
                    entry.dropped = 1;
                }
            }
        }
    }
}

uint32_t picture_c::current_generation() const {
    hevc::decoder::hardware::IPipeline* pipeline = decoder_->get_pipeline();
    return pipeline != nullptr ? pipeline->generation() : 0;
}

void picture_c::finish_decoding() {
    decoder_->callbacks().on_picture_decoded(this);
    // Every CTU is filtered: only the collocated motion is read from here on. The unit words are left as decoding
    // left them: the next layout of the block fills them.
    release_decoding_block();
    release_reference_lists();
    set_state(PICTURE_STATE_DECODED);
    dpb_->signal();
}

void picture_c::deliver() {
    if (buffer_ != nullptr) {
        buffer_->backend().outputPicture(*this);
    } else {
        decoder_->pictures().deliver_picture(*this);
    }
}

bool picture_c::export_frame(hevc_output_settings_s& settings, hevc_plane_desc_s* frame, void* extra) {
    if (has(PICTURE_NOT_DECODED) || buffer_ == nullptr) {
        return false;
    }
    buffer_->backend().frame_has_planes = frame->plane[0] != nullptr;
    if (settings.pair != 0) {
        return buffer_->getFrame(settings, frame, extra);
    }
    if (frame->fourcc != 0) {
        return buffer_->renderFrame(settings, frame, false);
    }
    return buffer_->frameDescriptor(frame, static_cast<uint64_t*>(extra));
}

}  // namespace dec_hevc_core
