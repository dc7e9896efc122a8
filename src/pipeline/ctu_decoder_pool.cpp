#include "pipeline/ctu_decoder_pool.h"

#include <utility>

namespace hevc::decoder::pipeline {

dec_hevc_core::CtuDecoderPtr ctu_decoder_pool::take(dec_hevc_core::picture_c& picture) {
    std::lock_guard hold(lock_);
    if (!free_.empty()) {
        dec_hevc_core::CtuDecoderPtr decoder = std::move(free_.back());
        free_.pop_back();
        return decoder;
    }
    const dec_hevc_core::CtuDecoderFactory factory = dec_hevc_core::ctu_decoder_factory();
    if (factory == nullptr) {
        return nullptr;
    }
    free_.reserve(made_ + 1);
    dec_hevc_core::CtuDecoderPtr decoder = factory(picture);
    made_ += decoder != nullptr ? 1 : 0;
    return decoder;
}

void ctu_decoder_pool::give_back(dec_hevc_core::CtuDecoderPtr decoder) noexcept {
    if (decoder == nullptr) {
        return;
    }
    std::lock_guard hold(lock_);
    free_.push_back(std::move(decoder));
}

void ctu_decoder_pool::clear() noexcept {
    std::lock_guard hold(lock_);
    made_ -= free_.size();
    free_.clear();
}

std::size_t ctu_decoder_pool::size() const {
    std::lock_guard hold(lock_);
    return made_;
}

}  // namespace hevc::decoder::pipeline
