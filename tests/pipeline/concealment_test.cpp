// Concealment of CTUs that were not decoded. The mid-grey fill: each plane takes 1 << (its depth - 1) over the
// CTU's area in that plane's sampling, clipped to the plane, and nothing outside it changes. And the parallel
// pipelines with no fiber stack to be had, or only one: the substreams without one are given up before their first
// CTU (with none, all of them), yet every picture is finished and delivered once, without a hang; with no stack
// at all each is wholly mid-grey. And the reports of failing tasks, which come from the workers: they reach the
// host one at a time, also against the put-data thread's. And damaged streams, whose output must not hang on what
// earlier pictures left in pooled planes or line arrays, nor on the timing of tasks and pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../api/decode_harness.h"
#include "pipeline/concealment.h"
#include "runtime/fiber_pool.h"

namespace {

using dec_hevc_core::PlaneGeometry;
using hevc::decoder::pipeline::FillPlanes;

constexpr uint32_t untouched = 7;

struct Plane {
    PlaneGeometry geometry;
    std::vector<uint8_t> bytes;

    Plane(uint16_t width, uint16_t height, uint8_t depth) {
        geometry.width = width;
        geometry.height = height;
        geometry.depth = depth;
        geometry.stride = static_cast<uint16_t>(width + 8);  // room right of the plane that must stay untouched
        bytes.assign(size_t{geometry.stride} * (height + 1) * geometry.sample_bytes(), untouched);
    }
    uint32_t at(uint32_t x, uint32_t y) const {
        const size_t i = size_t{y} * geometry.stride + x;
        return geometry.sample_bytes() == 1 ? bytes[i] : bytes[2 * i] | bytes[2 * i + 1] << 8;
    }
};

struct FillCase {
    const char* name;
    uint8_t chroma_format;
    uint8_t depth_luma, depth_chroma;
    uint16_t width, height;  // luma
    uint32_t x0, y0, size;
    // Expected filled rectangle of the luma and of each chroma plane: x0, y0, x1, y1.
    uint32_t luma[4], chroma[4];
};

TEST(Concealment, FillsEveryPlaneWithItsMidValueOverTheCtuClippedToThePlane) {
    const FillCase cases[] = {
        {"4:2:0 8 bit", 1, 8, 8, 64, 64, 16, 32, 16, {16, 32, 32, 48}, {8, 16, 16, 24}},
        {"4:2:2 10 bit", 2, 10, 10, 64, 64, 0, 16, 32, {0, 16, 32, 48}, {0, 16, 16, 48}},
        {"4:4:4 8-bit luma, 12-bit chroma", 3, 8, 12, 48, 32, 32, 0, 32, {32, 0, 48, 32}, {32, 0, 48, 32}},
        {"4:0:0 right and bottom edge", 0, 9, 0, 40, 24, 32, 16, 16, {32, 16, 40, 24}, {0, 0, 0, 0}},
        {"4:0:0 8-bit luma, deep chroma depth", 0, 8, 10, 32, 32, 16, 0, 16, {16, 0, 32, 16}, {0, 0, 0, 0}},
        {"4:2:0 12-bit luma, 8-bit chroma", 1, 12, 8, 64, 32, 32, 16, 16, {32, 16, 48, 32}, {16, 8, 24, 16}},
        {"4:2:0 outside the plane", 1, 8, 8, 32, 32, 32, 0, 16, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    // 4:0:0 has no chroma planes: its deep-chroma entries are the plain ones.
    EXPECT_EQ(FillPlanes::fill_picture_table[8], FillPlanes::fill_picture_table[0]);
    EXPECT_EQ(FillPlanes::fill_picture_table[12], FillPlanes::fill_picture_table[4]);
    for (const FillCase& c : cases) {
        SCOPED_TRACE(c.name);
        const uint16_t cw = c.chroma_format == 3 ? c.width : c.width / 2;
        const uint16_t ch = c.chroma_format == 1 ? c.height / 2 : c.height;
        std::vector<Plane> planes{Plane(c.width, c.height, c.depth_luma)};
        if (c.chroma_format != 0) {
            planes.emplace_back(cw, ch, c.depth_chroma);
            planes.emplace_back(cw, ch, c.depth_chroma);
        }
        const uint32_t variant = dec_hevc_core::format_variant_index(c.depth_luma, c.depth_chroma, c.chroma_format);
        FillPlanes fill(variant);
        fill.luma = planes[0].geometry;
        for (size_t p = 0; p < planes.size(); ++p) {
            fill.plane[p] = planes[p].bytes.data();
        }
        if (c.chroma_format != 0) {
            fill.chroma = planes[1].geometry;
        }
        dec_hevc_core::Position at;
        at.x = static_cast<uint16_t>(c.x0 / 16);
        at.y = static_cast<uint16_t>(c.y0 / 16);
        at.size = static_cast<uint16_t>(c.size / 16);
        at.width = static_cast<uint8_t>(at.size);
        at.height = static_cast<uint8_t>(at.size);
        fill.fill(at);

        for (size_t p = 0; p < planes.size(); ++p) {
            const Plane& plane = planes[p];
            const uint32_t* r = p == 0 ? c.luma : c.chroma;
            const uint32_t mid = 1u << (plane.geometry.depth - 1);
            for (uint32_t y = 0; y <= plane.geometry.height; ++y) {
                for (uint32_t x = 0; x < plane.geometry.stride; ++x) {
                    const bool inside = x >= r[0] && x < r[2] && y >= r[1] && y < r[3];
                    const uint32_t expected = inside ? mid : (plane.geometry.sample_bytes() == 1 ? untouched : 0x707);
                    ASSERT_EQ(plane.at(x, y), expected) << "plane " << p << " at " << x << ", " << y;
                }
            }
        }
    }
}

// The host's allocator refuses fiber stacks beyond the first few: what it is asked for is the stack with its
// header and alignment.
std::atomic<long> live_blocks{0};
std::atomic<int> stacks_left{0};

void* allocate_without_stacks(void*, size_t size) {
    // The stack area, its header, the 16-byte alignment and the 15 bytes every aligned block adds.
    const size_t stack = quorvane::thread::defaultFiberStackSize + quorvane::thread::FiberStack::areaOffset + 16 + 15;
    if (size == stack && stacks_left.fetch_sub(1) <= 0) {
        return nullptr;
    }
    void* block = std::malloc(size);
    live_blocks += block != nullptr;
    return block;
}

void free_block(void*, void* block) {
    if (block != nullptr) {
        --live_blocks;
        std::free(block);
    }
}

TEST(Concealment, TasksWithoutStacksConcealTheirSubstreamsAndEveryPictureStillComesOut) {
    hevc_host_callbacks_s host;
    std::memset(&host, 0, sizeof host);
    host.allocate = allocate_without_stacks;
    host.free = free_block;
    for (const char* name : {"wavefront.hevc", "tiles_in_slices.hevc", "slices.hevc"}) {
        const std::vector<uint8_t> stream = qvr_test::read_stream(qvr_test::fixture(name));
        const size_t expected = qvr_test::decode_whole(stream).shown();
        for (const int stacks : {0, 1}) {
            for (const uint32_t model : {1u, 2u}) {
                SCOPED_TRACE(std::string(name) + ", model " + std::to_string(model) + ", stacks " +
                             std::to_string(stacks));
                stacks_left = stacks;
                size_t grey = 0;
                const qvr_test::DecodeResult result = qvr_test::decode(
                    stream, [](size_t remaining) { return remaining; }, &host,
                    [&](hevc_dec_api_s* api) {
                        api->control(api, model, HEVC_CTRL_SET_THREADING_MODEL, nullptr, 0);
                        api->control(api, 3, HEVC_CTRL_SET_THREAD_COUNT, nullptr, 0);
                    },
                    [&](hevc_dec_api_s* api, const qvr_test::OutputPicture& picture) {
                        if ((picture.events & HEVC_EVENT_PICTURE_SHOWN) == 0) {
                            return;
                        }
                        bool all_mid = true;
                        qvr_test::visit_picture_rows(api, [&](const uint8_t* row, size_t bytes) {
                            all_mid = all_mid && std::all_of(row, row + bytes, [](uint8_t v) { return v == 128; });
                        });
                        grey += all_mid;
                    });
                EXPECT_FALSE(result.fatal);
                EXPECT_EQ(result.shown(), expected);
                if (stacks == 0) {
                    EXPECT_EQ(grey, expected);
                    EXPECT_NE(std::count(result.statuses.begin(), result.statuses.end(), HEVC_STATUS_PICTURE_DAMAGED),
                              0);
                }
                EXPECT_EQ(live_blocks.load(), 0);
            }
        }
    }
}

// Counts reports and notices when one begins while another is still inside the host's callback.
struct ReportWatch {
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    uint32_t damaged = 0;  // written inside the callbacks only, so unguarded on purpose
    uint32_t others = 0;
    uint32_t decoded = 0;

    void enter() {
        if (inside.fetch_add(1) != 0) {
            overlapped = true;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    void leave() { inside.fetch_sub(1); }
};

TEST(Concealment, ReportsOfFailingTasksReachTheHostOneAtATime) {
    for (const char* name : {"tiles_in_slices.hevc", "slices.hevc", "wavefront.hevc"}) {
        std::vector<uint8_t> stream = qvr_test::read_stream(qvr_test::fixture(name));
        for (size_t i = stream.size() / 4; i < stream.size(); i += 61) {
            stream[i] ^= 0x5a;
        }
        for (const uint32_t model : {1u, 2u}) {
            SCOPED_TRACE(std::string(name) + ", model " + std::to_string(model));
            ReportWatch watch;
            hevc_host_callbacks_s host;
            std::memset(&host, 0, sizeof host);
            host.context = &watch;
            hevc_event_callbacks_s events;
            std::memset(&events, 0, sizeof events);
            events.status = [](void* context, hevc_picture_record_s*, uint32_t code) {
                auto& w = *static_cast<ReportWatch*>(context);
                w.enter();
                ++(code == HEVC_STATUS_PICTURE_DAMAGED ? w.damaged : w.others);
                w.leave();
            };
            events.picture_decoded = [](void* context, hevc_picture_record_s*) {
                auto& w = *static_cast<ReportWatch*>(context);
                w.enter();
                ++w.decoded;
                w.leave();
            };
            hevc_dec_api_s* api = createDecoderHEVC(&host, &events, nullptr);
            ASSERT_NE(api, nullptr);
            api->control(api, model, HEVC_CTRL_SET_THREADING_MODEL, nullptr, 0);
            api->control(api, 8, HEVC_CTRL_SET_THREAD_COUNT, nullptr, 0);
            const uint8_t* data = stream.data();
            size_t left = stream.size();
            while (left > 0) {
                const uint32_t taken = api->put(api, data, static_cast<uint32_t>(left));
                data += taken;
                left -= taken;
            }
            while (api->put(api, nullptr, 0) != 0) {
            }
            api->release(api);
            EXPECT_FALSE(watch.overlapped.load());
            EXPECT_GT(watch.damaged, 0u);
            EXPECT_GT(watch.decoded, 0u);
        }
    }
}

struct DamagedStream {
    const char* name;
    const char* damage;
    uint32_t kept_percent;  // of the stream's bytes, from the start
    size_t flipped_byte;
    uint8_t flipped_bits;  // 0: no bit flipped
    // Whether the single-threaded pipeline gives the parallel pipelines' output: it conceals the whole rest of a
    // picture after its first failure, where they start each substream afresh at its entry point.
    bool single_agrees;
};

// The output of every shown picture, row by row.
uint64_t checksum_of(const std::vector<uint8_t>& stream, uint32_t model, uint32_t threads, size_t& damaged) {
    uint64_t hash = 0xcbf29ce484222325u;
    const qvr_test::DecodeResult result = qvr_test::decode(
        stream, [](size_t remaining) { return remaining; }, nullptr,
        [&](hevc_dec_api_s* api) {
            api->control(api, model, HEVC_CTRL_SET_THREADING_MODEL, nullptr, 0);
            api->control(api, threads, HEVC_CTRL_SET_THREAD_COUNT, nullptr, 0);
        },
        [&](hevc_dec_api_s* api, const qvr_test::OutputPicture& picture) {
            if ((picture.events & HEVC_EVENT_PICTURE_SHOWN) == 0) {
                return;
            }
            qvr_test::visit_picture_rows(api, [&](const uint8_t* row, size_t bytes) {
                for (size_t i = 0; i < bytes; ++i) {
                    hash = (hash ^ row[i]) * 0x100000001b3u;
                }
            });
        });
    damaged = static_cast<size_t>(
        std::count(result.statuses.begin(), result.statuses.end(), uint32_t{HEVC_STATUS_PICTURE_DAMAGED}));
    return hash ^ result.shown();
}

// Each stream is decoded under every model, by one thread and by three workers, several times over and by four
// decoders at once, so that the pictures in flight, the pool entries they take and the order of their tasks
// differ between the runs. Every run of a model gives one output, and the parallel models give the same one.
TEST(Concealment, DamagedStreamsGiveOneOutputOnEveryRunOfEveryModel) {
    const DamagedStream streams[] = {
        // The entry points of the last slices lie past the end: the picture is decoded in order and what its
        // slices lack is concealed under every model.
        {"streaming_slices.hevc", "cut", 90, 0, 0, true},
        // The last segment's data ends early, with end_of_slice_segment_flag at a CTU before its last.
        {"wavefront_slices.hevc", "cut", 95, 0, 0, true},
        // A flipped bit in the first segment of a picture: its rows fail within their first CTUs, and the CTUs
        // of one column are decoded by no row, while the rows below them read their depths and skip flags.
        {"wavefront_segments.hevc", "flip", 100, 22425, 0x10, false},
    };
    struct Job {
        size_t stream;
        uint32_t model;  // 0 single, 1 several pictures, 2 within a picture
        uint32_t threads;
        uint64_t checksum = 0;
        size_t damaged = 0;
    };
    constexpr uint32_t runs = 3;
    std::vector<std::vector<uint8_t>> inputs;
    std::vector<Job> jobs;
    for (size_t s = 0; s < std::size(streams); ++s) {
        const DamagedStream& d = streams[s];
        std::vector<uint8_t> stream = qvr_test::read_stream(qvr_test::fixture(d.name));
        stream.resize(stream.size() * d.kept_percent / 100);
        ASSERT_GT(stream.size(), d.flipped_byte) << d.name;
        stream[d.flipped_byte] ^= d.flipped_bits;
        inputs.push_back(std::move(stream));
        for (uint32_t run = 0; run < runs; ++run) {
            for (const uint32_t model : {0u, 1u, 2u}) {
                for (const uint32_t threads : {1u, 3u}) {
                    jobs.push_back({s, model, threads});
                }
            }
        }
    }
    std::atomic<size_t> next{0};
    std::vector<std::thread> hosts;
    for (int h = 0; h < 4; ++h) {
        hosts.emplace_back([&] {
            for (size_t j; (j = next.fetch_add(1)) < jobs.size();) {
                Job& job = jobs[j];
                job.checksum = checksum_of(inputs[job.stream], job.model, job.threads, job.damaged);
            }
        });
    }
    for (std::thread& host : hosts) {
        host.join();
    }
    for (size_t s = 0; s < std::size(streams); ++s) {
        const DamagedStream& d = streams[s];
        SCOPED_TRACE(std::string(d.damage) + " of " + d.name);
        std::set<uint64_t> single;
        std::set<uint64_t> parallel;
        for (const Job& job : jobs) {
            if (job.stream == s) {
                EXPECT_NE(job.damaged, 0u) << "model " << job.model << ", " << job.threads << " threads";
                (job.model == 0 ? single : parallel).insert(job.checksum);
            }
        }
        EXPECT_EQ(single.size(), 1u);
        EXPECT_EQ(parallel.size(), 1u);
        if (d.single_agrees) {
            EXPECT_EQ(single, parallel);
        }
    }
}

// The stream without its NAL unit `unit` (counted from 0), cut at the start codes.
std::vector<uint8_t> without_unit(std::vector<uint8_t> stream, int unit) {
    constexpr uint8_t start_code[] = {0, 0, 1};
    const auto start = [&](int u) {
        auto at = std::search(stream.begin(), stream.end(), std::begin(start_code), std::end(start_code));
        for (; u > 0 && at != stream.end(); --u) {
            at = std::search(at + 1, stream.end(), std::begin(start_code), std::end(start_code));
        }
        return at;
    };
    const auto first = start(unit);
    stream.erase(first, start(unit + 1));
    return stream;
}

// A segment whose last CTU ends it early, the next one lost: that CTU is whole and has been filtered, so the
// concealment starts after it. Here the first picture, six tiles in three columns and two rows, loses its last
// slice segment (unit 5), which holds its last two tiles; the segment before ends with the first tile of the lower
// row, and the tiles are then decoded in order under every model. Exactly the CTUs of the last two tiles come out
// mid-grey.
TEST(Concealment, ASegmentThatEndsEarlyKeepsItsLastCtu) {
    const std::vector<uint8_t> stream =
        without_unit(qvr_test::read_stream(qvr_test::fixture("tiles_in_slices.hevc")), 5);
    for (const uint32_t model : {0u, 1u, 2u}) {
        SCOPED_TRACE("model " + std::to_string(model));
        bool first = true;
        qvr_test::decode(
            stream, [](size_t remaining) { return remaining; }, nullptr,
            [&](hevc_dec_api_s* api) {
                api->control(api, model, HEVC_CTRL_SET_THREADING_MODEL, nullptr, 0);
                api->control(api, 3, HEVC_CTRL_SET_THREAD_COUNT, nullptr, 0);
            },
            [&](hevc_dec_api_s* api, const qvr_test::OutputPicture& picture) {
                if ((picture.events & HEVC_EVENT_PICTURE_SHOWN) == 0 || !first) {
                    return;
                }
                first = false;
                const hevc_sps_s* sps = nullptr;
                const hevc_pps_s* pps = nullptr;
                hevc_plane_desc_s planes;
                std::memset(&planes, 0, sizeof planes);
                ASSERT_EQ(api->control(api, 0, HEVC_CTRL_GET_SPS, &sps, sizeof(hevc_sps_s)), 0u);
                ASSERT_EQ(api->control(api, 0, HEVC_CTRL_GET_PPS, &pps, sizeof(hevc_pps_s)), 0u);
                ASSERT_EQ(api->control(api, 0, HEVC_CTRL_GET_PLANES, &planes, sizeof planes), 0u);
                ASSERT_EQ(pps->num_tile_columns, 3);
                ASSERT_EQ(pps->num_tile_rows, 2);
                const uint32_t ctb =
                    1u << (sps->log2_min_luma_coding_block_size + sps->log2_diff_max_min_luma_coding_block_size);
                const uint32_t lost_x = pps->column_width[0] * ctb;
                const uint32_t lost_y = pps->row_height[0] * ctb;
                for (uint32_t y0 = 0; y0 < planes.height; y0 += ctb) {
                    for (uint32_t x0 = 0; x0 < planes.width; x0 += ctb) {
                        bool grey = true;
                        for (uint32_t y = y0; y < std::min(y0 + ctb, planes.height); ++y) {
                            const uint8_t* row = planes.plane[0] + static_cast<ptrdiff_t>(y) * planes.stride[0];
                            grey = grey && std::all_of(row + x0, row + std::min(x0 + ctb, planes.width),
                                                       [](uint8_t v) { return v == 128; });
                        }
                        EXPECT_EQ(grey, x0 >= lost_x && y0 >= lost_y) << "CTU at " << x0 << ", " << y0;
                    }
                }
            });
        EXPECT_FALSE(first);
    }
}

}  // namespace
