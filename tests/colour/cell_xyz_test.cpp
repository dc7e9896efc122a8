// The portable kernels of the kernel table's X'Y'Z' cells against the converter's own output for every cell they
// serve, fixed and floating point.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "cell_kernel_call.h"
#include "colour/converter.h"
#include "colour/kernels/families.h"
#include "colour/kernels/kernel_table.h"
#include "colour/maths/colour_maths.h"
#include "colour/maths/matrix_params.h"
#include "colour/maths/xyz_pixels.h"
#include "frame_buffer.h"
#include "message_log.h"

namespace quorvane::colour {
namespace {

using testing::convert_full_range;
using testing::fill_within_depth;
using testing::frame_buffer;
using testing::run_cell_kernel_rows;

// Y32F pixels whose floats are 8-bit codes: luma k / 255 and chroma (k - 128) / 255, alpha 1.
void fill_code_floats(frame_buffer& f, std::uint32_t seed) {
    std::uint32_t state = seed;
    for (std::uint32_t y = 0; y < f.planes[0].rows; ++y) {
        std::uint8_t* row = f.row(0, y);
        for (std::size_t x = 0; x + 16 <= f.planes[0].row_bytes; x += 16) {
            float vuya[4];
            for (int c = 0; c < 3; ++c) {
                // Bits 16 to 23 of the state become the code, because the low bits of a generator
                // modulo 2^32 repeat after short periods.
                state = state * 1103515245u + 12345u;
                const auto code = static_cast<float>((state >> 16) & 0xFF);
                // Index 2 holds luma and indices 0 and 1 chroma: code 255 gives luma 1.0, code 128
                // gives chroma 0, and code 0 gives chroma -128 / 255, about -0.502.
                vuya[c] = c == 2 ? code / 255.0f : (code - 128.0f) / 255.0f;
            }
            vuya[3] = 1.0f;
            std::memcpy(row + x, vuya, sizeof(vuya));
        }
    }
}

TEST(CellXyz, AgreeWithTheConverter) {
    int checked = 0;
    for (std::uint32_t s = 0; s < pxc_format_count; ++s) {
        for (std::uint32_t d = 0; d < pxc_format_count; ++d) {
            pxc_format_desc_t sd, dd;
            pxc_format_describe(sd, s, describe_role::source, true);
            pxc_format_describe(dd, d, describe_role::destination, true);
            // Exactly one side has to be X'Y'Z'. Pairs with it on both sides or on neither leave
            // both flags false and are skipped below, so past that check !encode means decode.
            const bool encode = dd.model == colour_model::xyz && sd.model != colour_model::xyz;
            const bool decode = sd.model == colour_model::xyz && dd.model != colour_model::xyz;
            const std::uint32_t scode = pxc_format_fourcc(s, false), dcode = pxc_format_fourcc(d, false);
            if ((!encode && !decode) || scode == 0 || dcode == 0) {
                continue;
            }
            for (pxc_kernel_group g : {pxc_kernel_group::A, pxc_kernel_group::B}) {
                const testing::pair_kernel k =
                    testing::pair_cell_kernel(static_cast<int>(s), static_cast<int>(d), 0, static_cast<int>(g));
                // A pair without a kernel in this group is passed over without a failure, which is
                // why the count at the end of the test matters.
                if (!testing::holds_kernel(k)) {
                    continue;
                }
                const bool use_float = g == pxc_kernel_group::B;
                constexpr std::uint32_t w = 40, h = 3;
                // Kernel and converter write into buffers of the same FourCC and size, so their
                // contents can be compared byte by byte.
                frame_buffer source(scode, w, h), destination(dcode, w, h), lines(dcode, w, h);
                fill_within_depth(source, 23 + s);
                const bool y32f_source = s == static_cast<std::uint32_t>(pxc_format_id::Y32F);
                if (y32f_source) {
                    fill_code_floats(source, 23 + s);
                }
                // The SIMD levels round halves to even where the portable kernel rounds them up, so the cells are
                // held to the converter's portable level.
                constexpr std::uint32_t portable = pxc_flag_no_level1 | pxc_flag_no_level2 | pxc_flag_no_level3;
                ASSERT_EQ(convert_full_range(destination, source, (use_float ? pxc_flag_float_matrix : 0u) | portable),
                          0)
                    << s << " > " << d;
                pxc_frame_t df = destination.frame(), sf = source.frame();
                // Both sides are full range, and the range is set before the derive calls so that
                // whatever they work out already sees it.
                df.colour.signal_range = sf.colour.signal_range = 1;
                pxc_colour_desc_derive(sf.colour);
                pxc_colour_desc_derive(df.colour);
                // Y32F takes the depth and code range of the other side, here 8-bit full range.
                for (pxc_format_desc_t* f : {&sd, &dd}) {
                    if (f->format == pxc_format_id::Y32F) {
                        for (int c = 0; c < 3; ++c) {
                            f->bits[c] = 8, f->lower[c] = 0, f->upper[c] = 255;
                        }
                    }
                }
                // The limits copy the descriptions' ranges, so they have to be filled after the
                // Y32F loop above has put 8 bits and 0 to 255 in place. Filled earlier, they would
                // carry Y32F's own values.
                pxc_step_limits limits{};
                limits.bits = dd.bits[0];
                for (int c = 0; c < 4; ++c) {
                    limits.limit_min[c] = dd.lower[c], limits.limit_max[c] = dd.upper[c];
                    limits.source_min[c] = sd.lower[c], limits.source_max[c] = sd.upper[c];
                }
                const std::uint32_t bits = dd.bits[0];
                // Both tables and both parameter structs are declared outside the branches, so
                // that whichever pair is used is still alive when the kernel runs through the
                // untyped block pointer.
                xyz_tables encode_tables;
                xyz_decode_tables decode_tables;
                xyz_encoder encoder{};
                xyz_decoder decoder{};
                if (encode) {
                    encode_tables.build(bits, 48.0f, false);
                    encoder = make_xyz_encoder(
                        sf.colour, df.colour, limits, bits, sd.model == colour_model::rgb, use_float,
                        use_float && s == static_cast<std::uint32_t>(pxc_format_id::B32F), encode_tables);
                } else {
                    const bool to_yuv = dd.model == colour_model::yuv;
                    // B32F takes the encoding's R'G'B' floats as they stand.
                    const bool unit_range = (to_yuv && use_float) || dd.format == pxc_format_id::B32F;
                    // Towards YUV the table spans every code of the depth, 0 to 1023 at 10 bits;
                    // towards RGB it spans the destination's own lower and upper limit.
                    decode_tables.build(sd.bits[0], 48.0f, false, to_yuv ? 0 : dd.lower[0],
                                        to_yuv ? (1u << bits) - 1 : dd.upper[0], bits, unit_range);
                    decoder = make_xyz_decoder(df.colour, limits, bits, to_yuv, use_float, decode_tables);
                }
                // The cast gives the conditional a common type, since pointers to the encoder and
                // the decoder do not convert to each other.
                const void* block = encode ? static_cast<const void*>(&encoder) : &decoder;
                run_cell_kernel_rows(k, lines, source, block);
                if (d == static_cast<std::uint32_t>(pxc_format_id::Y32F) && use_float) {
                    // The cell writes the matrix's floats; the converter carries 8-bit codes to the writer.
                    const std::vector<std::uint8_t> a = lines.contents(), b = destination.contents();
                    ASSERT_EQ(a.size(), b.size());
                    for (std::size_t i = 0; i + 4 <= a.size(); i += 4) {
                        float fa, fb;
                        std::memcpy(&fa, a.data() + i, 4), std::memcpy(&fb, b.data() + i, 4);
                        // Rounding to an 8-bit code moves a value by up to half a code, 0.5 / 255
                        // or about 0.00196, and the extra 1e-6 leaves room for float error.
                        ASSERT_NEAR(fa, fb, 0.5 / 255 + 1e-6) << "float " << i / 4;
                    }
                } else {
                    EXPECT_EQ(lines.contents(), destination.contents())
                        << s << " > " << d << " group " << static_cast<int>(g);
                }
                ++checked;
            }
        }
    }
    // Without this floor the test would pass with nothing compared if the kernel lookup came back
    // empty for the pairs. A pair counts once for each group that has a kernel.
    EXPECT_GT(checked, 80);
}

// PLXYZ8 to B32F writes the floats whose rounded codes the converter stores in planar R'G'B', in order B, G, R, A.
TEST(CellXyz, PlanarXyzToB32fHoldsTheUnroundedRgb) {
    constexpr std::uint32_t w = 24, h = 2;
    frame_buffer source(0x08595850u, w, h), codes("R24P", w, h), floats("B32F", w, h);
    fill_within_depth(source, 5);
    ASSERT_EQ(convert_full_range(codes, source, pxc_flag_float_matrix), 0);
    xyz_decode_tables tables;
    // The last argument asks for unit-range floats, as the test above does for B32F, while the
    // limits 0 and 255 at 8 bits match the full-range codes compared with.
    tables.build(8, 48.0f, false, 0, 255, 8, true);
    const xyz_decoder decoder = make_xyz_decoder(pxc_colour_desc_t{}, pxc_step_limits{}, 8, false, true, tables);
    const testing::pair_kernel k =
        testing::pair_cell_kernel(pxc_format_id::PLXYZ8, pxc_format_id::B32F, 0, pxc_kernel_group::B);
    ASSERT_TRUE(testing::holds_kernel(k));
    run_cell_kernel_rows(k, floats, source, &decoder);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            float bgra[4];
            std::memcpy(bgra, floats.picture_row(0, y) + 16 * x, sizeof(bgra));
            for (int c = 0; c < 3; ++c) {
                const double code = codes.picture_row(static_cast<std::size_t>(c), y)[x];  // planes R, G, B
                // Plane c runs R, G, B and the pixel B, G, R, so plane 0 is held against float 2.
                // A float of 0.3 is 76.5 in codes and may be stored as 76 or 77, half a code away
                // either way.
                EXPECT_NEAR(bgra[2 - c] * 255.0, code, 0.5 + 1e-3) << "pixel " << x << ", component " << c;
            }
            EXPECT_EQ(bgra[3], 1.0f);
        }
    }
}

// Through the converter the floats of PLXYZ8 to B32F are BGRA's codes over 255, to half a code, in full range and
// in legal range, whose limits the floats keep as fractions of 255.
TEST(CellXyz, PlanarXyzToB32fHoldsTheBgraCodesInEitherRange) {
    constexpr std::uint32_t w = 64, h = 4;
    constexpr std::uint32_t portable = pxc_flag_no_level1 | pxc_flag_no_level2 | pxc_flag_no_level3;
    frame_buffer source(0x08595850u, w, h);
    fill_within_depth(source, 11);
    for (const std::uint32_t range : {pxc_range_full, pxc_range_legal}) {
        // Zero flags leave the processor's levels open and the other value restricts the run to
        // the portable kernels, so both are held to the same bound.
        for (const std::uint32_t levels : {0u, portable}) {
            frame_buffer floats("B32F", w, h), codes("BGRA", w, h);
            for (frame_buffer* into : {&floats, &codes}) {
                pxc_frame_t d = into->frame(), s = source.frame();
                d.colour.signal_range = range;
                s.colour.signal_range = pxc_range_full;
                ASSERT_EQ(testing::convert_once(d, s, levels, 1), 0);
            }
            for (std::uint32_t y = 0; y < h; ++y) {
                for (std::uint32_t x = 0; x < w; ++x) {
                    float bgra[4];
                    std::memcpy(bgra, floats.picture_row(0, y) + 16 * x, sizeof(bgra));
                    for (int c = 0; c < 3; ++c) {
                        // Both formats store B, G, R, A, so c indexes them alike, at 4 bytes a
                        // pixel here and 16 in the float picture.
                        const double code = codes.picture_row(0, y)[4 * x + static_cast<std::uint32_t>(c)];
                        // The scale stays 255 in legal range too: a code of 235 corresponds to a
                        // float near 0.9216, not to 1.0.
                        EXPECT_NEAR(bgra[c] * 255.0, code, 0.5 + 1e-3)
                            << "range " << range << ", levels " << levels << ", pixel " << x << ", component " << c;
                    }
                    EXPECT_EQ(bgra[3], 1.0f);
                }
            }
        }
    }
}

}  // namespace
}  // namespace quorvane::colour
