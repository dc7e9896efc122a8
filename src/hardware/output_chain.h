// The output chain of an adapter backend: pictures due for output are read back from their surfaces and handed to
// the decoder's delivery. Asynchronously, each picture gets an output task on the decoder's worker pool; the tasks
// read their surfaces back in parallel, but each one waits for the task handed over before it, so deliveries keep
// the hand-over order. Every picture of the chain keeps an extra reference until the next task has delivered, so
// that its identifier, and so its task and surface, cannot pass to a new picture while the chain still needs it.
//
// hand_over runs on the thread that outputs pictures (the put-data thread, or the core's output thread), one call at
// a time; the tasks run on the workers; drain may run on another thread at the same time as hand_over.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "core/backend.h"
#include "runtime/fiber_task.h"
#include "runtime/memory.h"

namespace hevc::decoder::hardware {

// `Picture` has id() (0 to 253), add_ref() and release().
template <class Picture>
class OutputChain : public quorvane::memory::Object {
  public:
    class Steps {
      public:
        // Brings the picture's samples where the host's get-frame finds them; a HardwareAccelerationException
        // leaves that to the get-frame, which then reads back and reports the failure itself.
        virtual void read_back(Picture& picture) = 0;
        virtual void deliver(Picture& picture) = 0;

      protected:
        ~Steps() = default;
    };

    static constexpr uint32_t task_count = 254;

    // Output tasks are made only for an asynchronous chain. Throws std::bad_alloc.
    OutputChain(const quorvane::memory::Object& owner, quorvane::IThreadPool& pool, Steps& steps, bool asynchronous)
        : Object(owner),
          pool_(pool),
          steps_(steps),
          fibers_(owner, task_stack_size),
          tasks_(quorvane::memory::Allocator<quorvane::memory::Owned<Task>>(owner)),
          asynchronous_(asynchronous) {
        if (asynchronous) {
            tasks_.reserve(task_count);
            for (uint32_t k = 0; k < task_count; ++k) {
                tasks_.emplace_back(new (*this) Task(*this));
            }
        }
    }
    OutputChain(const OutputChain&) = delete;
    OutputChain& operator=(const OutputChain&) = delete;
    ~OutputChain() override { drain(); }

    bool asynchronous() const { return asynchronous_.load(std::memory_order_acquire); }
    // For the rest of the chain's life; what is on the way is still delivered in order.
    void make_synchronous() { asynchronous_.store(false, std::memory_order_release); }

    // Reads the picture back and delivers it: on a worker when the chain is asynchronous and `workers` says the
    // pool runs tasks now, else at once, after everything handed over before it.
    void hand_over(Picture& picture, bool workers) {
        if (!asynchronous() || !workers || picture.id() >= task_count) {
            drain();
            read_back(picture);
            steps_.deliver(picture);
            return;
        }
        std::lock_guard lock(tail_mutex_);
        Task& task = *tasks_[picture.id()];
        // The identifier's last picture went through the whole chain before this one could have it.
        wait_for(task);
        picture.add_ref();
        task.picture = &picture;
        task.previous = tail_picture_;
        task.wait_target = tail_word_;
        tail_picture_ = &picture;
        tail_word_ = &task.dependants();
        task.start();
    }

    // Waits until everything handed over has been delivered, then drops the last picture's extra reference. Runs
    // beside hand_over (the decoder drains from the put-data thread while its output thread hands over).
    void drain() {
        Picture* last = nullptr;
        {
            std::lock_guard lock(tail_mutex_);
            if (tail_picture_ == nullptr) {
                return;
            }
            for (quorvane::memory::Owned<Task>& task : tasks_) {
                wait_for(*task);
            }
            last = std::exchange(tail_picture_, nullptr);
            tail_word_ = nullptr;
        }
        // Outside the lock: the last reference may take the backend, and this chain, with it.
        last->release();
    }

  private:
    // Host callbacks run inside deliveries, so the tasks get more stack than the decoding tasks.
    static constexpr uint32_t task_stack_size = 256 * 1024;

    class Task final : public quorvane::memory::Object, public quorvane::thread::FiberTaskFP {
      public:
        explicit Task(OutputChain& chain) : Object(chain), FiberTaskFP(chain.pool_, chain.fibers_), chain_(chain) {}

        Picture* picture = nullptr;
        Picture* previous = nullptr;
        quorvane::thread::FiberDependency* wait_target = nullptr;

      protected:
        void run() override { chain_.output(*this, false); }
        // Without a stack of its own the task still delivers, blocking its worker while it waits.
        void onStackUnavailable() override { chain_.output(*this, true); }

      private:
        OutputChain& chain_;
    };

    void output(Task& task, bool blocking) {
        read_back(*task.picture);
        if (task.wait_target != nullptr) {
            if (blocking) {
                while (!task.wait_target->isReleased()) {
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                }
            } else {
                quorvane::thread::FiberTask::waitOn(*task.wait_target);
            }
        }
        if (task.previous != nullptr) {
            task.previous->release();
        }
        steps_.deliver(*task.picture);
    }

    void read_back(Picture& picture) {
        try {
            steps_.read_back(picture);
        } catch (const HardwareAccelerationException&) {
            // Delivered all the same: the host's get-frame reads the surface back again.
        }
    }

    static void wait_for(Task& task) {
        while (!task.complete()) {
            try {
                task.wait();
            } catch (const std::bad_alloc&) {
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        }
    }

    quorvane::IThreadPool& pool_;
    Steps& steps_;
    quorvane::thread::FiberPool fibers_;
    std::vector<quorvane::memory::Owned<Task>, quorvane::memory::Allocator<quorvane::memory::Owned<Task>>> tasks_;
    std::atomic<bool> asynchronous_;
    // The chain's tail: the picture handed over last and its task's dependant word.
    std::mutex tail_mutex_;
    Picture* tail_picture_ = nullptr;
    quorvane::thread::FiberDependency* tail_word_ = nullptr;
};

}  // namespace hevc::decoder::hardware
