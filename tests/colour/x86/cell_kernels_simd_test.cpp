// Every SIMD kernel of the cell table's format pairs against the cell's portable kernel: random pictures within
// their formats' depth, blocks from the real builders in full and legal range, counts of whole steps up to several
// hundred pixels, misaligned exact-size rows between guard bytes. The Y32F cells but X'Y'Z' ones have their own test;
// the XYZ cells take the encoder or decoder block, the SIMD kernels into RGB the decoder's vector form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "../cell_kernel_call.h"
#include "../frame_buffer.h"
#include "colour/kernels/families.h"
#include "colour/kernels/float_yuv_kernels.h"
#include "colour/kernels/kernel_table.h"
#include "colour/maths/colour_maths.h"
#include "colour/maths/matrix_params.h"
#include "colour/maths/xyz_pixels.h"
#include "colour/maths/xyz_tables.h"
#include "colour/plan/format_desc.h"
#include "colour/plan/fourcc.h"
#include "float_matrix_model.h"
#include "rgb_to_yuv_float_model.h"
#include "xyz_decode_model.h"
#include "xyz_float_model.h"

namespace quorvane::colour {
namespace {

using testing::fill_within_depth;
using testing::frame_buffer;
using testing::holds_kernel;
using testing::pair_cell_group;
using testing::pair_cell_kernel;
using testing::pair_group;
using testing::pair_kernel;
using testing::placed_bytes;
using testing::run_cell_kernel;
using testing::run_cell_kernel_rows;
using id = pxc_format_id;

// The semi-planar cells take the chroma planes alone: two planes of n samples into one of n pairs, or back.
// Whether a slot's loads and its stores assume aligned addresses.
bool slot_loads_aligned(int slot) {
    return slot <= 3;
}
bool slot_stores_aligned(int slot) {
    return slot != 3 && slot != 6;
}

void expect_chroma_pairs_match(const pair_kernel& portable, const pair_group& simd, bool split, std::size_t bytes,
                               std::uint32_t n, std::uint32_t seed, const std::string& where, const void* block) {
    using u8 = std::uint8_t;
    std::vector<u8> pairs(2 * bytes * n), first(bytes * n), second(bytes * n);
    std::uint32_t state = seed;
    for (std::vector<u8>* v : {&pairs, &first, &second}) {
        for (u8& b : *v) {
            state = state * 1103515245u + 12345u;
            b = static_cast<u8>(state >> 16);
        }
    }
    for (int slot = 0; slot < pxc_kernel_slot_count; ++slot) {
        // Each slot gets the alignment it assumes on that side, and none where it assumes none.
        const std::size_t in_offset = slot_loads_aligned(slot) ? 0 : 1 + slot % 3;
        const std::size_t out_offset = slot_stores_aligned(slot) ? 0 : 1 + slot % 3;
        if (split) {
            placed_bytes from_pairs(pairs.size(), in_offset);
            std::copy(pairs.begin(), pairs.end(), from_pairs.data());
            std::vector<u8> want_first(bytes * n), want_second(bytes * n);
            placed_bytes got_first(bytes * n, out_offset), got_second(bytes * n, out_offset);
            u8* want[] = {want_first.data(), want_second.data(), nullptr};
            u8* got[] = {got_first.data(), got_second.data(), nullptr};
            const u8* from[] = {from_pairs.data()};
            run_cell_kernel(portable, 1, 3, want, from, static_cast<int>(n));
            run_cell_kernel(simd.slots[slot], 1, 3, got, from, static_cast<int>(n));
            EXPECT_EQ(got_first.contents(), want_first) << where << ", " << n << " pairs, slot " << slot;
            EXPECT_EQ(got_second.contents(), want_second) << where << ", " << n << " pairs, slot " << slot;
            EXPECT_TRUE(got_first.guard_intact() && got_second.guard_intact()) << where << ", slot " << slot;
        } else {
            placed_bytes from_first(first.size(), in_offset), from_second(second.size(), in_offset);
            std::copy(first.begin(), first.end(), from_first.data());
            std::copy(second.begin(), second.end(), from_second.data());
            std::vector<u8> want(2 * bytes * n);
            placed_bytes got(2 * bytes * n, out_offset);
            u8* want_planes[] = {want.data()};
            u8* got_planes[] = {got.data()};
            const u8* from[] = {from_first.data(), from_second.data(), nullptr};
            run_cell_kernel(portable, 3, 1, want_planes, from, static_cast<int>(n), block);
            run_cell_kernel(simd.slots[slot], 3, 1, got_planes, from, static_cast<int>(n), block);
            EXPECT_EQ(got.contents(), want) << where << ", " << n << " pairs, slot " << slot;
            EXPECT_TRUE(got.guard_intact()) << where << ", slot " << slot;
        }
    }
}

// Floats mostly within 0 .. 1, with NaN, infinities, ties of the codes and values far outside.
void fill_floats(frame_buffer& f, std::uint32_t seed) {
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              -0.0f,
                              0.5f / 255.0f,
                              254.5f / 255.0f,
                              1.0f,
                              3.0e9f};
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> any(-0.1f, 1.1f);
    for (std::uint32_t y = 0; y < f.planes[0].rows; ++y) {
        std::uint8_t* row = f.row(0, y);
        for (std::size_t x = 0; x + 4 <= f.planes[0].row_bytes; x += 4) {
            const float v = random() % 8 == 0 ? specials[random() % 8] : any(random);
            std::memcpy(row + x, &v, 4);
        }
    }
}

struct blocks {
    pxc_yuv_to_rgb_params_t to_rgb;
    pxc_yuv_to_rgb_vec_int_t to_rgb_vector;  // what the SIMD kernels of the 8-bit fixed-point YUV to RGB cells read
    pxc_yuv_to_rgb_vec_wide_t to_rgb_wide;   // and those of the deep ones
    pxc_yuv_to_rgb_vec_flt_t to_rgb_float;   // and those of the floating-point ones
    pxc_rgb_to_yuv_params_t to_yuv;
    pxc_rgb_to_yuv_vec_int_t to_yuv_vector;  // what the SIMD kernels of the fixed-point RGB to YUV cells read
    pxc_rgb_to_yuv_vec_flt_t to_yuv_float;   // and those of the floating-point ones
    xyz_decode_tables decode_tables;
    xyz_decoder decoder;
    pxc_xyz_rgb_simd_params_t decoder_vector;          // what the SIMD kernels out of X'Y'Z' into RGB read
    pxc_xyz_yuv_int_simd_params_t decoder_yuv_vector;  // and those into YUV, fixed-point
    pxc_xyz_yuv_flt_simd_params_t decoder_yuv_float;   // and floating-point
    xyz_tables encode_tables;
    xyz_encoder encoder;
    float code_light[pxc_xyz_codes_8bit];
    pxc_xyz_vector_t encoder_vector;  // what the SIMD kernels into X'Y'Z' read
};

// Filled in place: the decoder points at the tables beside it.
void blocks_for(blocks& b, std::uint32_t s, std::uint32_t d, bool full, bool float_matrix) {
    pxc_format_desc_t sd, dd;
    pxc_format_describe(sd, s, describe_role::source, full);
    pxc_format_describe(dd, d, describe_role::destination, full);
    // A Y32F side of an X'Y'Z' cell counts as full-range 8-bit codes.
    for (pxc_format_desc_t* f : {&sd, &dd}) {
        if (f->format == id::Y32F) {
            for (int c = 0; c < 3; ++c) {
                f->bits[c] = 8, f->lower[c] = 0, f->upper[c] = 255;
            }
        }
    }
    pxc_colour_desc_t sc{}, dc{};
    sc.signal_range = dc.signal_range = full ? pxc_range_full : pxc_range_legal;
    pxc_colour_desc_derive(sc);
    pxc_colour_desc_derive(dc);
    pxc_step_limits limits{};
    limits.bits = dd.bits[0];
    for (int c = 0; c < 4; ++c) {
        limits.limit_min[c] = dd.lower[c], limits.limit_max[c] = dd.upper[c];
        limits.source_min[c] = sd.lower[c], limits.source_max[c] = sd.upper[c];
    }
    b.to_rgb = pxc_yuv_to_rgb_params(sc, dc, limits);
    b.to_rgb_vector = pxc_int_matrix_params(b.to_rgb);
    b.to_rgb_wide = pxc_int_matrix_wide_params(b.to_rgb);
    b.to_rgb_float = pxc_flt_matrix_params(b.to_rgb, dd.bits[0]);
    b.to_yuv = pxc_rgb_to_yuv_params(sc, dc, limits);
    pxc_rgb_to_yuv_vec(b.to_yuv, &b.to_yuv_float, &b.to_yuv_vector, dd.bits[0]);
    if (sd.model == colour_model::xyz && dd.model != colour_model::xyz) {
        const bool to_yuv = dd.model == colour_model::yuv;
        const std::uint32_t bits = dd.bits[0];
        b.decode_tables.build(sd.bits[0], 48.0f, false, to_yuv ? 0 : dd.lower[0],
                              to_yuv ? (1u << bits) - 1 : dd.upper[0], bits, to_yuv && float_matrix);
        b.decoder = make_xyz_decoder(dc, limits, bits, to_yuv, float_matrix, b.decode_tables);
        b.decoder_vector = pxc_xyz_rgb_simd_params(b.decoder);
        pxc_xyz_yuv_params_vectorise(b.decoder, &b.decoder_yuv_float, &b.decoder_yuv_vector);
    }
    if (dd.model == colour_model::xyz && sd.model != colour_model::xyz) {
        b.encode_tables.build(dd.bits[0], 48.0f, false);
        const bool float_indices = float_matrix && s == static_cast<std::uint32_t>(id::B32F);
        b.encoder = make_xyz_encoder(sc, dc, limits, dd.bits[0], sd.model == colour_model::rgb, float_matrix,
                                     float_indices, b.encode_tables);
        pxc_xyz_code_light(b.encoder, b.code_light);
        const bool code_light = sd.model == colour_model::rgb && sd.bits[0] <= 8 && !float_indices;
        pxc_xyz_vector(b.encoder, s == static_cast<std::uint32_t>(id::Y32F), code_light ? b.code_light : nullptr,
                       b.encoder_vector);
    }
}

// A B32F or Y32F source whose floats are moved onto the 8-bit codes that the SIMD level of the fixed-point way into
// X'Y'Z' forms from them, as floats that the portable kernel takes to the same codes: B32F's 255 f and Y32F's luma
// 255 y to nearest even, Y32F's chroma 255 c + 127.5 to nearest even (where the portable kernel adds 0.5, or 128, and
// truncates), each limited to 0 .. 255; NaN stays, as it gives the same code at both levels. The rest of the way is
// the same fixed-point arithmetic at both levels, so the portable kernel on the moved floats gives the SIMD bytes.
frame_buffer floats_on_simd_codes(const frame_buffer& source, id s) {
    frame_buffer moved = source;
    for (std::uint32_t y = 0; y < moved.height; ++y) {
        std::uint8_t* row = moved.row(0, y);
        for (std::size_t at = 0; at + 4 <= moved.planes[0].row_bytes; at += 4) {
            const std::size_t component = at / 4 % 4;  // B, G, R, A or V, U, Y, A
            const bool chroma = s == id::Y32F && component < 2;
            float f;
            std::memcpy(&f, row + at, 4);
            const float p = chroma ? f * 255.0f + 127.5f : f * 255.0f;
            if (p == p && component != 3) {
                const int code = p >= 255.0f ? 255 : p > 0.0f ? testing::nearest_even(p) : 0;
                f = (static_cast<float>(code) - (chroma ? 127.75f : 0.0f)) / 255.0f;
            }
            std::memcpy(row + at, &f, 4);
        }
    }
    return moved;
}

// The float nearest `want` / 255 whose product with 255 is exactly `want`, or whose sum with `plus` times 255 is.
float exact_on_255(float want, float plus = 0.0f) {
    float f = want / 255.0f - plus;
    while ((f + plus) * 255.0f < want) {
        f = std::nextafter(f, 2.0f);
    }
    while ((f + plus) * 255.0f > want) {
        f = std::nextafter(f, -2.0f);
    }
    EXPECT_EQ((f + plus) * 255.0f, want);
    return f;
}

// B32F and Y32F into PLXYZ8 the fixed-point way take each float to an 8-bit code: B32F's 255 f and Y32F's luma
// 255 y to nearest even at the SIMD level (a product of exactly 2.5 gives code 2, 126.5 gives 126), half up in the
// portable kernel (3 and 127); Y32F's chroma 255 c + 127.5 likewise (255 c of exactly 1 gives 128 at the SIMD level,
// 129 in the portable kernel; -2 gives 126 at both). NaN gives code 0 at both, as 0.0 does. Each case's pixel is
// held against the pixel of the code it must give.
TEST(SimdCells, FloatPixelsIntoXyzRoundToTheirCodes) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    enum component { rgb, luma, chroma };
    struct float_case {
        id source;
        component place;
        float value;  // times 255
        int simd_code, portable_code;
    };
    const float_case cases[] = {
        {id::B32F, rgb, 2.5f, 2, 3},         {id::B32F, rgb, 126.5f, 126, 127},  {id::B32F, rgb, 3.5f, 4, 4},
        {id::B32F, rgb, nan, 0, 0},          {id::Y32F, luma, 2.5f, 2, 3},       {id::Y32F, luma, 126.5f, 126, 127},
        {id::Y32F, luma, 3.5f, 4, 4},        {id::Y32F, luma, nan, 0, 0},        {id::Y32F, chroma, 1.0f, 128, 129},
        {id::Y32F, chroma, -2.0f, 126, 126}, {id::Y32F, chroma, 3.0f, 130, 131}, {id::Y32F, chroma, nan, 0, 0},
    };
    for (const float_case& c : cases) {
        blocks b;
        blocks_for(b, static_cast<std::uint32_t>(c.source), static_cast<std::uint32_t>(id::PLXYZ8), true, false);
        // The float whose product with 255 is exactly the case's, and one that every level takes to a code: chroma
        // a quarter above the code's lower half, luma and RGB on it.
        const float value = std::isnan(c.value) ? nan : exact_on_255(c.value);
        const auto code_float = [&](int code) {
            return c.place == chroma ? (static_cast<float>(code) - 127.75f) / 255.0f
                                     : static_cast<float>(code) / 255.0f;
        };
        for (int level = 0; level < 2; ++level) {
            const pair_kernel k = level == 0 ? pair_cell_kernel(c.source, id::PLXYZ8, 0, pxc_kernel_group::A)
                                             : pair_cell_group(static_cast<int>(c.source), static_cast<int>(id::PLXYZ8),
                                                               1, static_cast<int>(pxc_kernel_group::A))
                                                   .slots[6];
            ASSERT_TRUE(holds_kernel(k)) << level;
            const void* block = level == 0 ? static_cast<const void*>(&b.encoder) : &b.encoder_vector;
            // Sixteen pixels of the case and sixteen of its code: B32F in B, G and R; Y32F in luma (chroma zero)
            // or in both chroma floats (luma one half).
            const float code = code_float(level == 0 ? c.portable_code : c.simd_code);
            std::vector<float> pixels(128, 1.0f);
            for (int i = 0; i < 32; ++i) {
                float* p = pixels.data() + 4 * i;
                const float v = i < 16 ? value : code;
                if (c.place == rgb) {
                    std::fill_n(p, 3, v);
                } else if (c.place == luma) {
                    p[0] = p[1] = 0.0f, p[2] = v;
                } else {
                    p[0] = p[1] = v, p[2] = 0.5f;
                }
            }
            std::vector<std::uint8_t> out[3];
            std::uint8_t* dst[3];
            for (int p = 0; p < 3; ++p) {
                out[p].assign(32, 0);
                dst[p] = out[p].data();
            }
            const std::uint8_t* src[1] = {reinterpret_cast<const std::uint8_t*>(pixels.data())};
            run_cell_kernel(k, 1, 3, dst, src, 32, block);
            for (int p = 0; p < 3; ++p) {
                EXPECT_EQ(std::vector<std::uint8_t>(out[p].begin(), out[p].begin() + 16),
                          std::vector<std::uint8_t>(out[p].begin() + 16, out[p].end()))
                    << static_cast<int>(c.source) << " level " << level << ", value " << c.value << ", plane " << p;
            }
        }
    }
}

// B32F into R24P takes each of B, G and R to the integer nearest 255 f, a tie to the even one, clamped to 0 .. 255,
// at both levels, so that a line has no seam where its remainder starts. A NaN, and a product past 32 bits (from
// about 8.42 million), give 0, as the vector conversion's out-of-range result does.
TEST(SimdCells, B32fIntoR24pRoundsToNearestEvenAtBothLevels) {
    const float inf = std::numeric_limits<float>::infinity();
    struct float_case {
        float value;
        std::uint8_t code;
    };
    const float_case cases[] = {
        {0.5f, 128},  // 127.5
        {0.01f, 3},   // 2.55
        {exact_on_255(2.5f), 2},
        {exact_on_255(3.5f), 4},
        {exact_on_255(254.25f), 254},
        {1.0f, 255},
        {1.5f, 255},
        {8.0e6f, 255},
        {-0.0f, 0},
        {-1.0f, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {inf, 0},
        {-inf, 0},
        {9.0e6f, 0},
        {0.2f, 51},
        {exact_on_255(0.5f), 0},
    };
    constexpr int n = static_cast<int>(std::size(cases));
    static_assert(n % 4 == 0);
    std::vector<float> pixels(4 * n);
    for (int i = 0; i < n; ++i) {
        // B, G, R the case's value, alpha another that must not matter.
        std::fill_n(pixels.data() + 4 * i, 3, cases[i].value);
        pixels[4 * i + 3] = -7.0f;
    }
    for (int level = 0; level < 2; ++level) {
        const pair_kernel k = level == 0 ? pair_cell_kernel(id::B32F, id::R24P, 0, pxc_kernel_group::C)
                                         : pair_cell_group(static_cast<int>(id::B32F), static_cast<int>(id::R24P), 1,
                                                           static_cast<int>(pxc_kernel_group::C))
                                               .slots[6];
        ASSERT_TRUE(holds_kernel(k)) << level;
        std::vector<std::uint8_t> out[3];
        std::uint8_t* dst[3];
        for (int p = 0; p < 3; ++p) {
            out[p].assign(n, 0x5A);
            dst[p] = out[p].data();
        }
        const std::uint8_t* src[1] = {reinterpret_cast<const std::uint8_t*>(pixels.data())};
        run_cell_kernel(k, 1, 3, dst, src, n);
        for (int i = 0; i < n; ++i) {
            for (int p = 0; p < 3; ++p) {
                EXPECT_EQ(out[p][i], cases[i].code)
                    << "level " << level << ", value " << cases[i].value << ", plane " << p;
            }
        }
    }
}

// Ties on the way out of X'Y'Z' go to the even integer at the SIMD level in every family of kernels: a matrix sum
// of 20.5 takes encode entry 20, where the portable kernels take 21; an encoded code of 128.5 gives 128 and one of
// 254.5 gives 254; the floating-point way into 8-bit YUV gives luma 2 for exactly 2.5 and chroma 128 for 128.5. A
// synthetic block carries the cases: the identity matrix, a decode table that sends each test code to a chosen sum
// and an encode table that holds the chosen values. Each case pixel is held against a pixel whose values sit on
// the result it must give.
TEST(SimdCells, OutOfXyzTiesGoToEven) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    // Source code -> matrix sum (each row takes its own component) and encode index -> value on the code scale.
    const std::pair<std::uint32_t, float> sums[] = {
        {1, 20.5f},    {2, 20.0f},    {3, 21.0f},   {4, 21.5f},   {5, 22.0f},   {6, nan},     {7, 0.0f},
        {8, 70000.0f}, {9, 65535.0f}, {10, 100.0f}, {11, 101.0f}, {12, 102.0f}, {13, 103.0f}, {14, 104.0f},
        {15, 105.0f},  {16, 106.0f},  {17, 107.0f}, {18, 108.0f}, {19, 109.0f}, {20, 110.0f}};
    const std::pair<std::uint32_t, float> codes[] = {{0, 7.0f},       {20, 40.0f},   {21, 48.0f},   {22, 56.0f},
                                                     {65535, 250.0f}, {100, 128.5f}, {101, 128.0f}, {102, 254.5f},
                                                     {103, 254.0f},   {104, 127.5f}, {105, 128.0f}};
    enum applies { every, codes_only, float8_only };
    struct tie_case {
        std::uint32_t pixel[3], same_as[3];
        applies where;
    };
    const tie_case cases[] = {
        {{1, 1, 1}, {2, 2, 2}, every},              // sum 20.5 takes entry 20
        {{4, 4, 4}, {5, 5, 5}, every},              // 21.5 takes 22
        {{6, 6, 6}, {7, 7, 7}, every},              // NaN takes entry 0
        {{8, 8, 8}, {9, 9, 9}, every},              // 70000 takes the last entry
        {{10, 10, 10}, {11, 11, 11}, codes_only},   // code 128.5 gives 128
        {{12, 12, 12}, {13, 13, 13}, codes_only},   // 254.5 gives 254
        {{14, 14, 14}, {15, 15, 15}, codes_only},   // 127.5 gives 128
        {{16, 16, 16}, {17, 17, 17}, float8_only},  // luma 2.5 gives 2
        {{20, 20, 18}, {20, 20, 19}, float8_only},  // chroma 128.5 gives 128
    };
    constexpr std::uint32_t n = 32;
    struct family {
        id source, destination;
        pxc_kernel_group group;
    };
    constexpr auto A = pxc_kernel_group::A, B = pxc_kernel_group::B;
    const family families[] = {
        {id::PLXYZ8, id::BGRA, B},  {id::PLXYZ8, id::ARGB, B},   {id::PLXYZ8, id::BGR4, B}, {id::PLXYZ8, id::BGR3, B},
        {id::PLXYZ8, id::R555, B},  {id::PLXYZ8, id::R565, B},   {id::PLXYZ8, id::R24P, B}, {id::XYZ8, id::BGRA, B},
        {id::XYZ8, id::BGR4, B},    {id::XYZ8, id::BGR3, B},     {id::XYZ8, id::R24P, B},   {id::PLXYZ10, id::R30P, B},
        {id::PLXYZ16, id::R48P, B}, {id::PLXYZ10, id::DPX10, B}, {id::XYZ8, id::YV24, A},   {id::PLXYZ8, id::VUYA, A},
        {id::PLXYZ8, id::AYUV, A},  {id::PLXYZ8, id::YV24, A},   {id::PLXYZ8, id::Y32F, A}, {id::XYZ8, id::YV24, B},
        {id::PLXYZ8, id::VUYA, B},  {id::PLXYZ8, id::AYUV, B},   {id::PLXYZ8, id::YV24, B}, {id::PLXYZ8, id::Y32F, B},
        {id::PLXYZ8, id::B32F, B},  {id::PLXYZ10, id::W410, B},
    };
    for (const family& f : families) {
        const auto s = static_cast<std::uint32_t>(f.source), d = static_cast<std::uint32_t>(f.destination);
        const std::string where =
            std::to_string(s) + " > " + std::to_string(d) + " group " + std::to_string(static_cast<int>(f.group));
        pxc_format_desc_t dd;
        pxc_format_describe(dd, d, describe_role::destination, true);
        const bool to_yuv = dd.model == colour_model::yuv || f.destination == id::Y32F;
        const bool unrounded = f.group == B && (to_yuv || f.destination == id::B32F);
        const bool float8 = unrounded && dd.bits[0] == 8 && f.destination != id::Y32F && f.destination != id::B32F;
        blocks b;
        blocks_for(b, s, d, true, f.group == B);
        std::vector<float> decode(65536, 0.0f), encode(65536, 0.0f);
        for (const auto& [code, sum] : sums) {
            decode[code] = sum;
        }
        const float unit = unrounded ? 1.0f / 255.0f : 1.0f;
        for (const auto& [index, value] : codes) {
            encode[index] = value * unit;
        }
        encode[106] = exact_on_255(2.5f), encode[107] = 2.0f / 255.0f;          // luma 2.5 and 2
        encode[108] = exact_on_255(128.5f, 0.5f), encode[109] = 0.5f / 255.0f;  // chroma 128.5 and 128
        encode[110] = 0.0f;
        pxc_xyz_rgb_simd_params_t* front = &b.decoder_vector;
        if (to_yuv) {
            front = f.group == A ? &b.decoder_yuv_vector.xyz : &b.decoder_yuv_float.xyz;
        }
        for (int k = 0; k < 9; ++k) {
            std::fill_n(front->matrix[k], 4, k % 4 == 0 ? 1.0f : 0.0f);
        }
        front->decode_table = decode.data();
        front->encode_table = encode.data();
        front->decode_top = 65535;
        // The floating-point way into YUV with luma from R' alone and chroma straight from the differences.
        pxc_rgb_to_yuv_vec_flt_t& weights = b.decoder_yuv_float.yuv;
        for (int k = 0; k < 3; ++k) {
            std::fill_n(weights.luma_weight[k], 4, k == 0 ? 1.0f : 0.0f);
        }
        std::fill_n(weights.cr_scale, 4, 1.0f);
        std::fill_n(weights.cb_scale, 4, 1.0f);
        frame_buffer source(pxc_format_fourcc(s, false), n, 1), got(pxc_format_fourcc(d, false), n, 1);
        const auto put = [&](std::uint32_t x, const std::uint32_t(&c)[3]) {
            for (std::size_t k = 0; k < 3; ++k) {
                if (f.source == id::XYZ8) {
                    source.row(0, 0)[3 * x + k] = static_cast<std::uint8_t>(c[k]);
                } else if (f.source == id::PLXYZ8) {
                    source.row(k, 0)[x] = static_cast<std::uint8_t>(c[k]);
                } else {
                    const auto w = static_cast<std::uint16_t>(c[k]);
                    std::memcpy(source.row(k, 0) + 2 * std::size_t{x}, &w, 2);
                }
            }
        };
        std::vector<const tie_case*> taken;
        for (const tie_case& c : cases) {
            if (c.where == every || (c.where == codes_only && !unrounded) || (c.where == float8_only && float8)) {
                taken.push_back(&c);
            }
        }
        for (std::uint32_t x = 0; x < n; ++x) {
            put(x, {7, 7, 7});
        }
        const std::uint32_t half = n / 2;
        for (std::uint32_t j = 0; j < taken.size(); ++j) {
            put(j, taken[j]->pixel);
            put(half + j, taken[j]->same_as);
        }
        put(half - 1, {3, 3, 3});  // the sum 21, which the portable kernels take for 20.5
        const pair_group simd = pair_cell_group(static_cast<int>(s), static_cast<int>(d), 1, static_cast<int>(f.group));
        ASSERT_TRUE(holds_kernel(simd.slots[6])) << where;
        run_cell_kernel_rows(simd.slots[6], got, source,
                             to_yuv ? (f.group == A ? static_cast<const void*>(&b.decoder_yuv_vector)
                                                    : static_cast<const void*>(&b.decoder_yuv_float))
                                    : static_cast<const void*>(&b.decoder_vector),
                             static_cast<int>(n));
        const auto pixel = [&](std::uint32_t x) {
            std::vector<std::uint8_t> bytes;
            for (std::size_t k = 0; k < got.planes.size(); ++k) {
                const std::size_t size = dd.storage[k].bytes / dd.storage[k].pixels;
                bytes.insert(bytes.end(), got.row(k, 0) + size * x, got.row(k, 0) + size * (x + 1));
            }
            return bytes;
        };
        for (std::uint32_t j = 0; j < taken.size(); ++j) {
            EXPECT_EQ(pixel(j), pixel(half + j)) << where << ", case " << (taken[j] - cases);
        }
        EXPECT_NE(pixel(half), pixel(half - 1)) << where << ": entries 20 and 21 give one result";
    }
}

TEST(SimdCells, FormatPairKernelsMatchPortable) {
    std::size_t count = 0;
    const pxc_cell_shape* shapes = pxc_cell_shapes(count);
    int checked = 0;
    std::uint32_t seed = 1;
    for (std::size_t i = 0; i < count; ++i) {
        const pxc_cell_shape& shape = shapes[i];
        if (shape.row == pxc_aux_row) {
            continue;
        }
        const auto s = static_cast<std::uint32_t>(shape.row), d = static_cast<std::uint32_t>(shape.column);
        pxc_format_desc_t sd, dd;
        pxc_format_describe(sd, s, describe_role::source, true);
        pxc_format_describe(dd, d, describe_role::destination, true);
        const auto sid = static_cast<id>(s), did = static_cast<id>(d);
        const bool xyz = sd.model == colour_model::xyz || dd.model == colour_model::xyz;
        if ((sid == id::Y32F || did == id::Y32F) && !xyz) {
            continue;
        }
        const std::uint32_t scode = pxc_format_fourcc(s, false), dcode = pxc_format_fourcc(d, false);
        for (int level = 1; level < pxc_kernel_level_count; ++level) {
            for (int g = 0; g < pxc_kernel_group_count; ++g) {
                const pair_group simd = pair_cell_group(shape.row, shape.column, level, g);
                const bool decode = sd.model == colour_model::xyz && dd.model != colour_model::xyz;
                const bool encode = dd.model == colour_model::xyz && sd.model != colour_model::xyz;
                if (!holds_kernel(simd.slots[0]) || (xyz && g != 2 && !decode && !encode)) {
                    continue;
                }
                const pair_kernel portable = pair_cell_kernel(shape.row, shape.column, 0, g);
                const std::string where = std::to_string(s) + " > " + std::to_string(d) + " level " +
                                          std::to_string(level) + " group " + std::to_string(g);
                ASSERT_TRUE(holds_kernel(portable)) << where;
                for (const bool full : {true, false}) {
                    blocks b;
                    blocks_for(b, s, d, full, g == 1);
                    const void* block = g == 2                          ? nullptr
                                        : decode                        ? static_cast<const void*>(&b.decoder)
                                        : encode                        ? static_cast<const void*>(&b.encoder)
                                        : sd.model == colour_model::yuv ? static_cast<const void*>(&b.to_rgb)
                                                                        : &b.to_yuv;
                    // The YUV to RGB cells (the deep ones in the wide layout in group A) and the RGB to YUV ones
                    // take the block's vector form at their SIMD levels.
                    const bool deep =
                        sd.model == colour_model::yuv && sd.bits[0] > 8 && dd.model == colour_model::rgb && g < 2;
                    const bool to_rgb_vector = ((sid == id::YV24 || sid == id::AYUV || sid == id::VUYA) &&
                                                dd.model == colour_model::rgb && dd.bits[0] == 8 && g < 2) ||
                                               deep;
                    const bool to_yuv_vector = sd.model == colour_model::rgb && dd.model == colour_model::yuv && g < 2;
                    if (to_rgb_vector && g == 0) {
                        ASSERT_TRUE(deep ? pxc_int_matrix_wide_exact(b.to_rgb) : pxc_int_matrix_exact(b.to_rgb))
                            << where;
                    }
                    const void* to_rgb_fixed = deep ? static_cast<const void*>(&b.to_rgb_wide) : &b.to_rgb_vector;
                    if (to_yuv_vector) {
                        ASSERT_TRUE(pxc_rgb_to_yuv_vec_exact(b.to_yuv, dd.bits[0], g == 1)) << where;
                    }
                    if (encode) {
                        ASSERT_TRUE(pxc_xyz_vector_exact(b.encoder)) << where;
                    }
                    const bool xyz_to_yuv = decode && dd.model == colour_model::yuv;
                    if (xyz_to_yuv) {
                        ASSERT_TRUE(pxc_xyz_yuv_vec_exact(b.decoder)) << where;
                    }
                    const void* simd_block =
                        to_rgb_vector   ? (g == 0 ? to_rgb_fixed : &b.to_rgb_float)
                        : to_yuv_vector ? (g == 0 ? static_cast<const void*>(&b.to_yuv_vector) : &b.to_yuv_float)
                        : xyz_to_yuv ? (g == 0 ? static_cast<const void*>(&b.decoder_yuv_vector) : &b.decoder_yuv_float)
                        : decode     ? static_cast<const void*>(&b.decoder_vector)
                        : encode     ? static_cast<const void*>(&b.encoder_vector)
                                     : block;
                    for (const int steps : {1, 2, 3, 17, 40}) {
                        const auto n = static_cast<std::uint32_t>(steps * simd.granularity);
                        const std::size_t shift = static_cast<std::size_t>(steps) % 3;
                        // A count is of luma samples, which Y211 and 211P hold at a quarter of the width.
                        const std::uint32_t w = sid == id::Y211 || sid == id::fmt211P ? 4 * n : n;
                        frame_buffer source(scode, w, 2, false, shift), want(dcode, w, 2, false, 0, 32);
                        fill_within_depth(source, ++seed);
                        if (sid == id::B32F || sid == id::Y32F) {
                            fill_floats(source, seed);
                        }
                        if (sd.plane_count == 2 || dd.plane_count == 2) {
                            // The joins that shift 10-bit chroma into its container take the shift's range block;
                            // random words put codes past 10 bits in, which saturate.
                            const pxc_range_params_t ten_bits_up =
                                pxc_range_params_exact_shift({0, 1023, 10, 0, 65535, 16});
                            const bool shifted = std::any_of(
                                std::begin(shifted_semi_planar), std::end(shifted_semi_planar),
                                [&](const semi_planar_pair& p) { return p.planar == sid && p.interleaved == did; });
                            expect_chroma_pairs_match(portable, simd, sd.plane_count == 2, sd.bits[1] > 8 ? 2 : 1, n,
                                                      seed, where, shifted ? &ten_bits_up : nullptr);
                            continue;
                        }
                        run_cell_kernel_rows(portable, want, source, block, static_cast<int>(n));
                        if (to_rgb_vector && g == 1) {
                            // The SIMD levels round the float matrix to nearest even, the portable kernel half up.
                            testing::float_matrix_model(sid, did, b.to_rgb_float, want, source, n);
                        }
                        if (to_yuv_vector && g == 1 && testing::rgb_to_yuv_float_model_covers(sid)) {
                            testing::rgb_to_yuv_float_model(sid, b.to_yuv_float, want, source, n);
                        }
                        if (encode && g == 1 && testing::xyz_float_model_covers(sid)) {
                            testing::xyz_float_model(sid, did, b.encoder_vector, want, source, n);
                        }
                        if (encode && g == 0 && (sid == id::B32F || sid == id::Y32F)) {
                            frame_buffer moved = floats_on_simd_codes(source, sid);
                            run_cell_kernel_rows(portable, want, moved, block, static_cast<int>(n));
                        }
                        if (decode) {
                            // The SIMD levels round the index and the codes to nearest even, the portable kernel
                            // half up.
                            testing::xyz_decode_model(sid, did, b.decoder, simd_block, g == 0, want, source, n);
                        }
                        for (int slot = 0; slot < pxc_kernel_slot_count; ++slot) {
                            // A routine that an earlier slot holds runs again where this slot places its rows
                            // otherwise: one that fills slots of several forms must take each of their placements.
                            const auto placed_alike = [&](int earlier) {
                                return simd.slots[earlier] == simd.slots[slot] &&
                                       slot_loads_aligned(earlier) == slot_loads_aligned(slot) &&
                                       slot_stores_aligned(earlier) == slot_stores_aligned(slot);
                            };
                            bool ran = false;
                            for (int earlier = 0; earlier < slot && !ran; ++earlier) {
                                ran = placed_alike(earlier);
                            }
                            if (ran) {
                                continue;
                            }
                            // Rows at the alignment the slot assumes on each side, or off it where it assumes
                            // none.
                            frame_buffer placed(scode, w, 2, false, slot_loads_aligned(slot) ? 0 : 1 + shift, 32),
                                got(dcode, w, 2, false, slot_stores_aligned(slot) ? 0 : 1 + shift, 32);
                            for (std::size_t k = 0; k < source.planes.size(); ++k) {
                                for (std::uint32_t y = 0; y < source.planes[k].rows; ++y) {
                                    std::memcpy(placed.row(k, y), source.row(k, y), source.planes[k].row_bytes);
                                }
                            }
                            run_cell_kernel_rows(simd.slots[slot], got, placed, simd_block, static_cast<int>(n));
                            EXPECT_EQ(got.contents(), want.contents())
                                << where << ", " << n << " pixels, slot " << slot << (full ? ", full" : ", legal");
                            EXPECT_TRUE(got.guards_intact()) << where;
                            EXPECT_TRUE(placed.guards_intact()) << where;
                        }
                    }
                }
                ++checked;
            }
        }
    }
    // The repacks and matrices alone fill more than a hundred groups.
    EXPECT_GT(checked, 100);
}

// Planar R'G'B' of 9 to 15 bits into X'Y'Z' the floating-point way takes the light of each code of its depth, the
// sRGB curve at code / (2^n - 1), not that of the nearest of 65536 points, at both levels. Grey codes worked by hand:
// X'Y'Z' = round((2^n - 1) (round(65535 L (m0 + m1 + m2)) / 65535 * 48 / 52.37)^(1 / 2.6)) for each row of the D65
// matrix, every rounded value at least 0.06 from a half. Taking the light at the nearest of 65536 points instead
// moves one component of each case by a code.
TEST(SimdCells, DeepRgbIntoXyzTakesTheLightOfEachCodeTheFloatingPointWay) {
    struct grey_case {
        id source, destination;
        std::uint16_t code;
        std::uint16_t xyz[3];
    };
    const grey_case cases[] = {
        {id::R36P, id::PLXYZ12, 424, {675, 688, 711}},
        {id::R36P, id::PLXYZ12, 427, {678, 691, 714}},
        {id::R42P, id::PLXYZ14, 1939, {2934, 2991, 3091}},
        {id::R42P, id::PLXYZ14, 2045, {3035, 3094, 3198}},
    };
    for (const grey_case& c : cases) {
        blocks b;
        blocks_for(b, static_cast<std::uint32_t>(c.source), static_cast<std::uint32_t>(c.destination), true, true);
        constexpr std::uint32_t n = 8;
        frame_buffer source(pxc_format_fourcc(static_cast<std::uint32_t>(c.source), false), n, 1);
        for (std::size_t k = 0; k < 3; ++k) {
            for (std::uint32_t x = 0; x < n; ++x) {
                std::memcpy(source.row(k, 0) + 2 * std::size_t{x}, &c.code, 2);
            }
        }
        for (int level = 0; level < 2; ++level) {
            const pair_kernel k = level == 0
                                      ? pair_cell_kernel(c.source, c.destination, 0, pxc_kernel_group::B)
                                      : pair_cell_group(static_cast<int>(c.source), static_cast<int>(c.destination), 1,
                                                        static_cast<int>(pxc_kernel_group::B))
                                            .slots[6];
            ASSERT_TRUE(holds_kernel(k)) << level;
            frame_buffer got(pxc_format_fourcc(static_cast<std::uint32_t>(c.destination), false), n, 1);
            run_cell_kernel_rows(k, got, source, level == 0 ? static_cast<const void*>(&b.encoder) : &b.encoder_vector,
                                 static_cast<int>(n));
            for (std::size_t p = 0; p < 3; ++p) {
                for (std::uint32_t x = 0; x < n; ++x) {
                    std::uint16_t v = 0;
                    std::memcpy(&v, got.row(p, 0) + 2 * std::size_t{x}, 2);
                    EXPECT_EQ(v, c.xyz[p]) << "code " << c.code << ", level " << level << ", plane " << p;
                }
            }
        }
    }
}

// The vector forms into X'Y'Z' carry the encoder's numbers where the kernels read them (a full-range BT.709 source:
// the worked values below), and the fixed-point ones serve only encoders whose arithmetic their lanes follow; a
// stage with another keeps its portable kernel.
TEST(SimdCells, IntoXyzVectorFormsCarryTheEncoderAndServeOnlyWhatTheyReproduce) {
    blocks yuv;
    blocks_for(yuv, static_cast<std::uint32_t>(id::YV24), static_cast<std::uint32_t>(id::PLXYZ8), true, false);
    const pxc_xyz_int_params_t& v = yuv.encoder_vector.yuv_int;
    EXPECT_EQ(v.yuv_to_rgb.r_cr_fix[7], 25801);
    EXPECT_EQ(v.yuv_to_rgb.g_cb_fix[0], -24552);
    EXPECT_EQ(v.yuv_to_rgb.g_cb_pre[0], 6);
    EXPECT_EQ(v.yuv_to_rgb.g_shift[0], 7);
    EXPECT_EQ(v.yuv_to_rgb.b_round[3], 16);
    const std::uint16_t rows[9] = {13515, 11717, 5913, 3484, 11717, 1183, 317, 1953, 15570};
    for (int k = 0; k < 9; ++k) {
        EXPECT_EQ(v.rows.coef[k][k % 8], rows[k]) << k;
    }
    EXPECT_EQ(v.rows.linear_lut, yuv.encode_tables.linear16.data());
    EXPECT_EQ(v.rows.encode_lut, yuv.encode_tables.encode16.data());
    EXPECT_EQ(v.xyz_max_inv[5], 32768);
    EXPECT_EQ(v.encode_shift[0], 0u);
    EXPECT_EQ(v.encode_shift[2], 1u);
    EXPECT_TRUE(pxc_xyz_vector_exact(yuv.encoder));

    blocks deep;
    blocks_for(deep, static_cast<std::uint32_t>(id::W410), static_cast<std::uint32_t>(id::PLXYZ10), true, true);
    const pxc_xyz_flt_params_t& f = deep.encoder_vector.yuv_flt;
    EXPECT_EQ(f.yuv_to_rgb.chroma_bias_f[3], 512.0f);
    EXPECT_EQ(f.index_scale[1], 65535.0f / 1023.0f);
    EXPECT_EQ(f.rows.coef[5][2], rgb_to_xyz_matrix[5]);
    EXPECT_EQ(f.rows.linear_lut, deep.encode_tables.linear.data());

    blocks rgb;
    blocks_for(rgb, static_cast<std::uint32_t>(id::BGRA), static_cast<std::uint32_t>(id::PLXYZ8), true, true);
    EXPECT_EQ(rgb.encoder_vector.rgb_flt.rows.linear_lut, rgb.code_light);  // 8-bit codes index their light
    EXPECT_EQ(rgb.code_light[255], rgb.encode_tables.linear[65535]);

    struct change {
        const char* what;
        bool from_rgb;
        void (*apply)(xyz_encoder&);
        bool exact;
    };
    const change changes[] = {
        {"as built", false, [](xyz_encoder&) {}, true},
        {"R'G'B' limits crossed", false, [](xyz_encoder& e) { e.rgb.min = 200, e.rgb.max = 100; }, false},
        {"the same limits from RGB, which takes no YUV matrix", true,
         [](xyz_encoder& e) { e.rgb.min = 200, e.rgb.max = 100; }, true},
        {"a weight beyond 16 bits", false, [](xyz_encoder& e) { e.rgb.coef_fixed[0] = 40000; }, false},
        {"the floating-point way", false, [](xyz_encoder& e) { e.fixed = false, e.rgb.min = 200; }, true},
    };
    for (const change& c : changes) {
        xyz_encoder e = yuv.encoder;
        e.from_rgb = c.from_rgb;
        c.apply(e);
        EXPECT_EQ(pxc_xyz_vector_exact(e), c.exact) << c.what;
    }
    // A fixed-point encode table too short for the rows' shifted white.
    xyz_tables short_tables;
    short_tables.build(8, 48.0f, false);
    short_tables.encode16.resize(30000);
    xyz_encoder e = yuv.encoder;
    e.tables = &short_tables;
    EXPECT_FALSE(pxc_xyz_vector_exact(e));
}

// Words of the deep layouts that the sweep's random samples rarely hold, at every level and slot: v210 and Y410 words
// with their top two bits set read as with them clear, Y210's 0xFFFF reads as 1023, and the 12-bit X'Y'Z' words pass
// whole (bits above 11 included). A line that is no whole number of steps goes through the SIMD kernel for its
// whole steps and the portable one for the rest, which together write what the portable kernel alone writes: 13
// XYZ8 pixels (one step of 8), 30 v210 pixels (24 at level 3, 6 at level 1).
TEST(SimdCells, DeepAndXyzRepacksKeepEveryWordAndSplitLines) {
    using u8 = std::uint8_t;
    struct side {
        std::uint32_t planes;
        std::uint32_t bytes[3];  // per `unit` pixels
    };
    struct case_ {
        id source, destination;
        std::uint32_t n, unit;
        side in, out;
        std::uint32_t top_bits;  // OR'd into every 32-bit source word for the second run; 0 for none
    };
    const case_ cases[] = {
        {id::v210, id::W210, 30, 6, {1, {16}}, {3, {12, 6, 6}}, 0xC0000000u},
        {id::Y410, id::W410, 12, 4, {1, {16}}, {3, {8, 8, 8}}, 0xC0000000u},
        {id::Y210, id::W210, 24, 8, {1, {32}}, {3, {16, 8, 8}}, 0x003F003Fu},
        {id::XYZ8, id::PLXYZ8, 13, 1, {1, {3}}, {3, {1, 1, 1}}, 0},
        {id::PLXYZ8, id::XYZ8, 35, 1, {3, {1, 1, 1}}, {1, {3}}, 0},
        {id::XYZ12, id::PLXYZ12, 10, 2, {1, {12}}, {3, {4, 4, 4}}, 0x10001000u},
        {id::PLXYZ12, id::XYZ12, 10, 2, {3, {4, 4, 4}}, {1, {12}}, 0xF000F000u},
    };
    std::mt19937 random(41);
    for (const case_& c : cases) {
        const std::string where =
            std::to_string(static_cast<int>(c.source)) + " > " + std::to_string(static_cast<int>(c.destination));
        std::vector<u8> in[3], plain[3];
        for (std::uint32_t p = 0; p < c.in.planes; ++p) {
            in[p].resize(c.n / c.unit * c.in.bytes[p]);
            for (u8& b : in[p]) {
                b = static_cast<u8>(random());
            }
            if (c.top_bits == 0xC0000000u || c.top_bits == 0x003F003Fu) {
                for (std::size_t i = 0; i + 4 <= in[p].size(); i += 4) {
                    // Y210's low bits and the words' top bits clear; the second run sets them.
                    std::uint32_t w;
                    std::memcpy(&w, in[p].data() + i, 4);
                    w &= ~c.top_bits;
                    std::memcpy(in[p].data() + i, &w, 4);
                }
            }
        }
        const auto run = [&](const pair_kernel& main, std::uint32_t simd_n, const std::vector<u8>(&from)[3],
                             std::vector<u8>(&to)[3]) {
            u8* d[3] = {};
            const u8* s[3] = {};
            for (std::uint32_t p = 0; p < c.out.planes; ++p) {
                to[p].assign(c.n / c.unit * c.out.bytes[p] + 16, 0xA5);
                d[p] = to[p].data();
            }
            for (std::uint32_t p = 0; p < c.in.planes; ++p) {
                s[p] = from[p].data();
            }
            if (simd_n > 0) {
                run_cell_kernel(main, c.in.planes, c.out.planes, d, s, static_cast<int>(simd_n));
            }
            for (std::uint32_t p = 0; p < c.out.planes; ++p) {
                d[p] += simd_n / c.unit * c.out.bytes[p];
            }
            for (std::uint32_t p = 0; p < c.in.planes; ++p) {
                s[p] += simd_n / c.unit * c.in.bytes[p];
            }
            run_cell_kernel(pair_cell_kernel(c.source, c.destination, 0, pxc_kernel_group::C), c.in.planes,
                            c.out.planes, d, s, static_cast<int>(c.n - simd_n));
        };
        std::vector<u8> want[3], marked[3];
        run(pair_kernel{}, 0, in, want);
        for (std::uint32_t p = 0; p < c.in.planes; ++p) {
            marked[p] = in[p];
            for (std::size_t i = 0; c.top_bits != 0 && i + 4 <= marked[p].size(); i += 4) {
                std::uint32_t w;
                std::memcpy(&w, marked[p].data() + i, 4);
                w |= c.top_bits;
                std::memcpy(marked[p].data() + i, &w, 4);
            }
        }
        int runs = 0;
        for (int level = 0; level < pxc_kernel_level_count; ++level) {
            const pair_group g = pair_cell_group(static_cast<int>(c.source), static_cast<int>(c.destination), level,
                                                 static_cast<int>(pxc_kernel_group::C));
            if (!holds_kernel(g.slots[0])) {
                continue;
            }
            const std::uint32_t simd_n =
                level == 0 ? c.n : c.n / static_cast<std::uint32_t>(g.granularity) * g.granularity;
            for (int slot = 0; slot < pxc_kernel_slot_count; ++slot) {
                // Vectors of this test are not aligned: only the unaligned slot, and slot 0 at level 0.
                if (slot != (level == 0 ? 0 : pxc_kernel_slot_count - 1)) {
                    continue;
                }
                std::vector<u8> got[3];
                run(g.slots[slot], simd_n, c.top_bits == 0 ? in : marked, got);
                for (std::uint32_t p = 0; p < c.out.planes; ++p) {
                    if (c.top_bits == 0xF000F000u || c.top_bits == 0x10001000u) {
                        // Whole words pass: the marked run gives the marked words, not the plain ones.
                        std::vector<u8> again[3];
                        run(pair_kernel{}, 0, marked, again);
                        EXPECT_EQ(got[p], again[p]) << where << " level " << level << " plane " << p;
                        EXPECT_NE(got[p], want[p]) << where << " plane " << p;
                    } else {
                        EXPECT_EQ(got[p], want[p]) << where << " level " << level << " plane " << p;
                    }
                }
                ++runs;
            }
        }
        EXPECT_GE(runs, 2) << where;
    }
}

struct matrix_pair {
    id source, destination;
    pxc_kernel_group group;
};

// The vector forms of a matrix that the SIMD kernels read.
struct vector_blocks {
    pxc_yuv_to_rgb_vec_flt_t floating;
    pxc_yuv_to_rgb_vec_wide_t wide;
    pxc_yuv_to_rgb_vec_int_t fixed;
};

// The block that a pair's SIMD kernels read for a matrix, kept in `vector` where it is a vector form.
using simd_block_fn = const void* (*)(const pxc_yuv_to_rgb_params_t& matrix, pxc_kernel_group group,
                                      vector_blocks& vector);

// Every SIMD level and slot of each pair against its portable kernel, on each matrix. A line that is no whole number
// of steps goes as the stage sends it: the SIMD kernel takes the whole steps, the portable kernel the rest. Returns
// the lines checked.
int expect_matrix_cells_match(std::initializer_list<matrix_pair> pairs,
                              const std::vector<pxc_yuv_to_rgb_params_t>& matrices, simd_block_fn simd_block_of,
                              std::uint32_t seed) {
    int checked = 0;
    for (const matrix_pair& p : pairs) {
        const auto s = static_cast<std::uint32_t>(p.source), d = static_cast<std::uint32_t>(p.destination);
        pxc_format_desc_t sd, dd;
        pxc_format_describe(sd, s, describe_role::source, true);
        pxc_format_describe(dd, d, describe_role::destination, true);
        const std::uint32_t scode = pxc_format_fourcc(s, false), dcode = pxc_format_fourcc(d, false);
        const pair_kernel portable = pair_cell_kernel(p.source, p.destination, 0, p.group);
        EXPECT_TRUE(holds_kernel(portable)) << s << " > " << d;
        for (int level = 1; level < pxc_kernel_level_count && holds_kernel(portable); ++level) {
            const pair_group simd =
                pair_cell_group(static_cast<int>(s), static_cast<int>(d), level, static_cast<int>(p.group));
            if (!holds_kernel(simd.slots[0])) {
                continue;
            }
            const auto step = static_cast<std::uint32_t>(simd.granularity);
            for (std::size_t m = 0; m < matrices.size(); ++m) {
                vector_blocks vector{};
                const bool matrix = p.group != pxc_kernel_group::C;
                const void* block = matrix ? &matrices[m] : nullptr;
                const void* simd_block = matrix ? simd_block_of(matrices[m], p.group, vector) : nullptr;
                for (const std::uint32_t n : {step, 3 * step + 3, 97u}) {
                    frame_buffer source(scode, n, 1, false, 0, 32), want(dcode, n, 1, false, 0, 32);
                    fill_within_depth(source, ++seed);
                    run_cell_kernel_rows(portable, want, source, block, static_cast<int>(n));
                    const std::uint32_t whole = n / step * step;
                    if (p.group == pxc_kernel_group::B) {
                        // The SIMD levels round the float matrix to nearest even, the portable kernel half up.
                        testing::float_matrix_model(p.source, p.destination,
                                                    *static_cast<const pxc_yuv_to_rgb_vec_flt_t*>(simd_block), want,
                                                    source, whole);
                    }
                    for (int slot = 0; slot < pxc_kernel_slot_count; ++slot) {
                        frame_buffer placed(scode, n, 1, false, slot_loads_aligned(slot) ? 0 : 1 + slot % 3, 32),
                            got(dcode, n, 1, false, slot_stores_aligned(slot) ? 0 : 1 + slot % 3, 32);
                        for (std::size_t k = 0; k < source.planes.size(); ++k) {
                            std::memcpy(placed.row(k, 0), source.row(k, 0), source.planes[k].row_bytes);
                        }
                        run_cell_kernel_rows(simd.slots[slot], got, placed, simd_block, static_cast<int>(whole));
                        std::uint8_t* dst[3] = {};
                        const std::uint8_t* src[3] = {};
                        for (std::size_t k = 0; k < got.planes.size(); ++k) {
                            dst[k] = got.row(k, 0) + whole * dd.storage[k].bytes / dd.storage[k].pixels;
                        }
                        for (std::size_t k = 0; k < placed.planes.size(); ++k) {
                            src[k] = placed.row(k, 0) + whole * sd.storage[k].bytes / sd.storage[k].pixels;
                        }
                        if (whole < n) {
                            run_cell_kernel(portable, sd.plane_count, dd.plane_count, dst, src,
                                            static_cast<int>(n - whole), block);
                        }
                        EXPECT_EQ(got.contents(), want.contents()) << s << " > " << d << " level " << level << " block "
                                                                   << m << ", " << n << " pixels, slot " << slot;
                        EXPECT_TRUE(got.guards_intact() && placed.guards_intact()) << s << " > " << d;
                    }
                    ++checked;
                }
            }
        }
    }
    return checked;
}

// The floating-point matrix cells from 8-bit YUV (and the float repack R24P > B32F), also on blocks that no builder
// makes: weights of infinity and NaN, limits the wrong way round, limits that cut into the codes.
TEST(SimdCells, FloatMatrixCellsMatchPortableOnAnyBlock) {
    blocks b;
    blocks_for(b, static_cast<std::uint32_t>(id::YV24), static_cast<std::uint32_t>(id::BGRA), false, true);
    std::vector<pxc_yuv_to_rgb_params_t> matrices(4, b.to_rgb);
    matrices[1].coef[0] = std::numeric_limits<float>::infinity();
    matrices[1].coef[3] = std::numeric_limits<float>::quiet_NaN();
    matrices[2].min = 200, matrices[2].max = 100;
    matrices[3].coef[1] = -3.0f, matrices[3].min = 40, matrices[3].max = 215;
    constexpr auto B = pxc_kernel_group::B;
    const int checked = expect_matrix_cells_match(
        {
            {id::YV24, id::BGRA, B},
            {id::YV24, id::ARGB, B},
            {id::YV24, id::RGBA, B},
            {id::YV24, id::BGR4, B},
            {id::YV24, id::RGB3, B},
            {id::YV24, id::BGR3, B},
            {id::YV24, id::R555, B},
            {id::YV24, id::R565, B},
            {id::YV24, id::R24P, B},
            {id::YV24, id::B32F, B},
            {id::AYUV, id::BGRA, B},
            {id::AYUV, id::ARGB, B},
            {id::VUYA, id::BGRA, B},
            {id::VUYA, id::ARGB, B},
            {id::R24P, id::B32F, pxc_kernel_group::C},
        },
        matrices,
        [](const pxc_yuv_to_rgb_params_t& m, pxc_kernel_group, vector_blocks& vector) -> const void* {
            vector.floating = pxc_flt_matrix_params(m, 8);
            return &vector.floating;
        },
        90);
    EXPECT_GE(checked, 15 * 4 * 3);
}

// The 8-bit fixed-point YUV to RGB cells, on the builders' blocks and on blocks at the bounds of their lanes:
// pre-shifts of 0 and of a whole byte (a centred sample of -128 then fills its 16-bit lane), shifts of 1 and 15 and
// limits that cut into the codes. A pre-shift past a byte or a rounding term other than half the shift's unit is
// refused the vector form, so the stage keeps such a block on the portable kernel.
TEST(SimdCells, FixedMatrixCellsMatchPortableAtTheBoundsOfTheirLanes) {
    blocks legal, full;
    blocks_for(legal, static_cast<std::uint32_t>(id::YV24), static_cast<std::uint32_t>(id::BGRA), false, false);
    blocks_for(full, static_cast<std::uint32_t>(id::YV24), static_cast<std::uint32_t>(id::BGRA), true, false);
    std::vector<pxc_yuv_to_rgb_params_t> matrices(6, legal.to_rgb);
    matrices[1] = full.to_rgb;
    std::fill_n(matrices[2].pre_shift, 4, 8);
    std::fill_n(matrices[3].pre_shift, 4, 0);
    matrices[4].min = 40, matrices[4].max = 215;
    for (int k = 0; k < 3; ++k) {
        matrices[5].shift[k] = k == 1 ? 1 : 15;
        matrices[5].round[k] = 1 << (matrices[5].shift[k] - 1);
    }
    for (const pxc_yuv_to_rgb_params_t& m : matrices) {
        EXPECT_TRUE(pxc_int_matrix_exact(m));
    }
    pxc_yuv_to_rgb_params_t past = legal.to_rgb;
    past.pre_shift[2] = 9;
    EXPECT_FALSE(pxc_int_matrix_exact(past));
    past = legal.to_rgb;
    past.round[0] -= 1;
    EXPECT_FALSE(pxc_int_matrix_exact(past));
    constexpr auto A = pxc_kernel_group::A;
    const int checked = expect_matrix_cells_match(
        {
            {id::YV24, id::BGRA, A},
            {id::YV24, id::ARGB, A},
            {id::YV24, id::RGBA, A},
            {id::YV24, id::BGR4, A},
            {id::YV24, id::RGB3, A},
            {id::YV24, id::R565, A},
            {id::YV24, id::R24P, A},
            {id::AYUV, id::BGRA, A},
            {id::VUYA, id::ARGB, A},
        },
        matrices,
        [](const pxc_yuv_to_rgb_params_t& m, pxc_kernel_group, vector_blocks& vector) -> const void* {
            vector.fixed = pxc_int_matrix_params(m);
            return &vector.fixed;
        },
        500);
    EXPECT_GE(checked, 9 * 6 * 3);
}

// The deep YUV to RGB cells in both groups, on the builders' blocks and on blocks that none makes. Fixed point, from
// the wide vector layout: terms near 2^31 whose sums need the split by the shift, the shift bounds of the lanes (2 and
// 29), limits at the ends of 16 bits and the wrong way round; blocks past the bounds (shifts of 30 and 31 on those
// terms, whose remainders would overflow the lanes, limits past 16 bits) are refused the vector form, so the stage
// keeps them on the portable kernel. Floating point: limits the wrong way round, weights of infinity and NaN with the
// widest limits, and limits past 16 bits.
TEST(SimdCells, DeepMatrixCellsMatchPortableOnAnyBlock) {
    blocks legal, full;
    blocks_for(legal, static_cast<std::uint32_t>(id::W410), static_cast<std::uint32_t>(id::R30P), false, false);
    blocks_for(full, static_cast<std::uint32_t>(id::W416), static_cast<std::uint32_t>(id::R48P), true, false);
    std::vector<pxc_yuv_to_rgb_params_t> fixed = {legal.to_rgb, full.to_rgb};
    pxc_yuv_to_rgb_params_t odd = legal.to_rgb;
    odd.coef_fixed[0] = std::numeric_limits<std::int32_t>::min();
    odd.coef_fixed[1] = std::numeric_limits<std::int32_t>::max();
    odd.coef_fixed[2] = std::numeric_limits<std::int32_t>::max();
    odd.pre_shift[0] = 16, odd.pre_shift[2] = 16, odd.pre_shift[3] = 15;
    odd.shift[0] = 2, odd.shift[1] = 2, odd.shift[2] = 29;
    odd.round[1] = 1 << 29;
    odd.min = 0, odd.max = 65535;
    fixed.push_back(odd);
    odd.min = 900, odd.max = 100;
    fixed.push_back(odd);
    for (const pxc_yuv_to_rgb_params_t& m : fixed) {
        EXPECT_TRUE(pxc_int_matrix_wide_exact(m));
    }
    odd.min = 0, odd.max = 70000;
    EXPECT_FALSE(pxc_int_matrix_wide_exact(odd));
    odd.max = 65535;
    for (const int shift : {30, 31}) {
        odd.shift[1] = shift, odd.round[1] = 1 << 30;
        EXPECT_FALSE(pxc_int_matrix_wide_exact(odd));
    }
    std::vector<pxc_yuv_to_rgb_params_t> floating = {legal.to_rgb, full.to_rgb, legal.to_rgb, legal.to_rgb};
    floating[2].min = 200, floating[2].max = 100;
    floating[3].coef[0] = std::numeric_limits<float>::infinity();
    floating[3].coef[1] = -std::numeric_limits<float>::infinity();
    floating[3].coef[3] = std::numeric_limits<float>::quiet_NaN();
    floating[3].min = std::numeric_limits<std::int32_t>::min(),
    floating[3].max = std::numeric_limits<std::int32_t>::max();
    pxc_yuv_to_rgb_params_t beyond16 = full.to_rgb;
    beyond16.coef[0] = 300.25f, beyond16.min = -70000, beyond16.max = 70000;
    floating.push_back(beyond16);
    const simd_block_fn simd_block = [](const pxc_yuv_to_rgb_params_t& m, pxc_kernel_group group,
                                        vector_blocks& vector) -> const void* {
        if (group == pxc_kernel_group::A) {
            vector.wide = pxc_int_matrix_wide_params(m);
            return &vector.wide;
        }
        vector.floating = pxc_flt_matrix_params(m, 16);
        return &vector.floating;
    };
    constexpr auto A = pxc_kernel_group::A, B = pxc_kernel_group::B;
    const int checked_fixed = expect_matrix_cells_match(
        {{id::W409, id::R27P, A}, {id::W410, id::R30P, A}, {id::W416, id::R48P, A}, {id::W410, id::DPX10, A}}, fixed,
        simd_block, 300);
    const int checked_float = expect_matrix_cells_match(
        {{id::W409, id::R27P, B}, {id::W412, id::R36P, B}, {id::W416, id::R48P, B}, {id::W410, id::DPX10, B}}, floating,
        simd_block, 400);
    EXPECT_GE(checked_fixed, 4 * 4 * 3);
    EXPECT_GE(checked_float, 4 * 5 * 3);
}

// X'Y'Z' to Y32F the floating-point way limits luma to [0, 1] as it limits chroma to [-0.5, 0.5], at every level.
// A luma row whose weights do not sum to 1 carries white above 1 and blue below 0; chroma comes from the unlimited
// luma.
TEST(SimdCells, XyzToY32fLimitsLumaAtEveryLevel) {
    const int row = static_cast<int>(id::PLXYZ8), column = static_cast<int>(id::Y32F);
    blocks b;
    blocks_for(b, static_cast<std::uint32_t>(id::PLXYZ8), static_cast<std::uint32_t>(id::Y32F), true, true);
    b.decoder.yuv.coef[0] = 0.9f, b.decoder.yuv.coef[1] = 0.9f, b.decoder.yuv.coef[2] = -0.5f;
    pxc_xyz_yuv_params_vectorise(b.decoder, &b.decoder_yuv_float, nullptr);
    constexpr std::uint32_t n = 64;
    frame_buffer source(pxc_format_fourcc(static_cast<std::uint32_t>(id::PLXYZ8), false), n, 1, false, 1);
    fill_within_depth(source, 7);
    // White and black first: X'Y'Z' codes of D65 white at full scale, and zero.
    for (std::size_t c = 0; c < 3; ++c) {
        source.row(c, 0)[0] = 255, source.row(c, 0)[1] = 0;
    }
    const std::uint32_t y32f = pxc_format_fourcc(static_cast<std::uint32_t>(id::Y32F), false);
    frame_buffer want(y32f, n, 1);
    run_cell_kernel_rows(pair_cell_kernel(row, column, 0, 1), want, source, &b.decoder, static_cast<int>(n));
    float highest = 0.0f, lowest = 1.0f;
    for (std::uint32_t x = 0; x < n; ++x) {
        float vuya[4];
        std::memcpy(vuya, want.row(0, 0) + 16 * std::size_t{x}, sizeof(vuya));
        EXPECT_GE(vuya[2], 0.0f) << "pixel " << x;
        EXPECT_LE(vuya[2], 1.0f) << "pixel " << x;
        highest = std::max(highest, vuya[2]), lowest = std::min(lowest, vuya[2]);
    }
    EXPECT_EQ(highest, 1.0f);
    EXPECT_EQ(lowest, 0.0f);
    for (int level = 1; level < pxc_kernel_level_count; ++level) {
        const pair_kernel simd = pair_cell_kernel(row, column, level, 1);
        if (!holds_kernel(simd)) {
            continue;
        }
        frame_buffer got(y32f, n, 1);
        run_cell_kernel_rows(simd, got, source, &b.decoder_yuv_float, static_cast<int>(n));
        EXPECT_EQ(got.contents(), want.contents()) << "level " << level;
    }
}

}  // namespace
}  // namespace quorvane::colour
