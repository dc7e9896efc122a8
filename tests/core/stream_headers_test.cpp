// Every fixture stream's parameter sets and slice segment headers parse, and the sequence they describe matches
// what the encoder recorded in expected.tsv.
#include <gtest/gtest.h>

#include "runtime/module.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "../support/annex_b.h"
#include "../support/bit_writer.h"
#include "core/parameter_set_parsers.h"
#include "core/partition_maps.h"
#include "core/sei_messages.h"
#include "core/slice_header.h"

namespace dec_hevc_core {
namespace {

// The columns stay text because a row may hold the word "varies" instead of a value, which turns
// that one check off.
struct expected_stream {
    std::string name;
    std::string size;
    std::string chroma;
    std::string depths;
};

// A table that can't be opened yields no rows rather than an error, so the caller has to check the
// number of rows.
std::vector<expected_stream> load_expected() {
    std::ifstream table(std::string(QVR_FIXTURES) + "/streams/expected.tsv");
    std::vector<expected_stream> rows;
    std::string line;
    while (std::getline(table, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        expected_stream row;
        std::string md5;
        std::string pictures;
        // Columns are split at white space and read by position; the hash and picture count are
        // read only to step over them.
        fields >> row.name >> md5 >> pictures >> row.size >> row.chroma >> row.depths;
        rows.push_back(row);
    }
    return rows;
}

std::string describe_size(const hevc_sps_s& sps) {
    // The conformance window is counted in chroma units, so its offsets are scaled before they are
    // taken off. In 4:2:0, a coded height of 1088 with a bottom offset of 4 gives 1088 - 2 * 4 =
    // 1080.
    const int width = sps.pic_width_in_luma_samples -
                      sub_width_c(sps.chroma_format_idc) * (sps.conf_win_left_offset + sps.conf_win_right_offset);
    const int height = sps.pic_height_in_luma_samples -
                       sub_height_c(sps.chroma_format_idc) * (sps.conf_win_top_offset + sps.conf_win_bottom_offset);
    return std::to_string(width) + "x" + std::to_string(height);
}

std::string describe_chroma(const hevc_sps_s& sps) {
    static const char* const names[] = {"400", "420", "422", "444"};
    // The format indexes the table directly, so it must be 0 to 3.
    return names[sps.chroma_format_idc];
}

// Feeds a whole stream through the header parsers the way the dispatcher does, tracking the picture a later
// slice segment must continue.
struct header_run {
    parameter_sets sets{quorvane::software::Process::instance()};
    // One record serves the whole stream, because a dependent segment inherits fields from the
    // header parsed before it.
    hevc_slice_hdr_s record{};
    slice_picture_view picture{};
    hevc_sei_messages_c sei{quorvane::software::Process::instance(), nullptr};
    Segments segments{quorvane::software::Process::instance()};
    std::vector<std::uint32_t> deblock_words;
    std::vector<std::uint8_t> filter_bytes;
    // The sets the current picture began with. They are kept until the next picture starts, as
    // only then is the current one finished.
    const sps_t* picture_sps = nullptr;
    const pps_t* picture_pps = nullptr;
    int failures = 0;
    int slices = 0;
    int sei_messages = 0;
    const sps_t* first_sps = nullptr;

    // What the picture's preparation does once all its segments are in.
    void finish_picture() {
        // The first picture of a stream has none before it, so the sets are still null on that
        // call.
        if (picture_sps == nullptr || segments.segment_count() == 0) {
            return;
        }
        // One entry per coding tree block, zeroed again for each picture since the size can change
        // with the SPS.
        deblock_words.assign(picture_sps->derived.pic_size_in_ctbs, 0);
        filter_bytes.assign(picture_sps->derived.pic_size_in_ctbs, 0);
        filter_switches_s switches{FILTER_DEBLOCKING | FILTER_SAO_LUMA | FILTER_SAO_CHROMA, 0};
        update_tile_maps(segments, *picture_sps, *picture_pps, deblock_words, filter_bytes, switches);
        reset_grid(segments);
    }

    void feed(const qvr_test::nal_unit& unit) {
        qvr_test::reader_buffer buffer(unit.rbsp);
        bitstream_s reader;
        bitstream_init(&reader, buffer.data(), 0, buffer.length());
        hevc_nal_unit_s nal{};
        if (!parse_nal_header(nal, reader)) {
            // A unit whose NAL header doesn't parse is skipped and not counted as a failure.
            return;
        }
        const int type = nal.nal_unit_type;
        if (type == 32) {
            // The parsers return 1 on success; any other result counts as one failure. Types 32,
            // 33 and 34 are VPS, SPS and PPS.
            failures += parse_vps(sets.vps, reader) == 1 ? 0 : 1;
        } else if (type == 33) {
            failures += parse_sps(sets.sps, reader) == 1 ? 0 : 1;
        } else if (type == 34) {
            failures += parse_pps(sets.pps, reader) == 1 ? 0 : 1;
        } else if (type == 36 || type == 37) {
            // Types 36 and 37 end a sequence or the bitstream, so the next picture must start its
            // count afresh.
            picture.starts_after_reset = true;
        } else if (type == 39 || type == 40) {
            std::uint32_t added = 0;
            sei.parse(reader, added);
            sei_messages += static_cast<int>(added);
            sei.clear();
        } else if (type <= 21 && (type <= 9 || type >= 16)) {
            // The header parser is handed the record and no separate NAL header, so the unit's
            // type has to be stored first.
            record.nal_unit = nal;
            slice_header_result result;
            // A refused segment returns here, before the picture view and the segment grid change,
            // so later segments are judged against the last accepted one.
            if (parse_slice_header(record, reader, sets, unit.emulation_positions, picture, result) != 1) {
                ++failures;
                return;
            }
            ++slices;
            if (record.first_slice_segment_in_pic_flag != 0) {
                // The previous picture must be finished before its sets are replaced and before
                // the new segment joins the grid below.
                finish_picture();
                picture_sps = result.sps;
                picture_pps = result.pps;
                picture.segment_count = 0;
                // The reset is used up only by an accepted first segment; if that one is refused,
                // it still holds for the next.
                picture.starts_after_reset = false;
                if (first_sps == nullptr) {
                    first_sps = result.sps;
                }
            }
            build_segments(segments, nullptr, record, reader, *result.pps, unit.emulation_positions);
            // These fields describe the segment just accepted and are what the next one is checked
            // against.
            ++picture.segment_count;
            picture.pic_order_cnt = record.pic_order_cnt;
            picture.nal_unit_type = record.nal_unit.nal_unit_type;
            picture.pps_id = record.slice_pic_parameter_set_id;
            picture.last_segment_address = record.slice_segment_address;
        }
    }
};

TEST(StreamHeaders, EveryFixtureParsesAndDescribesItsSequence) {
    const auto expected = load_expected();
    // Guards against a missing or cut table, with which the loop would pass without testing much.
    ASSERT_GT(expected.size(), 100u);
    for (const auto& row : expected) {
        const auto stream = qvr_test::read_file(std::string(QVR_FIXTURES) + "/streams/" + row.name);
        ASSERT_FALSE(stream.empty()) << row.name;
        header_run run;
        // The start of a stream counts as a reset, since no earlier picture can anchor the count.
        run.picture.starts_after_reset = true;
        for (const auto& unit : qvr_test::split_annex_b(stream)) {
            run.feed(unit);
        }
        // No further first segment follows the last picture, so it is finished by hand.
        run.finish_picture();
        EXPECT_EQ(run.failures, 0) << row.name;
        EXPECT_GT(run.slices, 0) << row.name;
        EXPECT_GE(run.sei_messages, run.slices > 0 ? 1 : 0) << row.name;  // every picture carries its hash
        ASSERT_NE(run.first_sps, nullptr) << row.name;
        const hevc_sps_s& sps = run.first_sps->record;
        if (row.size != "varies") {
            EXPECT_EQ(describe_size(sps), row.size) << row.name;
        }
        if (row.chroma != "varies") {
            EXPECT_EQ(describe_chroma(sps), row.chroma) << row.name;
        }
        if (row.depths != "varies") {
            // Without chroma only the luma depth means anything.
            const std::string depths = std::to_string(sps.bit_depth_luma) + "/" + std::to_string(sps.bit_depth_chroma);
            // For monochrome, both strings are cut at the slash in the expected value: "10/8"
            // compares just "10". Otherwise npos keeps them whole.
            const std::size_t compared = sps.chroma_format_idc == 0 ? row.depths.find('/') : std::string::npos;
            EXPECT_EQ(depths.substr(0, compared), row.depths.substr(0, compared)) << row.name;
        }
    }
}

// Headers with bytes flipped here and there must be refused or parsed, never read outside their buffers (the
// sanitizer builds check the latter).
TEST(StreamHeaders, SurviveCorruptedUnits) {
    // A fixed seed makes each run flip the same bits. The shift drops the lowest bits, which
    // repeat after short periods in a generator of this kind.
    std::uint32_t state = 12345;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    for (const char* name :
         {"tiles_uneven_slices.hevc", "wavefront_segments.hevc", "long_term.hevc", "weighted_b.hevc"}) {
        const auto units = qvr_test::split_annex_b(qvr_test::read_file(std::string(QVR_FIXTURES) + "/streams/" + name));
        ASSERT_FALSE(units.empty()) << name;
        for (int round = 0; round < 200; ++round) {
            header_run run;
            // Units are copied by value, so the flips of one round don't carry over to the next.
            for (auto unit : units) {
                // About a third of the units are damaged. The two NAL header bytes are spared, so
                // a unit still reaches the parser for its type, and a size above 2 keeps the
                // modulus below from being zero.
                if (unit.rbsp.size() > 2 && (next() % 3) == 0) {
                    const std::size_t header_bytes = std::min<std::size_t>(unit.rbsp.size(), 48);
                    for (int flips = 1 + next() % 3; flips > 0; --flips) {
                        // Flips land on bytes 2 to 47 at most, which aims them at the headers
                        // rather than the slice data.
                        unit.rbsp[2 + next() % (header_bytes - 2)] ^= static_cast<std::uint8_t>(1 << (next() % 8));
                    }
                }
                run.feed(unit);
            }
            // Failures aren't checked here, as a damaged header may be refused or parsed; the
            // picture left over still goes through the map code.
            run.finish_picture();
        }
    }
}

}  // namespace
}  // namespace dec_hevc_core
