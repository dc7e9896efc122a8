// Prediction-unit syntax (H.265 7.3.8.6, 7.3.8.9) and the PCM samples of a coding unit (7.3.8.7).
#include "core/error_frame.h"
#include "syntax/entropy.h"
#include "syntax/exp_golomb_bypass.h"

namespace dec_hevc_core {
namespace {

// pred_l0 and pred_l1 each name the single list in use. pred_bi equals neither, so tests that skip
// the unused list let both lists through.
enum inter_pred : int { pred_l0 = 0, pred_l1 = 1, pred_bi = 2 };

// Keeps the low 16 bits as two's complement, so 32768 becomes -32768 rather than saturating at
// 32767.
int16_t wrap_mv(int32_t value) {
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(value)));
}

// mvd_coding (7.3.8.9). Inlined into the prediction unit, so that the engine copy stays in registers.
[[gnu::always_inline]] inline motion_vector decode_mvd(cabac_registers& engine, context_bytes& cx) {
    // Braced initialisers are evaluated left to right, which guarantees that the x flag is read
    // before the y flag.
    const bool greater0[2] = {engine.decision(&cx.abs_mvd_greater0_flag[0]) != 0,
                              engine.decision(&cx.abs_mvd_greater0_flag[0]) != 0};
    bool greater1[2] = {false, false};
    // The greater1 flags of both components come before either magnitude or sign, so this loop
    // cannot be merged with the next one.
    for (int i = 0; i < 2; ++i) {
        if (greater0[i]) {
            greater1[i] = engine.decision(&cx.abs_mvd_greater1_flag[0]) != 0;
        }
    }
    int32_t value[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        if (!greater0[i]) {
            continue;
        }
        uint32_t magnitude = 1;
        if (greater1[i]) {
            // With k = 1, the bins 1, 0, 0, 1 give a step of 2 plus the two-bit suffix 1, so 3 is
            // decoded and the magnitude is 5.
            magnitude = decode_exp_golomb_bypass(engine, 1) + 2;  // abs_mvd_minus2
        }
        const bool negative = engine.bypass() != 0;
        // A vector component wraps to 16 bits, so only the low 16 bits of the difference matter.
        value[i] = static_cast<int32_t>(negative ? 0u - magnitude : magnitude);
    }
    return {wrap_mv(value[0]), wrap_mv(value[1])};
}

}  // namespace

// Lays out the blocks of the coding unit in pbs_, then parses them in part_idx order. For a size
// of 32, part_2NxnU gives a 32x8 block above a 32x24 one.
void Entropy::inter_prediction_units() {
    const int s = 1 << cu_.log2_size;
    const int x = cu_.x;
    const int y = cu_.y;
    const int q = s / 4;
    const int h = s / 2;
    switch (cu_.part_mode) {
        case part_2Nx2N:
            pbs_[0] = {x, y, s, s, 0};
            pb_count_ = 1;
            break;
        case part_2NxN:
            pbs_[0] = {x, y, s, h, 0};
            pbs_[1] = {x, y + h, s, h, 1};
            pb_count_ = 2;
            break;
        case part_Nx2N:
            pbs_[0] = {x, y, h, s, 0};
            pbs_[1] = {x + h, y, h, s, 1};
            pb_count_ = 2;
            break;
        case part_2NxnU:
            pbs_[0] = {x, y, s, q, 0};
            pbs_[1] = {x, y + q, s, s - q, 1};
            pb_count_ = 2;
            break;
        case part_2NxnD:
            pbs_[0] = {x, y, s, s - q, 0};
            pbs_[1] = {x, y + s - q, s, q, 1};
            pb_count_ = 2;
            break;
        case part_nLx2N:
            pbs_[0] = {x, y, q, s, 0};
            pbs_[1] = {x + q, y, s - q, s, 1};
            pb_count_ = 2;
            break;
        case part_nRx2N:
            pbs_[0] = {x, y, s - q, s, 0};
            pbs_[1] = {x + s - q, y, q, s, 1};
            pb_count_ = 2;
            break;
        // Four quadrants in raster order: bit 0 of i picks the column and bit 1 the row, so i = 2
        // is the lower left.
        default:
            for (int i = 0; i < 4; ++i) {
                pbs_[i] = {x + (i & 1) * h, y + (i >> 1) * h, h, h, i};
            }
            pb_count_ = 4;
            break;
    }
    for (int i = 0; i < pb_count_; ++i) {
        prediction_unit(pbs_[i], false);
    }
}

// Parses one block and stores its motion, either from a merge candidate or from a predictor plus a
// coded difference. With skip set, merging is implied and no merge_flag is read.
void Entropy::prediction_unit(const prediction_block& pb, bool skip) {
    const slice_params& p = *params_;
    context_bytes& cx = bitstream_.contexts.bytes;
    pu_motion& motion = pu_motion_[pb.part_idx];
    motion = pu_motion{};
    // The bins of the prediction unit go through a local copy of the engine; the derivations between them do
    // not read the stream.
    cabac_registers engine(&bitstream_);
    auto decode_merge_idx = [&] {
        int merge_idx = 0;
        // Truncated unary with a context only on the first bin. With 5 candidates, 1, 1, 0 gives 2
        // and 1, 1, 1, 1 gives 4 without a terminating zero; a single candidate reads nothing.
        const int last = p.max_num_merge_cand - 1;
        if (last > 0 && engine.decision(&cx.merge_idx[0])) {
            merge_idx = 1;
            while (merge_idx < last && engine.bypass()) {
                ++merge_idx;
            }
        }
        return merge_idx;
    };
    if (skip) {
        pb_count_ = 1;
        pbs_[0] = pb;
        const int merge_idx = decode_merge_idx();
        // Each return path must store the local engine, or the next reader of bitstream_ would
        // start from the old position.
        engine.store();
        derive_merge_motion(pb, merge_idx, motion);
        store_motion(pb, motion);
        return;
    }
    if (engine.decision(&cx.merge_flag[0])) {
        // Only part 0 writes this flag, whatever the partition mode; later parts leave it as it
        // is.
        if (pb.part_idx == 0) {
            cu_.merge_2Nx2N = true;
        }
        const int merge_idx = decode_merge_idx();
        engine.store();
        derive_merge_motion(pb, merge_idx, motion);
        store_motion(pb, motion);
        return;
    }
    if (pb.part_idx == 0) {
        cu_.merge_2Nx2N = false;
    }
    int pred = pred_l0;
    if (p.type == slice_kind::b) {
        // 8x4 and 4x8 blocks are never bi-predicted, and their inter_pred_idc has one bin (H.265 7.3.8.6).
        if (pb.width + pb.height != 12 && engine.decision(&cx.inter_pred_idc[cu_.depth])) {
            pred = pred_bi;
        } else {
            // Reached both when the bi-prediction bin was 0 and when the block size ruled that bin
            // out.
            pred = engine.decision(&cx.inter_pred_idc[4]) ? pred_l1 : pred_l0;
        }
    }
    motion_vector mvd[2];
    // An index of -1 marks a list as unused for the second loop below.
    int ref_idx[2] = {-1, -1};
    int mvp_flag[2] = {0, 0};
    for (int list = 0; list < 2; ++list) {
        if (pred == (list == 0 ? pred_l1 : pred_l0)) {
            continue;
        }
        const int last = int{p.num_ref_idx_active[list]} - 1;
        int idx = 0;
        // The first two bins have a context each and the rest are bypass bins. With 4 active
        // references, three ones give index 3 and no zero follows.
        while (idx < last) {
            const int bin = idx < 2 ? engine.decision(&cx.ref_idx[idx]) : engine.bypass();
            if (!bin) {
                break;
            }
            ++idx;
        }
        ref_idx[list] = idx;
        // In this bi-predicted case the stream holds no list 1 difference, so reading one would
        // consume the bins that follow. The predictor flag is still present.
        if (!(list == 1 && p.mvd_l1_zero && pred == pred_bi)) {
            mvd[list] = decode_mvd(engine, cx);
        }
        mvp_flag[list] = engine.decision(&cx.mvp_flag[0]);
    }
    engine.store();
    for (int list = 0; list < 2; ++list) {
        if (ref_idx[list] < 0) {
            continue;
        }
        const motion_vector mvp = derive_amvp(pb, list, ref_idx[list], mvp_flag[list]);
        motion.ref_idx[list] = static_cast<int8_t>(ref_idx[list]);
        // The sum is formed in 32 bits and then wrapped: 32760 + 10 gives -32766.
        motion.mv[list] = {wrap_mv(int32_t{mvp.x} + mvd[list].x), wrap_mv(int32_t{mvp.y} + mvd[list].y)};
    }
    store_motion(pb, motion);
}

template <class Sample>
void Entropy::pcm_plane(int c, plane_shape shape) {
    const slice_params& p = *params_;
    const int pcm_depth = c == 0 ? p.pcm_bit_depth_luma : p.pcm_bit_depth_chroma;
    const int depth = bit_depth(c);
    // Checked before any sample is read, since a larger PCM depth would make the shift below
    // negative.
    if (pcm_depth > depth || pcm_depth < 1) {
        error_frame_raise();
    }
    const int size = 1 << cu_.log2_size;
    const int width = size >> shape.x;
    const int height = size >> shape.y;
    const int x0 = cu_.x >> shape.x;
    const int y0 = cu_.y >> shape.y;
    for (int y = 0; y < height; ++y) {
        auto* row = sample_at<Sample>(c, x0, y0 + y);
        for (int x = 0; x < width; ++x) {
            // Samples are raw bits in raster order, moved up to the plane's depth: with 5 PCM bits
            // in an 8-bit plane, 31 becomes 248.
            row[x] = static_cast<Sample>(bitstream_read_bits(&bitstream_, pcm_depth) << (depth - pcm_depth));
        }
    }
}

// The instances of the two sample widths.
template void Entropy::pcm_plane<uint8_t>(int, plane_shape);
// The template body is in this source file, so callers in other translation units link to these
// instances.
template void Entropy::pcm_plane<uint16_t>(int, plane_shape);

}  // namespace dec_hevc_core
