// A callback record for components that carry their allocator by value (the shared thread pool, the colour
// converter): allocate and free functions with a context word and the NUMA node the memory is meant for. Built
// over an Object, it allocates through that object's module, which must outlive it. StlAllocatorT makes a
// standard-container allocator of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>

#include "runtime/memory.h"

namespace quorvane::memory {

class CExtAllocator {
  public:
    using AllocateFunction = void* (*)(void* context, size_t bytes, int32_t node);
    using FreeFunction = void (*)(void* context, void* block);
    static constexpr int32_t anyNode = -1;

    CExtAllocator(AllocateFunction allocateFunction, FreeFunction freeFunction, int32_t numaNode, void* contextWord)
        : allocate(allocateFunction), free(freeFunction), node(numaNode), context(contextWord) {}
    // Allocates through the object's module; aims at the module's first node when the module does not span the
    // whole machine.
    explicit CExtAllocator(const Object& owner);
    virtual ~CExtAllocator() = default;
    CExtAllocator(const CExtAllocator&) = default;
    CExtAllocator& operator=(const CExtAllocator&) = default;

    // Null when memory runs out.
    void* allocateBytes(size_t bytes) const { return allocate(context, bytes, node); }
    void freeBytes(void* block) const { free(context, block); }

    AllocateFunction allocate;
    FreeFunction free;
    int32_t node;
    void* context;
};

// Object::allocate on the context object, with std::bad_alloc turned into null; the node is not used.
void* extAllocateFromObject(void* context, size_t bytes, int32_t node);
void* extAllocateFromObjectOnNode(void* context, size_t bytes, int32_t node);
void extFreeToObject(void* context, void* block);

template <class T>
class StlAllocatorT : public CExtAllocator {
  public:
    using value_type = T;

    explicit StlAllocatorT(const CExtAllocator& allocator) : CExtAllocator(allocator) {}
    template <class U>
    StlAllocatorT(const StlAllocatorT<U>& other) : CExtAllocator(other) {}

    T* allocate(size_t count) {
        if (count > std::numeric_limits<size_t>::max() / sizeof(T)) {
            throw std::bad_array_new_length();
        }
        void* block = allocateBytes(count * sizeof(T));
        if (block == nullptr) {
            throw std::bad_alloc();
        }
        return static_cast<T*>(block);
    }
    void deallocate(T* block, size_t) noexcept { freeBytes(block); }

    template <class U>
    bool operator==(const StlAllocatorT<U>& other) const noexcept {
        return context == other.context && free == other.free;
    }
};

}  // namespace quorvane::memory
