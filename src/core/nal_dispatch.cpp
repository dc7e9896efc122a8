// The input road of the controller: bytes from the host become NAL units, each unit is dispatched by its type,
// slice segments are attached to pictures, and completed pictures go to submission.
#include <algorithm>
#include <climits>

#include "core/decoder.h"
#include "core/nal_unit_types.h"
#include "core/output.h"
#include "core/parameter_set_parsers.h"
#include "core/parameter_sets.h"
#include "core/picture.h"

namespace dec_hevc_core {

namespace {

// The levels of H.265 Table A.8, as general_level_idc (30 x the level number).
bool is_known_level(uint32_t level) {
    constexpr uint8_t levels[] = {30, 60, 63, 90, 93, 120, 123, 150, 153, 156, 180, 183, 186};
    // Only exact values match: 93 (level 3.1) is known, 94 is not.
    return std::find(std::begin(levels), std::end(levels), level) != std::end(levels);
}

OutputLimits limits_of(const hevc_sps_s& sps) {
    // The highest sub-layer's limits are used even when the host's max_temporal_id leaves upper
    // sub-layers undecoded.
    const uint32_t highest = highest_sub_layer(sps.sps_max_sub_layers);
    OutputLimits limits;
    limits.dpb_size = sps.sps_max_dec_pic_buffering[highest];
    limits.reorder = sps.sps_max_num_reorder_pics[highest];
    limits.latency = sps.sps_max_latency_increase[highest];
    return limits;
}

}  // namespace

// One call handles at most one NAL unit and submits at most one picture, then returns the number
// of bytes taken, which may be less than size; the host offers the rest again. Null data means the
// end of the stream: the result is then 1 while work remains and 0 when everything is flushed.
uint32_t decoder_c::put_data(const uint8_t* data, uint32_t size) {
    // Null data carries no bytes, whatever size comes with it.
    if (data == nullptr) {
        size = 0;
    }
    const uint8_t* cursor = data;
    const uint8_t* const end = data + size;
    pictures_.release_delivered_picture();

    picture_c* completed = pictures_.completed_picture;
    const bool waiting_submission = completed != nullptr && completed->state() < PICTURE_STATE_DECODING;
    // While a completed picture awaits submission, or the DPB asks for a pause, no input is read.
    // The call can then return 0 for non-null data without the stream being at its end.
    if (!waiting_submission && !dpb_.must_pause_input()) {
        try {
            // cursor is passed by reference, so bytes taken before an allocation failed still
            // count in the return value.
            input_stage(cursor, end, data == nullptr);
        } catch (const std::bad_alloc&) {
            recover_or_fail(pictures_.next_picture);
        }
    }

    // With framing 2, the end of a call's data also ends the picture. The open picture is
    // completed here instead of waiting for the next picture's first slice, provided that the
    // previous completed picture has already gone to decoding.
    if (data != nullptr && cursor == end && settings_.input_framing == 2 && pictures_.open_picture != nullptr &&
        pictures_.open_picture->state() < PICTURE_STATE_DECODING &&
        (pictures_.completed_picture == nullptr || pictures_.completed_picture->state() >= PICTURE_STATE_DECODING)) {
        try {
            pictures_.rotate(take_next_picture());
        } catch (const std::bad_alloc&) {
            recover_or_fail(pictures_.open_picture);
        }
    }

    if (pictures_.completed_picture != nullptr && pictures_.completed_picture->state() < PICTURE_STATE_DECODING) {
        picture_c* picture = pictures_.completed_picture;
        try {
            submit_picture();
        } catch (const std::bad_alloc&) {
            // Submission may have failed partway, so the state is put back before recovery runs.
            picture->set_state(PICTURE_STATE_ACQUIRED);
            recover_or_fail(picture);
        } catch (const hevc::decoder::hardware::HardwareAccelerationException& failure) {
            picture->set_state(PICTURE_STATE_ACQUIRED);
            int32_t software = 0;
            // Acceleration is switched to 0 through the same command path the host uses. The
            // fallback status is reported either way; a fatal status follows it only when the
            // switch failed.
            const bool switched = command(COMMAND_ACCELERATION, nullptr, &software);
            message("Warning: %s (fallback to CPU%s)", failure.what(), switched ? "" : " failed");
            callbacks_->on_status(picture, HEVC_STATUS_FALLBACK);
            if (!switched) {
                callbacks_->on_status(picture, HEVC_STATUS_FATAL);
            }
        }
    }

    if (data != nullptr) {
        return static_cast<uint32_t>(cursor - data);
    }
    return end_of_stream();
}

void decoder_c::recover_or_fail(picture_c* picture) {
    bool recovered = false;
    // This runs inside the catch handlers of put_data, so an exception from the recovery itself
    // counts as a failed attempt and does not reach the host.
    try {
        recovered = recover_from_out_of_memory();
    } catch (...) {
        recovered = false;
    }
    if (!recovered) {
        callbacks_->on_status(picture, HEVC_STATUS_FATAL);
    }
}

// Frees what can be freed so that decoding may go on after an allocation failed, each step more drastic than the
// one before: deliver a picture, drop a free pool picture, keep fewer pictures in flight, and at last give the
// pipeline and the pooled buffers back and decode one picture at a time.
bool decoder_c::recover_from_out_of_memory() {
    // Work in flight is waited for first: finished pictures may become deliverable, and the later
    // steps give up resources that tasks could still be using.
    if (hevc::decoder::hardware::IPipeline* pipeline = get_pipeline()) {
        pipeline->waitAll();
    }
    if (dpb_.has_deliverable()) {
        dpb_.deliver_ready();
        return true;
    }
    // If dispatch_nal_unit was what threw, unwinding has already released its lock on this mutex.
    std::lock_guard lock(mutex_);
    if (dpb_.trim_pool()) {
        return true;
    }
    if (settings_.pictures_in_flight == pictures_in_flight_automatic) {
        // Pictures beyond what the DPB needs were kept for overlap; keep one fewer of them from now on. A pool
        // at or below that need leaves nothing to give up here.
        const int32_t spare =
            static_cast<int32_t>(std::min(dpb_.capacity(), dpb_.pool_count())) - static_cast<int32_t>(dpb_.pool_base());
        // With a capacity of 10, a pool of 8 and a base of 6, spare is 2 and the setting becomes
        // 1. The subtraction is signed so that a pool of 5 gives -1 and not a huge count.
        if (spare > 0) {
            settings_.pictures_in_flight = static_cast<uint32_t>(spare - 1);
            update_pool_size();
            return true;
        }
    }
    // A threading model other than -1 is not overridden; recovery gives up and the caller reports
    // a fatal status.
    if (settings_.threading_model != -1) {
        return false;
    }
    // The backend goes before the output is drained, and the pooled buffers are cleared only once
    // the output is idle.
    release_backend();
    dpb_.wait_output_idle();
    pictures_.buffers.clear();
    // The dropped pipeline may live on in the pictures' output buffers; the stacks its tasks used go now.
    workers_.release_spare_memory();
    // Threading within one picture is tried first and a single thread is the last resort; if that
    // is refused too, recovery has failed.
    int32_t model = threading_within_picture;
    if (command(COMMAND_THREADING_MODEL, nullptr, &model)) {
        return true;
    }
    model = threading_single;
    return command(COMMAND_THREADING_MODEL, nullptr, &model);
}

// Completes at most one NAL unit and dispatches it. The result is true whenever a unit was used
// up, even if its header was refused.
bool decoder_c::input_stage(const uint8_t*& data, const uint8_t* end, bool end_of_stream_call) {
    const uint8_t* const start = data;
    if (!unit_ready_) {
        if (end_of_stream_call && input_.idle()) {
            return false;
        }
        // With framing 0 a unit is complete only when the next start code arrives, so the last
        // unit waits for the end-of-stream call. Any other framing lets the end of the call's data
        // end the unit.
        unit_ready_ = input_.accumulate_input(data, end, settings_.input_framing != 0 || end_of_stream_call);
        input_bytes_ += static_cast<uint64_t>(data - start);
    }
    if (!unit_ready_) {
        return false;
    }
    // The cap of 0x6400000 (104,857,600) bytes keeps the length within the reader's int32_t.
    const uint32_t length =
        static_cast<uint32_t>(std::min<uint64_t>(input_.payload_size(), InputAccumulator::max_call_bytes));
    bitstream_init(&reader_, input_.payload(), 0, static_cast<int32_t>(length));
    hevc_nal_unit_s nal{};
    const bool accepted = parse_nal_header(nal, reader_);
    // Cleared before dispatch, so a unit whose dispatch throws is dropped and not dispatched a
    // second time.
    unit_ready_ = false;
    if (accepted) {
        nal.position = input_.unit_position();
        nal.size = input_.unit_size();
        dispatch_nal_unit(nal);
        // A first slice segment has by now turned the next picture into the open one and left
        // next_picture null, so the open picture is then the one to announce.
        picture_c* announced = pictures_.next_picture != nullptr ? pictures_.next_picture : pictures_.open_picture;
        callbacks_->on_nal_unit(announced, &nal);
    }
    // Taken after the dispatch, so with framing 0 a setting changed between two calls does not
    // affect the next unit dispatched but the one after it.
    filter_snapshot_.deblocking_mode = settings_.deblocking_mode;
    filter_snapshot_.sao_mode = settings_.sao_mode;
    filter_snapshot_.speed_level = settings_.speed_level;
    return true;
}

void decoder_c::dispatch_nal_unit(hevc_nal_unit_s& nal) {
    std::lock_guard lock(mutex_);
    // The next picture is acquired before anything is parsed, because most unit types need it as
    // the target of their data or status; without one, the bad_alloc leads put_data into recovery.
    picture_c* next = take_next_picture();
    if (next == nullptr) {
        throw std::bad_alloc();
    }
    const uint32_t type = nal.nal_unit_type;
    picture_c* open = pictures_.open_picture;
    // Units that precede a picture's first slice belong to the picture not yet started;
    // end-of-sequence, end-of-bitstream, filler and suffix SEI units belong to the open one and
    // are left unrecorded when there is none. Slice units are recorded in decode_slice_nal, once
    // their picture is known.
    if ((type >= NAL_VPS && type <= NAL_AUD) || type == NAL_PREFIX_SEI || is_reserved_non_irap(type) ||
        is_unspecified(type)) {
        add_nal_to_picture(*next, nal);
    } else if ((type >= NAL_EOS && type <= NAL_FD) || type == NAL_SUFFIX_SEI) {
        if (open != nullptr) {
            add_nal_to_picture(*open, nal);
        }
    }

    if (is_decoded_slice(type)) {
        decode_slice_nal(nal);
        return;
    }
    if (is_unspecified(type)) {
        message("ERROR: Unspecified NALU type.");
        callbacks_->on_status(next, HEVC_STATUS_STREAM_ERROR);
        return;
    }
    switch (type) {
        case NAL_VPS:
            if (parse_vps(sets_.vps, reader_) == 0) {
                callbacks_->on_status(next, HEVC_STATUS_STREAM_ERROR);
            } else {
                callbacks_->on_vps(next, &sets_.vps.last_stored()->record);
            }
            break;
        case NAL_SPS:
            if (parse_sps(sets_.sps, reader_) == 0) {
                callbacks_->on_status(next, HEVC_STATUS_STREAM_ERROR);
            } else {
                // on_sps is called from validate_sps, so the host hears of an SPS only after it
                // passed the checks. PPSs work the same way.
                validate_sps();
            }
            break;
        case NAL_PPS:
            if (parse_pps(sets_.pps, reader_) == 0) {
                callbacks_->on_status(next, HEVC_STATUS_STREAM_ERROR);
            } else {
                validate_pps();
            }
            break;
        case NAL_AUD:
            // A delimiter starts a new access unit, so the open picture has all its slices and can
            // be completed without waiting for the next first slice.
            if (open != nullptr && open->state() < PICTURE_STATE_DECODING) {
                pictures_.rotate(next);
            }
            break;
        case NAL_EOS:
            // INT32_MAX marks the anchor as pending, and the next IRAP picture sets it in
            // start_picture. An end of bitstream leaves the anchor as it is.
            poc_anchor_ = INT32_MAX;
            next->set_flags(PICTURE_CVS_START);
            break;
        case NAL_EOB:
            next->set_flags(PICTURE_CVS_START);
            break;
        case NAL_PREFIX_SEI:
        case NAL_SUFFIX_SEI: {
            picture_c* target = type == NAL_PREFIX_SEI ? next : open;
            if (target == nullptr) {
                break;
            }
            uint32_t added = 0;
            const hevc_sei_payload_s* first = target->sei().parse(reader_, added);
            target->refresh_sei_record();
            if (first != nullptr) {
                // The callback's count is 8 bits wide: without the cap, 300 payloads would be
                // reported as 44.
                callbacks_->on_sei(target, first, static_cast<uint8_t>(std::min<uint32_t>(added, 255)));
            }
            break;
        }
        default:
            break;
    }
}

void decoder_c::validate_sps() {
    sps_t* sps = sets_.sps.last_stored();
    const hevc_sps_s& record = sps->record;
    const hevc_profile_s& general = record.profile_tier_level.general;
    // The checks count up instead of stopping at the first hit, so the messages name each
    // unsupported feature found.
    int unsupported = 0;
    if (general.profile_space != 0) {
        message("ERROR: For 'general_profile_space' flag values other than 0 aren't supported.");
        ++unsupported;
    }
    // Flag 0 is the top bit, so profile 1 tests 0x40000000. The range check comes first because
    // shifting a 32-bit value by 32 or more is undefined.
    const bool compatible =
        general.profile_idc < 32 && (general.profile_compatibility_flags & (0x80000000u >> general.profile_idc)) != 0;
    // An unknown level alone does not refuse the SPS; the profile's own compatibility flag must be
    // missing as well.
    if (!is_known_level(general.level_idc) && !compatible) {
        message("ERROR: Unsupported level ID.");
        message(
            "ERROR: For 'general_profile_compatibility_flag[general_profile_idc]' flag values other than 0 "
            "aren't supported.");
        ++unsupported;
    }
    if (record.separate_colour_plane_flag != 0) {
        // The three colour planes would be coded as separate monochrome pictures; they are not decoded.
        message("ERROR: For 'separate_colour_plane_flag' values other than 0 aren't supported.");
        ++unsupported;
    }
    if (record.bit_depth_luma > 14) {
        message("ERROR: For 'bit_depth_luma' values greater than 14 aren't supported.");
        ++unsupported;
    }
    if (record.bit_depth_chroma > 14) {
        message("ERROR: For 'bit_depth_chroma' values greater than 14 aren't supported.");
        ++unsupported;
    }
    if (unsupported > 0) {
        message("ERROR: SPS contains %d unsupported feature(s). Unable to decode such stream.", unsupported);
        callbacks_->on_status(pictures_.next_picture, HEVC_STATUS_UNSUPPORTED);
        sets_.sps.withdraw(sets_.sps.last_stored_id());
        callbacks_->on_status(pictures_.next_picture, HEVC_STATUS_STREAM_ERROR);
        return;
    }
    // Reached only by an accepted SPS, so a refused one leaves last_sps_ as it was.
    last_sps_ = sps;
    callbacks_->on_sps(pictures_.next_picture, &record);
}

void decoder_c::validate_pps() {
    pps_t* pps = sets_.pps.last_stored();
    // Either tool alone is accepted; only the combination is refused.
    if (pps->record.tiles_enabled_flag != 0 && pps->record.entropy_coding_sync_enabled_flag != 0) {
        message("ERROR: Tiles with entropy_coding_sync_enabled_flag aren't supported.");
        message("ERROR: PPS contains %d unsupported feature(s). Unable to decode such stream.", 1);
        callbacks_->on_status(pictures_.next_picture, HEVC_STATUS_UNSUPPORTED);
        sets_.pps.withdraw(sets_.pps.last_stored_id());
        callbacks_->on_status(pictures_.next_picture, HEVC_STATUS_STREAM_ERROR);
        return;
    }
    callbacks_->on_pps(pictures_.next_picture, &pps->record);
}

void decoder_c::warn_substreams_in_order() {
    // The exchange lets only the first caller through, even with several threads. Relaxed order is
    // enough because the flag guards no other data.
    if (!warned_of_entry_points_.exchange(true, std::memory_order_relaxed)) {
        message(
            "Warning: the entry points of a slice segment do not match its substreams; they are decoded in "
            "order");
    }
}

void decoder_c::decode_slice_nal(hevc_nal_unit_s& nal) {
    slice_.nal_unit = nal;
    // first_slice_segment_in_pic_flag is the first bit after the NAL unit header.
    const bool first = (bitstream_peek_bits(&reader_, 1)) != 0;
    // The flag is only peeked at, so the header parser still finds it. A first segment goes to the
    // picture being prepared and a later one to the open picture; without a target the unit is
    // ignored.
    picture_c* picture = first ? pictures_.next_picture : pictures_.open_picture;
    if (picture == nullptr) {
        return;
    }
    slice_picture_view view;
    view.starts_after_reset = picture->has(PICTURE_CVS_START);
    // A later segment is parsed against what its picture already holds; for a first segment these
    // fields keep their defaults.
    if (!first) {
        view.segment_count = picture->record().segment_count;
        view.pic_order_cnt = picture->poc();
        view.nal_unit_type = picture->nal_unit_type;
        view.pps_id = picture->pps() != nullptr ? picture->pps()->record.pps_pic_parameter_set_id : 0;
        const Segments* segments = picture->segments();
        view.last_segment_address =
            segments != nullptr ? segments->segment(segments->segment_count() - 1).header.slice_segment_address : 0;
    }
    // Entry point offsets count emulation prevention bytes, which the payload no longer contains,
    // so their positions go along. The span refers to the accumulator's vector and is valid only
    // until the next unit is begun.
    const auto& positions = input_.emulation_positions();
    const std::span<const uint32_t> emulation(positions.data(), positions.size());
    slice_header_result result;
    const bool parsed = parse_slice_header(slice_, reader_, sets_, emulation, view, result) != 0;
    // A dependent segment of a lost slice has no header to inherit: it is lost too.
    const bool lost = !parsed || (!first && slice_.dependent_slice_segment_flag != 0 && slice_lost_);
    if (lost) {
        if (first) {
            // Nothing of the picture exists yet, so the report carries no record.
            picture->sei().clear();
            // The picture object stays next in line, so the units and SEI gathered for the lost
            // picture must go, or its successor would carry them.
            picture->clear_nal_units();
            picture->refresh_sei_record();
            if (result.missing != missing_parameter_set::none) {
                message("Warning: a picture refers to %s %u, which has not arrived; the picture is dropped",
                        result.missing == missing_parameter_set::pps ? "PPS" : "SPS", unsigned{result.missing_id});
            } else {
                message("Warning: the first slice segment header of a picture was refused; the picture is dropped");
            }
            callbacks_->on_status(nullptr, HEVC_STATUS_SLICE_LOST);
            return;
        }
        // Remembered across units: dependent segments that follow are dropped as well, until a
        // segment with its own header parses.
        slice_lost_ = true;
        picture->set_damaged();
        callbacks_->on_status(picture, HEVC_STATUS_SLICE_LOST);
        add_nal_to_picture(*picture, nal);
        return;
    }
    slice_lost_ = false;

    if (first) {
        picture->setup(slice_, result, limits_of(result.sps->record));
        // With framing other than 0 the unit is dispatched in the call that ended it, so the
        // current settings apply. With framing 0 it had to wait for the next start code, so the
        // snapshot is used.
        const bool live = settings_.input_framing != 0;
        picture->deblocking_mode = live ? settings_.deblocking_mode : filter_snapshot_.deblocking_mode;
        picture->sao_mode = live ? settings_.sao_mode : filter_snapshot_.sao_mode;
        picture->speed_level = live ? settings_.speed_level : filter_snapshot_.speed_level;
        if (result.no_rasl_output_flag != 0) {
            picture->set_flags(PICTURE_NO_RASL_OUTPUT);
        }
    } else if (pictures_.next_picture != nullptr && !pictures_.next_picture->sei().entries().empty()) {
        // SEI that arrived between two slices was parsed into the next picture; this later segment
        // shows that it belongs to the open picture.
        picture->inherit_sei(*pictures_.next_picture);
    }
    add_nal_to_picture(*picture, nal);
    const bool added = first ? picture->add_segment(slice_, reader_, emulation)
                             : picture->add_dependent_slice(slice_, reader_, emulation);
    if (!added) {
        picture->set_damaged();
        callbacks_->on_status(picture, HEVC_STATUS_SLICE_LOST);
        return;
    }
    Segments& segments = *picture->segments();
    Segment& segment = segments.segment(segments.segment_count() - 1);
    callbacks_->on_slice(picture, &segment.header);
    if (first) {
        // Must come before the list construction below, since it applies the reference picture set
        // from which the lists are built.
        start_picture(*picture, nal, result);
    }
    const Segment* before = segments.segment_count() > 1 ? &segments.segment(segments.segment_count() - 2) : nullptr;
    dpb_.build_ref_pic_lists(*picture, segment, before);
}

void decoder_c::start_picture(picture_c& picture, const hevc_nal_unit_s& nal, const slice_header_result& result) {
    const uint32_t type = nal.nal_unit_type;
    bool skipped = false;
    // RASL pictures of a CRA that starts a sequence reference pictures the decoder never had (H.265 8.1.3).
    if (is_rasl(type) && last_no_rasl_output_ != 0 && picture.poc() < last_irap_poc_) {
        // Example: after a CRA with POC 32 that starts a sequence, a RASL picture with POC 30 is
        // skipped.
        skipped = true;
    }
    const uint8_t limit = settings_.max_temporal_id;
    // Lowering the limit takes effect at once. Raising it waits for a switching picture one
    // sub-layer up: going from 0 to a limit of 2, an STSA picture with temporal id 1 raises the
    // highest id to 1, a TSA picture to 2.
    if (limit < highest_tid_) {
        highest_tid_ = limit;
    }
    if (limit > highest_tid_ && nal.temporal_id == highest_tid_ + 1) {
        if (is_stsa(type)) {
            highest_tid_ = nal.temporal_id;
        } else if (is_tsa(type)) {
            highest_tid_ = std::max(nal.temporal_id, limit);
        }
    }
    if (nal.temporal_id > highest_tid_) {
        skipped = true;
    }
    if (skipped) {
        // A skipped picture still goes through the steps below, so the reference picture set and
        // the IRAP state stay in step with the stream.
        picture.set_flags(PICTURE_NOT_DECODED);
        picture.mark_not_output();
    }

    // The picture before this one is complete now, unless a delimiter or the end of a call's data
    // rotated it out earlier.
    if (pictures_.open_picture != nullptr && pictures_.open_picture->state() < PICTURE_STATE_DECODING) {
        pictures_.rotate(&picture);
    }
    pictures_.open_picture = &picture;
    pictures_.next_picture = nullptr;
    dpb_.apply_rps(&picture, pictures_.completed_picture);
    update_pool_size();

    const hevc_sps_s& sps = result.sps->record;
    const uint32_t highest = highest_sub_layer(sps.sps_max_sub_layers);
    // Output has to wait only when field pairing is allowed and the stream reorders pictures.
    if (!(settings_.field_pairing_allowed != 0 && sps.sps_max_num_reorder_pics[highest] != 0)) {
        picture.set_flags(PICTURE_OUTPUT_AT_ONCE);
    }
    if (slice_.pic_output_flag == 0) {
        picture.mark_not_output();
    }
    if (is_irap(type)) {
        picture.set_flags(PICTURE_IRAP);
        if (picture.has(PICTURE_NO_RASL_OUTPUT)) {
            // A CRA that starts a sequence infers NoOutputOfPriorPicsFlag = 1 (H.265 C.5.2.2).
            const bool discard = is_cra(type) || slice_.no_output_of_prior_pics_flag != 0;
            picture.set_flags(discard ? PICTURE_DISCARD_PRIOR : PICTURE_FLUSH_PRIOR);
        } else if (type <= NAL_IDR_N_LP) {
            // Among IRAP types this covers BLA and IDR. A CRA inside a running sequence gets
            // neither flag, so earlier pictures keep their normal output order.
            picture.set_flags(PICTURE_FLUSH_PRIOR);
        }
        // Stored after the RASL test above, for the leading pictures that follow this IRAP.
        last_irap_poc_ = picture.poc();
        last_no_rasl_output_ = picture.has(PICTURE_NO_RASL_OUTPUT) ? 1 : 0;
        if (poc_anchor_ == INT32_MAX) {
            // Fills an anchor left pending by an end of sequence: INT32_MIN for an IDR, the
            // picture's own POC for other IRAP types.
            poc_anchor_ = is_idr(type) ? INT32_MIN : picture.poc();
        }
    }
    attach_user_data(picture);
}

void decoder_c::add_nal_to_picture(picture_c& picture, const hevc_nal_unit_s& nal) {
    picture.add_nal_unit(nal.position, nal.size);
}

void decoder_c::attach_user_data(picture_c& picture) {
    const uint64_t input_end = picture.record().input_position + picture.record().input_size;
    for (uint32_t ring = 0; ring < 2; ++ring) {
        // An entry at position 1000 goes to a picture whose input ends at 1500; one at exactly
        // 1500 waits for a later picture. The ring is drained even if the picture already has data
        // from it, and the entry found is then dropped.
        const HostDataEntry* entry = rings_[ring].take(input_end);
        if (entry != nullptr && !picture.has_host_data(ring)) {
            picture.set_host_data(ring, entry->bytes, entry->length, entry->position);
        }
    }
}

// Called once per null-data call until it returns 0. Each round finishes one stage: leftover input
// or a picture awaiting submission, then the open picture, then the final output and flush.
uint32_t decoder_c::end_of_stream() {
    if (hevc::decoder::hardware::IPipeline* pipeline = get_pipeline()) {
        pipeline->waitAll();
    }
    picture_c* completed = pictures_.completed_picture;
    if ((completed != nullptr && completed->state() < PICTURE_STATE_DECODING) || !input_.idle() || unit_ready_) {
        return 1;
    }
    if (pictures_.open_picture != nullptr && pictures_.open_picture->state() < PICTURE_STATE_DECODING) {
        // The picture is only completed here; the host's next call submits it before coming back
        // to this function.
        pictures_.rotate(nullptr);
        return 1;
    }
    if (completed != nullptr && completed->state() == PICTURE_STATE_DECODED) {
        // With no picture to follow, null stands in for the current one, and the last decoded
        // picture is entered and output like those before it.
        dpb_.apply_rps(nullptr, completed);
        dpb_.output_ready_pictures(nullptr, completed);
        completed->set_flags(PICTURE_OUTPUT_AT_ONCE);
        pictures_.end_stream();
    }
    dpb_.flush_output();
    dpb_.wait_output_idle();
    if (backend_ != nullptr) {
        backend_->flush();
    }
    // What the host feeds after the end of its stream is a new bitstream, whose first picture starts a coded
    // video sequence as after an end of bitstream NAL unit: a CRA there has NoRaslOutputFlag 1, so its RASL
    // pictures are skipped rather than predicted from the last stream's pictures (H.265 8.1.3).
    if (pictures_.next_picture != nullptr) {
        pictures_.next_picture->set_flags(PICTURE_CVS_START);
    } else {
        // No picture exists yet to carry the flag, so the request is kept for later.
        cvs_start_pending_ = true;
    }
    return 0;
}

}  // namespace dec_hevc_core
