// The loop of the vector kernels that double 4:2:0 chroma rows and pack them with luma into YUY2, UYVY, YVYU and
// VYUY in one pass, over the lanes of one instruction set. A lane set `L` gives its step (`L::pixels`, a multiple
// of 32, the cells' granularity), the bank and limits as vectors (`L::filter`, built from the window once per row),
// and `L::pack`, which filters the step's Cb and Cr samples from their four window rows, interleaves them with each
// other and with the luma and stores the packed bytes of the step in address order, in the store kind it is
// given. The filter's sums are those of the byte-pair vertical filter, so the bytes are the portable kernel's for
// every bank that pxc_pack422_vector_bank accepts; the stage gives the others to the portable kernel. Shared by the
// kernel files of each instruction set, so it has internal linkage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "colour/kernels/kernel_table.h"
#include "colour/kernels/x86/slot_forms.h"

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
// cache line before they start the next. Loads are unaligned in every form.
template <typename L, bool LumaFirst, bool CbFirst, store_kind S>
void pack422_steps(std::uint8_t* destination, const std::uint8_t* luma, std::int32_t count, const chroma_window422& w) {
    const typename L::filter f(w);
    chroma_rows422 rows{};
    for (int j = 0; j < pack422_taps; ++j) {
        rows.first[j] = CbFirst ? w.cb[j] : w.cr[j];
        rows.second[j] = CbFirst ? w.cr[j] : w.cb[j];
    }
    const auto pixels = static_cast<std::uint32_t>(count);
    for (std::uint32_t x = 0; x + L::pixels <= pixels; x += L::pixels) {
        L::template pack<LumaFirst, S>(f, rows, luma + x, x / 2, destination + 2 * std::size_t{x});
    }
}

constexpr bool cb_first(packed422 l) {
    return l == packed422::yuy2 || l == packed422::uyvy;
}
constexpr bool luma_first(packed422 l) {
    return l == packed422::yuy2 || l == packed422::yvyu;
}

// The six slots of the four layouts' cells at `Level`: aligned, streaming and unaligned stores, under aligned and
// then unaligned loads, which are the same.
template <typename L, int Level>
void put_pack422(pxc_kernel_table_t& table) {
    [&]<int... K>(std::integer_sequence<int, K...>) {
        const auto put = [&]<packed422 Layout>() {
            constexpr bool lf = luma_first(Layout), cf = cb_first(Layout);
            using enum store_kind;
            const pxc_pack422_fn a = pack422_steps<L, lf, cf, aligned>;
            const pxc_pack422_fn s = pack422_steps<L, lf, cf, streaming>;
            const pxc_pack422_fn u = pack422_steps<L, lf, cf, unaligned>;
            pxc_kernel_group_t<pxc_pack422_fn>& group =
                table.pack422(Layout).levels[Level].groups[static_cast<int>(pxc_kernel_group::C)];
            const pxc_pack422_fn slots[pxc_kernel_slot_count] = {a, a, s, u, a, s, u};
            for (int k = 0; k < pxc_kernel_slot_count; ++k) {
                group.slots[k] = slots[k];
            }
            group.granularity = static_cast<std::int32_t>(L::pixels);
        };
        (put.template operator()<static_cast<packed422>(K)>(), ...);
    }
    (std::make_integer_sequence<int, packed422_layouts>{});
}

}  // namespace
}  // namespace quorvane::colour
