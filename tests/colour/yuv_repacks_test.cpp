// The portable YUV repack kernels of the kernel table, on literal samples, and the SIMD forms of the 4:1:1 ones
// against them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "colour/kernels/kernel_table.h"

namespace quorvane::colour {
namespace {

using id = pxc_format_id;
using u8 = std::uint8_t;
using one_to_one = pxc_pair_1_1_fn;
using three_to_one = pxc_pair_3_1_fn;
using one_to_three = pxc_pair_1_3_fn;

// The kernel comes from level 0 of group C, the slot the tests below use as the portable form.
// `Fn` has to be the function type of the cell, since it selects the table entry and fixes the
// order of the arguments. A null kernel is reported with the two format numbers but still
// returned, so the caller's immediate call would then go through a null pointer.
template <typename Fn>
Fn kernel(id s, id d) {
    const Fn k = pxc_kernel_table().cell<Fn>(s, d).kernel(0, pxc_kernel_group::C);
    EXPECT_NE(k, nullptr) << static_cast<int>(s) << " > " << static_cast<int>(d);
    return k;
}

// Bytes are copied into 16-bit words in the machine's own order; the copy avoids reading a byte
// buffer through a `uint16_t` pointer. An odd last byte is dropped, because the size is halved
// with truncation.
std::vector<std::uint16_t> words(const std::vector<u8>& bytes) {
    std::vector<std::uint16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), 2 * out.size());
    return out;
}

TEST(YuvRepacks, GreyGetsNeutralChroma) {
    // Each destination is longer than what seven pixels need, so the 0xEE bytes left at its end
    // show that the kernel stopped in time.
    std::vector<u8> grey(7, 50), y(8, 0xEE), v(8, 0xEE), u(8, 0xEE);
    kernel<three_to_one>(id::GRAY, id::YV16)(y.data(), v.data(), u.data(), grey.data(), 7, nullptr);
    EXPECT_EQ(y, (std::vector<u8>{50, 50, 50, 50, 50, 50, 50, 0xEE}));
    EXPECT_EQ(v, (std::vector<u8>{128, 128, 128, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));  // 7 / 2 samples
    EXPECT_EQ(u, v);

    // `v10` and `u10` hold five words each: four for the rounded-up chroma of seven pixels and one
    // that must stay 0xEEEE.
    std::vector<u8> grey10(14, 1), y10(16, 0xEE), v10(10, 0xEE), u10(10, 0xEE);
    kernel<three_to_one>(id::Y10, id::W210)(y10.data(), v10.data(), u10.data(), grey10.data(), 7, nullptr);
    EXPECT_EQ(words(v10), (std::vector<std::uint16_t>{512, 512, 512, 512, 0xEEEE}));  // rounded up: 4 samples
    EXPECT_EQ(words(u10), words(v10));
    // Seven 16-bit samples fill bytes 0 to 13, so byte 13 is the last one copied and byte 14 the
    // first that must be untouched.
    EXPECT_EQ(y10[13], 1);
    EXPECT_EQ(y10[14], 0xEE);
    // One pixel still gets one chroma sample, as (1 + 1) / 2 = 1. Neutral is half the code range:
    // 128 at 8 bits, 512 at 10 and 32768 at 16.
    kernel<three_to_one>(id::Y16, id::W216)(y10.data(), v10.data(), u10.data(), grey10.data(), 1, nullptr);
    EXPECT_EQ(words(v10)[0], 32768);
    kernel<three_to_one>(id::Y10, id::W210)(y10.data(), v10.data(), u10.data(), grey10.data(), 0, nullptr);
    kernel<three_to_one>(id::GRAY, id::YV16)(y.data(), v.data(), u.data(), grey.data(), -3, nullptr);  // nothing
    EXPECT_EQ(v[3], 0xEE);
}

TEST(YuvRepacks, ChromaPlanesInterleaveAndSplit) {
    // NV12 pairs (U, V) and NV21 pairs (V, U) of the same samples give the same planes when the destination planes
    // are passed in the order of the pairs.
    const std::vector<u8> nv12 = {1, 2, 3, 4, 5, 6}, nv21 = {2, 1, 4, 3, 6, 5};
    std::vector<u8> v(3), u(3), v2(3), u2(3);
    // The two destination planes take the first and second byte of each pair, whatever they are
    // called, so U is passed first for NV12 and V first for NV21. The third plane is null, and the
    // count of 3 is in pairs, not bytes.
    kernel<three_to_one>(id::NV12, id::YV12)(u.data(), v.data(), nullptr, nv12.data(), 3, nullptr);
    kernel<three_to_one>(id::NV21, id::YV12)(v2.data(), u2.data(), nullptr, nv21.data(), 3, nullptr);
    EXPECT_EQ(u, (std::vector<u8>{1, 3, 5}));
    EXPECT_EQ(v, (std::vector<u8>{2, 4, 6}));
    EXPECT_EQ(u2, u);
    EXPECT_EQ(v2, v);
    std::vector<u8> back(6);
    kernel<one_to_three>(id::YV12, id::NV12)(back.data(), u.data(), v.data(), nullptr, 3, nullptr);
    EXPECT_EQ(back, nv12);

    // 16-bit words travel unchanged, low bits included.
    const std::vector<std::uint16_t> first = {0x0001, 0xFFC0, 0x8003}, second = {0x1234, 0x0040, 0xFFFF};
    // Values with bits set at both ends of the word, such as 0x0001 and 0xFFC0, would expose a
    // shift or mask for 10-bit samples in either direction.
    std::vector<std::uint16_t> packed(6), a(3), b(3);
    kernel<one_to_three>(id::W210, id::fmt210P)(reinterpret_cast<u8*>(packed.data()),
                                                reinterpret_cast<const u8*>(first.data()),
                                                reinterpret_cast<const u8*>(second.data()), nullptr, 3, nullptr);
    EXPECT_EQ(packed, (std::vector<std::uint16_t>{0x0001, 0x1234, 0xFFC0, 0x0040, 0x8003, 0xFFFF}));
    kernel<three_to_one>(id::P210, id::W216)(reinterpret_cast<u8*>(a.data()), reinterpret_cast<u8*>(b.data()), nullptr,
                                             reinterpret_cast<const u8*>(packed.data()), 3, nullptr);
    EXPECT_EQ(a, first);
    EXPECT_EQ(b, second);
}

TEST(YuvRepacks, PackedLayouts) {
    // Byte reversal, there and back.
    const std::vector<u8> vuya = {1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<u8> ayuv(8), again(8);
    kernel<one_to_one>(id::VUYA, id::AYUV)(ayuv.data(), vuya.data(), 2, nullptr);
    EXPECT_EQ(ayuv, (std::vector<u8>{4, 3, 2, 1, 8, 7, 6, 5}));
    kernel<one_to_one>(id::AYUV, id::VUYA)(again.data(), ayuv.data(), 2, nullptr);
    EXPECT_EQ(again, vuya);

    // Packed 4:4:4 to planar Y, V, U.
    u8 y[1], v[1], u[1];
    kernel<three_to_one>(id::AYUV, id::YV24)(y, v, u, ayuv.data(), 1, nullptr);  // A 4, Y 3, U 2, V 1
    EXPECT_EQ((std::vector<u8>{y[0], v[0], u[0]}), (std::vector<u8>{3, 1, 2}));
    kernel<three_to_one>(id::VUYA, id::YV24)(y, v, u, vuya.data(), 1, nullptr);  // V 1, U 2, Y 3
    EXPECT_EQ((std::vector<u8>{y[0], v[0], u[0]}), (std::vector<u8>{3, 1, 2}));

    // Planar 4:2:2 to Y0 U Y1 V; a last odd pixel is not written.
    const u8 luma[] = {10, 11, 12, 13, 14}, cr[] = {20, 21, 22}, cb[] = {30, 31, 32};
    std::vector<u8> yuy2(12, 0xEE);
    kernel<one_to_three>(id::YV16, id::YUY2)(yuy2.data(), luma, cr, cb, 5, nullptr);
    EXPECT_EQ(yuy2, (std::vector<u8>{10, 30, 11, 20, 12, 31, 13, 21, 0xEE, 0xEE, 0xEE, 0xEE}));
    // The 10-bit codes end up in the high bits of each word, shifted left by six: 1023 becomes
    // 0xFFC0, 1 becomes 0x0040 and 512 becomes 0x8000.
    const std::uint16_t luma10[] = {1023, 1}, cr10[] = {512}, cb10[] = {0x3FF};
    std::vector<std::uint16_t> y210(4);
    kernel<one_to_three>(id::W210, id::Y210)(reinterpret_cast<u8*>(y210.data()), reinterpret_cast<const u8*>(luma10),
                                             reinterpret_cast<const u8*>(cr10), reinterpret_cast<const u8*>(cb10), 2,
                                             nullptr);
    EXPECT_EQ(y210, (std::vector<std::uint16_t>{0xFFC0, 0xFFC0, 0x0040, 0x8000}));
}

TEST(YuvRepacks, FourOneOneLayouts) {
    // CLJR to 411P and back keeps every 5- and 6-bit field.
    std::vector<std::uint32_t> cljr = {0x12345678u, 0xFFFFFFFFu, 0x00000000u, 0x9ABCDEF0u};
    std::vector<u8> y(16), v(4), u(4);
    kernel<three_to_one>(id::CLJR, id::fmt411P)(y.data(), v.data(), u.data(), reinterpret_cast<const u8*>(cljr.data()),
                                                16, nullptr);
    // Word 1 covers pixels 4 to 7 and chroma sample 1. Its fields widen by a left shift alone: 31
    // * 8 = 248 and 63 * 4 = 252, not 255.
    EXPECT_EQ(y[4], 248);  // all ones: widened without replication
    EXPECT_EQ(v[1], 252);
    std::vector<std::uint32_t> back(4);
    kernel<one_to_three>(id::fmt411P, id::CLJR)(reinterpret_cast<u8*>(back.data()), y.data(), v.data(), u.data(), 16,
                                                nullptr);
    EXPECT_EQ(back, cljr);

    // 411P to Y41P with 12 pixels: a full group and a half group with zeros in its second half.
    u8 luma[12], cr[3] = {100, 101, 102}, cb[3] = {200, 201, 202};
    for (int i = 0; i < 12; ++i) {
        luma[i] = static_cast<u8>(i + 1);
    }
    std::vector<u8> y41p(24, 0xEE);
    kernel<one_to_three>(id::fmt411P, id::Y41P)(y41p.data(), luma, cr, cb, 12, nullptr);
    // Eight pixels take 12 bytes: U, Y, V, Y, U, Y, V, Y, then four Y. The last four pixels still
    // occupy a whole group, so the destination needs 24 bytes, not 18.
    EXPECT_EQ(y41p, (std::vector<u8>{200, 1, 100, 2,  201, 3,  101, 4,  5, 6, 7, 8,  //
                                     202, 9, 102, 10, 0,   11, 0,   12, 0, 0, 0, 0}));
    // CLJR gives the same bytes from the same fields.
    std::vector<std::uint32_t> words3(3);
    // Luma in multiples of 8 and chroma in multiples of 4 have zeros in the bits that CLJR drops,
    // so going through it loses nothing and both routes to Y41P must agree.
    u8 luma8[12], cr8[3], cb8[3];
    for (int i = 0; i < 12; ++i) {
        luma8[i] = static_cast<u8>(8 * i);
    }
    for (int i = 0; i < 3; ++i) {
        cr8[i] = static_cast<u8>(4 * (i + 5)), cb8[i] = static_cast<u8>(4 * (i + 40));
    }
    kernel<one_to_three>(id::fmt411P, id::CLJR)(reinterpret_cast<u8*>(words3.data()), luma8, cr8, cb8, 12, nullptr);
    std::vector<u8> from_cljr(24, 0xEE), from_planes(24, 0xEE);
    kernel<one_to_one>(id::CLJR, id::Y41P)(from_cljr.data(), reinterpret_cast<const u8*>(words3.data()), 12, nullptr);
    kernel<one_to_three>(id::fmt411P, id::Y41P)(from_planes.data(), luma8, cr8, cb8, 12, nullptr);
    EXPECT_EQ(from_cljr, from_planes);
}

TEST(YuvRepacks, FourOneOneSimdFormsAgreeWithThePortable) {
    // Pseudo-random CLJR words over many steps; the buffers start on 64 bytes, so that the aligned and streaming
    // forms may run.
    constexpr int pixels = 1024;
    alignas(64) std::uint32_t cljr[pixels / 4];
    std::uint32_t state = 1;
    for (std::uint32_t& w : cljr) {
        state = state * 1103515245u + 12345u;
        // The multiplication binds before the exclusive or. It mixes high bits of the state into
        // the low ones, which repeat quickly in such a generator; the fixed seed gives the same
        // words on every run.
        w = state ^ (state >> 15) * 2654435761u;
    }
    const u8* source = reinterpret_cast<const u8*>(cljr);
    alignas(64) u8 y[pixels], v[pixels / 4], u[pixels / 4], y41p[pixels * 3 / 2];
    alignas(64) u8 want_y[pixels], want_v[pixels / 4], want_u[pixels / 4], want_y41p[pixels * 3 / 2];
    kernel<three_to_one>(id::CLJR, id::fmt411P)(want_y, want_v, want_u, source, pixels, nullptr);
    kernel<one_to_one>(id::CLJR, id::Y41P)(want_y41p, source, pixels, nullptr);
    const auto& planes = pxc_kernel_table().cell<three_to_one>(id::CLJR, id::fmt411P);
    const auto& packed = pxc_kernel_table().cell<one_to_one>(id::CLJR, id::Y41P);
    int forms = 0;
    // Level 0 supplied the expected bytes, so the comparison starts at level 1. Null slots are
    // skipped.
    for (int level = 1; level < pxc_kernel_level_count; ++level) {
        for (int slot = 0; slot < pxc_kernel_slot_count; ++slot) {
            if (const three_to_one k = planes.group(level, pxc_kernel_group::C).slots[slot]) {
                // Refilling before each form keeps the output of the previous one from hiding
                // bytes that this form fails to write.
                std::memset(y, 0xEE, sizeof y), std::memset(v, 0xEE, sizeof v), std::memset(u, 0xEE, sizeof u);
                k(y, v, u, source, pixels, nullptr);
                EXPECT_EQ(std::memcmp(y, want_y, sizeof y), 0) << "level " << level << " slot " << slot;
                EXPECT_EQ(std::memcmp(v, want_v, sizeof v), 0) << "level " << level << " slot " << slot;
                EXPECT_EQ(std::memcmp(u, want_u, sizeof u), 0) << "level " << level << " slot " << slot;
                ++forms;
            }
            if (const one_to_one k = packed.group(level, pxc_kernel_group::C).slots[slot]) {
                std::memset(y41p, 0xEE, sizeof y41p);
                k(y41p, source, pixels, nullptr);
                EXPECT_EQ(std::memcmp(y41p, want_y41p, sizeof y41p), 0) << "level " << level << " slot " << slot;
            }
        }
    }
    // If all slots were null, the loops would compare nothing and pass; this count prevents that.
    // It covers the forms from CLJR to planes.
    EXPECT_GE(forms, 7);  // the SSE2 level's slots at least
}
}  // namespace
}  // namespace quorvane::colour
