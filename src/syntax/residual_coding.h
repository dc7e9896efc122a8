// Residual coding of one transform block (H.265 7.3.8.11) and the scaling of its levels (8.6.2 to 8.6.4).
//
// The decoder reads transform_skip_flag, the explicit RDPCM flags, the last position, the sub-blocks and
// their levels, and writes the scaled coefficients into a caller's n x n block in raster order (row stride
// n). What the block needs next (the inverse transform, transform-skip scaling, rotation, RDPCM, or nothing
// for a bypassed block) is returned for the reconstruction to apply. Runs on the thread of the slice-data
// decoder whose reader it is given, with the engine state and the contexts that reader carries.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "syntax/cabac_contexts.h"
#include "syntax/cabac_engine.h"

namespace dec_hevc_core {

struct residual_tools;
struct residual_block;
struct residual_result;

// How a block's levels become coefficients: flat scaling (m = 16), scaling by a list, or none at all for a
// coding unit in transquant bypass. The transform unit chooses the row (residual_row_for).
enum class residual_row : uint8_t { flat, scaled, bypass };

// The row of a block: bypass for a lossless coding unit; a scaling list where one is in force, except for a
// transform-skip block larger than 4x4, which scales flat (H.265 8.6.4.2, scaling_list_enabled_flag and
// transform_skip_flag with nTbS > 4 give m = 16).
constexpr residual_row residual_row_for(bool transquant_bypass, bool scaling_lists, bool transform_skip,
                                        int log2_size) {
    if (transquant_bypass) {
        return residual_row::bypass;
    }
    return scaling_lists && (!transform_skip || log2_size == 2) ? residual_row::scaled : residual_row::flat;
}

// A block decoder of one size, row and form (base or range extension). The entries of one form are twelve, by row
// and log2 size - 2; the residual tools pick a form once per slice: without a range-extension tool the base one,
// which tests none of those tools per block.
using residual_entry = residual_result (*)(bitstream_s* bs, const residual_tools& tools, const residual_block& block,
                                           int16_t* coefficients);
constexpr int residual_entries_per_form = 12;
// [range extension 0 or 1][row][log2 size - 2].
extern const std::array<residual_entry, 2 * residual_entries_per_form> residual_coding_table;

// The residual tools of the sequence and picture that a block may use.
struct residual_tools {
    bool sign_data_hiding = false;
    bool transform_skip = false;
    uint8_t log2_max_transform_skip_size = 2;
    // Range extension.
    bool transform_skip_rotation = false;
    bool transform_skip_context = false;
    bool implicit_rdpcm = false;
    bool explicit_rdpcm = false;
    bool persistent_rice_adaptation = false;
    bool cabac_bypass_alignment = false;
    // The twelve block decoders of these tools; `choose_entries` sets them once the tools are filled.
    const residual_entry* entries = residual_coding_table.data();

    bool range_extension() const {
        return transform_skip_rotation || transform_skip_context || implicit_rdpcm || explicit_rdpcm ||
               persistent_rice_adaptation || cabac_bypass_alignment;
    }
    void choose_entries() {
        entries = residual_coding_table.data() + (range_extension() ? residual_entries_per_form : 0);
    }
};

// levelScale[qP % 6] and qP / 6 of the scaling process for one quantisation parameter.
struct dequant_entry {
    uint8_t level_scale;
    uint8_t qp_div6;
};

constexpr dequant_entry make_dequant_entry(int qp) {
    constexpr uint8_t level_scale[6] = {40, 45, 51, 57, 64, 72};
    return {level_scale[qp % 6], static_cast<uint8_t>(qp / 6)};
}

// The scaling entries of every QP a block can have, built once for the sequence's bit depths and chroma format:
// luma by QpY, chroma by qPi (QpY plus the chroma offsets, before the clip and QpC mapping of H.265 8.6.1,
// which the entries already include), both from -64 to 63 at index QP + 64.
struct dequant_tables {
    static constexpr int qp_first = -64;
    static constexpr int entries = 128;

    void build(int bit_depth_luma, int bit_depth_chroma, int chroma_format_idc);
    bool built_for(int bit_depth_luma, int bit_depth_chroma, int chroma_format_idc) const {
        return key == (bit_depth_luma | bit_depth_chroma << 8 | chroma_format_idc << 16);
    }
    dequant_entry luma_entry(int qp_y) const { return luma[qp_y - qp_first]; }
    // qPi above 63 (QpY with a slice offset and a CU offset) saturates like the clip to 57 it stands for.
    dequant_entry chroma_entry(int qp_i) const {
        return chroma[std::clamp(qp_i, qp_first, qp_first + entries - 1) - qp_first];
    }

    std::array<dequant_entry, entries> luma{};
    std::array<dequant_entry, entries> chroma{};
    int key = -1;
};

// One block to decode.
struct residual_block {
    uint8_t log2_size = 2;  // 2 to 5
    uint8_t c_idx = 0;      // 0 luma, 1 Cb, 2 Cr
    uint8_t scan = 0;       // scan_kind
    uint8_t bit_depth = 8;
    bool cu_intra = false;
    bool transform_skip = false;   // transform_skip_flag, read before the block (read_transform_skip_flag)
    uint8_t intra_mode = 0;        // predModeIntra of the block (implicit RDPCM reads 10 and 26)
    dequant_entry dequant{40, 0};  // read by the flat and scaled rows
    // ScalingFactor source of the scaled row (16 factors in raster order for 4x4, else the 8x8 list, with
    // `scaling_dc` at (0, 0) for 16x16 and 32x32); the other rows do not read it.
    const uint8_t* scaling = nullptr;
    uint8_t scaling_dc = 16;
};

// What the reconstruction must do with the coefficients left in the block. Eight bytes with their alignment, so that
// it is copied and returned as one register: GCC takes a record of seven bytes apart byte by byte.
struct alignas(8) residual_result {
    bool dc_only = false;         // only (0, 0) is set and the block takes the inverse transform
    bool transform_skip = false;  // transform_skip_flag
    bool rotate = false;          // reverse a 4x4 residual (transform_skip_rotation_enabled_flag)
    bool rdpcm = false;           // accumulate the residual (implicit or explicit RDPCM)
    bool rdpcm_vertical = false;  // along columns rather than rows
    // The coded extent for the inverse transform: every coefficient lies in the first `columns` columns and
    // `rows` rows. Of a transformed block only the corner that the transform reads is cleared, the rest left as
    // it was; a skipped block is written whole.
    uint8_t columns = 0;
    uint8_t rows = 0;
};

// The bin of transform_skip_flag, out of line: most slices never read it.
bool decode_transform_skip_flag(bitstream_s* bs, bool chroma);

// transform_skip_flag of a block (7.3.8.11), which comes before its residual coding and decides its row; 0
// where transform skip is off, the block too large, or the coding unit lossless.
inline bool read_transform_skip_flag(bitstream_s* bs, const residual_tools& tools, bool chroma, int log2_size,
                                     bool transquant_bypass) {
    if (!tools.transform_skip || transquant_bypass || log2_size > tools.log2_max_transform_skip_size) {
        return false;
    }
    return decode_transform_skip_flag(bs, chroma);
}

// Decodes one block into `coefficients` (n * n values; see residual_result for what is written) with the entry of
// the block's size and row that `tools` chose. Raises on a level that no conforming stream can carry.
inline residual_result decode_residual_block(bitstream_s* bs, const residual_tools& tools, residual_row row,
                                             const residual_block& block, int16_t* coefficients) {
    return tools.entries[static_cast<int>(row) * 4 + block.log2_size - 2](bs, tools, block, coefficients);
}

// coeff_abs_level_remaining with Rice parameter k (9.3.3.11); raises when base_level plus the value would
// exceed 32768, the largest magnitude a coefficient level can have.
uint32_t decode_coeff_abs_level_remaining(bitstream_s* bs, int k, int base_level);

}  // namespace dec_hevc_core
