// The load/store forms of the cell table's six SIMD slots for SSE2 kernels: a kernel is written once as
// `run<AlignedLoad, store_kind>` and registered in all six forms. Accesses of 16 bytes follow the form; narrower
// ones are the same in every form. Shared by the kernel files of the single-pass repacks, so it has internal
// linkage.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "colour/kernels/kernel_table.h"

namespace quorvane::colour {
namespace {  // NOLINT(google-build-namespaces): internal linkage is the point

enum class store_kind { aligned, streaming, unaligned };

template <bool Aligned>
__m128i load16(const std::uint8_t* p) {
    if constexpr (Aligned) {
        return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
    } else {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }
}

template <store_kind S>
void store16(std::uint8_t* p, __m128i v) {
    if constexpr (S == store_kind::aligned) {
        _mm_store_si128(reinterpret_cast<__m128i*>(p), v);
    } else if constexpr (S == store_kind::streaming) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(p), v);
    } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    }
}

// Keeps the compiler from cloning a routine for each constant argument of its callers (where it knows how).
#ifndef QVR_ONE_BODY
#if __has_cpp_attribute(gnu::noipa)
#define QVR_ONE_BODY gnu::noipa
#else
#define QVR_ONE_BODY gnu::noinline
#endif
#endif

// A 16-byte store of a kind known only at run time, for kernels bound by their table reads, where one body serves
// the three store kinds.
inline void store16(std::uint8_t* p, __m128i v, store_kind kind) {
    if (kind == store_kind::aligned) {
        store16<store_kind::aligned>(p, v);
    } else if (kind == store_kind::streaming) {
        store16<store_kind::streaming>(p, v);
    } else {
        store16<store_kind::unaligned>(p, v);
    }
}

inline __m128i load8(const std::uint8_t* p) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}
inline void store8(std::uint8_t* p, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}
inline __m128i load4(const std::uint8_t* p) {
    std::int32_t v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}
inline void store4(std::uint8_t* p, __m128i v) {
    const std::int32_t w = _mm_cvtsi128_si32(v);
    std::memcpy(p, &w, 4);
}

// Runs `step(i)` for the steps i = 0 .. steps - 1 of a line, two an iteration. On some processors a loop of one short
// step (some 70 to 110 bytes of code) takes 1.6 times as long a step when its first instruction lies in the first 12
// bytes of a 64-byte line, which a change anywhere else in the library can bring about; with two steps an iteration
// the loop runs as fast as the best placement of one step, wherever it lies.
template <typename Step>
inline void two_steps_an_iteration(std::int32_t steps, Step step) {
    std::int32_t i = 0;
    for (; i + 2 <= steps; i += 2) {
        step(i);
        step(i + 1);
    }
    if (i < steps) {
        step(i);
    }
}

// Whether a kernel's 16-byte loads (or stores) differ between the slot forms: a kernel whose loads are all
// narrower says `static constexpr bool loads_vary = false` (or `stores_vary`), and its forms that would be copies
// of one another are registered as one routine.
template <typename K>
constexpr bool slot_loads_vary() {
    if constexpr (requires { K::loads_vary; }) {
        return K::loads_vary;
    } else {
        return true;
    }
}
template <typename K>
constexpr bool slot_stores_vary() {
    if constexpr (requires { K::stores_vary; }) {
        return K::stores_vary;
    } else {
        return true;
    }
}

// The six slot forms of a kernel, in slot order 1 .. 6, at `level` (1 unless given) in `group` (C unless given).
template <typename K>
void put_slots(pxc_kernel_table_t& table, pxc_format_id source, pxc_format_id destination, int level = 1,
               pxc_kernel_group group = pxc_kernel_group::C) {
    using enum store_kind;
    constexpr bool later_aligned = !slot_loads_vary<K>();  // slots 4 .. 6 load as 1 .. 3 do when loads never vary
    constexpr store_kind streamed = slot_stores_vary<K>() ? streaming : aligned;
    constexpr store_kind plain = slot_stores_vary<K>() ? unaligned : aligned;
    const decltype(&K::template run<true, aligned>) forms[6] = {
        &K::template run<true, aligned>,
        &K::template run<true, streamed>,
        &K::template run<true, plain>,
        &K::template run<later_aligned, aligned>,
        &K::template run<later_aligned, streamed>,
        &K::template run<later_aligned, plain>,
    };
    pxc_register_simd_kernel(table, source, destination, level, group, forms);
}

}  // namespace
}  // namespace quorvane::colour
