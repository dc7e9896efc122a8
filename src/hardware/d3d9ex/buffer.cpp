#include "hardware/d3d9ex/buffer.h"

#include <mutex>

#include "core/decoder.h"
#include "core/picture.h"
#include "hardware/d3d9ex/pipeline.h"
#include "hardware/dxva2_extended_format.h"
#include "hardware/gpu_pipeline.h"

namespace hevc::decoder::hardware::d3d9ex {
namespace {

constexpr DWORD lock_for_reading = D3DLOCK_READONLY | D3DLOCK_NOSYSLOCK;

// Unlocks a locked surface on every way out.
struct SurfaceUnlock {
    IDirect3DSurface9* surface;
    ~SurfaceUnlock() { surface->UnlockRect(); }
};

}  // namespace

Buffer::Buffer(IBackend& backend, std::shared_ptr<Mutex> lock, ComPtr<IDirect3DSurface9> surface, uint32_t fourcc,
               uint32_t generation, const ProcessorRecord& processor, dec_hevc_core::picture_c& picture)
    : IBuffer(backend, backend.shared_from_this(), picture, generation, kind_d3d9ex),
      lock_(std::move(lock)),
      surface_(std::move(surface)),
      fourcc_(fourcc),
      generation_(generation),
      processor_(processor) {}

Buffer::~Buffer() = default;

void Buffer::reset() {
    pair_.complete = 0;
    pair_.picture = nullptr;
    pair_woven_ = false;
}

bool Buffer::frameDescriptor(hevc_plane_desc_s*, uint64_t* surface) {
    *surface = reinterpret_cast<uint64_t>(&picture().record());
    return true;
}

bool Buffer::renderFrame(dec_hevc_core::hevc_output_settings_s& settings, hevc_plane_desc_s* frame, bool plain) {
    const std::lock_guard hold(*lock_);
    D3DSURFACE_DESC description{};
    if (FAILED(surface_->GetDesc(&description))) {
        return false;
    }
    return render_surface(settings, surface_.get(), description.Width, description.Height, true, *frame, plain);
}

bool Buffer::render_surface(dec_hevc_core::hevc_output_settings_s& settings, IDirect3DSurface9* surface, uint32_t width,
                            uint32_t height, bool at_window, hevc_plane_desc_s& frame, bool plain) {
    D3DLOCKED_RECT locked{};
    if (FAILED(surface->LockRect(&locked, nullptr, lock_for_reading))) {
        return false;  // the GPU memory cannot be locked for reading
    }
    const SurfaceUnlock unlock{surface};
    picture().decoder().callbacks().on_surface_locked(&picture(), surface, &locked);
    auto* bits = static_cast<uint8_t*>(locked.pBits);
    const auto pitch = static_cast<uint32_t>(locked.Pitch);
    hevc_plane_desc_s source{};
    if (!whole_surface_planes(fourcc_, width, height, bits, pitch, source)) {
        return false;
    }
    if (at_window) {
        picture().gpu_lock_planes(source);
    }
    return renderPictureToFrame(*this, settings, source, frame, plain);
}

// Weaves both fields (or scales the one the field-combine mode names) into the locked render target through the
// default output path.
bool Buffer::weave_into_pair_target(dec_hevc_core::hevc_output_settings_s& settings) {
    D3DLOCKED_RECT locked{};
    if (FAILED(output_target_->LockRect(&locked, nullptr, D3DLOCK_NOSYSLOCK))) {
        throw HardwareAccelerationException("Failed to lock GPU memory for writing");
    }
    const SurfaceUnlock unlock{output_target_.get()};
    hevc_plane_desc_s target{};
    if (!whole_surface_planes(fourcc_, pair_.width, pair_.height, static_cast<uint8_t*>(locked.pBits),
                              static_cast<uint32_t>(locked.Pitch), target)) {
        return false;
    }
    target.range_mode = 3;  // full range on both sides: the samples are copied as they are
    uint64_t scratch = 0;
    return IBuffer::getFrame(settings, &target, &scratch);
}

void Buffer::create_render_target(D3DFORMAT format, ComPtr<IDirect3DSurface9>& out) {
    out.reset();
    check(processor_.service->CreateSurface(processor_.output_width, processor_.output_height, 0, format,
                                            D3DPOOL_DEFAULT, 0, DXVA2_VideoProcessorRenderTarget, out.put(), nullptr),
          "Failed to create Direct3D 9Ex render target surface");
}

bool Buffer::blit(uint32_t sample_format, IDirect3DSurface9* source, IDirect3DSurface9* target, const RECT& from) {
    DXVA2_VideoSample sample{};
    sample.Start = 0;
    sample.End = 1;
    sample.SampleFormat = progressive_sample_format(picture().record().colour);
    sample.SampleFormat.SampleFormat = sample_format;
    sample.SrcSurface = source;
    sample.SrcRect = from;
    sample.DstRect = processor_.blit.TargetRect;
    sample.PlanarAlpha = processor_.blit.Alpha;
    return SUCCEEDED(processor_.processor->VideoProcessBlt(target, &processor_.blit, &sample, 1, nullptr));
}

bool Buffer::process_surface(const dec_hevc_core::hevc_output_settings_s& settings, IDirect3DSurface9* target) {
    const uint32_t mode = settings.field_combine;
    if (!processor_.processor || (mode != 2 && mode != 3)) {
        return false;
    }
    dec_hevc_core::picture_c& own = picture();
    const bool own_is_top = dec_hevc_core::is_top_field(own.record().pic_struct);
    IBuffer* field = this;
    if (own_is_top != (mode == 2)) {
        field = own.paired_field != nullptr ? own.paired_field->output_buffer() : nullptr;
    }
    // The partner's buffer must be one of this pipeline's for its surface to be the processor's to read.
    if (field == nullptr || field->kind() != kind_d3d9ex || field->generation() != generation_ ||
        &field->backend() != &backend()) {
        return false;
    }
    // The field's conformance window, which the processor scales to the whole pair target.
    const CroppedSize window = cropped_size(own.sps()->record);
    const RECT from{static_cast<LONG>(window.left), static_cast<LONG>(window.top),
                    static_cast<LONG>(window.left + window.width), static_cast<LONG>(window.top + window.height)};
    return blit(dxva::sample_progressive_frame, static_cast<Buffer*>(field)->surface(), target, from);
}

bool Buffer::getFrame(dec_hevc_core::hevc_output_settings_s& settings, hevc_plane_desc_s* frame, void* extra) {
    try {
        if (frame != nullptr && frame->fourcc != 0) {
            if (pair_woven_ && pair_.fourcc == frame->fourcc) {
                return render_surface(settings, output_target_.get(), pair_.width, pair_.height, false, *frame, true);
            }
            return IBuffer::getFrame(settings, frame, extra);
        }
        // Without a field-pair mode when the pipeline was made there is nothing to weave into.
        if (!processor_.service || extra == nullptr) {
            return false;
        }
        if (!output_target_) {
            create_render_target(static_cast<D3DFORMAT>(fourcc_), output_target_);
            if (processor_.processor && !processor_.decoder_format_accepted) {
                create_render_target(processor_.render_target_format, intermediate_target_);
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
                done = process_surface(settings, output_target_.get());
            } else if (intermediate_target_) {
                done = process_surface(settings, intermediate_target_.get()) &&
                       blit(dxva::sample_progressive_frame, intermediate_target_.get(), output_target_.get(),
                            processor_.blit.TargetRect);
            }
            if (!done) {
                done = weave_into_pair_target(settings);
            }
            pair_woven_ = done;
            pair_.complete = 1;
        }
        *static_cast<uint64_t*>(extra) = reinterpret_cast<uint64_t>(&pair_);
        return done;
    } catch (const HardwareAccelerationException&) {
        return false;
    }
}

}  // namespace hevc::decoder::hardware::d3d9ex
