// SSE2 kernels of the cell table's format pairs, composed from the line kernels: a reader of the source layout
// into 16-bit component rows (Y, Cr, Cb or R, G, B, then alpha), the matrix of the pair if it has one, and a writer
// of the destination layout, in chunks of a few hundred pixels on the stack. Every part is the SSE2 form of a line
// kernel that gives its portable twin's results, so the cell gives its portable kernel's results; a pair whose
// matrix has no SSE2 form is left without an SSE2 kernel.
#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "colour/kernels/call_forms.h"
#include "colour/kernels/float_yuv_kernels.h"
#include "colour/kernels/xyz_kernels.h"
#include "colour/kernels/yuv_repacks.h"
#include "colour/line_kernels.h"
#include "colour/table/kernel_table.h"
#include "colour/x86/line_kernels_x86.h"
#include "colour/x86/sse2_lanes.h"
#include "colour/xyz_pixels.h"

namespace quorvane::colour {
namespace {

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

void opaque(u16* alpha, u32 n) {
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
// significant byte first. The matrices' writers mask each field; the repacks OR the samples in unmasked.
template <int Red, int Blue, bool BigEndian, std::uint32_t Alpha, bool Masked>
struct field_words {
    template <int L>
    static bool simd(const colour_kernel_table& k) {
        return simd_kernel<L>(k.unpack_fields) != nullptr;
    }
    template <int L>
    static void read(const colour_kernel_table& k, const u8* const* s, i32 x, u32 n, rows_t rows) {
        static constexpr field_reads fields{{Red, 12, Blue, 0}, {0x3FF, 0x3FF, 0x3FF, 0}, BigEndian};
        u16* const components[4] = {rows[0], rows[1], rows[2], nullptr};
        simd_kernel<L>(k.unpack_fields)(components, s[0] + 4 * std::size_t(x), n, fields);
    }
    static std::uint32_t word(const u16* const* rows, u32 i) {
        const std::uint32_t mask = Masked ? 0x3FFu : 0xFFFFu;
        const std::uint32_t w = (rows[0][i] & mask) << Red | (rows[1][i] & mask) << 12 | (rows[2][i] & mask) << Blue;
        return w | Alpha;
    }
    // Four pixels a step, and single pixels after.
    template <int L>
    static void write(const colour_kernel_table&, u8* const* d, i32 x, u32 n, rows_t rows) {
        const __m128i mask = _mm_set1_epi32(Masked ? 0x3FF : 0xFFFF), bytes = _mm_set1_epi16(0x00FF);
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

using dpx10 = field_words<2, 22, true, 0, true>;
using dpx10_repack = field_words<2, 22, true, 0, false>;
using ar10 = field_words<2, 22, false, 3, false>;
using ab10 = field_words<22, 2, false, 3, false>;

// Four pixels of four floats at a time: `quad(i, c)` gets component k of the pixels i .. i + 3 as the lanes of
// c[k]; `single(i)` takes each pixel after the last four.
template <typename Quad, typename Single>
void for_float_pixels(const float* in, u32 n, Quad quad, Single single) {
    u32 i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128 c[4] = {_mm_loadu_ps(in + 4 * i), _mm_loadu_ps(in + 4 * i + 4), _mm_loadu_ps(in + 4 * i + 8),
                       _mm_loadu_ps(in + 4 * i + 12)};
        _MM_TRANSPOSE4_PS(c[0], c[1], c[2], c[3]);
        quad(i, c);
    }
    for (; i < n; ++i) {
        single(i);
    }
}

// Four pixels of four floats from their components, one a vector.
void store_float_pixels(u8* out, __m128 c0, __m128 c1, __m128 c2, __m128 c3) {
    _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
    _mm_storeu_ps(reinterpret_cast<float*>(out), c0);
    _mm_storeu_ps(reinterpret_cast<float*>(out + 16), c1);
    _mm_storeu_ps(reinterpret_cast<float*>(out + 32), c2);
    _mm_storeu_ps(reinterpret_cast<float*>(out + 48), c3);
}

float float_at(const float* row, std::size_t i) {
    float f;
    std::memcpy(&f, row + i, 4);
    return f;
}

// Four 32-bit codes into a row of 16-bit ones.
void store_codes(u16* row, __m128i codes) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(row), pack_low_halves(codes, codes));
}

// B32F read into codes R, G, B: each component times Scale (plus 0.5 with Round), NaN and values from Scale up
// to Scale, values up to 0 to 0, the rest truncated; alpha is ignored.
template <bool Round, int Scale = 255>
struct float_codes {
    template <int L>
    static bool simd(const colour_kernel_table&) {
        return true;
    }
    static u16 code(float f) {
        constexpr auto scale = static_cast<float>(Scale);
        const float v = f * scale + (Round ? 0.5f : 0.0f);
        return v != v || v >= scale ? u16{Scale} : (v > 0.0f ? static_cast<u16>(v) : u16{0});
    }
    template <int L>
    static void read(const colour_kernel_table&, const u8* const* s, i32 x, u32 n, rows_t rows) {
        const float* in = reinterpret_cast<const float*>(s[0] + 16 * std::size_t(x));
        const __m128 scale = _mm_set1_ps(static_cast<float>(Scale)), add = _mm_set1_ps(Round ? 0.5f : 0.0f);
        const __m128 top = scale, zero = _mm_setzero_ps();
        // minps gives its second operand when the first is NaN: NaN becomes 255.
        const auto codes = [&](__m128 c) {
            return _mm_cvttps_epi32(_mm_max_ps(_mm_min_ps(_mm_add_ps(_mm_mul_ps(c, scale), add), top), zero));
        };
        for_float_pixels(
            in, n,
            [&](u32 i, const __m128(&bgra)[4]) {
                for (int c = 0; c < 3; ++c) {
                    store_codes(rows[c] + i, codes(bgra[2 - c]));
                }
            },
            [&](u32 i) {
                for (int c = 0; c < 3; ++c) {
                    rows[c][i] = code(float_at(in, 4 * i + (2 - c)));
                }
            });
    }
};

// Y32F (floats V, U, Y, A) read into 8-bit codes Y, V, U as the way to X'Y'Z' takes them: luma times 255 plus 0.5,
// chroma times 255 plus 128, NaN to 255, the rest clamped to 0 .. 255 and truncated.
struct y32f_codes {
    template <int L>
    static bool simd(const colour_kernel_table&) {
        return true;
    }
    template <int L>
    static void read(const colour_kernel_table&, const u8* const* s, i32 x, u32 n, rows_t rows) {
        const float* in = reinterpret_cast<const float*>(s[0] + 16 * std::size_t(x));
        const xyz_float_codes scalar(8);
        const __m128 steps = _mm_set1_ps(255.0f), zero = _mm_setzero_ps();
        const __m128 half = _mm_set1_ps(0.5f), middle = _mm_set1_ps(128.0f);
        // minps gives its second operand when the first is NaN: NaN becomes 255.
        const auto codes = [&](__m128 c, __m128 add) {
            return _mm_cvttps_epi32(_mm_max_ps(_mm_min_ps(_mm_add_ps(_mm_mul_ps(c, steps), add), steps), zero));
        };
        for_float_pixels(
            in, n,
            [&](u32 i, const __m128(&vuya)[4]) {
                store_codes(rows[0] + i, codes(vuya[2], half));
                store_codes(rows[1] + i, codes(vuya[0], middle));
                store_codes(rows[2] + i, codes(vuya[1], middle));
            },
            [&](u32 i) {
                rows[0][i] = scalar.luma_code(float_at(in, 4 * i + 2));
                rows[1][i] = scalar.chroma_code(float_at(in, 4 * i));
                rows[2][i] = scalar.chroma_code(float_at(in, 4 * i + 1));
            });
    }
};

// Y410: one little-endian word a pixel, Cb in bits 0-9, Y in 10-19, Cr in 20-29, alpha written as 3.
struct y410 {
    template <int L>
    static bool simd(const colour_kernel_table& k) {
        return simd_kernel<L>(k.unpack_fields) != nullptr && simd_kernel<L>(k.pack_fields) != nullptr;
    }
    template <int L>
    static void read(const colour_kernel_table& k, const u8* const* s, i32 x, u32 n, rows_t rows) {
        static constexpr field_reads fields{{10, 20, 0, 0}, {0x3FF, 0x3FF, 0x3FF, 0}, false};
        u16* const components[4] = {rows[0], rows[1], rows[2], nullptr};
        simd_kernel<L>(k.unpack_fields)(components, s[0] + 4 * std::size_t(x), n, fields);
    }
    template <int L>
    static void write(const colour_kernel_table& k, u8* const* d, i32 x, u32 n, rows_t rows) {
        static constexpr field_layout layout{{0, 10, 20}, 3u << 30};
        const u16* const components[3] = {rows[2], rows[0], rows[1]};
        simd_kernel<L>(k.pack_fields)(d[0] + 4 * std::size_t(x), components, nullptr, n, layout);
    }
};

// Y416: four little-endian 16-bit samples a pixel, Cb, Y, Cr, alpha (written as 65535).
struct y416 {
    template <int L>
    static bool simd(const colour_kernel_table& k) {
        return simd_kernel<L>(k.unpack_words) != nullptr && simd_kernel<L>(k.pack4_wide) != nullptr;
    }
    template <int L>
    static void read(const colour_kernel_table& k, const u8* const* s, i32 x, u32 n, rows_t rows) {
        static constexpr word_places places{{1, 2, 0, 3}, 4, false};
        u16* const components[4] = {rows[0], rows[1], rows[2], nullptr};
        simd_kernel<L>(k.unpack_words)(components, s[0] + 8 * std::size_t(x), n, places);
    }
    template <int L>
    static void write(const colour_kernel_table& k, u8* const* d, i32 x, u32 n, rows_t rows) {
        const u16* const components[4] = {rows[2], rows[0], rows[1], nullptr};
        simd_kernel<L>(k.pack4_wide)(d[0] + 8 * std::size_t(x), components, 65535, n, false);
    }
};

// Three little-endian 16-bit samples a pixel (XYZ12), in row order.
struct word_triples {
    template <int L>
    static bool simd(const colour_kernel_table& k) {
        return simd_kernel<L>(k.unpack_words) != nullptr && simd_kernel<L>(k.pack3_wide) != nullptr;
    }
    template <int L>
    static void read(const colour_kernel_table& k, const u8* const* s, i32 x, u32 n, rows_t rows) {
        static constexpr word_places places{{0, 1, 2, 0}, 3, false};
        u16* const components[4] = {rows[0], rows[1], rows[2], nullptr};
        simd_kernel<L>(k.unpack_words)(components, s[0] + 6 * std::size_t(x), n, places);
    }
    template <int L>
    static void write(const colour_kernel_table& k, u8* const* d, i32 x, u32 n, rows_t rows) {
        const u16* const components[3] = {rows[0], rows[1], rows[2]};
        simd_kernel<L>(k.pack3_wide)(d[0] + 6 * std::size_t(x), components, n);
    }
};

// The arithmetic between reader and writer.
struct no_matrix {
    template <int L>
    static bool simd(const colour_kernel_table&) {
        return true;
    }
    template <int L>
    static void run(const colour_kernel_table&, const void*, rows_t, u32) {}
};

template <bool Wide, bool Float>
struct to_rgb {
    template <int L>
    static bool simd(const colour_kernel_table& k) {
        return simd_kernel<L>(k.yuv_to_rgb[Wide][Float]) != nullptr;
    }
    template <int L>
    static void run(const colour_kernel_table& k, const void* block, rows_t rows, u32 n) {
        simd_kernel<L>(k.yuv_to_rgb[Wide][Float])(*static_cast<const pxc_yuv_to_rgb_params_t*>(block), rows[0], rows[1],
                                                  rows[2], n);
    }
};

template <bool Wide, bool Float>
struct to_yuv {
    template <int L>
    static bool simd(const colour_kernel_table& k) {
        return simd_kernel<L>(k.rgb_to_yuv[Wide][Float]) != nullptr;
    }
    template <int L>
    static void run(const colour_kernel_table& k, const void* block, rows_t rows, u32 n) {
        simd_kernel<L>(k.rgb_to_yuv[Wide][Float])(*static_cast<const pxc_rgb_to_yuv_params_t*>(block), rows[0], rows[1],
                                                  rows[2], n);
    }
};

// Four pixels' R'G'B' from X'Y'Z' at a time, as floats of the decoder's encode table; `finish(i, encoded)` writes
// them back into the rows. The pixels after the last four go through the portable arithmetic.
template <typename Finish>
void decode_fours(const xyz_decoder& d, rows_t rows, u32 n, Finish finish) {
    const float* decode = d.tables->decode.data();
    const float* encode = d.tables->encode.data();
    const auto top = static_cast<u16>(std::min<std::size_t>(d.tables->decode.size() - 1, 65535));
    __m128 matrix[9];
    for (int e = 0; e < 9; ++e) {
        matrix[e] = _mm_set1_ps(xyz_to_rgb_matrix[e]);
    }
    const __m128 half = _mm_set1_ps(0.5f), zero = _mm_setzero_ps(), last = _mm_set1_ps(65535.0f);
    u32 i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128 linear[3], encoded[3];
        for (int c = 0; c < 3; ++c) {
            const u16* code = rows[c] + i;
            const auto at = [&](int j) { return decode[std::min(code[j], top)]; };
            linear[c] = _mm_setr_ps(at(0), at(1), at(2), at(3));
        }
        for (int k = 0; k < 3; ++k) {
            const __m128 v =
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(linear[1], matrix[3 * k + 1]), _mm_mul_ps(linear[0], matrix[3 * k])),
                           _mm_mul_ps(linear[2], matrix[3 * k + 2]));
            // maxps gives its second operand when the first is NaN: NaN becomes index 0.
            const __m128i index = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(_mm_add_ps(v, half), zero), last));
            alignas(16) std::int32_t at[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(at), index);
            encoded[k] = _mm_setr_ps(encode[at[0]], encode[at[1]], encode[at[2]], encode[at[3]]);
        }
        finish(i, encoded);
    }
    for (; i < n; ++i) {
        std::uint16_t out[3];
        xyz_decode(d, rows[0][i], rows[1][i], rows[2][i], out);
        rows[0][i] = out[0], rows[1][i] = out[1], rows[2][i] = out[2];
    }
}

// X'Y'Z' codes to R'G'B' (not on to YUV): the decode table by a scalar gather, the matrix in the portable order
// of operations, the index rounded half up with NaN to 0 and clamped to the table, the encode table by a gather,
// and the code rounded half up.
struct xyz_to_rgb {
    template <int L>
    static bool simd(const colour_kernel_table&) {
        return true;
    }
    template <int L>
    static void run(const colour_kernel_table&, const void* block, rows_t rows, u32 n) {
        const __m128 half = _mm_set1_ps(0.5f);
        decode_fours(*static_cast<const xyz_decoder*>(block), rows, n, [&](u32 i, const __m128(&encoded)[3]) {
            for (int k = 0; k < 3; ++k) {
                const __m128i out = _mm_cvttps_epi32(_mm_add_ps(encoded[k], half));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(rows[k] + i), pack_low_halves(out, out));
            }
        });
    }
};

// std::clamp(v, lo, hi) for lo <= hi, NaN to lo: minps gives its second operand, maxps its second, on NaN.
inline __m128 clamp_to(__m128 v, __m128 lo, __m128 hi) {
    return _mm_max_ps(_mm_min_ps(hi, v), lo);
}

// X'Y'Z' on to YUV the floating-point way: the matrix takes the encode table's R'G'B' in [0, 1] unrounded. 8-bit
// codes round by adding 0.5 and truncating; deeper ones scale first and round to nearest (the rounding mode of the
// thread, as the portable kernel's), chroma centred on the block's offset.
struct xyz_to_yuv_float {
    template <int L>
    static bool simd(const colour_kernel_table&) {
        return true;
    }
    template <int L>
    static void run(const colour_kernel_table&, const void* block, rows_t rows, u32 n) {
        xyz_decoder d = *static_cast<const xyz_decoder*>(block);
        d.unit_range = true;
        const pxc_rgb_to_yuv_params_t& p = d.yuv;
        __m128 coef[5];
        for (int k = 0; k < 5; ++k) {
            coef[k] = _mm_set1_ps(p.coef[k]);
        }
        const __m128 lower = _mm_set1_ps(static_cast<float>(p.min));
        const __m128 luma_upper = _mm_set1_ps(static_cast<float>(p.luma_max));
        const __m128 chroma_upper = _mm_set1_ps(static_cast<float>(p.chroma_max));
        const __m128 half = _mm_set1_ps(0.5f), code_scale = _mm_set1_ps(255.0f);
        const __m128 scale = _mm_set1_ps(static_cast<float>((1u << d.bits) - 1));
        const __m128 zero = _mm_setzero_ps(), top = _mm_set1_ps(65535.0f), far = _mm_set1_ps(1073741824.0f);
        const __m128 offset = _mm_set1_ps(static_cast<float>(p.chroma_offset));
        const __m128i lower_code = _mm_set1_epi32(static_cast<int>(p.min));
        const __m128i luma_top = _mm_set1_epi32(static_cast<int>(std::max(p.min, p.luma_max)));
        const __m128i chroma_top = _mm_set1_epi32(static_cast<int>(std::max(p.min, p.chroma_max)));
        const auto store_codes = [&](u32 i, __m128i y, __m128i cb, __m128i cr) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(rows[0] + i), pack_low_halves(y, y));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(rows[1] + i), pack_low_halves(cr, cr));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(rows[2] + i), pack_low_halves(cb, cb));
        };
        decode_fours(d, rows, n, [&](u32 i, const __m128(&e)[3]) {
            if (d.bits <= 8) {
                const __m128 y = _mm_add_ps(_mm_add_ps(_mm_mul_ps(e[1], coef[1]), _mm_mul_ps(e[0], coef[0])),
                                            _mm_mul_ps(e[2], coef[2]));
                const __m128 cb = _mm_mul_ps(_mm_sub_ps(e[2], y), coef[3]);
                const __m128 cr = _mm_mul_ps(_mm_sub_ps(e[0], y), coef[4]);
                const auto chroma = [&](__m128 c) {
                    const __m128 v = _mm_add_ps(_mm_mul_ps(_mm_add_ps(c, half), code_scale), half);
                    return _mm_cvttps_epi32(clamp_to(v, lower, chroma_upper));
                };
                const __m128 luma = _mm_add_ps(_mm_mul_ps(y, code_scale), half);
                store_codes(i, _mm_cvttps_epi32(clamp_to(luma, lower, luma_upper)), chroma(cb), chroma(cr));
                return;
            }
            const __m128 r = _mm_mul_ps(e[0], scale), g = _mm_mul_ps(e[1], scale), b = _mm_mul_ps(e[2], scale);
            const __m128 y =
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(g, coef[1]), _mm_mul_ps(r, coef[0])), _mm_mul_ps(b, coef[2]));
            const __m128 cb = _mm_mul_ps(_mm_sub_ps(b, y), coef[3]), cr = _mm_mul_ps(_mm_sub_ps(r, y), coef[4]);
            // A value rounded to nearest within 0 .. 65535, then clamped to the limits. Clamping before rounding
            // gives the same code and keeps the conversion in range.
            const auto code = [&](__m128 v, __m128i top_code) {
                return clamp_signed(_mm_cvtps_epi32(clamp_to(v, zero, top)), lower_code, top_code);
            };
            const auto centred = [&](__m128 c) {
                const __m128 rounded = _mm_cvtepi32_ps(_mm_cvtps_epi32(clamp_to(c, _mm_sub_ps(zero, far), far)));
                return code(_mm_add_ps(rounded, offset), chroma_top);
            };
            store_codes(i, code(y, luma_top), centred(cb), centred(cr));
        });
    }
};

// X'Y'Z' on to YUV the fixed-point way: R'G'B' codes as above, then the fixed-point RGB to YUV kernel.
struct xyz_to_yuv_fixed {
    template <int L>
    static bool simd(const colour_kernel_table& k) {
        return simd_kernel<L>(k.rgb_to_yuv[0][0]) != nullptr && simd_kernel<L>(k.rgb_to_yuv[1][0]) != nullptr;
    }
    template <int L>
    static void run(const colour_kernel_table& k, const void* block, rows_t rows, u32 n) {
        xyz_decoder rgb = *static_cast<const xyz_decoder*>(block);
        rgb.to_yuv = false;
        xyz_to_rgb::run<L>(k, &rgb, rows, n);
        simd_kernel<L>(k.rgb_to_yuv[rgb.bits > 8][0])(rgb.yuv, rows[0], rows[1], rows[2], n);
    }
};

// Y32F (floats V, U, Y, A) written from 8-bit codes Y, V, U: luma c / 255 within 0 .. 1, chroma c / 255 - 0.5 within
// -0.5 .. 0.5, alpha 1.0.
struct y32f_floats {
    template <int L>
    static bool simd(const colour_kernel_table&) {
        return true;
    }
    template <int L>
    static void write(const colour_kernel_table&, u8* const* d, i32 x, u32 n, rows_t rows) {
        u8* out = d[0] + 16 * std::size_t(x);
        const xyz_float_codes scalar(8);
        const __m128 steps = _mm_set1_ps(255.0f), zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
        const __m128 half = _mm_set1_ps(0.5f), minus_half = _mm_set1_ps(-0.5f);
        const auto unit = [&](int c, u32 i) {
            const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[c] + i));
            return _mm_div_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(v, _mm_setzero_si128())), steps);
        };
        u32 i = 0;
        for (; i + 4 <= n; i += 4) {
            const __m128 y = clamp_to(unit(0, i), zero, one);
            const __m128 v = clamp_to(_mm_sub_ps(unit(1, i), half), minus_half, half);
            const __m128 u = clamp_to(_mm_sub_ps(unit(2, i), half), minus_half, half);
            store_float_pixels(out + 16 * std::size_t{i}, v, u, y, one);
        }
        for (; i < n; ++i) {
            const float pixel[4] = {scalar.chroma(rows[1][i]), scalar.chroma(rows[2][i]), scalar.luma(rows[0][i]),
                                    1.0f};
            std::memcpy(out + 16 * std::size_t{i}, pixel, 16);
        }
    }
};

// The encode table's R'G'B' floats as they stand, as B32F: B, G, R, 1.0.
struct b32f_from_rgb {
    explicit b32f_from_rgb(const xyz_decoder&) {}
    void operator()(u8* out, const __m128 (&e)[3]) const {
        store_float_pixels(out, e[2], e[1], e[0], _mm_set1_ps(1.0f));
    }
};

// The encode table's R'G'B' floats on to Y32F the floating-point way: the block's matrix in the portable order,
// chroma limited to [-0.5, 0.5]; V, U, Y, 1.0.
struct y32f_from_rgb {
    __m128 coef[5];
    explicit y32f_from_rgb(const xyz_decoder& d) {
        for (int k = 0; k < 5; ++k) {
            coef[k] = _mm_set1_ps(d.yuv.coef[k]);
        }
    }
    void operator()(u8* out, const __m128 (&e)[3]) const {
        const __m128 half = _mm_set1_ps(0.5f), minus_half = _mm_set1_ps(-0.5f);
        const __m128 y =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(e[1], coef[1]), _mm_mul_ps(e[0], coef[0])), _mm_mul_ps(e[2], coef[2]));
        const __m128 u = clamp_to(_mm_mul_ps(_mm_sub_ps(e[2], y), coef[3]), minus_half, half);
        const __m128 v = clamp_to(_mm_mul_ps(_mm_sub_ps(e[0], y), coef[4]), minus_half, half);
        store_float_pixels(out, v, u, y, _mm_set1_ps(1.0f));
    }
};

// Planar 8-bit X'Y'Z' to a layout of four floats a pixel from the encode table's R'G'B'. A pixel after the last four
// takes the portable decode, then the same vector arithmetic in one lane.
template <int L, typename Floats>
void xyz_to_floats(u8* const* d, const u8* const* s, i32 n, const void* block) {
    const colour_kernel_table& k = colour_kernels();
    const xyz_decoder& decoder = *static_cast<const xyz_decoder*>(block);
    const Floats floats(decoder);
    alignas(16) u16 storage[4][chunk];
    u16* const rows[4] = {storage[0], storage[1], storage[2], storage[3]};
    for (i32 x = 0; x < n; x += static_cast<i32>(chunk)) {
        const u32 m = std::min(chunk, static_cast<u32>(n - x));
        const u32 fours = m - m % 4;
        u8* out = d[0] + 16 * std::size_t(x);
        planar8::read<L>(k, s, x, m, rows);
        decode_fours(decoder, rows, fours,
                     [&](u32 i, const __m128(&encoded)[3]) { floats(out + 16 * std::size_t{i}, encoded); });
        for (u32 i = fours; i < m; ++i) {
            float e[3];
            xyz_decode_rgb(decoder, rows[0][i], rows[1][i], rows[2][i], e);
            const __m128 lanes[3] = {_mm_set1_ps(e[0]), _mm_set1_ps(e[1]), _mm_set1_ps(e[2])};
            alignas(16) u8 four[64];
            floats(four, lanes);
            std::memcpy(out + 16 * std::size_t{i}, four, 16);
        }
    }
}

// A float rounded half up to a table index, NaN to 0 and the rest clamped to the table (maxps gives its second
// operand when the first is NaN).
inline __m128i table_index(__m128 v, __m128 last) {
    return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(_mm_add_ps(v, _mm_set1_ps(0.5f)), _mm_setzero_ps()), last));
}

template <typename T>
__m128 gather_floats(const T* table, __m128i index) {
    alignas(16) std::int32_t at[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(at), index);
    return _mm_setr_ps(table[at[0]], table[at[1]], table[at[2]], table[at[3]]);
}

// R'G'B' or YUV codes to X'Y'Z' (the block says which). The 8-bit fixed-point way takes 16-bit linear light by a
// gather, sums the products' high halves in 16-bit lanes and gathers the codes; the floating-point way gathers
// linear light at rounded indices, takes the matrix in the portable order and gathers the codes. YUV goes first
// through the 8-bit YUV to RGB kernel on the fixed-point way, through the block's float matrix on the other.
template <bool Float>
struct to_xyz {
    template <int L>
    static bool simd(const colour_kernel_table& k) {
        return simd_kernel<L>(k.yuv_to_rgb[0][0]) != nullptr;
    }
    template <int L>
    static void run(const colour_kernel_table& k, const void* block, rows_t rows, u32 n) {
        xyz_encoder e = *static_cast<const xyz_encoder*>(block);
        e.fixed = !Float && e.bits <= 8;
        const xyz_tables& t = *e.tables;
        if (e.fixed) {
            if (!e.from_rgb) {
                simd_kernel<L>(k.yuv_to_rgb[0][0])(e.rgb, rows[0], rows[1], rows[2], n);
            }
            fixed(t, rows, n);
        } else {
            real(e, rows, n);
        }
    }
    static void fixed(const xyz_tables& t, rows_t rows, u32 n) {
        const u16* linear = t.linear16.data();
        const u16* encode = t.encode16.data();
        u32 i = 0;
        for (; i + 8 <= n; i += 8) {
            __m128i light[3];
            for (int c = 0; c < 3; ++c) {
                alignas(16) u16 gathered[8];
                for (int j = 0; j < 8; ++j) {
                    gathered[j] = linear[rows[c][i + j]];
                }
                light[c] = _mm_load_si128(reinterpret_cast<const __m128i*>(gathered));
            }
            for (int c = 0; c < 3; ++c) {
                const auto term = [&](int j) {
                    return _mm_mulhi_epu16(light[j], _mm_set1_epi16(static_cast<short>(rgb_to_xyz_fixed[3 * c + j])));
                };
                const __m128i v = _mm_add_epi16(_mm_add_epi16(term(0), term(1)), term(2));
                alignas(16) u16 index[8];
                _mm_store_si128(reinterpret_cast<__m128i*>(index), _mm_slli_epi16(v, rgb_to_xyz_row_align[c]));
                for (int j = 0; j < 8; ++j) {
                    const u32 at = std::min<u32>(index[j], xyz_encode_entries_fixed - 1);
                    rows[c][i + j] = static_cast<u16>(encode[at] & 0xFF);
                }
            }
        }
        for (; i < n; ++i) {
            const std::uint32_t light_of[3] = {linear[rows[0][i]], linear[rows[1][i]], linear[rows[2][i]]};
            for (int c = 0; c < 3; ++c) {
                const std::uint32_t v = ((rgb_to_xyz_fixed[3 * c] * light_of[0]) >> 16) +
                                        ((rgb_to_xyz_fixed[3 * c + 1] * light_of[1]) >> 16) +
                                        ((rgb_to_xyz_fixed[3 * c + 2] * light_of[2]) >> 16);
                const std::uint32_t at =
                    std::min<std::uint32_t>(v << rgb_to_xyz_row_align[c], xyz_encode_entries_fixed - 1);
                rows[c][i] = static_cast<u16>(t.encode16[at] & 0xFF);
            }
        }
    }
    static void real(const xyz_encoder& e, rows_t rows, u32 n) {
        const xyz_tables& t = *e.tables;
        const __m128 scale = _mm_set1_ps(e.index_scale), linear_last = _mm_set1_ps(65535.0f);
        const __m128 encode_last = _mm_set1_ps(static_cast<float>(xyz_encode_entries - 1));
        const __m128 bias = _mm_set1_ps(e.bias), half = _mm_set1_ps(0.5f);
        __m128 coef[4], matrix[9];
        for (int j = 0; j < 4; ++j) {
            coef[j] = _mm_set1_ps(e.rgb.coef[j]);
        }
        for (int j = 0; j < 9; ++j) {
            matrix[j] = _mm_set1_ps(rgb_to_xyz_matrix[j]);
        }
        const auto samples = [&](int c, u32 i) {
            const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[c] + i));
            return _mm_cvtepi32_ps(_mm_unpacklo_epi16(v, _mm_setzero_si128()));
        };
        const auto light = [&](__m128 index_value) {
            return gather_floats(t.linear.data(), table_index(index_value, linear_last));
        };
        u32 i = 0;
        for (; i + 4 <= n; i += 4) {
            __m128 r, g, b;
            if (e.from_rgb) {
                r = light(_mm_mul_ps(samples(0, i), scale));
                g = light(_mm_mul_ps(samples(1, i), scale));
                b = light(_mm_mul_ps(samples(2, i), scale));
            } else {
                const __m128 luma = samples(0, i);
                const __m128 u = _mm_sub_ps(samples(2, i), bias), v = _mm_sub_ps(samples(1, i), bias);
                r = light(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(v, coef[0]), luma), scale));
                g = light(
                    _mm_mul_ps(scale, _mm_add_ps(_mm_add_ps(_mm_mul_ps(u, coef[1]), luma), _mm_mul_ps(v, coef[2]))));
                b = light(_mm_mul_ps(scale, _mm_add_ps(_mm_mul_ps(u, coef[3]), luma)));
            }
            for (int c = 0; c < 3; ++c) {
                const __m128 xyz =
                    _mm_add_ps(_mm_add_ps(_mm_mul_ps(g, matrix[3 * c + 1]), _mm_mul_ps(r, matrix[3 * c])),
                               _mm_mul_ps(b, matrix[3 * c + 2]));
                const __m128 code = gather_floats(t.encode.data(), table_index(xyz, encode_last));
                const __m128i out = _mm_cvttps_epi32(_mm_add_ps(code, half));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(rows[c] + i), pack_low_halves(out, out));
            }
        }
        for (; i < n; ++i) {
            std::uint16_t out[3];
            xyz_encode(e, rows[0][i], rows[1][i], rows[2][i], out);
            rows[0][i] = out[0], rows[1][i] = out[1], rows[2][i] = out[2];
        }
    }
};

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

// 4:2:2 two-pixel groups of four 8-bit or little-endian 16-bit samples: Y0, Y1, Cb and Cr at `places`; 16-bit
// samples sit `Shift` bits up.
template <int Y0, int Y1, int Cb, int Cr, bool Wide = false, int Shift = 0>
struct pair_groups {
    static constexpr pair_places places{Y0, Y1, Cb, Cr};
    static constexpr std::size_t group_bytes = Wide ? 8 : 4;
    template <int L>
    static bool simd(const colour_kernel_table& k) {
        return simd_kernel<L>(Wide ? k.unpack_pairs_wide : k.unpack_pairs) != nullptr &&
               simd_kernel<L>(Wide ? k.pack_pairs_wide : k.pack_pairs) != nullptr;
    }
    // m is even: m / 2 whole groups.
    template <int L>
    static void read(const colour_kernel_table& k, const u8* const* s, i32 x, u32 m, u16* luma, u16* cb, u16* cr) {
        simd_kernel<L>(Wide ? k.unpack_pairs_wide : k.unpack_pairs)(luma, cb, cr, s[0] + group_bytes * (x / 2), m,
                                                                    places, Shift);
    }
    template <int L>
    static void write(const colour_kernel_table& k, u8* const* d, i32 x, u32 m, const u16* luma, const u16* cb,
                      const u16* cr) {
        simd_kernel<L>(Wide ? k.pack_pairs_wide : k.pack_pairs)(d[0] + group_bytes * (x / 2), luma, cb, cr, m / 2,
                                                                places, Shift);
    }
};

// Planar 4:2:2 in the plane order Y, Cr, Cb, of 8-bit or little-endian 16-bit samples.
template <bool Wide>
struct planar422 {
    static constexpr std::size_t bytes = Wide ? 2 : 1;
    template <int L>
    static bool simd(const colour_kernel_table& k) {
        return Wide || (simd_kernel<L>(k.widen) != nullptr && simd_kernel<L>(k.narrow) != nullptr);
    }
    template <int L>
    static void read(const colour_kernel_table& k, const u8* const* s, i32 x, u32 m, u16* luma, u16* cb, u16* cr) {
        const std::size_t at[3] = {std::size_t(x), std::size_t(x) / 2, std::size_t(x) / 2};
        u16* const rows[3] = {luma, cr, cb};
        for (int p = 0; p < 3; ++p) {
            const u32 count = p == 0 ? m : m / 2;
            if constexpr (Wide) {
                std::memcpy(rows[p], s[p] + 2 * at[p], 2 * std::size_t{count});
            } else {
                simd_kernel<L>(k.widen)(rows[p], s[p] + at[p], count);
            }
        }
    }
    template <int L>
    static void write(const colour_kernel_table& k, u8* const* d, i32 x, u32 m, const u16* luma, const u16* cb,
                      const u16* cr) {
        const std::size_t at[3] = {std::size_t(x), std::size_t(x) / 2, std::size_t(x) / 2};
        const u16* const rows[3] = {luma, cr, cb};
        for (int p = 0; p < 3; ++p) {
            const u32 count = p == 0 ? m : m / 2;
            if constexpr (Wide) {
                std::memcpy(d[p] + bytes * at[p], rows[p], 2 * std::size_t{count});
            } else {
                simd_kernel<L>(k.narrow)(d[p] + at[p], rows[p], count);
            }
        }
    }
};

// Whole two-pixel groups only: an odd last pixel is left, as the portable kernels leave it.
template <int L, typename Dst, typename Src>
void pairs_cell(u8* const* d, const u8* const* s, i32 n, const void*) {
    const colour_kernel_table& k = colour_kernels();
    alignas(16) u16 luma[chunk], cb[chunk / 2], cr[chunk / 2];
    const i32 even = n - n % 2;
    for (i32 x = 0; x < even; x += static_cast<i32>(chunk)) {
        const u32 m = std::min(chunk, static_cast<u32>(even - x));
        Src::template read<L>(k, s, x, m, luma, cb, cr);
        Dst::template write<L>(k, d, x, m, luma, cb, cr);
    }
}

// Two planes into one of (first, second) pairs, and back; n counts pairs.
template <int L, bool Wide>
void interleave_cell(u8* d0, const u8* s0, const u8* s1, const u8*, i32 n, const void*) {
    const colour_kernel_table& k = colour_kernels();
    if constexpr (!Wide) {
        simd_kernel<L>(k.interleave_bytes)(d0, s0, s1, static_cast<u32>(n));
    } else {
        alignas(16) u16 first[chunk], second[chunk];
        for (i32 x = 0; x < n; x += static_cast<i32>(chunk)) {
            const u32 m = std::min(chunk, static_cast<u32>(n - x));
            std::memcpy(first, s0 + 2 * std::size_t(x), 2 * std::size_t{m});
            std::memcpy(second, s1 + 2 * std::size_t(x), 2 * std::size_t{m});
            simd_kernel<L>(k.interleave_wide)(d0 + 4 * std::size_t(x), first, second, m);
        }
    }
}

template <int L, bool Wide>
void deinterleave_cell(u8* d0, u8* d1, u8*, const u8* s0, i32 n, const void*) {
    const colour_kernel_table& k = colour_kernels();
    alignas(16) u16 first[chunk], second[chunk];
    constexpr std::size_t bytes = Wide ? 2 : 1;
    for (i32 x = 0; x < n; x += static_cast<i32>(chunk)) {
        const u32 m = std::min(chunk, static_cast<u32>(n - x));
        simd_kernel<L>(Wide ? k.deinterleave_wide : k.deinterleave)(first, second, s0 + 2 * bytes * std::size_t(x), m);
        if constexpr (Wide) {
            std::memcpy(d0 + 2 * std::size_t(x), first, 2 * std::size_t{m});
            std::memcpy(d1 + 2 * std::size_t(x), second, 2 * std::size_t{m});
        } else {
            simd_kernel<L>(k.narrow)(d0 + x, first, m);
            simd_kernel<L>(k.narrow)(d1 + x, second, m);
        }
    }
}

// v210 groups: the unpack is the line kernel's, the pack below. Only whole groups; the runner gives a last partial
// group to the portable kernel.
__m128i load_32(const void* p) {
    std::int32_t v = 0;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}
int sample_at(const u16* p) {
    u16 v = 0;
    std::memcpy(&v, p, 2);
    return v;
}

// Takes lanes 0 and 1 from `low` and lanes I2 and I3 of `high`.
template <int I2, int I3>
__m128i halves(__m128i low, __m128i high) {
    return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(low), _mm_castsi128_ps(high), _MM_SHUFFLE(I3, I2, 1, 0)));
}

void v210_unpack_cell(u8* d0, u8* d1, u8* d2, const u8* s0, i32 n, const void*) {
    simd_kernel<1>(colour_kernels().unpack_v210)(reinterpret_cast<u16*>(d0), reinterpret_cast<u16*>(d2),
                                                 reinterpret_cast<u16*>(d1), s0, static_cast<u32>(n / 6));
}

// The fields are joined without masking, as the portable packer joins them. Reads stay within the rows: 16 and 8
// bytes while a later group follows, exact pieces for the last.
template <bool Last>
void pack_v210_group(u8* group, const u16* luma, const u16* cb, const u16* cr) {
    const __m128i zero = _mm_setzero_si128(), lane1 = _mm_setr_epi32(0, -1, 0, 0);
    __m128i y, u, v;
    if constexpr (Last) {
        y = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(luma)), load_32(luma + 4));
        // Three samples: two as a 32-bit load, the third into lane 2 (rows may lie at odd addresses).
        u = _mm_unpacklo_epi32(load_32(cb), _mm_cvtsi32_si128(sample_at(cb + 2)));
        v = _mm_unpacklo_epi32(load_32(cr), _mm_cvtsi32_si128(sample_at(cr + 2)));
    } else {
        y = load(luma);
        u = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb));
        v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr));
    }
    const __m128i y03 = _mm_unpacklo_epi16(y, zero), y45 = _mm_unpackhi_epi16(y, zero);
    u = _mm_unpacklo_epi16(u, zero);
    v = _mm_unpacklo_epi16(v, zero);
    const __m128i a = halves<2, 1>(select(lane1, y03, u), _mm_unpacklo_epi32(v, y45));  // U0 Y1 V1 Y4
    const __m128i b = halves<2, 1>(select(lane1, u, y03), _mm_unpackhi_epi32(y03, v));  // Y0 U1 Y3 V2
    const __m128i c =
        halves<0, 1>(select(lane1, _mm_shuffle_epi32(y03, _MM_SHUFFLE(3, 2, 2, 0)), v),
                     _mm_unpackhi_epi32(u, _mm_shuffle_epi32(y45, _MM_SHUFFLE(1, 1, 1, 1))));  // V0 Y2 U2 Y5
    store_bytes(group, _mm_or_si128(a, _mm_or_si128(_mm_slli_epi32(b, 10), _mm_slli_epi32(c, 20))));
}

void v210_pack_cell(u8* d0, const u8* s0, const u8* s1, const u8* s2, i32 n, const void*) {
    const i32 groups = n / 6;
    const auto* luma = reinterpret_cast<const u16*>(s0);
    const auto* cr = reinterpret_cast<const u16*>(s1);
    const auto* cb = reinterpret_cast<const u16*>(s2);
    for (i32 g = 0; g + 1 < groups; ++g) {
        pack_v210_group<false>(d0 + 16 * std::size_t(g), luma + 6 * g, cb + 3 * g, cr + 3 * g);
    }
    if (groups > 0) {
        const i32 g = groups - 1;
        pack_v210_group<true>(d0 + 16 * std::size_t(g), luma + 6 * g, cb + 3 * g, cr + 3 * g);
    }
}

// To B32F from 8-bit rows R, G, B, or with `ToRgb` from Y, Cr, Cb through the block's matrix.
template <int L, bool ToRgb, typename Src>
void to_float_rgb(u8* const* d, const u8* const* s, i32 n, const void* block) {
    const colour_kernel_table& k = colour_kernels();
    alignas(16) u16 storage[4][chunk];
    u16* const rows[4] = {storage[0], storage[1], storage[2], storage[3]};
    const auto* to_rgb = ToRgb ? static_cast<const pxc_yuv_to_rgb_params_t*>(block) : nullptr;
    for (i32 x = 0; x < n; x += static_cast<i32>(chunk)) {
        const u32 m = std::min(chunk, static_cast<u32>(n - x));
        Src::template read<L>(k, s, x, m, rows);
        simd_kernel<L>(k.pack_float_rgb)(d[0] + 16 * std::size_t(x), rows[0], rows[1], rows[2], to_rgb, m);
    }
}

template <typename Fn>
void put_direct_group(pxc_kernel_table_t& table, pxc_format_id source, pxc_format_id destination, int level,
                      pxc_kernel_group group, Fn* kernel) {
    const pxc_line_kernel_fn f = pxc_kernel_address(kernel);
    pxc_register_simd_kernel(table, source, destination, level, group, {f, f, f, f, f, f});
}

template <typename Fn>
void put_direct(pxc_kernel_table_t& table, pxc_format_id source, pxc_format_id destination, int level, Fn* kernel) {
    put_direct_group(table, source, destination, level, pxc_kernel_group::C, kernel);
}

pxc_line_kernel_fn pxc_kernel_table_portable(const pxc_kernel_table_t& table, pxc_format_id source,
                                             pxc_format_id destination) {
    return table.cell(source, destination).levels[0].groups[static_cast<int>(pxc_kernel_group::C)].slots[0];
}

// The 4:1:1 layouts. CLJR words hold V in bits 0-5, U in 6-11 and Y0 .. Y3 in five bits each from bit 12; 411P
// holds planes Y, V, U; Y41P groups of eight pixels are U0 Y0 V0 Y1 U4 Y2 V4 Y3 Y4 Y5 Y6 Y7. Sixteen pixels a step;
// what is left of a line goes to the portable kernel of the cell.
struct four_one_one {
    static inline pxc_line_kernel_fn portable[3][3] = {};  // [source][destination]: CLJR, 411P, Y41P
    enum : int { cljr, planar, y41p };

    template <typename Fn>
    static Fn rest(int from, int to) {
        return reinterpret_cast<Fn>(portable[from][to]);
    }

    // CLJR words to 411P: four words, sixteen luma samples and four of each chroma.
    static void cljr_to_planar(u8* d0, u8* d1, u8* d2, const u8* s0, i32 n, const void* block) {
        const __m128i five = _mm_set1_epi32(31), six = _mm_set1_epi32(63);
        i32 x = 0;
        for (; x + 16 <= n; x += 16) {
            const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s0 + x));
            __m128i luma = _mm_setzero_si128();
            for (int k = 0; k < 4; ++k) {
                const __m128i y =
                    _mm_slli_epi32(_mm_and_si128(_mm_srl_epi32(w, _mm_cvtsi32_si128(12 + 5 * k)), five), 3);
                luma = _mm_or_si128(luma, _mm_sll_epi32(y, _mm_cvtsi32_si128(8 * k)));
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d0 + x), luma);
            const __m128i v = _mm_slli_epi32(_mm_and_si128(w, six), 2);
            const __m128i u = _mm_slli_epi32(_mm_and_si128(_mm_srli_epi32(w, 6), six), 2);
            const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(v, u), _mm_setzero_si128());
            const i32 vs = _mm_cvtsi128_si32(bytes), us = _mm_cvtsi128_si32(_mm_srli_si128(bytes, 4));
            std::memcpy(d1 + x / 4, &vs, 4);
            std::memcpy(d2 + x / 4, &us, 4);
        }
        if (x < n) {
            rest<void (*)(u8*, u8*, u8*, const u8*, i32, const void*)>(cljr, planar)(d0 + x, d1 + x / 4, d2 + x / 4,
                                                                                     s0 + x, n - x, block);
        }
    }

    static void planar_to_cljr(u8* d0, const u8* s0, const u8* s1, const u8* s2, i32 n, const void* block) {
        const __m128i byte = _mm_set1_epi32(0xFF);
        i32 x = 0;
        for (; x + 16 <= n; x += 16) {
            const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s0 + x));
            i32 vs, us;
            std::memcpy(&vs, s1 + x / 4, 4);
            std::memcpy(&us, s2 + x / 4, 4);
            const auto widen = [](i32 four) {
                const __m128i b = _mm_cvtsi32_si128(four);
                return _mm_unpacklo_epi16(_mm_unpacklo_epi8(b, _mm_setzero_si128()), _mm_setzero_si128());
            };
            __m128i w = _mm_or_si128(_mm_srli_epi32(widen(vs), 2), _mm_slli_epi32(_mm_srli_epi32(widen(us), 2), 6));
            for (int k = 0; k < 4; ++k) {
                const __m128i sample = _mm_and_si128(_mm_srl_epi32(y, _mm_cvtsi32_si128(8 * k)), byte);
                w = _mm_or_si128(w, _mm_sll_epi32(_mm_srli_epi32(sample, 3), _mm_cvtsi32_si128(12 + 5 * k)));
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d0 + x), w);
        }
        if (x < n) {
            rest<void (*)(u8*, const u8*, const u8*, const u8*, i32, const void*)>(planar, cljr)(
                d0 + x, s0 + x, s1 + x / 4, s2 + x / 4, n - x, block);
        }
    }

    // 411P to Y41P: two groups a step, each the bytes U V U V interleaved with Y0 .. Y3, then Y4 .. Y7.
    static void planar_to_y41p(u8* d0, const u8* s0, const u8* s1, const u8* s2, i32 n, const void* block) {
        i32 x = 0;
        for (; x + 16 <= n; x += 16) {
            i32 vs, us;
            std::memcpy(&vs, s1 + x / 4, 4);
            std::memcpy(&us, s2 + x / 4, 4);
            const __m128i chroma = _mm_unpacklo_epi8(_mm_cvtsi32_si128(us), _mm_cvtsi32_si128(vs));  // U0 V0 U4 V4 ..
            const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s0 + x));
            // Y0..Y3 of each group beside its chroma: groups' first halves are y bytes 0-3 and 8-11.
            const __m128i firsts = _mm_unpacklo_epi32(y, _mm_srli_si128(y, 8));  // Y0..3 of group 0, then of 1
            const __m128i heads = _mm_unpacklo_epi8(chroma, firsts);             // group 0 head, group 1 head
            const __m128i tails = _mm_unpacklo_epi32(_mm_srli_si128(y, 4), _mm_srli_si128(y, 12));
            // Head 0 (8 bytes), tail 0 (4), head 1, tail 1.
            u8* out = d0 + 12 * std::size_t(x / 8);
            const i32 tail0 = _mm_cvtsi128_si32(tails), tail1 = _mm_cvtsi128_si32(_mm_srli_si128(tails, 4));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out), heads);
            std::memcpy(out + 8, &tail0, 4);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 12), _mm_srli_si128(heads, 8));
            std::memcpy(out + 20, &tail1, 4);
        }
        if (x < n) {
            rest<void (*)(u8*, const u8*, const u8*, const u8*, i32, const void*)>(planar, y41p)(
                d0 + 12 * std::size_t(x / 8), s0 + x, s1 + x / 4, s2 + x / 4, n - x, block);
        }
    }

    // CLJR and Y41P one into the other through 411P rows on the stack.
    static void cljr_to_y41p(u8* d0, const u8* s0, i32 n, const void* block) {
        alignas(16) u8 y[chunk], v[chunk / 4], u[chunk / 4];
        for (i32 x = 0; x < n; x += static_cast<i32>(chunk)) {
            const i32 m = std::min(static_cast<i32>(chunk), n - x);
            cljr_to_planar(y, v, u, s0 + x, m, block);
            planar_to_y41p(d0 + 12 * std::size_t(x / 8), y, v, u, m, block);
        }
    }
    static void y41p_to_cljr(u8* d0, const u8* s0, i32 n, const void* block) {
        alignas(16) u8 y[chunk], v[chunk / 4], u[chunk / 4];
        for (i32 x = 0; x < n; x += static_cast<i32>(chunk)) {
            const i32 m = std::min(static_cast<i32>(chunk), n - x);
            y41p_to_planar(y, v, u, s0 + 12 * std::size_t(x / 8), m, block);
            planar_to_cljr(d0 + x, y, v, u, m, block);
        }
    }

    static void register_level(pxc_kernel_table_t& table, int level) {
        using id = pxc_format_id;
        constexpr id ids[3] = {id::CLJR, id::fmt411P, id::Y41P};
        for (int from = 0; from < 3; ++from) {
            for (int to = 0; to < 3; ++to) {
                if (from != to) {
                    portable[from][to] = pxc_kernel_table_portable(table, ids[from], ids[to]);
                }
            }
        }
        put_direct(table, id::CLJR, id::fmt411P, level, cljr_to_planar);
        put_direct(table, id::fmt411P, id::CLJR, level, planar_to_cljr);
        put_direct(table, id::fmt411P, id::Y41P, level, planar_to_y41p);
        put_direct(table, id::Y41P, id::fmt411P, level, y41p_to_planar);
        put_direct(table, id::CLJR, id::Y41P, level, cljr_to_y41p);
        put_direct(table, id::Y41P, id::CLJR, level, y41p_to_cljr);
    }

    // Y41P to 411P: the inverse of the above.
    static void y41p_to_planar(u8* d0, u8* d1, u8* d2, const u8* s0, i32 n, const void* block) {
        i32 x = 0;
        for (; x + 16 <= n; x += 16) {
            const u8* in = s0 + 12 * std::size_t(x / 8);
            i32 tail0, tail1;
            std::memcpy(&tail0, in + 8, 4);
            std::memcpy(&tail1, in + 20, 4);
            const __m128i heads = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in)),
                                                     _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 12)));
            // Even bytes of the heads are U V U V, odd ones Y0 .. Y3.
            const __m128i low = _mm_set1_epi16(0x00FF);
            const __m128i chroma = _mm_packus_epi16(_mm_and_si128(heads, low), _mm_setzero_si128());  // U0 V0 U4 V4 ..
            const __m128i firsts = _mm_packus_epi16(_mm_srli_epi16(heads, 8), _mm_setzero_si128());   // Y0..3, Y0..3
            const __m128i tails = _mm_unpacklo_epi32(_mm_cvtsi32_si128(tail0), _mm_cvtsi32_si128(tail1));
            const __m128i y = _mm_unpacklo_epi32(firsts, tails);
            // Lanes: group 0's Y0..3 and Y4..7, then group 1's.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d0 + x), y);
            const __m128i split = _mm_packus_epi16(_mm_and_si128(chroma, low), _mm_srli_epi16(chroma, 8));
            const i32 us = _mm_cvtsi128_si32(split), vs = _mm_cvtsi128_si32(_mm_srli_si128(split, 8));
            std::memcpy(d2 + x / 4, &us, 4);
            std::memcpy(d1 + x / 4, &vs, 4);
        }
        if (x < n) {
            rest<void (*)(u8*, u8*, u8*, const u8*, i32, const void*)>(y41p, planar)(
                d0 + x, d1 + x / 4, d2 + x / 4, s0 + 12 * std::size_t(x / 8), n - x, block);
        }
    }
};

template <typename T>
constexpr int planes_of = 1;
template <bool Wide>
constexpr int planes_of<planar422<Wide>> = 3;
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
    const pxc_line_kernel_fn f = call_forms::form<composed<L, Dst, Op, Src>, planes_of<Dst>, planes_of<Src>>();
    pxc_register_simd_kernel(table, source, destination, L, group, {f, f, f, f, f, f});
}

template <int L, typename Dst, typename Src>
void put_pairs(pxc_kernel_table_t& table, pxc_format_id source, pxc_format_id destination) {
    const colour_kernel_table& k = colour_kernels();
    if (!Src::template simd<L>(k) || !Dst::template simd<L>(k)) {
        return;
    }
    const pxc_line_kernel_fn f = call_forms::form<pairs_cell<L, Dst, Src>, planes_of<Dst>, planes_of<Src>>();
    pxc_register_simd_kernel(table, source, destination, L, pxc_kernel_group::C, {f, f, f, f, f, f});
}

using bgra = byte_pixels<2, 1, 0, 3, 4>;
using argb = byte_pixels<1, 2, 3, 0, 4>;
using rgba = byte_pixels<0, 1, 2, 3, 4>;
using bgr4 = byte_pixels<2, 1, 0, -1, 4, 3, 0>;
using bgr3 = byte_pixels<2, 1, 0, -1, 3>;
using rgb3 = byte_pixels<0, 1, 2, -1, 3>;
using r555 = word_pixels<5>;
using r565 = word_pixels<6>;
using r24p = planar8;
// Packed 4:4:4 YUV by the byte of Y, Cr, Cb and alpha.
using vuya = byte_pixels<2, 0, 1, 3, 4>;
using ayuv = byte_pixels<1, 3, 2, 0, 4>;
using yv24 = planar8;
using yuy2 = pair_groups<0, 2, 1, 3>;
using uyvy = pair_groups<1, 3, 0, 2>;
using yvyu = pair_groups<0, 2, 3, 1>;
using vyuy = pair_groups<1, 3, 2, 0>;
using y210 = pair_groups<0, 2, 1, 3, true, 6>;
using y216 = pair_groups<0, 2, 1, 3, true>;
using v216 = pair_groups<1, 3, 0, 2, true>;

template <typename... L>
struct layouts {};

// Every ordered pair of a list of layouts that the table registers (it refuses the others), without a matrix.
template <int L, typename Src, typename... Dst>
void repack_row(pxc_kernel_table_t& table, pxc_format_id source, const pxc_format_id* ids, layouts<Dst...>) {
    int i = 0;
    ((put<L, Dst, no_matrix, Src>(table, source, ids[i], pxc_kernel_group::C), ++i), ...);
}

template <int L, typename List, typename... Src>
void repack_all(pxc_kernel_table_t& table, const pxc_format_id* ids, layouts<Src...>) {
    int i = 0;
    ((repack_row<L, Src>(table, ids[i], ids, List{}), ++i), ...);
}

// The four 8-bit packed 4:2:2 layouts into one another and from and to YV16.
template <int L, typename Src, typename... Dst>
void register_pairs_row(pxc_kernel_table_t& table, pxc_format_id source, const pxc_format_id (&ids)[4],
                        layouts<Dst...>) {
    int i = 0;
    ((put_pairs<L, Dst, Src>(table, source, ids[i]), ++i), ...);
    put_pairs<L, planar422<false>, Src>(table, source, pxc_format_id::YV16);
    put_pairs<L, Src, planar422<false>>(table, pxc_format_id::YV16, source);
}

template <int L, typename... Src>
void register_pair_layouts(pxc_kernel_table_t& table, layouts<Src...> list) {
    using id = pxc_format_id;
    constexpr id ids[4] = {id::UYVY, id::YUY2, id::YVYU, id::VYUY};
    int i = 0;
    ((register_pairs_row<L, Src>(table, ids[i], ids, list), ++i), ...);
}

template <int L, typename Dst, typename Src>
void yuv_to_rgb_pair(pxc_kernel_table_t& table, pxc_format_id s, pxc_format_id d, bool wide = false) {
    if (wide) {
        put<L, Dst, to_rgb<true, false>, Src>(table, s, d, pxc_kernel_group::A);
        put<L, Dst, to_rgb<true, true>, Src>(table, s, d, pxc_kernel_group::B);
    } else {
        put<L, Dst, to_rgb<false, false>, Src>(table, s, d, pxc_kernel_group::A);
        put<L, Dst, to_rgb<false, true>, Src>(table, s, d, pxc_kernel_group::B);
    }
}

template <int L, typename Dst, typename Src>
void rgb_to_yuv_pair(pxc_kernel_table_t& table, pxc_format_id s, pxc_format_id d, bool wide = false) {
    if (wide) {
        put<L, Dst, to_yuv<true, false>, Src>(table, s, d, pxc_kernel_group::A);
        put<L, Dst, to_yuv<true, true>, Src>(table, s, d, pxc_kernel_group::B);
    } else {
        put<L, Dst, to_yuv<false, false>, Src>(table, s, d, pxc_kernel_group::A);
        put<L, Dst, to_yuv<false, true>, Src>(table, s, d, pxc_kernel_group::B);
    }
}

template <int L, typename Dst, typename Src>
void xyz_pair(pxc_kernel_table_t& table, pxc_format_id s, pxc_format_id d) {
    put<L, Dst, to_xyz<false>, Src>(table, s, d, pxc_kernel_group::A);
    put<L, Dst, to_xyz<true>, Src>(table, s, d, pxc_kernel_group::B);
}

template <int L>
void register_encoders(pxc_kernel_table_t& table) {
    using id = pxc_format_id;
    xyz_pair<L, rgb3, vuya>(table, id::VUYA, id::XYZ8);
    xyz_pair<L, planar8, vuya>(table, id::VUYA, id::PLXYZ8);
    xyz_pair<L, planar8, ayuv>(table, id::AYUV, id::PLXYZ8);
    xyz_pair<L, rgb3, yv24>(table, id::YV24, id::XYZ8);
    xyz_pair<L, planar8, yv24>(table, id::YV24, id::PLXYZ8);
    xyz_pair<L, planar8, bgra>(table, id::BGRA, id::PLXYZ8);
    xyz_pair<L, planar8, argb>(table, id::ARGB, id::PLXYZ8);
    xyz_pair<L, planar8, r555>(table, id::R555, id::PLXYZ8);
    xyz_pair<L, planar8, r565>(table, id::R565, id::PLXYZ8);
    xyz_pair<L, planar8, rgb3>(table, id::RGB3, id::PLXYZ8);
    xyz_pair<L, planar8, bgr3>(table, id::BGR3, id::PLXYZ8);
    xyz_pair<L, rgb3, bgr3>(table, id::BGR3, id::XYZ8);
    xyz_pair<L, planar8, bgr4>(table, id::BGR4, id::PLXYZ8);
    xyz_pair<L, planar8, r24p>(table, id::R24P, id::PLXYZ8);
    xyz_pair<L, rgb3, r24p>(table, id::R24P, id::XYZ8);
    // B32F codes are 8-bit for the fixed-point way and 16-bit table indices for the floating-point one.
    put<L, planar8, to_xyz<false>, float_codes<true>>(table, id::B32F, id::PLXYZ8, pxc_kernel_group::A);
    put<L, planar8, to_xyz<true>, float_codes<true, 65535>>(table, id::B32F, id::PLXYZ8, pxc_kernel_group::B);
    constexpr id w4[] = {id::W409, id::W410, id::W411, id::W412, id::W413, id::W414, id::W415, id::W416};
    constexpr id rp[] = {id::R27P, id::R30P, id::R33P, id::R36P, id::R39P, id::R42P, id::R45P, id::R48P};
    constexpr id xyz[] = {id::PLXYZ9,  id::PLXYZ10, id::PLXYZ11, id::PLXYZ12,
                          id::PLXYZ13, id::PLXYZ14, id::PLXYZ15, id::PLXYZ16};
    for (int i = 0; i < 8; ++i) {
        xyz_pair<L, planar16, planar16>(table, w4[i], xyz[i]);
        xyz_pair<L, planar16, planar16>(table, rp[i], xyz[i]);
    }
}

template <int L>
void register_level(pxc_kernel_table_t& table) {
    using id = pxc_format_id;
    using rgb_layouts = layouts<bgra, argb, r555, r565, rgb3, bgr3, bgr4, r24p, rgba>;
    constexpr id rgb_ids[] = {id::BGRA, id::ARGB, id::R555, id::R565, id::RGB3, id::BGR3, id::BGR4, id::R24P, id::RGBA};
    repack_all<L, rgb_layouts>(table, rgb_ids, rgb_layouts{});
    using yuv_layouts = layouts<vuya, ayuv, yv24>;
    constexpr id yuv_ids[] = {id::VUYA, id::AYUV, id::YV24};
    repack_all<L, yuv_layouts>(table, yuv_ids, yuv_layouts{});

    yuv_to_rgb_pair<L, bgra, vuya>(table, id::VUYA, id::BGRA);
    yuv_to_rgb_pair<L, argb, vuya>(table, id::VUYA, id::ARGB);
    yuv_to_rgb_pair<L, bgra, ayuv>(table, id::AYUV, id::BGRA);
    yuv_to_rgb_pair<L, argb, ayuv>(table, id::AYUV, id::ARGB);
    yuv_to_rgb_pair<L, bgra, yv24>(table, id::YV24, id::BGRA);
    yuv_to_rgb_pair<L, argb, yv24>(table, id::YV24, id::ARGB);
    yuv_to_rgb_pair<L, r555, yv24>(table, id::YV24, id::R555);
    yuv_to_rgb_pair<L, r565, yv24>(table, id::YV24, id::R565);
    yuv_to_rgb_pair<L, rgb3, yv24>(table, id::YV24, id::RGB3);
    yuv_to_rgb_pair<L, bgr3, yv24>(table, id::YV24, id::BGR3);
    yuv_to_rgb_pair<L, bgr4, yv24>(table, id::YV24, id::BGR4);
    yuv_to_rgb_pair<L, r24p, yv24>(table, id::YV24, id::R24P);
    yuv_to_rgb_pair<L, rgba, yv24>(table, id::YV24, id::RGBA);

    rgb_to_yuv_pair<L, vuya, bgra>(table, id::BGRA, id::VUYA);
    rgb_to_yuv_pair<L, ayuv, bgra>(table, id::BGRA, id::AYUV);
    rgb_to_yuv_pair<L, vuya, argb>(table, id::ARGB, id::VUYA);
    rgb_to_yuv_pair<L, ayuv, argb>(table, id::ARGB, id::AYUV);
    rgb_to_yuv_pair<L, yv24, bgra>(table, id::BGRA, id::YV24);
    rgb_to_yuv_pair<L, yv24, argb>(table, id::ARGB, id::YV24);
    rgb_to_yuv_pair<L, yv24, r555>(table, id::R555, id::YV24);
    rgb_to_yuv_pair<L, yv24, r565>(table, id::R565, id::YV24);
    rgb_to_yuv_pair<L, yv24, rgb3>(table, id::RGB3, id::YV24);
    rgb_to_yuv_pair<L, yv24, bgr3>(table, id::BGR3, id::YV24);
    rgb_to_yuv_pair<L, yv24, bgr4>(table, id::BGR4, id::YV24);
    rgb_to_yuv_pair<L, yv24, r24p>(table, id::R24P, id::YV24);
    rgb_to_yuv_pair<L, yv24, rgba>(table, id::RGBA, id::YV24);

    constexpr id w4[] = {id::W409, id::W410, id::W411, id::W412, id::W413, id::W414, id::W415, id::W416};
    constexpr id rp[] = {id::R27P, id::R30P, id::R33P, id::R36P, id::R39P, id::R42P, id::R45P, id::R48P};
    for (int i = 0; i < 8; ++i) {
        yuv_to_rgb_pair<L, planar16, planar16>(table, w4[i], rp[i], true);
        rgb_to_yuv_pair<L, planar16, planar16>(table, rp[i], w4[i], true);
    }
    yuv_to_rgb_pair<L, dpx10, planar16>(table, id::W410, id::DPX10, true);
    rgb_to_yuv_pair<L, planar16, dpx10>(table, id::DPX10, id::W410, true);
    put<L, ar10, no_matrix, planar16>(table, id::R30P, id::AR10, pxc_kernel_group::C);
    put<L, ab10, no_matrix, planar16>(table, id::R30P, id::AB10, pxc_kernel_group::C);
    put<L, dpx10_repack, no_matrix, planar16>(table, id::R30P, id::DPX10, pxc_kernel_group::C);
    put<L, planar16, no_matrix, ar10>(table, id::AR10, id::R30P, pxc_kernel_group::C);
    put<L, planar16, no_matrix, ab10>(table, id::AB10, id::R30P, pxc_kernel_group::C);
    put<L, planar16, no_matrix, dpx10_repack>(table, id::DPX10, id::R30P, pxc_kernel_group::C);
    put<L, planar8, no_matrix, rgb3>(table, id::XYZ8, id::PLXYZ8, pxc_kernel_group::C);
    put<L, rgb3, no_matrix, planar8>(table, id::PLXYZ8, id::XYZ8, pxc_kernel_group::C);
    register_encoders<L>(table);
    four_one_one::register_level(table, L);
    put<L, yv24, xyz_to_yuv_fixed, rgb3>(table, id::XYZ8, id::YV24, pxc_kernel_group::A);
    put<L, vuya, xyz_to_yuv_fixed, planar8>(table, id::PLXYZ8, id::VUYA, pxc_kernel_group::A);
    put<L, ayuv, xyz_to_yuv_fixed, planar8>(table, id::PLXYZ8, id::AYUV, pxc_kernel_group::A);
    put<L, yv24, xyz_to_yuv_fixed, planar8>(table, id::PLXYZ8, id::YV24, pxc_kernel_group::A);
    put<L, yv24, xyz_to_yuv_float, rgb3>(table, id::XYZ8, id::YV24, pxc_kernel_group::B);
    put<L, vuya, xyz_to_yuv_float, planar8>(table, id::PLXYZ8, id::VUYA, pxc_kernel_group::B);
    put<L, ayuv, xyz_to_yuv_float, planar8>(table, id::PLXYZ8, id::AYUV, pxc_kernel_group::B);
    put<L, yv24, xyz_to_yuv_float, planar8>(table, id::PLXYZ8, id::YV24, pxc_kernel_group::B);
    for (auto [s, d] : {std::pair{id::PLXYZ9, id::W409},
                        {id::PLXYZ10, id::W410},
                        {id::PLXYZ11, id::W411},
                        {id::PLXYZ12, id::W412},
                        {id::PLXYZ13, id::W413},
                        {id::PLXYZ14, id::W414},
                        {id::PLXYZ15, id::W415},
                        {id::PLXYZ16, id::W416}}) {
        put<L, planar16, xyz_to_yuv_float, planar16>(table, s, d, pxc_kernel_group::B);
    }
    // X'Y'Z' on to R'G'B': the floating-point group only, whose arithmetic the fixed-point way shares here.
    for (auto [s, d] : {std::pair{id::PLXYZ9, id::R27P},
                        {id::PLXYZ10, id::R30P},
                        {id::PLXYZ11, id::R33P},
                        {id::PLXYZ12, id::R36P},
                        {id::PLXYZ13, id::R39P},
                        {id::PLXYZ14, id::R42P},
                        {id::PLXYZ15, id::R45P},
                        {id::PLXYZ16, id::R48P}}) {
        put<L, planar16, xyz_to_rgb, planar16>(table, s, d, pxc_kernel_group::B);
    }
    put<L, dpx10, xyz_to_rgb, planar16>(table, id::PLXYZ10, id::DPX10, pxc_kernel_group::B);
    put<L, bgra, xyz_to_rgb, planar8>(table, id::PLXYZ8, id::BGRA, pxc_kernel_group::B);
    put<L, argb, xyz_to_rgb, planar8>(table, id::PLXYZ8, id::ARGB, pxc_kernel_group::B);
    put<L, r555, xyz_to_rgb, planar8>(table, id::PLXYZ8, id::R555, pxc_kernel_group::B);
    put<L, r565, xyz_to_rgb, planar8>(table, id::PLXYZ8, id::R565, pxc_kernel_group::B);
    put<L, bgr3, xyz_to_rgb, planar8>(table, id::PLXYZ8, id::BGR3, pxc_kernel_group::B);
    put<L, bgr4, xyz_to_rgb, planar8>(table, id::PLXYZ8, id::BGR4, pxc_kernel_group::B);
    put<L, r24p, xyz_to_rgb, planar8>(table, id::PLXYZ8, id::R24P, pxc_kernel_group::B);
    put<L, bgra, xyz_to_rgb, rgb3>(table, id::XYZ8, id::BGRA, pxc_kernel_group::B);
    put<L, bgr3, xyz_to_rgb, rgb3>(table, id::XYZ8, id::BGR3, pxc_kernel_group::B);
    put<L, bgr4, xyz_to_rgb, rgb3>(table, id::XYZ8, id::BGR4, pxc_kernel_group::B);
    put<L, r24p, xyz_to_rgb, rgb3>(table, id::XYZ8, id::R24P, pxc_kernel_group::B);
    put<L, planar16, no_matrix, word_triples>(table, id::XYZ12, id::PLXYZ12, pxc_kernel_group::C);
    put<L, word_triples, no_matrix, planar16>(table, id::PLXYZ12, id::XYZ12, pxc_kernel_group::C);
    put<L, planar8, no_matrix, float_codes<false>>(table, id::B32F, id::R24P, pxc_kernel_group::C);
    put<L, yv24, to_yuv<false, true>, float_codes<true>>(table, id::B32F, id::YV24, pxc_kernel_group::B);
    if (simd_kernel<L>(colour_kernels().pack_float_rgb) != nullptr && planar8::simd<L>(colour_kernels())) {
        put_direct(table, id::R24P, id::B32F, L, call_forms::form_1_3<to_float_rgb<L, false, planar8>>);
        const pxc_line_kernel_fn f = pxc_kernel_address(call_forms::form_1_3<to_float_rgb<L, true, planar8>>);
        pxc_register_simd_kernel(table, id::YV24, id::B32F, L, pxc_kernel_group::B, {f, f, f, f, f, f});
    }
    put<L, planar16, no_matrix, y410>(table, id::Y410, id::W410, pxc_kernel_group::C);
    put<L, y410, no_matrix, planar16>(table, id::W410, id::Y410, pxc_kernel_group::C);
    xyz_pair<L, planar8, y32f_codes>(table, id::Y32F, id::PLXYZ8);
    put<L, y32f_floats, xyz_to_yuv_fixed, planar8>(table, id::PLXYZ8, id::Y32F, pxc_kernel_group::A);
    if (planar8::simd<L>(colour_kernels())) {
        const pxc_line_kernel_fn real = call_forms::form<xyz_to_floats<L, y32f_from_rgb>, 1, 3>();
        pxc_register_simd_kernel(table, id::PLXYZ8, id::Y32F, L, pxc_kernel_group::B,
                                 {real, real, real, real, real, real});
        const pxc_line_kernel_fn b32f = call_forms::form<xyz_to_floats<L, b32f_from_rgb>, 1, 3>();
        pxc_register_simd_kernel(table, id::PLXYZ8, id::B32F, L, pxc_kernel_group::B,
                                 {b32f, b32f, b32f, b32f, b32f, b32f});
    }
    put<L, planar16, no_matrix, y416>(table, id::Y416, id::W416, pxc_kernel_group::C);
    put<L, y416, no_matrix, planar16>(table, id::W416, id::Y416, pxc_kernel_group::C);

    register_pair_layouts<L>(table, layouts<uyvy, yuy2, yvyu, vyuy>{});
    put_pairs<L, planar422<false>, yuy2>(table, id::Y211, id::fmt211P);
    put_pairs<L, yuy2, planar422<false>>(table, id::fmt211P, id::Y211);
    put_pairs<L, planar422<true>, y210>(table, id::Y210, id::W210);
    put_pairs<L, y210, planar422<true>>(table, id::W210, id::Y210);
    put_pairs<L, planar422<true>, y216>(table, id::Y216, id::W216);
    put_pairs<L, y216, planar422<true>>(table, id::W216, id::Y216);
    put_pairs<L, planar422<true>, v216>(table, id::v216, id::W216);
    put_pairs<L, v216, planar422<true>>(table, id::W216, id::v216);

    put_direct(table, id::v210, id::W210, L, v210_unpack_cell);
    put_direct(table, id::W210, id::v210, L, v210_pack_cell);

    for (const semi_planar_pair& pair : semi_planar_8bit) {
        put_direct(table, pair.planar, pair.interleaved, L, interleave_cell<L, false>);
        put_direct(table, pair.interleaved, pair.planar, L, deinterleave_cell<L, false>);
    }
    for (const semi_planar_pair& pair : semi_planar_16bit) {
        put_direct(table, pair.planar, pair.interleaved, L, interleave_cell<L, true>);
        put_direct(table, pair.interleaved, pair.planar, L, deinterleave_cell<L, true>);
    }
}

}  // namespace

void register_sse2_composed_cells(pxc_kernel_table_t& table) {
    register_level<1>(table);
}

}  // namespace quorvane::colour
