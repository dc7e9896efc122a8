// How the in-place kernels of three planes that compute in 32-bit lanes (matrix3_kernels.h) cover a line: each
// vector of 16-bit samples is widened to two vectors of 32-bit lanes, both halves go through the same arithmetic,
// and the results are packed back, with the stores of a slot form (slot_forms.h). Written over the
// instruction set's lane operations (`Isa`: reg, lanes, widen_low, widen_high, pack_low_halves); internal linkage
// keeps each instance to its file.
#pragma once

#include <cstdint>

#include "colour/kernels/x86/slot_forms.h"

namespace quorvane::colour {
namespace {  // NOLINT(google-build-namespaces): internal linkage is the point

// One step's vectors of the three rows, stored in place at sample x with the slot form's kind.
inline void store_rows(std::uint16_t* const (&planes)[3], std::uint32_t x, const __m128i (&out)[3], store_kind kind) {
    for (int k = 0; k < 3; ++k) {
        store16(reinterpret_cast<std::uint8_t*>(planes[k] + x), out[k], kind);
    }
}

// Whole vectors of samples from the start of the planes, then the portable kernel on the remainder.
// `half(in, out)` maps one 32-bit vector of each plane to one of each output plane, in plane order.
template <typename Isa, typename Params, typename Portable, typename Half>
void run_widened(const Params& p, Portable portable, std::uint16_t* s0, std::uint16_t* s1, std::uint16_t* s2,
                 std::uint32_t count, store_kind store, Half half) {
    using reg = typename Isa::reg;
    std::uint16_t* const planes[3] = {s0, s1, s2};
    std::uint32_t x = 0;
    for (; x + Isa::lanes <= count; x += Isa::lanes) {
        reg in_low[3], in_high[3], out_low[3], out_high[3];
        for (int k = 0; k < 3; ++k) {
            const reg samples = load16<false>(reinterpret_cast<const std::uint8_t*>(planes[k] + x));
            in_low[k] = Isa::widen_low(samples);
            in_high[k] = Isa::widen_high(samples);
        }
        half(in_low, out_low);
        half(in_high, out_high);
        reg out[3];
        for (int k = 0; k < 3; ++k) {
            out[k] = Isa::pack_low_halves(out_low[k], out_high[k]);
        }
        store_rows(planes, x, out, store);
    }
    if (x < count) {
        portable(p, s0 + x, s1 + x, s2 + x, count - x);
    }
}

}  // namespace
}  // namespace quorvane::colour
