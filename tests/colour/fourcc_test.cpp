/*
 * Checks the FourCC layer: packing characters into a code, translating between codes and format
 * ids, and the information table with the lookups and size check by code. Several codes may lead
 * to one id, so the round trip starts from the id and not from the code. The table is tested
 * twice, once as a whole for uniqueness and coverage and once by fixed row index, which makes its
 * order part of what is checked.
 */
#include "colour/plan/fourcc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace quorvane::colour {
namespace {

TEST(Fourcc, PacksCharactersLowestFirst) {
    // 'N' (0x4E) lands in the lowest byte and '2' (0x32) in the highest, so the characters read in
    // order in little-endian memory.
    EXPECT_EQ(fourcc("NV12"), 0x3231564Eu);
}

TEST(Fourcc, FormatFourccGivesPrimaryOrAlternative) {
    // Zero stands for "no code": the gap at 52, the first id past the end and a negative id all
    // give it, whichever form is asked for.
    EXPECT_EQ(pxc_format_fourcc(52, false), 0u);
    EXPECT_EQ(pxc_format_fourcc(52, true), 0u);
    EXPECT_EQ(pxc_format_fourcc(100, false), 0u);
    EXPECT_EQ(pxc_format_fourcc(-1, false), 0u);
    EXPECT_EQ(pxc_format_fourcc(4, true), fourcc("UyVy"));
    EXPECT_EQ(pxc_format_fourcc(4, false), fourcc("UYVY"));
    EXPECT_EQ(pxc_format_fourcc(47, true), fourcc("RGB3"));
    EXPECT_EQ(pxc_format_fourcc(43, true), fourcc("R32C"));
    EXPECT_EQ(pxc_format_fourcc(80, false), fourcc(" Y16"));
    // The top byte 0x10 is not a printable character, so this code is written as a number.
    EXPECT_EQ(pxc_format_fourcc(60, false), 0x10595850u);
    EXPECT_EQ(pxc_format_fourcc(99, false), fourcc("210P"));
}

TEST(Fourcc, EveryIdRoundTripsThroughItsFourcc) {
    for (std::int64_t format = 0; format < 100; ++format) {
        // Id 52 has no code, so there is nothing to map back.
        if (format == 52) {
            continue;
        }
        // Both forms must return to the same id, so a request for the alternative has to yield a
        // usable code for every assigned id.
        for (bool alt : {false, true}) {
            EXPECT_EQ(static_cast<std::int64_t>(pxc_format_from_fourcc(pxc_format_fourcc(format, alt))), format);
        }
    }
}

TEST(Fourcc, AcceptedCodesMapToTheirLayout) {
    EXPECT_EQ(pxc_format_from_fourcc(fourcc("YUYV")), pxc_format_id::YUY2);
    EXPECT_EQ(pxc_format_from_fourcc(fourcc("YuYv")), pxc_format_id::YUY2);
    EXPECT_EQ(pxc_format_from_fourcc(fourcc("IMC2")), pxc_format_id::YV12);
    EXPECT_EQ(pxc_format_from_fourcc(fourcc("I420")), pxc_format_id::YV12);
    EXPECT_EQ(pxc_format_from_fourcc(fourcc("X010")), pxc_format_id::W010);
    // This code has a row in the information table but no format id, which is why the coverage
    // test below exempts it.
    EXPECT_EQ(pxc_format_from_fourcc(0x10594150u), pxc_format_id::unknown);
    EXPECT_EQ(pxc_format_from_fourcc(fourcc("H264")), pxc_format_id::unknown);
    // The two spellings differ in case alone, so code comparisons must stay case-sensitive.
    EXPECT_TRUE(pxc_fourcc_is_alternative(fourcc("argb")));
    EXPECT_FALSE(pxc_fourcc_is_alternative(fourcc("ARGB")));
}

// Every FourCC with a format id has a row, and the row agrees with the id's family and depth.
TEST(Fourcc, InfoTableCoversEveryFormatOnce) {
    std::set<std::uint32_t> codes;
    for (const fourcc_info& row : fourcc_info_table) {
        // insert() reports false in its second member for a code already seen, which catches
        // duplicate rows.
        EXPECT_TRUE(codes.insert(row.code).second) << row.name.data();
        // The texts are fixed-size arrays handed out through data() as C strings; a terminator in
        // the last element keeps even the longest one bounded.
        EXPECT_EQ(row.name.back(), '\0');
        EXPECT_EQ(row.alias.back(), '\0');
        if (row.code != 0x10594150u) {
            EXPECT_NE(pxc_format_from_fourcc(row.code), pxc_format_id::unknown) << row.name.data();
        }
    }
    // With duplicates ruled out above, this is also the row count, matching the last index 139
    // used below. Adding a row means changing it.
    EXPECT_EQ(codes.size(), 140u);
}

TEST(Fourcc, InfoTableRowsFollowTheirRules) {
    struct expected_row {
        std::size_t index;
        const char* name;
        const char* alias;
        std::uint32_t bits, chroma, bpp, granularity;
    };
    // Bits per pixel count storage, not depth, for the multi-plane rows: W009 has 9-bit samples in
    // 16-bit words, and 4:2:0 makes that 16 * 1.5 = 24. Y09, by contrast, counts its bare 9 bits.
    const expected_row rows[] = {
        {0, "AYUV", "", 8, 3, 32, 1},
        {4, "YuYv", "YUYVC", 8, 2, 16, 2},
        {23, "BGRA32F", "BGRAFP", 32, 3, 128, 1},
        {43, "W009", "", 9, 1, 24, 2},
        {50, "W016", "", 16, 1, 24, 2},
        {58, "W216", "", 16, 2, 32, 2},
        {66, "W416", "", 16, 3, 48, 1},
        {67, "X009", "", 9, 1, 24, 2},
        {90, "X416", "", 16, 3, 48, 1},
        {91, "GRAY", "", 8, 0, 8, 2},
        {92, "Y09", "", 9, 0, 9, 2},
        {99, "Y16", "", 16, 0, 16, 2},
        {103, "PLAYUV16", "PL_AYUV16", 16, 3, 64, 1},
        {118, "R27P", "", 9, 3, 48, 1},
        {125, "R48P", "R16G16B16P", 16, 3, 48, 1},
        {128, "DPX10", "DPXA", 10, 3, 32, 1},
        {131, "PLXYZ8", "PL_XYZ8", 8, 3, 24, 1},
        {132, "PLXYZ9", "PL_XYZ9", 9, 3, 48, 1},
        {139, "PLXYZ16", "PL_XYZ16", 16, 3, 48, 1},
    };
    for (const expected_row& e : rows) {
        const fourcc_info& row = fourcc_info_table[e.index];
        EXPECT_STREQ(row.name.data(), e.name) << e.index;
        EXPECT_STREQ(row.alias.data(), e.alias) << e.index;
        EXPECT_EQ(row.bits, e.bits) << e.index;
        EXPECT_EQ(static_cast<std::uint32_t>(row.chroma), e.chroma) << e.index;
        EXPECT_EQ(row.bits_per_pixel, e.bpp) << e.index;
        EXPECT_EQ(row.granularity, e.granularity) << e.index;
    }
    // The code carries a leading space that the row's name leaves out, so a name cannot simply be
    // packed back into its code.
    EXPECT_EQ(fourcc_info_table[92].code, fourcc(" Y09"));
    EXPECT_EQ(fourcc_info_table[139].code, 0x10595850u);
}

TEST(Fourcc, LookupsFallBackForUnknownCodes) {
    EXPECT_STREQ(fourcc_name(fourcc("ABCD")), "unsupported color space");
    EXPECT_EQ(fourcc_bits(fourcc("ABCD")), 0);
    // Chroma code 0 is taken by the grey rows, so an unknown code needs -1 here, while 0 suffices
    // for bits and granularity.
    EXPECT_EQ(fourcc_chroma_code(fourcc("ABCD")), -1);
    EXPECT_EQ(fourcc_granularity(fourcc("ABCD")), 0u);
    EXPECT_STREQ(fourcc_name(fourcc("B32F")), "BGRA32F");
    EXPECT_EQ(fourcc_bits(fourcc("CLJR")), 6);
}

TEST(Fourcc, SizeCheckAppliesSamplingAndGranularity) {
    struct size_case {
        std::uint32_t width;
        std::int32_t height;
        const char* code;
        int result;
    };
    // A result of 1 refuses the size. Y41P wants widths in eights: 1920 / 8 = 240 passes, 1922
    // leaves 2. YVU9 divides height by four, so 18 fails and 16 passes. v210 accepts 1280 although
    // it is no multiple of its six-pixel group; only the odd 1281 fails. Zero sizes and unknown
    // codes are refused too.
    const size_case cases[] = {
        {1920, 1081, "NV12", 1}, {1920, 1080, "NV12", 0}, {1920, 1080, "Y41P", 0}, {1922, 1080, "Y41P", 1},
        {1280, 720, "v210", 0},  {1281, 720, "v210", 1},  {0, 720, "I420", 1},     {16, 0, "I420", 1},
        {16, 18, "YVU9", 1},     {16, 16, "YVU9", 0},     {16, 15, "410P", 1},     {15, 16, "BGRA", 0},
        {16, 16, "ABCD", 1},
    };
    for (const size_case& c : cases) {
        EXPECT_EQ(fourcc_size_check(c.width, c.height, fourcc(c.code)), c.result) << c.code << " " << c.width;
    }
}

}  // namespace
}  // namespace quorvane::colour
