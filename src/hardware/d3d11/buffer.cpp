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
    record_.decode_texture = textures_.decode.get();
    record_.decode_slice = textures_.slice;
    record_.width = static_cast<uint16_t>(description.Width);
    record_.height = static_cast<uint16_t>(description.Height);
    record_.processor_fourcc = fourcc;
    record_.staging_texture = textures_.staging.get();
    record_.staging_slice = textures_.slice;
    record_.keyed_mutex[0] = textures_.keyed_mutex[0].get();
    record_.keyed_mutex[1] = textures_.keyed_mutex[1].get();
    host_memory = backend.frame_has_planes;
}

Buffer::~Buffer() {
    try {
        unmapSurface();
    } catch (const HardwareAccelerationException&) {
        // The staging texture goes with the buffer in any case.
    }
}

Buffer::SurfaceLock::SurfaceLock(Buffer& buffer, Role role) : buffer_(&buffer), role_(role) {
    buffer.device_.multithread->Enter();
    if (!buffer.shared_) {
        return;
    }
    ID3D10Multithread* own = buffer.device_of(role).multithread.get();
    own->Enter();
    if (FAILED(buffer.textures_.keyed_mutex[static_cast<size_t>(role)]->AcquireSync(0, INFINITE))) {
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
        result = buffer_->textures_.keyed_mutex[static_cast<size_t>(role_)]->ReleaseSync(0);
        buffer_->device_of(role_).multithread->Leave();
    }
    buffer_->device_.multithread->Leave();
    return result;
}

bool Buffer::frameDescriptor(hevc_plane_desc_s*, uint64_t* surface) {
    *surface = reinterpret_cast<uint64_t>(&picture().record());
    return true;
}

bool Buffer::copySurface() {
    SurfaceLock lock(*this, Role::renderer);
    if (record_.is_mapped != 0) {
        lock.release();
        return true;
    }
    ID3D11DeviceContext1* context = renderer_.context.get();
    if (shared_) {
        context->CopyResource(textures_.staging.get(), textures_.renderer_view.get());
    } else {
        const D3D11_BOX box{0, 0, 0, record_.width, record_.height, 1};
        context->CopySubresourceRegion(textures_.staging.get(), 0, 0, 0, 0, textures_.renderer_view.get(),
                                       textures_.slice, &box);
    }
    map_staging();
    lock.release();
    return record_.is_mapped != 0;
}

// With shared textures the map must not wait for the GPU while the device locks are held: it is asked again for
// as long as the GPU is still drawing.
void Buffer::map_staging() {
    ID3D11DeviceContext1* context = renderer_.context.get();
    HRESULT result;
    if (shared_) {
        do {
            result =
                context->Map(textures_.staging.get(), 0, D3D11_MAP_READ, D3D11_MAP_FLAG_DO_NOT_WAIT, &record_.mapped);
        } while (result == still_drawing);
    } else {
        result = context->Map(textures_.staging.get(), 0, D3D11_MAP_READ, 0, &record_.mapped);
    }
    record_.is_mapped = SUCCEEDED(result);
    if (!record_.is_mapped) {
        record_.mapped = {};
    }
    picture().decoder().callbacks().on_texture_mapped(&picture(), textures_.staging.get(), &record_.mapped);
}

void Buffer::unmapSurface() {
    if (record_.is_mapped == 0) {
        return;
    }
    SurfaceLock lock(*this, Role::renderer);
    renderer_.context->Unmap(textures_.staging.get(), 0);
    record_.mapped = {};
    record_.is_mapped = 0;
    lock.release();
}

bool Buffer::renderFrame(dec_hevc_core::hevc_output_settings_s& settings, hevc_plane_desc_s* frame, bool plain) {
    bool done = false;
    try {
        if ((host_memory != 0 && record_.is_mapped != 0) || copySurface()) {
            const hevc_plane_desc_s source = surface_planes_at_window(picture().sps()->record, record_.processor_fourcc,
                                                                      static_cast<uint8_t*>(record_.mapped.pData),
                                                                      record_.mapped.RowPitch, record_.height);
            done = renderPictureToFrame(*this, settings, source, *frame, plain);
        }
    } catch (const HardwareAccelerationException&) {
        done = false;
    }
    try {
        unmapSurface();
    } catch (const HardwareAccelerationException&) {
        done = false;
    }
    return done;
}

}  // namespace hevc::decoder::hardware::d3d11
