// Storage of the filters' per-picture arrays, drawn from the decoder's allocator (the module of the object that
// owns the picture) and kept from picture to picture, so that a picture of the same size allocates nothing.
// Not thread-safe: sized on the thread that binds a picture, before its CTUs are decoded.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "runtime/memory.h"

namespace quorvane::filters {

template <class T>
class filter_storage {
  public:
    // Holds `count` copies of `value`. Throws std::bad_alloc.
    void assign(const memory::Object& owner, std::size_t count, const T& value) {
        items_for(owner).assign(count, value);
    }
    // Holds `count` elements; those kept from an earlier picture keep their values. Throws std::bad_alloc.
    void resize(const memory::Object& owner, std::size_t count) { items_for(owner).resize(count); }

    T* data() { return items_ ? items_->data() : nullptr; }
    T& operator[](std::size_t i) { return (*items_)[i]; }

  private:
    using items_t = std::vector<T, memory::Allocator<T>>;

    // A new owner from another module gets storage of its own.
    items_t& items_for(const memory::Object& owner) {
        const memory::Allocator<T> allocator(owner);
        if (!items_ || items_->get_allocator() != allocator) {
            items_.emplace(allocator);
        }
        return *items_;
    }

    std::optional<items_t> items_;
};

}  // namespace quorvane::filters
