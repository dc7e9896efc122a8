// The decoder's workers: the worker pool that the parallel pipelines run their decoding tasks on, and the fiber
// stacks and waiter events of those tasks. They belong to the controller and live as long as it does, so every
// pipeline, the picture placement and the conversions into host frames use one pool.
//
// The pool is the host's when the host handed one over at creation: the decoder then only submits to it, and never
// sets its thread count, tunes it or destroys it. Otherwise the controller builds a lock-free pool of its own with
// no threads; each submission brings its thread count in line with the settings (none for single-threaded
// decoding), and each parallel pipeline tunes it for its stream when it is built.
//
// Everything but pool(), fibers() and worker_count() runs on the put-data thread under the controller lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "core/core_settings.h"
#include "runtime/fiber_pool.h"
#include "runtime/host_thread_pool.h"
#include "runtime/lockfree_thread_pool.h"
#include "runtime/memory.h"

namespace dec_hevc_core {

class picture_c;

class DecoderWorkers {
  public:
    // Builds the decoder's own pool unless settings name a host pool. Throws std::bad_alloc.
    DecoderWorkers(const quorvane::memory::Object& owner, const hevc_core_settings_s& settings);
    ~DecoderWorkers();
    DecoderWorkers(const DecoderWorkers&) = delete;
    DecoderWorkers& operator=(const DecoderWorkers&) = delete;

    quorvane::IThreadPool& pool() const { return *pool_; }
    quorvane::thread::FiberPool& fibers() { return fibers_; }
    bool host_supplied() const { return own_ == nullptr; }

    // The worker count the settings ask for: none for single-threaded decoding, else `threads`, with 0 and
    // automatic meaning one worker per processor of the decoder's module.
    uint32_t wanted_workers(const hevc_core_settings_s& settings) const;
    // The worker count the last submission applied (0 until then): what the decoder's own pool runs (no more
    // than one thread per processor), or what the settings asked of a host's pool.
    uint32_t worker_count() const { return workers_.load(std::memory_order_relaxed); }
    // Applies a worker count. When the decoder's own pool must change, `drain` runs first, under the pool lock,
    // and must leave no task of the decoder queued or running. A host pool keeps its count. Throws
    // std::bad_alloc when the threads cannot be started.
    template <class Drain>
    void apply(uint32_t workers, Drain&& drain) {
        if (workers == requested_) {
            return;
        }
        if (own_ != nullptr) {
            std::lock_guard lock(pool_lock_);
            drain();
            // Threads that cannot be had leave the pool without any (std::bad_alloc): the next submission asks
            // again rather than hand tasks to nobody.
            own_->setThreadCount(workers == 0 ? quorvane::IThreadPool::noThreads : static_cast<int32_t>(workers));
        }
        requested_ = workers;
        workers_.store(own_ != nullptr ? own_->threadCount() : workers, std::memory_order_relaxed);
    }

    // Tunes the decoder's own pool for the picture's stream: how far a push looks for a sleeping worker to wake,
    // how far an idle worker searches, and on some processors a shorter idle wait. A host pool is left alone.
    void tune(const picture_c& picture);
    // How the parallel pipelines spread a picture's tasks: 1 on a machine of one NUMA node (the pool's variant A),
    // 2 on several (variants B and C), whoever's pool the tasks go to.
    static constexpr uint32_t placement_one_group = 1;
    static constexpr uint32_t placement_per_node = 2;
    uint32_t placement_mode() const { return placement_mode_; }
    // The lane group that a picture's tasks are queued in: its decode order modulo the applied worker count with
    // placement mode 2, modulo 65535 otherwise. A pool takes a group it does not have as the submitter's own.
    uint16_t target_group(const picture_c& picture) const;
    static uint16_t group_for(uint32_t decode_order, uint32_t placement_mode, uint32_t workers);

    // Fiber stacks for tasks a pipeline adds (reserved up front, so that the tasks' first runs do not allocate)
    // and gives back when it goes; the pool keeps the stacks for the next reservation, so the stacks kept never
    // exceed what the tasks alive at once have needed. A reservation that finds no memory is skipped (false): the
    // tasks then take stacks as they start, or conceal. Only what was reserved is given back; with `free_all`
    // (a pipeline of the stream goes) the own pool also returns every free stack that no other reservation needs
    // to the module, while tasks of the pool may still run.
    bool reserve_stacks(uint32_t added_tasks);
    void release_stacks(uint32_t tasks, bool free_all = false);
    // After a failed allocation, while no task of the decoder is queued or running: the own pool gives every free
    // fiber stack and waiter event back to the module, and its threads are stopped and started again at their
    // count, so that what the old threads held is freed too; the decoder's own waiter events go back as well.
    // A host pool is left alone. Throws std::bad_alloc
    // when the threads cannot be started again.
    void release_spare_memory();

  private:
    quorvane::thread::FiberPool fibers_;
    // How the own pool's workers are placed: each bound to its NUMA node (or to nothing when the settings say
    // not to bind), the configuring thread left alone, storage kept per NUMA node.
    quorvane::thread::LockfreeQueuePlacement pool_placement;
    quorvane::HostThreadPool host_;
    quorvane::thread::LockfreeThreadPool* own_ = nullptr;
    quorvane::IThreadPool* pool_ = nullptr;
    uint32_t processors_ = 0;
    uint32_t placement_mode_;
    // Held while the thread count of the own pool changes.
    std::recursive_mutex pool_lock_;
    uint32_t requested_ = 0;
    std::atomic<uint32_t> workers_{0};
};

}  // namespace dec_hevc_core
