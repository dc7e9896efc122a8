// The overlays and the colorimetry line.
#include "colour/kernels/aux_kernels.h"

#include <algorithm>
#include <cstring>

#include "colour/kernels/x86/colorimetry_x86.h"

namespace quorvane::colour {
namespace {

// Copies the line, then draws the overlays in list order, so a later one covers or blends over an
// earlier one.
void overlay_row(std::uint16_t* const* d, const std::uint16_t* const* s, std::int32_t n, const void* block) {
    const auto& p = *static_cast<const pxc_overlay_line_params_t*>(block);
    if (n <= 0) {
        return;
    }
    const auto width = static_cast<std::uint32_t>(n);
    std::uint16_t* dst = d[0];
    std::memcpy(dst, s[0], std::size_t{width} * sizeof(std::uint16_t));
    const std::uint32_t h = p.horizontal, v = p.vertical, row = p.row;
    for (const pxc_overlay_t* o = p.overlays; o != nullptr; o = o->next) {
        // Positions are in full-grid pixels and are scaled to the plane: with v = 2, y = 10 and
        // height 20 cover plane rows 5 to 14.
        const std::uint32_t y0 = o->y / v, x0 = o->x / h, w = o->width / h;
        if (row < y0 || row >= y0 + o->height / v) {
            continue;
        }
        const std::uint32_t ink_bits = o->type == OVERLAY_OSD ? p.osd_bits : 8;
        const std::size_t ink_bytes = ink_bits > 8 ? 2 : 1;
        // Skips v overlay rows per plane row, so plane row 7 in that case reads overlay row (7 -
        // 5) * 2 = 4.
        const std::uint8_t* ink_row = o->luma + static_cast<std::size_t>((row - y0) * v) * o->width * ink_bytes;
        const auto ink = [&](std::uint32_t column) -> std::uint32_t {
            const std::uint8_t* at = ink_row + std::size_t{column} * ink_bytes;
            // Two-byte ink is read low byte first, one byte at a time, so neither alignment nor
            // host byte order matters.
            return ink_bytes == 2 ? static_cast<std::uint32_t>(at[0] | at[1] << 8) : at[0];
        };
        // The second condition clips an overlay that runs past the right edge.
        for (std::uint32_t i = 0; i < w && x0 + i < width; ++i) {
            if (p.luma == 0) {
                if (ink(h * i) != 0) {
                    // Inked chroma becomes neutral, for example 1024 / 2 = 512 at 10 bits, so the
                    // overlay shows without colour.
                    dst[x0 + i] = static_cast<std::uint16_t>((1u << p.bits) / 2);
                }
                continue;
            }
            const std::uint32_t a = ink(i);
            if (a == 0) {
                continue;
            }
            if (o->type == OVERLAY_LOGO) {
                // Logo ink is 8 bits, so a is at most 255 and 255 - a cannot wrap. At 10 bits, a =
                // 128 gives 2097152 / 65025 = 32, shifted to 128; over a sample of 400 it adds 127
                // * 400 / 255 = 199, making 327.
                const std::uint32_t blend = (a * a * a / 65025) << (p.bits > 8 ? p.bits - 8 : 0);
                dst[x0 + i] = static_cast<std::uint16_t>(blend + (255 - a) * dst[x0 + i] / 255);
            } else {
                const std::uint64_t top = (std::uint64_t{1} << p.bits) - 1,
                                    ink_top = (std::uint64_t{1} << ink_bits) - 1;
                // Replaces the sample with the ink rescaled to the plane's depth: 8-bit ink 128
                // becomes 128 * 1023 / 255 = 513 at 10 bits. The clamp keeps ink beyond its stated
                // depth from exceeding the top code.
                dst[x0 + i] = static_cast<std::uint16_t>(std::min<std::uint64_t>(a, ink_top) * top / ink_top);
            }
        }
    }
}

// The level-0 steps of the colorimetry cell in place on `rows`: the fixed-point matrices and the per-pixel curves.
void colorimetry_portable(const pxc_colorimetry_params_t& p, std::uint16_t* const (&rows)[3], std::uint32_t count) {
    // The order is fixed: the curves work on R, G and B, which the three rows hold only between
    // the two matrix runs.
    yuv_to_rgb_run(p.to_rgb, rows[0], rows[1], rows[2], count, true, false);
    p.state->apply(rows[0], rows[1], rows[2], count);
    rgb_to_yuv_run(p.to_yuv, rows[0], rows[1], rows[2], count, true, false);
}

// The inner routines by level; a level is there where its transfer line is, as both need the same instruction sets.
constexpr colorimetry_main_fn colorimetry_main[pxc_kernel_level_count] = {
    nullptr, pxc_aux_colorimetry_pack_sse2, pxc_aux_colorimetry_pack_l2_body, pxc_aux_colorimetry_pack_avx2_body};

// The colorimetry line of a level. At the SIMD levels the inner routine converts all but the last
// max(count mod 8, 4) pixels in single precision through the level's tables, and the level-0 steps the rest, so a
// line of fewer than 8 pixels takes them wholly.
template <int Level>
void colorimetry_row(std::uint16_t* const* d, const std::uint16_t* const* s, std::int32_t n, const void* block) {
    if (n <= 0) {
        return;
    }
    const auto& p = *static_cast<const pxc_colorimetry_params_t*>(block);
    const auto count = static_cast<std::uint32_t>(n);
    constexpr std::uint32_t group = 8, least_tail = 4;
    // 101 pixels leave a tail of 5 and a main part of 96, while 96 pixels leave 4 and 92.
    const std::uint32_t tail = std::max(count % group, least_tail);
    // Stays 0 at level 0, so the null entry of colorimetry_main is not called.
    const std::uint32_t main = Level > 0 && count > tail ? count - tail : 0;
    std::uint16_t* const out[3] = {d[0], d[1], d[2]};
    if (main != 0) {
        const std::uint16_t* const in[3] = {s[0], s[1], s[2]};
        colorimetry_main[Level](p, out, in, main);
    }
    std::uint16_t* const rest[3] = {d[0] + main, d[1] + main, d[2] + main};
    for (int k = 0; k < 3; ++k) {
        // The portable steps work in place, so the tail must first be in the destination; a plane
        // converted in place already has it there.
        if (d[k] != s[k]) {
            std::memcpy(rest[k], s[k] + main, std::size_t{count - main} * sizeof(std::uint16_t));
        }
    }
    colorimetry_portable(p, rest, count - main);
}

template <int Level>
void register_colorimetry_level(pxc_kernel_table_t& table) {
    // A level without a transfer line is left unregistered, as its inner routine depends on the
    // same instruction sets.
    if (transfer_lut_line(Level) != nullptr) {
        const pxc_aux_row_fn f = colorimetry_row<Level>;
        pxc_register_simd_kernel(table, pxc_aux_column::colorimetry, Level, pxc_kernel_group::C, {f, f, f, f, f, f});
    }
}

}  // namespace

// Chooses a kernel without knowing the line length, which the kernel receives with each call; the
// request therefore carries a width of 1. Levels set in `disabled` are passed on as the request's
// flags.
pxc_aux_row_fn pxc_aux_row_kernel(pxc_aux_column column, level_mask disabled) {
    pxc_kernel_request_t request{};
    request.width = 1;
    request.count_scale = 1;
    request.flags = disabled;
    return pxc_select_kernels(pxc_kernel_table().aux<pxc_aux_row_fn>(column), request, true).main;
}

void pxc_register_aux_kernels(pxc_kernel_table_t& table) {
    // Level 0 is registered without a condition, giving the column a portable kernel when no SIMD
    // level is present.
    pxc_register_kernel(table, pxc_aux_column::colorimetry, 0, pxc_kernel_group::C,
                        static_cast<pxc_aux_row_fn>(colorimetry_row<0>));
    register_colorimetry_level<1>(table);
    register_colorimetry_level<2>(table);
    register_colorimetry_level<3>(table);
    for (pxc_aux_column c : {pxc_aux_column::overlay_8, pxc_aux_column::overlay_16}) {
        // Both overlay columns share one routine, which reads the bit depths from its parameter
        // block.
        pxc_register_kernel(table, c, 0, pxc_kernel_group::C, static_cast<pxc_aux_row_fn>(overlay_row));
    }
}

}  // namespace quorvane::colour
