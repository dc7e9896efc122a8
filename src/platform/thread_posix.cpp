#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "platform/thread.h"

namespace quorvane::platform {

namespace {

struct StartRecord {
    ThreadProcedure procedure;
    void* argument;
};

void* threadEntry(void* record) {
    const StartRecord start = *static_cast<StartRecord*>(record);
    delete static_cast<StartRecord*>(record);
    start.procedure(start.argument);
    return nullptr;
}

}  // namespace

OsThread::~OsThread() {
    join();
}

bool OsThread::start(ThreadProcedure procedure, void* argument) {
    auto* record = new (std::nothrow) StartRecord{procedure, argument};
    if (record == nullptr) {
        return false;
    }
    if (pthread_create(&native_, nullptr, threadEntry, record) != 0) {
        delete record;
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
    std::strncpy(shortName, name, sizeof(shortName) - 1);
    pthread_setname_np(thread.native(), shortName);
}

}  // namespace quorvane::platform
