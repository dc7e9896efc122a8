// The deblocking of the prediction-block edges inside an inter coding unit: which units it marks for the filter
// schedule and which segments it filters at once, with which tC' and beta', told by recording kernels. The
// expected marks and segments are worked by hand from the coding unit's geometry: every segment of an edge
// between blocks of different motion except the two that meet the coding unit's border.
#include "filters/prediction_edges.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "core/part_mode.h"
#include "filters/deblock_point.h"

namespace quorvane::filters {
namespace {

using enum dec_hevc_core::part_mode;

// Marks a reference list as unused. The edge_picture constructor stores it as the reference
// picture and pairs it with a ref_idx of -1.
constexpr std::uint8_t none = 255;
constexpr auto vertical = dsp::deblock_vertical_edge;
constexpr auto horizontal = dsp::deblock_horizontal_edge;
// In the expected marks below, a coded flag sits only on the end units of an edge whose inner
// segments are filtered at once. A motion flag sits on every unit of the edge, which is what a
// split transform tree gives, since then no segment is filtered at once.
constexpr std::uint8_t coded_v = unit_flag::coded_vertical, coded_h = unit_flag::coded_horizontal;
constexpr std::uint8_t motion_v = unit_flag::motion_vertical, motion_h = unit_flag::motion_horizontal;

// A kernel call, by the position of its first q0 relative to the coding unit; a pair call counts as its two
// segments.
struct segment {
    int direction, x, y, tc, beta;
    friend bool operator==(const segment&, const segment&) = default;
};

void PrintTo(const segment& s, std::ostream* os) {
    *os << (s.direction == vertical ? "V(" : "H(") << s.x << ", " << s.y << ") tC' " << s.tc << " beta' " << s.beta;
}

struct recorder {
    std::vector<segment> calls;
    const void* origin = nullptr;  // the coding unit's first sample
    std::ptrdiff_t stride = 0;
};
// The kernels are plain function pointers with no context argument, so they report into this one
// global. The edge_picture constructor resets it, so constructing another picture before the calls
// are compared would lose them.
recorder recorded;

template <class Sample, int Direction>
void record(Sample* q0, std::int32_t, std::uint16_t tc, std::uint16_t beta) {
    // The difference counts samples, not bytes, so the same arithmetic serves both sample widths.
    // With a stride of 128, a q0 lying 1028 samples after the origin gives x = 1028 % 128 = 4 and
    // y = 1028 / 128 = 8. The split into x and y holds only for a q0 that does not lie before the
    // origin.
    const std::ptrdiff_t offset = q0 - static_cast<const Sample*>(recorded.origin);
    recorded.calls.push_back(
        {Direction, static_cast<int>(offset % recorded.stride), static_cast<int>(offset / recorded.stride), tc, beta});
}

template <class Sample, int Direction>
void record_pair(Sample* q0, std::int32_t stride, std::uint16_t tc0, std::uint16_t beta0, std::uint16_t tc1,
                 std::uint16_t beta1) {
    record<Sample, Direction>(q0, stride, tc0, beta0);
    // The second segment starts four samples further along the edge, which is four rows down for a
    // vertical edge and four columns right for a horizontal one.
    record<Sample, Direction>(q0 + (Direction == vertical ? 4 * std::ptrdiff_t{stride} : 4), stride, tc1, beta1);
}

template <class Sample>
void fill_recording_row(dsp::deblock_kernels<Sample>& row) {
    // Only the luma entries that filter both sides are replaced. A call through a chroma or
    // one-sided entry would not show up in the recorded calls.
    row.luma[vertical][dsp::deblock_both_sides] = &record<Sample, vertical>;
    row.luma[horizontal][dsp::deblock_both_sides] = &record<Sample, horizontal>;
    row.luma_pair[vertical][dsp::deblock_both_sides] = &record_pair<Sample, vertical>;
    row.luma_pair[horizontal][dsp::deblock_both_sides] = &record_pair<Sample, horizontal>;
}

dsp::deblock_kernel_table recording_table() {
    dsp::deblock_kernel_table table{};
    fill_recording_row(table.d8);
    // Every wide row gets the same recorders, so the 10-bit and 12-bit cases are recorded
    // whichever row the depth selects.
    for (auto& row : table.wide) {
        fill_recording_row(row);
    }
    return table;
}

// Each frame keeps only a pointer to this table, so it has to outlive the pictures.
const dsp::deblock_kernel_table recording_kernels = recording_table();

struct pu_motion_case {
    std::uint8_t picture[2];  // none: the list is unused
    std::int16_t mv[2][2];
};

// One list-0 vector of picture 3, (dx, 0).
constexpr pu_motion_case shifted(std::int16_t dx) {
    return {{3, none}, {{dx, 0}, {0, 0}}};
}
constexpr pu_motion_case still = shifted(0);
// Vectors count quarter luma samples, and a difference of 4 in one component is the smallest that
// makes an edge. This one lies exactly on that limit from still, while the case with vectors 3
// apart stays just below it.
constexpr pu_motion_case moved = shifted(4);
constexpr pu_motion_case raised = {{3, none}, {{0, 4}, {0, 0}}};
// With still, moved, raised and this one as blocks 0 to 3 of PART_NxN, each pair of neighbours
// differs by exactly 4 in a single component: 0-1 and 2-3 in x, 0-2 and 1-3 in y. All four half
// edges therefore count.
constexpr pu_motion_case moved_raised = {{3, none}, {{4, 4}, {0, 0}}};

struct mark {
    int x, y;  // relative to the coding unit
    std::uint8_t flags;
    friend bool operator==(const mark&, const mark&) = default;
};

void PrintTo(const mark& m, std::ostream* os) {
    *os << "(" << m.x << ", " << m.y << ") flags " << int{m.flags};
}

struct edge_case {
    const char* what;
    int log2_size;
    int part_mode;
    // Modes with two blocks give only the first two entries. The rest are zeroed and not read,
    // since block_at returns 0 or 1 for those modes.
    pu_motion_case motion[4];  // in prediction-block order
    std::vector<mark> marks;
    std::vector<segment> calls;
    bool transform_split = false;
    bool bypass = false;
    bool slice_deblocks = true;
    bool picture_deblocks = true;
    int qp = 30;
    int tc_off = 4;  // QpY 30 + 4 gives tC' 3, 30 - 2 beta' 18
    int beta_off = -2;
    int depth = 8;
    bool uniform = false;
};

// The prediction block of PART_2NxN to PART_nRx2N (H.265 Table 7-10) that covers (x, y) of a coding unit.
int block_at(int part_mode, int size, int x, int y) {
    // For the two-block modes the comparison itself is the block index; PART_nRx2N at size 32
    // changes from 0 to 1 at x = 24. PART_NxN adds 2 for the lower row and 1 for the right column.
    switch (part_mode) {
        case part_2NxN:
            return y >= size / 2;
        case part_Nx2N:
            return x >= size / 2;
        case part_NxN:
            return (y >= size / 2 ? 2 : 0) + (x >= size / 2 ? 1 : 0);
        case part_2NxnU:
            return y >= size / 4;
        case part_2NxnD:
            return y >= 3 * size / 4;
        case part_nLx2N:
            return x >= size / 4;
        case part_nRx2N:
            return x >= 3 * size / 4;
        default:
            return 0;
    }
}

// Segments along one edge, `across` its x (vertical) or y (horizontal), starting `from` to `to` along it.
std::vector<segment> run(int direction, int across, int from, int to, int tc = 3, int beta = 18) {
    std::vector<segment> out;
    // Both ends are included: from 4 to 24 gives six segments, which on an edge of 32 samples
    // leaves out those at 0 and 28.
    for (int along = from; along <= to; along += 4) {
        out.push_back(direction == vertical ? segment{direction, across, along, tc, beta}
                                            : segment{direction, along, across, tc, beta});
    }
    return out;
}

std::vector<segment> join(std::vector<segment> a, const std::vector<segment>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<edge_case> edge_cases() {
    const std::vector<mark> nxn_ends = {{8, 0, coded_v}, {0, 8, coded_h}, {12, 8, coded_h}, {8, 12, coded_v}};
    // Vertical segments come before horizontal ones because the recorded calls are compared in
    // order, not as a set.
    const std::vector<segment> nxn_calls = join(run(vertical, 8, 4, 8), run(horizontal, 8, 4, 8));
    // An edge position follows from the mode and size: PART_nLx2N at 32 puts it at x = 8,
    // PART_2NxnD at 64 at y = 48. PART_2NxnU at 16 and PART_Nx2N at 8 both put it at 4, off the
    // 8-sample grid, so they expect neither marks nor calls.
    std::vector<edge_case> cases = {
        {"16x16 PART_2NxN",
         4,
         part_2NxN,
         {still, moved},
         {{0, 8, coded_h}, {12, 8, coded_h}},
         run(horizontal, 8, 4, 8)},
        {"32x32 PART_nLx2N",
         5,
         part_nLx2N,
         {still, moved},
         {{8, 0, coded_v}, {8, 28, coded_v}},
         run(vertical, 8, 4, 24)},
        {"64x64 PART_2NxnD",
         6,
         part_2NxnD,
         {still, moved},
         {{0, 48, coded_h}, {60, 48, coded_h}},
         run(horizontal, 48, 4, 56)},
        {"32x32 PART_Nx2N",
         5,
         part_Nx2N,
         {still, moved},
         {{16, 0, coded_v}, {16, 28, coded_v}},
         run(vertical, 16, 4, 24)},
        {"16x16 PART_NxN, four motions", 4, part_NxN, {still, moved, raised, moved_raised}, nxn_ends, nxn_calls},
        {"16x16 PART_NxN, split transform tree",
         4,
         part_NxN,
         {still, moved, raised, moved_raised},
         {{8, 0, motion_v},
          {0, 8, motion_h},
          {4, 8, motion_h},
          {8, 4, motion_v},
          {8, 8, motion_v | motion_h},
          {12, 8, motion_h},
          {8, 12, motion_v}},
         {},
         true},
        {"32x32 PART_NxN, only the upper vertical half differs",
         5,
         part_NxN,
         {still, moved, shifted(2), shifted(2)},
         {{16, 0, coded_v}},
         run(vertical, 16, 4, 12)},
        {"32x32 PART_NxN, all but the upper vertical half differ",
         5,
         part_NxN,
         {still, still, moved, shifted(8)},
         {{0, 16, coded_h}, {28, 16, coded_h}, {16, 28, coded_v}},
         join(run(vertical, 16, 16, 24), run(horizontal, 16, 4, 24))},
        {"16x16 PART_2NxnU: its edge lies off the 8 grid", 4, part_2NxnU, {still, moved}, {}, {}},
        {"8x8 PART_Nx2N", 3, part_Nx2N, {still, moved}, {}, {}},
        {"same motion on both sides", 5, part_2NxN, {still, still}, {}, {}},
        {"vectors 3 apart", 4, part_Nx2N, {still, {{3, none}, {{3, -3}, {0, 0}}}}, {}, {}},
        {"one picture twice, crosswise pairing matches",
         4,
         part_Nx2N,
         {{{5, 5}, {{0, 0}, {8, 0}}}, {{5, 5}, {{8, 0}, {0, 0}}}},
         {},
         {}},
        {"two pictures, paired by picture across the lists",
         4,
         part_Nx2N,
         {{{1, 2}, {{0, 0}, {8, 0}}}, {{2, 1}, {{8, 0}, {0, 0}}}},
         {},
         {}},
        {"two pictures, straight pairing 4 apart",
         4,
         part_Nx2N,
         {{{1, 2}, {{0, 0}, {8, 0}}}, {{1, 2}, {{0, 0}, {12, 0}}}},
         {{8, 0, coded_v}, {8, 12, coded_v}},
         run(vertical, 8, 4, 8)},
        {"one list against two of the same picture",
         4,
         part_Nx2N,
         {still, {{3, 3}, {{0, 0}, {0, 0}}}},
         {{8, 0, coded_v}, {8, 12, coded_v}},
         run(vertical, 8, 4, 8)},
    };
    // The cases from here on are copies with a few fields changed, and they rely on the positions
    // of the first two entries above. Inserting a case in front of those would change what the
    // copies test.
    edge_case bypass = cases[0];
    bypass.what = "cu_transquant_bypass_flag";
    bypass.bypass = true;
    bypass.marks = {};
    bypass.calls = {};
    edge_case off = bypass;
    off.what = "slice without deblocking, transform tree split";
    off.bypass = false;
    off.slice_deblocks = false;
    // With the tree split, a unit would otherwise get motion flags, so the empty marks also show
    // that the switch suppresses those.
    off.transform_split = true;
    edge_case picture_off = off;
    picture_off.what = "picture without deblocking";
    // Turned back on so that the picture's switch alone has to stop the filter.
    picture_off.slice_deblocks = true;
    picture_off.picture_deblocks = false;
    edge_case low = cases[0];
    low.what = "10-bit QpY -6: tC' and beta' 0, ends marked, nothing filtered";
    // With no offsets the negative QP clips to table index 0, where both thresholds are 0. The
    // marks copied from the first case stay expected, so marking the ends must not depend on the
    // thresholds.
    low.qp = -6;
    low.tc_off = low.beta_off = 0;
    low.depth = 10;
    low.calls = {};
    edge_case deep = cases[1];
    deep.what = "12-bit, QpY 40 with no offsets";
    deep.depth = 12;
    deep.qp = 40;
    deep.tc_off = deep.beta_off = 0;
    // Index 40 gives 6 and 42. These are the table values themselves: the kernels are expected to
    // receive them without the scaling by 16 that 12-bit samples call for.
    deep.calls = run(vertical, 8, 4, 24, 6, 42);
    edge_case uniform = cases[0];
    uniform.what = "uniform thresholds in place of QP bytes";
    uniform.uniform = true;
    // The thresholds come from the frame's uniform_thresholds, 7 being the first of its pair and
    // 33 its beta'. The QP and offsets of the copied case would have given 3 and 18.
    uniform.calls = run(horizontal, 8, 4, 8, 7, 33);
    cases.insert(cases.end(), {bypass, off, picture_off, low, deep, uniform});
    return cases;
}

// A picture of two 64x64 CTUs whose coding unit lies in the second, away from its first sample; the first CTU
// has offsets and a switch of its own that the coding unit must not take.
struct edge_picture {
    static constexpr int width = 128, height = 64;
    std::vector<std::uint8_t> unit_words;
    std::vector<motion_entry> motion;
    std::vector<std::uint16_t> samples;
    ctu_deblock_word deblock_words[2];
    ctu_partition partitions[2];
    loop_filter_frame frame;
    inter_coding_unit cu;

    // The frame points into the vectors and arrays of this same object, so a picture has to stay
    // where it was constructed; a copy's frame would still refer to the original.
    explicit edge_picture(const edge_case& c) {
        frame.width = width;
        frame.height = height;
        frame.ctb_log2 = 6;
        frame.width_ctbs = 2;
        frame.height_ctbs = 1;
        frame.luma_depth = c.depth;
        // Shifting 2 rather than 1 makes room for the units of both CTUs. Each unit has four bytes
        // in unit_words and one motion entry.
        const std::size_t units = 2u << frame.units_log2();
        unit_words.assign(4 * units, 0);
        motion.assign(units, motion_entry{});
        // Allocated as 16-bit samples for every depth; an 8-bit case uses the same buffer as bytes
        // and needs only the first half.
        samples.assign(static_cast<std::size_t>(width) * height, 0);
        frame.planes[0] = {samples.data(), width};
        frame.unit_words = unit_words.data();
        frame.motion = motion.data();
        // These offsets would give table indices 30 - 12 = 18 and 30 + 12 = 42 in place of 34 and
        // 28, and the first partition has deblocking off. Reading either record of the wrong CTU
        // changes the recorded calls.
        deblock_words[0] = {-12, 12, 0, 0};
        deblock_words[1] = {static_cast<std::int8_t>(c.tc_off), static_cast<std::int8_t>(c.beta_off), 0, 0};
        partitions[0] = {0, 0, 0, 0};
        partitions[1] = {1, 0, static_cast<std::uint8_t>(c.slice_deblocks), 0};
        frame.deblock_words = deblock_words;
        frame.partitions = partitions;
        frame.deblock = c.picture_deblocks;
        frame.deblock_uniform = c.uniform;
        frame.uniform_thresholds = {{7, 9}, 33, {1, 1}};
        frame.deblock_kernels = &recording_kernels;

        const int size = 1 << c.log2_size;
        // Units below 64 go to the bottom of the CTU, one unit size in from its left side: size 16
        // lies at (80, 48) and size 32 at (96, 32). Size 64 fills the CTU from (64, 0).
        cu = {64 + (size < 64 ? size : 0), size < 64 ? height - size : 0, c.log2_size, c.part_mode, c.transform_split};
        for (int y = 0; y < size; y += 4) {
            for (int x = 0; x < size; x += 4) {
                const std::size_t unit = unit_index(frame, cu.x + x, cu.y + y);
                // True where the unit's column and row numbers are both even or both odd, so the
                // two bypass patterns alternate like a chessboard: (4, 0) gets 0x02 and (4, 4)
                // gets 0x05.
                const bool diagonal = (((x ^ y) >> 2) & 1) == 0;
                unit_words[4 * unit + unit_byte::flags] = c.bypass ? (diagonal ? 0x05 : 0x02) : 0;
                // A negative QP is stored as its two's complement byte, so -6 becomes 250 and has
                // to be read back as signed.
                unit_words[4 * unit + unit_byte::qp] = c.uniform ? 0x80 : static_cast<std::uint8_t>(c.qp);
                const pu_motion_case& m = c.motion[block_at(c.part_mode, size, x, y)];
                motion_entry& e = motion[unit];
                for (int l = 0; l < 2; ++l) {
                    e.ref_picture[l] = m.picture[l];
                    // Every list in use gets index 0, even when the pictures differ, so motion can
                    // only be told apart by ref_picture and the vectors, not by the index.
                    e.ref_idx[l] = m.picture[l] == none ? std::int8_t{-1} : std::int8_t{0};
                    e.mvs[l] = {m.mv[l][0], m.mv[l][1]};
                }
            }
        }
        const int bytes = c.depth > 8 ? 2 : 1;
        // The origin is computed in bytes because the buffer's element type does not match 8-bit
        // samples, while the stride stays in samples as record expects. The empty list drops the
        // calls of the previous case.
        recorded = {{}, reinterpret_cast<const std::uint8_t*>(samples.data()) + bytes * (cu.y * width + cu.x), width};
    }

    // The units whose flags changed, in raster order over the coding unit.
    std::vector<mark> marks(const edge_case& c) const {
        std::vector<mark> out;
        const int size = 1 << c.log2_size;
        for (int y = 0; y < size; y += 4) {
            for (int x = 0; x < size; x += 4) {
                const std::size_t unit = unit_index(frame, cu.x + x, cu.y + y);
                // Bits within keep_mask were set up before the filter ran and are not marks.
                // Removing them leaves only flags outside the mask, which is why the patterns
                // preloaded for the bypass case do not count.
                const std::uint8_t keep = unit_words[4 * unit + unit_byte::flags] & unit_flag::keep_mask;
                const auto added = static_cast<std::uint8_t>(unit_words[4 * unit + unit_byte::flags] & ~keep);
                if (added != 0) {
                    out.push_back({x, y, added});
                }
            }
        }
        return out;
    }
};

TEST(prediction_edges, filter_inner_segments_at_once_and_leave_the_ends_to_the_schedule) {
    for (const edge_case& c : edge_cases()) {
        edge_picture picture(c);
        deblock_prediction_edges(picture.frame, picture.cu);
        std::vector<mark> expected_marks = c.marks;
        // The cases list their marks edge by edge, while marks() returns them row by row, so the
        // expected ones are sorted by y and then x first.
        std::sort(expected_marks.begin(), expected_marks.end(),
                  [](const mark& a, const mark& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
        EXPECT_EQ(picture.marks(c), expected_marks) << c.what;
        // The order of the calls is part of the check, but their grouping is not, since a pair
        // call was recorded as two segments.
        EXPECT_EQ(recorded.calls, c.calls) << c.what;
    }
}

}  // namespace
}  // namespace quorvane::filters
