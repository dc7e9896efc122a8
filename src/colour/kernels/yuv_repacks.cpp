// Portable repacks between YUV layouts that move samples without arithmetic: chroma interleaving, grey to 4:2:2,
// byte reversal, packed 4:4:4 to planar, planar to packed 4:2:2, and the 4:1:1 layouts.
#include "colour/kernels/families.h"

#include "colour/kernels/pixel_layouts.h"
#include "colour/maths/range_remap.h"

#include <cstdint>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

namespace quorvane::colour {
namespace {

using u8 = std::uint8_t;
using i32 = std::int32_t;

using pixel_layouts::cljr_word;
using pixel_layouts::load;
using pixel_layouts::store;

// One interleaved chroma plane into two and back; n counts pairs. The caller passes the plane of the component
// that comes first in each pair first, so one kernel serves U-first and V-first layouts.
template <typename T>
void deinterleave(u8* d0, u8* d1, u8*, const u8* s0, i32 n, const void*) {
    for (std::int64_t i = 0; i < n; ++i) {
        store<T>(d0, i, load<T>(s0, 2 * i));
        store<T>(d1, i, load<T>(s0, 2 * i + 1));
    }
}

template <typename T>
void interleave(u8* d0, const u8* s0, const u8* s1, const u8*, i32 n, const void*) {
    for (std::int64_t i = 0; i < n; ++i) {
        store<T>(d0, 2 * i, load<T>(s0, i));
        store<T>(d0, 2 * i + 1, load<T>(s1, i));
    }
}

// Two planes of 10-bit chroma into their 16-bit container's pairs, each sample range-mapped on the way.
void interleave_shifted(u8* d0, const u8* s0, const u8* s1, const u8*, i32 n, const void* block) {
    const auto& p = *static_cast<const pxc_range_params_t*>(block);
    for (std::int64_t i = 0; i < n; ++i) {
        store<std::uint16_t>(d0, 2 * i, static_cast<std::uint16_t>(pxc_range_remap(p, load<std::uint16_t>(s0, i))));
        store<std::uint16_t>(d0, 2 * i + 1, static_cast<std::uint16_t>(pxc_range_remap(p, load<std::uint16_t>(s1, i))));
    }
}

// Grey to planar 4:2:2 with neutral chroma. 8-bit lines get n / 2 chroma samples, deeper ones ceil(n / 2).
void grey8_to_planar422(u8* d0, u8* d1, u8* d2, const u8* s0, i32 n, const void*) {
    if (n <= 0) {
        return;
    }
    std::memcpy(d0, s0, static_cast<std::size_t>(n));
    std::memset(d1, 128, static_cast<std::size_t>(n / 2));
    std::memset(d2, 128, static_cast<std::size_t>(n / 2));
}

template <int Bits>
void grey16_to_planar422(u8* d0, u8* d1, u8* d2, const u8* s0, i32 n, const void*) {
    if (n <= 0) {
        return;
    }
    std::memcpy(d0, s0, 2 * static_cast<std::size_t>(n));
    constexpr auto mid = static_cast<std::uint16_t>(1u << (Bits - 1));
    for (std::int64_t i = 0; i < (static_cast<std::int64_t>(n) + 1) / 2; ++i) {
        store(d1, i, mid);
        store(d2, i, mid);
    }
}

// VUYA to AYUV and back, and BGRA to ARGB and back: the four bytes of each pixel in reverse order.
void reverse_bytes(u8* d0, const u8* s0, i32 n, const void*) {
    for (std::int64_t i = 0; i < n; ++i) {
        const u8* s = s0 + 4 * i;
        u8* d = d0 + 4 * i;
        const u8 b0 = s[0], b1 = s[1], b2 = s[2], b3 = s[3];
        d[0] = b3, d[1] = b2, d[2] = b1, d[3] = b0;
    }
}

// Packed 4:4:4 to planar Y, V, U by byte positions; alpha is dropped.
template <int Y, int V, int U>
void packed444_to_planar(u8* d0, u8* d1, u8* d2, const u8* s0, i32 n, const void*) {
    for (std::int64_t i = 0; i < n; ++i) {
        const u8* s = s0 + 4 * i;
        d0[i] = s[Y], d1[i] = s[V], d2[i] = s[U];
    }
}

// Packed 4:2:2: groups of four samples of type T per pixel pair, at positions Y0, Y1, U, V; 10-bit samples of
// Y210 sit in the top bits (Shift 6).
template <int Y0, int Y1, int U, int V, typename T = u8, int Shift = 0>
struct pairs {
    using sample = T;
    static constexpr int y0 = Y0, y1 = Y1, u = U, v = V, shift = Shift;
};
using yuy2 = pairs<0, 2, 1, 3>;
using uyvy = pairs<1, 3, 0, 2>;
using yvyu = pairs<0, 2, 3, 1>;
using vyuy = pairs<1, 3, 2, 0>;
using y210 = pairs<0, 2, 1, 3, std::uint16_t, 6>;
using y216 = pairs<0, 2, 1, 3, std::uint16_t>;
using v216 = pairs<1, 3, 0, 2, std::uint16_t>;

template <typename Dst, typename Src>
void pairs_to_pairs(u8* d0, const u8* s0, i32 n, const void*) {
    using T = typename Src::sample;
    for (std::int64_t p = 0; p < n / 2; ++p) {
        const T y0 = load<T>(s0, 4 * p + Src::y0), y1 = load<T>(s0, 4 * p + Src::y1);
        const T u = load<T>(s0, 4 * p + Src::u), v = load<T>(s0, 4 * p + Src::v);
        store<T>(d0, 4 * p + Dst::y0, y0);
        store<T>(d0, 4 * p + Dst::y1, y1);
        store<T>(d0, 4 * p + Dst::u, u);
        store<T>(d0, 4 * p + Dst::v, v);
    }
}

// To planar Y, V, U; samples come down from the top bits.
template <typename Src>
void pairs_to_planar(u8* d0, u8* d1, u8* d2, const u8* s0, i32 n, const void*) {
    using T = typename Src::sample;
    const auto down = [](T x) { return static_cast<T>(x >> Src::shift); };
    for (std::int64_t p = 0; p < n / 2; ++p) {
        store<T>(d0, 2 * p, down(load<T>(s0, 4 * p + Src::y0)));
        store<T>(d0, 2 * p + 1, down(load<T>(s0, 4 * p + Src::y1)));
        store<T>(d1, p, down(load<T>(s0, 4 * p + Src::v)));
        store<T>(d2, p, down(load<T>(s0, 4 * p + Src::u)));
    }
}

// From planar Y, V, U; a last odd pixel is not written. Samples go up into the top bits, modulo the container.
template <typename Dst>
void planar_to_pairs(u8* d0, const u8* s0, const u8* s1, const u8* s2, i32 n, const void*) {
    using T = typename Dst::sample;
    const auto up = [](T x) { return static_cast<T>(x << Dst::shift); };
    for (std::int64_t p = 0; p < n / 2; ++p) {
        store<T>(d0, 4 * p + Dst::y0, up(load<T>(s0, 2 * p)));
        store<T>(d0, 4 * p + Dst::y1, up(load<T>(s0, 2 * p + 1)));
        store<T>(d0, 4 * p + Dst::u, up(load<T>(s2, p)));
        store<T>(d0, 4 * p + Dst::v, up(load<T>(s1, p)));
    }
}

// The luma plane alone: planar 4:2:2 to grey.
template <typename T>
void luma_only(u8* d0, const u8* s0, const u8*, const u8*, i32 n, const void*) {
    if (n > 0) {
        std::memcpy(d0, s0, sizeof(T) * static_cast<std::size_t>(n));
    }
}

// Planar 4:4:4 to packed, with an opaque alpha.
template <int Y, int V, int U, int A>
void planar_to_packed444(u8* d0, const u8* s0, const u8* s1, const u8* s2, i32 n, const void*) {
    for (std::int64_t i = 0; i < n; ++i) {
        u8* d = d0 + 4 * i;
        d[Y] = s0[i], d[V] = s1[i], d[U] = s2[i], d[A] = 255;
    }
}

// Y410: one little-endian word a pixel, U in bits 0-9, Y in 10-19, V in 20-29, alpha in 30-31 (written as 3).
void y410_to_planar(u8* d0, u8* d1, u8* d2, const u8* s0, i32 n, const void*) {
    for (std::int64_t i = 0; i < n; ++i) {
        const std::uint32_t w = load<std::uint32_t>(s0, i);
        store(d0, i, static_cast<std::uint16_t>((w >> 10) & 0x3FF));
        store(d1, i, static_cast<std::uint16_t>((w >> 20) & 0x3FF));
        store(d2, i, static_cast<std::uint16_t>(w & 0x3FF));
    }
}

void planar_to_y410(u8* d0, const u8* s0, const u8* s1, const u8* s2, i32 n, const void*) {
    for (std::int64_t i = 0; i < n; ++i) {
        const std::uint32_t w = static_cast<std::uint32_t>(load<std::uint16_t>(s2, i)) |
                                static_cast<std::uint32_t>(load<std::uint16_t>(s0, i)) << 10 |
                                static_cast<std::uint32_t>(load<std::uint16_t>(s1, i)) << 20 | 3u << 30;
        store(d0, i, w);
    }
}

// Y416: four little-endian words a pixel, U, Y, V, alpha (written as 65535).
void y416_to_planar(u8* d0, u8* d1, u8* d2, const u8* s0, i32 n, const void*) {
    for (std::int64_t i = 0; i < n; ++i) {
        store(d0, i, load<std::uint16_t>(s0, 4 * i + 1));
        store(d1, i, load<std::uint16_t>(s0, 4 * i + 2));
        store(d2, i, load<std::uint16_t>(s0, 4 * i));
    }
}

void planar_to_y416(u8* d0, const u8* s0, const u8* s1, const u8* s2, i32 n, const void*) {
    for (std::int64_t i = 0; i < n; ++i) {
        store(d0, 4 * i, load<std::uint16_t>(s2, i));
        store(d0, 4 * i + 1, load<std::uint16_t>(s0, i));
        store(d0, 4 * i + 2, load<std::uint16_t>(s1, i));
        store(d0, 4 * i + 3, std::uint16_t{65535});
    }
}

// v210: six pixels in four little-endian words of three 10-bit fields, lowest first:
// U0 Y0 V0 | Y1 U1 Y2 | V1 Y3 U2 | Y4 V2 Y5. A last partial group gives (or gets zeros for) its missing samples.
void v210_to_planar(u8* d0, u8* d1, u8* d2, const u8* s0, i32 n, const void*) {
    constexpr int luma[6] = {1, 3, 5, 7, 9, 11}, us[3] = {0, 4, 8}, vs[3] = {2, 6, 10};
    for (std::int64_t x = 0; x < n; x += 6) {
        std::uint16_t f[12];
        for (int w = 0; w < 4; ++w) {
            const std::uint32_t v = load<std::uint32_t>(s0, (x / 6) * 4 + w);
            for (int k = 0; k < 3; ++k) {
                f[3 * w + k] = static_cast<std::uint16_t>((v >> (10 * k)) & 0x3FF);
            }
        }
        for (int i = 0; i < 6 && x + i < n; ++i) {
            store(d0, x + i, f[luma[i]]);
        }
        for (int i = 0; i < 3 && x + 2 * i < n; ++i) {
            store(d2, x / 2 + i, f[us[i]]);
            store(d1, x / 2 + i, f[vs[i]]);
        }
    }
}

void planar_to_v210(u8* d0, const u8* s0, const u8* s1, const u8* s2, i32 n, const void*) {
    for (std::int64_t x = 0; x < n; x += 6) {
        const auto y = [&](int i) -> std::uint32_t { return x + i < n ? load<std::uint16_t>(s0, x + i) : 0u; };
        const auto cb = [&](int i) -> std::uint32_t { return x + 2 * i < n ? load<std::uint16_t>(s2, x / 2 + i) : 0u; };
        const auto cr = [&](int i) -> std::uint32_t { return x + 2 * i < n ? load<std::uint16_t>(s1, x / 2 + i) : 0u; };
        const std::int64_t left = n - x;
        const std::uint32_t words[4] = {
            cb(0) | y(0) << 10 | cr(0) << 20,
            y(1) | (left > 2 ? cb(1) << 10 | y(2) << 20 : 0u),
            left > 2 ? cr(1) | y(3) << 10 | (left > 4 ? cb(2) << 20 : 0u) : 0u,
            left > 4 ? y(4) | cr(2) << 10 | y(5) << 20 : 0u,
        };
        for (int w = 0; w < 4; ++w) {
            store(d0, (x / 6) * 4 + w, words[w]);
        }
    }
}

// CLJR words: V in bits 0-5, U in 6-11, Y0 .. Y3 in five bits each from bit 12. Fields widen without replication.
void cljr_to_411p(u8* d0, u8* d1, u8* d2, const u8* s0, i32 n, const void*) {
    for (std::int64_t g = 0; g < n / 4; ++g) {
        const std::uint32_t w = load<std::uint32_t>(s0, g);
        for (int k = 0; k < 4; ++k) {
            d0[4 * g + k] = static_cast<u8>(((w >> (12 + 5 * k)) & 31) << 3);
        }
        d1[g] = static_cast<u8>((w & 63) << 2);
        d2[g] = static_cast<u8>(((w >> 6) & 63) << 2);
    }
}

void p411_to_cljr(u8* d0, const u8* s0, const u8* s1, const u8* s2, i32 n, const void*) {
    for (std::int64_t g = 0; g < n / 4; ++g) {
        store(d0, g, cljr_word(s0 + 4 * g, s1[g], s2[g]));
    }
}

// Y41P groups of 8 pixels: U0 Y0 V0 Y1 U4 Y2 V4 Y3 Y4 Y5 Y6 Y7. With n mod 8 = 4 a last half group is written with
// zeros in place of the second half.
void write_y41p(u8* d, const u8 (&y)[8], u8 u0, u8 v0, u8 u4, u8 v4, bool half) {
    const u8 group[12] = {u0, y[0], v0, y[1], half ? u8{0} : u4, y[2], half ? u8{0} : v4, y[3], y[4], y[5], y[6], y[7]};
    std::memcpy(d, group, sizeof group);
}

template <typename Group>
void y41p_groups(u8* d0, i32 n, Group group) {
    std::int64_t g = 0;
    for (; g < n / 8; ++g) {
        group(d0 + 12 * g, g, false);
    }
    if (n % 8 == 4) {
        group(d0 + 12 * g, g, true);
    }
}

void p411_to_y41p(u8* d0, const u8* s0, const u8* s1, const u8* s2, i32 n, const void*) {
    y41p_groups(d0, n, [&](u8* d, std::int64_t g, bool half) {
        u8 y[8] = {};
        std::memcpy(y, s0 + 8 * g, half ? 4 : 8);
        write_y41p(d, y, s2[2 * g], s1[2 * g], half ? u8{0} : s2[2 * g + 1], half ? u8{0} : s1[2 * g + 1], half);
    });
}

void cljr_to_y41p(u8* d0, const u8* s0, i32 n, const void*) {
    y41p_groups(d0, n, [&](u8* d, std::int64_t g, bool half) {
        u8 y[8] = {}, u[2] = {}, v[2] = {};
        for (int h = 0; h < (half ? 1 : 2); ++h) {
            const std::uint32_t w = load<std::uint32_t>(s0, 2 * g + h);
            for (int k = 0; k < 4; ++k) {
                y[4 * h + k] = static_cast<u8>(((w >> (12 + 5 * k)) & 31) << 3);
            }
            v[h] = static_cast<u8>((w & 63) << 2);
            u[h] = static_cast<u8>(((w >> 6) & 63) << 2);
        }
        write_y41p(d, y, u[0], v[0], u[1], v[1], half);
    });
}

template <typename Fn>
void put(pxc_kernel_table_t& table, pxc_format_id s, pxc_format_id d, Fn* kernel) {
    pxc_register_kernel(table, s, d, 0, pxc_kernel_group::C, kernel);
}

template <int... Bits>
void register_grey(pxc_kernel_table_t& table, std::integer_sequence<int, Bits...>) {
    constexpr pxc_format_id grey[] = {pxc_format_id::Y09, pxc_format_id::Y10, pxc_format_id::Y11, pxc_format_id::Y12,
                                      pxc_format_id::Y13, pxc_format_id::Y14, pxc_format_id::Y15, pxc_format_id::Y16};
    constexpr pxc_format_id planar[] = {pxc_format_id::W209, pxc_format_id::W210, pxc_format_id::W211,
                                        pxc_format_id::W212, pxc_format_id::W213, pxc_format_id::W214,
                                        pxc_format_id::W215, pxc_format_id::W216};
    (put(table, grey[Bits - 9], planar[Bits - 9], grey16_to_planar422<Bits>), ...);
}

// The four 8-bit packed 4:2:2 layouts into one another and from and to YV16.
template <typename Src, typename... Dst>
void register_pairs_row(pxc_kernel_table_t& table, pxc_format_id source, const pxc_format_id (&ids)[4]) {
    int k = 0;
    ((std::is_same_v<Src, Dst> ? void() : put(table, source, ids[k], pairs_to_pairs<Dst, Src>), ++k), ...);
    put(table, source, pxc_format_id::YV16, pairs_to_planar<Src>);
    put(table, pxc_format_id::YV16, source, planar_to_pairs<Src>);
}

template <std::size_t... K>
void register_pairs(pxc_kernel_table_t& table, std::index_sequence<K...>) {
    using layouts = std::tuple<uyvy, yuy2, yvyu, vyuy>;
    constexpr pxc_format_id ids[4] = {pxc_format_id::UYVY, pxc_format_id::YUY2, pxc_format_id::YVYU,
                                      pxc_format_id::VYUY};
    (register_pairs_row<std::tuple_element_t<K, layouts>, uyvy, yuy2, yvyu, vyuy>(table, ids[K], ids), ...);
}

}  // namespace

void pxc_register_yuv_repacks(pxc_kernel_table_t& table) {
    using id = pxc_format_id;
    for (const semi_planar_pair& pair : semi_planar_8bit) {
        put(table, pair.interleaved, pair.planar, deinterleave<u8>);
        put(table, pair.planar, pair.interleaved, interleave<u8>);
    }
    for (const semi_planar_pair& pair : semi_planar_16bit) {
        put(table, pair.interleaved, pair.planar, deinterleave<std::uint16_t>);
        put(table, pair.planar, pair.interleaved, interleave<std::uint16_t>);
    }
    for (const semi_planar_pair& pair : shifted_semi_planar) {
        put(table, pair.planar, pair.interleaved, interleave_shifted);
    }
    put(table, id::GRAY, id::YV16, grey8_to_planar422);
    register_grey(table, std::integer_sequence<int, 9, 10, 11, 12, 13, 14, 15, 16>{});
    put(table, id::VUYA, id::AYUV, reverse_bytes);
    put(table, id::AYUV, id::VUYA, reverse_bytes);
    put(table, id::AYUV, id::YV24, packed444_to_planar<1, 3, 2>);
    put(table, id::VUYA, id::YV24, packed444_to_planar<2, 0, 1>);
    register_pairs(table, std::index_sequence<0, 1, 2, 3>{});
    put(table, id::Y211, id::fmt211P, pairs_to_planar<yuy2>);
    put(table, id::fmt211P, id::Y211, planar_to_pairs<yuy2>);
    put(table, id::Y210, id::W210, pairs_to_planar<y210>);
    put(table, id::W210, id::Y210, planar_to_pairs<y210>);
    put(table, id::Y216, id::W216, pairs_to_planar<y216>);
    put(table, id::W216, id::Y216, planar_to_pairs<y216>);
    put(table, id::v216, id::W216, pairs_to_planar<v216>);
    put(table, id::W216, id::v216, planar_to_pairs<v216>);
    put(table, id::YV16, id::GRAY, luma_only<u8>);
    for (auto [s, d] : {std::pair{id::W209, id::Y09},
                        {id::W210, id::Y10},
                        {id::W211, id::Y11},
                        {id::W212, id::Y12},
                        {id::W213, id::Y13},
                        {id::W214, id::Y14},
                        {id::W215, id::Y15},
                        {id::W216, id::Y16}}) {
        put(table, s, d, luma_only<std::uint16_t>);
    }
    put(table, id::YV24, id::VUYA, planar_to_packed444<2, 0, 1, 3>);
    put(table, id::YV24, id::AYUV, planar_to_packed444<1, 3, 2, 0>);
    put(table, id::Y410, id::W410, y410_to_planar);
    put(table, id::W410, id::Y410, planar_to_y410);
    put(table, id::Y416, id::W416, y416_to_planar);
    put(table, id::W416, id::Y416, planar_to_y416);
    put(table, id::v210, id::W210, v210_to_planar);
    put(table, id::W210, id::v210, planar_to_v210);
    put(table, id::CLJR, id::fmt411P, cljr_to_411p);
    put(table, id::fmt411P, id::CLJR, p411_to_cljr);
    put(table, id::CLJR, id::Y41P, cljr_to_y41p);
    put(table, id::fmt411P, id::Y41P, p411_to_y41p);
}

}  // namespace quorvane::colour
