// Portable repacks between the 8-bit RGB layouts: one template over a reader and a writer per layout, registered
// at level 0 in every cell of the kernel table that joins two of them.
#include "colour/kernels/families.h"

#include "colour/kernels/pixel_layouts.h"

#include <cstdint>
#include <type_traits>

namespace quorvane::colour {
namespace {

using namespace pixel_layouts;

template <typename Dst, typename Src>
void repack(std::uint8_t* const* d, const std::uint8_t* const* s, std::int32_t n) {
    for (std::int64_t i = 0; i < n; ++i) {
        rgba8 c = Src::load(s, i);
        if constexpr (!Src::alpha) {
            c.a = 255;  // a destination with alpha gets an opaque picture
        }
        Dst::store(d, i, c);
    }
}

// The call forms of format-pair kernels: destination planes, source planes, the pixel count, the parameters.
template <typename Dst, typename Src>
void repack_1_1(std::uint8_t* d0, const std::uint8_t* s0, std::int32_t n, const void*) {
    std::uint8_t* const d[] = {d0};
    const std::uint8_t* const s[] = {s0};
    repack<Dst, Src>(d, s, n);
}

template <typename Dst, typename Src>
void repack_3_1(std::uint8_t* d0, std::uint8_t* d1, std::uint8_t* d2, const std::uint8_t* s0, std::int32_t n,
                const void*) {
    std::uint8_t* const d[] = {d0, d1, d2};
    const std::uint8_t* const s[] = {s0};
    repack<Dst, Src>(d, s, n);
}

template <typename Dst, typename Src>
void repack_1_3(std::uint8_t* d0, const std::uint8_t* s0, const std::uint8_t* s1, const std::uint8_t* s2,
                std::int32_t n, const void*) {
    std::uint8_t* const d[] = {d0};
    const std::uint8_t* const s[] = {s0, s1, s2};
    repack<Dst, Src>(d, s, n);
}

template <typename Dst, typename Src>
auto repack_kernel() {
    if constexpr (std::is_same_v<Dst, Src>) {
        return static_cast<pxc_pair_1_1_fn>(nullptr);  // not a cell
    } else if constexpr (Src::planes == 3) {
        return static_cast<decltype(&repack_1_3<Dst, Src>)>(repack_1_3<Dst, Src>);
    } else if constexpr (Dst::planes == 3) {
        return static_cast<decltype(&repack_3_1<Dst, Src>)>(repack_3_1<Dst, Src>);
    } else {
        return static_cast<decltype(&repack_1_1<Dst, Src>)>(repack_1_1<Dst, Src>);
    }
}

// The nine layouts, in one list so that every pair is instantiated once.
template <typename... L>
struct layouts {};
using all_layouts = layouts<bgra, argb, r555, r565, rgb3, bgr3, bgr4, planar_pixels, rgba>;
constexpr pxc_format_id ids[] = {pxc_format_id::BGRA, pxc_format_id::ARGB, pxc_format_id::R555,
                                 pxc_format_id::R565, pxc_format_id::RGB3, pxc_format_id::BGR3,
                                 pxc_format_id::BGR4, pxc_format_id::R24P, pxc_format_id::RGBA};

template <typename Src, typename... Dst>
void register_row(pxc_kernel_table_t& table, pxc_format_id source, layouts<Dst...>) {
    int k = 0;
    // A pair that the table does not register is refused there and costs nothing.
    ((pxc_register_kernel(table, source, ids[k], 0, pxc_kernel_group::C, repack_kernel<Dst, Src>()), ++k), ...);
}

template <typename... Src>
void register_all(pxc_kernel_table_t& table, layouts<Src...>) {
    int k = 0;
    ((register_row<Src>(table, ids[k], all_layouts{}), ++k), ...);
}

}  // namespace

void pxc_register_rgb_repacks(pxc_kernel_table_t& table) {
    register_all(table, all_layouts{});
}

}  // namespace quorvane::colour
