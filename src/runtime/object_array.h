// A fixed array of objects built in storage from an owner's module: for records that hold atomics and so can be
// neither copied nor moved into a container. The array itself moves. Used by the thread that owns it.
#pragma once

#include <cstddef>
#include <new>
#include <span>
#include <utility>

#include "runtime/memory.h"

namespace quorvane::thread {

template <class T>
class ObjectArray {
  public:
    ObjectArray() = default;
    // count default-built objects; throws std::bad_alloc, leaving nothing behind.
    ObjectArray(const memory::Object& owner, size_t count) : site_(owner.site()) {
        if (count == 0) {
            return;
        }
        memory::Allocator<T> allocator(owner);
        T* items = allocator.allocate(count);
        size_t built = 0;
        try {
            for (; built < count; ++built) {
                new (&items[built]) T();
            }
        } catch (...) {
            destroy(items, built);
            throw;
        }
        items_ = items;
        count_ = count;
    }
    ObjectArray(const ObjectArray&) = delete;
    ObjectArray& operator=(const ObjectArray&) = delete;
    ObjectArray(ObjectArray&& other) noexcept
        : site_(other.site_), items_(std::exchange(other.items_, nullptr)), count_(std::exchange(other.count_, 0)) {}
    ObjectArray& operator=(ObjectArray&& other) noexcept {
        if (this != &other) {
            destroy(items_, count_);
            site_ = other.site_;
            items_ = std::exchange(other.items_, nullptr);
            count_ = std::exchange(other.count_, 0);
        }
        return *this;
    }
    ~ObjectArray() { destroy(items_, count_); }

    T& operator[](size_t index) { return items_[index]; }
    const T& operator[](size_t index) const { return items_[index]; }
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    T* begin() { return items_; }
    T* end() { return items_ + count_; }
    const T* begin() const { return items_; }
    const T* end() const { return items_ + count_; }
    std::span<T> span() { return {items_, count_}; }

  private:
    void destroy(T* items, size_t count) noexcept {
        if (items == nullptr) {
            return;
        }
        for (size_t index = count; index > 0; --index) {
            items[index - 1].~T();
        }
        memory::alignedFree(site_, items, alignof(T) > alignof(std::max_align_t) ? alignof(T) : 1);
    }

    memory::AllocationSite site_{};
    T* items_ = nullptr;
    size_t count_ = 0;
};

}  // namespace quorvane::thread
