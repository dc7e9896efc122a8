// Sample types and the arithmetic every portable kernel shares.
//
// Planes of bit depth 8 hold one byte per sample; planes of bit depth 9 to 14 hold one 16-bit word per sample
// with the value in its low bits. The tables have a row of kernels per depth; a kernel of 16-bit samples takes its
// depth as an argument where that measures as fast (docs/kernel_tables.md). Pure functions, safe on any thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace quorvane::dsp {

inline constexpr int min_bit_depth = 8;
inline constexpr int max_bit_depth = 14;
// Every table has one row per bit depth from 8 to 14.
inline constexpr int depth_count = max_bit_depth - min_bit_depth + 1;
// Depths 9 to 14 share the 16-bit sample type and sit in the rows behind the 8-bit one.
inline constexpr int wide_depth_count = depth_count - 1;

template <int Depth>
using sample_t = std::conditional_t<Depth == 8, std::uint8_t, std::uint16_t>;

template <int Depth>
inline constexpr int max_sample = (1 << Depth) - 1;

template <int Depth>
constexpr int clip_sample(int value) {
    return std::clamp(value, 0, max_sample<Depth>);
}

constexpr std::int16_t saturate16(int value) {
    return static_cast<std::int16_t>(std::clamp(value, -32768, 32767));
}

// Residual tools wrap instead of saturating; the SIMD twins do the same.
constexpr std::int16_t wrap16(int value) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<unsigned>(value)));
}

// Kernel contracts pass row pitches as unsigned 16-bit sample counts; a pitch above 32767 still counts forward.
// Kernels widen it at once, since rows above the block are addressed with negative multiples of it.
constexpr std::ptrdiff_t widen(std::uint16_t stride) {
    return static_cast<std::ptrdiff_t>(stride);
}

// Each table holds one row of 8-bit kernels and six rows of 16-bit kernels; `row<Sample>` picks the row of a depth
// for callers that are themselves templates on the sample type.
template <template <class> class Row>
struct depth_rows {
    Row<std::uint8_t> d8;
    Row<std::uint16_t> wide[wide_depth_count];

    template <class Sample>
    constexpr Row<Sample>& row([[maybe_unused]] int depth) {
        if constexpr (std::is_same_v<Sample, std::uint8_t>) {
            return d8;
        } else {
            return wide[depth - 9];
        }
    }
    template <class Sample>
    constexpr const Row<Sample>& row([[maybe_unused]] int depth) const {
        if constexpr (std::is_same_v<Sample, std::uint8_t>) {
            return d8;
        } else {
            return wide[depth - 9];
        }
    }
};

// Calls `body.template operator()<I>()` for every I from 0 to Count - 1; the table builders are loops of this.
template <int Count, class Body>
constexpr void static_for(Body&& body) {
    [&]<int... I>(std::integer_sequence<int, I...>) {
        (body.template operator()<I>(), ...);
    }
    (std::make_integer_sequence<int, Count>{});
}

// Calls `body.template operator()<Depth>()` for every depth from 8 to 14.
template <class Body>
constexpr void for_each_depth(Body&& body) {
    static_for<depth_count>([&]<int I>() { body.template operator()<I + min_bit_depth>(); });
}

}  // namespace quorvane::dsp
