// Range remapping of one plane: from the input format's code range and depth to the output's, for instance full to
// legal range or 8 to 10 bits, with the rounding terms that keep the converter's established results.
#pragma once

#include <cstdint>

namespace quorvane::colour {

struct pxc_range_step_params_t {
    std::uint32_t input_min, input_max, input_bits;
    std::uint32_t output_min, output_max, output_bits;
};

struct pxc_range_params_t {
    std::uint16_t input_min;
    std::uint16_t output_min;
    std::uint16_t output_max;
    std::uint16_t scale;
    std::uint16_t rounding;
    std::uint16_t shift;
    std::uint16_t rounding_div_scale;
    std::uint16_t depth_difference;
};
static_assert(sizeof(pxc_range_params_t) == 16);

pxc_range_params_t pxc_range_params(const pxc_range_step_params_t& step);

// Between a 10-bit format and the 16-bit containers of 10-bit samples (P010, P210) in one range the samples move by
// exactly the depth difference, codes outside a legal range's limits included, so that a round trip through the
// container is lossless.
pxc_range_params_t pxc_range_params_exact_shift(const pxc_range_step_params_t& step);

// Both sides of the step in the legal range of their own depths.
bool pxc_range_legal_depth_change(const pxc_range_step_params_t& step);

// Between legal ranges of two depths a code is the 8-bit code times 2^(bits - 8) (H.273), so black, white and
// neutral chroma keep their levels: raising shifts exactly, lowering rounds to nearest, and only the output's code
// range limits the result, so that codes beyond white and black move with the rest as a conversion at one depth
// keeps them.
pxc_range_params_t pxc_range_params_legal_shift(const pxc_range_step_params_t& step);

// The block of a range step: the exact shift into or out of a 10-bit container when the route asks for it, the
// shift between legal ranges of two depths, else the remap between the two ranges.
pxc_range_params_t pxc_range_params_for_step(const pxc_range_step_params_t& step, bool container_shift);

// The same remap with its shift folded into the scale and the rounding where the scale is a multiple of 2^shift
// (a depth increase by a power of two, 12 to 16 bits for one): (a * s * 2^k + r) >> k is a * s + (r >> k)
// exactly, and a block without a shift runs on the kernels' 16-bit lanes. Any other block comes back as it is.
pxc_range_params_t pxc_range_params_folded(const pxc_range_params_t& p);

// out = clamp(((max(in - input_min, 0) * scale + rounding) >> shift) + output_min, output_min, output_max)
constexpr std::uint32_t pxc_range_remap(const pxc_range_params_t& p, std::uint32_t sample) {
    const std::int32_t d = static_cast<std::int32_t>(sample) - p.input_min;
    const std::uint32_t above = d < 0 ? 0u : static_cast<std::uint32_t>(d);
    const std::uint32_t v = ((above * p.scale + p.rounding) >> p.shift) + p.output_min;
    return v < p.output_min ? p.output_min : (v < p.output_max ? v : p.output_max);
}

// For a block with no shift and a nonzero scale: the distance above input_min from which every code maps to
// output_max (0 when every code does). Below it the product and offset stay under output_max, inside 16 bits, so
// vector kernels remap with one 16-bit multiply, an add and a minimum.
constexpr std::uint32_t pxc_range_saturating_input(const pxc_range_params_t& p) {
    const std::uint32_t base = std::uint32_t{p.rounding} + p.output_min;
    return base >= p.output_max ? 0 : (p.output_max - base + p.scale - 1) / p.scale;
}

template <typename In, typename Out>
void pxc_aux_range_pack_c(Out* destination, const In* source, int count, const pxc_range_params_t& p) {
    for (int i = 0; i < count; ++i) {
        destination[i] = static_cast<Out>(pxc_range_remap(p, source[i]));
    }
}

}  // namespace quorvane::colour
