// Parsers of the NAL unit header and of VPS, SPS and PPS RBSPs, and the preparation of an SPS and a PPS for
// decoding.
//
// Call sequence, for each NAL unit on the feeding thread (under the controller's lock):
//
//     bitstream_init(&reader, unit_bytes, 0, unit_length);  // buffer: a power of two above length + 4 bytes
//     hevc_nal_unit_s nal{};
//     if (!parse_nal_header(nal, reader)) return;           // forbidden bit or another layer: ignore the unit
//     switch (nal.nal_unit_type) {
//     case NAL_SPS: if (!parse_sps(sets.sps, reader)) report HEVC_STATUS_STREAM_ERROR;
//                   else validate, and on refusal sets.sps.withdraw(sets.sps.last_stored_id());
//     ...
//
// A parser installs its own error frame, takes a free entry of its store, parses into it and, only when the whole
// unit is valid, stores it as pending for its id. On any error it returns 0 and the store is unchanged. A header
// that reads past the end of its NAL unit fails. Parsers emit no messages. std::bad_alloc (a store that cannot
// make an entry) propagates.
#pragma once

#include <cstdint>

#include "core/bit_reader.h"
#include "core/parameter_set_store.h"

namespace dec_hevc_core {

// Reads the two-byte NAL unit header into nal_unit_type and temporal_id. False when forbidden_zero_bit is 1 or
// nuh_layer_id is not 0 (the unit is then ignored).
bool parse_nal_header(hevc_nal_unit_s& nal, bitstream_s& reader);

// The reader stands after the NAL unit header. 1 when the set is stored as pending for its id, 0 when refused.
std::uint32_t parse_vps(vps_history_t& store, bitstream_s& reader);
std::uint32_t parse_sps(sps_history_t& store, bitstream_s& reader);
std::int32_t parse_pps(pps_history_t& store, bitstream_s& reader);

// Sub-parsers; they raise through the caller's error frame.
void parse_profile_tier_level(hevc_profile_tier_level_s& ptl, int max_sub_layers_minus1, bitstream_s& reader);
void parse_sub_layer_ptl(hevc_profile_s& profile, bitstream_s& reader);
void parse_vui(hevc_vui_s& vui, int sps_max_sub_layers, bitstream_s& reader);
// The values H.265 infers when bitstream_restriction_flag (or the whole VUI) is absent.
void set_bitstream_restriction_defaults(hevc_vui_s& vui);
void parse_hrd_parameters(hevc_vui_s& vui, int sub_layers, bool common_inf_present, bitstream_s& reader);
void parse_scaling_list_data(hevc_scaling_lists_s& lists, std::uint8_t* dc, bool present, bitstream_s& reader);
// SPS mode (1) raises sps_max_dec_pic_buffering for an explicit set that needs more; slice-header mode (0)
// refuses it.
void parse_st_ref_pic_set(hevc_sps_s& sps, int st_rps_idx, hevc_st_ref_pic_set_s& rps, bitstream_s& reader,
                          std::uint8_t sps_mode);

// Derived values of an SPS, computed at its first activation; sets the prepared flag.
void derive_sps(sps_t& sps);

// Prepares a PPS for decoding with `sps` (whose derived values exist): checks the PPS against it, fixes the tile
// sizes, the quantisation groups and the scaling lists in force, and builds the tile maps. False when the PPS
// cannot be used with this SPS. Throws std::bad_alloc.
bool setup_pps_tiles(pps_t& pps, const sps_t& sps);

}  // namespace dec_hevc_core
