// Ring sizes: a window stage gets an input ring as deep as its window, and a stage that writes several planes keeps
// as many lines of each as its slowest consumer reads while one line of it is pending.
#include "colour/stages/ring_growth.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "colour/maths/resample_filters.h"
#include "colour/plan/format_desc.h"
#include "colour/stages/builders.h"
#include "colour/stages/job_building.h"

namespace quorvane::colour {
namespace {

pxc_format_desc_t planar_444(std::uint32_t width) {
    pxc_format_desc_t f;
    pxc_format_describe(f, static_cast<std::uint32_t>(pxc_format_id::YV24), describe_role::destination, true);
    for (int k = 0; k < 4; ++k) {
        f.plane_width[k] = width;
        f.plane_height[k] = 16;
    }
    return f;
}

// Output `output` of `producer`: a link to a ring of `rows` lines of plane `output`, as job building makes one; null
// out of memory.
pxc_link_t* ring_output(pxc_job_t& job, const pxc_format_desc_t& format, pxc_stage_t& producer, int output,
                        std::uint32_t rows) {
    pxc_link_t* link = job.add_link();
    pxc_plane_buffer_t* buffer = job.add_buffer();
    if (link == nullptr || buffer == nullptr || pxc_alloc_ring(job, *buffer, format, output, rows) != 0) {
        return nullptr;
    }
    link->buffer = buffer;
    link->producer = &producer;
    producer.outputs[output] = link;
    producer.destination_ring_rows[output] = rows;
    return link;
}

// A job of three stages over planes of 40 pixels, with room for `links` links and as many plane buffers. The first
// is a pair stage that writes plane 0 into a ring of one line and plane 1 into a ring of `rows` lines.
struct pair_stage_job {
    pxc_format_desc_t format = planar_444(40);
    pxc_job_t job{nullptr};
    pxc_stage_t* stages[3] = {};
    pxc_link_t* pair_links[2] = {};
    bool ready = false;

    pair_stage_job(std::size_t links, std::uint32_t rows) {
        if (!job.reserve(3, links, links)) {
            return;
        }
        for (pxc_stage_t*& stage : stages) {
            stage = job.add_stage();
        }
        pair_links[0] = ring_output(job, format, *stages[0], 0, 1);
        pair_links[1] = ring_output(job, format, *stages[0], 1, rows);
        ready = pair_links[0] != nullptr && pair_links[1] != nullptr &&
                pxc_stage_init(*stages[0], job, nullptr, nullptr, nullptr, 1, 1, 2, 0, 1, 0, 1) == 0;
    }
};

TEST(RingGrowth, WindowsAndSharedProducersGetTheLinesTheyHoldAtOnce) {
    // The pair's ring of plane 1 holds three lines; a window stage reads plane 1 four lines at a time, one more than
    // its ring holds, the other stage reads plane 0 a line at a time.
    pair_stage_job built(4, 3);
    ASSERT_TRUE(built.ready);
    const pxc_format_desc_t& format = built.format;
    pxc_job_t& job = built.job;
    pxc_stage_t& pair = *built.stages[0];
    pxc_stage_t& window = *built.stages[1];
    pxc_stage_t& single = *built.stages[2];
    pxc_link_t* const(&links)[2] = built.pair_links;
    window.inputs[0] = links[1];
    window.input_count = 1;
    ASSERT_EQ(pxc_stage_init(window, job, nullptr, nullptr, nullptr, 1, 4, 1, 1, 1, 1, 1), 0);
    single.inputs[0] = links[0];
    ASSERT_EQ(pxc_stage_init(single, job, nullptr, nullptr, nullptr, 1, 1, 1, 1, 1, 1, 1), 0);
    const std::int32_t stride = links[1]->buffer->stride;

    // The window decides even where its link asks for fewer lines.
    links[1]->needed = 1;
    ASSERT_EQ(pxc_grow_input_rings(job, window, format, nullptr), 0);
    EXPECT_EQ(links[1]->buffer->rows, 4u);
    EXPECT_EQ(links[1]->buffer->stride, stride);
    EXPECT_EQ(pair.destination_ring_rows[1], 4);  // the producer writes into the grown ring
    ASSERT_EQ(pxc_grow_input_rings(job, single, format, nullptr), 0);
    EXPECT_EQ(links[0]->buffer->rows, 1u);

    // Three lines pending for a consumer: both of the pair's rings hold four, the even count above.
    ASSERT_EQ(pxc_grow_shared_rings(job, pair, 3), 0);
    for (const pxc_link_t* link : links) {
        EXPECT_EQ(link->buffer->rows, 4u);
        EXPECT_EQ(link->buffer->stride, stride);
        EXPECT_EQ(link->buffer->size, static_cast<std::size_t>(stride) * 4);
    }
    EXPECT_EQ(pair.destination_ring_rows[0], 4);
    EXPECT_EQ(window.source_ring_rows[0], 4);
}

// A vertical scale over another stage's ring pulls that stage itself as its window reaches new rows, so its link asks
// for no lines; the ring still holds every row of a window, the rows of one field when the plane is scaled field by
// field.
TEST(RingGrowth, AScaleOverARingHoldsEveryRowOfItsWindow) {
    for (const bool fields : {false, true}) {
        SCOPED_TRACE(fields);
        pxc_format_desc_t in = planar_444(40), out = in;
        out.plane_height[0] = 37;
        const route_step step{step_kind::scale_v, 0, in, out};
        pxc_frame_t source{};
        source.progressive = fields ? 0 : 1;
        const pxc_settings_t settings{};
        const pxc_resample_context context{&source, &source, &settings, pxc_filter_for_type(0), nullptr};
        pxc_job_t job(nullptr);
        ASSERT_TRUE(job.reserve(2, 1, 1));
        pxc_stage_t& producer = *job.add_stage();
        pxc_stage_t& scale = *job.add_stage();
        pxc_link_t* link = ring_output(job, in, producer, 0, 1);
        ASSERT_NE(link, nullptr);
        ASSERT_EQ(pxc_stage_init(producer, job, nullptr, nullptr, nullptr, 1, 1, 1, 0, 1, 0, 1), 0);
        scale.inputs[0] = link;
        scale.source_buffers[0] = link->buffer;
        ASSERT_EQ(pxc_build_resample_stage(scale, job, step, context), 0);
        EXPECT_EQ(link->needed, 0);
        ASSERT_EQ(pxc_grow_input_rings(job, scale, in, nullptr), 0);
        // Eight taps, two rows apart field by field.
        const std::uint32_t window = fields ? 15 : 8;
        EXPECT_GE(link->buffer->rows, window);
        EXPECT_LE(link->buffer->rows, window + 2);
        EXPECT_EQ(producer.destination_ring_rows[0], link->buffer->rows);
        EXPECT_EQ(scale.source_ring_rows[0], link->buffer->rows);
    }
}

// A pair stage feeds a stage that reads every other line, two at a time (a span of four), and releases two lines and
// then one, alternately; that stage feeds the sink, whose window is two lines. From the sink back: the middle stage
// is asked for the sink's window, 2 runs; in 2 runs it releases 3 lines, so the pair keeps 3 - 1 + 4 = 6 lines of
// both its planes. The middle stage writes one plane, so its own ring stays a line.
TEST(RingGrowth, ASharedProducerKeepsWhatItsConsumersScheduleReleasesBeyondTheirWindows) {
    pair_stage_job built(3, 1);
    ASSERT_TRUE(built.ready);
    pxc_job_t& job = built.job;
    pxc_stage_t& pair = *built.stages[0];
    pxc_stage_t& middle = *built.stages[1];
    pxc_stage_t& sink = *built.stages[2];
    pxc_link_t* const links[3] = {built.pair_links[0], built.pair_links[1],
                                  ring_output(job, built.format, middle, 0, 1)};
    ASSERT_NE(links[2], nullptr);
    middle.inputs[0] = links[0];
    ASSERT_EQ(pxc_stage_init(middle, job, nullptr, nullptr, nullptr, 1, 2, 1, 1, 1, 0, 1), 0);
    middle.line_step = 2;
    middle.schedule[0] = {2, 1};
    middle.schedule[1] = {1, 0};
    sink.inputs[0] = links[2];
    ASSERT_EQ(pxc_stage_init(sink, job, nullptr, nullptr, nullptr, 1, 2, 1, 1, 1, 0, 1), 0);

    ASSERT_EQ(pxc_grow_shared_rings(job, sink, 0), 0);
    EXPECT_EQ(links[0]->buffer->rows, 6u);
    EXPECT_EQ(links[1]->buffer->rows, 6u);
    EXPECT_EQ(links[2]->buffer->rows, 1u);
    EXPECT_EQ(pair.destination_ring_rows[0], 6);
    EXPECT_EQ(pair.destination_ring_rows[1], 6);
    EXPECT_EQ(middle.source_ring_rows[0], 6);
    EXPECT_EQ(middle.destination_ring_rows[0], 1);
}

// A pair stage feeds a stage that reads plane 0 a line at a time and a scale of plane 1 from 16 rows to 37; the sink
// pulls both at each step. The line reader pulls the pair a row a step, faster than the scale's windows move, so
// plane 1's ring must hold every row from the lowest of a window up to the row the line reader has reached: more
// than any window spans, and more than the rule from the sink back gives.
TEST(RingGrowth, ASharedProducerHoldsTheRowsOneConsumerPulledAheadOfAnothersWindow) {
    pair_stage_job built(4, 1);
    ASSERT_TRUE(built.ready);
    pxc_job_t& job = built.job;
    pxc_stage_t& line = *built.stages[1];
    pxc_stage_t& scale = *built.stages[2];
    pxc_link_t* const(&links)[2] = built.pair_links;
    line.inputs[0] = links[0];
    ASSERT_EQ(pxc_stage_init(line, job, nullptr, nullptr, nullptr, 1, 1, 0, 1, 1, 1, 1), 0);
    pxc_format_desc_t out = built.format;
    out.plane_height[1] = 37;
    const route_step step{step_kind::scale_v, 1, built.format, out};
    pxc_frame_t source{};
    source.progressive = 1;
    const pxc_settings_t settings{};
    const pxc_resample_context context{&source, &source, &settings, pxc_filter_for_type(0), nullptr};
    scale.inputs[0] = links[1];
    scale.source_buffers[0] = links[1]->buffer;
    ASSERT_EQ(pxc_build_resample_stage(scale, job, step, context), 0);
    ASSERT_NE(scale.input_rows, nullptr);
    scale.output_count = 0;
    ASSERT_EQ(pxc_grow_input_rings(job, scale, built.format, nullptr), 0);
    pxc_link_t* to_sink[2] = {job.add_link(), job.add_link()};
    ASSERT_TRUE(to_sink[0] != nullptr && to_sink[1] != nullptr);
    to_sink[0]->producer = &line;
    to_sink[1]->producer = &scale;
    pxc_stage_t& sink = job.sink();
    sink.inputs[0] = to_sink[0];
    sink.inputs[1] = to_sink[1];
    sink.input_count = 2;
    pxc_job_run_t& run = job.run_record;
    run.sink = &sink;
    run.steps = 16;
    run.pull_schedule[0] = {2, {0, 1}};
    run.pull_schedule_length = 1;
    ASSERT_EQ(pxc_grow_shared_rings(job, sink, 0), 0);
    const std::uint32_t window_rows = links[1]->buffer->rows;

    // At step y the pair has made rows up to the higher of y and the window's highest row.
    std::int64_t held = 0;
    for (std::int64_t y = 0; y < 16; ++y) {
        std::int64_t low = 0, end = 0;
        scale.input_rows(scale, y, y + 1, low, end);
        held = std::max(held, std::max(y + 1, end) - low);
    }
    ASSERT_GT(held, window_rows);
    ASSERT_EQ(pxc_grow_rings_to_live_lines(job), 0);
    EXPECT_EQ(links[1]->buffer->rows, static_cast<std::uint32_t>(held));
    EXPECT_EQ(built.stages[0]->destination_ring_rows[1], held);
    EXPECT_EQ(scale.source_ring_rows[0], held);
}

}  // namespace
}  // namespace quorvane::colour
