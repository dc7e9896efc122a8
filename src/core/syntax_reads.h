// Range-checked field reads for the header parsers. Each raises through the current error frame when the value
// lies outside the range H.265 allows, so a parser never stores a value cut to its field's width unchecked.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

#include "core/bit_reader.h"
#include "core/error_frame.h"

namespace dec_hevc_core::syntax_reads {

inline void require(bool condition) {
    if (!condition) {
        error_frame_raise();
    }
}

inline std::uint32_t u(bitstream_s& reader, int bits) {
    return bitstream_read_bits(&reader, bits);
}

inline std::uint8_t u8(bitstream_s& reader, int bits) {
    return static_cast<std::uint8_t>(u(reader, bits));
}

inline std::uint8_t flag(bitstream_s& reader) {
    return static_cast<std::uint8_t>(bitstream_read_flag(&reader));
}

inline std::uint32_t ue(bitstream_s& reader) {
    return bitstream_read_ue(&reader);
}

inline std::int32_t se(bitstream_s& reader) {
    return bitstream_read_se(&reader);
}

inline std::uint32_t ue_max(bitstream_s& reader, std::uint32_t max) {
    const std::uint32_t value = ue(reader);
    require(value <= max);
    return value;
}

inline std::int32_t se_range(bitstream_s& reader, std::int32_t min, std::int32_t max) {
    const std::int32_t value = se(reader);
    require(value >= min && value <= max);
    return value;
}

// For values that a later step range-checks against another parameter set: kept whole up to 255, so that an
// out-of-range value still fails that check instead of wrapping into range.
inline std::uint8_t saturate_u8(std::uint64_t value) {
    return static_cast<std::uint8_t>(std::min<std::uint64_t>(value, 255));
}

// slice_beta_offset_div2 and slice_tc_offset_div2 (and the PPS defaults) are kept doubled in a signed byte. They
// are not range-checked; doubling on 64 bits and saturating keeps a far-off value far off, on the right side,
// instead of overflowing and wrapping.
inline std::int8_t doubled_offset(bitstream_s& reader) {
    using limits = std::numeric_limits<std::int8_t>;
    const std::int64_t doubled = 2 * std::int64_t{se(reader)};
    return static_cast<std::int8_t>(std::clamp<std::int64_t>(doubled, limits::min(), limits::max()));
}

inline std::uint16_t saturate_u16(std::uint64_t value) {
    return static_cast<std::uint16_t>(std::min<std::uint64_t>(value, 0xFFFF));
}

// The extension data flags that fill the rest of an RBSP, up to the stop bit; returns the last one (0 when
// none). Found from the stop bit in one pass, so a long run of flags costs no more than its bytes.
inline std::uint8_t read_extension_data(bitstream_s& reader) {
    const std::int64_t stop = bitstream_stop_bit(&reader);
    std::int64_t position = std::int64_t{8} * reader.next_word - reader.bits_left;
    if (stop <= position) {
        return 0;
    }
    const std::int64_t last = stop - 1;
    const auto value = static_cast<std::uint8_t>((reader.data[last / 8] >> (7 - last % 8)) & 1);
    for (; position < stop; position += 32) {
        bitstream_skip_bits(&reader, static_cast<int>(std::min<std::int64_t>(32, stop - position)));
    }
    return value;
}

// Fails a header whose reads went past the end of its NAL unit.
inline void require_within_unit(const bitstream_s& reader) {
    require(!bitstream_overrun(&reader));
}

}  // namespace dec_hevc_core::syntax_reads
