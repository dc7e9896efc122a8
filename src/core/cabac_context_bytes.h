// The CABAC context variables of slice data (H.265 9.3.2.2), as the slice-data reader carries them.
//
// One `cabac_contexts` value is the whole adaptive state of a slice-data decoder: the context bytes and the
// StatCoeff counters of persistent Rice adaptation. Wavefront rows and dependent slice segments save and
// restore it as one plain copy (9.3.2.3, 9.3.2.4), so the counters travel with the contexts they belong to.
// It lives in the reader that decodes the slice data and is touched only by the thread that owns that reader.
#pragma once

#include <array>
#include <cstdint>

namespace dec_hevc_core {

// One byte per context, grouped by syntax element, each array indexed by ctxInc. A context byte holds
// pStateIdx * 2 + valMps. The same layout, filled with initValues, holds the initialisation tables.
struct context_bytes {
    std::array<uint8_t, 1> sao_merge_flag;
    std::array<uint8_t, 1> sao_type_idx;
    std::array<uint8_t, 3> split_cu_flag;
    std::array<uint8_t, 1> cu_transquant_bypass_flag;
    std::array<uint8_t, 3> cu_skip_flag;
    std::array<uint8_t, 1> pred_mode_flag;
    std::array<uint8_t, 4> part_mode;  // bins 0 to 2, then the bin that tells an asymmetric partition apart
    std::array<uint8_t, 1> prev_intra_luma_pred_flag;
    std::array<uint8_t, 1> intra_chroma_pred_mode;
    std::array<uint8_t, 1> rqt_root_cbf;
    std::array<uint8_t, 1> merge_flag;
    std::array<uint8_t, 1> merge_idx;
    std::array<uint8_t, 5> inter_pred_idc;
    std::array<uint8_t, 2> ref_idx;
    std::array<uint8_t, 1> mvp_flag;
    std::array<uint8_t, 1> abs_mvd_greater0_flag;
    std::array<uint8_t, 1> abs_mvd_greater1_flag;
    std::array<uint8_t, 3> split_transform_flag;
    std::array<uint8_t, 2> cbf_luma;
    std::array<uint8_t, 5> cbf_chroma;
    std::array<uint8_t, 2> cu_qp_delta_abs;
    std::array<uint8_t, 2> transform_skip_flag;      // luma, chroma
    std::array<uint8_t, 2> explicit_rdpcm_flag;      // luma, chroma
    std::array<uint8_t, 2> explicit_rdpcm_dir_flag;  // luma, chroma
    std::array<uint8_t, 18> last_sig_coeff_x_prefix;
    std::array<uint8_t, 18> last_sig_coeff_y_prefix;
    std::array<uint8_t, 4> coded_sub_block_flag;
    std::array<uint8_t, 44> sig_coeff_flag;  // 42 and 43: the single transform-skip contexts of luma and chroma
    std::array<uint8_t, 24> coeff_abs_level_greater1_flag;
    std::array<uint8_t, 6> coeff_abs_level_greater2_flag;
    std::array<uint8_t, 8> log2_res_scale_abs_plus1;  // 4 bins per chroma component
    std::array<uint8_t, 2> res_scale_sign_flag;
    std::array<uint8_t, 1> cu_chroma_qp_offset_flag;
    std::array<uint8_t, 1> cu_chroma_qp_offset_idx;
};

struct cabac_contexts {
    context_bytes bytes;
    // StatCoeff[sbType] of persistent Rice adaptation (9.3.3.11): 0 luma, 1 luma skipped or bypassed,
    // 2 chroma, 3 chroma skipped or bypassed.
    std::array<int32_t, 4> stat_coeff;
};

}  // namespace dec_hevc_core
