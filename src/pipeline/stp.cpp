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

stp::stp(picture_c& picture, const hardware::StreamProperties& properties, uint32_t generation, uint32_t mode,
         hardware::fallback::Backend& backend)
    : Pipeline(picture, properties, generation, mode, backend), wavefront_((mode & hardware::PIPELINE_MODE_WPP) != 0) {
    lines_ = allocate_line_arrays(*this, geometry_, picture);
    try {
        if (dec_hevc_core::CtuDecoderFactory factory = dec_hevc_core::ctu_decoder_factory()) {
            decoder_ = factory(picture);
        }
    } catch (...) {
        free_line_arrays(*this, lines_);
        throw;
    }
}

stp::~stp() {
    decoder_.reset();
    free_line_arrays(*this, lines_);
}

void stp::decodePicture(picture_c& picture, picture_c* previous) {
    // Whatever can fail comes before the output of earlier pictures: after a failure the controller submits the
    // picture again, and those pictures must not go out twice.
    picture.prepare_planes();
    const bool decodes = !picture.has(dec_hevc_core::PICTURE_NOT_DECODED) && decoder_ != nullptr &&
                         picture.segments() != nullptr && picture.segments()->segment_count() != 0;
    const bool tiles = picture.tile_count() >= 2;
    if (decodes) {
        refresh_geometry(geometry_, picture);
        // One substream per row, per tile, or per slice; one thread runs them all, so the filter schedule
        // stays in its uncounted form whatever the count.
        const uint32_t substreams = wavefront_ ? picture.height_in_ctbs()
                                    : tiles    ? picture.tile_count()
                                               : picture.segments()->slices.part_count;
        picture.set_filter_flags(false, wavefront_, substreams);
        decoder_->bind_picture(picture);
    }
    picture.dpb().output_ready_pictures(&picture, previous);
    if (decodes && !walk(picture, tiles)) {
        fail_from(picture, ctu_);
    }
    picture.finish_decoding();
}

// The CTU loop inside the decode-error frame. After a raise the CTU that failed is in ctu_, a member, since the
// jump leaves the walk's own variables behind. The put-data thread runs no fiber task, so the walk never
// continues on another thread and the frame needs no re-entering.
bool stp::walk(picture_c& picture, bool tiles) {
    ctu_ = 0;
    state_ = {};
    state_.tiles = tiles;
    bool decoded = false;
    const auto walk_picture = [&] {
        decoded = wavefront_ ? walk_rows(picture, ctu_)
                  : tiles    ? walk_tiles(picture, ctu_)
                             : walk_segments(picture, ctu_);
    };
    return dec_hevc_core::run_in_error_frame(frame_, walk_picture) && decoded;
}

CtuOutcome stp::decode_ctu(picture_c& picture, uint32_t address) {
    dec_hevc_core::CodingTreeUnit ctu;
    build_coding_tree_unit(ctu, picture, geometry_, address);
    return decoder_->decode(ctu);
}

const Segment& stp::current_segment(const picture_c& picture) const {
    const dec_hevc_core::Segments& segments = *picture.segments();
    if (state_.segment >= segments.segment_count()) {
        dec_hevc_core::error_frame_raise();
    }
    return segments.segment(state_.segment);
}

// Binds the contexts for a segment or tile start: initialised when they begin afresh, else carried on, with the
// QP predictor restarted when a tile or row ended before (H.265 8.6.1).
bool stp::bind_contexts(const Segment& segment, bool initialise, uint32_t substream) {
    if (initialise) {
        decoder_->begin_slice_segment(segment, substream);
    } else if (state_.substream_end) {
        decoder_->reset_qp_predictor();
    }
    state_.ok = false;
    state_.substream_end = false;
    return initialise;
}

bool stp::start_substream_stp(const picture_c& picture, uint32_t s) {
    const Segment& segment = current_segment(picture);
    const uint32_t address = segment.header.slice_segment_address;
    const bool independent = segment.header.dependent_slice_segment_flag == 0;
    if (!state_.tiles) {
        // One substream per segment, each starting where the one before ended.
        if (address != ctu_ || !decoder_->start_substream(segment, 0)) {
            dec_hevc_core::error_frame_raise();
        }
        return bind_contexts(segment, independent, 0);
    }
    const dec_hevc_core::Tiles& tiles = *picture.tiles();
    const uint32_t first_tile = tiles.part_of_ctb[address];
    if (s < first_tile || !decoder_->start_substream(segment, s - first_tile)) {
        dec_hevc_core::error_frame_raise();
    }
    // A dependent segment that starts inside a tile carries its contexts and qPY_PREV on from the segment
    // before it.
    const bool independent_start = independent && ctu_ == tiles.rs_to_ts(address);
    return bind_contexts(segment, state_.substream_end || independent_start, s);
}

bool stp::start_substream_stp_wpp(const picture_c& picture, uint32_t r) {
    const Segment& segment = current_segment(picture);
    const uint32_t width = picture.width_in_ctbs();
    const uint32_t address = segment.header.slice_segment_address;
    // A row starts its segment exactly when the CTU before it ended the previous one; a row that continues a
    // segment reads on from the byte after the row above.
    const bool segment_start = ctu_ == address;
    if (r < address / width || segment_start != state_.ok) {
        dec_hevc_core::error_frame_raise();
    }
    if (!segment_start) {
        decoder_->restart_engine();
    } else if (!decoder_->start_substream(segment, 0)) {
        dec_hevc_core::error_frame_raise();
    }
    const bool independent = segment.header.dependent_slice_segment_flag == 0;
    return bind_contexts(segment, (state_.ok && independent) || width == 1, 0);
}

bool stp::walk_segments(picture_c& picture, uint32_t& c) {
    const dec_hevc_core::Segments& segments = *picture.segments();
    const uint32_t size = picture.size_in_ctbs();
    while (state_.segment < segments.segment_count()) {
        start_substream_stp(picture, 0);
        const uint32_t end = std::min(segment_end(segments, state_.segment, size), size);
        if (!decode_segment_ctus(*decoder_, picture, geometry_, end, c)) {
            return false;
        }
        ++state_.segment;
    }
    return c == size;
}

bool stp::walk_tiles(picture_c& picture, uint32_t& c) {
    const dec_hevc_core::Segments& segments = *picture.segments();
    const dec_hevc_core::Tiles& tiles = *picture.tiles();
    const uint32_t size = picture.size_in_ctbs();
    for (uint32_t s = 0; s < tiles.part_count && state_.segment < segments.segment_count();) {
        start_substream_stp(picture, s);
        const uint32_t segment_end_ts = tiles.rs_to_ts(std::min(segment_end(segments, state_.segment, size), size));
        const uint32_t tile_end_ts = tiles.rs_to_ts(tiles.part_ends[s] < size ? tiles.part_ends[s] : size);
        const uint32_t end = std::min(segment_end_ts, std::max(tile_end_ts, c));
        CtuOutcome outcome = CtuOutcome::more;
        while (c < end) {
            outcome = decode_ctu(picture, tiles.ts_to_rs(c));
            if (outcome == CtuOutcome::end_of_segment && c + 1 != segment_end_ts) {
                return false;
            }
            ++c;
        }
        state_.ok = outcome == CtuOutcome::end_of_segment;
        state_.substream_end = c == tile_end_ts && decoder_->end_of_subset();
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
bool stp::walk_rows(picture_c& picture, uint32_t& c) {
    const dec_hevc_core::Segments& segments = *picture.segments();
    const uint32_t width = picture.width_in_ctbs();
    const uint32_t size = picture.size_in_ctbs();
    for (uint32_t r = 0; r < picture.height_in_ctbs() && state_.segment < segments.segment_count();) {
        const bool previous_ended = state_.substream_end;
        if (!start_substream_stp_wpp(picture, r) && previous_ended) {
            decoder_->restore_wavefront_state();
        }
        const uint32_t row_end = (r + 1) * width;
        const uint32_t seg_end = std::min(segment_end(segments, state_.segment, size), size);
        const uint32_t end = std::min(row_end, seg_end);
        CtuOutcome outcome = CtuOutcome::more;
        while (c < end) {
            outcome = decode_ctu(picture, c);
            if ((outcome == CtuOutcome::end_of_segment) != (c + 1 == seg_end)) {
                return false;
            }
            if (c - r * width == 1) {
                decoder_->save_wavefront_state();
            }
            ++c;
        }
        state_.ok = outcome == CtuOutcome::end_of_segment;
        state_.substream_end = c == row_end && decoder_->end_of_subset();
        if (!state_.ok && !state_.substream_end) {
            return false;
        }
        state_.segment += state_.ok ? 1 : 0;
        r += state_.substream_end ? 1 : 0;
    }
    return state_.ok && state_.substream_end && c == size;
}

void stp::fail_from(picture_c& picture, uint32_t c) {
    mark_picture_failed(picture);
    // A failure after the last CTU (its segment did not end there) leaves every CTU whole; the CTU decoder has
    // marked that last one damaged, and its motion stays as decoded, as under the parallel pipelines.
    conceal_ctus(picture, c, picture.size_in_ctbs(), Concealment::mark);
}

}  // namespace hevc::decoder::pipeline
