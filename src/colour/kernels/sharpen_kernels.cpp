// The portable sharpening routine, its line driver and the kernels of columns 46 and 47.
#include "colour/kernels/sharpen_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "colour/kernels/line_samples.h"

namespace quorvane::colour {
namespace {

using u8 = std::uint8_t;

// Sharpening sums in 32 bits.
template <typename Sample>
std::int32_t load(const u8* line, std::ptrdiff_t i) {
    return load_sample<Sample, std::int32_t>(line, i);
}

// Weights the centre 8 and each of its eight neighbours -1, scales the sum by gain / 2^gain_shift
// and adds the centre back, so a flat area keeps its value at any gain. For a centre of 100 among
// neighbours of 90 the Laplacian is 80: gain 96 gives (7680 >> 8) + 100 = 130. Gain -31 gives
// -2480 >> 8 = -10, as the shift rounds down, and so 90.
template <typename Sample>
void sharpen_body(u8* const* destination, const u8* const* window, std::int32_t count, const void* block) {
    const auto& p = *static_cast<const pxc_sharpen_params_t*>(block);
    const u8* above = window[p.plane];
    const u8* centre = window[p.plane + 1];
    const u8* below = window[p.plane + 2];
    u8* out = destination[p.plane];
    // The reads at x - 1 and x + 1 reach one sample outside the run at either end, so the caller
    // must make those readable on all three lines.
    for (std::ptrdiff_t x = 0; x < count; ++x) {
        const std::int32_t c = load<Sample>(centre, x);
        std::int32_t neighbours = load<Sample>(centre, x - 1) + load<Sample>(centre, x + 1);
        for (const u8* line : {above, below}) {
            neighbours += load<Sample>(line, x - 1) + load<Sample>(line, x) + load<Sample>(line, x + 1);
        }
        const std::int32_t lap = 8 * c - neighbours;
        // The clamp works on the 32-bit sum, before the cast: narrowing first would wrap an 8-bit
        // overshoot of 260 to 4 instead of holding it at 255.
        const auto v = static_cast<Sample>(
            std::clamp<std::int32_t>(((lap * p.gain) >> p.gain_shift) + c, 0, static_cast<std::int32_t>(p.maximum)));
        std::memcpy(out + x * static_cast<std::ptrdiff_t>(sizeof(Sample)), &v, sizeof(Sample));
    }
}

// The three window lines' samples `first` .. `first + n - 1` in padded buffers, with the sample before and the
// one after (each the line's own end sample where the line has none), and their pointers at the first.
template <typename Sample>
struct padded_window {
    static constexpr std::int32_t room = 8;  // samples: at most six of the line and the two pads
    Sample samples[3][room];
    const u8* lines[3];

    padded_window(const u8* const* window, std::int32_t first, std::int32_t n, std::int32_t width) {
        for (int m = 0; m < 3; ++m) {
            for (std::int32_t i = -1; i <= n; ++i) {
                // The index is clamped to the whole line, not to the run, so a sample is repeated
                // just at the line's ends. On a line of 11, a run of 2 from pixel 9 stores samples
                // 8, 9, 10 and 10.
                samples[m][i + 1] = static_cast<Sample>(load<Sample>(window[m], std::clamp(first + i, 0, width - 1)));
            }
            // These pointers aim into the object's own array, so the object must outlive the
            // routine call, and a copy would still point at the first object.
            lines[m] = reinterpret_cast<const u8*>(&samples[m][1]);
        }
    }
};

template <typename Sample>
void portable_kernel(u8* const* destination, const u8* const* window, std::int32_t count, const void* block) {
    const pxc_sharpen_routine_fn body = sizeof(Sample) == 1 ? pxc_sharpen_body_8 : pxc_sharpen_body_16;
    pxc_sharpen_line<Sample>(destination, window, count, block, *static_cast<const pxc_sharpen_params_t*>(block), body,
                             body);
}

}  // namespace

void pxc_sharpen_body_8(u8* const* destination, const u8* const* window, std::int32_t count, const void* block) {
    sharpen_body<std::uint8_t>(destination, window, count, block);
}

void pxc_sharpen_body_16(u8* const* destination, const u8* const* window, std::int32_t count, const void* block) {
    sharpen_body<std::uint16_t>(destination, window, count, block);
}

template <typename Sample>
void pxc_sharpen_line(u8* const* destination, const u8* const* window, std::int32_t count, const void* main_block,
                      const pxc_sharpen_params_t& edge_block, pxc_sharpen_routine_fn main,
                      pxc_sharpen_routine_fn edge) {
    constexpr auto bytes = static_cast<std::ptrdiff_t>(sizeof(Sample));
    // Must come before any padding: with no pixels the index would be clamped to 0 .. -1, an
    // invalid range for std::clamp.
    if (count <= 0) {
        return;
    }
    // Six is the shortest line that yields a head pixel, a full step of four and a tail pixel.
    if (count < 6) {
        const padded_window<Sample> all(window, 0, count, count);
        edge(destination, all.lines, count, &edge_block);
        return;
    }
    const padded_window<Sample> head(window, 0, 1, count);
    edge(destination, head.lines, 1, &edge_block);
    // The middle starts at pixel 1 and leaves the tail 1 to 4 pixels, so its neighbour reads stay
    // on the line without pads. A line of 11 gives (11 - 2) / 4 * 4 = 8: pixel 0 is the head, 1 to
    // 8 the middle, 9 and 10 the tail.
    const std::int32_t middle = (count - 2) / 4 * 4;
    // One destination and three window lines are passed on, so the scalar block must have plane 0.
    u8* const out[1] = {destination[0] + bytes};
    const u8* const lines[3] = {window[0] + bytes, window[1] + bytes, window[2] + bytes};
    main(out, lines, middle, main_block);
    const padded_window<Sample> tail(window, middle + 1, count - middle - 1, count);
    u8* const end[1] = {destination[0] + (middle + 1) * bytes};
    edge(end, tail.lines, count - middle - 1, &edge_block);
}

// The template is defined in a source file, so other files can link to just the widths
// instantiated here.
template void pxc_sharpen_line<std::uint8_t>(u8* const*, const u8* const*, std::int32_t, const void*,
                                             const pxc_sharpen_params_t&, pxc_sharpen_routine_fn,
                                             pxc_sharpen_routine_fn);
template void pxc_sharpen_line<std::uint16_t>(u8* const*, const u8* const*, std::int32_t, const void*,
                                              const pxc_sharpen_params_t&, pxc_sharpen_routine_fn,
                                              pxc_sharpen_routine_fn);

// Sharpness 50 becomes strength 150 and gain trunc(48.5) = 48, while -50 stays as it is and gives
// trunc(-15.5) = -15. Sharpness 0 and -1 both give gain 0, which adds nothing to a sample.
pxc_sharpen_params_t pxc_sharpen_params(int sharpness, std::uint32_t bits) {
    const int v = sharpness;
    const int strength = v < -100 ? -100 : (v <= 0 ? v : (v < 100 ? 3 * v : 300));
    pxc_sharpen_params_t p{};
    // Rounds toward zero after adding a half, so that a negative strength rounds up.
    p.gain = static_cast<std::int16_t>(std::trunc(static_cast<float>(strength) * 0.32f + 0.5f));
    p.gain_shift = 8;
    p.plane = 0;
    p.maximum = static_cast<std::uint16_t>((1u << bits) - 1);
    return p;
}

// The result keeps the address of `scalar`, so that block must stay in place for as long as the
// vector block is used.
pxc_sharpen_vec_t pxc_sharpen_vec(const pxc_sharpen_params_t& scalar, std::uint32_t bits) {
    pxc_sharpen_vec_t v{};
    std::fill(std::begin(v.gain), std::end(v.gain), scalar.gain);
    // For 10 bits this is 65536 - 1024 = 64512; for 16 bits it is 0, as no room is left above the
    // highest code.
    std::fill(std::begin(v.clip_neg), std::end(v.clip_neg), static_cast<std::uint16_t>(65536u - (1u << bits)));
    v.portable = &scalar;
    return v;
}

void pxc_register_sharpen_kernels(pxc_kernel_table_t& table) {
    pxc_register_kernel(table, pxc_aux_column::sharpen_8, 0, pxc_kernel_group::C,
                        static_cast<pxc_aux_lines_fn>(portable_kernel<std::uint8_t>));
    pxc_register_kernel(table, pxc_aux_column::sharpen_16, 0, pxc_kernel_group::C,
                        static_cast<pxc_aux_lines_fn>(portable_kernel<std::uint16_t>));
}

}  // namespace quorvane::colour
