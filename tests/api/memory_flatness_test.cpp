// Memory over long runs: one decoder fed the same stream again and again must not grow, and creating and
// releasing decoders must give back every block of the host's allocator and leave the process no larger.
//
// The runs are short by default; `--memory_pictures=N` and `--memory_cycles=N` on the test binary's command line
// set the pictures of the long decode and the number of create-and-release cycles for a long run by hand. The
// figures measured are printed, so that a long run reports them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "../../fuzz/capped_allocator.h"
#include "decode_harness.h"
#include "platform/sanitizers.h"
#include "quorvane/hevc.h"

#if defined(__linux__)
#include <unistd.h>
#endif

namespace {

constexpr std::size_t no_ceiling = std::size_t{8} << 30;
constexpr std::size_t megabyte = std::size_t{1} << 20;
// The warm-up ends once the count of host blocks has not grown for `steady_passes` passes (a pool that takes one
// more picture adds blocks; buffers that keep their count but grow a little are what the allowance below covers),
// or after the most passes.
constexpr int max_warm_up_passes = 64;
constexpr int steady_passes = 3;
// AddressSanitizer holds freed blocks back in its quarantine (a quarter of a gigabyte by default), so the resident
// set of such a build keeps growing until that is full, whatever the library does. Its leak check and the host
// blocks still tell there; the resident limits only hold in other builds.
constexpr bool resident_is_telling = !QVR_ADDRESS_SANITIZER;

// The process's resident set in bytes, or 0 where it cannot be read.
std::size_t resident_bytes() {
#if defined(__linux__)
    std::FILE* file = std::fopen("/proc/self/statm", "r");
    if (file == nullptr) {
        return 0;
    }
    unsigned long total = 0, resident = 0;
    const int read = std::fscanf(file, "%lu %lu", &total, &resident);
    std::fclose(file);
    return read == 2 ? resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) : 0;
#else
    return 0;
#endif
}

// One decoder on a capped allocator, fed whole streams and drained after each, counting shown pictures.
class Host {
  public:
    explicit Host(qvr_fuzz::CappedAllocator& allocator) {
        hevc_host_callbacks_s host = allocator.callbacks();
        api_ = createDecoderHEVC(&host, nullptr, nullptr);
    }
    ~Host() {
        if (api_ != nullptr) {
            api_->release(api_);
        }
    }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    bool created() const { return api_ != nullptr; }

    // Feeds the whole stream, as one more part of a longer one; returns the pictures shown meanwhile.
    uint32_t feed(const std::vector<uint8_t>& stream) {
        uint32_t shown = 0;
        size_t offset = 0;
        while (offset < stream.size()) {
            const uint32_t taken =
                api_->put(api_, stream.data() + offset, static_cast<uint32_t>(stream.size() - offset));
            offset += taken;
            shown += take();
        }
        return shown;
    }

    // Ends the stream; returns the pictures shown meanwhile.
    uint32_t drain() {
        uint32_t shown = 0;
        while (api_->put(api_, nullptr, 0) != 0) {
            shown += take();
        }
        return shown + take();
    }

  private:
    uint32_t take() {
        const uint32_t events = api_->control(api_, 0, HEVC_CTRL_GET_EVENTS, nullptr, 0);
        return (events & HEVC_EVENT_PICTURE_SHOWN) != 0 ? 1 : 0;
    }

    hevc_dec_api_s* api_ = nullptr;
};

// The peaks of one half of a long decode, each taken where a pass ends.
struct half_peaks {
    std::size_t bytes = 0;
    std::size_t blocks = 0;
    std::size_t resident = 0;

    void take(const qvr_fuzz::CappedAllocator& allocator) {
        bytes = std::max(bytes, allocator.live_bytes());
        blocks = std::max(blocks, allocator.live_blocks());
        resident = std::max(resident, resident_bytes());
    }
};

TEST(MemoryFlatness, ALongDecodeNeitherGrowsTheHostsBlocksNorTheProcess) {
    const std::vector<uint8_t> stream = qvr_test::read_stream(qvr_test::fixture("far_motion.hevc"));
    ASSERT_FALSE(stream.empty());
    const uint32_t target = qvr_test::command_line_count("memory_pictures", 300);
    qvr_fuzz::CappedAllocator allocator(no_ceiling);
    {
        Host host(allocator);
        ASSERT_TRUE(host.created());
        // The stream again and again, as one long stream. The pools are warm once two passes' worth of pictures
        // has come out and the count of host blocks has stopped growing (the pictures in flight grow with
        // the workers, so that can take more passes); then the peaks of the first and the second half of the rest
        // are compared, each taken where a pass ends.
        const auto per_pass = static_cast<uint32_t>(qvr_test::decode_whole(stream).shown());
        ASSERT_GT(per_pass, 0u);
        uint32_t pictures = 0;
        std::size_t warm_blocks = 0;
        for (int pass = 0, steady = 0; pass < max_warm_up_passes && (pictures < 2 * per_pass || steady < steady_passes);
             ++pass) {
            pictures += host.feed(stream);
            steady = allocator.live_blocks() > warm_blocks ? 0 : steady + 1;
            warm_blocks = std::max(warm_blocks, allocator.live_blocks());
        }
        ASSERT_GE(pictures, 2 * per_pass);
        // The target less the two passes that every warm-up takes, and two passes in each half at least, however
        // long the warm-up took.
        const uint32_t measured = std::max(target > 2 * per_pass ? target - 2 * per_pass : 0, 4 * per_pass);
        const uint32_t half = pictures + measured / 2, end = pictures + measured;
        half_peaks first, second;
        while (pictures < end) {
            pictures += host.feed(stream);
            (pictures <= half ? first : second).take(allocator);
        }
        const uint32_t second_pictures = pictures - half;
        pictures += host.drain();
        std::printf(
            "memory: %u pictures; host blocks peak %zu bytes in %zu blocks in the first half, %zu bytes in %zu "
            "blocks in the second; resident peak %zu KiB, then %zu KiB\n",
            pictures, first.bytes, first.blocks, second.bytes, second.blocks, first.resident >> 10,
            second.resident >> 10);
        ASSERT_GT(first.bytes, 0u);
        // Pass ends catch the multi-picture pipeline at slightly different points, so a few kilobytes move, and on a
        // loaded machine the pool may still take one more picture block late: the largest block handed out is at
        // least that. Such growth adds 14 blocks at a time (42 in all was the most seen, eight runs at once on two
        // processors); a leak of a block a picture adds one for every picture of the second half.
        EXPECT_LE(second.bytes, first.bytes + 256 * 1024 + allocator.largest_block());
        EXPECT_LE(second.blocks, first.blocks + second_pictures * 3 / 4);
        if (resident_is_telling && first.resident != 0) {
            EXPECT_LE(second.resident, first.resident + 16 * megabyte);
        }
    }
    EXPECT_EQ(allocator.live_bytes(), 0u);
}

TEST(MemoryFlatness, CreateAndReleaseCyclesGiveEveryBlockBack) {
    const std::vector<uint8_t> stream = qvr_test::read_stream(qvr_test::fixture("size_8x8.hevc"));
    ASSERT_FALSE(stream.empty());
    const uint32_t cycles = qvr_test::command_line_count("memory_cycles", 20);
    // The first cycles settle the process's own heap and the library's one-time tables.
    const uint32_t settled = std::min<uint32_t>(cycles, 20);
    std::size_t resident_settled = 0, resident_peak = 0;
    for (uint32_t cycle = 0; cycle < cycles; ++cycle) {
        qvr_fuzz::CappedAllocator allocator(no_ceiling);
        {
            Host host(allocator);
            ASSERT_TRUE(host.created());
            ASSERT_GT(host.feed(stream) + host.drain(), 0u);
        }
        ASSERT_EQ(allocator.live_bytes(), 0u) << "cycle " << cycle;
        const std::size_t resident = resident_bytes();
        if (cycle + 1 == settled) {
            resident_settled = resident;
        } else if (cycle + 1 > settled) {
            resident_peak = std::max(resident_peak, resident);
        }
    }
    std::printf("memory: %u create-and-release cycles; resident %zu KiB after %u, peak %zu KiB after that\n", cycles,
                resident_settled >> 10, settled, resident_peak >> 10);
    // Only a long run can tell a small leak from the noise of the process's heap.
    if (resident_is_telling && cycles >= 200 && resident_settled != 0) {
        EXPECT_LE(resident_peak, resident_settled + 8 * megabyte);
    }
}

}  // namespace
