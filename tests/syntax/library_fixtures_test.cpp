// Every fixture decoded through the public interface gives the output its expected.tsv line names: the MD5 of
// all shown pictures, cropped, plane by plane, and their number.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "quorvane/hevc.h"
#include "support/md5.h"
#include "support/stream_decoder.h"

namespace dec_hevc_core {
namespace {

struct decoded_output {
    std::string md5;
    int pictures = 0;
    bool fatal = false;
};

void take_picture(hevc_dec_api_s* api, test::md5& hash, decoded_output& output) {
    const uint32_t events = api->control(api, 0, HEVC_CTRL_GET_EVENTS, nullptr, 0);
    output.fatal = output.fatal || (events & HEVC_EVENT_FATAL) != 0;
    if ((events & (HEVC_EVENT_PICTURE | HEVC_EVENT_PICTURE_SHOWN)) != (HEVC_EVENT_PICTURE | HEVC_EVENT_PICTURE_SHOWN)) {
        return;
    }
    hevc_plane_desc_s planes;
    std::memset(&planes, 0, sizeof planes);
    const hevc_sps_s* sps = nullptr;
    if (api->control(api, 0, HEVC_CTRL_GET_PLANES, &planes, sizeof planes) != 0 ||
        api->control(api, 0, HEVC_CTRL_GET_SPS, &sps, sizeof(hevc_sps_s)) != 0 || sps == nullptr) {
        output.fatal = true;
        return;
    }
    ++output.pictures;
    const uint32_t chroma = sps->chroma_format_idc;
    for (uint32_t c = 0; c < (chroma == 0 ? 1u : 3u); ++c) {
        const uint32_t width = c == 0 || chroma == 3 ? planes.width : planes.width / 2;
        const uint32_t height = c == 0 || chroma != 1 ? planes.height : planes.height / 2;
        const uint32_t depth = c == 0 ? sps->bit_depth_luma : sps->bit_depth_chroma;
        const size_t row = size_t{width} * (depth > 8 ? 2 : 1);
        for (uint32_t y = 0; y < height; ++y) {
            hash.update({planes.plane[c] + static_cast<ptrdiff_t>(y) * planes.stride[c], row});
        }
    }
}

decoded_output decode(const std::vector<uint8_t>& stream) {
    decoded_output output;
    hevc_host_callbacks_s host;
    std::memset(&host, 0, sizeof host);
    hevc_event_callbacks_s events;
    std::memset(&events, 0, sizeof events);
    hevc_dec_api_s* api = createDecoderHEVC(&host, &events, nullptr);
    if (api == nullptr) {
        output.fatal = true;
        return output;
    }
    test::md5 hash;
    size_t offset = 0;
    int stalls = 0;
    while (offset < stream.size() && !output.fatal && stalls < 10000) {
        const uint32_t taken = api->put(api, stream.data() + offset, static_cast<uint32_t>(stream.size() - offset));
        offset += taken;
        stalls = taken == 0 ? stalls + 1 : 0;
        take_picture(api, hash, output);
    }
    output.fatal = output.fatal || offset < stream.size();
    for (int guard = 0; guard < 10000 && !output.fatal && api->put(api, nullptr, 0) != 0; ++guard) {
        take_picture(api, hash, output);
    }
    api->release(api);
    static const char digits[] = "0123456789abcdef";
    for (const uint8_t byte : hash.finish()) {
        output.md5 += digits[byte >> 4];
        output.md5 += digits[byte & 15];
    }
    return output;
}

TEST(LibraryFixtures, DecodeToTheirExpectedOutput) {
    const std::string folder = std::string(QVR_FIXTURES) + "/streams/";
    std::ifstream list(folder + "expected.tsv");
    std::string line;
    int streams = 0;
    while (std::getline(list, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        std::string file;
        std::string md5;
        int pictures = 0;
        fields >> file >> md5 >> pictures;
        const decoded_output output = decode(test::stream_decoder::read_file(folder + file));
        EXPECT_FALSE(output.fatal) << file;
        EXPECT_EQ(output.pictures, pictures) << file;
        EXPECT_EQ(output.md5, md5) << file;
        ++streams;
    }
    EXPECT_EQ(streams, 115);
}

}  // namespace
}  // namespace dec_hevc_core
