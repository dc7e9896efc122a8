// Threading model, thread count, pictures in flight and output mode changed while a stream is decoded, in
// several decoders at once: every shown picture still comes out once, and nothing hangs or stays behind. And the
// bound on pictures in flight: with none beside the newest, pictures finish one after another in decoding order.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "../api/decode_harness.h"
#include "api/decoder_handle.h"
#include "core/decoder.h"
#include "core/picture.h"
#include "pipeline/omtp.h"

namespace {

struct Counter {
    std::atomic<uint32_t> shown{0};
};

void count_shown(void* context, hevc_picture_record_s* record) {
    if (record->not_shown == 0) {
        static_cast<Counter*>(context)->shown.fetch_add(1, std::memory_order_relaxed);
    }
}

struct Change {
    uint32_t command;
    int32_t value;
};

// Applied in turn, one after each piece of input.
const Change changes[] = {
    {HEVC_CTRL_SET_THREADING_MODEL, 1},    {HEVC_CTRL_SET_ASYNC_OUTPUT, 1},       {HEVC_CTRL_SET_THREAD_COUNT, 3},
    {HEVC_CTRL_SET_THREADING_MODEL, 2},    {HEVC_CTRL_SET_PICTURES_IN_FLIGHT, 0}, {HEVC_CTRL_SET_ASYNC_OUTPUT, 0},
    {HEVC_CTRL_SET_THREADING_MODEL, 0},    {HEVC_CTRL_SET_THREAD_COUNT, 8},       {HEVC_CTRL_SET_THREADING_MODEL, -1},
    {HEVC_CTRL_SET_PICTURES_IN_FLIGHT, 2}, {HEVC_CTRL_SET_ASYNC_OUTPUT, 1},       {HEVC_CTRL_SET_THREAD_COUNT, 1},
};

// Shown pictures of the stream decoded in pieces of `piece` bytes, with a change after each piece when asked.
uint32_t decode_shown(const std::vector<uint8_t>& stream, size_t piece, bool change) {
    Counter counter;
    hevc_host_callbacks_s host;
    std::memset(&host, 0, sizeof host);
    host.context = &counter;
    hevc_event_callbacks_s events;
    std::memset(&events, 0, sizeof events);
    events.picture_output = count_shown;
    hevc_dec_api_s* api = createDecoderHEVC(&host, &events, nullptr);
    if (api == nullptr) {
        ADD_FAILURE() << "no decoder";
        return 0;
    }
    size_t offset = 0;
    size_t step = 0;
    int stalls = 0;
    while (offset < stream.size() && stalls < 100000) {
        const size_t size = std::min(piece, stream.size() - offset);
        const uint32_t taken = api->put(api, stream.data() + offset, static_cast<uint32_t>(size));
        offset += taken;
        stalls = taken == 0 ? stalls + 1 : 0;
        EXPECT_EQ(api->control(api, 0, HEVC_CTRL_GET_EVENTS, nullptr, 0) & HEVC_EVENT_FATAL, 0u);
        if (change && taken != 0) {
            const Change& c = changes[step++ % std::size(changes)];
            api->control(api, static_cast<uint32_t>(c.value), c.command, nullptr, 0);
        }
    }
    EXPECT_EQ(offset, stream.size());
    for (int guard = 0; guard < 100000 && api->put(api, nullptr, 0) != 0; ++guard) {
    }
    api->release(api);  // joins the output thread: every callback has returned
    return counter.shown.load();
}

TEST(PipelineChanges, EveryPictureComesOutOnceWhateverChangesMidStream) {
    for (const char* name : {"b_deblocked.hevc", "wavefront_slices.hevc", "tiles_in_slices.hevc", "open_gop.hevc"}) {
        const std::vector<uint8_t> stream = qvr_test::read_stream(qvr_test::fixture(name));
        const uint32_t expected = decode_shown(stream, stream.size(), false);
        EXPECT_GT(expected, 0u) << name;
        EXPECT_EQ(decode_shown(stream, 1500, true), expected) << name;
    }
}

TEST(PipelineChanges, SeveralDecodersAtOnce) {
    const std::vector<uint8_t> stream = qvr_test::read_stream(qvr_test::fixture("b_deblocked.hevc"));
    const uint32_t expected = decode_shown(stream, stream.size(), false);
    std::vector<uint32_t> shown(4, 0);
    std::vector<std::thread> hosts;
    for (size_t i = 0; i < shown.size(); ++i) {
        hosts.emplace_back([&, i] { shown[i] = decode_shown(stream, 700 + 300 * i, true); });
    }
    for (std::thread& t : hosts) {
        t.join();
    }
    for (const uint32_t count : shown) {
        EXPECT_EQ(count, expected);
    }
}

struct Orders {
    std::mutex lock;
    std::vector<int32_t> decoding;  // POCs as the put thread starts their pictures
    std::vector<int32_t> finished;  // POCs as workers finish them
};

TEST(PipelineChanges, WithNoPictureInFlightBesideTheNewestPicturesFinishInDecodingOrder) {
    for (const char* name : {"b_deblocked.hevc", "wavefront_slices.hevc", "tiles_in_slices.hevc"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> stream = qvr_test::read_stream(qvr_test::fixture(name));
        Orders orders;
        hevc_host_callbacks_s host;
        std::memset(&host, 0, sizeof host);
        host.context = &orders;
        hevc_event_callbacks_s events;
        std::memset(&events, 0, sizeof events);
        events.slice = [](void* context, hevc_picture_record_s*, const hevc_slice_hdr_s* header) {
            auto& o = *static_cast<Orders*>(context);
            if (header->first_slice_segment_in_pic_flag != 0) {
                const std::lock_guard<std::mutex> hold(o.lock);
                o.decoding.push_back(header->pic_order_cnt);
            }
        };
        events.picture_decoded = [](void* context, hevc_picture_record_s* record) {
            auto& o = *static_cast<Orders*>(context);
            const std::lock_guard<std::mutex> hold(o.lock);
            o.finished.push_back(record->poc);
        };
        hevc_dec_api_s* api = createDecoderHEVC(&host, &events, nullptr);
        ASSERT_NE(api, nullptr);
        api->control(api, 1, HEVC_CTRL_SET_THREADING_MODEL, nullptr, 0);
        api->control(api, 8, HEVC_CTRL_SET_THREAD_COUNT, nullptr, 0);
        api->control(api, 0, HEVC_CTRL_SET_PICTURES_IN_FLIGHT, nullptr, 0);
        size_t offset = 0;
        while (offset < stream.size()) {
            offset += api->put(api, stream.data() + offset, static_cast<uint32_t>(stream.size() - offset));
        }
        while (api->put(api, nullptr, 0) != 0) {
        }
        api->release(api);
        EXPECT_GT(orders.decoding.size(), 2u);
        EXPECT_EQ(orders.finished, orders.decoding);
    }
}

// A parallel pipeline of the stream gives the fiber stacks of the decoder's pool back to the module when it goes;
// the single-threaded one that follows needs none.
TEST(PipelineChanges, AParallelPipelineFreesThePoolsStacksWhenItGoes) {
    const std::vector<uint8_t> stream = qvr_test::read_stream(qvr_test::fixture("wavefront_slices.hevc"));
    for (const int32_t model : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "model " << model);
        hevc_dec_api_s* api = createDecoderHEVC(nullptr, nullptr, nullptr);
        ASSERT_NE(api, nullptr);
        auto& core = *static_cast<dec_hevc_core::decoder_c*>(dec_hevc_core::hevc_dec_wrapper::from(api)->core());
        quorvane::thread::LockfreeThreadPool* const pool = core.worker_pool()->lockfreePool();
        ASSERT_NE(pool, nullptr);
        api->control(api, static_cast<uint32_t>(model), HEVC_CTRL_SET_THREADING_MODEL, nullptr, 0);
        api->control(api, 3, HEVC_CTRL_SET_THREAD_COUNT, nullptr, 0);
        qvr_test::feed_and_drain(api, stream, [] {});
        EXPECT_GT(pool->fiberStackCount(), 0u);
        api->control(api, 0, HEVC_CTRL_RESET, nullptr, 0);
        // One picture after another: the pipeline is rebuilt.
        api->control(api, 1, HEVC_CTRL_SET_THREAD_COUNT, nullptr, 0);
        api->control(api, 0, HEVC_CTRL_SET_THREADING_MODEL, nullptr, 0);
        qvr_test::feed_and_drain(api, stream, [] {});
        EXPECT_EQ(pool->fiberStackCount(), 0u);
        api->release(api);
    }
}

// A picture of one task keeps one worker busy: at most the pictures that stand in for those waiting on their
// references are in flight beyond the workers (with one worker, only the picture queued behind the one it
// decodes), and only they hold a filter state.
TEST(PipelineChanges, NoMorePicturesAreInFlightThanTheWorkersCanUse) {
    const std::vector<uint8_t> stream = qvr_test::read_stream(qvr_test::fixture("b_deblocked.hevc"));
    for (const uint32_t threads : {1u, 2u, 3u}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        hevc_dec_api_s* api = createDecoderHEVC(nullptr, nullptr, nullptr);
        ASSERT_NE(api, nullptr);
        auto& core = *static_cast<dec_hevc_core::decoder_c*>(dec_hevc_core::hevc_dec_wrapper::from(api)->core());
        api->control(api, 1, HEVC_CTRL_SET_THREADING_MODEL, nullptr, 0);
        api->control(api, threads, HEVC_CTRL_SET_THREAD_COUNT, nullptr, 0);
        uint32_t shown = 0;
        qvr_test::feed_and_drain(api, stream, [&] { shown += qvr_test::picture_shown(api); });
        EXPECT_EQ(shown, 9u);
        auto* pipeline = dynamic_cast<hevc::decoder::pipeline::omtp*>(core.get_pipeline());
        ASSERT_NE(pipeline, nullptr);
        EXPECT_GE(pipeline->filter_state_count(), 1u);
        const uint32_t in_flight = threads == 1 ? dec_hevc_core::pictures_in_flight_for_one_worker
                                                : threads + dec_hevc_core::pictures_waiting_on_references;
        EXPECT_LE(pipeline->filter_state_count(), in_flight);
        // Every picture in flight held a decoding block of its own, and all are back on their stack.
        dec_hevc_core::PictureBufferStacks& buffers = core.pictures().buffers;
        uint32_t decoding_blocks = 0;
        for (; !buffers.empty(dec_hevc_core::BUFFER_STACK_DECODING); ++decoding_blocks) {
            buffers.trim_one(dec_hevc_core::BUFFER_STACK_DECODING);
        }
        EXPECT_GE(decoding_blocks, 1u);
        EXPECT_LE(decoding_blocks, in_flight);
        api->release(api);
    }
}

// A task holds a CTU decoder only while it runs, and only the tasks of pictures in flight run: no more decoders
// are made than the pictures in flight (each holding a filter state) have rows, however many pool entries the
// pictures pass through.
TEST(PipelineChanges, TasksBorrowTheirCtuDecodersOnlyWhileTheyRun) {
    const std::vector<uint8_t> stream = qvr_test::read_stream(qvr_test::fixture("wavefront_ctb16.hevc"));
    constexpr uint32_t rows = (184 + 15) / 16;
    for (const uint32_t threads : {1u, 3u}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        hevc_dec_api_s* api = createDecoderHEVC(nullptr, nullptr, nullptr);
        ASSERT_NE(api, nullptr);
        auto& core = *static_cast<dec_hevc_core::decoder_c*>(dec_hevc_core::hevc_dec_wrapper::from(api)->core());
        api->control(api, 1, HEVC_CTRL_SET_THREADING_MODEL, nullptr, 0);
        api->control(api, threads, HEVC_CTRL_SET_THREAD_COUNT, nullptr, 0);
        uint32_t shown = 0;
        qvr_test::feed_and_drain(api, stream, [&] { shown += qvr_test::picture_shown(api); });
        EXPECT_EQ(shown, 9u);
        auto* pipeline = dynamic_cast<hevc::decoder::pipeline::omtp*>(core.get_pipeline());
        ASSERT_NE(pipeline, nullptr);
        EXPECT_GT(pipeline->inner_count(), pipeline->filter_state_count());
        EXPECT_GE(pipeline->ctu_decoder_count(), 1u);
        EXPECT_LE(pipeline->ctu_decoder_count(), pipeline->filter_state_count() * rows);
        api->release(api);
    }
}

// Pictures keep their output buffers, and these the backend, so a backend the decoder drops can outlive the drop:
// its multi-picture pipeline gives back its inner pipelines and CTU decoders there and then.
TEST(PipelineChanges, FinishReleasesTheInnerPipelinesOfTheDroppedBackend) {
    const std::vector<uint8_t> stream = qvr_test::read_stream(qvr_test::fixture("b_deblocked.hevc"));
    hevc_dec_api_s* api = createDecoderHEVC(nullptr, nullptr, nullptr);
    ASSERT_NE(api, nullptr);
    auto& core = *static_cast<dec_hevc_core::decoder_c*>(dec_hevc_core::hevc_dec_wrapper::from(api)->core());
    api->control(api, 1, HEVC_CTRL_SET_THREADING_MODEL, nullptr, 0);
    api->control(api, 4, HEVC_CTRL_SET_THREAD_COUNT, nullptr, 0);
    qvr_test::feed_and_drain(api, stream, [] {});
    dec_hevc_core::picture_c* picture = core.dpb().pool_picture(0);
    ASSERT_NE(picture, nullptr);
    ASSERT_NE(picture->output_buffer(), nullptr);
    std::shared_ptr<hevc::decoder::hardware::IBackend> backend = picture->output_buffer()->backend().shared_from_this();
    auto* pipeline = dynamic_cast<hevc::decoder::pipeline::omtp*>(backend->currentPipeline());
    ASSERT_NE(pipeline, nullptr);
    EXPECT_GT(pipeline->inner_count(), 0u);
    EXPECT_GT(pipeline->ctu_decoder_count(), 0u);
    api->finish(api);
    EXPECT_EQ(core.current_backend(), nullptr);
    EXPECT_EQ(pipeline->inner_count(), 0u);
    EXPECT_EQ(pipeline->ctu_decoder_count(), 0u);
    backend.reset();  // the backend must not outlive the decoder
    // Decoding goes on with a new backend.
    uint32_t shown = 0;
    qvr_test::feed_and_drain(api, stream, [&] { shown += qvr_test::picture_shown(api); });
    EXPECT_GT(shown, 0u);
    api->release(api);
}

}  // namespace
