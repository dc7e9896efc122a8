#include "syntax/cabac_engine.h"

#include <cstdint>

#include "core/error_frame.h"

namespace dec_hevc_core {

namespace {

// ivlCurrRange after initialisation (H.265 9.3.2.5), and the first ivlOffset values it cannot hold.
constexpr std::uint32_t initial_range = 510;

}  // namespace

void cabac_init_engine(bitstream_s* bs) {
    bitstream_byte_align(bs);
    bs->range = initial_range;
    // The nine bits of the first ivlOffset and seven bits of look-ahead.
    bs->offset = bitstream_read_bits(bs, 16);
    bs->bit_counter = -8;
    if ((bs->offset >> 7) >= initial_range) {
        error_frame_raise();
    }
}

}  // namespace dec_hevc_core
