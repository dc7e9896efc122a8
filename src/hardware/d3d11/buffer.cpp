#include "hardware/d3d11/buffer.h"

#include "core/decoder.h"
#include "core/picture.h"
#include "hardware/d3d11/backend.h"
#include "hardware/gpu_pipeline.h"

namespace hevc::decoder::hardware::d3d11 {
namespace {

constexpr HRESULT still_drawing = static_cast<HRESULT>(0x887a000a);  // DXGI_ERROR_WAS_STILL_DRAWING

}  // namespace

Buffer::Buffer(Backend& backend, const SurfaceTextures& textures, uint32_t fourcc, uint32_t generation,
               dec_hevc_core::picture_c& picture)
    : IBuffer(backend, backend.shared_from_this(), picture, generation, kind_d3d11),
      device_(backend.device()),
      renderer_(backend.renderer()),
      shared_(backend.usesSharedTextures()),
      textures_(textures),
      processor_(backend.processor()) {
    D3D11_TEXTURE2D_DESC description{};
    textures_.decode->GetDesc(&description);
    SurfaceRecord& own = records_[picture_surface];
    own.decode_texture = textures_.decode.get();
    own.decode_slice = textures_.slice;
    own.width = static_cast<uint16_t>(description.Width);
    own.height = static_cast<uint16_t>(description.Height);
    own.processor_fourcc = fourcc;
    own.staging_texture = textures_.staging.get();
    own.processor_target = textures_.processor_target.get();
    own.staging_slice = textures_.slice;
    for (size_t role = 0; role < 3; ++role) {
        own.keyed_mutex[role] = textures_.keyed_mutex[role].get();
    }
    SurfaceRecord& pair = records_[pair_surface];
    pair.processor_fourcc = fourcc;
    pair.decode_texture = textures_.processor_target.get();
    pair.keyed_mutex[0] = textures_.pair_keyed_mutex[0].get();
    pair.keyed_mutex[1] = textures_.pair_keyed_mutex[1].get();
    if (textures_.pair_staging) {
        textures_.pair_staging->GetDesc(&description);
        pair.width = static_cast<uint16_t>(description.Width);
        pair.height = static_cast<uint16_t>(description.Height);
        pair.staging_texture = textures_.pair_staging.get();
    }
    host_memory = backend.frame_has_planes;
}

Buffer::~Buffer() {
    for (const uint32_t surface : {picture_surface, pair_surface}) {
        try {
            unmapSurface(surface);
        } catch (const HardwareAccelerationException&) {
            // The staging textures go with the buffer in any case.
        }
    }
}

Buffer::SurfaceLock::SurfaceLock(Buffer& buffer, Role role, uint32_t surface)
    : buffer_(&buffer), role_(role), keyed_mutex_(buffer.records_[surface].keyed_mutex[static_cast<size_t>(role)]) {
    buffer.device_.multithread->Enter();
    if (!buffer.shared_) {
        return;
    }
    ID3D10Multithread* own = buffer.device_of(role).multithread.get();
    own->Enter();
    if (keyed_mutex_ != nullptr && FAILED(keyed_mutex_->AcquireSync(0, INFINITE))) {
        own->Leave();
        buffer.device_.multithread->Leave();
        held_ = false;
        throw HardwareAccelerationException("Failed to acquire frame buffer lock");
    }
}

Buffer::SurfaceLock::~SurfaceLock() {
    if (held_) {
        give_back();
    }
}

void Buffer::SurfaceLock::release() {
    if (FAILED(give_back())) {
        throw HardwareAccelerationException("Failed to release frame buffer lock");
    }
}

HRESULT Buffer::SurfaceLock::give_back() {
    held_ = false;
    HRESULT result = S_OK;
    if (buffer_->shared_) {
        if (keyed_mutex_ != nullptr) {
            result = keyed_mutex_->ReleaseSync(0);
        }
        buffer_->device_of(role_).multithread->Leave();
    }
    buffer_->device_.multithread->Leave();
    return result;
}

void Buffer::reset() {
    pair_.complete = 0;
    pair_.surface = nullptr;
    pair_.picture = nullptr;
    pair_woven_ = false;
    pair_on_gpu_ = false;
    cpu_combined_ = false;
}

bool Buffer::frameDescriptor(hevc_plane_desc_s*, uint64_t* surface) {
    *surface = reinterpret_cast<uint64_t>(&picture().record());
    return true;
}

bool Buffer::copySurface(uint32_t surface) {
    if (surface != picture_surface) {
        if (cpu_combined_) {
            return ensure_mapped(surface, D3D11_MAP_READ);  // the CPU wove the pair into the staging texture
        }
        if (!pair_on_gpu_) {
            return false;
        }
    }
    SurfaceRecord& record = records_[surface];
    SurfaceLock lock(*this, Role::renderer, surface);
    if (record.is_mapped != 0) {
        lock.release();
        return true;
    }
    ID3D11DeviceContext1* context = renderer_.context.get();
    if (surface == picture_surface && shared_) {
        context->CopyResource(textures_.staging.get(), textures_.renderer_view.get());
    } else {
        // The pair's cropped size out of the processor's render target, which has the decode target's width and
        // twice its height.
        const D3D11_BOX box{0, 0, 0, record.width, record.height, 1};
        ID3D11Texture2D* from =
            surface == picture_surface ? textures_.renderer_view.get() : textures_.pair_renderer_view.get();
        context->CopySubresourceRegion(staging(surface), 0, 0, 0, 0, from, record.decode_slice, &box);
    }
    map_staging(surface, D3D11_MAP_READ);
    lock.release();
    return record.is_mapped != 0;
}

bool Buffer::ensure_mapped(uint32_t surface, D3D11_MAP type) {
    SurfaceRecord& record = records_[surface];
    if (record.is_mapped != 0) {
        return true;
    }
    SurfaceLock lock(*this, Role::renderer, surface);
    map_staging(surface, type);
    lock.release();
    return record.is_mapped != 0;
}

// With shared textures the map must not wait for the GPU while the device locks are held: it is asked again for
// as long as the GPU is still drawing.
void Buffer::map_staging(uint32_t surface, D3D11_MAP type) {
    ID3D11DeviceContext1* context = renderer_.context.get();
    SurfaceRecord& record = records_[surface];
    HRESULT result;
    if (shared_) {
        do {
            result = context->Map(staging(surface), 0, type, D3D11_MAP_FLAG_DO_NOT_WAIT, &record.mapped);
        } while (result == still_drawing);
    } else {
        result = context->Map(staging(surface), 0, type, 0, &record.mapped);
    }
    record.is_mapped = SUCCEEDED(result);
    if (!record.is_mapped) {
        record.mapped = {};
    }
    picture().decoder().callbacks().on_texture_mapped(&picture(), staging(surface), &record.mapped);
}

void Buffer::unmapSurface(uint32_t surface) {
    SurfaceRecord& record = records_[surface];
    if (record.is_mapped == 0) {
        return;
    }
    SurfaceLock lock(*this, Role::renderer, surface);
    renderer_.context->Unmap(staging(surface), 0);
    record.mapped = {};
    record.is_mapped = 0;
    lock.release();
}

bool Buffer::renderFrame(dec_hevc_core::hevc_output_settings_s& settings, hevc_plane_desc_s* frame, bool plain) {
    return render_surface(settings, picture_surface, *frame, plain);
}

bool Buffer::render_surface(dec_hevc_core::hevc_output_settings_s& settings, uint32_t surface, hevc_plane_desc_s& frame,
                            bool plain) {
    SurfaceRecord& record = records_[surface];
    bool done = false;
    try {
        if ((host_memory != 0 && record.is_mapped != 0) || copySurface(surface)) {
            auto* data = static_cast<uint8_t*>(record.mapped.pData);
            hevc_plane_desc_s source{};
            bool laid_out = true;
            if (surface == picture_surface) {
                source = surface_planes_at_window(picture().sps()->record, record.processor_fourcc, data,
                                                  record.mapped.RowPitch, record.height);
            } else {
                // The woven pair is already at the conformance window.
                laid_out = whole_surface_planes(records_[picture_surface].processor_fourcc, record.width, record.height,
                                                data, record.mapped.RowPitch, source);
            }
            done = laid_out && renderPictureToFrame(*this, settings, source, frame, plain);
        }
    } catch (const HardwareAccelerationException&) {
        done = false;
    }
    try {
        unmapSurface(surface);
    } catch (const HardwareAccelerationException&) {
        done = false;
    }
    return done;
}

// Weaves both fields (or scales the one the field-combine mode names) into the pair staging texture through the
// default output path. False when there is no such texture, because the field-pair mode was set after the
// pipeline was made.
bool Buffer::weave_into_pair_surface(dec_hevc_core::hevc_output_settings_s& settings) {
    SurfaceRecord& pair = records_[pair_surface];
    if (pair.staging_texture == nullptr) {
        return false;
    }
    cpu_combined_ = true;
    if (!ensure_mapped(pair_surface, D3D11_MAP_WRITE)) {
        throw HardwareAccelerationException("Failed to lock GPU memory for writing");
    }
    bool done = false;
    try {
        hevc_plane_desc_s target{};
        if (whole_surface_planes(records_[picture_surface].processor_fourcc, pair.width, pair.height,
                                 static_cast<uint8_t*>(pair.mapped.pData), pair.mapped.RowPitch, target)) {
            target.range_mode = 3;  // full range on both sides: the samples are copied as they are
            uint64_t scratch = 0;
            done = IBuffer::getFrame(settings, &target, &scratch);
        }
    } catch (...) {
        unmapSurface(pair_surface);
        throw;
    }
    unmapSurface(pair_surface);
    return done;
}

bool Buffer::blit(Buffer& source) {
    D3D11_VIDEO_PROCESSOR_INPUT_VIEW_DESC input{};
    input.FourCC = processor_.feature_level == D3D_FEATURE_LEVEL_9_3 ? 0 : records_[picture_surface].processor_fourcc;
    input.ViewDimension = D3D11_VPIV_DIMENSION_TEXTURE2D;
    input.Texture2D.ArraySlice = source.records_[picture_surface].decode_slice;
    source.input_view_.reset();
    source.records_[picture_surface].processor_input_view = nullptr;
    if (FAILED(processor_.video_device->CreateVideoProcessorInputView(
            source.textures_.processor_view.get(), processor_.enumerator.get(), &input, source.input_view_.put()))) {
        return false;
    }
    source.records_[picture_surface].processor_input_view = source.input_view_.get();
    D3D11_VIDEO_PROCESSOR_OUTPUT_VIEW_DESC output{};
    output.ViewDimension = D3D11_VPOV_DIMENSION_TEXTURE2D;
    output_view_.reset();
    records_[picture_surface].processor_output_view = nullptr;
    if (FAILED(processor_.video_device->CreateVideoProcessorOutputView(
            textures_.processor_target.get(), processor_.enumerator.get(), &output, output_view_.put()))) {
        return false;
    }
    records_[picture_surface].processor_output_view = output_view_.get();
    D3D11_VIDEO_PROCESSOR_STREAM stream{};
    stream.Enable = TRUE;
    stream.pInputSurface = source.input_view_.get();
    SurfaceLock lock(source, Role::processor);
    const HRESULT result =
        processor_.video_context->VideoProcessorBlt(processor_.bob.get(), output_view_.get(), 0, 1, &stream);
    lock.release();
    return SUCCEEDED(result);
}

bool Buffer::process_surface(const dec_hevc_core::hevc_output_settings_s& settings) {
    const uint32_t mode = settings.field_combine;
    if (!processor_.bob || !processor_.decoder_format_output || !textures_.processor_target ||
        (mode != 2 && mode != 3)) {
        return false;
    }
    dec_hevc_core::picture_c& own = picture();
    IBuffer* field = this;
    if (dec_hevc_core::is_top_field(own.record().pic_struct) != (mode == 2)) {
        field = own.paired_field != nullptr ? own.paired_field->output_buffer() : nullptr;
    }
    // The partner's buffer must be one of this pipeline's for its texture to be the processor's to read.
    if (field == nullptr || field->kind() != kind_d3d11 || field->generation() != generation() ||
        &field->backend() != &backend()) {
        return false;
    }
    SurfaceLock lock(*this, Role::decoder, pair_surface);
    const bool done = blit(static_cast<Buffer&>(*field));
    lock.release();
    return done;
}

bool Buffer::getFrame(dec_hevc_core::hevc_output_settings_s& settings, hevc_plane_desc_s* frame, void* extra) {
    try {
        if (frame != nullptr && frame->fourcc != 0) {
            if (pair_woven_ && pair_.fourcc == frame->fourcc) {
                return render_surface(settings, pair_surface, *frame, true);
            }
            return IBuffer::getFrame(settings, frame, extra);
        }
        if (pair_.complete == 0) {
            pair_on_gpu_ = process_surface(settings);
            pair_woven_ = pair_on_gpu_ || weave_into_pair_surface(settings);
            pair_.complete = 1;
        }
        // Without a pair combined since the last decode there is no surface to name.
        if (!pair_woven_ || extra == nullptr) {
            return false;
        }
        pair_.surface = pair_on_gpu_ ? static_cast<void*>(&records_[picture_surface].processor_target)
                                     : static_cast<void*>(&records_[pair_surface].staging_texture);
        if (pair_.picture == nullptr) {
            const hevc_picture_record_s& own = picture().record();
            pair_.fourcc = records_[picture_surface].processor_fourcc;
            pair_.width = records_[pair_surface].width;
            pair_.height = records_[pair_surface].height;
            pair_.colour = own.colour;
            pair_.picture = own.picture;
        }
        *static_cast<uint64_t*>(extra) = reinterpret_cast<uint64_t>(&pair_);
        return true;
    } catch (const HardwareAccelerationException&) {
        return false;
    }
}

}  // namespace hevc::decoder::hardware::d3d11
