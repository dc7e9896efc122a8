// Tile and slice maps: scan conversion, edge codes at picture borders and part boundaries, and the per-CTB filter
// parameters of a picture's segments.
#include <gtest/gtest.h>

#include "runtime/module.h"

#include "../support/header_feed.h"
#include "core/partition_maps.h"

namespace dec_hevc_core {
namespace {

using namespace qvr_test;

template <class Array>
std::vector<typename Array::value_type> plain(const Array& values) {
    return {values.begin(), values.end()};
}

struct prepared_sets {
    header_feed feed;
    const sps_t* sps = nullptr;
    const pps_t* pps = nullptr;

    prepared_sets(const sps_fields& s, const pps_fields& p) {
        feed.sets_of(s, p);
        EXPECT_TRUE(feed.unit(write_slice({}, s, p)));
        sps = feed.result.sps;
        pps = feed.result.pps;
    }
};

sps_fields picture_of(std::uint64_t width, std::uint64_t height, std::uint64_t ctb_log2) {
    sps_fields s;
    s.width = width;
    s.height = height;
    s.diff_cb = ctb_log2 - 3;
    return s;
}

TEST(PartitionMaps, MarksThePictureBorderOnTheSixteenSampleGrid) {
    prepared_sets sets(picture_of(1920, 1080, 6), {});
    const Tiles& tiles = *sets.pps->tiles;
    ASSERT_EQ(tiles.stride, 121);
    EXPECT_EQ(tiles.edge_code(0, 0), 0xA0);
    EXPECT_EQ(tiles.edge_code(5, 0), 0x62);
    EXPECT_EQ(tiles.edge_code(0, 5), 0x98);
    EXPECT_EQ(tiles.edge_code(5, 5), 0x55);
    EXPECT_EQ(tiles.edge_code(120, 0), 0x82);
    EXPECT_EQ(tiles.edge_code(120, 67), 0x89);
    for (unsigned x = 0; x <= 120; ++x) {
        EXPECT_EQ(tiles.edge_code(x, 68), 0) << x;  // 1080 is not a multiple of 16
    }
    EXPECT_TRUE(tiles.ctb_addr_rs_to_ts.empty());
    EXPECT_EQ(tiles.part_of_ctb[100], 0);
}

TEST(PartitionMaps, ConvertsRasterToTileScan) {
    pps_fields grid;
    grid.tiles = true;
    grid.tile_columns_minus1 = 1;
    grid.tile_rows_minus1 = 1;
    grid.loop_filter_across_tiles = false;
    prepared_sets sets(picture_of(64, 64, 4), grid);
    const Tiles& tiles = *sets.pps->tiles;
    const std::vector<std::uint32_t> expected = {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15, 16};
    EXPECT_EQ(plain(tiles.ctb_addr_rs_to_ts), expected);
    EXPECT_EQ(plain(tiles.part_starts), (std::vector<std::uint32_t>{0, 2, 8, 10}));
    EXPECT_EQ(plain(tiles.tile_column_of_tile), (std::vector<std::uint8_t>{0, 1, 0, 1}));
    // The tile boundary at x = 32 is closed to filtering: down code of (2, 0), up and down codes of (2, 1).
    EXPECT_EQ(tiles.edge_code(2, 0) >> 6, 2);
    EXPECT_EQ(tiles.edge_code(2, 1) >> 6, 2);
    EXPECT_EQ((tiles.edge_code(2, 1) >> 2) & 3, 2);
    EXPECT_EQ((tiles.edge_code(1, 1) >> 2) & 3, 1);

    // Preparing the same PPS again for an unchanged picture leaves the maps as they were.
    const std::uint32_t* maps = tiles.ctb_addr_rs_to_ts.data();
    build_tile_maps(*sets.pps->tiles, *sets.sps, *sets.pps);
    EXPECT_EQ(sets.pps->tiles->ctb_addr_rs_to_ts.data(), maps);
}

// Appends a segment for a header with the given address and deblocking offsets.
void append_segment(Segments& segments, const pps_t& pps, std::uint32_t address, bool dependent, std::int8_t tc_offset,
                    std::uint8_t sao_luma) {
    alignas(16) static const std::uint8_t unit[64] = {};
    bitstream_s reader;
    bitstream_init(&reader, unit, 0, 20);
    hevc_slice_hdr_s header{};
    header.slice_segment_address = address;
    header.dependent_slice_segment_flag = dependent ? 1 : 0;
    header.slice_tc_offset = tc_offset;
    header.slice_beta_offset = static_cast<std::int8_t>(-tc_offset);
    header.slice_sao_luma_flag = sao_luma;
    header.slice_loop_filter_across_slices_enabled_flag = 1;
    ASSERT_TRUE(build_segments(segments, nullptr, header, reader, pps, {}));
}

TEST(PartitionMaps, GivesEveryCtbTheFilterParametersOfItsSegment) {
    pps_fields grid;
    grid.tiles = true;
    grid.tile_columns_minus1 = 1;
    prepared_sets sets(picture_of(64, 32, 4), grid);  // 4 x 2 CTBs in two tiles of 2 x 2
    Segments segments(quorvane::software::Process::instance());
    append_segment(segments, *sets.pps, 0, false, 2, 1);
    append_segment(segments, *sets.pps, 2, false, -4, 0);
    std::vector<std::uint32_t> words(8, 0);
    std::vector<std::uint8_t> bytes(8, 0);
    filter_switches_s switches{FILTER_DEBLOCKING | FILTER_SAO_LUMA, 0};
    update_tile_maps(segments, *sets.sps, *sets.pps, words, bytes, switches);
    for (std::uint32_t ctb : {0u, 1u, 4u, 5u}) {
        EXPECT_EQ(static_cast<std::int8_t>(words[ctb] & 0xFF), 2) << ctb;
        EXPECT_EQ(bytes[ctb], 0x57) << ctb;
    }
    for (std::uint32_t ctb : {2u, 3u, 6u, 7u}) {
        EXPECT_EQ(static_cast<std::int8_t>(words[ctb] & 0xFF), -4) << ctb;
        EXPECT_EQ(static_cast<std::int8_t>((words[ctb] >> 8) & 0xFF), 4) << ctb;
        EXPECT_EQ(bytes[ctb], 0x55) << ctb;
    }
    EXPECT_EQ(switches.word, FILTER_DEBLOCKING | FILTER_SAO_LUMA);
    EXPECT_EQ(switches.varying, FILTER_SAO_LUMA);
    // The slice boundary follows the tile boundary; the right slice allows filtering across it.
    EXPECT_EQ(segments.slices.edge_code(2, 0) >> 6, 3);
    EXPECT_EQ(segments.slices.part_of_ctb[6], 1);
}

TEST(PartitionMaps, DrawsNoSliceBoundaryForADependentSegment) {
    pps_fields dependent;
    dependent.dependent_slices = true;
    prepared_sets sets(picture_of(64, 32, 4), dependent);
    Segments segments(quorvane::software::Process::instance());
    append_segment(segments, *sets.pps, 0, false, 0, 0);
    append_segment(segments, *sets.pps, 4, true, 0, 0);
    std::vector<std::uint32_t> words(8, 0);
    std::vector<std::uint8_t> bytes(8, 0);
    filter_switches_s switches{FILTER_DEBLOCKING, 0};
    update_tile_maps(segments, *sets.sps, *sets.pps, words, bytes, switches);
    EXPECT_EQ(segments.part_count, 2);
    EXPECT_EQ(segments.slices.part_count, 1);
    EXPECT_EQ(segments.part_of_ctb[5], 1);
    EXPECT_EQ(segments.slices.part_of_ctb[5], 0);
    EXPECT_EQ(segments.slices.edge_code(1, 1), 0x55);           // the row where the dependent segment starts
    EXPECT_EQ(segments.segment(1).header.entry_point[1], 23u);  // end marker: the unit's length + 3
}

}  // namespace
}  // namespace dec_hevc_core
