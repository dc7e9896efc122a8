// Export of a decoded picture into a host frame: the full export (colour descriptions, signal ranges, the optional
// caption, field handling, then one conversion by the decoder's colour converter) and the plain conversion, plus
// the field-pair weave that delivers two field pictures as one frame.
//
// Callers hold the decoder's output lock, so one export runs at a time per decoder.
#pragma once

#include <cstdint>
#include <functional>

#include "colour/converter.h"
#include "quorvane/hevc.h"

namespace quorvane {
class IThreadPool;
}

namespace quorvane::pipeline {

// What the export reads of the decoder's output settings.
struct output_export_settings {
    colour::pxc_master_t* converter = nullptr;
    const hevc_colour_desc_s* destination_colour = nullptr;  // HEVC_CTRL_SET_OUTPUT_COLOUR_A, or null
    const hevc_colour_desc_s* source_override = nullptr;     // HEVC_CTRL_SET_OUTPUT_COLOUR_B, or null
    std::uint32_t field_combine_mode = 0;
    bool is_field = false;              // the requested picture is a field picture
    bool picture_info_overlay = false;  // all four bits of 0x1E000 were set
};

// What the export reads of the picture.
struct export_picture {
    hevc_colour_desc_s colour;
    int slice_type = 2;  // of the first slice: 0 B, 1 P, 2 I
    std::int32_t picture_order_count = 0;
    std::uint32_t bit_depth_luma = 8;
    std::uint32_t bit_depth_chroma = 8;
};

// Each set field of `override` replaces the target's.
void mergeColorDescription(hevc_colour_desc_s& target, const hevc_colour_desc_s& override);

bool prepareOutputFrame(const output_export_settings& settings, const export_picture& picture, IThreadPool* pool,
                        const hevc_plane_desc_s& source, const hevc_plane_desc_s& destination);
bool convertPictureToFrame(const output_export_settings& settings, IThreadPool* pool, const hevc_plane_desc_s& source,
                           const hevc_plane_desc_s& destination);

// Converts each field into every other line of `frame` (top field to the even lines) by halving its height and
// doubling its strides; `render` converts one field's description and answers success.
bool weaveFieldPair(const hevc_plane_desc_s& frame, std::uint32_t plane_count,
                    const std::function<bool(const hevc_plane_desc_s& field, bool top)>& render);

// The converter's view of the decoder's host callbacks.
colour::pxc_host_callbacks converter_callbacks(const hevc_host_callbacks_s* host);

}  // namespace quorvane::pipeline
