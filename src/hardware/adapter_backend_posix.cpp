// Direct3D exists only on Windows: here every adapter backend fails as its libraries would fail to load, and the
// decoder falls back to software.
#include "core/backend.h"

namespace hevc::decoder::hardware {

std::shared_ptr<IBackend> createAdapterBackend(dec_hevc_core::decoder_c&, const dec_hevc_core::hevc_core_settings_s&) {
    throw HardwareAccelerationException("Failed to load dynamic library");
}

}  // namespace hevc::decoder::hardware
