// The intra-picture parallel pipeline: one decoding task per CTU row under wavefront parallel processing, else
// one per tile when there are several, else one per slice; each runs on a fiber of a worker pool with a CTU
// decoder of its own (an inner pipeline's tasks borrow one from their owner while they run). Row r starts once
// row r - 1 has decoded its second CTU and takes over the contexts saved there (H.265 9.3.2.4); each CTU then
// waits until the CTU up and two to the right is filtered, so the rows run as a wave two CTUs apart. Tiles and
// slices run independently; the in-loop filter schedule, shared by all tasks, then counts down the points and
// units they share. Wavefront rows inside several tiles, and substreams whose entry points do not match the
// segment, go to `stp`.
//
// The tasks run on the controller's workers and fiber stacks, and the last task to end finishes the picture. A
// top-level pipeline returns from decodePicture when the picture is finished; an inner one (of the multi-picture
// pipeline) returns once the tasks are started, and tells its owner through a PictureDone hook when the picture
// is finished. decodePicture and waitAll run on the put-data thread under the controller lock.
//
// While an inner pipeline decodes a picture, later pictures may already read it: the picture's readers_wait is set,
// and readers park on the progress words of the reference CTUs they need (the CTU decoders release them), so a
// picture follows its reference CTU by CTU rather than row by row. When the last task ends every word is released.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "core/decoder_workers.h"
#include "core/picture.h"
#include "filters/picture_filter.h"
#include "pipeline/core.h"
#include "pipeline/ctu_decoder_pool.h"
#include "pipeline/software_backend.h"
#include "pipeline/stp.h"
#include "runtime/fiber_task.h"
#include "runtime/memory.h"
#include "runtime/object_array.h"

namespace hevc::decoder::pipeline {

// Orders the pictures of a multi-picture pipeline without blocking a thread. Picture s, counted as pictures start
// through the ring, opens slot s mod 512 and starts its tasks behind slot (s - lag - 1) mod 512; the k-th picture
// to finish releases slot k mod 512. So at most lag + 1 pictures decode at once and the first lag + 1 wait for
// nothing. Fewer pictures than the slots can be in flight (one per picture-pool entry), so a slot is always
// released before it is opened again.
struct DependencyRing {
    static constexpr uint32_t slot_count = 512;
    quorvane::thread::FiberDependency slots[slot_count];
    std::atomic<uint32_t> started{0};
    std::atomic<uint32_t> finished{0};
    // Pictures besides the newest one that may decode at once; the owner writes it before each picture.
    uint32_t lag = 0;
};

// Every slot released, the counters at 0.
void init_dependency_ring(DependencyRing& ring);

// How an inner pipeline tells its owner that a picture is finished: called on the thread that finished it, after
// finish_decoding.
struct PictureDone {
    void (*call)(void* owner, dec_hevc_core::picture_c& picture) = nullptr;
    void* owner = nullptr;
};

class cmtp final : public hardware::fallback::Pipeline {
  public:
    // Throws std::bad_alloc when the line arrays, the pool or the CTU decoders cannot be had. With `done` the
    // pipeline is an inner one; with `filter_states` its filter holds a working state only while a picture is
    // decoded, and with `decoders` each task holds a CTU decoder only while it runs.
    cmtp(dec_hevc_core::picture_c& picture, const hardware::StreamProperties& properties, uint32_t generation,
         uint32_t mode, hardware::fallback::Backend& backend, const PictureDone* done = nullptr,
         quorvane::filters::filter_state_pool* filter_states = nullptr, ctu_decoder_pool* decoders = nullptr);
    ~cmtp() override;

    void decodePicture(dec_hevc_core::picture_c& picture, dec_hevc_core::picture_c* previous) override {
        decodePicture(picture, previous, nullptr);
    }
    // An inner pipeline's pictures start behind the ring of its owner.
    void decodePicture(dec_hevc_core::picture_c& picture, dec_hevc_core::picture_c* previous, DependencyRing* ring);
    void waitAll() override;
    // Whether tasks of the current picture have yet to end.
    bool busy() const override { return unfinished_.load(std::memory_order_acquire) != 0; }

  private:
    // A decoding task is the decoding context of the pipeline's mode word (DecodingTask<Mode>, a core<Mode>)
    // driven on a fiber; Task is what the pipeline and the neighbouring rows see of it.
    class Task;
    template <uint32_t Mode>
    class DecodingTask;
    enum class Substreams : uint8_t { rows, tiles, slices };

    // A new task of the pipeline's mode word.
    quorvane::memory::Owned<Task> make_task(dec_hevc_core::picture_c& picture, uint32_t index);

    void grow(dec_hevc_core::picture_c& picture, uint32_t rows);
    // Each task calls it once as it ends; the last one finishes the picture.
    void task_ended();
    void picture_finished(dec_hevc_core::picture_c& picture);

    // The picture geometry, with the line arrays that wavefront rows share (tile and slice tasks own theirs).
    std::variant<std::monostate, data<0>, data<1>> data_;
    dec_hevc_core::PictureGeometry* geometry_ = nullptr;
    quorvane::filters::picture_filter filter_;
    // Where the tasks borrow their CTU decoders; null when each task owns one.
    ctu_decoder_pool* decoders_ = nullptr;
    // The controller's workers: tasks run on its pool, and it keeps fiber stacks for them.
    dec_hevc_core::DecoderWorkers* workers_ = nullptr;
    quorvane::IThreadPool* pool_ = nullptr;
    PictureDone done_;
    bool inner_ = false;
    DependencyRing* ring_ = nullptr;
    std::atomic<uint32_t> unfinished_{0};
    dec_hevc_core::picture_c* picture_ = nullptr;
    // Per CTU, released once a row task has decoded and filtered it: the row below parks on these.
    quorvane::thread::ObjectArray<quorvane::thread::FiberDependency> filtered_;
    // Tasks come from the module of the picture they were first built for and stay until the pipeline goes.
    std::vector<quorvane::memory::Owned<Task>, quorvane::memory::Allocator<quorvane::memory::Owned<Task>>> tasks_;
    uint32_t task_count_ = 0;
    // Tasks for which fiber stacks are reserved; the reservation goes back with the pipeline.
    uint32_t reserved_tasks_ = 0;
    // The pictures decoded in order, without and with wavefront rows.
    stp<mode_stp>* serial_ = nullptr;
    stp<mode_stp_wpp>* serial_rows_ = nullptr;
};

}  // namespace hevc::decoder::pipeline
