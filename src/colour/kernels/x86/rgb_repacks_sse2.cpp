// SSE2 kernels of the repacks among the 8-bit RGB layouts (BGRA, ARGB and BGR4, the 3-byte RGB3 and BGR3, the
// 5:5:5 and 5:6:5 words and the planar R24P), from the float pixels of B32F into R24P, and between planar 10-bit
// RGB (R30P) and its 2:10:10:10 words (AR10, AB10, DPX10). Each is one pass over the line in the six load/store
// forms of the table's slots: its 16-byte accesses follow the slot, narrower ones are the same in every form. A
// kernel converts a multiple of its step (4, 8 or 16 pixels), which divides its cell's granularity; the selection
// hands the rest of the line to the portable kernel, which writes the same bytes. No kernel reads or writes a
// byte outside the pixels of its count.
#include <emmintrin.h>

#include <cstdint>

#include "colour/kernels/kernel_table.h"
#include "colour/kernels/x86/line_kernels_x86.h"
#include "colour/kernels/x86/slot_forms.h"
#include "colour/kernels/x86/sse2_lanes.h"

namespace quorvane::colour {
namespace {

using u8 = std::uint8_t;
using i32 = std::int32_t;
using u32 = std::uint32_t;

// An 8-bit RGB layout: `bytes` a pixel, and for 3 and 4 the byte of R, G and B; in a 4-byte layout the fourth byte
// carries alpha or is a spare byte written 0. A 2-byte pixel is a little-endian word of 5-bit red and blue and
// `green_bits` of green; `bytes` 1 is planar R24P, one plane each of R, G and B.
struct rgb_layout {
    int bytes;
    int r, g, b;
    bool alpha;
    int green_bits;
    constexpr bool operator==(const rgb_layout&) const = default;
};

constexpr rgb_layout bgra{4, 2, 1, 0, true, 0}, argb{4, 1, 2, 3, true, 0}, bgr4{4, 2, 1, 0, false, 0};
constexpr rgb_layout rgb3{3, 0, 1, 2, false, 0}, bgr3{3, 2, 1, 0, false, 0};
constexpr rgb_layout r555{2, 0, 0, 0, false, 5}, r565{2, 0, 0, 0, false, 6};
constexpr rgb_layout r24p{1, 0, 1, 2, false, 0};

// Four pixels of a byte layout sit in the 32-bit lanes of a vector, a "quad"; a 3-byte pixel gets a fourth byte
// that carries nothing.
constexpr int fourth_byte(rgb_layout l) {
    return 6 - l.r - l.g - l.b;
}

// The byte of a `From` pixel that byte k of a `To` pixel copies; -1 where it takes a constant (255 as alpha, else 0).
constexpr int source_byte(rgb_layout from, rgb_layout to, int k) {
    if (k == to.r) {
        return from.r;
    }
    if (k == to.g) {
        return from.g;
    }
    if (k == to.b) {
        return from.b;
    }
    return to.alpha && from.alpha ? fourth_byte(from) : -1;
}

// The bytes of a `To` pixel that copy the `From` byte `distance` places below them (above for a negative
// distance), as a mask of a 32-bit lane.
constexpr u32 moved_bytes(rgb_layout from, rgb_layout to, int distance) {
    u32 mask = 0;
    for (int k = 0; k < 4; ++k) {
        const int b = source_byte(from, to, k);
        if (b >= 0 && k - b == distance) {
            mask |= 0xFFu << (8 * k);
        }
    }
    return mask;
}

// The bytes that move by one distance: a shift of the 32-bit lanes, masked unless the shift leaves only them.
template <rgb_layout From, rgb_layout To, int Distance>
__m128i add_moved(__m128i out, __m128i q) {
    constexpr u32 mask = moved_bytes(From, To, Distance);
    if constexpr (mask == 0) {
        return out;
    } else {
        constexpr u32 landed = Distance >= 0 ? ~0u << (8 * Distance) : ~0u >> (-8 * Distance);
        __m128i v = q;
        if constexpr (Distance > 0) {
            v = _mm_slli_epi32(q, 8 * Distance);
        } else if constexpr (Distance < 0) {
            v = _mm_srli_epi32(q, -8 * Distance);
        }
        if constexpr (mask != landed) {
            v = _mm_and_si128(v, _mm_set1_epi32(static_cast<int>(mask)));
        }
        return _mm_or_si128(out, v);
    }
}

// Quads of `From` pixels as quads of `To` pixels: each byte shifted within its lane to its new place (shifts and
// masks keep the shuffle unit free), the constant byte 0 or, as alpha, 255.
template <rgb_layout From, rgb_layout To>
__m128i reorder(__m128i q) {
    __m128i out = _mm_setzero_si128();
    out = add_moved<From, To, 0>(out, q);
    out = add_moved<From, To, 1>(out, q), out = add_moved<From, To, -1>(out, q);
    out = add_moved<From, To, 2>(out, q), out = add_moved<From, To, -2>(out, q);
    out = add_moved<From, To, 3>(out, q), out = add_moved<From, To, -3>(out, q);
    constexpr int fixed = fourth_byte(To);
    if constexpr (To.alpha && source_byte(From, To, fixed) < 0) {
        out = _mm_or_si128(out, _mm_set1_epi32(static_cast<int>(0xFFu << (8 * fixed))));
    }
    return out;
}

// The two 3-byte layouts into each other: the first and last byte of every pixel exchanged in 12 bytes, read as
// 8 and 4 and written so.
inline void swap_triples(u8* d, const u8* s) {
    const __m128i v = _mm_unpacklo_epi64(load8(s), load4(s + 8));
    // Bytes 3p + 1 stay, bytes 3p take bytes 3p + 2, and bytes 3p + 2 bytes 3p.
    const __m128i middle = _mm_set_epi8(0, 0, 0, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0);
    const __m128i first = _mm_set_epi8(0, 0, 0, 0, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1);
    const __m128i last = _mm_set_epi8(0, 0, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0);
    const __m128i r = _mm_or_si128(_mm_and_si128(v, middle), _mm_or_si128(_mm_and_si128(_mm_srli_si128(v, 2), first),
                                                                          _mm_and_si128(_mm_slli_si128(v, 2), last)));
    store8(d, r);
    store4(d + 8, _mm_srli_si128(r, 8));
}

// Four 3-byte pixels by four 4-byte reads at offsets 0, 3, 6 and 8, the last shifted down: nothing past the 12
// bytes is read.
inline __m128i gather3(const u8* s) {
    const __m128i last = _mm_srli_epi32(load4(s + 8), 8);
    return _mm_unpacklo_epi64(_mm_unpacklo_epi32(load4(s), load4(s + 3)), _mm_unpacklo_epi32(load4(s + 6), last));
}

// A quad of 3-byte pixels whose fourth bytes are 0 as 12 bytes in line order, then four zero bytes.
inline __m128i compact3(__m128i q) {
    const __m128i even = _mm_set_epi32(0, -1, 0, -1), odd = _mm_set_epi32(0xFFFF, -0x1000000, 0xFFFF, -0x1000000);
    const __m128i pairs = _mm_or_si128(_mm_and_si128(q, even), _mm_and_si128(_mm_srli_epi64(q, 8), odd));
    return _mm_or_si128(_mm_move_epi64(pairs), _mm_slli_si128(_mm_srli_si128(pairs, 8), 6));
}

template <rgb_layout L, bool AlignedLoad>
__m128i read_quad(const u8* s) {
    if constexpr (L.bytes == 4) {
        return load16<AlignedLoad>(s);
    } else {
        return gather3(s);
    }
}

template <rgb_layout L, store_kind S>
void write_quad(u8* d, __m128i q) {
    if constexpr (L.bytes == 4) {
        store16<S>(d, q);
    } else {
        const __m128i c = compact3(q);
        store8(d, c);
        store4(d + 8, _mm_srli_si128(c, 8));
    }
}

// The components of eight pixels, one value of 0 to 255 in each 16-bit lane.
struct components {
    __m128i r, g, b;
};

// Byte P of each pixel of a quad, in its 32-bit lane.
template <int P>
__m128i lane_byte(__m128i q) {
    if constexpr (P == 3) {
        return _mm_srli_epi32(q, 24);
    } else {
        return _mm_and_si128(_mm_srli_epi32(q, 8 * P), _mm_set1_epi32(0xFF));
    }
}

template <rgb_layout L>
components from_quads(__m128i q0, __m128i q1) {
    return {_mm_packs_epi32(lane_byte<L.r>(q0), lane_byte<L.r>(q1)),
            _mm_packs_epi32(lane_byte<L.g>(q0), lane_byte<L.g>(q1)),
            _mm_packs_epi32(lane_byte<L.b>(q0), lane_byte<L.b>(q1))};
}

// Eight pixels as two quads of a byte layout, with alpha 255.
template <rgb_layout L>
void to_quads(const components& c, __m128i& q0, __m128i& q1) {
    __m128i by_byte[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
    by_byte[L.r] = c.r, by_byte[L.g] = c.g, by_byte[L.b] = c.b;
    const __m128i low = _mm_or_si128(by_byte[0], _mm_slli_epi16(by_byte[1], 8));
    const __m128i high = _mm_or_si128(by_byte[2], _mm_slli_epi16(by_byte[3], 8));
    q0 = _mm_unpacklo_epi16(low, high), q1 = _mm_unpackhi_epi16(low, high);
    if constexpr (L.alpha) {
        const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFFu << (8 * fourth_byte(L))));
        q0 = _mm_or_si128(q0, opaque), q1 = _mm_or_si128(q1, opaque);
    }
}

// 16-bit words: a 5-bit field f widens to f << 3 and the 6-bit green to f << 2, with zero low bits; narrowing keeps
// the top bits. Bit 15 of a 5:5:5 word is ignored and written 0.
template <rgb_layout L>
components from_words(__m128i w) {
    constexpr int green_drop = 8 - L.green_bits;
    const __m128i five = _mm_set1_epi16(0xF8), green = _mm_set1_epi16(static_cast<short>(0xFF << green_drop & 0xFF));
    return {_mm_and_si128(_mm_srli_epi16(w, 2 + L.green_bits), five),
            _mm_and_si128(_mm_srli_epi16(w, 5 - green_drop), green), _mm_and_si128(_mm_slli_epi16(w, 3), five)};
}

template <rgb_layout L>
__m128i to_words(const components& c) {
    constexpr int green_drop = 8 - L.green_bits;
    const __m128i five = _mm_set1_epi16(0xF8), green = _mm_set1_epi16(static_cast<short>(0xFF << green_drop & 0xFF));
    const __m128i r = _mm_slli_epi16(_mm_and_si128(c.r, five), 2 + L.green_bits);
    const __m128i g = _mm_slli_epi16(_mm_and_si128(c.g, green), 5 - green_drop);
    return _mm_or_si128(_mm_or_si128(r, g), _mm_srli_epi16(c.b, 3));
}

// One word layout into the other: blue stays, red moves by a bit, green gains a zero low bit or drops it.
template <rgb_layout To>
__m128i convert_words(__m128i w) {
    const __m128i blue = _mm_and_si128(w, _mm_set1_epi16(0x1F));
    if constexpr (To.green_bits == 5) {
        return _mm_or_si128(blue, _mm_srli_epi16(_mm_and_si128(w, _mm_set1_epi16(-0x40)), 1));
    } else {
        return _mm_or_si128(blue, _mm_slli_epi16(_mm_and_si128(w, _mm_set1_epi16(0x7FE0)), 1));
    }
}

// One packed layout into another, one plane each side.
template <rgb_layout From, rgb_layout To>
struct packed_repack {
    // The reductions from BGRA and ARGB take eight pixels a step, from the other byte layouts four.
    static constexpr i32 step = From.bytes == 2 || (From.bytes == 4 && From.alpha && To.bytes == 2) ? 8 : 4;
    static constexpr bool loads_follow = From.bytes != 3, stores_follow = To.bytes == 4 || (To.bytes == 2 && step == 8);

    template <bool AlignedLoad, store_kind S>
    static void run(u8* d, const u8* s, i32 n, const void*) {
        for (i32 x = 0; x < n; x += step, s += step * From.bytes, d += step * To.bytes) {
            if constexpr (From.bytes == 3 && To.bytes == 3) {
                swap_triples(d, s);
            } else if constexpr (From.bytes == 2 && To.bytes == 2) {
                store16<S>(d, convert_words<To>(load16<AlignedLoad>(s)));
            } else if constexpr (From.bytes == 2) {
                __m128i q0, q1;
                to_quads<To>(from_words<From>(load16<AlignedLoad>(s)), q0, q1);
                if constexpr (To.bytes == 4) {
                    store16<S>(d, q0);
                    store16<S>(d + 16, q1);
                } else {
                    // 24 bytes: pixels 0 to 3 and the first of pixel 4, then the rest, unaligned in every form.
                    const __m128i c0 = compact3(q0), c1 = compact3(q1);
                    store16<store_kind::unaligned>(d, _mm_or_si128(c0, _mm_slli_si128(c1, 12)));
                    store8(d + 16, _mm_srli_si128(c1, 4));
                }
            } else if constexpr (To.bytes == 2) {
                if constexpr (step == 8) {
                    const components c = from_quads<From>(load16<AlignedLoad>(s), load16<AlignedLoad>(s + 16));
                    store16<S>(d, to_words<To>(c));
                } else {
                    const __m128i q = read_quad<From, AlignedLoad>(s);
                    store8(d, to_words<To>(from_quads<From>(q, q)));
                }
            } else {
                write_quad<To, S>(d, reorder<From, To>(read_quad<From, AlignedLoad>(s)));
            }
        }
    }
};

// Four 32-bit lanes narrowed to four bytes.
inline __m128i lane_bytes(__m128i v) {
    const __m128i words = _mm_packs_epi32(v, v);
    return _mm_packus_epi16(words, words);
}

// A packed layout into R24P, whose planes are passed in the order R, G, B.
template <rgb_layout From>
struct to_planes {
    static constexpr i32 step = From.bytes == 2 ? 8 : 4;
    static constexpr bool loads_follow = From.bytes != 3, stores_follow = false;

    template <bool AlignedLoad, store_kind S>
    static void run(u8* dr, u8* dg, u8* db, const u8* s, i32 n, const void*) {
        for (i32 x = 0; x < n; x += step, s += step * From.bytes, dr += step, dg += step, db += step) {
            if constexpr (From.bytes == 2) {
                const components c = from_words<From>(load16<AlignedLoad>(s));
                store8(dr, _mm_packus_epi16(c.r, c.r));
                store8(dg, _mm_packus_epi16(c.g, c.g));
                store8(db, _mm_packus_epi16(c.b, c.b));
            } else {
                const __m128i q = read_quad<From, AlignedLoad>(s);
                store4(dr, lane_bytes(lane_byte<From.r>(q)));
                store4(dg, lane_bytes(lane_byte<From.g>(q)));
                store4(db, lane_bytes(lane_byte<From.b>(q)));
            }
        }
    }
};

// R24P into a packed layout: four pixels a step into four bytes, eight into words, sixteen into three bytes. Into
// four bytes the steps go sixteen pixels at a time while a line has them, with one 16-byte read of each plane: the
// same bytes in a quarter of the steps.
template <rgb_layout To>
struct from_planes {
    static constexpr i32 step = To.bytes == 4 ? 4 : To.bytes == 2 ? 8 : 16;
    static constexpr bool loads_follow = To.bytes == 3, stores_follow = true;

    template <bool AlignedLoad, store_kind S>
    static void run(u8* d, const u8* sr, const u8* sg, const u8* sb, i32 n, const void*) {
        const __m128i zero = _mm_setzero_si128();
        const auto widen = [zero](__m128i v) { return _mm_unpacklo_epi8(v, zero); };
        i32 x = 0;
        if constexpr (To.bytes == 4) {
            for (; n - x >= 16; x += 16, d += 64, sr += 16, sg += 16, sb += 16) {
                const __m128i r = load16<false>(sr), g = load16<false>(sg), b = load16<false>(sb);
                __m128i q[4];
                to_quads<To>({widen(r), widen(g), widen(b)}, q[0], q[1]);
                to_quads<To>({_mm_unpackhi_epi8(r, zero), _mm_unpackhi_epi8(g, zero), _mm_unpackhi_epi8(b, zero)}, q[2],
                             q[3]);
                for (int k = 0; k < 4; ++k) {
                    store16<S>(d + 16 * k, q[k]);
                }
            }
        }
        for (; x < n; x += step, d += step * To.bytes, sr += step, sg += step, sb += step) {
            if constexpr (To.bytes == 4) {
                __m128i q0, q1;
                to_quads<To>({widen(load4(sr)), widen(load4(sg)), widen(load4(sb))}, q0, q1);
                store16<S>(d, q0);
            } else if constexpr (To.bytes == 2) {
                store16<S>(d, to_words<To>({widen(load8(sr)), widen(load8(sg)), widen(load8(sb))}));
            } else {
                const __m128i r = load16<AlignedLoad>(sr), g = load16<AlignedLoad>(sg), b = load16<AlignedLoad>(sb);
                __m128i q[4];
                to_quads<To>({widen(r), widen(g), widen(b)}, q[0], q[1]);
                to_quads<To>({_mm_unpackhi_epi8(r, zero), _mm_unpackhi_epi8(g, zero), _mm_unpackhi_epi8(b, zero)}, q[2],
                             q[3]);
                __m128i c[4];
                for (int k = 0; k < 4; ++k) {
                    c[k] = compact3(q[k]);
                }
                store16<S>(d, _mm_or_si128(c[0], _mm_slli_si128(c[1], 12)));
                store16<S>(d + 16, _mm_or_si128(_mm_srli_si128(c[1], 4), _mm_slli_si128(c[2], 8)));
                store16<S>(d + 32, _mm_or_si128(_mm_srli_si128(c[2], 8), _mm_slli_si128(c[3], 4)));
            }
        }
    }
};

// The six slot forms of a kernel, in slot order 1 .. 6, at level 1 in group C. Where a kernel's loads or its stores
// are narrower than 16 bytes in every form, the forms that differ only there are one routine.
template <typename K>
void put_forms(pxc_kernel_table_t& table, pxc_format_id source, pxc_format_id destination) {
    using enum store_kind;
    constexpr bool a = K::loads_follow;
    constexpr store_kind s = K::stores_follow ? aligned : unaligned, nt = K::stores_follow ? streaming : unaligned;
    const decltype(&K::template run<true, aligned>) forms[6] = {
        &K::template run<a, s>,     &K::template run<a, nt>,     &K::template run<a, unaligned>,
        &K::template run<false, s>, &K::template run<false, nt>, &K::template run<false, unaligned>,
    };
    pxc_register_simd_kernel(table, source, destination, 1, pxc_kernel_group::C, forms);
}

template <rgb_layout From, rgb_layout To>
void put_pair(pxc_kernel_table_t& table, pxc_format_id source, pxc_format_id destination) {
    if constexpr (From == To) {
        return;  // no cell
    } else if constexpr (From == r24p) {
        put_forms<from_planes<To>>(table, source, destination);
    } else if constexpr (To == r24p) {
        put_forms<to_planes<From>>(table, source, destination);
    } else {
        put_forms<packed_repack<From, To>>(table, source, destination);
    }
}

template <rgb_layout From, rgb_layout... To>
void put_row(pxc_kernel_table_t& table, pxc_format_id source, const pxc_format_id* ids) {
    int i = 0;
    ((put_pair<From, To>(table, source, ids[i]), ++i), ...);
}

// B32F into R24P: each of blue, green and red times 255, converted in the current rounding mode (to nearest even
// under a conversion) and saturated to 0 .. 255; a NaN or a product past 32 bits converts to the most negative
// integer and so gives 0. The cell's portable kernel rounds the same way. Alpha is read and dropped.
struct planes_from_floats {
    static constexpr bool loads_follow = true, stores_follow = false;

    template <bool AlignedLoad, store_kind S>
    static void run(u8* dr, u8* dg, u8* db, const u8* s, i32 n, const void*) {
        const __m128 scale = _mm_set1_ps(255.0f);
        const auto codes = [&](__m128 c) { return lane_bytes(_mm_cvtps_epi32(_mm_mul_ps(c, scale))); };
        for (i32 x = 0; x < n; x += 4, s += 64, dr += 4, dg += 4, db += 4) {
            __m128 p0 = _mm_castsi128_ps(load16<AlignedLoad>(s)), p1 = _mm_castsi128_ps(load16<AlignedLoad>(s + 16));
            __m128 p2 = _mm_castsi128_ps(load16<AlignedLoad>(s + 32)),
                   p3 = _mm_castsi128_ps(load16<AlignedLoad>(s + 48));
            _MM_TRANSPOSE4_PS(p0, p1, p2, p3);
            store4(db, codes(p0));
            store4(dg, codes(p1));
            store4(dr, codes(p2));
        }
    }
};

// 10-bit R, G and B in a 32-bit word at bits `red`, 12 and `blue`, with two fixed low bits `alpha`; DPX10 is
// stored most significant byte first. Samples are OR-ed in unmasked, as the portable kernels do.
struct ten_bit_word {
    int red, blue;
    bool big_endian;
    int alpha;
};

constexpr ten_bit_word ar10{2, 22, false, 3}, ab10{22, 2, false, 3}, dpx10{2, 22, true, 0};

// R30P, planes R, G, B, into words: four pixels a step, eight for DPX10.
template <ten_bit_word W>
struct words_from_planes {
    static constexpr bool loads_follow = W.big_endian, stores_follow = true;
    static __m128i word(__m128i r, __m128i g, __m128i b) {
        const __m128i w =
            _mm_or_si128(_mm_or_si128(_mm_slli_epi32(r, W.red), _mm_slli_epi32(g, 12)), _mm_slli_epi32(b, W.blue));
        if constexpr (W.big_endian) {
            return reverse_word_bytes(w);
        } else {
            return _mm_or_si128(w, _mm_set1_epi32(W.alpha));
        }
    }
    template <bool AlignedLoad, store_kind S>
    static void run(u8* d, const u8* sr, const u8* sg, const u8* sb, i32 n, const void*) {
        const __m128i zero = _mm_setzero_si128();
        if constexpr (W.big_endian) {
            for (i32 x = 0; x < n; x += 8, d += 32, sr += 16, sg += 16, sb += 16) {
                const __m128i r = load16<AlignedLoad>(sr), g = load16<AlignedLoad>(sg), b = load16<AlignedLoad>(sb);
                store16<S>(d,
                           word(_mm_unpacklo_epi16(r, zero), _mm_unpacklo_epi16(g, zero), _mm_unpacklo_epi16(b, zero)));
                store16<S>(d + 16,
                           word(_mm_unpackhi_epi16(r, zero), _mm_unpackhi_epi16(g, zero), _mm_unpackhi_epi16(b, zero)));
            }
        } else {
            two_steps_an_iteration(n / 4, [&](i32 i) {
                store16<S>(d + 16 * i, word(_mm_unpacklo_epi16(load8(sr + 8 * i), zero),
                                            _mm_unpacklo_epi16(load8(sg + 8 * i), zero),
                                            _mm_unpacklo_epi16(load8(sb + 8 * i), zero)));
            });
        }
    }
};

// Words into R30P: each field masked to 10 bits, the low two bits dropped.
template <ten_bit_word W>
struct planes_from_words {
    static constexpr bool loads_follow = true, stores_follow = W.big_endian;
    template <int Shift>
    static __m128i field(__m128i w) {
        return _mm_and_si128(_mm_srli_epi32(w, Shift), _mm_set1_epi32(0x3FF));
    }
    template <bool AlignedLoad, store_kind S>
    static void run(u8* dr, u8* dg, u8* db, const u8* s, i32 n, const void*) {
        if constexpr (W.big_endian) {
            for (i32 x = 0; x < n; x += 8, s += 32, dr += 16, dg += 16, db += 16) {
                const __m128i a = reverse_word_bytes(load16<AlignedLoad>(s));
                const __m128i b = reverse_word_bytes(load16<AlignedLoad>(s + 16));
                store16<S>(dr, _mm_packs_epi32(field<W.red>(a), field<W.red>(b)));
                store16<S>(dg, _mm_packs_epi32(field<12>(a), field<12>(b)));
                store16<S>(db, _mm_packs_epi32(field<W.blue>(a), field<W.blue>(b)));
            }
        } else {
            for (i32 x = 0; x < n; x += 4, s += 16, dr += 8, dg += 8, db += 8) {
                const __m128i w = load16<AlignedLoad>(s);
                const __m128i r = field<W.red>(w), g = field<12>(w), b = field<W.blue>(w);
                store8(dr, _mm_packs_epi32(r, r));
                store8(dg, _mm_packs_epi32(g, g));
                store8(db, _mm_packs_epi32(b, b));
            }
        }
    }
};

}  // namespace

void register_sse2_rgb_repacks(pxc_kernel_table_t& table) {
    using id = pxc_format_id;
    constexpr id ids[] = {id::BGRA, id::ARGB, id::R555, id::R565, id::RGB3, id::BGR3, id::BGR4, id::R24P};
    put_row<bgra, bgra, argb, r555, r565, rgb3, bgr3, bgr4, r24p>(table, id::BGRA, ids);
    put_row<argb, bgra, argb, r555, r565, rgb3, bgr3, bgr4, r24p>(table, id::ARGB, ids);
    put_row<r555, bgra, argb, r555, r565, rgb3, bgr3, bgr4, r24p>(table, id::R555, ids);
    put_row<r565, bgra, argb, r555, r565, rgb3, bgr3, bgr4, r24p>(table, id::R565, ids);
    put_row<rgb3, bgra, argb, r555, r565, rgb3, bgr3, bgr4, r24p>(table, id::RGB3, ids);
    put_row<bgr3, bgra, argb, r555, r565, rgb3, bgr3, bgr4, r24p>(table, id::BGR3, ids);
    put_row<bgr4, bgra, argb, r555, r565, rgb3, bgr3, bgr4, r24p>(table, id::BGR4, ids);
    put_row<r24p, bgra, argb, r555, r565, rgb3, bgr3, bgr4, r24p>(table, id::R24P, ids);

    put_forms<words_from_planes<ar10>>(table, id::R30P, id::AR10);
    put_forms<words_from_planes<ab10>>(table, id::R30P, id::AB10);
    put_forms<words_from_planes<dpx10>>(table, id::R30P, id::DPX10);
    put_forms<planes_from_words<ar10>>(table, id::AR10, id::R30P);
    put_forms<planes_from_words<ab10>>(table, id::AB10, id::R30P);
    put_forms<planes_from_words<dpx10>>(table, id::DPX10, id::R30P);
    put_forms<planes_from_floats>(table, id::B32F, id::R24P);
}

}  // namespace quorvane::colour
