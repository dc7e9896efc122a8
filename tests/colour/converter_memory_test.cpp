// The converter takes every block it needs from the host's callbacks (the HDR transfer state's growable tables
// aside): a replaced global operator new counts what reaches the global heap across a handle's creation, the first
// conversion of several routes and its destruction, which must be nothing, with one job and with several on the
// converter's own threads. Only the process's processor survey, made once for the whole process and shared with
// the decoder, comes from the global heap; it is made before counting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "../support/counting_global_heap.h"
#include "colour/converter.h"
#include "frame_buffer.h"
#include "runtime/topology.h"

namespace quorvane::colour {
namespace {

using testing::frame_buffer;

// The host's heap, counting its live blocks and its calls; call `fail_at` fails, and every later one too when
// `failing_on`.
struct host_heap {
    std::size_t live = 0, calls = 0, fail_at = static_cast<std::size_t>(-1);
    bool failing_on = false;
    static void* allocate(void* context, std::size_t bytes) {
        auto* self = static_cast<host_heap*>(context);
        const std::size_t call = self->calls++;
        if (call == self->fail_at || (self->failing_on && call > self->fail_at)) {
            return nullptr;
        }
        ++self->live;
        return std::malloc(bytes);
    }
    static void release(void* context, void* block) {
        --static_cast<host_heap*>(context)->live;
        std::free(block);
    }
};

struct route_case {
    const char* name;
    const char* source;
    const char* destination;
    std::uint32_t destination_width, destination_height;
    bool pq_to_sdr;
};

const route_case route_cases[] = {
    route_case{"BGRA", "I420", "BGRA", 64, 16, false},  route_case{"NV12", "I420", "NV12", 64, 16, false},
    route_case{"YUY2", "I420", "YUY2", 64, 16, false},  route_case{"P010", "X010", "P010", 64, 16, false},
    route_case{"scaled", "I420", "BGRA", 40, 8, false}, route_case{"PQ to SDR", "X010", "I420", 64, 16, true}};

// A frame pair of the case, with its colorimetry.
struct request {
    frame_buffer source, destination;
    pxc_frame_t s, d;
    pxc_settings_t settings{};

    // `threads` 0: one job on the calling thread.
    explicit request(const route_case& r, std::uint32_t threads = 0)
        : source(r.source, 64, 16 * std::max(threads, 1u)),
          destination(r.destination, r.destination_width, r.destination_height * std::max(threads, 1u)),
          s(source.frame()),
          d(destination.frame()) {
        if (r.pq_to_sdr) {
            s.colour.transfer_characteristics = 16;
            d.colour.transfer_characteristics = 1;
            s.colour.colour_primaries = 9;
            s.colour.matrix_coefficients = 9;
        }
        settings.flags = threads == 0 ? pxc_flag_single_job : 0u;
        settings.thread_count = threads;
    }
};

TEST(ConverterMemory, NothingComesFromTheGlobalHeap) {
    (void)hardware::Topology::process();
    for (const std::uint32_t threads : {0u, 4u})
        for (const route_case& r : route_cases) {
            SCOPED_TRACE(std::string(r.name) + (threads == 0 ? ", one job" : ", four jobs"));
            request q(r, threads);
            host_heap heap;
            const pxc_host_callbacks host{&heap, host_heap::allocate, host_heap::release, nullptr, nullptr, nullptr};
            const std::uint64_t before = testing_support::global_allocations.load();
            pxc_master_t* master = pxc_create_for_decoder(&host);
            const std::uint64_t created = testing_support::global_allocations.load();
            const int result = master != nullptr ? pxc_convert_decoded_frame(master, &q.d, &q.s, &q.settings) : -1;
            const std::uint64_t converted = testing_support::global_allocations.load();
            pxc_master_destroy(master);
            const std::uint64_t destroyed = testing_support::global_allocations.load();
            ASSERT_EQ(result, 0);
            EXPECT_EQ(created - before, 0u);
            EXPECT_EQ(converted - created, 0u);
            EXPECT_EQ(destroyed - converted, 0u);
            EXPECT_EQ(heap.live, 0u);
        }
}

// Each of the host's allocations of a handle's creation and first conversion fails in turn, once and from there on:
// creation gives null or the conversion 1, nothing stays allocated, and a handle that survived converts the same
// request once memory is back.
TEST(ConverterMemory, EveryFailedHostAllocationIsReportedWithoutLeaks) {
    for (const route_case& r : route_cases) {
        SCOPED_TRACE(r.name);
        host_heap clean;
        const pxc_host_callbacks clean_host{&clean, host_heap::allocate, host_heap::release, nullptr, nullptr, nullptr};
        {
            request q(r);
            pxc_master_t* master = pxc_create_for_decoder(&clean_host);
            ASSERT_EQ(pxc_convert_decoded_frame(master, &q.d, &q.s, &q.settings), 0);
            pxc_master_destroy(master);
        }
        ASSERT_GT(clean.calls, 1u);
        for (const bool from_there_on : {false, true}) {
            for (std::size_t n = 0; n < clean.calls; ++n) {
                SCOPED_TRACE("allocation " + std::to_string(n) + (from_there_on ? " and later" : " alone"));
                host_heap heap;
                heap.fail_at = n;
                heap.failing_on = from_there_on;
                const pxc_host_callbacks host{&heap,  host_heap::allocate, host_heap::release, nullptr, nullptr,
                                              nullptr};
                request q(r);
                pxc_master_t* master = pxc_create_for_decoder(&host);
                if (master == nullptr) {
                    EXPECT_EQ(heap.live, 0u);
                    continue;
                }
                EXPECT_EQ(pxc_convert_decoded_frame(master, &q.d, &q.s, &q.settings), 1);
                heap.fail_at = static_cast<std::size_t>(-1);
                request again(r);
                EXPECT_EQ(pxc_convert_decoded_frame(master, &again.d, &again.s, &again.settings), 0);
                pxc_master_destroy(master);
                EXPECT_EQ(heap.live, 0u);
            }
        }
    }
}

}  // namespace
}  // namespace quorvane::colour
