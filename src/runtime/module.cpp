/*
 * Builds the context that owners of memory hang on: a module settles its allocator record, then
 * its NUMA nodes, then its processors, and the thread and process objects take their placement
 * from it. Placement::forModule ties the two sides together by asking the module for its first
 * processor. The current module is a plain per-thread pointer, null until set, and setting it
 * transfers no ownership.
 */
#include "runtime/module.h"

#include <hwloc.h>

#include "platform/thread.h"

namespace quorvane::software {

namespace {

thread_local Module* threadModule = nullptr;

// Runs inside the member initializers, so an empty set makes the constructor throw and no module
// with an empty processor set comes to exist.
const hardware::Threads& checkedThreads(const hardware::Threads& threads) {
    if (threads.empty()) {
        throw hardware::NoProcessorsError();
    }
    return threads;
}

}  // namespace

Module::Module(const hardware::Topology& topology, const void* hostCallbacksRecord, const memory::AllocatorHooks* hooks,
               uint64_t nodeSelection)
    : callbacks(memory::AllocatorCallbacks::fromHostRecord(hostCallbacksRecord, hooks)),
      nodes(topology, nodeSelection),
      threads(checkedThreads(nodes.threads())) {}

Module::Module(const memory::AllocatorCallbacks& allocator)
    : callbacks(allocator),
      nodes(hardware::Topology::process(), hardware::NumaNodes::allNodes),
      threads(checkedThreads(nodes.threads())) {}

// The nodes are widened to whole nodes while threads keeps exactly the given processors, so
// nodes.threads() may hold more than threads does.
Module::Module(const void* hostCallbacksRecord, const memory::AllocatorHooks* hooks,
               const hardware::Threads& processors)
    : callbacks(memory::AllocatorCallbacks::fromHostRecord(hostCallbacksRecord, hooks)),
      nodes(hardware::NumaNodes::fromThreads(processors)),
      threads(checkedThreads(processors)) {}

// noipa keeps the compiler from folding the thread-local address into callers that may migrate between threads.
#if __has_cpp_attribute(gnu::noipa)
#define QVR_NOT_FOLDED gnu::noipa
#else
#define QVR_NOT_FOLDED gnu::noinline
#endif
[[QVR_NOT_FOLDED]] Module* currentModule() noexcept {
    return threadModule;
}

[[QVR_NOT_FOLDED]] void setCurrentModule(Module* module) noexcept {
    threadModule = module;
}

Thread::Thread(Module& module)
    : Object(&module, memory::Placement::forModule(module, memory::Placement::moduleLevel)) {}

uint16_t Thread::identityWord(uint32_t k) const {
    // Thread id 0x00012345 reads as 0x2345 for k = 0 and 0x0001 for k = 1.
    if (k < 2) {
        return static_cast<uint16_t>(identity_.threadId >> (16 * k));
    }
    if (k < 6) {
        return static_cast<uint16_t>(identity_.word >> (16 * (k - 2)));
    }
    return k == 6 ? identity_.shortWord : 0;
}

bool CurrentThread::locate(const hardware::Topology& topology, hardware::ObjectRef& processor) {
    if (!topology.capabilities().getThisthreadLastCpuLocation) {
        return false;
    }
    // The bitmap may need memory, and running out counts as not knowing the location.
    try {
        hardware::Bitmap where;
        if (hwloc_get_last_cpu_location(topology.handle(), where.get(), HWLOC_CPUBIND_THREAD) != 0 || where.empty()) {
            return false;
        }
        processor = topology.processorByOsIndex(static_cast<uint32_t>(where.first()));
        return processor.valid();
    } catch (const std::bad_alloc&) {
        return false;
    }
}

CurrentThread::CurrentThread(Module& module) : Thread(module) {
    // Where the thread last ran, whether or not the module may use that processor: the objects of this call are
    // used here.
    hardware::ObjectRef processor;
    if (locate(module.threads.topology(), processor)) {
        // Only the Object part is replaced, so the identity held by Thread stays as it was.
        static_cast<Object&>(*this) =
            Object(&module, memory::Placement::fromProcessor(processor, memory::Placement::moduleLevel));
    }
    setThreadId(platform::currentThreadId());
}

Process::Process(Module& module)
    : Object(&module, memory::Placement::forModule(module, memory::Placement::processLevel)) {}

}  // namespace quorvane::software

namespace quorvane::memory {

Placement Placement::forModule(const software::Module& module, uint32_t level) {
    return fromProcessor(module.threads.at(0), level);
}

}  // namespace quorvane::memory

namespace quorvane::software {

Module& Process::processModule() {
    // Never destroyed: objects made from it may be released by other statics' destructors at exit.
    static Module* const processModule = new Module(memory::AllocatorCallbacks::defaults());
    return *processModule;
}

Process& Process::instance() {
    // The module is built before the process object that refers to it.
    static Process process(processModule());
    return process;
}

}  // namespace quorvane::software
