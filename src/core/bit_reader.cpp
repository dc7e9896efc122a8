#include "core/bit_reader.h"

#include <bit>
#include <cstdint>
#include <limits>

namespace dec_hevc_core {

void bitstream_init(bitstream_s* bs, const std::uint8_t* data, std::int32_t start, std::int32_t end) {
    const auto misalignment = static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(data + start) & 3);
    bs->data = data;
    bs->cache = bit_detail::load_word(data + start - misalignment);
    bs->bits_left = 8 * (4 - misalignment);
    bs->next_word = static_cast<std::uint32_t>(start + 4 - misalignment);
    bs->end = static_cast<std::uint32_t>(end);
    // The smallest power of two strictly above end + 4 rounded down to a word: every word a reader can reach.
    const std::uint32_t reach = (static_cast<std::uint32_t>(end) + 4) & ~std::uint32_t{3};
    bs->offset_mask = (std::bit_floor(reach) << 1) - 1;
    bs->range = 510;
    bs->offset = 0;
    bs->bit_counter = 0;
}

namespace {

// codeNum of an Exp-Golomb code with up to 32 leading zeros (H.265 9.2), as a 64-bit value.
std::uint64_t read_code_num(bitstream_s* bs) {
    constexpr int max_leading_zeros = 32;
    int zeros = 0;
    for (;;) {
        const std::uint32_t ahead = bitstream_peek_bits(bs, 32);
        if (ahead != 0) {
            const int run = std::countl_zero(ahead);
            zeros += run;
            bitstream_skip_bits(bs, run);
            break;
        }
        zeros += 32;
        bitstream_skip_bits(bs, 32);
        if (zeros > max_leading_zeros) {
            error_frame_raise();
        }
    }
    if (zeros > max_leading_zeros) {
        error_frame_raise();
    }
    bitstream_skip_bits(bs, 1);
    const std::uint64_t suffix = bitstream_read_bits(bs, zeros);
    return (std::uint64_t{1} << zeros) - 1 + suffix;
}

}  // namespace

std::uint32_t bitstream_read_ue_long(bitstream_s* bs) {
    const std::uint64_t code_num = read_code_num(bs);
    if (code_num > std::numeric_limits<std::uint32_t>::max()) {
        error_frame_raise();
    }
    return static_cast<std::uint32_t>(code_num);
}

std::int32_t bitstream_read_se_long(bitstream_s* bs) {
    const std::uint64_t code_num = read_code_num(bs);
    // Odd codeNum k maps to (k + 1) / 2, even k to -k / 2 (H.265 Table 9-3).
    const std::int64_t value =
        (code_num & 1) != 0 ? static_cast<std::int64_t>((code_num + 1) / 2) : -static_cast<std::int64_t>(code_num / 2);
    if (value > std::numeric_limits<std::int32_t>::max() || value < std::numeric_limits<std::int32_t>::min()) {
        error_frame_raise();
    }
    return static_cast<std::int32_t>(value);
}

std::int64_t bitstream_stop_bit(const bitstream_s* bs) {
    std::int64_t last = static_cast<std::int64_t>(bs->end) - 1;
    while (last >= 0 && bs->data[last] == 0) {
        --last;
    }
    if (last < 0) {
        return -1;
    }
    return 8 * last + 7 - std::countr_zero(static_cast<unsigned>(bs->data[last]));
}

bool bitstream_more_rbsp_data(const bitstream_s* bs) {
    // A NAL unit never ends in a zero byte (H.265 7.4.2): zero bytes at the end are padding the input kept, so
    // the data ends at the last one bit of the last non-zero byte.
    const std::int64_t position = std::int64_t{8} * bs->next_word - bs->bits_left;
    return position < bitstream_stop_bit(bs);
}

}  // namespace dec_hevc_core
