// Every fixture decoded through the public interface gives the output its expected.tsv line names: the MD5 of
// all shown pictures, cropped, plane by plane, and their number.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../dsp/support/process_kernel_level.h"
#include "../pipeline/host_pool.h"
#include "core/ctu_decoder.h"
#include "core/picture.h"
#include "quorvane/hevc.h"
#include "support/md5.h"
#include "support/stream_decoder.h"

namespace dec_hevc_core {
namespace {

struct decoded_output {
    std::string md5;
    int pictures = 0;
    bool fatal = false;
};

// Hashes the cropped planes of a shown picture, plane by plane.
void hash_planes(test::md5& hash, const hevc_sps_s& sps, uint8_t* const (&plane)[3], const int64_t (&stride)[3],
                 uint32_t width, uint32_t height) {
    const uint32_t chroma = sps.chroma_format_idc;
    for (uint32_t c = 0; c < (chroma == 0 ? 1u : 3u); ++c) {
        const uint32_t w = c == 0 || chroma == 3 ? width : width / 2;
        const uint32_t h = c == 0 || chroma != 1 ? height : height / 2;
        const uint32_t depth = c == 0 ? sps.bit_depth_luma : sps.bit_depth_chroma;
        const size_t row = size_t{w} * (depth > 8 ? 2 : 1);
        for (uint32_t y = 0; y < h; ++y) {
            hash.update({plane[c] + static_cast<ptrdiff_t>(y) * stride[c], row});
        }
    }
}

void take_picture(hevc_dec_api_s* api, test::md5& hash, decoded_output& output) {
    const uint32_t events = api->control(api, 0, HEVC_CTRL_GET_EVENTS, nullptr, 0);
    output.fatal = output.fatal || (events & HEVC_EVENT_FATAL) != 0;
    if ((events & (HEVC_EVENT_PICTURE | HEVC_EVENT_PICTURE_SHOWN)) != (HEVC_EVENT_PICTURE | HEVC_EVENT_PICTURE_SHOWN)) {
        return;
    }
    hevc_plane_desc_s planes;
    std::memset(&planes, 0, sizeof planes);
    const hevc_sps_s* sps = nullptr;
    if (api->control(api, 0, HEVC_CTRL_GET_PLANES, &planes, sizeof planes) != 0 ||
        api->control(api, 0, HEVC_CTRL_GET_SPS, &sps, sizeof(hevc_sps_s)) != 0 || sps == nullptr) {
        output.fatal = true;
        return;
    }
    ++output.pictures;
    const int64_t strides[3] = {planes.stride[0], planes.stride[1], planes.stride[2]};
    hash_planes(hash, *sps, planes.plane, strides, planes.width, planes.height);
}

// Asynchronous output: the output thread hands each picture's record to the host's callback.
struct async_collector {
    std::mutex mutex;
    test::md5* hash = nullptr;
    decoded_output* output = nullptr;
};

void take_async_picture(void* context, hevc_picture_record_s* record) {
    auto& collector = *static_cast<async_collector*>(context);
    std::lock_guard lock(collector.mutex);
    if (record->not_shown != 0 || record->sps == nullptr) {
        return;
    }
    ++collector.output->pictures;
    const int64_t strides[3] = {record->stride[0], record->stride[1], record->stride[2]};
    hash_planes(*collector.hash, *record->sps, record->plane, strides, record->width, record->height);
}

// Threading as the host sets it; the defaults leave the decoder's own choice.
struct threading {
    int32_t model = -1;
    int32_t threads = -1;
    int32_t in_flight = -1;
    bool async = false;
    void* host_pool = nullptr;  // a host's worker pool, or the decoder's own
};

decoded_output decode(const std::vector<uint8_t>& stream, threading setting = {}) {
    decoded_output output;
    test::md5 hash;
    async_collector collector;
    collector.hash = &hash;
    collector.output = &output;
    hevc_host_callbacks_s host;
    std::memset(&host, 0, sizeof host);
    host.context = &collector;
    hevc_event_callbacks_s events;
    std::memset(&events, 0, sizeof events);
    if (setting.async) {
        events.picture_output = take_async_picture;
    }
    hevc_create_settings_ext_s extension;
    std::memset(&extension, 0, sizeof extension);
    extension.thread_pool = static_cast<qvr_host_pool_s*>(setting.host_pool);
    hevc_create_settings_s create;
    std::memset(&create, 0, sizeof create);
    create.numa_nodes = ~uint64_t{0};
    create.ext = &extension;
    hevc_dec_api_s* api = createDecoderHEVC(&host, &events, &create);
    if (api == nullptr) {
        output.fatal = true;
        return output;
    }
    if (setting.model >= 0) {
        api->control(api, static_cast<uint32_t>(setting.model), HEVC_CTRL_SET_THREADING_MODEL, nullptr, 0);
    }
    if (setting.threads >= 0) {
        api->control(api, static_cast<uint32_t>(setting.threads), HEVC_CTRL_SET_THREAD_COUNT, nullptr, 0);
    }
    if (setting.in_flight >= 0) {
        api->control(api, static_cast<uint32_t>(setting.in_flight), HEVC_CTRL_SET_PICTURES_IN_FLIGHT, nullptr, 0);
    }
    if (setting.async) {
        api->control(api, 1, HEVC_CTRL_SET_ASYNC_OUTPUT, nullptr, 0);
    }
    const auto poll = [&] {
        if (!setting.async) {
            take_picture(api, hash, output);
        } else if ((api->control(api, 0, HEVC_CTRL_GET_EVENTS, nullptr, 0) & HEVC_EVENT_FATAL) != 0) {
            output.fatal = true;
        }
    };
    size_t offset = 0;
    int stalls = 0;
    while (offset < stream.size() && !output.fatal && stalls < 10000) {
        const uint32_t taken = api->put(api, stream.data() + offset, static_cast<uint32_t>(stream.size() - offset));
        offset += taken;
        stalls = taken == 0 ? stalls + 1 : 0;
        poll();
    }
    output.fatal = output.fatal || offset < stream.size();
    for (int guard = 0; guard < 10000 && !output.fatal && api->put(api, nullptr, 0) != 0; ++guard) {
        poll();
    }
    api->release(api);
    std::lock_guard lock(collector.mutex);
    static const char digits[] = "0123456789abcdef";
    for (const uint8_t byte : hash.finish()) {
        output.md5 += digits[byte >> 4];
        output.md5 += digits[byte & 15];
    }
    return output;
}

struct expected_output {
    std::string file;
    std::string md5;
    int pictures = 0;
};

// Test names and failures show the stream's file name.
void PrintTo(const expected_output& e, std::ostream* out) {
    *out << e.file;
}

std::vector<expected_output> expected_outputs() {
    std::ifstream list(std::string(QVR_FIXTURES) + "/streams/expected.tsv");
    std::vector<expected_output> streams;
    std::string line;
    while (std::getline(list, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        expected_output e;
        fields >> e.file >> e.md5 >> e.pictures;
        streams.push_back(e);
    }
    return streams;
}

// Streams cut into several substreams: wavefront rows, tiles or slices, which the parallel pipelines decode as
// tasks of their own.
bool several_substreams(const std::string& file) {
    for (const char* word : {"wavefront", "tiles", "slices", "segments"}) {
        if (file.find(word) != std::string::npos) {
            return true;
        }
    }
    return false;
}

void expect_output(const expected_output& e, threading setting) {
    const std::string path = std::string(QVR_FIXTURES) + "/streams/" + e.file;
    const decoded_output output = decode(test::stream_decoder::read_file(path), setting);
    EXPECT_FALSE(output.fatal);
    EXPECT_EQ(output.pictures, e.pictures);
    EXPECT_EQ(output.md5, e.md5);
}

std::string stream_name(const testing::TestParamInfo<expected_output>& info) {
    std::string name = info.param.file.substr(0, info.param.file.find('.'));
    for (char& c : name) {
        c = std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
    }
    return name;
}

TEST(LibraryFixtures, ListNamesEveryStream) {
    const std::vector<expected_output> all = expected_outputs();
    EXPECT_EQ(all.size(), 118u);
    EXPECT_EQ(
        std::count_if(all.begin(), all.end(), [](const expected_output& e) { return several_substreams(e.file); }), 18);
}

// One test a stream, so that the shards of a slow (sanitizer, Wine) run share the streams out.
class LibraryFixture : public testing::TestWithParam<expected_output> {};

INSTANTIATE_TEST_SUITE_P(Streams, LibraryFixture, testing::ValuesIn(expected_outputs()), stream_name);

TEST_P(LibraryFixture, DecodesToItsExpectedOutput) {
    expect_output(GetParam(), {});
}

// The portable kernels and each SIMD level this processor runs give the same, expected output.
TEST_P(LibraryFixture, DecodesToItsExpectedOutputAtEveryKernelLevel) {
    for (const auto& level : quorvane::dsp::test::runnable_levels()) {
        SCOPED_TRACE(level.name);
        const quorvane::dsp::test::process_kernel_level at(level);
        expect_output(GetParam(), {});
    }
}

// Threads within a picture: every stream with two workers, those with several rows, tiles or slices (decoded as
// parallel tasks) also with one worker, an odd count and more workers than most pictures have tasks.
TEST_P(LibraryFixture, DecodesToItsExpectedOutputWithinPictureThreads) {
    expect_output(GetParam(), {2, 2});
    if (several_substreams(GetParam().file)) {
        for (const int32_t threads : {1, 3, 8}) {
            SCOPED_TRACE(threads);
            expect_output(GetParam(), {2, threads});
        }
    }
}

// Pictures in parallel: every stream under the multi-picture model with one worker, two, an odd count and more
// workers than pictures in flight, as the default model, one picture at a time, and with asynchronous output.
TEST_P(LibraryFixture, DecodesToItsExpectedOutputAcrossPictures) {
    for (const int32_t threads : {1, 2, 3, 8}) {
        SCOPED_TRACE(threads);
        expect_output(GetParam(), {1, threads});
    }
    SCOPED_TRACE("default model, one picture in flight, asynchronous output");
    expect_output(GetParam(), {-1, 8, 0});
    expect_output(GetParam(), {-1, 8, -1, true});
    if (several_substreams(GetParam().file)) {
        expect_output(GetParam(), {2, 3, -1, true});
    }
}

// On a host's pool that runs the items in random order, and on one that runs each inside its submit call, every
// stream under each parallel model.
TEST_P(LibraryFixture, DecodesToItsExpectedOutputOnAHostPool) {
    for (const uint32_t threads : {3u, 0u}) {
        qvr_test::HostPool pool(threads);
        for (const int32_t model : {1, 2}) {
            SCOPED_TRACE(std::to_string(model) + (threads == 0 ? " inline" : " shuffled"));
            expect_output(GetParam(), {model, -1, -1, false, pool.handle()});
            if (threads == 0) {
                expect_output(GetParam(), {model, -1, -1, true, pool.handle()});
            }
        }
    }
}

// The host's pool, once given, runs the decoder's tasks: none of them go to a pool of the decoder's own.
TEST(LibraryFixtures, TasksRunOnTheHostsPool) {
    for (const int32_t model : {1, 2}) {
        qvr_test::HostPool pool(3);
        const std::string path = std::string(QVR_FIXTURES) + "/streams/wavefront.hevc";
        EXPECT_FALSE(decode(test::stream_decoder::read_file(path), {model, -1, -1, false, pool.handle()}).fatal);
        EXPECT_GT(pool.items_run(), 0u) << model;
    }
}

// The library's CTU decoder, slowed down over the pictures of one POC parity: the pictures decoded beside them run
// ahead and park on their progress words, so a wait that lets a reader go too early reads samples or motion that
// are not final yet.
class unhurried_decoder final : public ICtuDecoder {
  public:
    static inline CtuDecoderFactory library = nullptr;
    static inline int slow_parity = 0;

    static CtuDecoderPtr make(picture_c& picture) { return CtuDecoderPtr(new unhurried_decoder(library(picture))); }

    void bind_picture(picture_c& picture, const quorvane::filters::picture_filter* shared) override {
        slow_ = (picture.poc() & 1) == slow_parity;
        inner_->bind_picture(picture, shared);
    }
    bool start_substream(const Segment& segment, uint32_t entry) override {
        return inner_->start_substream(segment, entry);
    }
    void restart_engine() override { inner_->restart_engine(); }
    void begin_slice_segment(const Segment& segment, uint32_t tile) override {
        inner_->begin_slice_segment(segment, tile);
    }
    void reset_qp_predictor() override { inner_->reset_qp_predictor(); }
    CtuOutcome decode(CodingTreeUnit& ctu) override {
        if (slow_) {
            // Spun rather than slept: a sleep may last a scheduler tick, far longer on some systems than others.
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(300);
            while (std::chrono::steady_clock::now() < until) {
                std::this_thread::yield();
            }
        }
        return inner_->decode(ctu);
    }
    bool end_of_subset() override { return inner_->end_of_subset(); }
    cabac_contexts& contexts() override { return inner_->contexts(); }

  private:
    explicit unhurried_decoder(CtuDecoderPtr inner) : inner_(std::move(inner)) {}

    CtuDecoderPtr inner_;
    bool slow_ = false;
};

// Inter streams with each kind of substream and filter set-up, decoded as several pictures at once while every
// other picture crawls: the pictures that read them still come out exact.
TEST(LibraryFixtures, PicturesDecodedBesideASlowReferenceStayExact) {
    unhurried_decoder::library = ctu_decoder_factory();
    ASSERT_NE(unhurried_decoder::library, nullptr);
    install_ctu_decoder_factory(&unhurried_decoder::make);
    struct restore {
        ~restore() { install_ctu_decoder_factory(unhurried_decoder::library); }
    } restore_library;
    const std::vector<expected_output> all = expected_outputs();
    for (const char* name :
         {"b_deblocked.hevc", "b_sao_only.hevc", "ctb16_deblocked.hevc", "far_motion.hevc", "format_422_y10c10.hevc",
          "low_delay_b.hevc", "cropped.hevc", "slices_own_settings_ctb16.hevc", "tiles_in_slices.hevc",
          "wavefront_ctb16.hevc", "streaming_slices.hevc"}) {
        const auto e = std::find_if(all.begin(), all.end(), [&](const expected_output& o) { return o.file == name; });
        ASSERT_NE(e, all.end()) << name;
        for (const int parity : {0, 1}) {
            SCOPED_TRACE(std::string(name) + (parity == 0 ? " even" : " odd") + " pictures slow");
            unhurried_decoder::slow_parity = parity;
            expect_output(*e, {1, 4});
        }
    }
}

// Damaged slice data in parallel rows, tiles, slices and pictures, also on a host pool that runs each item inside
// its submit call: each failing substream is concealed, the rows below it still start, and every picture is
// delivered once, as with one thread.
TEST(LibraryFixtures, DamagedStreamsFinishInParallelPipelines) {
    for (const char* name : {"wavefront.hevc", "wavefront_segments.hevc", "tiles_in_slices.hevc", "slices.hevc"}) {
        std::vector<uint8_t> stream = test::stream_decoder::read_file(std::string(QVR_FIXTURES) + "/streams/" + name);
        for (size_t i = stream.size() / 3; i < stream.size() * 2 / 3; i += 97) {
            stream[i] ^= 0x5a;
        }
        const decoded_output single = decode(stream, {0, 1});
        for (const int32_t model : {1, 2}) {
            for (const int32_t threads : {1, 3, 8}) {
                const decoded_output parallel = decode(stream, {model, threads});
                EXPECT_FALSE(parallel.fatal) << name << " " << model << " " << threads;
                EXPECT_EQ(parallel.pictures, single.pictures) << name << " " << model << " " << threads;
            }
            qvr_test::HostPool inline_pool(0);
            const decoded_output hosted = decode(stream, {model, -1, -1, false, inline_pool.handle()});
            EXPECT_FALSE(hosted.fatal) << name << " " << model << " inline host pool";
            EXPECT_EQ(hosted.pictures, single.pictures) << name << " " << model << " inline host pool";
        }
    }
}

}  // namespace
}  // namespace dec_hevc_core
