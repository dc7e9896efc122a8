// Module-bound memory. Every block the library uses comes from the module of the object that asks for it: the
// host's allocate and free callbacks when the host gave both, else the process heap. Each block passes through
// alignedAllocate and alignedFree, which add the caller's alignment, keep the raw block address and raw size in
// the two words just below the aligned address, and call the host's optional hooks around the host's callbacks.
//
// Long-lived objects derive from Object: they copy their owner's module and placement when built, are built in
// storage taken from that owner (new (owner) T(owner, ...)) and release their own storage when deleted, through
// the module they copied. Containers use Allocator<T>, which draws on the module of the object that owns them.
//
// Nothing here takes a lock: the host's callbacks and hooks are called from every thread that allocates and must
// be safe for that. A module's allocator record never changes after construction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>

#include "runtime/placement.h"

namespace quorvane::software {
class Module;
}

namespace quorvane::memory {

// What every hook receives as first argument; valid only during the call.
struct AllocationSite {
    software::Module* module = nullptr;
    Placement placement;
};

using HostAllocate = void* (*)(void* context, size_t bytes);
using HostFree = void (*)(void* context, void* rawBlock);

// The host's optional allocation hooks, a binary record the host hands over (40 bytes, each entry may be null).
// The hooks see the raw size (requested size + alignment + 15), not the size asked for.
struct AllocatorHooks {
    // Called once, when a module's allocator record is built; the result is not used.
    bool (*init)();
    // false refuses the allocation.
    bool (*beforeAllocate)(AllocationSite* site, size_t rawSize, size_t alignment);
    // block is null when the allocation failed.
    void (*afterAllocate)(AllocationSite* site, void* block, size_t rawSize, size_t alignment);
    // false keeps the block: it is not released.
    bool (*beforeFree)(AllocationSite* site, void* block, size_t rawSize, size_t alignment);
    // Called after the release; block is only an identity by then.
    void (*afterFree)(AllocationSite* site, void* block, size_t rawSize, size_t alignment);
};
static_assert(sizeof(AllocatorHooks) == 40);
static_assert(offsetof(AllocatorHooks, beforeAllocate) == 8);
static_assert(offsetof(AllocatorHooks, afterAllocate) == 16);
static_assert(offsetof(AllocatorHooks, beforeFree) == 24);
static_assert(offsetof(AllocatorHooks, afterFree) == 32);

// Words 0 to 2 of the host's callbacks record (hevc_host_callbacks_s): context, allocate, free.
struct HostAllocator {
    void* context = nullptr;
    HostAllocate allocate = nullptr;
    HostFree free = nullptr;

    // Reads the three words from the host's record; a null record gives all zero.
    static HostAllocator fromRecord(const void* hostCallbacksRecord);
};

void* defaultAllocate(void* context, size_t bytes);
void defaultFree(void* context, void* rawBlock);

// The allocator record of a module.
struct AllocatorCallbacks {
    void* context = nullptr;
    HostAllocate allocate = defaultAllocate;
    HostFree free = defaultFree;
    bool (*init)() = nullptr;
    decltype(AllocatorHooks::beforeAllocate) beforeAllocate = nullptr;
    decltype(AllocatorHooks::afterAllocate) afterAllocate = nullptr;
    decltype(AllocatorHooks::beforeFree) beforeFree = nullptr;
    decltype(AllocatorHooks::afterFree) afterFree = nullptr;

    // The process heap, no hooks.
    static AllocatorCallbacks defaults() { return {}; }
    // The host's allocate and free are taken only as a pair: a host that gives one of them alone gets the process
    // heap for both. Either pointer may be null. Calls the hooks' init when there is one.
    static AllocatorCallbacks fromHost(const HostAllocator* host, const AllocatorHooks* hooks);
    static AllocatorCallbacks fromHostRecord(const void* hostCallbacksRecord, const AllocatorHooks* hooks);
};

// Header of an aligned block, in the two words just below the aligned address.
struct BlockHeader {
    void* rawBlock;
    size_t rawSize;
};
static_assert(sizeof(BlockHeader) == 16);

// Where the aligned block of the given raw block starts: at least 16 bytes in, at most alignment + 15. Any
// alignment from 1 up works, power of two or not.
inline uintptr_t alignedAddress(uintptr_t rawAddress, size_t alignment) {
    return (rawAddress + alignment + 15) / alignment * alignment;
}

// The core routines with the allocator record given directly, for owners that outlive their module record.
void* alignedAllocateWith(const AllocatorCallbacks& callbacks, const AllocationSite& site, size_t size,
                          size_t alignment) noexcept;
void alignedFreeWith(const AllocatorCallbacks& callbacks, const AllocationSite& site, void* block,
                     size_t alignment) noexcept;

// Core allocation: null for size 0 (no callback, no hook), for alignment 0, for a size whose raw size would not
// fit a word, for a hook's refusal and for a failed host allocation. Never throws.
void* alignedAllocate(const AllocationSite& site, size_t size, size_t alignment) noexcept;
// Core release: null is ignored. The alignment only reaches the hooks; the header words say the rest.
void alignedFree(const AllocationSite& site, void* block, size_t alignment) noexcept;

class Object {
  public:
    Object(software::Module* module, const Placement& placement) noexcept : module_(module), placement_(placement) {}
    // A derived constructor passes its owner here: the new object shares the owner's module and placement.
    Object(const Object& owner) noexcept = default;
    Object& operator=(const Object& other) noexcept = default;
    virtual ~Object();

    software::Module* module() const noexcept { return module_; }
    const Placement& placement() const noexcept { return placement_; }
    AllocationSite site() const noexcept { return {module_, placement_}; }

    // Throw std::bad_alloc for a null result of a non-zero size; size 0 gives null.
    void* allocate(size_t size) const { return allocateAligned(size, 1); }
    void* allocateAligned(size_t size, size_t alignment) const;
    void deallocate(void* block) const noexcept { deallocateAligned(block, 1); }
    void deallocateAligned(void* block, size_t alignment) const noexcept;

    // Owner-placed construction: new (owner) T(owner, ...). A throwing constructor releases the storage through
    // the owner again.
    static void* operator new(size_t size, const Object& owner) { return owner.allocate(size); }
    static void* operator new(size_t size, std::align_val_t alignment, const Object& owner) {
        return owner.allocateAligned(size, static_cast<size_t>(alignment));
    }
    static void operator delete(void* block, const Object& owner) noexcept { owner.deallocate(block); }
    static void operator delete(void* block, std::align_val_t alignment, const Object& owner) noexcept {
        owner.deallocateAligned(block, static_cast<size_t>(alignment));
    }
    // delete of an object: the destructors run, then the storage goes back through the module and placement the
    // object copied. The base destructor, the last to run, leaves them to this thread for the release that
    // follows at once. (A destroying delete would say this directly, but g++ rejects it for an Object that is
    // not the first base.)
    static void operator delete(void* storage) noexcept;

  private:
    software::Module* module_;
    Placement placement_;
};

// An owned object: deleting it releases its storage through its own module.
template <class T>
using Owned = std::unique_ptr<T>;

// Standard-container allocator drawing on the module of the object that owns the container. Allocators of one
// module are interchangeable: blocks carry their own header.
template <class T>
class Allocator {
  public:
    using value_type = T;
    // A moved-in container keeps the blocks it took and the site that can free them, so moving never allocates.
    using propagate_on_container_move_assignment = std::true_type;

    explicit Allocator(const Object& owner) noexcept : site_(owner.site()) {}
    template <class U>
    Allocator(const Allocator<U>& other) noexcept : site_(other.site()) {}

    T* allocate(size_t count) {
        if (count > maxCount) {
            throw std::bad_array_new_length();
        }
        void* block = alignedAllocate(site_, count * elementSize, alignment);
        if (block == nullptr && count != 0) {
            throw std::bad_alloc();
        }
        return static_cast<T*>(block);
    }
    void deallocate(T* block, size_t) noexcept { alignedFree(site_, block, alignment); }

    const AllocationSite& site() const noexcept { return site_; }

    template <class U>
    bool operator==(const Allocator<U>& other) const noexcept {
        return site_.module == other.site().module;
    }

  private:
    // Plain blocks use alignment 1 (16 bytes past a host block); only over-aligned types ask for more.
    static constexpr size_t alignment = alignof(T) > alignof(std::max_align_t) ? alignof(T) : 1;
    // The element may itself be a pointer: its size is meant.
    static constexpr size_t elementSize = sizeof(T);  // NOLINT(bugprone-sizeof-expression)
    static constexpr size_t maxCount = std::numeric_limits<size_t>::max() / elementSize;
    AllocationSite site_;
};

}  // namespace quorvane::memory
