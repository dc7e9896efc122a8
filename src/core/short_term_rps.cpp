// st_ref_pic_set() (H.265 7.3.7, semantics 7.4.8).
#include <cstring>

#include "core/parameter_set_parsers.h"
#include "core/syntax_reads.h"

namespace dec_hevc_core {
namespace {

// H.265 bounds abs_delta_rps_minus1 and delta_poc_sX_minus1 to 2^15 - 1, which keeps every DeltaPoc sum far
// inside 32 bits.
constexpr std::uint32_t max_delta_minus1 = (1u << 15) - 1;

// Records how a candidate was coded: used by the current picture, kept only for later pictures, or
// dropped. A used candidate is also kept, but is recorded as used alone.
enum ref_entry_flag : std::uint8_t { entry_unused = 0, entry_used_by_curr = 1, entry_use_delta = 2 };

// Builds a set by shifting each DeltaPoc of an earlier set by delta_rps, so st_rps_idx must be
// above 0. Reference deltas -1, -3, 2 with delta_rps -1 give the candidates -2, -4, 1 and -1,
// which are stored as -1, -2, -4, 1.
void parse_predicted_set(hevc_sps_s& sps, int st_rps_idx, hevc_st_ref_pic_set_s& rps, bitstream_s& reader) {
    using namespace syntax_reads;
    std::uint32_t delta_idx_minus1 = 0;
    // Only a slice header's own set, whose index equals the SPS count, codes which set it predicts
    // from. A set inside the SPS uses the one just before it. With 4 SPS sets, a coded 0 picks set
    // 3 and a coded 3 picks set 0.
    if (st_rps_idx == sps.num_short_term_ref_pic_sets) {
        delta_idx_minus1 = ue_max(reader, static_cast<std::uint32_t>(st_rps_idx - 1));
    }
    const hevc_st_ref_pic_set_s& ref = sps.st_ref_pic_set[st_rps_idx - static_cast<int>(delta_idx_minus1 + 1)];
    rps.delta_rps_sign = flag(reader);
    const std::uint32_t abs_delta_rps = ue_max(reader, max_delta_minus1) + 1;
    rps.abs_delta_rps = static_cast<std::uint8_t>(abs_delta_rps);
    const std::int32_t delta_rps =
        rps.delta_rps_sign != 0 ? -static_cast<std::int32_t>(abs_delta_rps) : static_cast<std::int32_t>(abs_delta_rps);
    const int ref_count = ref.num_delta_pocs;
    rps.ref_num_delta_pocs = ref.num_delta_pocs;
    rps.num_lt_or_ref_flags = static_cast<std::uint8_t>(ref.num_delta_pocs + 1);

    std::int32_t delta_poc[17];
    std::uint8_t used[17];
    int taken = 0;
    // The extra round at j == ref_count stands for the reference set's own picture, whose
    // candidate is delta_rps alone.
    for (int j = 0; j <= ref_count; ++j) {
        const std::uint8_t used_by_curr_pic_flag = flag(reader);
        std::uint8_t use_delta_flag = 1;
        if (used_by_curr_pic_flag == 0) {
            use_delta_flag = flag(reader);
        }
        rps.ref_entry_flags[j] = used_by_curr_pic_flag != 0 ? entry_used_by_curr
                                 : use_delta_flag != 0      ? entry_use_delta
                                                            : entry_unused;
        if (use_delta_flag == 0) {
            continue;
        }
        const std::int32_t d_poc = delta_rps + (j < ref_count ? ref.delta_poc[j] : 0);
        // An entry that would name the current picture itself belongs to neither list (7.4.8).
        if (d_poc == 0) {
            continue;
        }
        // Chained predictions could grow a set without bound; the record and the lists hold 16 entries.
        require(taken < HEVC_RPS_MAX_ENTRIES);
        delta_poc[taken] = d_poc;
        used[taken] = used_by_curr_pic_flag;
        ++taken;
    }
    // Increasing DeltaPoc, stable; then the negative ones reversed so the closest comes first.
    for (int i = 1; i < taken; ++i) {
        const std::int32_t poc = delta_poc[i];
        const std::uint8_t flag_value = used[i];
        int k = i;
        // The used flags move together with their deltas. The strict comparison leaves equal
        // deltas in their coded order.
        for (; k > 0 && delta_poc[k - 1] > poc; --k) {
            delta_poc[k] = delta_poc[k - 1];
            used[k] = used[k - 1];
        }
        delta_poc[k] = poc;
        used[k] = flag_value;
    }
    int negative = 0;
    while (negative < taken && delta_poc[negative] < 0) {
        ++negative;
    }
    for (int i = 0; i < negative; ++i) {
        rps.delta_poc[i] = delta_poc[negative - 1 - i];
        rps.used_by_curr_pic[i] = used[negative - 1 - i];
    }
    for (int i = negative; i < taken; ++i) {
        rps.delta_poc[i] = delta_poc[i];
        rps.used_by_curr_pic[i] = used[i];
    }
    rps.num_delta_pocs = static_cast<std::uint8_t>(taken);
    rps.num_negative_pics = static_cast<std::uint8_t>(negative);
    rps.num_positive_pics = static_cast<std::uint8_t>(taken - negative);
}

void parse_explicit_set(hevc_sps_s& sps, hevc_st_ref_pic_set_s& rps, bitstream_s& reader, bool sps_mode) {
    using namespace syntax_reads;
    const std::uint32_t negative = ue_max(reader, 15);
    // Both counts together stay at 15 or below, within the entry arrays: 10 negative entries leave
    // room for 5 positive ones.
    const std::uint32_t positive = ue_max(reader, 15 - negative);
    rps.num_negative_pics = static_cast<std::uint8_t>(negative);
    rps.num_positive_pics = static_cast<std::uint8_t>(positive);
    rps.num_delta_pocs = static_cast<std::uint8_t>(negative + positive);
    std::int32_t poc = 0;
    for (std::uint32_t i = 0; i < negative; ++i) {
        // Each delta is relative to the entry before it, so the list runs strictly away from the
        // current picture: coded 0 and 1 give -1 and -3.
        poc -= static_cast<std::int32_t>(ue_max(reader, max_delta_minus1) + 1);
        rps.delta_poc[i] = poc;
        rps.used_by_curr_pic[i] = flag(reader);
    }
    std::uint8_t& highest_dpb = sps.sps_max_dec_pic_buffering[sps.sps_max_sub_layers - 1];
    // The set needs one buffer per entry plus one for the current picture. A set in the SPS raises
    // the declared size to fit, while a slice header's set is refused, so a slice does not change
    // the SPS here.
    if (rps.num_delta_pocs + 1u > highest_dpb) {
        require(sps_mode);
        highest_dpb = static_cast<std::uint8_t>(rps.num_delta_pocs + 1);
    }
    poc = 0;
    for (std::uint32_t i = 0; i < positive; ++i) {
        poc += static_cast<std::int32_t>(ue_max(reader, max_delta_minus1) + 1);
        rps.delta_poc[negative + i] = poc;
        rps.used_by_curr_pic[negative + i] = flag(reader);
    }
}

}  // namespace

void parse_st_ref_pic_set(hevc_sps_s& sps, int st_rps_idx, hevc_st_ref_pic_set_s& rps, bitstream_s& reader,
                          std::uint8_t sps_mode) {
    using namespace syntax_reads;
    // The record may hold an earlier set. Clearing it also leaves the prediction flag 0 for index
    // 0, which has no earlier set to predict from and is read explicitly.
    std::memset(&rps, 0, sizeof rps);
    if (st_rps_idx > 0) {
        rps.inter_ref_pic_set_prediction_flag = flag(reader);
    }
    if (rps.inter_ref_pic_set_prediction_flag != 0) {
        parse_predicted_set(sps, st_rps_idx, rps, reader);
    } else {
        parse_explicit_set(sps, rps, reader, sps_mode != 0);
    }
}

}  // namespace dec_hevc_core
