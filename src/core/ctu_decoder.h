// The CTU decoder as the pipelines drive it: one object per pipeline core, built for one picture format, that owns
// its bit reader and arithmetic decoder and decodes one CTU per call.
//
// The syntax layer implements the interface and installs its factory once (install_ctu_decoder_factory); until a
// factory is installed the pipelines finish pictures without decoding their slice data. A decoder is used by one
// thread at a time.
//
// A stream error in the slice data, a substream start whose arithmetic decoder cannot begin, and a CTU of a
// picture that a reset abandoned are not returned: start_substream, restart_engine and decode raise through the
// calling thread's current decode-error frame (syntax/error_frame.h). The decoding task that drives the decoder
// installs that frame around its CTU loop, keeps in members what its error path reads, and conceals the rest of
// its substream from the CTU it was at.
#pragma once

#include <cstdint>
#include <memory>

#include "core/cabac_context_bytes.h"
#include "core/coding_tree_unit.h"

namespace quorvane::filters {
class picture_filter;
}

namespace dec_hevc_core {

class picture_c;
class Segment;

enum class CtuOutcome : uint8_t {
    more = 0,            // end_of_slice_segment_flag 0
    end_of_segment = 1,  // end_of_slice_segment_flag 1
};

class ICtuDecoder {
  public:
    virtual ~ICtuDecoder() = default;

    // Points the decoder at the picture (its CTU parameters, planes and coding tree) before a picture is walked.
    // Without `shared` the decoder runs the in-loop filter schedule of its CTUs on a state of its own; when several
    // decoders work on one picture they must all use one schedule state, bound to the picture by their owner.
    virtual void bind_picture(picture_c& picture, const quorvane::filters::picture_filter* shared = nullptr) = 0;

    // Sets the bit reader at substream `entry` of the segment (0: the start of the slice segment data, k: entry
    // point k) up to the end of the segment's data, and initialises the arithmetic decoder there
    // (H.265 9.3.2.5). Returns false when the entry point lies outside the data.
    virtual bool start_substream(const Segment& segment, uint32_t entry) = 0;

    // Re-initialises the arithmetic decoder at the next byte boundary of the current substream (a wavefront row
    // that continues the previous row's data).
    virtual void restart_engine() = 0;

    // Binds the independent slice segment header that governs the segment, initialises every context for its
    // initType and SliceQpY (H.265 9.3.2.2) and resets the per-slice state; tile is the tile index or 0.
    virtual void begin_slice_segment(const Segment& segment, uint32_t tile) = 0;

    // QpY prediction restarts from SliceQpY at a tile or wavefront row start (H.265 8.6.1).
    virtual void reset_qp_predictor() = 0;

    // Decodes, reconstructs and filters one CTU and releases its progress words.
    virtual CtuOutcome decode(CodingTreeUnit& ctu) = 0;

    // end_of_subset_one_bit: one terminate bin.
    virtual bool end_of_subset() = 0;

    // The context variables and the Rice statistics of the substream being decoded: what wavefront rows save
    // after the second CTU of a row and restore at the start of the next (H.265 9.3.2.4).
    virtual cabac_contexts& contexts() = 0;
};

struct CtuDecoderDeleter {
    void operator()(ICtuDecoder* decoder) const noexcept { delete decoder; }
};
using CtuDecoderPtr = std::unique_ptr<ICtuDecoder, CtuDecoderDeleter>;

// Builds a CTU decoder for the picture's format (its SPS and PPS); throws std::bad_alloc when memory runs out.
// The decoder is allocated from the picture's module.
using CtuDecoderFactory = CtuDecoderPtr (*)(picture_c& picture);

// Installs the factory; later calls replace it. Safe to call from static initialisation.
void install_ctu_decoder_factory(CtuDecoderFactory factory) noexcept;
// The installed factory, or null.
CtuDecoderFactory ctu_decoder_factory() noexcept;

}  // namespace dec_hevc_core
