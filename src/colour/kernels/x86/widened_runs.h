// How the kernels of three planes that compute in 32-bit lanes (matrix3_kernels.h) cover a line: each
// vector of 16-bit samples is widened to two vectors of 32-bit lanes, both halves go through the same arithmetic,
// and the results are packed back, with the stores of a slot form (slot_forms.h). Written over the
// instruction set's lane operations (`Isa`: reg, lanes, widen_low, widen_high, pack_low_halves); internal linkage
// keeps each instance to its file.
#pragma once

#include <cstdint>

#include "colour/kernels/x86/slot_forms.h"

namespace quorvane::colour {
namespace {  // NOLINT(google-build-namespaces): internal linkage is the point

// One step's vectors of the three output rows, stored at sample x with the slot form's kind.
inline void store_rows(std::uint16_t* const (&planes)[3], std::uint32_t x, const __m128i (&out)[3], store_kind kind) {
    for (int k = 0; k < 3; ++k) {
        store16(reinterpret_cast<std::uint8_t*>(planes[k] + x), out[k], kind);
    }
}

// The plane pointers of a line held by value: a vector store may alias anything, so pointers read through the
// caller's arrays would be loaded again after every store.
struct line_planes {
    std::uint16_t* out[3];
    const std::uint16_t* in[3];
    line_planes(std::uint16_t* const (&o)[3], const std::uint16_t* const (&i)[3])
        : out{o[0], o[1], o[2]}, in{i[0], i[1], i[2]} {}
};

// The portable kernel on the samples from x to the end of the line.
template <typename Params, typename Portable>
void finish_line(const Params& p, Portable portable, std::uint16_t* const (&out)[3],
                 const std::uint16_t* const (&in)[3], std::uint32_t x, std::uint32_t count) {
    if (x < count) {
        std::uint16_t* const rest_out[3] = {out[0] + x, out[1] + x, out[2] + x};
        const std::uint16_t* const rest_in[3] = {in[0] + x, in[1] + x, in[2] + x};
        portable(p, rest_out, rest_in, count - x);
    }
}

// Whole vectors of samples from the start of the planes, then the portable kernel on the remainder. Each step loads
// the three input vectors before it stores, so an output plane may be its input plane.
// `half(in, out)` maps one 32-bit vector of each plane to one of each output plane, in plane order.
template <typename Isa, typename Params, typename Portable, typename Half>
void run_widened(const Params& p, Portable portable, std::uint16_t* const (&out)[3],
                 const std::uint16_t* const (&in)[3], std::uint32_t count, store_kind store, Half half) {
    using reg = typename Isa::reg;
    const line_planes line(out, in);
    std::uint32_t x = 0;
    for (; x + Isa::lanes <= count; x += Isa::lanes) {
        reg in_low[3], in_high[3], out_low[3], out_high[3];
        for (int k = 0; k < 3; ++k) {
            const reg samples = load16<false>(reinterpret_cast<const std::uint8_t*>(line.in[k] + x));
            in_low[k] = Isa::widen_low(samples);
            in_high[k] = Isa::widen_high(samples);
        }
        half(in_low, out_low);
        half(in_high, out_high);
        reg result[3];
        for (int k = 0; k < 3; ++k) {
            result[k] = Isa::pack_low_halves(out_low[k], out_high[k]);
        }
        store_rows(line.out, x, result, store);
    }
    finish_line(p, portable, line.out, line.in, x, count);
}

}  // namespace
}  // namespace quorvane::colour
