// A standard-container allocator that draws from the host's allocation callbacks (the process heap when the host
// gave none), so the converter's frame-sized work buffers count against the host's memory.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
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
        if (n > static_cast<std::size_t>(-1) / element_bytes) {
            throw std::bad_alloc();
        }
        void* block = callbacks_ != nullptr ? callbacks_->allocate(callbacks_->context, n * element_bytes)
                                            : std::malloc(n * element_bytes);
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
    // Containers of pointers are meant: their elements are the pointers.
    static constexpr std::size_t element_bytes = sizeof(T);  // NOLINT(bugprone-sizeof-expression)

    const pxc_callbacks_t* callbacks_ = nullptr;
};

// A vector in the host's memory; `use` on its owner hands it the callbacks before it first grows.
template <typename T>
using host_vector = std::vector<T, host_allocator<T>>;

// Destroys an object that host_new placed in the host's memory and gives the memory back.
template <typename T>
struct host_delete {
    const pxc_callbacks_t* callbacks = nullptr;
    void operator()(T* object) const {
        object->~T();
        host_allocator<T>(callbacks).deallocate(object, 1);
    }
};

template <typename T>
using host_unique_ptr = std::unique_ptr<T, host_delete<T>>;

// One object in the host's memory; throws std::bad_alloc when the host has none, or what T's constructor throws,
// having given the memory back.
template <typename T, typename... Args>
host_unique_ptr<T> host_new(const pxc_callbacks_t* callbacks, Args&&... args) {
    static_assert(alignof(T) <= alignof(std::max_align_t), "host blocks have the alignment of malloc");
    host_allocator<T> allocator(callbacks);
    T* place = allocator.allocate(1);
    try {
        return host_unique_ptr<T>(::new (static_cast<void*>(place)) T(std::forward<Args>(args)...),
                                  host_delete<T>{callbacks});
    } catch (...) {
        allocator.deallocate(place, 1);
        throw;
    }
}

}  // namespace quorvane::colour
