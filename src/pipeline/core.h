// The decoding context of a software pipeline: one CTU decoder with the substream state of the walk that drives
// it, the line arrays its CTU syntax reads and writes, the concealment fill of the picture's format and, under
// wavefront rows, the contexts saved after the second CTU of a row. `stp` holds one; every decoding task of
// `cmtp` is one. The picture geometry that a pipeline shares with its contexts is a `data`.
//
// Everything here is built for one picture format and one mode word and lives until the pipeline is rebuilt
// (a change of size, CTB size, format or mode word). A context is used by one thread at a time.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

#include "core/aligned_buffer.h"
#include "core/backend.h"
#include "core/cabac_context_bytes.h"
#include "core/coding_tree_unit.h"
#include "core/ctu_decoder.h"
#include "core/picture.h"
#include "pipeline/concealment.h"
#include "runtime/memory.h"

namespace hevc::decoder::pipeline {

// The mode words of the software pipelines and of their decoding contexts: who owns the pipeline, its model and
// whether the PPS has wavefront rows. The per-picture pipelines of the multi-picture model carry its model bit.
constexpr uint32_t mode_word(uint32_t owner_and_model, bool wavefront) {
    return owner_and_model | (wavefront ? hardware::PIPELINE_MODE_WPP : hardware::PIPELINE_MODE_NO_WPP);
}
inline constexpr uint32_t mode_stp = mode_word(hardware::PIPELINE_MODE_TOP | hardware::PIPELINE_MODE_STP, false);
inline constexpr uint32_t mode_stp_wpp = mode_word(hardware::PIPELINE_MODE_TOP | hardware::PIPELINE_MODE_STP, true);
inline constexpr uint32_t mode_cmtp = mode_word(hardware::PIPELINE_MODE_TOP | hardware::PIPELINE_MODE_CMTP, false);
inline constexpr uint32_t mode_cmtp_wpp = mode_word(hardware::PIPELINE_MODE_TOP | hardware::PIPELINE_MODE_CMTP, true);
inline constexpr uint32_t mode_inner_cmtp =
    mode_word(hardware::PIPELINE_MODE_INNER | hardware::PIPELINE_MODE_OMTP, false);
inline constexpr uint32_t mode_inner_cmtp_wpp =
    mode_word(hardware::PIPELINE_MODE_INNER | hardware::PIPELINE_MODE_OMTP, true);
static_assert(mode_stp == 0x211 && mode_stp_wpp == 0x411 && mode_cmtp == 0x221 && mode_cmtp_wpp == 0x421 &&
              mode_inner_cmtp == 0x242 && mode_inner_cmtp_wpp == 0x442);

constexpr bool is_wavefront_mode(uint32_t mode) {
    return (mode & hardware::PIPELINE_MODE_WPP) != 0;
}

// Tile and slice tasks of a parallel pipeline run side by side and would overwrite each other's line entries, so
// their contexts own line arrays; everywhere else one walk at a time uses the pipeline's (wavefront rows keep
// their use in order by the wave).
constexpr uint32_t owns_line_arrays(uint32_t mode) {
    return (mode & hardware::PIPELINE_MODE_STP) == 0 && !is_wavefront_mode(mode) ? 1 : 0;
}

// The left-column and top-row line arrays: one 32-bit entry per 8 luma rows and per 8 luma columns.
struct Lines {
    uint32_t* left = nullptr;
    uint32_t* top = nullptr;
};

// Both arrays of a picture's size in one 64-byte aligned block from the owner's module, the left column first,
// zeroed once. Throws std::bad_alloc.
class LineArrays : public Lines {
  public:
    LineArrays(const quorvane::memory::Object& owner, const dec_hevc_core::picture_c& picture);

  private:
    static constexpr size_t alignment = 64;
    dec_hevc_core::aligned_buffer_c<unsigned char, alignment> block_;
};

// Takes the picture's sizes, partition maps and filter switches into the geometry (its line pointers stay).
void refresh_geometry(dec_hevc_core::PictureGeometry& geometry, const dec_hevc_core::picture_c& picture);

// The picture geometry of a pipeline, shared with its contexts: data<1> also owns the line arrays that its
// contexts use, data<0> (tile and slice tasks, which own theirs) leaves the line pointers null. The pipeline
// refreshes the maps and filter switches for every picture.
template <uint32_t OwnsLines>
class data : public dec_hevc_core::PictureGeometry {
  public:
    data(const quorvane::memory::Object& owner, const dec_hevc_core::picture_c& picture) : lines_(owner, picture) {
        refresh(picture);
        if constexpr (OwnsLines != 0) {
            left_line = lines_.left;
            top_line = lines_.top;
        }
    }

    void refresh(const dec_hevc_core::picture_c& picture) { refresh_geometry(*this, picture); }

  private:
    struct NoLines {
        NoLines(const quorvane::memory::Object&, const dec_hevc_core::picture_c&) {}
    };
    [[no_unique_address]] std::conditional_t<OwnsLines != 0, LineArrays, NoLines> lines_;
};

// The line arrays a context's CTUs use: aux<0> points at those of the pipeline's data<1>, aux<1> owns its own.
template <uint32_t OwnsLines>
class aux {
  public:
    aux(const quorvane::memory::Object& owner, const dec_hevc_core::picture_c& picture) : own_(owner, picture) {
        if constexpr (OwnsLines != 0) {
            lines_ = own_;
        }
    }

    const Lines& lines() const { return lines_; }
    void use(const dec_hevc_core::PictureGeometry& geometry) requires(OwnsLines == 0) {
        lines_ = {geometry.left_line, geometry.top_line};
    }

  private:
    struct NoLines {
        NoLines(const quorvane::memory::Object&, const dec_hevc_core::picture_c&) {}
    };
    [[no_unique_address]] std::conditional_t<OwnsLines != 0, LineArrays, NoLines> own_;
    Lines lines_;
};

// The state of the walk over a picture's substreams.
struct base_engine {
    bool ok = true;             // the last CTU's end_of_slice_segment_flag
    bool substream_end = true;  // end_of_subset_one_bit after the last CTU of a substream
    bool single_substream = false;
    bool tiles = false;  // the PPS has at least two tiles
    const dec_hevc_core::Tiles* tile_breakdown = nullptr;
    const dec_hevc_core::Segments* slices = nullptr;
    uint32_t segment = 0;  // the slice segment being decoded

    // A fresh walk over the picture.
    void begin(const dec_hevc_core::picture_c& picture);
};

// The substream state with the CTU decoder it drives.
template <uint32_t Mode>
struct engine : base_engine {
    dec_hevc_core::CtuDecoderPtr ctu_decoder;
};

// The context variables and Rice statistics after the second CTU of a row (H.265 9.3.2.4), and whether the row
// got that far in the current picture.
struct WavefrontStore {
    dec_hevc_core::cabac_contexts contexts{};
    bool saved = false;
};

// The decoding context of mode word Mode. The fill table (a FillPlanes) holds the picture's format_variant_index;
// the CTU decoder carries its own reader, so that the arithmetic decoder's registers sit at a fixed offset from
// the syntax that reads every bin. Construction throws std::bad_alloc.
template <uint32_t Mode>
class core : public FillPlanes, public aux<owns_line_arrays(Mode)> {
  public:
    static constexpr bool wavefront = is_wavefront_mode(Mode);

    // Without `own_decoder` the context borrows a decoder for each substream (lend_decoder).
    core(const quorvane::memory::Object& owner, dec_hevc_core::picture_c& picture, bool own_decoder = true)
        : FillPlanes(dec_hevc_core::format_variant_index(picture.format())),
          aux<owns_line_arrays(Mode)>(owner, picture) {
        if (dec_hevc_core::CtuDecoderFactory factory = dec_hevc_core::ctu_decoder_factory(); factory && own_decoder) {
            state.ctu_decoder = factory(picture);
        }
    }

    dec_hevc_core::ICtuDecoder& decoder() { return *state.ctu_decoder; }
    bool has_decoder() const { return state.ctu_decoder != nullptr; }

    // Points the CTU decoder, when the context holds one, and the fill at the picture before it is walked;
    // nothing is saved yet for its rows.
    void bind_picture(dec_hevc_core::picture_c& picture, const quorvane::filters::picture_filter* shared = nullptr) {
        if (has_decoder()) {
            decoder().bind_picture(picture, shared);
        }
        bind_planes(picture);
        if constexpr (wavefront) {
            store_.saved = false;
        }
    }

    // Hands a borrowed decoder to the context for a walk of the picture, and takes it back.
    void lend_decoder(dec_hevc_core::CtuDecoderPtr decoder, dec_hevc_core::picture_c& picture,
                      const quorvane::filters::picture_filter* shared) {
        state.ctu_decoder = std::move(decoder);
        this->decoder().bind_picture(picture, shared);
    }
    dec_hevc_core::CtuDecoderPtr take_back_decoder() { return std::move(state.ctu_decoder); }

    void save_wavefront_state() requires wavefront {
        store_.contexts = decoder().contexts();
        store_.saved = true;
    }
    void restore_wavefront_state() requires wavefront { decoder().contexts() = store_.contexts; }
    // Takes over what the context of the row above saved; false when its row failed before its second CTU.
    bool adopt_wavefront_state(const core& above) requires wavefront {
        if (!above.store_.saved) {
            return false;
        }
        decoder().contexts() = above.store_.contexts;
        return true;
    }

    engine<Mode> state;

  private:
    struct NoStore {};
    [[no_unique_address]] std::conditional_t<wavefront, WavefrontStore, NoStore> store_;
};

}  // namespace hevc::decoder::pipeline
