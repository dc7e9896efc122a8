// The converter instances of one handle, in creation order: one for a synchronous handle, as many as its settings
// ask for an asynchronous one. An asynchronous request takes a free instance from the top of the free stack and
// puts it back there when it has finished; the pool's mutex guards the stack, any thread may take or give back.
// An instance that is taken belongs to its request alone until it is given back.
#pragma once

#include <cstdint>
#include <mutex>

#include "colour/callbacks.h"
#include "colour/support/host_allocator.h"

namespace quorvane::colour {

class pxc_t;

class instance_pool {
  public:
    // `callbacks` are the handle's, which outlive the pool. Throws std::bad_alloc when an instance or the pool's
    // lists cannot be had; the instances already made are destroyed again.
    instance_pool(const pxc_callbacks_t& callbacks, std::uint32_t count, bool asynchronous);
    ~instance_pool();
    instance_pool(const instance_pool&) = delete;
    instance_pool& operator=(const instance_pool&) = delete;

    std::size_t size() const { return instances_.size(); }
    // The instance of a synchronous handle.
    pxc_t& first() { return *instances_.front(); }
    // The last free instance, or null when every one is in use.
    pxc_t* take();
    void give_back(pxc_t& instance);

  private:
    host_vector<host_unique_ptr<pxc_t>> instances_;
    std::mutex mutex_;  // guards free_
    host_vector<pxc_t*> free_;
};

}  // namespace quorvane::colour
