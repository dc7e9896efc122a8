// The decoder surfaces of a Direct3D 9Ex pipeline: one render target of the decoder's size and format per picture
// identifier, made together on the decoder service, and the references the pipeline holds on them.
//
// Made and destroyed with the pipeline on the thread that feeds data.
#pragma once

#include <cstdint>
#include <vector>

#include "hardware/com_ptr.h"
#include "hardware/d3d9ex/entry_points.h"
#include "runtime/memory.h"

namespace hevc::decoder::hardware::d3d9ex {

class Textures : public quorvane::memory::Object {
  public:
    // Makes `count` (at least 1) surfaces of the description's size and format. Throws
    // HardwareAccelerationException ("Failed to create Direct3D 9Ex video decoder frame buffers").
    Textures(const quorvane::memory::Object& owner, IDirectXVideoDecoderService& service,
             const DXVA2_VideoDesc& description, uint32_t count);
    Textures(const Textures&) = delete;
    Textures& operator=(const Textures&) = delete;
    ~Textures() override;

    uint32_t count() const { return static_cast<uint32_t>(surfaces_.size()); }
    // The surface of picture identifier `id`, below count(), with a reference of its own.
    ComPtr<IDirect3DSurface9> at(uint32_t id) const;
    // The surfaces as the decoder service takes them, in identifier order.
    IDirect3DSurface9** data() { return surfaces_.data(); }

    const uint32_t width;
    const uint32_t height;
    const D3DFORMAT format;
    const DWORD type = DXVA2_VideoDecoderRenderTarget;

  private:
    std::vector<IDirect3DSurface9*, quorvane::memory::Allocator<IDirect3DSurface9*>> surfaces_;
};

}  // namespace hevc::decoder::hardware::d3d9ex
