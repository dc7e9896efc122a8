// Portable SAO kernels (H.265 8.7.3): edge offset and band offset of one block of one plane, in place, the edge
// offsets of a block's outer ring, the edge offset of a whole block with its ring, and the row- and column-pair
// copies.
//
// Offsets arrive unscaled and are shifted left by log2_sao_offset_scale where they meet a sample.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "dsp/sample.h"
#include "dsp/sao/sao_table.h"

namespace quorvane::dsp {

constexpr int scaled_offset(std::int8_t offset, std::uint8_t shift) {
    return offset * (1 << shift);
}

constexpr int sign_of(int value) {
    return (value > 0) - (value < 0);
}

// The inner positions of one quadrant: those whose neighbours all lie inside the block.
struct sao_quadrant {
    int first_row, last_row, first_column, last_column;  // inclusive
};

constexpr sao_quadrant inner_positions(int quadrant, int W, int H) {
    const bool right = quadrant & 1;
    const bool bottom = quadrant & 2;
    return {bottom ? H / 2 : 1, bottom ? H - 2 : H / 2 - 1, right ? W / 2 : 1, right ? W - 2 : W / 2 - 1};
}

// The portable kernels state the arithmetic; on x86-64 the slots run their SIMD twins. So one body per sample
// type serves every depth and block, and each slot is a one-call entry that names them.
struct sao_block_shape {
    int depth;
    int width;
    int height;
};

// Categories of the selected quadrants' inner positions are decided on the unchanged block first, so the block
// can then take every offset in place; the caller has put the outer ring's offsets and zeros into the rest of
// the work area.
template <class Sample>
[[gnu::noinline]] void edge_offset_block(const sao_block_shape& shape, std::int8_t* work, Sample* block,
                                         const Sample* a, const Sample* b, const std::int8_t* offsets,
                                         std::uint16_t stride, std::uint8_t quadrant_mask, std::uint8_t offset_shift) {
    const std::ptrdiff_t pitch = widen(stride);
    const int W = shape.width;
    const int H = shape.height;
    const int max = (1 << shape.depth) - 1;
    for (int quadrant = 0; quadrant < 4; ++quadrant) {
        if ((quadrant_mask & (1 << quadrant)) == 0) {
            continue;
        }
        const auto area = inner_positions(quadrant, W, H);
        for (int r = area.first_row; r <= area.last_row; ++r) {
            for (int c = area.first_column; c <= area.last_column; ++c) {
                const std::ptrdiff_t i = r * pitch + c;
                const int s = block[i];
                const int category = sao_edge_category_table[2 + sign_of(s - a[i]) + sign_of(s - b[i])];
                work[r * W + c] = category != 0 ? offsets[category - 1] : std::int8_t{0};
            }
        }
    }
    for (int r = 0; r < H; ++r) {
        for (int c = 0; c < W; ++c) {
            auto& sample = block[r * pitch + c];
            sample = static_cast<Sample>(std::clamp(sample + scaled_offset(work[r * W + c], offset_shift), 0, max));
        }
    }
}

template <int Depth, int W, int H>
void sao_edge(std::int8_t* work, sample_t<Depth>* block, const sample_t<Depth>* a, const sample_t<Depth>* b,
              const std::int8_t* offsets, std::uint16_t stride, std::uint8_t quadrant_mask, std::uint8_t offset_shift) {
    edge_offset_block<sample_t<Depth>>({Depth, W, H}, work, block, a, b, offsets, stride, quadrant_mask, offset_shift);
}

// The piece of the outer ring that position (c, r) of a W x H block lies on.
constexpr std::uint8_t ring_piece_at(int c, int r, int W, int H) {
    using namespace sao_ring_piece;
    const bool first_column = c == 0, last_column = c == W - 1;
    if (r == 0) {
        return first_column ? top_left : last_column ? top_right : top;
    }
    if (r == H - 1) {
        return first_column ? bottom_left : last_column ? bottom_right : bottom;
    }
    return first_column ? left : right;
}

// A W x H block with its saved ring: sample (c, r) from -1 to the block's size, and the edge offset there.
template <class Sample>
struct ringed_block {
    const Sample* block;
    std::ptrdiff_t pitch;
    int W, H;
    const sao_block_ring<Sample>& ring;

    int at(int c, int r) const {
        if (r < 0) {
            return ring.above[c + 1];
        }
        if (r >= H) {
            return ring.below[c + 1];
        }
        if (c < 0) {
            return ring.left[r];
        }
        if (c >= W) {
            return ring.right[r];
        }
        return block[r * pitch + c];
    }

    std::int8_t offset_at(int c, int r, int edge_class, const std::int8_t* offsets) const {
        const int* dx = sao_edge_dx[edge_class];
        const int* dy = sao_edge_dy[edge_class];
        const int s = at(c, r);
        const int category =
            sao_edge_category_table[2 + sign_of(s - at(c + dx[0], r + dy[0])) + sign_of(s - at(c + dx[1], r + dy[1]))];
        return category != 0 ? offsets[category - 1] : std::int8_t{0};
    }
};

template <class Sample>
[[gnu::noinline]] void ring_offsets(int W, int H, std::int8_t* work, const Sample* block, std::uint16_t stride,
                                    const sao_block_ring<Sample>& ring, const std::int8_t* offsets,
                                    std::uint8_t edge_class, std::uint8_t pieces) {
    const ringed_block<Sample> ringed{block, widen(stride), W, H, ring};
    for (int r = 0; r < H; ++r) {
        const int step = r == 0 || r == H - 1 ? 1 : W - 1;
        for (int c = 0; c < W; c += step) {
            work[r * W + c] =
                (pieces & ring_piece_at(c, r, W, H)) != 0 ? ringed.offset_at(c, r, edge_class & 3, offsets) : 0;
        }
    }
}

template <int Depth, int W, int H>
void sao_ring(std::int8_t* work, const sample_t<Depth>* block, std::uint16_t stride,
              const sao_block_ring<sample_t<Depth>>& ring, const std::int8_t* offsets, std::uint8_t edge_class,
              std::uint8_t pieces) {
    ring_offsets<sample_t<Depth>>(W, H, work, block, stride, ring, offsets, edge_class, pieces);
}

// Every offset is decided on the unchanged block and its ring before the first is added.
template <class Sample>
[[gnu::noinline]] void whole_edge_offsets(const sao_block_shape& shape, Sample* block, std::uint16_t stride,
                                          const sao_block_ring<Sample>& ring, const std::int8_t* offsets,
                                          std::uint8_t edge_class, std::uint8_t offset_shift) {
    const int W = shape.width;
    const int H = shape.height;
    const int max = (1 << shape.depth) - 1;
    const ringed_block<Sample> ringed{block, widen(stride), W, H, ring};
    std::int8_t work[16 * 16];
    for (int r = 0; r < H; ++r) {
        for (int c = 0; c < W; ++c) {
            work[r * W + c] = ringed.offset_at(c, r, edge_class & 3, offsets);
        }
    }
    for (int r = 0; r < H; ++r) {
        for (int c = 0; c < W; ++c) {
            auto& sample = block[r * ringed.pitch + c];
            sample = static_cast<Sample>(std::clamp(sample + scaled_offset(work[r * W + c], offset_shift), 0, max));
        }
    }
}

template <int Depth, int W, int H>
void sao_whole(sample_t<Depth>* block, std::uint16_t stride, const sao_block_ring<sample_t<Depth>>& ring,
               const std::int8_t* offsets, std::uint8_t edge_class, std::uint8_t offset_shift) {
    whole_edge_offsets<sample_t<Depth>>({Depth, W, H}, block, stride, ring, offsets, edge_class, offset_shift);
}

template <int Depth, int H>
void sao_whole_chroma(sample_t<Depth>* cb, sample_t<Depth>* cr, std::uint16_t stride,
                      const sao_block_ring<sample_t<Depth>>& cb_ring, const sao_block_ring<sample_t<Depth>>& cr_ring,
                      const std::int8_t* offsets, std::uint8_t edge_class, std::uint8_t offset_shift) {
    whole_edge_offsets<sample_t<Depth>>({Depth, 8, H}, cb, stride, cb_ring, offsets, edge_class, offset_shift);
    whole_edge_offsets<sample_t<Depth>>({Depth, 8, H}, cr, stride, cr_ring, offsets + 4, edge_class, offset_shift);
}

// The band index is masked to 5 bits: a damaged 16-bit sample above the depth must not leave the four bands.
template <class Sample>
[[gnu::noinline]] void band_offset_block(const sao_block_shape& shape, Sample* block, const std::int8_t* offsets,
                                         std::uint8_t first_band, std::uint16_t stride, std::uint8_t quadrant_mask,
                                         std::uint8_t offset_shift) {
    const std::ptrdiff_t pitch = widen(stride);
    const int W = shape.width;
    const int H = shape.height;
    const int band_shift = shape.depth - 5;
    const int max = (1 << shape.depth) - 1;
    for (int quadrant = 0; quadrant < 4; ++quadrant) {
        if ((quadrant_mask & (1 << quadrant)) == 0) {
            continue;
        }
        const int first_row = quadrant & 2 ? H / 2 : 0;
        const int first_column = quadrant & 1 ? W / 2 : 0;
        for (int r = first_row; r < first_row + H / 2; ++r) {
            for (int c = first_column; c < first_column + W / 2; ++c) {
                auto& sample = block[r * pitch + c];
                const int k = ((sample >> band_shift) - first_band) & 31;
                const int offset = k < 4 ? scaled_offset(offsets[k], offset_shift) : 0;
                sample = static_cast<Sample>(std::clamp(sample + offset, 0, max));
            }
        }
    }
}

template <int Depth, int W, int H>
void sao_band(sample_t<Depth>* block, const std::int8_t* offsets, std::uint8_t first_band, std::uint16_t stride,
              std::uint8_t quadrant_mask, std::uint8_t offset_shift) {
    band_offset_block<sample_t<Depth>>({Depth, W, H}, block, offsets, first_band, stride, quadrant_mask, offset_shift);
}

template <int Depth, int Rows>
void sao_column_pair(const sample_t<Depth>* columns, std::uint16_t stride, sample_t<Depth>* first,
                     sample_t<Depth>* second) {
    const std::ptrdiff_t pitch = widen(stride);
    for (int j = 0; j < Rows; ++j) {
        first[j] = columns[j * pitch];
        second[j] = columns[j * pitch + 1];
    }
}

}  // namespace quorvane::dsp
