// nal_unit_header() (H.265 7.3.1.2).
#include "core/parameter_set_parsers.h"
#include "core/syntax_reads.h"

namespace dec_hevc_core {

bool parse_nal_header(hevc_nal_unit_s& nal, bitstream_s& reader) {
    using namespace syntax_reads;
    // Only the last statement of the lambda sets this, so leaving it early returns false.
    bool accepted = false;
    run_in_error_frame([&] {
        const std::uint8_t forbidden_zero_bit = flag(reader);
        // Bytes 0x42 0x01 give type 33 (SPS), layer 0 and temporal id 0. nal is written even when
        // the header is then rejected.
        nal.nal_unit_type = u8(reader, 6);
        const std::uint8_t nuh_layer_id = u8(reader, 6);
        // nuh_temporal_id_plus1 0 is not checked; it gives TemporalId 255.
        nal.temporal_id = static_cast<std::uint8_t>(u8(reader, 3) - 1);
        accepted = forbidden_zero_bit == 0 && nuh_layer_id == 0;
    });
    return accepted;
}

}  // namespace dec_hevc_core
