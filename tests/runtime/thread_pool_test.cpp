#include "runtime/host_thread_pool.h"

#include <gtest/gtest.h>

#include "quorvane/hevc_session.h"
#include "runtime/fiber_task.h"
#include "runtime/module.h"

namespace quorvane {
namespace {

// A pool as a C host writes one: a record of six functions behind the object's first word. It runs every item at
// once in the submitting thread, and counts what it is asked.
struct HostPool {
    qvr_host_pool_s base;
    int submitted = 0;
    int32_t lastCount = 0;
};

const qvr_thread_pool_functions_s hostFunctions = {
    [](qvr_host_pool_s*, uint32_t) {},
    [](qvr_host_pool_s*) { return uint32_t{5}; },
    [](qvr_host_pool_s* pool, const qvr_task_item_s* item) {
        ++reinterpret_cast<HostPool*>(pool)->submitted;
        item->run(item->argument);
    },
    [](qvr_host_pool_s* pool, int32_t count) { reinterpret_cast<HostPool*>(pool)->lastCount = count; },
    [](qvr_host_pool_s*) { return uint32_t{3}; },
    [](qvr_host_pool_s*) -> void* { return nullptr; },
};

TEST(HostPoolTest, AHostPoolIsCalledThroughTheSixSlots) {
    HostPool host{{&hostFunctions}};
    // The library receives a host pool as an untyped pointer from the host's settings and wraps it.
    HostThreadPool wrapped(&host.base);
    IThreadPool* pool = &wrapped;
    EXPECT_EQ(pool->takeStatus(), 5u);
    EXPECT_EQ(pool->threadCount(), 3u);
    pool->setThreadCount(IThreadPool::defaultThreads);
    EXPECT_EQ(host.lastCount, -1);
    EXPECT_EQ(pool->lockfreePool(), nullptr);

    // A fiber task on a host pool goes through submit, and parks and resumes through it too.
    software::Module module{memory::AllocatorCallbacks::defaults()};
    const software::Thread owner{module};
    thread::FiberPool fibers{owner};
    thread::FiberDependency gate;
    bool finished = false;
    thread::FiberTaskFP task(*pool, fibers, [&] {
        thread::FiberTask::waitOn(gate);
        finished = true;
    });
    task.start();
    EXPECT_EQ(host.submitted, 1);
    EXPECT_FALSE(finished);
    gate.release();
    EXPECT_EQ(host.submitted, 2);
    EXPECT_TRUE(finished);
    EXPECT_TRUE(task.complete());
}

}  // namespace
}  // namespace quorvane
