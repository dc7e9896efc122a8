// The output settings and picture record as the export reads them.
#include "pipeline/picture_render.h"

#include "pipeline/picture_export.h"
#include "quorvane/hevc_params.h"

namespace quorvane::pipeline {

bool renderPictureToFrame(const dec_hevc_core::hevc_output_settings_s& settings, const hevc_picture_record_s& record,
                          IThreadPool* pool, const hevc_plane_desc_s& source, const hevc_plane_desc_s& destination,
                          bool plain) {
    output_export_settings exporting;
    exporting.converter = static_cast<colour::pxc_master_t*>(settings.converter);
    // Both paths need the converter, so without one the call fails before it touches a frame.
    if (exporting.converter == nullptr) {
        return false;
    }
    if (plain) {
        return convertPictureToFrame(exporting, pool, source, destination);
    }
    // Both pointers are set on this path even if the descriptions hold nothing, since merging
    // unset fields changes nothing. They refer into `settings`, which must stay in place until the
    // export returns.
    exporting.destination_colour = &settings.destination;
    exporting.source_override = &settings.source_override;
    exporting.field_combine_mode = settings.field_combine;
    exporting.is_field = settings.is_field != 0;
    exporting.picture_info_overlay = settings.overlay != 0;
    export_picture picture;
    picture.colour = record.colour;
    picture.picture_order_count = record.poc;
    // A record without segments keeps the default slice type 2, so the caption shows I.
    if (record.segment_count != 0 && record.segments != nullptr && record.segments[0] != nullptr) {
        picture.slice_type = record.segments[0]->slice_type;
    }
    // Without an SPS both depths stay at the default 8.
    if (record.sps != nullptr) {
        picture.bit_depth_luma = record.sps->bit_depth_luma;
        picture.bit_depth_chroma = record.sps->bit_depth_chroma;
    }
    return prepareOutputFrame(exporting, picture, pool, source, destination);
}

}  // namespace quorvane::pipeline
