// The six slots' load/store forms for AVX2 kernels: as slot_forms.h, with accesses of 32 bytes. Included only by
// files built for AVX2; internal linkage, like slot_forms.h.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "colour/kernels/x86/slot_forms.h"

namespace quorvane::colour {
namespace {  // NOLINT(google-build-namespaces): internal linkage is the point

template <bool Aligned>
__m256i load32(const std::uint8_t* p) {
    if constexpr (Aligned) {
        return _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
    } else {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
}

template <store_kind S>
void store32(std::uint8_t* p, __m256i v) {
    if constexpr (S == store_kind::aligned) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(p), v);
    } else if constexpr (S == store_kind::streaming) {
        _mm256_stream_si256(reinterpret_cast<__m256i*>(p), v);
    } else {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
    }
}

}  // namespace
}  // namespace quorvane::colour
