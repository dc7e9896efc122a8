#include "filters/picture_filter.h"

#include <gtest/gtest.h>

#include "core/partition_maps.h"
#include "runtime/module.h"

namespace quorvane::filters {
namespace {

// Two slices over six CTUs, the second with a dependent segment whose own record carries no switches, and two
// tile columns.
TEST(ctu_partitions, take_each_slices_switches_from_its_independent_segment) {
    dec_hevc_core::Segments segments{quorvane::software::Process::instance()};
    segments.slices.part_of_ctb = {0, 0, 1, 1, 1, 1, 2};
    segments.first_segment_of_slice = {0, 1, 3};
    segments.slice_infos = {
        {0, 1, 1, 0, 0, 0, 0},  // slice 0: deblocks, filters across its borders
        {0, 0, 0, 0, 0, 0, 0},  // slice 1: no deblocking, no filtering across
        {1, 0, 1, 0, 0, 0, 0},  // its dependent segment
    };
    dec_hevc_core::Tiles tiles{quorvane::software::Process::instance()};
    tiles.part_of_ctb = {0, 0, 1, 0, 0, 1, 2};

    std::vector<ctu_partition> parts(6);
    ctu_partitions(segments, &tiles, parts);
    EXPECT_EQ(parts[1].slice, 0);
    EXPECT_EQ(parts[1].deblock, 1);
    EXPECT_EQ(parts[1].across_slices, 1);
    for (int ctu = 2; ctu < 6; ++ctu) {
        EXPECT_EQ(parts[ctu].slice, 1);
        EXPECT_EQ(parts[ctu].deblock, 0) << ctu;
        EXPECT_EQ(parts[ctu].across_slices, 0) << ctu;
    }
    EXPECT_EQ(parts[2].tile, 1);
    EXPECT_EQ(parts[4].tile, 0);

    ctu_partitions(segments, nullptr, parts);
    EXPECT_EQ(parts[2].tile, 0);
}

}  // namespace
}  // namespace quorvane::filters
