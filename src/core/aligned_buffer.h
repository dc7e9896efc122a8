// A growable, aligned block: the storage under SEI payloads and slice data copies, drawn from the module of the
// object that owns it. Not thread-safe. Growth throws std::bad_alloc and keeps the old contents on failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "runtime/memory.h"

namespace dec_hevc_core {

template <class T, std::size_t Alignment>
class aligned_buffer_c : public quorvane::memory::Object {
  public:
    explicit aligned_buffer_c(const quorvane::memory::Object& owner) : Object(owner) {}
    aligned_buffer_c(const aligned_buffer_c&) = delete;
    aligned_buffer_c& operator=(const aligned_buffer_c&) = delete;
    ~aligned_buffer_c() override { release(); }

    T* data() { return data_; }
    const T* data() const { return data_; }
    std::size_t capacity() const { return capacity_; }

    // Makes room for at least `count` elements. With keep_contents the first `used` elements survive.
    void reserve(std::size_t count, std::size_t used = 0) {
        if (count <= capacity_) {
            return;
        }
        T* grown = static_cast<T*>(allocateAligned(count * sizeof(T), Alignment));
        if (data_ != nullptr && used != 0) {
            std::memcpy(grown, data_, used * sizeof(T));
        }
        release();
        data_ = grown;
        capacity_ = count;
    }

    void release() {
        if (data_ != nullptr) {
            deallocateAligned(data_, Alignment);
        }
        data_ = nullptr;
        capacity_ = 0;
    }

  private:
    T* data_ = nullptr;
    std::size_t capacity_ = 0;
};

}  // namespace dec_hevc_core
