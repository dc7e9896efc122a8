// The portable line kernels and the table that holds them.
#include "colour/kernels/line_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "colour/kernels/x86/line_kernels_x86.h"
#include "colour/records.h"
#include "colour/support/little_endian.h"
#include "runtime/cpu_features.h"

namespace quorvane::colour {
namespace {

template <bool Wide, bool Float>
void yuv_to_rgb_c(const pxc_yuv_to_rgb_params_t& p, std::uint16_t* s0, std::uint16_t* s1, std::uint16_t* s2,
                  std::uint32_t count) {
    yuv_to_rgb_run(p, s0, s1, s2, count, Wide, Float);
}

template <bool Wide, bool Float>
void rgb_to_yuv_c(const pxc_rgb_to_yuv_params_t& p, std::uint16_t* s0, std::uint16_t* s1, std::uint16_t* s2,
                  std::uint32_t count) {
    rgb_to_yuv_run(p, s0, s1, s2, count, Wide, Float);
}

template <bool Wide, bool Float>
void matrix3_c(const pxc_matrix3_params_t& p, std::uint16_t* s0, std::uint16_t* s1, std::uint16_t* s2,
               std::uint32_t count) {
    for (std::uint32_t x = 0; x < count; ++x) {
        const std::int32_t in[3] = {s0[x], s1[x], s2[x]};
        std::int32_t out[3];
        if constexpr (Float) {
            matrix3_float(p, in, out);
        } else {
            matrix3_fixed<Wide>(p, in, out);
        }
        s0[x] = static_cast<std::uint16_t>(out[0]);
        s1[x] = static_cast<std::uint16_t>(out[1]);
        s2[x] = static_cast<std::uint16_t>(out[2]);
    }
}

void narrow_row_c(std::uint8_t* destination, const std::uint16_t* source, std::uint32_t count) {
    for (std::uint32_t x = 0; x < count; ++x) {
        destination[x] = static_cast<std::uint8_t>(source[x]);
    }
}

void widen_row_c(std::uint16_t* destination, const std::uint8_t* source, std::uint32_t count) {
    std::copy(source, source + count, destination);
}

void pack4_row_c(std::uint8_t* destination, const std::uint16_t* const (&components)[4], std::uint8_t constant,
                 std::uint32_t count) {
    for (std::uint32_t x = 0; x < count; ++x) {
        for (int i = 0; i < 4; ++i) {
            destination[4 * x + i] = components[i] != nullptr ? static_cast<std::uint8_t>(components[i][x]) : constant;
        }
    }
}

void pack3_row_c(std::uint8_t* destination, const std::uint16_t* const (&components)[3], std::uint32_t count) {
    for (std::uint32_t x = 0; x < count; ++x) {
        for (int i = 0; i < 3; ++i) {
            destination[3 * x + i] = static_cast<std::uint8_t>(components[i][x]);
        }
    }
}

void pack3_wide_row_c(std::uint8_t* destination, const std::uint16_t* const (&components)[3], std::uint32_t count) {
    for (std::uint32_t x = 0; x < count; ++x) {
        for (int i = 0; i < 3; ++i) {
            put_le16(destination + 6 * std::size_t{x} + 2 * i, components[i][x]);
        }
    }
}

void pack_fields_row_c(std::uint8_t* destination, const std::uint16_t* const (&components)[3],
                       const std::uint16_t* alpha, std::uint32_t count, const field_layout& layout) {
    for (std::uint32_t x = 0; x < count; ++x) {
        std::uint32_t word = layout.fixed;
        for (int i = 0; i < 3; ++i) {
            word |= static_cast<std::uint32_t>(components[i][x]) << layout.shift[i];
        }
        if (alpha != nullptr) {
            word |= (alpha[x] & 3u) << 30;
        }
        for (int b = 0; b < 4; ++b) {
            destination[4 * x + b] = static_cast<std::uint8_t>(word >> (layout.big_endian ? 24 - 8 * b : 8 * b));
        }
    }
}

void pack4_wide_row_c(std::uint8_t* destination, const std::uint16_t* const (&components)[4], std::uint16_t constant,
                      std::uint32_t count, bool big_endian) {
    for (std::uint32_t x = 0; x < count; ++x) {
        for (int i = 0; i < 4; ++i) {
            const std::uint16_t v = components[i] != nullptr ? components[i][x] : constant;
            put_le16(destination + 8 * x + 2 * i, big_endian ? static_cast<std::uint16_t>(v << 8 | v >> 8) : v);
        }
    }
}

void unpack_v210_row_c(std::uint16_t* luma, std::uint16_t* cb, std::uint16_t* cr, const std::uint8_t* source,
                       std::uint32_t groups) {
    constexpr int luma_field[6] = {1, 3, 5, 7, 9, 11}, cb_field[3] = {0, 4, 8}, cr_field[3] = {2, 6, 10};
    for (std::uint32_t g = 0; g < groups; ++g) {
        std::uint16_t field[12];
        for (int word = 0; word < 4; ++word) {
            const std::uint8_t* p = source + 16 * std::size_t{g} + 4 * word;
            const std::uint32_t w = get_le32(p);
            for (int k = 0; k < 3; ++k) {
                field[3 * word + k] = static_cast<std::uint16_t>((w >> (10 * k)) & 0x3FF);
            }
        }
        for (int i = 0; i < 6; ++i) {
            luma[6 * g + i] = field[luma_field[i]];
        }
        for (int i = 0; i < 3; ++i) {
            cb[3 * g + i] = field[cb_field[i]];
            cr[3 * g + i] = field[cr_field[i]];
        }
    }
}

void pack_pairs_row_c(std::uint8_t* destination, const std::uint16_t* luma, const std::uint16_t* cb,
                      const std::uint16_t* cr, std::uint32_t groups, const pair_places& places, int) {
    for (std::uint32_t g = 0; g < groups; ++g) {
        std::uint8_t* group = destination + 4 * g;
        group[places.y0] = static_cast<std::uint8_t>(luma[2 * g]);
        group[places.y1] = static_cast<std::uint8_t>(luma[2 * g + 1]);
        group[places.cb] = static_cast<std::uint8_t>(cb[g]);
        group[places.cr] = static_cast<std::uint8_t>(cr[g]);
    }
}

void pack_pairs_wide_row_c(std::uint8_t* destination, const std::uint16_t* luma, const std::uint16_t* cb,
                           const std::uint16_t* cr, std::uint32_t groups, const pair_places& places, int shift) {
    const auto put = [&](std::uint8_t* group, int place, std::uint16_t v) {
        put_le16(group + 2 * place, static_cast<std::uint16_t>(v << shift));
    };
    for (std::uint32_t g = 0; g < groups; ++g) {
        std::uint8_t* group = destination + 8 * g;
        put(group, places.y0, luma[2 * g]);
        put(group, places.y1, luma[2 * g + 1]);
        put(group, places.cb, cb[g]);
        put(group, places.cr, cr[g]);
    }
}

colour_kernel_table portable_table() {
    colour_kernel_table t;
    t.yuv_to_rgb[0][0].level[0] = yuv_to_rgb_c<false, false>;
    t.yuv_to_rgb[0][1].level[0] = yuv_to_rgb_c<false, true>;
    t.yuv_to_rgb[1][0].level[0] = yuv_to_rgb_c<true, false>;
    t.yuv_to_rgb[1][1].level[0] = yuv_to_rgb_c<true, true>;
    t.rgb_to_yuv[0][0].level[0] = rgb_to_yuv_c<false, false>;
    t.rgb_to_yuv[0][1].level[0] = rgb_to_yuv_c<false, true>;
    t.rgb_to_yuv[1][0].level[0] = rgb_to_yuv_c<true, false>;
    t.rgb_to_yuv[1][1].level[0] = rgb_to_yuv_c<true, true>;
    t.narrow.level[0] = narrow_row_c;
    t.widen.level[0] = widen_row_c;
    t.pack3.level[0] = pack3_row_c;
    t.pack3_wide.level[0] = pack3_wide_row_c;
    t.pack4.level[0] = pack4_row_c;
    t.pack4_wide.level[0] = pack4_wide_row_c;
    t.unpack_v210.level[0] = unpack_v210_row_c;
    t.pack_fields.level[0] = pack_fields_row_c;
    t.pack_pairs.level[0] = pack_pairs_row_c;
    t.pack_pairs_wide.level[0] = pack_pairs_wide_row_c;
    register_portable_packed_pixels(t);
    register_portable_vertical_pack422(t);
    return t;
}

colour_kernel_table detected_table() {
    colour_kernel_table t = portable_table();
    cpu_info_s cpu;
    cpu_info_init(&cpu);
    cpu_detect(&cpu, 0xFFFFFFFFu);
    if (cpu_has(&cpu, CPU_FLAG_SSE2) != 0) {
        register_sse2_line_kernels(t);
        register_sse2_sample_repacks(t);
        register_sse2_readers(t);
        register_sse2_rgb_to_yuv_float(t);
        register_sse2_matrices(t);
        register_sse2_v210_rows(t);
        register_sse2_vertical_pack422(t);
    }
    if (cpu_has(&cpu, CPU_FLAG_SSE41) != 0) {
        register_sse41_line_kernels(t);
        register_sse41_sample_repacks(t);
        register_sse41_readers(t);
    }
    if (cpu_has(&cpu, CPU_FLAG_AVX2) != 0) {
        register_avx2_line_kernels(t);
        register_avx2_v210_rows(t);
        register_avx2_vertical_pack422(t);
    }
    return t;
}

}  // namespace

template <bool Wide, bool Float>
void pxc_matrix3_c(const pxc_matrix3_params_t& p, std::uint16_t* s0, std::uint16_t* s1, std::uint16_t* s2,
                   std::uint32_t count) {
    matrix3_c<Wide, Float>(p, s0, s1, s2, count);
}
template void pxc_matrix3_c<false, false>(const pxc_matrix3_params_t&, std::uint16_t*, std::uint16_t*, std::uint16_t*,
                                          std::uint32_t);
template void pxc_matrix3_c<false, true>(const pxc_matrix3_params_t&, std::uint16_t*, std::uint16_t*, std::uint16_t*,
                                         std::uint32_t);
template void pxc_matrix3_c<true, false>(const pxc_matrix3_params_t&, std::uint16_t*, std::uint16_t*, std::uint16_t*,
                                         std::uint32_t);
template void pxc_matrix3_c<true, true>(const pxc_matrix3_params_t&, std::uint16_t*, std::uint16_t*, std::uint16_t*,
                                        std::uint32_t);

const colour_kernel_table& colour_kernels() {
    static const colour_kernel_table table = detected_table();
    return table;
}

level_mask disabled_levels(std::uint32_t flags) {
    level_mask mask = 0;
    if ((flags & pxc_flag_no_level1) != 0) {
        mask |= 1u << 0;
    }
    if ((flags & pxc_flag_no_level2) != 0) {
        mask |= 1u << 1;
    }
    if ((flags & pxc_flag_no_level3) != 0) {
        mask |= 1u << 2;
    }
    return mask;
}

}  // namespace quorvane::colour
