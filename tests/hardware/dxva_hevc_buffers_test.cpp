// The DXVA HEVC buffers against hand-worked values: slice control and bitstream layout with padding and restored
// emulation-prevention bytes, matrices in up-right diagonal order, and the picture parameters of a hand-made SPS
// and PPS.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "core/backend.h"
#include "core/reference_tables.h"
#include "hardware/dxva_hevc_buffers.h"

namespace hevc::decoder::hardware::dxva {
namespace {

// A stored slice segment: 00 00 01 and `nal_size` bytes of NAL unit as received, less the removed bytes.
struct StoredSlice {
    hevc_slice_hdr_s header{};
    // Must stay declared before removed: members are initialised in declaration order, and the
    // size of bytes is read from removed_positions before removed moves from it.
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> removed;

    // Positions count from the first NAL unit byte as received, without the start code. There must
    // be no more of them than nal_size, since bytes 0 to 2 are written below. A 30-byte unit with
    // two removed bytes is stored in 3 + 30 - 2 = 31 bytes.
    StoredSlice(uint32_t nal_size, std::vector<uint32_t> removed_positions = {}, uint8_t fill = 0x40)
        : bytes(3 + nal_size - removed_positions.size(), fill), removed(std::move(removed_positions)) {
        bytes[0] = 0;
        bytes[1] = 0;
        bytes[2] = 1;
        header.slice_type = 2;
    }
    SlicePiece piece() const { return {&header, bytes, removed}; }
};

// Call this once the vector is complete: each piece holds the address of its slice's header, and
// adding a slice later can reallocate the vector and leave those pointers dangling.
std::vector<SlicePiece> pieces(const std::vector<StoredSlice>& slices) {
    std::vector<SlicePiece> out;
    for (const StoredSlice& slice : slices) {
        out.push_back(slice.piece());
    }
    return out;
}

struct SliceLayoutCase {
    std::vector<uint32_t> nal_sizes;
    uint64_t padded;
    std::vector<std::pair<uint32_t, uint32_t>> entries;  // location, bytes
};

// Each NAL unit takes 3 more bytes for its start code, and the total is rounded up to a multiple
// of 128. The last entry takes in the padding: 100, 200 and 47 give 103 + 203 + 50 = 356, padded
// to 384, so the last entry covers 50 + 28 = 78 bytes. Locations point at the start codes, hence
// 0, 103 and 306.
TEST(DxvaSliceControl, EntriesCoverThePaddedBitstream) {
    const SliceLayoutCase cases[] = {
        {{100}, 128, {{0, 128}}},
        {{100, 200}, 384, {{0, 103}, {103, 281}}},
        {{100, 200, 47}, 384, {{0, 103}, {103, 203}, {306, 78}}},
        {{125}, 128, {{0, 128}}},  // already a multiple of 128: no padding
    };
    for (const SliceLayoutCase& c : cases) {
        std::vector<StoredSlice> slices;
        for (const uint32_t size : c.nal_sizes) {
            slices.emplace_back(size);
        }
        const std::vector<SlicePiece> list = pieces(slices);
        EXPECT_EQ(bitstream_size(list), c.padded);
        std::vector<SliceShort> entries(list.size());
        fillSliceShortHevc(entries, list);
        for (size_t i = 0; i < entries.size(); ++i) {
            // The entries are packed: their fields are read by value, never bound to references.
            const uint32_t location = entries[i].BSNALunitDataLocation;
            const uint32_t bytes = entries[i].SliceBytesInBuffer;
            const uint16_t chopping = entries[i].wBadSliceChopping;
            EXPECT_EQ(location, c.entries[i].first) << i;
            EXPECT_EQ(bytes, c.entries[i].second) << i;
            EXPECT_EQ(chopping, 0);
        }
    }
}

TEST(DxvaBitstream, RestoresEmulationPreventionBytesAndPadsWithZeros) {
    // A 30-byte NAL unit as received, whose bytes 7 and 20 were emulation-prevention bytes.
    std::vector<StoredSlice> slices;
    slices.emplace_back(30, std::vector<uint32_t>{7, 20});
    std::iota(slices[0].bytes.begin() + 3, slices[0].bytes.end(), uint8_t{0x10});
    slices.emplace_back(10, std::vector<uint32_t>{}, 0x77);
    const std::vector<SlicePiece> list = pieces(slices);

    std::vector<uint8_t> out(256, 0xee);
    EXPECT_EQ(fillBitstreamHevc(out, list), 128u);

    std::vector<uint8_t> expected(256, 0xee);  // nothing is written past the padded size
    std::fill(expected.begin(), expected.begin() + 128, uint8_t{0});
    expected[2] = 1;
    uint8_t next = 0x10;
    for (uint32_t offset = 0; offset < 30; ++offset) {
        // next moves on at kept bytes only: offset 6 gets 0x16, offset 7 the restored 3 and offset
        // 8 gets 0x17. Positions refer to the unit with its bytes restored, so the 3 at offset 7
        // counts towards offset 20.
        expected[3 + offset] = offset == 7 || offset == 20 ? uint8_t{3} : next++;
    }
    // The first unit fills bytes 0 to 32, so the second start code is at 33 to 35 and its payload
    // at 36 to 45; 46 to 127 stay zero as padding.
    expected[35] = 1;
    std::fill(expected.begin() + 36, expected.begin() + 46, uint8_t{0x77});
    EXPECT_EQ(out, expected);
}

// 4x4 raster position -> scan index (H.265 6.5.3).
constexpr uint8_t scan_index_4x4[16] = {0, 2, 5, 9, 1, 4, 8, 12, 3, 7, 11, 14, 6, 10, 13, 15};

TEST(DxvaQmatrix, ListsGoOutInUpRightDiagonalOrder) {
    hevc_scaling_lists_s lists{};
    uint8_t dc[24] = {};
    // The 24 lists stand in groups of six by size: 0 to 5 are 4x4, 6 to 11 are 8x8, 12 to 17 are
    // 16x16 and 18 to 23 are 32x32. Entries wrap at 256, so list 5 starts at 320 - 256 = 64.
    for (int i = 0; i < 24; ++i) {
        for (int k = 0; k < 64; ++k) {
            lists.list[i][k] = static_cast<uint8_t>(i * 64 + k);
        }
        dc[i] = static_cast<uint8_t>(100 + i);
    }
    PictureView picture;
    picture.scaling_lists = &lists;
    picture.scaling_dc = dc;
    Qmatrix out{};
    fillQmatrixHevc(out, picture);

    for (int raster = 0; raster < 16; ++raster) {
        EXPECT_EQ(out.ucScalingLists0[5][scan_index_4x4[raster]], lists.list[5][raster]);
    }
    // The 8x8 scan starts (0,0), (0,1), (1,0), (0,2), (1,1), (2,0) and ends at (7,7).
    const uint8_t first_8x8[] = {0, 8, 1, 16, 9, 2};
    for (int s = 0; s < 6; ++s) {
        EXPECT_EQ(out.ucScalingLists1[0][s], lists.list[6][first_8x8[s]]);
        EXPECT_EQ(out.ucScalingLists2[3][s], lists.list[15][first_8x8[s]]);
    }
    EXPECT_EQ(out.ucScalingLists1[2][63], lists.list[8][63]);
    // 32x32: matrixId 0 and 3 only, with their DC values.
    EXPECT_EQ(out.ucScalingLists3[1][1], lists.list[21][8]);
    EXPECT_EQ(out.ucScalingListDCCoefSizeID2[4], 100 + 16);
    EXPECT_EQ(out.ucScalingListDCCoefSizeID3[0], 100 + 18);
    EXPECT_EQ(out.ucScalingListDCCoefSizeID3[1], 100 + 21);
}

// A 1920 x 1080 Main stream with a few tools on, as the parsers record it.
struct Stream {
    hevc_sps_s sps{};
    hevc_pps_s pps{};
    dec_hevc_core::reference_tables_s references;
    std::vector<StoredSlice> slices;
    std::vector<SlicePiece> list;

    Stream() {
        sps.sps_max_sub_layers = 1;
        sps.chroma_format_idc = 1;
        sps.pic_width_in_luma_samples = 1920;
        sps.pic_height_in_luma_samples = 1080;
        sps.bit_depth_luma = 10;
        sps.bit_depth_chroma = 10;
        sps.log2_max_pic_order_cnt_lsb = 8;
        sps.sps_max_dec_pic_buffering[0] = 5;
        // The smallest coding block is 2^3 = 8 samples wide, which makes the picture 1920 / 8 =
        // 240 by 1080 / 8 = 135 blocks.
        sps.log2_min_luma_coding_block_size = 3;
        sps.log2_diff_max_min_luma_coding_block_size = 3;
        sps.log2_min_luma_transform_block_size = 2;
        sps.log2_diff_max_min_luma_transform_block_size = 3;
        sps.amp_enabled_flag = 1;
        sps.sample_adaptive_offset_enabled_flag = 1;
        // Stale PCM values of an earlier SPS with PCM off.
        sps.pcm_bit_depth_luma = 8;
        sps.log2_min_pcm_luma_coding_block_size = 4;
        sps.sps_temporal_mvp_enabled_flag = 1;
        sps.num_long_term_ref_pics_sps = 3;  // ignored: long-term pictures are off
        pps.num_ref_idx_l0_default_active = 2;
        pps.num_ref_idx_l1_default_active = 1;
        pps.init_qp = 30;
        pps.pps_cb_qp_offset = -2;
        pps.diff_cu_qp_delta_depth = 2;  // ignored: cu_qp_delta_enabled_flag is 0
        // Both deblocking offsets are stored doubled, so -4 and 6 go out as -2 and 3.
        pps.pps_beta_offset = -4;
        pps.pps_tc_offset = 6;
        pps.log2_parallel_merge_level = 2;
        pps.entropy_coding_sync_enabled_flag = 1;
        pps.num_tile_columns = 1;
        pps.num_tile_rows = 1;
        slices.emplace_back(50);
        slices.back().header.nal_unit.nal_unit_type = 1;
        slices.back().header.slice_type = 1;  // P
    }

    // The view points at the parameter sets and references of this Stream, so later changes to
    // them show through it and the Stream must outlive it. Take a new view after adding a slice,
    // because the pieces are gathered here.
    PictureView view() {
        list = pieces(slices);
        PictureView picture;
        picture.sps = &sps;
        picture.pps = &pps;
        picture.references = &references;
        picture.slices = list;
        picture.id = 9;
        picture.poc = -3;
        return picture;
    }
};

TEST(DxvaPicParams, CarryTheParameterSetsAndThePicture) {
    Stream stream;
    // The arguments begin with slot, picture id and POC, then whether the current picture uses the
    // entry and whether it is long-term. Slot 1 is held but unused, so it must appear in
    // RefPicList and in none of the sets.
    stream.references.set(0, 4, -4, true, false, true);
    stream.references.set(1, 6, -8, false, false, true);
    stream.references.set(2, 2, -40, true, true, false);
    PictureView picture = stream.view();
    picture.no_reordering = true;
    // DXVA structures are byte-packed, and EXPECT_EQ binds references to their fields; the 8-byte
    // start keeps the wider fields aligned.
    alignas(8) PicParams out{};
    fillPicParamsHevc(out, picture);

    EXPECT_EQ(out.PicWidthInMinCbsY, 240);
    EXPECT_EQ(out.PicHeightInMinCbsY, 135);
    // chroma 1, luma and chroma depth 2 each, log2_max_pic_order_cnt_lsb_minus4 4, NoPicReorderingFlag.
    EXPECT_EQ(out.wFormatAndSequenceInfoFlags, 1 | 2 << 3 | 2 << 6 | 4 << 9 | 1 << 13);
    EXPECT_EQ(out.CurrPic.bPicEntry, 9);
    EXPECT_EQ(out.sps_max_dec_pic_buffering_minus1, 4);
    EXPECT_EQ(out.log2_min_luma_coding_block_size_minus3, 0);
    EXPECT_EQ(out.log2_diff_max_min_transform_block_size, 3);
    EXPECT_EQ(out.num_long_term_ref_pics_sps, 0);
    EXPECT_EQ(out.num_ref_idx_l0_default_active_minus1, 1);
    EXPECT_EQ(out.init_qp_minus26, 4);
    // AMP, SAO and temporal MVP; the stale PCM values stay out.
    EXPECT_EQ(out.dwCodingParamToolFlags, 1u << 1 | 1u << 2 | 1u << 18);
    // Wavefronts only; a P slice makes the picture not intra, nal_unit_type 1 neither IRAP nor IDR.
    EXPECT_EQ(out.dwCodingSettingPicturePropertyFlags, 1u << 8);
    EXPECT_EQ(out.pps_cb_qp_offset, -2);
    EXPECT_EQ(out.diff_cu_qp_delta_depth, 0);
    EXPECT_EQ(out.pps_beta_offset_div2, -2);
    EXPECT_EQ(out.pps_tc_offset_div2, 3);
    EXPECT_EQ(out.log2_parallel_merge_level_minus2, 0);
    EXPECT_EQ(out.num_tile_columns_minus1, 0);
    EXPECT_EQ(out.CurrPicOrderCntVal, -3);
    // Bit 7 marks the used long-term entry only.
    EXPECT_EQ(out.RefPicList[0].bPicEntry, 4);
    EXPECT_EQ(out.RefPicList[1].bPicEntry, 6);
    EXPECT_EQ(out.RefPicList[2].bPicEntry, 0x82);
    EXPECT_EQ(out.RefPicList[3].bPicEntry, 0xff);
    EXPECT_EQ(out.PicOrderCntValList[2], -40);
    // The sets hold slots of RefPicList, not picture ids: slot 0 here, though its picture is 4.
    // 0xff marks an empty place.
    EXPECT_EQ(out.RefPicSetStCurrBefore[0], 0);
    EXPECT_EQ(out.RefPicSetStCurrBefore[1], 0xff);
    EXPECT_EQ(out.RefPicSetStCurrAfter[0], 0xff);
    EXPECT_EQ(out.RefPicSetLtCurr[0], 2);
    EXPECT_EQ(out.StatusReportFeedbackNumber, 9u);
}

TEST(DxvaPicParams, IntraIrapIdrAndPcmFlags) {
    Stream stream;
    stream.sps.pcm_enabled_flag = 1;
    stream.sps.pcm_bit_depth_luma = 8;
    stream.sps.pcm_bit_depth_chroma = 7;
    stream.sps.log2_min_pcm_luma_coding_block_size = 4;
    stream.sps.log2_diff_max_min_pcm_luma_coding_block_size = 1;
    stream.slices.front().header.nal_unit.nal_unit_type = 19;
    stream.slices.front().header.slice_type = 2;
    // A dependent segment keeps the type of its slice; its own byte does not count.
    stream.slices.emplace_back(20);
    stream.slices.back().header.dependent_slice_segment_flag = 1;
    // 0 is a B slice: if it counted, the intra flag would be lost.
    stream.slices.back().header.slice_type = 0;
    PictureView picture = stream.view();
    picture.irap = true;
    alignas(8) PicParams out{};
    fillPicParamsHevc(out, picture);
    // The mask keeps the PCM fields in bits 3 to 15 and drops AMP, SAO and temporal MVP. Depths go
    // out less 1 (8 as 7, 7 as 6), the smallest block size less 3 (4 as 1), and the size
    // difference as it is.
    EXPECT_EQ(out.dwCodingParamToolFlags & 0xfff8u, 1u << 3 | 7u << 4 | 6u << 8 | 1u << 12 | 1u << 14);
    EXPECT_EQ(out.dwCodingSettingPicturePropertyFlags >> 16, 7u);  // IRAP, IDR, intra
}

TEST(DxvaPicParams, ExplicitTilesKeepNineteenColumns) {
    Stream stream;
    stream.pps.tiles_enabled_flag = 1;
    // DXVA has room for 19 column widths: the last of 20 columns needs none, as it takes what
    // remains of the picture.
    stream.pps.num_tile_columns = 20;
    stream.pps.num_tile_rows = 2;
    for (int i = 0; i < 20; ++i) {
        stream.pps.column_width[i] = static_cast<uint16_t>(i + 1);
    }
    stream.pps.row_height[0] = 10;
    stream.pps.row_height[1] = 7;
    alignas(8) PicParams out{};
    fillPicParamsHevc(out, stream.view());
    EXPECT_EQ(out.num_tile_columns_minus1, 19);
    EXPECT_EQ(out.num_tile_rows_minus1, 1);
    EXPECT_EQ(out.column_width_minus1[18], 18);
    EXPECT_EQ(out.row_height_minus1[0], 9);
    EXPECT_EQ(out.row_height_minus1[1], 6);
    // Rows beyond the second stay 0; subtracting 1 from their zero height would wrap.
    EXPECT_EQ(out.row_height_minus1[2], 0);

    stream.pps.uniform_spacing_flag = 1;
    alignas(8) PicParams uniform{};
    fillPicParamsHevc(uniform, stream.view());
    EXPECT_EQ(uniform.num_tile_columns_minus1, 19);
    EXPECT_EQ(uniform.column_width_minus1[0], 0);
}

TEST(DxvaPicParams, ShortTermSetOfTheSliceHeader) {
    Stream stream;
    hevc_slice_hdr_s& header = stream.slices.front().header;
    header.st_ref_pic_set_bits = 0x1234;
    header.st_ref_pic_set.ref_num_delta_pocs = 5;
    // With the set taken from the SPS, both counts must be 0 although the header still holds
    // 0x1234 and 5.
    header.short_term_ref_pic_set_sps_flag = 1;
    alignas(8) PicParams from_sps{};
    fillPicParamsHevc(from_sps, stream.view());
    EXPECT_EQ(from_sps.ucNumDeltaPocsOfRefRpsIdx, 0);
    EXPECT_EQ(from_sps.wNumBitsForShortTermRPSInSlice, 0);

    header.short_term_ref_pic_set_sps_flag = 0;
    alignas(8) PicParams own{};
    fillPicParamsHevc(own, stream.view());
    EXPECT_EQ(own.ucNumDeltaPocsOfRefRpsIdx, 0);  // not predicted
    EXPECT_EQ(own.wNumBitsForShortTermRPSInSlice, 0x1234);

    // A predicted set also needs the number of delta POCs in the set it is predicted from, here 5.
    header.st_ref_pic_set.inter_ref_pic_set_prediction_flag = 1;
    alignas(8) PicParams predicted{};
    fillPicParamsHevc(predicted, stream.view());
    EXPECT_EQ(predicted.ucNumDeltaPocsOfRefRpsIdx, 5);
}

TEST(DxvaPicParams, RefusesWhatThePictureEntriesCannotHold) {
    Stream stream;
    PictureView picture = stream.view();
    // Bit 7 of a picture entry is a flag, which leaves 0 to 127 for the id, and 127 with the flag
    // set would be 0xff, the mark of an empty entry. That makes 126 the highest usable id.
    picture.id = 126;
    EXPECT_NO_THROW(check_describable(picture));
    for (const uint32_t id : {127u, 200u}) {
        picture.id = id;
        try {
            check_describable(picture);
            ADD_FAILURE() << id;
        } catch (const HardwareAccelerationException& failure) {
            EXPECT_STREQ(failure.what(), "Surface index out of range");
        }
    }

    picture.id = 0;
    for (uint32_t i = 0; i < 9; ++i) {
        // Nine short-term pictures used by the current one exceed the eight places of a RefPicSet
        // array. picture points at the references, so it sees them without a new view().
        stream.references.set(i, static_cast<uint8_t>(i + 1), 0, true, false, true);
    }
    EXPECT_THROW(check_describable(picture), HardwareAccelerationException);
    stream.references.clear();
    // Slot 15 is past the 15 entries of RefPicList, 0 to 14, and is refused even though the
    // current picture does not use it. The clear() before it makes sure that the nine pictures are
    // not the cause.
    stream.references.set(15, 1, 0, false, false, true);
    EXPECT_THROW(check_describable(picture), HardwareAccelerationException);
}

}  // namespace
}  // namespace hevc::decoder::hardware::dxva
