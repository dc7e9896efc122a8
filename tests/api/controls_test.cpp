// The control commands and the information function, as a host sees them.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "../support/header_writer.h"
#include "decode_harness.h"

namespace {

// FNV-1a over the rows of the picture on offer.
uint64_t picture_hash(hevc_dec_api_s* api) {
    uint64_t hash = 0xcbf29ce484222325u;
    qvr_test::visit_picture_rows(api, [&](const uint8_t* row, size_t bytes) {
        for (size_t i = 0; i < bytes; ++i) {
            // FNV-1a takes the XOR before the multiplication, which wraps modulo 2^64. No address
            // or row length enters the hash, so pictures held by two different decoders can be
            // compared by value.
            hash = (hash ^ row[i]) * 0x100000001b3u;
        }
    });
    return hash;
}

// Owns one decoder handle, made without callbacks. The destructor releases whatever api holds at
// that moment, so a test that needs callbacks releases the default handle and stores its own in
// api. Do not copy the struct: both copies would release the same handle.
struct Decoder {
    hevc_dec_api_s* api = createDecoderHEVC(nullptr, nullptr, nullptr);
    ~Decoder() { api->release(api); }
    // The value comes before the command, as in the API's own call. Both are uint32_t, so swapped
    // arguments still compile.
    uint32_t control(uint32_t value, uint32_t command, void* data = nullptr, uint32_t size = 0) {
        return api->control(api, value, command, data, size);
    }
    // A threading model with four threads.
    void use_model(uint32_t model) {
        control(model, HEVC_CTRL_SET_THREADING_MODEL);
        control(4, HEVC_CTRL_SET_THREAD_COUNT);
    }
    // Feeds until the first picture is offered.
    void first_picture(const std::vector<uint8_t>& stream) {
        size_t offset = 0;
        while (offset < stream.size()) {
            // put may stop before the end of its input, so the offset advances by what it took and
            // the events are read after each call. Returning at the first picture leaves the rest
            // of the stream unfed and that picture on offer for the caller's queries.
            offset += api->put(api, stream.data() + offset, static_cast<uint32_t>(stream.size() - offset));
            if ((control(0, HEVC_CTRL_GET_EVENTS) & HEVC_EVENT_PICTURE) != 0) {
                return;
            }
        }
        // Reached when the whole stream went in without a picture being offered: empty puts then
        // drain the decoder. The loop ends when put returns 0 or a picture appears, and put runs
        // first, so the events read belong to the latest call.
        while (api->put(api, nullptr, 0) != 0 && (control(0, HEVC_CTRL_GET_EVENTS) & HEVC_EVENT_PICTURE) == 0) {
        }
    }
};

TEST(Controls, SettingsAreRangeChecked) {
    Decoder d;
    struct Case {
        uint32_t command, value, result;
    };
    // The cases run in order on one decoder, so accepted settings stay in force for the later
    // ones. Several pairs straddle a limit, such as output mode 4 accepted and 5 refused. Temporal
    // layer 0x100 passes because its low byte is 0, while 7 is refused. 0xffffffff is no general
    // wildcard: pictures in flight and the threading model take it, the speed level does not.
    const Case cases[] = {
        {HEVC_CTRL_SET_OUTPUT_MODE, 4, 0},
        {HEVC_CTRL_SET_OUTPUT_MODE, 5, HEVC_CONTROL_FAILED},
        {HEVC_CTRL_SET_INPUT_FRAMING, 2, 0},
        {HEVC_CTRL_SET_INPUT_FRAMING, 3, HEVC_CONTROL_FAILED},
        {HEVC_CTRL_SET_LOOP_FILTER_MODE, 3, HEVC_CONTROL_FAILED},
        {HEVC_CTRL_SET_MAX_TEMPORAL_LAYER, 0x100, 0},  // the low byte counts
        {HEVC_CTRL_SET_MAX_TEMPORAL_LAYER, 7, HEVC_CONTROL_FAILED},
        {HEVC_CTRL_SET_EXTRA_PICTURES, 117, HEVC_CONTROL_FAILED},
        {HEVC_CTRL_SET_PICTURES_IN_FLIGHT, 256, HEVC_CONTROL_FAILED},
        {HEVC_CTRL_SET_PICTURES_IN_FLIGHT, 0xffffffff, 0},
        {HEVC_CTRL_SET_ACCELERATION, 3, 0},  // no adapter path: decoded in software
        {HEVC_CTRL_SET_ACCELERATION, 0, 0},
        {HEVC_CTRL_SET_SPEED_LEVEL, 2, 0},
        {HEVC_CTRL_SET_SPEED_LEVEL, 3, HEVC_CONTROL_FAILED},
        {HEVC_CTRL_SET_SPEED_LEVEL, 0xffffffff, HEVC_CONTROL_FAILED},
        {HEVC_CTRL_SET_THREADING_MODEL, 2, 0},
        {HEVC_CTRL_SET_THREADING_MODEL, 3, HEVC_CONTROL_FAILED},
        {HEVC_CTRL_SET_THREADING_MODEL, 7, HEVC_CONTROL_FAILED},
        {HEVC_CTRL_SET_THREADING_MODEL, 0xfffffffe, HEVC_CONTROL_FAILED},
        {HEVC_CTRL_SET_THREADING_MODEL, 0xffffffff, 0},  // automatic
        {HEVC_CTRL_NOP, 0, 0},
        {0x12345, 0, HEVC_CONTROL_FAILED},
    };
    for (const Case& c : cases) {
        // std::hex stays in force for the rest of the message, so both the command and the value
        // print in hexadecimal.
        EXPECT_EQ(d.control(c.value, c.command), c.result) << std::hex << c.command << " " << c.value;
    }
}

// The order of the calls is the point here: the same field mode 2 is refused with flags 0 and
// accepted once flag 0x10 is set.
TEST(Controls, FieldModeNeedsFieldPairing) {
    Decoder d;
    EXPECT_EQ(d.control(0, HEVC_CTRL_SET_FLAGS), 0u);
    EXPECT_EQ(d.control(2, HEVC_CTRL_SET_FIELD_MODE), HEVC_CONTROL_FAILED);
    EXPECT_EQ(d.control(0x10, HEVC_CTRL_SET_FLAGS), 0u);
    EXPECT_EQ(d.control(2, HEVC_CTRL_SET_FIELD_MODE), 0u);
    // The dependency holds in both directions: while field mode 2 is on, the flag it needs cannot
    // be cleared.
    EXPECT_EQ(d.control(0, HEVC_CTRL_SET_FLAGS), HEVC_CONTROL_FAILED);
}

TEST(Controls, PictureQueriesFollowTheOfferedPicture) {
    Decoder d;
    const hevc_picture_info_s* info = nullptr;
    EXPECT_EQ(d.control(0, HEVC_CTRL_GET_PICTURE_INFO, &info, 8), HEVC_CONTROL_FAILED);  // no picture yet
    d.first_picture(qvr_test::read_stream(qvr_test::fixture("cropped.hevc")));
    EXPECT_EQ(d.control(0, HEVC_CTRL_GET_PICTURE_INFO, &info, 8), 0u);
    // The size selects an accepted form of the call: 8 and 32 pass, while 16, which lies between
    // them, is refused.
    EXPECT_EQ(d.control(0, HEVC_CTRL_GET_PICTURE_INFO, &info, 32), 0u);
    EXPECT_EQ(d.control(0, HEVC_CTRL_GET_PICTURE_INFO, &info, 16), HEVC_CONTROL_FAILED);
    EXPECT_EQ(d.control(1, HEVC_CTRL_GET_PICTURE_INFO, &info, 8), HEVC_CONTROL_FAILED);  // not a field

    const hevc_sequence_info_s* sequence = nullptr;
    ASSERT_EQ(d.control(0, HEVC_CTRL_GET_SEQUENCE_INFO_EX, &sequence, 8), 0u);
    EXPECT_EQ(sequence->width, 322u);
    EXPECT_EQ(sequence->height, 178u);
    EXPECT_EQ(sequence->constant_16, 0x3ffffu);
    // Handed a record, the query writes the decoder's record's address into its first 8 bytes and nothing more.
    unsigned char record[sizeof(hevc_sequence_info_s)];
    // The fill value shows how far the query writes. With 8-byte pointers, bytes 0 to 7 must equal
    // the address returned by the query above, and byte 8 and the last byte must still be 0x5a.
    std::memset(record, 0x5a, sizeof record);
    ASSERT_EQ(d.control(0, HEVC_CTRL_GET_SEQUENCE_INFO_EX, record, sizeof record), 0u);
    EXPECT_EQ(std::memcmp(record, &sequence, sizeof sequence), 0);
    EXPECT_EQ(record[sizeof sequence], 0x5a);
    EXPECT_EQ(record[sizeof record - 1], 0x5a);

    hevc_plane_desc_s planes;
    // The descriptor goes in zeroed, with no FourCC and no plane addresses. The decoder fills it
    // in with its own layout, so the FourCC, the size and the plane pointers checked below are all
    // results.
    std::memset(&planes, 0, sizeof planes);
    ASSERT_EQ(d.control(0, HEVC_CTRL_GET_PLANES, &planes, sizeof planes), 0u);
    EXPECT_EQ(planes.width, 322u);
    EXPECT_EQ(planes.height, 178u);
    EXPECT_EQ(planes.fourcc, 0x30323449u);  // "I420"
    EXPECT_NE(planes.plane[1], nullptr);

    uint8_t frame[496] = {};
    EXPECT_EQ(d.control(0, HEVC_CTRL_GET_FRAME, frame, sizeof frame), HEVC_CONTROL_FAILED);  // software picture
    const hevc_sps_s* sps = nullptr;
    // The required size is that of the whole SPS record, although what arrives in sps is a pointer
    // to it. One byte less, 12383, is already refused.
    EXPECT_EQ(d.control(0, HEVC_CTRL_GET_SPS, &sps, 12383), HEVC_CONTROL_FAILED);
    ASSERT_EQ(d.control(0, HEVC_CTRL_GET_SPS, &sps, 12384), 0u);
    EXPECT_EQ(sps->chroma_format_idc, 1);
}

TEST(Controls, APictureFromThePoolCarriesOnlyItsOwnSei) {
    // Every picture of this stream carries its hash, so a recycled picture that kept the SEI of its earlier use
    // shows more entries in the second and third pass than in the first (and its store grows without end).
    const std::vector<uint8_t> stream = qvr_test::read_stream(qvr_test::fixture("far_motion.hevc"));
    ASSERT_FALSE(stream.empty());
    Decoder d;
    std::vector<uint32_t> counts;
    const auto take = [&] {
        // Compares against the full mask, so that a picture counts only when all bits of
        // HEVC_EVENT_PICTURE_SHOWN are set, whatever their number.
        if ((d.control(0, HEVC_CTRL_GET_EVENTS) & HEVC_EVENT_PICTURE_SHOWN) != HEVC_EVENT_PICTURE_SHOWN) {
            return;
        }
        // The control stores a pointer to {first entry, u64 count}.
        struct List {
            const hevc_sei_payload_s* first;
            uint64_t count;
        };
        // Two pointers make the 16 bytes passed as the size; the list's address is read from the
        // first.
        const List* list[2] = {};
        // A refused query is recorded as 0 instead of being skipped, so the counts stay aligned
        // with the shown pictures. Dropping an entry would shift the comparison between passes.
        counts.push_back(d.control(0, HEVC_CTRL_GET_PICTURE_SEI, list, sizeof list) == 0 ? uint32_t(list[0]->count)
                                                                                         : 0);
    };
    // Nothing is drained between passes, so pictures of one pass may come out during the next.
    // That is why the counts go into one list and are divided by three afterwards, not grouped by
    // the pass in which they were taken.
    for (int pass = 0; pass < 3; ++pass) {
        size_t offset = 0;
        while (offset < stream.size()) {
            offset += d.api->put(d.api, stream.data() + offset, static_cast<uint32_t>(stream.size() - offset));
            take();
        }
    }
    while (d.api->put(d.api, nullptr, 0) != 0) {
        take();
    }
    // The drain loop skips its body when put returns 0, so the events left by that last call are
    // read here.
    take();
    // Equal passes are the precondition for the index arithmetic below: with 12 counts per_pass is
    // 4, and entry 9 is compared with entry 1.
    ASSERT_EQ(counts.size() % 3, 0u);
    const size_t per_pass = counts.size() / 3;
    ASSERT_GT(per_pass, 0u);
    for (size_t i = per_pass; i < counts.size(); ++i) {
        EXPECT_EQ(counts[i], counts[i % per_pass]) << "picture " << i;
    }
    // Without this check, a decoder that delivered no SEI at all would pass, since zeros equal
    // zeros in all three passes.
    EXPECT_GT(counts[0], 0u);
}

TEST(Controls, SoftwareBackendListsNoAdapters) {
    Decoder d;
    // The 7s are markers: the zeros expected in the first two words show that the accepted call
    // wrote both, and that they were not merely left empty.
    uint64_t list[4] = {7, 7, 7, 7};
    // The size must be exactly 16; a larger buffer is refused as well.
    EXPECT_EQ(d.control(0, HEVC_CTRL_GET_HARDWARE_ADAPTERS, list, 32), HEVC_CONTROL_FAILED);
    ASSERT_EQ(d.control(0, HEVC_CTRL_GET_HARDWARE_ADAPTERS, list, 16), 0u);
    EXPECT_EQ(list[0], 0u);
    EXPECT_EQ(list[1], 0u);
}

TEST(Controls, InformationFunctionWritesExactly) {
    EXPECT_EQ(getApiDecoderHEVC(0), nullptr);
    EXPECT_EQ(getApiDecoderHEVC(2), nullptr);
    auto info = reinterpret_cast<hevc_get_info_fn>(getApiDecoderHEVC(HEVC_GET_API_INFO));
    ASSERT_NE(info, nullptr);
    char out[16];
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(info(HEVC_INFO_VERSION, out), 0u);
    EXPECT_EQ(std::string(out, 10), "12.2.0.64#");
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(info(HEVC_INFO_PLATFORM, out), 0u);
    EXPECT_EQ(std::string(out, 15), "QVPLATFORM_X64#");
    // Failure is reported as 1, both for a null output buffer and for 6, an information code the
    // function does not serve.
    EXPECT_EQ(info(HEVC_INFO_API_VERSION, nullptr), 1u);
    EXPECT_EQ(info(6, out), 1u);
}

// Holds the raw format strings, run together without separators, so placeholders such as %d stay
// in the text and the tests search for them literally. The list is shared by several tests, each
// of which clears it before decoding.
std::string messages;
void collect_message(void*, const char* format, ...) {
    messages += format;
}

// A reserved NAL unit type is reported and skipped; the stream around it still decodes.
TEST(StreamErrors, ReservedNalUnitTypeIsReportedAndDecodingGoesOn) {
    std::vector<uint8_t> stream = qvr_test::read_stream(qvr_test::fixture("intra.hevc"));
    const uint8_t reserved[] = {0x00, 0x00, 0x01, 0x2e << 1, 0x01, 0xaa};  // nal_unit_type 46
    // Placed before the parameter sets, so the error must be the first status reported. The header
    // byte is 0x2e << 1 = 0x5c, and (0x5c >> 1) & 0x3f gives type 46 back.
    stream.insert(stream.begin(), std::begin(reserved), std::end(reserved));
    messages.clear();
    hevc_host_callbacks_s host;
    std::memset(&host, 0, sizeof host);
    host.message = collect_message;
    const qvr_test::DecodeResult result = qvr_test::decode(
        stream, [](size_t n) { return n; }, &host);
    EXPECT_EQ(result.shown(), 2u);
    ASSERT_FALSE(result.statuses.empty());
    EXPECT_EQ(result.statuses.front(), HEVC_STATUS_STREAM_ERROR);
    EXPECT_NE(messages.find("ERROR: Unspecified NALU type."), std::string::npos);
}

// A host callback that throws does not unwind into the host's call: the put call returns, the decoder reports
// a fatal status, and the handle can still be finished and released.
TEST(Entries, NoExceptionLeavesThePutCall) {
    const std::vector<uint8_t> stream = qvr_test::read_stream(qvr_test::fixture("intra.hevc"));
    std::vector<uint32_t> statuses;
    hevc_host_callbacks_s host;
    std::memset(&host, 0, sizeof host);
    // The status callback finds its list through this context; a lambda without captures is needed
    // for a plain function pointer.
    host.context = &statuses;
    hevc_event_callbacks_s events;
    std::memset(&events, 0, sizeof events);
    // Throws as soon as the decoder announces the SPS, which happens inside the put call below.
    events.sps = [](void*, hevc_picture_record_s*, const hevc_sps_s*) { throw std::runtime_error("host"); };
    events.status = [](void* context, hevc_picture_record_s*, uint32_t code) {
        static_cast<std::vector<uint32_t>*>(context)->push_back(code);
    };
    hevc_dec_api_s* api = createDecoderHEVC(&host, &events, nullptr);
    ASSERT_NE(api, nullptr);
    const uint32_t taken = api->put(api, stream.data(), static_cast<uint32_t>(stream.size()));
    // A short count tells the host that the put was cut off by the failure and did not run through
    // the stream.
    EXPECT_LT(taken, stream.size());
    EXPECT_NE(api->control(api, 0, HEVC_CTRL_GET_EVENTS, nullptr, 0) & HEVC_EVENT_FATAL, 0u);
    // Comparing the whole list also checks the number: the fatal status must arrive exactly once,
    // with no other status before or after it.
    EXPECT_EQ(statuses, std::vector<uint32_t>{HEVC_STATUS_FATAL});
    api->finish(api);
    api->release(api);
}

// Finds the first SPS NAL unit (type 33) and returns the offset of its first payload byte.
size_t first_sps_payload(const std::vector<uint8_t>& stream) {
    // The start code lies at i to i + 2 and the two-byte NAL header at i + 3 and i + 4, so the
    // payload starts at i + 5. A header byte of 0x42 gives 0x42 >> 1 = 33, an SPS. The bound i + 4
    // keeps both header bytes inside the stream.
    for (size_t i = 0; i + 4 < stream.size(); ++i) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1 && ((stream[i + 3] >> 1) & 0x3f) == 33) {
            return i + 5;
        }
    }
    // 0 can stand for "not found", since a hit returns at least 5.
    return 0;
}

// An SPS with an unsupported feature is refused with its text, the count text, status 8 and then status 7; the
// same stream with a supported SPS then decodes.
TEST(StreamErrors, UnsupportedSpsIsRefusedAndAGoodStreamDecodesAfterIt) {
    const std::vector<uint8_t> good = qvr_test::read_stream(qvr_test::fixture("intra.hevc"));
    struct refusal {
        const char* text;
        std::vector<uint8_t> stream;
    };
    // Only this copy is altered, as good is appended unchanged to each refused stream. Clearing
    // the top two bits of the byte and then setting 0x40 makes general_profile_space 1.
    std::vector<uint8_t> profile_space = good;
    const size_t payload = first_sps_payload(profile_space);
    ASSERT_NE(payload, 0u);
    // Byte 1 of the SPS payload starts profile_tier_level(): general_profile_space in its top two bits.
    profile_space[payload + 1] = static_cast<uint8_t>((profile_space[payload + 1] & 0x3f) | 0x40);
    qvr_test::sps_fields planes;
    // separate_colour_plane_flag is present in an SPS only when chroma_format_idc is 3, so both
    // fields have to be set together.
    planes.chroma_format_idc = 3;
    planes.separate_colour_planes = true;
    // This stream is just a start code and one SPS, with no slices of its own; the pictures come
    // from the good stream appended later.
    std::vector<uint8_t> separate = {0, 0, 0, 1};
    const std::vector<uint8_t> sps = qvr_test::write_sps(planes);
    separate.insert(separate.end(), sps.begin(), sps.end());
    const refusal cases[] = {
        {"ERROR: For 'general_profile_space' flag values other than 0 aren't supported.", profile_space},
        {"ERROR: For 'separate_colour_plane_flag' values other than 0 aren't supported.", separate},
    };
    for (const refusal& c : cases) {
        std::vector<uint8_t> stream = c.stream;
        stream.insert(stream.end(), good.begin(), good.end());
        messages.clear();
        hevc_host_callbacks_s host;
        std::memset(&host, 0, sizeof host);
        host.message = collect_message;
        const qvr_test::DecodeResult result = qvr_test::decode(
            stream, [](size_t n) { return n; }, &host);
        EXPECT_NE(messages.find(c.text), std::string::npos) << c.text;
        EXPECT_NE(messages.find("ERROR: SPS contains %d unsupported feature(s). Unable to decode such stream."),
                  std::string::npos);
        const auto refused = std::find(result.statuses.begin(), result.statuses.end(), HEVC_STATUS_UNSUPPORTED);
        // The iterator is checked against the end before it is advanced, and again before it is
        // dereferenced. The second status must follow the first directly, with nothing in between.
        ASSERT_NE(refused, result.statuses.end()) << c.text;
        ASSERT_NE(refused + 1, result.statuses.end());
        EXPECT_EQ(*(refused + 1), HEVC_STATUS_STREAM_ERROR);
        // The altered copy still contains the slices of intra.hevc, whose two pictures would bring
        // the total to 4 if they were decoded. A count of 2 means that the refused part showed
        // nothing and the good part showed everything.
        EXPECT_EQ(result.shown(), 2u) << c.text;
    }
}

// A reset in the middle of a stream abandons the pictures still decoding; the stream fed again from its start
// then decodes as in a fresh decoder, with no picture refused or damaged, under every threading model.
TEST(Reset, AbandonsPicturesInFlightAndLaterPicturesDecodeWhole) {
    const std::vector<uint8_t> stream = qvr_test::read_stream(qvr_test::fixture("streaming_slices.hevc"));
    ASSERT_FALSE(stream.empty());
    for (const uint32_t model : {0u, 1u, 2u}) {
        SCOPED_TRACE("model " + std::to_string(model));
        // The hashes are kept in output order, so comparing two lists checks the order and number
        // of the pictures as well as their contents.
        struct Shown {
            std::vector<uint64_t> hashes;
            uint32_t damaged = 0;
        };
        const auto take = [](hevc_dec_api_s* api, Shown& shown) {
            const uint32_t events = api->control(api, 0, HEVC_CTRL_GET_EVENTS, nullptr, 0);
            if ((events & HEVC_EVENT_PICTURE) == 0 || (events & HEVC_EVENT_PICTURE_SHOWN) == 0) {
                return;
            }
            shown.damaged += (events & HEVC_EVENT_PICTURE_DAMAGED) != 0;
            // Hashed at once, while the picture is still on offer; the next put may replace it.
            shown.hashes.push_back(picture_hash(api));
        };
        Decoder fresh;
        Decoder reset;
        fresh.use_model(model);
        reset.use_model(model);
        Shown expected;
        qvr_test::feed_and_drain(fresh.api, stream, [&] { take(fresh.api, expected); });
        ASSERT_FALSE(expected.hashes.empty());
        EXPECT_EQ(expected.damaged, 0u);

        Shown before;
        // Feeds the first half of the bytes, wherever that cut falls, even inside a NAL unit. A
        // stream of 1001 bytes is cut at 500. The loop header has no step because put decides how
        // far the offset moves.
        for (size_t offset = 0; offset < stream.size() / 2;) {
            offset +=
                reset.api->put(reset.api, stream.data() + offset, static_cast<uint32_t>(stream.size() / 2 - offset));
            take(reset.api, before);
        }
        // No drain comes first, so pictures may still be decoding when the reset arrives. What
        // came out earlier is held in before and not compared.
        reset.control(0, HEVC_CTRL_RESET);
        Shown after;
        qvr_test::feed_and_drain(reset.api, stream, [&] { take(reset.api, after); });
        EXPECT_EQ(after.damaged, 0u);
        // A picture left over from the abandoned run would add a hash or shift the list, so
        // equality also shows that none of them surfaced after the reset.
        EXPECT_EQ(after.hashes, expected.hashes);
    }
}

}  // namespace

// A stream fed again after a full drain starts a new coded video sequence: every picture of the second round comes
// out once, as in the first, whether the stream is fed whole or in pieces, under every threading model.
TEST(EndOfStream, StreamFedAgainAfterADrainIsOutputOnceMore) {
    // Counts the output in two independent ways: pocs is filled by polling the events after each
    // put, output_calls by the callback. Comparing them shows a picture that reached the host by
    // one route and not by the other.
    struct Round {
        std::vector<int32_t> pocs;
        uint32_t output_calls = 0;
    };
    for (const char* name : {"wavefront.hevc", "b_unfiltered.hevc", "open_gop.hevc"}) {
        const std::vector<uint8_t> stream = qvr_test::read_stream(qvr_test::fixture(name));
        ASSERT_FALSE(stream.empty()) << name;
        for (const uint32_t model : {0u, 1u, 2u}) {
            for (const size_t piece : {stream.size(), size_t{4096}}) {
                SCOPED_TRACE(std::string(name) + ", model " + std::to_string(model) + ", pieces of " +
                             std::to_string(piece));
                Round round;
                hevc_event_callbacks_s events;
                std::memset(&events, 0, sizeof events);
                events.picture_output = [](void* context, hevc_picture_record_s*) {
                    ++static_cast<Round*>(context)->output_calls;
                };
                hevc_host_callbacks_s host;
                std::memset(&host, 0, sizeof host);
                host.context = &round;
                hevc_dec_api_s* api = createDecoderHEVC(&host, &events, nullptr);
                ASSERT_NE(api, nullptr);
                api->control(api, model, HEVC_CTRL_SET_THREADING_MODEL, nullptr, 0);
                api->control(api, 4, HEVC_CTRL_SET_THREAD_COUNT, nullptr, 0);
                const auto take = [&] {
                    const uint32_t word = api->control(api, 0, HEVC_CTRL_GET_EVENTS, nullptr, 0);
                    const hevc_picture_info_s* info = nullptr;
                    if ((word & HEVC_EVENT_PICTURE) != 0 && (word & HEVC_EVENT_PICTURE_SHOWN) != 0 &&
                        api->control(api, 0, HEVC_CTRL_GET_PICTURE_INFO, &info, 8) == 0) {
                        round.pocs.push_back(info->poc);
                    }
                };
                std::vector<Round> rounds;
                for (int pass = 0; pass < 2; ++pass) {
                    // Clears the round in place. host.context holds the address of this variable,
                    // so the callback goes on counting into it; a fresh variable for each pass
                    // would leave the context pointing at the wrong one.
                    round = {};
                    for (size_t offset = 0; offset < stream.size();) {
                        const size_t end = std::min(stream.size(), offset + piece);
                        // put may take less than a piece, so the rest is offered again until the
                        // piece is used up. For 10000 bytes in pieces of 4096 the ends are 4096,
                        // 8192 and 10000.
                        while (offset < end) {
                            offset += api->put(api, stream.data() + offset, static_cast<uint32_t>(end - offset));
                            take();
                        }
                    }
                    // The drain ends the round: without it, pictures still held by the decoder
                    // would be counted in the next one.
                    while (api->put(api, nullptr, 0) != 0) {
                        take();
                    }
                    rounds.push_back(round);
                }
                api->release(api);
                ASSERT_FALSE(rounds[0].pocs.empty());
                EXPECT_EQ(rounds[0].output_calls, rounds[0].pocs.size());
                EXPECT_EQ(rounds[1].pocs, rounds[0].pocs);
                EXPECT_EQ(rounds[1].output_calls, rounds[0].output_calls);
            }
        }
    }
}

// The stream after a drain is a new bitstream: when it starts with a CRA picture, the RASL pictures that follow
// it refer to pictures before it that this bitstream does not have, and are skipped, as in a fresh decoder
// (H.265 8.1.3), rather than predicted from the pictures of the stream drained before it.
TEST(EndOfStream, ACraThatStartsTheStreamAfterADrainSkipsItsRaslPictures) {
    const std::vector<uint8_t> open_gop = qvr_test::read_stream(qvr_test::fixture("open_gop.hevc"));
    ASSERT_FALSE(open_gop.empty());
    // The parameter sets, then everything from the first CRA picture (NAL unit type 21) on.
    std::vector<uint8_t> from_cra;
    // In both offsets 0 means "not found yet". That works because the parameter sets come before
    // the first slice and the CRA picture searched for is not at the start.
    size_t first_slice = 0;
    size_t cra = 0;
    for (size_t i = 0; i + 3 < open_gop.size() && cra == 0; ++i) {
        if (open_gop[i] != 0 || open_gop[i + 1] != 0 || open_gop[i + 2] != 1) {
            continue;
        }
        const int type = (open_gop[i + 3] >> 1) & 0x3f;
        // NAL unit types below 32 carry slices, so the first of them ends the leading run of
        // parameter sets. Once set, the offset is kept.
        first_slice = first_slice == 0 && type < 32 ? i : first_slice;
        cra = type == 21 ? i : 0;
    }
    ASSERT_NE(cra, 0u);
    from_cra.assign(open_gop.begin(), open_gop.begin() + static_cast<std::ptrdiff_t>(first_slice));
    // Everything between the first slice and the CRA picture is left out. Both cuts fall on a
    // start code, so the joined stream still splits into whole NAL units.
    from_cra.insert(from_cra.end(), open_gop.begin() + static_cast<std::ptrdiff_t>(cra), open_gop.end());

    struct Shown {
        std::vector<int32_t> pocs;
        std::vector<uint64_t> hashes;
    };
    const auto take = [](hevc_dec_api_s* api, Shown& shown) {
        const uint32_t events = api->control(api, 0, HEVC_CTRL_GET_EVENTS, nullptr, 0);
        const hevc_picture_info_s* info = nullptr;
        // The picture information is queried last, so info is read below only when a shown picture
        // is on offer and the query has succeeded.
        if ((events & HEVC_EVENT_PICTURE) == 0 || (events & HEVC_EVENT_PICTURE_SHOWN) == 0 ||
            api->control(api, 0, HEVC_CTRL_GET_PICTURE_INFO, &info, 8) != 0) {
            return;
        }
        shown.pocs.push_back(info->poc);
        shown.hashes.push_back(picture_hash(api));
    };
    for (const uint32_t model : {0u, 1u, 2u}) {
        SCOPED_TRACE("model " + std::to_string(model));
        Decoder fresh;
        Decoder again;
        fresh.use_model(model);
        again.use_model(model);
        Shown expected;
        qvr_test::feed_and_drain(fresh.api, from_cra, [&] { take(fresh.api, expected); });
        Shown before;
        qvr_test::feed_and_drain(again.api, open_gop, [&] { take(again.api, before); });
        Shown after;
        // The decoder has now drained the full stream, while fresh has seen nothing but from_cra.
        // RASL pictures predicted from leftovers of the earlier stream would appear as extra POCs
        // or different hashes.
        qvr_test::feed_and_drain(again.api, from_cra, [&] { take(again.api, after); });
        // The fresh decoder skips the RASL pictures: fewer pictures than the first round has from the CRA on.
        ASSERT_FALSE(expected.pocs.empty());
        EXPECT_EQ(after.pocs, expected.pocs);
        EXPECT_EQ(after.hashes, expected.hashes);
    }
}

namespace {

// Errors and warnings are kept apart so that the test can tell which callback received a text. The
// entries are unformatted, with their placeholders intact.
std::vector<std::string> converter_errors, converter_warnings;

void collect_error(void*, const char* format, ...) {
    converter_errors.emplace_back(format);
}
void collect_warning(void*, const char* format, ...) {
    converter_warnings.emplace_back(format);
}

// The converter's texts are sentences of its own, without the decoder's "ERROR: " or "Warning: ": its errors go to
// the message callback, its warnings to the first converter callback.
TEST(Messages, ConverterTextsReachTheirOwnCallbacks) {
    converter_errors.clear();
    converter_warnings.clear();
    hevc_host_callbacks_s host;
    std::memset(&host, 0, sizeof host);
    host.message = collect_error;
    host.converter_message_a = collect_warning;
    Decoder d;
    // The default handle is released before it is replaced, as api is the only reference to it.
    // The destructor later releases the new one.
    d.api->release(d.api);
    d.api = createDecoderHEVC(&host, nullptr, nullptr);
    d.first_picture(qvr_test::read_stream(qvr_test::fixture("cropped.hevc")));
    const uint32_t width = 322, height = 178;
    std::vector<uint8_t> frame(size_t{4} * width * height);
    hevc_plane_desc_s planes;
    std::memset(&planes, 0, sizeof planes);
    planes.width = width;
    planes.height = height;
    planes.fourcc = HEVC_FOURCC_BGRA;
    planes.plane[0] = frame.data();
    // One pixel short: a BGRA row of 322 pixels needs 4 * 322 = 1288 bytes, and this stride is
    // 1284. The buffer itself is large enough, so the stride is the sole reason for the refusal.
    planes.stride[0] = 4 * width - 4;
    EXPECT_EQ(d.control(0, HEVC_CTRL_GET_PLANES, &planes, sizeof planes), HEVC_CONTROL_FAILED);
    ASSERT_FALSE(converter_errors.empty());
    EXPECT_EQ(converter_errors.front(), "Stride size is not enough.");

    // BT.2020 wants 10 bits: an 8-bit frame draws a warning and is converted.
    hevc_colour_desc_s wide;
    std::memset(&wide, 0, sizeof wide);
    wide.colour_primaries = 9;
    wide.transfer_characteristics = wide.matrix_coefficients = -1;
    ASSERT_EQ(d.control(0, HEVC_CTRL_SET_OUTPUT_COLOUR_A, &wide, sizeof wide), 0u);
    // Filled afresh, so that nothing from the refused request carries over; this time the stride
    // is the full 1288 bytes.
    std::memset(&planes, 0, sizeof planes);
    planes.width = width;
    planes.height = height;
    planes.fourcc = HEVC_FOURCC_BGRA;
    planes.plane[0] = frame.data();
    planes.stride[0] = 4 * width;
    EXPECT_EQ(d.control(0, HEVC_CTRL_GET_PLANES, &planes, sizeof planes), 0u);
    ASSERT_FALSE(converter_warnings.empty());
    // rfind with position 0 can match only at the start, so a result of 0 means that the text
    // begins with this phrase. The check below uses the same idiom to rule out a prefix.
    EXPECT_EQ(converter_warnings.front().rfind("Color primaries (%d), transfer characteristics (%d)", 0), 0u);
    for (const std::string& text : converter_errors) {
        EXPECT_NE(text.rfind("ERROR: ", 0), 0u) << text;
    }
}

// Texts as the host reads them, formatted; the context is the list.
void format_message(void* context, const char* format, ...) {
    // vsnprintf cuts a longer text to 511 characters and a terminating zero, so a message expected
    // in full must stay within that length.
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    static_cast<std::vector<std::string>*>(context)->emplace_back(text);
}

// The list is handed over by address as the host context, so it must outlive the decoder returned
// here, which the caller has to release.
hevc_dec_api_s* decoder_telling(std::vector<std::string>& texts) {
    hevc_host_callbacks_s host;
    std::memset(&host, 0, sizeof host);
    host.context = &texts;
    host.message = format_message;
    return createDecoderHEVC(&host, nullptr, nullptr);
}

// A request the decoder cannot serve as asked fails with one text that names what was wrong with it.
TEST(Messages, RefusedRequestsSayWhatWasWrong) {
    // Declared before the decoder and therefore destroyed after it, so a message sent during the
    // release still finds the list alive.
    std::vector<std::string> texts;
    Decoder d;
    d.api->release(d.api);
    d.api = decoder_telling(texts);
    d.first_picture(qvr_test::read_stream(qvr_test::fixture("intra.hevc")));
    std::vector<uint8_t> pixels(size_t{4} * 64 * 64);
    // Builds a request that is valid for the 64x64 picture apart from its two arguments: a stride
    // of 256 bytes and a buffer of 16384. A refusal can then be traced to the FourCC or the range
    // mode.
    const auto frame = [&](uint32_t fourcc, uint32_t range_mode) {
        hevc_plane_desc_s planes;
        std::memset(&planes, 0, sizeof planes);
        planes.width = planes.height = 64;
        planes.fourcc = fourcc;
        planes.plane[0] = pixels.data();
        planes.stride[0] = 4 * 64;
        planes.range_mode = range_mode;
        return planes;
    };
    // The characters are packed with the first in the low byte: 'Q' is 0x51, 'V' 0x56, 'R' 0x52
    // and '0' 0x30, which gives the 0x30525651 expected in the text.
    hevc_plane_desc_s unknown_fourcc = frame(HEVC_FOURCC('Q', 'V', 'R', '0'), 0);
    hevc_plane_desc_s wrong_range = frame(HEVC_FOURCC_BGRA, 7);
    uint64_t words[64] = {};
    struct Case {
        uint32_t command;
        void* data;
        uint32_t size;
        const char* text;
    };
    const Case cases[] = {
        {HEVC_CTRL_GET_SPS, words, 8,
         "ERROR: control 0x10091 takes at least 12384 bytes of data, not 8; the call is refused."},
        {HEVC_CTRL_GET_PICTURE_COLOUR, words, 8,
         "ERROR: control 0x300008 takes at least 152 bytes of data, not 8; the call is refused."},
        {HEVC_CTRL_GET_PICTURE_INFO, words, 16,
         "ERROR: control 0x10006 takes 8, or at least 32, bytes of data, not 16; the call is refused."},
        {HEVC_CTRL_GET_HARDWARE_ADAPTERS, words, 32,
         "ERROR: control 0x200000 takes exactly 16 bytes of data, not 32; the call is refused."},
        {HEVC_CTRL_GET_PLANES, &unknown_fourcc, sizeof unknown_fourcc,
         "ERROR: the frame's FourCC 0x30525651 is no layout the decoder writes; the request is refused."},
        {HEVC_CTRL_GET_PLANES, &wrong_range, sizeof wrong_range,
         "ERROR: the frame's sample-range mode 7 is not one of HEVC_RANGE_* (0 to 6); the request is refused."},
    };
    for (const Case& c : cases) {
        texts.clear();
        EXPECT_EQ(d.control(0, c.command, c.data, c.size), HEVC_CONTROL_FAILED) << c.text;
        // Exactly one text per refusal: a second message for the same request would fail here, and
        // the list is cleared before each case so that none is carried over.
        ASSERT_EQ(texts.size(), 1u) << c.text;
        EXPECT_EQ(texts.front(), c.text);
    }
    // The same requests made right succeed without a word.
    texts.clear();
    hevc_plane_desc_s right = frame(HEVC_FOURCC_BGRA, HEVC_RANGE_TO_FULL);
    EXPECT_EQ(d.control(0, HEVC_CTRL_GET_PLANES, &right, sizeof right), 0u);
    // The size passed is that of the full record, but the query stores a pointer, so the 512 bytes
    // of words are enough.
    EXPECT_EQ(d.control(0, HEVC_CTRL_GET_SPS, words, sizeof(hevc_sps_s)), 0u);
    EXPECT_EQ(d.control(0, HEVC_CTRL_GET_PICTURE_INFO, words, 8), 0u);
    EXPECT_TRUE(texts.empty());
}

}  // namespace
