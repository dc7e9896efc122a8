/*
 * Checks that a picture's rows are divided into bands without gaps, and that each band runs once
 * however late a pool's threads turn up. The pool used here queues items under a mutex and runs
 * them on one thread, each after a 20 ms pause, so the thread that asked for the work gets ahead
 * of it. The runner is first driven directly with a counting callback, then through whole
 * conversions, whose output must match the one-thread result byte for byte.
 */
#include "colour/threads/band_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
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
    // The expected shares follow one pattern: the rows left over the bands left, rounded to the
    // nearest multiple of 8 with halves going up. For 12 rows in 4 bands, 12/4 = 3 gives 0, 12/3 =
    // 4 gives 8, 4/2 = 2 gives 0, and the last band takes the remaining 4. A band may therefore be
    // empty.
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
            // Each band has to start where the one before it ended, so no row is skipped or
            // converted twice.
            EXPECT_EQ(band.first, next) << c.rows << " rows, band " << part;
            EXPECT_EQ(band.last - band.first, c.bands[static_cast<std::size_t>(part)])
                << c.rows << " rows, band " << part;
            next = band.last;
        }
        EXPECT_EQ(next, c.rows);
    }
}

// Starts each item on its one thread only after a pause, as a pool whose threads are all busy would.
class late_pool final : public IThreadPool {
  public:
    // The flag is set under the mutex so that the worker cannot miss it between testing its
    // condition and going to sleep. The join then waits until the queue has been drained.
    ~late_pool() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    void destroy(std::uint32_t) override {}
    std::uint32_t takeStatus() override { return 0; }
    void submit(const ThreadTaskItem* item) override {
        std::lock_guard lock(mutex_);
        queued_.push_back(item);
        ++submitted_;
        wake_.notify_all();
    }
    void setThreadCount(std::int32_t) override {}
    std::uint32_t threadCount() override { return 4; }
    std::size_t submitted() {
        std::lock_guard lock(mutex_);
        return submitted_;
    }

  private:
    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || !queued_.empty(); });
            // Stopping alone does not end the loop: items still queued are run and completed
            // first, so nobody is left waiting for a complete() that never comes.
            if (queued_.empty()) {
                return;
            }
            const ThreadTaskItem* item = queued_.front();
            queued_.erase(queued_.begin());
            // The lock is dropped for the pause and the run, otherwise submit() would block its
            // caller for that long and the pool would no longer be merely late.
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            item->run(item->argument);
            item->complete();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<const ThreadTaskItem*> queued_;
    std::size_t submitted_ = 0;
    bool stopping_ = false;
    // Declared last because members are initialised in this order: the thread starts at once and
    // uses the mutex, the queue and the flag above.
    std::thread thread_{[this] { work(); }};
};

struct band_counts {
    // Indexed by band number, so a run may have at most 64 bands. The counters are atomic because
    // pool threads and the caller may count at the same time.
    std::atomic<int> runs[64] = {};
    std::atomic<int> off_caller{0};
    std::thread::id caller = std::this_thread::get_id();
    static void count(void* context, int band) {
        auto* self = static_cast<band_counts*>(context);
        self->runs[band].fetch_add(1);
        if (std::this_thread::get_id() != self->caller) {
            self->off_caller.fetch_add(1);
        }
    }
};

TEST(BandRunner, TheCallerTakesEveryBandThatNoWorkerStarted) {
    late_pool pool;
    band_runner runner;
    runner.use(&pool);
    for (int round = 0; round < 2; ++round) {
        band_counts counts;
        runner.run(16, band_counts::count, &counts);
        for (int band = 0; band < 16; ++band) {
            EXPECT_EQ(counts.runs[band].load(), 1) << band;
        }
        // The workers started after the caller had taken every band, found nothing and touched no band.
        EXPECT_EQ(counts.off_caller.load(), 0);
    }
    // Two rounds with four items each: the number handed over matches threadCount(), not the 16
    // bands.
    EXPECT_EQ(pool.submitted(), 8u);
}

// The one-job picture is what every way of running the jobs gives: the converter's own pool, and a caller's pool that
// starts what it is handed late.
TEST(BandRunner, EveryPoolGivesTheOneJobPicture) {
    late_pool late;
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
                    // 43 is odd, so two rows of a plane less than 256 apart never hold the same
                    // bytes, and a band written from the wrong rows shows.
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
            // Way 0 is the one-thread reference, way 1 has six threads and no pool given, way 2
            // hands the work to the late pool, and way 3 offers that pool but forbids more than
            // one job.
            settings.thread_count = way == 0 ? 1 : 6;
            settings.thread_pool = way == 2 ? &late : nullptr;
            // The late pool serves every request in turn, so its count is compared with the value
            // just before this conversion.
            const std::size_t submitted = late.submitted();
            if (way == 3) {
                settings.thread_pool = &late;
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
                EXPECT_EQ(late.submitted(), submitted) << "one job asks nothing of a pool";
            }
            pxc_master_destroy(master);
        }
    }
}

}  // namespace
}  // namespace quorvane::colour
