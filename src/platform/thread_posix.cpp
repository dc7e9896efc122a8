/*
 * Runs a procedure on a pthread and joins it in the destructor at the latest. start() hands the
 * object itself to the new thread, so the object must outlive the procedure. The other functions
 * wrap scheduler, clock and naming calls.
 */
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "platform/thread.h"

namespace quorvane::platform {

OsThread::~OsThread() {
    join();
}

void* OsThread::entry(void* self) {
    run(*static_cast<OsThread*>(self));
    return nullptr;
}

bool OsThread::start(ThreadProcedure procedure, void* argument) {
    // Stored before pthread_create, as the new thread may read both before that call returns.
    procedure_ = procedure;
    argument_ = argument;
    if (pthread_create(&native_, nullptr, entry, this) != 0) {
        return false;
    }
    started_ = true;
    return true;
}

void OsThread::join() {
    if (started_) {
        pthread_join(native_, nullptr);
        started_ = false;
    }
}

uint32_t currentThreadId() {
    return static_cast<uint32_t>(syscall(SYS_gettid));
}

NativeThread currentNativeThread() {
    return pthread_self();
}

void yieldThread() {
    sched_yield();
}

void sleepMilliseconds(uint32_t milliseconds) {
    timespec duration{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000};
    // An interrupted nanosleep writes the time left into duration, and the loop resumes with it;
    // 1500 ms starts as 1 s and 500000000 ns.
    while (nanosleep(&duration, &duration) != 0) {
    }
}

double processCpuSeconds() {
    timespec used{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) * 1e-9;
}

void setThreadName(const OsThread& thread, const char* name) {
    // The kernel keeps at most 15 characters.
    char shortName[16] = {};
    // Copies at most 15 bytes, so the zero-filled last one remains the terminator.
    std::strncpy(shortName, name, sizeof(shortName) - 1);
    pthread_setname_np(thread.native(), shortName);
}

}  // namespace quorvane::platform
