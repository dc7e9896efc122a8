// libFuzzer target: one decoder per input, fed through decoderPutBytes as the input's header directs.
#include <cstddef>
#include <cstdint>

#include "decoder_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qvr_fuzz::DecoderDriver(data, size).run();
    return 0;
}
