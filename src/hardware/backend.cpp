/*
 * Holds the backend parts that do not depend on a graphics interface: choosing a backend, choosing
 * a pipeline mode, noticing when a pipeline no longer suits a picture, and rendering a finished
 * picture into a host frame. The acceleration setting steers both the choice of backend and the
 * mode, through the same test, so the two agree. A pipeline keeps the mode and stream properties
 * it was built with and is compared with each picture passed to it.
 */
#include "core/backend.h"

#include "core/decoder.h"
#include "core/picture.h"
#include "pipeline/picture_export.h"
#include "pipeline/software_backend.h"

namespace hevc::decoder::hardware {

IPipeline::IPipeline(const quorvane::memory::Object& owner, const StreamProperties& properties, uint32_t generation,
                     uint32_t mode)
    : Object(owner),
      properties_(properties),
      lock_(std::allocate_shared<Mutex>(quorvane::memory::Allocator<Mutex>(owner), owner)),
      generation_(generation),
      mode_(mode) {}

IPipeline::~IPipeline() = default;

// The mode is worked out afresh from the picture and the current settings, so a new threading
// model or a switch of wavefront coding asks for a rebuild just as a new size does. A stream that
// goes from 8 to 10 bits at the same size also returns true.
bool IPipeline::needsRebuild(const dec_hevc_core::picture_c& picture) const {
    const StreamProperties& next = picture.stream_properties();
    return pipeline_mode_for(picture, picture.decoder().settings()) != mode_ || next.width != properties_.width ||
           next.height != properties_.height || next.ctb_log2_size != properties_.ctb_log2_size ||
           next.bit_depth_luma != properties_.bit_depth_luma || next.bit_depth_chroma != properties_.bit_depth_chroma ||
           next.chroma_format != properties_.chroma_format;
}

void IBackend::outputPicture(dec_hevc_core::picture_c& picture) {
    decoder_->pictures().deliver_picture(picture);
}

bool renderPictureToFrame(IBuffer& buffer, dec_hevc_core::hevc_output_settings_s& settings,
                          const hevc_plane_desc_s& source, const hevc_plane_desc_s& destination, bool plain) {
    const dec_hevc_core::picture_c& picture = buffer.picture();
    quorvane::pipeline::output_export_settings export_settings;
    export_settings.converter = static_cast<quorvane::colour::pxc_master_t*>(settings.converter);
    export_settings.destination_colour = &settings.destination;
    export_settings.source_override = &settings.source_override;
    export_settings.field_combine_mode = settings.field_combine;
    export_settings.is_field = settings.is_field != 0;
    export_settings.picture_info_overlay = settings.overlay != 0;
    // The lock is taken before either path and held until the conversion returns, so renders for
    // one decoder run one at a time.
    std::lock_guard lock(picture.decoder().output_mutex());
    if (plain) {
        return quorvane::pipeline::convertPictureToFrame(export_settings, picture.decoder().worker_pool(), source,
                                                         destination);
    }
    quorvane::pipeline::export_picture facts;
    const hevc_picture_record_s& record = picture.record();
    facts.colour = record.colour;
    facts.slice_type = record.segment_count != 0 ? int{record.segments[0]->slice_type} : int{HEVC_SLICE_I};
    facts.picture_order_count = record.poc;
    facts.bit_depth_luma = picture.format().depth_luma;
    facts.bit_depth_chroma = picture.format().depth_chroma;
    return quorvane::pipeline::prepareOutputFrame(export_settings, facts, picture.decoder().worker_pool(), source,
                                                  destination);
}

uint32_t pipeline_mode_for(const dec_hevc_core::picture_c& picture,
                           const dec_hevc_core::hevc_core_settings_s& settings) {
    // Adapter modes carry no threading or wavefront bits, so changes in those never make an
    // adapter pipeline look outdated.
    if (uses_adapter(settings.acceleration)) {
        return PIPELINE_MODE_TOP | PIPELINE_MODE_HARDWARE;
    }
    uint32_t model = PIPELINE_MODE_TOP | PIPELINE_MODE_OMTP;
    // The width test comes first and overrides the setting: with 64-sample CTBs, a picture 192
    // wide has 3 columns and takes the single mode even if threading within the picture was asked
    // for. A threading model not named here keeps the OMTP default.
    if (picture.width_in_ctbs() < 4 || settings.threading_model == dec_hevc_core::threading_single) {
        model = PIPELINE_MODE_TOP | PIPELINE_MODE_STP;
    } else if (settings.threading_model == dec_hevc_core::threading_within_picture) {
        model = PIPELINE_MODE_TOP | PIPELINE_MODE_CMTP;
    }
    return model | (picture.wavefront() ? PIPELINE_MODE_WPP : PIPELINE_MODE_NO_WPP);
}

// An exception from createAdapterBackend passes through to the caller; no software backend is
// substituted here.
std::shared_ptr<IBackend> createBackend(dec_hevc_core::decoder_c& decoder,
                                        const dec_hevc_core::hevc_core_settings_s& settings) {
    if (uses_adapter(settings.acceleration)) {
        return createAdapterBackend(decoder, settings);
    }
    return std::allocate_shared<fallback::Backend>(quorvane::memory::Allocator<fallback::Backend>(decoder), decoder,
                                                   decoder);
}

}  // namespace hevc::decoder::hardware
