/*
 * Turns requests for aligned memory into calls on a module's allocate and free callbacks, with
 * optional hooks around them. Allocation over-requests, rounds the address up and stores the raw
 * pointer and raw size below the result; release needs only the block to find them again. The same
 * callbacks must therefore serve both ends of a block's life. Object adds exceptions for failed
 * requests and hands its site from destructor to operator delete through a thread-local.
 */
#include "runtime/memory.h"

#include <cstdlib>
#include <cstring>

#include "runtime/module.h"

namespace quorvane::memory {

namespace {

constexpr size_t headerBytes = sizeof(BlockHeader);
// Room for the header words and for the alignment step on top of the requested size.
constexpr size_t overheadBytes(size_t alignment) {
    // Alignment 64 gives 64 + 16 - 1 = 79 extra bytes, the furthest that alignedAddress can move
    // the block into the raw storage.
    return alignment + headerBytes - 1;
}

BlockHeader* headerOf(void* block) {
    return static_cast<BlockHeader*>(block) - 1;
}

// A site without a module falls back to one shared process-heap record, built on first use.
const AllocatorCallbacks& callbacksOf(const AllocationSite& site) {
    static const AllocatorCallbacks processHeap = AllocatorCallbacks::defaults();
    return site.module != nullptr ? site.module->callbacks : processHeap;
}

}  // namespace

HostAllocator HostAllocator::fromRecord(const void* hostCallbacksRecord) {
    HostAllocator words;
    if (hostCallbacksRecord != nullptr) {
        // The record is the host's C struct of pointer-sized words; copy rather than alias it.
        std::memcpy(&words, hostCallbacksRecord, sizeof(words));
    }
    return words;
}

void* defaultAllocate(void*, size_t bytes) {
    return std::malloc(bytes);
}

void defaultFree(void*, void* rawBlock) {
    std::free(rawBlock);
}

AllocatorCallbacks AllocatorCallbacks::fromHost(const HostAllocator* host, const AllocatorHooks* hooks) {
    AllocatorCallbacks record;
    if (host != nullptr) {
        record.context = host->context;
        // The context may be kept even when the pair is incomplete, because the default functions
        // ignore it.
        if (host->allocate != nullptr && host->free != nullptr) {
            record.allocate = host->allocate;
            record.free = host->free;
        }
    }
    if (hooks != nullptr) {
        record.init = hooks->init;
        record.beforeAllocate = hooks->beforeAllocate;
        record.afterAllocate = hooks->afterAllocate;
        record.beforeFree = hooks->beforeFree;
        record.afterFree = hooks->afterFree;
    }
    if (record.init != nullptr) {
        record.init();
    }
    return record;
}

AllocatorCallbacks AllocatorCallbacks::fromHostRecord(const void* hostCallbacksRecord, const AllocatorHooks* hooks) {
    const HostAllocator host = HostAllocator::fromRecord(hostCallbacksRecord);
    return fromHost(hostCallbacksRecord != nullptr ? &host : nullptr, hooks);
}

void* alignedAllocate(const AllocationSite& site, size_t size, size_t alignment) noexcept {
    return alignedAllocateWith(callbacksOf(site), site, size, alignment);
}

void alignedFree(const AllocationSite& site, void* block, size_t alignment) noexcept {
    alignedFreeWith(callbacksOf(site), site, block, alignment);
}

void* alignedAllocateWith(const AllocatorCallbacks& callbacks, const AllocationSite& site, size_t size,
                          size_t alignment) noexcept {
    // Alignment 0 must stop here, since alignedAddress divides by it.
    if (size == 0 || alignment == 0 || size > std::numeric_limits<size_t>::max() - overheadBytes(alignment)) {
        return nullptr;
    }
    // Hooks get a pointer to this copy, so a change made by the first hook reaches the second but
    // not the caller's site.
    AllocationSite hookSite = site;
    const size_t rawSize = size + overheadBytes(alignment);
    if (callbacks.beforeAllocate != nullptr && !callbacks.beforeAllocate(&hookSite, rawSize, alignment)) {
        return nullptr;
    }
    void* raw = callbacks.allocate(callbacks.context, rawSize);
    void* block = nullptr;
    if (raw != nullptr) {
        // With raw address 1000, size 100 and alignment 64, rawSize is 179 and the block starts at
        // 1079 / 64 * 64 = 1024. Its header fills 1008 to 1023, and its end at 1124 stays within
        // the raw end at 1179.
        block = reinterpret_cast<void*>(alignedAddress(reinterpret_cast<uintptr_t>(raw), alignment));
        *headerOf(block) = {raw, rawSize};
    }
    // Also runs after a failed host allocation, with a null block, but not after a refusal by
    // beforeAllocate.
    if (callbacks.afterAllocate != nullptr) {
        callbacks.afterAllocate(&hookSite, block, rawSize, alignment);
    }
    return block;
}

void alignedFreeWith(const AllocatorCallbacks& callbacks, const AllocationSite& site, void* block,
                     size_t alignment) noexcept {
    if (block == nullptr) {
        return;
    }
    AllocationSite hookSite = site;
    // Copied before the release because the header lies inside the storage being freed, and
    // afterFree still needs the raw size.
    const BlockHeader header = *headerOf(block);
    if (callbacks.beforeFree != nullptr && !callbacks.beforeFree(&hookSite, block, header.rawSize, alignment)) {
        return;
    }
    callbacks.free(callbacks.context, header.rawBlock);
    if (callbacks.afterFree != nullptr) {
        callbacks.afterFree(&hookSite, block, header.rawSize, alignment);
    }
}

void* Object::allocateAligned(size_t size, size_t alignment) const {
    void* block = alignedAllocate(site(), size, alignment);
    if (block == nullptr && size != 0) {
        throw std::bad_alloc();
    }
    return block;
}

void Object::deallocateAligned(void* block, size_t alignment) const noexcept {
    alignedFree(site(), block, alignment);
}

namespace {

// The site of the Object destroyed last on this thread. A deleting destructor runs the base destructor and then
// operator delete with nothing in between that could leave the thread.
thread_local AllocationSite destroyedSite;

}  // namespace

Object::~Object() {
    // Members of a derived object are destroyed before this runs, so the enclosing object's site
    // replaces any that a nested Object left.
    destroyedSite = site();
}

void Object::operator delete(void* storage) noexcept {
    alignedFree(destroyedSite, storage, 1);
}

}  // namespace quorvane::memory
