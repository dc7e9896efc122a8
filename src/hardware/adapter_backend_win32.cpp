// The adapter backends of Windows. Direct3D 11 is built; Direct3D 9Ex is not yet, and fails as its libraries
// would fail to load, so that the decoder falls back to software.
#include "core/core_settings.h"
#include "core/decoder.h"
#include "hardware/backend.h"
#include "hardware/d3d11/backend.h"

namespace hevc::decoder::hardware {

std::shared_ptr<IBackend> createAdapterBackend(dec_hevc_core::decoder_c& decoder,
                                               const dec_hevc_core::hevc_core_settings_s& settings) {
    constexpr uint32_t direct3d11 = 2;
    if (settings.acceleration != direct3d11) {
        throw HardwareAccelerationException("Failed to load dynamic library");
    }
    if (settings.device != nullptr) {
        return std::allocate_shared<d3d11::MediaSessionBackend>(
            quorvane::memory::Allocator<d3d11::MediaSessionBackend>(decoder), decoder, settings);
    }
    return std::allocate_shared<d3d11::Backend>(quorvane::memory::Allocator<d3d11::Backend>(decoder), decoder,
                                                settings);
}

}  // namespace hevc::decoder::hardware
