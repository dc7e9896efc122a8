// Residual coding of one transform block (H.265 7.3.8.11) and the scaling of its levels (8.6.2 to 8.6.4).
//
// The decoder reads transform_skip_flag, the explicit RDPCM flags, the last position, the sub-blocks and
// their levels, and writes the scaled coefficients into a caller's n x n block in raster order (row stride
// n). What the block needs next (the inverse transform, transform-skip scaling, rotation, RDPCM, or nothing
// for a bypassed block) is returned for the reconstruction to apply. Runs on the thread of the slice-data
// decoder whose reader it is given, with the engine state and the contexts that reader carries.
#pragma once

#include <cstdint>

#include "syntax/cabac_contexts.h"
#include "syntax/cabac_engine.h"

namespace dec_hevc_core {

struct residual_tools;
struct residual_block;
struct residual_result;

// A block decoder of one size and tool set. The residual tools pick a row of four, by log2 size - 2, once per
// slice: without a range-extension tool the base row, which tests none of those tools per block.
using residual_entry = residual_result (*)(bitstream_s* bs, const residual_tools& tools, const residual_block& block,
                                           int16_t* coefficients);
extern const residual_entry residual_entries_base[4];
extern const residual_entry residual_entries_range_extension[4];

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
    // The block decoders of these tools; `choose_entries` sets them once the tools are filled.
    const residual_entry* entries = residual_entries_base;

    bool range_extension() const {
        return transform_skip_rotation || transform_skip_context || implicit_rdpcm || explicit_rdpcm ||
               persistent_rice_adaptation || cabac_bypass_alignment;
    }
    void choose_entries() { entries = range_extension() ? residual_entries_range_extension : residual_entries_base; }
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

// One block to decode.
struct residual_block {
    uint8_t log2_size = 2;  // 2 to 5
    uint8_t c_idx = 0;      // 0 luma, 1 Cb, 2 Cr
    uint8_t scan = 0;       // scan_kind
    uint8_t bit_depth = 8;
    bool cu_intra = false;
    bool transquant_bypass = false;
    uint8_t intra_mode = 0;  // predModeIntra of the block (implicit RDPCM reads 10 and 26)
    dequant_entry dequant{40, 0};
    // ScalingFactor source of a scaling list (16 factors in raster order for 4x4, else the 8x8 list, with
    // `scaling_dc` at (0, 0) for 16x16 and 32x32); null for flat scaling (m = 16).
    const uint8_t* scaling = nullptr;
    uint8_t scaling_dc = 16;
};

// What the reconstruction must do with the coefficients left in the block.
struct residual_result {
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

// Decodes one block into `coefficients` (n * n values; see residual_result for what is written) with the entry of the
// block's size that `tools` chose. Raises on a level that no conforming stream can carry.
inline residual_result decode_residual_block(bitstream_s* bs, const residual_tools& tools, const residual_block& block,
                                             int16_t* coefficients) {
    return tools.entries[block.log2_size - 2](bs, tools, block, coefficients);
}

// coeff_abs_level_remaining with Rice parameter k (9.3.3.11); raises when base_level plus the value would
// exceed 32768, the largest magnitude a coefficient level can have.
uint32_t decode_coeff_abs_level_remaining(bitstream_s* bs, int k, int base_level);

}  // namespace dec_hevc_core
