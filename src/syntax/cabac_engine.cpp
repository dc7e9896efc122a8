#include "syntax/cabac_engine.h"

#include "core/error_frame.h"

namespace dec_hevc_core {

void cabac_init_engine(bitstream_s* bs) {
    bitstream_byte_align(bs);
    bs->range = 510;
    // The nine bits of the first ivlOffset and seven bits of look-ahead.
    bs->offset = bitstream_read_bits(bs, 16);
    bs->bit_counter = -8;
    if ((bs->offset >> 7) >= 510) {
        error_frame_raise();
    }
}

}  // namespace dec_hevc_core
