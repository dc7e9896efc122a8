/*
 * Translates colour code points into the field values of a 32-bit format word, and moves those
 * fields into and out of the word. Each code is looked up in a small table, and a code without an
 * entry becomes 0. Packing and unpacking share one set of shift and width constants, so a field is
 * read back from the bits it was written to.
 */
#include "hardware/dxva2_extended_format.h"

#include <array>
#include <cstddef>
#include <utility>

namespace hevc::decoder::hardware::dxva {
namespace {

// DXVA2 values, extended by the Media Foundation enumerations where DXVA2 has none (BT.2020, XYZ, P3, the
// logarithmic curve, PQ and HLG).
enum : uint32_t {
    NOMINAL_RANGE_0_255 = 1,
    NOMINAL_RANGE_16_235 = 2,
};

using CodeMap = std::pair<int32_t, uint32_t>;

// In these maps the first number is the H.273 code point and the second the value for the format
// word. The two numberings differ (BT.709 primaries are 1 in the stream and 2 here), so codes
// can't be passed through.
constexpr std::array primaries_map{
    CodeMap{1, 2},    // BT.709
    CodeMap{4, 3},    // BT.470-2 System M
    CodeMap{5, 4},    // BT.470-2 System B, G
    CodeMap{6, 5},    // SMPTE 170M
    CodeMap{7, 6},    // SMPTE 240M
    CodeMap{9, 9},    // BT.2020
    CodeMap{10, 10},  // CIE XYZ
    CodeMap{11, 11},  // DCI-P3
};

constexpr std::array matrix_map{
    CodeMap{1, 1},   // BT.709
    CodeMap{6, 2},   // BT.601
    CodeMap{7, 3},   // SMPTE 240M
    CodeMap{9, 4},   // BT.2020 non-constant luminance
    CodeMap{10, 4},  // BT.2020 constant luminance
};

constexpr std::array transfer_map{
    CodeMap{1, 5},    // BT.709
    CodeMap{14, 5},   // BT.2020 10-bit
    CodeMap{15, 5},   // BT.2020 12-bit
    CodeMap{7, 6},    // SMPTE 240M
    CodeMap{9, 9},    // logarithmic 100:1
    CodeMap{16, 15},  // SMPTE ST 2084
    CodeMap{18, 16},  // ARIB STD-B67 (HLG)
};

// Code 2, the default in ColourCodePoints, is in none of the maps and so ends at the final 0.
template <std::size_t N>
uint32_t look_up(const std::array<CodeMap, N>& map, int32_t code) {
    for (const CodeMap& entry : map) {
        if (entry.first == code) {
            return entry.second;
        }
    }
    return 0;
}

struct BitField {
    uint32_t shift;
    uint32_t width;
};

// The fields adjoin without gaps and fill the word: 8 + 4 + 3 + 3 + 4 + 5 + 5 = 32. Changing one
// width moves the shift of each later field.
constexpr BitField sample_format_bits{0, 8};
constexpr BitField chroma_subsampling_bits{8, 4};
constexpr BitField nominal_range_bits{12, 3};
constexpr BitField transfer_matrix_bits{15, 3};
constexpr BitField lighting_bits{18, 4};
constexpr BitField primaries_bits{22, 5};
constexpr BitField transfer_function_bits{27, 5};

// The mask keeps an oversized value out of the neighbouring field: 9 in a 3-bit field is stored as
// 1.
uint32_t put(uint32_t value, BitField bits) {
    return (value & ((1u << bits.width) - 1)) << bits.shift;
}

uint32_t get(uint32_t word, BitField bits) {
    return (word >> bits.shift) & ((1u << bits.width) - 1);
}

}  // namespace

// Limited-range BT.709 with the other fields 0 gives 0x2880A000: range 2 << 12, matrix 1 << 15,
// primaries 2 << 22 and transfer 5 << 27.
uint32_t ExtendedFormat::pack() const {
    return put(sample_format, sample_format_bits) | put(video_chroma_subsampling, chroma_subsampling_bits) |
           put(nominal_range, nominal_range_bits) | put(video_transfer_matrix, transfer_matrix_bits) |
           put(video_lighting, lighting_bits) | put(video_primaries, primaries_bits) |
           put(video_transfer_function, transfer_function_bits);
}

ExtendedFormat ExtendedFormat::unpack(uint32_t word) {
    ExtendedFormat format;
    format.sample_format = get(word, sample_format_bits);
    format.video_chroma_subsampling = get(word, chroma_subsampling_bits);
    format.nominal_range = get(word, nominal_range_bits);
    format.video_transfer_matrix = get(word, transfer_matrix_bits);
    format.video_lighting = get(word, lighting_bits);
    format.video_primaries = get(word, primaries_bits);
    format.video_transfer_function = get(word, transfer_function_bits);
    return format;
}

void dxva2ExtendedFormat(ExtendedFormat& format, const ColourCodePoints& colour) {
    format.video_lighting = 0;
    // An unset range (0) is treated as limited, like 2.
    format.nominal_range = colour.signal_range == 1 ? NOMINAL_RANGE_0_255 : NOMINAL_RANGE_16_235;
    format.video_primaries = look_up(primaries_map, colour.primaries);
    format.video_transfer_matrix = look_up(matrix_map, colour.matrix);
    format.video_transfer_function = look_up(transfer_map, colour.transfer);
}

}  // namespace hevc::decoder::hardware::dxva
