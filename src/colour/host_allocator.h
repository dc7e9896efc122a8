// A standard-container allocator that draws from the host's allocation callbacks (the process heap when the host
// gave none), so the converter's frame-sized work buffers count against the host's memory.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <vector>

#include "colour/callbacks.h"

namespace quorvane::colour {

template <typename T>
class host_allocator {
  public:
    using value_type = T;
    // Buffers move and swap between planes together with the callbacks that made them.
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;
    using propagate_on_container_copy_assignment = std::true_type;

    host_allocator() = default;
    explicit host_allocator(const pxc_callbacks_t* callbacks) : callbacks_(callbacks) {}
    template <typename U>
    host_allocator(const host_allocator<U>& other) : callbacks_(other.callbacks()) {}

    T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) {
            throw std::bad_alloc();
        }
        void* block = callbacks_ != nullptr ? callbacks_->allocate(callbacks_->context, n * sizeof(T))
                                            : std::malloc(n * sizeof(T));
        if (block == nullptr) {
            throw std::bad_alloc();
        }
        return static_cast<T*>(block);
    }
    void deallocate(T* block, std::size_t) {
        if (callbacks_ != nullptr) {
            callbacks_->release(callbacks_->context, block);
        } else {
            std::free(block);
        }
    }

    const pxc_callbacks_t* callbacks() const { return callbacks_; }
    template <typename U>
    bool operator==(const host_allocator<U>& other) const {
        return callbacks_ == other.callbacks();
    }

  private:
    const pxc_callbacks_t* callbacks_ = nullptr;
};

// A vector in the host's memory; `use` on its owner hands it the callbacks before it first grows.
template <typename T>
using host_vector = std::vector<T, host_allocator<T>>;

}  // namespace quorvane::colour
