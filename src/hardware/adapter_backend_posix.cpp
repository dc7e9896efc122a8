// Direct3D exists only on Windows: here every adapter backend fails at once, with a text that says so, and the
// decoder falls back to software.
#include "core/backend.h"

namespace hevc::decoder::hardware {

std::shared_ptr<IBackend> createAdapterBackend(dec_hevc_core::decoder_c&, const dec_hevc_core::hevc_core_settings_s&) {
    throw HardwareAccelerationException("This platform has no hardware decoding path; Direct3D is Windows only");
}

}  // namespace hevc::decoder::hardware
