// SSE2 kernels of the cell table's pairs into X'Y'Z', each in one pass a line: 8-bit RGB (BGRA, ARGB, BGR4, RGB3,
// BGR3, R555, R565, R24P, B32F) and YUV (VUYA, AYUV, YV24, Y32F) into XYZ8 and PLXYZ8 the fixed-point way (group A)
// and the floating-point way (group B), the planar deep RGB formats into PLXYZ9 to PLXYZ16 both ways, and the planar
// deep YUV formats into them the floating-point way.
//
// The fixed-point way takes eight pixels' 16-bit linear light from the table by their codes, sums the products' high
// halves in 16-bit lanes and takes the codes from the encode table, whose entries are codes of the destination's
// depth; from YUV, sixteen pixels a step go first through the 8-bit YUV to RGB matrix in byte lanes
// (int_matrix_steps.h). The floating-point way, four pixels a step, takes each R'G'B' code's light from the block's
// table by the code (from YUV, rounds the block's matrix's R'G'B' to an index of the linear table), takes the D65
// matrix and rounds to indices of the encode table. Its conversions to integers (indices and codes, and B32F's
// components on both ways) round to nearest even in the current rounding mode, which a conversion sets; the portable
// kernels add one half and truncate, so the two differ on values that lie on a half. Every kernel reads the vector form
// of its stage's block (xyz_pixels.h), which the stage builds only where the lanes reproduce the fixed-point
// arithmetic; the pixels after the last whole step of a line are the portable kernel's.
//
// Each kernel is one body over the layout, given at run time, in the forms of the table's slots: its whole-vector
// loads (four-byte YUV pixels, B32F and Y32F pixels, the byte planes of the sixteen-pixel kernels, the 16-bit planes
// of the fixed-point way) are aligned in slots 1 to 3, and the kernels that store whole vectors (the sixteen-pixel ones
// and the fixed-point one into 16-bit planes) store them in the slot's kind, fixed when the form is built. Narrower
// accesses are the same in every form, so where a kernel makes no whole-vector access on a side its forms coincide on
// that side. The kernels from 8-bit R'G'B' read each code by itself to index the linear table, which measured faster
// than taking the codes out of vector loads; their forms all coincide.
#include <emmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "colour/kernels/call_forms.h"
#include "colour/kernels/kernel_table.h"
#include "colour/kernels/x86/int_matrix_steps.h"
#include "colour/kernels/x86/line_kernels_x86.h"
#include "colour/kernels/x86/slot_forms.h"
#include "colour/kernels/x86/sse2_lanes.h"
#include "colour/maths/matrix_params.h"
#include "colour/maths/xyz_pixels.h"

namespace quorvane::colour {
namespace {

// Keeps the compiler from cloning a routine for each constant argument of its callers (where it knows how).
#if __has_cpp_attribute(gnu::noipa)
#define QVR_ONE_BODY gnu::noipa
#else
#define QVR_ONE_BODY gnu::noinline
#endif

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using i32 = std::int32_t;
using u32 = std::uint32_t;

inline float float_at(const u8* row, std::size_t i) {
    float f;
    std::memcpy(&f, row + 4 * i, 4);
    return f;
}

// Where a source's components lie, given at run time so that one body serves every layout of a kind: component c
// (R, G, B or Y, V, U, the converter's row order) at byte `offset[c]` of plane `plane[c]`, pixels `stride` bytes
// apart; 16-bit words hold `green_bits` of green.
struct layout {
    u8 plane[3];
    u8 offset[3];
    u8 stride;
    u8 green_bits;
};

constexpr layout packed(int c0, int c1, int c2, int stride) {
    return {{0, 0, 0}, {static_cast<u8>(c0), static_cast<u8>(c1), static_cast<u8>(c2)}, static_cast<u8>(stride), 0};
}
constexpr layout planar{{0, 1, 2}, {0, 0, 0}, 1, 0};
constexpr layout words(int green_bits) {
    return {{0, 0, 0}, {0, 0, 0}, 2, static_cast<u8>(green_bits)};
}

// Sources: a `reader` of a line, whose `(c, i)` is component c of pixel i as the portable kernel of the cell reads
// it.

// Bytes: the 8-bit RGB and YUV layouts, packed and planar.
struct byte_source {
    static constexpr int planes = 1;  // of the call form; the planar layouts register with three
    static constexpr bool eight_bit = true;
    class reader {
      public:
        reader(const u8* const* s, const layout& l) : stride_(l.stride) {
            for (int c = 0; c < 3; ++c) {
                base_[c] = s[l.plane[c]] + l.offset[c];
                shift_[c] = 8 * l.offset[c];
            }
        }
        u32 operator()(int c, u32 i) const { return base_[c][stride_ * std::size_t{i}]; }
        // Sixteen pixels as byte vectors of the three components: four-byte pixels by shifts and packs, planes as
        // they stand.
        template <bool Aligned>
        void bytes16(u32 i, __m128i (&out)[3]) const {
            if (stride_ == 1) {
                for (int c = 0; c < 3; ++c) {
                    out[c] = load16<Aligned>(base_[c] + i);
                }
                return;
            }
            const u8* q = base_[0] - shift_[0] / 8 + 4 * std::size_t{i};
            const __m128i p[4] = {load16<Aligned>(q), load16<Aligned>(q + 16), load16<Aligned>(q + 32),
                                  load16<Aligned>(q + 48)};
            const __m128i mask = _mm_set1_epi32(0xFF);
            for (int c = 0; c < 3; ++c) {
                const __m128i n = _mm_cvtsi32_si128(shift_[c]);
                const auto lanes = [&](int k) { return _mm_and_si128(_mm_srl_epi32(p[k], n), mask); };
                out[c] = _mm_packus_epi16(_mm_packs_epi32(lanes(0), lanes(1)), _mm_packs_epi32(lanes(2), lanes(3)));
            }
        }

        // Four pixels' components as 32-bit lanes: four-byte pixels by one vector load, planes by four-byte
        // loads, the others byte by byte.
        template <bool Aligned>
        void quads(u32 i, __m128i (&out)[3]) const {
            if (stride_ == 4) {
                const __m128i p = load16<Aligned>(base_[0] - shift_[0] / 8 + 4 * std::size_t{i});
                for (int c = 0; c < 3; ++c) {
                    out[c] = _mm_and_si128(_mm_srl_epi32(p, _mm_cvtsi32_si128(shift_[c])), _mm_set1_epi32(0xFF));
                }
                return;
            }
            for (int c = 0; c < 3; ++c) {
                if (stride_ == 1) {
                    const __m128i zero = _mm_setzero_si128();
                    out[c] = _mm_unpacklo_epi16(_mm_unpacklo_epi8(load4(base_[c] + i), zero), zero);
                } else {
                    const auto at = [&](u32 j) { return static_cast<int>((*this)(c, i + j)); };
                    out[c] = _mm_setr_epi32(at(0), at(1), at(2), at(3));
                }
            }
        }
        // Whether the vector reads of a layout load whole vectors: those of four-byte pixels do. The fixed-point
        // way and the floating-point one from R'G'B' bytes read each code by itself instead: they index a table with
        // it, and taking the codes out of vectors measured slower than reading them.
        static constexpr bool vector_loads(const layout& l) { return l.stride == 4; }

      private:
        const u8* base_[3];
        int shift_[3];
        std::size_t stride_;
    };
};

// Little-endian words of 5-bit red and blue and `green_bits` of green, red highest; each field widened to 8 bits
// with zero low bits.
struct word_source {
    static constexpr int planes = 1;
    static constexpr bool eight_bit = true;
    class reader {
      public:
        reader(const u8* const* s, const layout& l) : row_(s[0]), green_(l.green_bits) {}
        static constexpr bool vector_loads(const layout&) { return false; }
        u32 operator()(int c, u32 i) const {
            u16 w;
            std::memcpy(&w, row_ + 2 * std::size_t{i}, 2);
            if (c == 0) {
                return (u32{w} >> (5 + green_) & 0x1Fu) << 3;
            }
            if (c == 1) {
                return (u32{w} >> 5 & ((1u << green_) - 1)) << (8 - green_);
            }
            return (u32{w} & 0x1Fu) << 3;
        }

      private:
        const u8* row_;
        int green_;
    };
};

// Three planes of little-endian 16-bit words, taken whole. The fixed-point way takes eight words of each plane with
// one whole-vector load, aligned in slots 1 to 3 (as fast as reading the words one by one, and the slots' form); the
// floating-point way reads them one by one.
struct planar16_source {
    static constexpr int planes = 3;
    static constexpr bool eight_bit = false;
    class reader {
      public:
        reader(const u8* const* s, const layout&) : s_{s[0], s[1], s[2]} {}
        static constexpr bool vector_loads(const layout&) { return true; }
        u32 operator()(int c, u32 i) const {
            u16 v;
            std::memcpy(&v, s_[c] + 2 * std::size_t{i}, 2);
            return v;
        }
        template <bool Aligned>
        void codes8(u32 i, u16 (&out)[3][8]) const {
            for (int c = 0; c < 3; ++c) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out[c]), load16<Aligned>(s_[c] + 2 * std::size_t{i}));
            }
        }

      private:
        const u8* s_[3];
    };
};

// Four floats a pixel, B, G, R and alpha (ignored): each of R, G, B times Scale, converted to nearest even (the
// current rounding mode, which a conversion sets); Scale and above give Scale, zero and below 0. NaN gives 0 on the
// fixed-point way (Scale 255) and Scale on the floating-point one, whose product is limited from above first.
template <int Scale>
struct b32f_source {
    static constexpr int planes = 1;
    static constexpr bool eight_bit = false;
    class reader {
      public:
        reader(const u8* const* s, const layout&) : row_(s[0]) {}
        static constexpr bool vector_loads(const layout&) { return true; }
        u32 operator()(int c, u32 i) const {
            constexpr auto scale = static_cast<float>(Scale);
            const float v = float_at(row_, 4 * std::size_t{i} + 2 - static_cast<std::size_t>(c)) * scale;
            if (v != v) {
                return Scale == 255 ? 0u : u32{Scale};
            }
            return v >= scale ? u32{Scale} : v > 0.0f ? static_cast<u32>(_mm_cvtss_si32(_mm_set_ss(v))) : 0u;
        }
        // The same for four pixels from four vector loads, R, G and B as 32-bit lanes.
        template <bool Aligned>
        void quads(u32 i, __m128i (&out)[3]) const {
            const u8* q = row_ + 16 * std::size_t{i};
            __m128 v[4];
            for (int k = 0; k < 4; ++k) {
                v[k] = _mm_castsi128_ps(load16<Aligned>(q + 16 * k));
            }
            _MM_TRANSPOSE4_PS(v[0], v[1], v[2], v[3]);
            const __m128 scale = _mm_set1_ps(static_cast<float>(Scale));
            for (int c = 0; c < 3; ++c) {
                const __m128 x = _mm_mul_ps(v[2 - c], scale);
                // maxps gives its second operand for NaN, so NaN converts to 0 and takes Scale only where the
                // floating-point way asks it to.
                __m128 top = _mm_cmpge_ps(x, scale);
                if constexpr (Scale != 255) {
                    top = _mm_or_ps(top, _mm_cmpunord_ps(x, x));
                }
                const __m128i code = _mm_cvtps_epi32(_mm_max_ps(x, _mm_setzero_ps()));
                const __m128i t = _mm_castps_si128(top);
                out[c] = _mm_or_si128(_mm_and_si128(t, _mm_set1_epi32(Scale)), _mm_andnot_si128(t, code));
            }
        }
        template <bool Aligned>
        void codes8(u32 i, u16 (&out)[3][8]) const {
            __m128i low[3], high[3];
            quads<Aligned>(i, low);
            quads<Aligned>(i + 4, high);
            for (int c = 0; c < 3; ++c) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out[c]), pack_low_halves(low[c], high[c]));
            }
        }

      private:
        const u8* row_;
    };
};

// Four floats a pixel, V, U, Y and alpha, as 8-bit codes Y, V, U: luma times 255 and chroma times 255 plus 127.5,
// NaN to 0, the rest limited to 0 .. 255 and rounded in the current rounding mode, to nearest even under a
// conversion, sixteen pixels at a time. The portable kernel (xyz_float_codes) takes luma plus one half and chroma
// plus 128 and truncates, so the two differ on a half: luma 2.5 / 255 gives code 2 here and 3 there.
struct y32f_source {
    static constexpr int planes = 1;
    class reader {
      public:
        reader(const u8* const* s, const layout&) : row_(s[0]) {}
        template <bool Aligned>
        void bytes16(u32 i, __m128i (&out)[3]) const {
            const u8* q = row_ + 16 * std::size_t{i};
            const __m128 steps = _mm_set1_ps(255.0f), zero = _mm_setzero_ps();
            const __m128 centre = _mm_set1_ps(127.5f);
            constexpr int place[3] = {2, 0, 1};  // Y, V, U among the floats
            __m128i codes[3][4];
            for (int quad = 0; quad < 4; ++quad) {
                __m128 v[4];
                for (int k = 0; k < 4; ++k) {
                    v[k] = _mm_castsi128_ps(load16<Aligned>(q + 64 * quad + 16 * k));
                }
                _MM_TRANSPOSE4_PS(v[0], v[1], v[2], v[3]);
                for (int c = 0; c < 3; ++c) {
                    // minps and maxps give their second operand when the first is NaN: NaN becomes 0.
                    const __m128 scaled = _mm_mul_ps(v[place[c]], steps);
                    const __m128 x = c == 0 ? scaled : _mm_add_ps(scaled, centre);
                    codes[c][quad] = _mm_cvtps_epi32(_mm_max_ps(_mm_min_ps(steps, x), zero));
                }
            }
            for (int c = 0; c < 3; ++c) {
                out[c] = _mm_packus_epi16(_mm_packs_epi32(codes[c][0], codes[c][1]),
                                          _mm_packs_epi32(codes[c][2], codes[c][3]));
            }
        }

      private:
        const u8* row_;
    };
};

// Four pixels' 32-bit code lanes into X, Y, Z bytes of four-byte pixels (the fourth byte zero).
inline __m128i pixel_words(__m128i x, __m128i y, __m128i z) {
    const __m128i low = _mm_set1_epi32(0xFF);
    return _mm_or_si128(_mm_or_si128(_mm_and_si128(x, low), _mm_slli_epi32(_mm_and_si128(y, low), 8)),
                        _mm_slli_epi32(_mm_and_si128(z, low), 16));
}

// Four four-byte pixels whose fourth bytes are zero compacted into the low 12 bytes: within each 64-bit half the
// second pixel moves down by a byte, then the upper half's six bytes join the lower half's.
inline __m128i compact_three(__m128i p) {
    const __m128i first = _mm_set_epi32(0, 0xFFFFFF, 0, 0xFFFFFF),
                  second = _mm_set_epi32(0xFFFF, 0xFF000000, 0xFFFF, static_cast<int>(0xFF000000));
    const __m128i q = _mm_or_si128(_mm_and_si128(p, first), _mm_and_si128(_mm_srli_epi64(p, 8), second));
    return _mm_or_si128(_mm_move_epi64(q), _mm_slli_si128(_mm_srli_si128(q, 8), 6));
}

// Destinations: `put4` stores four pixels from 32-bit code lanes, `put8` and `put16` eight or sixteen from byte
// vectors.

// Three planes of bytes.
struct planar8_out {
    static constexpr int planes = 3;
    static void put4(u8* const* d, u32 i, const __m128i (&c)[3]) {
        for (int k = 0; k < 3; ++k) {
            const __m128i words = pack_low_halves(c[k], c[k]);
            store4(d[k] + i, pack_low_bytes(words, words));
        }
    }
    static void put8(u8* const* d, u32 i, const __m128i (&b)[3]) {
        for (int k = 0; k < 3; ++k) {
            store8(d[k] + i, b[k]);
        }
    }
    template <store_kind S>
    static void put16(u8* const* d, u32 i, const __m128i (&b)[3]) {
        for (int k = 0; k < 3; ++k) {
            store16<S>(d[k] + i, b[k]);
        }
    }
};

// XYZ8: X, Y, Z bytes a pixel. Four pixels are two overlapping 8-byte stores; eight a 16-byte and an 8-byte one.
struct xyz8_out {
    static constexpr int planes = 1;
    static void put4(u8* const* d, u32 i, const __m128i (&c)[3]) {
        const __m128i v = compact_three(pixel_words(c[0], c[1], c[2]));
        u8* q = d[0] + 3 * std::size_t{i};
        store8(q, v);
        store8(q + 4, _mm_srli_si128(v, 4));
    }
    // The pixels of byte vectors x, y, z from pixel 4h, compacted.
    static __m128i quad(__m128i xy, __m128i z0, int h) {
        return compact_three(h == 0 ? _mm_unpacklo_epi16(xy, z0) : _mm_unpackhi_epi16(xy, z0));
    }
    static void put8(u8* const* d, u32 i, const __m128i (&b)[3]) {
        const __m128i xy = _mm_unpacklo_epi8(b[0], b[1]), z0 = _mm_unpacklo_epi8(b[2], _mm_setzero_si128());
        const __m128i first = quad(xy, z0, 0), second = quad(xy, z0, 1);
        u8* q = d[0] + 3 * std::size_t{i};
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm_or_si128(first, _mm_slli_si128(second, 12)));
        store8(q + 16, _mm_srli_si128(second, 4));
    }
    template <store_kind S>
    static void put16(u8* const* d, u32 i, const __m128i (&b)[3]) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i xy_low = _mm_unpacklo_epi8(b[0], b[1]), xy_high = _mm_unpackhi_epi8(b[0], b[1]);
        const __m128i z_low = _mm_unpacklo_epi8(b[2], zero), z_high = _mm_unpackhi_epi8(b[2], zero);
        const __m128i p0 = quad(xy_low, z_low, 0), p1 = quad(xy_low, z_low, 1);
        const __m128i p2 = quad(xy_high, z_high, 0), p3 = quad(xy_high, z_high, 1);
        u8* q = d[0] + 3 * std::size_t{i};
        store16<S>(q, _mm_or_si128(p0, _mm_slli_si128(p1, 12)));
        store16<S>(q + 16, _mm_or_si128(_mm_srli_si128(p1, 4), _mm_slli_si128(p2, 8)));
        store16<S>(q + 32, _mm_or_si128(_mm_srli_si128(p2, 8), _mm_slli_si128(p3, 4)));
    }
};

// Three planes of 16-bit samples. The fixed-point way hands over eight samples of each plane as 16-bit lanes and
// four as the low half of such a vector.
struct planar16_out {
    static constexpr int planes = 3;
    static void put4(u8* const* d, u32 i, const __m128i (&c)[3]) {
        for (int k = 0; k < 3; ++k) {
            store8(d[k] + 2 * std::size_t{i}, pack_low_halves(c[k], c[k]));
        }
    }
    template <store_kind S>
    static void put_words(u8* const* d, u32 i, const __m128i (&w)[3]) {
        for (int k = 0; k < 3; ++k) {
            store16<S>(d[k] + 2 * std::size_t{i}, w[k]);
        }
    }
    static void put_words4(u8* const* d, u32 i, const __m128i (&w)[3]) {
        for (int k = 0; k < 3; ++k) {
            store8(d[k] + 2 * std::size_t{i}, w[k]);
        }
    }
};

// Eight entries of a 16-bit table at the indices `code(j)`.
template <typename Code>
__m128i gather8(const u16* table, Code code) {
    const auto at = [&](int j) { return static_cast<short>(table[code(j)]); };
    return _mm_setr_epi16(at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7));
}

// The fixed-point way from eight pixels' 16-bit linear light: each row's products' high halves summed with
// saturation, shifted to the row's scale and looked up; `words` gives the codes in 16-bit lanes, the call operator
// saturated to bytes as the low eight bytes of each vector. The block's rows keep every shifted sum within a lane and
// the table (pxc_xyz_int_rows_exact).
class fixed_rows {
  public:
    fixed_rows(const pxc_xyz_int_rows_t& r, const u32* shift) : encode_(r.encode_lut) {
        for (int k = 0; k < 9; ++k) {
            coef_[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(r.coef[k]));
        }
        for (int c = 0; c < 3; ++c) {
            shift_[c] = _mm_cvtsi32_si128(static_cast<int>(shift[c]));
        }
    }

    void words(const __m128i (&light)[3], __m128i (&codes)[3]) const {
        for (int c = 0; c < 3; ++c) {
            const auto term = [&](int j) { return _mm_mulhi_epu16(light[j], coef_[3 * c + j]); };
            const __m128i sum = _mm_adds_epu16(_mm_adds_epu16(term(0), term(1)), term(2));
            alignas(16) u16 at[8];
            _mm_store_si128(reinterpret_cast<__m128i*>(at), _mm_sll_epi16(sum, shift_[c]));
            codes[c] = gather8(encode_, [&](int j) { return at[j]; });
        }
    }

    void operator()(const __m128i (&light)[3], __m128i (&codes)[3]) const {
        words(light, codes);
        for (__m128i& c : codes) {
            c = _mm_packus_epi16(c, c);
        }
    }

  private:
    const u16* encode_;
    __m128i coef_[9];
    __m128i shift_[3];
};

// The kernels' bodies take the layout as an argument and are not cloned for it; `bound` gives each cell its own
// entry in each slot form. `loads(l)` says whether a kernel loads whole vectors on layout l, which its forms with
// aligned loads then differ in.

// The fixed-point way from R'G'B' codes (pxc_rgb_xyz_int_params_t): eight pixels a step; a count that is a
// multiple of the granularity's four but not of eight ends in a step of four. Into 16-bit planes the codes are the
// encode table's words, stored whole in the slot's kind; a source's whole 16-bit word indexes the linear table, which
// has an entry for each.
template <typename Src, typename Dst>
struct fixed_rgb {
    static constexpr int destination_planes = Dst::planes, source_planes = Src::planes;
    static constexpr bool words = requires { &Dst::template put_words<store_kind::aligned>; };
    static constexpr bool vector_codes = requires(typename Src::reader r, u16 (&c)[3][8]) {
        r.template codes8<true>(0, c);
    };
    static constexpr bool loads(const layout& l) { return vector_codes && Src::reader::vector_loads(l); }
    template <bool Aligned, store_kind S>
    [[QVR_ONE_BODY]] static void run(u8* const* d, const u8* const* s, i32 count, const void* block, const layout& l) {
        const auto& p = *static_cast<const pxc_rgb_xyz_int_params_t*>(block);
        const typename Src::reader code(s, l);
        const fixed_rows rows(p.rows, p.row_shift);
        const u16* linear = p.rows.linear_lut;
        const auto n = static_cast<u32>(count);
        u32 i = 0;
        __m128i light[3], codes[3];
        for (; i + 8 <= n; i += 8) {
            if constexpr (vector_codes) {
                alignas(16) u16 at[3][8];
                code.template codes8<Aligned>(i, at);
                for (int c = 0; c < 3; ++c) {
                    light[c] = gather8(linear, [&](int j) { return at[c][j]; });
                }
            } else {
                for (int c = 0; c < 3; ++c) {
                    light[c] = gather8(linear, [&](int j) { return code(c, i + static_cast<u32>(j)); });
                }
            }
            if constexpr (words) {
                rows.words(light, codes);
                Dst::template put_words<S>(d, i, codes);
            } else {
                rows(light, codes);
                Dst::put8(d, i, codes);
            }
        }
        if (i < n) {
            for (int c = 0; c < 3; ++c) {
                light[c] = gather8(linear, [&](int j) { return j < 4 ? code(c, i + static_cast<u32>(j)) : 0; });
            }
            if constexpr (words) {
                rows.words(light, codes);
                Dst::put_words4(d, i, codes);
                return;
            }
            rows(light, codes);
            const __m128i zero = _mm_setzero_si128();
            for (__m128i& c : codes) {
                c = _mm_unpacklo_epi16(_mm_unpacklo_epi8(c, zero), zero);
            }
            Dst::put4(d, i, codes);
        }
    }
};

// The fixed-point way from 8-bit Y, V, U (pxc_xyz_int_params_t): sixteen pixels a step through the block's YUV to
// RGB matrix in byte lanes, then its rows.
template <typename Src, typename Dst>
struct fixed_yuv {
    static constexpr int destination_planes = Dst::planes, source_planes = Src::planes;
    static constexpr bool loads(const layout&) { return true; }
    template <bool Aligned, store_kind S>
    [[QVR_ONE_BODY]] static void run(u8* const* d, const u8* const* s, i32 count, const void* block, const layout& l) {
        const auto& p = *static_cast<const pxc_xyz_int_params_t*>(block);
        const typename Src::reader code(s, l);
        const auto n = static_cast<u32>(count);
        const int_matrix<sse2_matrix_lanes> matrix(&p.yuv_to_rgb);
        const fixed_rows rows(p.rows, p.encode_shift);
        const u16* linear = p.rows.linear_lut;
        for (u32 i = 0; i < n; i += 16) {
            __m128i yvu[3], rgb[3];
            code.template bytes16<Aligned>(i, yvu);
            matrix.convert(yvu[0], yvu[1], yvu[2], rgb);
            alignas(16) u8 codes[3][16];
            for (int c = 0; c < 3; ++c) {
                _mm_store_si128(reinterpret_cast<__m128i*>(codes[c]), rgb[c]);
            }
            __m128i out[2][3];
            for (int h = 0; h < 2; ++h) {
                __m128i light[3];
                for (int c = 0; c < 3; ++c) {
                    light[c] = gather8(linear, [&](int j) { return codes[c][8 * h + j]; });
                }
                rows(light, out[h]);
            }
            const __m128i xyz[3] = {_mm_unpacklo_epi64(out[0][0], out[1][0]), _mm_unpacklo_epi64(out[0][1], out[1][1]),
                                    _mm_unpacklo_epi64(out[0][2], out[1][2])};
            Dst::template put16<S>(d, i, xyz);
        }
    }
};

// A float to a table index: limited to the table from above first (minps gives its second operand when the first
// is NaN, so NaN takes the top entry), then from below, and converted to nearest even.
inline __m128i table_index(__m128 v, __m128 last) {
    return _mm_cvtps_epi32(_mm_max_ps(_mm_min_ps(v, last), _mm_setzero_ps()));
}

template <typename T>
__m128 gather_floats(const T* table, __m128i index) {
    alignas(16) std::int32_t at[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(at), index);
    return _mm_setr_ps(table[at[0]], table[at[1]], table[at[2]], table[at[3]]);
}

// Linear R, G and B of four pixels to X'Y'Z' codes: the D65 matrix, (R m0 + G m1) + B m2, the encode table at the
// index rounded to nearest even, and the code rounded to nearest even.
class light_encoder {
  public:
    explicit light_encoder(const pxc_xyz_flt_rows_t& r)
        : encode_(r.encode_lut), encode_last_(_mm_set1_ps(static_cast<float>(xyz_encode_entries - 1))) {
        for (int j = 0; j < 9; ++j) {
            matrix_[j] = _mm_load_ps(r.coef[j]);
        }
    }

    void operator()(__m128 r, __m128 g, __m128 b, __m128i (&codes)[3]) const {
        for (int c = 0; c < 3; ++c) {
            const __m128 xyz = _mm_add_ps(_mm_add_ps(_mm_mul_ps(g, matrix_[3 * c + 1]), _mm_mul_ps(r, matrix_[3 * c])),
                                          _mm_mul_ps(b, matrix_[3 * c + 2]));
            const __m128 code = gather_floats(encode_, table_index(xyz, encode_last_));
            codes[c] = _mm_cvtps_epi32(code);
        }
    }

  private:
    const float* encode_;
    __m128 matrix_[9];
    __m128 encode_last_;
};

// Four pixels' components as 32-bit lanes, from the reader's own vector reads where it has them.
template <bool Aligned, typename Reader>
void quads(const Reader& code, u32 i, __m128i (&out)[3]) {
    if constexpr (requires { code.template quads<Aligned>(i, out); }) {
        code.template quads<Aligned>(i, out);
    } else {
        for (int c = 0; c < 3; ++c) {
            const auto at = [&](u32 j) { return static_cast<int>(code(c, i + j)); };
            out[c] = _mm_setr_epi32(at(0), at(1), at(2), at(3));
        }
    }
}

// The floating-point way from codes, four pixels a step. From RGB (pxc_rgb_xyz_flt_params_t) the codes index the
// block's table of their light as they stand: 8-bit codes one of 256 entries, deeper codes (and B32F's 16-bit
// codes) one of a 16-bit word's; from YUV (pxc_xyz_flt_params_t) Y, V, U go through the block's float matrix first,
// G summed as (Y + V' g_v) + U' g_u, and are scaled to the linear table, rounding to nearest even to an index.
template <typename Src, typename Dst, bool Yuv>
struct float_way {
    static constexpr int destination_planes = Dst::planes, source_planes = Src::planes;
    using params = std::conditional_t<Yuv, pxc_xyz_flt_params_t, pxc_rgb_xyz_flt_params_t>;
    static constexpr bool vector_quads = requires(typename Src::reader r, __m128i (&c)[3]) {
        r.template quads<true>(0, c);
    };
    static constexpr bool loads(const layout& l) {
        return (Yuv || !Src::eight_bit) && vector_quads && Src::reader::vector_loads(l);
    }
    template <bool Aligned, store_kind>
    [[QVR_ONE_BODY]] static void run(u8* const* d, const u8* const* s, i32 count, const void* block, const layout& l) {
        const auto& p = *static_cast<const params*>(block);
        const typename Src::reader code(s, l);
        const light_encoder encode(p.rows);
        const float* linear = p.rows.linear_lut;
        const __m128 scale = _mm_load_ps(p.index_scale), last = _mm_set1_ps(65535.0f);
        const auto light = [&](__m128 v) { return gather_floats(linear, table_index(v, last)); };
        // The YUV to RGB weights (R from V, G from U and V, B from U) and the chroma zero, once a call: the stores
        // below may alias the block as far as the compiler knows.
        __m128 coef[4] = {}, bias = _mm_setzero_ps();
        if constexpr (Yuv) {
            const pxc_yuv_to_rgb_vec_flt_t& m = p.yuv_to_rgb;
            coef[0] = _mm_load_ps(m.r_cr), coef[1] = _mm_load_ps(m.g_cb), coef[2] = _mm_load_ps(m.g_cr);
            coef[3] = _mm_load_ps(m.b_cb), bias = _mm_load_ps(m.chroma_bias_f);
        }
        const auto n = static_cast<u32>(count);
        for (u32 i = 0; i < n; i += 4) {
            __m128 r, g, b;
            if constexpr (!Yuv && Src::eight_bit) {
                __m128 c[3];
                for (int k = 0; k < 3; ++k) {
                    const auto at = [&](u32 j) { return linear[code(k, i + j)]; };
                    c[k] = _mm_setr_ps(at(0), at(1), at(2), at(3));
                }
                r = c[0], g = c[1], b = c[2];
            } else {
                __m128i q[3];
                quads<Aligned>(code, i, q);
                if constexpr (Yuv) {
                    const __m128 luma = _mm_cvtepi32_ps(q[0]), u = _mm_sub_ps(_mm_cvtepi32_ps(q[2]), bias),
                                 v = _mm_sub_ps(_mm_cvtepi32_ps(q[1]), bias);
                    r = light(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(v, coef[0]), luma), scale));
                    g = light(_mm_mul_ps(scale,
                                         _mm_add_ps(_mm_add_ps(luma, _mm_mul_ps(v, coef[2])), _mm_mul_ps(u, coef[1]))));
                    b = light(_mm_mul_ps(scale, _mm_add_ps(_mm_mul_ps(u, coef[3]), luma)));
                } else {
                    r = gather_floats(linear, q[0]);
                    g = gather_floats(linear, q[1]);
                    b = gather_floats(linear, q[2]);
                }
            }
            __m128i codes[3];
            encode(r, g, b, codes);
            Dst::put4(d, i, codes);
        }
    }
};

// Y32F (floats V, U, Y, A) to PLXYZ8 the floating-point way: the floats go straight into the block's matrix, whose
// R'G'B' is scaled to the linear table and rounded to an index there as from codes (NaN to the top entry); then as
// from codes. Its pixels are whole-vector loads, aligned in slots 1 to 3; its stores are four bytes a plane.
template <bool Aligned>
void y32f_floats(u8* const* d, const u8* const* s, i32 count, const void* block) {
    const auto& p = *static_cast<const pxc_xyz_flt_params_t*>(block);
    const light_encoder encode(p.rows);
    const u8* in = s[0];
    const __m128 scale = _mm_load_ps(p.index_scale), last = _mm_set1_ps(65535.0f);
    const pxc_yuv_to_rgb_vec_flt_t& m = p.yuv_to_rgb;
    const __m128 coef[4] = {_mm_load_ps(m.r_cr), _mm_load_ps(m.g_cb), _mm_load_ps(m.g_cr), _mm_load_ps(m.b_cb)};
    const auto light = [&](__m128 v) { return gather_floats(p.rows.linear_lut, table_index(v, last)); };
    const auto n = static_cast<u32>(count);
    for (u32 i = 0; i < n; i += 4) {
        const u8* pixels = in + 16 * std::size_t{i};
        __m128 q[4];
        for (int k = 0; k < 4; ++k) {
            q[k] = _mm_castsi128_ps(load16<Aligned>(pixels + 16 * k));
        }
        _MM_TRANSPOSE4_PS(q[0], q[1], q[2], q[3]);
        const __m128 v = q[0], u = q[1], y = q[2];
        const __m128 r = light(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(v, coef[0]), y), scale));
        const __m128 g =
            light(_mm_mul_ps(scale, _mm_add_ps(_mm_add_ps(y, _mm_mul_ps(v, coef[2])), _mm_mul_ps(u, coef[1]))));
        const __m128 b = light(_mm_mul_ps(scale, _mm_add_ps(_mm_mul_ps(u, coef[3]), y)));
        __m128i codes[3];
        encode(r, g, b, codes);
        planar8_out::put4(d, i, codes);
    }
}

// A cell's entry: the body with the cell's layout, in a slot's load and store forms.
template <typename K, layout L, bool Aligned, store_kind S>
void bound(u8* const* d, const u8* const* s, i32 n, const void* block) {
    K::template run<Aligned, S>(d, s, n, block, L);
}

template <typename K, layout L, int SrcPlanes, bool Aligned, store_kind S>
constexpr auto entry() {
    return call_forms::form<&bound<K, L, Aligned, S>, K::destination_planes, SrcPlanes>();
}

// A kernel in the six slots of a cell's group at level 1, its planes `SrcPlanes` (3 for the planar layouts). Slots
// 1 to 3 load aligned where the kernel loads whole vectors; with `Stores`, the slots store whole vectors in their
// kinds. Forms that differ in neither are one routine.
template <typename K, layout L, int SrcPlanes = K::source_planes, bool Stores = false>
void put(pxc_kernel_table_t& table, pxc_format_id s, pxc_format_id d, pxc_kernel_group group) {
    using enum store_kind;
    constexpr bool a = K::loads(L);
    constexpr store_kind sa = Stores ? aligned : unaligned, st = Stores ? streaming : unaligned;
    pxc_register_simd_kernel(table, s, d, 1, group,
                             {entry<K, L, SrcPlanes, a, sa>(), entry<K, L, SrcPlanes, a, st>(),
                              entry<K, L, SrcPlanes, a, unaligned>(), entry<K, L, SrcPlanes, false, sa>(),
                              entry<K, L, SrcPlanes, false, st>(), entry<K, L, SrcPlanes, false, unaligned>()});
}

// An RGB source of a kind in both groups.
template <typename Src, layout L, typename Dst, int SrcPlanes = Src::planes, typename FloatSrc = Src>
void put_rgb(pxc_kernel_table_t& table, pxc_format_id s, pxc_format_id d) {
    put<fixed_rgb<Src, Dst>, L, SrcPlanes>(table, s, d, pxc_kernel_group::A);
    put<float_way<FloatSrc, Dst, false>, L, SrcPlanes>(table, s, d, pxc_kernel_group::B);
}

// A YUV source of bytes in both groups; the fixed-point kernel stores whole vectors in the slot's kind.
template <layout L, typename Dst, int SrcPlanes = 1>
void put_yuv(pxc_kernel_table_t& table, pxc_format_id s, pxc_format_id d) {
    put<fixed_yuv<byte_source, Dst>, L, SrcPlanes, true>(table, s, d, pxc_kernel_group::A);
    put<float_way<byte_source, Dst, true>, L, SrcPlanes>(table, s, d, pxc_kernel_group::B);
}

}  // namespace

void register_sse2_to_xyz(pxc_kernel_table_t& table) {
    using id = pxc_format_id;
    using enum pxc_kernel_group;
    constexpr layout bgra = packed(2, 1, 0, 4), argb = packed(1, 2, 3, 4), rgb3 = packed(0, 1, 2, 3);
    constexpr layout bgr3 = packed(2, 1, 0, 3), vuya = packed(2, 0, 1, 4), ayuv = packed(1, 3, 2, 4);
    put_rgb<byte_source, bgra, planar8_out>(table, id::BGRA, id::PLXYZ8);
    put_rgb<byte_source, argb, planar8_out>(table, id::ARGB, id::PLXYZ8);
    put_rgb<byte_source, bgra, planar8_out>(table, id::BGR4, id::PLXYZ8);
    put_rgb<byte_source, rgb3, planar8_out>(table, id::RGB3, id::PLXYZ8);
    put_rgb<byte_source, bgr3, planar8_out>(table, id::BGR3, id::PLXYZ8);
    put_rgb<byte_source, bgr3, xyz8_out>(table, id::BGR3, id::XYZ8);
    put_rgb<byte_source, planar, planar8_out, 3>(table, id::R24P, id::PLXYZ8);
    put_rgb<byte_source, planar, xyz8_out, 3>(table, id::R24P, id::XYZ8);
    put_rgb<word_source, words(5), planar8_out>(table, id::R555, id::PLXYZ8);
    put_rgb<word_source, words(6), planar8_out>(table, id::R565, id::PLXYZ8);
    // B32F codes are 8-bit for the fixed-point way and 16-bit table indices for the floating-point one.
    put_rgb<b32f_source<255>, planar, planar8_out, 1, b32f_source<65535>>(table, id::B32F, id::PLXYZ8);
    put_yuv<vuya, xyz8_out>(table, id::VUYA, id::XYZ8);
    put_yuv<vuya, planar8_out>(table, id::VUYA, id::PLXYZ8);
    put_yuv<ayuv, planar8_out>(table, id::AYUV, id::PLXYZ8);
    put_yuv<planar, xyz8_out, 3>(table, id::YV24, id::XYZ8);
    put_yuv<planar, planar8_out, 3>(table, id::YV24, id::PLXYZ8);
    put<fixed_yuv<y32f_source, planar8_out>, planar, y32f_source::planes, true>(table, id::Y32F, id::PLXYZ8, A);
    const auto floats = call_forms::form<&y32f_floats<true>, 3, 1>();
    const auto floats_unaligned = call_forms::form<&y32f_floats<false>, 3, 1>();
    pxc_register_simd_kernel(table, id::Y32F, id::PLXYZ8, 1, B,
                             {floats, floats, floats, floats_unaligned, floats_unaligned, floats_unaligned});
    // One kernel serves every depth of the deep formats, which the block's tables carry; deep YUV has the
    // floating-point way only (the fixed-point YUV to RGB matrix is 8-bit).
    constexpr id w4[] = {id::W409, id::W410, id::W411, id::W412, id::W413, id::W414, id::W415, id::W416};
    constexpr id rp[] = {id::R27P, id::R30P, id::R33P, id::R36P, id::R39P, id::R42P, id::R45P, id::R48P};
    constexpr id xyz[] = {id::PLXYZ9,  id::PLXYZ10, id::PLXYZ11, id::PLXYZ12,
                          id::PLXYZ13, id::PLXYZ14, id::PLXYZ15, id::PLXYZ16};
    for (int k = 0; k < 8; ++k) {
        put<float_way<planar16_source, planar16_out, true>, planar>(table, w4[k], xyz[k], B);
        put<fixed_rgb<planar16_source, planar16_out>, planar, 3, true>(table, rp[k], xyz[k], A);
        put<float_way<planar16_source, planar16_out, false>, planar>(table, rp[k], xyz[k], B);
    }
}

}  // namespace quorvane::colour
