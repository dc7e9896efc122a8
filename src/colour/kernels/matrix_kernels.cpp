// Portable YUV to RGB and RGB to YUV kernels of the format-pair cells, fixed point (group A) and floating point
// (group B): one template over the two layouts and the arithmetic, on the per-pixel matrix of the step's block.
#include "colour/kernels/families.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "colour/kernels/call_forms.h"
#include "colour/kernels/pixel_layouts.h"
#include "colour/maths/matrix_params.h"

namespace quorvane::colour {
namespace {

using namespace pixel_layouts;
using u8 = std::uint8_t;
using i32 = std::int32_t;

// Three planes of 16-bit samples: Y, V, U or R, G, B.
struct planar16 {
    // The offset is 2 * i bytes because planes are passed as byte pointers; memcpy lets a plane
    // start at an odd address. Samples are in the machine's own byte order.
    static std::uint16_t get(const u8* const* p, int plane, std::int64_t i) {
        std::uint16_t v;
        std::memcpy(&v, p[plane] + 2 * i, 2);
        return v;
    }
    static void put(u8* const* p, int plane, std::int64_t i, std::int64_t v) {
        // Only the low 16 bits are kept, so the matrix must deliver values already within the
        // sample range.
        const auto w = static_cast<std::uint16_t>(v);
        std::memcpy(p[plane] + 2 * i, &w, 2);
    }
};

// DPX10: one 32-bit word a pixel, most significant byte first, B in bits 22-31, G in 12-21, R in 2-11.
struct dpx10 {
    // The word is built from single bytes, so the result does not depend on the machine's byte
    // order. Bytes 00 00 10 04 give w = 0x1004, hence R = 1, G = 1 and B = 0. The two lowest bits
    // are ignored.
    static void load(const u8* const* p, std::int64_t i, std::int32_t (&rgb)[3]) {
        const u8* q = p[0] + 4 * i;
        const std::uint32_t w = static_cast<std::uint32_t>(q[0]) << 24 | static_cast<std::uint32_t>(q[1]) << 16 |
                                static_cast<std::uint32_t>(q[2]) << 8 | q[3];
        rgb[0] = static_cast<std::int32_t>((w >> 2) & 0x3FF);
        rgb[1] = static_cast<std::int32_t>((w >> 12) & 0x3FF);
        rgb[2] = static_cast<std::int32_t>((w >> 22) & 0x3FF);
    }
    static void store(u8* const* p, std::int64_t i, const rgb_sample& c) {
        // Each mask keeps a component from spilling into its neighbour's bits, but it wraps rather
        // than clamps: 1024 would be stored as 0. Bits 0 and 1 are written as zero.
        const std::uint32_t w = (static_cast<std::uint32_t>(c.b) & 0x3FF) << 22 |
                                (static_cast<std::uint32_t>(c.g) & 0x3FF) << 12 |
                                (static_cast<std::uint32_t>(c.r) & 0x3FF) << 2;
        u8* q = p[0] + 4 * i;
        q[0] = static_cast<u8>(w >> 24), q[1] = static_cast<u8>(w >> 16), q[2] = static_cast<u8>(w >> 8);
        q[3] = static_cast<u8>(w);
    }
};

// Gives the bodies one call for both kinds of arithmetic. Width is a template argument of the
// fixed-point matrix but an ordinary argument of the floating-point one. Chroma is passed as U,
// then V, whatever the order of the planes.
template <bool Float, bool Wide>
rgb_sample to_rgb(const pxc_yuv_to_rgb_params_t& p, std::int32_t y, std::int32_t u, std::int32_t v) {
    if constexpr (Float) {
        return yuv_to_rgb_float(p, y, u, v, Wide);
    } else {
        return yuv_to_rgb_fixed<Wide>(p, y, u, v);
    }
}

// The reverse of to_rgb, with the same split; its result names cb and cr, and each caller puts
// them into its own plane order.
template <bool Float, bool Wide>
yuv_sample to_yuv(const pxc_rgb_to_yuv_params_t& p, std::int32_t r, std::int32_t g, std::int32_t b) {
    if constexpr (Float) {
        return rgb_to_yuv_float(p, r, g, b, Wide);
    } else {
        return rgb_to_yuv_fixed<Wide>(p, r, g, b);
    }
}

// 8-bit YUV to 8-bit RGB; alpha is copied from a packed YUV source, else the destination's own rule applies.
template <typename Dst, typename Src, bool Float>
void yuv8_to_rgb8(u8* const* d, const u8* const* s, i32 n, const void* block) {
    // The block arrives untyped, so the compiler cannot catch a wrong one: this body needs the YUV
    // to RGB parameters, and rgb8_to_yuv8 the RGB to YUV ones.
    const auto& p = *static_cast<const pxc_yuv_to_rgb_params_t*>(block);
    for (std::int64_t i = 0; i < n; ++i) {
        const yuva8 x = Src::load(s, i);
        const rgb_sample c = to_rgb<Float, false>(p, x.y, x.u, x.v);
        // The casts keep the low 8 bits without clamping. A source without alpha hands 255 to the
        // destination's store.
        Dst::store(d, i,
                   {static_cast<u8>(c.r), static_cast<u8>(c.g), static_cast<u8>(c.b), Src::alpha ? x.a : u8{255}});
    }
}

// Mirror of yuv8_to_rgb8: Src unpacks a pixel, the matrix runs on 8-bit codes, and Dst packs the
// result, so a new layout needs only its own load and store.
template <typename Dst, typename Src, bool Float>
void rgb8_to_yuv8(u8* const* d, const u8* const* s, i32 n, const void* block) {
    const auto& p = *static_cast<const pxc_rgb_to_yuv_params_t*>(block);
    for (std::int64_t i = 0; i < n; ++i) {
        const rgba8 x = Src::load(s, i);
        const yuv_sample c = to_yuv<Float, false>(p, x.r, x.g, x.b);
        Dst::store(d, i,
                   {static_cast<u8>(c.y), static_cast<u8>(c.cb), static_cast<u8>(c.cr), Src::alpha ? x.a : u8{255}});
    }
}

// Source planes are Y, V, U in that order, so plane 1 goes into v and plane 2 into u; swapping
// them would exchange the two chroma terms of the matrix.
template <bool Float>
void planar16_to_rgb(u8* const* d, const u8* const* s, i32 n, const void* block) {
    const auto& p = *static_cast<const pxc_yuv_to_rgb_params_t*>(block);
    for (std::int64_t i = 0; i < n; ++i) {
        // Every sample of the pixel is read before any is written: the planes may be the same.
        const std::int32_t y = planar16::get(s, 0, i), v = planar16::get(s, 1, i), u = planar16::get(s, 2, i);
        const rgb_sample c = to_rgb<Float, true>(p, y, u, v);
        planar16::put(d, 0, i, c.r), planar16::put(d, 1, i, c.g), planar16::put(d, 2, i, c.b);
    }
}

template <bool Float>
void rgb_to_planar16(u8* const* d, const u8* const* s, i32 n, const void* block) {
    const auto& p = *static_cast<const pxc_rgb_to_yuv_params_t*>(block);
    for (std::int64_t i = 0; i < n; ++i) {
        // As in planar16_to_rgb, the whole pixel is read first, because storing Y into plane 0
        // would overwrite R if the planes are shared.
        const std::int32_t r = planar16::get(s, 0, i), g = planar16::get(s, 1, i), b = planar16::get(s, 2, i);
        const yuv_sample c = to_yuv<Float, true>(p, r, g, b);
        // Cr goes to plane 1 and Cb to plane 2, the order in which planar16_to_rgb reads them
        // back.
        planar16::put(d, 0, i, c.y), planar16::put(d, 1, i, c.cr), planar16::put(d, 2, i, c.cb);
    }
}

template <bool Float>
void planar16_to_dpx10(u8* const* d, const u8* const* s, i32 n, const void* block) {
    const auto& p = *static_cast<const pxc_yuv_to_rgb_params_t*>(block);
    for (std::int64_t i = 0; i < n; ++i) {
        const std::int32_t y = planar16::get(s, 0, i), v = planar16::get(s, 1, i), u = planar16::get(s, 2, i);
        // The matrix result is packed without scaling, so it has to lie in 0 .. 1023 already;
        // store would wrap anything larger.
        dpx10::store(d, i, to_rgb<Float, true>(p, y, u, v));
    }
}

template <bool Float>
void dpx10_to_planar16(u8* const* d, const u8* const* s, i32 n, const void* block) {
    const auto& p = *static_cast<const pxc_rgb_to_yuv_params_t*>(block);
    for (std::int64_t i = 0; i < n; ++i) {
        std::int32_t rgb[3];
        // The 10-bit codes enter the matrix unscaled and in R, G, B order, although B holds the
        // highest bits of the word.
        dpx10::load(s, i, rgb);
        const yuv_sample c = to_yuv<Float, true>(p, rgb[0], rgb[1], rgb[2]);
        planar16::put(d, 0, i, c.y), planar16::put(d, 1, i, c.cr), planar16::put(d, 2, i, c.cb);
    }
}

// B32F (floats B, G, R, A) from planar YUV: the floating-point matrix unrounded, clamped to the block's limits
// (NaN to the lower one), divided by 255, alpha 1.
void yv24_to_b32f(u8* const* d, const u8* const* s, i32 n, const void* block) {
    const auto& p = *static_cast<const pxc_yuv_to_rgb_params_t*>(block);
    // The limits are on the 0 .. 255 code scale and apply before the division: with a maximum of
    // 235, a result of 300 becomes 235 / 255, about 0.922.
    const float lo = static_cast<float>(p.min), hi = static_cast<float>(p.max);
    // The 64-bit index matters for the byte offsets: 16 * i would overflow 32 bits from pixel 2^27
    // on.
    for (std::int64_t i = 0; i < n; ++i) {
        float rgb[3];
        // Plane 2 is U and plane 1 is V, hence the crossed indices; false selects 8-bit samples.
        yuv_to_rgb_real(p, s[0][i], s[2][i], s[1][i], false, rgb);
        const float out[4] = {rgb[2], rgb[1], rgb[0], 255.0f};
        for (int k = 0; k < 4; ++k) {
            // NaN needs its own test, since every comparison with it is false: it would pass the
            // lower limit, and std::min would return it unchanged. Alpha skips both clamp and
            // division.
            const float c =
                k == 3 ? 1.0f : (std::isnan(out[k]) ? lo : (lo > out[k] ? lo : std::min(out[k], hi))) / 255.0f;
            std::memcpy(d[0] + 16 * i + 4 * k, &c, 4);
        }
    }
}

// B32F to planar YUV: each component to an 8-bit code by trunc(clamp(c * 255 + 0.5)) (NaN to 255), then the
// floating-point matrix.
void b32f_to_yv24(u8* const* d, const u8* const* s, i32 n, const void* block) {
    const auto& p = *static_cast<const pxc_rgb_to_yuv_params_t*>(block);
    // Turns one float into a code, rounding halves up: 0.5 gives 127.5 + 0.5 = 128, and 1.0 gives
    // 255.5, which is capped at 255.
    const auto code = [](const u8* q) {
        float f;
        std::memcpy(&f, q, 4);
        const float v = f * 255.0f + 0.5f;
        // The range is checked before the cast because converting a NaN or an out-of-range float
        // to an integer is undefined.
        return std::isnan(v) || v >= 255.0f ? 255 : (v > 0.0f ? static_cast<std::int32_t>(v) : 0);
    };
    for (std::int64_t i = 0; i < n; ++i) {
        const u8* q = s[0] + 16 * i;
        // Offsets 8, 4 and 0 are R, G and B; the alpha at offset 12 is not read.
        const yuv_sample c = rgb_to_yuv_float(p, code(q + 8), code(q + 4), code(q), false);
        d[0][i] = static_cast<u8>(c.y), d[1][i] = static_cast<u8>(c.cr), d[2][i] = static_cast<u8>(c.cb);
    }
}

using call_forms::body_fn;
using call_forms::form;

// Groups A and B of one cell.
template <body_fn Int, body_fn Flt, int DstPlanes, int SrcPlanes>
void put_pair(pxc_kernel_table_t& table, pxc_format_id s, pxc_format_id d) {
    // Int and Flt have the same type, so only their order decides which body lands in group A and
    // which in B; a swap would still compile.
    pxc_register_kernel(table, s, d, 0, pxc_kernel_group::A, form<Int, DstPlanes, SrcPlanes>());
    pxc_register_kernel(table, s, d, 0, pxc_kernel_group::B, form<Flt, DstPlanes, SrcPlanes>());
}

// The template arguments name the destination first, while the format ids that follow name the
// source first. Plane counts come from the layouts, so they cannot disagree with the bodies.
template <typename Dst, typename Src>
void put_yuv_to_rgb(pxc_kernel_table_t& table, pxc_format_id s, pxc_format_id d) {
    put_pair<yuv8_to_rgb8<Dst, Src, false>, yuv8_to_rgb8<Dst, Src, true>, Dst::planes, Src::planes>(table, s, d);
}

template <typename Dst, typename Src>
void put_rgb_to_yuv(pxc_kernel_table_t& table, pxc_format_id s, pxc_format_id d) {
    put_pair<rgb8_to_yuv8<Dst, Src, false>, rgb8_to_yuv8<Dst, Src, true>, Dst::planes, Src::planes>(table, s, d);
}

}  // namespace

// Fills the table with this file's bodies. Layout types and format ids are paired by hand in each
// call, and the compiler does not check that they match.
void pxc_register_matrix_kernels(pxc_kernel_table_t& table) {
    using id = pxc_format_id;
    put_yuv_to_rgb<bgra, vuya>(table, id::VUYA, id::BGRA);
    put_yuv_to_rgb<argb, vuya>(table, id::VUYA, id::ARGB);
    put_yuv_to_rgb<bgra, ayuv>(table, id::AYUV, id::BGRA);
    put_yuv_to_rgb<argb, ayuv>(table, id::AYUV, id::ARGB);
    put_yuv_to_rgb<bgra, yv24>(table, id::YV24, id::BGRA);
    put_yuv_to_rgb<argb, yv24>(table, id::YV24, id::ARGB);
    put_yuv_to_rgb<r555, yv24>(table, id::YV24, id::R555);
    put_yuv_to_rgb<r565, yv24>(table, id::YV24, id::R565);
    put_yuv_to_rgb<rgb3, yv24>(table, id::YV24, id::RGB3);
    put_yuv_to_rgb<bgr3, yv24>(table, id::YV24, id::BGR3);
    put_yuv_to_rgb<bgr4, yv24>(table, id::YV24, id::BGR4);
    // R24P keeps its components in separate planes, yet takes the same body as the packed formats,
    // since planar_pixels supplies the store and the plane count.
    put_yuv_to_rgb<planar_pixels, yv24>(table, id::YV24, id::R24P);
    put_yuv_to_rgb<rgba, yv24>(table, id::YV24, id::RGBA);

    put_rgb_to_yuv<vuya, bgra>(table, id::BGRA, id::VUYA);
    put_rgb_to_yuv<ayuv, bgra>(table, id::BGRA, id::AYUV);
    put_rgb_to_yuv<vuya, argb>(table, id::ARGB, id::VUYA);
    put_rgb_to_yuv<ayuv, argb>(table, id::ARGB, id::AYUV);
    put_rgb_to_yuv<yv24, bgra>(table, id::BGRA, id::YV24);
    put_rgb_to_yuv<yv24, argb>(table, id::ARGB, id::YV24);
    put_rgb_to_yuv<yv24, r555>(table, id::R555, id::YV24);
    put_rgb_to_yuv<yv24, r565>(table, id::R565, id::YV24);
    put_rgb_to_yuv<yv24, rgb3>(table, id::RGB3, id::YV24);
    put_rgb_to_yuv<yv24, bgr3>(table, id::BGR3, id::YV24);
    put_rgb_to_yuv<yv24, bgr4>(table, id::BGR4, id::YV24);
    put_rgb_to_yuv<yv24, planar_pixels>(table, id::R24P, id::YV24);
    put_rgb_to_yuv<yv24, rgba>(table, id::RGBA, id::YV24);

    // Each entry registers both directions. The bodies hold no bit depth of their own, so one pair
    // of templates serves every entry.
    for (const deep_planar_pair& p : deep_planar_pairs) {
        put_pair<planar16_to_rgb<false>, planar16_to_rgb<true>, 3, 3>(table, p.yuv, p.rgb);
        put_pair<rgb_to_planar16<false>, rgb_to_planar16<true>, 3, 3>(table, p.rgb, p.yuv);
    }
    // One destination plane and three source planes; the reverse conversion below swaps the
    // counts.
    put_pair<planar16_to_dpx10<false>, planar16_to_dpx10<true>, 1, 3>(table, id::W410, id::DPX10);
    // The B32F conversions have only floating-point bodies, so they are registered directly in
    // group B instead of through put_pair, which needs a body for A too.
    pxc_register_kernel(table, id::YV24, id::B32F, 0, pxc_kernel_group::B, form<yv24_to_b32f, 1, 3>());
    pxc_register_kernel(table, id::B32F, id::YV24, 0, pxc_kernel_group::B, form<b32f_to_yv24, 3, 1>());
    put_pair<dpx10_to_planar16<false>, dpx10_to_planar16<true>, 3, 1>(table, id::DPX10, id::W410);
}

}  // namespace quorvane::colour
