// Creation, decoding, reset, finish and release through a counting host allocator: nothing leaks, also when any
// one allocation fails.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "decode_harness.h"

namespace {

// Worker threads allocate too (fiber stacks, for one), so the counts are atomic.
struct CountingAllocator {
    std::atomic<long> live{0};
    std::atomic<long> calls{0};
    std::atomic<long> fail_at{-1};  // the allocation call that fails, counting from 1

    void clear(long fail = -1) {
        live = 0;
        calls = 0;
        fail_at = fail;
    }
};

CountingAllocator counter;

void* counted_allocate(void*, size_t size) {
    if (++counter.calls == counter.fail_at) {
        return nullptr;
    }
    void* block = std::malloc(size);
    counter.live += block != nullptr;
    return block;
}

void counted_free(void*, void* block) {
    if (block != nullptr) {
        --counter.live;
        std::free(block);
    }
}

struct Outcome {
    bool created = false;
    bool fatal = false;
};

// One host session: create, decode part of a stream, reset, decode it all, finish, decode again, release.
Outcome run_session(const std::vector<uint8_t>& stream) {
    hevc_host_callbacks_s host;
    std::memset(&host, 0, sizeof host);
    host.allocate = counted_allocate;
    host.free = counted_free;
    Outcome outcome;
    hevc_dec_api_s* api = createDecoderHEVC(&host, nullptr, nullptr);
    if (api == nullptr) {
        return outcome;
    }
    outcome.created = true;
    const auto feed = [&](size_t bytes) {
        size_t offset = 0;
        while (offset < bytes) {
            const uint32_t taken = api->put(api, stream.data() + offset, static_cast<uint32_t>(bytes - offset));
            offset += taken;
            const uint32_t events = api->control(api, 0, HEVC_CTRL_GET_EVENTS, nullptr, 0);
            if ((events & HEVC_EVENT_FATAL) != 0) {
                outcome.fatal = true;
                return;
            }
            if ((events & HEVC_EVENT_PICTURE) != 0) {
                hevc_plane_desc_s planes;
                std::memset(&planes, 0, sizeof planes);
                api->control(api, 0, HEVC_CTRL_GET_PLANES, &planes, sizeof planes);
            }
        }
        for (int guard = 0; guard < 1000 && api->put(api, nullptr, 0) != 0; ++guard) {
        }
    };
    feed(stream.size() / 2);
    api->control(api, 0, HEVC_CTRL_RESET, nullptr, 0);
    feed(stream.size());
    api->finish(api);
    feed(stream.size());
    api->release(api);
    return outcome;
}

TEST(HostAllocator, SessionsLeakNothing) {
    const std::vector<uint8_t> stream = qvr_test::read_stream(qvr_test::fixture("b_unfiltered.hevc"));
    counter.clear();
    const Outcome outcome = run_session(stream);
    EXPECT_TRUE(outcome.created);
    EXPECT_FALSE(outcome.fatal);
    EXPECT_GT(counter.calls, 0);
    EXPECT_EQ(counter.live, 0);
}

// Each allocation of a session fails once, in a session of its own. The sessions are dealt round-robin into
// slices, one test each, so that the slow sanitizer builds spread them over the test shards.
constexpr int failure_slices = 8;

class AnyFailingAllocation : public testing::TestWithParam<int> {};

TEST_P(AnyFailingAllocation, LeaksNothing) {
    const std::vector<uint8_t> stream = qvr_test::read_stream(qvr_test::fixture("b_unfiltered.hevc"));
    counter.clear();
    run_session(stream);
    const long total = counter.calls;
    for (long n = 1 + GetParam(); n <= total; n += failure_slices) {
        counter.clear(n);
        run_session(stream);
        ASSERT_EQ(counter.live, 0) << "allocation " << n << " of " << total << " failed";
    }
}

INSTANTIATE_TEST_SUITE_P(Slices, AnyFailingAllocation, testing::Range(0, failure_slices));

TEST(HostAllocator, FailedCreationReportsStatusThree) {
    hevc_host_callbacks_s host;
    std::memset(&host, 0, sizeof host);
    host.allocate = counted_allocate;
    host.free = counted_free;
    hevc_event_callbacks_s events;
    std::memset(&events, 0, sizeof events);
    static uint32_t status = 0xff;
    events.status = [](void*, hevc_picture_record_s* record, uint32_t code) {
        EXPECT_EQ(record, nullptr);
        status = code;
    };
    counter.clear(1);
    EXPECT_EQ(createDecoderHEVC(&host, &events, nullptr), nullptr);
    EXPECT_EQ(status, HEVC_STATUS_CREATE_FAILED);
    EXPECT_EQ(counter.live, 0);
}

}  // namespace
