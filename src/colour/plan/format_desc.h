// Format descriptors: what each plane of a converter format holds, how its chroma is subsampled, how many bytes a
// run of pixels takes and which code values each component may take in the frame's signal range.
//
// Pure functions over constant data; any thread may call them.
#pragma once

#include <cstdint>

#include "colour/plan/fourcc.h"

namespace quorvane::colour {

enum class colour_model : std::uint32_t { yuv = 0, rgb = 1, xyz = 2 };

// What one plane holds.
enum class plane_code : std::uint32_t {
    y = 0,
    u = 1,
    v = 2,
    r = 3,
    g = 4,
    b = 5,
    x = 6,
    z = 7,
    uv = 9,       // U and V interleaved, U first
    vu = 10,      // V and U interleaved, V first
    packed = 11,  // every component of a packed pixel
    none = 0x7FFFFFFF,
};

// Who asks for a descriptor: the checks (full-range limits always) or one side of a conversion.
enum class describe_role : int { check = 0, source = 1, destination = 2 };

struct sampling_factors {
    std::uint8_t vertical;
    std::uint8_t horizontal;
};

struct plane_storage {
    std::uint8_t bytes;
    std::uint8_t pixels;  // a run of `pixels` pixels takes `bytes` bytes
};

// Component slots: slot k is plane k for planar formats; luma, chroma, chroma, alpha for packed and semi-planar ones.
struct pxc_format_desc_t {
    pxc_format_id format;
    colour_model model;
    std::uint32_t interleaved;
    plane_code planes[4];
    std::uint32_t plane_count;
    std::uint8_t pixel_group;
    std::uint32_t component_mask[4];
    std::uint8_t defers_to_other_side;  // Y32F: limits and depth come from the other side of a step
    sampling_factors sampling[4];
    std::uint32_t plane_width[4];
    std::uint32_t plane_height[4];
    std::uint8_t bits[4];
    plane_storage storage[4];
    std::uint8_t stride_alignment_mask[4];
    std::uint32_t lower[4];
    std::uint32_t upper[4];
};

// Fills `desc` for the format and returns 0; returns 2 for id 52 and ids above 99 after storing only the id.
int pxc_format_describe(pxc_format_desc_t& desc, std::uint32_t format, describe_role role, bool full_range);

// The code limits of a described format: full range for the checks and for full-range frames; legal range for the
// colour slots of a conversion's legal-range frame (16 to 235 for luma, RGB and X'Y'Z', to 240 for chroma, scaled
// by the depth), the alpha slot always full.
void pxc_format_desc_fill(pxc_format_desc_t& desc, describe_role role, bool full_range);

// Highest legal code of a component with `bits` bits: margin 20 for luma, RGB and XYZ, 15 for chroma.
std::uint32_t pxc_legal_max(std::uint32_t margin, std::uint32_t bits);
std::uint32_t pxc_legal_min(std::uint32_t bits);

// True when the plane code names a chroma plane (single or interleaved).
constexpr bool is_chroma_code(plane_code code) {
    return code == plane_code::u || code == plane_code::v || code == plane_code::uv || code == plane_code::vu;
}

// Sets legal or full limits of one slot, or of every slot below the plane count when `slot` is -1.
void pxc_set_limits(pxc_format_desc_t& desc, bool full, int slot);

}  // namespace quorvane::colour
