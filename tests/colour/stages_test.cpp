/*
 * Drives the stage graph on small hand-made planes: first the schedule by which a sink pulls its
 * inputs, then a four-line window stage, and last whole frame jobs cut into bands. The window
 * tests share one fixture whose source rows hold their own row number, so an output byte tells
 * which row a window slot read. Its constructor wires buffers, links, stage and sink, and
 * convert() resets the stage before running the job. Two tests change stage fields between those
 * calls, and one pulls the stage directly to reach a short input. Bytes of 0xEE mark destination
 * memory that must stay untouched.
 */
#include "colour/stages/graph.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace quorvane::colour {
namespace {

// An input with factor f appears in the entries whose index divides by f, and the schedule is as
// long as the largest factor among the inputs in use. With factors 1, 4, 4 entry 0 pulls all three
// inputs and entries 1 to 3 pull input 0 alone. The last case shows that the sink's input count
// limits the schedule, not the number of non-zero factors.
TEST(StageGraph, PullScheduleVisitsEachPlaneAtItsVerticalRate) {
    struct schedule_case {
        std::uint32_t factors[4];
        int sink_inputs;
        std::vector<std::vector<int>> entries;
    };
    const schedule_case cases[] = {
        {{1, 2, 2, 0}, 3, {{0, 1, 2}, {0}}},  // 4:2:0
        {{1, 2, 0, 0}, 2, {{0, 1}, {0}}},     // a luma and an interleaved chroma plane
        {{1, 1, 1, 0}, 3, {{0, 1, 2}}},
        {{1, 4, 4, 0}, 3, {{0, 1, 2}, {0}, {0}, {0}}},
        {{1, 1, 1, 0}, 1, {{0}}},  // one stage writes all three planes
    };
    for (const schedule_case& c : cases) {
        pxc_stage_t sink;
        sink.input_count = c.sink_inputs;
        pxc_job_run_t run;
        run.sink = &sink;
        pxc_build_pull_schedule(run, c.factors);
        ASSERT_EQ(run.pull_schedule_length, static_cast<int>(c.entries.size()));
        for (std::size_t e = 0; e < c.entries.size(); ++e) {
            const pxc_pull_entry_t& entry = run.pull_schedule[e];
            EXPECT_EQ(std::vector<int>(entry.input, entry.input + entry.count), c.entries[e]) << "entry " << e;
        }
    }
}

// A window stage over a source frame plane, each output line holding the rows of its window's lines, built by hand
// as a stage builder would.
struct window_job {
    // Must not be less than the window's four lines, since run() stores one byte for each slot.
    static constexpr int width = 4;
    static constexpr std::uint32_t rows = 6;
    std::vector<u8> source = std::vector<u8>(rows * width);
    std::vector<u8> destination = std::vector<u8>(rows * width, 0xEE);
    pxc_job_t job{nullptr};
    pxc_plane_buffer_t* in_buffer = nullptr;
    pxc_plane_buffer_t* out_buffer = nullptr;

    // Byte m of the output line is the row number seen by window slot m. The copy comes before the
    // two cadences, which move the line pointers on for the next run.
    static void run(pxc_stage_t& s) {
        for (int m = 0; m < s.window_size; ++m) {
            s.main.destination_lines[0][m] = s.main.source_lines[m][0];
        }
        s.destination_cadence(s, s.main);
        s.source_cadence(s, s.main);
    }

    // Rows [first, last) of the plane; window offsets from -2 to 1 (line step 1).
    window_job(std::uint32_t first, std::uint32_t last) {
        for (std::uint32_t y = 0; y < rows; ++y) {
            std::memset(source.data() + y * width, static_cast<int>(y), width);
        }
        // EXPECT rather than ASSERT, because the fatal macros return from the function and cannot
        // be used in a constructor. The counts match the one stage, three links and two buffers
        // added below.
        EXPECT_TRUE(job.reserve(1, 3, 2));
        pxc_stage_t& sink = job.sink();
        sink.kind = pxc_sink_kind;
        pxc_stage_t& s = *job.add_stage();
        in_buffer = job.add_buffer();
        out_buffer = job.add_buffer();
        *in_buffer = {source.data(), nullptr, width, rows, width, 0, 0};
        *out_buffer = {destination.data() + first * width, nullptr, width, last - first, width, 0, 0};
        pxc_link_t* in = job.add_link();
        pxc_link_t* out = job.add_link();
        pxc_link_t* to_sink = job.add_link();
        in->buffer = in_buffer;
        out->buffer = out_buffer;
        out->producer = &s;
        // These are rows of the plane, whereas the output buffer's own row 0 is already the band's
        // first line.
        out->start_row = out->needed_start_row = first;
        out->end_row = last;
        out->start_set = out->end_set = true;
        s.inputs[0] = in;
        s.outputs[0] = out;
        EXPECT_EQ(pxc_stage_init(s, job, run, pxc_cadence_dst_single, pxc_cadence_window, 1, 4, 1, 1, 1, 1, 1), 0);
        s.extend_last_line = 1;
        // Offsets are relative to the output row: row 3 reads rows 1, 2, 3 and 4.
        const std::int64_t offsets[] = {-2, -1, 0, 1};
        std::copy(std::begin(offsets), std::end(offsets), s.window_offsets);
        s.main.count = width;
        s.source_buffers[0] = in_buffer;
        s.destination_buffers[0] = out_buffer;
        s.source_strides[0] = s.destination_strides[0] = width;
        // Needs a full line of its own, because a run whose row comes before the first needed one
        // still writes its output here.
        s.scratch_lines[0] = static_cast<u8*>(job.allocate(width));
        to_sink->producer = &s;
        sink.inputs[sink.input_count++] = to_sink;
        // Comes after the offsets, links and buffers are filled in, as the edge handling depends
        // on where the band lies in the plane.
        pxc_set_band_edges(job);
        job.run_record.sink = &sink;
        // One step makes one output row, since the single input has factor 1.
        job.run_record.steps = last - first;
        const std::uint32_t factors[4] = {1, 0, 0, 0};
        pxc_build_pull_schedule(job.run_record, factors);
    }

    pxc_stage_t& stage() { return job.stage(1); }

    void convert() {
        pxc_stage_reset(stage());
        pxc_job_run(job.run_record);
    }
};

TEST(StageGraph, WindowRepeatsTheFirstAndLastLinesAtThePlaneEdges) {
    // Output row y reads rows y - 2 .. y + 1, clamped to the plane, whichever row the band starts at.
    for (std::uint32_t first : {0u, 1u, 2u, 3u}) {
        window_job w(first, window_job::rows);
        if (first == 0) {
            // The two rows above the plane repeat row 0 and count as available from the start.
            EXPECT_EQ(w.stage().top_deficit, 2);
            EXPECT_EQ(std::vector<std::int64_t>(w.stage().window_offsets, w.stage().window_offsets + 4),
                      (std::vector<std::int64_t>{0, 0, 0, 1}));
            EXPECT_EQ(w.stage().inputs[0]->initial_available, 2);
        }
        w.convert();
        for (std::uint32_t y = 0; y < window_job::rows; ++y) {
            for (int m = 0; m < 4; ++m) {
                // The clamp is to the plane, not to the band: a band from row 2 starts with rows
                // 0, 1, 2, 3, reading two rows above itself, while row 5 gives 3, 4, 5, 5.
                const int expected = y < first ? 0xEE : std::clamp(static_cast<int>(y) - 2 + m, 0, 5);
                EXPECT_EQ(w.destination[y * window_job::width + m], expected)
                    << "band from " << first << ", row " << y << ", line " << m;
            }
        }
    }
}

TEST(StageGraph, ResetRewindsEveryCounterSoAFrameConvertsAlikeTwice) {
    window_job w(1, 5);
    w.convert();
    const std::vector<u8> once = w.destination;
    // Without this refill, a second conversion that wrote nothing would still match the first.
    std::fill(w.destination.begin(), w.destination.end(), u8{0xEE});
    w.convert();
    EXPECT_EQ(w.destination, once);
    EXPECT_EQ(w.destination[0], 0xEE);                       // above the band
    EXPECT_EQ(w.destination[5 * window_job::width], 0xEE);   // below it
    EXPECT_EQ(w.destination[4 * window_job::width + 3], 5);  // row 4 reads rows 2 .. 5
}

TEST(StageGraph, LinesBeforeTheFirstNeededRowGoToTheScratchLine) {
    window_job w(0, window_job::rows);
    w.stage().first_destination_rows[0] = -3;
    w.convert();
    // The first three runs are dropped; the rest land from the band's first line on.
    for (std::uint32_t y = 0; y < 3; ++y) {
        EXPECT_EQ(w.destination[y * window_job::width + 2], std::clamp(static_cast<int>(y) + 3, 0, 5)) << y;
    }
    EXPECT_EQ(w.destination[3 * window_job::width], 0xEE);
}

TEST(StageGraph, WindowShortOfLinesRepeatsItsLastSuppliedLine) {
    struct shortfall_case {
        std::int32_t line_step;
        std::int64_t available;
        int repeated_from;
    };
    // A four-line window whose input is 1, 2 or 3+ lines short repeats slot 2, 1 or 0; with line step 2 a
    // shortfall of 3 lines is two window lines, so slot 1 is repeated.
    const shortfall_case cases[] = {{1, 3, 2}, {1, 2, 1}, {1, 1, 0}, {1, 0, 0}, {2, 1, 1}};
    for (const shortfall_case& c : cases) {
        window_job w(0, window_job::rows);
        pxc_stage_t& s = w.stage();
        // The reset goes first so that it cannot undo the line pointers and the available count
        // set by hand below.
        pxc_stage_reset(s);
        s.line_step = c.line_step;
        for (int m = 0; m < 4; ++m) {
            // Slots stand on rows 0 to 3, so a byte that differs from its index shows a repeated
            // line.
            s.main.source_lines[m] = w.source.data() + m * window_job::width;
        }
        // The constructor gives this link no producer, so the pull has to manage with this count.
        s.inputs[0]->available = c.available;
        ASSERT_EQ(pxc_stage_pull(s, 1), 0);
        EXPECT_EQ(s.exhausted, 1);
        for (int m = 0; m < 4; ++m) {
            // With 2 lines available at step 1 the bytes are 0, 1, 1, 1. With none available the
            // repeat stops at slot 0 and gives 0, 0, 0, 0.
            EXPECT_EQ(w.destination[m], m <= c.repeated_from ? m : c.repeated_from)
                << "step " << c.line_step << ", available " << c.available << ", line " << m;
        }
    }
    // Without line extension the run is not made.
    window_job w(0, window_job::rows);
    pxc_stage_reset(w.stage());
    w.stage().extend_last_line = 0;
    w.stage().inputs[0]->available = 0;
    EXPECT_EQ(pxc_stage_pull(w.stage(), 1), 1);
    EXPECT_EQ(w.destination[0], 0xEE);
}

TEST(StageGraph, FrameJobsOfEveryBandMakeTheWholeFrameTopDownOrBottomUp) {
    // A 4:2:0 frame of 21 rows (11 chroma rows) in three bands, copied plane by plane or with its chroma packed
    // into one plane (U first), the destination bottom-up or top-down.
    constexpr std::uint32_t height = 21, width = 10;
    const std::uint32_t rows[3] = {height, 11, 11}, bytes[3] = {width, 5, 5};
    constexpr std::int32_t source_stride = 16, destination_stride = 12;
    std::vector<u8> source[3], destination[3];
    for (int k = 0; k < 3; ++k) {
        source[k].resize(rows[k] * source_stride);
        for (std::size_t i = 0; i < source[k].size(); ++i) {
            // Modulo 256, neighbouring bytes differ by 7, neighbouring rows by 112 and planes by
            // 1, so a sample taken from next to its place shows up.
            source[k][i] = static_cast<u8>(i * 7 + k);
        }
    }
    for (bool pack : {false, true}) {
        for (bool bottom_up : {false, true}) {
            const int planes = pack ? 2 : 3;
            const std::uint32_t band_rows[] = {0, 8, 16, height};
            for (int k = 0; k < 3; ++k) {
                // Filled once for all three bands, so a band that spoils another's lines is caught
                // in the final comparison.
                destination[k].assign(rows[k] * destination_stride, 0xEE);
            }
            for (int part = 0; part < 3; ++part) {
                pxc_frame_plane band[3];
                for (int k = 0; k < planes; ++k) {
                    const std::uint32_t f = k == 0 ? 1 : 2;
                    pxc_frame_plane& p = band[k];
                    // The source pointer is the start of the whole plane for every band, while the
                    // destination pointer below is moved to the band's own first line.
                    p.source[0] = source[k].data();
                    p.source_stride[0] = p.source_stride[1] = source_stride;
                    if (pack && k == 1) {
                        p.sources = 2;
                        p.source[1] = source[2].data();
                    }
                    p.source_rows = rows[k];
                    p.destination_stride = bottom_up ? -destination_stride : destination_stride;
                    p.first = band_rows[part] / f;
                    // Rounding the end up keeps the chroma row of an odd last luma row: (21 + 1) /
                    // 2 = 11. Inner edges must be even for bands to meet without overlap: 8 gives
                    // 4 as both end and start, but 7 would end one band at 4 and start the next at
                    // 3.
                    p.last = std::min((band_rows[part + 1] + f - 1) / f, rows[k]);
                    p.vertical_factor = f;
                    p.count = bytes[k];
                    u8* line0 = destination[k].data() + (bottom_up ? (rows[k] - 1) * destination_stride : 0);
                    // The cast keeps the product signed for a negative stride. Bottom-up chroma
                    // from row 4 starts at 10 * 12 - 4 * 12 = 72, which is stored row 6.
                    p.destination = line0 + static_cast<std::int64_t>(p.first) * p.destination_stride;
                }
                pxc_job_t job(nullptr);
                ASSERT_EQ(pxc_build_frame_job(job, band, planes, 0), 0);
                pxc_frame_job_planes(job, band, planes);
                pxc_job_run(job.run_record);
            }
            for (int k = 0; k < planes; ++k) {
                // The count is per source, so packing two sources of 5 bytes writes 10. The rest
                // of the 12-byte stride must keep its fill.
                const std::uint32_t written = pack && k == 1 ? 2 * bytes[k] : bytes[k];
                for (std::uint32_t y = 0; y < rows[k]; ++y) {
                    const std::uint32_t stored = bottom_up ? rows[k] - 1 - y : y;
                    for (std::uint32_t x = 0; x < destination_stride; ++x) {
                        // Even bytes come from U and odd ones from V, so byte 7 of a packed row is
                        // V sample 3.
                        const std::size_t from = pack && k == 1 ? (x % 2 == 0 ? 1 : 2) : static_cast<std::size_t>(k);
                        const std::uint32_t at = pack && k == 1 ? x / 2 : x;
                        const int expected = x < written ? source[from][y * source_stride + at] : 0xEE;
                        ASSERT_EQ(destination[k][stored * destination_stride + x], expected)
                            << (pack ? "packed, " : "copied, ") << (bottom_up ? "bottom-up" : "top-down") << ", plane "
                            << k << ", row " << y << ", byte " << x;
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace quorvane::colour
