// Drives a decoder through its public function table the way a host does, and records what comes out.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "quorvane/hevc.h"

namespace qvr_test {

struct OutputPicture {
    uint32_t events = 0;
    int32_t poc = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t fourcc = 0;
    uint8_t nal_unit_type = 0;
    bool operator==(const OutputPicture&) const = default;
};

// A coded picture as its first slice segment header announced it, in decoding order.
struct CodedPicture {
    int32_t poc = 0;
    uint8_t nal_unit_type = 0;
    bool output = true;
    bool after_end_of_sequence = false;
};

struct DecodeResult {
    std::vector<CodedPicture> coded;
    bool end_of_sequence_seen = true;     // the first picture starts a sequence
    std::vector<OutputPicture> pictures;  // every picture event, shown or not
    std::vector<uint32_t> statuses;
    std::vector<std::string> messages;  // what the decoder said, when the host's message callback is record_message
    bool fatal = false;
    uint8_t last_output_nal_type = 0;

    size_t shown() const {
        size_t n = 0;
        for (const OutputPicture& p : pictures) {
            n += (p.events & HEVC_EVENT_PICTURE_SHOWN) != 0;
        }
        return n;
    }
};

// A count given on the test binary's command line as --NAME=COUNT (for long runs), or the short run's default.
inline uint32_t command_line_count(const std::string& name, uint32_t fallback) {
    const std::string flag = "--" + name + "=";
    for (const std::string& argument : ::testing::internal::GetArgvs()) {
        if (argument.rfind(flag, 0) == 0) {
            return static_cast<uint32_t>(std::stoul(argument.substr(flag.size())));
        }
    }
    return fallback;
}

inline std::vector<uint8_t> read_stream(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string fixture(const std::string& name) {
    return std::string(QVR_FIXTURES) + "/streams/" + name;
}

// Status comes from whichever thread meets the failure: decoding tasks of several pictures report at once.
inline void record_status(void* context, hevc_picture_record_s*, uint32_t code) {
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    static_cast<DecodeResult*>(context)->statuses.push_back(code);
}

// The host's message callback; its context is the result, as decode() sets it.
inline void record_message(void* context, const char* format, ...) {
    static std::mutex mutex;
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    const std::lock_guard lock(mutex);
    static_cast<DecodeResult*>(context)->messages.emplace_back(text);
}

inline void record_output(void* context, hevc_picture_record_s* record) {
    auto* result = static_cast<DecodeResult*>(context);
    result->last_output_nal_type = record->segment_count != 0 ? record->segments[0]->nal_unit.nal_unit_type : 0xff;
}

inline void record_slice(void* context, hevc_picture_record_s*, const hevc_slice_hdr_s* header) {
    auto* result = static_cast<DecodeResult*>(context);
    if (header->first_slice_segment_in_pic_flag == 0) {
        return;
    }
    result->coded.push_back({header->pic_order_cnt, header->nal_unit.nal_unit_type, header->pic_output_flag != 0,
                             result->end_of_sequence_seen});
    result->end_of_sequence_seen = false;
}

inline void record_nal(void* context, hevc_picture_record_s*, const hevc_nal_unit_s* unit) {
    if (unit->nal_unit_type == 36) {
        static_cast<DecodeResult*>(context)->end_of_sequence_seen = true;
    }
}

// The output order that H.265 C.5.2 gives a conforming stream: every coded video sequence in turn, its pictures
// with PicOutputFlag 1 by ascending POC. A sequence begins at an IDR or BLA picture, and at a CRA picture that
// is first or follows an end of sequence, whose RASL pictures are then neither decoded nor output.
inline std::vector<int32_t> expected_output_order(const std::vector<CodedPicture>& coded) {
    std::vector<int32_t> order;
    std::vector<int32_t> sequence;
    bool skip_rasl = false;
    for (const CodedPicture& picture : coded) {
        const uint8_t type = picture.nal_unit_type;
        const bool starts = (type >= 16 && type <= 20) || (type == 21 && picture.after_end_of_sequence);
        if (starts) {
            std::sort(sequence.begin(), sequence.end());
            order.insert(order.end(), sequence.begin(), sequence.end());
            sequence.clear();
            skip_rasl = type == 21 || type == 16 || type == 17 || type == 18;
        } else if (type >= 16 && type <= 23) {
            skip_rasl = false;
        }
        const bool rasl = type == 8 || type == 9;
        if (picture.output && !(rasl && skip_rasl)) {
            sequence.push_back(picture.poc);
        }
    }
    std::sort(sequence.begin(), sequence.end());
    order.insert(order.end(), sequence.begin(), sequence.end());
    return order;
}

// Hands every row of the offered picture's planes, cropped, to `row` (Y, then Cb and Cr); false when the decoder
// describes no picture.
inline bool visit_picture_rows(hevc_dec_api_s* api, const std::function<void(const uint8_t*, size_t)>& row) {
    hevc_plane_desc_s planes;
    std::memset(&planes, 0, sizeof planes);
    const hevc_sps_s* sps = nullptr;
    if (api->control(api, 0, HEVC_CTRL_GET_PLANES, &planes, sizeof planes) != 0 ||
        api->control(api, 0, HEVC_CTRL_GET_SPS, &sps, sizeof(hevc_sps_s)) != 0 || sps == nullptr) {
        return false;
    }
    const uint32_t chroma = sps->chroma_format_idc;
    for (uint32_t c = 0; c < (chroma == 0 ? 1u : 3u); ++c) {
        const uint32_t width = c == 0 || chroma == 3 ? planes.width : planes.width / 2;
        const uint32_t height = c == 0 || chroma != 1 ? planes.height : planes.height / 2;
        const uint32_t depth = c == 0 ? sps->bit_depth_luma : sps->bit_depth_chroma;
        for (uint32_t y = 0; y < height; ++y) {
            row(planes.plane[c] + static_cast<ptrdiff_t>(y) * planes.stride[c], size_t{width} * (depth > 8 ? 2 : 1));
        }
    }
    return true;
}

// Called for every picture event with the decoder, while its planes are valid.
using PictureHook = std::function<void(hevc_dec_api_s*, const OutputPicture&)>;

inline void take(hevc_dec_api_s* api, DecodeResult& result, const PictureHook& on_picture = {}) {
    const uint32_t events = api->control(api, 0, HEVC_CTRL_GET_EVENTS, nullptr, 0);
    result.fatal = result.fatal || (events & HEVC_EVENT_FATAL) != 0;
    if ((events & HEVC_EVENT_PICTURE) == 0) {
        return;
    }
    OutputPicture picture;
    picture.events = events;
    const hevc_picture_info_s* info = nullptr;
    if (api->control(api, 0, HEVC_CTRL_GET_PICTURE_INFO, &info, 8) == 0) {
        picture.poc = info->poc;
    }
    hevc_plane_desc_s planes;
    std::memset(&planes, 0, sizeof planes);
    if (api->control(api, 0, HEVC_CTRL_GET_PLANES, &planes, sizeof planes) == 0) {
        picture.width = planes.width;
        picture.height = planes.height;
        picture.fourcc = planes.fourcc;
    }
    picture.nal_unit_type = result.last_output_nal_type;
    result.pictures.push_back(picture);
    if (on_picture) {
        on_picture(api, picture);
    }
}

// Feeds the stream in pieces chosen by next_piece(remaining) and drains the decoder at the end.
inline DecodeResult decode(const std::vector<uint8_t>& stream, const std::function<size_t(size_t)>& next_piece,
                           const hevc_host_callbacks_s* host = nullptr,
                           const std::function<void(hevc_dec_api_s*)>& configure = {},
                           const PictureHook& on_picture = {}) {
    DecodeResult result;
    hevc_event_callbacks_s events;
    std::memset(&events, 0, sizeof events);
    events.status = record_status;
    events.picture_output = record_output;
    events.slice = record_slice;
    events.nal_unit = record_nal;
    hevc_host_callbacks_s host_copy;
    std::memset(&host_copy, 0, sizeof host_copy);
    if (host != nullptr) {
        host_copy = *host;
    }
    host_copy.context = &result;
    hevc_dec_api_s* api = createDecoderHEVC(&host_copy, &events, nullptr);
    if (api == nullptr) {
        result.fatal = true;
        return result;
    }
    if (configure) {
        configure(api);
    }
    size_t offset = 0;
    while (offset < stream.size() && !result.fatal) {
        const size_t piece = std::min(next_piece(stream.size() - offset), stream.size() - offset);
        size_t left = piece;
        while (left > 0 && !result.fatal) {
            const uint32_t taken = api->put(api, stream.data() + offset, static_cast<uint32_t>(left));
            offset += taken;
            left -= taken;
            take(api, result, on_picture);
        }
    }
    while (!result.fatal && api->put(api, nullptr, 0) != 0) {
        take(api, result, on_picture);
    }
    api->release(api);
    return result;
}

inline DecodeResult decode_whole(const std::vector<uint8_t>& stream) {
    return decode(stream, [](size_t remaining) { return remaining; });
}

// Reads the event word: whether a picture to be shown is ready for output.
inline bool picture_shown(hevc_dec_api_s* api) {
    const uint32_t events = api->control(api, 0, HEVC_CTRL_GET_EVENTS, nullptr, 0);
    return (events & (HEVC_EVENT_PICTURE | HEVC_EVENT_PICTURE_SHOWN)) ==
           (HEVC_EVENT_PICTURE | HEVC_EVENT_PICTURE_SHOWN);
}

// Feeds the whole stream into a decoder the test made and drains it, calling after_put after every put.
inline void feed_and_drain(hevc_dec_api_s* api, const std::vector<uint8_t>& stream,
                           const std::function<void()>& after_put) {
    size_t offset = 0;
    while (offset < stream.size()) {
        offset += api->put(api, stream.data() + offset, static_cast<uint32_t>(stream.size() - offset));
        after_put();
    }
    while (api->put(api, nullptr, 0) != 0) {
        after_put();
    }
}

}  // namespace qvr_test
