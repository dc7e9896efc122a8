// The QP predictor's restart at a tile or wavefront row start (H.265 8.6.1): from SliceQpY of the slice segment
// the decoder is bound to, and from 51 while it is bound to none.
#include <gtest/gtest.h>

#include <memory>

#include "syntax/entropy.h"

namespace dec_hevc_core {
namespace {

TEST(QpPredictor, RestartsFromTheBoundSliceOrFrom51BeforeAnyIsBound) {
    const auto decoder = std::make_unique<Entropy>();
    decoder->reset_qp_predictor();
    EXPECT_EQ(decoder->qp_predictor(), 51);

    slice_params first;
    first.slice_qp_y = 30;
    decoder->begin_slice_segment(first);
    EXPECT_EQ(decoder->qp_predictor(), 30);
    // A continued slice keeps the prediction until the restart reads the newly bound segment.
    slice_params second;
    second.slice_qp_y = 22;
    decoder->continue_slice(second);
    EXPECT_EQ(decoder->qp_predictor(), 30);
    decoder->reset_qp_predictor();
    EXPECT_EQ(decoder->qp_predictor(), 22);
}

}  // namespace
}  // namespace dec_hevc_core
