// Bi-prediction of a block whose two lists name one picture with one vector: the average of two equal
// predictions is the prediction itself (H.265 8.5.3.3.4.2), so such a block is predicted once. The lists hold
// views of their own, so the two entries are told apart only by the picture they name.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../syntax/support/stream_decoder.h"
#include "dsp/inter/inter_table.h"

namespace dec_hevc_core {
namespace {

namespace dsp = quorvane::dsp;

// The first sample of every block that the 8-bit bi-average kernels wrote.
std::vector<const uint8_t*> averaged;

template <int Class>
void recording_average(uint8_t* dst, const int16_t* tmp0, const int16_t* tmp1, uint8_t height, uint16_t stride);

dsp::inter_bi_avg_fn<uint8_t> forward[dsp::inter_chroma_class_count];

template <int Class>
void recording_average(uint8_t* dst, const int16_t* tmp0, const int16_t* tmp1, uint8_t height, uint16_t stride) {
    averaged.push_back(dst);
    forward[Class](dst, tmp0, tmp1, height, stride);
}

// Puts the recording kernels into the 8-bit bi-average slots for the life of the object.
struct recording_slots {
    recording_slots() {
        auto& slots = dsp::inter_tables.row<uint8_t>(8).bi_avg;
        dsp::static_for<dsp::inter_chroma_class_count>([&]<int Class>() {
            forward[Class] = slots[Class];
            slots[Class] = recording_average<Class>;
        });
    }
    ~recording_slots() {
        auto& slots = dsp::inter_tables.row<uint8_t>(8).bi_avg;
        for (int k = 0; k < dsp::inter_chroma_class_count; ++k) {
            slots[k] = forward[k];
        }
    }
};

TEST(BiPrediction, ABlockWhoseListsNameOnePictureWithOneVectorIsPredictedOnce) {
    // Low-delay B: both lists hold the same earlier pictures, without weighting.
    const std::string stream = std::string(QVR_FIXTURES) + "/streams/low_delay_b.hevc";
    const recording_slots recording;
    averaged.clear();
    test::stream_decoder decoder;
    slice_params last;
    decoder.adjust_lists = [&](slice_params& p) {
        ASSERT_FALSE(p.weighted_bipred);
        last = p;
    };
    int twice = 0;
    int once = 0;
    int averages = 0;
    decoder.on_picture = [&](int, const picture_view& view) {
        const int mask = (1 << last.ctb_log2) - 1;
        const int width_in_ctbs = (last.width + mask) >> last.ctb_log2;
        for (const uint8_t* dst : averaged) {
            const ptrdiff_t offset = dst - view.planes[0];
            if (offset < 0 || offset >= ptrdiff_t(view.stride[0]) * last.height) {
                continue;  // a chroma block
            }
            const int x = int(offset % view.stride[0]);
            const int y = int(offset / view.stride[0]);
            const size_t ctb = size_t((y >> last.ctb_log2) * width_in_ctbs + (x >> last.ctb_log2));
            const motion_entry& e = view.motion[(ctb << (2 * (last.ctb_log2 - 2))) + zorder_index(x & mask, y & mask)];
            ++averages;
            twice += e.ref_picture[0] == e.ref_picture[1] && e.mv(0) == e.mv(1);
        }
        averaged.clear();
        // The first unit of every 16x16 block is always stored.
        const int height_in_ctbs = (last.height + mask) >> last.ctb_log2;
        const size_t units = size_t(width_in_ctbs * height_in_ctbs) << (2 * (last.ctb_log2 - 2));
        for (size_t i = 0; i < units; i += 16) {
            const motion_entry& e = view.motion[i];
            once +=
                e.ref_idx[0] >= 0 && e.ref_idx[1] >= 0 && e.ref_picture[0] == e.ref_picture[1] && e.mv(0) == e.mv(1);
        }
    };
    const test::stream_report report = decoder.run(stream);
    // The stream's filters are not run here, so the pictures differ from its hashes; the motion is the stream's.
    ASSERT_FALSE(report.slice_error);
    ASSERT_GT(report.pictures, 1);
    EXPECT_GT(once, 100) << "units whose lists name one picture with one vector";
    EXPECT_GT(averages, 100) << "blocks averaged from two pictures or two vectors";
    EXPECT_EQ(twice, 0) << "blocks averaged from one picture with one vector";
}

}  // namespace
}  // namespace dec_hevc_core
