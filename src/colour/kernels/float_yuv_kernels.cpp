// Portable kernels between integer YUV and Y32F.
#include "colour/kernels/float_yuv_kernels.h"

#include <algorithm>
#include <cmath>

#include "colour/kernels/pixel_layouts.h"

namespace quorvane::colour {
namespace {

using pixel_layouts::load;
using pixel_layouts::store;
using u8 = std::uint8_t;
using i32 = std::int32_t;

// Samples of planar YUV, 8-bit (YV24) or 16-bit (W4nn), in plane order Y, V, U.
template <typename T>
void planar_to_float(u8* d0, const u8* s0, const u8* s1, const u8* s2, i32 n, const void* block) {
    // The block must be the one pxc_yuv_to_yuv_params builds for the integer side's depth and
    // limits; the sample width comes from T alone.
    const auto& p = *static_cast<const pxc_yuv_to_yuv_params_t*>(block);
    // 255 of full-range 8-bit luma is 255 / 256.
    const auto chroma = [&](T c) { return y32f_chroma(p, static_cast<float>(c)); };
    // A 64-bit index keeps 4 * i from overflowing on long lines; n of zero or less writes nothing.
    for (std::int64_t i = 0; i < n; ++i) {
        const float luma = y32f_luma(p, static_cast<float>(load<T>(s0, i)));
        // The float pixel is V, U, Y, A while the planes come as Y, V, U, so s1 fills lane 0 and
        // s2 lane 1.
        store(d0, 4 * i, chroma(load<T>(s1, i)));
        store(d0, 4 * i + 1, chroma(load<T>(s2, i)));
        store(d0, 4 * i + 2, luma);
        store(d0, 4 * i + 3, 1.0f);
    }
}

// Inverse of planar_to_float, with alpha ignored. y32f_code clamps while still in floating point,
// so the cast to T only truncates a value within the code limits. With luma limits 16 to 235 (span
// 220, add 16.5), 0.5 gives 126.5 and is stored as 126, while 1.0 gives 236.5 and is clamped to
// 235.
template <typename T>
void float_to_planar(u8* d0, u8* d1, u8* d2, const u8* s0, i32 n, const void* block) {
    const auto& p = *static_cast<const pxc_yuv_to_yuv_params_t*>(block);
    for (std::int64_t i = 0; i < n; ++i) {
        const auto chroma = [&](int k) {
            return static_cast<T>(
                y32f_code(load<float>(s0, 4 * i + k), p.chroma_span, p.chroma_add, p.chroma_minimum, p.chroma_maximum));
        };
        store(d1, i, chroma(0));
        store(d2, i, chroma(1));
        store(d0, i,
              static_cast<T>(
                  y32f_code(load<float>(s0, 4 * i + 2), p.luma_span, p.luma_add, p.luma_minimum, p.luma_maximum)));
    }
}

}  // namespace

// Entry 0 of each limit array is luma and entry 1 chroma; the other two are not read. bits must be
// 1 to 32 for the shift to be defined.
pxc_yuv_to_yuv_params_t pxc_yuv_to_yuv_params(std::uint32_t bits, const std::uint32_t (&lower)[4],
                                              const std::uint32_t (&upper)[4]) {
    const auto f = [](std::uint32_t v) { return static_cast<float>(v); };
    const float mid = f(1u << (bits - 1));
    // The values are positional and must follow the field order of the struct, where the chroma
    // minimum and maximum each precede their luma counterparts.
    return {f(upper[0] - lower[0] + 1),
            f(upper[1] - lower[1] + 1),
            f(lower[0]) + 0.5f,
            mid + 0.5f,
            f(lower[0]),
            mid,
            f(lower[1]),
            f(lower[0]),
            f(upper[1]),
            f(upper[0])};
}

pxc_yuv_to_yuv_vec_t pxc_yuv_to_yuv_vec(const pxc_yuv_to_yuv_params_t& p, std::uint32_t bits) {
    // For limits 16 to 235 this gives 16 + 0.5 * 219 / 220, about 16.498, against 16.5 in the
    // scalar block.
    const auto add = [](float minimum, float span) { return minimum + 0.5f * (span - 1.0f) / span; };
    const auto code = [](float v) { return static_cast<std::uint16_t>(v); };
    const float largest = bits > 8 ? 65535.0f : 255.0f;
    pxc_yuv_to_yuv_vec_t v{};
    std::fill_n(v.y_span, 4, p.luma_span);
    std::fill_n(v.c_span, 4, p.chroma_span);
    std::fill_n(v.y_add, 4, add(p.luma_minimum, p.luma_span));
    // Chroma is offset from its mid code, not its minimum, because the floats are signed around
    // zero.
    std::fill_n(v.c_add, 4, add(p.chroma_zero, p.chroma_span));
    std::fill_n(v.y_black, 4, p.luma_black);
    std::fill_n(v.c_zero, 4, p.chroma_zero);
    std::fill_n(v.c_clip_lo, 4, code(p.chroma_minimum));
    std::fill_n(v.y_clip_lo, 4, code(p.luma_minimum));
    // The gap is counted down from the sample type's largest code: an upper limit of 235 gives 20
    // at 8 bits, and 940 at 10 bits gives 65535 - 940 = 64595.
    std::fill_n(v.c_clip_hi_gap, 4, code(largest - p.chroma_maximum));
    std::fill_n(v.y_clip_hi_gap, 4, code(largest - p.luma_maximum));
    return v;
}

void pxc_register_float_yuv_kernels(pxc_kernel_table_t& table) {
    using id = pxc_format_id;
    const auto put = [&](id s, id d, auto k) { pxc_register_kernel(table, s, d, 0, pxc_kernel_group::C, k); };
    put(id::YV24, id::Y32F, planar_to_float<u8>);
    put(id::Y32F, id::YV24, float_to_planar<u8>);
    // One 16-bit instantiation serves all these depths, since the depth reaches the kernel only
    // through the block's spans, offsets and limits.
    for (id w : {id::W409, id::W410, id::W411, id::W412, id::W413, id::W414, id::W415, id::W416}) {
        put(w, id::Y32F, planar_to_float<std::uint16_t>);
        put(id::Y32F, w, float_to_planar<std::uint16_t>);
    }
}

}  // namespace quorvane::colour
