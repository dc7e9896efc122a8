// The picture as the in-loop filters see it: its planes, its per-4x4-unit records, the per-CTU slice and tile
// facts, and the picture's filter switches.
//
// `picture_filter` (picture_filter.h) fills one `loop_filter_frame` per decoding of a picture before its first CTU
// is decoded and keeps it unchanged while the picture is decoded; the decoding tasks only read it. The records it
// points at are written by the coding-unit decoder of each CTU before that CTU's schedule runs (`filter_ctu`), and read
// by the schedules of the CTU and of its neighbours afterwards.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/motion_entry.h"
#include "dsp/deblock/deblock_table.h"
#include "dsp/sao/sao_table.h"

namespace quorvane::filters {

class filter_state;

enum class chroma_format : std::uint8_t {
    monochrome = 0,
    yuv420 = 1,
    yuv422 = 2,
    yuv444 = 3,
};

// One 32-bit word per 4x4 luma unit, in z-order blocks of 4^(CtbLog2SizeY - 2) words per CTU, the blocks in CTU
// raster order. The filters read bytes 1 to 3 only; byte 0 belongs to nobody here.
namespace unit_byte {
inline constexpr int sao = 1;    // first 16 words of a CTU's block: the CTU's SAO parameters (see sao_params.h)
inline constexpr int flags = 2;  // unit_flag bits
inline constexpr int qp = 3;     // QpY as a signed byte
}  // namespace unit_byte

// Byte 2 of a unit word. The leave-unchanged mark (cu_transquant_bypass_flag, or pcm_flag with
// pcm_loop_filter_disabled_flag) is laid out by the unit's place in its 2x2 group of units so that one OR of the
// two sides of an edge gives both sides' marks: bits 0 and 2 in units whose column and row are both even or both
// odd, bit 1 in the other two.
namespace unit_flag {
inline constexpr std::uint8_t keep_mask = 0x07;
inline constexpr std::uint8_t intra = 0x08;
inline constexpr std::uint8_t coded_vertical = 0x10;     // bS >= 1 across the unit's left or right border
inline constexpr std::uint8_t coded_horizontal = 0x20;   // bS >= 1 across the unit's top or bottom border
inline constexpr std::uint8_t motion_vertical = 0x40;    // left border is a prediction block border to compare
inline constexpr std::uint8_t motion_horizontal = 0x80;  // top border is a prediction block border to compare
}  // namespace unit_flag

// The motion field is the reconstruction's: one entry per 4x4 unit, laid out like the unit words. A list that
// the unit does not use has reference picture 255.
using motion_entry = dec_hevc_core::motion_entry;

// The deblocking offsets of the slice that holds a CTU, and the PPS chroma QP offsets, one record per CTU.
struct ctu_deblock_word {
    std::int8_t tc_off;    // slice_tc_offset_div2 * 2
    std::int8_t beta_off;  // slice_beta_offset_div2 * 2
    std::int8_t cb_qp_off;
    std::int8_t cr_qp_off;
};
static_assert(sizeof(ctu_deblock_word) == 4);

// Where a CTU lies in the picture's partitions, one record per CTU in raster order.
struct ctu_partition {
    std::uint16_t slice;  // index of the slice (not segment) in decoding order
    std::uint16_t tile;
    std::uint8_t deblock;        // !slice_deblocking_filter_disabled_flag
    std::uint8_t across_slices;  // slice_loop_filter_across_slices_enabled_flag
};

// The thresholds that every arm of a picture shares when cu_qp_delta is off and every slice has the first one's
// SliceQpY and deblocking offsets: each unit then carries the slice QP, so tC' and beta' follow from the boundary
// strength alone. The first slice header holds them precomputed.
struct deblock_thresholds {
    std::uint8_t tc[2];         // tC' for bS 1 and bS 2
    std::uint8_t beta;          // beta'
    std::uint8_t tc_chroma[2];  // tC' of Cb and of Cr, bS 2
};

struct plane_ref {
    void* samples = nullptr;    // bytes at bit depth 8, 16-bit words above
    std::ptrdiff_t stride = 0;  // in samples
};

// How far each CTU row of a wavefront picture keeps behind the row above: the pipeline starts CTU c of a row only
// once the row above has filtered CTU c + wavefront_row_lead, or its last, so that the CTUs above, above left and
// above right of a CTU are complete before it is decoded.
inline constexpr int wavefront_row_lead = 2;
// The least such lead at which the uncounted schedule of a raster_order picture stays exact while its CTU rows are
// filtered at once: a row's stages reuse the SAO ring sets and per-CTU SAO entries of the row two up (filter_state
// keeps two CTU rows of them), which the row between has finished reading at that column only once it is a CTU
// ahead.
inline constexpr int least_wavefront_row_lead = 1;
static_assert(wavefront_row_lead >= least_wavefront_row_lead, "wavefront rows would overwrite the filters' state");

struct loop_filter_frame {
    plane_ref planes[3];
    int width = 0;  // luma samples, multiples of 8
    int height = 0;
    chroma_format format = chroma_format::yuv420;
    int luma_depth = 8;
    int chroma_depth = 8;
    int ctb_log2 = 4;  // 4 to 6
    int width_ctbs = 0;
    int height_ctbs = 0;

    std::uint8_t* unit_words = nullptr;    // 4 bytes per unit, see unit_byte
    const motion_entry* motion = nullptr;  // parallel to unit_words
    const ctu_deblock_word* deblock_words = nullptr;
    const ctu_partition* partitions = nullptr;

    bool across_tiles = true;  // loop_filter_across_tiles_enabled_flag
    // SAO of every CTU may read the samples of every other: only the picture's edges stop it (sao_open_everywhere).
    bool sao_open_everywhere = false;
    bool deblock = true;  // the picture deblocks (some slice has deblocking on)
    // Every edge between two CTUs is deblocked: no slice or tile border stops it (deblock_open_everywhere).
    bool deblock_open_everywhere = false;
    bool deblock_uniform = false;  // every arm takes `uniform_thresholds`; the QP bytes and offsets are not read
    deblock_thresholds uniform_thresholds{};
    bool sao_luma = false;  // some slice has slice_sao_luma_flag
    bool sao_chroma = false;
    // Several tasks decode the picture's tiles or slices at once, so points shared by them are counted down.
    bool counted = false;
    // The picture's CTUs are filtered in raster order, by one task or, under wavefront parallel processing, by one
    // task per CTU row that keeps wavefront_row_lead CTUs behind the row above: it is not counted and has one tile
    // column.
    bool raster_order = false;
    std::uint8_t sao_shift_luma = 0;  // log2_sao_offset_scale_luma
    std::uint8_t sao_shift_chroma = 0;

    const dsp::deblock_kernel_table* deblock_kernels = nullptr;
    const dsp::sao_kernel_table* sao_kernels = nullptr;
    filter_state* state = nullptr;

    bool sao() const { return sao_luma || sao_chroma; }
    int ctb_size() const { return 1 << ctb_log2; }
    int units_log2() const { return 2 * (ctb_log2 - 2); }
    int ctu_at(int x, int y) const { return (y >> ctb_log2) * width_ctbs + (x >> ctb_log2); }
};

// Spreads the four low bits of v to the even bit positions: the z-order of a unit inside its CTU interleaves the
// column (even bits) with the row (odd bits).
inline constexpr std::uint8_t z_spread[16] = {0x00, 0x01, 0x04, 0x05, 0x10, 0x11, 0x14, 0x15,
                                              0x40, 0x41, 0x44, 0x45, 0x50, 0x51, 0x54, 0x55};

// Index of the unit word of the 4x4 unit that holds luma sample (x, y).
[[gnu::always_inline]] inline std::size_t unit_index(const loop_filter_frame& frame, int x, int y) {
    const int inner = frame.ctb_log2 - 2;
    const int mask = (1 << inner) - 1;
    const int ux = (x >> 2) & mask;
    const int uy = (y >> 2) & mask;
    const std::size_t block = static_cast<std::size_t>(frame.ctu_at(x, y)) << frame.units_log2();
    return block + (z_spread[ux] | (z_spread[uy] << 1));
}

inline std::uint8_t unit_flags(const loop_filter_frame& frame, int x, int y) {
    return frame.unit_words[4 * unit_index(frame, x, y) + unit_byte::flags];
}

inline int unit_qp(const loop_filter_frame& frame, int x, int y) {
    return static_cast<std::int8_t>(frame.unit_words[4 * unit_index(frame, x, y) + unit_byte::qp]);
}

}  // namespace quorvane::filters
