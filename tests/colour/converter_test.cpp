/*
 * Drives the conversion library through its C entry points with small synthetic pictures, and
 * compares the results with exact expected bytes, with a second route to the same picture, or with
 * double-precision models of the colour equations. The synchronous tests mostly go through a small
 * fixture that owns a message log and a handle, while fill helpers write repeatable patterns into
 * guarded buffers. The asynchronous tests submit frames to queued handles and use hand-written
 * thread pools to decide when jobs run, which makes order, completion and memory use observable.
 * Counting allocators passed as host callbacks check what a handle takes, gives back and reports
 * when memory runs out. A handle refers to its log, heap, pool and buffers by address, so each
 * test destroys the handle before those go away.
 */
#include "colour/converter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "colour/instance_pool.h"
#include "frame_buffer.h"
#include "message_log.h"
#include "runtime/thread_pool.h"

namespace quorvane::colour {
namespace {

using testing::frame_buffer;
using testing::message_log;

// Runs every submitted item on a thread of its own, so that bands are filled concurrently. Items may be submitted
// from its own threads (an asynchronous request's jobs).
class thread_per_item_pool final : public IThreadPool {
  public:
    // Joining has to repeat because a running item may submit further items while it is being
    // joined. Each round takes the current workers out under the lock, and the loop ends when a
    // round finds none.
    ~thread_per_item_pool() {
        for (;;) {
            std::vector<worker> left;
            {
                // The list is swapped out so that the joins below run without the mutex. Joining
                // under the lock would deadlock with an item that calls submit from its own
                // thread, because submit takes the same mutex.
                std::lock_guard lock(mutex_);
                left.swap(workers_);
            }
            if (left.empty()) {
                return;
            }
            for (worker& w : left) {
                w.thread.join();
            }
        }
    }
    void destroy(std::uint32_t) override {}
    std::uint32_t takeStatus() override { return 0; }
    void submit(const ThreadTaskItem* item) override {
        // The new thread works on a copy, so the caller's item record need not outlive this call.
        // The done flag is shared between the thread and the list entry, which lets a later
        // submission see that the thread has finished without blocking on it.
        const ThreadTaskItem copy = *item;
        auto done = std::make_shared<std::atomic<bool>>(false);
        std::lock_guard lock(mutex_);
        // Threads that have finished their items are joined, which keeps the thread count small.
        std::erase_if(workers_, [](worker& w) {
            // A thread that submits from within its own item still has its flag at false, so it
            // leaves itself in the list and does not try to join itself. A thread whose flag is
            // true has nothing left to do that needs the mutex, so joining it while the lock is
            // held ends promptly.
            if (!w.done->load()) {
                return false;
            }
            w.thread.join();
            return true;
        });
        // The flag is set last, after both the work and its completion call, so true means that
        // the item is over. The entry is appended under the lock, so a new thread that submits at
        // once waits until its own entry is in the list.
        workers_.push_back({std::thread([copy, done] {
                                copy.run(copy.argument);
                                copy.complete();
                                done->store(true);
                            }),
                            done});
    }
    void setThreadCount(std::int32_t) override {}
    std::uint32_t threadCount() override { return 3; }

  private:
    // The thread and its finished flag travel together. The flag is held by shared pointer because
    // the thread's closure uses it too, and entries move when the vector grows or erases.
    struct worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex mutex_;
    std::vector<worker> workers_;
};

// Member order matters: the callbacks are taken from the log and the handle is created from the
// callbacks, so they are initialised in that order. The destructor body destroys the handle first,
// while the log it reports to still exists.
struct converter {
    message_log log;
    pxc_host_callbacks host = log.host();
    pxc_master_t* master = pxc_create_for_decoder(&host);
    ~converter() { pxc_master_destroy(master); }

    // Converts one whole picture with fresh frame records on every call. The settings come by
    // value, so a caller's record is untouched by whatever the conversion does with it. A range of
    // 0 leaves the value the buffer's frame already has, and the result is the library's own code,
    // 0 for success.
    int convert(frame_buffer& destination, frame_buffer& source, pxc_settings_t settings = {},
                std::uint32_t destination_range = 0, std::uint32_t source_range = 0) {
        pxc_frame_t d = destination.frame(), s = source.frame();
        if (destination_range != 0) {
            d.colour.signal_range = destination_range;
        }
        if (source_range != 0) {
            s.colour.signal_range = source_range;
        }
        return pxc_convert_decoded_frame(master, &d, &s, &settings);
    }
};

// Colour bars in 4x4 blocks over a luma ramp: flat chroma regions and every luma code.
void fill_yuv(frame_buffer& f, std::uint32_t bits) {
    // The format description tells how many bytes a sample of each plane takes. Without it a
    // 10-bit plane would be filled byte by byte and its words could hold values beyond the bit
    // depth.
    pxc_format_desc_t desc;
    pxc_format_describe(desc, static_cast<std::uint32_t>(pxc_format_from_fourcc(f.code)), describe_role::check, true);
    const std::uint32_t top = (1u << bits) - 1;
    for (std::size_t k = 0; k < f.planes.size(); ++k) {
        // Only a plane that is not interleaved and has exactly two bytes of storage is written as
        // little-endian words. Every other plane is filled one byte at a time, interleaved ones
        // included.
        const bool wide = desc.storage[k].bytes >= 2 && desc.interleaved == 0 ? desc.storage[k].bytes == 2 : false;
        for (std::uint32_t y = 0; y < f.planes[k].rows; ++y) {
            std::uint8_t* row = f.picture_row(k, y);
            for (std::size_t x = 0; x < f.planes[k].row_bytes / (wide ? 2 : 1); ++x) {
                // Luma climbs by 7 per sample and 13 per row and wraps at the depth: at 8 bits,
                // column 37 of row 0 gives 259 % 256 = 3. Chroma changes only every four samples
                // or rows, so plane 1 starts with four samples of 41 followed by four of 138.
                std::uint32_t v = k == 0 ? static_cast<std::uint32_t>((x * 7 + y * 13) % (top + 1))
                                         : static_cast<std::uint32_t>(((x / 4 + y / 4) * 97 + k * 41) % (top + 1));
                if (wide) {
                    row[2 * x] = static_cast<std::uint8_t>(v);
                    row[2 * x + 1] = static_cast<std::uint8_t>(v >> 8);
                } else {
                    row[x] = static_cast<std::uint8_t>(v);
                }
            }
        }
    }
}

// Fills every byte of each plane's rows with a value that depends on plane, row, column and seed,
// so that swapped planes, shifted rows or misplaced columns change the result. With seed 5 the
// first two bytes of plane 0 are 5 and 36. No regard is paid to bit depth, so deep formats that
// need valid codes use the word filler instead.
void fill_bytes(frame_buffer& f, std::uint32_t seed) {
    for (std::size_t k = 0; k < f.planes.size(); ++k) {
        for (std::uint32_t y = 0; y < f.planes[k].rows; ++y) {
            std::uint8_t* row = f.picture_row(k, y);
            for (std::size_t x = 0; x < f.planes[k].row_bytes; ++x) {
                row[x] = static_cast<std::uint8_t>((x * 31 + y * 17 + k * 71 + seed) & 0xFF);
            }
        }
    }
}

// 16-bit little-endian words holding `bits`-bit values in their low or high bits.
void fill_words(frame_buffer& f, std::uint32_t bits, int shift) {
    // Two neighbouring words share a value because the column is halved, so in an interleaved
    // chroma plane the two components of a pair are equal. With 10 bits and a shift of 6, the word
    // at column 2 of plane 0 is 37 << 6 = 2368, stored as bytes 0x40 and 0x09.
    for (std::size_t k = 0; k < f.planes.size(); ++k) {
        for (std::uint32_t y = 0; y < f.planes[k].rows; ++y) {
            std::uint8_t* row = f.picture_row(k, y);
            for (std::size_t x = 0; x < f.planes[k].row_bytes / 2; ++x) {
                const std::uint32_t v = (((x / 2) * 37 + y * 11 + k * 101) % (1u << bits)) << shift;
                row[2 * x] = static_cast<std::uint8_t>(v);
                row[2 * x + 1] = static_cast<std::uint8_t>(v >> 8);
            }
        }
    }
}

// A conversion into the source's own format must reproduce the picture exactly even when the
// layouts differ: the destination is stored bottom-up and starts 3 bytes off alignment. The guards
// show that the copy stays inside the planes.
TEST(Converter, OwnFormatEqualsTheSource) {
    for (const char* code : {"I420", "NV12", "YUY2", "X010", "P010", "I444", "GRAY"}) {
        converter c;
        frame_buffer source(code, 64, 16), destination(code, 64, 16, true, 3);
        fill_bytes(source, 5);
        // These two formats hold ten significant bits in a 16-bit word, in the low bits for X010
        // and in the high bits for P010, so they are refilled with words that respect this instead
        // of arbitrary bytes.
        if (std::string(code) == "X010" || std::string(code) == "P010") {
            fill_words(source, 10, std::string(code) == "P010" ? 6 : 0);
        }
        ASSERT_EQ(c.convert(destination, source), 0) << code;
        EXPECT_EQ(destination.contents(), source.contents()) << code;
        EXPECT_TRUE(destination.guards_intact()) << code;
    }
}

// Goes through a second layout of the same depth and chroma resolution and back, with the same
// signal range on both sides, so that only samples are rearranged or shifted and the result must
// equal the source byte for byte.
TEST(Converter, LosslessRoundTrips) {
    struct trip {
        const char* source;
        const char* middle;
        std::uint32_t range;
    };
    // Range 1 is full range and 2 is legal range. Every pair keeps subsampling and depth alike,
    // which is what makes an exact return possible: 4:2:0 stays 4:2:0, and ten bits stay ten bits.
    const trip trips[] = {{"I420", "NV12", 1}, {"I420", "NV12", 2}, {"X010", "P010", 1}, {"X010", "P010", 2},
                          {"I420", "YV12", 1}, {"I422", "YUY2", 1}, {"X210", "P210", 2}, {"I444", "AYUV", 1}};
    for (const trip& t : trips) {
        converter c;
        frame_buffer source(t.source, 64, 16), middle(t.middle, 64, 16), back(t.source, 64, 16);
        if (std::string(t.source).front() == 'X') {
            fill_words(source, 10, 0);
            if (t.range == 2) {  // legal codes only: the range steps clamp the rest
                for (std::size_t k = 0; k < source.planes.size(); ++k) {
                    for (std::uint32_t y = 0; y < source.planes[k].rows; ++y) {
                        std::uint8_t* row = source.picture_row(k, y);
                        for (std::size_t x = 0; x < source.planes[k].row_bytes / 2; ++x) {
                            // The remainder has 877 possible values, so the codes land in 64 to
                            // 940, the legal luma range at ten bits, which also lies inside the
                            // chroma range. A filled word of 1000, for example, becomes 64 + 123 =
                            // 187.
                            const std::uint32_t v = 64 + (row[2 * x] | (row[2 * x + 1] << 8)) % 877;
                            row[2 * x] = static_cast<std::uint8_t>(v);
                            row[2 * x + 1] = static_cast<std::uint8_t>(v >> 8);
                        }
                    }
                }
            }
        } else {
            fill_bytes(source, 9);
        }
        ASSERT_EQ(c.convert(middle, source, {}, t.range, t.range), 0) << t.middle;
        ASSERT_EQ(c.convert(back, middle, {}, t.range, t.range), 0) << t.middle;
        EXPECT_EQ(back.contents(), source.contents()) << t.source << " via " << t.middle << " range " << t.range;
    }
}

// Every 10-bit code, the legal range's footroom and headroom included, moves by exactly 6 bits into P010 and back.
TEST(Converter, TenBitLegalRangeKeepsItsCodesInP010) {
    // The list takes both ends of the code space, the legal limits 64 and 940, their direct
    // neighbours 63 and 941, and values between. A clamp to the legal range would change 0, 20,
    // 63, 941, 1000 and 1023.
    const std::uint32_t codes[] = {0, 20, 63, 64, 512, 600, 940, 941, 1000, 1023};
    const auto sample = [](frame_buffer& f, std::size_t k, std::uint32_t x) {
        const std::uint8_t* row = f.picture_row(k, 0);
        return static_cast<std::uint32_t>(row[2 * x] | (row[2 * x + 1] << 8));
    };
    converter c;
    frame_buffer source("X010", 20, 2), middle("P010", 20, 2), back("X010", 20, 2);
    for (std::size_t k = 0; k < source.planes.size(); ++k) {
        for (std::uint32_t y = 0; y < source.planes[k].rows; ++y) {
            for (std::size_t x = 0; x < source.planes[k].row_bytes / 2; ++x) {
                // Each plane starts one place further in the list, so a mix-up of planes shows. At
                // column 0 luma holds 0, U holds 20 and V holds 63, which P010 must store as 0,
                // 1280 and 4032. Twenty luma columns pass the ten codes twice and ten chroma
                // columns pass them once.
                const std::uint32_t v = codes[(x + k) % std::size(codes)];
                source.picture_row(k, y)[2 * x] = static_cast<std::uint8_t>(v);
                source.picture_row(k, y)[2 * x + 1] = static_cast<std::uint8_t>(v >> 8);
            }
        }
    }
    ASSERT_EQ(c.convert(middle, source, {}, 2, 2), 0);
    ASSERT_EQ(c.convert(back, middle, {}, 2, 2), 0);
    for (std::uint32_t x = 0; x < 20; ++x) {
        EXPECT_EQ(sample(middle, 0, x), sample(source, 0, x) << 6) << x;
        EXPECT_EQ(sample(back, 0, x), sample(source, 0, x)) << x;
        EXPECT_EQ(sample(back, 1, x / 2), sample(source, 1, x / 2)) << x;
    }
    // P010's interleaved chroma: U then V.
    EXPECT_EQ(sample(middle, 1, 0), sample(source, 1, 0) << 6);
    EXPECT_EQ(sample(middle, 1, 1), sample(source, 2, 0) << 6);
}

// BT.709 legal-range YCbCr to full-range R'G'B' in double precision (H.273 equations for MatrixCoefficients 1).
void model_rgb(double y, double cb, double cr, double (&rgb)[3]) {
    // Undoes the legal-range scaling, recovers red and blue from the colour differences and solves
    // the luma equation for green. Code 235 with neutral chroma gives 219 / 219 = 1 and so 255 in
    // all three components. The clamp mirrors the limits of the 8-bit destination.
    const double kr = 0.2126, kb = 0.0722, kg = 1 - kr - kb;
    const double yn = (y - 16) / 219.0, pb = (cb - 128) / 224.0, pr = (cr - 128) / 224.0;
    const double r = yn + 2 * (1 - kr) * pr;
    const double b = yn + 2 * (1 - kb) * pb;
    const double g = (yn - kr * r - kb * b) / kg;
    const double values[3] = {r, g, b};
    for (int i = 0; i < 3; ++i) {
        rgb[i] = std::clamp(values[i], 0.0, 1.0) * 255.0;
    }
}

// The 4:4:4 source has one chroma sample per pixel, so no chroma filter comes between the input
// and the matrix, and each output pixel can be checked against the model from the three samples at
// its own position.
TEST(Converter, BgraAgreesWithTheMatrixModel) {
    // The fixed-point matrix and the floating-point one chosen by the flag are separate ways
    // through the converter, so both have to meet the same bound.
    for (bool float_matrix : {false, true}) {
        converter c;
        frame_buffer source("I444", 32, 8), destination("BGRA", 32, 8);
        fill_yuv(source, 8);
        for (std::size_t k = 0; k < 3; ++k) {  // keep inside the legal range so that nothing clips in the model
            for (std::uint32_t y = 0; y < 8; ++y) {
                for (std::uint32_t x = 0; x < 32; ++x) {
                    std::uint8_t& v = source.picture_row(k, y)[x];
                    // The remainders map luma to 16 to 235 and chroma to 16 to 240, the limits of
                    // the 8-bit legal range, whatever the fill produced.
                    v = static_cast<std::uint8_t>(k == 0 ? 16 + v % 220 : 16 + v % 225);
                }
            }
        }
        pxc_settings_t settings{};
        settings.flags = float_matrix ? std::uint32_t{pxc_flag_float_matrix} : 0u;
        ASSERT_EQ(c.convert(destination, source, settings, 1, 2), 0);
        int worst = 0;
        for (std::uint32_t y = 0; y < 8; ++y) {
            for (std::uint32_t x = 0; x < 32; ++x) {
                double rgb[3];
                model_rgb(source.picture_row(0, y)[x], source.picture_row(1, y)[x], source.picture_row(2, y)[x], rgb);
                // BGRA stores blue first, so byte 2 is compared with the model's red and byte 0
                // with its blue. The single worst difference over the picture is kept, so the
                // bound is reported once instead of for each pixel.
                const std::uint8_t* px = destination.picture_row(0, y) + 4 * x;
                worst = std::max({worst, std::abs(px[2] - static_cast<int>(std::lround(rgb[0]))),
                                  std::abs(px[1] - static_cast<int>(std::lround(rgb[1]))),
                                  std::abs(px[0] - static_cast<int>(std::lround(rgb[2])))});
                EXPECT_EQ(px[3], 255);
            }
        }
        // The range is expanded in integers before the matrix, which costs up to two codes.
        EXPECT_LE(worst, 3) << (float_matrix ? "float" : "fixed");
    }
}

// The source has no alpha, so the converter must supply 255 in the fourth byte of every RGBA
// pixel. Only alpha is examined here, since the 10-bit pattern is not limited to legal codes and
// its colours are not modelled.
TEST(Converter, DeepPicturesReachRgbaOpaque) {
    converter c;
    frame_buffer source("X010", 16, 4), destination("RGBA", 16, 4);
    fill_words(source, 10, 0);
    ASSERT_EQ(c.convert(destination, source, {}, 1, 2), 0);
    for (std::uint32_t x = 0; x < 16; ++x) {
        EXPECT_EQ(destination.picture_row(0, 0)[4 * x + 3], 255);
    }
}

// Every decoder source into every destination FourCC: exact-size, bottom-up and misaligned buffers, one or many
// jobs, nothing written outside the planes.
TEST(Converter, EverySourceIntoEveryFourcc) {
    const char* sources[] = {"I420", "NV12", "P010", "YUY2", "X010", "I422", "I444", "GRAY", "X212", " Y10"};
    // The pool is declared outside the loops and so outlives each converter that has handed it
    // jobs.
    thread_per_item_pool pool;
    for (const char* source_code : sources) {
        frame_buffer source(source_code, 96, 16);
        fill_bytes(source, 3);
        for (const fourcc_info& row : fourcc_info_table) {
            // One entry of the table is left out of the walk, so a change to it would not be
            // noticed by this test.
            if (row.code == 0x10594150u) {
                continue;
            }
            std::vector<std::uint8_t> reference;
            // Variant 0 is the plain layout on one thread and supplies the reference, so it must
            // run first. Variant 1 stores the destination bottom-up, and variant 2 moves it 5
            // bytes off alignment and splits the work into up to four jobs on the pool. A new
            // converter each time means that no plan is carried over from the variant before.
            for (int variant = 0; variant < 3; ++variant) {
                converter c;
                frame_buffer destination(row.code, 96, 16, variant == 1, variant == 2 ? 5 : 0);
                pxc_settings_t settings{};
                settings.thread_count = variant == 2 ? 4 : 1;
                settings.thread_pool = variant == 2 ? &pool : nullptr;
                // RGB destinations are asked for full range explicitly, while the others keep the
                // range their frame already carries.
                const std::uint32_t range = row.family == fourcc_family::rgb ? 1u : 0u;
                ASSERT_EQ(c.convert(destination, source, settings, range), 0)
                    << source_code << " to " << row.name.data() << " " << (c.log.errors.empty() ? "" : c.log.errors[0]);
                EXPECT_TRUE(destination.guards_intact()) << source_code << " to " << row.name.data();
                if (variant == 0) {
                    reference = destination.contents();
                } else {
                    // Contents are compared as pictures, independent of how the rows are stored,
                    // so layout and band split must not change a single sample.
                    EXPECT_EQ(destination.contents(), reference)
                        << source_code << " to " << row.name.data() << " " << variant;
                }
            }
        }
    }
}

// The sizes enlarge and reduce, and some change only one direction, as 200x64 keeps the height and
// 96x6 keeps the width. At 2x2 a 4:2:0 destination has a single chroma sample. Only success and
// intact guards are required here, not particular pixel values.
TEST(Converter, ScalesToAnySize) {
    for (const char* code : {"BGRA", "NV12", "X010", "YUY2"}) {
        for (auto [w, h] : {std::pair{50u, 12u}, {200u, 64u}, {2u, 2u}, {96u, 6u}, {12u, 2u}}) {
            converter c;
            frame_buffer source("I420", 96, 64), destination(code, w, h);
            fill_yuv(source, 8);
            ASSERT_EQ(c.convert(destination, source, {}, 1), 0) << code << " " << w << "x" << h;
            EXPECT_TRUE(destination.guards_intact());
        }
    }
}

// A flat picture stays flat through every scaling step, also when a reduction takes several steps.
TEST(Converter, ScalingKeepsFlatAreasFlat) {
    // Both speed levels have to hold the property, because the level may change how the reduction
    // is carried out.
    for (std::uint32_t level : {0u, 10u}) {
        converter c;
        // The width shrinks by 4 and the height by 256 / 14, about 18.3, which is steep enough to
        // need more than one reduction step. Any filter whose weights do not add up to one would
        // drift from the flat value a little at each step.
        frame_buffer source("I420", 64, 256), destination("I420", 16, 14);
        for (std::size_t k = 0; k < 3; ++k) {
            // The plane is filled with one call from its first stored row, which relies on this
            // buffer's rows lying back to back with no padding between them.
            std::memset(source.row(k, 0), k == 0 ? 90 : 140, source.planes[k].row_bytes * source.planes[k].rows);
        }
        pxc_settings_t settings{};
        settings.scaling_speed_level = level;
        ASSERT_EQ(c.convert(destination, source, settings), 0);
        for (std::uint32_t y = 0; y < 14; ++y) {
            EXPECT_EQ(destination.picture_row(0, y)[7], 90);
        }
        EXPECT_EQ(destination.picture_row(1, 3)[3], 140);
    }
}

TEST(Converter, InvalidRequestsAreReported) {
    converter c;
    frame_buffer source("I420", 64, 16), destination("NV12", 64, 16);
    pxc_frame_t d = destination.frame(), s = source.frame();
    // Null settings and a null handle both give 2. The error list is later expected to begin with
    // the stride message, so the null settings call must not have put an error in front of it.
    EXPECT_EQ(pxc_convert_decoded_frame(c.master, &d, &s, nullptr), 2);
    EXPECT_EQ(pxc_convert_decoded_frame(nullptr, &d, &s, nullptr), 2);
    pxc_settings_t settings{};
    // NV12's second plane interleaves U and V, so a 64-pixel row needs 64 bytes and a stride of 10
    // cannot hold it. The refusal must log at least three errors, the specific cause first and the
    // general summary last.
    d.stride[1] = 10;
    EXPECT_EQ(pxc_convert_decoded_frame(c.master, &d, &s, &settings), 2);
    ASSERT_GE(c.log.errors.size(), 3u);
    EXPECT_EQ(c.log.errors[0], "Stride size is not enough.");
    EXPECT_EQ(c.log.errors.back(), "Frame conversion was interrupted due to invalid input frames or settings.");
    pxc_master_settings_t async{};
    async.asynchronous = 1;
    async.queue_capacity = 4;
    pxc_master_t* queued = pxc_master_create(nullptr, nullptr, &async);
    ASSERT_NE(queued, nullptr);
    // The destination still has the bad stride, yet the answer is 3 and not 2. A synchronous call
    // on a queued handle is therefore refused for the kind of handle before the frames are looked
    // at.
    EXPECT_EQ(pxc_convert_decoded_frame(queued, &d, &s, &settings), 3);
    pxc_master_destroy(queued);
    // A queued handle without room for any request cannot work, so creation itself must fail.
    async.queue_capacity = 0;
    EXPECT_EQ(pxc_master_create(nullptr, nullptr, &async), nullptr);
}

// A pointer that is no live handle, whether it points at another object or at a handle already destroyed, is
// refused without being read: nothing is converted, destroyed or called back.
TEST(Converter, PointersThatAreNoHandleAreRefused) {
    converter c;
    frame_buffer source("I420", 64, 16), destination("NV12", 64, 16);
    pxc_frame_t d = destination.frame(), s = source.frame();
    pxc_settings_t settings{};
    // The array stands where a handle would be, well aligned and filled with a recognisable byte.
    // If an entry point took it for a handle and wrote a field, the check for 0x5A after the loop
    // would find the change.
    alignas(64) std::array<std::uint8_t, 4096> other{};
    other.fill(0x5A);
    auto* impostor = reinterpret_cast<pxc_master_t*>(other.data());
    pxc_master_t* destroyed = pxc_create_for_decoder(nullptr);
    ASSERT_NE(destroyed, nullptr);
    pxc_master_destroy(destroyed);
    std::uint64_t user = 0;
    int result = 0;
    // Each entry point that can report gets both strangers and must answer 2. Destroy returns
    // nothing, so its only evidence is that the array keeps its bytes and that destroying the dead
    // handle a second time has no effect.
    for (pxc_master_t* stranger : {impostor, destroyed}) {
        EXPECT_EQ(pxc_convert_decoded_frame(stranger, &d, &s, &settings), 2);
        EXPECT_EQ(pxc_submit_frame(stranger, &d, &s, &settings, 0, false), 2);
        EXPECT_EQ(pxc_receive_frame(stranger, &user, &result), 2);
        pxc_master_destroy(stranger);
    }
    EXPECT_TRUE(std::all_of(other.begin(), other.end(), [](std::uint8_t b) { return b == 0x5A; }));
    // The destination is compared with a newly built buffer of the same format and size, whose
    // contents are what this one held before the refused calls.
    EXPECT_EQ(std::vector<std::uint8_t>(destination.contents()), frame_buffer("NV12", 64, 16).contents());
    // The live handle beside them still converts.
    EXPECT_EQ(pxc_convert_decoded_frame(c.master, &d, &s, &settings), 0);
}

// The instances of an asynchronous handle are a stack: the last one given back is the next one taken.
TEST(InstancePool, TakesTheLastInstanceGivenBackAndNoneWhenAllAreInUse) {
    // The pool is exercised on its own, with the default callbacks that come from a null host.
    const pxc_callbacks_t callbacks = pxc_callbacks_from_host(nullptr);
    instance_pool pool(callbacks, 3, true);
    ASSERT_EQ(pool.size(), 3u);
    pxc_t* a = pool.take();
    pxc_t* b = pool.take();
    pxc_t* third = pool.take();
    ASSERT_NE(third, nullptr);
    // With all three instances out, take answers null at once and does not wait, so a caller has
    // to queue its request itself.
    EXPECT_EQ(pool.take(), nullptr);
    EXPECT_NE(a, b);
    EXPECT_NE(b, third);
    EXPECT_NE(a, third);
    // After giving back the first and then the third, the third must come out before the first.
    // The second was not returned, so a further take finds the pool empty again.
    pool.give_back(*a);
    pool.give_back(*third);
    EXPECT_EQ(pool.take(), third);
    EXPECT_EQ(pool.take(), a);
    EXPECT_EQ(pool.take(), nullptr);
}

TEST(Converter, HandlesTakeTheHostsAllocatorOnlyAsAPairAndCheckTheirQueueSizes) {
    // This allocator has no release function, because the test expects that it is not called at
    // all.
    struct counting {
        int calls = 0;
        static void* allocate(void* context, std::size_t bytes) {
            ++static_cast<counting*>(context)->calls;
            return std::malloc(bytes);
        }
    } heap;
    // An allocate callback without its free callback is not used: the block could not be given back.
    pxc_host_callbacks half{&heap, counting::allocate, nullptr, nullptr, nullptr, nullptr};
    pxc_master_t* master = pxc_create_for_decoder(&half);
    ASSERT_NE(master, nullptr);
    pxc_master_destroy(master);
    EXPECT_EQ(heap.calls, 0);

    // Zero instances is accepted and leaves the number to the library, as the row 0 of 4 shows.
    // Four instances for four places is the largest accepted combination here, five for four is
    // refused, and a capacity of zero is refused even with no instance count given.
    struct row {
        std::uint16_t instances, capacity;
        bool created;
    };
    for (const row& r : {row{0, 4, true}, row{4, 4, true}, row{5, 4, false}, row{0, 0, false}}) {
        pxc_master_settings_t settings{};
        settings.asynchronous = 1;
        settings.instance_count = r.instances;
        settings.queue_capacity = r.capacity;
        pxc_master_t* queued = pxc_master_create(nullptr, nullptr, &settings);
        EXPECT_EQ(queued != nullptr, r.created) << r.instances << " of " << r.capacity;
        // Refused rows leave a null handle, which destroy must accept without effect.
        pxc_master_destroy(queued);
    }
    // A synchronous handle asked for five instances converts as one.
    pxc_master_settings_t five{};
    five.instance_count = 5;
    struct calls {
        static void completed(void* context, pxc_frame_t*, pxc_frame_t*, std::uint64_t, int result) {
            static_cast<std::vector<int>*>(context)->push_back(result);
        }
    };
    // The completion callback gets the host's context pointer, here the vector of results. A
    // synchronous handle reports through the callback as well, once for each call.
    std::vector<int> results;
    pxc_host_callbacks with_context{&results, nullptr, nullptr, nullptr, nullptr, nullptr};
    pxc_completion_t completion{};
    completion.callback = calls::completed;
    master = pxc_master_create(&with_context, &completion, &five);
    ASSERT_NE(master, nullptr);
    frame_buffer source("I420", 64, 16), destination("NV12", 64, 16);
    pxc_frame_t d = destination.frame(), s = source.frame();
    pxc_settings_t settings{};
    EXPECT_EQ(pxc_convert_decoded_frame(master, &d, &s, nullptr), 2);
    EXPECT_EQ(pxc_convert_decoded_frame(master, &d, &s, &settings), 0);
    // The list must hold exactly one entry for each call in call order: 2 for the request refused
    // for its null settings, then 0 for the conversion. Extra entries would mean that the five
    // requested instances each had a part in a request.
    EXPECT_EQ(results, (std::vector<int>{2, 0}));
    pxc_master_destroy(master);
}

TEST(Converter, AnUnchangedRequestIsNotValidatedAgain) {
    converter c;
    frame_buffer source("I420", 64, 16), first("I420", 64, 16), second("I420", 64, 16);
    pxc_frame_t s = source.frame();
    s.colour.colour_primaries = 9;  // warns at 8 bits
    pxc_frame_t d = first.frame();
    d.colour.colour_primaries = 9;
    pxc_settings_t settings{};
    // Each call gets its own copies of the records, so whatever a call writes into them cannot
    // make the next request look different.
    pxc_frame_t s1 = s, d1 = d;
    pxc_settings_t t1 = settings;
    ASSERT_EQ(pxc_convert_decoded_frame(c.master, &d1, &s1, &t1), 0);
    // The warnings serve as a probe for validation: they come up whenever the request is checked.
    // A count that stays the same after the second call shows that the check was skipped, although
    // the destination is another buffer at another address.
    const std::size_t warnings = c.log.warnings.size();
    EXPECT_GT(warnings, 0u);
    pxc_frame_t s2 = s, d2 = second.frame();
    d2.colour.colour_primaries = 9;
    pxc_settings_t t2 = settings;
    ASSERT_EQ(pxc_convert_decoded_frame(c.master, &d2, &s2, &t2), 0);
    EXPECT_EQ(c.log.warnings.size(), warnings);
}

// A flipped request is checked on every call, and any request again when a plane moves to another offset from a
// 16-byte boundary: the warnings come again, and the frames are still converted.
TEST(Converter, AFlippedOrRealignedRequestIsValidatedAgain) {
    // An offset of 16 bytes leaves the distance from a 16-byte boundary as it was, so the second
    // request counts as unchanged. An offset of 1 alters it, and a flip forces the check even when
    // nothing else differs.
    const struct {
        std::uint32_t flip;
        std::size_t misalign;  // of the second call's destination
        bool warns_again;
    } cases[] = {{0, 0, false}, {0, 16, false}, {0, 1, true}, {1, 0, true}};
    for (const auto& k : cases) {
        converter c;
        frame_buffer source("I420", 64, 16), first("I420", 64, 16), second("I420", 64, 16, false, k.misalign);
        for (std::size_t p = 0; p < source.planes.size(); ++p) {
            for (std::uint32_t y = 0; y < source.planes[p].rows; ++y) {
                // Each row holds its own number plus 20, so luma runs from 20 at the top to 35 at
                // the bottom and its first output row tells whether the flip took place.
                std::memset(source.picture_row(p, y), static_cast<int>(20 + y), source.planes[p].row_bytes);
            }
        }
        pxc_settings_t settings{};
        settings.vertical_flip = k.flip;
        const auto convert = [&](frame_buffer& destination) {
            pxc_frame_t s = source.frame(), d = destination.frame();
            s.colour.colour_primaries = d.colour.colour_primaries = 9;  // warns at 8 bits
            pxc_settings_t t = settings;
            return pxc_convert_decoded_frame(c.master, &d, &s, &t);
        };
        ASSERT_EQ(convert(first), 0);
        const std::size_t warnings = c.log.warnings.size();
        ASSERT_GT(warnings, 0u);
        ASSERT_EQ(convert(second), 0);
        // A repeated check must produce the same warnings again, hence exactly twice the first
        // count and not merely more.
        EXPECT_EQ(c.log.warnings.size(), k.warns_again ? 2 * warnings : warnings) << k.flip << " " << k.misalign;
        EXPECT_TRUE(c.log.errors.empty());
        EXPECT_EQ(second.picture_row(0, 0)[0], k.flip != 0 ? 35 : 20);
        EXPECT_EQ(second.contents(), first.contents());
    }
}

}  // namespace
}  // namespace quorvane::colour

namespace quorvane::colour {
namespace {

// ST 428-1 encoding of BT.709 R'G'B' (sRGB curve) through the D65 matrix, in double precision.
void model_xyz(double r8, double g8, double b8, double reference, double maximum, double (&xyz)[3]) {
    // The sRGB curve is undone in its two parts, the linear foot up to 0.04045 and the power above
    // it, because the matrix is valid for linear light only.
    const auto linear = [](double v) {
        v /= 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    const double rgb[3] = {linear(r8), linear(g8), linear(b8)};
    const double m[9] = {0.4124564, 0.3575761, 0.1804375, 0.2126729, 0.7151522,
                         0.0721750, 0.0193339, 0.1191920, 0.9503041};
    for (int k = 0; k < 3; ++k) {
        const double v = m[3 * k] * rgb[0] + m[3 * k + 1] * rgb[1] + m[3 * k + 2] * rgb[2];
        // Light is scaled so that 52.37 cd/m2 is the top of the code range, and the 2.6 power then
        // encodes it. For white's Y at 48 cd/m2 this gives 255 * (48 / 52.37) ^ (1 / 2.6), about
        // 246.6, which rounds to code 247. The minimum stops values brighter than the peak at the
        // top code.
        xyz[k] = std::min(maximum, maximum * std::pow(v * reference / 52.37, 1 / 2.6));
    }
}

TEST(Converter, XyzAgreesWithTheDigitalCinemaModel) {
    for (bool float_matrix : {false, true}) {
        converter c;
        frame_buffer source("I444", 8, 2), destination(0x08595850u, 8, 2);
        // With chroma at 128 the three R'G'B' components equal the luma code, so the model can be
        // given the same grey three times. The list covers black, dark and middle greys and white.
        const std::uint8_t grey[8] = {0, 16, 64, 100, 128, 180, 235, 255};
        for (std::uint32_t y = 0; y < 2; ++y) {
            std::memcpy(source.picture_row(0, y), grey, 8);
            std::memset(source.picture_row(1, y), 128, 8);
            std::memset(source.picture_row(2, y), 128, 8);
        }
        pxc_settings_t settings{};
        settings.flags = float_matrix ? std::uint32_t{pxc_flag_float_matrix} : 0u;
        ASSERT_EQ(c.convert(destination, source, settings), 0);
        for (std::uint32_t x = 0; x < 8; ++x) {
            double xyz[3];
            model_xyz(grey[x], grey[x], grey[x], 48.0, 255.0, xyz);
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(destination.picture_row(k, 0)[x], xyz[k], 1.5) << "grey " << int(grey[x]) << " plane " << k;
            }
        }
        EXPECT_EQ(destination.picture_row(1, 0)[7], 247);  // white's Y at 48 cd/m2
    }
}

// Y32F from X'Y'Z' holds what planar YUV of the X'Y'Z' depth holds, as fractions of its codes. 8-bit X'Y'Z' goes
// straight to Y32F, which counts 255 steps (luma v / 255, chroma v / 255 - 0.5); deeper X'Y'Z' goes through
// W4nn, whose repack divides by the number of codes like every YUV repack.
TEST(Converter, XyzToY32fAgreesWithXyzToPlanarYuv) {
    // Ways 0 and 1 use 8-bit X'Y'Z' and ways 2 and 3 use 10-bit. The odd ways select the
    // floating-point matrix.
    for (int way = 0; way < 4; ++way) {
        const bool deep = way >= 2;
        const double codes = deep ? 1024.0 : 256.0;
        converter c;
        frame_buffer source(deep ? 0x0A595850u : 0x08595850u, 8, 2), planar(deep ? "W410" : "YV24", 8, 2),
            floats("Y32F", 8, 2);
        const std::uint16_t grey[8] = {0, 16, 64, 100, 128, 180, 235, 255};
        for (std::size_t k = 0; k < 3; ++k) {
            for (std::uint32_t y = 0; y < 2; ++y) {
                for (std::uint32_t x = 0; x < 8; ++x) {
                    // At ten bits the greys are widened to 4v + 3, so the brightest becomes 1023,
                    // the top code, while 0 becomes 3 and not zero.
                    const std::uint32_t v = deep ? grey[x] * 4u + 3u : grey[x];
                    std::uint8_t* row = source.picture_row(k, y);
                    if (deep) {
                        row[2 * x] = static_cast<std::uint8_t>(v), row[2 * x + 1] = static_cast<std::uint8_t>(v >> 8);
                    } else {
                        row[x] = static_cast<std::uint8_t>(v);
                    }
                }
            }
        }
        pxc_settings_t settings{};
        settings.flags = way % 2 == 1 ? std::uint32_t{pxc_flag_float_matrix} : 0u;
        // Both destinations are made from the same source with the same settings, so the planar
        // result serves as the reference and any matrix error common to both cancels out. What
        // remains is the scaling into floats.
        ASSERT_EQ(c.convert(planar, source, settings, 1, 1), 0);
        ASSERT_EQ(c.convert(floats, source, settings, 1, 1), 0);
        const auto sample = [&](std::size_t k, std::uint32_t y, std::uint32_t x) {
            const std::uint8_t* row = planar.picture_row(k, y);
            return static_cast<double>(deep ? row[2 * x] | (row[2 * x + 1] << 8) : row[x]);
        };
        for (std::uint32_t y = 0; y < 2; ++y) {
            for (std::uint32_t x = 0; x < 8; ++x) {
                float vuy[3];
                std::memcpy(vuy, floats.picture_row(0, y) + 16 * x, sizeof(vuy));
                // The planar planes hold Y, V, U; a Y32F pixel holds V, U, Y, A.
                const double steps = deep ? codes : codes - 1;
                // At 8 bits the expression reduces to v / 255 - 0.5, because (v - 128) / 255 + 0.5
                // / 255 equals (v - 127.5) / 255. A chroma code of 128 therefore becomes about
                // 0.00196 and not zero. At 10 bits it is (v - 512) / 1024, where 512 gives exactly
                // zero.
                const double expected[3] = {(sample(1, y, x) - codes / 2) / steps + (deep ? 0.0 : 0.5 / steps),
                                            (sample(2, y, x) - codes / 2) / steps + (deep ? 0.0 : 0.5 / steps),
                                            sample(0, y, x) / steps};
                for (int k = 0; k < 3; ++k) {
                    EXPECT_NEAR(vuy[k], expected[k], 1e-6)
                        << "way " << way << " grey " << grey[x] << " component " << k;
                }
            }
        }
        EXPECT_GT(sample(0, 0, 4), codes / 5);  // a visible grey, not black
    }
}

}  // namespace
}  // namespace quorvane::colour

namespace quorvane::colour {
namespace {

// Even rows are the top field and odd rows the bottom field, so two values are enough to give each
// field a flat colour of its own. Equal values make the plane flat.
void fill_rows(frame_buffer& f, std::size_t k, std::uint8_t even, std::uint8_t odd) {
    for (std::uint32_t y = 0; y < f.planes[k].rows; ++y) {
        std::memset(f.picture_row(k, y), y % 2 == 0 ? even : odd, f.planes[k].row_bytes);
    }
}

// The source is marked interlaced and the destination progressive, and method 1 blends each row
// with its neighbours. Row 3 gives (16 * 200 + 32 * 100 + 16 * 200) / 64 = 150 and row 4 gives (16
// * 100 + 32 * 200 + 16 * 100) / 64 = 150, so the comb pattern vanishes. Chroma was flat and must
// stay at 128.
TEST(Converter, DeinterlacingBlendsTheFieldsAndKeepsFlatAreas) {
    converter c;
    frame_buffer source("I444", 16, 8), destination("I444", 16, 8);
    fill_rows(source, 0, 200, 100);
    fill_rows(source, 1, 128, 128);
    fill_rows(source, 2, 128, 128);
    pxc_frame_t s = source.frame(), d = destination.frame();
    s.progressive = 0;
    d.progressive = 1;
    pxc_settings_t settings{};
    settings.deinterlacing = 1;
    ASSERT_EQ(pxc_convert_decoded_frame(c.master, &d, &s, &settings), 0);
    // The 3-tap blend {16, 32, 16} / 64 of 100, 200, 100 and of 200, 100, 200.
    EXPECT_EQ(destination.picture_row(0, 3)[5], 150);
    EXPECT_EQ(destination.picture_row(0, 4)[5], 150);
    EXPECT_EQ(destination.picture_row(1, 4)[5], 128);
}

// Going from 4:2:0 to 4:2:2 doubles the chroma rows and so calls for a vertical filter. Both
// frames are marked interlaced, which obliges that filter to take its rows from one field at a
// time.
TEST(Converter, InterlacedChromaIsFilteredFieldByField) {
    converter c;
    frame_buffer source("I420", 16, 16), destination("I422", 16, 16);
    fill_rows(source, 0, 50, 50);
    fill_rows(source, 1, 60, 200);  // chroma rows alternate between the fields
    fill_rows(source, 2, 128, 128);
    pxc_frame_t s = source.frame(), d = destination.frame();
    s.progressive = d.progressive = 0;
    pxc_settings_t settings{};
    ASSERT_EQ(pxc_convert_decoded_frame(c.master, &d, &s, &settings), 0);
    for (std::uint32_t y = 0; y < 16; ++y) {
        // Chroma rows 0, 2 | 1, 3 of the source belong to one field each: no mixing across fields.
        const std::uint8_t v = destination.picture_row(1, y)[3];
        // Each field's chroma is flat, so filtering inside a field returns 60 or 200 unchanged.
        // Any value between them would show that rows of both fields were mixed.
        EXPECT_TRUE(v == 60 || v == 200) << y << " " << int(v);
    }
}

TEST(Converter, VerticalFlipWritesTheLastRowFirst) {
    converter c;
    frame_buffer source("GRAY", 16, 4), destination("GRAY", 16, 4);
    // The four rows hold 10, 20, 30 and 40, so the first output row must show 40 and the last 10.
    for (std::uint32_t y = 0; y < 4; ++y) {
        std::memset(source.picture_row(0, y), static_cast<int>(10 * (y + 1)), 16);
    }
    pxc_settings_t settings{};
    settings.vertical_flip = 1;
    ASSERT_EQ(c.convert(destination, source, settings), 0);
    EXPECT_EQ(destination.picture_row(0, 0)[0], 40);
    EXPECT_EQ(destination.picture_row(0, 3)[0], 10);
}

// The lines of every pair trade places; a last unpaired row keeps its own line rather than taking another, whatever
// the band split. I420 also swaps its half-height chroma rows pair by pair.
TEST(Converter, FieldSwapExchangesTheLinesOfEveryPair) {
    thread_per_item_pool pool;
    // Eight rows pair up completely. Seven leave one luma row over, and ten give I420 chroma
    // planes of five rows, so an odd count also occurs in a plane whose picture height is even.
    for (const std::uint32_t height : {8u, 7u, 10u}) {
        for (const bool many_jobs : {false, true}) {
            converter c;
            // Odd heights use the format without chroma, so no half-height plane has to be derived
            // from an odd number of rows.
            const char* name = height % 2 == 0 ? "I420" : "GRAY";
            frame_buffer source(name, 16, height), destination(name, 16, height);
            for (std::size_t k = 0; k < source.planes.size(); ++k) {
                for (std::uint32_t y = 0; y < source.planes[k].rows; ++y) {
                    // The value names both row and plane: row 3 of plane 1 holds 41. A row taken
                    // from the wrong line or the wrong plane is therefore recognised.
                    std::memset(source.picture_row(k, y), static_cast<int>(10 * (y + 1) + k),
                                source.planes[k].row_bytes);
                }
            }
            pxc_settings_t settings{};
            settings.flags = pxc_flag_field_swap | (many_jobs ? 0u : pxc_flag_single_job);
            settings.thread_count = many_jobs ? 4 : 1;
            settings.thread_pool = many_jobs ? &pool : nullptr;
            ASSERT_EQ(c.convert(destination, source, settings), 0) << height;
            for (std::size_t k = 0; k < destination.planes.size(); ++k) {
                const std::uint32_t rows = destination.planes[k].rows;
                for (std::uint32_t y = 0; y < rows; ++y) {
                    // Flipping the lowest bit gives the partner row, so 0 pairs with 1 and 2 with
                    // 3. In a plane of seven rows the partner of row 6 would be row 7, which does
                    // not exist, and row 6 keeps its own line.
                    const std::uint32_t from = (y ^ 1u) < rows ? (y ^ 1u) : y;
                    const std::uint8_t* row = destination.picture_row(k, y);
                    EXPECT_TRUE(std::all_of(row, row + destination.planes[k].row_bytes,
                                            [&](std::uint8_t v) { return v == 10 * (from + 1) + k; }))
                        << name << " height " << height << " plane " << k << " row " << y << " holds " << int{row[0]};
                }
            }
            EXPECT_TRUE(destination.guards_intact());
        }
    }
}

TEST(Converter, BlackStripesFrameTheScaledPicture) {
    converter c;
    frame_buffer source("I420", 64, 16), destination("BGRA", 64, 16);
    fill_yuv(source, 8);
    pxc_settings_t settings{};
    // With these margins the picture fills columns 8 to 55 and rows 2 to 15 of the 64x16
    // destination. Pixel 30 of row 0 thus lies in the top stripe, pixel 3 of row 8 in the left
    // stripe and pixel 30 of row 8 in the picture.
    settings.stripe_left = 8;
    settings.stripe_right = 8;
    settings.stripe_top = 2;
    ASSERT_EQ(c.convert(destination, source, settings, 1, 1), 0);
    EXPECT_EQ(destination.picture_row(0, 0)[4 * 30], 0);
    EXPECT_EQ(destination.picture_row(0, 8)[4 * 3 + 3], 0);  // stripe alpha is the black level
    EXPECT_EQ(destination.picture_row(0, 8)[4 * 30 + 3], 255);
    EXPECT_TRUE(destination.guards_intact());
    // The same request again is recognised as unchanged and gives the same picture.
    const auto first = destination.contents();
    // The second run writes into the buffer that already holds the result, so the comparison also
    // shows that stripes and picture are both right when the earlier plan is reused.
    ASSERT_EQ(c.convert(destination, source, settings, 1, 1), 0);
    EXPECT_EQ(destination.contents(), first);
}

TEST(Converter, BrightnessSharpnessAndLogoOverlay) {
    converter c;
    frame_buffer source("I444", 16, 8), destination("I444", 16, 8);
    fill_rows(source, 0, 100, 100);
    fill_rows(source, 1, 90, 90);
    fill_rows(source, 2, 90, 90);
    // Each ink row has two columns of full coverage followed by two of none. Placed at column 2
    // and row 2, the ink covers picture columns 2 and 3 and leaves columns 4 and 5 as they were.
    std::uint8_t ink[4 * 2] = {255, 255, 0, 0, 255, 255, 0, 0};
    pxc_overlay_t logo{nullptr, OVERLAY_LOGO, ink, 2, 2, 4, 2};
    pxc_settings_t settings{};
    settings.brightness = -50;  // offset trunc(127 * -0.5) = -63
    settings.overlays = &logo;
    ASSERT_EQ(c.convert(destination, source, settings), 0);
    // Outside the ink the luma is 100 - 63 = 37, and under full ink it is 255 - 63 = 192. The
    // second value holds only if the logo is laid down before the brightness step, because the
    // other order would leave 255.
    EXPECT_EQ(destination.picture_row(0, 0)[0], 37);
    EXPECT_EQ(destination.picture_row(0, 2)[2], 255 - 63);  // full ink replaces the picture, then brightness
    EXPECT_EQ(destination.picture_row(0, 2)[4], 37);
    EXPECT_EQ(destination.picture_row(1, 2)[2], 128);  // chroma under ink is neutral
    // The settings are cleared so that brightness and logo do not carry over. Sharpening adds back
    // differences from neighbouring samples, and a flat area has none, so 100 must remain 100.
    settings = {};
    settings.sharpness = 100;
    ASSERT_EQ(c.convert(destination, source, settings), 0);
    EXPECT_EQ(destination.picture_row(0, 4)[8], 100);  // a flat area stays flat
    frame_buffer rgb("R24P", 16, 8), rgb_out("R24P", 16, 8);
    settings = {};
    settings.brightness = 10;
    EXPECT_EQ(c.convert(rgb_out, rgb, settings), 3);  // brightness needs YUV data
}

}  // namespace
}  // namespace quorvane::colour

namespace quorvane::colour {
namespace {

// Collects each delivery as user value and result. The lock is needed because callbacks may come
// from a pool's threads while the test thread or another callback is at work.
struct completion_log {
    std::mutex mutex;
    std::vector<std::pair<std::uint64_t, int>> seen;
    static void on_done(void* context, pxc_frame_t*, pxc_frame_t*, std::uint64_t user, int result) {
        auto* self = static_cast<completion_log*>(context);
        std::lock_guard lock(self->mutex);
        self->seen.emplace_back(user, result);
    }
};

// An asynchronous handle whose completion callback records every delivery; the test destroys it.
struct logged_async_handle {
    // The handle keeps the address of the log as its context, so the log must live until the
    // handle has been destroyed. This type has no destructor to do that, which leaves each test
    // free to choose the moment and to read the log afterwards.
    completion_log log;
    pxc_host_callbacks host{};
    pxc_completion_t completion{};
    pxc_master_t* master = nullptr;

    logged_async_handle(std::uint32_t instances, std::uint32_t capacity) {
        // The completion callback gets the host's context, so no separate pointer is needed to
        // reach the log. Allocation callbacks stay null.
        host.context = &log;
        completion.callback = completion_log::on_done;
        pxc_master_settings_t settings{};
        settings.asynchronous = 1;
        settings.instance_count = instances;
        settings.queue_capacity = capacity;
        master = pxc_master_create(&host, &completion, &settings);
    }
};

// The pictures of an asynchronous test: filled 64x48 I420 sources, each with a destination of one FourCC, and what a
// synchronous one-job conversion of such a source gives, which every asynchronous delivery must equal.
struct async_pictures {
    // The FourCC must be declared before the reference buffer, because that buffer's initialiser
    // reads it.
    const char* fourcc;
    std::uint32_t destination_range;
    frame_buffer reference{fourcc, 64, 48};
    // Sources sit at even positions and their destinations right after them, so request i uses
    // entries 2i and 2i + 1. The buffers are held by pointer so that the frames of requests still
    // running stay valid while the vector grows.
    std::vector<std::unique_ptr<frame_buffer>> buffers;

    async_pictures(const char* destination, std::uint32_t range) : fourcc(destination), destination_range(range) {
        frame_buffer source("I420", 64, 48);
        // Every source added later is filled by the same pattern, so one reference picture serves
        // all requests and this source can go away after the conversion.
        fill_yuv(source, 8);
        converter c;
        pxc_settings_t one_job{};
        one_job.flags = pxc_flag_single_job;
        EXPECT_EQ(c.convert(reference, source, one_job, destination_range), 0);
    }

    // Adds a source and destination pair and returns their frames.
    std::pair<pxc_frame_t, pxc_frame_t> add() {
        buffers.push_back(std::make_unique<frame_buffer>("I420", 64, 48));
        fill_yuv(*buffers.back(), 8);
        buffers.push_back(std::make_unique<frame_buffer>(fourcc, 64, 48));
        pxc_frame_t d = buffers.back()->frame();
        if (destination_range != 0) {
            d.colour.signal_range = destination_range;
        }
        return {buffers[buffers.size() - 2]->frame(), d};
    }

    // The index counts calls of add from zero, and it matches the request number only if each
    // request added exactly one pair. Call it after the request has been delivered, since before
    // that a job may still be writing the destination.
    bool delivered(std::size_t i) { return buffers[2 * i + 1]->contents() == reference.contents(); }
};

TEST(AsynchronousConversion, DeliversEveryRequestInSubmissionOrder) {
    for (bool with_pool : {false, true}) {
        // The pool is created for both passes and declared before the handle's owner, although
        // only the second pass gives it to the requests. In the first pass the instances use
        // threads of their own.
        thread_per_item_pool pool;
        logged_async_handle handle(2, 3);
        completion_log& log = handle.log;
        {
            pxc_master_t* master = handle.master;
            ASSERT_NE(master, nullptr);
            async_pictures pictures("BGRA", 1);
            // Six requests pass through a queue with room for three, and no reader empties it.
            // Submission must succeed each time, even when earlier requests have not finished yet.
            for (std::uint64_t i = 0; i < 6; ++i) {
                auto [s, d] = pictures.add();
                if (i == 3) {
                    // The record is spoilt after the pair was added, so the numbering of buffers
                    // stays in step with the requests. Submission still returns 0, and the refusal
                    // arrives later as result 2 in the fourth delivery.
                    d.stride[0] = 4;  // refused by validation, delivered with its result in its turn
                }
                pxc_settings_t t{};
                t.thread_pool = with_pool ? &pool : nullptr;
                // The last argument is true for request 4 alone, which must then be delivered with
                // result 5, still in its turn between 3 and 5.
                ASSERT_EQ(pxc_submit_frame(master, &d, &s, &t, i, i == 4), 0);
            }
            // After this call no job or callback is left, so the pictures can be compared and the
            // log read without its lock. It also has to come before the end of the block, where
            // the picture buffers are freed.
            pxc_master_destroy(master);  // waits for every request
            // Each request ran as several jobs, on the caller's pool or on its instance's own.
            for (std::uint64_t i = 0; i < 6; ++i) {
                if (i != 3 && i != 4) {
                    EXPECT_TRUE(pictures.delivered(i)) << i;
                }
            }
        }
        ASSERT_EQ(log.seen.size(), 6u);
        for (std::uint64_t i = 0; i < 6; ++i) {
            EXPECT_EQ(log.seen[i].first, i);
            EXPECT_EQ(log.seen[i].second, i == 3 ? 2 : (i == 4 ? 5 : 0)) << i;
        }
    }
    // A null handle is recognised before any other argument is read, for every other pointer here
    // is null as well.
    EXPECT_EQ(pxc_submit_frame(nullptr, nullptr, nullptr, nullptr, 0, false), 2);
}

// Holds the items handed to it until the test runs them, one at a time, on the test's thread.
class held_items_pool final : public IThreadPool {
  public:
    void destroy(std::uint32_t) override {}
    std::uint32_t takeStatus() override { return 0; }
    // Only the pointer is kept, so the converter's item record has to stay valid until the test
    // runs it, long after submit has returned.
    void submit(const ThreadTaskItem* item) override { held.push_back(item); }
    void setThreadCount(std::int32_t) override {}
    std::uint32_t threadCount() override { return 4; }
    void run_one() {
        // The item is taken off the list before it runs, because running or completing it may
        // submit the jobs of the next request, which are appended to this same list.
        const ThreadTaskItem* item = held.front();
        held.erase(held.begin());
        item->run(item->argument);
        item->complete();
    }
    std::vector<const ThreadTaskItem*> held;
};

// Stage jobs of an asynchronous request go to the pool an item each, and nothing waits for them: the request is
// delivered when its last job has run, and that job starts the request queued behind it.
TEST(AsynchronousConversion, TheLastStageJobCompletesTheRequest) {
    async_pictures pictures("NV12", 0);
    held_items_pool pool;
    // One instance and two places: the second request is accepted but cannot start until the first
    // gives the instance back.
    logged_async_handle handle(1, 2);
    const completion_log& log = handle.log;
    pxc_master_t* master = handle.master;
    ASSERT_NE(master, nullptr);
    for (std::uint64_t i = 0; i < 2; ++i) {
        auto [s, d] = pictures.add();
        pxc_settings_t t{};
        t.thread_pool = &pool;
        // The pool offers four threads, but the request asks for three, and the number of items
        // handed over must follow the request.
        t.thread_count = 3;
        ASSERT_EQ(pxc_submit_frame(master, &d, &s, &t, i, false), 0);
    }
    // The first request's three jobs wait in the pool; the second request waits for the only instance.
    ASSERT_EQ(pool.held.size(), 3u);
    // Two of three jobs leave the number of deliveries as it was, and the third adds one. In the
    // first pass that last job also hands over the second request's three items, so three are held
    // again; after the second pass none are left. All of it runs on this thread, so the log is
    // read without its lock.
    for (std::uint64_t i = 0; i < 2; ++i) {
        pool.run_one();
        pool.run_one();
        EXPECT_EQ(log.seen.size(), i);
        pool.run_one();
        ASSERT_EQ(log.seen.size(), i + 1);
        EXPECT_EQ(log.seen[i], (std::pair<std::uint64_t, int>{i, 0}));
        EXPECT_TRUE(pictures.delivered(i)) << i;
        EXPECT_EQ(pool.held.size(), i == 0 ? 3u : 0u);
    }
    pxc_master_destroy(master);
}

// Without a completion callback the reader takes finished requests in submission order; a record is free again once
// read, and a handle destroyed with requests left unread does not wait for a reader.
TEST(AsynchronousConversion, TheReaderTakesRequestsInSubmissionOrder) {
    pxc_master_settings_t settings{};
    settings.asynchronous = 1;
    settings.instance_count = 2;
    settings.queue_capacity = 3;
    // Declared before the buffers and destroyed after them at the end of the test, while the
    // handle is destroyed explicitly in between uses, so no job outlives what it works on.
    thread_per_item_pool pool;
    pxc_master_t* master = pxc_master_create(nullptr, nullptr, &settings);
    ASSERT_NE(master, nullptr);
    std::vector<std::unique_ptr<frame_buffer>> buffers;
    const auto submit = [&](std::uint64_t user) {
        buffers.push_back(std::make_unique<frame_buffer>("I420", 64, 48));
        buffers.push_back(std::make_unique<frame_buffer>("NV12", 64, 48));
        pxc_frame_t s = buffers[buffers.size() - 2]->frame(), d = buffers.back()->frame();
        pxc_settings_t t{};
        t.thread_pool = &pool;
        // User 2 is submitted with the last argument true, so the reader must get result 5 for it,
        // at its own place in the order.
        return pxc_submit_frame(master, &d, &s, &t, user, user == 2);
    };
    // Three submissions fill all the records. From here on a new request can go in only after one
    // has been read.
    for (std::uint64_t user = 0; user < 3; ++user) {
        ASSERT_EQ(submit(user), 0);
    }
    // The starting values are none that a successful read would give here, so an output left
    // unwritten would fail the comparison.
    std::uint64_t user = 99;
    int result = -1;
    // Each step reads one request and submits another, so users 3 to 8 follow the first three. Six
    // are read and three remain, 6 to 8, for the destruction that follows. The order has to hold
    // although two instances work at the same time.
    for (std::uint64_t expected = 0; expected < 6; ++expected) {
        ASSERT_EQ(pxc_receive_frame(master, &user, &result), 0);
        EXPECT_EQ(user, expected);
        EXPECT_EQ(result, expected == 2 ? 5 : 0) << expected;
        ASSERT_EQ(submit(expected + 3), 0);  // the record just read serves the next request
    }
    // Both outputs are required: a null pointer for the user value gives 2, although unread
    // requests are waiting.
    EXPECT_EQ(pxc_receive_frame(master, nullptr, &result), 2);
    pxc_master_destroy(master);  // three requests finish unread

    // Reading is refused with 3 when the handle delivers through a callback, and likewise on a
    // synchronous handle, since neither keeps finished requests for a reader.
    pxc_completion_t completion{};
    completion.callback = [](void*, pxc_frame_t*, pxc_frame_t*, std::uint64_t, int) {};
    master = pxc_master_create(nullptr, &completion, &settings);
    EXPECT_EQ(pxc_receive_frame(master, &user, &result), 3);
    pxc_master_destroy(master);
    master = pxc_create_for_decoder(nullptr);
    EXPECT_EQ(pxc_receive_frame(master, &user, &result), 3);
    pxc_master_destroy(master);
}

}  // namespace
}  // namespace quorvane::colour

namespace quorvane::colour {
namespace {

TEST(Converter, OverlaysAreCheckedOnEveryCall) {
    converter c;
    frame_buffer source("I420", 64, 16), destination("I420", 64, 16);
    std::uint8_t ink[64 * 4] = {};
    pxc_overlay_t o{nullptr, OVERLAY_OSD, ink, 0, 0, 64, 4};
    pxc_settings_t settings{};
    settings.overlays = &o;
    ASSERT_EQ(c.convert(destination, source, settings), 0);
    // The first call accepted a strip 64 pixels wide at column 0. From column 8 it would end at 72
    // in a picture of 64. The overlay record lies at the same address as before, so a check that
    // compared only pointers would miss the change.
    o.x = 8;  // same list address, now outside the frame
    EXPECT_EQ(c.convert(destination, source, settings), 2);
    EXPECT_EQ(c.log.errors.front(), "Overlay x-position is out of range.");
}

}  // namespace
}  // namespace quorvane::colour

namespace quorvane::colour {
namespace {

// Counts live blocks and calls and remembers the largest block granted. Calls that are refused
// count as calls too. With a limit of k the first k calls succeed and every later one fails, and
// the default limit is a number that no test reaches.
struct counting_heap {
    std::size_t live = 0, calls = 0, fail_after = static_cast<std::size_t>(-1), largest = 0;
    static void* allocate(void* context, std::size_t bytes) {
        auto* self = static_cast<counting_heap*>(context);
        if (self->calls++ >= self->fail_after) {
            return nullptr;
        }
        ++self->live;
        self->largest = std::max(self->largest, bytes);
        return std::malloc(bytes);
    }
    static void release(void* context, void* block) {
        auto* self = static_cast<counting_heap*>(context);
        --self->live;
        std::free(block);
    }
};

// The first part shows that the host's heap supplies the work memory, that a repeated request
// takes nothing more and that destruction returns everything. The second makes each allocation of
// creation fail in turn, and then those of the first conversion.
TEST(Converter, WorkMemoryComesFromTheHostAndFailuresAreReported) {
    counting_heap heap;
    pxc_host_callbacks host{&heap, counting_heap::allocate, counting_heap::release, nullptr, nullptr, nullptr};
    pxc_master_t* master = pxc_create_for_decoder(&host);
    ASSERT_NE(master, nullptr);
    frame_buffer source("I420", 64, 16), destination("BGRA", 64, 16);
    pxc_frame_t s = source.frame(), d = destination.frame();
    d.colour.signal_range = 1;
    pxc_settings_t settings{};
    ASSERT_EQ(pxc_convert_decoded_frame(master, &d, &s, &settings), 0);
    EXPECT_GT(heap.live, 1u);
    // A repeated request reuses everything, also when the caller keeps its settings record: the converter leaves
    // that record as it was.
    EXPECT_EQ(settings.flags, 0u);
    const std::size_t calls = heap.calls;
    for (int again = 0; again < 2; ++again) {
        // The frame records are built anew for each call, while the settings record is kept on
        // purpose, because its flags are checked for being left alone.
        s = source.frame(), d = destination.frame();
        d.colour.signal_range = 1;
        ASSERT_EQ(pxc_convert_decoded_frame(master, &d, &s, &settings), 0);
        EXPECT_EQ(settings.flags, 0u);
        // The comparison is of calls and not of live blocks, so even a block taken and returned
        // within one conversion would be noticed.
        EXPECT_EQ(heap.calls, calls);
    }
    pxc_master_destroy(master);
    EXPECT_EQ(heap.live, 0u);

    // A creation that fails at any of its allocations gives no handle and keeps nothing.
    heap.calls = 0;
    // A creation followed at once by destruction measures how many allocations a handle needs, and
    // the loop below then fails each of them.
    pxc_master_destroy(pxc_create_for_decoder(&host));
    const std::size_t creation = heap.calls;
    for (std::size_t k = 0; k < creation; ++k) {
        // The counter must restart with every attempt, because the limit is compared with the
        // calls counted since. With k = 0 the very first allocation fails, and with k = creation -
        // 1 the last one does.
        heap.calls = 0;
        heap.fail_after = k;
        EXPECT_EQ(pxc_create_for_decoder(&host), nullptr) << k;
        EXPECT_EQ(heap.live, 0u) << k;
    }
    heap.calls = 0;
    heap.fail_after = creation;  // the handle and its instance, then nothing
    master = pxc_create_for_decoder(&host);
    ASSERT_NE(master, nullptr);
    s = source.frame(), d = destination.frame();
    d.colour.signal_range = 1;
    settings = {};
    // Creation used up the allowance, so the conversion's first request for memory fails and is
    // reported as 1. The handle stays usable: with the limit lifted, the same handle and request
    // give 0.
    EXPECT_EQ(pxc_convert_decoded_frame(master, &d, &s, &settings), 1);
    heap.fail_after = static_cast<std::size_t>(-1);
    s = source.frame(), d = destination.frame();
    d.colour.signal_range = 1;
    settings = {};
    EXPECT_EQ(pxc_convert_decoded_frame(master, &d, &s, &settings), 0);  // planned anew after the failure
    pxc_master_destroy(master);
    EXPECT_EQ(heap.live, 0u);
}

// The XYZ encoding table (71,502 floats), the PQ to SDR tone table (65,536 codes) and the PQ to HLG gain table
// (2^20 + 1 floats) are the host's memory too, and a failure to get them is reported.
TEST(Converter, ColourTablesComeFromTheHost) {
    // Each case names a conversion that needs one of the tables and the table's size in bytes:
    // 286,008, then 131,072, then 4,194,308. A transfer of 0 means that the frames keep their own
    // colorimetry and the source is 8-bit I420.
    struct table_case {
        std::uint32_t destination;
        std::int32_t source_transfer, destination_transfer;
        std::size_t table_bytes;
    };
    for (const table_case& t : {table_case{0x08595850u, 0, 0, 71502 * sizeof(float)},
                                table_case{fourcc("I420"), 16, 1, 65536 * sizeof(std::uint16_t)},
                                table_case{fourcc("X010"), 16, 18, ((1u << 20) + 1) * sizeof(float)}}) {
        for (bool failing : {false, true}) {
            counting_heap heap;
            pxc_host_callbacks host{&heap, counting_heap::allocate, counting_heap::release, nullptr, nullptr, nullptr};
            pxc_master_t* master = pxc_create_for_decoder(&host);
            ASSERT_NE(master, nullptr);
            frame_buffer source(t.source_transfer != 0 ? "X010" : "I420", 64, 16), destination(t.destination, 64, 16);
            pxc_frame_t s = source.frame(), d = destination.frame();
            if (t.source_transfer != 0) {
                s.colour.transfer_characteristics = t.source_transfer;
                d.colour.transfer_characteristics = t.destination_transfer;
                // Source and destination share primaries and matrix, so the transfer
                // characteristic is the difference between them that calls for the table.
                s.colour.colour_primaries = d.colour.colour_primaries = 9;
                s.colour.matrix_coefficients = d.colour.matrix_coefficients = 9;
            }
            pxc_settings_t settings{};
            settings.flags = pxc_flag_single_job;
            if (failing) {
                // Every block of a table's size fails; the smaller work planes do not.
                heap.fail_after = static_cast<std::size_t>(-1);
                pxc_host_callbacks refusing = host;
                // The limit is 131,072 bytes, the size of the smallest of the three tables, so one
                // rule refuses any of them. The lambda captures nothing, as it has to convert to a
                // plain function pointer, and passes smaller requests to the counting heap.
                refusing.allocate = [](void* context, std::size_t bytes) -> void* {
                    return bytes >= 65536 * sizeof(std::uint16_t) ? nullptr : counting_heap::allocate(context, bytes);
                };
                // The first handle was made with the callbacks that grant everything. It is
                // replaced by one with the refusing callbacks, both counting in the same heap, so
                // the final check covers the blocks of both.
                pxc_master_destroy(master);
                master = pxc_create_for_decoder(&refusing);
                EXPECT_EQ(pxc_convert_decoded_frame(master, &d, &s, &settings), 1) << t.destination;
            } else {
                ASSERT_EQ(pxc_convert_decoded_frame(master, &d, &s, &settings), 0) << t.destination;
                // The largest block granted must be at least the table's size, which shows that
                // the table came through these callbacks and not from elsewhere.
                EXPECT_GE(heap.largest, t.table_bytes) << t.destination;
            }
            pxc_master_destroy(master);
            EXPECT_EQ(heap.live, 0u);
        }
    }
}

}  // namespace
}  // namespace quorvane::colour

namespace quorvane::colour {
namespace {

// Full-range BT.709 R'G'B' to legal-range YCbCr in double precision.
void model_yuv(double r, double g, double b, double (&yuv)[3]) {
    // The colour differences are divided by their own greatest values, so they span plus or minus
    // one half before scaling. White gives 235 with neutral 128, and pure blue gives a Cb of 128 +
    // 224 * 0.5 = 240.
    const double kr = 0.2126, kb = 0.0722, kg = 1 - kr - kb;
    const double y = (kr * r + kg * g + kb * b) / 255.0;
    yuv[0] = 16 + 219 * y;
    yuv[1] = 128 + 224 * ((b / 255.0 - y) / (2 * (1 - kb)));
    yuv[2] = 128 + 224 * ((r / 255.0 - y) / (2 * (1 - kr)));
}

TEST(Converter, RgbSourcesAgreeWithTheMatrixModel) {
    converter c;
    frame_buffer source("BGRA", 32, 4), destination("I444", 32, 4);
    fill_bytes(source, 11);
    // The source is full-range RGB and the destination legal-range YCbCr, matching the model. The
    // fill also puts arbitrary values into the alpha byte, which the model leaves out and the
    // conversion must not let into the colours.
    ASSERT_EQ(c.convert(destination, source, {}, 2, 1), 0);
    int worst = 0;
    for (std::uint32_t y = 0; y < 4; ++y) {
        for (std::uint32_t x = 0; x < 32; ++x) {
            const std::uint8_t* px = source.picture_row(0, y) + 4 * x;
            double yuv[3];
            model_yuv(px[2], px[1], px[0], yuv);
            // I444 planes are Y, U, V.
            worst = std::max({worst, std::abs(destination.picture_row(0, y)[x] - static_cast<int>(std::lround(yuv[0]))),
                              std::abs(destination.picture_row(1, y)[x] - static_cast<int>(std::lround(yuv[1]))),
                              std::abs(destination.picture_row(2, y)[x] - static_cast<int>(std::lround(yuv[2])))});
        }
    }
    EXPECT_LE(worst, 2);
}

// R'G'B' through X'Y'Z' and back comes home within the rounding of the 8-bit X'Y'Z' codes.
TEST(Converter, XyzRoundTripsBackToRgb) {
    for (std::uint32_t code : {0x08595850u, 0x085A5958u, 0x0C5A5958u}) {
        converter c;
        frame_buffer source("BGRA", 32, 4), xyz(code, 32, 4), back("BGRA", 32, 4);
        for (std::uint32_t y = 0; y < 4; ++y) {
            for (std::uint32_t x = 0; x < 32; ++x) {
                std::uint8_t* px = source.picture_row(0, y) + 4 * x;
                // The ramps stay well inside the range: blue runs from 100 to 224, green from 60
                // to 137 and red from 200 down to 107, so clipping plays no part. Alpha is 255
                // because the way back supplies opaque pixels and the comparison includes that
                // byte.
                px[0] = static_cast<std::uint8_t>(100 + 4 * x), px[1] = static_cast<std::uint8_t>(60 + 5 * y + 2 * x);
                px[2] = static_cast<std::uint8_t>(200 - 3 * x), px[3] = 255;
            }
        }
        ASSERT_EQ(c.convert(xyz, source, {}, 1, 1), 0);
        ASSERT_EQ(c.convert(back, xyz, {}, 1, 1), 0);
        int worst = 0;
        for (std::uint32_t y = 0; y < 4; ++y) {
            for (std::uint32_t x = 0; x < 4 * 32; ++x) {
                worst = std::max(worst, std::abs(back.picture_row(0, y)[x] - source.picture_row(0, y)[x]));
            }
        }
        EXPECT_LE(worst, 4) << std::hex << code;
    }
}

}  // namespace
}  // namespace quorvane::colour

namespace quorvane::colour {
namespace {

// RGB-to-XYZ matrix of a set of chromaticities (SMPTE RP 177), in double precision.
void model_rgb_to_xyz(const double (&c)[8], double (&m)[9]) {
    // The columns of p are the primaries as x, y and z, with z = 1 - x - y. The white point is
    // scaled to a Y of 1, which for x 0.3127 and y 0.329 gives an X of about 0.9505 and a Z of
    // about 1.089.
    const double p[9] = {c[0], c[2], c[4], c[1], c[3], c[5], 1 - c[0] - c[1], 1 - c[2] - c[3], 1 - c[4] - c[5]};
    const double w[3] = {c[6] / c[7], 1.0, (1 - c[6] - c[7]) / c[7]};
    const double det =
        p[0] * (p[4] * p[8] - p[5] * p[7]) - p[1] * (p[3] * p[8] - p[5] * p[6]) + p[2] * (p[3] * p[7] - p[4] * p[6]);
    double inv[9];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Taking the next two rows and columns in cyclic order gives each cofactor its right
            // sign without a separate factor. Exchanging the roles of i and j transposes the
            // cofactors, as the inverse requires.
            const int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
            inv[3 * i + j] = (p[3 * r0 + c0] * p[3 * r1 + c1] - p[3 * r0 + c1] * p[3 * r1 + c0]) / det;
        }
    }
    for (int j = 0; j < 3; ++j) {
        // The sum is the amount of primary j needed to make white. Scaling column j by it ensures
        // that R = G = B = 1 maps to the white point.
        const double s = inv[3 * j] * w[0] + inv[3 * j + 1] * w[1] + inv[3 * j + 2] * w[2];
        for (int i = 0; i < 3; ++i) {
            m[3 * i + j] = p[3 * i + j] * s;
        }
    }
}

// BT.2020 YCbCr to BT.709 YCbCr through non-linear R'G'B', the primaries changed on the code values.
TEST(Converter, PrimariesChangeAgreesWithTheModel) {
    converter c;
    frame_buffer source("I444", 16, 2), destination("I444", 16, 2);
    // The ramps are gentle, luma from 60 to 195 and chroma within 22 codes of 128, which keeps
    // most of the comparison away from clipping. Both rows are alike, so looking at row 0 is
    // enough.
    for (std::uint32_t x = 0; x < 16; ++x) {
        source.picture_row(0, 0)[x] = static_cast<std::uint8_t>(60 + 9 * x);
        source.picture_row(1, 0)[x] = static_cast<std::uint8_t>(110 + 2 * x);
        source.picture_row(2, 0)[x] = static_cast<std::uint8_t>(150 - 3 * x);
        for (std::size_t k = 0; k < 3; ++k) {
            source.picture_row(k, 1)[x] = source.picture_row(k, 0)[x];
        }
    }
    pxc_frame_t s = source.frame(), d = destination.frame();
    // Only the source is given the BT.2020 primaries and matrix, while the destination keeps the
    // values of its buffer, which the model takes as BT.709. Both are full range, so the model
    // divides by 255 for luma and chroma alike.
    s.colour.colour_primaries = 9;
    s.colour.matrix_coefficients = 9;
    s.colour.signal_range = d.colour.signal_range = 1;
    pxc_settings_t settings{};
    ASSERT_EQ(pxc_convert_decoded_frame(c.master, &d, &s, &settings), 0);
    const double c2020[8] = {0.708, 0.292, 0.17, 0.797, 0.131, 0.046, 0.3127, 0.329};
    const double c709[8] = {0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.329};
    double a[9], b[9];
    model_rgb_to_xyz(c2020, a);
    model_rgb_to_xyz(c709, b);
    int worst = 0;
    for (std::uint32_t x = 0; x < 16; ++x) {
        const double y = source.picture_row(0, 0)[x] / 255.0, cb = (source.picture_row(1, 0)[x] - 128) / 255.0,
                     cr = (source.picture_row(2, 0)[x] - 128) / 255.0;
        const double kr1 = 0.2627, kb1 = 0.0593, kg1 = 1 - kr1 - kb1;
        const double r = y + 2 * (1 - kr1) * cr, bb = y + 2 * (1 - kb1) * cb, g = (y - kr1 * r - kb1 * bb) / kg1;
        const double xyz[3] = {a[0] * r + a[1] * g + a[2] * bb, a[3] * r + a[4] * g + a[5] * bb,
                               a[6] * r + a[7] * g + a[8] * bb};
        // XYZ to BT.709 RGB with Cramer's rule on the 709 matrix.
        double rgb[3];
        const double det = b[0] * (b[4] * b[8] - b[5] * b[7]) - b[1] * (b[3] * b[8] - b[5] * b[6]) +
                           b[2] * (b[3] * b[7] - b[4] * b[6]);
        for (int i = 0; i < 3; ++i) {
            // For each component, a copy of the 709 matrix has one column replaced by the XYZ
            // vector. The ratio of its determinant to that of the unchanged matrix is that
            // component.
            double m[9];
            std::copy(b, b + 9, m);
            for (int row = 0; row < 3; ++row) {
                m[3 * row + i] = xyz[row];
            }
            rgb[i] = (m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                      m[2] * (m[3] * m[7] - m[4] * m[6])) /
                     det;
        }
        const double kr = 0.2126, kb = 0.0722;
        const double y709 = kr * rgb[0] + (1 - kr - kb) * rgb[1] + kb * rgb[2];
        const double expected[3] = {255 * y709, 128 + 255 * (rgb[2] - y709) / (2 * (1 - kb)),
                                    128 + 255 * (rgb[0] - y709) / (2 * (1 - kr))};
        for (std::size_t k = 0; k < 3; ++k) {
            worst = std::max(worst, std::abs(destination.picture_row(k, 0)[x] -
                                             static_cast<int>(std::lround(std::clamp(expected[k], 0.0, 255.0)))));
        }
    }
    EXPECT_LE(worst, 2);
}

}  // namespace
}  // namespace quorvane::colour

namespace quorvane::colour {
namespace {

// Methods 2 and 3 rebuild the picture from the top or the bottom field alone.
TEST(Converter, FieldInterpolatingDeinterlacers) {
    // Each field is flat, so rows rebuilt from the kept field alone have its value too. Method 2
    // must give 200 on all eight rows and method 3 must give 100; any other value would come from
    // the discarded field.
    for (std::uint32_t method : {2u, 3u}) {
        converter c;
        frame_buffer source("I444", 16, 8), destination("I444", 16, 8);
        fill_rows(source, 0, 200, 100);
        fill_rows(source, 1, 128, 128);
        fill_rows(source, 2, 128, 128);
        pxc_frame_t s = source.frame(), d = destination.frame();
        s.progressive = 0;
        pxc_settings_t settings{};
        settings.deinterlacing = method;
        ASSERT_EQ(pxc_convert_decoded_frame(c.master, &d, &s, &settings), 0);
        for (std::uint32_t y = 0; y < 8; ++y) {
            EXPECT_EQ(destination.picture_row(0, y)[4], method == 2 ? 200 : 100) << method << " row " << y;
        }
    }
}

}  // namespace
}  // namespace quorvane::colour

namespace quorvane::colour {
namespace {

TEST(Converter, FloatFormatsRoundTrip) {
    // Going into floats and back must return every 8-bit and 10-bit code exactly, so the scale
    // factors of both directions have to match and the rounding has to land on the code it started
    // from.
    for (const char* code : {"I444", "X410"}) {
        converter c;
        frame_buffer source(code, 32, 4), middle("Y32F", 32, 4), back(code, 32, 4);
        if (std::string(code) == "X410") {
            fill_words(source, 10, 0);
        } else {
            fill_bytes(source, 21);
        }
        ASSERT_EQ(c.convert(middle, source), 0) << code;
        ASSERT_EQ(c.convert(back, middle), 0) << code;
        EXPECT_EQ(back.contents(), source.contents()) << code;
    }
    converter c;
    frame_buffer source("I444", 32, 4), direct("BGRA", 32, 4), floats("B32F", 32, 4), via("BGRA", 32, 4);
    fill_yuv(source, 8);
    // The same picture reaches BGRA directly and by way of B32F. The two ways round at different
    // points, so a difference of one code is allowed. Alpha is part of the comparison.
    ASSERT_EQ(c.convert(direct, source, {}, 1), 0);
    ASSERT_EQ(c.convert(floats, source, {}, 1), 0);
    ASSERT_EQ(c.convert(via, floats, {}, 1, 1), 0);
    int worst = 0;
    for (std::uint32_t y = 0; y < 4; ++y) {
        for (std::uint32_t x = 0; x < 32 * 4; ++x) {
            worst = std::max(worst, std::abs(via.picture_row(0, y)[x] - direct.picture_row(0, y)[x]));
        }
    }
    EXPECT_LE(worst, 1);
}

// RGBA carries alpha as BGRA and ARGB do: copied between them, opaque from a source without alpha.
TEST(Converter, RgbaAlphaIsCarriedLikeBgraAndArgb) {
    converter c;
    frame_buffer bgra("BGRA", 2, 2), rgba("RGBA", 2, 2), argb("ARGB", 2, 2), rgb3("RGB3", 2, 2);
    const std::uint8_t pixels[8] = {10, 20, 30, 40, 50, 60, 70, 80};  // B, G, R, A twice
    for (std::uint32_t y = 0; y < 2; ++y) {
        std::memcpy(bgra.picture_row(0, y), pixels, sizeof(pixels));
    }
    const auto row = [](frame_buffer& f, std::uint32_t bytes) {
        return std::vector<int>(f.picture_row(0, 1), f.picture_row(0, 1) + bytes);
    };
    ASSERT_EQ(c.convert(rgba, bgra, {}, 1, 1), 0);
    EXPECT_EQ(row(rgba, 8), (std::vector<int>{30, 20, 10, 40, 70, 60, 50, 80}));
    ASSERT_EQ(c.convert(argb, rgba, {}, 1, 1), 0);
    EXPECT_EQ(row(argb, 8), (std::vector<int>{40, 30, 20, 10, 80, 70, 60, 50}));
    // RGB3 has no room for alpha, so the values 40 and 80 are lost on the way and the pixels come
    // back with 255, while the colours survive.
    ASSERT_EQ(c.convert(rgb3, bgra, {}, 1, 1), 0);
    ASSERT_EQ(c.convert(rgba, rgb3, {}, 1, 1), 0);
    EXPECT_EQ(row(rgba, 8), (std::vector<int>{30, 20, 10, 255, 70, 60, 50, 255}));
}

// Y32F into integer YUV rounds at the SIMD level by the vector block's offset, 255 / 512 for 8-bit full range, and
// the pixels after the last whole step by the portable kernel's 0.5: luma 100.5 / 256 is 100 there and 101 here.
TEST(Converter, Y32fLumaOnAHalfRoundsByEachLevelsOffset) {
    // Six pixels give one whole vector step of four and two left over, so a single row shows both
    // kinds of rounding.
    constexpr std::uint32_t width = 6;
    frame_buffer source("Y32F", width, 2);
    const float pixel[4] = {0.0f, 0.0f, 100.5f / 256, 1.0f};  // V, U, Y, A
    for (std::uint32_t y = 0; y < 2; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::memcpy(source.picture_row(0, y) + 16 * x, pixel, sizeof pixel);
        }
    }
    for (const bool portable : {false, true}) {
        converter c;
        frame_buffer destination("I444", width, 2);
        pxc_settings_t settings{};
        // With all three levels switched off by their flags, the portable kernel handles the whole
        // row.
        settings.flags = portable ? pxc_flag_no_level1 | pxc_flag_no_level2 | pxc_flag_no_level3 : 0u;
        ASSERT_EQ(c.convert(destination, source, settings, pxc_range_full, pxc_range_full), 0);
        // The luma scales to exactly 100.5. The vector block adds 255 / 512, about 0.498, and cuts
        // 100.998 down to 100, while the portable kernel adds 0.5 and reaches 101. The SIMD row
        // therefore changes value after its fourth pixel.
        const std::vector<int> expected =
            portable ? std::vector<int>{101, 101, 101, 101, 101, 101} : std::vector<int>{100, 100, 100, 100, 101, 101};
        EXPECT_EQ(std::vector<int>(destination.picture_row(0, 1), destination.picture_row(0, 1) + width), expected)
            << (portable ? "portable" : "SIMD");
    }
}

// Y32F read into integer YUV: NaN takes the top code, values out of range the nearer limit.
TEST(Converter, Y32fNanReadsAsTheTopCode) {
    converter c;
    frame_buffer source("Y32F", 2, 2), destination("I444", 2, 2);
    const float nan = std::nanf("");
    // Pixel 0 has NaN in V and Y and -2 in U; pixel 1 has 2 in V, NaN in U and -1 in Y. Each plane
    // thus has at least one NaN, expected as 255, and the out-of-range values go to 0 below and
    // 255 above.
    const float pixels[2][4] = {{nan, -2.0f, nan, 1.0f}, {2.0f, nan, -1.0f, nan}};  // V, U, Y, A
    for (std::uint32_t y = 0; y < 2; ++y) {
        std::memcpy(source.picture_row(0, y), pixels, sizeof(pixels));
    }
    ASSERT_EQ(c.convert(destination, source, {}, 1, 1), 0);
    // I444 planes Y, U, V.
    EXPECT_EQ(std::vector<int>(destination.picture_row(0, 1), destination.picture_row(0, 1) + 2),
              (std::vector<int>{255, 0}));
    EXPECT_EQ(std::vector<int>(destination.picture_row(1, 1), destination.picture_row(1, 1) + 2),
              (std::vector<int>{0, 255}));
    EXPECT_EQ(std::vector<int>(destination.picture_row(2, 1), destination.picture_row(2, 1) + 2),
              (std::vector<int>{255, 255}));
}

}  // namespace
}  // namespace quorvane::colour

namespace quorvane::colour {
namespace {

// A pixel is four floats, 16 bytes. They are stored in the order given, so Y32F callers pass V, U,
// Y, A where B32F callers pass B, G, R, A.
void put_floats(frame_buffer& f, std::uint32_t x, std::uint32_t y, const float (&bgra)[4]) {
    std::memcpy(f.picture_row(0, y) + 16 * x, bgra, sizeof(bgra));
}

// Each first step reads B32F as its own kernel does: matrices into YUV and the repack into R24P round to 8 bits, and
// the floating-point XYZ encoding indexes its 65536-entry table with 16-bit codes.
TEST(Converter, B32fSourcesAreQuantisedAsTheirFirstStepReadsThem) {
    const float nan = std::nanf("");
    {
        // The worked pixels of the BT.709 full-range matrix.
        converter c;
        frame_buffer source("B32F", 4, 2), destination("I444", 4, 2);
        // The first pixel is rounded to B 64, G 128 and R 191 before the matrix. Luma is then
        // 0.2126 * 191 + 0.7152 * 128 + 0.0722 * 64 = 136.8, so 137, Cb is 128 + (64 - 136.8) /
        // 1.8556, so 89, and Cr is 128 + (191 - 136.8) / 1.5748, so 162.
        const float pixels[4][4] = {
            {0.25f, 0.5f, 0.75f, 1.0f}, {0.0f, 0.0f, 1.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 0.3f}, {0.5f, 0.5f, 0.5f, 1.0f}};
        for (std::uint32_t y = 0; y < 2; ++y) {
            for (std::uint32_t x = 0; x < 4; ++x) {
                put_floats(source, x, y, pixels[x]);
            }
        }
        pxc_frame_t s = source.frame(), d = destination.frame();
        s.colour.signal_range = d.colour.signal_range = 1;
        s.colour.matrix_coefficients = d.colour.matrix_coefficients = 1;
        pxc_settings_t settings{};
        ASSERT_EQ(pxc_convert_decoded_frame(c.master, &d, &s, &settings), 0);
        const std::uint8_t y_codes[4] = {137, 54, 255, 128}, u_codes[4] = {89, 99, 128, 128},
                           v_codes[4] = {162, 255, 128, 128};
        for (std::uint32_t x = 0; x < 4; ++x) {
            EXPECT_EQ(destination.picture_row(0, 1)[x], y_codes[x]) << x;
            EXPECT_EQ(destination.picture_row(1, 1)[x], u_codes[x]) << x;
            EXPECT_EQ(destination.picture_row(2, 1)[x], v_codes[x]) << x;
        }
    }
    {
        converter c;
        frame_buffer source("B32F", 4, 2), destination("BGRA", 4, 2);
        // The source alpha is 0 in every pixel, yet 255 is expected in each, so this route does
        // not carry the float alpha over. NaN becomes 0 here, unlike the Y32F reading, where it
        // takes the top code.
        const float pixels[4][4] = {
            {0.999f, 1.0f, -0.5f, 0.0f}, {nan, 2.0f, 0.5f, 0.0f}, {0.0039f, 0.0040f, 0.5019f, 0.0f}, {}};
        for (std::uint32_t x = 0; x < 4; ++x) {
            put_floats(source, x, 0, pixels[x]);
            put_floats(source, x, 1, pixels[x]);
        }
        ASSERT_EQ(c.convert(destination, source, {}, 1, 1), 0);
        // 254.7, 255 and -127.5; NaN, 510 and 127.5 (to the even 128); 0.99, 1.02 and 127.98.
        const std::uint8_t expected[16] = {255, 255, 0, 255, 0, 255, 128, 255, 1, 1, 128, 255, 0, 0, 0, 255};
        EXPECT_EQ(std::vector<std::uint8_t>(destination.picture_row(0, 0), destination.picture_row(0, 0) + 16),
                  std::vector<std::uint8_t>(expected, expected + 16));
    }
    for (bool float_matrix : {false, true}) {
        // Dark greys, where an 8-bit code would move XYZ by several codes.
        converter c;
        frame_buffer source("B32F", 4, 2), destination(0x08595850u, 4, 2);
        const float greys[4] = {0.002f, 0.01f, 0.3f, 0.9f};
        for (std::uint32_t y = 0; y < 2; ++y) {
            for (std::uint32_t x = 0; x < 4; ++x) {
                put_floats(source, x, y, {greys[x], greys[x], greys[x], 1.0f});
            }
        }
        pxc_settings_t settings{};
        settings.flags = float_matrix ? std::uint32_t{pxc_flag_float_matrix} : 0u;
        ASSERT_EQ(c.convert(destination, source, settings, 0, 1), 0);
        for (std::uint32_t x = 0; x < 4; ++x) {
            // The model is given what the first step keeps. The grey 0.002 is 0.51 in code units:
            // the floating-point way uses it as it is, whereas the fixed-point way rounds it to 1,
            // nearly double. The tighter tolerance for floats would not hold if they had been
            // rounded first.
            const double code = float_matrix ? greys[x] * 255.0 : std::floor(greys[x] * 255.0 + 0.5);
            double xyz[3];
            model_xyz(code, code, code, 48.0, 255.0, xyz);
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(destination.picture_row(k, 0)[x], xyz[k], float_matrix ? 0.75 : 1.5)
                    << "grey " << greys[x] << " plane " << k;
            }
        }
    }
}

// Y32F into X'Y'Z' the floating-point way feeds the floats to the matrix as they are; the fixed-point way rounds
// them to 8-bit codes first. Dark greys show the difference: an 8-bit code there moves X'Y'Z' by several codes.
TEST(Converter, Y32fReachesXyzUnroundedTheFloatingPointWay) {
    struct pixel {
        float y, u, v;
    };
    // The first four pixels are neutral greys with zero chroma, and the last is coloured so that
    // the chroma terms of the matrix are used as well. Chroma in Y32F is centred on zero, so no
    // 128 is subtracted.
    const pixel pixels[5] = {{0.002f, 0, 0}, {0.01f, 0, 0}, {0.3f, 0, 0}, {0.9f, 0, 0}, {0.5f, -0.1f, 0.2f}};
    for (bool float_matrix : {false, true}) {
        converter c;
        frame_buffer source("Y32F", 5, 2), destination(0x08595850u, 5, 2);
        for (std::uint32_t y = 0; y < 2; ++y) {
            for (std::uint32_t x = 0; x < 5; ++x) {
                put_floats(source, x, y, {pixels[x].v, pixels[x].u, pixels[x].y, 1.0f});
            }
        }
        pxc_settings_t settings{};
        settings.flags = float_matrix ? std::uint32_t{pxc_flag_float_matrix} : 0u;
        ASSERT_EQ(c.convert(destination, source, settings, 0, 1), 0);
        for (std::uint32_t x = 0; x < 5; ++x) {
            // Adding a half and taking the floor rounds halves upwards for negative values too: a
            // U of -0.1 is -25.5 in code units and becomes -25, while a V of 0.2 becomes 51.
            const auto code = [&](double v) { return float_matrix ? v * 255.0 : std::floor(v * 255.0 + 0.5); };
            const double luma = code(pixels[x].y), u = code(pixels[x].u), v = code(pixels[x].v);
            // BT.709 in full range (H.273 equations 38 to 40 solved for R', G', B').
            double xyz[3];
            model_xyz(luma + 1.5748 * v, luma - 0.187324 * u - 0.468124 * v, luma + 1.8556 * u, 48.0, 255.0, xyz);
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(destination.picture_row(k, 0)[x], xyz[k], float_matrix ? 0.75 : 1.5)
                    << "pixel " << x << " plane " << k << (float_matrix ? " float" : "");
            }
        }
    }
}

}  // namespace
}  // namespace quorvane::colour

namespace quorvane::colour {
namespace {

// The inverse of the linearisation used in the encoding model, on a scale from 0 to 1: a straight
// line near black, the 2.4 root above it.
double srgb_encode(double x) {
    return x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055;
}

// X'Y'Z' code of linear grey g in a component whose D65 white is `white`.
double xyz_code(double g, double white, double maximum) {
    // The component's share of white is scaled to 48 cd/m2 and encoded like in the forward model,
    // then rounded to a whole code. Grey 0.5 with a white of 1 and a maximum of 255 gives 188.9
    // and so 189.
    return std::floor(maximum * std::pow(white * g * 48.0 / 52.37, 1 / 2.6) + 0.5);
}

// BT.709 Y', Cb', Cr' of X'Y'Z' codes, through linear light, the inverse sRGB matrix and the sRGB encoding.
void model_xyz_to_yuv(const double (&codes)[3], double maximum, double (&yuv)[3]) {
    const double m[9] = {3.2404542, -1.5371385, -0.4985314, -0.9692660, 1.8760108,
                         0.0415560, 0.0556434,  -0.2040259, 1.0572252};
    double linear[3], encoded[3];
    for (int k = 0; k < 3; ++k) {
        // Undoes the 2.6 power and the 52.37 scaling and divides by the 48 cd/m2 of white, so that
        // white comes out as 1.
        linear[k] = std::pow(codes[k] / maximum, 2.6) * 52.37 / 48.0;
    }
    for (int k = 0; k < 3; ++k) {
        // Rounded codes can put a component slightly below zero after the matrix, and the encoding
        // would carry that through its linear part, so it is cut to zero first.
        encoded[k] =
            srgb_encode(std::max(0.0, m[3 * k] * linear[0] + m[3 * k + 1] * linear[1] + m[3 * k + 2] * linear[2]));
    }
    yuv[0] = 0.2126 * encoded[0] + 0.7152 * encoded[1] + 0.0722 * encoded[2];
    yuv[1] = (encoded[2] - yuv[0]) * 0.5 / (1 - 0.0722);
    yuv[2] = (encoded[0] - yuv[0]) * 0.5 / (1 - 0.2126);
}

// X'Y'Z' to YUV through both matrix forms agrees with the model: the fixed-point one on 8-bit R'G'B', the
// floating-point one on R'G'B' as encoded. At 10 bits chroma is centred on 512, also in legal range, whose
// remap rounds by its own table.
TEST(Converter, XyzToYuvAgreesWithTheModel) {
    const double whites[3] = {0.9504700, 1.0, 1.0888300};
    const double greys[4] = {0.02, 0.18, 0.5, 0.9};
    // Way 0 is 8-bit fixed-point, way 1 8-bit floating-point, way 2 10-bit full range and way 3
    // 10-bit legal range. Only way 1 sets the matrix flag.
    for (int way = 0; way < 4; ++way) {
        const bool deep = way >= 2;
        const bool legal = way == 3;
        const double maximum = deep ? 1023.0 : 255.0;
        converter c;
        frame_buffer source(deep ? 0x0A595850u : 0x08595850u, 4, 2), destination(deep ? "X410" : "I444", 4, 2);
        double expected[4][3];
        for (std::uint32_t x = 0; x < 4; ++x) {
            double codes[3];
            for (std::size_t k = 0; k < 3; ++k) {
                // Each component gets the code of the same grey under its own D65 white, so the
                // source is a true neutral and the expected chroma stays close to its centre. The
                // model starts from these rounded codes and so shares the source's rounding.
                codes[k] = xyz_code(greys[x], whites[k], maximum);
                const auto v = static_cast<std::uint32_t>(codes[k]);
                for (std::uint32_t y = 0; y < 2; ++y) {
                    if (deep) {
                        source.picture_row(k, y)[2 * x] = static_cast<std::uint8_t>(v);
                        source.picture_row(k, y)[2 * x + 1] = static_cast<std::uint8_t>(v >> 8);
                    } else {
                        source.picture_row(k, y)[x] = static_cast<std::uint8_t>(v);
                    }
                }
            }
            double yuv[3];
            model_xyz_to_yuv(codes, maximum, yuv);
            // I444 and X410 hold Y, U (Cb), V (Cr).
            expected[x][0] = yuv[0] * maximum;
            // The centre is half the number of codes: (255 + 1) / 2 = 128 at 8 bits and (1023 + 1)
            // / 2 = 512 at 10 bits.
            expected[x][1] = yuv[1] * maximum + (maximum + 1) / 2;
            expected[x][2] = yuv[2] * maximum + (maximum + 1) / 2;
            if (legal) {
                // Full-range codes rescaled into the legal range (H.273): shadows and highlights are kept.
                expected[x][0] = 64 + expected[x][0] * 876 / 1023;
                // Luma was squeezed from 0 to 1023 into 64 to 940, and chroma is squeezed about
                // its centre by 896 / 1023, so 512 stays where it is.
                for (int k = 1; k < 3; ++k) {
                    expected[x][k] = 512 + (expected[x][k] - 512) * 896 / 1023;
                }
            }
        }
        pxc_settings_t settings{};
        settings.flags = way == 1 ? std::uint32_t{pxc_flag_float_matrix} : 0u;
        ASSERT_EQ(c.convert(destination, source, settings, legal ? 2 : 1, 1), 0) << way;
        for (std::uint32_t x = 0; x < 4; ++x) {
            for (std::size_t k = 0; k < 3; ++k) {
                const std::uint8_t* row = destination.picture_row(k, 1);
                const int sample = deep ? row[2 * x] | (row[2 * x + 1] << 8) : row[x];
                // One more half code is allowed where values are rounded an extra time: to 8-bit
                // R'G'B' in way 0 and in the range remap of way 3.
                EXPECT_NEAR(sample, expected[x][k], way == 0 || legal ? 1.5 : 1.0)
                    << "way " << way << " grey " << greys[x] << " plane " << k;
            }
        }
    }
}

}  // namespace
}  // namespace quorvane::colour

namespace quorvane::colour {
namespace {

// Keeps every submitted item until the test runs it, on the test's thread.
class gated_pool final : public IThreadPool {
  public:
    void destroy(std::uint32_t) override {}
    std::uint32_t takeStatus() override { return 0; }
    // The item is copied, so the submitted record may be reused before the test gets round to
    // running it.
    void submit(const ThreadTaskItem* item) override { held_.push_back(*item); }
    void setThreadCount(std::int32_t) override {}
    std::uint32_t threadCount() override { return 1; }
    bool run_oldest() {
        if (held_.empty()) {
            return false;
        }
        // The entry is removed before the item runs, because completing it can start the waiting
        // request, whose item is appended to this list. The return value tells whether there was
        // anything to run, which lets a caller drain the pool in a loop.
        const ThreadTaskItem item = held_.front();
        held_.erase(held_.begin());
        item.run(item.argument);
        item.complete();
        return true;
    }

  private:
    std::vector<ThreadTaskItem> held_;
};

struct delivery_log : counting_heap {
    std::vector<std::uint64_t> users;
    static void on_done(void* context, pxc_frame_t*, pxc_frame_t*, std::uint64_t user, int result) {
        // The host has one context pointer for the allocator and for the completion callback. It
        // was handed over as a pointer to the base type, so it has to go back through that type
        // before it is turned into the derived one.
        auto* self = static_cast<delivery_log*>(static_cast<counting_heap*>(context));
        EXPECT_EQ(result, 0);
        self->users.push_back(user);
    }
};

// One instance and a request always waiting for it: the queue never runs empty, yet once the instance has planned
// the request, submitting and delivering take no more memory, and requests still come back in submission order.
TEST(AsynchronousConversion, ConstantSubmissionTakesNoMoreMemory) {
    delivery_log log;
    pxc_host_callbacks host{
        static_cast<counting_heap*>(&log), counting_heap::allocate, counting_heap::release, nullptr, nullptr, nullptr};
    pxc_completion_t completion{};
    completion.callback = delivery_log::on_done;
    pxc_master_settings_t settings{};
    settings.asynchronous = 1;
    settings.instance_count = 1;
    settings.queue_capacity = 3;
    gated_pool pool;
    pxc_master_t* master = pxc_master_create(&host, &completion, &settings);
    ASSERT_NE(master, nullptr);
    frame_buffer source("I420", 32, 8), destination("NV12", 32, 8);
    std::uint64_t submitted = 0;
    // Every request uses the same two buffers, which is harmless as one item runs at a time on
    // this thread. The lambda returns nothing, as GoogleTest's ASSERT macros require.
    const auto submit = [&] {
        pxc_frame_t s = source.frame(), d = destination.frame();
        pxc_settings_t t{};
        t.thread_pool = &pool;
        ASSERT_EQ(pxc_submit_frame(master, &d, &s, &t, submitted++, false), 0);
    };
    for (int i = 0; i < 3; ++i) {
        submit();  // the first starts, two wait
    }
    std::size_t calls = 0;
    for (int cycle = 0; cycle < 40; ++cycle) {
        // With one instance, the oldest item completes the running request and brings the next one
        // into the pool. The place set free is refilled at once, so two requests stay in the queue
        // behind the running one.
        ASSERT_TRUE(pool.run_oldest());  // finishes one request and starts the next
        submit();
        if (cycle == 1) {
            // The count is taken after two cycles, when planning is over. The remaining 38 cycles
            // must not add a single allocation call, which also excludes blocks that are taken and
            // returned within a cycle.
            calls = log.calls;
        }
    }
    EXPECT_EQ(log.calls, calls);
    // The remaining requests have to be run here, because destroying the handle waits for them and
    // no other thread would run their items.
    while (pool.run_oldest()) {
    }
    pxc_master_destroy(master);
    // Three requests from the start and one for each of the 40 cycles make 43 deliveries, numbered
    // without gaps or repeats. The log is a base of the heap counter's context, so it is still
    // there to show that destruction returned every block.
    ASSERT_EQ(log.users.size(), submitted);
    for (std::uint64_t i = 0; i < submitted; ++i) {
        EXPECT_EQ(log.users[i], i);
    }
    EXPECT_EQ(log.live, 0u);
}

}  // namespace
}  // namespace quorvane::colour
