// libFuzzer target: one colour conversion per input, between any formats, sizes, layouts and settings.
#include <cstddef>
#include <cstdint>

#include "converter_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qvr_fuzz::ConverterDriver(data, size).run();
    return 0;
}
