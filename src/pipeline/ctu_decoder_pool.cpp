/*
 * Lends out decoders from a locked stack, the one given back last going out first, and counts
 * those made.
 */
#include "pipeline/ctu_decoder_pool.h"

#include <utility>

namespace hevc::decoder::pipeline {

dec_hevc_core::CtuDecoderPtr ctu_decoder_pool::take(dec_hevc_core::picture_c& picture) {
    std::lock_guard hold(lock_);
    if (free_count_ != 0) {
        return std::move(free_[--free_count_]);
    }
    const dec_hevc_core::CtuDecoderFactory factory = dec_hevc_core::ctu_decoder_factory();
    if (factory == nullptr) {
        return nullptr;
    }
    // The slot comes before the decoder, so give_back can store it without allocating, and a throw
    // here or in the factory leaves made_ unchanged.
    if (free_.size() <= made_) {
        free_.resize(made_ + 1);
    }
    dec_hevc_core::CtuDecoderPtr decoder = factory(picture);
    made_ += decoder != nullptr ? 1 : 0;
    return decoder;
}

void ctu_decoder_pool::give_back(dec_hevc_core::CtuDecoderPtr decoder) noexcept {
    if (decoder == nullptr) {
        return;
    }
    std::lock_guard hold(lock_);
    free_[free_count_++] = std::move(decoder);
}

void ctu_decoder_pool::clear() noexcept {
    std::lock_guard hold(lock_);
    for (std::size_t i = 0; i < free_count_; ++i) {
        free_[i] = nullptr;
    }
    // Only the destroyed decoders leave the count: with 5 made and 3 given back, made_ becomes 2.
    // The slots remain for reuse.
    made_ -= free_count_;
    free_count_ = 0;
}

std::size_t ctu_decoder_pool::size() const {
    std::lock_guard hold(lock_);
    return made_;
}

}  // namespace hevc::decoder::pipeline
