// The controller's workers: the thread count the settings ask for, applied to the decoder's own pool only after
// the pipeline is drained, and a host's pool that is never resized.
#include "core/decoder_workers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "../api/decode_harness.h"
#include "api/decoder_handle.h"
#include "core/decoder.h"
#include "core/picture.h"
#include "runtime/module.h"

namespace dec_hevc_core {
namespace {

class DecoderWorkersTest : public ::testing::Test {
  protected:
    quorvane::hardware::Topology topology{"numa:2 core:2 pu:2"};
    quorvane::software::Module module{topology, nullptr, nullptr};
    quorvane::software::Thread owner{module};
};

TEST_F(DecoderWorkersTest, WantsTheWorkersTheSettingsName) {
    hevc_core_settings_s settings;
    DecoderWorkers workers(owner, settings);
    struct Case {
        int32_t model;
        uint16_t threads;
        uint32_t expected;
    };
    for (const Case c : {Case{threading_single, 4, 0}, Case{threading_single, threads_automatic, 0},
                         Case{threading_pictures, 3, 3}, Case{threading_within_picture, 1, 1},
                         Case{-1, threads_automatic, 8}, Case{threading_pictures, 0, 8}, Case{7, 16384, 16384}}) {
        settings.threading_model = c.model;
        settings.threads = c.threads;
        EXPECT_EQ(workers.wanted_workers(settings), c.expected) << c.model << " " << c.threads;
    }
}

TEST_F(DecoderWorkersTest, ResizesItsOwnPoolOnlyAfterDraining) {
    hevc_core_settings_s settings;
    DecoderWorkers workers(owner, settings);
    ASSERT_FALSE(workers.host_supplied());
    quorvane::IThreadPool& pool = workers.pool();
    EXPECT_EQ(pool.threadCount(), 0u);  // no threads until a submission asks for them
    uint32_t drained = 0;
    const auto drain = [&] {
        EXPECT_EQ(pool.threadCount(), drained == 0 ? 0u : 3u);  // still the old count
        ++drained;
    };
    workers.apply(3, drain);
    EXPECT_EQ(pool.threadCount(), 3u);
    EXPECT_EQ(workers.worker_count(), 3u);
    workers.apply(3, drain);  // unchanged: nothing waits
    EXPECT_EQ(drained, 1u);
    workers.apply(0, drain);
    EXPECT_EQ(pool.threadCount(), 0u);
    EXPECT_EQ(drained, 2u);
    // More workers than processors: the pool runs one per processor, and asking again changes nothing.
    workers.apply(100, [] {});
    EXPECT_EQ(workers.worker_count(), 8u);
    workers.apply(100, drain);
    EXPECT_EQ(drained, 2u);
    EXPECT_EQ(&workers.pool(), &pool);
}

struct CountingHostPool : qvr_host_pool_s {
    uint32_t resized = 0;
};

CountingHostPool& counting(qvr_host_pool_s* pool) {
    return *static_cast<CountingHostPool*>(pool);
}

const qvr_thread_pool_functions_s counting_functions = {
    [](qvr_host_pool_s*, uint32_t) {},
    [](qvr_host_pool_s*) -> uint32_t { return 0; },
    [](qvr_host_pool_s*, const qvr_task_item_s*) {},
    [](qvr_host_pool_s* pool, int32_t) { ++counting(pool).resized; },
    [](qvr_host_pool_s*) -> uint32_t { return 2; },
    [](qvr_host_pool_s*) -> void* { return nullptr; },
};

TEST_F(DecoderWorkersTest, LeavesAHostPoolAsItIs) {
    CountingHostPool host;
    host.functions = &counting_functions;
    hevc_core_settings_s settings;
    settings.external_pool = &host;
    DecoderWorkers workers(owner, settings);
    EXPECT_TRUE(workers.host_supplied());
    bool drained = false;
    workers.apply(5, [&] { drained = true; });
    workers.apply(0, [&] { drained = true; });
    EXPECT_FALSE(drained);
    EXPECT_EQ(host.resized, 0u);
    EXPECT_EQ(workers.worker_count(), 0u);
    EXPECT_EQ(workers.pool().threadCount(), 2u);
    EXPECT_EQ(workers.pool().lockfreePool(), nullptr);
}

// Construction leaves a waiter event ready for every thread that may block on a task at once (the pool's threads
// and the put-data thread); one more thread waiting makes one more.
TEST_F(DecoderWorkersTest, MakesAWaiterEventForEveryThreadThatMayWait) {
    static std::atomic<uint32_t> allocations{0};
    quorvane::memory::AllocatorHooks hooks{};
    hooks.afterAllocate = [](quorvane::memory::AllocationSite*, void* block, size_t, size_t) {
        if (block != nullptr) {
            allocations.fetch_add(1);
        }
    };
    quorvane::software::Module counted{topology, nullptr, &hooks};
    quorvane::software::Thread counted_owner{counted};
    CountingHostPool host;
    host.functions = &counting_functions;  // two threads
    hevc_core_settings_s own_settings;
    hevc_core_settings_s host_settings;
    host_settings.external_pool = &host;
    struct Case {
        const hevc_core_settings_s* settings;
        uint32_t ready;
    };
    for (const Case c : {Case{&own_settings, 1}, Case{&host_settings, 3}}) {
        DecoderWorkers workers(counted_owner, *c.settings);
        std::vector<quorvane::thread::FiberPool::Event*> taken;
        allocations = 0;
        for (uint32_t i = 0; i < c.ready; ++i) {
            taken.push_back(workers.fibers().acquireEvent());
        }
        EXPECT_EQ(allocations.load(), 0u) << c.ready;
        taken.push_back(workers.fibers().acquireEvent());
        EXPECT_EQ(allocations.load(), 1u) << c.ready;
        std::sort(taken.begin(), taken.end());
        EXPECT_EQ(std::adjacent_find(taken.begin(), taken.end()), taken.end());
        for (quorvane::thread::FiberPool::Event* event : taken) {
            workers.fibers().releaseEvent(event);
        }
    }
}

// The controller owns the worker pool from its creation, without threads; each submission applies the thread
// count of the settings, none for single-threaded decoding.
// The parallel pipelines spread successive pictures over the lane groups by decode order: modulo the worker
// count on machines of several NUMA nodes, modulo 65535 (in effect the one group of variant A) otherwise.
TEST_F(DecoderWorkersTest, TargetGroupsFollowTheDecodeOrder) {
    struct Case {
        uint32_t order, mode, workers;
        uint16_t group;
    };
    const Case cases[] = {
        {0, DecoderWorkers::placement_per_node, 8, 0},      {9, DecoderWorkers::placement_per_node, 8, 1},
        {13, DecoderWorkers::placement_per_node, 8, 5},     {13, DecoderWorkers::placement_one_group, 8, 13},
        {65536, DecoderWorkers::placement_one_group, 8, 1}, {7, DecoderWorkers::placement_per_node, 0, 7},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecoderWorkers::group_for(c.order, c.mode, c.workers), c.group)
            << c.order << " " << c.mode << " " << c.workers;
    }
    // The placement mode follows the pool's variant on this machine, whoever's pool the tasks go to.
    hevc_core_settings_s settings;
    DecoderWorkers workers(owner, settings);
    const bool oneNode = quorvane::thread::decoderVariant() == quorvane::thread::Variant::A;
    EXPECT_EQ(workers.placement_mode(),
              oneNode ? DecoderWorkers::placement_one_group : DecoderWorkers::placement_per_node);
}

// Pictures of about 1920 x 1080 without wavefront rows are tuned on the older server processors: the placement
// slot override where a node has at most 10 cores, the pipeline tuning byte on 0x206d0 alone.
TEST(PipelineTuning, NearHdPicturesWithoutWavefrontsOnOlderServers) {
    const TuningMachine sandy{true, false, false, 8};
    const TuningMachine haswell{false, false, true, 10};
    const TuningMachine wide{false, true, false, 12};
    const TuningMachine other{false, false, false, 4};
    struct Case {
        int32_t width, height;
        bool wavefront;
        TuningMachine machine;
        uint8_t override_byte, tuning_byte;
    };
    const Case cases[] = {
        {1920, 1080, false, sandy, 1, 1}, {2279, 1439, false, sandy, 1, 1}, {2280, 1080, false, sandy, 0, 0},
        {1920, 720, false, sandy, 0, 0},  {1920, 1080, true, sandy, 0, 0},  {1920, 1088, false, haswell, 1, 0},
        {1920, 1080, false, wide, 0, 0},  {1920, 1080, false, other, 0, 0}, {1561, 721, false, haswell, 1, 0},
    };
    for (const Case& c : cases) {
        const PipelineTuning tuning = pipeline_tuning_for(c.width, c.height, c.wavefront, c.machine);
        EXPECT_EQ(tuning.placement_slot_override, c.override_byte) << c.width << "x" << c.height << " " << c.wavefront;
        EXPECT_EQ(tuning.pipeline_tuning, c.tuning_byte) << c.width << "x" << c.height << " " << c.wavefront;
    }
}

TEST(DecoderWorkers, FollowTheSettingsAtEachSubmission) {
    hevc_dec_api_s* api = createDecoderHEVC(nullptr, nullptr, nullptr);
    ASSERT_NE(api, nullptr);
    auto& core = *static_cast<decoder_c*>(hevc_dec_wrapper::from(api)->core());
    quorvane::IThreadPool* const pool = core.worker_pool();
    ASSERT_NE(pool, nullptr);
    ASSERT_NE(pool->lockfreePool(), nullptr);
    EXPECT_EQ(pool->threadCount(), 0u);
    EXPECT_FALSE(core.workers().host_supplied());

    const std::vector<uint8_t> stream = qvr_test::read_stream(qvr_test::fixture("b_deblocked.hevc"));
    struct Step {
        int32_t model;
        uint32_t threads;
        uint32_t expected;
    };
    const uint32_t processors = std::max<uint32_t>(core.module()->threads.count(), 1);
    uint32_t applied = 0;
    for (const Step step : {Step{2, 2, 2}, Step{1, 3, 3}, Step{0, 3, 0}, Step{2, 0, processors}}) {
        SCOPED_TRACE(testing::Message() << "model " << step.model << ", threads " << step.threads);
        ASSERT_EQ(api->control(api, static_cast<uint32_t>(step.model), HEVC_CTRL_SET_THREADING_MODEL, nullptr, 0), 0u);
        ASSERT_EQ(api->control(api, step.threads, HEVC_CTRL_SET_THREAD_COUNT, nullptr, 0), 0u);
        EXPECT_EQ(pool->threadCount(), applied);  // the controls alone change nothing
        qvr_test::feed_and_drain(api, stream, [] {});
        applied = pool->threadCount();
        EXPECT_EQ(core.worker_pool(), pool);
        EXPECT_EQ(pool->threadCount(), std::min(step.expected, processors));
        EXPECT_EQ(core.workers().worker_count(), std::min(step.expected, processors));
        api->control(api, 0, HEVC_CTRL_RESET, nullptr, 0);
    }
    api->release(api);
}

}  // namespace
}  // namespace dec_hevc_core
