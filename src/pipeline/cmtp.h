// The intra-picture parallel pipeline for wavefront streams: one decoding task per CTU row on a worker pool, each
// on a fiber with a CTU decoder of its own. Row r starts once row r - 1 has decoded its second CTU and takes over
// the contexts saved there (H.265 9.3.2.4); each CTU then waits until the CTU up and two to the right is filtered,
// so the rows run as a wave two CTUs apart. All rows share one in-loop filter schedule and one set of line arrays.
//
// decodePicture runs on the put-data thread under the controller lock and returns when the picture is finished.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/coding_tree_unit.h"
#include "core/ctu_decoder.h"
#include "filters/picture_filter.h"
#include "pipeline/software_backend.h"
#include "runtime/fiber_pool.h"
#include "runtime/fiber_task.h"

namespace hevc::decoder::pipeline {

class Cmtp final : public hardware::fallback::Pipeline {
  public:
    // Throws std::bad_alloc when the line arrays, the pool or the CTU decoders cannot be had.
    Cmtp(dec_hevc_core::picture_c& picture, const hardware::StreamProperties& properties, uint32_t generation,
         uint32_t mode, hardware::fallback::Backend& backend);
    ~Cmtp() override;

    void decodePicture(dec_hevc_core::picture_c& picture, dec_hevc_core::picture_c* previous) override;
    void waitAll() override;

  private:
    class RowTask;

    void apply_thread_count(const dec_hevc_core::picture_c& picture);
    void grow(dec_hevc_core::picture_c& picture, uint32_t rows);

    dec_hevc_core::PictureGeometry geometry_;
    uint32_t* lines_ = nullptr;
    quorvane::filters::picture_filter filter_;
    quorvane::thread::FiberPool fibers_;
    quorvane::IThreadPool* pool_ = nullptr;
    int32_t threads_ = 0;
    std::vector<std::unique_ptr<RowTask>> tasks_;
    uint32_t task_count_ = 0;
};

}  // namespace hevc::decoder::pipeline
