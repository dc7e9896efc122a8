#include "colour/band_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

#include "colour/converter.h"
#include "frame_buffer.h"
#include "runtime/thread_pool.h"

namespace quorvane::colour {
namespace {

using testing::frame_buffer;

TEST(BandSplit, SharesRoundToMultiplesOfEightAndTheLastTakesTheRest) {
    struct split_case {
        std::uint32_t rows;
        int jobs;
        std::vector<std::uint32_t> bands;
    };
    const split_case cases[] = {
        {1080, 16, {64, 64, 72, 64, 72, 64, 72, 64, 72, 64, 72, 64, 72, 64, 72, 64}},
        {1080, 8, {136, 136, 136, 136, 136, 136, 136, 128}},
        {31, 3, {8, 8, 15}},
        {7, 1, {7}},
        {12, 4, {0, 8, 0, 4}},
    };
    for (const split_case& c : cases) {
        std::uint32_t next = 0;
        for (int part = 0; part < c.jobs; ++part) {
            const row_band band = band_of(c.rows, part, c.jobs);
            EXPECT_EQ(band.first, next) << c.rows << " rows, band " << part;
            EXPECT_EQ(band.last - band.first, c.bands[static_cast<std::size_t>(part)])
                << c.rows << " rows, band " << part;
            next = band.last;
        }
        EXPECT_EQ(next, c.rows);
    }
}

// Keeps every item until the test runs them, as a pool whose threads are all busy would.
class stalled_pool final : public IThreadPool {
  public:
    void destroy(std::uint32_t) override {}
    std::uint32_t takeStatus() override { return 0; }
    void submit(const ThreadTaskItem* item) override {
        std::lock_guard lock(mutex_);
        held_.push_back(*item);
    }
    void setThreadCount(std::int32_t) override {}
    std::uint32_t threadCount() override { return 4; }

    std::size_t held() {
        std::lock_guard lock(mutex_);
        return held_.size();
    }
    void run_held() {
        std::vector<ThreadTaskItem> items;
        {
            std::lock_guard lock(mutex_);
            items.swap(held_);
        }
        for (const ThreadTaskItem& item : items) {
            item.run(item.argument);
            item.complete();
        }
    }

  private:
    std::mutex mutex_;
    std::vector<ThreadTaskItem> held_;
};

struct band_counts {
    std::atomic<int> runs[64] = {};
    static void count(void* context, int band) { static_cast<band_counts*>(context)->runs[band].fetch_add(1); }
};

TEST(BandRunner, TheCallerTakesEveryBandThatNoWorkerStarted) {
    stalled_pool pool;
    {
        band_runner runner;
        runner.use(&pool);
        band_counts counts;
        runner.run(16, band_counts::count, &counts);
        for (int band = 0; band < 16; ++band) {
            EXPECT_EQ(counts.runs[band].load(), 1) << band;
        }
        EXPECT_EQ(pool.held(), 4u);
        // Items that start after their conversion has ended find nothing left and touch no band.
        band_counts later;
        runner.run(8, band_counts::count, &later);
        pool.run_held();
        for (int band = 0; band < 16; ++band) {
            EXPECT_EQ(counts.runs[band].load(), 1) << band;
            EXPECT_EQ(later.runs[band].load(), band < 8 ? 1 : 0) << band;
        }
        pool.run_held();
    }
}

TEST(BandRunner, WorkersAndTheCallerShareTheBands) {
    for (int round = 0; round < 50; ++round) {
        std::vector<std::thread> threads;
        std::mutex mutex;
        class thread_pool final : public IThreadPool {
          public:
            thread_pool(std::vector<std::thread>& t, std::mutex& m) : threads_(t), mutex_(m) {}
            void destroy(std::uint32_t) override {}
            std::uint32_t takeStatus() override { return 0; }
            void submit(const ThreadTaskItem* item) override {
                const ThreadTaskItem copy = *item;
                std::lock_guard lock(mutex_);
                threads_.emplace_back([copy] {
                    copy.run(copy.argument);
                    copy.complete();
                });
            }
            void setThreadCount(std::int32_t) override {}
            std::uint32_t threadCount() override { return 3; }

          private:
            std::vector<std::thread>& threads_;
            std::mutex& mutex_;
        } pool(threads, mutex);
        {
            band_runner runner;
            runner.use(&pool);
            for (int count : {2, 7, 64}) {
                band_counts counts;
                runner.run(count, band_counts::count, &counts);
                int total = 0;
                for (int band = 0; band < 64; ++band) {
                    EXPECT_EQ(counts.runs[band].load(), band < count ? 1 : 0) << band;
                    total += counts.runs[band].load();
                }
                EXPECT_EQ(total, count);
            }
        }
        for (std::thread& t : threads) {
            t.join();
        }
    }
}

// The one-job picture is what every way of running the jobs gives: the caller's pool, the converter's own pool, and
// a pool that never runs what it is handed.
TEST(BandRunner, EveryPoolGivesTheOneJobPicture) {
    stalled_pool stalled;
    struct request {
        const char* from;
        const char* to;
        std::uint32_t width, height;
    };
    for (const request& r : {request{"I420", "BGRA", 96, 72}, request{"NV12", "I420", 96, 64},
                             request{"X010", "P010", 64, 64}, request{"I422", "YV12", 200, 130}}) {
        frame_buffer source(r.from, 96, 64);
        for (std::size_t k = 0; k < source.planes.size(); ++k) {
            for (std::uint32_t y = 0; y < source.planes[k].rows; ++y) {
                std::uint8_t* row = source.picture_row(k, y);
                for (std::size_t x = 0; x < source.planes[k].row_bytes; ++x) {
                    row[x] = static_cast<std::uint8_t>((x * 29 + y * 43 + k * 61) & 0xFF);
                }
            }
        }
        std::vector<std::uint8_t> reference;
        for (int way = 0; way < 4; ++way) {
            pxc_host_callbacks host{};
            pxc_master_t* master = pxc_create_for_decoder(&host);
            frame_buffer destination(r.to, r.width, r.height);
            pxc_frame_t d = destination.frame(), s = source.frame();
            d.colour.signal_range = 1;
            pxc_settings_t settings{};
            settings.thread_count = way == 0 ? 1 : 6;
            settings.thread_pool = way == 2 ? &stalled : nullptr;
            if (way == 3) {
                settings.thread_pool = &stalled;
                settings.flags = pxc_flag_single_job;
            }
            ASSERT_EQ(pxc_convert_decoded_frame(master, &d, &s, &settings), 0) << r.from << " to " << r.to;
            EXPECT_TRUE(destination.guards_intact());
            if (way == 0) {
                reference = destination.contents();
            } else {
                EXPECT_EQ(destination.contents(), reference) << r.from << " to " << r.to << " " << way;
            }
            if (way == 3) {
                EXPECT_EQ(stalled.held(), 0u) << "one job asks nothing of a pool";
            }
            stalled.run_held();
            pxc_master_destroy(master);
        }
    }
}

}  // namespace
}  // namespace quorvane::colour
