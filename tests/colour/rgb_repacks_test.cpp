// The portable 8-bit RGB repack kernels of the kernel table: literal bytes, and the converter's own output for
// every cell between two of the layouts.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "colour/converter.h"
#include "colour/table/kernel_table.h"
#include "frame_buffer.h"
#include "message_log.h"

namespace quorvane::colour {
namespace {

using testing::frame_buffer;
using testing::message_log;

using one_to_one = void (*)(std::uint8_t*, const std::uint8_t*, std::int32_t, const void*);
using three_to_one = void (*)(std::uint8_t*, std::uint8_t*, std::uint8_t*, const std::uint8_t*, std::int32_t,
                              const void*);
using one_to_three = void (*)(std::uint8_t*, const std::uint8_t*, const std::uint8_t*, const std::uint8_t*,
                              std::int32_t, const void*);

// Of these layouts run() treats R24P alone as three separate planes; the others pass one pointer.
constexpr pxc_format_id layouts[] = {pxc_format_id::BGRA, pxc_format_id::ARGB, pxc_format_id::R555,
                                     pxc_format_id::R565, pxc_format_id::RGB3, pxc_format_id::BGR3,
                                     pxc_format_id::BGR4, pxc_format_id::R24P, pxc_format_id::RGBA};

// The kernel table is looked up by format id, while the frame buffers here are made from a fourcc.
std::uint32_t fourcc_of(pxc_format_id f) {
    return pxc_format_fourcc(static_cast<std::int64_t>(f), false);
}

// Null when the cell has no kernel in this slot. The sweep over all pairs skips such cells,
// whereas run() reports them as a failure.
pxc_line_kernel_fn kernel(pxc_format_id s, pxc_format_id d) {
    return pxc_kernel_table().cell(s, d).levels[0].groups[static_cast<int>(pxc_kernel_group::C)].slots[0];
}

// Converts n pixels of one line. The table stores kernels under one generic type, so the cast has
// to restore the real signature, which depends on the side that is planar; a call through the
// wrong type is undefined. R24P on both sides has no branch of its own, and callers never ask for
// it.
void run(pxc_format_id s, pxc_format_id d, std::uint8_t* const* dst, const std::uint8_t* const* src, int n) {
    const pxc_line_kernel_fn k = kernel(s, d);
    // This returns from run() alone, so the calling test goes on to its own checks.
    ASSERT_NE(k, nullptr);
    if (s == pxc_format_id::R24P) {
        reinterpret_cast<one_to_three>(k)(dst[0], src[0], src[1], src[2], n, nullptr);
    } else if (d == pxc_format_id::R24P) {
        reinterpret_cast<three_to_one>(k)(dst[0], dst[1], dst[2], src[0], n, nullptr);
    } else {
        reinterpret_cast<one_to_one>(k)(dst[0], src[0], n, nullptr);
    }
}

TEST(RgbRepacks, WriteTheLayoutsBytes) {
    struct byte_case {
        pxc_format_id destination;
        std::vector<std::uint8_t> bytes;
    };
    const std::uint8_t bgra[] = {10, 20, 30, 40};
    const std::uint8_t* src[] = {bgra};
    // The 16-bit results are stored low byte first. For R565, 30 >> 3 = 3, 20 >> 2 = 5 and 10 >> 3
    // = 1 pack to 0x18A1, hence A1 18; R555 keeps one bit less of green, giving 0x0C41.
    for (const byte_case& c : {
             byte_case{pxc_format_id::ARGB, {40, 30, 20, 10}},
             byte_case{pxc_format_id::RGBA, {30, 20, 10, 255}},  // always opaque
             byte_case{pxc_format_id::BGR4, {10, 20, 30, 0}}, byte_case{pxc_format_id::BGR3, {10, 20, 30}},
             byte_case{pxc_format_id::RGB3, {30, 20, 10}},
             byte_case{pxc_format_id::R565, {0xA1, 0x18}},  // R 3, G 5, B 1
             byte_case{pxc_format_id::R555, {0x41, 0x0C}},  // R 3, G 2, B 1, bit 15 clear
         }) {
        // One byte more than the pixel needs, so that a write past its end changes the 0xEE.
        std::vector<std::uint8_t> out(c.bytes.size() + 1, 0xEE);
        std::uint8_t* dst[] = {out.data()};
        run(pxc_format_id::BGRA, c.destination, dst, src, 1);
        EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.end() - 1), c.bytes) << static_cast<int>(c.destination);
        EXPECT_EQ(out.back(), 0xEE);  // nothing past the run
    }
    // No alpha in the source: opaque. The fourth byte of BGR4 is no alpha.
    const std::uint8_t rgb3[] = {30, 20, 10}, bgr4[] = {10, 20, 30, 99}, white565[] = {0xFF, 0xFF};
    std::uint8_t out[4] = {};
    std::uint8_t* dst[] = {out};
    const std::uint8_t* from_rgb3[] = {rgb3};
    run(pxc_format_id::RGB3, pxc_format_id::BGRA, dst, from_rgb3, 1);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 4), (std::vector<std::uint8_t>{10, 20, 30, 255}));
    const std::uint8_t* from_bgr4[] = {bgr4};
    // The 99 differs from 255, so carrying it over as alpha would show in the first output byte.
    run(pxc_format_id::BGR4, pxc_format_id::ARGB, dst, from_bgr4, 1);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 4), (std::vector<std::uint8_t>{255, 30, 20, 10}));
    const std::uint8_t* from_565[] = {white565};
    // Full fields are shifted up with zeros below: 31 << 3 = 248 and 63 << 2 = 252, so white does
    // not reach 255.
    run(pxc_format_id::R565, pxc_format_id::RGB3, dst, from_565, 1);  // widened without replication
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 3), (std::vector<std::uint8_t>{248, 252, 248}));
}

// Each cell kernel, run line by line, gives what the converter writes for the whole frame.
TEST(RgbRepacks, AgreeWithTheConverter) {
    for (pxc_format_id s : layouts) {
        for (pxc_format_id d : layouts) {
            if (s == d || kernel(s, d) == nullptr) {
                continue;
            }
            // An odd width leaves a remainder for a loop that works on blocks of pixels.
            constexpr std::uint32_t w = 37, h = 3;
            frame_buffer source(fourcc_of(s), w, h), destination(fourcc_of(d), w, h);
            std::uint32_t state = 5;
            for (auto& p : source.planes) {
                for (std::uint8_t& b : p.memory) {
                    // A fixed seed repeats the same bytes on each run. The output is taken from
                    // bit 16 up because the low bits of such a generator have short periods; bit 0
                    // merely alternates.
                    state = state * 1103515245u + 12345u;
                    b = static_cast<std::uint8_t>(state >> 16);
                }
            }
            message_log log;
            pxc_host_callbacks host = log.host();
            pxc_master_t* master = pxc_create_for_decoder(&host);
            pxc_frame_t df = destination.frame(), sf = source.frame();
            // With equal ranges the conversion is a pure repack, which is what a cell kernel does.
            df.colour.signal_range = sf.colour.signal_range = 1;
            pxc_settings_t settings{};
            ASSERT_EQ(pxc_convert_decoded_frame(master, &df, &sf, &settings), 0);
            pxc_master_destroy(master);
            frame_buffer lines(fourcc_of(d), w, h);
            for (std::uint32_t y = 0; y < h; ++y) {
                // Three slots suit the planar layout; for packed ones the unused pointers stay
                // null and run() does not read them.
                std::uint8_t* dst[3] = {};
                const std::uint8_t* src[3] = {};
                for (std::size_t k = 0; k < lines.planes.size(); ++k) {
                    dst[k] = lines.row(k, y);
                }
                for (std::size_t k = 0; k < source.planes.size(); ++k) {
                    src[k] = source.row(k, y);
                }
                run(s, d, dst, src, static_cast<int>(w));
            }
            EXPECT_EQ(lines.contents(), destination.contents()) << static_cast<int>(s) << " > " << static_cast<int>(d);
            // The comparison covers the contents; this check catches a kernel that writes outside
            // its lines.
            EXPECT_TRUE(lines.guards_intact());
        }
    }
}

}  // namespace
}  // namespace quorvane::colour
