#include "hardware/d3d9ex/buffer.h"

#include <mutex>

#include "core/decoder.h"
#include "core/picture.h"
#include "hardware/gpu_pipeline.h"

namespace hevc::decoder::hardware::d3d9ex {

Buffer::Buffer(IBackend& backend, std::shared_ptr<Mutex> lock, ComPtr<IDirect3DSurface9> surface, uint32_t fourcc,
               uint32_t generation, dec_hevc_core::picture_c& picture)
    : IBuffer(backend, backend.shared_from_this(), picture, generation, kind_d3d9ex),
      lock_(std::move(lock)),
      surface_(std::move(surface)),
      fourcc_(fourcc) {}

bool Buffer::frameDescriptor(hevc_plane_desc_s*, uint64_t* surface) {
    *surface = reinterpret_cast<uint64_t>(&picture().record());
    return true;
}

bool Buffer::renderFrame(dec_hevc_core::hevc_output_settings_s& settings, hevc_plane_desc_s* frame, bool plain) {
    const std::lock_guard hold(*lock_);
    D3DSURFACE_DESC description{};
    D3DLOCKED_RECT locked{};
    if (FAILED(surface_->GetDesc(&description)) || FAILED(surface_->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
        return false;
    }
    picture().decoder().callbacks().on_surface_locked(&picture(), surface_.get(), &locked);
    const hevc_plane_desc_s source =
        surface_planes_at_window(picture().sps()->record, fourcc_, static_cast<uint8_t*>(locked.pBits),
                                 static_cast<uint32_t>(locked.Pitch), description.Height);
    const bool done = renderPictureToFrame(*this, settings, source, *frame, plain);
    surface_->UnlockRect();
    return done;
}

}  // namespace hevc::decoder::hardware::d3d9ex
