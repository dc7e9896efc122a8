// scaling_list_data(): default lists in raster order, prediction from another list, and the 32x32 chroma lists
// that repeat the 16x16 ones.
#include <gtest/gtest.h>

#include "../support/bit_writer.h"
#include "core/parameter_set_parsers.h"

namespace dec_hevc_core {
namespace {

using qvr_test::bit_writer;
using qvr_test::reader_buffer;

int index_of(int size_id, int matrix_id) {
    return 6 * size_id + matrix_id;
}

TEST(ScalingListData, PlacesDefaultsAndPredictionsInRasterOrder) {
    bit_writer w;
    for (int size_id = 0; size_id < 4; ++size_id) {
        for (int matrix_id = 0; matrix_id < 6; matrix_id += size_id == 3 ? 3 : 1) {
            if (size_id == 3 && matrix_id == 0) {
                w.u(1, 1).se(10);  // explicit: DC 18, then coefficients 9, 10, 11, ...
                for (int i = 0; i < 64; ++i) {
                    w.se(i == 0 ? -9 : 1);
                }
            } else if (size_id == 3 && matrix_id == 3) {
                w.u(1, 0).ue(1);  // predicted from matrixId 0 of the same size
            } else if (size_id == 1 && matrix_id == 2) {
                w.u(1, 0).ue(2);  // from matrixId 0
            } else {
                w.u(1, 0).ue(0);  // the default list
            }
        }
    }
    w.trailing_bits();
    reader_buffer buffer(w.data());
    bitstream_s reader;
    bitstream_init(&reader, buffer.data(), 0, buffer.length());
    hevc_scaling_lists_s lists{};
    std::uint8_t dc[24] = {};
    ASSERT_TRUE(run_in_error_frame([&] { parse_scaling_list_data(lists, dc, true, reader); }));

    EXPECT_EQ(lists.list[index_of(0, 0)][15], 16);
    // Table 7-6 ends (scan position 63, raster position 63) with 115 for intra and 91 for inter.
    EXPECT_EQ(lists.list[index_of(1, 0)][63], 115);
    EXPECT_EQ(lists.list[index_of(1, 3)][63], 91);
    EXPECT_EQ(std::vector<std::uint8_t>(lists.list[index_of(1, 2)], lists.list[index_of(1, 2)] + 64),
              std::vector<std::uint8_t>(lists.list[index_of(1, 0)], lists.list[index_of(1, 0)] + 64));

    const std::uint8_t* intra32 = lists.list[index_of(3, 0)];
    EXPECT_EQ(dc[index_of(3, 0)], 18);
    EXPECT_EQ(intra32[0], 9);
    EXPECT_EQ(intra32[8], 10);  // scan position 1 is (x 0, y 1)
    EXPECT_EQ(intra32[1], 11);  // scan position 2 is (x 1, y 0)
    EXPECT_EQ(std::vector<std::uint8_t>(lists.list[index_of(3, 3)], lists.list[index_of(3, 3)] + 64),
              std::vector<std::uint8_t>(intra32, intra32 + 64));
    EXPECT_EQ(dc[index_of(3, 3)], 18);
    EXPECT_EQ(std::vector<std::uint8_t>(lists.list[index_of(3, 1)], lists.list[index_of(3, 1)] + 64),
              std::vector<std::uint8_t>(lists.list[index_of(2, 1)], lists.list[index_of(2, 1)] + 64));
}

TEST(ScalingListData, RefusesAPredictionFromBeyondTheFirstList) {
    bit_writer w;
    w.u(1, 0).ue(1).trailing_bits();  // sizeId 0, matrixId 0 cannot look one list back
    reader_buffer buffer(w.data());
    bitstream_s reader;
    bitstream_init(&reader, buffer.data(), 0, buffer.length());
    hevc_scaling_lists_s lists{};
    std::uint8_t dc[24] = {};
    EXPECT_FALSE(run_in_error_frame([&] { parse_scaling_list_data(lists, dc, true, reader); }));
}

}  // namespace
}  // namespace dec_hevc_core
