// Writers of small VPS, SPS, PPS and slice segment header RBSPs for tests. Each takes a record of the fields a
// test varies, with the values of a plain 64x64 4:2:0 8-bit stream as defaults, and writes the NAL unit (header
// included) in the order of H.265 7.3.
#pragma once

#include <cstdint>
#include <vector>

#include "bit_writer.h"

namespace qvr_test {

// Writes the two header bytes in front of each parameter set: forbidden bit 0, the type, layer id
// 0, and temporal id plus one as 1. Type 33 gives 0x42 0x01. The value is cut to its low six bits,
// so types stay within 0 to 63. No emulation prevention bytes are added here or later.
inline void write_nal_header(bit_writer& w, int type) {
    w.u(1, 0).u(6, type).u(6, 0).u(3, 1);
}

// The general part fills exactly 96 bits, so the fields after it keep their place only if these
// widths add up. `reserved_bit` sets a single bit in the otherwise zero run after the four source
// flags.
inline void write_profile_tier_level(bit_writer& w, int sub_layers_minus1, int profile_idc, bool reserved_bit) {
    // Compatibility flags go out from flag 0 at the top bit, so bits 30 and 29 are flags 1 and 2.
    w.u(2, 0).u(1, 0).u(5, profile_idc).u(32, 0x60000000u >> 0);  // compatibility flags 1 and 2
    w.u(4, 0x9);                                                  // progressive, not interlaced, non-packed, frame only
    w.u(32, reserved_bit ? 1 : 0).u(11, 0).u(1, 0);
    w.u(8, 93);
    for (int i = 0; i < sub_layers_minus1; ++i) {
        // Neither a profile nor a level is present for the sub-layer, which is why no sub-layer
        // data follows the flags.
        w.u(2, 0);
    }
    if (sub_layers_minus1 > 0) {
        // Pads the flag pairs to eight entries, as the syntax demands once there is any sub-layer:
        // with 2 sub-layers, 4 bits of flags and 12 of padding make 16.
        w.u(2 * (8 - sub_layers_minus1), 0);
    }
}

struct vps_fields {
    int base_layer_flags = 3;
    int max_layers_minus1 = 0;
    int max_sub_layers_minus1 = 0;
    // Written as 16 bits; another value lets a test break the reserved field.
    std::uint32_t reserved_ffff = 0xFFFF;
};

// Builds a VPS with id 0, no timing information and no extension. The sub-layer count goes into
// three bits but also drives two loops, so it should stay within 0 to 7.
inline std::vector<std::uint8_t> write_vps(const vps_fields& f = {}) {
    bit_writer w;
    write_nal_header(w, 32);
    w.u(4, 0).u(2, f.base_layer_flags).u(6, f.max_layers_minus1).u(3, f.max_sub_layers_minus1).u(1, 1);
    w.u(16, f.reserved_ffff);
    write_profile_tier_level(w, f.max_sub_layers_minus1, 1, false);
    // Ordering info is flagged as present for every sub-layer, so the loop must write one triple
    // for each.
    w.u(1, 1);
    for (int i = 0; i <= f.max_sub_layers_minus1; ++i) {
        w.ue(4).ue(0).ue(0);
    }
    w.u(6, 0).ue(0).u(1, 0).u(1, 0);
    w.trailing_bits();
    return w.data();
}

// An explicit short-term set: negative DeltaPocs as positive distances, all used by the current picture.
struct explicit_rps {
    // Each entry is the step from the previous one, the first from the current picture: {1, 2}
    // means DeltaPocs -1 and -3. Entries must be at least 1, since the writers subtract 1 from an
    // unsigned value.
    std::vector<std::uint32_t> negative;  // delta_poc_s0_minus1 + 1, closest first
    std::vector<std::uint32_t> positive;
};

struct sps_fields {
    int max_sub_layers_minus1 = 0;
    int profile_idc = 1;
    bool ptl_reserved_bit = false;
    std::uint64_t sps_id = 0;
    std::uint64_t chroma_format_idc = 1;
    bool separate_colour_planes = false;
    std::uint64_t width = 64;
    std::uint64_t height = 64;
    bool conformance_window = false;
    std::uint64_t conf_left = 0, conf_right = 0, conf_top = 0, conf_bottom = 0;
    std::uint64_t bit_depth_luma_minus8 = 0;
    std::uint64_t bit_depth_chroma_minus8 = 0;
    // The default gives 8-bit POC LSBs. The slice writer uses this same field for the width of its
    // own LSBs.
    std::uint64_t log2_poc_lsb_minus4 = 4;
    std::uint64_t dpb_minus1 = 4;
    std::uint64_t min_cb_minus3 = 0;
    // With the default minimum coding block of 8, this makes a CTB of 16, so the default picture
    // has 4 x 4 = 16 CTBs.
    std::uint64_t diff_cb = 1;
    bool pcm = false;
    int pcm_depth_luma_minus1 = 7;
    std::vector<explicit_rps> rps;
    // All ones stands for "not set". An override changes the coded count alone; the sets that
    // follow are still those in `rps`.
    std::uint64_t num_st_rps_override = ~std::uint64_t{0};  // written instead of rps.size() when set
    bool long_term = false;
    std::vector<std::uint32_t> lt_poc_lsb;
    std::uint64_t num_lt_override = ~std::uint64_t{0};
    bool temporal_mvp = true;
    // 0 differs from -1: it writes the extension flags, all zero. A nonzero value also adds one
    // extension data bit.
    int extension_6bits = -1;  // -1: no extension flags at all
};

inline std::vector<std::uint8_t> write_sps(const sps_fields& f = {}) {
    bit_writer w;
    write_nal_header(w, 33);
    w.u(4, 0).u(3, f.max_sub_layers_minus1).u(1, 1);
    // The count above is cut to three bits by the writer, while here it is a loop bound and a
    // padding width, so it is capped at 7.
    write_profile_tier_level(w, f.max_sub_layers_minus1 > 7 ? 7 : f.max_sub_layers_minus1, f.profile_idc,
                             f.ptl_reserved_bit);
    w.ue(f.sps_id).ue(f.chroma_format_idc);
    if (f.chroma_format_idc == 3) {
        w.flag(f.separate_colour_planes);
    }
    w.ue(f.width).ue(f.height).flag(f.conformance_window);
    if (f.conformance_window) {
        w.ue(f.conf_left).ue(f.conf_right).ue(f.conf_top).ue(f.conf_bottom);
    }
    w.ue(f.bit_depth_luma_minus8).ue(f.bit_depth_chroma_minus8).ue(f.log2_poc_lsb_minus4);
    w.u(1, 1);
    for (int i = 0; i <= f.max_sub_layers_minus1 && i < 8; ++i) {
        w.ue(f.dpb_minus1).ue(0).ue(0);
    }
    w.ue(f.min_cb_minus3).ue(f.diff_cb).ue(0).ue(2).ue(1).ue(1);  // TB 4 to 16, hierarchy depths 1
    w.u(1, 0).u(1, 0).u(1, 0).flag(f.pcm);                        // no scaling lists, AMP or SAO
    if (f.pcm) {
        w.u(4, f.pcm_depth_luma_minus1).u(4, 7).ue(0).ue(0).u(1, 0);
    }
    w.ue(f.num_st_rps_override != ~std::uint64_t{0} ? f.num_st_rps_override : f.rps.size());
    for (std::size_t i = 0; i < f.rps.size(); ++i) {
        // The first set has no earlier set to be predicted from, so the syntax omits the flag for
        // it.
        if (i > 0) {
            w.u(1, 0);  // inter_ref_pic_set_prediction_flag
        }
        w.ue(f.rps[i].negative.size()).ue(f.rps[i].positive.size());
        for (auto d : f.rps[i].negative) {
            w.ue(d - 1).u(1, 1);
        }
        for (auto d : f.rps[i].positive) {
            w.ue(d - 1).u(1, 1);
        }
    }
    w.flag(f.long_term);
    if (f.long_term) {
        w.ue(f.num_lt_override != ~std::uint64_t{0} ? f.num_lt_override : f.lt_poc_lsb.size());
        for (auto lsb : f.lt_poc_lsb) {
            // Each LSB takes log2_poc_lsb_minus4 + 4 bits, 8 by default; higher bits of the value
            // are dropped.
            w.u(static_cast<int>(f.log2_poc_lsb_minus4 + 4), lsb).u(1, 1);
        }
    }
    w.flag(f.temporal_mvp).u(1, 0).u(1, 0);  // strong intra smoothing off, no VUI
    if (f.extension_6bits < 0) {
        w.u(1, 0);
    } else {
        w.u(1, 1).u(1, 0).u(1, 0).u(6, f.extension_6bits);
        if (f.extension_6bits != 0) {
            w.u(1, 0);  // one sps_extension_data_flag
        }
    }
    w.trailing_bits();
    return w.data();
}

struct pps_fields {
    std::uint64_t pps_id = 0;
    std::uint64_t sps_id = 0;
    bool dependent_slices = false;
    bool output_flag_present = false;
    std::uint64_t num_ref_idx_l0_minus1 = 0;
    std::uint64_t num_ref_idx_l1_minus1 = 0;
    std::int64_t init_qp_minus26 = 0;
    bool cu_qp_delta = false;
    std::uint64_t diff_cu_qp_delta_depth = 0;
    std::int64_t cb_qp_offset = 0;
    std::int64_t cr_qp_offset = 0;
    bool slice_chroma_qp_offsets = false;
    bool weighted_pred = false;
    bool tiles = false;
    bool wavefront = false;
    std::uint64_t tile_columns_minus1 = 0;
    std::uint64_t tile_rows_minus1 = 0;
    bool uniform_spacing = true;
    // Used when `uniform_spacing` is false. The vectors are written whole, so each needs as many
    // entries as its minus1 count: two columns take one width, and the last column gets the rest.
    std::vector<std::uint64_t> column_widths_minus1;
    std::vector<std::uint64_t> row_heights_minus1;
    bool loop_filter_across_tiles = true;
    bool deblocking_control = false;  // with it: override disabled, filter on, the two offsets below
    std::int64_t beta_offset_div2 = 0;
    std::int64_t tc_offset_div2 = 0;
    bool lists_modification = false;
    std::uint64_t log2_parallel_merge_level_minus2 = 0;
    bool range_extension = false;
    std::uint64_t chroma_qp_offset_list_len_minus1 = 0;
};

// The features fixed to zero here, such as extra slice header bits and cabac_init_present_flag,
// are what let `write_slice` leave out their fields. Turning one on means extending that function
// too.
inline std::vector<std::uint8_t> write_pps(const pps_fields& f = {}) {
    bit_writer w;
    write_nal_header(w, 34);
    w.ue(f.pps_id).ue(f.sps_id).flag(f.dependent_slices).flag(f.output_flag_present).u(3, 0);
    w.u(1, 0).u(1, 0).ue(f.num_ref_idx_l0_minus1).ue(f.num_ref_idx_l1_minus1).se(f.init_qp_minus26);
    w.u(1, 0).u(1, 0).flag(f.cu_qp_delta);
    if (f.cu_qp_delta) {
        w.ue(f.diff_cu_qp_delta_depth);
    }
    w.se(f.cb_qp_offset).se(f.cr_qp_offset).flag(f.slice_chroma_qp_offsets);
    w.flag(f.weighted_pred).u(1, 0).u(1, 0).flag(f.tiles).flag(f.wavefront);
    if (f.tiles) {
        w.ue(f.tile_columns_minus1).ue(f.tile_rows_minus1).flag(f.uniform_spacing);
        if (!f.uniform_spacing) {
            for (auto v : f.column_widths_minus1) {
                w.ue(v);
            }
            for (auto v : f.row_heights_minus1) {
                w.ue(v);
            }
        }
        w.flag(f.loop_filter_across_tiles);
    }
    // Because this is on, each independent slice header must carry its own loop filter flag.
    w.u(1, 1);  // pps_loop_filter_across_slices_enabled_flag
    w.flag(f.deblocking_control);
    if (f.deblocking_control) {
        // Override stays disabled, so slice headers have no deblocking fields.
        w.u(1, 0).u(1, 0).se(f.beta_offset_div2).se(f.tc_offset_div2);
    }
    w.u(1, 0);  // no scaling lists
    w.flag(f.lists_modification).ue(f.log2_parallel_merge_level_minus2).u(1, 0);
    w.flag(f.range_extension);
    if (f.range_extension) {
        w.u(1, 1).u(1, 0).u(6, 0);
        w.u(1, 0).u(1, 1).ue(0).ue(f.chroma_qp_offset_list_len_minus1);
        // The length is coded as given, but at most eight pairs are written, so an out-of-range
        // length can be tested without a huge loop. A value of 1 writes two pairs.
        for (std::uint64_t i = 0; i <= f.chroma_qp_offset_list_len_minus1 && i < 8; ++i) {
            w.se(1).se(-1);
        }
        w.ue(0).ue(0);
    }
    w.trailing_bits();
    return w.data();
}

// A slice segment header for the SPS and PPS written from `sps` and `pps` (their defaults), followed by
// `data_bytes` bytes of slice data.
struct slice_fields {
    int nal_type = 19;  // IDR_W_RADL
    int temporal_id = 0;
    bool first = true;
    // Independent of the PPS record's `pps_id`; a test with another id sets both.
    std::uint64_t pps_id = 0;
    // Set this only with `first` false and `dependent_slices` on in the PPS. It drops the fields
    // from the slice type to the loop filter flag, whether or not the flag itself was written.
    bool dependent = false;
    std::uint32_t address = 0;
    // 0 is B, 1 is P, 2 is I.
    std::uint64_t slice_type = 2;
    std::uint32_t poc_lsb = 0;
    bool rps_from_sps = false;
    std::uint32_t rps_idx = 0;
    explicit_rps rps;  // the slice's own explicit set
    std::uint64_t num_long_term_sps = 0;
    std::vector<std::uint32_t> long_term_lsb;  // poc_lsb_lt of entries coded in the slice, without MSB
    bool temporal_mvp = false;
    bool override_refs = false;
    std::uint64_t num_ref_idx_minus1[2] = {0, 0};
    std::uint64_t collocated_ref_idx = 0;
    std::uint64_t five_minus_max_num_merge_cand = 0;
    std::int64_t slice_qp_delta = 0;
    std::vector<std::uint32_t> entry_offsets;  // entry_point_offset_minus1 + 1
    int offset_len = 16;
    std::size_t data_bytes = 8;
};

// Smallest bit count that can index `value` entries: 16 gives 4, 5 gives 3, and both 1 and 0 give
// 0, so a one-entry table needs no index bits.
inline int ceil_log2(std::uint64_t value) {
    int bits = 0;
    while ((std::uint64_t{1} << bits) < value) {
        ++bits;
    }
    return bits;
}

// Many fields exist, or have their width, only through the parameter sets. Pass the same records
// that wrote the SPS and PPS, or the parser loses its place at the first field that differs.
inline std::vector<std::uint8_t> write_slice(const slice_fields& f, const sps_fields& sps = {},
                                             const pps_fields& pps = {}) {
    bit_writer w;
    // Temporal id is coded plus one in three bits, so 0 to 6 fit.
    w.u(1, 0).u(6, f.nal_type).u(6, 0).u(3, f.temporal_id + 1);
    const bool irap = f.nal_type >= 16 && f.nal_type <= 23;
    const bool idr = f.nal_type == 19 || f.nal_type == 20;
    w.flag(f.first);
    if (irap) {
        w.u(1, 0);
    }
    w.ue(f.pps_id);
    if (!f.first) {
        if (pps.dependent_slices) {
            w.flag(f.dependent);
        }
        const std::uint64_t ctb = std::uint64_t{1} << (sps.min_cb_minus3 + 3 + sps.diff_cb);
        // Partial CTBs at the right and bottom edges count as whole ones. The default 16 CTBs give
        // a 4-bit address; a width of 65 gives 5 x 4 = 20 and 5 bits.
        const std::uint64_t ctbs = ((sps.width + ctb - 1) / ctb) * ((sps.height + ctb - 1) / ctb);
        w.u(ceil_log2(ctbs), f.address);
    }
    if (!f.dependent) {
        w.ue(f.slice_type);
        if (pps.output_flag_present) {
            w.u(1, 1);
        }
        // IDR pictures carry no POC LSBs or reference picture sets, so `poc_lsb` and the set
        // fields are ignored for them.
        if (!idr) {
            w.u(static_cast<int>(sps.log2_poc_lsb_minus4 + 4), f.poc_lsb).flag(f.rps_from_sps);
            if (!f.rps_from_sps) {
                // The slice's own set comes after those of the SPS, so it has the prediction flag
                // as soon as the SPS has one set.
                if (!sps.rps.empty()) {
                    w.u(1, 0);  // inter_ref_pic_set_prediction_flag
                }
                w.ue(f.rps.negative.size()).ue(f.rps.positive.size());
                for (auto d : f.rps.negative) {
                    w.ue(d - 1).u(1, 1);
                }
                for (auto d : f.rps.positive) {
                    w.ue(d - 1).u(1, 1);
                }
            } else {
                w.u(ceil_log2(sps.rps.size()), f.rps_idx);
            }
            if (sps.long_term) {
                if (!sps.lt_poc_lsb.empty()) {
                    w.ue(f.num_long_term_sps);
                }
                w.ue(f.long_term_lsb.size());
                for (std::uint64_t i = 0; i < f.num_long_term_sps; ++i) {
                    // Picks SPS candidates 0, 1, 2 and so on in order. Leave `num_long_term_sps`
                    // at 0 if the SPS lists none, as its count is then not written.
                    w.u(ceil_log2(sps.lt_poc_lsb.size()), i).u(1, 0);
                }
                for (auto lsb : f.long_term_lsb) {
                    w.u(static_cast<int>(sps.log2_poc_lsb_minus4 + 4), lsb).u(1, 1).u(1, 0);
                }
            }
            if (sps.temporal_mvp) {
                w.flag(f.temporal_mvp);
            }
        }
        if (f.slice_type != 2) {
            w.flag(f.override_refs);
            if (f.override_refs) {
                w.ue(f.num_ref_idx_minus1[0]);
                if (f.slice_type == 0) {
                    w.ue(f.num_ref_idx_minus1[1]);
                }
            }
            if (f.slice_type == 0) {
                w.u(1, 0);  // mvd_l1_zero_flag
            }
            if (f.temporal_mvp) {
                if (f.slice_type == 0) {
                    w.u(1, 1);  // collocated_from_l0_flag
                }
                // The collocated picture is taken from list 0, so that list's size decides: the
                // slice's own count if overridden, else the PPS default. With a single reference
                // the index is left out and inferred as 0.
                const std::uint64_t refs =
                    f.override_refs ? f.num_ref_idx_minus1[0] + 1 : pps.num_ref_idx_l0_minus1 + 1;
                if (refs > 1) {
                    w.ue(f.collocated_ref_idx);
                }
            }
            w.ue(f.five_minus_max_num_merge_cand);
        }
        w.se(f.slice_qp_delta);
        if (pps.slice_chroma_qp_offsets && sps.chroma_format_idc != 0) {
            w.se(0).se(0);
        }
        w.u(1, 1);  // slice_loop_filter_across_slices_enabled_flag
    }
    // Outside the block above, as dependent segments carry entry points too.
    if (pps.tiles || pps.wavefront) {
        w.ue(f.entry_offsets.size());
        if (!f.entry_offsets.empty()) {
            w.ue(f.offset_len - 1);
            for (auto offset : f.entry_offsets) {
                // Offsets must be at least 1 and, less one, fit `offset_len` bits: 16 bits reach
                // 65536.
                w.u(f.offset_len, offset - 1);
            }
        }
    }
    // Ends the header with a one bit and zeros to the byte boundary, so the filler starts on a
    // whole byte. The filler is a constant, not coded CTUs, and no trailing bits follow it.
    w.u(1, 1).align_zero();
    for (std::size_t i = 0; i < f.data_bytes; ++i) {
        w.u(8, 0xA5);
    }
    return w.data();
}

}  // namespace qvr_test
