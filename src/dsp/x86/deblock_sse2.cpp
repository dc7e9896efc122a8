// SSE2 deblocking of four-line segments whose both sides may change, at the depths whose sums fit 16-bit lanes:
// the chroma filter here, the luma filter from the shared segment template.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "dsp/x86/deblock_segment_simd.h"
#include "dsp/x86/deblock_x86.h"

namespace quorvane::dsp {
namespace {

using namespace x86;

// 4 (q0 - p0) + p1 - q1 + 4 fits 16-bit lanes up to 12 bits; deeper samples stay with the portable kernels.
template <int Depth>
inline constexpr bool chroma_fits_words = Depth <= 12;

template <int Depth, bool Horizontal>
void deblock_chroma_sse2(sample_t<Depth>* q0, std::int32_t stride, std::uint16_t tc_table_value) {
    static_assert(chroma_fits_words<Depth>);
    const std::ptrdiff_t pitch = stride;
    segment_samples<2> s = load_segment<Horizontal, 2>(q0, pitch);
    const __m128i tc = _mm_set1_epi16(static_cast<std::int16_t>(tc_table_value << (Depth - 8)));
    const __m128i zero = _mm_setzero_si128();
    const __m128i max = _mm_set1_epi16(max_sample<Depth>);
    const __m128i p0 = s.p(0), p1 = s.p(1), q0v = s.q(0), q1 = s.q(1);
    // (4 (q0 - p0) + p1 - q1 + 4) >> 3
    const __m128i sum = _mm_add_epi16(_mm_slli_epi16(_mm_sub_epi16(q0v, p0), 2), _mm_sub_epi16(p1, q1));
    const __m128i delta =
        clamp16(_mm_srai_epi16(_mm_add_epi16(sum, _mm_set1_epi16(4)), 3), _mm_sub_epi16(zero, tc), tc);
    s.at[1] = clamp16(_mm_add_epi16(p0, delta), zero, max);
    s.at[2] = clamp16(_mm_sub_epi16(q0v, delta), zero, max);
    store_segment<Horizontal, 2, 1, 2>(q0, pitch, s);
}

}  // namespace

void register_deblock_sse2(deblock_kernel_table& table) {
    for_each_depth([&]<int Depth>() {
        auto& row = table.row<sample_t<Depth>>(Depth);
        if constexpr (luma_fits_words<Depth>) {
            row.luma[deblock_vertical_edge][deblock_both_sides] = &deblock_luma_simd<Depth, false>;
            row.luma[deblock_horizontal_edge][deblock_both_sides] = &deblock_luma_simd<Depth, true>;
            row.luma_pair[deblock_horizontal_edge][deblock_both_sides] = &deblock_luma_pair_horizontal_simd<Depth>;
        }
        if constexpr (chroma_fits_words<Depth>) {
            row.chroma[deblock_vertical_edge][deblock_both_sides] = &deblock_chroma_sse2<Depth, false>;
            row.chroma[deblock_horizontal_edge][deblock_both_sides] = &deblock_chroma_sse2<Depth, true>;
        }
    });
}

}  // namespace quorvane::dsp
