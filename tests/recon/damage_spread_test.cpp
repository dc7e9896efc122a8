// Damage spreading from a concealed area to the pictures predicted from it, as a host sees it through the picture
// events.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../api/decode_harness.h"

namespace {

enum class Break {
    overwrite,  // 8 bytes of 0xFF: the data decodes on as garbage, and the segment does not end at its last CTU
    cut,        // the rest of the segment's data is gone: decoding fails inside the picture
};

// Breaks the first slice segment of an intra random access picture 40 % into its data, so that its lower part is
// decoded from garbage or concealed.
std::vector<uint8_t> damage_first_intra_slice(std::vector<uint8_t> stream, Break how) {
    for (size_t i = 0; i + 4 < stream.size(); ++i) {
        if (stream[i] != 0 || stream[i + 1] != 0 || stream[i + 2] != 1) {
            continue;
        }
        const int type = (stream[i + 3] >> 1) & 0x3F;
        if (type < 16 || type > 21) {
            continue;
        }
        size_t end = i + 3;
        while (end + 2 < stream.size() && !(stream[end] == 0 && stream[end + 1] == 0 && stream[end + 2] == 1)) {
            ++end;
        }
        const size_t at = i + 3 + (end - i - 3) * 2 / 5;
        if (how == Break::cut) {
            stream.erase(stream.begin() + static_cast<std::ptrdiff_t>(at),
                         stream.begin() + static_cast<std::ptrdiff_t>(end));
        } else {
            for (size_t k = at; k < at + 8 && k < end; ++k) {
                stream[k] = 0xFF;
            }
        }
        break;
    }
    return stream;
}

uint32_t damaged_pictures(const qvr_test::DecodeResult& result) {
    uint32_t damaged = 0;
    for (const qvr_test::OutputPicture& picture : result.pictures) {
        damaged += (picture.events & HEVC_EVENT_PICTURE_DAMAGED) != 0;
    }
    return damaged;
}

// The intra picture loses its lower part; every later picture of these streams predicts some block from there
// (directly or through a damaged picture in between), so all of them report damage, under every model and on
// every run: the marks are written before the CTUs they mark are let go.
TEST(DamageSpread, PicturesPredictedFromAConcealedAreaReportDamage) {
    for (const char* name : {"p_unfiltered.hevc", "b_unfiltered.hevc"}) {
        const std::vector<uint8_t> stream = qvr_test::read_stream(qvr_test::fixture(name));
        ASSERT_FALSE(stream.empty()) << name;
        EXPECT_EQ(damaged_pictures(qvr_test::decode_whole(stream)), 0u) << name;
        for (const Break how : {Break::overwrite, Break::cut}) {
            const std::vector<uint8_t> damaged = damage_first_intra_slice(stream, how);
            for (const uint32_t model : {0u, 1u, 2u}) {
                const qvr_test::DecodeResult result = qvr_test::decode(
                    damaged, [](size_t remaining) { return remaining; }, nullptr,
                    [model](hevc_dec_api_s* api) {
                        api->control(api, model, HEVC_CTRL_SET_THREADING_MODEL, nullptr, 0);
                    });
                ASSERT_FALSE(result.pictures.empty()) << name;
                EXPECT_EQ(damaged_pictures(result), result.pictures.size())
                    << name << (how == Break::cut ? ", cut" : ", overwritten") << ", model " << model;
            }
        }
    }
}

}  // namespace
