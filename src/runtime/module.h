// A module is the context of one decoder, one session or the process: the allocator record through which all
// memory of that context is obtained, and the processors and NUMA nodes it may use. Objects reach their module
// through memory::Object. A module is built on the process heap, is read-only after construction, is shared by
// every thread working for its context and must outlive every object and block made from it.
//
// Each thread also has a current module: the one a host call is working for, set around that call.
#pragma once

#include "runtime/memory.h"

namespace quorvane::software {

class Module {
  public:
    explicit Module(const memory::AllocatorCallbacks& allocator) : callbacks(allocator) {}
    // From the host's callbacks record (words 0 to 2) and its optional hooks record; either may be null.
    Module(const void* hostCallbacksRecord, const memory::AllocatorHooks* hooks)
        : callbacks(memory::AllocatorCallbacks::fromHostRecord(hostCallbacksRecord, hooks)) {}
    Module(const Module&) = default;
    Module& operator=(const Module&) = delete;
    virtual ~Module() = default;

    const memory::AllocatorCallbacks callbacks;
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

// The process singleton: its module draws on the process heap and may use every NUMA node. Process-wide objects
// (the decoder's picture pool, decoding tasks) take their module and placement from it. Built on first use, once,
// whichever threads race for it.
class Process : public memory::Object {
  public:
    static Process& instance();
    static Module& processModule();

  private:
    explicit Process(Module* module);
};

}  // namespace quorvane::software
