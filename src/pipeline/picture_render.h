// Renders a decoded picture into a host frame under the decoder's output settings: the step every output buffer's
// renderFrame ends in, whichever backend decoded the picture.
#pragma once

#include "core/core_settings.h"
#include "quorvane/hevc.h"

namespace quorvane {
class IThreadPool;
}

namespace quorvane::pipeline {

// `source` describes the picture's own planes; `plain` asks for the plain conversion with the converter's defaults.
bool renderPictureToFrame(const dec_hevc_core::hevc_output_settings_s& settings, const hevc_picture_record_s& record,
                          IThreadPool* pool, const hevc_plane_desc_s& source, const hevc_plane_desc_s& destination,
                          bool plain);

}  // namespace quorvane::pipeline
