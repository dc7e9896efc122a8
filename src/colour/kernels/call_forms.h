// The call forms of the format-pair kernels (destination planes first, then source planes, the pixel count and
// the parameter block), made from one body over arrays of plane pointers.
#pragma once

#include <cstdint>

#include "colour/kernels/kernel_table.h"

namespace quorvane::colour::call_forms {

using u8 = std::uint8_t;
using i32 = std::int32_t;
using body_fn = void (*)(u8* const*, const u8* const*, i32, const void*);

template <body_fn Body>
void form_1_1(u8* d0, const u8* s0, i32 n, const void* b) {
    u8* const d[] = {d0};
    const u8* const s[] = {s0};
    Body(d, s, n, b);
}
template <body_fn Body>
void form_3_1(u8* d0, u8* d1, u8* d2, const u8* s0, i32 n, const void* b) {
    u8* const d[] = {d0, d1, d2};
    const u8* const s[] = {s0};
    Body(d, s, n, b);
}
template <body_fn Body>
void form_1_3(u8* d0, const u8* s0, const u8* s1, const u8* s2, i32 n, const void* b) {
    u8* const d[] = {d0};
    const u8* const s[] = {s0, s1, s2};
    Body(d, s, n, b);
}
template <body_fn Body>
void form_3_3(u8* d0, u8* d1, u8* d2, const u8* s0, const u8* s1, const u8* s2, i32 n, const void* b) {
    u8* const d[] = {d0, d1, d2};
    const u8* const s[] = {s0, s1, s2};
    Body(d, s, n, b);
}

// Body in the call form of its plane counts.
template <body_fn Body, int DstPlanes, int SrcPlanes>
constexpr auto form() {
    if constexpr (DstPlanes == 3 && SrcPlanes == 3) {
        return static_cast<pxc_pair_3_3_fn>(form_3_3<Body>);
    } else if constexpr (DstPlanes == 3) {
        return static_cast<pxc_pair_3_1_fn>(form_3_1<Body>);
    } else if constexpr (SrcPlanes == 3) {
        return static_cast<pxc_pair_1_3_fn>(form_1_3<Body>);
    } else {
        return static_cast<pxc_pair_1_1_fn>(form_1_1<Body>);
    }
}

// Registers a kernel written once per store kind, whose loads are the same in every form: slots 1 to 6 take its
// aligned, streaming and unaligned stores under aligned and then under unaligned loads.
template <body_fn Aligned, body_fn Streaming, body_fn Unaligned, int DstPlanes, int SrcPlanes>
void register_store_forms(pxc_kernel_table_t& table, pxc_format_id source, pxc_format_id destination, int level,
                          pxc_kernel_group group) {
    using fn = decltype(form<Aligned, DstPlanes, SrcPlanes>());
    const fn aligned = form<Aligned, DstPlanes, SrcPlanes>();
    const fn streaming = form<Streaming, DstPlanes, SrcPlanes>();
    const fn unaligned = form<Unaligned, DstPlanes, SrcPlanes>();
    const fn forms[6] = {aligned, streaming, unaligned, aligned, streaming, unaligned};
    pxc_register_simd_kernel(table, source, destination, level, group, forms);
}

}  // namespace quorvane::colour::call_forms
