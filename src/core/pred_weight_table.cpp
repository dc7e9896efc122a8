// pred_weight_table() (H.265 7.3.6.3, semantics 7.4.7.3), into the weight records the weighted-prediction
// kernels read.
#include <algorithm>
#include <cstdint>

#include "core/slice_header.h"
#include "core/syntax_reads.h"

namespace dec_hevc_core {
namespace {

// Turns the weighted-prediction syntax of a P or B slice into weight, offset, rounding and shift
// values for each active reference. The denominators are read first and shared by both lists. Each
// list then takes three passes, because the bitstream sends its luma flags, then its chroma flags,
// then the values. The flag passes also write neutral defaults, so an entry whose flag is 0 is
// already complete when the value pass skips it. A value out of range raises through the caller's
// error frame.
constexpr std::uint32_t max_log2_denom = 7;
// delta_luma_weight and delta_chroma_weight lie in -128 to 127, which keeps every weight inside 16 bits.
constexpr std::int32_t min_delta_weight = -128;
constexpr std::int32_t max_delta_weight = 127;

// Neutral weighting that the value pass later adds its deltas to. Denominator 6 at 8 bits gives
// weight 64, log2_wd 6 + 14 - 8 = 12 and rounding 2048.
void set_defaults(hevc_wp_param_s& component, std::uint8_t flag_value, int denom, int bit_depth) {
    component.flag = flag_value;
    component.log2_denom = static_cast<std::uint8_t>(denom);
    component.log2_wd = static_cast<std::uint16_t>(denom + 14 - bit_depth);
    // Denominator 0 at 14 bits gives log2_wd 0, where shifting by log2_wd - 1 would be undefined.
    component.rounding = static_cast<std::uint16_t>(component.log2_wd > 0 ? 1 << (component.log2_wd - 1) : 0);
    component.weight = static_cast<std::int16_t>(1 << denom);
    component.offset = 0;
}

struct weight_ranges {
    int luma_shift;  // offsets are stored at the sample depth unless high precision offsets are on
    int chroma_shift;
    std::int32_t luma_half_range;    // wpOffsetHalfRangeY
    std::int32_t chroma_half_range;  // wpOffsetHalfRangeC
};

weight_ranges ranges_for(const hevc_sps_s& sps) {
    if (sps.high_precision_offsets_enabled_flag != 0) {
        return {0, 0, 1 << (sps.bit_depth_luma - 1), 1 << (sps.bit_depth_chroma - 1)};
    }
    // Offsets are coded in 8-bit units here: at 10 bits the shift is 2, so a coded -128 is stored
    // as -512.
    return {sps.bit_depth_luma - 8, sps.bit_depth_chroma - 8, 128, 128};
}

void read_list(hevc_pred_weight_s* weights, int count, int luma_denom, int chroma_denom, bool chroma,
               const hevc_sps_s& sps, bitstream_s& reader) {
    using namespace syntax_reads;
    const weight_ranges range = ranges_for(sps);
    for (int i = 0; i < count; ++i) {
        set_defaults(weights[i].component[0], flag(reader), luma_denom, sps.bit_depth_luma);
    }
    for (int i = 0; i < count; ++i) {
        // Monochrome streams carry no chroma flags, yet both chroma components still get defaults.
        // One flag covers the two components, which is why the value pass tests component 1 alone.
        const std::uint8_t chroma_flag = chroma ? flag(reader) : 0;
        set_defaults(weights[i].component[1], chroma_flag, chroma_denom, sps.bit_depth_chroma);
        set_defaults(weights[i].component[2], chroma_flag, chroma_denom, sps.bit_depth_chroma);
    }
    for (int i = 0; i < count; ++i) {
        hevc_wp_param_s& luma = weights[i].component[0];
        if (luma.flag != 0) {
            luma.weight = static_cast<std::int16_t>(luma.weight + se_range(reader, min_delta_weight, max_delta_weight));
            const std::int32_t offset = se_range(reader, -range.luma_half_range, range.luma_half_range - 1);
            luma.offset = static_cast<std::int16_t>(offset * (1 << range.luma_shift));
        }
        if (weights[i].component[1].flag == 0) {
            continue;
        }
        const std::int32_t half = range.chroma_half_range;
        for (int c = 1; c <= 2; ++c) {
            hevc_wp_param_s& component = weights[i].component[c];
            component.weight =
                static_cast<std::int16_t>(component.weight + se_range(reader, min_delta_weight, max_delta_weight));
            const std::int32_t delta_offset = se_range(reader, -4 * half, 4 * half - 1);
            // Needs the final weight, so the weight delta is added first. With half 128,
            // denominator 6 and weight 80 the prediction is 128 - 160 = -32, and a delta of 10
            // gives -22.
            const std::int32_t predicted = half - ((half * component.weight) >> chroma_denom);
            const std::int32_t offset = std::clamp(predicted + delta_offset, -half, half - 1);
            component.offset = static_cast<std::int16_t>(offset * (1 << range.chroma_shift));
        }
    }
}

}  // namespace

void parse_pred_weight_table(hevc_slice_hdr_s& record, bitstream_s& reader, const hevc_sps_s& sps) {
    using namespace syntax_reads;
    const int luma_denom = static_cast<int>(ue_max(reader, max_log2_denom));
    const bool chroma = sps.chroma_format_idc != 0;
    int chroma_denom = luma_denom;
    if (chroma) {
        // Summed in 64 bits so that an extreme delta cannot overflow before the range check.
        const std::int64_t sum = std::int64_t{luma_denom} + se(reader);
        require(sum >= 0 && sum <= max_log2_denom);
        chroma_denom = static_cast<int>(sum);
    }
    const int lists = record.slice_type == HEVC_SLICE_B ? 2 : 1;
    for (int list = 0; list < lists; ++list) {
        read_list(record.pred_weight[list], record.num_ref_idx_active[list], luma_denom, chroma_denom, chroma, sps,
                  reader);
    }
}

}  // namespace dec_hevc_core
