/*
 * Connects the plain callback record to an Object: the context word carries the object, and the
 * callbacks cast it back to allocate and free through it.
 */
#include "runtime/ext_allocator.h"

#include "runtime/module.h"

namespace quorvane::memory {

// The const_cast only fits the owner into the void* context; the callbacks restore the const.
// Without a module, the node stays anyNode.
CExtAllocator::CExtAllocator(const Object& owner)
    : allocate(extAllocateFromObject), free(extFreeToObject), node(anyNode), context(const_cast<Object*>(&owner)) {
    const software::Module* module = owner.module();
    if (module == nullptr || module->nodes.count() == hardware::numaNodeCount()) {
        return;
    }
    const hardware::ObjectRef first = module->nodes.at(0);
    if (first.valid()) {
        node = static_cast<int32_t>(first.osIndex());
        allocate = extAllocateFromObjectOnNode;
    }
}

void* extAllocateFromObject(void* context, size_t bytes, int32_t) {
    try {
        return static_cast<const Object*>(context)->allocate(bytes);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* extAllocateFromObjectOnNode(void* context, size_t bytes, int32_t node) {
    return extAllocateFromObject(context, bytes, node);
}

void extFreeToObject(void* context, void* block) {
    static_cast<const Object*>(context)->deallocate(block);
}

}  // namespace quorvane::memory
