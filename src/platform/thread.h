// Operating-system threads: creation, joining, identity, yielding, sleeping and debugger names. The runtime's pools
// are the only users; they need the native handle because binding a thread to processors (hwloc) takes it.
#pragma once

#include <cstdint>

#if !defined(_WIN32)
#include <pthread.h>
#endif

namespace quorvane::platform {

#if defined(_WIN32)
using NativeThread = void*;  // HANDLE
#else
using NativeThread = pthread_t;
#endif

using ThreadProcedure = void (*)(void* argument);

// One started thread. Not copyable; join before destroying it.
class OsThread {
  public:
    OsThread() = default;
    OsThread(const OsThread&) = delete;
    OsThread& operator=(const OsThread&) = delete;
    ~OsThread();

    // false when the system could not create the thread.
    bool start(ThreadProcedure procedure, void* argument);
    void join();

    bool started() const { return started_; }
    NativeThread native() const { return native_; }
    uint32_t id() const { return id_; }

  private:
    // What the new thread runs, read by it from here: starting a thread takes no block of memory.
    static void run(OsThread& self) { self.procedure_(self.argument_); }
#if defined(_WIN32)
    static unsigned long __stdcall entry(void* self);
#else
    static void* entry(void* self);
#endif

    ThreadProcedure procedure_ = nullptr;
    void* argument_ = nullptr;
    NativeThread native_{};
    uint32_t id_ = 0;
    bool started_ = false;
};

// The calling thread's system id (GetCurrentThreadId or the kernel's thread id).
uint32_t currentThreadId();
// A handle to the calling thread that is valid on the calling thread.
NativeThread currentNativeThread();
void yieldThread();
void sleepMilliseconds(uint32_t milliseconds);
// Processor time the whole process has used so far, in seconds.
double processCpuSeconds();
// Names the thread for debuggers; best effort.
void setThreadName(const OsThread& thread, const char* name);

}  // namespace quorvane::platform
