/*
 * Converts a decoded surface into the host's frame, or combines a field pair and hands out a
 * record that describes the result. Requests for pixels from a surface end in renderSurface, which
 * maps it and passes its planes to the shared converter. For a pair, getFrame tries the video
 * processor first and the CPU second, and keeps the outcome in pair_ and pair_combined_ until
 * reset() clears them. A HardwareAccelerationException stops at renderFrame and getFrame, which
 * then answer false.
 */
#include "hardware/d3d9ex/buffer.h"

#include <mutex>

#include "core/decoder.h"
#include "core/picture.h"
#include "hardware/d3d9ex/pipeline.h"
#include "hardware/dxva2_extended_format.h"
#include "hardware/gpu_pipeline.h"

namespace hevc::decoder::hardware::d3d9ex {
namespace {

// Without D3DLOCK_NOSYSLOCK, a lock of video memory would hold a system-wide critical section for
// as long as the conversion runs.
constexpr DWORD lock_for_reading = D3DLOCK_READONLY | D3DLOCK_NOSYSLOCK;

// Unlocks a locked surface on every way out.
struct SurfaceUnlock {
    // Borrowed, so the surface has to outlive the guard.
    IDirect3DSurface9* surface;
    ~SurfaceUnlock() { surface->UnlockRect(); }
};

}  // namespace

Buffer::Buffer(IBackend& backend, const Pipeline& pipeline, dec_hevc_core::picture_c& picture)
    : IBuffer(backend, backend.shared_from_this(), picture, pipeline.generation(), kind_d3d9ex, pipeline.lock()),
      surface_(pipeline.surfaces().at(picture.id())),
      sample_width_(pipeline.surfaces().width),
      sample_height_(pipeline.surfaces().height),
      fourcc_(static_cast<uint32_t>(pipeline.surfaces().format)),
      processor_(pipeline.processor()) {}

Buffer::~Buffer() = default;

// The render targets stay for reuse; only the state of the pair is dropped. With `picture` null,
// getFrame fills the record again, and clearing pair_combined_ keeps it from converting the
// previous decode's pair.
void Buffer::reset() {
    pair_.complete = 0;
    pair_.picture = nullptr;
    pair_combined_ = false;
}

bool Buffer::frameDescriptor(hevc_plane_desc_s*, uint64_t* surface) {
    return describe_gpu_picture(*this, surface);
}

bool Buffer::renderFrame(dec_hevc_core::hevc_output_settings_s& settings, hevc_plane_desc_s* frame, bool plain) {
    const std::lock_guard hold(*mutex());
    try {
        return renderSurface(settings, surface_.get(), sample_width_, sample_height_, *frame, plain);
    } catch (const HardwareAccelerationException&) {
        return false;
    }
}

bool Buffer::renderSurface(dec_hevc_core::hevc_output_settings_s& settings, IDirect3DSurface9* surface, uint32_t width,
                           uint32_t height, hevc_plane_desc_s& frame, bool plain) {
    D3DLOCKED_RECT locked{};
    check(surface->LockRect(&locked, nullptr, lock_for_reading), "Failed to lock GPU memory for reading");
    // Made only after check() has passed, so a lock that failed is not undone. From here on, the
    // early return and exceptions unlock too.
    const SurfaceUnlock unlock{surface};
    picture().decoder().callbacks().on_surface_locked(&picture(), surface, &locked);
    hevc_plane_desc_s source{};
    if (!whole_surface_planes(fourcc_, width, height, static_cast<uint8_t*>(locked.pBits),
                              static_cast<uint32_t>(locked.Pitch), source)) {
        return false;
    }
    // The pair target already holds the conformance window only.
    if (surface == surface_.get()) {
        picture().gpu_lock_planes(source);
    }
    return renderPictureToFrame(*this, settings, source, frame, plain);
}

bool Buffer::combine_on_cpu(dec_hevc_core::hevc_output_settings_s& settings) {
    D3DLOCKED_RECT locked{};
    check(output_target_->LockRect(&locked, nullptr, D3DLOCK_NOSYSLOCK), "Failed to lock GPU memory for writing");
    const SurfaceUnlock unlock{output_target_.get()};
    return combine_fields_into_surface(*this, settings, fourcc_, pair_.width, pair_.height,
                                       static_cast<uint8_t*>(locked.pBits), static_cast<uint32_t>(locked.Pitch));
}

void Buffer::createRenderTarget(D3DFORMAT format, ComPtr<IDirect3DSurface9>& out) {
    out.reset();
    // Zero back buffers means exactly one surface, which is what the single out pointer can take.
    check(processor_.service->CreateSurface(processor_.output_width, processor_.output_height, 0, format,
                                            D3DPOOL_DEFAULT, 0, DXVA2_VideoProcessorRenderTarget, out.put(), nullptr),
          "Failed to create Direct3D 9Ex render target surface");
}

bool Buffer::blit(uint32_t sample_format, IDirect3DSurface9* source, IDirect3DSurface9* target, const RECT& from) {
    DXVA2_VideoSample sample{};
    // The sample lasts from 0 to 1, so the blit's TargetFrame of 0 falls inside it and selects
    // this sample.
    sample.Start = 0;
    sample.End = 1;
    sample.SampleFormat = progressive_sample_format(picture().record().colour);
    sample.SampleFormat.SampleFormat = sample_format;
    sample.SrcSurface = source;
    sample.SrcRect = from;
    sample.DstRect = processor_.blit.TargetRect;
    sample.PlanarAlpha = processor_.blit.Alpha;
    // A refused blit is a plain false and not an exception, so getFrame can still go to the CPU.
    return SUCCEEDED(processor_.processor->VideoProcessBlt(target, &processor_.blit, &sample, 1, nullptr));
}

bool Buffer::processSurface(const dec_hevc_core::hevc_output_settings_s& settings, IDirect3DSurface9* target) {
    const uint32_t mode = settings.field_combine;
    if (!processor_.processor || !delivers_one_field(mode)) {
        return false;
    }
    dec_hevc_core::picture_c& own = picture();
    const bool own_is_top = dec_hevc_core::is_top_field(own.record().pic_struct);
    IBuffer* field = this;
    // A top field asked for mode 3 gives true != false, so the partner is used; for mode 2 it
    // gives true != true, and this buffer serves itself. A missing partner leaves null, which ends
    // in false below.
    if (own_is_top != (mode == field_mode_top_only)) {
        field = own.paired_field != nullptr ? own.paired_field->output_buffer() : nullptr;
    }
    // The partner's buffer must be one of this pipeline's for its surface to be the processor's to read.
    if (field == nullptr || field->kind() != kind_d3d9ex || field->generation() != generation() ||
        &field->backend() != &backend()) {
        return false;
    }
    // The field's conformance window, which the processor scales to the whole pair target.
    const CroppedSize window = cropped_size(own.sps()->record);
    // A 1920 × 540 window at the origin becomes {0, 0, 1920, 540}, as right and bottom are
    // exclusive, and is stretched to 1920 × 1080.
    const RECT from{static_cast<LONG>(window.left), static_cast<LONG>(window.top),
                    static_cast<LONG>(window.left + window.width), static_cast<LONG>(window.top + window.height)};
    return blit(dxva::sample_progressive_frame, static_cast<Buffer*>(field)->surface(), target, from);
}

bool Buffer::getFrame(dec_hevc_core::hevc_output_settings_s& settings, hevc_plane_desc_s* frame, void* extra) {
    try {
        if (frame != nullptr && frame->fourcc != 0) {
            if (pair_combined_ && pair_.fourcc == frame->fourcc) {
                return renderSurface(settings, output_target_.get(), pair_.width, pair_.height, *frame, true);
            }
            return IBuffer::getFrame(settings, frame, extra);
        }
        // Without a field-pair mode when the pipeline was made there is nothing to weave into.
        if (!processor_.service || extra == nullptr) {
            return false;
        }
        if (!output_target_) {
            createRenderTarget(static_cast<D3DFORMAT>(fourcc_), output_target_);
            if (processor_.processor && !processor_.decoder_format_accepted) {
                createRenderTarget(processor_.render_target_format, intermediate_target_);
            }
        }
        if (pair_.picture == nullptr) {
            const hevc_picture_record_s& own = picture().record();
            pair_.surface = output_target_.get();
            pair_.width = processor_.output_width;
            pair_.height = processor_.output_height;
            pair_.fourcc = fourcc_;
            pair_.picture = own.picture;
            pair_.colour = own.colour;
        }
        bool done = false;
        if (pair_.complete == 0) {
            if (processor_.decoder_format_accepted) {
                done = processSurface(settings, output_target_.get());
            } else if (intermediate_target_) {
                // The field is first scaled into the processor's format, then the whole
                // intermediate target is copied to the output target. If the first blit fails, the
                // second is skipped.
                done = processSurface(settings, intermediate_target_.get()) &&
                       blit(dxva::sample_progressive_frame, intermediate_target_.get(), output_target_.get(),
                            processor_.blit.TargetRect);
            }
            // Reached without a processor, for a mode that does not deliver one field, or after a
            // failed blit. The CPU then writes the output target itself.
            if (!done) {
                done = combine_on_cpu(settings);
            }
            pair_combined_ = done;
            // Set after a failure as well, so a pair is tried once per decode. A later request
            // still receives the record's address but answers false.
            pair_.complete = 1;
        }
        *static_cast<uint64_t*>(extra) = reinterpret_cast<uint64_t>(&pair_);
        return done;
    } catch (const HardwareAccelerationException&) {
        return false;
    }
}

}  // namespace hevc::decoder::hardware::d3d9ex
