// The CTU, SAO, coding quadtree, coding unit and prediction unit syntax (H.265 7.3.8.2 to 7.3.8.6 and 7.3.8.9).
#include <algorithm>
#include <cstring>
#include <span>

#include "core/error_frame.h"
#include "core/format_dispatch.h"
#include "filters/filter_schedule.h"
#include "filters/prediction_edges.h"
#include "syntax/entropy.h"
#include "syntax/zorder.h"

namespace dec_hevc_core {
namespace {

// The SAO parameters of a CTU as they sit in byte 1 of its first 16 unit words. Offsets are kept unscaled
// (at most 31 in magnitude); SAO shifts them by log2_sao_offset_scale where it adds them to a sample.
struct sao_params_s {
    uint8_t sao_class_y = 0;  // band position or edge class
    uint8_t sao_class_cb = 0;
    uint8_t sao_class_cr = 0;  // the Cr band position, or the chroma edge class again
    uint8_t sao_type = 0;      // luma SaoTypeIdx in bits 0-1, chroma in bits 2-3
    int8_t sao_offset_y[4] = {};
    int8_t sao_offset_cb[4] = {};
    int8_t sao_offset_cr[4] = {};

    int8_t* offsets(int c) { return c == 0 ? sao_offset_y : (c == 1 ? sao_offset_cb : sao_offset_cr); }
    uint8_t& sao_class(int c) { return c == 0 ? sao_class_y : (c == 1 ? sao_class_cb : sao_class_cr); }
};
static_assert(sizeof(sao_params_s) == 16);
// The CTB's first unit words carry its SAO parameters, one byte each.
constexpr int sao_units = sizeof(sao_params_s);

void store_sao(uint32_t* words, const sao_params_s& record) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    for (int k = 0; k < sao_units; ++k) {
        words[k] = (words[k] & 0xFFFF00FFu) | uint32_t{bytes[k]} << 8;
    }
}

sao_params_s load_sao(const uint32_t* words) {
    sao_params_s record;
    auto* bytes = reinterpret_cast<uint8_t*>(&record);
    for (int k = 0; k < 16; ++k) {
        bytes[k] = static_cast<uint8_t>(words[k] >> 8);
    }
    return record;
}

constexpr uint8_t line_depth(uint32_t entry) {
    return static_cast<uint8_t>(entry);
}
constexpr bool line_skip(uint32_t entry) {
    return (entry >> 8 & 0xFF) != 0;
}

// part_mode (9.3.3.7 binarisation). Inlined into the coding unit, so that the engine copy stays in registers.
[[gnu::always_inline]] inline int decode_part_mode(cabac_registers& engine, std::span<uint8_t, 4> cx, int log2_size,
                                                   bool minimum, bool intra, bool amp) {
    if (engine.decision(&cx[0])) {
        return part_2Nx2N;
    }
    if (intra) {
        return part_NxN;
    }
    if (minimum) {
        if (engine.decision(&cx[1])) {
            return part_2NxN;
        }
        if (log2_size == 3) {
            return part_Nx2N;
        }
        return engine.decision(&cx[2]) ? part_Nx2N : part_NxN;
    }
    const bool horizontal = engine.decision(&cx[1]) != 0;
    if (!amp) {
        return horizontal ? part_2NxN : part_Nx2N;
    }
    if (engine.decision(&cx[3])) {
        return horizontal ? part_2NxN : part_Nx2N;
    }
    const bool second = engine.bypass() != 0;
    if (horizontal) {
        return second ? part_2NxnD : part_2NxnU;
    }
    return second ? part_nRx2N : part_nLx2N;
}

}  // namespace

void Entropy::bind_picture(const decode_target& target) {
    target_ = target;
}

void Entropy::start_substream(const uint8_t* data, uint32_t start, uint32_t end) {
    bitstream_init(&bitstream_, data, static_cast<int32_t>(start), static_cast<int32_t>(end));
    cabac_init_engine(&bitstream_);
}

void Entropy::begin_slice_segment(const slice_params& params) {
    bind_params(params);
    bind_reference_heads();
    cabac_init_type init_type = cabac_init_type::intra;
    if (params.type == slice_kind::p) {
        init_type = params.cabac_init_flag ? cabac_init_type::bipredicted : cabac_init_type::predicted;
    } else if (params.type == slice_kind::b) {
        init_type = params.cabac_init_flag ? cabac_init_type::predicted : cabac_init_type::bipredicted;
    }
    cabac_init_contexts(bitstream_.contexts, init_type, params.slice_qp_y);
    last_qp_y_ = params.slice_qp_y;
    if (!params.cu_chroma_qp_offset_enabled) {
        cu_qp_offset_cb_ = 0;
        cu_qp_offset_cr_ = 0;
    }
}

void Entropy::mark_block_damaged(int x, int y, int width, int height) const {
    if (target_.mark_damaged == nullptr) {
        return;
    }
    // A block 4 samples wide or high counts as one 8x8 column or row, one 12 samples wide as two.
    const auto x8 = static_cast<uint32_t>((x - ctb_x_) >> 3);
    const auto y8 = static_cast<uint32_t>((y - ctb_y_) >> 3);
    const auto w8 = static_cast<uint32_t>((width + 4) >> 3);
    const auto h8 = static_cast<uint32_t>((height + 4) >> 3);
    target_.mark_damaged(target_.damage_context, ctu_->position.address, x8, y8, std::min(w8, 8 - x8),
                         std::min(h8, 8 - y8));
}

void Entropy::begin_ctu(const CodingTreeUnit& ctu) {
    ctu_ = &ctu;
    const int ctb_log2 = params_->ctb_log2;
    width_in_ctbs_ = (params_->width + (1 << ctb_log2) - 1) >> ctb_log2;
    log2_units_per_ctb_ = 2 * (ctb_log2 - 2);
    ctb_x_ = int{ctu.position.x} * 16;
    ctb_y_ = int{ctu.position.y} * 16;
    const int size = 1 << ctb_log2;
    // The CTU after this one in the picture is most often the next one decoded. Its coding units write every
    // motion entry and unit word of its block, long out of cache by then: each coding unit of this CTU asks for
    // the lines of the same units there (store_cu_info), so that those stores find them.
    ahead_motion_ = nullptr;
    ahead_words_ = nullptr;
    if (ctu.grid != nullptr && ctu.position.address + 1 < ctu.grid->size_in_ctbs) {
        const size_t next = size_t{ctu.position.address + 1} << log2_units_per_ctb_;
        ahead_motion_ = target_.motion + next;
        ahead_words_ = target_.unit_words + next;
        // Its prediction blocks along the top read the bottom row of the CTU above as candidates: one line holds
        // two of its units.
        if (ctu.position.address + 1 >= uint32_t(width_in_ctbs_)) {
            const motion_entry* above = ahead_motion_ - (size_t(width_in_ctbs_) << log2_units_per_ctb_);
            for (int x = 0; x < size; x += 8) {
                __builtin_prefetch(above + zorder_index(x, size - 4));
            }
        }
    }

    // The units of a CTB cut by the picture's edge that lie outside it belong to no coding unit: their words
    // read 0xFF, as in every CTU not decoded, and their motion entries no motion, which is what the spatial
    // candidates there must read. Inside the picture the coding units write every word and entry they need.
    if (ctb_x_ + size > params_->width || ctb_y_ + size > params_->height) {
        const size_t first = size_t(ctu.position.address) << log2_units_per_ctb_;
        std::memset(target_.unit_words + first, 0xff, sizeof(uint32_t) << log2_units_per_ctb_);
        std::fill_n(target_.motion + first, size_t{1} << log2_units_per_ctb_, motion_entry{});
    }
    // A CTB that starts a quantization group chain keeps the predictor of the last coding unit decoded.
    sao_syntax();
    // The CTU's filter passes read its SAO parameters.
    if (coding_unit_filter_ != nullptr) {
        coding_unit_passes_ = quorvane::filters::ctu_passes_of(*filter_frame_, static_cast<int>(ctu.position.address));
    }
}

bool Entropy::end_ctu() {
    if (bitstream_overrun(&bitstream_)) {
        error_frame_raise();
    }
    return cabac_decode_terminate(&bitstream_) != 0;
}

template <class Format>
bool Entropy::decode_ctu(const CodingTreeUnit& ctu) {
    begin_ctu(ctu);
    coding_quadtree<Format>(ctb_x_, ctb_y_, params_->ctb_log2, 0);
    return end_ctu();
}

void Entropy::sao_syntax() {
    const slice_params& p = *params_;
    uint32_t* words = target_.unit_words + (size_t(ctu_->position.address) << log2_units_per_ctb_);
    if (!p.sao_luma && !p.sao_chroma) {
        sao_params_s none;
        store_sao(words, none);
        return;
    }
    context_bytes& cx = bitstream_.contexts.bytes;
    const size_t block = size_t{1} << log2_units_per_ctb_;
    // The SAO bins, bypass ones mostly, go through a local copy of the engine.
    cabac_registers engine(&bitstream_);
    const uint32_t* merge_source = nullptr;
    if (ctu_->availability[neighbour_left] && engine.decision(&cx.sao_merge_flag[0])) {
        merge_source = words - block;
    } else if (ctu_->availability[neighbour_up] && engine.decision(&cx.sao_merge_flag[0])) {
        merge_source = words - block * size_t(width_in_ctbs_);
    }
    if (merge_source) {
        engine.store();
        const sao_params_s from = load_sao(merge_source);
        sao_params_s record;
        record.sao_type =
            static_cast<uint8_t>((p.sao_luma ? from.sao_type & 3 : 0) | (p.sao_chroma ? from.sao_type & 12 : 0));
        if (p.sao_luma) {
            record.sao_class_y = from.sao_class_y;
            std::copy(from.sao_offset_y, from.sao_offset_y + 4, record.sao_offset_y);
        }
        if (p.sao_chroma) {
            record.sao_class_cb = from.sao_class_cb;
            record.sao_class_cr = from.sao_class_cr;
            std::copy(from.sao_offset_cb, from.sao_offset_cb + 4, record.sao_offset_cb);
            std::copy(from.sao_offset_cr, from.sao_offset_cr + 4, record.sao_offset_cr);
        }
        store_sao(words, record);
        return;
    }

    sao_params_s record;
    int type_luma = 0;
    int type_chroma = 0;
    const int last_component = p.chroma_format_idc != 0 ? 2 : 0;
    for (int c = 0; c <= last_component; ++c) {
        if ((c == 0 && !p.sao_luma) || (c > 0 && !p.sao_chroma)) {
            continue;
        }
        int type;
        if (c < 2) {
            type = 0;
            if (engine.decision(&cx.sao_type_idx[0])) {
                type = engine.bypass() ? 2 : 1;
            }
            (c == 0 ? type_luma : type_chroma) = type;
        } else {
            type = type_chroma;
        }
        if (type == 0) {
            continue;
        }
        const int c_max = (1 << (std::min(bit_depth(c), 10) - 5)) - 1;
        int magnitude[4];
        for (int& m : magnitude) {
            m = 0;
            while (m < c_max && engine.bypass()) {
                ++m;
            }
        }
        if (type == 1) {
            for (int i = 0; i < 4; ++i) {
                const bool negative = magnitude[i] != 0 && engine.bypass();
                record.offsets(c)[i] = static_cast<int8_t>(negative ? -magnitude[i] : magnitude[i]);
            }
            const auto band = static_cast<uint8_t>(engine.bypass_bins(5));
            record.sao_class(c) = band;
        } else {
            for (int i = 0; i < 4; ++i) {
                record.offsets(c)[i] = static_cast<int8_t>(i < 2 ? magnitude[i] : -magnitude[i]);
            }
            if (c == 0) {
                record.sao_class_y = static_cast<uint8_t>(engine.bypass_bins(2));
            } else if (c == 1) {
                record.sao_class_cb = static_cast<uint8_t>(engine.bypass_bins(2));
                record.sao_class_cr = record.sao_class_cb;
            }
        }
    }
    engine.store();
    record.sao_type = static_cast<uint8_t>(type_chroma << 2 | type_luma);
    store_sao(words, record);
}

template <class Format>
void Entropy::coding_quadtree(int x0, int y0, int log2_size, int depth) {
    const slice_params& p = *params_;
    const int size = 1 << log2_size;
    bool split;
    if (x0 + size <= p.width && y0 + size <= p.height && log2_size > p.min_cb_log2) {
        // ctxInc of split_cu_flag: neighbours deeper than this node (9.3.4.2.2).
        int ctx_inc = 0;
        if (block_available(x0, y0, x0 - 1, y0)) {
            ctx_inc += line_depth(ctu_->left_line[(y0 - ctb_y_) >> 3]) > depth;
        }
        if (block_available(x0, y0, x0, y0 - 1)) {
            ctx_inc += line_depth(ctu_->top_line[(x0 - ctb_x_) >> 3]) > depth;
        }
        split = cabac_decode_decision(&bitstream_, &bitstream_.contexts.bytes.split_cu_flag[ctx_inc]) != 0;
    } else {
        split = log2_size > p.min_cb_log2;
    }
    if (p.cu_qp_delta_enabled && log2_size >= p.log2_min_cu_qp_delta_size) {
        is_cu_qp_delta_coded_ = false;
        cu_qp_delta_ = 0;
        start_quantization_group(x0, y0);
    } else if (!p.cu_qp_delta_enabled && log2_size == p.ctb_log2) {
        start_quantization_group(x0, y0);
    }
    if (p.cu_chroma_qp_offset_enabled && log2_size >= p.log2_min_cu_chroma_qp_offset_size) {
        is_cu_chroma_qp_offset_coded_ = false;
    }
    if (!split) {
        coding_unit<Format>(x0, y0, log2_size, depth);
        if (coding_unit_filter_ != nullptr &&
            quorvane::filters::completes_points(coding_unit_passes_, {x0, y0, size})) {
            coding_unit_filter_(*filter_frame_, coding_unit_passes_, {x0, y0, size});
        }
        return;
    }
    const int half = size >> 1;
    for (int i = 0; i < 4; ++i) {
        const int x = x0 + (i & 1) * half;
        const int y = y0 + (i >> 1) * half;
        if (x < p.width && y < p.height) {
            coding_quadtree<Format>(x, y, log2_size - 1, depth + 1);
        }
    }
}

// The coding unit's syntax up to pcm_flag, which decides its path.
Entropy::coding_unit_path Entropy::coding_unit_start(int x0, int y0, int log2_size, int depth) {
    const slice_params& p = *params_;
    context_bytes& cx = bitstream_.contexts.bytes;
    // Copied from a constant: a fresh value built on the stack in narrow stores and copied whole stalls.
    static constexpr coding_unit_state fresh{};
    cu_ = fresh;
    cu_.x = x0;
    cu_.y = y0;
    cu_.log2_size = log2_size;
    cu_.depth = depth;
    cu_.intra = p.type == slice_kind::i;
    qp_y_ = 0;
    update_qp_y();

    // The flags up to part_mode go through a local copy of the engine.
    cabac_registers engine(&bitstream_);
    if (p.transquant_bypass_enabled) {
        cu_.transquant_bypass = engine.decision(&cx.cu_transquant_bypass_flag[0]) != 0;
    }
    if (p.type != slice_kind::i) {
        int ctx_inc = 0;
        if (block_available(x0, y0, x0 - 1, y0)) {
            ctx_inc += line_skip(ctu_->left_line[(y0 - ctb_y_) >> 3]);
        }
        if (block_available(x0, y0, x0, y0 - 1)) {
            ctx_inc += line_skip(ctu_->top_line[(x0 - ctb_x_) >> 3]);
        }
        cu_.skip = engine.decision(&cx.cu_skip_flag[ctx_inc]) != 0;
    }
    if (cu_.skip) {
        engine.store();
        return coding_unit_skipped;
    }

    if (p.type != slice_kind::i) {
        cu_.intra = engine.decision(&cx.pred_mode_flag[0]) != 0;
    }
    if (!cu_.intra || log2_size == p.min_cb_log2) {
        cu_.part_mode = static_cast<uint8_t>(
            decode_part_mode(engine, cx.part_mode, log2_size, log2_size == p.min_cb_log2, cu_.intra, p.amp));
        if (cu_.part_mode == part_NxN && !cu_.intra && log2_size == 3) {
            error_frame_raise();
        }
    }
    engine.store();
    cu_.intra_split = cu_.intra && cu_.part_mode == part_NxN;
    if (!cu_.intra) {
        return coding_unit_inter;
    }
    if (cu_.part_mode == part_2Nx2N && p.pcm && log2_size >= p.pcm_min_log2 && log2_size <= p.pcm_max_log2) {
        cu_.pcm = cabac_decode_terminate(&bitstream_) != 0;
    }
    return cu_.pcm ? coding_unit_pcm : coding_unit_intra;
}

template <class Format>
void Entropy::coding_unit(int x0, int y0, int log2_size, int depth) {
    const int size = 1 << log2_size;
    switch (coding_unit_start(x0, y0, log2_size, depth)) {
        case coding_unit_skipped:
            prediction_unit({x0, y0, size, size, 0}, true);
            store_cu_info(depth);
            predict_inter<Format>({x0, y0, size, size, 0}, pu_motion_[0]);
            finish_coding_unit();
            return;
        case coding_unit_pcm:
            store_cu_info(depth);
            pcm_samples<Format>();
            finish_coding_unit();
            return;
        case coding_unit_intra:
            intra_mode_syntax<Format::chroma_format>();
            store_cu_info(depth);
            break;
        default:
            inter_prediction_units();
            store_cu_info(depth);
            // Motion compensation of every prediction block before any residual is added.
            for (int i = 0; i < pb_count_; ++i) {
                predict_inter<Format>(pbs_[i], pu_motion_[i]);
            }
            break;
    }
    if (residual_tree_coded()) {
        transform_tree<Format>(x0, y0, x0, y0, log2_size, 0, 0, 0x37);
    }
    finish_coding_unit();
}

// rqt_root_cbf, and the depth limit of the transform tree that it opens.
bool Entropy::residual_tree_coded() {
    const slice_params& p = *params_;
    if (!cu_.intra && !(cu_.part_mode == part_2Nx2N && cu_.merge_2Nx2N) &&
        cabac_decode_decision(&bitstream_, &bitstream_.contexts.bytes.rqt_root_cbf[0]) == 0) {
        return false;
    }
    cu_.max_trafo_depth = cu_.intra ? p.max_transform_hierarchy_depth_intra + (cu_.intra_split ? 1 : 0)
                                    : p.max_transform_hierarchy_depth_inter;
    return true;
}

void Entropy::finish_coding_unit() {
    // QpY of every unit of the coding unit, for the QP predictor and deblocking.
    if (!qp_stored_) {
        const int units = 1 << (2 * (cu_.log2_size - 2));
        const uint32_t qp = qp_byte(qp_y_);
        uint32_t* words = &unit_word_at(cu_.x, cu_.y);
        for (int k = 0; k < units; ++k) {
            words[k] = (words[k] & 0x00FFFFFFu) | qp;
        }
    }
    last_qp_y_ = qp_y_;
    if (!cu_.intra) {
        finish_inter_cu_edges();
    }
}

void Entropy::luma_mode_syntax() {
    context_bytes& cx = bitstream_.contexts.bytes;
    // The modes' bins go through a local copy of the engine.
    cabac_registers engine(&bitstream_);
    const int parts = cu_.intra_split ? 4 : 1;
    const int size = 1 << cu_.log2_size;
    const int part_size = cu_.intra_split ? size / 2 : size;
    bool prev_flag[4];
    for (int i = 0; i < parts; ++i) {
        prev_flag[i] = engine.decision(&cx.prev_intra_luma_pred_flag[0]) != 0;
    }
    for (int i = 0; i < parts; ++i) {
        const int x = cu_.x + (i & 1) * part_size;
        const int y = cu_.y + (i >> 1) * part_size;
        // Candidates from the left and above prediction blocks (8.4.2); DC where unavailable, not intra or PCM,
        // and above the current CTB.
        int cand_a = 1;
        int cand_b = 1;
        if (i & 1) {
            cand_a = cu_.luma_mode[i - 1];
        } else if (block_available(x, y, x - 1, y)) {
            const uint32_t entry = ctu_->left_line[(y - ctb_y_) >> 3];
            cand_a = static_cast<int>(entry >> ((y & 4) ? 24 : 16) & 0xFF);
        }
        if (i & 2) {
            cand_b = cu_.luma_mode[i - 2];
        } else if (y > ctb_y_ && block_available(x, y, x, y - 1)) {
            const uint32_t entry = ctu_->top_line[(x - ctb_x_) >> 3];
            cand_b = static_cast<int>(entry >> ((x & 4) ? 24 : 16) & 0xFF);
        }
        int list[3];
        if (cand_a == cand_b) {
            if (cand_a < 2) {
                list[0] = 0;
                list[1] = 1;
                list[2] = 26;
            } else {
                list[0] = cand_a;
                list[1] = 2 + ((cand_a + 29) % 32);
                list[2] = 2 + ((cand_a - 2 + 1) % 32);
            }
        } else {
            list[0] = cand_a;
            list[1] = cand_b;
            list[2] = (cand_a != 0 && cand_b != 0) ? 0 : ((cand_a != 1 && cand_b != 1) ? 1 : 26);
        }
        int mode;
        if (prev_flag[i]) {
            int mpm_idx = 0;
            while (mpm_idx < 2 && engine.bypass()) {
                ++mpm_idx;
            }
            mode = list[mpm_idx];
        } else {
            mode = static_cast<int>(engine.bypass_bins(5));
            std::sort(list, list + 3);
            for (const int candidate : list) {
                if (mode >= candidate) {
                    ++mode;
                }
            }
        }
        cu_.luma_mode[i] = static_cast<uint8_t>(mode);
    }
    engine.store();
    if (parts == 1) {
        cu_.luma_mode.fill(cu_.luma_mode[0]);
    }
}

// The luma modes, then one chroma mode per prediction block in 4:4:4 and one per coding unit elsewhere.
template <uint32_t ChromaFormat>
void Entropy::intra_mode_syntax() {
    luma_mode_syntax();
    if constexpr (ChromaFormat != 0) {
        cabac_registers engine(&bitstream_);
        const int chroma_parts = ChromaFormat == 3 && cu_.intra_split ? 4 : 1;
        context_bytes& cx = bitstream_.contexts.bytes;
        for (int i = 0; i < chroma_parts; ++i) {
            int coded = 4;
            if (engine.decision(&cx.intra_chroma_pred_mode[0])) {
                coded = static_cast<int>(engine.bypass_bins(2));
            }
            const int luma = cu_.luma_mode[i];
            int mode = luma;
            if (coded < 4) {
                static constexpr int candidates[4] = {0, 26, 10, 1};
                mode = candidates[coded] == luma ? 34 : candidates[coded];
            }
            cu_.chroma_mode[i] = static_cast<uint8_t>(mode);
            cu_.chroma_from_luma[i] = coded == 4;
        }
        if (chroma_parts == 1) {
            cu_.chroma_mode.fill(cu_.chroma_mode[0]);
            cu_.chroma_from_luma.fill(cu_.chroma_from_luma[0]);
        }
        engine.store();
    }
}

// The samples follow the terminate bin of pcm_flag from the byte where the engine stopped reading; the
// engine starts again at the byte after them. A coding unit that runs past the data reads the buffer's own
// bytes, and the overrun test after the CTU refuses it.
template <class Format>
void Entropy::pcm_samples() {
    pcm_plane<typename Format::Luma>(0, luma_shape);
    if constexpr (Format::has_chroma) {
        pcm_plane<typename Format::Chroma>(1, chroma_shape<Format::chroma_format>);
        pcm_plane<typename Format::Chroma>(2, chroma_shape<Format::chroma_format>);
    }
    cabac_init_engine(&bitstream_);
    mark_transform_edges(cu_.x, cu_.y, cu_.log2_size);
}

void Entropy::store_cu_info(int depth) {
    const slice_params& p = *params_;
    const int size = 1 << cu_.log2_size;
    const bool pcm_bypass = cu_.pcm && p.pcm_loop_filter_disabled;
    const bool bypass = cu_.transquant_bypass || pcm_bypass;
    // Line stores: depth, skip, and per 8 samples the intra modes of the two 4-sample halves of the right
    // column (left store) and the bottom row (above store). An NxN split of a 16x16 or larger coding unit
    // puts a different prediction block in each half of the column or row.
    const uint32_t head = uint32_t(depth) | uint32_t{cu_.skip} << 8;
    const bool modes = cu_.intra && !cu_.pcm;
    const int half = size / 2;
    auto mode_at = [&](int first_block, int offset, int step) {
        return modes ? uint32_t{cu_.luma_mode[first_block + (offset >= half ? step : 0)]} : 1u;
    };
    for (int i = 0; i < size / 8; ++i) {
        const int at = 8 * i;
        ctu_->left_line[((cu_.y - ctb_y_) >> 3) + i] = head | mode_at(1, at, 2) << 16 | mode_at(1, at + 4, 2) << 24;
        ctu_->top_line[((cu_.x - ctb_x_) >> 3) + i] = head | mode_at(2, at, 1) << 16 | mode_at(2, at + 4, 1) << 24;
    }
    // Flags byte: the intra mark and the pattern of marks that keeps bypassed samples unchanged.
    const uint32_t intra = cu_.intra ? unit_intra : 0;
    const uint32_t keep_corner = bypass ? (p.deblocking ? unit_keep_p | unit_keep_q_shifted : unit_keep_p) : 0;
    const uint32_t keep_side = bypass ? (p.deblocking ? unit_keep_q : unit_keep_p) : 0;
    // The QpY byte goes with the flags unless a cu_qp_delta may still come in the transform tree, in which
    // case finish_coding_unit stores it (nothing reads it before).
    qp_stored_ = !p.cu_qp_delta_enabled || is_cu_qp_delta_coded_ || cu_.skip || cu_.pcm;
    const uint32_t qp = qp_stored_ ? qp_byte(qp_y_) : 0;
    // A coding unit covers one run of z-order units; in each group of four, units 0 and 3 are the corners.
    // Whole words are written: of the old word only the SAO byte of the CTB's first 16 units is live, so the
    // words, mostly not in cache yet, are not read back.
    const int units = (size >> 2) * (size >> 2);
    const unsigned first = unit_in_ctb(cu_.x, cu_.y);
    uint32_t* words = &unit_word_at(cu_.x, cu_.y);
    const uint32_t group[4] = {(intra | keep_corner) << 16 | qp, (intra | keep_side) << 16 | qp,
                               (intra | keep_side) << 16 | qp, (intra | keep_corner) << 16 | qp};
    if (ahead_motion_ != nullptr) {
        // A line holds 4 motion entries and 16 unit words; an 8x8 coding unit has one line of motion.
        const motion_entry* motion = ahead_motion_ + first;
        const uint32_t* unit_words = ahead_words_ + first;
        for (int k = 0; k < units; k += 16) {
            __builtin_prefetch(motion + k, 1);
            if (units > 4) {
                __builtin_prefetch(motion + k + 4, 1);
                __builtin_prefetch(motion + k + 8, 1);
                __builtin_prefetch(motion + k + 12, 1);
            }
            __builtin_prefetch(unit_words + k, 1);
        }
    }
    const int live = std::clamp(sao_units - static_cast<int>(first), 0, units);
    int k = 0;
    for (; k < live; k += 4) {
        for (int u = 0; u < 4; ++u) {
            words[k + u] = (words[k + u] & 0x0000FF00u) | group[u];
        }
    }
    for (; k < units; k += 4) {
        for (int u = 0; u < 4; ++u) {
            words[k + u] = group[u];
        }
    }
    if (cu_.intra) {
        // Whole entries, one store each: an intra unit has no motion.
        static constexpr motion_entry intra_entry = [] {
            motion_entry e;
            e.intra = 1;
            return e;
        }();
        motion_entry* entries = &motion_at(cu_.x, cu_.y);
        if (size >= 32) {
            motion_entry* ctb = entries - first;
            const int mask = (1 << p.ctb_log2) - 1;
            for_each_read_line(cu_.x & mask, cu_.y & mask, size, size, [&](unsigned z) {
                for (unsigned u = 0; u < 4; ++u) {
                    std::memcpy(ctb + z + u, &intra_entry, sizeof intra_entry);
                }
            });
            return;
        }
        for (int i = 0; i < units; ++i) {
            std::memcpy(entries + i, &intra_entry, sizeof intra_entry);
        }
    }
}

void Entropy::finish_inter_cu_edges() {
    const int side = 1 << (cu_.log2_size - 2);  // units
    // A coding unit is one aligned run of units: unit (i, j) of it is its first one plus the z-order of (i, j).
    uint32_t* words = &unit_word_at(cu_.x, cu_.y);
    auto unit = [words](int i, int j) -> uint32_t& { return words[bit_spread[i] | bit_spread[j] << 1]; };
    for (int i = 0; i < side; ++i) {
        unit(0, i) |= uint32_t{unit_mv_edge_v} << 16;
        unit(i, 0) |= uint32_t{unit_mv_edge_h} << 16;
    }
    // The edges between its prediction blocks, once its QpY is stored.
    if (filter_frame_ != nullptr && cu_.part_mode != part_2Nx2N) {
        quorvane::filters::deblock_prediction_edges(*filter_frame_,
                                                    {cu_.x, cu_.y, cu_.log2_size, cu_.part_mode, cu_.transform_split});
    }
}

// The instances of the picture formats, one per sample storage.
using hevc::decoder::model::dispatch::SampleFormat;
template bool Entropy::decode_ctu<SampleFormat<0>>(const CodingTreeUnit&);
template bool Entropy::decode_ctu<SampleFormat<1>>(const CodingTreeUnit&);
template bool Entropy::decode_ctu<SampleFormat<2>>(const CodingTreeUnit&);
template bool Entropy::decode_ctu<SampleFormat<3>>(const CodingTreeUnit&);
template bool Entropy::decode_ctu<SampleFormat<4>>(const CodingTreeUnit&);
template bool Entropy::decode_ctu<SampleFormat<5>>(const CodingTreeUnit&);
template bool Entropy::decode_ctu<SampleFormat<6>>(const CodingTreeUnit&);
template bool Entropy::decode_ctu<SampleFormat<7>>(const CodingTreeUnit&);
template bool Entropy::decode_ctu<SampleFormat<9>>(const CodingTreeUnit&);
template bool Entropy::decode_ctu<SampleFormat<10>>(const CodingTreeUnit&);
template bool Entropy::decode_ctu<SampleFormat<11>>(const CodingTreeUnit&);
template bool Entropy::decode_ctu<SampleFormat<13>>(const CodingTreeUnit&);
template bool Entropy::decode_ctu<SampleFormat<14>>(const CodingTreeUnit&);
template bool Entropy::decode_ctu<SampleFormat<15>>(const CodingTreeUnit&);

}  // namespace dec_hevc_core
