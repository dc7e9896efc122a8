// The portable repack kernels of the kernel table: literal bytes of the 8-bit RGB layouts, and the converter's own
// output for every repack cell whose planes have full height.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "cell_kernel_call.h"
#include "colour/converter.h"
#include "colour/kernels/float_yuv_kernels.h"
#include "colour/kernels/kernel_table.h"
#include "frame_buffer.h"
#include "message_log.h"

namespace quorvane::colour {
namespace {

using testing::convert_full_range;
using testing::fill_within_depth;
using testing::frame_buffer;
using testing::message_log;
using testing::run_cell_kernel;
using testing::run_cell_kernel_rows;

constexpr pxc_format_id layouts[] = {pxc_format_id::BGRA, pxc_format_id::ARGB, pxc_format_id::R555,
                                     pxc_format_id::R565, pxc_format_id::RGB3, pxc_format_id::BGR3,
                                     pxc_format_id::BGR4, pxc_format_id::R24P, pxc_format_id::RGBA};

std::uint32_t fourcc_of(pxc_format_id f) {
    return pxc_format_fourcc(static_cast<std::int64_t>(f), false);
}

testing::pair_kernel kernel(pxc_format_id s, pxc_format_id d) {
    return testing::pair_cell_kernel(s, d, 0, pxc_kernel_group::C);
}

void run(pxc_format_id s, pxc_format_id d, std::uint8_t* const* dst, const std::uint8_t* const* src, int n) {
    run_cell_kernel(kernel(s, d), s == pxc_format_id::R24P ? 3 : 1, d == pxc_format_id::R24P ? 3 : 1, dst, src, n);
}

TEST(RgbRepacks, WriteTheLayoutsBytes) {
    struct byte_case {
        pxc_format_id destination;
        std::vector<std::uint8_t> bytes;
    };
    const std::uint8_t bgra[] = {10, 20, 30, 40};
    const std::uint8_t* src[] = {bgra};
    for (const byte_case& c : {
             byte_case{pxc_format_id::ARGB, {40, 30, 20, 10}},
             byte_case{pxc_format_id::RGBA, {30, 20, 10, 40}},  // alpha copied between the formats that carry it
             byte_case{pxc_format_id::BGR4, {10, 20, 30, 0}}, byte_case{pxc_format_id::BGR3, {10, 20, 30}},
             byte_case{pxc_format_id::RGB3, {30, 20, 10}},
             byte_case{pxc_format_id::R565, {0xA1, 0x18}},  // R 3, G 5, B 1
             byte_case{pxc_format_id::R555, {0x41, 0x0C}},  // R 3, G 2, B 1, bit 15 clear
         }) {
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
    run(pxc_format_id::BGR4, pxc_format_id::ARGB, dst, from_bgr4, 1);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 4), (std::vector<std::uint8_t>{255, 30, 20, 10}));
    // RGBA's fourth byte is alpha: copied into BGRA, dropped into BGR4.
    const std::uint8_t rgba[] = {30, 20, 10, 40};
    const std::uint8_t* from_rgba[] = {rgba};
    run(pxc_format_id::RGBA, pxc_format_id::BGRA, dst, from_rgba, 1);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 4), (std::vector<std::uint8_t>{10, 20, 30, 40}));
    run(pxc_format_id::RGBA, pxc_format_id::BGR4, dst, from_rgba, 1);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 4), (std::vector<std::uint8_t>{10, 20, 30, 0}));
    const std::uint8_t* from_565[] = {white565};
    run(pxc_format_id::R565, pxc_format_id::RGB3, dst, from_565, 1);  // widened without replication
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 3), (std::vector<std::uint8_t>{248, 252, 248}));
}

// The four-byte layouts from R24P over a line long enough for the compiler's vector loop and its tail: each byte
// in its place, the fourth opaque or 0, nothing past the run.
TEST(RgbRepacks, FourByteLayoutsFromPlanesOverALine) {
    constexpr int n = 37;
    std::vector<std::uint8_t> planes[3];
    for (int k = 0; k < 3; ++k) {
        for (int i = 0; i < n; ++i) {
            planes[k].push_back(static_cast<std::uint8_t>(i * 7 + k * 85 + 1));
        }
    }
    const std::uint8_t* src[] = {planes[0].data(), planes[1].data(), planes[2].data()};
    struct layout_case {
        pxc_format_id destination;
        int place[3];  // byte of R, G, B
        int fourth;    // byte of the constant
        std::uint8_t constant;
    };
    for (const layout_case& c :
         {layout_case{pxc_format_id::BGRA, {2, 1, 0}, 3, 255}, layout_case{pxc_format_id::ARGB, {1, 2, 3}, 0, 255},
          layout_case{pxc_format_id::RGBA, {0, 1, 2}, 3, 255}, layout_case{pxc_format_id::BGR4, {2, 1, 0}, 3, 0}}) {
        std::vector<std::uint8_t> expected(4 * n + 1, 0xEE), out = expected;
        for (int i = 0; i < n; ++i) {
            for (int k = 0; k < 3; ++k) {
                expected[4 * i + c.place[k]] = planes[k][i];
            }
            expected[4 * i + c.fourth] = c.constant;
        }
        std::uint8_t* dst[] = {out.data()};
        run(pxc_format_id::R24P, c.destination, dst, src, n);
        EXPECT_EQ(out, expected) << static_cast<int>(c.destination);
    }
}

// The deep layouts' bit and byte positions, from one R30P or R48P pixel (R, G, B).
TEST(RgbRepacks, WriteTheDeepLayoutsBytes) {
    const std::uint16_t r[] = {0x3FF}, g[] = {0x155}, b[] = {0x001};
    const std::uint8_t* planes[] = {reinterpret_cast<const std::uint8_t*>(r), reinterpret_cast<const std::uint8_t*>(g),
                                    reinterpret_cast<const std::uint8_t*>(b)};
    struct word_case {
        pxc_format_id source, destination;
        std::vector<std::uint8_t> bytes;
    };
    for (const word_case& c : {
             // R in bits 2-11, G 12-21, B 22-31, alpha 3 in bits 0-1, little-endian: 0x00555FFF | 3
             word_case{pxc_format_id::R30P, pxc_format_id::AR10, {0xFF, 0x5F, 0x55, 0x00}},
             // B in bits 2-11 and R in 22-31
             word_case{pxc_format_id::R30P, pxc_format_id::AB10, {0x07, 0x50, 0xD5, 0xFF}},
             // as AR10 without alpha, most significant byte first
             word_case{pxc_format_id::R30P, pxc_format_id::DPX10, {0x00, 0x55, 0x5F, 0xFC}},
             // big-endian A, R, G, B
             word_case{pxc_format_id::R48P, pxc_format_id::b64a, {0xFF, 0xFF, 0x03, 0xFF, 0x01, 0x55, 0x00, 0x01}},
             // little-endian B, G, R, A
             word_case{pxc_format_id::R48P, pxc_format_id::A64L, {0x01, 0x00, 0x55, 0x01, 0xFF, 0x03, 0xFF, 0xFF}},
         }) {
        std::vector<std::uint8_t> out(c.bytes.size());
        std::uint8_t* dst[] = {out.data()};
        run_cell_kernel(kernel(c.source, c.destination), 3, 1, dst, planes, 1);
        EXPECT_EQ(out, c.bytes) << static_cast<int>(c.destination);
        std::uint16_t back[3] = {};
        std::uint8_t* to_planes[] = {reinterpret_cast<std::uint8_t*>(back), reinterpret_cast<std::uint8_t*>(back + 1),
                                     reinterpret_cast<std::uint8_t*>(back + 2)};
        const std::uint8_t* from[] = {out.data()};
        run_cell_kernel(kernel(c.destination, c.source), 1, 3, to_planes, from, 1);
        EXPECT_EQ((std::vector<std::uint16_t>{back[0], back[1], back[2]}),
                  (std::vector<std::uint16_t>{0x3FF, 0x155, 1}));
    }
    // B32F to R24P rounds 255 f to nearest even (127.5 to 128) and clamps, NaN to 0.
    const float floats[] = {0.5f, -1.0f, std::nanf(""), 9.0f};  // B, G, R, A
    std::uint8_t rgb[3];
    std::uint8_t* to_rgb[] = {rgb, rgb + 1, rgb + 2};
    const std::uint8_t* from_float[] = {reinterpret_cast<const std::uint8_t*>(floats)};
    run_cell_kernel(kernel(pxc_format_id::B32F, pxc_format_id::R24P), 1, 3, to_rgb, from_float, 1);
    EXPECT_EQ(std::vector<std::uint8_t>(rgb, rgb + 3), (std::vector<std::uint8_t>{0, 0, 128}));
}

// Every repack kernel of a cell whose planes all have one row a picture row, run line by line, gives what the
// converter writes for the whole frame.
TEST(CellKernels, RepacksAgreeWithTheConverter) {
    int checked = 0;
    for (std::uint32_t s = 0; s < pxc_format_count; ++s) {
        for (std::uint32_t d = 0; d < pxc_format_count; ++d) {
            const auto sid = static_cast<pxc_format_id>(s), did = static_cast<pxc_format_id>(d);
            const testing::pair_kernel k = kernel(sid, did);
            if (!testing::holds_kernel(k) || fourcc_of(sid) == 0 || fourcc_of(did) == 0) {
                continue;
            }
            pxc_format_desc_t sd, dd;
            pxc_format_describe(sd, s, describe_role::check, true);
            pxc_format_describe(dd, d, describe_role::check, true);
            bool full_rows = true;
            for (std::uint32_t p = 0; p < sd.plane_count; ++p) {
                full_rows = full_rows && sd.sampling[p].vertical == 1;
            }
            for (std::uint32_t p = 0; p < dd.plane_count; ++p) {
                full_rows = full_rows && dd.sampling[p].vertical == 1;
            }
            // The interleaving kernels take chroma planes alone; their own tests cover them.
            const bool semi_planar = sd.plane_count == 2 || dd.plane_count == 2;
            // The Y32F kernels take a block; their own test covers them.
            const bool floats = sid == pxc_format_id::Y32F || did == pxc_format_id::Y32F;
            if (!full_rows || semi_planar || floats) {
                continue;
            }
            // Between RGB layouts 45 pixels a line is no multiple of any granularity: the converter's lines end in
            // the portable kernel.
            const bool rgb = sd.model == colour_model::rgb && dd.model == colour_model::rgb;
            for (const std::uint32_t w : {48u, 45u}) {
                if (w % 2 != 0 && !rgb) {
                    continue;
                }
                constexpr std::uint32_t h = 3;
                frame_buffer source(fourcc_of(sid), w, h), destination(fourcc_of(did), w, h);
                fill_within_depth(source, 5);
                ASSERT_EQ(convert_full_range(destination, source), 0) << s << " > " << d << ", " << w << " wide";
                frame_buffer lines(fourcc_of(did), w, h);
                run_cell_kernel_rows(k, lines, source);
                EXPECT_EQ(lines.contents(), destination.contents()) << s << " > " << d << ", " << w << " wide";
                EXPECT_TRUE(lines.guards_intact());
            }
            ++checked;
        }
    }
    EXPECT_GT(checked, 100);
}

// Y32F: worked values, and the converter's own output from and to the integer formats.
TEST(FloatYuv, WorkedValuesAndTheConverter) {
    const std::uint32_t legal_lower[4] = {16, 16, 16, 0}, legal_upper[4] = {235, 240, 240, 255};
    const pxc_yuv_to_yuv_params_t legal = pxc_yuv_to_yuv_params(8, legal_lower, legal_upper);
    const std::uint8_t y[] = {16, 235, 0}, v[] = {240, 128, 128}, u[] = {128, 16, 128};
    const std::uint8_t* planes[] = {y, v, u};
    float out[12];
    std::uint8_t* dst[] = {reinterpret_cast<std::uint8_t*>(out)};
    run_cell_kernel(kernel(pxc_format_id::YV24, pxc_format_id::Y32F), 3, 1, dst, planes, 3, &legal);
    EXPECT_EQ(out[2], 0.0f);
    EXPECT_EQ(out[6], 219.0f / 220.0f);
    EXPECT_EQ(out[10], 0.0f);  // luma below black clamps
    EXPECT_EQ(out[0], 112.0f / 225.0f);
    EXPECT_EQ(out[5], -112.0f / 225.0f);
    EXPECT_EQ(out[3], 1.0f);

    const std::uint32_t full_lower[4] = {0, 0, 0, 0}, full_upper[4] = {255, 255, 255, 255};
    const pxc_yuv_to_yuv_params_t full = pxc_yuv_to_yuv_params(8, full_lower, full_upper);
    const float in[] = {0.0f, 0.6f, 1.0f, 0.0f, std::nanf(""), -0.5f, -0.1f, 0.0f};  // V U Y A, twice
    std::uint8_t oy[2], ov[2], ou[2];
    std::uint8_t* to_planes[] = {oy, ov, ou};
    const std::uint8_t* from[] = {reinterpret_cast<const std::uint8_t*>(in)};
    run_cell_kernel(kernel(pxc_format_id::Y32F, pxc_format_id::YV24), 1, 3, to_planes, from, 2, &full);
    EXPECT_EQ((std::vector<int>{oy[0], ov[0], ou[0]}), (std::vector<int>{255, 128, 255}));  // 256.5 clamps to 255
    EXPECT_EQ((std::vector<int>{oy[1], ov[1], ou[1]}), (std::vector<int>{0, 255, 0}));  // NaN: maximum; below: minimum

    for (pxc_format_id integer : {pxc_format_id::YV24, pxc_format_id::W410, pxc_format_id::W416}) {
        pxc_format_desc_t desc;
        pxc_format_describe(desc, static_cast<std::uint32_t>(integer), describe_role::check, true);
        const pxc_yuv_to_yuv_params_t block = pxc_yuv_to_yuv_params(desc.bits[0], desc.lower, desc.upper);
        for (bool to_float : {true, false}) {
            const pxc_format_id s = to_float ? integer : pxc_format_id::Y32F,
                                d = to_float ? pxc_format_id::Y32F : integer;
            constexpr std::uint32_t w = 24, h = 2;
            frame_buffer source(fourcc_of(s), w, h), destination(fourcc_of(d), w, h), lines(fourcc_of(d), w, h);
            if (to_float) {
                fill_within_depth(source, 3);
            } else {
                std::uint32_t state = 3;
                for (std::uint32_t row = 0; row < h; ++row) {
                    auto* f = reinterpret_cast<float*>(source.row(0, row));
                    for (std::uint32_t i = 0; i < 4 * w; ++i) {
                        state = state * 1103515245u + 12345u;
                        f[i] = static_cast<float>(state >> 16) / 50000.0f - 0.6f;  // a little outside both ranges
                    }
                }
            }
            ASSERT_EQ(convert_full_range(destination, source), 0);
            run_cell_kernel_rows(kernel(s, d), lines, source, &block);
            EXPECT_EQ(lines.contents(), destination.contents()) << static_cast<int>(integer) << " " << to_float;
        }
    }
}

}  // namespace
}  // namespace quorvane::colour
