// Registration of the SIMD kernels into the process-wide kernel tables.
//
// Every table starts as its portable kernels. The first decoder construction calls `register_decoder_kernels`
// with the process's detected CPU record; it stores the SIMD kernels that the word allows, once per process, under a
// mutex, before that decoder decodes anything. Later calls return at once: a second run would store into tables
// that decoding threads are reading.
#pragma once

#include "runtime/cpu_features.h"

namespace quorvane::dsp {

void register_decoder_kernels(const cpu_info_s* cpu);

}  // namespace quorvane::dsp
