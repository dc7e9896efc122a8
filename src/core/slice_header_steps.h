// Steps of slice segment header parsing that stand on their own: picture order count, long-term entries, entry
// point correction, parameter-set selection and activation, and the slice's deblocking thresholds. Used by the
// slice header parser; raising steps run inside its error frame.
#pragma once

#include <cstdint>
#include <span>

#include "core/bit_reader.h"
#include "core/parameter_set_store.h"

namespace dec_hevc_core {

// Empties a reference picture set: bytes 123 to 127 (its counts).
void clear_rps_counts(hevc_st_ref_pic_set_s& rps);

// PicOrderCntVal (H.265 8.3.1) from prevTid0Pic's POC; raises when it leaves 32 bits.
std::int32_t derive_pic_order_cnt(std::int32_t prev_tid0_poc, std::uint32_t lsb, int log2_max_lsb, bool msb_reset,
                                  bool is_bla_picture);

// Long-term entries of the slice (the set in force is the record's own); raises on a refusal.
void read_long_term_entries(hevc_slice_hdr_s& hdr, const hevc_sps_s& sps, bitstream_s& reader);

// NumPicTotalCurr: entries of the set used by the current picture.
std::uint32_t num_pic_total_curr(const hevc_st_ref_pic_set_s& rps);

// Turns the coded offsets (entry 1 to num) into offsets from the slice data start without emulation prevention
// bytes, none beyond `end`.
void correct_entry_points(hevc_slice_hdr_s& hdr, std::uint32_t data_start, std::uint32_t end,
                          std::span<const std::uint32_t> positions);

struct selected_sets {
    vps_t* vps = nullptr;  // all three set, or all null
    sps_t* sps = nullptr;
    pps_t* pps = nullptr;
};

// Chooses the sets a slice segment uses (synthesising a VPS for the first segment when the stream has none).
selected_sets select_parameter_sets(parameter_sets& sets, std::uint8_t pps_id, bool first_segment, bool irap);

// Activates and prepares the sets of a picture's first slice segment; on failure rolls every activation back and
// returns false. std::bad_alloc is rolled back too, then rethrown.
bool activate_parameter_sets(parameter_sets& sets, std::uint8_t vps_id, std::uint8_t sps_id, std::uint8_t pps_id,
                             bool irap);

// The thresholds of H.265 Table 8-12 at the slice's QP (offsets 9632 to 9636 of the record).
void derive_deblocking_thresholds(hevc_slice_hdr_s& hdr, const hevc_pps_s& pps, const hevc_sps_s& sps);

}  // namespace dec_hevc_core
