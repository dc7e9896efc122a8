// Portable kernels between integer YUV or RGB and X'Y'Z': a pixel is read into the converter's plane order, goes
// through the shared per-pixel arithmetic and is written in the destination's layout.
#include "colour/kernels/families.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "colour/kernels/call_forms.h"
#include "colour/kernels/pixel_layouts.h"
#include "colour/maths/xyz_pixels.h"

namespace quorvane::colour {
namespace {

using namespace pixel_layouts;
using u8 = std::uint8_t;
using u16 = std::uint16_t;
using i32 = std::int32_t;
using samples = u16[3];

// 8-bit YUV layouts, in plane order Y, V, U; written opaque.
template <typename L>
struct yuv8_samples {
    static constexpr int planes = L::planes;
    static void get(const u8* const* p, std::int64_t i, samples& s) {
        const yuva8 x = L::load(p, i);
        s[0] = x.y, s[1] = x.v, s[2] = x.u;
    }
    static void put(u8* const* p, std::int64_t i, const samples& s) {
        L::store(p, i, {static_cast<u8>(s[0]), static_cast<u8>(s[2]), static_cast<u8>(s[1]), 255});
    }
};

// 8-bit RGB layouts, in plane order R, G, B; written opaque.
template <typename L>
struct rgb8_samples {
    static constexpr int planes = L::planes;
    static void get(const u8* const* p, std::int64_t i, samples& s) {
        const rgba8 x = L::load(p, i);
        s[0] = x.r, s[1] = x.g, s[2] = x.b;
    }
    static void put(u8* const* p, std::int64_t i, const samples& s) {
        L::store(p, i, {static_cast<u8>(s[0]), static_cast<u8>(s[1]), static_cast<u8>(s[2]), 255});
    }
};

// Three planes of T, or one plane of three T a pixel.
template <typename T, int Planes>
struct plain_samples {
    static constexpr int planes = Planes;
    static void get(const u8* const* p, std::int64_t i, samples& s) {
        for (int k = 0; k < 3; ++k) {
            s[k] = Planes == 3 ? load<T>(p[k], i) : load<T>(p[0], 3 * i + k);
        }
    }
    static void put(u8* const* p, std::int64_t i, const samples& s) {
        for (int k = 0; k < 3; ++k) {
            if constexpr (Planes == 3) {
                store(p[k], i, static_cast<T>(s[k]));
            } else {
                store(p[0], 3 * i + k, static_cast<T>(s[k]));
            }
        }
    }
};

using packed8 = plain_samples<u8, 1>;
using planar8 = plain_samples<u8, 3>;
using planar16 = plain_samples<u16, 3>;

// DPX10: one big-endian word a pixel, B in bits 22-31, G in 12-21, R in 2-11.
struct dpx10_samples {
    static constexpr int planes = 1;
    static void put(u8* const* p, std::int64_t i, const samples& s) {
        const std::uint32_t w = (s[2] & 0x3FFu) << 22 | (s[1] & 0x3FFu) << 12 | (s[0] & 0x3FFu) << 2;
        u8* q = p[0] + 4 * i;
        q[0] = static_cast<u8>(w >> 24), q[1] = static_cast<u8>(w >> 16), q[2] = static_cast<u8>(w >> 8);
        q[3] = static_cast<u8>(w);
    }
};

// B32F (floats B, G, R, A; A ignored) read as the converter reads it on the way to X'Y'Z': 8-bit codes rounded
// for the fixed-point way, 16-bit codes for the floating-point one, whose block then indexes with them directly.
// NaN counts as code 0 on the fixed-point way and as the top code on the floating-point one.
template <bool Float>
struct b32f_samples {
    static constexpr int planes = 1;
    static void get(const u8* const* p, std::int64_t i, samples& s) {
        constexpr float scale = Float ? 65535.0f : 255.0f;
        for (int k = 0; k < 3; ++k) {
            const float v = load<float>(p[0], 4 * i + 2 - k) * scale + 0.5f;
            s[k] = static_cast<u16>(std::isnan(v) ? (Float ? scale : 0.0f) : (v < 0.0f ? 0.0f : std::min(v, scale)));
        }
    }
};

template <typename Dst, typename Src, bool Float>
void to_xyz(u8* const* d, const u8* const* s, i32 n, const void* block) {
    xyz_encoder e = *static_cast<const xyz_encoder*>(block);
    e.fixed = xyz_fixed_way(Float, e.bits, e.from_rgb);
    for (std::int64_t i = 0; i < n; ++i) {
        samples in, out;
        Src::get(s, i, in);
        xyz_encode(e, in[0], in[1], in[2], out);
        Dst::put(d, i, out);
    }
}

template <typename Dst, typename Src, bool Float>
void from_xyz(u8* const* d, const u8* const* s, i32 n, const void* block) {
    xyz_decoder x = *static_cast<const xyz_decoder*>(block);
    x.unit_range = x.to_yuv && Float;
    for (std::int64_t i = 0; i < n; ++i) {
        samples in, out;
        Src::get(s, i, in);
        xyz_decode(x, in[0], in[1], in[2], out);
        Dst::put(d, i, out);
    }
}

// Floats V, U, Y, A to X'Y'Z': the fixed-point way rounds them to 8-bit codes, as from planar YUV; the
// floating-point way feeds them to the matrix as they are.
template <bool Float>
void y32f_to_xyz(u8* const* d, const u8* const* s, i32 n, const void* block) {
    xyz_encoder e = *static_cast<const xyz_encoder*>(block);
    e.fixed = xyz_fixed_way(Float, e.bits, e.from_rgb);
    const xyz_float_codes codes(8);
    for (std::int64_t i = 0; i < n; ++i) {
        samples out;
        const float v = load<float>(s[0], 4 * i), u = load<float>(s[0], 4 * i + 1), y = load<float>(s[0], 4 * i + 2);
        if constexpr (Float) {
            xyz_encode_y32f(e, y, u, v, out);
        } else {
            xyz_encode(e, codes.luma_code(y), codes.chroma_code(v), codes.chroma_code(u), out);
        }
        planar8::put(d, i, out);
    }
}

// The fixed-point way makes 8-bit codes Y, V, U and turns them into floats; the floating-point way writes the
// matrix's output, luma limited to [0, 1] and chroma, taken from the unlimited luma, to [-0.5, 0.5]. Floats V, U,
// Y, A.
template <bool Float>
void xyz_to_y32f(u8* const* d, const u8* const* s, i32 n, const void* block) {
    const xyz_decoder& x = *static_cast<const xyz_decoder*>(block);
    const xyz_float_codes codes(8);
    const float* k = x.yuv.coef;
    for (std::int64_t i = 0; i < n; ++i) {
        samples in;
        planar8::get(s, i, in);
        float v, u, y;
        if constexpr (Float) {
            float e[3];
            xyz_decode_rgb(x, in[0], in[1], in[2], e);
            y = (e[1] * k[1] + e[0] * k[0]) + e[2] * k[2];
            u = std::clamp((e[2] - y) * k[3], -0.5f, 0.5f);
            v = std::clamp((e[0] - y) * k[4], -0.5f, 0.5f);
            y = std::clamp(y, 0.0f, 1.0f);
        } else {
            samples out;
            xyz_decoder fixed = x;
            fixed.unit_range = false;
            xyz_decode(fixed, in[0], in[1], in[2], out);
            y = codes.luma(out[0]), v = codes.chroma(out[1]), u = codes.chroma(out[2]);
        }
        store(d[0], 4 * i, v);
        store(d[0], 4 * i + 1, u);
        store(d[0], 4 * i + 2, y);
        store(d[0], 4 * i + 3, 1.0f);
    }
}

// Planar X'Y'Z' to B32F: the R'G'B' floats of the encoding as they stand, in order B, G, R, then A = 1.0. The
// decoder's encode table must be built to the unit range.
void xyz_to_b32f(u8* const* d, const u8* const* s, i32 n, const void* block) {
    const xyz_decoder& x = *static_cast<const xyz_decoder*>(block);
    for (std::int64_t i = 0; i < n; ++i) {
        samples in;
        planar8::get(s, i, in);
        float e[3];
        xyz_decode_rgb(x, in[0], in[1], in[2], e);
        store(d[0], 4 * i, e[2]);
        store(d[0], 4 * i + 1, e[1]);
        store(d[0], 4 * i + 2, e[0]);
        store(d[0], 4 * i + 3, 1.0f);
    }
}

using call_forms::body_fn;
using call_forms::form;

// Every group that the cell holds: A and B, or B alone.
enum direction { to_xyz_cell, from_xyz_cell };

template <direction Way, typename Dst, typename Src>
void put(pxc_kernel_table_t& table, pxc_format_id s, pxc_format_id d) {
    constexpr body_fn fixed = Way == to_xyz_cell ? to_xyz<Dst, Src, false> : from_xyz<Dst, Src, false>;
    constexpr body_fn real = Way == to_xyz_cell ? to_xyz<Dst, Src, true> : from_xyz<Dst, Src, true>;
    pxc_register_kernel(table, s, d, 0, pxc_kernel_group::A, form<fixed, Dst::planes, Src::planes>());
    pxc_register_kernel(table, s, d, 0, pxc_kernel_group::B, form<real, Dst::planes, Src::planes>());
}

}  // namespace

void pxc_register_xyz_kernels(pxc_kernel_table_t& table) {
    using id = pxc_format_id;
    put<to_xyz_cell, packed8, yuv8_samples<vuya>>(table, id::VUYA, id::XYZ8);
    put<to_xyz_cell, planar8, yuv8_samples<vuya>>(table, id::VUYA, id::PLXYZ8);
    put<to_xyz_cell, planar8, yuv8_samples<ayuv>>(table, id::AYUV, id::PLXYZ8);
    put<to_xyz_cell, packed8, yuv8_samples<yv24>>(table, id::YV24, id::XYZ8);
    put<to_xyz_cell, planar8, yuv8_samples<yv24>>(table, id::YV24, id::PLXYZ8);
    put<to_xyz_cell, planar8, rgb8_samples<bgra>>(table, id::BGRA, id::PLXYZ8);
    put<to_xyz_cell, planar8, rgb8_samples<argb>>(table, id::ARGB, id::PLXYZ8);
    put<to_xyz_cell, planar8, rgb8_samples<r555>>(table, id::R555, id::PLXYZ8);
    put<to_xyz_cell, planar8, rgb8_samples<r565>>(table, id::R565, id::PLXYZ8);
    put<to_xyz_cell, planar8, rgb8_samples<rgb3>>(table, id::RGB3, id::PLXYZ8);
    put<to_xyz_cell, planar8, rgb8_samples<bgr3>>(table, id::BGR3, id::PLXYZ8);
    put<to_xyz_cell, packed8, rgb8_samples<bgr3>>(table, id::BGR3, id::XYZ8);
    put<to_xyz_cell, planar8, rgb8_samples<bgr4>>(table, id::BGR4, id::PLXYZ8);
    put<to_xyz_cell, planar8, rgb8_samples<planar_pixels>>(table, id::R24P, id::PLXYZ8);
    put<to_xyz_cell, packed8, rgb8_samples<planar_pixels>>(table, id::R24P, id::XYZ8);
    pxc_register_kernel(table, id::Y32F, id::PLXYZ8, 0, pxc_kernel_group::A, form<y32f_to_xyz<false>, 3, 1>());
    pxc_register_kernel(table, id::Y32F, id::PLXYZ8, 0, pxc_kernel_group::B, form<y32f_to_xyz<true>, 3, 1>());
    pxc_register_kernel(table, id::B32F, id::PLXYZ8, 0, pxc_kernel_group::A,
                        form<to_xyz<planar8, b32f_samples<false>, false>, 3, 1>());
    pxc_register_kernel(table, id::B32F, id::PLXYZ8, 0, pxc_kernel_group::B,
                        form<to_xyz<planar8, b32f_samples<true>, true>, 3, 1>());

    put<from_xyz_cell, yuv8_samples<yv24>, packed8>(table, id::XYZ8, id::YV24);
    put<from_xyz_cell, rgb8_samples<bgra>, packed8>(table, id::XYZ8, id::BGRA);
    put<from_xyz_cell, rgb8_samples<bgr3>, packed8>(table, id::XYZ8, id::BGR3);
    put<from_xyz_cell, rgb8_samples<bgr4>, packed8>(table, id::XYZ8, id::BGR4);
    put<from_xyz_cell, rgb8_samples<planar_pixels>, packed8>(table, id::XYZ8, id::R24P);
    put<from_xyz_cell, yuv8_samples<vuya>, planar8>(table, id::PLXYZ8, id::VUYA);
    put<from_xyz_cell, yuv8_samples<ayuv>, planar8>(table, id::PLXYZ8, id::AYUV);
    put<from_xyz_cell, yuv8_samples<yv24>, planar8>(table, id::PLXYZ8, id::YV24);
    put<from_xyz_cell, rgb8_samples<bgra>, planar8>(table, id::PLXYZ8, id::BGRA);
    put<from_xyz_cell, rgb8_samples<argb>, planar8>(table, id::PLXYZ8, id::ARGB);
    put<from_xyz_cell, rgb8_samples<r555>, planar8>(table, id::PLXYZ8, id::R555);
    put<from_xyz_cell, rgb8_samples<r565>, planar8>(table, id::PLXYZ8, id::R565);
    put<from_xyz_cell, rgb8_samples<bgr3>, planar8>(table, id::PLXYZ8, id::BGR3);
    put<from_xyz_cell, rgb8_samples<bgr4>, planar8>(table, id::PLXYZ8, id::BGR4);
    put<from_xyz_cell, rgb8_samples<planar_pixels>, planar8>(table, id::PLXYZ8, id::R24P);
    pxc_register_kernel(table, id::PLXYZ8, id::Y32F, 0, pxc_kernel_group::A, form<xyz_to_y32f<false>, 1, 3>());
    pxc_register_kernel(table, id::PLXYZ8, id::Y32F, 0, pxc_kernel_group::B, form<xyz_to_y32f<true>, 1, 3>());
    pxc_register_kernel(table, id::PLXYZ8, id::B32F, 0, pxc_kernel_group::B, form<xyz_to_b32f, 1, 3>());
    put<from_xyz_cell, dpx10_samples, planar16>(table, id::PLXYZ10, id::DPX10);

    // 16-bit planes: W4nn (Y, V, U) and RnnP (R, G, B) to and from the planar X'Y'Z' of their depth.
    constexpr id w4[] = {id::W409, id::W410, id::W411, id::W412, id::W413, id::W414, id::W415, id::W416};
    constexpr id rp[] = {id::R27P, id::R30P, id::R33P, id::R36P, id::R39P, id::R42P, id::R45P, id::R48P};
    constexpr id xyz[] = {id::PLXYZ9,  id::PLXYZ10, id::PLXYZ11, id::PLXYZ12,
                          id::PLXYZ13, id::PLXYZ14, id::PLXYZ15, id::PLXYZ16};
    for (int k = 0; k < 8; ++k) {
        for (id source : {w4[k], rp[k]}) {
            put<to_xyz_cell, planar16, planar16>(table, source, xyz[k]);
            put<from_xyz_cell, planar16, planar16>(table, xyz[k], source);
        }
    }
}

}  // namespace quorvane::colour
