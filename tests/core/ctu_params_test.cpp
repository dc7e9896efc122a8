// The CTU parameter block: what it copies from the parameter sets and the filter switches chosen per decoding.
#include "core/ctu_params.h"

#include <gtest/gtest.h>

#include "../support/header_feed.h"

namespace dec_hevc_core {
namespace {

using namespace qvr_test;

struct picture_sets {
    header_feed feed;
    Segments segments{quorvane::software::Process::instance()};

    explicit picture_sets(const pps_fields& pps = {}) {
        feed.sets_of({}, pps);
        EXPECT_TRUE(feed.unit(write_slice({}, {}, pps)));
    }

    // A slice segment whose deblocking thresholds are all zero (a low QP) or not.
    void add_slice(std::uint32_t address, std::int8_t qp, bool thresholds_zero) {
        alignas(16) static const std::uint8_t unit[32] = {};
        bitstream_s reader;
        bitstream_init(&reader, unit, 0, 16);
        hevc_slice_hdr_s header{};
        header.slice_segment_address = address;
        header.slice_qp_y = qp;
        header.beta_prime = thresholds_zero ? 0 : 6;
        header.tc_prime_qp2 = thresholds_zero ? 0 : 1;
        ASSERT_TRUE(build_segments(segments, nullptr, header, reader, *feed.result.pps, {}));
    }
};

constexpr std::uint8_t deblocking_and_sao = FILTER_DEBLOCKING | FILTER_SAO_LUMA;

TEST(CtuParams, CopiesTheSizesOfItsSets) {
    picture_sets sets;
    ctu_params_s params;
    build_ctu_params(params, *sets.feed.result.sps, *sets.feed.result.pps);
    EXPECT_EQ(params.width, 64);
    EXPECT_EQ(params.pic_width_in_ctbs, 4);
    EXPECT_EQ(params.ctb_log2_size, 4);
    EXPECT_EQ(params.units4x4_per_ctb, 16);
    EXPECT_EQ(params.width_in_8s, 8);
    EXPECT_EQ(params.max_tb_log2_size, 4);
    EXPECT_EQ(params.quant_group_size, 16);
    EXPECT_EQ(params.log2_max_transform_skip_size, 2);
    EXPECT_EQ(params.zorder_masks[2], 0x05);  // ((0x55 << 4) & 0xFF) >> (2 (6 - 4))
    EXPECT_EQ(params.sps_version, 0xFFFFFFFFu);
}

TEST(CtuParams, TurnsDeblockingOffWhereItCannotChangeASample) {
    picture_sets low_qp;
    low_qp.add_slice(0, 10, true);
    ctu_params_s params;
    build_ctu_params(params, *low_qp.feed.result.sps, *low_qp.feed.result.pps);
    set_ctu_filter_flags(params, *low_qp.feed.result.pps, low_qp.segments, deblocking_and_sao, false, false, 1);
    EXPECT_EQ(params.uniform_qp, 1);
    EXPECT_EQ(params.deblocking, 0);
    EXPECT_EQ(params.sao_luma, 1);
    EXPECT_EQ(params.in_loop_filtering, 1);
    EXPECT_EQ(params.partition, &low_qp.segments.slices);

    picture_sets two_qps;
    two_qps.add_slice(0, 10, true);
    two_qps.add_slice(8, 12, true);
    set_ctu_filter_flags(params, *two_qps.feed.result.pps, two_qps.segments, deblocking_and_sao, false, false, 1);
    EXPECT_EQ(params.uniform_qp, 0);
    EXPECT_EQ(params.deblocking, 1);
}

TEST(CtuParams, ChoosesThePartitionAndScheduleOfTheDecoding) {
    pps_fields two_columns;
    two_columns.tiles = true;
    two_columns.tile_columns_minus1 = 1;
    picture_sets tiled(two_columns);
    tiled.add_slice(0, 30, false);
    ctu_params_s params;
    EXPECT_EQ(set_ctu_filter_flags(params, *tiled.feed.result.pps, tiled.segments, deblocking_and_sao, true, false, 4),
              1);
    EXPECT_EQ(params.partition, tiled.feed.result.pps->tiles.get());
    EXPECT_EQ(params.counted_schedule_one_tile, 0);

    pps_fields wavefront;
    wavefront.wavefront = true;
    picture_sets rows(wavefront);
    rows.add_slice(0, 30, false);
    EXPECT_EQ(set_ctu_filter_flags(params, *rows.feed.result.pps, rows.segments, deblocking_and_sao, true, true, 17),
              0);
    EXPECT_EQ(params.wavefront, 1);
    EXPECT_EQ(params.counted_schedule_one_tile, 0);
    EXPECT_EQ(params.partition, rows.feed.result.pps->tiles.get());
}

}  // namespace
}  // namespace dec_hevc_core
