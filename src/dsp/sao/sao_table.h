// The SAO kernel table: edge-offset, ring-offset, whole-block edge-offset and band-offset kernels of one block of
// one plane, whole-block edge-offset kernels of a unit's two chroma blocks, and the column-pair copies that save the
// vertical sides of rings, by bit depth and block shape.
//
// The table is process-wide writable data whose value before anything runs is the portable kernels; the
// registrar overwrites slots with SIMD kernels once per process, before any decoder decodes (see
// kernel_registration.h). Readers index it without a lock.
//
// Offsets travel unscaled (at most 31 in magnitude) in signed bytes: SaoOffsetVal reaches 496 at 14 bits, which
// no byte holds. Every kernel takes log2_sao_offset_scale and shifts an offset left by it where it adds the
// offset to a sample.
#pragma once

#include <cstdint>

#include "dsp/sample.h"
#include "runtime/cpu_features.h"

namespace quorvane::dsp {

// Edge offset of one block. `work` holds W x H signed offsets (row pitch W), prepared by the caller for the outer
// ring and for the quadrants whose mask bit is clear; the kernel decides the inner positions of the selected
// quadrants, then adds the whole work area to the block. `a` and `b` are the block moved by the two neighbour
// displacements of the plane's edge class. `offsets` are the four offsets of edge categories 1 to 4.
template <class Sample>
using sao_edge_fn = void (*)(std::int8_t* work, Sample* block, const Sample* a, const Sample* b,
                             const std::int8_t* offsets, std::uint16_t stride, std::uint8_t quadrant_mask,
                             std::uint8_t offset_shift);

// The samples saved around a block before its neighbours took their own offsets, in the plane's sample type: the
// rows above and below from column -1 to W (W + 2 samples), the columns left and right of its H rows.
template <class Sample>
struct sao_block_ring {
    const Sample* above;
    const Sample* below;
    const Sample* left;
    const Sample* right;
};

// The eight pieces of a block's outer ring: the four corners, and the inner stretches of the top and bottom row
// and of the left and right column.
namespace sao_ring_piece {
inline constexpr std::uint8_t top = 0x01, bottom = 0x02, left = 0x04, right = 0x08;
inline constexpr std::uint8_t top_left = 0x10, top_right = 0x20, bottom_left = 0x40, bottom_right = 0x80;
inline constexpr std::uint8_t all = 0xFF;
}  // namespace sao_ring_piece

// Edge offsets of a block's outer ring, from the block and its saved ring: writes the first and last row and
// column of `work` (row pitch W) and nothing inside them. A piece whose bit in `pieces` is clear takes 0; its
// saved words may still be read, so every word of `ring` must hold a value, saved or stale. `offsets` are those
// of edge categories 1 to 4; `edge_class` is 0 to 3.
template <class Sample>
using sao_ring_fn = void (*)(std::int8_t* work, const Sample* block, std::uint16_t stride,
                             const sao_block_ring<Sample>& ring, const std::int8_t* offsets, std::uint8_t edge_class,
                             std::uint8_t pieces);

// Edge offset of a whole W x H block every position of which takes its offset, in place: the neighbours beyond
// the block come from its saved ring, which must hold every part that the edge class reads. The common case of a
// unit inside the picture and its slice, in one pass and without a work area. `offsets` are those of edge
// categories 1 to 4; `edge_class` is 0 to 3.
template <class Sample>
using sao_whole_fn = void (*)(Sample* block, std::uint16_t stride, const sao_block_ring<Sample>& ring,
                              const std::int8_t* offsets, std::uint8_t edge_class, std::uint8_t offset_shift);

// Edge offset of a unit's whole 8x8 Cb and Cr blocks in one call: sao_whole_fn for each, the two sharing the edge
// class, the offset scale and the stride. `offsets` holds the four offsets of Cb, then the four of Cr, read as one
// 64-bit word.
template <class Sample>
using sao_whole_chroma_fn = void (*)(Sample* cb, Sample* cr, std::uint16_t stride,
                                     const sao_block_ring<Sample>& cb_ring, const sao_block_ring<Sample>& cr_ring,
                                     const std::int8_t* offsets, std::uint8_t edge_class, std::uint8_t offset_shift);

// Band offset of the selected quadrants of one block: band sample >> (depth - 5) takes offsets[k] when it is
// (first_band + k) mod 32 for k from 0 to 3, and no offset otherwise. The kernel reads the four offsets as one
// 32-bit word and builds the band table in registers.
template <class Sample>
using sao_band_fn = void (*)(Sample* block, const std::int8_t* offsets, std::uint8_t first_band, std::uint16_t stride,
                             std::uint8_t quadrant_mask, std::uint8_t offset_shift);

// Copies two adjacent columns of a block's rows: column 0 to `first`, column 1 to `second`; the slot fixes the
// number of rows. The filters save the vertical sides of SAO rings with it.
template <class Sample>
using sao_column_pair_fn = void (*)(const Sample* columns, std::uint16_t stride, Sample* first, Sample* second);

// The plane's resolution relative to luma, as the SAO slot formulas count it.
enum sao_plane_scale : int {
    sao_half_both = 1,   // chroma of 4:2:0
    sao_half_width = 2,  // chroma of 4:2:2
    sao_full = 3,        // luma, and chroma of 4:4:4
};

inline constexpr int sao_edge_slot_count = 12;
inline constexpr int sao_band_slot_count = 3;

// Edge slot of a 16x16 luma SAO unit's block in a plane: `full_width` and `full_height` tell whether the unit
// spans its 16 luma samples in that direction or is cut to 8 by the picture edge.
constexpr int sao_edge_slot(sao_plane_scale scale, bool full_width, bool full_height) {
    return 4 * (3 - scale) + 2 * int{full_width} + int{full_height};
}

// The block an edge slot covers in the plane: W = 8 << full width, H = 8 << full height, halved for subsampled
// chroma; one kernel serves every slot of its block.
constexpr int sao_edge_block_width(int slot) {
    const int scale = 3 - slot / 4;
    return (8 << ((slot >> 1) & 1)) >> (scale < 3 ? 1 : 0);
}
constexpr int sao_edge_block_height(int slot) {
    const int scale = 3 - slot / 4;
    return (8 << (slot & 1)) >> (scale == 1 ? 1 : 0);
}

// Whole-block slots: a unit's block in a plane of each scale, 16x16 at full scale, 8 wide at half width and 8x8
// at half both.
inline constexpr int sao_whole_slot_count = 3;
constexpr int sao_whole_slot(sao_plane_scale scale) {
    return 3 - scale;
}
constexpr int sao_whole_block_width(int slot) {
    return slot == 0 ? 16 : 8;
}
constexpr int sao_whole_block_height(int slot) {
    return slot == 2 ? 8 : 16;
}

// The whole-chroma slot serves the 8x8 blocks of 4:2:0 chroma; other formats take one whole-block call a plane.
inline constexpr int sao_whole_chroma_slot_count = 1;
inline constexpr int sao_whole_chroma_height = 8;

// Column-pair slots: 16, 8 and 4 rows, the heights of a unit's side in its planes.
inline constexpr int sao_column_pair_slot_count = 3;
constexpr int sao_column_pair_rows(int slot) {
    return 16 >> slot;
}

// Band slot of a unit: the kernel covers the whole unit; a cut unit selects fewer quadrants.
constexpr int sao_band_slot(sao_plane_scale scale) {
    return 3 - scale;
}

template <class Sample>
struct sao_kernels {
    sao_edge_fn<Sample> edge[sao_edge_slot_count];
    sao_ring_fn<Sample> ring[sao_edge_slot_count];  // the block of the edge slot of the same index
    sao_whole_fn<Sample> whole[sao_whole_slot_count];
    sao_whole_chroma_fn<Sample> whole_chroma[sao_whole_chroma_slot_count];
    sao_band_fn<Sample> band[sao_band_slot_count];
    sao_column_pair_fn<Sample> column_pair[sao_column_pair_slot_count];
};

using sao_kernel_table = depth_rows<sao_kernels>;

// Neighbour displacements hPos and vPos of the four edge classes (H.265 8.7.3).
inline constexpr int sao_edge_dx[4][2] = {{-1, 1}, {0, 0}, {-1, 1}, {1, -1}};
inline constexpr int sao_edge_dy[4][2] = {{0, 0}, {-1, 1}, {-1, 1}, {-1, 1}};

// Maps edgeIdx = 2 + sign(s - a) + sign(s - b) to the edge category (0: no offset).
inline constexpr std::uint8_t sao_edge_category_table[5] = {1, 2, 0, 3, 4};

extern sao_kernel_table sao_table;

// The table holding only portable kernels; tests reach the portable kernels through it.
sao_kernel_table portable_sao_table();

// Stores into `table` the SIMD SAO kernels that the CPU record allows.
void init_sao_kernels(sao_kernel_table& table, const cpu_info_s* cpu);

}  // namespace quorvane::dsp
