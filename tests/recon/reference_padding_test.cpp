#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "../syntax/support/border_flags.h"
#include "recon/reference_padding.h"

namespace dec_hevc_core {
namespace {

// A reference picture laid out as the decoder lays out its own: CTBs of 16 samples, so borders of 32 luma
// rows and columns. Samples are random, borders 0.
template <class Luma, class Chroma>
struct bordered_picture {
    static constexpr int ctb = 16;
    static constexpr int border = ctb + 16;
    int width;
    int height;
    int sw;
    int sh;
    int chroma_border_w;
    int chroma_border_h;
    std::vector<Luma> luma;
    std::vector<Chroma> chroma[2];
    std::vector<uint8_t> flags;
    std::mutex lock;
    picture_view view;

    bordered_picture(int w, int h, int chroma_format) : width(w), height(h) {
        sw = chroma_format == 1 || chroma_format == 2 ? 1 : 0;
        sh = chroma_format == 1 ? 1 : 0;
        chroma_border_w = ((border >> sw) + 15) & ~15;
        chroma_border_h = border >> sh;
        std::mt19937 random(7);
        const auto fill = [&](auto& plane, int pw, int ph, int bw, int bh, int c) {
            const int stride = pw + 2 * bw;
            plane.assign(size_t(stride) * (ph + 2 * bh), 0);
            for (int y = 0; y < ph; ++y) {
                for (int x = 0; x < pw; ++x) {
                    plane[size_t(y + bh) * stride + bw + x] = static_cast<uint8_t>(1 + random() % 250);
                }
            }
            view.planes[c] = reinterpret_cast<uint8_t*>(plane.data() + size_t(bh) * stride + bw);
            view.stride[c] = static_cast<uint32_t>(stride);
        };
        fill(luma, w, h, border, border, 0);
        for (int c = 0; c < 2; ++c) {
            fill(chroma[c], w >> sw, h >> sh, chroma_border_w, chroma_border_h, c + 1);
        }
        view.border_w = border;
        view.border_h = border;
        view.chroma_border_w = static_cast<uint8_t>(chroma_border_w);
        view.chroma_border_h = static_cast<uint8_t>(chroma_border_h);
        test::lay_out_border_flags(flags, view, w, h);
        view.border_lock = &lock;
    }

    padding_format format() const { return {width, height, sw, sh, true, sizeof(Luma) == 2, sizeof(Chroma) == 2}; }

    template <class Sample>
    static Sample at(const picture_view& v, int c, int x, int y) {
        return reinterpret_cast<const Sample*>(v.planes[c])[ptrdiff_t{y} * v.stride[c] + x];
    }

    // Every sample that the area reads, in every plane, holds the nearest picture sample.
    void expect_extended(const read_area& a) const {
        for (int y = a.top; y < a.bottom; ++y) {
            for (int x = a.left; x < a.right; ++x) {
                const int cx = std::clamp(x, 0, width - 1);
                const int cy = std::clamp(y, 0, height - 1);
                ASSERT_EQ(at<Luma>(view, 0, x, y), at<Luma>(view, 0, cx, cy)) << x << "," << y;
            }
        }
        for (int c = 1; c < 3; ++c) {
            for (int y = a.top >> sh; y < a.bottom >> sh; ++y) {
                for (int x = a.left >> sw; x < a.right >> sw; ++x) {
                    const int cx = std::clamp(x, 0, (width >> sw) - 1);
                    const int cy = std::clamp(y, 0, (height >> sh) - 1);
                    ASSERT_EQ(at<Chroma>(view, c, x, y), at<Chroma>(view, c, cx, cy)) << c << ":" << x << "," << y;
                }
            }
        }
    }
};

// Areas at every side and corner, reaching as far as a block of the CTB's size with an 8-tap filter may.
const read_area areas[] = {
    {-23, 5, -23, 5},    // top-left corner
    {40, 64, 20, 40},    // ends exactly at the right edge (right = W)
    {10, 30, 40, 48},    // ends exactly at the bottom edge (bottom = H)
    {-23, -3, -23, -3},  // wholly above and left of the picture
    {30, 60, 44, 71},    // wholly below the picture
    {-10, 20, -6, 30},   // top above, bottom inside
    {50, 88, 30, 71},    // bottom-right corner, as far as the border allows
    {-23, 88, -23, 71},  // the whole border at once
};

template <class Luma, class Chroma>
void check_every_area(int chroma_format) {
    for (const read_area& area : areas) {
        bordered_picture<Luma, Chroma> picture(64, 48, chroma_format);
        pad_reference(picture.view, picture.format(), area);
        picture.expect_extended(area);
    }
    // One picture, all areas in turn: later calls rely on what earlier ones flagged.
    bordered_picture<Luma, Chroma> shared(64, 48, chroma_format);
    for (const read_area& area : areas) {
        pad_reference(shared.view, shared.format(), area);
        shared.expect_extended(area);
    }
}

TEST(ReferencePadding, ExtendsTheNearestSampleOverWhatAnAreaReads) {
    check_every_area<uint8_t, uint8_t>(1);
    check_every_area<uint8_t, uint8_t>(2);
    check_every_area<uint8_t, uint8_t>(3);
    check_every_area<uint16_t, uint8_t>(1);
    check_every_area<uint8_t, uint16_t>(2);
    check_every_area<uint16_t, uint16_t>(3);
}

TEST(ReferencePadding, WritesABandOrGroupOnceAndNothingForAnInsideArea) {
    bordered_picture<uint8_t, uint8_t> picture(64, 48, 1);
    const auto before = picture.luma;
    pad_reference(picture.view, picture.format(), {0, 63, 0, 47});
    EXPECT_EQ(picture.luma, before);

    pad_reference(picture.view, picture.format(), {-5, 10, 8, 15});
    EXPECT_EQ(picture.view.band_flags[0][1], 1);
    EXPECT_EQ(picture.view.band_flags[0][0], 0);
    EXPECT_EQ(picture.view.band_flags[0][2], 0);
    // A flagged band is not written again, however far a later area reaches.
    auto* row = reinterpret_cast<uint8_t*>(picture.view.planes[0]) + 8 * ptrdiff_t{picture.view.stride[0]};
    row[-1] = 0;
    pad_reference(picture.view, picture.format(), {-23, 10, 8, 15});
    EXPECT_EQ(row[-1], 0);
    EXPECT_EQ(row[-32], row[0]);

    // Likewise a flagged group among clear ones: the clear groups on either side are filled, it is not.
    pad_reference(picture.view, picture.format(), {0, 7, -5, 3});
    EXPECT_EQ(picture.view.group_flags[0][0], 1);
    const auto* first = reinterpret_cast<const uint8_t*>(picture.view.planes[0]);
    auto* above = const_cast<uint8_t*>(first) - ptrdiff_t{picture.view.stride[0]};
    above[3] = 0;
    pad_reference(picture.view, picture.format(), {-23, 40, -23, 3});
    EXPECT_EQ(above[3], 0);
    EXPECT_EQ(above[-1], first[0]);
    EXPECT_EQ(above[8], first[8]);
    EXPECT_EQ(above[39], first[39]);
}

}  // namespace
}  // namespace dec_hevc_core
