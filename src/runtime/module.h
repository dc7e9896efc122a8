// A module is the context of one decoder, one session or the process: the allocator record through which all
// memory of that context is obtained, and the NUMA nodes and processors it may use. Objects reach their module
// through memory::Object. A module is built on the process heap, is read-only after construction, is shared by
// every thread working for its context and must outlive every object and block made from it.
//
// Each thread also has a current module: the one a host call is working for, set around that call.
#pragma once

#include <cstdint>

#include "runtime/memory.h"
#include "runtime/processor_sets.h"

namespace quorvane::software {

class Module {
  public:
    // From the host's callbacks record (words 0 to 2) and its optional hooks record, either may be null, with the
    // NUMA nodes a selection word names (NumaNodes). Throws hardware::NoProcessorsError when the selection leaves
    // no processor, std::bad_alloc when memory runs out.
    Module(const hardware::Topology& topology, const void* hostCallbacksRecord, const memory::AllocatorHooks* hooks,
           uint64_t nodeSelection = hardware::NumaNodes::allNodes);
    // Every node of the process topology with the given allocator.
    explicit Module(const memory::AllocatorCallbacks& allocator);
    // The nodes covering a set of processors, and exactly those processors (sessions).
    Module(const void* hostCallbacksRecord, const memory::AllocatorHooks* hooks, const hardware::Threads& threads);
    Module(const Module&) = default;
    Module& operator=(const Module&) = delete;
    virtual ~Module() = default;

    const memory::AllocatorCallbacks callbacks;
    const hardware::NumaNodes nodes;
    const hardware::Threads threads;
};

// The module the calling thread works for, or null. Read through an out-of-line call each time: a fiber may
// resume on another thread, and a cached thread-local address would name the old thread's slot.
Module* currentModule() noexcept;
void setCurrentModule(Module* module) noexcept;

// Makes a module current for one scope and restores the previous one on the way out.
class CurrentModuleScope {
  public:
    explicit CurrentModuleScope(Module* module) noexcept : previous_(currentModule()) { setCurrentModule(module); }
    ~CurrentModuleScope() { setCurrentModule(previous_); }
    CurrentModuleScope(const CurrentModuleScope&) = delete;
    CurrentModuleScope& operator=(const CurrentModuleScope&) = delete;

  private:
    Module* previous_;
};

// An object standing for an operating-system thread, made for a module; the owner of the objects made for work
// on that thread. Two of them stand for the same thread when their thread ids are equal.
class Thread : public memory::Object {
  public:
    // Placed on the module's first processor.
    explicit Thread(Module& module);
    explicit Thread(const memory::Object& owner) : Object(owner) {}

    uint32_t threadId() const { return identity_.threadId; }
    void setThreadId(uint32_t id) { identity_.threadId = id; }
    bool sameThread(const Thread& other) const { return identity_.threadId == other.identity_.threadId; }
    // The identity read as 16-bit words, low halves first: 0 and 1 the thread id, 2 to 5 the 64-bit word, 6 the
    // 16-bit word; 0 past them.
    uint16_t identityWord(uint32_t k) const;

  private:
    // Who the thread is: its id, and two words that nothing sets yet (zero, copied with the object).
    struct Identity {
        uint32_t threadId = 0;
        uint64_t word = 0;
        uint16_t shortWord = 0;
    };
    Identity identity_;
};

// The calling thread, placed on the processor it last ran on (or the module's first processor when the system
// cannot say). Made on the stack as the owner of what one host call creates; releases nothing.
class CurrentThread : public Thread {
  public:
    explicit CurrentThread(Module& module);

    // The processor of the topology the calling thread last ran on; false when the system cannot say. Never
    // throws.
    static bool locate(const hardware::Topology& topology, hardware::ObjectRef& processor);
};

// The process singleton: its module draws on the process heap and may use every NUMA node. Process-wide objects
// (the decoder's picture pool, decoding tasks) take their module and placement from it. Built on first use, once,
// whichever threads race for it.
class Process : public memory::Object {
  public:
    static Process& instance();
    static Module& processModule();

  private:
    explicit Process(Module& module);
};

}  // namespace quorvane::software
