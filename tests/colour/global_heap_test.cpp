// The converter takes every block it needs from the host's callbacks (the HDR transfer state's growable tables
// aside): a replaced global operator new counts what reaches the global heap across a handle's creation, the first
// conversion of several routes and its destruction, which must be nothing. The conversions run as one job: more
// jobs start the converter's own threads, whose system events and processor survey are the platform's.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "colour/converter.h"
#include "frame_buffer.h"

namespace {

std::atomic<std::uint64_t> global_allocations{0};

}  // namespace

// Counting forms of the global heap's allocation for the whole test binary; the releases match them.
void* operator new(std::size_t bytes) {
    global_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* block = std::malloc(bytes == 0 ? 1 : bytes)) {
        return block;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t bytes) {
    return ::operator new(bytes);
}
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
    global_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(bytes == 0 ? 1 : bytes);
}
void* operator new[](std::size_t bytes, const std::nothrow_t& tag) noexcept {
    return ::operator new(bytes, tag);
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}

namespace quorvane::colour {
namespace {

using testing::frame_buffer;

struct host_heap {
    std::size_t live = 0;
    static void* allocate(void* context, std::size_t bytes) {
        ++static_cast<host_heap*>(context)->live;
        return std::malloc(bytes);
    }
    static void release(void* context, void* block) {
        --static_cast<host_heap*>(context)->live;
        std::free(block);
    }
};

TEST(ConverterMemory, NothingComesFromTheGlobalHeap) {
    struct route_case {
        const char* name;
        const char* source;
        const char* destination;
        std::uint32_t destination_width, destination_height;
        bool pq_to_sdr;
    };
    for (const route_case& r :
         {route_case{"BGRA", "I420", "BGRA", 64, 16, false}, route_case{"NV12", "I420", "NV12", 64, 16, false},
          route_case{"YUY2", "I420", "YUY2", 64, 16, false}, route_case{"P010", "X010", "P010", 64, 16, false},
          route_case{"scaled", "I420", "BGRA", 40, 8, false}, route_case{"PQ to SDR", "X010", "I420", 64, 16, true}}) {
        SCOPED_TRACE(r.name);
        frame_buffer source(r.source, 64, 16), destination(r.destination, r.destination_width, r.destination_height);
        pxc_frame_t s = source.frame(), d = destination.frame();
        if (r.pq_to_sdr) {
            s.colour.transfer_characteristics = 16;
            d.colour.transfer_characteristics = 1;
            s.colour.colour_primaries = 9;
            s.colour.matrix_coefficients = 9;
        }
        pxc_settings_t settings{};
        settings.flags = pxc_flag_single_job;
        host_heap heap;
        const pxc_host_callbacks host{&heap, host_heap::allocate, host_heap::release, nullptr, nullptr, nullptr};
        const std::uint64_t before = global_allocations.load();
        pxc_master_t* master = pxc_create_for_decoder(&host);
        const std::uint64_t created = global_allocations.load();
        const int result = master != nullptr ? pxc_convert_decoded_frame(master, &d, &s, &settings) : -1;
        const std::uint64_t converted = global_allocations.load();
        pxc_master_destroy(master);
        const std::uint64_t destroyed = global_allocations.load();
        ASSERT_EQ(result, 0);
        EXPECT_EQ(created - before, 0u);
        EXPECT_EQ(converted - created, 0u);
        EXPECT_EQ(destroyed - converted, 0u);
        EXPECT_EQ(heap.live, 0u);
    }
}

}  // namespace
}  // namespace quorvane::colour
