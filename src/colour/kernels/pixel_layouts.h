// Readers and writers of one pixel for the layouts that the portable format-pair kernels share: 8-bit RGB (packed
// bytes, 5- and 6-bit fields, planar) and 8-bit YUV 4:4:4 (packed and planar). Each layout has load(planes, i) and
// store(planes, i, pixel) over the planes of a format-pair kernel's call form.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace quorvane::colour::pixel_layouts {

// Sample i of type T in a row of bytes, whatever the row's alignment.
template <typename T>
T load(const std::uint8_t* p, std::int64_t i) {
    T v;
    std::memcpy(&v, p + sizeof(T) * i, sizeof(T));
    return v;
}

template <typename T>
void store(std::uint8_t* p, std::int64_t i, T v) {
    std::memcpy(p + sizeof(T) * i, &v, sizeof(T));
}

// One CLJR word from four 8-bit luma samples and a chroma pair: V in bits 0-5, U in 6-11, Y0 .. Y3 in five bits
// each from bit 12; the low bits of each sample are dropped.
inline std::uint32_t cljr_word(const std::uint8_t* y, std::uint8_t v, std::uint8_t u) {
    std::uint32_t w = static_cast<std::uint32_t>(v >> 2) | static_cast<std::uint32_t>(u >> 2) << 6;
    for (int k = 0; k < 4; ++k) {
        w |= static_cast<std::uint32_t>(y[k] >> 3) << (12 + 5 * k);
    }
    return w;
}

struct rgba8 {
    std::uint8_t r, g, b, a;
};

// Four or three bytes a pixel at fixed positions; `A` is -1 without alpha, `Pad` a byte written as `Fill` and
// never read.
template <int R, int G, int B, int A, int Size, int Pad = -1, std::uint8_t Fill = 0>
struct byte_pixels {
    static constexpr int planes = 1;
    static constexpr bool alpha = A >= 0;
    static rgba8 load(const std::uint8_t* const* p, std::int64_t i) {
        const std::uint8_t* q = p[0] + Size * i;
        if constexpr (alpha) {
            return {q[R], q[G], q[B], q[A]};
        } else {
            return {q[R], q[G], q[B], std::uint8_t{255}};
        }
    }
    static void store(std::uint8_t* const* p, std::int64_t i, rgba8 c) {
        std::uint8_t* q = p[0] + Size * i;
        if constexpr (Size == 4 && (A >= 0 || Pad >= 0) && std::endian::native == std::endian::little) {
            // The four bytes as one word, which the compiler vectorises where it would not the byte stores.
            const auto at = [](std::uint8_t v, int byte) { return static_cast<std::uint32_t>(v) << (8 * byte); };
            const std::uint32_t w = at(c.r, R) | at(c.g, G) | at(c.b, B) | at(A >= 0 ? c.a : Fill, A >= 0 ? A : Pad);
            std::memcpy(q, &w, sizeof w);
            return;
        }
        q[R] = c.r, q[G] = c.g, q[B] = c.b;
        if constexpr (alpha) {
            q[A] = c.a;
        }
        if constexpr (Pad >= 0) {
            q[Pad] = Fill;
        }
    }
};

// Little-endian 16-bit words of 5- or 6-bit fields: 5-bit fields keep the top bits of an 8-bit component and
// widen back without replication (white reads as 248).
template <int GreenBits>
struct word_pixels {
    static constexpr int planes = 1;
    static constexpr bool alpha = false;
    static constexpr int red_shift = 5 + GreenBits;
    static rgba8 load(const std::uint8_t* const* p, std::int64_t i) {
        const std::uint8_t* q = p[0] + 2 * i;
        const auto v = static_cast<std::uint32_t>(q[0] | (q[1] << 8));
        return {static_cast<std::uint8_t>(((v >> red_shift) & 31) << 3),
                static_cast<std::uint8_t>(((v >> 5) & ((1u << GreenBits) - 1)) << (8 - GreenBits)),
                static_cast<std::uint8_t>((v & 31) << 3), 255};
    }
    static void store(std::uint8_t* const* p, std::int64_t i, rgba8 c) {
        const auto v =
            static_cast<std::uint32_t>(((c.r >> 3) << red_shift) | ((c.g >> (8 - GreenBits)) << 5) | (c.b >> 3));
        std::uint8_t* q = p[0] + 2 * i;
        q[0] = static_cast<std::uint8_t>(v);
        q[1] = static_cast<std::uint8_t>(v >> 8);
    }
};

// Three planes of 8-bit samples: R, G, B.
struct planar_pixels {
    static constexpr int planes = 3;
    static constexpr bool alpha = false;
    static rgba8 load(const std::uint8_t* const* p, std::int64_t i) { return {p[0][i], p[1][i], p[2][i], 255}; }
    static void store(std::uint8_t* const* p, std::int64_t i, rgba8 c) { p[0][i] = c.r, p[1][i] = c.g, p[2][i] = c.b; }
};

using bgra = byte_pixels<2, 1, 0, 3, 4>;
using argb = byte_pixels<1, 2, 3, 0, 4>;
// RGBA carries alpha as BGRA and ARGB do; the fourth byte of BGR4 carries no picture data and is written 0.
using rgba = byte_pixels<0, 1, 2, 3, 4>;
using bgr4 = byte_pixels<2, 1, 0, -1, 4, 3, 0>;
using bgr3 = byte_pixels<2, 1, 0, -1, 3>;
using rgb3 = byte_pixels<0, 1, 2, -1, 3>;
using r555 = word_pixels<5>;
using r565 = word_pixels<6>;

struct yuva8 {
    std::uint8_t y, u, v, a;
};

// Packed 4:4:4 YUV with alpha at fixed byte positions.
template <int Y, int U, int V, int A>
struct packed_yuv {
    static constexpr int planes = 1;
    static constexpr bool alpha = true;
    static yuva8 load(const std::uint8_t* const* p, std::int64_t i) {
        const std::uint8_t* q = p[0] + 4 * i;
        return {q[Y], q[U], q[V], q[A]};
    }
    static void store(std::uint8_t* const* p, std::int64_t i, yuva8 c) {
        std::uint8_t* q = p[0] + 4 * i;
        q[Y] = c.y, q[U] = c.u, q[V] = c.v, q[A] = c.a;
    }
};

// Planar 4:4:4 YUV in the converter's plane order Y, V, U.
struct planar_yuv {
    static constexpr int planes = 3;
    static constexpr bool alpha = false;
    static yuva8 load(const std::uint8_t* const* p, std::int64_t i) { return {p[0][i], p[2][i], p[1][i], 255}; }
    static void store(std::uint8_t* const* p, std::int64_t i, yuva8 c) { p[0][i] = c.y, p[1][i] = c.v, p[2][i] = c.u; }
};

using ayuv = packed_yuv<1, 2, 3, 0>;
using vuya = packed_yuv<2, 1, 0, 3>;
using yv24 = planar_yuv;

}  // namespace quorvane::colour::pixel_layouts
