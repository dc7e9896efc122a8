// The filter schedule against the literal H.265 filters: small random pictures, their CTUs reconstructed one by
// one in a random order that the picture's tasks could take, each followed by its schedule. A CTU's samples reach
// the picture only when it is reconstructed, so a point or unit filtered early shows as a wrong sample.
#include "filters/filter_schedule.h"
#include "filters/point_sharing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <iterator>
#include <random>
#include <thread>

#include "../dsp/support/kernel_levels.h"
#include "filter_oracle.h"
#include "filters/filter_state.h"
#include "filters/prediction_edges.h"
#include "runtime/module.h"

namespace quorvane::filters::test {
namespace {

const dsp::deblock_kernel_table portable_kernels = dsp::portable_deblock_table();
const dsp::sao_kernel_table portable_sao_kernels = dsp::portable_sao_table();

// The picture under test: typed planes, records and the schedule's state. Where `coding_units_deblock`, each
// inter coding unit deblocks or marks its inner prediction block edges itself, as the coding-unit decoder does,
// before its CTU's schedule runs.
class scheduled_picture {
  public:
    scheduled_picture(const model_picture& m, bool counted, const dsp::deblock_kernel_table& deblock = portable_kernels,
                      const dsp::sao_kernel_table& sao = portable_sao_kernels, bool coding_units_deblock = false,
                      filter_state* shared_state = nullptr)
        : model_(m), coding_units_deblock_(coding_units_deblock) {
        write_unit_records(m, records_, !coding_units_deblock);
        frame_.width = m.c.width;
        frame_.height = m.c.height;
        frame_.format = m.c.format;
        frame_.luma_depth = m.c.luma_depth;
        frame_.chroma_depth = m.c.chroma_depth;
        frame_.ctb_log2 = m.c.ctb_log2;
        frame_.width_ctbs = m.width_ctbs;
        frame_.height_ctbs = m.height_ctbs;
        frame_.unit_words = records_.unit_words.data();
        frame_.motion = records_.motion.data();
        frame_.deblock_words = records_.deblock_words.data();
        frame_.partitions = records_.partitions.data();
        frame_.across_tiles = m.c.across_tiles;
        frame_.sao_open_everywhere = sao_open_everywhere(records_.partitions, m.c.across_tiles);
        frame_.deblock = m.c.deblock_picture;
        frame_.deblock_open_everywhere = deblock_open_everywhere(records_.partitions, m.c.across_tiles);
        frame_.sao_luma = m.c.sao;
        frame_.sao_chroma = m.c.sao && m.planes() == 3;
        frame_.counted = counted;
        frame_.raster_order = !counted && m.c.tile_columns.empty();
        frame_.sao_shift_luma = static_cast<std::uint8_t>(m.sao_shift_luma);
        frame_.sao_shift_chroma = static_cast<std::uint8_t>(m.sao_shift_chroma);
        frame_.deblock_kernels = &deblock;
        frame_.sao_kernels = &sao;
        filter_state& state = shared_state != nullptr ? *shared_state : state_;
        frame_.state = &state;
        for (int plane = 0; plane < m.planes(); ++plane) {
            const int bytes = m.depth(plane) > 8 ? 2 : 1;
            // A stride wider than the plane, so that a write beyond the right edge would not land in the picture.
            strides_[plane] = m.plane_width[plane] + 8;
            storage_[plane].assign(static_cast<std::size_t>(strides_[plane]) * m.plane_height[plane] * bytes, 0x5A);
            frame_.planes[plane] = {storage_[plane].data(), strides_[plane]};
        }
        state.prepare(frame_, software::Process::instance());
        placed_.assign(static_cast<std::size_t>(m.units_w()) * (m.c.height / 4), 0);
    }

    // Puts the CTU's reconstructed samples into the picture and runs its schedule: after the whole CTU, or after
    // each of its coding units for a CTU cut by the picture's edge, as the CTU decoder does. `before_coding_unit`
    // sees the picture before each coding unit of such a CTU is put in.
    template <class Step>
    void decode(int ctu, Step&& before_coding_unit) {
        const int ctb = 1 << model_.c.ctb_log2;
        if (!filters_each_coding_unit(frame_, ctu)) {
            for (const model_cu& cu : model_.cus) {
                if (model_.ctu_of(cu.x, cu.y) == ctu) {
                    before_coding_unit(cu);
                }
            }
            reconstruct((ctu % model_.width_ctbs) * ctb, (ctu / model_.width_ctbs) * ctb, ctb);
            for (const model_cu& cu : model_.cus) {
                if (model_.ctu_of(cu.x, cu.y) == ctu) {
                    deblock_inner_edges(cu);
                }
            }
            filter_ctu(frame_, ctu);
            return;
        }
        // The model's coding units of a CTU come in z-order.
        const ctu_passes passes = ctu_passes_of(frame_, ctu);
        for (const model_cu& cu : model_.cus) {
            if (model_.ctu_of(cu.x, cu.y) == ctu) {
                before_coding_unit(cu);
                reconstruct(cu.x, cu.y, cu.size);
                deblock_inner_edges(cu);
                filter_coding_unit(frame_, passes, {cu.x, cu.y, cu.size});
            }
        }
    }
    void decode(int ctu) {
        decode(ctu, [](const model_cu&) {});
    }

    // Lets every arm take the picture's shared thresholds, and spoils the QP bytes that they stand in for.
    void use_uniform_thresholds(const deblock_thresholds& thresholds) {
        frame_.deblock_uniform = true;
        frame_.uniform_thresholds = thresholds;
        for (std::size_t unit = 0; unit < records_.unit_words.size() / 4; ++unit) {
            records_.unit_words[4 * unit + unit_byte::qp] = 0x80;
        }
    }

    // The CTU's SAO bytes as a concealed CTU leaves them: all ones, which reads as SaoTypeIdx 3 in both fields.
    void conceal_sao(int ctu) {
        std::uint8_t* words = &records_.unit_words[4 * (static_cast<std::size_t>(ctu) << frame_.units_log2())];
        for (int i = 0; i < 16; ++i) {
            words[4 * i + unit_byte::sao] = 0xFF;
        }
    }

    // Intra prediction of the coding unit reads, in every plane, the column left of it and the row above it, each
    // twice its size, and the corner, wherever those samples are reconstructed in the unit's slice and tile; they
    // must still be as reconstructed. The first sample found filtered, or none.
    std::string filtered_intra_reference(const model_cu& cu) const {
        const int ctu = model_.ctu_of(cu.x, cu.y);
        for (int plane = 0; plane < model_.planes(); ++plane) {
            const int sx = plane == 0 ? 0 : model_.shift_x, sy = plane == 0 ? 0 : model_.shift_y;
            const int w = model_.plane_width[plane], h = model_.plane_height[plane];
            const int x0 = cu.x >> sx, y0 = cu.y >> sy, n = cu.size >> sx, nv = cu.size >> sy;
            auto check = [&](int x, int y) -> std::string {
                if (x < 0 || y < 0 || x >= w || y >= h) {
                    return {};
                }
                const int lx = x << sx, ly = y << sy;
                const int other = model_.ctu_of(lx, ly);
                if (placed_[(ly / 4) * model_.units_w() + lx / 4] == 0 ||
                    model_.ctu_slice[other] != model_.ctu_slice[ctu] ||
                    model_.ctu_tile[other] != model_.ctu_tile[ctu] ||
                    get(plane, x, y) == model_.samples[plane][y * w + x]) {
                    return {};
                }
                return "plane " + std::to_string(plane) + " sample (" + std::to_string(x) + ", " + std::to_string(y) +
                       ") read by the coding unit at (" + std::to_string(cu.x) + ", " + std::to_string(cu.y) + ")";
            };
            for (int i = -1; i < 2 * nv; ++i) {
                if (std::string e = check(x0 - 1, y0 + i); !e.empty()) {
                    return e;
                }
            }
            for (int i = 0; i < 2 * n; ++i) {
                if (std::string e = check(x0 + i, y0 - 1); !e.empty()) {
                    return e;
                }
            }
        }
        return {};
    }

    // Whether the units of the first CTU row share their ring sets with those raster_ring_ctu_rows rows down.
    bool rings_shared() const {
        const int rows_down = 16 * (raster_ring_ctu_rows << (frame_.ctb_log2 - 4));
        return frame_.state->rings(0, 0) == frame_.state->rings(0, rows_down);
    }

    int get(int plane, int x, int y) const {
        const std::size_t i = static_cast<std::size_t>(y) * strides_[plane] + x;
        if (model_.depth(plane) > 8) {
            return reinterpret_cast<const std::uint16_t*>(storage_[plane].data())[i];
        }
        return storage_[plane][i];
    }

  private:
    // Puts the reconstructed samples of the luma square at (x0, y0) into the picture.
    void reconstruct(int x0, int y0, int size) {
        for (int y = y0; y < std::min(y0 + size, model_.c.height); y += 4) {
            for (int x = x0; x < std::min(x0 + size, model_.c.width); x += 4) {
                placed_[(y / 4) * model_.units_w() + x / 4] = 1;
            }
        }
        for (int plane = 0; plane < model_.planes(); ++plane) {
            const int sx = plane == 0 ? 0 : model_.shift_x, sy = plane == 0 ? 0 : model_.shift_y;
            const int w = model_.plane_width[plane], h = model_.plane_height[plane];
            for (int y = y0 >> sy; y < std::min((y0 + size) >> sy, h); ++y) {
                for (int x = x0 >> sx; x < std::min((x0 + size) >> sx, w); ++x) {
                    set(plane, x, y, model_.samples[plane][y * w + x]);
                }
            }
        }
    }

    void deblock_inner_edges(const model_cu& cu) {
        if (coding_units_deblock_ && !cu.intra) {
            deblock_prediction_edges(frame_, {cu.x, cu.y, std::countr_zero(static_cast<unsigned>(cu.size)),
                                              cu.part_mode, cu.tus.size() > 1});
        }
    }

    void set(int plane, int x, int y, int value) {
        const std::size_t i = static_cast<std::size_t>(y) * strides_[plane] + x;
        if (model_.depth(plane) > 8) {
            reinterpret_cast<std::uint16_t*>(storage_[plane].data())[i] = static_cast<std::uint16_t>(value);
        } else {
            storage_[plane][i] = static_cast<std::uint8_t>(value);
        }
    }

    const model_picture& model_;
    bool coding_units_deblock_;
    frame_records records_;
    loop_filter_frame frame_;
    filter_state state_;
    std::vector<std::uint8_t> storage_[3];
    // Per 4x4 unit, raster over the picture: 1 once reconstructed. Bytes, not bits, since the tasks of the threaded
    // cases mark their own units at once.
    std::vector<std::uint8_t> placed_;
    int strides_[3] = {0, 0, 0};
};

// The picture's tasks: runs of CTUs in tile scan that share a slice and a tile, each decoded in its own order.
std::vector<std::vector<int>> tasks_of(const model_picture& m) {
    std::vector<std::vector<int>> tasks;
    int last_slice = -1, last_tile = -1;
    for (int ctu : m.ts_order) {
        if (m.ctu_slice[ctu] != last_slice || m.ctu_tile[ctu] != last_tile) {
            tasks.emplace_back();
            last_slice = m.ctu_slice[ctu];
            last_tile = m.ctu_tile[ctu];
        }
        tasks.back().push_back(ctu);
    }
    return tasks;
}

// A random interleaving of the tasks, each keeping its own order.
std::vector<int> interleave(const std::vector<std::vector<int>>& tasks, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::size_t> next(tasks.size(), 0);
    std::vector<int> order;
    for (;;) {
        std::vector<std::size_t> open;
        for (std::size_t t = 0; t < tasks.size(); ++t) {
            if (next[t] < tasks[t].size()) {
                open.push_back(t);
            }
        }
        if (open.empty()) {
            return order;
        }
        const std::size_t t = open[std::uniform_int_distribution<std::size_t>(0, open.size() - 1)(rng)];
        order.push_back(tasks[t][next[t]++]);
    }
}

// The first sample of the picture that differs from H.265's filters, described; empty when none does.
std::string first_mismatch(const model_picture& m, const scheduled_picture& picture) {
    const oracle_output expected = oracle_filter(m);
    for (int plane = 0; plane < m.planes(); ++plane) {
        const int w = m.plane_width[plane], h = m.plane_height[plane];
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const int want = expected.planes[plane][y * w + x];
                const int got = picture.get(plane, x, y);
                if (want != got) {
                    return "plane " + std::to_string(plane) + " sample (" + std::to_string(x) + ", " +
                           std::to_string(y) + ") is " + std::to_string(got) + ", H.265 gives " + std::to_string(want) +
                           " (unfiltered " + std::to_string(m.samples[plane][y * w + x]) + ")";
                }
            }
        }
    }
    return {};
}

void expect_matches(const model_picture& m, const scheduled_picture& picture, const std::string& label) {
    if (const std::string mismatch = first_mismatch(m, picture); !mismatch.empty()) {
        ADD_FAILURE() << label << ": " << mismatch;
    }
}

struct schedule_case {
    const char* name;
    model_case picture;
};

void PrintTo(const schedule_case& c, std::ostream* os) {
    *os << c.name;
}

std::string describe(const schedule_case& c, std::uint32_t seed) {
    return std::string(c.name) + " seed " + std::to_string(seed);
}

const schedule_case schedule_cases[] = {
    // name, {width, height, ctb_log2, format, luma, chroma, tile columns, tile rows, across tiles, slices,
    //        pcm loop filter off, deblock, sao, seed}
    {"ctb16 420 one slice", {64, 48, 4, chroma_format::yuv420, 8, 8, {}, {}, true, 1, false, true, true, 1}},
    {"ctb16 cut 420 slices", {72, 56, 4, chroma_format::yuv420, 8, 8, {}, {}, true, 4, true, true, true, 2}},
    {"ctb32 cut 422 tiles", {104, 72, 5, chroma_format::yuv422, 10, 10, {1, 2}, {1}, false, 3, true, true, true, 3}},
    {"ctb64 444 tiles across", {136, 136, 6, chroma_format::yuv444, 8, 10, {1}, {1}, true, 3, false, true, true, 4}},
    {"ctb16 400 14 bit", {56, 40, 4, chroma_format::monochrome, 14, 14, {2}, {}, false, 3, true, true, true, 5}},
    {"ctb32 420 12 bit slices", {96, 88, 5, chroma_format::yuv420, 12, 8, {}, {1}, true, 5, true, true, true, 6}},
    {"ctb16 422 tiles 16n+8", {88, 72, 4, chroma_format::yuv422, 8, 8, {1, 3}, {2}, false, 6, false, true, true, 7}},
    {"ctb32 420 sao only", {80, 64, 5, chroma_format::yuv420, 8, 8, {1}, {}, false, 3, true, false, true, 8}},
    {"ctb16 420 deblock only", {72, 40, 4, chroma_format::yuv420, 9, 9, {2}, {1}, true, 4, true, true, false, 9}},
    {"ctb64 420 13 bit cut", {72, 72, 6, chroma_format::yuv420, 13, 13, {}, {}, true, 2, true, true, true, 10}},
    {"ctb16 420 narrower than a CTB", {8, 40, 4, chroma_format::yuv420, 8, 8, {}, {1}, false, 3, true, true, true, 11}},
    {"ctb32 422 one CTU cut both ways",
     {24, 8, 5, chroma_format::yuv422, 8, 8, {}, {}, true, 1, false, true, true, 12}},
    {"ctb32 422 one slice, last row cut",
     {160, 104, 5, chroma_format::yuv422, 8, 8, {}, {}, true, 1, false, true, true, 13}},
    {"ctb64 420 one slice, last column cut",
     {200, 128, 6, chroma_format::yuv420, 8, 8, {}, {}, true, 1, true, true, true, 14}},
};

class filter_schedule : public ::testing::TestWithParam<schedule_case> {};

// The cases with SAO on, for the tests of what SAO does.
class filter_schedule_with_sao : public ::testing::TestWithParam<schedule_case> {};

std::vector<schedule_case> cases_with_sao() {
    std::vector<schedule_case> cases;
    std::ranges::copy_if(schedule_cases, std::back_inserter(cases),
                         [](const schedule_case& c) { return c.picture.sao; });
    return cases;
}

TEST_P(filter_schedule, single_task_matches_h265_in_decoding_order) {
    for (std::uint32_t round = 0; round < 4; ++round) {
        model_case c = GetParam().picture;
        c.seed = c.seed * 100 + round;
        const model_picture m = make_model(c);
        scheduled_picture picture(m, false);
        for (int ctu : m.ts_order) {
            picture.decode(ctu);
        }
        expect_matches(m, picture, describe(GetParam(), c.seed));
    }
}

// Every other CTU concealed: its all-ones SAO bytes apply no offset to it (H.265 has no SaoTypeIdx 3), while its
// samples still serve its neighbours' edge offsets.
TEST_P(filter_schedule_with_sao, concealed_ctus_take_no_sao) {
    model_case c = GetParam().picture;
    c.seed = c.seed * 100 + 66;
    model_picture m = make_model(c);
    for (std::size_t ctu = 0; ctu < m.sao.size(); ctu += 2) {
        m.sao[ctu].type[0] = m.sao[ctu].type[1] = m.sao[ctu].type[2] = 0;
    }
    scheduled_picture picture(m, false);
    for (std::size_t ctu = 0; ctu < m.sao.size(); ctu += 2) {
        picture.conceal_sao(static_cast<int>(ctu));
    }
    for (int ctu : m.ts_order) {
        picture.decode(ctu);
    }
    expect_matches(m, picture, describe(GetParam(), c.seed));
}

// A decoder hands one filter state from picture to picture. Here a picture whose last CTB column is whole follows
// one where it is cut, so that column's CTUs are filtered by coding unit and leave nothing in the state for the
// CTUs below them: they must not find the SAO parameters of the CTUs that the earlier picture had there.
TEST(filter_schedule_state, a_picture_finds_none_of_an_earlier_pictures_sao_parameters) {
    filter_state state;
    const model_case wide = {256, 128, 6, chroma_format::yuv420, 8, 8, {}, {}, true, 1, false, true, true, 21};
    const model_case cut = {200, 128, 6, chroma_format::yuv420, 8, 8, {}, {}, true, 1, false, true, true, 22};
    for (const model_case& c : {wide, cut}) {
        const model_picture m = make_model(c);
        scheduled_picture picture(m, false, portable_kernels, portable_sao_kernels, false, &state);
        for (int ctu : m.ts_order) {
            picture.decode(ctu);
        }
        expect_matches(m, picture, "seed " + std::to_string(c.seed));
    }
}

// The SIMD kernels see the unit as the schedule cuts it: blocks of 8 at the picture's edges, kept quadrants.
TEST_P(filter_schedule, single_task_matches_h265_at_every_kernel_level) {
    model_case c = GetParam().picture;
    c.seed = c.seed * 100 + 77;
    const model_picture m = make_model(c);
    for (const dsp::test::kernel_level& level : dsp::test::runnable_levels()) {
        const auto deblock = dsp::test::table_at(level, dsp::portable_deblock_table, dsp::init_deblock_kernels);
        const auto sao = dsp::test::table_at(level, dsp::portable_sao_table, dsp::init_sao_kernels);
        scheduled_picture picture(m, false, deblock, sao);
        for (int ctu : m.ts_order) {
            picture.decode(ctu);
        }
        expect_matches(m, picture, describe(GetParam(), c.seed) + " at " + level.name);
    }
}

// One QP and one pair of offsets for the whole picture: the case where the thresholds are shared.
TEST_P(filter_schedule, uniform_thresholds_match_h265_when_every_unit_has_the_slice_qp) {
    model_case c = GetParam().picture;
    c.seed = c.seed * 100 + 88;
    model_picture m = make_model(c);
    const int qp = std::max(m.cus.front().qp, 20);
    for (model_cu& cu : m.cus) {
        cu.qp = qp;
    }
    for (model_slice& slice : m.slices) {
        slice.beta_off = m.slices.front().beta_off;
        slice.tc_off = m.slices.front().tc_off;
    }
    const int tc_off = m.slices.front().tc_off;
    auto tc = [&](int q) { return static_cast<std::uint8_t>(oracle_tc[std::clamp(q + tc_off, 0, 53)]); };
    const deblock_thresholds thresholds{
        {tc(qp), tc(qp + 2)},
        static_cast<std::uint8_t>(oracle_beta[std::clamp(qp + m.slices.front().beta_off, 0, 51)]),
        {tc(oracle_chroma_qp(qp + m.cb_qp_off, c.format) + 2), tc(oracle_chroma_qp(qp + m.cr_qp_off, c.format) + 2)}};
    scheduled_picture picture(m, false);
    picture.use_uniform_thresholds(thresholds);
    for (int ctu : m.ts_order) {
        picture.decode(ctu);
    }
    expect_matches(m, picture, describe(GetParam(), c.seed));
}

// Decodes every CTU of the picture: in tile scan with one task, in a random interleaving of the picture's tasks
// with several. `before_coding_unit` as for scheduled_picture::decode.
template <class Step>
void decode_picture(const model_picture& m, scheduled_picture& picture, bool counted, std::uint32_t seed,
                    Step&& before_coding_unit) {
    for (int ctu : counted ? interleave(tasks_of(m), seed) : m.ts_order) {
        picture.decode(ctu, before_coding_unit);
    }
}

// Inter coding units without a split transform tree filter their inner prediction block edges at once, all but
// the two end segments, which the schedule still filters: the picture is the same.
TEST_P(filter_schedule, coding_units_that_deblock_inner_prediction_edges_match_h265) {
    for (std::uint32_t round = 0; round < 4; ++round) {
        model_case c = GetParam().picture;
        c.seed = c.seed * 100 + 30 + round;
        const model_picture m = make_model(c);
        const bool counted = (round & 1) != 0;
        scheduled_picture picture(m, counted, portable_kernels, portable_sao_kernels, true);
        decode_picture(m, picture, counted, c.seed, [](const model_cu&) {});
        expect_matches(m, picture, describe(GetParam(), c.seed) + (counted ? " counted" : ""));
    }
}

// A random order of a wavefront picture's CTUs: a task per CTU row, each in raster order, starting CTU c only once
// the row above has finished CTU c + lead, or its last, as the pipeline keeps them. A greedy order mostly takes the
// lowest row that may go on, so that the rows keep no more than the lead apart.
std::vector<int> wavefront_order(const model_picture& m, int lead, bool greedy, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<int> done(m.height_ctbs, 0);  // CTUs finished in each row
    std::vector<int> order;
    for (;;) {
        std::vector<int> ready;
        for (int row = 0; row < m.height_ctbs; ++row) {
            const int c = done[row];
            if (c < m.width_ctbs && (row == 0 || done[row - 1] > std::min(c + lead, m.width_ctbs - 1))) {
                ready.push_back(row);
            }
        }
        if (ready.empty()) {
            return order;
        }
        const int row = greedy && rng() % 4 != 0
                            ? ready.back()
                            : ready[std::uniform_int_distribution<std::size_t>(0, ready.size() - 1)(rng)];
        order.push_back(row * m.width_ctbs + done[row]++);
    }
}

// Wavefront pictures keep the uncounted schedule, with the SAO ring sets and per-CTU SAO entries of two CTU rows,
// although their rows are filtered at once: only the lead between the rows makes that safe. Random orders of the
// rows' CTUs that keep the pipeline's lead give H.265's picture, and so do greedy ones, where each row runs as soon
// as the row above lets it; a lead one short of the least gives a wrong picture in some order.
TEST(wavefront_schedule, rows_match_h265_from_the_least_lead_on) {
    const model_case cases[] = {
        {232, 104, 4, chroma_format::yuv420, 8, 8, {}, {}, true, 1, true, true, true, 21},
        {296, 168, 5, chroma_format::yuv422, 10, 10, {}, {}, true, 3, false, true, true, 22},
        {520, 264, 6, chroma_format::yuv420, 8, 8, {}, {}, true, 1, false, true, true, 23},
        {200, 136, 5, chroma_format::yuv444, 8, 8, {}, {}, true, 1, true, false, true, 24},
    };
    int short_lead_mismatches = 0;
    for (const model_case& base : cases) {
        for (std::uint32_t round = 0; round < 4; ++round) {
            model_case c = base;
            c.seed = c.seed * 100 + round;
            const model_picture m = make_model(c);
            const std::string label = "CTB " + std::to_string(1 << c.ctb_log2) + " seed " + std::to_string(c.seed);
            const bool greedy = (round & 1) != 0;
            for (const int lead : {wavefront_row_lead, least_wavefront_row_lead, least_wavefront_row_lead - 1}) {
                scheduled_picture picture(m, false);
                ASSERT_TRUE(picture.rings_shared()) << label;
                for (int ctu : wavefront_order(m, lead, greedy, c.seed)) {
                    picture.decode(ctu);
                }
                if (lead >= least_wavefront_row_lead) {
                    expect_matches(m, picture, label + " lead " + std::to_string(lead) + (greedy ? " greedy" : ""));
                } else {
                    short_lead_mismatches += first_mismatch(m, picture).empty() ? 0 : 1;
                }
            }
        }
    }
    EXPECT_GT(short_lead_mismatches, 0);
}

TEST_P(filter_schedule, counted_schedule_matches_h265_in_any_task_order) {
    for (std::uint32_t round = 0; round < 6; ++round) {
        model_case c = GetParam().picture;
        c.seed = c.seed * 100 + 50 + round;
        const model_picture m = make_model(c);
        scheduled_picture picture(m, true);
        for (int ctu : interleave(tasks_of(m), c.seed)) {
            picture.decode(ctu);
        }
        expect_matches(m, picture, describe(GetParam(), c.seed));
    }
}

// Intra prediction of a CTU reads the column left of it and the row above it, up to twice its width, from the
// neighbours of its own slice and tile; those samples must still be unfiltered when the CTU is decoded, whatever
// the other tasks have filtered meanwhile. The first sample of `plane` found filtered too early, or none.
std::string early_filtered_neighbour(const model_picture& m, const scheduled_picture& picture, int ctu) {
    const int ctb = 1 << m.c.ctb_log2;
    const int cx = ctu % m.width_ctbs, cy = ctu / m.width_ctbs;
    auto usable = [&](int nx, int ny) {
        if (nx < 0 || ny < 0 || nx >= m.width_ctbs || ny >= m.height_ctbs) {
            return false;
        }
        const int n = ny * m.width_ctbs + nx;
        return m.ctu_slice[n] == m.ctu_slice[ctu] && m.ctu_tile[n] == m.ctu_tile[ctu];
    };
    for (int plane = 0; plane < m.planes(); ++plane) {
        const int sx = plane == 0 ? 0 : m.shift_x, sy = plane == 0 ? 0 : m.shift_y;
        const int w = m.plane_width[plane], h = m.plane_height[plane];
        const int x0 = (cx * ctb) >> sx, y0 = (cy * ctb) >> sy, n = ctb >> sx, nv = ctb >> sy;
        auto check = [&](int x, int y) -> std::string {
            if (x >= w || y >= h || picture.get(plane, x, y) == m.samples[plane][y * w + x]) {
                return {};
            }
            return "plane " + std::to_string(plane) + " sample (" + std::to_string(x) + ", " + std::to_string(y) +
                   ") read by CTU " + std::to_string(ctu);
        };
        for (int i = -1; i < nv; ++i) {
            std::string e = usable(cx - 1, i < 0 ? cy - 1 : cy) ? check(x0 - 1, y0 + i) : std::string{};
            if (!e.empty()) {
                return e;
            }
        }
        for (int i = 0; i < 2 * n; ++i) {
            std::string e = usable(cx + i / n, cy - 1) ? check(x0 + i, y0 - 1) : std::string{};
            if (!e.empty()) {
                return e;
            }
        }
    }
    return {};
}

TEST_P(filter_schedule, counted_schedule_leaves_what_intra_prediction_reads_unfiltered) {
    for (std::uint32_t round = 0; round < 6; ++round) {
        model_case c = GetParam().picture;
        c.seed = c.seed * 100 + 70 + round;
        const model_picture m = make_model(c);
        scheduled_picture picture(m, true);
        for (int ctu : interleave(tasks_of(m), c.seed)) {
            const std::string early = early_filtered_neighbour(m, picture, ctu);
            ASSERT_TRUE(early.empty()) << describe(GetParam(), c.seed) << ": " << early;
            picture.decode(ctu);
        }
        expect_matches(m, picture, describe(GetParam(), c.seed));
    }
}

// A CTU cut by the picture's edge is filtered after each of its coding units: whatever each pass filters, no
// coding unit after it may find filtered what its intra prediction reads, and the picture still comes out as
// H.265 filters it, with one task and with several.
TEST_P(filter_schedule, coding_units_of_cut_ctus_filter_nothing_that_later_coding_units_read) {
    for (const bool counted : {false, true}) {
        for (std::uint32_t seed = 10; seed < 13; ++seed) {
            model_case c = GetParam().picture;
            c.seed = c.seed * 100 + seed + (counted ? 3 : 0);
            const model_picture m = make_model(c);
            scheduled_picture picture(m, counted);
            const std::string label = describe(GetParam(), c.seed) + (counted ? " counted" : "");
            decode_picture(m, picture, counted, c.seed, [&](const model_cu& cu) {
                const std::string early = picture.filtered_intra_reference(cu);
                ASSERT_TRUE(early.empty()) << label << ": " << early;
            });
            expect_matches(m, picture, label);
        }
    }
}

TEST_P(filter_schedule, counted_schedule_matches_h265_with_one_thread_per_task) {
    model_case c = GetParam().picture;
    c.seed = c.seed * 100 + 99;
    const model_picture m = make_model(c);
    scheduled_picture picture(m, true);
    std::vector<std::thread> threads;
    for (const std::vector<int>& task : tasks_of(m)) {
        threads.emplace_back([&picture, task] {
            for (int ctu : task) {
                picture.decode(ctu);
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    expect_matches(m, picture, describe(GetParam(), c.seed));
}

// A picture that other pictures read while it is decoded: a reader of a sample waits for the CTUs of
// ctus_changing around it. Whichever CTU's schedule changes a sample, in any order the tasks may take, must lie
// inside that window, or the reader could see the sample before its last change.
TEST_P(filter_schedule, every_ctu_that_changes_a_sample_lies_in_its_window) {
    for (std::uint32_t round = 0; round < 8; ++round) {
        model_case c = GetParam().picture;
        c.seed = c.seed * 100 + 70 + round;
        const model_picture m = make_model(c);
        const bool counted = (round & 1) != 0;
        scheduled_picture picture(m, counted);
        const ctu_grid grid{m.c.ctb_log2, m.width_ctbs, m.height_ctbs, counted};
        std::vector<int> before[3];
        auto snapshot = [&](int plane) {
            const int w = m.plane_width[plane], h = m.plane_height[plane];
            before[plane].resize(static_cast<std::size_t>(w) * h);
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    before[plane][y * w + x] = picture.get(plane, x, y);
                }
            }
        };
        for (int plane = 0; plane < m.planes(); ++plane) {
            snapshot(plane);
        }
        std::string fault;
        for (int ctu : counted ? interleave(tasks_of(m), c.seed) : m.ts_order) {
            picture.decode(ctu);
            const int column = ctu % m.width_ctbs, row = ctu / m.width_ctbs;
            for (int plane = 0; plane < m.planes() && fault.empty(); ++plane) {
                const int sx = plane == 0 ? 0 : m.shift_x, sy = plane == 0 ? 0 : m.shift_y;
                const int w = m.plane_width[plane], h = m.plane_height[plane];
                for (int y = 0; y < h && fault.empty(); ++y) {
                    for (int x = 0; x < w && fault.empty(); ++x) {
                        if (picture.get(plane, x, y) == before[plane][y * w + x]) {
                            continue;
                        }
                        // The luma positions of the sample, within the picture.
                        const ctu_window window =
                            ctus_changing(grid, x << sx, y << sy, std::min(((x + 1) << sx) - 1, m.c.width - 1),
                                          std::min(((y + 1) << sy) - 1, m.c.height - 1));
                        if (column < window.column_first || column > window.column_last || row < window.row_first ||
                            row > window.row_last) {
                            fault = "CTU " + std::to_string(ctu) + " changes plane " + std::to_string(plane) +
                                    " sample (" + std::to_string(x) + ", " + std::to_string(y) + ")";
                        }
                    }
                }
                snapshot(plane);
            }
        }
        EXPECT_EQ(fault, "") << describe(GetParam(), c.seed) << (counted ? " counted" : "");
    }
}

// A 40x40 picture of 16x16 CTUs, its last column and row cut by the picture's edge, in two tiles: CTB columns 0
// and 1, and column 2. Only cut CTUs filter each coding unit; with several tasks, only those whose neighbours
// are all their own task's.
TEST(filter_schedule_choice, cut_ctus_filter_each_coding_unit_unless_they_share_points_with_another_task) {
    std::vector<ctu_partition> partitions(9);
    for (int ctu = 0; ctu < 9; ++ctu) {
        partitions[ctu] = {0, static_cast<std::uint16_t>(ctu % 3 == 2 ? 1 : 0), 1, 1};
    }
    struct choice_case {
        const char* name;
        int ctu;
        bool counted, deblock, each_coding_unit;
    };
    const choice_case cases[] = {
        {"inside the picture", 4, false, true, false},
        {"cut, one task", 7, false, true, true},
        {"cut, a neighbour in another tile", 7, true, true, false},
        {"cut, every neighbour in its tile", 6, true, true, true},
        {"cut, nothing filtered", 8, false, false, false},
    };
    for (const choice_case& c : cases) {
        loop_filter_frame frame;
        frame.width = frame.height = 40;
        frame.ctb_log2 = 4;
        frame.width_ctbs = frame.height_ctbs = 3;
        frame.partitions = partitions.data();
        frame.counted = c.counted;
        frame.deblock = c.deblock;
        EXPECT_EQ(filters_each_coding_unit(frame, c.ctu), c.each_coding_unit) << c.name;
    }
}

std::string case_name(const ::testing::TestParamInfo<schedule_case>& param_info) {
    std::string name = param_info.param.name;
    for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(pictures, filter_schedule, ::testing::ValuesIn(schedule_cases), case_name);
INSTANTIATE_TEST_SUITE_P(pictures, filter_schedule_with_sao, ::testing::ValuesIn(cases_with_sao()), case_name);

}  // namespace
}  // namespace quorvane::filters::test
