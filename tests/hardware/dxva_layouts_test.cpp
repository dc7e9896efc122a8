// The project's DXVA records against the Windows toolchain's own declarations, field by field.
#ifdef _WIN32

#include <gtest/gtest.h>

// clang-format off
#include <windows.h>
#include <d3d11.h>
#include <d3d9.h>
#include <dxva2api.h>
#include <dxva.h>
// clang-format on

#include <cstddef>

#include "hardware/dxva_hevc_structures.h"
#include "quorvane/hevc_hardware.h"

namespace hevc::decoder::hardware::dxva {
namespace {

// Compile-time checks hold each project record to the toolchain's size and to the offsets and
// sizes of the listed fields, so a mismatch stops the build before a test can run. The positions
// of bit fields inside a flag word are left to a runtime test, which sets them through the
// toolchain's names and compares the whole word with the project's shift constants. A last test
// pins the size of the Direct3D 11 configuration record. The macro compares offset and size but
// not type, so a signed field passes against an unsigned one of the same width.
#define QVR_SAME_FIELD(ours, theirs, field) \
    static_assert(offsetof(ours, field) == offsetof(theirs, field) && sizeof(ours::field) == sizeof(theirs::field))

// Equal totals also catch a difference behind the last listed field, such as tail padding, which
// no offset below would show.
static_assert(sizeof(PicParams) == sizeof(DXVA_PicParams_HEVC));
QVR_SAME_FIELD(PicParams, DXVA_PicParams_HEVC, PicWidthInMinCbsY);
QVR_SAME_FIELD(PicParams, DXVA_PicParams_HEVC, wFormatAndSequenceInfoFlags);
QVR_SAME_FIELD(PicParams, DXVA_PicParams_HEVC, CurrPic);
QVR_SAME_FIELD(PicParams, DXVA_PicParams_HEVC, sps_max_dec_pic_buffering_minus1);
QVR_SAME_FIELD(PicParams, DXVA_PicParams_HEVC, ucNumDeltaPocsOfRefRpsIdx);
QVR_SAME_FIELD(PicParams, DXVA_PicParams_HEVC, wNumBitsForShortTermRPSInSlice);
// Only the whole word is compared here, because offsetof cannot name a bit field.
QVR_SAME_FIELD(PicParams, DXVA_PicParams_HEVC, dwCodingParamToolFlags);
QVR_SAME_FIELD(PicParams, DXVA_PicParams_HEVC, dwCodingSettingPicturePropertyFlags);
QVR_SAME_FIELD(PicParams, DXVA_PicParams_HEVC, pps_cb_qp_offset);
QVR_SAME_FIELD(PicParams, DXVA_PicParams_HEVC, num_tile_columns_minus1);
// For an array, sizeof covers all elements, so a different element count fails even where the
// offsets agree.
QVR_SAME_FIELD(PicParams, DXVA_PicParams_HEVC, column_width_minus1);
QVR_SAME_FIELD(PicParams, DXVA_PicParams_HEVC, row_height_minus1);
QVR_SAME_FIELD(PicParams, DXVA_PicParams_HEVC, diff_cu_qp_delta_depth);
QVR_SAME_FIELD(PicParams, DXVA_PicParams_HEVC, log2_parallel_merge_level_minus2);
QVR_SAME_FIELD(PicParams, DXVA_PicParams_HEVC, CurrPicOrderCntVal);
QVR_SAME_FIELD(PicParams, DXVA_PicParams_HEVC, RefPicList);
QVR_SAME_FIELD(PicParams, DXVA_PicParams_HEVC, PicOrderCntValList);
QVR_SAME_FIELD(PicParams, DXVA_PicParams_HEVC, RefPicSetStCurrBefore);
QVR_SAME_FIELD(PicParams, DXVA_PicParams_HEVC, RefPicSetStCurrAfter);
QVR_SAME_FIELD(PicParams, DXVA_PicParams_HEVC, RefPicSetLtCurr);
QVR_SAME_FIELD(PicParams, DXVA_PicParams_HEVC, StatusReportFeedbackNumber);

static_assert(sizeof(Qmatrix) == sizeof(DXVA_Qmatrix_HEVC));
QVR_SAME_FIELD(Qmatrix, DXVA_Qmatrix_HEVC, ucScalingLists1);
QVR_SAME_FIELD(Qmatrix, DXVA_Qmatrix_HEVC, ucScalingLists3);
QVR_SAME_FIELD(Qmatrix, DXVA_Qmatrix_HEVC, ucScalingListDCCoefSizeID2);
QVR_SAME_FIELD(Qmatrix, DXVA_Qmatrix_HEVC, ucScalingListDCCoefSizeID3);

static_assert(sizeof(SliceShort) == sizeof(DXVA_Slice_HEVC_Short));
QVR_SAME_FIELD(SliceShort, DXVA_Slice_HEVC_Short, SliceBytesInBuffer);
QVR_SAME_FIELD(SliceShort, DXVA_Slice_HEVC_Short, wBadSliceChopping);

#undef QVR_SAME_FIELD

// The flag words' bit positions as the toolchain's bit fields place them.
TEST(DxvaLayouts, FlagBitsMatchTheToolchainsBitFields) {
    DXVA_PicParams_HEVC theirs{};
    theirs.log2_max_pic_order_cnt_lsb_minus4 = 0xf;
    theirs.NoPicReorderingFlag = 1;
    // The value 0xf sets four bits, so a narrower field would lose some of them and a shifted one
    // would land elsewhere.
    EXPECT_EQ(theirs.wFormatAndSequenceInfoFlags,
              0xfu << FORMAT_LOG2_MAX_POC_LSB_MINUS4 | 1u << FORMAT_NO_PIC_REORDERING);

    theirs = {};
    theirs.pcm_sample_bit_depth_chroma_minus1 = 0xf;
    theirs.log2_diff_max_min_pcm_luma_coding_block_size = 3;
    theirs.num_extra_slice_header_bits = 7;
    theirs.cabac_init_present_flag = 1;
    EXPECT_EQ(theirs.dwCodingParamToolFlags,
              0xfu << TOOL_PCM_BIT_DEPTH_CHROMA_MINUS1 | 3u << TOOL_LOG2_DIFF_MAX_MIN_PCM_CB_SIZE |
                  7u << TOOL_NUM_EXTRA_SLICE_HEADER_BITS | 1u << TOOL_CABAC_INIT_PRESENT);

    theirs = {};
    theirs.slice_segment_header_extension_present_flag = 1;
    theirs.IntraPicFlag = 1;
    EXPECT_EQ(theirs.dwCodingSettingPicturePropertyFlags,
              1u << PROPERTY_SLICE_HEADER_EXTENSION_PRESENT | 1u << PROPERTY_INTRA);
}

// The toolchain's DXVA2 configuration record carries a 32-bit ConfigMinRenderTargetBuffCount where Windows has
// 16 bits; the Direct3D 11 record shows the size that Windows hands out.
TEST(DxvaLayouts, DecoderConfigurationsAreOneHundredBytes) {
    // Three 16-byte GUIDs, twelve 32-bit fields and two 16-bit fields give 48 + 48 + 4 = 100; with
    // a 32-bit count the sum would be 102, padded to 104.
    EXPECT_EQ(sizeof(D3D11_VIDEO_DECODER_CONFIG), 100u);
}

}  // namespace
}  // namespace hevc::decoder::hardware::dxva

#endif
