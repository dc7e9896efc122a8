// The adapter backends of Windows: Direct3D 9Ex for acceleration 1, Direct3D 11 for 2, each on a device of its own
// or on the one the host hands over.
#include "core/backend.h"
#include "core/core_settings.h"
#include "core/decoder.h"
#include "hardware/d3d11/backend.h"
#include "hardware/d3d9ex/backend.h"

namespace hevc::decoder::hardware {

std::shared_ptr<IBackend> createAdapterBackend(dec_hevc_core::decoder_c& decoder,
                                               const dec_hevc_core::hevc_core_settings_s& settings) {
    constexpr uint32_t direct3d9ex = 1;
    if (settings.acceleration == direct3d9ex) {
        if (settings.device != nullptr) {
            return std::allocate_shared<d3d9ex::MediaSessionBackend>(
                quorvane::memory::Allocator<d3d9ex::MediaSessionBackend>(decoder), decoder, settings);
        }
        return std::allocate_shared<d3d9ex::SourceReaderBackend>(
            quorvane::memory::Allocator<d3d9ex::SourceReaderBackend>(decoder), decoder, settings);
    }
    if (settings.device != nullptr) {
        return std::allocate_shared<d3d11::MediaSessionBackend>(
            quorvane::memory::Allocator<d3d11::MediaSessionBackend>(decoder), decoder, settings);
    }
    return std::allocate_shared<d3d11::Backend>(quorvane::memory::Allocator<d3d11::Backend>(decoder), decoder,
                                                settings);
}

}  // namespace hevc::decoder::hardware
