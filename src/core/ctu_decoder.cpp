/*
 * Holds one process-wide factory pointer; the release store pairs with the acquire load, so a
 * reader sees what the installer wrote beforehand.
 */
#include "core/ctu_decoder.h"

#include <atomic>

namespace dec_hevc_core {

namespace {
std::atomic<CtuDecoderFactory> installed_factory{nullptr};
}

void install_ctu_decoder_factory(CtuDecoderFactory factory) noexcept {
    installed_factory.store(factory, std::memory_order_release);
}

CtuDecoderFactory ctu_decoder_factory() noexcept {
    return installed_factory.load(std::memory_order_acquire);
}

}  // namespace dec_hevc_core
