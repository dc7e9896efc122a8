// The CTU decoders of the decoding tasks of pictures decoded at once: a task borrows one from the moment it starts
// running until it ends, so the decoders kept follow the tasks that run at once rather than every task of every
// picture-pool entry (under wavefront rows, one task per CTU row and entry). Binding a decoder to a picture and
// starting a substream set everything it reads, so it may serve any task of any picture of the pipeline's format.
//
// Owned by a multi-picture pipeline, which outlives every task that draws on it. take and give_back may run on any
// thread.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

#include "core/ctu_decoder.h"
#include "runtime/memory.h"

namespace hevc::decoder::pipeline {

class ctu_decoder_pool {
  public:
    explicit ctu_decoder_pool(const quorvane::memory::Object& owner)
        : free_(quorvane::memory::Allocator<dec_hevc_core::CtuDecoderPtr>(owner)) {}
    ctu_decoder_pool(const ctu_decoder_pool&) = delete;
    ctu_decoder_pool& operator=(const ctu_decoder_pool&) = delete;

    // A decoder that no task uses: one given back before, else a new one from the installed factory, allocated
    // from the picture's module. Null without a factory; throws std::bad_alloc.
    dec_hevc_core::CtuDecoderPtr take(dec_hevc_core::picture_c& picture);
    void give_back(dec_hevc_core::CtuDecoderPtr decoder) noexcept;
    // Destroys the decoders given back; those still lent stay counted.
    void clear() noexcept;
    // Decoders made so far: as many as tasks ran at once.
    std::size_t size() const;

  private:
    mutable std::mutex lock_;
    // A slot for every decoder made, so that giving one back never allocates; the first free_count_ hold the
    // decoders given back.
    std::vector<dec_hevc_core::CtuDecoderPtr, quorvane::memory::Allocator<dec_hevc_core::CtuDecoderPtr>> free_;
    std::size_t free_count_ = 0;
    std::size_t made_ = 0;
};

}  // namespace hevc::decoder::pipeline
