/*
 * Runs a procedure on a Win32 thread whose handle the object owns from start() until join() closes
 * it. The new thread reads its procedure and argument from the object, which must therefore
 * outlive it. Naming a thread works by raising an exception that a debugger can catch, with a
 * temporary handler for when none does.
 */
#include <windows.h>

#include <new>

#include "platform/thread.h"

namespace quorvane::platform {

namespace {

// The debugger naming convention: exception 0x406D1388 carrying this record. g++ has no __try, so a vectored
// handler swallows the exception when no debugger takes it.
constexpr DWORD setThreadNameException = 0x406D1388;

#pragma pack(push, 8)
struct ThreadNameRecord {
    DWORD type;  // 0x1000
    LPCSTR name;
    DWORD threadId;
    DWORD flags;
};
#pragma pack(pop)

// Resuming execution makes RaiseException return normally; other exceptions are passed on to the
// next handler.
LONG CALLBACK swallowThreadName(EXCEPTION_POINTERS* exception) {
    return exception->ExceptionRecord->ExceptionCode == setThreadNameException ? EXCEPTION_CONTINUE_EXECUTION
                                                                               : EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

OsThread::~OsThread() {
    join();
}

unsigned long __stdcall OsThread::entry(void* self) {
    run(*static_cast<OsThread*>(self));
    return 0;
}

bool OsThread::start(ThreadProcedure procedure, void* argument) {
    // Set before CreateThread, since the new thread may read them before that call returns.
    procedure_ = procedure;
    argument_ = argument;
    DWORD id = 0;
    native_ = CreateThread(nullptr, 0, entry, this, 0, &id);
    if (native_ == nullptr) {
        return false;
    }
    id_ = id;
    started_ = true;
    return true;
}

void OsThread::join() {
    if (started_) {
        WaitForSingleObject(native_, INFINITE);
        CloseHandle(native_);
        native_ = nullptr;
        // Makes a second join, such as the destructor's, do nothing instead of using the closed
        // handle.
        started_ = false;
    }
}

uint32_t currentThreadId() {
    return GetCurrentThreadId();
}

NativeThread currentNativeThread() {
    // This is a pseudo-handle: it means whichever thread uses it, and needs no CloseHandle.
    return GetCurrentThread();
}

void yieldThread() {
    Sleep(0);
}

void sleepMilliseconds(uint32_t milliseconds) {
    Sleep(milliseconds);
}

double processCpuSeconds() {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) {
        return 0;
    }
    // Joins the two 32-bit halves: high 1 and low 0 give 4294967296 ticks, about 429.5 seconds.
    const auto ticks = [](const FILETIME& time) {
        return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    // FILETIME counts 100-nanosecond steps.
    return static_cast<double>(ticks(kernel) + ticks(user)) * 1e-7;
}

void setThreadName(const OsThread& thread, const char* name) {
    ThreadNameRecord record{0x1000, name, thread.id(), 0};
    PVOID handler = AddVectoredExceptionHandler(1, swallowThreadName);
    // The record travels as pointer-sized arguments: 24 bytes make 3 on 64-bit, 16 bytes make 4 on
    // 32-bit.
    RaiseException(setThreadNameException, 0, sizeof(record) / sizeof(ULONG_PTR),
                   reinterpret_cast<const ULONG_PTR*>(&record));
    if (handler != nullptr) {
        RemoveVectoredExceptionHandler(handler);
    }
}

}  // namespace quorvane::platform
