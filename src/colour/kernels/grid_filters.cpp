// The portable grid filters and the table of every level.
#include "colour/kernels/grid_filters.h"

#include <cstddef>

#include "colour/kernels/x86/line_kernels_x86.h"
#include "runtime/cpu_features.h"

namespace quorvane::colour {
namespace {

// Writes destination[begin] up to but not including destination[end]; x is the absolute output
// position, which fixes both phase and source origin, so a line may be split anywhere. Nothing is
// clamped at the borders: the caller must pick a range whose taps all lie within readable source.
template <typename Out, typename In>
void horizontal_row(Out* destination, const In* source, std::uint32_t begin, std::uint32_t end,
                    const horizontal_grid& g) {
    // Half of the divisor, so the shift rounds to nearest: shift 6 adds 32, and a sum of 95
    // becomes 127 >> 6 = 1. Shift 0 has no half and would otherwise shift by -1.
    const std::int64_t rounding = g.shift > 0 ? (std::int64_t{1} << (g.shift - 1)) : 0;
    for (std::uint32_t x = begin; x < end; ++x) {
        const std::int16_t* taps = g.coefficients + static_cast<std::ptrdiff_t>(x % g.phases) * g.taps;
        const In* s = source + g.origin(x);
        // The sum is 64-bit because a single 16-bit tap times a 16-bit sample can already come
        // close to 2^31.
        std::int64_t sum = rounding;
        for (int j = 0; j < g.taps; ++j) {
            sum += static_cast<std::int64_t>(taps[j]) * s[j];
        }
        const std::int64_t v = sum >> g.shift;
        // Negative sums from negative taps are caught by the lower limit here. For byte output the
        // upper limit must not exceed 255, or the narrowing would drop high bits.
        destination[x] =
            static_cast<Out>(static_cast<std::uint16_t>(v < g.lower ? g.lower : (v > g.upper ? g.upper : v)));
    }
}

void horizontal_row_c(std::uint16_t* destination, const std::uint16_t* source, std::uint32_t begin, std::uint32_t end,
                      const horizontal_grid& g) {
    horizontal_row(destination, source, begin, end, g);
}

bool horizontal_bytes_row_c(std::uint8_t* destination, const std::uint8_t* source, std::uint32_t begin,
                            std::uint32_t end, const horizontal_grid& g) {
    horizontal_row(destination, source, begin, end, g);
    // The portable filter takes every grid, so a byte routine that declines can always fall back
    // to level 0.
    return true;
}

// Each level's filters hand what they do not take to the best level below them, so the levels register in order.
pxc_grid_filter_table detected_filters() {
    pxc_grid_filter_table t;
    t.wide.level[0] = horizontal_row_c;
    t.bytes.level[0] = horizontal_bytes_row_c;
    cpu_info_s cpu;
    cpu_info_init(&cpu);
    cpu_detect(&cpu, 0xFFFFFFFFu);
    if (cpu_has(&cpu, CPU_FLAG_SSE2) != 0) {
        register_sse2_grid_filters(t);
        register_sse2_horizontal_filter(t);
    }
    if (cpu_has(&cpu, CPU_FLAG_SSE41) != 0) {
        register_sse41_horizontal_filter(t);
    }
    if (cpu_has(&cpu, CPU_FLAG_AVX2) != 0) {
        register_avx2_grid_filters(t);
        register_avx2_horizontal_filter(t);
    }
    return t;
}

}  // namespace

const pxc_grid_filter_table& pxc_grid_filters() {
    // Detection runs on the first call only; the language makes this initialisation thread-safe,
    // and later calls return the same table.
    static const pxc_grid_filter_table table = detected_filters();
    return table;
}

}  // namespace quorvane::colour
