#include "hardware/d3d11/buffer.h"

#include "core/decoder.h"
#include "core/picture.h"
#include "hardware/d3d11/backend.h"
#include "hardware/gpu_pipeline.h"

namespace hevc::decoder::hardware::d3d11 {

Buffer::Buffer(Backend& backend, const SurfaceTextures& textures, uint32_t fourcc, uint32_t generation,
               dec_hevc_core::picture_c& picture)
    : IBuffer(backend, backend.shared_from_this(), picture, generation, kind_d3d11),
      device_(backend.device()),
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
    host_memory = backend.frame_has_planes;
}

Buffer::~Buffer() {
    unmapSurface();
}

bool Buffer::frameDescriptor(hevc_plane_desc_s*, uint64_t* surface) {
    *surface = reinterpret_cast<uint64_t>(&picture().record());
    return true;
}

bool Buffer::copySurface() {
    const DeviceLock lock(device_.multithread.get());
    if (record_.is_mapped != 0) {
        return true;
    }
    const D3D11_BOX box{0, 0, 0, record_.width, record_.height, 1};
    device_.context->CopySubresourceRegion(textures_.staging.get(), 0, 0, 0, 0, textures_.decode.get(), textures_.slice,
                                           &box);
    record_.is_mapped = SUCCEEDED(device_.context->Map(textures_.staging.get(), 0, D3D11_MAP_READ, 0, &record_.mapped));
    picture().decoder().callbacks().on_texture_mapped(&picture(), textures_.staging.get(), &record_.mapped);
    return record_.is_mapped != 0;
}

void Buffer::unmapSurface() {
    if (record_.is_mapped == 0) {
        return;
    }
    const DeviceLock lock(device_.multithread.get());
    device_.context->Unmap(textures_.staging.get(), 0);
    record_.mapped = {};
    record_.is_mapped = 0;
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
    unmapSurface();
    return done;
}

}  // namespace hevc::decoder::hardware::d3d11
