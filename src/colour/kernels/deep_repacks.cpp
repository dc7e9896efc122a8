// Portable repacks of the deep RGB layouts (10-bit fields, 16-bit words), the XYZ layouts, float RGB and the
// Y41P sources of the 4:1:1 cells.
#include "colour/kernels/families.h"

#include "colour/kernels/pixel_layouts.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace quorvane::colour {
namespace {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using i32 = std::int32_t;

using pixel_layouts::cljr_word;
using pixel_layouts::load;
using pixel_layouts::store;

u32 load_be32(const u8* p) {
    return static_cast<u32>(p[0]) << 24 | static_cast<u32>(p[1]) << 16 | static_cast<u32>(p[2]) << 8 | p[3];
}

void store_be32(u8* p, u32 v) {
    p[0] = static_cast<u8>(v >> 24), p[1] = static_cast<u8>(v >> 16), p[2] = static_cast<u8>(v >> 8);
    p[3] = static_cast<u8>(v);
}

void store_be16(u8* p, u16 v) {
    p[0] = static_cast<u8>(v >> 8), p[1] = static_cast<u8>(v);
}

u16 load_be16(const u8* p) {
    return static_cast<u16>(p[0] << 8 | p[1]);
}

// 10-bit fields in a 32-bit word: R at bit Red, G at 12, B at Blue, and two low bits of alpha, written as Alpha
// and never read. DPX10 is stored most significant byte first.
template <int Red, int Blue, bool BigEndian, u32 Alpha>
struct field_word {
    static constexpr int red = Red, blue = Blue;
    static constexpr u32 alpha = Alpha;
    static u32 get(const u8* p, std::int64_t i) { return BigEndian ? load_be32(p + 4 * i) : load<u32>(p, i); }
    static void put(u8* p, std::int64_t i, u32 v) {
        if constexpr (BigEndian) {
            store_be32(p + 4 * i, v);
        } else {
            store(p, i, v);
        }
    }
};
using ar10 = field_word<2, 22, false, 3>;
using ab10 = field_word<22, 2, false, 3>;
using dpx10 = field_word<2, 22, true, 0>;

// From and to R30P: three planes of 10-bit samples; samples are OR-ed in unmasked.
template <typename F>
void planar_to_fields(u8* d0, const u8* s0, const u8* s1, const u8* s2, i32 n, const void*) {
    for (std::int64_t i = 0; i < n; ++i) {
        F::put(d0, i,
               static_cast<u32>(load<u16>(s0, i)) << F::red | static_cast<u32>(load<u16>(s1, i)) << 12 |
                   static_cast<u32>(load<u16>(s2, i)) << F::blue | F::alpha);
    }
}

template <typename F>
void fields_to_planar(u8* d0, u8* d1, u8* d2, const u8* s0, i32 n, const void*) {
    for (std::int64_t i = 0; i < n; ++i) {
        const u32 v = F::get(s0, i);
        store(d0, i, static_cast<u16>((v >> F::red) & 0x3FF));
        store(d1, i, static_cast<u16>((v >> 12) & 0x3FF));
        store(d2, i, static_cast<u16>((v >> F::blue) & 0x3FF));
    }
}

// b64a: four big-endian words A, R, G, B; A64L: four little-endian words B, G, R, A. Alpha is written as 65535.
void r48p_to_b64a(u8* d0, const u8* s0, const u8* s1, const u8* s2, i32 n, const void*) {
    for (std::int64_t i = 0; i < n; ++i) {
        u8* p = d0 + 8 * i;
        store_be16(p, 65535), store_be16(p + 2, load<u16>(s0, i)), store_be16(p + 4, load<u16>(s1, i));
        store_be16(p + 6, load<u16>(s2, i));
    }
}

void b64a_to_r48p(u8* d0, u8* d1, u8* d2, const u8* s0, i32 n, const void*) {
    for (std::int64_t i = 0; i < n; ++i) {
        const u8* p = s0 + 8 * i;
        store(d0, i, load_be16(p + 2)), store(d1, i, load_be16(p + 4)), store(d2, i, load_be16(p + 6));
    }
}

void r48p_to_a64l(u8* d0, const u8* s0, const u8* s1, const u8* s2, i32 n, const void*) {
    for (std::int64_t i = 0; i < n; ++i) {
        store(d0, 4 * i, load<u16>(s2, i)), store(d0, 4 * i + 1, load<u16>(s1, i));
        store(d0, 4 * i + 2, load<u16>(s0, i)), store(d0, 4 * i + 3, u16{65535});
    }
}

void a64l_to_r48p(u8* d0, u8* d1, u8* d2, const u8* s0, i32 n, const void*) {
    for (std::int64_t i = 0; i < n; ++i) {
        store(d0, i, load<u16>(s0, 4 * i + 2)), store(d1, i, load<u16>(s0, 4 * i + 1));
        store(d2, i, load<u16>(s0, 4 * i));
    }
}

// Packed X, Y, Z samples of type T and their three planes.
template <typename T>
void packed_to_planes(u8* d0, u8* d1, u8* d2, const u8* s0, i32 n, const void*) {
    for (std::int64_t i = 0; i < n; ++i) {
        store(d0, i, load<T>(s0, 3 * i)), store(d1, i, load<T>(s0, 3 * i + 1)), store(d2, i, load<T>(s0, 3 * i + 2));
    }
}

template <typename T>
void planes_to_packed(u8* d0, const u8* s0, const u8* s1, const u8* s2, i32 n, const void*) {
    for (std::int64_t i = 0; i < n; ++i) {
        store(d0, 3 * i, load<T>(s0, i)), store(d0, 3 * i + 1, load<T>(s1, i)), store(d0, 3 * i + 2, load<T>(s2, i));
    }
}

// B32F: four floats B, G, R, A. From 8-bit planar RGB each code is divided by 255 and alpha is 1; back, each
// component times 255 goes to the nearest code, alpha ignored.
void r24p_to_b32f(u8* d0, const u8* s0, const u8* s1, const u8* s2, i32 n, const void*) {
    for (std::int64_t i = 0; i < n; ++i) {
        store(d0, 4 * i, static_cast<float>(s2[i]) / 255.0f), store(d0, 4 * i + 1, static_cast<float>(s1[i]) / 255.0f);
        store(d0, 4 * i + 2, static_cast<float>(s0[i]) / 255.0f), store(d0, 4 * i + 3, 1.0f);
    }
}

// f * 255 rounded as the vector kernel's conversion rounds it, in the current mode (a conversion sets round to
// nearest, ties to even: 127.5 gives 128, 2.5 gives 2), then clamped to 0 .. 255. A NaN, and a product past the
// 32-bit integers, give 0 as that conversion's out-of-range result does, so that a line's bytes do not depend on
// where the selection splits it.
u8 float_code(float f) {
    const float v = std::nearbyint(f * 255.0f);
    if (std::isnan(v) || v >= 2147483648.0f) {
        return 0;
    }
    return static_cast<u8>(std::clamp(v, 0.0f, 255.0f));
}

void b32f_to_r24p(u8* d0, u8* d1, u8* d2, const u8* s0, i32 n, const void*) {
    for (std::int64_t i = 0; i < n; ++i) {
        d2[i] = float_code(load<float>(s0, 4 * i)), d1[i] = float_code(load<float>(s0, 4 * i + 1));
        d0[i] = float_code(load<float>(s0, 4 * i + 2));
    }
}

// Y41P groups of 8 pixels (U0 Y0 V0 Y1 U4 Y2 V4 Y3 Y4 Y5 Y6 Y7) to 411P planes and to CLJR words. A last half
// group (n mod 8 = 4) gives its four pixels; other rests are not written.
template <typename Put>
void y41p_groups(const u8* s0, i32 n, Put put) {
    constexpr int luma[8] = {1, 3, 5, 7, 8, 9, 10, 11};
    for (std::int64_t g = 0; 8 * g + 4 <= n; ++g) {
        const u8* p = s0 + 12 * g;
        u8 y[8];
        for (int k = 0; k < 8; ++k) {
            y[k] = p[luma[k]];
        }
        put(g, y, p[0], p[2], p[4], p[6], 8 * g + 8 > n);
    }
}

void y41p_to_411p(u8* d0, u8* d1, u8* d2, const u8* s0, i32 n, const void*) {
    y41p_groups(s0, n, [&](std::int64_t g, const u8(&y)[8], u8 u0, u8 v0, u8 u4, u8 v4, bool half) {
        std::memcpy(d0 + 8 * g, y, half ? 4 : 8);
        d2[2 * g] = u0, d1[2 * g] = v0;
        if (!half) {
            d2[2 * g + 1] = u4, d1[2 * g + 1] = v4;
        }
    });
}

void y41p_to_cljr(u8* d0, const u8* s0, i32 n, const void*) {
    y41p_groups(s0, n, [&](std::int64_t g, const u8(&y)[8], u8 u0, u8 v0, u8 u4, u8 v4, bool half) {
        store(d0, 2 * g, cljr_word(y, v0, u0));
        if (!half) {
            store(d0, 2 * g + 1, cljr_word(y + 4, v4, u4));
        }
    });
}

template <typename Fn>
void put(pxc_kernel_table_t& table, pxc_format_id s, pxc_format_id d, Fn* kernel) {
    pxc_register_kernel(table, s, d, 0, pxc_kernel_group::C, kernel);
}

}  // namespace

void pxc_register_deep_repacks(pxc_kernel_table_t& table) {
    using id = pxc_format_id;
    put(table, id::R30P, id::AR10, planar_to_fields<ar10>);
    put(table, id::R30P, id::AB10, planar_to_fields<ab10>);
    put(table, id::R30P, id::DPX10, planar_to_fields<dpx10>);
    put(table, id::AR10, id::R30P, fields_to_planar<ar10>);
    put(table, id::AB10, id::R30P, fields_to_planar<ab10>);
    put(table, id::DPX10, id::R30P, fields_to_planar<dpx10>);
    put(table, id::R48P, id::b64a, r48p_to_b64a);
    put(table, id::b64a, id::R48P, b64a_to_r48p);
    put(table, id::R48P, id::A64L, r48p_to_a64l);
    put(table, id::A64L, id::R48P, a64l_to_r48p);
    put(table, id::XYZ8, id::PLXYZ8, packed_to_planes<u8>);
    put(table, id::PLXYZ8, id::XYZ8, planes_to_packed<u8>);
    put(table, id::XYZ12, id::PLXYZ12, packed_to_planes<u16>);
    put(table, id::PLXYZ12, id::XYZ12, planes_to_packed<u16>);
    put(table, id::R24P, id::B32F, r24p_to_b32f);
    put(table, id::B32F, id::R24P, b32f_to_r24p);
    put(table, id::Y41P, id::fmt411P, y41p_to_411p);
    put(table, id::Y41P, id::CLJR, y41p_to_cljr);
}

}  // namespace quorvane::colour
