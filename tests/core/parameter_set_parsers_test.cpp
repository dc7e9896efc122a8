// Parameter-set parsing: the refusals that protect the decoder, the values that must still be accepted, and what
// a parsed set stores.
#include <gtest/gtest.h>

#include "runtime/module.h"

#include <functional>
#include <string>

#include "../support/header_writer.h"
#include "core/parameter_set_parsers.h"

namespace dec_hevc_core {
namespace {

using namespace qvr_test;

// Parses one whole NAL unit (header included) with the matching parser.
struct parsed_unit {
    // The reader points into this object's own buffer, so the two have to live together. Parsing
    // the NAL header here leaves the reader at the first bit of the parameter set, where the
    // parsers expect it.
    explicit parsed_unit(const std::vector<std::uint8_t>& unit) : buffer(unit) {
        bitstream_init(&reader, buffer.data(), 0, buffer.length());
        parse_nal_header(nal, reader);
    }
    reader_buffer buffer;
    bitstream_s reader;
    hevc_nal_unit_s nal{};
};

// Returns true only if the parser for the unit's type accepts it; any other type counts as
// refused. The unit's buffer is gone when this returns, so a stored set cannot rely on it.
bool parse_into(parameter_sets& sets, const std::vector<std::uint8_t>& unit) {
    parsed_unit u(unit);
    switch (u.nal.nal_unit_type) {
        case 32:
            return parse_vps(sets.vps, u.reader) == 1;
        case 33:
            return parse_sps(sets.sps, u.reader) == 1;
        case 34:
            return parse_pps(sets.pps, u.reader) == 1;
        default:
            return false;
    }
}

struct header_case {
    std::string name;
    std::vector<std::uint8_t> unit;
    bool accepted;
};

// Starts from the default fields and applies one change before writing the unit. As the plain sets
// are accepted, a refusal can be put down to that change. Fields has to be named by the caller,
// which the three lambdas in the test below do.
template <class Fields, class Writer>
header_case with(const std::string& name, bool accepted, Writer write, std::function<void(Fields&)> change) {
    Fields fields;
    change(fields);
    return {name, write(fields), accepted};
}

TEST(ParameterSetParsers, RefuseOutOfRangeValuesAndAcceptTheirLimits) {
    using S = sps_fields;
    using P = pps_fields;
    using V = vps_fields;
    const auto sps = [](const char* name, bool accepted, std::function<void(S&)> change) {
        return with<S>(name, accepted, write_sps, change);
    };
    const auto pps = [](const char* name, bool accepted, std::function<void(P&)> change) {
        return with<P>(name, accepted, write_pps, change);
    };
    const auto vps = [](const char* name, bool accepted, std::function<void(V&)> change) {
        return with<V>(name, accepted, write_vps, change);
    };
    // Most limits are tested from both sides, one step apart. Widths must be multiples of the
    // 8-sample smallest coding block, so 1922 fails although it is in range, and 32776 is the next
    // multiple after the largest accepted width. An init_qp_minus26 of -75 gives 26 - 75 = -49,
    // one below the -48 that 16-bit samples allow.
    const std::vector<header_case> cases = {
        vps("plain VPS", true, [](V&) {}),
        vps("two layers", false, [](V& f) { f.max_layers_minus1 = 1; }),
        vps("eight sub-layers", false, [](V& f) { f.max_sub_layers_minus1 = 7; }),
        vps("base layer not internal", false, [](V& f) { f.base_layer_flags = 2; }),
        vps("reserved 16 bits", false, [](V& f) { f.reserved_ffff = 0xFFFE; }),

        sps("plain SPS", true, [](S&) {}),
        sps("seven sub-layers", true, [](S& f) { f.max_sub_layers_minus1 = 6; }),
        sps("eight sub-layers", false, [](S& f) { f.max_sub_layers_minus1 = 7; }),
        sps("reserved constraint bit set", true, [](S& f) { f.ptl_reserved_bit = true; }),
        sps("width 8", true, [](S& f) { f.width = 8; }),
        sps("width 32768", true, [](S& f) { f.width = 32768; }),
        sps("width 32776", false, [](S& f) { f.width = 32776; }),
        sps("width 4", false, [](S& f) { f.width = 4; }),
        sps("width 1922", false, [](S& f) { f.width = 1922; }),
        sps("width 2^32 - 8 wraps to nothing", false, [](S& f) { f.width = 0xFFFFFFF8u; }),
        sps("CTB 8", false, [](S& f) { f.diff_cb = 0; }),
        sps("sps id 16", false, [](S& f) { f.sps_id = 16; }),
        sps("chroma format 4", false, [](S& f) { f.chroma_format_idc = 4; }),
        sps("4:0:0 window leaves one column", true,
            [](S& f) {
                // Without chroma the window offsets count single luma samples: 64 - 40 - 23 leaves
                // one column, while 40 + 24 in the next case uses up all 64.
                f.chroma_format_idc = 0;
                f.conformance_window = true;
                f.conf_left = 40;
                f.conf_right = 23;
            }),
        sps("4:0:0 window leaves nothing", false,
            [](S& f) {
                f.chroma_format_idc = 0;
                f.conformance_window = true;
                f.conf_left = 40;
                f.conf_right = 24;
            }),
        sps("window offset beyond 16 bits", false,
            [](S& f) {
                f.conformance_window = true;
                // Cut to 16 bits this offset would become 0 and look harmless, so the check has to
                // see the full value.
                f.conf_left = 0x10000;
            }),
        sps("16-bit luma parses (refused later as unsupported)", true, [](S& f) { f.bit_depth_luma_minus8 = 8; }),
        sps("17-bit luma", false, [](S& f) { f.bit_depth_luma_minus8 = 9; }),
        sps("POC lsb of 16 bits", true, [](S& f) { f.log2_poc_lsb_minus4 = 12; }),
        sps("POC lsb of 17 bits", false, [](S& f) { f.log2_poc_lsb_minus4 = 13; }),
        sps("DPB of 17", false, [](S& f) { f.dpb_minus1 = 16; }),
        sps("PCM deeper than the samples", false,
            [](S& f) {
                f.pcm = true;
                // The field holds the depth minus one, so 8 means 9-bit PCM, one bit more than the
                // samples have.
                f.pcm_depth_luma_minus1 = 8;
            }),
        sps("PCM as deep as the samples", true, [](S& f) { f.pcm = true; }),
        sps("65 short-term sets", false, [](S& f) { f.num_st_rps_override = 65; }),
        sps("33 long-term pictures", false,
            [](S& f) {
                f.long_term = true;
                f.num_lt_override = 33;
            }),
        sps("15 negative pictures", true,
            [](S& f) {
                // Fifteen references and the current picture fill the largest DPB of 16. The next
                // case adds one positive picture, and the sum of both lists is then too large even
                // though neither list is too long by itself.
                f.rps = {{{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {}}};
            }),
        sps("15 negative and 1 positive", false,
            [](S& f) {
                f.rps = {{{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {1}}};
            }),
        sps("delta POC beyond 2^15", false,
            [](S& f) {
                f.rps = {{{1u << 16}, {}}};
            }),
        sps("screen-content extension in the SCC profile", false,
            [](S& f) {
                // The same extension bit is accepted under the Main profile in the next case, so
                // the refusal depends on the profile and the bit together.
                f.profile_idc = 9;
                f.extension_6bits = 0x10;
            }),
        sps("extension bits in the Main profile", true, [](S& f) { f.extension_6bits = 0x10; }),

        pps("plain PPS", true, [](P&) {}),
        pps("pps id 64", false, [](P& f) { f.pps_id = 64; }),
        pps("sps id 16", false, [](P& f) { f.sps_id = 16; }),
        pps("cb offset -12", true, [](P& f) { f.cb_qp_offset = -12; }),
        pps("cr offset 12", true, [](P& f) { f.cr_qp_offset = 12; }),
        pps("cb offset -13", false, [](P& f) { f.cb_qp_offset = -13; }),
        pps("cr offset 13", false, [](P& f) { f.cr_qp_offset = 13; }),
        pps("20 tile columns", true,
            [](P& f) {
                // No SPS has been stored in this case, so the parser can check only the fixed
                // limit of 20 columns. Whether the picture is wide enough for them is decided at
                // activation.
                f.tiles = true;
                f.tile_columns_minus1 = 19;
            }),
        pps("21 tile columns", false,
            [](P& f) {
                f.tiles = true;
                f.tile_columns_minus1 = 20;
            }),
        pps("22 tile rows", true,
            [](P& f) {
                f.tiles = true;
                f.tile_rows_minus1 = 21;
            }),
        pps("23 tile rows", false,
            [](P& f) {
                f.tiles = true;
                f.tile_rows_minus1 = 22;
            }),
        pps("17 default references", false, [](P& f) { f.num_ref_idx_l0_minus1 = 16; }),
        pps("init_qp beyond the deepest samples", false, [](P& f) { f.init_qp_minus26 = -75; }),
        pps("six chroma QP offsets", true,
            [](P& f) {
                f.range_extension = true;
                f.chroma_qp_offset_list_len_minus1 = 5;
            }),
        pps("seven chroma QP offsets", false,
            [](P& f) {
                f.range_extension = true;
                f.chroma_qp_offset_list_len_minus1 = 6;
            }),
    };
    for (const header_case& c : cases) {
        // Every case gets empty stores, so no set left by an earlier case can influence the
        // result.
        parameter_sets sets{quorvane::software::Process::instance()};
        EXPECT_EQ(parse_into(sets, c.unit), c.accepted) << c.name;
    }
}

TEST(ParameterSetParsers, RefuseUnitsThatEndInsideTheirSyntax) {
    for (const auto& unit : {write_vps(), write_sps(), write_pps()}) {
        // The cut starts after the two-byte NAL header, so the type still selects the right
        // parser. It stops two bytes short of the full unit, because the last byte may hold
        // nothing but trailing bits, and without it the syntax could still be complete.
        for (std::size_t cut = 2; cut + 1 < unit.size(); ++cut) {
            parameter_sets sets{quorvane::software::Process::instance()};
            const std::vector<std::uint8_t> truncated(unit.begin(), unit.begin() + static_cast<long>(cut));
            // The NAL type sits in the six bits above the lowest bit of the first byte, which is
            // why the message shifts by one.
            EXPECT_FALSE(parse_into(sets, truncated)) << "type " << (unit[0] >> 1) << " cut at " << cut;
        }
    }
}

TEST(ParameterSetParsers, StoreNothingForARefusedSet) {
    parameter_sets sets{quorvane::software::Process::instance()};
    ASSERT_TRUE(parse_into(sets, write_sps()));
    sps_t* first = sets.sps.pending(0);
    sps_fields broken;
    broken.width = 4;
    // The broken SPS has the same id as the good one, so storing it early would replace the
    // pending entry. Checking the width as well as the pointer also catches a parser that writes
    // into the stored record before it has finished its checks.
    EXPECT_FALSE(parse_into(sets, write_sps(broken)));
    EXPECT_EQ(sets.sps.pending(0), first);
    EXPECT_EQ(sets.sps.last_stored(), first);
    EXPECT_EQ(first->record.pic_width_in_luma_samples, 64);
}

TEST(ParameterSetParsers, StoreWhatTheStandardImpliesForAbsentSyntax) {
    parameter_sets sets{quorvane::software::Process::instance()};
    sps_fields fields;
    fields.dpb_minus1 = 2;
    // Each entry is a step from the previous picture, so the four steps of 1 end at delta POC -4.
    // The SPS itself announces only 2 + 1 = 3 pictures, and the parser raises that to 4 references
    // plus the current picture, 5.
    fields.rps = {{{1, 1, 1, 1}, {}}};  // four pictures: the DPB must hold five
    ASSERT_TRUE(parse_into(sets, write_sps(fields)));
    const hevc_sps_s& sps = sets.sps.pending(0)->record;
    EXPECT_EQ(sps.sps_max_dec_pic_buffering[0], 5);
    EXPECT_EQ(sps.st_ref_pic_set[0].num_negative_pics, 4);
    EXPECT_EQ(sps.st_ref_pic_set[0].delta_poc[3], -4);
    EXPECT_EQ(sps.vui.motion_vectors_over_pic_boundaries_flag, 1);
    EXPECT_EQ(sps.vui.log2_max_mv_length_horizontal, 15);
    EXPECT_EQ(sps.sps_max_latency_increase[0], 0xFFFFFFFFu);

    pps_fields tiled;
    tiled.tiles = true;  // a 1 x 1 grid still carries loop_filter_across_tiles_enabled_flag
    tiled.loop_filter_across_tiles = true;
    tiled.lists_modification = true;
    ASSERT_TRUE(parse_into(sets, write_pps(tiled)));
    const hevc_pps_s& pps = sets.pps.pending(0)->record;
    EXPECT_EQ(pps.loop_filter_across_tiles_enabled_flag, 1);
    EXPECT_EQ(pps.lists_modification_present_flag, 1);
    // With no range extension in the PPS, transform skip stays limited to 4x4 blocks, whose log2
    // size is 2.
    EXPECT_EQ(pps.log2_max_transform_skip_block_size, 2);
    EXPECT_EQ(pps.num_tile_columns, 1);
    EXPECT_EQ(pps.scaling_list_dc[12], 16);
}

// The deblocking offsets are stored doubled in a signed byte and not range-checked: values far outside H.265's
// -6 to 6 keep their sign instead of wrapping (doubling 2^30 overflows a 32-bit int).
TEST(ParameterSetParsers, DoubleTheDeblockingOffsetsWithoutWrapping) {
    // beta_offset_div2 is div2, tc_offset_div2 is -div2.
    const struct {
        // The signed byte limits are not symmetric: 64 doubles to 128, which is held at 127 for
        // beta, while the negated value reaches exactly -128 for tc. At 63 both results, 126 and
        // -126, still fit unchanged.
        std::int64_t div2;
        std::int8_t beta;
        std::int8_t tc;
    } cases[] = {{6, 12, -12},         {-6, -12, 12},           {63, 126, -126},        {64, 127, -128},
                 {1 << 30, 127, -128}, {-(1 << 30), -128, 127}, {0x7FFFFFFF, 127, -128}};
    for (const auto& c : cases) {
        parameter_sets sets{quorvane::software::Process::instance()};
        pps_fields fields;
        // The offsets are part of the deblocking control syntax, so without this flag the unit
        // would not carry them.
        fields.deblocking_control = true;
        fields.beta_offset_div2 = c.div2;
        fields.tc_offset_div2 = -c.div2;
        // Even the extreme values must parse: they are limited when stored, and the PPS is not
        // refused.
        ASSERT_TRUE(parse_into(sets, write_pps(fields))) << c.div2;
        const hevc_pps_s& pps = sets.pps.pending(0)->record;
        EXPECT_EQ(pps.pps_beta_offset, c.beta) << c.div2;
        EXPECT_EQ(pps.pps_tc_offset, c.tc) << c.div2;
    }
}

}  // namespace
}  // namespace dec_hevc_core
