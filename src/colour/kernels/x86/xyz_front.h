// The single-pass SSE2 kernels out of X'Y'Z', shared by the files of the kernels into YUV and into RGB: where the
// codes come from, the way out of X'Y'Z' for four pixels, the writers of planar destinations, the kernel frame and
// its registration in the six load/store slots. Internal linkage, as the files built for SSE2 alone include it.
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "colour/kernels/call_forms.h"
#include "colour/kernels/kernel_table.h"
#include "colour/kernels/x86/slot_forms.h"
#include "colour/kernels/x86/sse2_lanes.h"
#include "colour/maths/xyz_pixels.h"
#include "colour/maths/xyz_tables.h"

namespace quorvane::colour {
namespace {  // NOLINT(google-build-namespaces): internal linkage is the point

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using i32 = std::int32_t;
using u32 = std::uint32_t;

// The way out of X'Y'Z' for four pixels at a time, as floats of the decoder's encode table: the decode table by a
// scalar gather (codes above the table read as its top entry), the matrix in the portable order of operations, the
// sum limited to the table (from below first, NaN to 0) and rounded to an index in the current rounding mode, to
// nearest even under a conversion, and the encode table by a gather. The portable kernels add one half and
// truncate, so the two differ on a sum that lies on a half.
class xyz_front {
  public:
    explicit xyz_front(const pxc_xyz_rgb_simd_params_t& p)
        : decode_(p.decode_table), encode_(p.encode_table), top_(p.decode_top) {
        for (int e = 0; e < 9; ++e) {
            matrix_[e] = _mm_load_ps(p.matrix[e]);
        }
    }

    // `code(c, j)` is component c (X, Y, Z) of pixel j of the four.
    template <typename Code>
    void operator()(Code code, __m128 (&encoded)[3]) const {
        const __m128 zero = _mm_setzero_ps(), last = _mm_set1_ps(65535.0f);
        __m128 linear[3];
        for (int c = 0; c < 3; ++c) {
            const auto at = [&](int j) { return decode_[std::min<std::uint32_t>(code(c, j), top_)]; };
            linear[c] = _mm_setr_ps(at(0), at(1), at(2), at(3));
        }
        for (int k = 0; k < 3; ++k) {
            const __m128 v =
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(linear[1], matrix_[3 * k + 1]), _mm_mul_ps(linear[0], matrix_[3 * k])),
                           _mm_mul_ps(linear[2], matrix_[3 * k + 2]));
            // maxps gives its second operand when the first is NaN: NaN becomes index 0.
            const __m128i index = _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(v, zero), last));
            alignas(16) std::int32_t at[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(at), index);
            encoded[k] = _mm_setr_ps(encode_[at[0]], encode_[at[1]], encode_[at[2]], encode_[at[3]]);
        }
    }

  private:
    const float* decode_;
    const float* encode_;
    std::uint32_t top_;
    __m128 matrix_[9];
};

// std::clamp(v, lo, hi) for lo <= hi, NaN to lo: minps gives its second operand, maxps its second, on NaN.
inline __m128 clamp_to(__m128 v, __m128 lo, __m128 hi) {
    return _mm_max_ps(_mm_min_ps(hi, v), lo);
}

// Keeps the compiler from cloning a routine for each constant argument of its callers (where it knows how).
#if __has_cpp_attribute(gnu::noipa)
#define QVR_ONE_BODY gnu::noipa
#else
#define QVR_ONE_BODY gnu::noinline
#endif

// Where X'Y'Z' codes come from: component c (X, Y, Z) of pixel i.
struct packed_xyz8 {
    static constexpr int planes = 1;
    static std::uint32_t at(const u8* const* s, int c, u32 i) { return s[0][3 * std::size_t{i} + c]; }
};
struct planar_xyz8 {
    static constexpr int planes = 3;
    static std::uint32_t at(const u8* const* s, int c, u32 i) { return s[c][i]; }
};
// Codes above the source's depth are not masked: they index the decode table as they stand (up to its top).
struct planar_xyz16 {
    static constexpr int planes = 3;
    static std::uint32_t at(const u8* const* s, int c, u32 i) {
        u16 v;
        std::memcpy(&v, s[c] + 2 * std::size_t{i}, 2);
        return v;
    }
};

// Where four pixels' codes (32-bit lanes, in plane order) go. Each writer keeps the low bits of a code that its
// samples hold, as the portable writers' casts do. Three planes of 8-bit samples.
struct planes8_out {
    static constexpr int planes = 3;
    static constexpr bool narrow = true;  // stores of 4 bytes only: one routine in every slot
    static void put(u8* const* d, u32 i, __m128i c0, __m128i c1, __m128i c2, store_kind) {
        const auto bytes = [](__m128i v) {
            const __m128i words = pack_low_halves(v, v);
            return pack_low_bytes(words, words);
        };
        store4(d[0] + i, bytes(c0));
        store4(d[1] + i, bytes(c1));
        store4(d[2] + i, bytes(c2));
    }
};
// Three planes of 16-bit samples.
struct planes16_out {
    static constexpr int planes = 3;
    static constexpr bool narrow = true;
    static void put(u8* const* d, u32 i, __m128i c0, __m128i c1, __m128i c2, store_kind) {
        store8(d[0] + 2 * std::size_t{i}, pack_low_halves(c0, c0));
        store8(d[1] + 2 * std::size_t{i}, pack_low_halves(c1, c1));
        store8(d[2] + 2 * std::size_t{i}, pack_low_halves(c2, c2));
    }
};

// A kernel out of X'Y'Z': whole steps of the finish's four or sixteen pixels (the cells' granularities are
// multiples of them), from the stage's vector block, which begins with the way out of X'Y'Z' whatever the finish
// reads after it.
template <typename Src, typename Finish>
struct from_xyz {
    // Not cloned per store kind: the kind is an argument to keep one body.
    [[QVR_ONE_BODY]] static void run(u8* const* d, const u8* const* s, i32 n, const void* block, store_kind kind) {
        const xyz_front front(*static_cast<const pxc_xyz_rgb_simd_params_t*>(block));
        const Finish finish(*static_cast<const typename Finish::block_type*>(block));
        constexpr u32 quads = Finish::step / 4;
        for (u32 i = 0; i + Finish::step <= static_cast<u32>(n); i += Finish::step) {
            __m128 encoded[quads][3];
            for (u32 q = 0; q < quads; ++q) {
                front([&](int c, int j) { return Src::at(s, c, i + 4 * q + static_cast<u32>(j)); }, encoded[q]);
            }
            if constexpr (quads == 1) {
                finish.put(d, i, encoded[0], kind);
            } else {
                finish.put(d, i, encoded, kind);
            }
        }
    }
    template <store_kind S>
    static void body(u8* const* d, const u8* const* s, i32 n, const void* block) {
        run(d, s, n, block, S);
    }
};

// Registers a kernel out of X'Y'Z' in the six slots: aligned, streaming and unaligned stores, twice; one routine
// where the stores are narrower than a vector.
template <typename Src, typename Finish>
void put_from_xyz(pxc_kernel_table_t& table, pxc_format_id source, pxc_format_id destination, pxc_kernel_group group) {
    using enum store_kind;
    using K = from_xyz<Src, Finish>;
    const auto a = call_forms::form<&K::template body<aligned>, Finish::planes, Src::planes>();
    if constexpr (Finish::narrow) {
        pxc_register_simd_kernel(table, source, destination, 1, group, {a, a, a, a, a, a});
    } else {
        const auto t = call_forms::form<&K::template body<streaming>, Finish::planes, Src::planes>();
        const auto u = call_forms::form<&K::template body<unaligned>, Finish::planes, Src::planes>();
        pxc_register_simd_kernel(table, source, destination, 1, group, {a, t, u, a, t, u});
    }
}

}  // namespace
}  // namespace quorvane::colour
