// The portable kernels of 4:2:0 chroma doubled vertically and packed with luma into the four packed 4:2:2 layouts:
// the readable statement of what the vector forms compute, and the kernel for the pixels they leave.
#include <cstddef>
#include <cstdint>

#include "colour/kernels/families.h"
#include "colour/kernels/x86/line_kernels_x86.h"

namespace quorvane::colour {
namespace {

using u8 = std::uint8_t;

// Sample x of the filter over `rows`: the rounded sum of the taps times the samples, shifted and clamped to the
// limits, its low byte stored as the 16-bit filter's output would be narrowed.
u8 filtered(const u8* const* rows, std::uint32_t x, const chroma_window422& w) {
    const std::int64_t rounding = w.shift > 0 ? (std::int64_t{1} << (w.shift - 1)) : 0;
    std::int64_t sum = rounding;
    for (int j = 0; j < w.taps; ++j) {
        sum += static_cast<std::int64_t>(w.coefficients[j]) * rows[j][x];
    }
    const std::int64_t v = sum >> w.shift;
    return static_cast<u8>(static_cast<std::uint16_t>(v < w.lower ? w.lower : (v > w.upper ? w.upper : v)));
}

// The byte of the first luma sample, the second, Cb and Cr in a pair of the layout.
struct pair_bytes {
    int y0, y1, cb, cr;
};
constexpr pair_bytes layout_bytes[packed422_layouts] = {{0, 2, 1, 3}, {1, 3, 0, 2}, {0, 2, 3, 1}, {1, 3, 2, 0}};

template <packed422 Layout>
void vertical_pack422_c(u8* destination, const u8* luma, std::int32_t count, const chroma_window422& w) {
    constexpr pair_bytes b = layout_bytes[static_cast<int>(Layout)];
    for (std::uint32_t p = 0; p < static_cast<std::uint32_t>(count) / 2; ++p) {
        u8* d = destination + 4 * std::size_t{p};
        d[b.y0] = luma[2 * std::size_t{p}];
        d[b.y1] = luma[2 * std::size_t{p} + 1];
        d[b.cb] = filtered(w.cb, p, w);
        d[b.cr] = filtered(w.cr, p, w);
    }
}

template <packed422 Layout>
void put(pxc_kernel_table_t& table) {
    pxc_kernel_cell_t<pxc_pack422_fn>& cell = table.pack422(Layout);
    pxc_kernel_group_t<pxc_pack422_fn>& group = cell.levels[0].groups[static_cast<int>(pxc_kernel_group::C)];
    group.slots[0] = vertical_pack422_c<Layout>;
    group.granularity = 2;
    cell.supported = 1;
}

}  // namespace

void pxc_register_pack422_kernels(pxc_kernel_table_t& table) {
    put<packed422::yuy2>(table);
    put<packed422::uyvy>(table);
    put<packed422::yvyu>(table);
    put<packed422::vyuy>(table);
}

bool pxc_pack422_vector_bank(const std::int16_t* coefficients, int phases, int taps, int shift, int lower, int upper) {
    if (taps != 4 || lower < 0 || upper > 255 || lower > upper) {
        return false;
    }
    for (int p = 0; p < phases; ++p) {
        if (!byte_pair_taps(coefficients + p * taps, taps, shift)) {
            return false;
        }
    }
    return true;
}

}  // namespace quorvane::colour
