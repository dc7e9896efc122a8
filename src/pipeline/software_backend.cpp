/*
 * Connects the decoder core to the software pipelines. The backend owns one pipeline at a time,
 * chosen by createPipeline from the picture and the decoder's settings and kept until a picture
 * needs a different one. The pipeline makes the output buffers and stamps them with its
 * generation. A buffer describes its picture's planes from the picture record and passes that
 * description to the shared render step.
 */
#include "pipeline/software_backend.h"

#include "core/decoder.h"
#include "core/picture.h"
#include "pipeline/cmtp.h"
#include "pipeline/omtp.h"
#include "pipeline/stp.h"

namespace hevc::decoder::hardware::fallback {

Backend::Backend(const quorvane::memory::Object& owner, dec_hevc_core::decoder_c& decoder) : IBackend(owner, decoder) {}

Backend::~Backend() {
    delete pipeline_;  // waits for its tasks
}

bool Backend::listAdapters(AdapterList* out) {
    out->count = 0;
    out->adapters = nullptr;
    return true;
}

void Backend::createPipeline(dec_hevc_core::picture_c& picture) {
    uint32_t generation = 0;
    if (pipeline_ != nullptr) {
        if (!pipeline_->needsRebuild(picture)) {
            return;
        }
        // Buffers carry the generation of the pipeline that made them, so a rebuilt pipeline takes
        // the next number: after generation 0 comes 1.
        generation = pipeline_->generation() + 1;
        delete pipeline_;
        // Cleared at once: building the next pipeline can throw, and the destructor would then
        // delete the old one a second time.
        pipeline_ = nullptr;
    }
    const uint32_t mode = pipeline_mode_for(picture, decoder().settings());
    // The order decides: a mode with both bits set gets omtp.
    if ((mode & PIPELINE_MODE_OMTP) != 0) {
        pipeline_ = new (picture) pipeline::omtp(picture, picture.stream_properties(), generation, mode, *this);
    } else if ((mode & PIPELINE_MODE_CMTP) != 0) {
        pipeline_ = new (picture) pipeline::cmtp(picture, picture.stream_properties(), generation, mode, *this);
    } else {
        const hardware::StreamProperties& properties = picture.stream_properties();
        if (pipeline::is_wavefront_mode(mode)) {
            pipeline_ = new (picture) pipeline::stp<pipeline::mode_stp_wpp>(picture, properties, generation, *this);
        } else {
            pipeline_ = new (picture) pipeline::stp<pipeline::mode_stp>(picture, properties, generation, *this);
        }
    }
    decoder().dpb().select_output((mode & PIPELINE_MODE_STP) == 0);
}

IBuffer* Pipeline::createBuffer(dec_hevc_core::picture_c& picture) {
    return new (backend_) Buffer(backend_, backend_.shared_from_this(), picture, generation(), 0);
}

bool Buffer::frameDescriptor(hevc_plane_desc_s* frame, uint64_t* surface) {
    const hevc_picture_record_s& record = picture().record();
    frame->width = record.width;
    frame->height = record.height;
    frame->fourcc = record.fourcc;
    frame->reserved_12 = 0;
    for (uint32_t i = 0; i < 3; ++i) {
        frame->plane[i] = record.plane[i];
        frame->stride[i] = static_cast<int32_t>(record.stride[i]);
    }
    frame->reserved_64[0] = 0;
    frame->reserved_64[1] = 0;
    if (surface != nullptr) {
        *surface = 0;
    }
    return true;
}

bool Buffer::renderFrame(dec_hevc_core::hevc_output_settings_s& settings, hevc_plane_desc_s* frame, bool plain) {
    // Zeroed first because frameDescriptor doesn't set every field; the range mode, for one, is
    // left to this.
    hevc_plane_desc_s source{};
    frameDescriptor(&source, nullptr);
    return renderPictureToFrame(*this, settings, source, *frame, plain);
}

}  // namespace hevc::decoder::hardware::fallback
