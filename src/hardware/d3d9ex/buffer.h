// The output buffer of a picture decoded by the Direct3D 9Ex pipeline: it locks the picture's decoder surface and
// converts it into the host's frame, or describes the surface to the host. Surface reads hold the pipeline's
// mutex, so no surface is read while the accelerator is being fed.
#pragma once

#include "core/backend.h"
#include "hardware/com_ptr.h"
#include "hardware/d3d9ex/entry_points.h"

namespace hevc::decoder::hardware::d3d9ex {

class Buffer final : public IBuffer {
  public:
    static constexpr uint32_t kind_d3d9ex = 1;

    Buffer(IBackend& backend, std::shared_ptr<Mutex> lock, ComPtr<IDirect3DSurface9> surface, uint32_t fourcc,
           uint32_t generation, dec_hevc_core::picture_c& picture);

    bool frameDescriptor(hevc_plane_desc_s* frame, uint64_t* surface) override;
    bool renderFrame(dec_hevc_core::hevc_output_settings_s& settings, hevc_plane_desc_s* frame, bool plain) override;

    IDirect3DSurface9* surface() const { return surface_.get(); }

  private:
    std::shared_ptr<Mutex> lock_;
    ComPtr<IDirect3DSurface9> surface_;
    uint32_t fourcc_;
};

}  // namespace hevc::decoder::hardware::d3d9ex
