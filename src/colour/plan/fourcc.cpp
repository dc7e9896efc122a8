// The FourCC attribute table and the FourCC <-> format id maps.
#include "colour/plan/fourcc.h"

#include <algorithm>
#include <utility>

namespace quorvane::colour {
namespace {

using id = pxc_format_id;
using family = fourcc_family;
using chroma = fourcc_chroma;

// Copies at most 12 characters and leaves the rest NUL. A text of 12 would fill the array without
// a terminator, and fourcc_name hands the array out as a C string, so names must stay at 11
// characters or fewer; "A2R10G10B10" has exactly 11.
constexpr std::array<char, 12> text12(std::string_view text) {
    std::array<char, 12> out{};
    for (std::size_t i = 0; i < text.size() && i < out.size(); ++i) {
        out[i] = text[i];
    }
    return out;
}

// Two decimal digits of a depth of 9 to 16.
constexpr std::array<char, 2> digits(std::uint32_t depth) {
    // Depth 9 gives "09" and 16 gives "16"; the leading zero keeps the codes built from it at four
    // characters.
    return {static_cast<char>('0' + depth / 10), static_cast<char>('0' + depth % 10)};
}

// `count` is the next free index and, at the end, the total that build_info_table checks. The
// builder runs during constant evaluation, where a write past the last row is a compile error.
struct row_builder {
    std::array<fourcc_info, fourcc_info_rows> rows{};
    std::size_t count = 0;

    // Takes the code as a number, followed after the granularity by a name and an alias. The text
    // overload has room for an alias alone, which is why rows whose display name differs from
    // their code, such as B32F, call fourcc() themselves.
    constexpr void add(std::uint32_t code, family fam, std::uint32_t bits, chroma ch, std::uint32_t bpp,
                       std::uint32_t granularity, std::string_view name, std::string_view alias = {}) {
        rows[count++] = {code, fam, bits, ch, bpp, granularity, text12(name), text12(alias)};
    }
    constexpr void add(std::string_view code, family fam, std::uint32_t bits, chroma ch, std::uint32_t bpp,
                       std::uint32_t granularity, std::string_view alias = {}) {
        add(fourcc(code), fam, bits, ch, bpp, granularity, code, alias);
    }
    // W0nn, W2nn, W4nn, X0nn ... for depths 9 to 16: the letter, the sampling digit, then the depth.
    constexpr void add_deep_yuv(char letter, char sampling, chroma ch, std::uint32_t bpp, std::uint32_t granularity) {
        // Adds eight rows per call: 'W' and '0' give W009 to W016. Bits per pixel stay the same at
        // every depth because samples take 16 bits; 4:2:0 has 1.5 samples per pixel, hence 24.
        for (std::uint32_t depth = 9; depth <= 16; ++depth) {
            const auto d = digits(depth);
            // There is no terminator, so the view below needs its explicit length of 4. The
            // characters are copied into the row before this array goes out of scope.
            const char name[4] = {letter, sampling, d[0], d[1]};
            add(std::string_view(name, 4), family::yuv, depth, ch, bpp, granularity);
        }
    }
};

constexpr std::array<fourcc_info, fourcc_info_rows> build_info_table() {
    row_builder b;
    b.add("AYUV", family::yuv, 8, chroma::yuv444, 32, 1);
    b.add("VUYA", family::yuv, 8, chroma::yuv444, 32, 1);
    b.add("YUY2", family::yuv, 8, chroma::yuv422, 16, 2);
    b.add("YUYV", family::yuv, 8, chroma::yuv422, 16, 2);
    // Codes are compared as numbers, so letter case matters: "YuYv" and "YUYV" are separate rows.
    b.add("YuYv", family::yuv, 8, chroma::yuv422, 16, 2, "YUYVC");
    b.add("UYVY", family::yuv, 8, chroma::yuv422, 16, 2);
    b.add("UyVy", family::yuv, 8, chroma::yuv422, 16, 2, "UYVYC");
    b.add("YVYU", family::yuv, 8, chroma::yuv422, 16, 2);
    b.add("VYUY", family::yuv, 8, chroma::yuv422, 16, 2);
    b.add("Y41P", family::yuv, 8, chroma::yuv411, 12, 8);
    b.add("Y411", family::yuv, 8, chroma::yuv411, 12, 8);
    b.add("Y211", family::yuv, 8, chroma::y211, 8, 4);
    b.add("CLJR", family::yuv, 6, chroma::yuv411, 8, 4);
    b.add("YVU9", family::yuv, 8, chroma::yvu9, 9, 4);
    b.add("YUV9", family::yuv, 8, chroma::yvu9, 9, 4);
    for (const char* name : {"YV12", "IYUV", "I420"}) {
        b.add(name, family::yuv, 8, chroma::yuv420, 12, 2);
    }
    b.add("YV16", family::yuv, 8, chroma::yuv422, 16, 2);
    b.add("I422", family::yuv, 8, chroma::yuv422, 16, 2);
    for (const char* name : {"YV24", "NV24", "I444"}) {
        b.add(name, family::yuv, 8, chroma::yuv444, 24, 1);
    }
    b.add(fourcc("B32F"), family::rgb, 32, chroma::yuv444, 128, 1, "BGRA32F", "BGRAFP");
    b.add(fourcc("Y32F"), family::yuv, 32, chroma::yuv444, 128, 1, "VUYA32F", "VUYAFP");
    for (const char* name : {"NV12", "NV21", "IMC1", "IMC2", "IMC3", "IMC4"}) {
        b.add(name, family::yuv, 8, chroma::yuv420, 12, 2);
    }
    b.add("v210", family::yuv, 10, chroma::yuv422, 20, 6, "V210");
    b.add("v216", family::yuv, 16, chroma::yuv422, 32, 2, "V216");
    b.add("Y210", family::yuv, 10, chroma::yuv422, 32, 2);
    b.add("Y216", family::yuv, 16, chroma::yuv422, 32, 2);
    b.add("Y410", family::yuv, 10, chroma::yuv444, 32, 1);
    b.add("Y416", family::yuv, 16, chroma::yuv444, 64, 1);
    b.add("010P", family::yuv, 10, chroma::yuv420, 24, 2);
    b.add("P010", family::yuv, 10, chroma::yuv420, 24, 2);
    b.add("P016", family::yuv, 16, chroma::yuv420, 24, 2);
    b.add("210P", family::yuv, 10, chroma::yuv422, 32, 2);
    b.add("P210", family::yuv, 10, chroma::yuv422, 32, 2);
    b.add("P216", family::yuv, 16, chroma::yuv422, 32, 2);
    // Two letters, three samplings and eight depths make 48 rows.
    for (char letter : {'W', 'X'}) {
        b.add_deep_yuv(letter, '0', chroma::yuv420, 24, 2);
        b.add_deep_yuv(letter, '2', chroma::yuv422, 32, 2);
        b.add_deep_yuv(letter, '4', chroma::yuv444, 48, 1);
    }
    b.add("GRAY", family::yuv, 8, chroma::luma_only, 8, 2);
    for (std::uint32_t depth = 9; depth <= 16; ++depth) {
        const auto d = digits(depth);
        // A leading space fills the code to four characters, as in " Y09"; the alias starts one
        // character later and reads "Y09". Bits per pixel equal the depth here, while
        // fourcc_default_pitch gives samples deeper than 8 bits two whole bytes.
        const char code[4] = {' ', 'Y', d[0], d[1]};
        b.add(fourcc(std::string_view(code, 4)), family::yuv, depth, chroma::luma_only, depth, 2,
              std::string_view(code + 1, 3));
    }
    b.add("410P", family::yuv, 8, chroma::yuv410, 10, 4, "yvu410");
    b.add("411P", family::yuv, 8, chroma::yuv411, 12, 4, "yvu411");
    b.add("211P", family::yuv, 8, chroma::y211, 8, 4, "yvu211");
    b.add(0x10594150u, family::yuv, 16, chroma::yuv444, 64, 1, "PLAYUV16", "PL_AYUV16");
    b.add("ARGB", family::rgb, 8, chroma::yuv444, 32, 1);
    b.add("argb", family::rgb, 8, chroma::yuv444, 32, 1);
    b.add("BGRA", family::rgb, 8, chroma::yuv444, 32, 1, "ARGB32");
    b.add("RGBA", family::rgb, 8, chroma::yuv444, 32, 1);
    b.add("BGR4", family::rgb, 8, chroma::yuv444, 32, 1, "RGB32");
    b.add("BGR3", family::rgb, 8, chroma::yuv444, 24, 1, "RGB24");
    b.add("R565", family::rgb, 6, chroma::yuv444, 16, 1, "RGB565");
    b.add("R555", family::rgb, 5, chroma::yuv444, 16, 1, "RGB555");
    b.add("RGB3", family::rgb, 8, chroma::yuv444, 24, 1);
    b.add("R24C", family::rgb, 8, chroma::yuv444, 24, 1);
    b.add("R32C", family::rgb, 8, chroma::yuv444, 32, 1);
    b.add("b64a", family::rgb, 16, chroma::yuv444, 64, 1);
    b.add("A64L", family::rgb, 16, chroma::yuv444, 64, 1);
    b.add("R24P", family::rgb, 8, chroma::yuv444, 24, 1, "rgb444");
    // The depth advances in step with the names, whose number is three times the depth: R27P is 9
    // and R48P is 16. A name added out of sequence would give all later rows a wrong depth.
    std::uint32_t depth = 9;
    for (const char* name : {"R27P", "R30P", "R33P", "R36P", "R39P", "R42P", "R45P", "R48P"}) {
        b.add(name, family::rgb, depth, chroma::yuv444, 48, 1, depth == 16 ? "R16G16B16P" : "");
        ++depth;
    }
    b.add("AR10", family::rgb, 10, chroma::yuv444, 32, 1, "A2R10G10B10");
    b.add("AB10", family::rgb, 10, chroma::yuv444, 32, 1, "A2B10G10R10");
    b.add(0x0A585044u, family::rgb, 10, chroma::yuv444, 32, 1, "DPX10", "DPXA");
    b.add(0x085A5958u, family::xyz, 8, chroma::yuv444, 24, 1, "XYZ8");
    b.add(0x0C5A5958u, family::xyz, 12, chroma::yuv444, 48, 1, "XYZ12", "XYZC");
    b.add(0x08595850u, family::xyz, 8, chroma::yuv444, 24, 1, "PLXYZ8", "PL_XYZ8");
    for (depth = 9; depth <= 16; ++depth) {
        const auto d = digits(depth);
        // Depth 9 has a single digit, so d[1] goes into the sixth place and the length of 6 cuts
        // off its repeat: "PLXYZ9". From 10 on both digits count and the length is 7: "PLXYZ10".
        // The alias is one longer for its underscore.
        const bool two = depth >= 10;
        const char name[7] = {'P', 'L', 'X', 'Y', 'Z', two ? d[0] : d[1], d[1]};
        const char alias[8] = {'P', 'L', '_', 'X', 'Y', 'Z', two ? d[0] : d[1], d[1]};
        // The depth goes into the top byte, so 10 gives 0x0A595850. plxyz must build the same
        // number, or a code found in the id table would have no attribute row.
        b.add(0x00595850u | (depth << 24), family::xyz, depth, chroma::yuv444, 48, 1,
              std::string_view(name, two ? 7 : 6), std::string_view(alias, two ? 8 : 7));
    }
    // Reaching the throw makes the initialiser non-constant, so a wrong count fails the build.
    // With too few rows, zeroed ones would remain, and fourcc_find(0) would match them although 0
    // is what pxc_format_fourcc returns for an invalid id.
    if (b.count != fourcc_info_rows) {
        throw "fourcc_info_table must have 140 rows";
    }
    return b.rows;
}

struct fourcc_id_pair {
    std::uint32_t code;
    id format;
};

// Every FourCC that names a converter format. Primary and alternative codes per id come first, then the FourCCs
// accepted on import for the same layout.
struct id_entry {
    // entry_of selects by position and does not read this field, while build_id_table copies it
    // into the reverse map. The two must agree, or the mapping would differ by direction.
    id format;
    std::uint32_t primary;
    // 0 when the id has no second code.
    std::uint32_t alternative;
};

constexpr std::uint32_t plxyz(std::uint32_t depth) {
    return 0x00595850u | (depth << 24);
}
// Needs at least two characters; "09" gives " Y09", with the same leading space that
// build_info_table uses.
constexpr std::uint32_t luma_code(std::string_view digits2) {
    const char code[4] = {' ', 'Y', digits2[0], digits2[1]};
    return fourcc(std::string_view(code, 4));
}

// The position carries meaning: indexes 0 to 51 hold ids 0 to 51, and indexes 52 to 98 hold ids 53
// to 99. Moving or inserting an entry in the middle would make entry_of return the wrong format
// for those after it.
constexpr std::array<id_entry, 99> id_entries = {{
    {id::VUYA, fourcc("VUYA"), 0},
    {id::AYUV, fourcc("AYUV"), 0},
    {id::Y410, fourcc("Y410"), 0},
    {id::Y416, fourcc("Y416"), 0},
    {id::UYVY, fourcc("UYVY"), fourcc("UyVy")},
    {id::YUY2, fourcc("YUY2"), fourcc("YuYv")},
    {id::YVYU, fourcc("YVYU"), 0},
    {id::VYUY, fourcc("VYUY"), 0},
    {id::Y210, fourcc("Y210"), 0},
    {id::Y216, fourcc("Y216"), 0},
    {id::v210, fourcc("v210"), 0},
    {id::Y41P, fourcc("Y41P"), 0},
    {id::CLJR, fourcc("CLJR"), 0},
    {id::Y211, fourcc("Y211"), 0},
    {id::YV24, fourcc("YV24"), 0},
    {id::W409, fourcc("W409"), 0},
    {id::W410, fourcc("W410"), 0},
    {id::W411, fourcc("W411"), 0},
    {id::W412, fourcc("W412"), 0},
    {id::W416, fourcc("W416"), 0},
    {id::YV16, fourcc("YV16"), 0},
    {id::W209, fourcc("W209"), 0},
    {id::W210, fourcc("W210"), 0},
    {id::W211, fourcc("W211"), 0},
    {id::W212, fourcc("W212"), 0},
    {id::W216, fourcc("W216"), 0},
    {id::P210, fourcc("P210"), 0},
    {id::P216, fourcc("P216"), 0},
    {id::YV12, fourcc("YV12"), 0},
    {id::NV12, fourcc("NV12"), 0},
    {id::NV21, fourcc("NV21"), 0},
    {id::NV24, fourcc("NV24"), 0},
    {id::W009, fourcc("W009"), 0},
    {id::W010, fourcc("W010"), 0},
    {id::W011, fourcc("W011"), 0},
    {id::W012, fourcc("W012"), 0},
    {id::W016, fourcc("W016"), 0},
    {id::P010, fourcc("P010"), 0},
    {id::P016, fourcc("P016"), 0},
    {id::fmt410P, fourcc("410P"), 0},
    {id::fmt411P, fourcc("411P"), 0},
    {id::fmt211P, fourcc("211P"), 0},
    {id::YVU9, fourcc("YVU9"), 0},
    {id::BGRA, fourcc("BGRA"), fourcc("R32C")},
    {id::ARGB, fourcc("ARGB"), fourcc("argb")},
    {id::R555, fourcc("R555"), 0},
    {id::R565, fourcc("R565"), 0},
    {id::RGB3, fourcc("RGB3"), 0},
    {id::BGR3, fourcc("BGR3"), fourcc("R24C")},
    {id::BGR4, fourcc("BGR4"), 0},
    {id::R24P, fourcc("R24P"), 0},
    {id::R48P, fourcc("R48P"), 0},
    {id::Y32F, fourcc("Y32F"), 0},
    {id::B32F, fourcc("B32F"), 0},
    {id::XYZ8, 0x085A5958u, 0},
    {id::XYZ12, 0x0C5A5958u, 0},
    {id::PLXYZ8, plxyz(8), 0},
    {id::PLXYZ10, plxyz(10), 0},
    {id::PLXYZ12, plxyz(12), 0},
    {id::PLXYZ16, plxyz(16), 0},
    {id::R27P, fourcc("R27P"), 0},
    {id::R30P, fourcc("R30P"), 0},
    {id::R33P, fourcc("R33P"), 0},
    {id::R36P, fourcc("R36P"), 0},
    {id::AR10, fourcc("AR10"), 0},
    {id::AB10, fourcc("AB10"), 0},
    {id::RGBA, fourcc("RGBA"), 0},
    {id::PLXYZ9, plxyz(9), 0},
    {id::PLXYZ11, plxyz(11), 0},
    {id::DPX10, 0x0A585044u, 0},
    {id::b64a, fourcc("b64a"), 0},
    {id::A64L, fourcc("A64L"), 0},
    {id::R42P, fourcc("R42P"), 0},
    {id::W414, fourcc("W414"), 0},
    {id::PLXYZ14, plxyz(14), 0},
    {id::W014, fourcc("W014"), 0},
    {id::W214, fourcc("W214"), 0},
    {id::v216, fourcc("v216"), 0},
    {id::GRAY, fourcc("GRAY"), 0},
    {id::Y16, luma_code("16"), 0},
    {id::Y10, luma_code("10"), 0},
    {id::W413, fourcc("W413"), 0},
    {id::W213, fourcc("W213"), 0},
    {id::W013, fourcc("W013"), 0},
    {id::PLXYZ13, plxyz(13), 0},
    {id::R39P, fourcc("R39P"), 0},
    {id::W415, fourcc("W415"), 0},
    {id::W215, fourcc("W215"), 0},
    {id::W015, fourcc("W015"), 0},
    {id::PLXYZ15, plxyz(15), 0},
    {id::R45P, fourcc("R45P"), 0},
    {id::Y09, luma_code("09"), 0},
    {id::Y11, luma_code("11"), 0},
    {id::Y12, luma_code("12"), 0},
    {id::Y13, luma_code("13"), 0},
    {id::Y14, luma_code("14"), 0},
    {id::Y15, luma_code("15"), 0},
    {id::fmt010P, fourcc("010P"), 0},
    {id::fmt210P, fourcc("210P"), 0},
}};

// FourCCs accepted on import that name a layout already listed under another code.
constexpr std::array<fourcc_id_pair, 35> accepted_codes = {{
    {fourcc("YUYV"), id::YUY2}, {fourcc("Y411"), id::Y41P}, {fourcc("I444"), id::YV24}, {fourcc("X409"), id::W409},
    {fourcc("X410"), id::W410}, {fourcc("X411"), id::W411}, {fourcc("X412"), id::W412}, {fourcc("X416"), id::W416},
    {fourcc("I422"), id::YV16}, {fourcc("X209"), id::W209}, {fourcc("X210"), id::W210}, {fourcc("X211"), id::W211},
    {fourcc("X212"), id::W212}, {fourcc("X216"), id::W216}, {fourcc("IYUV"), id::YV12}, {fourcc("I420"), id::YV12},
    {fourcc("IMC3"), id::YV12}, {fourcc("IMC4"), id::YV12}, {fourcc("IMC1"), id::YV12}, {fourcc("IMC2"), id::YV12},
    {fourcc("X009"), id::W009}, {fourcc("X010"), id::W010}, {fourcc("X011"), id::W011}, {fourcc("X012"), id::W012},
    {fourcc("X016"), id::W016}, {fourcc("YUV9"), id::YVU9}, {fourcc("X414"), id::W414}, {fourcc("X014"), id::W014},
    {fourcc("X214"), id::W214}, {fourcc("X413"), id::W413}, {fourcc("X213"), id::W213}, {fourcc("X013"), id::W013},
    {fourcc("X415"), id::W415}, {fourcc("X215"), id::W215}, {fourcc("X015"), id::W015},
}};

// The size is the sum of 99 primary codes, 5 alternatives and 35 accepted codes. A new code in
// either list means raising it.
constexpr std::array<fourcc_id_pair, 139> build_id_table() {
    std::array<fourcc_id_pair, 139> pairs{};
    std::size_t n = 0;
    for (const id_entry& e : id_entries) {
        pairs[n++] = {e.primary, e.format};
        if (e.alternative != 0) {
            pairs[n++] = {e.alternative, e.format};
        }
    }
    // Because these share an id with a primary code, a round trip does not restore them: "I420"
    // maps to YV12, and pxc_format_fourcc then returns "YV12".
    for (const fourcc_id_pair& p : accepted_codes) {
        pairs[n++] = p;
    }
    if (n != pairs.size()) {
        throw "pxc_fourcc_id_table must have 139 pairs";
    }
    return pairs;
}

constexpr auto pxc_fourcc_id_table = build_id_table();

// The wide signed parameter lets negative ids be refused instead of wrapping to large ones. Past
// the gap the index is one lower than the id: 51 reads entry 51, 53 reads entry 52 and 99 reads
// entry 98.
constexpr const id_entry* entry_of(std::int64_t format) {
    if (format < 0 || format >= static_cast<std::int64_t>(pxc_format_count) || format == pxc_unassigned_format_id) {
        return nullptr;
    }
    // The entries are in id order with the unassigned id left out.
    return &id_entries[static_cast<std::size_t>(format < pxc_unassigned_format_id ? format : format - 1)];
}

// Formats whose plane 0 holds luma alone.
constexpr bool is_planar_or_semi_planar(id format) {
    switch (format) {
        case id::VUYA:
        case id::AYUV:
        case id::Y410:
        case id::Y416:
        case id::UYVY:
        case id::YUY2:
        case id::YVYU:
        case id::VYUY:
        case id::Y210:
        case id::Y216:
        case id::v210:
        case id::Y41P:
        case id::CLJR:
        case id::Y211:
        case id::Y32F:
        case id::v216:
            return false;
        // RGB and XYZ ids land here too, so the answer counts only once the caller has established
        // the YUV family, as fourcc_default_pitch does. A new packed YUV format has to join the
        // list above, or its pitch would be computed for luma alone.
        default:
            return true;
    }
}

}  // namespace

// Being constexpr, this forces the build and its row check to happen at compile time.
constexpr std::array<fourcc_info, fourcc_info_rows> fourcc_info_table_value = build_info_table();
// The externally visible table is copied from a constant, so it is initialised statically and can
// be read by the initialisers of other globals.
const std::array<fourcc_info, fourcc_info_rows> fourcc_info_table = fourcc_info_table_value;

// An id without an alternative falls back to its primary code: id 4 gives "UyVy" when the
// alternative is asked for, id 0 gives "VUYA" either way.
std::uint32_t pxc_format_fourcc(std::int64_t format, bool alternative) {
    const id_entry* e = entry_of(format);
    if (e == nullptr) {
        return 0;
    }
    return alternative && e->alternative != 0 ? e->alternative : e->primary;
}

pxc_format_id pxc_format_from_fourcc(std::uint32_t code) {
    const auto* it = std::find_if(pxc_fourcc_id_table.begin(), pxc_fourcc_id_table.end(),
                                  [code](const fourcc_id_pair& p) { return p.code == code; });
    return it == pxc_fourcc_id_table.end() ? id::unknown : it->format;
}

// Searches the entries rather than the flat pair table, which does not record which codes are
// alternatives. Without the test for 0, code 0 would match the entries that have none. Codes
// accepted on import, such as "YUYV", give false.
bool pxc_fourcc_is_alternative(std::uint32_t code) {
    return std::any_of(id_entries.begin(), id_entries.end(),
                       [code](const id_entry& e) { return e.alternative != 0 && e.alternative == code; });
}

// The result points into the static table, so it stays valid for the whole run and must not be
// freed. The attribute lookups, size check and pitch below all start here and handle null
// themselves.
const fourcc_info* fourcc_find(std::uint32_t code) {
    const auto* it = std::find_if(fourcc_info_table.begin(), fourcc_info_table.end(),
                                  [code](const fourcc_info& row) { return row.code == code; });
    return it == fourcc_info_table.end() ? nullptr : it;
}

int fourcc_bits(std::uint32_t code) {
    const fourcc_info* row = fourcc_find(code);
    return row == nullptr ? 0 : static_cast<int>(row->bits);
}

// The fallback is -1 because 0 is a real answer, luma_only.
int fourcc_chroma_code(std::uint32_t code) {
    const fourcc_info* row = fourcc_find(code);
    return row == nullptr ? -1 : static_cast<int>(row->chroma);
}

std::uint32_t fourcc_granularity(std::uint32_t code) {
    const fourcc_info* row = fourcc_find(code);
    return row == nullptr ? 0 : row->granularity;
}

const char* fourcc_name(std::uint32_t code) {
    const fourcc_info* row = fourcc_find(code);
    return row == nullptr ? "unsupported color space" : row->name.data();
}

// The height is signed, and a negative one passes when its magnitude would: both the parity test
// and the remainder against zero ignore the sign.
int fourcc_size_check(std::uint32_t width, std::int32_t height, std::uint32_t code) {
    if (width == 0 || height == 0) {
        return 1;
    }
    const fourcc_info* row = fourcc_find(code);
    if (row != nullptr) {
        const bool odd = (height & 1) != 0;
        // Both samplings store one chroma row for two luma rows, so an odd height would leave a
        // luma row without its pair.
        if ((row->chroma == chroma::yuv420 || row->chroma == chroma::yuv410) && odd) {
            return 1;
        }
        // Here one chroma row serves four luma rows: 480 passes, 482 does not.
        if (row->chroma == chroma::yvu9 && height % 4 != 0) {
            return 1;
        }
    }
    // v210 stores six pixels per group but is allowed any even width; the last group is padded.
    if (code == fourcc("v210")) {
        // This has to come before the granularity test, where the row's value of 6 would refuse a
        // width such as 1280.
        return (width & 1) != 0 ? 1 : 0;
    }
    const std::uint32_t granularity = row == nullptr ? 0 : row->granularity;
    // The zero test comes first and guards the remainder. It also turns an unknown FourCC, whose
    // granularity is 0, into a refusal.
    return granularity == 0 || width % granularity != 0 ? 1 : 0;
}

std::uint64_t fourcc_default_pitch(std::uint32_t width, std::uint32_t code) {
    const fourcc_info* row = fourcc_find(code);
    if (row == nullptr) {
        return 0;
    }
    // Widened before multiplying, since 128 bits per pixel times a large width would overflow 32
    // bits.
    const std::uint64_t w = width;
    // Eight pixels take 12 bytes, and a partial group takes a whole one: width 10 rounds up to 16
    // and gives 24 bytes.
    if (code == fourcc("Y41P") || code == fourcc("Y411")) {
        return (w + 7) / 8 * 8 * 3 / 2;
    }
    // 48 pixels take 128 bytes, and the row is padded to a multiple of 128: width 1280 gives 3413,
    // rounded up to 3456, while 1920 gives exactly 5120.
    if (code == fourcc("v210")) {
        return (w * 128 / 48 + 127) / 128 * 128;
    }
    // Luma is halved horizontally, so width 720 gives 360 bytes.
    if (code == fourcc("211P")) {
        return w / 2;
    }
    const pxc_format_id format = pxc_format_from_fourcc(code);
    // The numeric code is tested on its own because it has no format id and would otherwise fail
    // the id test. For YUV rows with several planes, bits per pixel cover chroma as well and would
    // overstate plane 0.
    const bool luma_plane = code == 0x10594150u || row->chroma == chroma::luma_only ||
                            (row->family == family::yuv && format != id::unknown && is_planar_or_semi_planar(format));
    if (luma_plane) {
        // Width 1920 gives 1920 bytes for NV12 and 3840 for P010, whose 10-bit samples take two
        // bytes.
        return w * (row->bits > 8 ? 2 : 1);
    }
    // Multiplying before dividing keeps the fraction until the end. UYVY at width 1920 and 16 bits
    // per pixel gives 3840 bytes.
    return w * row->bits_per_pixel / 8;
}

}  // namespace quorvane::colour
