// Parts of the SSE2 kernels of the cell table's format pairs that are composed from the line kernels: readers
// and writers of pixel layouts to and from 16-bit component rows (Y, Cr, Cb or R, G, B, then alpha), the composed
// kernel that runs a reader, the arithmetic of the pair and a writer in chunks of a few hundred pixels on the
// stack, and its registration. Every part is the SSE2 form of a line kernel that gives its portable twin's
// results, so a composed cell gives its portable kernel's results; a pair whose arithmetic has no SSE2 form is
// left without an SSE2 kernel. Shared by the files of each family of cells, so it has internal linkage.
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "colour/kernels/call_forms.h"
#include "colour/kernels/kernel_table.h"
#include "colour/kernels/line_kernels.h"
#include "colour/kernels/pixel_layouts.h"
#include "colour/kernels/x86/line_kernels_x86.h"
#include "colour/kernels/x86/sse2_lanes.h"

namespace quorvane::colour {
namespace {  // NOLINT(google-build-namespaces): internal linkage is the point

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using i32 = std::int32_t;
using u32 = std::uint32_t;

constexpr u32 chunk = 256;

// The line kernel of a level, or of the highest level below it that has one; null when only the portable one
// exists, which the registration below refuses.
template <int Level, typename Fn>
Fn simd_kernel(const kernel_slots<Fn>& slots) {
    for (int k = Level; k > 0; --k) {
        if (slots.level[k] != nullptr) {
            return slots.level[k];
        }
    }
    return nullptr;
}

using rows_t = u16* const (&)[4];

inline void opaque(u16* alpha, u32 n) {
    std::fill_n(alpha, n, u16{255});
}

// Pixels of `Size` bytes (3 or 4): component k at byte C[k], alpha at byte A (-1: none, read as 255), and a byte
// `Pad` written as `Fill`.
template <int C0, int C1, int C2, int A, int Size, int Pad = -1, int Fill = 0>
struct byte_pixels {
    template <int L>
    static bool simd(const colour_kernel_table& k) {
        return simd_kernel<L>(k.unpack_bytes) != nullptr &&
               (Size == 4 ? simd_kernel<L>(k.pack4) != nullptr : simd_kernel<L>(k.pack3) != nullptr);
    }
    template <int L>
    static void read(const colour_kernel_table& k, const u8* const* s, i32 x, u32 n, rows_t rows) {
        const byte_places places{{C0, C1, C2, A}, Size, 255};
        simd_kernel<L>(k.unpack_bytes)(rows, s[0] + std::size_t{Size} * x, n, places);
    }
    template <int L>
    static void write(const colour_kernel_table& k, u8* const* d, i32 x, u32 n, rows_t rows) {
        u8* out = d[0] + std::size_t{Size} * x;
        if constexpr (Size == 4) {
            const u16* by_byte[4] = {};
            by_byte[C0] = rows[0], by_byte[C1] = rows[1], by_byte[C2] = rows[2];
            if constexpr (A >= 0) {
                by_byte[A] = rows[3];
            }
            static_assert(A >= 0 || Pad >= 0, "every byte of a four-byte pixel is written");
            simd_kernel<L>(k.pack4)(out, by_byte, static_cast<u8>(Fill), n);
        } else {
            const u16* by_byte[3] = {};
            by_byte[C0] = rows[0], by_byte[C1] = rows[1], by_byte[C2] = rows[2];
            simd_kernel<L>(k.pack3)(out, by_byte, n);
        }
    }
};

// Little-endian 16-bit words of 5-bit red and blue and 5- or 6-bit green.
template <int GreenBits>
struct word_pixels {
    static constexpr bit_fields16 fields{{5 + GreenBits, 5, 0}, {5, GreenBits, 5}};
    template <int L>
    static bool simd(const colour_kernel_table& k) {
        return simd_kernel<L>(k.unpack_bits16) != nullptr && simd_kernel<L>(k.pack_bits16) != nullptr;
    }
    template <int L>
    static void read(const colour_kernel_table& k, const u8* const* s, i32 x, u32 n, rows_t rows) {
        u16* const components[3] = {rows[0], rows[1], rows[2]};
        simd_kernel<L>(k.unpack_bits16)(components, s[0] + 2 * std::size_t(x), n, fields);
        opaque(rows[3], n);
    }
    template <int L>
    static void write(const colour_kernel_table& k, u8* const* d, i32 x, u32 n, rows_t rows) {
        const u16* const components[3] = {rows[0], rows[1], rows[2]};
        simd_kernel<L>(k.pack_bits16)(d[0] + 2 * std::size_t(x), components, n, fields);
    }
};

// Three planes of 8-bit samples in row order (Y, V, U or R, G, B).
struct planar8 {
    template <int L>
    static bool simd(const colour_kernel_table& k) {
        return simd_kernel<L>(k.widen) != nullptr && simd_kernel<L>(k.narrow) != nullptr;
    }
    template <int L>
    static void read(const colour_kernel_table& k, const u8* const* s, i32 x, u32 n, rows_t rows) {
        for (int p = 0; p < 3; ++p) {
            simd_kernel<L>(k.widen)(rows[p], s[p] + x, n);
        }
        opaque(rows[3], n);
    }
    template <int L>
    static void write(const colour_kernel_table& k, u8* const* d, i32 x, u32 n, rows_t rows) {
        for (int p = 0; p < 3; ++p) {
            simd_kernel<L>(k.narrow)(d[p] + x, rows[p], n);
        }
    }
};

// Three planes of little-endian 16-bit samples: the rows themselves.
struct planar16 {
    template <int L>
    static bool simd(const colour_kernel_table&) {
        return true;
    }
    template <int L>
    static void read(const colour_kernel_table&, const u8* const* s, i32 x, u32 n, rows_t rows) {
        for (int p = 0; p < 3; ++p) {
            std::memcpy(rows[p], s[p] + 2 * std::size_t(x), 2 * std::size_t{n});
        }
    }
    template <int L>
    static void write(const colour_kernel_table&, u8* const* d, i32 x, u32 n, rows_t rows) {
        for (int p = 0; p < 3; ++p) {
            std::memcpy(d[p] + 2 * std::size_t(x), rows[p], 2 * std::size_t{n});
        }
    }
};

// 10-bit fields in a 32-bit word: R at bit Red, G at 12, B at Blue, and the fixed bits Alpha; DPX10 is stored most
// significant byte first. A writer alone: the matrices' writers mask each field.
template <int Red, int Blue, bool BigEndian, std::uint32_t Alpha>
struct field_words {
    template <int L>
    static bool simd(const colour_kernel_table&) {
        return true;
    }
    static std::uint32_t word(const u16* const* rows, u32 i) {
        const std::uint32_t mask = 0x3FF;
        const std::uint32_t w = (rows[0][i] & mask) << Red | (rows[1][i] & mask) << 12 | (rows[2][i] & mask) << Blue;
        return w | Alpha;
    }
    // Four pixels a step, and single pixels after.
    template <int L>
    static void write(const colour_kernel_table&, u8* const* d, i32 x, u32 n, rows_t rows) {
        const __m128i mask = _mm_set1_epi32(0x3FF), bytes = _mm_set1_epi16(0x00FF);
        const __m128i alpha = _mm_set1_epi32(static_cast<int>(Alpha));
        u8* out = d[0] + 4 * std::size_t(x);
        u32 i = 0;
        for (; i + 4 <= n; i += 4) {
            const auto field = [&](int c, int shift) {
                const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[c] + i));
                return _mm_sll_epi32(_mm_and_si128(_mm_unpacklo_epi16(v, _mm_setzero_si128()), mask),
                                     _mm_cvtsi32_si128(shift));
            };
            __m128i w = _mm_or_si128(_mm_or_si128(field(0, Red), field(1, 12)), _mm_or_si128(field(2, Blue), alpha));
            if constexpr (BigEndian) {
                // Swap the halves of each word, then the bytes of each half.
                const __m128i halves = _mm_shufflehi_epi16(_mm_shufflelo_epi16(w, 0xB1), 0xB1);
                w = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(halves, bytes), 8),
                                 _mm_and_si128(_mm_srli_epi16(halves, 8), bytes));
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * std::size_t{i}), w);
        }
        for (; i < n; ++i) {
            const std::uint32_t w = word(rows, i);
            u8* q = out + 4 * std::size_t{i};
            for (int b = 0; b < 4; ++b) {
                q[b] = static_cast<u8>(w >> (BigEndian ? 24 - 8 * b : 8 * b));
            }
        }
    }
};

using dpx10 = field_words<2, 22, true, 0>;

// The arithmetic between reader and writer.
struct no_matrix {
    template <int L>
    static bool simd(const colour_kernel_table&) {
        return true;
    }
    template <int L>
    static void run(const colour_kernel_table&, const void*, rows_t, u32) {}
};

// A composed cell: the reader, the arithmetic and the writer, chunk by chunk.
template <int L, typename Dst, typename Op, typename Src>
void composed(u8* const* d, const u8* const* s, i32 n, const void* block) {
    const colour_kernel_table& k = colour_kernels();
    alignas(16) u16 storage[4][chunk];
    u16* const rows[4] = {storage[0], storage[1], storage[2], storage[3]};
    for (i32 x = 0; x < n; x += static_cast<i32>(chunk)) {
        const u32 m = std::min(chunk, static_cast<u32>(n - x));
        Src::template read<L>(k, s, x, m, rows);
        Op::template run<L>(k, block, rows, m);
        Dst::template write<L>(k, d, x, m, rows);
    }
}

// Registers a kernel written for the cell directly, in every slot.
template <typename Fn>
void put_direct_group(pxc_kernel_table_t& table, pxc_format_id source, pxc_format_id destination, int level,
                      pxc_kernel_group group, Fn* kernel) {
    const auto f = kernel;
    pxc_register_simd_kernel(table, source, destination, level, group, {f, f, f, f, f, f});
}

template <typename Fn>
void put_direct(pxc_kernel_table_t& table, pxc_format_id source, pxc_format_id destination, int level, Fn* kernel) {
    put_direct_group(table, source, destination, level, pxc_kernel_group::C, kernel);
}

// The planes of a layout, for the call form of its cells.
template <typename T>
constexpr int planes_of = 1;
template <>
constexpr int planes_of<planar8> = 3;
template <>
constexpr int planes_of<planar16> = 3;

// Registers one cell group at level L when every part has a SIMD form there.
template <int L, typename Dst, typename Op, typename Src>
void put(pxc_kernel_table_t& table, pxc_format_id source, pxc_format_id destination, pxc_kernel_group group) {
    const colour_kernel_table& k = colour_kernels();
    if (!Src::template simd<L>(k) || !Op::template simd<L>(k) || !Dst::template simd<L>(k)) {
        return;
    }
    const auto f = call_forms::form<composed<L, Dst, Op, Src>, planes_of<Dst>, planes_of<Src>>();
    pxc_register_simd_kernel(table, source, destination, L, group, {f, f, f, f, f, f});
}

// The SIMD reader and writer of a portable RGB layout, so that both name the same byte positions and fields.
template <typename Portable>
struct simd_layout;
template <int R, int G, int B, int A, int Size, int Pad, std::uint8_t Fill>
struct simd_layout<pixel_layouts::byte_pixels<R, G, B, A, Size, Pad, Fill>> {
    using type = byte_pixels<R, G, B, A, Size, Pad, Fill>;
};
template <int GreenBits>
struct simd_layout<pixel_layouts::word_pixels<GreenBits>> {
    using type = word_pixels<GreenBits>;
};
template <typename Portable>
using simd_of = typename simd_layout<Portable>::type;

using bgra = simd_of<pixel_layouts::bgra>;
using argb = simd_of<pixel_layouts::argb>;
using rgba = simd_of<pixel_layouts::rgba>;
using bgr4 = simd_of<pixel_layouts::bgr4>;
using bgr3 = simd_of<pixel_layouts::bgr3>;
using rgb3 = simd_of<pixel_layouts::rgb3>;
using r555 = simd_of<pixel_layouts::r555>;
using r565 = simd_of<pixel_layouts::r565>;
using r24p = planar8;
// Packed 4:4:4 YUV by the byte of Y, Cr, Cb and alpha.
using vuya = byte_pixels<2, 0, 1, 3, 4>;
using ayuv = byte_pixels<1, 3, 2, 0, 4>;
using yv24 = planar8;

}  // namespace
}  // namespace quorvane::colour
