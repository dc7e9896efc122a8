#include "runtime/module.h"

namespace quorvane::software {

namespace {

thread_local Module* threadModule = nullptr;

}  // namespace

// noipa keeps the compiler from folding the thread-local address into callers that may migrate between threads.
[[gnu::noipa]] Module* currentModule() noexcept {
    return threadModule;
}

[[gnu::noipa]] void setCurrentModule(Module* module) noexcept {
    threadModule = module;
}

Process::Process(Module* module) : Object(module, memory::Placement{}) {}

Module& Process::processModule() {
    // Never destroyed: objects made from it may be released by other statics' destructors at exit.
    static Module* const processModule = new Module(memory::AllocatorCallbacks::defaults());
    return *processModule;
}

Process& Process::instance() {
    static Process process(&processModule());
    return process;
}

}  // namespace quorvane::software
