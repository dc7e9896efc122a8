// SSE4.1 SAO edge and band kernels, in 16-bit lanes at every depth.
//
// The edge kernel reads the block and its two displaced copies at the inner columns only (1 to W - 2): the
// columns beside the block may belong to a neighbour that another task is filtering. It decides the categories
// of a row at once, looks the offsets up with PSHUFB, and blends them into the work area where a selected
// quadrant's inner position lies; then it adds the whole work area to the block. The band kernel looks its 32
// offsets up in two PSHUFB halves.
#include <smmintrin.h>
#include <algorithm>

#include <cstddef>
#include <cstdint>

#include "dsp/x86/sao_x86.h"
#include "dsp/x86/sse2_memory.h"

namespace quorvane::dsp {
namespace {

using namespace x86;

template <class Sample, int Count>
__m128i load_lanes(const Sample* p) {
    if constexpr (sizeof(Sample) == 1) {
        return _mm_cvtepu8_epi16(load_bytes<Count>(p));
    } else {
        return load_bytes<2 * Count>(p);
    }
}

// Count (8, 6 or 2) samples into 16-bit lanes, reading exactly those samples.
template <class Sample, int Count>
__m128i load_exact(const Sample* p) {
    if constexpr (Count == 6) {
        return _mm_unpacklo_epi64(load_lanes<Sample, 4>(p), load_lanes<Sample, 2>(p + 4));
    } else {
        return load_lanes<Sample, Count>(p);
    }
}

template <int Count>
__m128i load_work(const std::int8_t* p) {
    if constexpr (Count == 6) {
        return _mm_unpacklo_epi32(load4(p), load2(p + 4));
    } else {
        return load_bytes<Count>(p);
    }
}

template <int Count>
void store_work(std::int8_t* p, __m128i v) {
    if constexpr (Count == 6) {
        store4(p, v);
        store2(p + 4, _mm_srli_si128(v, 4));
    } else {
        store_bytes<Count>(p, v);
    }
}

// Samples compare as unsigned: 16-bit lanes are moved into the signed range first.
template <class Sample>
__m128i comparable(__m128i v) {
    if constexpr (sizeof(Sample) == 1) {
        return v;
    } else {
        return _mm_xor_si128(v, _mm_set1_epi16(static_cast<std::int16_t>(0x8000)));
    }
}

// sign(s - n) in 16-bit lanes.
inline __m128i sign_of_difference(__m128i s, __m128i n) {
    return _mm_sub_epi16(_mm_cmpgt_epi16(n, s), _mm_cmpgt_epi16(s, n));
}

template <int Depth>
__m128i clip(__m128i v) {
    return _mm_max_epi16(_mm_min_epi16(v, _mm_set1_epi16(max_sample<Depth>)), _mm_setzero_si128());
}

// Adds Count signed offset bytes, scaled by `shift`, to Count samples at `p`. A damaged 16-bit sample above the
// depth still ends at the top of the range: it is first lowered to a value that no offset brings back into it.
template <int Depth, int Count>
void add_offsets(sample_t<Depth>* p, __m128i offset_bytes, __m128i shift) {
    const __m128i offsets = _mm_sll_epi16(_mm_cvtepi8_epi16(offset_bytes), shift);
    __m128i samples = load_lanes<sample_t<Depth>, Count>(p);
    if constexpr (Depth > 8) {
        samples = _mm_min_epu16(samples, _mm_set1_epi16(max_sample<Depth> + 512));
    }
    const __m128i sum = _mm_add_epi16(samples, offsets);
    if constexpr (Depth == 8) {
        store_bytes<Count>(p, _mm_packus_epi16(sum, sum));
    } else {
        store_bytes<2 * Count>(p, clip<Depth>(sum));
    }
}

// One run of inner columns of a row: Count columns from column First.
template <int First, int Count>
struct segment {
    static constexpr int first = First;
    static constexpr int count = Count;
};

// Byte lanes of a segment whose column lies in [from, to).
template <class Segment>
__m128i lanes_between(int from, int to) {
    // Each lane's column; lanes past the segment take a column no bound reaches.
    const __m128i columns = [] {
        alignas(16) std::int8_t lanes[16];
        for (int i = 0; i < 16; ++i) {
            lanes[i] = static_cast<std::int8_t>(i < Segment::count ? Segment::first + i : 127);
        }
        return _mm_load_si128(reinterpret_cast<const __m128i*>(lanes));
    }();
    const __m128i below_from = _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(from)), columns);
    return _mm_andnot_si128(below_from, _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(to)), columns));
}

template <int Depth, int W, int H>
void sao_edge_sse41(std::int8_t* work, sample_t<Depth>* block, const sample_t<Depth>* a, const sample_t<Depth>* b,
                    const std::int8_t* offsets, std::uint16_t stride, std::uint8_t quadrant_mask,
                    std::uint8_t offset_shift) {
    using Sample = sample_t<Depth>;
    const std::ptrdiff_t pitch = widen(stride);
    // edgeIdx 0 .. 4 to its offset: categories 1, 2, none, 3, 4.
    const __m128i table =
        _mm_setr_epi8(offsets[0], offsets[1], 0, offsets[2], offsets[3], 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i two = _mm_set1_epi16(2);
    auto decide = [&]<class Segment>(Segment, int r, bool left_on, bool right_on) {
        const __m128i selected = lanes_between<Segment>(left_on ? 0 : W / 2, right_on ? W : W / 2);
        if (_mm_testz_si128(selected, selected) != 0) {
            return;
        }
        const std::ptrdiff_t i = r * pitch + Segment::first;
        const __m128i s = comparable<Sample>(load_exact<Sample, Segment::count>(block + i));
        const __m128i n0 = comparable<Sample>(load_exact<Sample, Segment::count>(a + i));
        const __m128i n1 = comparable<Sample>(load_exact<Sample, Segment::count>(b + i));
        const __m128i edge = _mm_add_epi16(_mm_add_epi16(two, sign_of_difference(s, n0)), sign_of_difference(s, n1));
        const __m128i chosen = _mm_shuffle_epi8(table, _mm_packus_epi16(edge, edge));
        std::int8_t* row = work + r * W + Segment::first;
        store_work<Segment::count>(row, _mm_blendv_epi8(load_work<Segment::count>(row), chosen, selected));
    };
    for (int r = 1; r < H - 1; ++r) {
        const int half = r < H / 2 ? 0 : 2;
        const bool left_on = (quadrant_mask & (1 << half)) != 0;
        const bool right_on = (quadrant_mask & (2 << half)) != 0;
        if (!left_on && !right_on) {
            continue;
        }
        if constexpr (W == 16) {
            decide(segment<1, 8>{}, r, left_on, right_on);
            decide(segment<9, 6>{}, r, left_on, right_on);
        } else if constexpr (W == 8) {
            decide(segment<1, 6>{}, r, left_on, right_on);
        } else {
            decide(segment<1, 2>{}, r, left_on, right_on);
        }
    }
    const __m128i shift = _mm_cvtsi32_si128(offset_shift);
    constexpr int step = std::min(W, 8);
    for (int r = 0; r < H; ++r) {
        for (int c = 0; c < W; c += step) {
            add_offsets<Depth, step>(block + r * pitch + c, load_bytes<step>(work + r * W + c), shift);
        }
    }
}

template <int Depth, int W, int H>
void sao_band_sse41(sample_t<Depth>* block, const std::int8_t* bands, std::uint16_t stride, std::uint8_t quadrant_mask,
                    std::uint8_t offset_shift) {
    using Sample = sample_t<Depth>;
    constexpr int half = W / 2;
    const std::ptrdiff_t pitch = widen(stride);
    const __m128i low_bands = load16(bands);
    const __m128i high_bands = load16(bands + 16);
    const __m128i shift = _mm_cvtsi32_si128(offset_shift);
    const __m128i band_mask = _mm_set1_epi16(31);
    const __m128i fifteen = _mm_set1_epi8(15);
    for (int quadrant = 0; quadrant < 4; ++quadrant) {
        if ((quadrant_mask & (1 << quadrant)) == 0) {
            continue;
        }
        const int first_row = quadrant & 2 ? H / 2 : 0;
        const int first_column = quadrant & 1 ? half : 0;
        for (int r = first_row; r < first_row + H / 2; ++r) {
            Sample* p = block + r * pitch + first_column;
            const __m128i s = load_lanes<Sample, half>(p);
            const __m128i band16 = _mm_and_si128(_mm_srli_epi16(s, Depth - 5), band_mask);
            const __m128i band = _mm_packus_epi16(band16, band16);
            const __m128i index = _mm_and_si128(band, fifteen);
            const __m128i chosen = _mm_blendv_epi8(_mm_shuffle_epi8(low_bands, index),
                                                   _mm_shuffle_epi8(high_bands, index), _mm_cmpgt_epi8(band, fifteen));
            add_offsets<Depth, half>(p, chosen, shift);
        }
    }
}

}  // namespace

void register_sao_sse41(sao_kernel_table& table) {
    for_each_depth([&]<int Depth>() {
        auto& row = table.row<sample_t<Depth>>(Depth);
        static_for<sao_edge_slot_count>(
            [&]<int J>() { row.edge[J] = &sao_edge_sse41<Depth, sao_edge_block_width(J), sao_edge_block_height(J)>; });
        row.band[sao_band_slot(sao_full)] = &sao_band_sse41<Depth, 16, 16>;
        row.band[sao_band_slot(sao_half_width)] = &sao_band_sse41<Depth, 8, 16>;
        row.band[sao_band_slot(sao_half_both)] = &sao_band_sse41<Depth, 8, 8>;
    });
}

}  // namespace quorvane::dsp
