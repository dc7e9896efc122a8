#include "pipeline/stp.h"

#include <algorithm>
#include <cstring>

#include "core/decoder.h"
#include "core/partition_maps.h"
#include "core/picture.h"
#include "pipeline/concealment.h"
#include "pipeline/ctu_walk.h"

namespace hevc::decoder::pipeline {

using dec_hevc_core::CtuOutcome;
using dec_hevc_core::picture_c;
using dec_hevc_core::Segment;

template <uint32_t Mode>
stp<Mode>::stp(picture_c& picture, const hardware::StreamProperties& properties, uint32_t generation,
               hardware::fallback::Backend& backend)
    : Pipeline(picture, properties, generation, Mode, backend),
      data_(*this, picture),
      core_(*this, picture),
      state_(core_.state) {
    core_.use(data_);
}

template <uint32_t Mode>
void stp<Mode>::decodePicture(picture_c& picture, picture_c* previous) {
    // Whatever can fail comes before the output of earlier pictures: after a failure the controller submits the
    // picture again, and those pictures must not go out twice.
    picture.prepare_planes();
    const bool decodes = !picture.has(dec_hevc_core::PICTURE_NOT_DECODED) && core_.has_decoder() &&
                         picture.segments() != nullptr && picture.segments()->segment_count() != 0;
    if (decodes) {
        picture.substreams_in_order();
        data_.refresh(picture);
        // One substream per row, per tile, or per slice; one thread runs them all, so the filter schedule
        // stays in its uncounted form whatever the count.
        const uint32_t substreams = wavefront                   ? picture.height_in_ctbs()
                                    : picture.tile_count() >= 2 ? picture.tile_count()
                                                                : picture.segments()->slices.part_count;
        picture.set_filter_flags(false, wavefront, substreams);
        core_.bind_picture(picture);
    }
    picture.dpb().output_ready_pictures(&picture, previous);
    if (decodes && !walk(picture)) {
        fail_from(picture, ctu_);
    }
    picture.finish_decoding();
}

// The CTU loop inside the decode-error frame. After a raise the CTU that failed is in ctu_, a member, since the
// jump leaves the walk's own variables behind. The put-data thread runs no fiber task, so the walk never
// continues on another thread and the frame needs no re-entering.
template <uint32_t Mode>
bool stp<Mode>::walk(picture_c& picture) {
    ctu_ = 0;
    state_.begin(picture);
    bool decoded = false;
    const auto walk_picture = [&] {
        if constexpr (wavefront) {
            decoded = walk_rows(picture, ctu_);
        } else {
            decoded = state_.single_substream ? walk_segments(picture, ctu_) : walk_tiles(picture, ctu_);
        }
    };
    return dec_hevc_core::run_in_error_frame(frame_, walk_picture) && decoded;
}

template <uint32_t Mode>
CtuOutcome stp<Mode>::decode_ctu(picture_c& picture, uint32_t address) {
    dec_hevc_core::CodingTreeUnit ctu;
    build_coding_tree_unit(ctu, picture, data_, core_.lines(), address);
    return core_.decoder().decode(ctu);
}

template <uint32_t Mode>
const Segment& stp<Mode>::current_segment() const {
    const dec_hevc_core::Segments& segments = *state_.slices;
    if (state_.segment >= segments.segment_count()) {
        dec_hevc_core::error_frame_raise();
    }
    return segments.segment(state_.segment);
}

// Binds the contexts for a segment or tile start: initialised when they begin afresh, else carried on, with the
// QP predictor restarted when a tile or row ended before (H.265 8.6.1).
template <uint32_t Mode>
bool stp<Mode>::bind_contexts(const Segment& segment, bool initialise, uint32_t substream) {
    if (initialise) {
        core_.decoder().begin_slice_segment(segment, substream);
    } else if (state_.substream_end) {
        core_.decoder().reset_qp_predictor();
    }
    state_.ok = false;
    state_.substream_end = false;
    return initialise;
}

template <uint32_t Mode>
bool stp<Mode>::start_substream_stp(uint32_t s) {
    const Segment& segment = current_segment();
    const uint32_t address = segment.header.slice_segment_address;
    const bool independent = segment.header.dependent_slice_segment_flag == 0;
    if (!state_.tiles) {
        // One substream per segment, each starting where the one before ended.
        if (address != ctu_ || !core_.decoder().start_substream(segment, 0)) {
            dec_hevc_core::error_frame_raise();
        }
        return bind_contexts(segment, independent, 0);
    }
    const dec_hevc_core::Tiles& tiles = *state_.tile_breakdown;
    const uint32_t first_tile = tiles.part_of_ctb[address];
    if (s < first_tile) {
        dec_hevc_core::error_frame_raise();
    }
    if (segment.substreams_in_order && s > first_tile) {
        // The tile before ended with end_of_subset_one_bit: the reader stands at this tile's first byte.
        core_.decoder().restart_engine();
    } else if (!core_.decoder().start_substream(segment, s - first_tile)) {
        dec_hevc_core::error_frame_raise();
    }
    // A dependent segment that starts inside a tile carries its contexts and qPY_PREV on from the segment
    // before it.
    const bool independent_start = independent && ctu_ == tiles.rs_to_ts(address);
    return bind_contexts(segment, state_.substream_end || independent_start, s);
}

template <uint32_t Mode>
bool stp<Mode>::start_substream_stp_wpp(uint32_t r) {
    const Segment& segment = current_segment();
    const uint32_t width = data_.width_in_ctbs;
    const uint32_t address = segment.header.slice_segment_address;
    // A row starts its segment exactly when the CTU before it ended the previous one; a row that continues a
    // segment reads on from the byte after the row above.
    const bool segment_start = ctu_ == address;
    if (r < address / width || segment_start != state_.ok) {
        dec_hevc_core::error_frame_raise();
    }
    if (!segment_start) {
        core_.decoder().restart_engine();
    } else if (!core_.decoder().start_substream(segment, 0)) {
        dec_hevc_core::error_frame_raise();
    }
    const bool independent = segment.header.dependent_slice_segment_flag == 0;
    return bind_contexts(segment, (state_.ok && independent) || width == 1, 0);
}

template <uint32_t Mode>
bool stp<Mode>::walk_segments(picture_c& picture, uint32_t& c) {
    const dec_hevc_core::Segments& segments = *state_.slices;
    const uint32_t size = picture.size_in_ctbs();
    while (state_.segment < segments.segment_count()) {
        start_substream_stp(0);
        const uint32_t end = std::min(segment_end(segments, state_.segment, size), size);
        if (!decode_segment_ctus(core_.decoder(), picture, data_, core_.lines(), end, c)) {
            return false;
        }
        ++state_.segment;
    }
    return c == size;
}

template <uint32_t Mode>
bool stp<Mode>::walk_tiles(picture_c& picture, uint32_t& c) {
    const dec_hevc_core::Segments& segments = *state_.slices;
    const dec_hevc_core::Tiles& tiles = *state_.tile_breakdown;
    const uint32_t size = picture.size_in_ctbs();
    for (uint32_t s = 0; s < tiles.part_count && state_.segment < segments.segment_count();) {
        start_substream_stp(s);
        const uint32_t segment_end_ts = tiles.rs_to_ts(std::min(segment_end(segments, state_.segment, size), size));
        const uint32_t tile_end_ts = tiles.rs_to_ts(tiles.part_ends[s] < size ? tiles.part_ends[s] : size);
        const uint32_t end = std::min(segment_end_ts, std::max(tile_end_ts, c));
        CtuOutcome outcome = CtuOutcome::more;
        while (c < end) {
            outcome = decode_ctu(picture, tiles.ts_to_rs(c));
            // A misplaced end of segment leaves CTU c whole, its filters run: the failure starts after it.
            if (outcome == CtuOutcome::end_of_segment && c + 1 != segment_end_ts) {
                ++c;
                return false;
            }
            ++c;
        }
        state_.ok = outcome == CtuOutcome::end_of_segment;
        state_.substream_end = c == tile_end_ts && core_.decoder().end_of_subset();
        if (!state_.ok && !state_.substream_end) {
            return false;
        }
        state_.segment += state_.ok ? 1 : 0;
        s += state_.substream_end ? 1 : 0;
    }
    return state_.substream_end && c == size;
}

// One substream per CTU row (H.265 9.3.1 with entropy_coding_sync_enabled_flag). The contexts of a row that
// continues a segment come from the copy saved after the second CTU of the row above.
template <uint32_t Mode>
bool stp<Mode>::walk_rows(picture_c& picture, uint32_t& c) {
    const dec_hevc_core::Segments& segments = *state_.slices;
    const uint32_t width = picture.width_in_ctbs();
    const uint32_t size = picture.size_in_ctbs();
    for (uint32_t r = 0; r < picture.height_in_ctbs() && state_.segment < segments.segment_count();) {
        const bool previous_ended = state_.substream_end;
        if (!start_substream_stp_wpp(r) && previous_ended) {
            core_.restore_wavefront_state();
        }
        const uint32_t row_end = (r + 1) * width;
        const uint32_t seg_end = std::min(segment_end(segments, state_.segment, size), size);
        const uint32_t end = std::min(row_end, seg_end);
        CtuOutcome outcome = CtuOutcome::more;
        while (c < end) {
            outcome = decode_ctu(picture, c);
            // The CTU at a misplaced end of segment, or the last one of a segment that did not end there, is whole
            // and its filters have run: the failure starts after it, as in the parallel pipelines.
            if ((outcome == CtuOutcome::end_of_segment) != (c + 1 == seg_end)) {
                ++c;
                return false;
            }
            if (c - r * width == 1) {
                core_.save_wavefront_state();
            }
            ++c;
        }
        state_.ok = outcome == CtuOutcome::end_of_segment;
        state_.substream_end = c == row_end && core_.decoder().end_of_subset();
        if (!state_.ok && !state_.substream_end) {
            return false;
        }
        state_.segment += state_.ok ? 1 : 0;
        r += state_.substream_end ? 1 : 0;
    }
    return state_.ok && state_.substream_end && c == size;
}

template <uint32_t Mode>
void stp<Mode>::fail_from(picture_c& picture, uint32_t c) {
    mark_picture_failed(picture);
    // A failure after the last CTU (its segment did not end there) leaves every CTU whole; the CTU decoder has
    // marked that last one damaged, and its motion stays as decoded, as under the parallel pipelines. The CTUs
    // not decoded are filled as the parallel pipelines fill them: left alone, they would show whatever picture
    // last used the block, which depends on when the pictures before were delivered.
    conceal_ctus(picture, c, picture.size_in_ctbs(), core_);
}

// Only what the walk of each mode word uses is instantiated: the constructor brings in the virtual members, and
// those the walks of their own layout. cmtp calls both directly for the pictures it decodes in order.
template stp<mode_stp>::stp(picture_c&, const hardware::StreamProperties&, uint32_t, hardware::fallback::Backend&);
template stp<mode_stp_wpp>::stp(picture_c&, const hardware::StreamProperties&, uint32_t, hardware::fallback::Backend&);
template void stp<mode_stp>::decodePicture(picture_c&, picture_c*);
template void stp<mode_stp_wpp>::decodePicture(picture_c&, picture_c*);

}  // namespace hevc::decoder::pipeline
