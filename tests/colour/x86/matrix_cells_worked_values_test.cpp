// Worked pixels of the YUV to RGB and RGB to YUV cells, by hand from the weights of BT.601 and BT.709, and of the
// deep RGB cells into X'Y'Z' from the sRGB curve, the D65 rows and the digital-cinema encoding, at every level the
// processor has: the portable kernel and each SIMD kernel of the cell must write these bytes. The blocks come from
// the converter's own builders; a case's pixels repeat along a line of whole vector steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "../cell_kernel_call.h"
#include "../described_colour.h"
#include "colour/kernels/kernel_table.h"
#include "colour/maths/colour_maths.h"
#include "colour/maths/matrix_params.h"
#include "colour/maths/transfer_tables.h"
#include "colour/maths/xyz_pixels.h"
#include "colour/maths/xyz_tables.h"
#include "colour/plan/format_desc.h"

namespace quorvane::colour {
namespace {

using bytes = std::vector<std::uint8_t>;
using id = pxc_format_id;
using testing::described;
using testing::run_cell_kernel;

// YUV of `bits` bits at full range to RGB limited to lo .. hi.
pxc_yuv_to_rgb_params_t to_rgb(std::int32_t matrix, std::uint32_t bits, std::uint32_t lo, std::uint32_t hi) {
    pxc_step_limits limits{};
    limits.bits = bits;
    for (int c = 0; c < 4; ++c) {
        limits.limit_min[c] = lo, limits.limit_max[c] = hi;
        limits.source_min[c] = 0, limits.source_max[c] = (1u << bits) - 1;
    }
    return pxc_yuv_to_rgb_params(described(matrix), described(matrix), limits);
}

// 8-bit RGB at full range to YUV with the limits of a legal-range destination (16 .. 235, chroma to 240).
pxc_rgb_to_yuv_params_t to_legal_yuv(std::int32_t matrix) {
    pxc_step_limits limits{};
    limits.bits = 8;
    for (int c = 0; c < 4; ++c) {
        limits.limit_min[c] = 16, limits.limit_max[c] = c == 0 ? 235 : 240;
        limits.source_min[c] = 0, limits.source_max[c] = 255;
    }
    return pxc_rgb_to_yuv_params(described(matrix), described(matrix), limits);
}

bytes le16(std::initializer_list<int> values) {
    bytes out;
    for (const int v : values) {
        out.push_back(static_cast<std::uint8_t>(v & 0xFF));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return out;
}

bytes floats(std::initializer_list<float> values) {
    bytes out(4 * values.size());
    std::memcpy(out.data(), values.begin(), out.size());
    return out;
}

struct worked_case {
    std::string what;
    id source, destination;
    pxc_kernel_group group;
    const void* block;
    int pixels;
    std::vector<bytes> in;   // each source plane, `pixels` pixels
    std::vector<bytes> out;  // each destination plane
    float tolerance = 0.0f;  // above 0: the output is floats, each within this of the expected one
    enum class levels { all, portable, simd } at = levels::all;  // the levels that must write `out`
};

// Every level of the cell's group writes `out` for `in`, repeated over 64 pixels.
void expect_worked(const worked_case& c) {
    constexpr int line = 64;
    const int repeats = line / c.pixels;
    std::vector<bytes> in(c.in.size()), got(c.out.size()), want(c.out.size());
    const std::uint8_t* src[3] = {};
    std::uint8_t* dst[3] = {};
    for (std::size_t k = 0; k < c.in.size(); ++k) {
        for (int r = 0; r < repeats; ++r) {
            in[k].insert(in[k].end(), c.in[k].begin(), c.in[k].end());
        }
        src[k] = in[k].data();
    }
    for (std::size_t k = 0; k < c.out.size(); ++k) {
        for (int r = 0; r < repeats; ++r) {
            want[k].insert(want[k].end(), c.out[k].begin(), c.out[k].end());
        }
    }
    int levels = 0;
    for (int level = 0; level < pxc_kernel_level_count; ++level) {
        if ((c.at == worked_case::levels::portable && level > 0) || (c.at == worked_case::levels::simd && level == 0)) {
            continue;
        }
        // The lines are plain vectors on no particular boundary, so the SIMD levels run their slot of unaligned
        // loads and stores (slot 0 where a cell holds no other).
        testing::pair_kernel kernel =
            testing::pair_cell_kernel(c.source, c.destination, level, c.group, level > 0 ? 6 : 0);
        if (!testing::holds_kernel(kernel)) {
            kernel = testing::pair_cell_kernel(c.source, c.destination, level, c.group);
        }
        if (!testing::holds_kernel(kernel)) {
            continue;
        }
        for (std::size_t k = 0; k < c.out.size(); ++k) {
            got[k].assign(want[k].size(), 0xEE);
            dst[k] = got[k].data();
        }
        // The SIMD kernels of the YUV to RGB cells read the block's vector form (the deep fixed-point ones, W4xx into
        // RGB, its wide layout), and so do those of the cells from RGB into YUV.
        const bool matrix = level > 0 && c.group != pxc_kernel_group::C;
        const bool eight_bit = c.source == id::YV24 || c.source == id::AYUV || c.source == id::VUYA;
        pxc_format_desc_t from, to;
        pxc_format_describe(from, static_cast<std::uint32_t>(c.source), describe_role::source, true);
        pxc_format_describe(to, static_cast<std::uint32_t>(c.destination), describe_role::destination, true);
        const bool deep = from.model == colour_model::yuv && from.bits[0] > 8 && to.model == colour_model::rgb;
        const bool to_rgb_vector = matrix && (eight_bit || deep);
        const bool to_yuv_vector = matrix && from.model == colour_model::rgb && to.model == colour_model::yuv;
        const bool into_xyz = to.model == colour_model::xyz;
        pxc_xyz_vector_t xyz_vector{};
        if (matrix && into_xyz) {
            pxc_xyz_vector(*static_cast<const xyz_encoder*>(c.block), false, nullptr, xyz_vector);
        }
        const auto* scalar = static_cast<const pxc_yuv_to_rgb_params_t*>(c.block);
        const pxc_yuv_to_rgb_vec_int_t vector =
            to_rgb_vector && eight_bit ? pxc_int_matrix_params(*scalar) : pxc_yuv_to_rgb_vec_int_t{};
        const pxc_yuv_to_rgb_vec_wide_t wide_vector =
            to_rgb_vector && deep ? pxc_int_matrix_wide_params(*scalar) : pxc_yuv_to_rgb_vec_wide_t{};
        const pxc_yuv_to_rgb_vec_flt_t float_vector =
            to_rgb_vector ? pxc_flt_matrix_params(*scalar, to.bits[0]) : pxc_yuv_to_rgb_vec_flt_t{};
        pxc_rgb_to_yuv_vec_int_t yuv_vector{};
        pxc_rgb_to_yuv_vec_flt_t yuv_float_vector{};
        if (to_yuv_vector) {
            pxc_rgb_to_yuv_vec(*static_cast<const pxc_rgb_to_yuv_params_t*>(c.block), &yuv_float_vector, &yuv_vector,
                               to.bits[0]);
        }
        const bool group_a = c.group == pxc_kernel_group::A;
        const void* fixed_vector = deep ? static_cast<const void*>(&wide_vector) : &vector;
        const void* block = to_rgb_vector        ? (group_a ? fixed_vector : &float_vector)
                            : to_yuv_vector      ? (group_a ? static_cast<const void*>(&yuv_vector) : &yuv_float_vector)
                            : matrix && into_xyz ? &xyz_vector
                                                 : c.block;
        run_cell_kernel(kernel, static_cast<std::uint32_t>(c.in.size()), static_cast<std::uint32_t>(c.out.size()), dst,
                        src, line, block);
        for (std::size_t k = 0; k < c.out.size(); ++k) {
            if (c.tolerance == 0.0f) {
                EXPECT_EQ(got[k], want[k]) << c.what << ", level " << level << ", plane " << k;
                continue;
            }
            for (std::size_t i = 0; i + 4 <= got[k].size(); i += 4) {
                float actual, expected;
                std::memcpy(&actual, got[k].data() + i, 4), std::memcpy(&expected, want[k].data() + i, 4);
                EXPECT_NEAR(actual, expected, c.tolerance) << c.what << ", level " << level << ", float " << i / 4;
            }
        }
        ++levels;
    }
    EXPECT_GT(levels, 0) << c.what;
}

// A change to a built block, and whether the vector form still reproduces the portable kernel after it.
template <class Params>
struct block_change {
    const char* what;
    void (*apply)(Params&);
    bool exact;
};

// Applies each change to a copy of `built` and holds `exact` of the result to the change's expectation.
template <class Params, std::size_t N, class Exact>
void expect_exactness(const Params& built, const block_change<Params> (&changes)[N], Exact exact) {
    for (const block_change<Params>& c : changes) {
        Params p = built;
        c.apply(p);
        EXPECT_EQ(exact(p), c.exact) << c.what;
    }
}

TEST(MatrixCellsWorkedValues, YuvToRgbFixedPoint) {
    const pxc_yuv_to_rgb_params_t bt601 = to_rgb(6, 8, 0, 255), bt709 = to_rgb(1, 8, 0, 255);
    const pxc_yuv_to_rgb_params_t bt709_10 = to_rgb(1, 10, 0, 1023), bt709_legal = to_rgb(1, 8, 16, 235);
    const pxc_yuv_to_rgb_params_t bt709_9 = to_rgb(1, 9, 0, 511), bt709_16 = to_rgb(1, 16, 0, 65535);
    constexpr auto A = pxc_kernel_group::A;
    const worked_case cases[] = {
        // Planes Y, Cr, Cb. BT.601: Y 100, Cb 96, Cr 160 give R 145, G 88, B 43; neutral chroma keeps luma.
        {"601 planar",
         id::YV24,
         id::BGRA,
         A,
         &bt601,
         2,
         {{100, 77}, {160, 128}, {96, 128}},
         {{43, 88, 145, 255, 77, 77, 77, 255}}},
        // White and grey in the 15- and 16-bit words: bit 15 of R555 stays clear.
        {"601 R555",
         id::YV24,
         id::R555,
         A,
         &bt601,
         2,
         {{255, 128}, {128, 128}, {128, 128}},
         {{0xFF, 0x7F, 0x10, 0x42}}},
        {"601 R565", id::YV24, id::R565, A, &bt601, 1, {{255}, {128}, {128}}, {{0xFF, 0xFF}}},
        // BT.709 from AYUV (A, Y, Cb, Cr) and VUYA: alpha is kept; Y 16, Cb 16, Cr 240 saturate G and B to 0.
        {"709 AYUV",
         id::AYUV,
         id::BGRA,
         A,
         &bt709,
         2,
         {{200, 100, 96, 160, 255, 16, 16, 240}},
         {{41, 91, 150, 200, 0, 0, 192, 255}}},
        {"709 AYUV ARGB", id::AYUV, id::ARGB, A, &bt709, 1, {{200, 100, 96, 160}}, {{200, 150, 91, 41}}},
        {"709 VUYA", id::VUYA, id::BGRA, A, &bt709, 1, {{160, 96, 100, 200}}, {{41, 91, 150, 200}}},
        // Limited to 16 .. 235, the colour but never the alpha: A 0, 7, 255 and 200 come out as they went in.
        {"709 AYUV limited",
         id::AYUV,
         id::BGRA,
         A,
         &bt709_legal,
         4,
         {{0, 5, 128, 128, 7, 250, 128, 128, 255, 100, 128, 128, 200, 16, 16, 240}},
         {{16, 16, 16, 0, 235, 235, 235, 7, 100, 100, 100, 255, 16, 16, 192, 200}}},
        // 10 bits: Y 400, Cr 640, Cb 384 give R 602, G 364, B 162; DPX10 big-endian with B at the top.
        {"709 10-bit",
         id::W410,
         id::R30P,
         A,
         &bt709_10,
         1,
         {le16({400}), le16({640}), le16({384})},
         {le16({602}), le16({364}), le16({162})}},
        {"709 DPX10",
         id::W410,
         id::DPX10,
         A,
         &bt709_10,
         2,
         {le16({400, 1023}), le16({640, 512}), le16({384, 512})},
         {{0x28, 0x96, 0xC9, 0x68, 0xFF, 0xFF, 0xFF, 0xFC}}},
        // Neutral chroma keeps luma, limited: 16 bits at both ends; 9 bits with a luma word past its depth.
        {"16-bit ends",
         id::W416,
         id::R48P,
         A,
         &bt709_16,
         2,
         {le16({65535, 0}), le16({32768, 32768}), le16({32768, 32768})},
         {le16({65535, 0}), le16({65535, 0}), le16({65535, 0})}},
        {"9-bit past the depth",
         id::W409,
         id::R27P,
         A,
         &bt709_9,
         2,
         {le16({600, 100}), le16({256, 256}), le16({256, 256})},
         {le16({511, 100}), le16({511, 100}), le16({511, 100})}},
    };
    for (const worked_case& c : cases) {
        expect_worked(c);
    }
}

// The 16-bit lanes of the SIMD kernels reproduce the portable arithmetic only for some blocks; the stages give the
// others to the portable kernel. The builders' blocks are among the first, and the vector form carries their
// fields as the kernels read them.
TEST(MatrixCellsWorkedValues, VectorFormServesOnlyBlocksItReproduces) {
    const pxc_yuv_to_rgb_params_t built = to_rgb(1, 8, 16, 235);
    const pxc_yuv_to_rgb_vec_int_t v = pxc_int_matrix_params(built);
    EXPECT_EQ(v.r_cr_fix[7], built.coef_fixed[0]);
    EXPECT_EQ(v.g_cb_pre[0], built.pre_shift[0]);
    EXPECT_EQ(v.g_cb_pre[1], 0);  // a count's upper lanes stay zero
    EXPECT_EQ(v.b_round[3], built.round[2]);
    EXPECT_EQ(v.clip_lo[15], 16);
    EXPECT_EQ(v.clip_hi_gap[0], 20);
    const block_change<pxc_yuv_to_rgb_params_t> changes[] = {
        {"as built", [](pxc_yuv_to_rgb_params_t&) {}, true},
        {"full range", [](pxc_yuv_to_rgb_params_t& p) { p.min = 0, p.max = 255; }, true},
        {"limits crossed", [](pxc_yuv_to_rgb_params_t& p) { p.min = 200, p.max = 100; }, false},
        {"upper limit above a byte", [](pxc_yuv_to_rgb_params_t& p) { p.max = 256; }, false},
        {"negative lower limit", [](pxc_yuv_to_rgb_params_t& p) { p.min = -1; }, false},
        {"weight beyond 16 bits", [](pxc_yuv_to_rgb_params_t& p) { p.coef_fixed[2] = 40000; }, false},
        {"green sum beyond 16 bits", [](pxc_yuv_to_rgb_params_t& p) { p.coef_fixed[1] = p.coef_fixed[2] = -32768; },
         false},
        {"rounded sum past 16 bits",
         [](pxc_yuv_to_rgb_params_t& p) { p.coef_fixed[0] = 32767, p.round[0] = 1 << 14, p.shift[0] = 15; }, false},
        {"unshifted sum", [](pxc_yuv_to_rgb_params_t& p) { p.round[1] = 0, p.shift[1] = 0; }, false},
        {"rounding term off half the shift's unit", [](pxc_yuv_to_rgb_params_t& p) { p.round[2] += 1; }, false},
        {"pre-shifts of a whole byte", [](pxc_yuv_to_rgb_params_t& p) { std::fill_n(p.pre_shift, 4, 8); }, true},
        {"pre-shift past a byte", [](pxc_yuv_to_rgb_params_t& p) { p.pre_shift[0] = 9; }, false},
        {"pre-shift past the portable shifts", [](pxc_yuv_to_rgb_params_t& p) { p.pre_shift[3] = 32; }, false},
    };
    expect_exactness(built, changes, [](const pxc_yuv_to_rgb_params_t& p) { return pxc_int_matrix_exact(p); });
}

// The wide layout for the deep kernels, which split each sum by its shift within 32-bit lanes and read the limits and
// the chroma zero level as 16-bit codes: the builders' blocks at every depth, not one whose shifts leave the split's
// bounds or whose limits or zero level are no 16-bit code.
TEST(MatrixCellsWorkedValues, WideVectorFormServesOnlyBlocksItReproduces) {
    const pxc_yuv_to_rgb_params_t built = to_rgb(1, 10, 64, 940);
    const pxc_yuv_to_rgb_vec_wide_t v = pxc_int_matrix_wide_params(built);
    EXPECT_EQ(v.r_cr_fix[3], built.coef_fixed[0]);
    EXPECT_EQ(v.b_cb_pre[0], built.pre_shift[1]);
    EXPECT_EQ(v.b_cb_pre[1], 0);
    EXPECT_EQ(v.g_shift[0], built.shift[1]);
    EXPECT_EQ(v.g_round[2], built.round[1]);
    EXPECT_EQ(v.clip_lo[7], 64);
    EXPECT_EQ(v.clip_hi_gap[0], 65535 - 940);
    EXPECT_EQ(v.chroma_bias_i[4], 512);
    for (std::uint32_t bits = 9; bits <= 16; ++bits) {
        EXPECT_TRUE(pxc_int_matrix_wide_exact(to_rgb(6, bits, 0, (1u << bits) - 1))) << bits << " bits";
    }
    const block_change<pxc_yuv_to_rgb_params_t> changes[] = {
        {"as built", [](pxc_yuv_to_rgb_params_t&) {}, true},
        {"limits crossed", [](pxc_yuv_to_rgb_params_t& p) { p.min = 900, p.max = 100; }, true},
        {"upper limit above 16 bits", [](pxc_yuv_to_rgb_params_t& p) { p.max = 65536; }, false},
        {"negative lower limit", [](pxc_yuv_to_rgb_params_t& p) { p.min = -1; }, false},
        {"shift of 30", [](pxc_yuv_to_rgb_params_t& p) { p.shift[1] = 30; }, false},
        {"shift of 1", [](pxc_yuv_to_rgb_params_t& p) { p.shift[2] = 1; }, false},
        {"rounding term past 2^29", [](pxc_yuv_to_rgb_params_t& p) { p.round[0] = (1 << 29) + 1; }, false},
        {"pre-shift past the portable shifts", [](pxc_yuv_to_rgb_params_t& p) { p.pre_shift[0] = 32; }, false},
        {"chroma zero level between codes", [](pxc_yuv_to_rgb_params_t& p) { p.chroma_offset = 511.5f; }, false},
        {"chroma zero level above 16 bits", [](pxc_yuv_to_rgb_params_t& p) { p.chroma_offset = 65536.0f; }, false},
    };
    expect_exactness(built, changes, [](const pxc_yuv_to_rgb_params_t& p) { return pxc_int_matrix_wide_exact(p); });
}

// The RGB to YUV vector form: the fixed-point kernels' 16-bit lanes hold the 8-bit blocks that the builders make,
// not one with a weight that leaves them or sums that carry out of them; the limits must be codes of the depth.
TEST(MatrixCellsWorkedValues, RgbToYuvVectorFormServesOnlyBlocksItReproduces) {
    const pxc_rgb_to_yuv_params_t built = to_legal_yuv(1);
    pxc_rgb_to_yuv_vec_int_t v;
    pxc_rgb_to_yuv_vec_flt_t f;
    pxc_rgb_to_yuv_vec(built, &f, &v, 8);
    std::int16_t lanes[8];
    std::memcpy(lanes, v.coef_fixed[1], sizeof lanes);
    EXPECT_EQ(lanes[7], built.coef_fixed[1]);
    EXPECT_EQ(v.chroma_pre_shift[1][0], built.pre_shift[4]);
    EXPECT_EQ(v.chroma_pre_shift[1][1], 0);  // a count's upper lanes stay zero
    EXPECT_EQ(v.min[15], 16);
    EXPECT_EQ(v.luma_gap[0], 20);
    EXPECT_EQ(v.chroma_gap[0], 15);
    EXPECT_EQ(v.green_mask[3], 0x07E0);
    EXPECT_EQ(f.cr_scale[2], built.coef[4]);  // Cr before Cb, unlike the scalar block
    EXPECT_EQ(f.cb_scale[2], built.coef[3]);
    std::uint32_t deep[4];
    pxc_rgb_to_yuv_vec(built, nullptr, &v, 10);
    std::memcpy(deep, v.coef_fixed[0], sizeof deep);
    EXPECT_EQ(deep[3], static_cast<std::uint32_t>(built.coef_fixed[0]));
    // Two weights of 15 bits whose bytes, shifted up by 8, sum past 2^15.
    const auto heavy_luma = [](pxc_rgb_to_yuv_params_t& p) {
        p.coef_fixed[0] = p.coef_fixed[1] = 32767;
        p.pre_shift[0] = p.pre_shift[1] = 8;
    };
    struct change {
        const char* what;
        void (*apply)(pxc_rgb_to_yuv_params_t&);
        std::uint32_t bits;
        bool floating, exact;
    };
    const change changes[] = {
        {"as built", [](pxc_rgb_to_yuv_params_t&) {}, 8, false, true},
        {"as built, floating point", [](pxc_rgb_to_yuv_params_t&) {}, 8, true, true},
        {"luma weight beyond 16 bits", [](pxc_rgb_to_yuv_params_t& p) { p.coef_fixed[1] = 70000; }, 8, false, false},
        {"negative luma weight", [](pxc_rgb_to_yuv_params_t& p) { p.coef_fixed[0] = -5; }, 8, false, false},
        {"luma sum beyond 16 bits", heavy_luma, 8, false, false},
        {"the same weights at 16 bits", heavy_luma, 16, false, true},
        {"upper limit above a byte", [](pxc_rgb_to_yuv_params_t& p) { p.luma_max = 256; }, 8, true, false},
        {"the same limit at 10 bits", [](pxc_rgb_to_yuv_params_t& p) { p.luma_max = 256; }, 10, false, true},
        {"negative lower limit", [](pxc_rgb_to_yuv_params_t& p) { p.min = -1; }, 16, true, false},
        {"limit above 16 bits", [](pxc_rgb_to_yuv_params_t& p) { p.chroma_max = 65536; }, 16, false, false},
        {"shift past the lanes' shifts", [](pxc_rgb_to_yuv_params_t& p) { p.chroma_shift = 32; }, 12, false, false},
    };
    for (const change& c : changes) {
        pxc_rgb_to_yuv_params_t p = built;
        c.apply(p);
        EXPECT_EQ(pxc_rgb_to_yuv_vec_exact(p, c.bits, c.floating), c.exact) << c.what;
    }
}

// The X'Y'Z' to YUV vector blocks: the way out of X'Y'Z' first, then the group's RGB to YUV form at byte 192; they
// serve the blocks the builders make, and not an 8-bit floating-point one whose limits cross, which the kernels'
// maximum-then-minimum does not limit as the portable clamp does.
TEST(MatrixCellsWorkedValues, XyzToYuvVectorFormServesOnlyBlocksItReproduces) {
    xyz_decode_tables tables;
    tables.build(8, 48.0f, false, 0, 255, 8, false);
    xyz_decoder d{};
    d.yuv = to_legal_yuv(1), d.tables = &tables, d.bits = 8, d.to_yuv = true;
    pxc_xyz_yuv_int_simd_params_t fixed;
    pxc_xyz_yuv_flt_simd_params_t floating;
    pxc_xyz_yuv_params_vectorise(d, &floating, &fixed);
    pxc_rgb_to_yuv_vec_int_t want_fixed;
    pxc_rgb_to_yuv_vec_flt_t want_floating;
    pxc_rgb_to_yuv_vec(d.yuv, &want_floating, &want_fixed, 8);
    EXPECT_EQ(std::memcmp(&fixed.yuv, &want_fixed, sizeof want_fixed), 0);
    EXPECT_EQ(std::memcmp(&floating.yuv, &want_floating, sizeof want_floating), 0);
    EXPECT_EQ(fixed.xyz.decode_table, tables.decode.data());
    EXPECT_EQ(floating.xyz.encode_table, tables.encode.data());
    EXPECT_EQ(fixed.xyz.out_scale[3], 255.0f);
    EXPECT_EQ(fixed.xyz.matrix[4][2], xyz_to_rgb_matrix[4]);
    const block_change<xyz_decoder> changes[] = {
        {"as built", [](xyz_decoder&) {}, true},
        {"as built, floating point", [](xyz_decoder& x) { x.unit_range = true; }, true},
        {"crossed limits, floating point", [](xyz_decoder& x) { x.unit_range = true, x.yuv.min = 240; }, false},
        {"crossed limits at 10 bits", [](xyz_decoder& x) { x.unit_range = true, x.bits = 10, x.yuv.min = 240; }, true},
        {"crossed limits, fixed point", [](xyz_decoder& x) { x.yuv.min = 240; }, false},
        {"luma weight beyond 16 bits", [](xyz_decoder& x) { x.yuv.coef_fixed[1] = 70000; }, false},
        {"upper limit above a byte", [](xyz_decoder& x) { x.unit_range = true, x.yuv.chroma_max = 256; }, false},
    };
    expect_exactness(d, changes, [](const xyz_decoder& x) { return pxc_xyz_yuv_vec_exact(x); });
}

TEST(MatrixCellsWorkedValues, YuvToRgbFloatingPoint) {
    const pxc_yuv_to_rgb_params_t full = to_rgb(1, 8, 0, 255), legal = to_rgb(1, 8, 16, 235);
    const pxc_yuv_to_rgb_params_t full_10 = to_rgb(1, 10, 0, 1023), full_16 = to_rgb(1, 16, 0, 65535);
    constexpr auto B = pxc_kernel_group::B;
    // (Y, Cr, Cb) = (100, 200, 50), (255, 128, 128), (128, 255, 0), (16, 128, 128) give (R, G, B) = (213, 81, 0),
    // (255, 255, 255), (255, 93, 0), (16, 16, 16); limited to 16 .. 235, (213, 81, 16), (235, 235, 235),
    // (235, 93, 16), (16, 16, 16).
    const std::vector<bytes> planes = {{100, 255, 128, 16}, {200, 128, 255, 128}, {50, 128, 0, 128}};
    const worked_case cases[] = {
        {"BGRA",
         id::YV24,
         id::BGRA,
         B,
         &full,
         4,
         planes,
         {{0, 81, 213, 255, 255, 255, 255, 255, 0, 93, 255, 255, 16, 16, 16, 255}}},
        {"ARGB",
         id::YV24,
         id::ARGB,
         B,
         &full,
         4,
         planes,
         {{255, 213, 81, 0, 255, 255, 255, 255, 255, 255, 93, 0, 255, 16, 16, 16}}},
        {"RGB3", id::YV24, id::RGB3, B, &full, 4, planes, {{213, 81, 0, 255, 255, 255, 255, 93, 0, 16, 16, 16}}},
        {"R565", id::YV24, id::R565, B, &full, 4, planes, {{128, 210, 255, 255, 224, 250, 130, 16}}},
        {"R555", id::YV24, id::R555, B, &full, 4, planes, {{64, 105, 255, 127, 96, 125, 66, 8}}},
        {"R24P", id::YV24, id::R24P, B, &full, 4, planes, {{213, 255, 255, 16}, {81, 255, 93, 16}, {0, 255, 0, 16}}},
        {"legal BGRA",
         id::YV24,
         id::BGRA,
         B,
         &legal,
         4,
         planes,
         {{16, 81, 213, 255, 235, 235, 235, 255, 16, 93, 235, 255, 16, 16, 16, 255}}},
        {"AYUV", id::AYUV, id::BGRA, B, &full, 1, {{200, 100, 96, 160}}, {{41, 91, 150, 200}}},
        {"VUYA ARGB", id::VUYA, id::ARGB, B, &full, 1, {{160, 96, 100, 200}}, {{200, 150, 91, 41}}},
        {"10-bit",
         id::W410,
         id::R30P,
         B,
         &full_10,
         1,
         {le16({400}), le16({640}), le16({384})},
         {le16({602}), le16({364}), le16({162})}},
        {"DPX10",
         id::W410,
         id::DPX10,
         B,
         &full_10,
         1,
         {le16({400}), le16({640}), le16({384})},
         {{0x28, 0x96, 0xC9, 0x68}}},
        {"16-bit ends",
         id::W416,
         id::R48P,
         B,
         &full_16,
         2,
         {le16({65535, 0}), le16({32768, 32768}), le16({32768, 32768})},
         {le16({65535, 0}), le16({65535, 0}), le16({65535, 0})}},
        // B32F: B, G, R, A unrounded, within the last bits that the derived weights leave; neutral chroma gives
        // Y / 255.
        {"B32F",
         id::YV24,
         id::B32F,
         B,
         &full,
         1,
         {{100}, {160}, {96}},
         {floats({0.15929726f, 0.3569192f, 0.58977884f, 1.0f})},
         1e-6f},
        {"B32F grey",
         id::YV24,
         id::B32F,
         B,
         &full,
         4,
         {{255, 0, 128, 128}, {128, 128, 128, 128}, {128, 128, 128, 128}},
         {floats({1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 128.0f / 255.0f, 128.0f / 255.0f, 128.0f / 255.0f,
                  1.0f, 128.0f / 255.0f, 128.0f / 255.0f, 128.0f / 255.0f, 1.0f})}},
    };
    for (const worked_case& c : cases) {
        expect_worked(c);
    }
}

// A value halfway between two codes: the SIMD levels convert to nearest even (101.5 and 102.5 give 102, 36.5 gives
// 36), the portable kernel adds one half and truncates (102, 103, 37). R = 1.5 Cr' + Y alone; G and B are Y.
TEST(MatrixCellsWorkedValues, FloatMatrixHalvesGoToEvenAtTheSimdLevelsAndUpInThePortableKernel) {
    const auto halves = [](std::uint32_t bits) {
        pxc_yuv_to_rgb_params_t p{};
        p.coef[0] = 1.5f;
        p.min = 0, p.max = static_cast<std::int32_t>((1u << bits) - 1);
        p.chroma_offset = static_cast<float>(1u << (bits - 1));
        return p;
    };
    const pxc_yuv_to_rgb_params_t eight = halves(8), ten = halves(10);
    constexpr auto B = pxc_kernel_group::B;
    using at = worked_case::levels;
    // (Y, Cr) = (100, 129), (101, 129), (35, 129), (36, 129): R = 101.5, 102.5, 36.5, 37.5.
    const std::vector<bytes> planes = {{100, 101, 35, 36}, {129, 129, 129, 129}, {128, 128, 128, 128}};
    const std::vector<bytes> vuya = {{129, 128, 100, 7, 129, 128, 101, 7, 129, 128, 35, 7, 129, 128, 36, 7}};
    const std::vector<bytes> deep = {le16({100, 101, 35, 36}), le16({513, 513, 513, 513}), le16({512, 512, 512, 512})};
    const worked_case cases[] = {
        {"BGRA even",
         id::YV24,
         id::BGRA,
         B,
         &eight,
         4,
         planes,
         {{100, 100, 102, 255, 101, 101, 102, 255, 35, 35, 36, 255, 36, 36, 38, 255}},
         0.0f,
         at::simd},
        {"BGRA up",
         id::YV24,
         id::BGRA,
         B,
         &eight,
         4,
         planes,
         {{100, 100, 102, 255, 101, 101, 103, 255, 35, 35, 37, 255, 36, 36, 38, 255}},
         0.0f,
         at::portable},
        {"VUYA even",
         id::VUYA,
         id::BGRA,
         B,
         &eight,
         4,
         vuya,
         {{100, 100, 102, 7, 101, 101, 102, 7, 35, 35, 36, 7, 36, 36, 38, 7}},
         0.0f,
         at::simd},
        {"VUYA up",
         id::VUYA,
         id::BGRA,
         B,
         &eight,
         4,
         vuya,
         {{100, 100, 102, 7, 101, 101, 103, 7, 35, 35, 37, 7, 36, 36, 38, 7}},
         0.0f,
         at::portable},
        {"10-bit even",
         id::W410,
         id::R30P,
         B,
         &ten,
         4,
         deep,
         {le16({102, 102, 36, 38}), le16({100, 101, 35, 36}), le16({100, 101, 35, 36})},
         0.0f,
         at::simd},
        {"10-bit up",
         id::W410,
         id::R30P,
         B,
         &ten,
         4,
         deep,
         {le16({102, 103, 37, 38}), le16({100, 101, 35, 36}), le16({100, 101, 35, 36})},
         0.0f,
         at::portable},
    };
    for (const worked_case& c : cases) {
        expect_worked(c);
    }
}

// RGB to YUV the floating-point way: Y' = R / 2 alone, Cr' and Cb' nothing. R 5 and 7 give Y' 2.5 and 3.5: 2 and 4 at
// the SIMD levels (to nearest even), 3 and 4 in the portable kernel; chroma stays 128.
TEST(MatrixCellsWorkedValues, RgbToYuvFloatHalvesGoToEvenAtTheSimdLevels) {
    pxc_rgb_to_yuv_params_t p{};
    p.coef[0] = 0.5f;
    p.min = 0, p.luma_max = 255, p.chroma_max = 255, p.chroma_offset = 128;
    constexpr auto B = pxc_kernel_group::B;
    using at = worked_case::levels;
    const std::vector<bytes> pixels = {{0, 0, 5, 255, 0, 0, 7, 255, 0, 0, 4, 255, 0, 0, 9, 255}};
    const std::vector<bytes> chroma = {{128, 128, 128, 128}, {128, 128, 128, 128}};
    const worked_case cases[] = {
        {"even", id::BGRA, id::YV24, B, &p, 4, pixels, {{2, 4, 2, 4}, chroma[0], chroma[1]}, 0.0f, at::simd},
        {"up", id::BGRA, id::YV24, B, &p, 4, pixels, {{3, 4, 2, 5}, chroma[0], chroma[1]}, 0.0f, at::portable},
    };
    for (const worked_case& c : cases) {
        expect_worked(c);
    }
}

// Limits the wrong way round give the upper limit at the SIMD levels, whatever the value (the lower limit is
// applied first); a weight of infinity gives values that no integer holds (infinity, and NaN where it meets a zero
// chroma), which become the lower limit.
TEST(MatrixCellsWorkedValues, FloatMatrixSimdLevelsApplyTheLowerLimitFirst) {
    pxc_yuv_to_rgb_params_t crossed = to_rgb(1, 8, 0, 255), endless = crossed;
    crossed.min = 200, crossed.max = 100;
    endless.coef[0] = std::numeric_limits<float>::infinity(), endless.min = 16, endless.max = 235;
    endless.coef[1] = endless.coef[2] = endless.coef[3] = 0.0f;
    constexpr auto B = pxc_kernel_group::B;
    using at = worked_case::levels;
    const std::vector<bytes> planes = {{0, 150, 255, 128}, {128, 128, 128, 200}, {128, 128, 128, 128}};
    const worked_case cases[] = {
        {"crossed",
         id::YV24,
         id::R24P,
         B,
         &crossed,
         4,
         planes,
         {{100, 100, 100, 100}, {100, 100, 100, 100}, {100, 100, 100, 100}},
         0.0f,
         at::simd},
        {"infinite weight",
         id::YV24,
         id::R24P,
         B,
         &endless,
         4,
         planes,
         {{16, 16, 16, 16}, {16, 150, 235, 128}, {16, 150, 235, 128}},
         0.0f,
         at::simd},
    };
    for (const worked_case& c : cases) {
        expect_worked(c);
    }
}

TEST(MatrixCellsWorkedValues, RgbToYuvFixedPointFromFourBytePixels) {
    const pxc_rgb_to_yuv_params_t legal = to_legal_yuv(1);
    pxc_rgb_to_yuv_params_t full = legal;  // the same weights without the limits
    full.min = 0, full.luma_max = 255, full.chroma_max = 255;
    constexpr auto A = pxc_kernel_group::A;
    // BGRA pixels (B, G, R, A) into planes Y, Cr, Cb. R 100, G 150, B 200 give Y 143, Cb 159, Cr 100; greys keep
    // neutral chroma with luma limited to 16 .. 235; saturated colours meet the chroma limits.
    const worked_case cases[] = {
        {"legal",
         id::BGRA,
         id::YV24,
         A,
         &legal,
         4,
         {{200, 150, 100, 7, 0, 0, 0, 0, 128, 128, 128, 99, 255, 255, 255, 1}},
         {{143, 16, 128, 235}, {100, 128, 128, 128}, {159, 128, 128, 128}}},
        {"legal colours",
         id::BGRA,
         id::YV24,
         A,
         &legal,
         4,
         {{0, 0, 255, 0, 255, 0, 0, 0, 0, 255, 0, 0, 0, 255, 0, 255}},
         {{54, 18, 182, 182}, {240, 116, 16, 16}, {98, 240, 28, 28}}},
        {"full", id::BGRA, id::YV24, A, &full, 2, {{0, 255, 0, 0, 0, 0, 255, 0}}, {{182, 54}, {10, 255}, {28, 98}}},
        // ARGB (A, R, G, B) and RGBA give what BGRA gives.
        {"ARGB", id::ARGB, id::YV24, A, &legal, 1, {{3, 100, 150, 200}}, {{143}, {100}, {159}}},
        {"RGBA", id::RGBA, id::YV24, A, &legal, 1, {{100, 150, 200, 3}}, {{143}, {100}, {159}}},
    };
    for (const worked_case& c : cases) {
        expect_worked(c);
    }
}

// Deep R'G'B' into X'Y'Z' the fixed-point way, sRGB curve, 48 cd/m2: each code's light trunc(65536 v - 1 + 0.5),
// each row the sum of floor(light * weight / 65536) with the weights 13515 11717 5913 / 3484 11717 1183 / 317 1953
// 15570, Y and Z shifted left once, and the code floor((sum / 32767 * 48 / 52.37)^(1 / 2.6) * (2^bits - 1) + 0.5).
// White's rows 31142, 32762 and 35674 give 10-bit 970, 989, 1022. A word past the depth reads as the top code.
TEST(MatrixCellsWorkedValues, DeepRgbIntoXyzFixedPoint) {
    constexpr auto A = pxc_kernel_group::A;
    struct encoder_for {
        xyz_tables tables;
        xyz_encoder encoder;
        explicit encoder_for(std::uint32_t bits) {
            tables.build(bits, pxc_dci_reference_white, false);
            pxc_step_limits limits{};
            encoder = make_xyz_encoder(described(1), described(1), limits, bits, true, false, false, tables);
        }
    };
    const encoder_for ten(10), sixteen(16);
    const worked_case cases[] = {
        {"10 bits",
         id::R30P,
         id::PLXYZ10,
         A,
         &ten.encoder,
         8,
         {le16({1023, 0, 512, 0, 0, 700, 0xFFFF, 1024}), le16({1023, 0, 0, 300, 0, 200, 1024, 0}),
          le16({1023, 0, 0, 0, 77, 900, 0x8000, 0})},
         {le16({970, 0, 389, 239, 73, 640, 970, 704}), le16({989, 0, 302, 313, 50, 497, 989, 545}),
          le16({1022, 0, 119, 157, 140, 873, 1022, 217})}},
        {"16 bits",
         id::R48P,
         id::PLXYZ16,
         A,
         &sixteen.encoder,
         4,
         {le16({65535, 32768, 1000, 0}), le16({65535, 0, 20000, 0}), le16({65535, 0, 50000, 0})},
         {le16({62147, 24914, 28528, 0}), le16({63371, 19305, 25487, 0}), le16({65481, 7644, 49463, 0})}},
    };
    for (const worked_case& c : cases) {
        expect_worked(c);
    }
}

}  // namespace
}  // namespace quorvane::colour
