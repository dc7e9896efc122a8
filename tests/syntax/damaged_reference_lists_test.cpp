// Slices whose reference lists lost pictures (empty entries, as a damaged stream or a picture decoded elsewhere
// leaves them): what decodes on and what ends the slice.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/stream_decoder.h"

namespace dec_hevc_core {
namespace {

const std::string b_stream = std::string(QVR_FIXTURES) + "/streams/b_unfiltered.hevc";

// The list that holds the collocated picture of a slice.
int collocated_list(const slice_params& p) {
    return p.type == slice_kind::b && !p.collocated_from_l0 ? 1 : 0;
}

bool predicts_temporally(const slice_params& p) {
    return p.type != slice_kind::i && p.temporal_mvp;
}

TEST(DamagedReferenceLists, AnEmptyCollocatedEntryEndsTheSliceAndOtherEmptyEntriesDoNot) {
    {
        test::stream_decoder decoder;
        const test::stream_report report = decoder.run(b_stream);
        ASSERT_FALSE(report.slice_error);
        ASSERT_EQ(report.first_mismatch, -1);
    }
    int emptied = 0;
    {
        // Every entry but the collocated one: blocks that predict from them are concealed, and the slice
        // decodes to its end.
        test::stream_decoder decoder;
        decoder.adjust_lists = [&](slice_params& p) {
            if (!predicts_temporally(p)) {
                return;
            }
            for (int list = 0; list < 2; ++list) {
                for (int i = 0; i < 16; ++i) {
                    if (list != collocated_list(p) || i != p.collocated_ref_idx) {
                        emptied += p.ref_list[list][i].picture != nullptr;
                        p.ref_list[list][i].picture = nullptr;
                    }
                }
            }
        };
        const test::stream_report report = decoder.run(b_stream);
        EXPECT_FALSE(report.slice_error);
        EXPECT_NE(report.first_mismatch, -1);
    }
    EXPECT_GT(emptied, 0);
    {
        // The collocated entry alone: no temporal candidate can be derived, which is a stream error.
        test::stream_decoder decoder;
        decoder.adjust_lists = [](slice_params& p) {
            if (predicts_temporally(p)) {
                p.ref_list[collocated_list(p)][p.collocated_ref_idx].picture = nullptr;
            }
        };
        EXPECT_TRUE(decoder.run(b_stream).slice_error);
    }
}

// Luma samples of every decoded picture, and the motion of its 4x4 units in raster order.
struct decoded_pictures {
    int width = 0;
    std::vector<std::vector<uint8_t>> luma;
    std::vector<std::vector<motion_entry>> motion;
};

decoded_pictures decode(const std::function<void(slice_params&)>& adjust) {
    decoded_pictures out;
    slice_params last;
    test::stream_decoder decoder;
    decoder.adjust_lists = [&](slice_params& p) {
        if (adjust) {
            adjust(p);
        }
        last = p;
    };
    decoder.on_picture = [&](int, const picture_view& view) {
        const int mask = (1 << last.ctb_log2) - 1;
        const int width_in_ctbs = (last.width + mask) >> last.ctb_log2;
        out.width = last.width;
        std::vector<uint8_t>& luma = out.luma.emplace_back();
        std::vector<motion_entry>& motion = out.motion.emplace_back();
        for (int y = 0; y < last.height; ++y) {
            luma.insert(luma.end(), view.planes[0] + size_t(y) * view.stride[0],
                        view.planes[0] + size_t(y) * view.stride[0] + last.width);
        }
        for (int y = 0; y < last.height; y += 4) {
            for (int x = 0; x < last.width; x += 4) {
                const size_t ctb = size_t((y >> last.ctb_log2) * width_in_ctbs + (x >> last.ctb_log2));
                motion.push_back(view.motion[(ctb << (2 * (last.ctb_log2 - 2))) + zorder_index(x & mask, y & mask)]);
            }
        }
    };
    decoder.run(b_stream);
    return out;
}

// A bi-predicted block that lost one list's picture is predicted from the other list, not filled with grey. The
// lost pictures change the derived vectors too, so the samples are compared with no clean decode, only with grey.
TEST(DamagedReferenceLists, ABiPredictedBlockMissingOneListPredictsFromTheOther) {
    const decoded_pictures clean = decode(nullptr);
    // The first B picture loses every picture of the list that does not hold its collocated picture.
    std::set<int32_t> pocs;
    int damaged_picture = -1;
    int damaged_list = -1;
    const decoded_pictures damaged = decode([&](slice_params& p) {
        pocs.insert(p.poc);
        const int picture = static_cast<int>(pocs.size()) - 1;
        if (p.type != slice_kind::b || (damaged_picture >= 0 && picture != damaged_picture)) {
            return;
        }
        damaged_picture = picture;
        damaged_list = 1 - collocated_list(p);
        for (reference_entry& entry : p.ref_list[damaged_list]) {
            entry.picture = nullptr;
        }
    });
    ASSERT_GE(damaged_picture, 0);
    ASSERT_LT(size_t(damaged_picture), damaged.luma.size());
    ASSERT_EQ(clean.luma.size(), damaged.luma.size());

    const std::vector<motion_entry>& motion = damaged.motion[size_t(damaged_picture)];
    const std::vector<uint8_t>& want = clean.luma[size_t(damaged_picture)];
    const std::vector<uint8_t>& got = damaged.luma[size_t(damaged_picture)];
    const size_t width = size_t(clean.width);
    const size_t units_per_row = width / 4;
    // Units whose every sample is mid-grey: a grey fill that the residual left alone.
    int bi = 0;
    int flat = 0;
    int flat_clean = 0;
    for (size_t u = 0; u < motion.size(); ++u) {
        if (motion[u].ref_idx[0] < 0 || motion[u].ref_idx[1] < 0) {
            continue;
        }
        ++bi;
        const size_t x0 = u % units_per_row * 4;
        const size_t y0 = u / units_per_row * 4;
        bool grey = true;
        bool grey_clean = true;
        for (size_t y = y0; y < y0 + 4; ++y) {
            for (size_t x = x0; x < x0 + 4; ++x) {
                grey = grey && got[y * width + x] == 128;
                grey_clean = grey_clean && want[y * width + x] == 128;
            }
        }
        flat += grey;
        flat_clean += grey_clean;
    }
    ASSERT_GT(bi, 100);
    EXPECT_EQ(flat_clean, 0);
    EXPECT_LT(flat, bi / 20) << "of " << bi << " bi-predicted units, from list " << 1 - damaged_list << " alone";
}

// A block none of whose lists has a picture gets mid-grey before its residual: left alone, it would show whatever
// the picture's buffer last held, so the decoded samples would hang on the buffer's history.
TEST(DamagedReferenceLists, ABlockWithoutAnyReferencePictureDoesNotShowTheBuffersOldSamples) {
    auto decode_with = [](uint8_t fill, int& emptied) {
        std::vector<std::vector<uint8_t>> pictures;
        slice_params last;
        test::stream_decoder decoder;
        decoder.plane_fill = fill;
        decoder.adjust_lists = [&](slice_params& p) {
            // Every entry but the collocated one, which the temporal candidates need.
            for (int list = 0; list < 2; ++list) {
                for (int i = 0; i < 16; ++i) {
                    if (!predicts_temporally(p) || list != collocated_list(p) || i != p.collocated_ref_idx) {
                        emptied += p.ref_list[list][i].picture != nullptr;
                        p.ref_list[list][i].picture = nullptr;
                    }
                }
            }
            last = p;
        };
        decoder.on_picture = [&](int, const picture_view& view) {
            std::vector<uint8_t>& samples = pictures.emplace_back();
            for (int c = 0; c < 3; ++c) {
                const int width = c == 0 ? last.width : last.width >> last.sub_width_shift();
                const int height = c == 0 ? last.height : last.height >> last.sub_height_shift();
                for (int y = 0; y < height; ++y) {
                    samples.insert(samples.end(), view.planes[c] + size_t(y) * view.stride[c],
                                   view.planes[c] + size_t(y) * view.stride[c] + width);
                }
            }
        };
        const test::stream_report report = decoder.run(b_stream);
        EXPECT_FALSE(report.slice_error);
        EXPECT_NE(report.first_mismatch, -1);
        return pictures;
    };
    int emptied = 0;
    const std::vector<std::vector<uint8_t>> zeros = decode_with(0x00, emptied);
    const std::vector<std::vector<uint8_t>> ones = decode_with(0xFF, emptied);
    EXPECT_GT(emptied, 0);
    ASSERT_GT(zeros.size(), 2u);
    ASSERT_EQ(zeros.size(), ones.size());
    for (size_t i = 0; i < zeros.size(); ++i) {
        EXPECT_TRUE(zeros[i] == ones[i]) << "picture " << i;
    }
}

}  // namespace
}  // namespace dec_hevc_core
