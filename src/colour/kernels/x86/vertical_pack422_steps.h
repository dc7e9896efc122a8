// The loop of the vector kernels that double 4:2:0 chroma rows and pack them with luma into YUY2, UYVY, YVYU and
// VYUY in one pass, over the lanes of one instruction set. A lane set `L` gives its step (`L::pixels`, a multiple
// of 32), the bank and limits as vectors (`L::filter`, built from the window once per row), and `L::pack`, which
// filters the step's Cb and Cr samples from their four window rows, interleaves them with each other and with the
// luma and stores the packed bytes of the step in address order, in the store form it is given. The filter's sums are
// those of the byte-pair vertical filter, so the bytes are the portable kernel's. Banks of other tap counts, taps
// outside signed bytes or limits outside a byte are left to the portable kernel. Shared by the kernel files of each
// instruction set, so it has internal linkage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "colour/kernels/line_kernels.h"
#include "colour/kernels/x86/line_kernels_x86.h"

namespace quorvane::colour {
namespace {  // NOLINT(google-build-namespaces): internal linkage is the point

constexpr int pack422_taps = 4;  // the doubling bank of 4:2:0 chroma

// The rows of the two chroma planes in the order the layout stores them.
struct chroma_rows422 {
    const std::uint8_t* first[pack422_taps];
    const std::uint8_t* second[pack422_taps];
};

// The body of the layouts whose luma comes first or second, with Cb before Cr; the layouts with Cr first take it
// with the two planes' rows exchanged. A step's stores go out in address order, so that streaming stores fill each
// cache line before they start the next.
template <typename L, bool LumaFirst, bool CbFirst, pack422_store S>
std::uint32_t pack422_steps(std::uint8_t* destination, const std::uint8_t* luma, const chroma_window422& w,
                            std::uint32_t pixels) {
    if (w.taps != pack422_taps || w.lower < 0 || w.upper > 255 || w.lower > w.upper ||
        !byte_pair_taps(w.coefficients, w.taps, w.shift)) {
        return 0;
    }
    const typename L::filter f(w);
    chroma_rows422 rows{};
    for (int j = 0; j < pack422_taps; ++j) {
        rows.first[j] = CbFirst ? w.cb[j] : w.cr[j];
        rows.second[j] = CbFirst ? w.cr[j] : w.cb[j];
    }
    std::uint32_t x = 0;
    for (; x + L::pixels <= pixels; x += L::pixels) {
        L::template pack<LumaFirst, S>(f, rows, luma + x, x / 2, destination + 2 * std::size_t{x});
    }
    return x;
}

constexpr bool cb_first(packed422 l) {
    return l == packed422::yuy2 || l == packed422::uyvy;
}
constexpr bool luma_first(packed422 l) {
    return l == packed422::yuy2 || l == packed422::yvyu;
}

// Both store forms of the four layouts at `Level`.
template <typename L, int Level>
void put_pack422(colour_kernel_table& table) {
    [&]<int... K>(std::integer_sequence<int, K...>) {
        const auto put = [&]<packed422 Layout>() {
            auto& forms = table.vertical_pack422[static_cast<int>(Layout)];
            constexpr bool lf = luma_first(Layout), cf = cb_first(Layout);
            forms[static_cast<int>(pack422_store::streaming)].level[Level] =
                pack422_steps<L, lf, cf, pack422_store::streaming>;
            forms[static_cast<int>(pack422_store::unaligned)].level[Level] =
                pack422_steps<L, lf, cf, pack422_store::unaligned>;
        };
        (put.template operator()<static_cast<packed422>(K)>(), ...);
    }
    (std::make_integer_sequence<int, packed422_layouts>{});
}

}  // namespace
}  // namespace quorvane::colour
