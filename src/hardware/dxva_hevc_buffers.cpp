/*
 * Turns the parameter sets, reference tables and slice segments of one picture into the byte
 * layouts a DXVA HEVC accelerator reads. view_of gathers pointers into the picture,
 * check_describable rejects what the layouts can't express, and the fill functions write to memory
 * the caller supplies without repeating that check. The view owns nothing, so the picture and the
 * slice vector must stay unchanged while it is in use. Slice entries and bitstream derive their
 * sizes from the same two functions, which keeps the offsets in the entries in step with the bytes
 * written.
 */
#include "hardware/dxva_hevc_buffers.h"

#include <algorithm>
#include <array>

#include "core/backend.h"
#include "core/parameter_sets.h"
#include "core/picture.h"
#include "core/reference_tables.h"

namespace hevc::decoder::hardware::dxva {
namespace {

constexpr uint8_t slice_type_i = 2;
constexpr uint8_t nal_idr_w_radl = 19;
constexpr uint8_t nal_idr_n_lp = 20;

// Reduces the value to 0 or 1 first, so a flag stored as another non-zero number can't set a
// neighbouring bit.
uint32_t bit(uint32_t value, uint32_t position) {
    return (value != 0 ? 1u : 0u) << position;
}

// A value too wide for the field is cut to its low bits, not reported. A bit depth of 10 arrives
// as 2 and at position 3 gives 0x10.
uint32_t field(uint32_t value, uint32_t position, uint32_t width) {
    return (value & ((1u << width) - 1)) << position;
}

// The up-right diagonal scan of an N x N block (H.265 6.5.3): entry s is the raster position visited at step s.
template <int N>
constexpr std::array<uint8_t, N * N> diagonal_scan() {
    std::array<uint8_t, N * N> scan{};
    int step = 0;
    // Along one diagonal x + y equals line, and each is walked from its lower left end upwards.
    // The 4x4 scan starts 0, 4, 1, 8, 5, 2, 12.
    for (int line = 0; line < 2 * N - 1; ++line) {
        for (int y = std::min(line, N - 1); y >= 0; --y) {
            const int x = line - y;
            if (x < N) {
                scan[step++] = static_cast<uint8_t>(y * N + x);
            }
        }
    }
    return scan;
}

constexpr auto scan4x4 = diagonal_scan<4>();
constexpr auto scan8x8 = diagonal_scan<8>();

template <size_t Size, size_t ScanSize>
void scan_list(uint8_t (&out)[Size], const uint8_t* raster, const std::array<uint8_t, ScanSize>& scan) {
    static_assert(Size == ScanSize);
    for (size_t s = 0; s < Size; ++s) {
        out[s] = raster[scan[s]];
    }
}

bool is_intra_picture(std::span<const SlicePiece> slices) {
    // none_of is true for an empty range, so without this test a picture without slices would
    // count as intra.
    if (slices.empty()) {
        return false;
    }
    return std::none_of(slices.begin(), slices.end(), [](const SlicePiece& slice) {
        // A dependent slice segment takes its slice type from the independent segment before it,
        // so its own header has no say here.
        return slice.header->dependent_slice_segment_flag == 0 && slice.header->slice_type != slice_type_i;
    });
}

// The record holds full values while the word wants them less their minimum. For 4:2:0, 10-bit
// video with 8 bits of picture order count the result is 1 | 2 << 3 | 2 << 6 | 4 << 9 = 0x891. The
// bit FORMAT_NO_BI_PRED is left 0.
uint16_t format_flags(const hevc_sps_s& sps, bool no_reordering) {
    const uint32_t flags = field(sps.chroma_format_idc, FORMAT_CHROMA_FORMAT_IDC, 2) |
                           bit(sps.separate_colour_plane_flag, FORMAT_SEPARATE_COLOUR_PLANE) |
                           field(sps.bit_depth_luma - 8u, FORMAT_BIT_DEPTH_LUMA_MINUS8, 3) |
                           field(sps.bit_depth_chroma - 8u, FORMAT_BIT_DEPTH_CHROMA_MINUS8, 3) |
                           field(sps.log2_max_pic_order_cnt_lsb - 4u, FORMAT_LOG2_MAX_POC_LSB_MINUS4, 4) |
                           bit(no_reordering, FORMAT_NO_PIC_REORDERING);
    return static_cast<uint16_t>(flags);
}

uint32_t tool_flags(const hevc_sps_s& sps, const hevc_pps_s& pps) {
    uint32_t flags = bit(sps.scaling_list_enabled_flag, TOOL_SCALING_LIST) | bit(sps.amp_enabled_flag, TOOL_AMP) |
                     bit(sps.sample_adaptive_offset_enabled_flag, TOOL_SAO) | bit(sps.pcm_enabled_flag, TOOL_PCM);
    // The PCM fields of the record may hold values of an earlier SPS when PCM is off.
    if (sps.pcm_enabled_flag != 0) {
        // A bit depth of 0 here would wrap in the unsigned subtraction and leave 15 after the
        // mask, one more reason to read these fields just when PCM is on.
        flags |= field(sps.pcm_bit_depth_luma - 1u, TOOL_PCM_BIT_DEPTH_LUMA_MINUS1, 4) |
                 field(sps.pcm_bit_depth_chroma - 1u, TOOL_PCM_BIT_DEPTH_CHROMA_MINUS1, 4) |
                 field(sps.log2_min_pcm_luma_coding_block_size - 3u, TOOL_LOG2_MIN_PCM_CB_SIZE_MINUS3, 2) |
                 field(sps.log2_diff_max_min_pcm_luma_coding_block_size, TOOL_LOG2_DIFF_MAX_MIN_PCM_CB_SIZE, 2) |
                 bit(sps.pcm_loop_filter_disabled_flag, TOOL_PCM_LOOP_FILTER_DISABLED);
    }
    return flags | bit(sps.long_term_ref_pics_present_flag, TOOL_LONG_TERM_REF_PICS_PRESENT) |
           bit(sps.sps_temporal_mvp_enabled_flag, TOOL_TEMPORAL_MVP) |
           bit(sps.strong_intra_smoothing_enabled_flag, TOOL_STRONG_INTRA_SMOOTHING) |
           bit(pps.dependent_slice_segments_enabled_flag, TOOL_DEPENDENT_SLICE_SEGMENTS) |
           bit(pps.output_flag_present_flag, TOOL_OUTPUT_FLAG_PRESENT) |
           field(pps.num_extra_slice_header_bits, TOOL_NUM_EXTRA_SLICE_HEADER_BITS, 3) |
           bit(pps.sign_data_hiding_enabled_flag, TOOL_SIGN_DATA_HIDING) |
           bit(pps.cabac_init_present_flag, TOOL_CABAC_INIT_PRESENT);
}

uint32_t property_flags(const hevc_pps_s& pps, const PictureView& picture) {
    // All slice segments of an HEVC picture share one NAL unit type, so the first stands for the
    // picture. Without slices the type is 0 and the IDR bit stays clear.
    const hevc_slice_hdr_s* first = picture.slices.empty() ? nullptr : picture.slices.front().header;
    const uint8_t type = first != nullptr ? first->nal_unit.nal_unit_type : 0;
    return bit(pps.constrained_intra_pred_flag, PROPERTY_CONSTRAINED_INTRA_PRED) |
           bit(pps.transform_skip_enabled_flag, PROPERTY_TRANSFORM_SKIP) |
           bit(pps.cu_qp_delta_enabled_flag, PROPERTY_CU_QP_DELTA) |
           bit(pps.pps_slice_chroma_qp_offsets_present_flag, PROPERTY_SLICE_CHROMA_QP_OFFSETS_PRESENT) |
           bit(pps.weighted_pred_flag, PROPERTY_WEIGHTED_PRED) |
           bit(pps.weighted_bipred_flag, PROPERTY_WEIGHTED_BIPRED) |
           bit(pps.transquant_bypass_enabled_flag, PROPERTY_TRANSQUANT_BYPASS) |
           bit(pps.tiles_enabled_flag, PROPERTY_TILES) |
           bit(pps.entropy_coding_sync_enabled_flag, PROPERTY_ENTROPY_CODING_SYNC) |
           bit(pps.uniform_spacing_flag, PROPERTY_UNIFORM_SPACING) |
           bit(pps.loop_filter_across_tiles_enabled_flag, PROPERTY_LOOP_FILTER_ACROSS_TILES) |
           bit(pps.pps_loop_filter_across_slices_enabled_flag, PROPERTY_LOOP_FILTER_ACROSS_SLICES) |
           bit(pps.deblocking_filter_override_enabled_flag, PROPERTY_DEBLOCKING_OVERRIDE) |
           bit(pps.pps_deblocking_filter_disabled_flag, PROPERTY_DEBLOCKING_DISABLED) |
           bit(pps.lists_modification_present_flag, PROPERTY_LISTS_MODIFICATION_PRESENT) |
           bit(pps.slice_segment_header_extension_present_flag, PROPERTY_SLICE_HEADER_EXTENSION_PRESENT) |
           bit(picture.irap, PROPERTY_IRAP) | bit(type == nal_idr_w_radl || type == nal_idr_n_lp, PROPERTY_IDR) |
           bit(is_intra_picture(picture.slices), PROPERTY_INTRA);
}

void fill_tiles(PicParams& out, const hevc_pps_s& pps) {
    // Returning early leaves the tile fields as the caller set them, so the structure must arrive
    // zeroed. With uniform spacing the two counts are enough, and the widths and heights stay
    // untouched.
    if (pps.tiles_enabled_flag == 0) {
        return;
    }
    out.num_tile_columns_minus1 = static_cast<uint8_t>(pps.num_tile_columns - 1);
    out.num_tile_rows_minus1 = static_cast<uint8_t>(pps.num_tile_rows - 1);
    if (pps.uniform_spacing_flag != 0) {
        return;
    }
    // The PPS in use holds every column width and row height, the last ones included; the picture parameters
    // have room for 19 and 21 of them.
    const size_t columns = std::min<size_t>(pps.num_tile_columns, std::size(out.column_width_minus1));
    for (size_t i = 0; i < columns; ++i) {
        out.column_width_minus1[i] = static_cast<uint16_t>(pps.column_width[i] - 1);
    }
    const size_t rows = std::min<size_t>(pps.num_tile_rows, std::size(out.row_height_minus1));
    for (size_t i = 0; i < rows; ++i) {
        out.row_height_minus1[i] = static_cast<uint16_t>(pps.row_height[i] - 1);
    }
}

void fill_short_term_set(PicParams& out, const hevc_slice_hdr_s* first) {
    // The two fields describe a set coded in the slice header itself. When the slice picks a set
    // from the SPS they keep the caller's zeros. H.265 requires the same choice in every slice
    // segment of a picture, so reading the first is enough.
    if (first == nullptr || first->short_term_ref_pic_set_sps_flag != 0) {
        return;
    }
    // The accelerator needs NumDeltaPocs[RefRpsIdx] only for a set predicted from another one.
    const hevc_st_ref_pic_set_s& own = first->st_ref_pic_set;
    out.ucNumDeltaPocsOfRefRpsIdx = own.inter_ref_pic_set_prediction_flag != 0 ? own.ref_num_delta_pocs : 0;
    out.wNumBitsForShortTermRPSInSlice = static_cast<uint16_t>(first->st_ref_pic_set_bits);
}

void fill_references(PicParams& out, const dec_hevc_core::reference_tables_s& tables) {
    // The size of entries drives both arrays, so it must not exceed their 15 elements, and pocs
    // must be at least as long. The three subsets below have room for 8 bytes each.
    for (size_t i = 0; i < tables.entries.size(); ++i) {
        out.RefPicList[i].bPicEntry = tables.entries[i];
        out.PicOrderCntValList[i] = tables.pocs[i];
    }
    std::copy(tables.st_curr_before.begin(), tables.st_curr_before.end(), out.RefPicSetStCurrBefore);
    std::copy(tables.st_curr_after.begin(), tables.st_curr_after.end(), out.RefPicSetStCurrAfter);
    std::copy(tables.lt_curr.begin(), tables.lt_curr.end(), out.RefPicSetLtCurr);
}

}  // namespace

PictureView view_of(const dec_hevc_core::picture_c& picture,
                    std::vector<SlicePiece, quorvane::memory::Allocator<SlicePiece>>& slices) {
    // Clearing keeps the vector's capacity, so later pictures with no more segments cause no new
    // allocation.
    slices.clear();
    if (const dec_hevc_core::Segments* segments = picture.segments()) {
        for (uint32_t k = 0; k < segments->segment_count(); ++k) {
            const dec_hevc_core::Segment& segment = segments->segment(k);
            // The piece points into the segment's storage and copies no bytes. Its length is
            // data_end_in_buffer, not the size of the data container.
            slices.push_back({&segment.header,
                              {segment.data.data(), segment.data_end_in_buffer},
                              {segment.emulation_positions.data(), segment.emulation_positions.size()}});
        }
    }
    PictureView view;
    // Both parameter sets are dereferenced without a test, so the picture must already have them.
    view.sps = &picture.sps()->record;
    view.pps = &picture.pps()->record;
    view.scaling_lists = picture.pps()->scaling_lists;
    view.scaling_dc = picture.pps()->scaling_dc;
    view.references = &picture.reference_tables();
    // The span is taken after the last push_back, because growth of the vector moves its storage
    // and would leave an earlier span dangling.
    view.slices = slices;
    view.id = picture.id();
    view.poc = picture.poc();
    view.irap = picture.has(dec_hevc_core::PICTURE_IRAP);
    view.no_reordering = picture.has(dec_hevc_core::PICTURE_OUTPUT_AT_ONCE);
    return view;
}

void check_describable(const PictureView& picture) {
    // Index 127 with the long-term bit set would be 0xff, the mark of an unused entry, so 126 is
    // the highest usable surface.
    if (picture.id >= surface_index_limit) {
        throw HardwareAccelerationException("Surface index out of range");
    }
    if (picture.references != nullptr && picture.references->overflow) {
        throw HardwareAccelerationException("Reference picture set doesn't fit the DXVA picture parameters");
    }
}

// Expects a zeroed structure, as commit_picture_buffers passes: the reserved words and the fields
// its helpers skip are not written here. The sps and pps pointers must be set, while slices may be
// empty and references null.
void fillPicParamsHevc(PicParams& out, const PictureView& picture) {
    const hevc_sps_s& sps = *picture.sps;
    const hevc_pps_s& pps = *picture.pps;
    const hevc_slice_hdr_s* first = picture.slices.empty() ? nullptr : picture.slices.front().header;
    const uint32_t min_cb = sps.log2_min_luma_coding_block_size;
    const uint32_t highest = dec_hevc_core::highest_sub_layer(sps.sps_max_sub_layers);

    // H.265 makes the coded size a multiple of the smallest coding block, so the shift loses
    // nothing: 1920 x 1088 with 8 x 8 blocks (min_cb 3) gives 240 x 136.
    out.PicWidthInMinCbsY = static_cast<uint16_t>(sps.pic_width_in_luma_samples >> min_cb);
    out.PicHeightInMinCbsY = static_cast<uint16_t>(sps.pic_height_in_luma_samples >> min_cb);
    out.wFormatAndSequenceInfoFlags = format_flags(sps, picture.no_reordering);
    // The mask leaves bit 7 clear, so the current picture is not marked as a long-term reference.
    out.CurrPic.bPicEntry = static_cast<uint8_t>(picture.id & pic_entry_index_mask);
    out.sps_max_dec_pic_buffering_minus1 = static_cast<uint8_t>(sps.sps_max_dec_pic_buffering[highest] - 1);
    out.log2_min_luma_coding_block_size_minus3 = static_cast<uint8_t>(min_cb - 3);
    out.log2_diff_max_min_luma_coding_block_size = sps.log2_diff_max_min_luma_coding_block_size;
    out.log2_min_transform_block_size_minus2 = static_cast<uint8_t>(sps.log2_min_luma_transform_block_size - 2);
    out.log2_diff_max_min_transform_block_size = sps.log2_diff_max_min_luma_transform_block_size;
    out.max_transform_hierarchy_depth_inter = sps.max_transform_hierarchy_depth_inter;
    out.max_transform_hierarchy_depth_intra = sps.max_transform_hierarchy_depth_intra;
    out.num_short_term_ref_pic_sets = sps.num_short_term_ref_pic_sets;
    out.num_long_term_ref_pics_sps = sps.long_term_ref_pics_present_flag != 0 ? sps.num_long_term_ref_pics_sps : 0;
    out.num_ref_idx_l0_default_active_minus1 = static_cast<uint8_t>(pps.num_ref_idx_l0_default_active - 1);
    out.num_ref_idx_l1_default_active_minus1 = static_cast<uint8_t>(pps.num_ref_idx_l1_default_active - 1);
    // The record holds the complete QP, so 30 becomes 4 and 20 becomes -6; hence the signed type.
    out.init_qp_minus26 = static_cast<int8_t>(pps.init_qp - 26);
    fill_short_term_set(out, first);
    out.dwCodingParamToolFlags = tool_flags(sps, pps);
    out.dwCodingSettingPicturePropertyFlags = property_flags(pps, picture);
    out.pps_cb_qp_offset = pps.pps_cb_qp_offset;
    out.pps_cr_qp_offset = pps.pps_cr_qp_offset;
    fill_tiles(out, pps);
    out.diff_cu_qp_delta_depth = pps.cu_qp_delta_enabled_flag != 0 ? pps.diff_cu_qp_delta_depth : 0;
    // The record holds the offset itself, twice the coded element: -6 goes out as -3.
    out.pps_beta_offset_div2 = static_cast<int8_t>(pps.pps_beta_offset / 2);
    out.pps_tc_offset_div2 = static_cast<int8_t>(pps.pps_tc_offset / 2);
    out.log2_parallel_merge_level_minus2 = static_cast<uint8_t>(pps.log2_parallel_merge_level - 2);
    out.CurrPicOrderCntVal = picture.poc;
    if (picture.references != nullptr) {
        fill_references(out, *picture.references);
    } else {
        // Without a reference table the defaults of reference_tables_s go out instead. An entry of
        // plain zero would read as surface 0; the unused mark is 0xff.
        fill_references(out, dec_hevc_core::reference_tables_s{});
    }
    // The status report returns this number in 16 bits, which an identifier that passed
    // check_describable fits.
    out.StatusReportFeedbackNumber = picture.id;
}

// The raster lists are reordered into diagonal scan order on the way out. Both scaling_lists and
// scaling_dc must be set; commit_picture_buffers calls this just when the SPS enables scaling
// lists.
void fillQmatrixHevc(Qmatrix& out, const PictureView& picture) {
    // Lists (sizeId, matrixId) sit at 6 sizeId + matrixId in raster order; 32x32 lists use matrixId 0 and 3.
    const auto list = [&](int size_id, int matrix_id) { return picture.scaling_lists->list[6 * size_id + matrix_id]; };
    for (int m = 0; m < 6; ++m) {
        scan_list(out.ucScalingLists0[m], list(0, m), scan4x4);
        scan_list(out.ucScalingLists1[m], list(1, m), scan8x8);
        scan_list(out.ucScalingLists2[m], list(2, m), scan8x8);
        // Lists for 16x16 and 32x32 blocks are stored as 8x8 values plus a separate DC value,
        // which the two smaller sizes don't have.
        out.ucScalingListDCCoefSizeID2[m] = picture.scaling_dc[6 * 2 + m];
    }
    for (int m = 0; m < 2; ++m) {
        // For m = 1 this reads list 6 * 3 + 3 = 21.
        scan_list(out.ucScalingLists3[m], list(3, 3 * m), scan8x8);
        out.ucScalingListDCCoefSizeID3[m] = picture.scaling_dc[6 * 3 + 3 * m];
    }
}

void fillSliceShortHevc(std::span<SliceShort> out, std::span<const SlicePiece> slices) {
    // Also protects the index slices.size() - 1 below, which would wrap for an empty span.
    if (slices.empty()) {
        return;
    }
    uint64_t offset = 0;
    for (size_t i = 0; i < slices.size(); ++i) {
        const uint64_t size = slices[i].stream_size();
        // The final 0 tells the accelerator that the slice lies wholly in this buffer. Offsets are
        // running sums, so entries must follow the order in which fillBitstreamHevc writes the
        // segments.
        out[i] = {static_cast<uint32_t>(offset), static_cast<uint32_t>(size), 0};
        offset += size;
    }
    // The last entry also covers the padding, so that the entries span the whole bitstream buffer.
    out[slices.size() - 1].SliceBytesInBuffer += static_cast<uint32_t>(bitstream_size(slices) - offset);
}

uint64_t bitstream_size(std::span<const SlicePiece> slices) {
    uint64_t total = 0;
    for (const SlicePiece& slice : slices) {
        total += slice.stream_size();
    }
    // Rounds up to the alignment: 0 stays 0, 1 gives 128, 128 stays 128 and 129 gives 256.
    return (total + bitstream_alignment - 1) / bitstream_alignment * bitstream_alignment;
}

// Stored bytes 00 00 01 42 01 00 00 01 with removed position 4 come out as 00 00 01 42 01 00 00 03
// 01: the target is 3 + 4 = 7, so seven bytes are copied before the 03 and one after it.
uint64_t fillBitstreamHevc(std::span<uint8_t> out, std::span<const SlicePiece> slices) {
    constexpr uint32_t start_code_size = 3;
    constexpr uint8_t emulation_prevention_byte = 0x03;
    uint8_t* write = out.data();
    for (const SlicePiece& slice : slices) {
        // Each removed byte goes back at its received position; the stored bytes fill the gaps between them.
        const uint8_t* read = slice.bytes.data();
        const uint8_t* const end = read + slice.bytes.size();
        uint8_t* const base = write;
        for (const uint32_t position : slice.removed) {
            // Positions count the received bytes, earlier restored ones included, and write has
            // advanced over those too, so no correction is needed. They must ascend, or target -
            // write would turn negative and become a huge size.
            uint8_t* const target = base + start_code_size + position;
            // The second bound keeps the copy from reading past the stored bytes.
            const size_t run = std::min<size_t>(static_cast<size_t>(target - write), static_cast<size_t>(end - read));
            write = std::copy_n(read, run, write);
            read += run;
            *write++ = emulation_prevention_byte;
        }
        // Copies what follows the last restored byte, or the whole segment when nothing was
        // removed.
        write = std::copy(read, end, write);
    }
    const uint64_t padded = bitstream_size(slices);
    // Overwrites whatever the buffer held before, since the last slice entry counts this padding
    // as its own bytes.
    std::fill(write, out.data() + padded, uint8_t{0});
    return padded;
}

}  // namespace hevc::decoder::hardware::dxva
