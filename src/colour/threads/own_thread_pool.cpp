// The converter's own pool over the host's allocator.
#include "colour/threads/own_thread_pool.h"

#include <exception>

#include "runtime/memory.h"
#include "runtime/module.h"
#include "runtime/shared_thread_pool.h"

namespace quorvane::colour {

// The pool draws its memory through an object of a module built over the host's callbacks; both outlive it.
struct own_thread_pool::parts {
    explicit parts(const pxc_callbacks_t& callbacks)
        : module(memory::AllocatorCallbacks{
              .context = callbacks.context, .allocate = callbacks.allocate, .free = callbacks.release}),
          owner(&module, memory::Placement{}) {}

    software::Module module;
    memory::Object owner;
};

own_thread_pool::own_thread_pool(const pxc_callbacks_t& callbacks) : callbacks_(callbacks) {}

own_thread_pool::~own_thread_pool() {
    release();
}

IThreadPool* own_thread_pool::acquire(std::uint32_t threads, std::uint32_t default_threads) {
    if (pool_ != nullptr && threads == threads_) {
        return pool_;
    }
    release();
    try {
        if (!parts_) {
            parts_ = host_new<parts>(&callbacks_, callbacks_);
        }
        pool_ = new (parts_->owner)
            thread::SharedThreadPool(parts_->owner, {.initialThreads = static_cast<std::int32_t>(threads),
                                                     .queueCapacity = thread::SharedThreadPool::defaultQueueCapacity,
                                                     .defaultThreadCount = default_threads});
    } catch (const std::exception&) {
        // Out of memory, or of threads (std::system_error), or no processor left to the module.
        return nullptr;
    }
    threads_ = threads;
    return pool_;
}

void own_thread_pool::release() {
    if (pool_ != nullptr) {
        pool_->destroy(IThreadPool::releaseStorage);
        pool_ = nullptr;
        threads_ = 0;
    }
}

}  // namespace quorvane::colour
