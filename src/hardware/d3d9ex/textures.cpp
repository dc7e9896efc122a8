/*
 * Creates an array of Direct3D 9 surfaces in one call on the decoder service, hands out counted
 * references to single surfaces, and releases its own reference on each when destroyed.
 */
#include "hardware/d3d9ex/textures.h"

namespace hevc::decoder::hardware::d3d9ex {

Textures::Textures(const quorvane::memory::Object& owner, IDirectXVideoDecoderService& service,
                   const DXVA2_VideoDesc& description, uint32_t count)
    : Object(owner),
      width(description.SampleWidth),
      height(description.SampleHeight),
      format(description.Format),
      surfaces_(count, nullptr, quorvane::memory::Allocator<IDirect3DSurface9*>(owner)) {
    // The service fills the whole array from a count of back buffers, one below the surfaces wanted.
    if (count == 0 || FAILED(service.CreateSurface(width, height, count - 1, format, D3DPOOL_DEFAULT, 0, type,
                                                   surfaces_.data(), nullptr))) {
        throw HardwareAccelerationException("Failed to create Direct3D 9Ex video decoder frame buffers");
    }
}

// A surface handed out by at() can outlive this object, since Release drops just the array's own
// reference.
Textures::~Textures() {
    for (IDirect3DSurface9* surface : surfaces_) {
        if (surface != nullptr) {
            surface->Release();
        }
    }
}

ComPtr<IDirect3DSurface9> Textures::at(uint32_t id) const {
    // An id of count() or more makes the vector throw std::out_of_range.
    return ComPtr<IDirect3DSurface9>::share(surfaces_.at(id));
}

}  // namespace hevc::decoder::hardware::d3d9ex
