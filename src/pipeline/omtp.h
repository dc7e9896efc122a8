// The multi-picture pipeline: several pictures decode at once, each by an inner intra-picture pipeline (`cmtp`)
// of its own picture-pool entry, all on the controller's workers. decodePicture starts a picture's tasks and returns;
// the picture's last task finishes it.
//
// A picture's tasks start through the dependency ring once all but `lag` of the pictures before it have finished;
// the put-data thread waits only for the previous picture of the same pool entry. The tasks may read pictures
// that are still being decoded: a reader's fiber parks on the progress words of the reference CTUs it needs, the
// filtered ones for samples and the reconstructed ones for motion. While a picture decodes, the pipeline holds a
// reference on it, which its last task gives back.
//
// decodePicture, waitAll and the destructor run on the put-data thread under the controller lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/dpb.h"
#include "pipeline/cmtp.h"
#include "pipeline/software_backend.h"

namespace hevc::decoder::pipeline {

class omtp final : public hardware::fallback::Pipeline {
  public:
    // Throws std::bad_alloc.
    omtp(dec_hevc_core::picture_c& picture, const hardware::StreamProperties& properties, uint32_t generation,
         uint32_t mode, hardware::fallback::Backend& backend);
    ~omtp() override;

    void decodePicture(dec_hevc_core::picture_c& picture, dec_hevc_core::picture_c* previous) override;
    void waitAll() override;
    // Waits for every picture and destroys the inner pipelines; the next picture builds them again.
    void release() override;
    bool busy() const override { return in_flight_.load(std::memory_order_acquire) != 0; }
    // Inner pipelines built so far.
    uint32_t inner_count() const;

  private:
    static void picture_done(void* owner, dec_hevc_core::picture_c& picture);

    cmtp& inner_for(dec_hevc_core::picture_c& picture);

    PictureDone done_;
    DependencyRing ring_;
    // Entry i decodes the pictures of picture-pool entry i; built when first needed.
    cmtp* inner_[dec_hevc_core::pool_limit] = {};
    std::atomic<uint32_t> in_flight_{0};
};

}  // namespace hevc::decoder::pipeline
