// The bit reader: fixed-length and Exp-Golomb fields from RBSP bytes (emulation prevention already removed).
//
// The buffer is read as aligned big-endian 32-bit words through a one-word cache. No read tests for the end of
// the data: every load after the first goes through a power-of-two offset mask, so a reader that runs past the
// end keeps returning bytes of its own buffer and never touches memory outside it. Whether the data ran out is
// asked separately (bitstream_overrun, bitstream_more_rbsp_data) by the parsers, after the fact.
//
// Buffer contract: a reader bound with bitstream_init(bs, data, start, end) loads the aligned word holding the
// start byte and aligned words that end at or before data + offset_mask + 4. Buffers are therefore a power of two
// larger than end + 4 bytes, or (slice data copies) offset_mask + 5 bytes with data three bytes into the block.
//
// One record type serves the header parsers and slice data: for slice data it also holds the state of the CABAC
// engine (syntax/cabac_engine.h) and the context variables, which the parsers leave alone.
//
// A record is used by one thread at a time and owns nothing.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "core/cabac_context_bytes.h"
#include "core/error_frame.h"

namespace dec_hevc_core {

struct bitstream_s {
    const std::uint8_t* data = nullptr;  // base of the buffer; all offsets count from here
    std::uint32_t end = 0;               // offset of the first byte past the data
    std::uint32_t next_word = 0;         // offset of the next word to load; keeps counting past end
    std::int32_t bits_left = 0;          // unconsumed bits of cache, 0 to 32 between calls
    std::uint32_t cache = 0;             // the last word loaded, first stream byte in the top bits
    std::uint32_t offset_mask = 0;       // 2^k - 1: loads read data + (next_word & offset_mask)
    std::uint32_t range = 0;             // CABAC ivlCurrRange, 256 to 510 between bins
    std::uint32_t offset = 0;            // CABAC ivlOffset x 128, with look-ahead bits below it
    std::int32_t bit_counter = 0;        // CABAC refill counter, -8 to -1 between bins
    cabac_contexts contexts{};           // the context variables of the slice data being decoded
};

namespace bit_tables {

constexpr std::array<std::uint32_t, 33> make_bit_masks() {
    std::array<std::uint32_t, 33> masks{};
    for (int n = 0; n < 32; ++n) {
        masks[n] = (std::uint32_t{1} << n) - 1;
    }
    masks[32] = 0xFFFFFFFFu;
    return masks;
}

// Leading zeros of a 7-bit value (7 for zero).
constexpr std::array<std::uint8_t, 128> make_leading_zeros7() {
    std::array<std::uint8_t, 128> zeros{};
    for (int v = 0; v < 128; ++v) {
        int z = 0;
        while (z < 7 && (v & (0x40 >> z)) == 0) {
            ++z;
        }
        zeros[v] = static_cast<std::uint8_t>(z);
    }
    return zeros;
}

struct exp_golomb_code {
    std::int8_t length;
    std::int8_t value;
};

// Codes of up to seven bits, decoded from a seven-bit look-ahead; entries below 8 (longer codes) are unused.
constexpr std::array<exp_golomb_code, 128> make_exp_golomb7(bool is_signed) {
    std::array<exp_golomb_code, 128> codes{};
    const auto zeros = make_leading_zeros7();
    for (int v = 8; v < 128; ++v) {
        const int z = zeros[v];
        const int code_num = (v >> (6 - 2 * z)) - 1;
        int value = code_num;
        if (is_signed) {
            value = (code_num & 1) != 0 ? (code_num + 1) / 2 : -(code_num / 2);
        }
        codes[v] = {static_cast<std::int8_t>(2 * z + 1), static_cast<std::int8_t>(value)};
    }
    return codes;
}

}  // namespace bit_tables

inline constexpr auto bit_mask_table = bit_tables::make_bit_masks();
inline constexpr auto leading_zeros7 = bit_tables::make_leading_zeros7();
inline constexpr auto ue_code7 = bit_tables::make_exp_golomb7(false);
inline constexpr auto se_code7 = bit_tables::make_exp_golomb7(true);

namespace bit_detail {

inline std::uint32_t load_word(const std::uint8_t* address) {
    std::uint32_t word;
    std::memcpy(&word, address, sizeof word);
    if constexpr (std::endian::native == std::endian::little) {
        word = __builtin_bswap32(word);
    }
    return word;
}

inline std::uint32_t load_next(bitstream_s* bs) {
    const std::uint32_t word = load_word(bs->data + (bs->next_word & bs->offset_mask));
    bs->next_word += 4;
    return word;
}

}  // namespace bit_detail

// Binds the reader to data[start, end). 0 <= start <= end.
void bitstream_init(bitstream_s* bs, const std::uint8_t* data, std::int32_t start, std::int32_t end);

inline std::uint32_t bitstream_read_bits(bitstream_s* bs, int n) {
    bs->bits_left -= n;
    std::uint32_t high = 0;
    if (bs->bits_left < 0) {
        high = bs->bits_left == -32 ? 0 : bs->cache << -bs->bits_left;
        bs->cache = bit_detail::load_next(bs);
        bs->bits_left += 32;
    }
    const std::uint32_t low = bs->bits_left == 32 ? 0 : bs->cache >> bs->bits_left;
    return (high | low) & bit_mask_table[n];
}

// bitstream_read_bits(bs, 8) for a reader on a byte boundary, which never needs bits of two words: the CABAC
// engine's reader always stands on one, since it starts aligned and fetches whole bytes.
inline std::uint32_t bitstream_read_aligned_byte(bitstream_s* bs) {
    if (bs->bits_left == 0) {
        bs->cache = bit_detail::load_next(bs);
        bs->bits_left = 32;
    }
    bs->bits_left -= 8;
    return (bs->cache >> bs->bits_left) & 0xFF;
}

inline std::uint32_t bitstream_read_flag(bitstream_s* bs) {
    if (bs->bits_left == 0) {
        bs->cache = bit_detail::load_next(bs);
        bs->bits_left = 32;
    }
    --bs->bits_left;
    return (bs->cache >> bs->bits_left) & 1;
}

inline void bitstream_skip_bits(bitstream_s* bs, int n) {
    bs->bits_left -= n;
    if (bs->bits_left < 0) {
        bs->cache = bit_detail::load_next(bs);
        bs->bits_left += 32;
    }
}

// What bitstream_read_bits would return, worked out without touching the record.
inline std::uint32_t bitstream_peek_bits(const bitstream_s* bs, int n) {
    const std::int32_t left = bs->bits_left - n;
    if (left >= 0) {
        return (left == 32 ? 0 : bs->cache >> left) & bit_mask_table[n];
    }
    const std::uint32_t high = left == -32 ? 0 : bs->cache << -left;
    const std::uint32_t next = bit_detail::load_word(bs->data + (bs->next_word & bs->offset_mask));
    return (high | next >> (left + 32)) & bit_mask_table[n];
}

inline void bitstream_byte_align(bitstream_s* bs) {
    bs->bits_left &= ~7;
    if (bs->bits_left < 0) {
        bs->cache = bit_detail::load_next(bs);
        bs->bits_left += 32;
    }
}

// ue(v) for codes with up to 32 leading zeros, whose values fit 32 bits; a longer code or a value beyond
// 0xFFFFFFFF is not a valid code and raises.
std::uint32_t bitstream_read_ue_long(bitstream_s* bs);

inline std::uint32_t bitstream_read_ue(bitstream_s* bs) {
    const std::uint32_t v = bitstream_peek_bits(bs, 7);
    if (v >= 8) {
        bitstream_skip_bits(bs, ue_code7[v].length);
        return static_cast<std::uint32_t>(ue_code7[v].value);
    }
    return bitstream_read_ue_long(bs);
}

// se(v) over the whole signed 32-bit range; codes outside it raise.
std::int32_t bitstream_read_se_long(bitstream_s* bs);

inline std::int32_t bitstream_read_se(bitstream_s* bs) {
    const std::uint32_t v = bitstream_peek_bits(bs, 7);
    if (v >= 8) {
        bitstream_skip_bits(bs, se_code7[v].length);
        return se_code7[v].value;
    }
    return bitstream_read_se_long(bs);
}

// True unless all that is left of the data is the rbsp_stop_one_bit and its alignment zeros.
bool bitstream_more_rbsp_data(const bitstream_s* bs);

// Offset in bits from `data` of the rbsp_stop_one_bit (the last one bit before `end`), or -1 when the data holds
// no one bit. Zero bytes after it are stream padding.
std::int64_t bitstream_stop_bit(const bitstream_s* bs);

// True as soon as any bit at or beyond `end` has been consumed.
inline bool bitstream_overrun(const bitstream_s* bs) {
    return bs->next_word - static_cast<std::uint32_t>(bs->bits_left >> 3) > bs->end;
}

// A running bit count; only differences of two readings mean anything.
inline std::int32_t bitstream_bit_position(const bitstream_s* bs) {
    return static_cast<std::int32_t>(8 * bs->next_word) - bs->bits_left + 31;
}

// Offset of the byte holding the next unread bit (the current byte when the reader is byte aligned).
inline std::uint32_t bitstream_byte_position(const bitstream_s* bs) {
    return bs->next_word - static_cast<std::uint32_t>(bs->bits_left + 7) / 8;
}

}  // namespace dec_hevc_core
