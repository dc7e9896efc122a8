// The interface through which the converter spreads one conversion over worker threads, and the split of a
// conversion's rows into the bands that its jobs convert. Without a pool, the jobs run one after another on the
// calling thread.
#pragma once

#include <cstdint>

namespace quorvane::colour {

class job_pool {
  public:
    virtual ~job_pool() = default;

    // Runs task(context, i) for every i in [0, count) and returns when all have finished. The calling thread may
    // run some of them itself. Tasks must not throw.
    virtual void run(int count, void (*task)(void* context, int index), void* context) = 0;
};

// Runs every job on the calling thread.
class inline_job_pool final : public job_pool {
  public:
    void run(int count, void (*task)(void*, int), void* context) override {
        for (int i = 0; i < count; ++i) {
            task(context, i);
        }
    }
};

// Rows [first, last) of `rows` that band `part` of `parts` owns.
struct row_band {
    std::uint32_t first;
    std::uint32_t last;
};

// Each band but the last takes its share of the rows still left, rounded to the nearest multiple of 8 (ties
// upwards), so that vertical filters and 4:2:0 chroma rows meet band edges on whole groups; the last band takes
// what is left. 1080 rows in 16 bands are 64, 64, then 72 and 64 alternating, ending with 64.
constexpr row_band band_of(std::uint32_t rows, int part, int parts) {
    // Shares never pass what is left: with two bands or more to go, a share is at most half of it plus 4, which is
    // rounded down to 0 when fewer than 8 rows are left.
    const auto share = [&](std::uint64_t first, int k) {
        return ((rows - first) / static_cast<std::uint64_t>(parts - k) + 4) & ~std::uint64_t{7};
    };
    std::uint64_t first = 0;
    for (int k = 0; k < part; ++k) {
        first += share(first, k);
    }
    const std::uint64_t last = part + 1 < parts ? first + share(first, part) : rows;
    return {static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last)};
}

}  // namespace quorvane::colour
