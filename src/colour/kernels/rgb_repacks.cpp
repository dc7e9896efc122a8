// Portable repacks between the 8-bit RGB layouts: one template over a reader and a writer per layout, registered
// at level 0 in every cell of the kernel table that joins two of them.
#include "colour/kernels/rgb_repacks.h"

#include <cstdint>
#include <type_traits>

namespace quorvane::colour {
namespace {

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
        return {q[R], q[G], q[B], alpha ? q[A < 0 ? 0 : A] : std::uint8_t{255}};
    }
    static void store(std::uint8_t* const* p, std::int64_t i, rgba8 c) {
        std::uint8_t* q = p[0] + Size * i;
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
// The fourth byte of RGBA and BGR4 carries no picture data: RGBA comes out opaque, BGR4 with 0.
using rgba = byte_pixels<0, 1, 2, -1, 4, 3, 255>;
using bgr4 = byte_pixels<2, 1, 0, -1, 4, 3, 0>;
using bgr3 = byte_pixels<2, 1, 0, -1, 3>;
using rgb3 = byte_pixels<0, 1, 2, -1, 3>;
using r555 = word_pixels<5>;
using r565 = word_pixels<6>;

template <typename Dst, typename Src>
void repack(std::uint8_t* const* d, const std::uint8_t* const* s, std::int32_t n) {
    for (std::int64_t i = 0; i < n; ++i) {
        rgba8 c = Src::load(s, i);
        if constexpr (!Src::alpha) {
            c.a = 255;  // a destination with alpha gets an opaque picture
        }
        Dst::store(d, i, c);
    }
}

// The call forms of format-pair kernels: destination planes, source planes, the pixel count, the parameters.
template <typename Dst, typename Src>
void repack_1_1(std::uint8_t* d0, const std::uint8_t* s0, std::int32_t n, const void*) {
    std::uint8_t* const d[] = {d0};
    const std::uint8_t* const s[] = {s0};
    repack<Dst, Src>(d, s, n);
}

template <typename Dst, typename Src>
void repack_3_1(std::uint8_t* d0, std::uint8_t* d1, std::uint8_t* d2, const std::uint8_t* s0, std::int32_t n,
                const void*) {
    std::uint8_t* const d[] = {d0, d1, d2};
    const std::uint8_t* const s[] = {s0};
    repack<Dst, Src>(d, s, n);
}

template <typename Dst, typename Src>
void repack_1_3(std::uint8_t* d0, const std::uint8_t* s0, const std::uint8_t* s1, const std::uint8_t* s2,
                std::int32_t n, const void*) {
    std::uint8_t* const d[] = {d0};
    const std::uint8_t* const s[] = {s0, s1, s2};
    repack<Dst, Src>(d, s, n);
}

template <typename Dst, typename Src>
pxc_line_kernel_fn repack_kernel() {
    if constexpr (std::is_same_v<Dst, Src>) {
        return nullptr;  // not a cell
    } else if constexpr (Src::planes == 3) {
        return pxc_kernel_address(repack_1_3<Dst, Src>);
    } else if constexpr (Dst::planes == 3) {
        return pxc_kernel_address(repack_3_1<Dst, Src>);
    } else {
        return pxc_kernel_address(repack_1_1<Dst, Src>);
    }
}

// The nine layouts, in one list so that every pair is instantiated once.
template <typename... L>
struct layouts {};
using all_layouts = layouts<bgra, argb, r555, r565, rgb3, bgr3, bgr4, planar_pixels, rgba>;
constexpr pxc_format_id ids[] = {pxc_format_id::BGRA, pxc_format_id::ARGB, pxc_format_id::R555,
                                 pxc_format_id::R565, pxc_format_id::RGB3, pxc_format_id::BGR3,
                                 pxc_format_id::BGR4, pxc_format_id::R24P, pxc_format_id::RGBA};

template <typename Src, typename... Dst>
void register_row(pxc_kernel_table_t& table, pxc_format_id source, layouts<Dst...>) {
    int k = 0;
    // A pair that the table does not register is refused there and costs nothing.
    ((pxc_register_kernel(table, source, ids[k], 0, pxc_kernel_group::C, repack_kernel<Dst, Src>()), ++k), ...);
}

template <typename... Src>
void register_all(pxc_kernel_table_t& table, layouts<Src...>) {
    int k = 0;
    ((register_row<Src>(table, ids[k], all_layouts{}), ++k), ...);
}

}  // namespace

void pxc_register_rgb_repacks(pxc_kernel_table_t& table) {
    register_all(table, all_layouts{});
}

}  // namespace quorvane::colour
