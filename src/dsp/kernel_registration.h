// Registration of the SIMD kernels into the process-wide kernel tables.
//
// Every table starts as its portable kernels. The first decoder construction calls `register_decoder_kernels`
// with the detected CPU feature word; it stores the SIMD kernels that the word allows, once per process, under a
// mutex, before that decoder decodes anything. Later calls return at once: a second run would store into tables
// that decoding threads are reading.
#pragma once

#include <cstdint>

namespace quorvane::dsp {

void register_decoder_kernels(std::uint32_t cpu_features);

}  // namespace quorvane::dsp
