// The multi-picture pipeline: several pictures decode at once, each by an inner intra-picture pipeline (`cmtp`)
// of its own picture-pool entry, all on the controller's workers. decodePicture starts a picture's tasks and returns;
// the picture's last task finishes it.
//
// A picture's tasks start through the dependency ring once all but `lag` of the pictures before it have finished.
// The put-data thread waits for the previous picture of the same pool entry, and before that until fewer pictures
// are in flight than the workers can use: a picture beyond those would hold its planes, motion field and filter
// state while it waits, and add no speed. The tasks may read pictures that are still being decoded: a reader's
// fiber parks on the progress words of the reference CTUs it needs, the filtered ones for samples and the
// reconstructed ones for motion. While a picture decodes, the pipeline holds a reference on it, which its last
// task gives back.
//
// decodePicture, waitAll and the destructor run on the put-data thread under the controller lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "core/dpb.h"
#include "filters/filter_state_pool.h"
#include "pipeline/cmtp.h"
#include "pipeline/ctu_decoder_pool.h"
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
    // Waits for every picture and destroys the inner pipelines and the CTU decoders; the next picture builds them
    // again.
    void release() override;
    bool busy() const override { return in_flight_.load(std::memory_order_acquire) != 0; }
    // Inner pipelines built so far.
    uint32_t inner_count() const;
    // Filter states made so far: as many as pictures were in flight at once.
    size_t filter_state_count() const { return filter_states_.size(); }
    // CTU decoders made so far: as many as tasks ran at once.
    size_t ctu_decoder_count() const { return decoders_.size(); }

  private:
    static void picture_done(void* owner, dec_hevc_core::picture_c& picture);

    cmtp& inner_for(dec_hevc_core::picture_c& picture);
    // How many pictures may be in flight at once for pictures like this one.
    static uint32_t in_flight_limit(const dec_hevc_core::picture_c& picture);
    // Returns once fewer than `limit` pictures are in flight.
    void wait_for_room(uint32_t limit);

    PictureDone done_;
    DependencyRing ring_;
    // The filter states of the pictures in flight, shared by the inner pipelines.
    quorvane::filters::filter_state_pool filter_states_;
    // The CTU decoders of the tasks that run, shared likewise.
    ctu_decoder_pool decoders_;
    // Entry i decodes the pictures of picture-pool entry i; built when first needed.
    cmtp* inner_[dec_hevc_core::pool_limit] = {};
    std::atomic<uint32_t> in_flight_{0};
    // The put-data thread waits here for a picture in flight to finish.
    std::mutex room_lock_;
    std::condition_variable room_;
};

}  // namespace hevc::decoder::pipeline
