// NAL unit types (H.265 Table 7-1) and the classes of them that the controller and the slice header parser
// tell apart. Plain functions of a type; any thread.
#pragma once

#include <cstdint>

namespace dec_hevc_core {

enum : std::uint8_t {
    NAL_TRAIL_R = 1,
    NAL_TSA_N = 2,
    NAL_TSA_R = 3,
    NAL_STSA_N = 4,
    NAL_STSA_R = 5,
    NAL_RASL_N = 8,
    NAL_RASL_R = 9,
    NAL_RSV_VCL_N10 = 10,
    NAL_RSV_VCL_R15 = 15,
    NAL_BLA_W_LP = 16,
    NAL_BLA_N_LP = 18,
    NAL_IDR_W_RADL = 19,
    NAL_IDR_N_LP = 20,
    NAL_CRA = 21,
    NAL_RSV_IRAP_22 = 22,
    NAL_IRAP_LAST = 23,
    NAL_RSV_VCL31 = 31,
    NAL_VPS = 32,
    NAL_SPS = 33,
    NAL_PPS = 34,
    NAL_AUD = 35,
    NAL_EOS = 36,
    NAL_EOB = 37,
    NAL_FD = 38,
    NAL_PREFIX_SEI = 39,
    NAL_SUFFIX_SEI = 40,
    NAL_RSV_NVCL41 = 41,
};

inline bool is_irap(std::uint32_t type) {
    return type >= NAL_BLA_W_LP && type <= NAL_IRAP_LAST;
}
inline bool is_idr(std::uint32_t type) {
    return type == NAL_IDR_W_RADL || type == NAL_IDR_N_LP;
}
inline bool is_bla(std::uint32_t type) {
    return type >= NAL_BLA_W_LP && type <= NAL_BLA_N_LP;
}
inline bool is_cra(std::uint32_t type) {
    return type == NAL_CRA;
}
inline bool is_rasl(std::uint32_t type) {
    return type == NAL_RASL_N || type == NAL_RASL_R;
}
inline bool is_tsa(std::uint32_t type) {
    return type == NAL_TSA_N || type == NAL_TSA_R;
}
inline bool is_stsa(std::uint32_t type) {
    return type == NAL_STSA_N || type == NAL_STSA_R;
}
// The slice segment types the decoder decodes; the reserved VCL types are not among them.
inline bool is_decoded_slice(std::uint32_t type) {
    return type <= NAL_RASL_R || (type >= NAL_BLA_W_LP && type <= NAL_CRA);
}
// The reserved VCL types 10 to 15, which a decoder ignores.
inline bool is_reserved_non_irap(std::uint32_t type) {
    return type >= NAL_RSV_VCL_N10 && type <= NAL_RSV_VCL_R15;
}
// The reserved IRAP and VCL types 22 to 31, and the reserved and unspecified non-VCL types from 41 on.
inline bool is_unspecified(std::uint32_t type) {
    return (type >= NAL_RSV_IRAP_22 && type <= NAL_RSV_VCL31) || type >= NAL_RSV_NVCL41;
}
// TRAIL_N, TSA_N, STSA_N, RADL_N and RASL_N: pictures that no picture of the same sub-layer references. The
// reserved non-reference types above them are never decoded.
inline bool is_sub_layer_non_reference(std::uint32_t type) {
    return type <= NAL_RASL_N && type % 2 == 0;
}
// Non-IRAP types whose pictures, at TemporalId 0, anchor the POC of later pictures (not RASL, RADL or SLNR).
inline bool is_tid0_anchor_type(std::uint32_t type) {
    return type == NAL_TRAIL_R || type == NAL_TSA_R || type == NAL_STSA_R;
}

}  // namespace dec_hevc_core
