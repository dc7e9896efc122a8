// The instances of a handle and their free stack.
#include "colour/instance_pool.h"

#include "colour/converter_instance.h"

namespace quorvane::colour {

instance_pool::instance_pool(const pxc_callbacks_t& callbacks, std::uint32_t count, bool asynchronous)
    : instances_(host_allocator<host_unique_ptr<pxc_t>>(&callbacks)), free_(host_allocator<pxc_t*>(&callbacks)) {
    // Both lists are reserved at once, so that giving an instance back never allocates.
    instances_.reserve(count);
    free_.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        instances_.push_back(host_new<pxc_t>(&callbacks, callbacks, asynchronous));
        free_.push_back(instances_.back().get());
    }
}

instance_pool::~instance_pool() = default;

pxc_t* instance_pool::take() {
    const std::lock_guard lock(mutex_);
    if (free_.empty()) {
        return nullptr;
    }
    pxc_t* instance = free_.back();
    free_.pop_back();
    return instance;
}

void instance_pool::give_back(pxc_t& instance) {
    const std::lock_guard lock(mutex_);
    free_.push_back(&instance);
}

}  // namespace quorvane::colour
