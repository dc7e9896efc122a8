// Loads and stores of 2, 4, 8 and 16 bytes for the SSE2 kernels, without alignment or aliasing contracts.
//
// Included only by files built for an x86 instruction set; every function has internal linkage, so that no copy
// built for a later instruction set can be linked into a file built for an earlier one.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace quorvane::dsp::x86 {
namespace {

inline __m128i load16(const void* p) {
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}
inline void store16(void* p, __m128i v) {
    _mm_storeu_si128(static_cast<__m128i*>(p), v);
}
inline __m128i load8(const void* p) {
    return _mm_loadl_epi64(static_cast<const __m128i*>(p));
}
inline void store8(void* p, __m128i v) {
    _mm_storel_epi64(static_cast<__m128i*>(p), v);
}
inline __m128i load4(const void* p) {
    std::int32_t v;
    std::memcpy(&v, p, sizeof v);
    return _mm_cvtsi32_si128(v);
}
inline void store4(void* p, __m128i v) {
    const std::int32_t value = _mm_cvtsi128_si32(v);
    std::memcpy(p, &value, sizeof value);
}
inline __m128i load2(const void* p) {
    std::uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return _mm_cvtsi32_si128(v);
}
inline void store2(void* p, __m128i v) {
    const auto value = static_cast<std::uint16_t>(_mm_cvtsi128_si32(v));
    std::memcpy(p, &value, sizeof value);
}

// Loads or stores `Bytes` bytes, the low part of the register.
template <int Bytes>
inline __m128i load_bytes(const void* p) {
    if constexpr (Bytes == 16) {
        return load16(p);
    } else if constexpr (Bytes == 8) {
        return load8(p);
    } else if constexpr (Bytes == 4) {
        return load4(p);
    } else {
        static_assert(Bytes == 2);
        return load2(p);
    }
}
template <int Bytes>
inline void store_bytes(void* p, __m128i v) {
    if constexpr (Bytes == 16) {
        store16(p, v);
    } else if constexpr (Bytes == 8) {
        store8(p, v);
    } else if constexpr (Bytes == 4) {
        store4(p, v);
    } else {
        static_assert(Bytes == 2);
        store2(p, v);
    }
}

// Stores the first `Bytes` bytes of the register, 0 to 16, in pieces of 8, 4, 2 and 1.
template <int Bytes>
inline void store_prefix(void* p, __m128i v) {
    auto* to = static_cast<std::uint8_t*>(p);
    if constexpr (Bytes == 16) {
        store16(to, v);
    } else if constexpr (Bytes >= 8) {
        store8(to, v);
        store_prefix<Bytes - 8>(to + 8, _mm_srli_si128(v, 8));
    } else if constexpr (Bytes >= 4) {
        store4(to, v);
        store_prefix<Bytes - 4>(to + 4, _mm_srli_si128(v, 4));
    } else if constexpr (Bytes >= 2) {
        store2(to, v);
        store_prefix<Bytes - 2>(to + 2, _mm_srli_si128(v, 2));
    } else if constexpr (Bytes == 1) {
        *to = static_cast<std::uint8_t>(_mm_cvtsi128_si32(v));
    }
}

// G samples of a plane in 16-bit lanes, and back: bytes are widened and packed with unsigned saturation.
template <class Sample, int G>
__m128i load_words(const Sample* p) {
    if constexpr (sizeof(Sample) == 1) {
        return _mm_unpacklo_epi8(load_bytes<G>(p), _mm_setzero_si128());
    } else {
        return load_bytes<2 * G>(p);
    }
}

template <class Sample, int G>
void store_words(Sample* p, __m128i v) {
    if constexpr (sizeof(Sample) == 1) {
        store_bytes<G>(p, _mm_packus_epi16(v, v));
    } else {
        store_bytes<2 * G>(p, v);
    }
}

// One sample value in every lane.
template <class Sample>
inline __m128i broadcast(int value) {
    if constexpr (sizeof(Sample) == 1) {
        return _mm_set1_epi8(static_cast<char>(value));
    } else {
        return _mm_set1_epi16(static_cast<std::int16_t>(value));
    }
}

// Stores `Count` samples of a row that repeats the 16 bytes of `v`, such as a flat row.
template <class Sample, int Count>
inline void store_repeated(Sample* p, __m128i v) {
    constexpr int bytes = Count * static_cast<int>(sizeof(Sample));
    if constexpr (bytes >= 16) {
        for (int offset = 0; offset < bytes; offset += 16) {
            store16(reinterpret_cast<char*>(p) + offset, v);
        }
    } else {
        store_bytes<bytes>(p, v);
    }
}

// `v` with its first sample replaced by `value`.
template <class Sample>
inline __m128i with_first_sample(__m128i v, int value) {
    if constexpr (sizeof(Sample) == 1) {
        return _mm_insert_epi16(v, (_mm_extract_epi16(v, 0) & 0xFF00) | value, 0);
    } else {
        return _mm_insert_epi16(v, value, 0);
    }
}

// Stores a row of `Count` samples whose first 16 bytes come from `head` and whose others repeat `rest`.
template <class Sample, int Count>
inline void store_row(Sample* p, __m128i head, __m128i rest) {
    constexpr int bytes = Count * static_cast<int>(sizeof(Sample));
    if constexpr (bytes > 16) {
        store16(p, head);
        for (int offset = 16; offset < bytes; offset += 16) {
            store16(reinterpret_cast<char*>(p) + offset, rest);
        }
    } else {
        store_bytes<bytes>(p, head);
    }
}

// Copies `Count` samples, 16 bytes at a time where the run allows.
template <class Sample, int Count>
inline void copy_samples(Sample* dst, const Sample* src) {
    constexpr int bytes = Count * static_cast<int>(sizeof(Sample));
    if constexpr (bytes >= 16) {
        for (int offset = 0; offset < bytes; offset += 16) {
            store16(reinterpret_cast<char*>(dst) + offset, load16(reinterpret_cast<const char*>(src) + offset));
        }
    } else {
        store_bytes<bytes>(dst, load_bytes<bytes>(src));
    }
}

// Sum of the four 32-bit lanes.
inline int horizontal_sum32(__m128i v) {
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(v);
}

// Rounding arithmetic shift of 32-bit lanes, the shift a run-time count.
inline __m128i round_shift32(__m128i v, __m128i rounding, int shift) {
    return _mm_sra_epi32(_mm_add_epi32(v, rounding), _mm_cvtsi32_si128(shift));
}

// 8 signed 16-bit values widened to two registers of 32-bit lanes.
inline __m128i widen_lo16(__m128i v) {
    return _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
}
inline __m128i widen_hi16(__m128i v) {
    return _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
}

}  // namespace
}  // namespace quorvane::dsp::x86
