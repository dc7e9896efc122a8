// The DXVA HEVC buffers that a graphics adapter's decoder reads: picture parameters, inverse quantisation
// matrices, short slice control entries and the status report. The layouts are those of the published DirectX
// Video Acceleration specification for HEVC; they are declared here so that the platform-neutral builders and
// their tests need no Windows header (a Windows-only test holds every offset against the toolchain's own).
//
// Bit fields of the published structures are kept as whole words with named bit positions, so that the layout
// does not depend on how a compiler allocates bit fields.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hevc::decoder::hardware::dxva {

#pragma pack(push, 1)

// One picture entry: the decoder surface index in bits 0-6; bit 7 (AssociatedFlag) marks a long-term reference.
struct PicEntry {
    uint8_t bPicEntry;
};

inline constexpr uint8_t pic_entry_index_mask = 0x7f;
inline constexpr uint8_t pic_entry_long_term = 0x80;
inline constexpr uint8_t pic_entry_unused = 0xff;

struct PicParams {
    uint16_t PicWidthInMinCbsY;
    uint16_t PicHeightInMinCbsY;
    uint16_t wFormatAndSequenceInfoFlags;
    PicEntry CurrPic;
    uint8_t sps_max_dec_pic_buffering_minus1;
    uint8_t log2_min_luma_coding_block_size_minus3;
    uint8_t log2_diff_max_min_luma_coding_block_size;
    uint8_t log2_min_transform_block_size_minus2;
    uint8_t log2_diff_max_min_transform_block_size;
    uint8_t max_transform_hierarchy_depth_inter;
    uint8_t max_transform_hierarchy_depth_intra;
    uint8_t num_short_term_ref_pic_sets;
    uint8_t num_long_term_ref_pics_sps;
    uint8_t num_ref_idx_l0_default_active_minus1;
    uint8_t num_ref_idx_l1_default_active_minus1;
    int8_t init_qp_minus26;
    uint8_t ucNumDeltaPocsOfRefRpsIdx;
    uint16_t wNumBitsForShortTermRPSInSlice;
    uint16_t ReservedBits2;
    uint32_t dwCodingParamToolFlags;
    uint32_t dwCodingSettingPicturePropertyFlags;
    int8_t pps_cb_qp_offset;
    int8_t pps_cr_qp_offset;
    uint8_t num_tile_columns_minus1;
    uint8_t num_tile_rows_minus1;
    uint16_t column_width_minus1[19];
    uint16_t row_height_minus1[21];
    uint8_t diff_cu_qp_delta_depth;
    int8_t pps_beta_offset_div2;
    int8_t pps_tc_offset_div2;
    uint8_t log2_parallel_merge_level_minus2;
    int32_t CurrPicOrderCntVal;
    PicEntry RefPicList[15];
    uint8_t ReservedBits5;
    int32_t PicOrderCntValList[15];
    uint8_t RefPicSetStCurrBefore[8];
    uint8_t RefPicSetStCurrAfter[8];
    uint8_t RefPicSetLtCurr[8];
    uint16_t ReservedBits6;
    uint16_t ReservedBits7;
    uint32_t StatusReportFeedbackNumber;
};

struct Qmatrix {
    uint8_t ucScalingLists0[6][16];
    uint8_t ucScalingLists1[6][64];
    uint8_t ucScalingLists2[6][64];
    uint8_t ucScalingLists3[2][64];
    uint8_t ucScalingListDCCoefSizeID2[6];
    uint8_t ucScalingListDCCoefSizeID3[2];
};

struct SliceShort {
    uint32_t BSNALunitDataLocation;
    uint32_t SliceBytesInBuffer;
    uint16_t wBadSliceChopping;
};

// The answer of the status query (decoder extension function 7).
struct Status {
    uint16_t StatusReportFeedbackNumber;
    PicEntry CurrPic;
    uint8_t bBufType;
    uint8_t bStatus;
    uint8_t bReserved8Bits;
    uint16_t wNumMbsAffected;
};

#pragma pack(pop)

static_assert(sizeof(PicParams) == 232);
static_assert(offsetof(PicParams, dwCodingParamToolFlags) == 24);
static_assert(offsetof(PicParams, column_width_minus1) == 36);
static_assert(offsetof(PicParams, row_height_minus1) == 74);
static_assert(offsetof(PicParams, CurrPicOrderCntVal) == 120);
static_assert(offsetof(PicParams, RefPicList) == 124);
static_assert(offsetof(PicParams, PicOrderCntValList) == 140);
static_assert(offsetof(PicParams, RefPicSetStCurrBefore) == 200);
static_assert(offsetof(PicParams, StatusReportFeedbackNumber) == 228);
static_assert(sizeof(Qmatrix) == 1000);
static_assert(sizeof(SliceShort) == 10);
static_assert(sizeof(Status) == 8);

inline constexpr uint32_t status_function = 7;
enum status_value : uint8_t {
    STATUS_OK = 0,
    STATUS_MINOR = 1,
    STATUS_MAJOR = 2,
    STATUS_CRITICAL = 3,
    STATUS_FATAL = 4,
};

// Bit positions of wFormatAndSequenceInfoFlags.
enum format_bits : uint32_t {
    FORMAT_CHROMA_FORMAT_IDC = 0,  // 2 bits
    FORMAT_SEPARATE_COLOUR_PLANE = 2,
    FORMAT_BIT_DEPTH_LUMA_MINUS8 = 3,    // 3 bits
    FORMAT_BIT_DEPTH_CHROMA_MINUS8 = 6,  // 3 bits
    FORMAT_LOG2_MAX_POC_LSB_MINUS4 = 9,  // 4 bits
    FORMAT_NO_PIC_REORDERING = 13,
    FORMAT_NO_BI_PRED = 14,
};

// Bit positions of dwCodingParamToolFlags.
enum tool_bits : uint32_t {
    TOOL_SCALING_LIST = 0,
    TOOL_AMP = 1,
    TOOL_SAO = 2,
    TOOL_PCM = 3,
    TOOL_PCM_BIT_DEPTH_LUMA_MINUS1 = 4,       // 4 bits
    TOOL_PCM_BIT_DEPTH_CHROMA_MINUS1 = 8,     // 4 bits
    TOOL_LOG2_MIN_PCM_CB_SIZE_MINUS3 = 12,    // 2 bits
    TOOL_LOG2_DIFF_MAX_MIN_PCM_CB_SIZE = 14,  // 2 bits
    TOOL_PCM_LOOP_FILTER_DISABLED = 16,
    TOOL_LONG_TERM_REF_PICS_PRESENT = 17,
    TOOL_TEMPORAL_MVP = 18,
    TOOL_STRONG_INTRA_SMOOTHING = 19,
    TOOL_DEPENDENT_SLICE_SEGMENTS = 20,
    TOOL_OUTPUT_FLAG_PRESENT = 21,
    TOOL_NUM_EXTRA_SLICE_HEADER_BITS = 22,  // 3 bits
    TOOL_SIGN_DATA_HIDING = 25,
    TOOL_CABAC_INIT_PRESENT = 26,
};

// Bit positions of dwCodingSettingPicturePropertyFlags.
enum property_bits : uint32_t {
    PROPERTY_CONSTRAINED_INTRA_PRED = 0,
    PROPERTY_TRANSFORM_SKIP = 1,
    PROPERTY_CU_QP_DELTA = 2,
    PROPERTY_SLICE_CHROMA_QP_OFFSETS_PRESENT = 3,
    PROPERTY_WEIGHTED_PRED = 4,
    PROPERTY_WEIGHTED_BIPRED = 5,
    PROPERTY_TRANSQUANT_BYPASS = 6,
    PROPERTY_TILES = 7,
    PROPERTY_ENTROPY_CODING_SYNC = 8,
    PROPERTY_UNIFORM_SPACING = 9,
    PROPERTY_LOOP_FILTER_ACROSS_TILES = 10,
    PROPERTY_LOOP_FILTER_ACROSS_SLICES = 11,
    PROPERTY_DEBLOCKING_OVERRIDE = 12,
    PROPERTY_DEBLOCKING_DISABLED = 13,
    PROPERTY_LISTS_MODIFICATION_PRESENT = 14,
    PROPERTY_SLICE_HEADER_EXTENSION_PRESENT = 15,
    PROPERTY_IRAP = 16,
    PROPERTY_IDR = 17,
    PROPERTY_INTRA = 18,
};

}  // namespace hevc::decoder::hardware::dxva
