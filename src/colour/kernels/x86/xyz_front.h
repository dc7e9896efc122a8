// The way out of X'Y'Z' for four pixels in SSE2 lanes, shared by the composed kernels out of X'Y'Z' and the
// single-pass kernels into YUV; internal linkage, as the files built for SSE2 alone include it.
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "colour/maths/xyz_pixels.h"
#include "colour/maths/xyz_tables.h"

namespace quorvane::colour {
namespace {  // NOLINT(google-build-namespaces): internal linkage is the point

// The way out of X'Y'Z' for four pixels at a time, as floats of the decoder's encode table: the decode table by a
// scalar gather (codes above the table read as its top entry), the matrix in the portable order of operations, the
// index rounded half up with NaN to 0 and clamped to the table, and the encode table by a gather.
class xyz_front {
  public:
    explicit xyz_front(const xyz_decoder& d)
        : decode_(d.tables->decode.data()),
          encode_(d.tables->encode.data()),
          top_(static_cast<std::uint32_t>(std::min<std::size_t>(d.tables->decode.size() - 1, 65535))) {
        for (int e = 0; e < 9; ++e) {
            matrix_[e] = _mm_set1_ps(xyz_to_rgb_matrix[e]);
        }
    }

    // `code(c, j)` is component c (X, Y, Z) of pixel j of the four.
    template <typename Code>
    void operator()(Code code, __m128 (&encoded)[3]) const {
        const __m128 half = _mm_set1_ps(0.5f), zero = _mm_setzero_ps(), last = _mm_set1_ps(65535.0f);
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
            const __m128i index = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(_mm_add_ps(v, half), zero), last));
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

}  // namespace
}  // namespace quorvane::colour
