// Entropy, the slice-data decoder: the state of a slice segment's syntax (the reader with its CABAC engine and
// contexts, the governing slice parameters, the QP predictor, the current coding unit) and the syntax itself,
// CTU by CTU: SAO, the coding quadtree, coding units, prediction units, transform trees and units (H.265 7.3.8),
// with the reconstruction of every block as soon as it is parsed.
//
// One decoder belongs to one decoding context of a pipeline and is used by one thread at a time. It is bound to
// a picture (`bind_picture`), to a substream (`start_substream`) and to a slice segment (`begin_slice_segment`), then
// decodes one CTU per `decode_ctu`. `decode_ctu` is an instance for the picture's sample storage (chroma format,
// luma and chroma sample widths), and so is every step below it that depends on them: the quadtree, the coding
// unit, the transform tree and unit and motion compensation. The leaves that touch samples (prediction, PCM,
// residual addition) are templates on the sample type alone; parsing, motion and QP code work on plain integers
// and exist once. Only the exact bit depth is read at run time. Errors are raised through
// the current decode-error frame (syntax/error_frame.h), which the decoding task installed; it conceals the rest
// of the substream. Nothing on this path keeps a lock or an object with a destructor across a call that can raise.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/coding_tree_unit.h"
#include "core/motion_entry.h"
#include "core/part_mode.h"
#include "filters/ctu_passes.h"
#include "syntax/cabac_contexts.h"
#include "syntax/cabac_engine.h"
#include "syntax/slice_params.h"
#include "syntax/zorder.h"

namespace quorvane::filters {
struct loop_filter_frame;
}  // namespace quorvane::filters

namespace dec_hevc_core {

// Where the decoder writes: the planes of the picture being decoded and its side data.
using decode_target = picture_view;

// Flag bits of byte 2 of a unit word, read by deblocking and SAO.
enum unit_flag : uint8_t {
    unit_keep_p = 0x01,
    unit_keep_q = 0x02,
    unit_keep_q_shifted = 0x04,
    unit_intra = 0x08,
    unit_edge_v = 0x10,
    unit_edge_h = 0x20,
    unit_mv_edge_v = 0x40,
    unit_mv_edge_h = 0x80,
};

// One prediction block of a coding unit, in luma samples of the picture.
struct prediction_block {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int part_idx = 0;
};

// Where one plane of a prediction block reads its reference for one list: the integer position of its first
// sample and the fractions, in quarters (luma) or eighths (chroma). Left uninitialised: a block fills the
// sources of the lists it uses and reads no others.
struct plane_source {
    int x;
    int y;
    int frac_x;
    int frac_y;
};
// A prediction block's sources by plane layout (luma, then Cb and Cr alike), then list.
using plane_sources = plane_source[2][2];

// The subsampling of a plane: SubWidthC and SubHeightC of H.265 Table 6-1 as shifts, 0 for luma. The walk's
// chroma format sets it at compile time and hands it to the leaves that address a plane, so none of them reads
// the format.
struct plane_shape {
    uint8_t x = 0;
    uint8_t y = 0;
    constexpr bool full() const { return x == 0 && y == 0; }  // luma or 4:4:4 chroma
};
inline constexpr plane_shape luma_shape{};
template <uint32_t ChromaFormat>
inline constexpr plane_shape chroma_shape{uint8_t{ChromaFormat == 1 || ChromaFormat == 2}, uint8_t{ChromaFormat == 1}};

class Entropy {
  public:
    void bind_picture(const decode_target& target);
    // The picture's in-loop filters, which the coding units' own deblocking shares; null when nothing filters.
    void bind_filter_frame(const quorvane::filters::loop_filter_frame* frame) { filter_frame_ = frame; }
    // The in-loop filter pass that follows each coding unit of the next CTUs (filters_each_coding_unit), or null
    // where the CTU is filtered as a whole after its last one. Needs a bound filter frame.
    using coding_unit_filter = void (*)(const quorvane::filters::loop_filter_frame& frame,
                                        const quorvane::filters::ctu_passes& passes,
                                        const quorvane::filters::coding_unit_area& cu);
    void filter_each_coding_unit(coding_unit_filter filter) { coding_unit_filter_ = filter; }
    // Binds the reader to a slice segment's data copy (laid out for the reader, see Segment) from byte `start`
    // to `end` and starts the engine there.
    void start_substream(const uint8_t* data, uint32_t start, uint32_t end);
    // Binds the slice segment and initialises the contexts (9.3.2.2) and the QP predictor.
    void begin_slice_segment(const slice_params& params);
    // Binds a dependent slice segment or a new substream of the same slice without touching the contexts.
    void continue_slice(const slice_params& params) {
        bind_params(params);
        bind_reference_heads();
    }
    // Restarts QpY prediction from SliceQpY of the bound slice segment, or from 51 before any is bound.
    void reset_qp_predictor() { last_qp_y_ = params_ != nullptr ? params_->slice_qp_y : 51; }
    // qPY_PREV: the QpY that the next quantization group predicts from (H.265 8.6.1).
    int qp_predictor() const { return last_qp_y_; }

    // Decodes and reconstructs one CTU of a picture of `Format` (a dispatch::SampleFormat); returns
    // end_of_slice_segment_flag.
    template <class Format>
    bool decode_ctu(const CodingTreeUnit& ctu);
    bool end_of_subset() { return cabac_decode_terminate(&bitstream_) != 0; }
    // Starts the engine again at the byte after the last one the previous substream used.
    void restart_engine() { cabac_init_engine(&bitstream_); }

    cabac_contexts& contexts() { return bitstream_.contexts; }

  private:
    void bind_params(const slice_params& params) {
        params_ = &params;
        if (!dequant_.built_for(params.bit_depth_luma, params.bit_depth_chroma, params.chroma_format_idc)) {
            dequant_.build(params.bit_depth_luma, params.bit_depth_chroma, params.chroma_format_idc);
        }
    }

    // The CTU's setup and SAO syntax, and its end: the overrun check and end_of_slice_segment_flag.
    void begin_ctu(const CodingTreeUnit& ctu);
    bool end_ctu();

    // Coding-unit state, valid from the start of a coding unit to its end.
    struct coding_unit_state {
        int x = 0;
        int y = 0;
        int log2_size = 3;
        int depth = 0;  // cqtDepth
        bool intra = false;
        bool skip = false;
        bool pcm = false;
        bool transquant_bypass = false;
        bool merge_2Nx2N = false;
        uint8_t part_mode = part_2Nx2N;
        int max_trafo_depth = 0;
        bool intra_split = false;
        bool transform_split = false;  // the transform tree split, so transform edges may cross the coding unit
        std::array<uint8_t, 4> luma_mode{1, 1, 1, 1};
        std::array<uint8_t, 4> chroma_mode{1, 1, 1, 1};  // final modes, before the 4:2:2 mapping
        std::array<bool, 4> chroma_from_luma{};          // intra_chroma_pred_mode 4
    };

    // ctu_syntax.cpp. From the CTU down, every step that depends on the picture's sample storage is an instance
    // for its Format (a dispatch::SampleFormat), so that no coding unit tests the format or the sample width.
    void sao_syntax();
    template <class Format>
    void coding_quadtree(int x0, int y0, int log2_size, int depth);
    template <class Format>
    void coding_unit(int x0, int y0, int log2_size, int depth);
    enum coding_unit_path { coding_unit_skipped, coding_unit_pcm, coding_unit_intra, coding_unit_inter };
    coding_unit_path coding_unit_start(int x0, int y0, int log2_size, int depth);
    bool residual_tree_coded();
    template <uint32_t ChromaFormat>
    void intra_mode_syntax();
    void luma_mode_syntax();
    template <class Format>
    void pcm_samples();
    template <class Sample>
    void pcm_plane(int c, plane_shape shape);
    void inter_prediction_units();
    void prediction_unit(const prediction_block& pb, bool skip);
    void store_cu_info(int depth);
    void finish_coding_unit();
    void finish_inter_cu_edges();

    // transform_tree.cpp
    template <class Format>
    void transform_tree(int x0, int y0, int x_base, int y_base, int log2_size, int depth, int blk_idx,
                        uint8_t parent_cbf);
    template <class Format>
    void transform_unit(int x0, int y0, int x_base, int y_base, int log2_size, int blk_idx, uint8_t cbf);
    void transform_unit_qp(uint8_t cbf);
    int decode_cu_qp_delta();
    void decode_cu_chroma_qp_offset();
    int decode_cross_component(int c);
    void mark_transform_edges(int x0, int y0, int log2_size);
    template <uint32_t ChromaFormat>
    residual_row block_for(int c, int log2_size, int intra_mode, residual_block& block);
    template <class Sample>
    void reconstruct(int c, int x, int y, int log2_size, const residual_result& result, int16_t* residual);

    // recon/intra_prediction.cpp
    template <class Sample>
    void predict_intra_block(int c, plane_shape shape, int x, int y, int log2_size, int mode);

    // recon/motion_prediction.cpp
    void derive_merge_motion(const prediction_block& pb, int merge_idx, pu_motion& out);
    motion_vector derive_amvp(const prediction_block& pb, int list, int ref_idx, int mvp_flag);
    // The collocated picture's inter records at the block's bottom-right and centre positions, in that order;
    // returns how many. Waits for the collocated picture where it still decodes.
    int collocated_motion(const prediction_block& pb, motion_entry (&out)[2]) const;
    bool block_available(int x_cur, int y_cur, int x_n, int y_n) const;
    // The motion of spatial neighbour N of `pb` (8.5.3.2.3: A0, A1, B0, B1, B2), or null where that neighbour is not
    // available to `pb` (6.4.2) or is not inter predicted.
    enum spatial_neighbour { neighbour_a0, neighbour_a1, neighbour_b0, neighbour_b1, neighbour_b2 };
    template <spatial_neighbour N>
    const motion_entry* neighbour_motion(const prediction_block& pb) const;
    void store_motion(const prediction_block& pb, const pu_motion& motion);
    // The slice's part of every motion entry that it stores, by list and reference index (see reference_heads_).
    void bind_reference_heads();

    // recon/inter_prediction.cpp: the motion that a block is predicted with, its sources, waits and border
    // extension, then each plane layout's prediction.
    template <class Format>
    void predict_inter(const prediction_block& pb, const pu_motion& decoded) {
        pu_motion motion;
        plane_sources sources;
        prepare_inter<Format::chroma_format>(pb, decoded, motion, sources);
        // Cb and Cr share their sources, filters and kernels: one call predicts both.
        predict_inter_plane<typename Format::Luma, 0>(pb, luma_shape, motion, sources[0]);
        if constexpr (Format::has_chroma) {
            predict_inter_plane<typename Format::Chroma, 1>(pb, chroma_shape<Format::chroma_format>, motion,
                                                            sources[1]);
        }
    }
    template <uint32_t ChromaFormat>
    void prepare_inter(const prediction_block& pb, const pu_motion& decoded, pu_motion& motion, plane_sources& sources);
    // Plane 0 alone (luma), or planes 1 and 2 from plane 1's sources (chroma): the plane is known when the
    // prediction is built, so that neither the kernel family nor the planes are chosen per block.
    template <class Sample, int FirstPlane>
    void predict_inter_plane(const prediction_block& pb, plane_shape shape, const pu_motion& motion,
                             const plane_source (&at_list)[2]);

    // Damage (the picture's progress words): marks the 8x8 blocks that a luma block of the current CTU touches,
    // and tells whether a luma area of a picture touches damaged blocks.
    void mark_block_damaged(int x, int y, int width, int height) const;
    static bool area_damaged(const picture_view& picture, int left, int top, int right, int bottom);

    // QP derivation, inline below.
    void start_quantization_group(int x, int y);
    void update_qp_y();

    // Picture addressing.
    motion_entry& motion_at(int x, int y) const;
    uint32_t& unit_word_at(int x, int y) const;
    // The z-order of the 4x4 unit holding (x, y) inside its CTB: a block that lies in one CTB reaches its units
    // from the CTB's first one.
    unsigned unit_in_ctb(int x, int y) const {
        const int mask = (1 << params_->ctb_log2) - 1;
        return zorder_index(x & mask, y & mask);
    }
    template <class Sample>
    Sample* sample_at(int c, int x, int y) const {
        return reinterpret_cast<Sample*>(target_.planes[c]) + (ptrdiff_t(y) * target_.stride[c] + x);
    }
    int bit_depth(int c) const { return c == 0 ? params_->bit_depth_luma : params_->bit_depth_chroma; }
    // QpY in the top byte of a unit word.
    static uint32_t qp_byte(int qp_y) { return uint32_t(uint8_t(int8_t(qp_y))) << 24; }
    int ctb_address_of(int x, int y) const;

    const slice_params* params_ = nullptr;
    decode_target target_;
    const CodingTreeUnit* ctu_ = nullptr;
    const quorvane::filters::loop_filter_frame* filter_frame_ = nullptr;
    coding_unit_filter coding_unit_filter_ = nullptr;
    // What the passes of coding_unit_filter_ over the CTU being decoded share.
    quorvane::filters::ctu_passes coding_unit_passes_;
    int ctb_x_ = 0;  // luma samples
    int ctb_y_ = 0;
    int width_in_ctbs_ = 0;
    int log2_units_per_ctb_ = 0;
    // The block of the CTU after this one, whose lines each coding unit asks for ahead (null at the last CTU).
    const motion_entry* ahead_motion_ = nullptr;
    const uint32_t* ahead_words_ = nullptr;

    // The slice data, the CABAC engine's state and the context variables.
    bitstream_s bitstream_{};

    coding_unit_state cu_;
    std::array<pu_motion, 4> pu_motion_{};
    // Bytes 0 to 5 of the motion entry of a block predicted from (list, reference index) in the low bytes of a
    // word: its long-term bit, picture id and POC distance for that list; index 16 holds those of an unused list.
    // OR-ing one word of each list gives the entry's head.
    std::array<std::array<uint64_t, 17>, 2> reference_heads_{};
    std::array<prediction_block, 4> pbs_{};
    int pb_count_ = 0;

    // QP state (8.6.1).
    int last_qp_y_ = 26;   // QpY of the last coding unit decoded: qPY_PREV of the next quantization group
    int qp_y_pred_ = 26;   // qPY_PRED of the current quantization group
    int qp_y_ = 26;        // QpY of the current coding unit
    int cu_qp_delta_ = 0;  // CuQpDeltaVal
    bool is_cu_qp_delta_coded_ = false;
    bool qp_stored_ = false;  // the current coding unit's unit words already hold its QpY
    bool is_cu_chroma_qp_offset_coded_ = false;
    int cu_qp_offset_cb_ = 0;
    int cu_qp_offset_cr_ = 0;
    // The scaling entry of every luma and chroma QP, for the sequence bound last.
    dequant_tables dequant_;

    // Working storage of motion compensation: edge-extended sources, an output block and two intermediates.
    static constexpr size_t inter_scratch_bytes = 53248;
    alignas(64) std::array<std::byte, inter_scratch_bytes> inter_scratch_;

    alignas(16) std::array<int16_t, 32 * 32> luma_residual_{};
    alignas(16) std::array<std::array<int16_t, 32 * 32>, 2> chroma_residual_{};
};

inline int Entropy::ctb_address_of(int x, int y) const {
    return (y >> params_->ctb_log2) * width_in_ctbs_ + (x >> params_->ctb_log2);
}

// The motion entries that anything reads of a block of the motion field: those along its four sides (the
// spatial candidates of later blocks and the deblocking of its edges read no others) and the first entry of each
// 16x16 block (the collocated motion of later pictures). For a block at least 32 samples wide and high, at (x0, y0)
// in its CTB, whose place and sizes are multiples of 16 (every such prediction block is), calls `put` with the
// z-index of the first unit of each 8x8 block that holds such an entry; those four entries are one cache line.
// The entries inside stay unwritten, which saves the block's share of a picture's stores to lines that are
// mostly not in cache.
template <class Put>
void for_each_read_line(int x0, int y0, int width, int height, Put put) {
    for (int y = y0; y < y0 + height; y += 16) {
        const bool top = y == y0;
        const bool bottom = y + 16 == y0 + height;
        for (int x = x0; x < x0 + width; x += 16) {
            const bool left = x == x0;
            const bool right = x + 16 == x0 + width;
            // A 16x16 block is 16 units in z-order: its upper left, upper right, lower left and lower right 8x8.
            const unsigned z = zorder_index(x, y);
            put(z);
            if (top || right) {
                put(z + 4);
            }
            if (left || bottom) {
                put(z + 8);
            }
            if (right || bottom) {
                put(z + 12);
            }
        }
    }
}

inline motion_entry& Entropy::motion_at(int x, int y) const {
    const int mask = (1 << params_->ctb_log2) - 1;
    const size_t index = (size_t(ctb_address_of(x, y)) << log2_units_per_ctb_) + zorder_index(x & mask, y & mask);
    return target_.motion[index];
}

// Most pictures carry no damage, which is told without a call.
inline bool Entropy::area_damaged(const picture_view& picture, int left, int top, int right, int bottom) {
    return picture.area_damaged != nullptr && picture.damaged() &&
           picture.area_damaged(picture.damage_source, left, top, right, bottom);
}

inline uint32_t& Entropy::unit_word_at(int x, int y) const {
    const int mask = (1 << params_->ctb_log2) - 1;
    const size_t index = (size_t(ctb_address_of(x, y)) << log2_units_per_ctb_) + zorder_index(x & mask, y & mask);
    return target_.unit_words[index];
}

// The QP derivation (8.6.1) runs inline: in every coding unit and every quantization group.
inline void Entropy::start_quantization_group(int x, int y) {
    // Neighbours of the group inside the same CTB; elsewhere the QpY of the previous group stands in.
    const int mask = (1 << params_->ctb_log2) - 1;
    const int prev = last_qp_y_;
    const int qp_a = (x & mask) ? static_cast<int8_t>(unit_word_at(x - 1, y) >> 24) : prev;
    const int qp_b = (y & mask) ? static_cast<int8_t>(unit_word_at(x, y - 1) >> 24) : prev;
    qp_y_pred_ = (qp_a + qp_b + 1) >> 1;
}

inline void Entropy::update_qp_y() {
    const int offset = params_->qp_bd_offset_luma();
    qp_y_ = ((qp_y_pred_ + cu_qp_delta_ + 52 + 2 * offset) % (52 + offset)) - offset;
}

[[gnu::always_inline]] inline bool Entropy::block_available(int x_cur, int y_cur, int x_n, int y_n) const {
    const slice_params& p = *params_;
    if (x_n < 0 || y_n < 0 || x_n >= p.width || y_n >= p.height) {
        return false;
    }
    const int log2 = p.ctb_log2;
    const int dx = (x_n >> log2) - (ctb_x_ >> log2);
    const int dy = (y_n >> log2) - (ctb_y_ >> log2);
    if (dx == 0 && dy == 0) {
        // Inside the CTB the z-scan order decides (6.4.1).
        const int mask = (1 << log2) - 1;
        return zorder_index(x_n & mask, y_n & mask) < zorder_index(x_cur & mask, y_cur & mask);
    }
    if (dy < 0) {
        return ctu_->availability[dx < 0 ? neighbour_up_left : (dx == 0 ? neighbour_up : neighbour_up_right)] != 0;
    }
    return dy == 0 && dx < 0 && ctu_->availability[neighbour_left] != 0;
}

}  // namespace dec_hevc_core
