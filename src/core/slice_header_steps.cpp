/*
 * Works out values for a slice segment header from fields already parsed, and keeps no state
 * between calls: results go into the records passed in or come back as return values. Order
 * matters, because read_long_term_entries appends behind the short-term entries and subtracts
 * hdr.pic_order_cnt, so the short-term counts and the picture order count must be set first.
 * num_pic_total_curr then counts over the combined set. Coded values that do not fit raise in the
 * first two steps, while entry points and threshold indices are clamped instead.
 */
#include "core/slice_header_steps.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "core/syntax_reads.h"
#include "dsp/deblock/deblock_table.h"

namespace dec_hevc_core {
namespace {

using namespace syntax_reads;

bool fits_i32(std::int64_t value) {
    return value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max();
}

// Width of an index that can name `value` candidates: 5 gives bit_width(4) = 3, 4 gives 2. The
// guard covers 0, where value - 1 would wrap and give 32.
int ceil_log2(std::uint32_t value) {
    return value <= 1 ? 0 : std::bit_width(value - 1);
}

}  // namespace

void clear_rps_counts(hevc_st_ref_pic_set_s& rps) {
    rps.num_lt_or_ref_flags = 0;
    rps.num_delta_pocs = 0;
    rps.num_negative_pics = 0;
    rps.num_positive_pics = 0;
    rps.ref_num_delta_pocs = 0;
}

// Picks the MSB part that puts the new POC nearest to the previous one. With 4 LSB bits and a
// previous POC of 30 (MSB 16, LSB 14), an lsb of 2 is 12 behind, at least half of 16, so the MSB
// becomes 32 and the POC 34. A distance of exactly half is read as 8 later in both directions,
// hence `>=` in one test and `>` in the other.
std::int32_t derive_pic_order_cnt(std::int32_t prev_tid0_poc, std::uint32_t lsb, int log2_max_lsb, bool msb_reset,
                                  bool is_bla_picture) {
    const std::int64_t max_lsb = std::int64_t{1} << log2_max_lsb;
    std::int64_t msb = 0;
    if (!msb_reset) {
        // The mask also works for a negative POC: -3 with 4 bits gives LSB 13 and MSB -16.
        const std::int64_t prev_lsb = prev_tid0_poc & (max_lsb - 1);
        const std::int64_t prev_msb = std::int64_t{prev_tid0_poc} - prev_lsb;
        const std::int64_t current = lsb;
        if (current < prev_lsb && prev_lsb - current >= max_lsb / 2) {
            msb = prev_msb + max_lsb;
        } else if (current > prev_lsb && current - prev_lsb > max_lsb / 2) {
            msb = prev_msb - max_lsb;
        } else {
            msb = prev_msb;
        }
    }
    const std::int64_t poc = (is_bla_picture ? 0 : msb) + lsb;
    require(fits_i32(poc));
    return static_cast<std::int32_t>(poc);
}

// Needs num_negative_pics, num_positive_pics, pic_order_cnt and slice_pic_order_cnt_lsb in place.
// Candidates from the SPS come first in the bitstream, then those coded in the slice.
void read_long_term_entries(hevc_slice_hdr_s& hdr, const hevc_sps_s& sps, bitstream_s& reader) {
    hevc_st_ref_pic_set_s& rps = hdr.st_ref_pic_set;
    std::uint32_t from_sps = 0;
    if (sps.num_long_term_ref_pics_sps > 0) {
        from_sps = ue_max(reader, sps.num_long_term_ref_pics_sps);
    }
    const std::uint32_t short_term = std::uint32_t{rps.num_negative_pics} + rps.num_positive_pics;
    // Short- and long-term entries share the 16 places of the lists, so no count may push the total past them.
    require(short_term + from_sps <= HEVC_RPS_MAX_ENTRIES);
    // The check above keeps this unsigned subtraction from wrapping.
    const std::uint32_t in_slice = ue_max(reader, HEVC_RPS_MAX_ENTRIES - short_term - from_sps);
    const std::uint32_t long_term = from_sps + in_slice;
    const std::int64_t max_lsb = std::int64_t{1} << sps.log2_max_pic_order_cnt_lsb;
    const int idx_bits = ceil_log2(sps.num_long_term_ref_pics_sps);
    std::int64_t msb_cycle = 0;
    for (std::uint32_t i = 0; i < long_term; ++i) {
        // Entries are stored backwards: with 3 short-term and 2 long-term entries, the first one
        // read goes to place 4 and the second to place 3.
        const std::uint32_t k = short_term + long_term - 1 - i;
        std::uint32_t poc_lsb = 0;
        std::uint8_t used = 0;
        if (i < from_sps) {
            const std::uint32_t idx = u(reader, idx_bits);
            // The index width can express more than the list holds: 5 candidates take 3 bits, so 5
            // to 7 must be refused.
            require(idx < sps.num_long_term_ref_pics_sps);
            poc_lsb = sps.lt_ref_pic_poc_lsb_sps[idx];
            used = sps.used_by_curr_pic_lt_sps_flag[idx];
        } else {
            poc_lsb = u(reader, sps.log2_max_pic_order_cnt_lsb);
            used = flag(reader);
        }
        rps.used_by_curr_pic[k] = used;
        const std::uint8_t msb_present = flag(reader);
        rps.delta_poc_msb_present_flag[k] = msb_present;
        hdr.delta_poc_msb_present_flag[k] = msb_present;
        // DeltaPocMsbCycleLt accumulates within each of the two groups (H.265 7-52).
        const std::int64_t cycle = msb_present != 0 ? std::int64_t{ue(reader)} : 0;
        msb_cycle = (i == 0 || i == from_sps) ? cycle : msb_cycle + cycle;
        std::int64_t delta_poc = 0;
        if (msb_present != 0) {
            hdr.delta_poc_msb_cycle_lt[k] = static_cast<std::uint16_t>(msb_cycle);
            delta_poc = std::int64_t{poc_lsb} - msb_cycle * max_lsb - hdr.slice_pic_order_cnt_lsb;
        } else {
            // Without an MSB the entry is known by its LSBs alone, so delta plus the current POC
            // gives back just poc_lsb.
            delta_poc = std::int64_t{poc_lsb} - hdr.pic_order_cnt;
        }
        require(fits_i32(delta_poc) && fits_i32(delta_poc + hdr.pic_order_cnt));
        rps.delta_poc[k] = static_cast<std::int32_t>(delta_poc);
    }
    rps.num_lt_or_ref_flags = static_cast<std::uint8_t>(long_term);
    // From here num_delta_pocs covers both kinds, with the long-term entries last.
    rps.num_delta_pocs = static_cast<std::uint8_t>(short_term + long_term);
}

std::uint32_t num_pic_total_curr(const hevc_st_ref_pic_set_s& rps) {
    std::uint32_t total = 0;
    for (int k = 0; k < rps.num_delta_pocs && k < 17; ++k) {
        total += rps.used_by_curr_pic[k] != 0 ? 1 : 0;
    }
    return total;
}

// Run once per header, since it replaces coded lengths with running totals; `positions` must
// ascend and `end` must not lie below data_start. With data_start 10 and positions 4, 12 and 30,
// the received start is 11. Coded lengths 5 and 20 reach 16 and 36, passing one and then two
// removed bytes, so the entries become 4 and 23.
void correct_entry_points(hevc_slice_hdr_s& hdr, std::uint32_t data_start, std::uint32_t end,
                          std::span<const std::uint32_t> positions) {
    // Offsets count the bytes of the NAL unit as received; the reader's buffer has the emulation prevention
    // bytes removed. Positions are in received coordinates.
    std::uint64_t received_start = data_start;
    std::size_t next = 0;
    while (next < positions.size() && positions[next] < received_start) {
        ++received_start;
        ++next;
    }
    std::uint64_t cumulative = 0;
    std::uint64_t removed = 0;
    for (unsigned i = 1; i <= hdr.num_entry_point_offsets; ++i) {
        cumulative += hdr.entry_point[i];
        while (next < positions.size() && positions[next] <= received_start + cumulative) {
            ++removed;
            ++next;
        }
        // An entry at or past the end of the data is kept at the end, where the segment's check finds it.
        const std::uint64_t corrected = std::min<std::uint64_t>(cumulative - removed, end - data_start);
        hdr.entry_point[i] = static_cast<std::uint32_t>(corrected);
    }
}

// The offsets are added to the QP as they stand. The 2 added for tc_prime_qp2 and for chroma is
// the standard's step for boundary strength 2, the only strength at which chroma edges are
// filtered. Chroma uses the PPS offsets alone. Clamping comes last, because QP plus offset can
// leave the tables: QP 51 with offset 12 gives 63, read as 53 for tc.
void derive_deblocking_thresholds(hevc_slice_hdr_s& hdr, const hevc_pps_s& pps, const hevc_sps_s& sps) {
    const int qp = hdr.slice_qp_y;
    using quorvane::dsp::deblock_beta_table;
    using quorvane::dsp::deblock_chroma_qp;
    using quorvane::dsp::deblock_tc_table;
    const auto beta = [](int q) { return deblock_beta_table[std::clamp(q, 0, 51)]; };
    const auto tc = [](int q) { return deblock_tc_table[std::clamp(q, 0, 53)]; };
    const bool yuv420 = sps.chroma_format_idc == 1;
    hdr.beta_prime = beta(qp + hdr.slice_beta_offset);
    hdr.tc_prime = tc(qp + hdr.slice_tc_offset);
    hdr.tc_prime_qp2 = tc(qp + 2 + hdr.slice_tc_offset);
    hdr.tc_prime_cb = tc(deblock_chroma_qp(qp + pps.pps_cb_qp_offset, yuv420) + 2 + hdr.slice_tc_offset);
    hdr.tc_prime_cr = tc(deblock_chroma_qp(qp + pps.pps_cr_qp_offset, yuv420) + 2 + hdr.slice_tc_offset);
}

}  // namespace dec_hevc_core
