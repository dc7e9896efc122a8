// The single-threaded pipeline: decodes a whole picture CTU by CTU in the thread that submits it, one substream
// per slice segment, per tile, or per CTU row under wavefront parallel processing.
//
// Runs on the put-data thread under the controller lock.
#pragma once

#include <cstdint>

#include "core/error_frame.h"
#include "pipeline/core.h"
#include "pipeline/software_backend.h"

namespace dec_hevc_core {
class Segment;
class Segments;
}  // namespace dec_hevc_core

namespace hevc::decoder::pipeline {

// stp<mode_stp> walks slice segments or tiles, stp<mode_stp_wpp> CTU rows.
template <uint32_t Mode>
class stp final : public hardware::fallback::Pipeline {
  public:
    static_assert(Mode == mode_stp || Mode == mode_stp_wpp);
    static constexpr bool wavefront = is_wavefront_mode(Mode);

    // Throws std::bad_alloc when the line arrays or the CTU decoder cannot be had.
    stp(dec_hevc_core::picture_c& picture, const hardware::StreamProperties& properties, uint32_t generation,
        hardware::fallback::Backend& backend);

    void decodePicture(dec_hevc_core::picture_c& picture, dec_hevc_core::picture_c* previous) override;
    void waitAll() override {}

  private:
    // Runs the walk of the picture's layout; false when it failed or a stream error was raised, with ctu_ at the
    // first CTU to conceal.
    bool walk(dec_hevc_core::picture_c& picture);
    // Each walk returns true when every CTU of the picture decoded; c is the number of CTUs walked (tile scan).
    bool walk_segments(dec_hevc_core::picture_c& picture, uint32_t& c);
    bool walk_tiles(dec_hevc_core::picture_c& picture, uint32_t& c);
    bool walk_rows(dec_hevc_core::picture_c& picture, uint32_t& c);
    dec_hevc_core::CtuOutcome decode_ctu(dec_hevc_core::picture_c& picture, uint32_t address);

    // Substream starts. Each binds the reader for the substream (a segment, tile s, or CTU row r), starts the
    // engine and returns true when the contexts were initialised for a new slice segment or tile; false when
    // they carry on (a dependent segment, or a row whose contexts the walk restores from the row above). A
    // segment list that ran out, or a substream before its segment's first tile or row, raises.
    bool start_substream_stp(uint32_t s);
    bool start_substream_stp_wpp(uint32_t r);
    const dec_hevc_core::Segment& current_segment() const;
    bool bind_contexts(const dec_hevc_core::Segment& segment, bool initialise, uint32_t substream);
    void fail_from(dec_hevc_core::picture_c& picture, uint32_t c);

    // The geometry and line arrays of the picture, and the decoding context, whose engine holds the state of the
    // walk.
    data<1> data_;
    core<Mode> core_;
    engine<Mode>& state_;
    dec_hevc_core::error_frame_s frame_;
    uint32_t ctu_ = 0;  // the CTU being decoded (tile scan), read after a raise
};

}  // namespace hevc::decoder::pipeline
