// What the slice-data decoder needs of the active SPS, PPS and slice segment header, in one flat record.
//
// The decoder that binds a slice segment fills one `slice_params` from the parsed parameter sets and header;
// the slice-data code reads only this record, so it needs no knowledge of the parsers' layouts. The record is
// written before the segment's first CTU and then only read, by the thread that decodes the segment.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "core/picture_flags.h"
#include "dsp/inter/inter_table.h"
#include "syntax/residual_coding.h"

namespace dec_hevc_core {

struct motion_entry;

// What a reader of a reference still being decoded waits for: the samples of every plane after the in-loop
// filters, or the motion entries and damage marks, which are final before the filters run.
enum class reference_part : uint8_t { samples, motion };

// A decoded picture as the slice decoder reads it: for motion compensation, temporal motion prediction and
// deblocking marks. The same record describes the picture being decoded, where it is also written.
struct picture_view {
    bool damaged() const {
        return flag_word != nullptr && (flag_word->load(std::memory_order_acquire) & PICTURE_DAMAGED) != 0;
    }

    std::array<uint8_t*, 3> planes{};  // sample (0, 0) of Y, Cb and Cr
    std::array<uint32_t, 3> stride{};  // in samples
    // Of the picture being decoded only: one entry per 4x4 unit, z-order per CTU, CTUs in raster order.
    motion_entry* motion = nullptr;
    uint32_t* unit_words = nullptr;  // laid out like the motion entries
    // Of a reference: the entry of each 16x16 block's top-left unit, so that motion index i reads collocated[i >> 4].
    const motion_entry* collocated = nullptr;
    uint16_t width_in_ctbs = 0;
    uint8_t id = 0;  // the picture's index in the decoder's picture table
    // Records damage in the picture being decoded: the rectangle of 8x8 luma blocks (column x8, row y8, w8 x h8
    // blocks, all inside the CTB) of a CTU; may be null.
    void (*mark_damaged)(void* context, uint32_t ctu_address, uint32_t x8, uint32_t y8, uint32_t w8,
                         uint32_t h8) = nullptr;
    void* damage_context = nullptr;
    // Whether the luma area [left, right) x [top, bottom) (clipped to the picture by the callee) touches an 8x8
    // block marked damaged; false at once for a picture without damage. May be null. A reference's in-loop
    // filters carry damage from damage_reach samples above and left of an area, and from as far below and right.
    bool (*area_damaged)(const void* context, int left, int top, int right, int bottom) = nullptr;
    const void* damage_source = nullptr;
    uint8_t damage_reach = 0;
    // The picture's flag word (PICTURE_DAMAGED), so that an undamaged picture costs one load; may be null.
    const std::atomic<uint32_t>* flag_word = nullptr;
    // For a reference decoded at the same time as the picture that reads it: returns once `part` of the luma
    // area [x0, x1) x [y0, y1) is final (the callee clamps the area's corners into the picture, so an area
    // outside it waits for the samples at its edge). On a fiber the fiber waits and its thread runs other work.
    // Null when every reference is complete before decoding starts.
    void (*await_final)(const void* context, reference_part part, int x0, int y0, int x1, int y1) = nullptr;
    const void* await_context = nullptr;
    // The planes' borders, extended on demand by motion compensation (recon/reference_padding.h): their sizes
    // in samples, one flag byte per band of 8 luma rows for the left and right borders (index 0 at row 0) and per
    // group of 8 luma columns for the top and bottom borders, and the lock taken by whoever fills one.
    std::array<uint8_t*, 2> band_flags{};   // left, right
    std::array<uint8_t*, 2> group_flags{};  // top, bottom
    uint8_t border_w = 0;
    uint8_t border_h = 0;
    uint8_t chroma_border_w = 0;
    uint8_t chroma_border_h = 0;
    std::mutex* border_lock = nullptr;
};

enum class slice_kind : uint8_t { b = 0, p = 1, i = 2 };

// One entry of RefPicList0 or RefPicList1.
struct reference_entry {
    const picture_view* picture = nullptr;  // null: "no reference picture"
    int32_t poc = 0;
    bool long_term = false;
    // The picture exists but was decoded on the other path (adapter or software) and has no planes or motion
    // here; the picture that refers to it has been reported for that already.
    bool dropped = false;
};

struct slice_params {
    // Sequence.
    uint16_t width = 0;   // pic_width_in_luma_samples
    uint16_t height = 0;  // pic_height_in_luma_samples
    uint8_t chroma_format_idc = 1;
    uint8_t bit_depth_luma = 8;
    uint8_t bit_depth_chroma = 8;
    uint8_t ctb_log2 = 4;
    uint8_t min_cb_log2 = 3;
    uint8_t min_tb_log2 = 2;
    uint8_t max_tb_log2 = 5;
    uint8_t max_transform_hierarchy_depth_intra = 0;
    uint8_t max_transform_hierarchy_depth_inter = 0;
    bool amp = false;
    bool pcm = false;
    uint8_t pcm_bit_depth_luma = 8;
    uint8_t pcm_bit_depth_chroma = 8;
    uint8_t pcm_min_log2 = 3;
    uint8_t pcm_max_log2 = 3;
    bool pcm_loop_filter_disabled = false;
    bool strong_intra_smoothing = false;
    bool intra_smoothing_disabled = false;
    bool sps_temporal_mvp = false;

    // Picture.
    bool constrained_intra_pred = false;
    bool transquant_bypass_enabled = false;
    bool cu_qp_delta_enabled = false;
    uint8_t log2_min_cu_qp_delta_size = 3;
    bool cross_component_prediction = false;
    uint8_t chroma_qp_offset_list_len = 0;  // 0: no CU chroma QP offsets
    uint8_t log2_min_cu_chroma_qp_offset_size = 3;
    int8_t cb_qp_offset_list[6]{};
    int8_t cr_qp_offset_list[6]{};
    uint8_t log2_parallel_merge_level = 2;
    bool weighted_pred = false;
    bool weighted_bipred = false;
    residual_tools residual;
    // The scaling lists in force, row sizeId * 6 + matrixId ((inter ? 3 : 0) + cIdx): 16 factors in raster
    // order for 4x4, the 8x8 list otherwise, and the DC factors of 16x16 and 32x32; null for flat scaling.
    const uint8_t (*scaling_lists)[64] = nullptr;
    const uint8_t* scaling_dc = nullptr;
    bool deblocking = false;  // the picture has deblocking on in at least one slice
    // The host's speed level: 1 drops the vertical fraction of a vector whose horizontal part is fractional,
    // 2 predicts from whole samples only; 0 (or any other value) decodes exactly. Only the prediction reads
    // the reduced vectors; the motion field keeps the decoded ones.
    uint8_t speed_level = 0;

    // Slice segment.
    slice_kind type = slice_kind::i;
    bool cabac_init_flag = false;
    int8_t slice_qp_y = 26;
    int8_t cb_qp_offset = 0;  // pps_cb_qp_offset + slice_cb_qp_offset
    int8_t cr_qp_offset = 0;
    bool cu_chroma_qp_offset_enabled = false;
    bool sao_luma = false;
    bool sao_chroma = false;
    bool deblocking_disabled = false;  // slice_deblocking_filter_disabled_flag
    bool temporal_mvp = false;         // slice_temporal_mvp_enabled_flag
    bool mvd_l1_zero = false;
    bool collocated_from_l0 = true;
    uint8_t collocated_ref_idx = 0;
    uint8_t max_num_merge_cand = 5;
    std::array<uint8_t, 2> num_ref_idx_active{};
    std::array<std::array<reference_entry, 16>, 2> ref_list{};
    int32_t poc = 0;
    // [list][ref_idx][component]
    // Explicit weighted prediction of each (list, reference, component), as H.265 7.4.7.3 derives it, in the form
    // the weighted kernels read.
    std::array<std::array<std::array<quorvane::dsp::wp_param_s, 3>, 16>, 2> weights{};
    // [list][ref_idx]: bit c is set when explicit weighting is on and component c's weights change the prediction.
    // A weight of 1 << log2 denominator without an offset gives exactly the default prediction (H.265 8.5.3.3.4.2
    // against 8.5.3.3.4.3), so encoders that turn weighting on for a picture mostly send weights that do nothing.
    std::array<std::array<uint8_t, 16>, 2> weighted_components{};
    bool no_backward_prediction = false;  // every reference precedes the picture in output order

    int qp_bd_offset_luma() const { return 6 * (bit_depth_luma - 8); }
    int qp_bd_offset_chroma() const { return 6 * (bit_depth_chroma - 8); }
    int sub_width_shift() const { return chroma_format_idc == 1 || chroma_format_idc == 2 ? 1 : 0; }
    int sub_height_shift() const { return chroma_format_idc == 1 ? 1 : 0; }
};

}  // namespace dec_hevc_core
