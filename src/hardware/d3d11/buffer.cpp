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
      textures_(textures) {
    D3D11_TEXTURE2D_DESC description{};
    textures_.decode->GetDesc(&description);
    SurfaceRecord& own = records_[picture_surface];
    own.decode_texture = textures_.decode.get();
    own.decode_slice = textures_.slice;
    own.width = static_cast<uint16_t>(description.Width);
    own.height = static_cast<uint16_t>(description.Height);
    own.processor_fourcc = fourcc;
    own.staging_texture = textures_.staging.get();
    own.staging_slice = textures_.slice;
    own.keyed_mutex[0] = textures_.keyed_mutex[0].get();
    own.keyed_mutex[1] = textures_.keyed_mutex[1].get();
    SurfaceRecord& pair = records_[pair_surface];
    pair.processor_fourcc = fourcc;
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
    : buffer_(&buffer),
      role_(role),
      keyed_mutex_(surface == picture_surface ? buffer.textures_.keyed_mutex[static_cast<size_t>(role)].get()
                                              : nullptr) {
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
    cpu_combined_ = false;
}

bool Buffer::frameDescriptor(hevc_plane_desc_s*, uint64_t* surface) {
    *surface = reinterpret_cast<uint64_t>(&picture().record());
    return true;
}

bool Buffer::copySurface(uint32_t surface) {
    if (surface != picture_surface) {
        // Only a weave on the CPU fills the pair staging texture.
        return cpu_combined_ && ensure_mapped(surface, D3D11_MAP_READ);
    }
    SurfaceRecord& record = records_[picture_surface];
    SurfaceLock lock(*this, Role::renderer);
    if (record.is_mapped != 0) {
        lock.release();
        return true;
    }
    ID3D11DeviceContext1* context = renderer_.context.get();
    if (shared_) {
        context->CopyResource(textures_.staging.get(), textures_.renderer_view.get());
    } else {
        const D3D11_BOX box{0, 0, 0, record.width, record.height, 1};
        context->CopySubresourceRegion(textures_.staging.get(), 0, 0, 0, 0, textures_.renderer_view.get(),
                                       textures_.slice, &box);
    }
    map_staging(picture_surface, D3D11_MAP_READ);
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

bool Buffer::getFrame(dec_hevc_core::hevc_output_settings_s& settings, hevc_plane_desc_s* frame, void* extra) {
    try {
        if (frame != nullptr && frame->fourcc != 0) {
            if (pair_woven_ && pair_.fourcc == frame->fourcc) {
                return render_surface(settings, pair_surface, *frame, true);
            }
            return IBuffer::getFrame(settings, frame, extra);
        }
        if (pair_.complete == 0) {
            pair_woven_ = weave_into_pair_surface(settings);
            pair_.complete = 1;
        }
        // Without a pair woven since the last decode there is no surface to name.
        if (!pair_woven_ || extra == nullptr) {
            return false;
        }
        pair_.surface = &records_[pair_surface].staging_texture;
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
