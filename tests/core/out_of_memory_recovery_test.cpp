// Recovery from a failed allocation gives up memory in steps: spare pictures kept for overlap first, then the
// pipeline with the automatic threading model; with nothing left to give it fails. Decoding goes on afterwards.
#include <gtest/gtest.h>

#include <vector>

#include "../api/decode_harness.h"
#include "api/decoder_handle.h"
#include "core/decoder.h"
#include "core/picture.h"
#include "runtime/lockfree_thread_pool.h"

namespace dec_hevc_core {
namespace {

TEST(OutOfMemoryRecovery, GivesUpSparePicturesThenThePipelineThenFails) {
    hevc_dec_api_s* api = createDecoderHEVC(nullptr, nullptr, nullptr);
    ASSERT_NE(api, nullptr);
    auto& core = *static_cast<decoder_c*>(hevc_dec_wrapper::from(api)->core());
    dpb_c& dpb = core.dpb();
    // Room for pictures in flight beyond the DPB's own five, then eight pictures in use and none free.
    dpb.set_pool_sizes(0, 9, 0);
    ASSERT_EQ(dpb.capacity(), 10u);
    std::vector<picture_c*> held;
    while (dpb.pool_count() < 8) {
        picture_c* picture = dpb.acquire_picture();
        ASSERT_NE(picture, nullptr);
        held.push_back(picture);
    }
    ASSERT_EQ(core.settings().pictures_in_flight, pictures_in_flight_automatic);

    EXPECT_TRUE(core.recover_from_out_of_memory());
    EXPECT_EQ(core.settings().pictures_in_flight, 8u - 5u - 1u);
    EXPECT_EQ(core.settings().threading_model, -1);

    EXPECT_TRUE(core.recover_from_out_of_memory());
    EXPECT_EQ(core.settings().threading_model, threading_within_picture);

    EXPECT_FALSE(core.recover_from_out_of_memory());

    for (picture_c* picture : held) {
        picture->release();
    }
    // Every free picture beyond the capacity can go now, and a stream decodes whole.
    EXPECT_TRUE(core.recover_from_out_of_memory());
    const std::vector<uint8_t> stream = qvr_test::read_stream(qvr_test::fixture("intra.hevc"));
    uint32_t shown = 0;
    qvr_test::feed_and_drain(api, stream, [&] { shown += qvr_test::picture_shown(api); });
    EXPECT_EQ(shown, 2u);
    api->release(api);
}

// Giving up the pipeline also hands the own pool's free fiber stacks back and restarts its threads at their
// count; decoding with threads goes on afterwards.
TEST(OutOfMemoryRecovery, GivingUpThePipelineFreesTheWorkersSpareStacks) {
    hevc_dec_api_s* api = createDecoderHEVC(nullptr, nullptr, nullptr);
    ASSERT_NE(api, nullptr);
    ASSERT_EQ(api->control(api, 4, HEVC_CTRL_SET_THREAD_COUNT, nullptr, 0), 0u);
    auto& core = *static_cast<decoder_c*>(hevc_dec_wrapper::from(api)->core());
    const std::vector<uint8_t> stream = qvr_test::read_stream(qvr_test::fixture("wavefront.hevc"));
    uint32_t shown = 0;
    qvr_test::feed_and_drain(api, stream, [&] { shown += qvr_test::picture_shown(api); });
    ASSERT_GT(shown, 0u);
    quorvane::thread::LockfreeThreadPool* pool = core.worker_pool()->lockfreePool();
    ASSERT_NE(pool, nullptr);
    const uint32_t threads = pool->threadCount();
    ASSERT_GT(threads, 0u);
    ASSERT_GT(pool->fiberStackCount(), 0u);

    while (core.settings().threading_model == -1) {
        ASSERT_TRUE(core.recover_from_out_of_memory());
    }
    EXPECT_EQ(pool->fiberStackCount(), 0u);
    EXPECT_EQ(pool->threadCount(), threads);

    api->finish(api);
    uint32_t again = 0;
    qvr_test::feed_and_drain(api, stream, [&] { again += qvr_test::picture_shown(api); });
    EXPECT_EQ(again, shown);
    api->release(api);
}

// A pool smaller than the DPB's own need has no spare pictures: the difference must not wrap into a large count.
TEST(OutOfMemoryRecovery, FailsWithoutSparePicturesUnderAFixedThreadingModel) {
    hevc_dec_api_s* api = createDecoderHEVC(nullptr, nullptr, nullptr);
    ASSERT_NE(api, nullptr);
    ASSERT_EQ(api->control(api, 0, HEVC_CTRL_SET_THREADING_MODEL, nullptr, 0), 0u);
    auto& core = *static_cast<decoder_c*>(hevc_dec_wrapper::from(api)->core());
    ASSERT_LT(core.dpb().pool_count(), core.dpb().pool_base());
    EXPECT_FALSE(core.recover_from_out_of_memory());
    EXPECT_EQ(core.settings().pictures_in_flight, pictures_in_flight_automatic);
    EXPECT_EQ(core.settings().threading_model, threading_single);
    api->release(api);
}

// The last step gives the pipeline up: the fiber stacks of the decoder's pool go back to the module with it,
// although the pictures' output buffers keep the dropped backend and its pipeline.
TEST(OutOfMemoryRecovery, GivingThePipelineUpFreesThePoolsStacks) {
    hevc_dec_api_s* api = createDecoderHEVC(nullptr, nullptr, nullptr);
    ASSERT_NE(api, nullptr);
    auto& core = *static_cast<decoder_c*>(hevc_dec_wrapper::from(api)->core());
    ASSERT_EQ(api->control(api, 3, HEVC_CTRL_SET_THREAD_COUNT, nullptr, 0), 0u);
    ASSERT_EQ(api->control(api, 0, HEVC_CTRL_SET_PICTURES_IN_FLIGHT, nullptr, 0), 0u);
    const std::vector<uint8_t> stream = qvr_test::read_stream(qvr_test::fixture("wavefront_slices.hevc"));
    qvr_test::feed_and_drain(api, stream, [] {});
    quorvane::thread::LockfreeThreadPool* const pool = core.worker_pool()->lockfreePool();
    ASSERT_NE(pool, nullptr);
    EXPECT_GT(pool->fiberStackCount(), 0u);
    for (int step = 0; step < 300 && core.settings().threading_model == -1; ++step) {
        ASSERT_TRUE(core.recover_from_out_of_memory());
    }
    EXPECT_EQ(core.settings().threading_model, threading_within_picture);
    EXPECT_EQ(pool->fiberStackCount(), 0u);
    api->release(api);
}

}  // namespace
}  // namespace dec_hevc_core
