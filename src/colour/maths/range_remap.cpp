// Coefficients of the range-remapping stage.
#include "colour/maths/range_remap.h"

#include <iterator>

#include "colour/maths/colour_maths.h"

namespace quorvane::colour {
namespace {

// Turns a pair of code ranges and depths into the 16-bit integers of a remap: subtract the input
// minimum, scale, round, shift right, add the output minimum, clamp. A general step takes its
// scale from the ratio of the two code counts and rounds by half a unit, unless the table below
// lists that scale and shift. Pure depth changes start from the same block and then overwrite its
// scale, shift, rounding and limits with plain powers of two. The step chooser at the end picks
// between these forms, and folding works separately on a finished block.
struct rounding_row {
    std::uint16_t scale;
    std::uint16_t shift;
    std::uint16_t rounding;
};

// Rounding terms that differ from half a unit; searched in order, first match wins.
constexpr rounding_row rounding_table[] = {
    {220, 8, 108},      {225, 8, 62},       {149, 7, 60},       {131, 7, 63},       {146, 7, 58},
    {250, 8, 126},      {220, 7, 0},        {225, 7, 62},       {149, 6, 31},       {255, 7, 63},
    {131, 6, 29},       {146, 6, 30},       {250, 7, 60},       {128, 5, 0},        {146, 5, 26},
    {149, 5, 0},        {128, 4, 0},        {219, 5, 15},       {224, 5, 0},        {149, 4, 7},
    {255, 5, 15},       {130, 4, 6},        {146, 4, 0},        {249, 5, 15},       {128, 3, 0},
    {219, 4, 7},        {224, 4, 0},        {149, 3, 3},        {255, 4, 7},        {130, 3, 2},
    {146, 3, 0},        {249, 4, 7},        {32768, 16, 0},     {28160, 16, 22528}, {28800, 16, 14720},
    {38217, 16, 31931}, {32843, 16, 23243}, {33589, 16, 15527}, {37366, 16, 13852}, {32111, 16, 11826},
    {32841, 16, 23497}, {56192, 16, 28032}, {57472, 16, 28544}, {38217, 15, 16300}, {33514, 15, 16300},
    {37366, 15, 16354}, {64076, 16, 32136}, {224, 11, 992},     {232, 11, 1016},    {149, 10, 501},
    {130, 10, 510},     {135, 10, 454},     {146, 10, 470},     {255, 11, 837},     {132, 10, 488},
    {14400, 16, 8000},  {14080, 16, 23296}, {16384, 16, 16384}, {224, 8, 192},      {219, 8, 183},
};
static_assert(std::size(rounding_table) == 60);

}  // namespace

pxc_range_params_t pxc_range_params(const pxc_range_step_params_t& step) {
    // Both spans count codes, hence the + 1: full 8-bit to 16..235 gives 220 / 256 = 0.859375.
    const float scale = static_cast<float>(step.output_max - step.output_min + 1) /
                        static_cast<float>(step.input_max - step.input_min + 1);
    std::int64_t limit = 255;
    if (step.input_bits > 8) {
        limit = 65535;
    } else if (step.output_bits == 16) {
        limit = 32767;
    }
    int shift = pxc_fixed_point_shift(scale, limit, 0);
    if (shift < 0) {
        shift = 0;
    }
    if (shift > 16 && limit > 255) {
        shift = 16;
    }
    const float power = static_cast<float>(std::int64_t{1} << shift);
    // Adding 0.5 before the truncating cast rounds to nearest; the ceiling keeps an oversized
    // factor within 16 bits instead of letting the conversion overflow.
    const double scaled = static_cast<double>(power * scale) + 0.5;
    const auto scale_value = static_cast<std::uint16_t>(scaled < 65535.0 ? scaled : 65535.0);
    // Half a unit is the default; shift 0 has no fraction to round and would make the shift count
    // here negative.
    std::uint16_t rounding = shift == 0 ? 0 : static_cast<std::uint16_t>(1u << (shift - 1));
    // Scale and shift must both match, since scales such as 149 recur with several shifts. Scale
    // 220 at shift 8 takes 108 instead of 128: code 255 gives (255 * 220 + 108) >> 8 = 219, and
    // 235 after an output minimum of 16.
    for (const rounding_row& row : rounding_table) {
        if (row.scale == scale_value && row.shift == shift) {
            rounding = row.rounding;
            break;
        }
    }
    pxc_range_params_t p{};
    p.input_min = static_cast<std::uint16_t>(step.input_min);
    p.output_min = static_cast<std::uint16_t>(step.output_min);
    p.output_max = static_cast<std::uint16_t>(step.output_max);
    p.scale = scale_value;
    p.rounding = rounding;
    p.shift = static_cast<std::uint16_t>(shift);
    p.rounding_div_scale = scale_value == 0 ? 0 : static_cast<std::uint16_t>(rounding / scale_value);
    p.depth_difference = static_cast<std::uint16_t>(
        step.input_bits > step.output_bits ? step.input_bits - step.output_bits : step.output_bits - step.input_bits);
    return p;
}

pxc_range_params_t pxc_range_params_folded(const pxc_range_params_t& p) {
    const std::uint32_t unit = 1u << p.shift;
    // A shift of 16 or more cannot fold, because no nonzero 16-bit scale is a multiple of 65536.
    // Scale 32768 with shift 11 and rounding 1024 becomes scale 16, shift 0, rounding 0.
    if (p.shift == 0 || p.shift >= 16 || p.scale == 0 || p.scale % unit != 0) {
        return p;
    }
    pxc_range_params_t folded = p;
    folded.scale = static_cast<std::uint16_t>(p.scale >> p.shift);
    folded.rounding = static_cast<std::uint16_t>(p.rounding >> p.shift);
    folded.shift = 0;
    folded.rounding_div_scale = static_cast<std::uint16_t>(folded.rounding / folded.scale);
    return folded;
}

namespace {

// Every code moves by the depth difference, the footroom and headroom of a legal range too: nothing is clamped to
// the range's limits. Lowering truncates, or rounds to nearest when `nearest` is set.
pxc_range_params_t depth_shift(const pxc_range_step_params_t& step, bool nearest) {
    // Only the depth difference survives from the general block; every other field is replaced
    // below.
    pxc_range_params_t p = pxc_range_params(step);
    p.input_min = 0;
    p.output_min = 0;
    p.output_max = static_cast<std::uint16_t>((1u << step.output_bits) - 1);
    p.rounding = 0;
    if (step.output_bits > step.input_bits) {
        p.scale = static_cast<std::uint16_t>(1u << (step.output_bits - step.input_bits));
        p.shift = 0;
    } else {
        // Equal depths also land here and give the identity. From 10 to 8 bits with `nearest`, 940
        // becomes (940 + 2) >> 2 = 235, while 1023 rounds up to 256 and relies on output_max to
        // come back to 255.
        p.scale = 1;
        p.shift = static_cast<std::uint16_t>(step.input_bits - step.output_bits);
        if (nearest && p.shift != 0) {
            p.rounding = static_cast<std::uint16_t>(1u << (p.shift - 1));
        }
    }
    p.rounding_div_scale = static_cast<std::uint16_t>(p.rounding / p.scale);
    return p;
}

// Black at 16 x 2^(bits - 8) and a top below the depth's largest code.
bool legal_range(std::uint32_t lower, std::uint32_t upper, std::uint32_t bits) {
    // The depth test must come first, as bits - 8 would wrap for smaller depths. The top is not
    // pinned to one value, so at 10 bits both 940 and 960 pass with black at 64, but 1023 does
    // not.
    return bits >= 8 && bits <= 16 && lower == 16u << (bits - 8) && upper < (1u << bits) - 1;
}

}  // namespace

pxc_range_params_t pxc_range_params_exact_shift(const pxc_range_step_params_t& step) {
    return depth_shift(step, false);
}

bool pxc_range_legal_depth_change(const pxc_range_step_params_t& step) {
    return step.input_bits != step.output_bits && legal_range(step.input_min, step.input_max, step.input_bits) &&
           legal_range(step.output_min, step.output_max, step.output_bits);
}

pxc_range_params_t pxc_range_params_legal_shift(const pxc_range_step_params_t& step) {
    return depth_shift(step, true);
}

pxc_range_params_t pxc_range_params_for_step(const pxc_range_step_params_t& step, bool container_shift) {
    // The container request is tested first because a step between legal ranges would otherwise
    // round when lowering, where the container shift truncates.
    if (container_shift) {
        return pxc_range_params_exact_shift(step);
    }
    return pxc_range_legal_depth_change(step) ? pxc_range_params_legal_shift(step) : pxc_range_params(step);
}

}  // namespace quorvane::colour
