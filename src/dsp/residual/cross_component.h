// Portable cross-component prediction of 4:4:4 chroma residuals (H.265 8.6.6):
// rC += (ResScaleVal * ((rY << BitDepthC) >> BitDepthY)) >> 3, stored with 16-bit wrap-around.
//
// Each kernel has the luma shift (BitDepthC - BitDepthY) and the forms of both inputs built in: the luma
// block full or in DC-only form, the chroma block absent, full or in DC-only form.
#pragma once

#include <cstdint>

#include "dsp/sample.h"

namespace quorvane::dsp {

enum class ccp_chroma {
    absent,   // no coded chroma residual: the correction alone
    full,     // added to every chroma value
    dc_only,  // added to element 0 of the chroma block, which every value shares
};

// The correction of one luma value: luma shift first, then the scale, then the shift by 3.
constexpr int cross_component_correction(int luma, int scale, int luma_shift) {
    const int term = luma_shift >= 0 ? luma * (1 << luma_shift) : luma >> -luma_shift;
    return (scale * term) >> 3;
}

// One body of each form serves every luma shift; the slots of the groups name theirs.
template <bool LumaDc, ccp_chroma Chroma>
[[gnu::noinline]] void chroma_residual_from_luma(std::int16_t* chroma, const std::int16_t* luma, std::int16_t count,
                                                 std::int8_t scale, int luma_shift) {
    if (count <= 0) {
        return;
    }
    // Both DC values are read before anything is written; a chroma block that is set is not read at all.
    const int chroma_dc = Chroma == ccp_chroma::dc_only ? chroma[0] : 0;
    const int luma_dc_correction = LumaDc ? cross_component_correction(luma[0], scale, luma_shift) : 0;
    for (int i = 0; i < count; ++i) {
        const int correction = LumaDc ? luma_dc_correction : cross_component_correction(luma[i], scale, luma_shift);
        int base = 0;
        if constexpr (Chroma == ccp_chroma::full) {
            base = chroma[i];
        } else if constexpr (Chroma == ccp_chroma::dc_only) {
            base = chroma_dc;
        }
        chroma[i] = wrap16(base + correction);
    }
}

template <int LumaShift, bool LumaDc, ccp_chroma Chroma>
void cross_component(std::int16_t* chroma, const std::int16_t* luma, std::int16_t count, std::int8_t scale) {
    chroma_residual_from_luma<LumaDc, Chroma>(chroma, luma, count, scale, LumaShift);
}

}  // namespace quorvane::dsp
