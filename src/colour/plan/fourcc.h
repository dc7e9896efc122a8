// Pixel formats of the colour converter: the format ids that index its kernel table, their FourCCs, and the static
// FourCC attribute table that the converter and the decoder's frame layout code both read.
//
// Everything here is immutable and constexpr; any thread may read it at any time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quorvane::colour {

// Packs four characters, lowest byte first: fourcc("NV12") is 0x3231564E.
constexpr std::uint32_t fourcc(std::string_view text) {
    std::uint32_t code = 0;
    for (std::size_t i = 0; i < 4 && i < text.size(); ++i) {
        code |= static_cast<std::uint32_t>(static_cast<unsigned char>(text[i])) << (8 * i);
    }
    return code;
}

// The converter's own name for a memory layout. Several FourCCs may share one id when they differ only in the order
// of the chroma planes or in the signal range they imply. Id 52 is not assigned; `unknown` marks a FourCC that the
// converter does not handle.
enum class pxc_format_id : std::uint32_t {
    VUYA = 0,
    AYUV = 1,
    Y410 = 2,
    Y416 = 3,
    UYVY = 4,
    YUY2 = 5,
    YVYU = 6,
    VYUY = 7,
    Y210 = 8,
    Y216 = 9,
    v210 = 10,
    Y41P = 11,
    CLJR = 12,
    Y211 = 13,
    YV24 = 14,
    W409 = 15,
    W410 = 16,
    W411 = 17,
    W412 = 18,
    W416 = 19,
    YV16 = 20,
    W209 = 21,
    W210 = 22,
    W211 = 23,
    W212 = 24,
    W216 = 25,
    P210 = 26,
    P216 = 27,
    YV12 = 28,
    NV12 = 29,
    NV21 = 30,
    NV24 = 31,
    W009 = 32,
    W010 = 33,
    W011 = 34,
    W012 = 35,
    W016 = 36,
    P010 = 37,
    P016 = 38,
    fmt410P = 39,
    fmt411P = 40,
    fmt211P = 41,
    YVU9 = 42,
    BGRA = 43,
    ARGB = 44,
    R555 = 45,
    R565 = 46,
    RGB3 = 47,
    BGR3 = 48,
    BGR4 = 49,
    R24P = 50,
    R48P = 51,
    Y32F = 53,
    B32F = 54,
    XYZ8 = 55,
    XYZ12 = 56,
    PLXYZ8 = 57,
    PLXYZ10 = 58,
    PLXYZ12 = 59,
    PLXYZ16 = 60,
    R27P = 61,
    R30P = 62,
    R33P = 63,
    R36P = 64,
    AR10 = 65,
    AB10 = 66,
    RGBA = 67,
    PLXYZ9 = 68,
    PLXYZ11 = 69,
    DPX10 = 70,
    b64a = 71,
    A64L = 72,
    R42P = 73,
    W414 = 74,
    PLXYZ14 = 75,
    W014 = 76,
    W214 = 77,
    v216 = 78,
    GRAY = 79,
    Y16 = 80,
    Y10 = 81,
    W413 = 82,
    W213 = 83,
    W013 = 84,
    PLXYZ13 = 85,
    R39P = 86,
    W415 = 87,
    W215 = 88,
    W015 = 89,
    PLXYZ15 = 90,
    R45P = 91,
    Y09 = 92,
    Y11 = 93,
    Y12 = 94,
    Y13 = 95,
    Y14 = 96,
    Y15 = 97,
    fmt010P = 98,
    fmt210P = 99,
    unknown = 100,
};

inline constexpr std::uint32_t pxc_format_count = 100;
// The one id below pxc_format_count that names no format.
inline constexpr std::uint32_t pxc_unassigned_format_id = 52;

// Colour family of a FourCC row.
enum class fourcc_family : std::uint32_t { yuv = 1, rgb = 2, xyz = 3 };

// How a FourCC row samples its chroma.
enum class fourcc_chroma : std::uint32_t {
    luma_only = 0,
    yuv420 = 1,
    yuv422 = 2,
    yuv444 = 3,  // also every RGB and XYZ row
    y211 = 4,    // luma halved, chroma quartered horizontally
    yuv410 = 5,  // chroma quartered horizontally and halved vertically
    yuv411 = 6,
    yvu9 = 7,  // chroma quartered in both directions
};

// One row of `fourcc_info_table`; the 48-byte layout is shared with the decoder's frame layout code.
struct fourcc_info {
    std::uint32_t code;
    fourcc_family family;
    std::uint32_t bits;  // per component
    fourcc_chroma chroma;
    std::uint32_t bits_per_pixel;  // average storage
    std::uint32_t granularity;     // the width must be a multiple of this many pixels
    std::array<char, 12> name;     // NUL-padded display name
    std::array<char, 12> alias;    // NUL-padded second name, empty when there is none
};
static_assert(sizeof(fourcc_info) == 48);
static_assert(offsetof(fourcc_info, name) == 24 && offsetof(fourcc_info, alias) == 36);

inline constexpr std::size_t fourcc_info_rows = 140;

// The FourCC table, rows in their fixed order (lookups take the first match).
extern const std::array<fourcc_info, fourcc_info_rows> fourcc_info_table;

// FourCC of a format id, or its legal-range alternative when `alternative` is set and the id has one; 0 for id 52 and
// for any id outside 0..99.
std::uint32_t pxc_format_fourcc(std::int64_t id, bool alternative);

// Format id of a FourCC, `unknown` when the converter does not handle it.
pxc_format_id pxc_format_from_fourcc(std::uint32_t code);

// True when `code` is the legal-range alternative FourCC of its format ("UyVy", "YuYv", "R32C", "argb", "R24C").
bool pxc_fourcc_is_alternative(std::uint32_t code);

// Row lookups; the fallbacks for an unknown FourCC are those the frame layout code expects.
const fourcc_info* fourcc_find(std::uint32_t code);
int fourcc_bits(std::uint32_t code);                   // 0 when unknown
int fourcc_chroma_code(std::uint32_t code);            // -1 when unknown
std::uint32_t fourcc_granularity(std::uint32_t code);  // 0 when unknown
const char* fourcc_name(std::uint32_t code);           // "unsupported color space" when unknown

// 0 when a picture of this size can be stored in the format, 1 when it cannot.
int fourcc_size_check(std::uint32_t width, std::int32_t height, std::uint32_t code);

// Bytes of one row of plane 0 in the format's default (tightly packed) frame layout; 0 for an unknown FourCC.
// The decoder's frame layout uses the same rule for plane 0.
std::uint64_t fourcc_default_pitch(std::uint32_t width, std::uint32_t code);

}  // namespace quorvane::colour
