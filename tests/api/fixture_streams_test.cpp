// Every fixture stream through the public interface: the number, size and order of the output pictures, and the
// same events whatever the pieces the stream is fed in.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "decode_harness.h"

namespace {

// Turns each row of a tab-separated table into a test parameter and decodes the stream it names
// through the shared harness. One parameterised test checks a whole-stream decode against the
// table's picture count and size, and against an output order worked out from the slice headers
// seen in that same decode. The remaining tests need no table figures: they decode a stream twice,
// once whole and once in other pieces, and compare the two results.
struct Expected {
    std::string file;
    size_t pictures = 0;
    uint32_t width = 0;  // 0 when the size varies
    uint32_t height = 0;
};

std::vector<Expected> expected_streams() {
    std::vector<Expected> streams;
    std::ifstream in(qvr_test::fixture("expected.tsv"));
    std::string line;
    // The first line of the table is read and dropped, so it never becomes a stream.
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Expected e;
        std::string md5, size;
        std::getline(fields, e.file, '\t');
        std::getline(fields, md5, '\t');
        fields >> e.pictures;
        // Extraction stops in front of the tab after the count. Without this skip the next getline
        // would return an empty size and the size check would be turned off.
        fields.ignore(1);
        std::getline(fields, size, '\t');
        // "64x48" gives width 64 and height 48. Text that yields fewer than two numbers resets
        // both, since a partial match may already have set the width.
        if (std::sscanf(size.c_str(), "%ux%u", &e.width, &e.height) != 2) {
            e.width = e.height = 0;
        }
        streams.push_back(e);
    }
    return streams;
}

class FixtureStreams : public ::testing::TestWithParam<Expected> {};

TEST_P(FixtureStreams, GivesTheExpectedPicturesInOutputOrder) {
    const Expected& e = GetParam();
    const qvr_test::DecodeResult result = qvr_test::decode_whole(qvr_test::read_stream(qvr_test::fixture(e.file)));
    EXPECT_FALSE(result.fatal);
    EXPECT_EQ(result.shown(), e.pictures);
    std::vector<int32_t> order;
    for (const qvr_test::OutputPicture& picture : result.pictures) {
        // Picture events that are not shown are left out, because the expected order lists only
        // pictures meant for output.
        if ((picture.events & HEVC_EVENT_PICTURE_SHOWN) == 0) {
            continue;
        }
        if (e.width != 0) {
            EXPECT_EQ(picture.width, e.width);
            EXPECT_EQ(picture.height, e.height);
        }
        order.push_back(picture.poc);
    }
    EXPECT_EQ(order, qvr_test::expected_output_order(result.coded));
}

TEST_P(FixtureStreams, GivesTheSameEventsInRandomPieces) {
    const Expected& e = GetParam();
    const std::vector<uint8_t> stream = qvr_test::read_stream(qvr_test::fixture(e.file));
    const qvr_test::DecodeResult whole = qvr_test::decode_whole(stream);
    // Seeding from the stream's length gives a stream the same pieces on every run, so a failure
    // can be repeated.
    std::mt19937 random(static_cast<uint32_t>(stream.size()));
    const qvr_test::DecodeResult pieces =
        qvr_test::decode(stream, [&](size_t) { return std::uniform_int_distribution<size_t>(1, 3000)(random); });
    EXPECT_EQ(pieces.pictures, whole.pictures);
    EXPECT_EQ(pieces.statuses, whole.statuses);
}

std::string stream_name(const ::testing::TestParamInfo<Expected>& info) {
    // Test names may hold only letters, digits and underscores, and must be unique: two files that
    // differ only after the first dot would clash.
    std::string name = info.param.file.substr(0, info.param.file.find('.'));
    for (char& c : name) {
        c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureStreams, ::testing::ValuesIn(expected_streams()), stream_name);

// Byte by byte is slow, so a few streams that exercise the start-code search at every position.
TEST(FixtureStreamsByteByByte, GiveTheSameEventsAsWhole) {
    for (const char* name : {"intra.hevc", "slices.hevc", "filler_units.hevc", "dependent_segments.hevc"}) {
        const std::vector<uint8_t> stream = qvr_test::read_stream(qvr_test::fixture(name));
        const qvr_test::DecodeResult whole = qvr_test::decode_whole(stream);
        const qvr_test::DecodeResult bytes = qvr_test::decode(stream, [](size_t) { return size_t{1}; });
        EXPECT_EQ(bytes.pictures, whole.pictures) << name;
        EXPECT_EQ(bytes.statuses, whole.statuses) << name;
        // Two empty results would also compare equal, so the whole decode must have given
        // pictures.
        EXPECT_FALSE(whole.pictures.empty()) << name;
    }
}

// Offsets of every start code (00 00 01) in the stream.
std::vector<size_t> start_codes(const std::vector<uint8_t>& stream) {
    std::vector<size_t> starts;
    // Adding to i instead of subtracting from size() keeps streams shorter than two bytes from
    // wrapping the unsigned bound.
    for (size_t i = 0; i + 2 < stream.size(); ++i) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
            starts.push_back(i);
        }
    }
    return starts;
}

// With input framing 1 every call ends a NAL unit, so a host that feeds whole units gets them decoded without
// waiting for the next start code.
TEST(InputFraming, UnitPerCallGivesTheSamePictures) {
    for (const char* name : {"b_unfiltered.hevc", "slices.hevc", "open_gop.hevc"}) {
        const std::vector<uint8_t> stream = qvr_test::read_stream(qvr_test::fixture(name));
        const std::vector<size_t> starts = start_codes(stream);
        // Starts at the second start code, where the first unit ends. With starts 0, 40 and 100 in
        // 150 bytes, the pieces are 40, 60 and 50.
        size_t next = 1;
        size_t offset = 0;
        const qvr_test::DecodeResult framed = qvr_test::decode(
            stream,
            [&](size_t remaining) {
                const size_t end = next < starts.size() ? starts[next++] : offset + remaining;
                const size_t piece = end - offset;
                // Tracks the harness's own position, which holds because decode() uses up a piece
                // before asking for another.
                offset = end;
                return piece;
            },
            nullptr, [](hevc_dec_api_s* api) { api->control(api, 1, HEVC_CTRL_SET_INPUT_FRAMING, nullptr, 0); });
        const qvr_test::DecodeResult whole = qvr_test::decode_whole(stream);
        std::vector<int32_t> framed_order, whole_order;
        for (const auto& p : framed.pictures)
            framed_order.push_back(p.poc);
        for (const auto& p : whole.pictures)
            whole_order.push_back(p.poc);
        EXPECT_EQ(framed_order, whole_order) << name;
        EXPECT_EQ(framed.shown(), whole.shown()) << name;
    }
}

}  // namespace
