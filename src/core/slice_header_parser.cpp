// slice_segment_header() (H.265 7.3.6.1): selection of the parameter sets, picture order count, reference picture
// set, list modification, weights, QP, deblocking controls and entry points.
#include <algorithm>
#include <bit>
#include <cstring>

#include "core/nal_unit_types.h"
#include "core/parameter_set_parsers.h"
#include "core/slice_header.h"
#include "core/slice_header_steps.h"
#include "core/syntax_reads.h"

namespace dec_hevc_core {
namespace {

using namespace syntax_reads;

// Parses one slice segment header and, when it starts a picture, activates the parameter sets it
// names. parse_slice_header runs the steps on a scratch copy inside an error frame, and
// read_slice_header calls them in bitstream order with slice_parse as their shared state. A failed
// check ends the parse where it stands, so the working record is written only after parsing,
// activation and deblocking derivation have succeeded. A dependent segment skips
// read_independent_part and keeps the values the copy brought from the previous segment.
// slice_lost carries a refusal over to later dependent segments until an independent one is
// accepted.
constexpr std::uint32_t max_pps_id = 63;
constexpr std::uint32_t max_ref_idx_minus1 = 15;
constexpr std::uint32_t max_five_minus_merge_cand = 4;  // MaxNumMergeCand 1 to 5
constexpr std::uint32_t max_offset_len_minus1 = 31;
constexpr std::uint32_t max_header_extension_bytes = 256;
constexpr std::int32_t max_slice_chroma_qp_offset = 12;

// Number of bits that can code 0 to value - 1: 5 values need 3 bits, 8 also need 3, and a single
// value needs none.
int ceil_log2(std::uint32_t value) {
    return value <= 1 ? 0 : std::bit_width(value - 1);
}

// Partial blocks at the right and bottom edges count as whole ones: 1920x1080 with 64x64 blocks
// gives 30 * 17 = 510.
std::uint32_t pic_size_in_ctbs(const hevc_sps_s& sps) {
    const int ctb_log2 = sps.log2_min_luma_coding_block_size + sps.log2_diff_max_min_luma_coding_block_size;
    const std::uint32_t size = 1u << ctb_log2;
    return ((sps.pic_width_in_luma_samples + size - 1) >> ctb_log2) *
           ((sps.pic_height_in_luma_samples + size - 1) >> ctb_log2);
}

// Everything the steps share while one header is parsed.
struct slice_parse {
    // The scratch copy, not the controller's record, so a step may change it freely before the
    // header is accepted.
    hevc_slice_hdr_s& hdr;
    bitstream_s& reader;
    parameter_sets& sets;
    const slice_picture_view& picture;
    std::span<const std::uint32_t> positions;
    vps_t* vps = nullptr;
    sps_t* sps = nullptr;
    pps_t* pps = nullptr;
    std::uint8_t nal_type = 0;
    bool first = false;
    bool no_rasl_output = false;
    // Set before the parse is abandoned and read by parse_slice_header afterwards.
    missing_parameter_set missing = missing_parameter_set::none;
    std::uint8_t missing_id = 0;
};

// Why no sets could be selected for the PPS id, when the reason is a set that never arrived (after a seek, say):
// the host is told which.
void note_missing_set(slice_parse& p, std::uint8_t pps_id) {
    // A pending PPS is preferred to the active one with the same id. If both the PPS and its SPS
    // are present, nothing is noted, since the refusal then has another cause.
    const pps_t* pps = p.sets.pps.pending(pps_id) != nullptr ? p.sets.pps.pending(pps_id) : p.sets.pps.active(pps_id);
    if (pps == nullptr) {
        p.missing = missing_parameter_set::pps;
        p.missing_id = pps_id;
        return;
    }
    const std::uint8_t sps_id = pps->record.pps_seq_parameter_set_id;
    if (p.sets.sps.pending(sps_id) == nullptr && p.sets.sps.active(sps_id) == nullptr) {
        p.missing = missing_parameter_set::sps;
        p.missing_id = sps_id;
    }
}

// Leaves h.rps pointing at the set to use, either the header's own or one inside the SPS. Later
// steps go through h.rps and need not know which.
void read_poc_and_rps(slice_parse& p) {
    hevc_slice_hdr_s& h = p.hdr;
    hevc_sps_s& sps = p.sps->record;
    // An IDR header codes neither order count nor reference set, so the values inherited from the
    // previous segment must be overwritten here.
    if (is_idr(p.nal_type)) {
        h.pic_order_cnt = 0;
        h.slice_pic_order_cnt_lsb = 0;
        h.short_term_ref_pic_set_sps_flag = 0;
        h.st_ref_pic_set_bits = 0;
        clear_rps_counts(h.st_ref_pic_set);
        h.rps = &h.st_ref_pic_set;
        h.slice_temporal_mvp_enabled_flag = 0;
        return;
    }
    h.slice_pic_order_cnt_lsb = u(p.reader, sps.log2_max_pic_order_cnt_lsb);
    h.pic_order_cnt =
        derive_pic_order_cnt(h.prev_tid0_pic_order_cnt, h.slice_pic_order_cnt_lsb, sps.log2_max_pic_order_cnt_lsb,
                             is_irap(p.nal_type) && p.no_rasl_output, is_bla(p.nal_type));

    h.short_term_ref_pic_set_sps_flag = flag(p.reader);
    require(h.short_term_ref_pic_set_sps_flag == 0 || sps.num_short_term_ref_pic_sets > 0);
    // Measured after the flag and before the long-term entries, so the bit count covers just the
    // explicit set or the index.
    const std::int32_t start = bitstream_bit_position(&p.reader);
    if (h.short_term_ref_pic_set_sps_flag == 0) {
        parse_st_ref_pic_set(sps, sps.num_short_term_ref_pic_sets, h.st_ref_pic_set, p.reader, 0);
        h.rps = &h.st_ref_pic_set;
    } else {
        const std::uint32_t idx = u(p.reader, ceil_log2(sps.num_short_term_ref_pic_sets));
        // With 5 sets the index takes 3 bits and could read 5 to 7, which name no set.
        require(idx < sps.num_short_term_ref_pic_sets);
        // With long-term pictures enabled the set is copied into the header that
        // read_long_term_entries receives next. Without them h.rps points straight into the SPS
        // record and relies on its contents staying unchanged.
        if (sps.long_term_ref_pics_present_flag != 0) {
            std::memcpy(&h.st_ref_pic_set, &sps.st_ref_pic_set[idx], sizeof h.st_ref_pic_set);
            h.rps = &h.st_ref_pic_set;
        } else {
            h.rps = &sps.st_ref_pic_set[idx];
        }
    }
    h.st_ref_pic_set_bits = static_cast<std::uint32_t>(bitstream_bit_position(&p.reader) - start);
    if (sps.long_term_ref_pics_present_flag != 0) {
        read_long_term_entries(h, sps, p.reader);
    }
    if (is_bla(p.nal_type)) {
        // A BLA picture starts afresh: whatever its set lists names no picture that is kept.
        if (h.rps != &h.st_ref_pic_set) {
            std::memcpy(&h.st_ref_pic_set, h.rps, sizeof h.st_ref_pic_set);
            h.rps = &h.st_ref_pic_set;
        }
        clear_rps_counts(h.st_ref_pic_set);
    }
    h.slice_temporal_mvp_enabled_flag = sps.sps_temporal_mvp_enabled_flag != 0 ? flag(p.reader) : 0;
}

void read_reference_controls(slice_parse& p) {
    hevc_slice_hdr_s& h = p.hdr;
    const hevc_pps_s& pps = p.pps->record;
    const bool is_b = h.slice_type == HEVC_SLICE_B;
    h.num_ref_idx_active_override_flag = flag(p.reader);
    // The PPS defaults hold unless overridden. List 1 gets 0 entries in a P slice, which also
    // replaces a count inherited from an earlier B slice.
    h.num_ref_idx_active[0] = pps.num_ref_idx_l0_default_active;
    h.num_ref_idx_active[1] = is_b ? pps.num_ref_idx_l1_default_active : 0;
    if (h.num_ref_idx_active_override_flag != 0) {
        h.num_ref_idx_active[0] = static_cast<std::uint8_t>(ue_max(p.reader, max_ref_idx_minus1) + 1);
        if (is_b) {
            h.num_ref_idx_active[1] = static_cast<std::uint8_t>(ue_max(p.reader, max_ref_idx_minus1) + 1);
        }
    }
    std::memset(h.ref_pic_list_modification_flag, 0, sizeof h.ref_pic_list_modification_flag);
    std::memset(h.list_entry, 0, sizeof h.list_entry);
    const std::uint32_t total = num_pic_total_curr(*h.rps);
    // With a single usable picture there is nothing to reorder, and the modification flags are not
    // coded.
    if (pps.lists_modification_present_flag != 0 && total > 1) {
        const int bits = ceil_log2(total);
        for (int list = 0; list < (is_b ? 2 : 1); ++list) {
            h.ref_pic_list_modification_flag[list] = flag(p.reader);
            if (h.ref_pic_list_modification_flag[list] == 0) {
                continue;
            }
            for (int i = 0; i < h.num_ref_idx_active[list]; ++i) {
                const std::uint32_t entry = u(p.reader, bits);
                // The bit width can express more than the set holds: 3 pictures use 2 bits, and
                // the value 3 is refused.
                require(entry < total);
                h.list_entry[list][i] = static_cast<std::uint8_t>(entry);
            }
        }
    }
    h.mvd_l1_zero_flag = is_b ? flag(p.reader) : 0;
    h.cabac_init_flag = pps.cabac_init_present_flag != 0 ? flag(p.reader) : 0;
    // A P slice does not code the list choice and takes list 0. The index is coded only when that
    // list has more than one entry, and is bounded by its length.
    h.collocated_from_l0_flag = 1;
    h.collocated_ref_idx = 0;
    if (h.slice_temporal_mvp_enabled_flag != 0) {
        if (is_b) {
            h.collocated_from_l0_flag = flag(p.reader);
        }
        const int list = h.collocated_from_l0_flag != 0 ? 0 : 1;
        if (h.num_ref_idx_active[list] > 1) {
            h.collocated_ref_idx = static_cast<std::uint8_t>(ue_max(p.reader, h.num_ref_idx_active[list] - 1u));
        }
    }
    // Must come after the active counts are settled, because the weight table reads one group of
    // entries per active reference.
    if ((pps.weighted_pred_flag != 0 && h.slice_type == HEVC_SLICE_P) || (pps.weighted_bipred_flag != 0 && is_b)) {
        parse_pred_weight_table(h, p.reader, p.sps->record);
    }
    h.max_num_merge_cand = static_cast<std::uint8_t>(5 - ue_max(p.reader, max_five_minus_merge_cand));
}

void read_qp_and_filters(slice_parse& p) {
    hevc_slice_hdr_s& h = p.hdr;
    const hevc_pps_s& pps = p.pps->record;
    // The 64-bit sum keeps an extreme delta from overflowing before the check. The lower bound
    // widens with bit depth: 10-bit luma has an offset of 12 and accepts -12 to 51.
    const std::int64_t qp = std::int64_t{pps.init_qp} + se(p.reader);
    require(qp >= -std::int64_t{p.sps->record.qp_bd_offset_luma} && qp <= 51);
    h.slice_qp_y = static_cast<std::int8_t>(qp);
    // The slice offsets are added to the picture offsets, so the stored values are the totals.
    h.slice_cb_qp_offset = pps.pps_cb_qp_offset;
    h.slice_cr_qp_offset = pps.pps_cr_qp_offset;
    // Monochrome slices carry no chroma offsets, as encoders write them.
    if (pps.pps_slice_chroma_qp_offsets_present_flag != 0 && p.sps->record.chroma_format_idc != 0) {
        h.slice_cb_qp_offset = static_cast<std::int8_t>(
            pps.pps_cb_qp_offset + se_range(p.reader, -max_slice_chroma_qp_offset, max_slice_chroma_qp_offset));
        h.slice_cr_qp_offset = static_cast<std::int8_t>(
            pps.pps_cr_qp_offset + se_range(p.reader, -max_slice_chroma_qp_offset, max_slice_chroma_qp_offset));
    }
    h.cu_chroma_qp_offset_enabled_flag = pps.chroma_qp_offset_list_enabled_flag != 0 ? flag(p.reader) : 0;
    h.deblocking_filter_override_flag = pps.deblocking_filter_override_enabled_flag != 0 ? flag(p.reader) : 0;
    // PPS values are set first and replaced only by an override. When the override turns
    // deblocking off, no offsets are coded and the PPS ones stay.
    h.slice_deblocking_filter_disabled_flag = pps.pps_deblocking_filter_disabled_flag;
    h.slice_beta_offset = pps.pps_beta_offset;
    h.slice_tc_offset = pps.pps_tc_offset;
    if (h.deblocking_filter_override_flag != 0) {
        h.slice_deblocking_filter_disabled_flag = flag(p.reader);
        if (h.slice_deblocking_filter_disabled_flag == 0) {
            h.slice_beta_offset = doubled_offset(p.reader);
            h.slice_tc_offset = doubled_offset(p.reader);
        }
    }
    h.slice_loop_filter_across_slices_enabled_flag = pps.pps_loop_filter_across_slices_enabled_flag;
    // The flag is coded only when deblocking or SAO acts on this slice. That is why the SAO flags
    // must be read before this function runs.
    if (pps.pps_loop_filter_across_slices_enabled_flag != 0 &&
        (h.slice_sao_luma_flag != 0 || h.slice_sao_chroma_flag != 0 || h.slice_deblocking_filter_disabled_flag == 0)) {
        h.slice_loop_filter_across_slices_enabled_flag = flag(p.reader);
    }
}

// Steps 7 to 21: the part of the header a dependent slice segment inherits.
void read_independent_part(slice_parse& p) {
    hevc_slice_hdr_s& h = p.hdr;
    const hevc_pps_s& pps = p.pps->record;
    const hevc_sps_s& sps = p.sps->record;
    bitstream_skip_bits(&p.reader, pps.num_extra_slice_header_bits);
    const std::uint32_t slice_type = ue_max(p.reader, HEVC_SLICE_I);
    // The pictures of a random access point are intra only, so another slice type here means a
    // damaged header.
    require(!is_irap(p.nal_type) || slice_type == HEVC_SLICE_I);
    h.slice_type = static_cast<std::uint8_t>(slice_type);
    h.pic_output_flag = pps.output_flag_present_flag != 0 ? flag(p.reader) : 1;
    // Colour planes coded apart would be decoded as one 4:4:4 picture: such streams are not decoded.
    require(sps.separate_colour_plane_flag == 0);
    read_poc_and_rps(p);
    // Done after the order count is derived, because that derivation still needs the previous
    // anchor. The change lands in the scratch copy, so a refused header does not move the anchor.
    if (p.hdr.nal_unit.temporal_id == 0 && (is_irap(p.nal_type) || is_tid0_anchor_type(p.nal_type))) {
        h.prev_tid0_pic_order_cnt = h.pic_order_cnt;
    }
    // The copy still holds the previous slice's flags, and these are not coded when SAO is off or
    // the stream is monochrome.
    h.slice_sao_luma_flag = 0;
    h.slice_sao_chroma_flag = 0;
    if (sps.sample_adaptive_offset_enabled_flag != 0) {
        h.slice_sao_luma_flag = flag(p.reader);
        if (sps.chroma_format_idc != 0) {
            h.slice_sao_chroma_flag = flag(p.reader);
        }
    }
    if (h.slice_type != HEVC_SLICE_I) {
        read_reference_controls(p);
    } else {
        h.cabac_init_flag = 0;
    }
    read_qp_and_filters(p);
}

void read_entry_points(slice_parse& p) {
    hevc_slice_hdr_s& h = p.hdr;
    const hevc_pps_s& pps = p.pps->record;
    // Dependent segments come through here as well, and must not inherit the previous segment's
    // entry points. Entry 0 is the start of the slice data, so coded offsets begin at index 1.
    h.num_entry_point_offsets = 0;
    h.entry_point[0] = 0;
    if (pps.tiles_enabled_flag == 0 && pps.entropy_coding_sync_enabled_flag == 0) {
        return;
    }
    const std::uint32_t count = ue_max(p.reader, HEVC_MAX_ENTRY_POINTS);
    h.num_entry_point_offsets = static_cast<std::uint16_t>(count);
    if (count == 0) {
        return;
    }
    const int bits = static_cast<int>(ue_max(p.reader, max_offset_len_minus1) + 1);
    h.offset_len = static_cast<std::uint8_t>(bits);
    for (std::uint32_t i = 1; i <= count; ++i) {
        // entry_point_offset_minus1 + 1 needs 33 bits at offset_len 32. Entry points only locate substreams for
        // parallel decoding, so one beyond the NAL unit refuses nothing: it is held at the unit's length, and the
        // segment's substreams are then decoded one after another.
        const std::uint64_t offset = std::uint64_t{u(p.reader, bits)} + 1;
        h.entry_point[i] = static_cast<std::uint32_t>(std::min<std::uint64_t>(offset, p.reader.end));
    }
}

void read_header_tail(slice_parse& p) {
    hevc_slice_hdr_s& h = p.hdr;
    if (p.pps->record.slice_segment_header_extension_present_flag != 0) {
        // The extension content is skipped unread, and its length is bounded to 256 bytes.
        std::uint32_t length = ue_max(p.reader, max_header_extension_bytes);
        for (; length > 0; --length) {
            bitstream_skip_bits(&p.reader, 8);
        }
    }
    require(flag(p.reader) == 1);  // alignment_bit_equal_to_one
    bitstream_byte_align(&p.reader);
    require_within_unit(p.reader);
    const std::uint32_t data_start = bitstream_byte_position(&p.reader);
    require(p.reader.end > data_start);  // at least one byte of slice data
    // Coded offsets count the emulation prevention bytes that were removed from the reader's data.
    // Correcting them needs the final data start, so it is the last step.
    if (h.num_entry_point_offsets > 0) {
        correct_entry_points(h, data_start, p.reader.end, p.positions);
    }
}

// A later slice segment must continue the picture it claims to belong to.
void check_against_picture(slice_parse& p) {
    const hevc_slice_hdr_s& h = p.hdr;
    const slice_picture_view& pic = p.picture;
    require(pic.segment_count > 0);
    require(pic.pic_order_cnt == h.pic_order_cnt && pic.nal_unit_type == p.nal_type &&
            pic.pps_id == h.slice_pic_parameter_set_id);
    const Tiles& tiles = *p.pps->tiles;
    // Addresses are in raster order but segments arrive in tile order. In a picture 4 blocks wide
    // and 2 high with two equal tile columns, address 2 rightly follows address 5. The strict
    // comparison refuses a repeated segment.
    require(tiles.rs_to_ts(h.slice_segment_address) > tiles.rs_to_ts(pic.last_segment_address));
}

void read_slice_header(slice_parse& p) {
    hevc_slice_hdr_s& h = p.hdr;
    h.first_slice_segment_in_pic_flag = flag(p.reader);
    p.first = h.first_slice_segment_in_pic_flag != 0;
    h.no_output_of_prior_pics_flag = is_irap(p.nal_type) ? flag(p.reader) : 0;
    h.slice_pic_parameter_set_id = static_cast<std::uint8_t>(ue_max(p.reader, max_pps_id));
    // The sets are needed this early because the PPS decides whether the dependent flag is coded
    // and the SPS decides how wide the address is.
    const selected_sets selected =
        select_parameter_sets(p.sets, h.slice_pic_parameter_set_id, p.first, is_irap(p.nal_type));
    // Must precede the require below, which leaves the function when no sets were found.
    if (selected.vps == nullptr) {
        note_missing_set(p, h.slice_pic_parameter_set_id);
    }
    require(selected.vps != nullptr);
    p.vps = selected.vps;
    p.sps = selected.sps;
    p.pps = selected.pps;
    p.no_rasl_output = is_idr(p.nal_type) || is_bla(p.nal_type) || (is_cra(p.nal_type) && p.picture.starts_after_reset);

    // The first segment codes neither field, so both need a value that does not come from the
    // previous header.
    h.dependent_slice_segment_flag = 0;
    h.slice_segment_address = 0;
    if (!p.first) {
        if (p.pps->record.dependent_slice_segments_enabled_flag != 0) {
            h.dependent_slice_segment_flag = flag(p.reader);
        }
        const std::uint32_t ctbs = pic_size_in_ctbs(p.sps->record);
        h.slice_segment_address = u(p.reader, ceil_log2(ctbs));
        // 510 blocks use a 9-bit address, so 510 and 511 can be read but lie outside the picture.
        require(h.slice_segment_address < ctbs);
    }
    if (h.dependent_slice_segment_flag == 0) {
        read_independent_part(p);
    } else {
        // After a refused header the record describes an older slice, so a dependent segment would
        // inherit the wrong values.
        require(!p.sets.slice_lost);
    }
    read_entry_points(p);
    read_header_tail(p);
    // Comes last because an independent segment's order count is known only once its own part is
    // read. A dependent one compares the inherited count.
    if (!p.first) {
        check_against_picture(p);
    }
}

}  // namespace

std::uint32_t parse_slice_header(hevc_slice_hdr_s& record, bitstream_s& reader, parameter_sets& sets,
                                 std::span<const std::uint32_t> positions, const slice_picture_view& picture,
                                 slice_header_result& result) {
    // Parse into a copy so that a refused header leaves the record as the last good segment had it.
    static_assert(std::is_trivially_copyable_v<hevc_slice_hdr_s>);
    hevc_slice_hdr_s scratch;
    std::memcpy(&scratch, &record, sizeof scratch);
    // rps may point into the record itself, and a plain copy would leave the scratch header
    // referring to the original's set. A pointer into an SPS is kept as it is.
    if (record.rps == &record.st_ref_pic_set) {
        scratch.rps = &scratch.st_ref_pic_set;
    }
    slice_parse p{scratch, reader, sets, picture, positions};
    p.nal_type = record.nal_unit.nal_unit_type;
    const bool parsed = run_in_error_frame([&] { read_slice_header(p); });
    // A failed parse may have stopped before the dependent flag was read, so it counts as
    // independent and marks the slice lost.
    const bool independent = parsed ? scratch.dependent_slice_segment_flag == 0 : true;
    result.missing = p.missing;
    result.missing_id = p.missing_id;
    if (!parsed) {
        if (independent) {
            sets.slice_lost = true;
        }
        return 0;
    }
    // Activation waits until the whole header has been accepted, so a malformed header does not
    // switch parameter sets. Later segments use the sets already active.
    if (p.first &&
        !activate_parameter_sets(sets, p.vps->record.vps_video_parameter_set_id, p.sps->record.sps_seq_parameter_set_id,
                                 scratch.slice_pic_parameter_set_id, is_irap(p.nal_type))) {
        sets.slice_lost = true;
        return 0;
    }
    // Only an accepted independent segment gives later dependent ones a valid header to inherit
    // from.
    if (independent) {
        sets.slice_lost = false;
    }
    // p.pps was selected before activation, so the sets are looked up again by id among the active
    // ones for the derivation and the result.
    pps_t* pps = sets.pps.active(scratch.slice_pic_parameter_set_id);
    derive_deblocking_thresholds(scratch, pps->record, sets.sps.active(pps->record.pps_seq_parameter_set_id)->record);
    std::memcpy(&record, &scratch, sizeof record);
    // The copied pointer would otherwise refer to the local scratch header, which is gone once
    // this function returns.
    if (record.rps == &scratch.st_ref_pic_set) {
        record.rps = &record.st_ref_pic_set;
    }
    result.vps = sets.vps.active(p.vps->record.vps_video_parameter_set_id);
    result.sps = sets.sps.active(pps->record.pps_seq_parameter_set_id);
    result.pps = pps;
    result.no_rasl_output_flag = p.no_rasl_output ? 1 : 0;
    result.data_start = bitstream_byte_position(&reader);
    return 1;
}

}  // namespace dec_hevc_core
