// Damaged streams under every threading model: flipped bits (mostly in parameter sets and slice headers), cut
// streams, lost, repeated and reordered NAL units, and two streams spliced together. Every stream must end by
// itself (a watchdog aborts the run and names the stream otherwise), and under every model its output must not
// depend on what the host's allocator left in fresh blocks.
//
// The run is short by default; `--damage_streams=N` on the test binary's command line sets the streams per model
// for a long run by hand.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../../fuzz/decoder_driver.h"
#include "decode_harness.h"

namespace {

using Unit = std::vector<uint8_t>;  // one NAL unit with its start code

std::vector<Unit> split_units(const std::vector<uint8_t>& stream) {
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 <= stream.size(); ++i) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
            starts.push_back(i);
            i += 2;
        }
    }
    std::vector<Unit> units;
    for (size_t k = 0; k < starts.size(); ++k) {
        const size_t end = k + 1 < starts.size() ? starts[k + 1] : stream.size();
        units.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(starts[k]),
                           stream.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return units;
}

bool is_parameter_set(const Unit& unit) {
    const int type = unit.size() > 3 ? (unit[3] >> 1) & 0x3f : -1;
    return type >= 32 && type <= 34;
}

const char* const damage_sources[] = {
    "size_8x8.hevc",
    "qp_51.hevc",
    "format_422_y11c8.hevc",
    "format_400_y8c8.hevc",
    "format_444_y8c8.hevc",
    "far_motion.hevc",
    "weighted_high_precision_12bit.hevc",
    "pcm.hevc",
    "long_term.hevc",
    "slices.hevc",
    "tiles_in_slices.hevc",
    "wavefront_segments.hevc",
    "fields_top_first.hevc",
    "timing_sei.hevc",
    "b_deblocked.hevc",
};

enum class Damage { flip_header, flip_anywhere, cut, lose, repeat, reorder, splice, count };

const char* damage_name(Damage d) {
    static const char* const names[] = {"flip_header", "flip_anywhere", "cut", "lose", "repeat", "reorder", "splice"};
    return names[static_cast<int>(d)];
}

class DamageMaker {
  public:
    DamageMaker() {
        for (const char* name : damage_sources) {
            sources_.push_back(split_units(qvr_test::read_stream(qvr_test::fixture(name))));
        }
    }

    // Stream `index` of the series: a damaged copy of one source, the same on every run.
    std::vector<uint8_t> make(uint32_t index, Damage& damage, const char*& source) {
        std::mt19937 random(index * 2654435761u + 1);
        auto pick = [&](size_t bound) { return std::uniform_int_distribution<size_t>(0, bound - 1)(random); };
        const size_t which = pick(sources_.size());
        source = damage_sources[which];
        std::vector<Unit> units = sources_[which];
        damage = static_cast<Damage>(pick(static_cast<size_t>(Damage::count)));
        switch (damage) {
            case Damage::flip_header:
            case Damage::flip_anywhere: {
                const int flips = 1 + static_cast<int>(pick(4));
                for (int f = 0; f < flips; ++f) {
                    size_t u = pick(units.size());
                    if (damage == Damage::flip_header) {
                        // Parameter sets, else the first bytes of a unit: where the slice segment header lies.
                        for (int tries = 0; tries < 8 && !is_parameter_set(units[u]); ++tries) {
                            u = pick(units.size());
                        }
                    }
                    Unit& unit = units[u];
                    if (unit.size() <= 3) {
                        continue;
                    }
                    const size_t span =
                        damage == Damage::flip_header ? std::min<size_t>(unit.size() - 3, 24) : unit.size() - 3;
                    unit[3 + pick(span)] ^= static_cast<uint8_t>(1u << pick(8));
                }
                break;
            }
            case Damage::cut: {
                std::vector<uint8_t> whole = join(units);
                whole.resize(pick(whole.size()));
                return whole;
            }
            case Damage::lose:
                units.erase(units.begin() + static_cast<std::ptrdiff_t>(pick(units.size())));
                break;
            case Damage::repeat: {
                const size_t u = pick(units.size());
                units.insert(units.begin() + static_cast<std::ptrdiff_t>(pick(units.size())), units[u]);
                break;
            }
            case Damage::reorder:
                std::swap(units[pick(units.size())], units[pick(units.size())]);
                break;
            case Damage::splice: {
                const std::vector<Unit>& other = sources_[pick(sources_.size())];
                units.resize(1 + pick(units.size()));
                const size_t from = pick(other.size());
                units.insert(units.end(), other.begin() + static_cast<std::ptrdiff_t>(from), other.end());
                break;
            }
            case Damage::count:
                break;
        }
        return join(units);
    }

  private:
    static std::vector<uint8_t> join(const std::vector<Unit>& units) {
        std::vector<uint8_t> stream;
        for (const Unit& unit : units) {
            stream.insert(stream.end(), unit.begin(), unit.end());
        }
        return stream;
    }

    std::vector<std::vector<Unit>> sources_;
};

// Aborts the whole run, naming the stream, when one stream takes longer than the limit.
class Watchdog {
  public:
    explicit Watchdog(std::chrono::seconds limit) : limit_(limit), thread_([this] { watch(); }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    void arm(std::string label) {
        std::lock_guard<std::mutex> lock(mutex_);
        label_ = std::move(label);
        deadline_ = std::chrono::steady_clock::now() + limit_;
        ++generation_;
    }

  private:
    void watch() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stopping_) {
            const uint64_t seen = generation_;
            if (generation_ != 0 && std::chrono::steady_clock::now() > deadline_) {
                std::fprintf(stderr, "watchdog: %s did not end within %d s\n", label_.c_str(),
                             static_cast<int>(limit_.count()));
                std::abort();
            }
            wake_.wait_for(lock, std::chrono::milliseconds(200), [&] { return stopping_ || generation_ != seen; });
        }
    }

    std::chrono::seconds limit_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    uint64_t generation_ = 0;
    std::chrono::steady_clock::time_point deadline_{};
    std::string label_;
    std::thread thread_;
};

uint32_t streams_per_model() {
    constexpr uint32_t ci_streams = 24;
    return qvr_test::command_line_count("damage_streams", ci_streams);
}

qvr_fuzz::DecoderRun decode(const std::vector<uint8_t>& stream, uint32_t model, uint32_t index, int fill) {
    std::vector<uint8_t> input(qvr_fuzz::decoder_header_bytes, 0);
    input[0] = static_cast<uint8_t>(model);
    input[6] = static_cast<uint8_t>(index);
    input[7] = static_cast<uint8_t>(index >> 8);
    input.insert(input.end(), stream.begin(), stream.end());
    return qvr_fuzz::DecoderDriver(input.data(), input.size(), fill).run();
}

class StreamDamage : public ::testing::TestWithParam<uint32_t> {};

TEST_P(StreamDamage, EndByThemselvesWithOutputIndependentOfFreshMemory) {
    const uint32_t model = GetParam();
    DamageMaker maker;
    Watchdog watchdog(std::chrono::seconds(60));
    const uint32_t count = streams_per_model();
    for (uint32_t index = 0; index < count; ++index) {
        Damage damage{};
        const char* source = nullptr;
        const std::vector<uint8_t> stream = maker.make(index, damage, source);
        const std::string label = "stream " + std::to_string(index) + " (" + damage_name(damage) + " of " + source +
                                  ", model " + std::to_string(model) + ")";
        SCOPED_TRACE(label);
        watchdog.arm(label);
        const qvr_fuzz::DecoderRun zeroed = decode(stream, model, index, 0x00);
        ASSERT_TRUE(zeroed.created);
        const qvr_fuzz::DecoderRun filled = decode(stream, model, index, 0xa5);
        EXPECT_EQ(filled.pictures, zeroed.pictures);
        EXPECT_EQ(filled.checksum, zeroed.checksum);
    }
}

std::string model_name(const ::testing::TestParamInfo<uint32_t>& param) {
    static const char* const models[] = {"single", "pictures", "within_picture"};
    return models[param.param];
}

INSTANTIATE_TEST_SUITE_P(EveryModel, StreamDamage, ::testing::Values(0u, 1u, 2u), model_name);

}  // namespace

// Whole streams whose chroma has another depth than the luma, through the same driver: the chroma planes are read
// at their own sample size, so the checksum covers exactly the samples. Read at the luma's, the rows ran into the
// borders, which pictures decoding beside the output extend (a race, and output that varied with the model).
TEST(DriverChecksum, MixedDepthStreamsGiveOneChecksumUnderEveryModel) {
    for (const char* name : {"format_422_y11c8.hevc", "format_444_y11c8.hevc", "format_420_y8c10.hevc"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> stream = qvr_test::read_stream(qvr_test::fixture(name));
        const qvr_fuzz::DecoderRun single = decode(stream, 0, 0, 0x00);
        ASSERT_TRUE(single.created);
        ASSERT_GT(single.pictures, 0u);
        for (const uint32_t model : {1u, 2u}) {
            for (const int fill : {0x00, 0xa5}) {
                // Three workers (threads 1 + 2 in the high bits of the first header byte); the driver takes
                // the model as the whole byte modulo 3, so the low bits are picked to leave it at `model`.
                const uint32_t header = 0x20 + (model + 1) % 3;
                const qvr_fuzz::DecoderRun run = decode(stream, header, 0, fill);
                EXPECT_EQ(run.pictures, single.pictures) << model;
                EXPECT_EQ(run.checksum, single.checksum) << model << " fill " << fill;
            }
        }
    }
}
