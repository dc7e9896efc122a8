// Descriptor contents of every converter format.
#include "colour/plan/format_desc.h"

#include <algorithm>
#include <array>
#include <utility>

#include "colour/records.h"

namespace quorvane::colour {
namespace {

using id = pxc_format_id;
using pc = plane_code;

// Builds a table of pixel format layouts at compile time and turns its entries into the
// descriptors that callers own. Small helpers cover the layout families, and build_layouts files
// their results under the format id. pxc_format_describe copies one entry out, derives the plane
// count and the bits per component, and then has pxc_format_desc_fill work out the sample limits.
// pxc_set_limits can rewrite those limits afterwards, slot by slot. The table is constant, so
// descriptors are the only state that changes.
constexpr std::uint32_t mask_yuv = 0x7;
// The alpha variants add 0x100 to the colour mask: 0x7 becomes 0x107, and 0x38 becomes 0x138.
constexpr std::uint32_t mask_yuva = 0x107;
constexpr std::uint32_t mask_rgb = 0x38;
constexpr std::uint32_t mask_rgba = 0x138;
constexpr std::uint32_t mask_xyz = 0xC1;
// mask_yuv without its lowest bit, for a plane that holds the two chroma components and no luma.
constexpr std::uint32_t mask_uv = 0x6;

// planes, masks and storage are indexed by plane, while sampling is indexed by component with
// alpha in the fourth place.
struct layout {
    colour_model model;
    bool interleaved;
    pc planes[3];
    std::uint8_t group;
    std::uint32_t masks[3];
    sampling_factors sampling[4];
    std::uint8_t bits;
    std::uint8_t alpha_bits;
    plane_storage storage[3];
    bool alignment_128 = false;
    bool defers = false;
};

// s00 marks a component the format doesn't have; pxc_format_describe gives such a component zero
// bits.
constexpr sampling_factors s11{1, 1}, s12{1, 2}, s14{1, 4}, s22{2, 2}, s24{2, 4}, s44{4, 4}, s00{0, 0};
// Bytes, then the pixels they cover: {16, 6} for v210 means 16 bytes for six pixels, and {3, 2}
// for Y41P means 12 bytes for eight.
constexpr plane_storage b1{1, 1}, b2{2, 1}, b3{3, 1}, b4{4, 1}, b8{8, 1}, b16{16, 1};

// A single plane holds everything, so only the first entry of planes, masks and storage is filled.
// Without alpha the fourth factor is s00, and alpha_bits then has no effect on the descriptor.
constexpr layout packed(colour_model model, std::uint8_t group, std::uint32_t mask, bool alpha, sampling_factors s1,
                        std::uint8_t bits, std::uint8_t alpha_bits, plane_storage storage) {
    return {model, true,         {pc::packed, pc::none, pc::none},
            group, {mask, 0, 0}, {s11, s1, s1, alpha ? s11 : s00},
            bits,  alpha_bits,   {storage, {}, {}}};
}
// Luma has its own factor because Y211 thins out luma as well, with s12 beside s14 for chroma.
constexpr layout packed_422(std::uint8_t group, sampling_factors first, sampling_factors chroma, std::uint8_t bits,
                            plane_storage storage) {
    return {colour_model::yuv,
            true,
            {pc::packed, pc::none, pc::none},
            group,
            {mask_yuv, 0, 0},
            {first, chroma, chroma, s00},
            bits,
            0,
            {storage, {}, {}}};
}
// Samples above 8 bits take two bytes whatever their depth, so 9 and 16 bits are both stored as
// b2.
constexpr layout planar_yuv(sampling_factors luma, sampling_factors chroma, std::uint8_t bits) {
    const plane_storage s = bits > 8 ? b2 : b1;
    return {colour_model::yuv, false, {pc::y, pc::v, pc::u}, 0, {0, 0, 0}, {luma, chroma, chroma, s00}, bits, 0,
            {s, s, s}};
}
// Counts as interleaved because of the second plane, where an entry is a chroma pair and so twice
// the size of a luma sample: 1 and 2 bytes, or 2 and 4 when wide.
constexpr layout semi_planar(pc chroma_code, sampling_factors chroma, std::uint8_t bits, bool wide) {
    return {colour_model::yuv,
            true,
            {pc::y, chroma_code, pc::none},
            0,
            {0, mask_uv, 0},
            {s11, chroma, chroma, s00},
            bits,
            0,
            {wide ? b2 : b1, wide ? b4 : b2, {}}};
}
constexpr layout planar_rgb(std::uint8_t bits) {
    const plane_storage s = bits > 8 ? b2 : b1;
    return {colour_model::rgb, false, {pc::r, pc::g, pc::b}, 0, {0, 0, 0}, {s11, s11, s11, s00}, bits, 0, {s, s, s}};
}
constexpr layout planar_xyz(std::uint8_t bits) {
    const plane_storage s = bits > 8 ? b2 : b1;
    return {colour_model::xyz, false, {pc::x, pc::y, pc::z}, 0, {0, 0, 0}, {s11, s11, s11, s00}, bits, 0, {s, s, s}};
}
constexpr layout grey(std::uint8_t bits) {
    return packed(colour_model::yuv, 1, mask_yuv, false, s12, bits, 0, bits > 8 ? b2 : b1);
}

// Position alone decides the depth: the first id gets 9 and the last 16. Swapping two arguments
// still compiles and swaps their depths.
constexpr std::array<std::pair<id, std::uint8_t>, 8> deep_depths(id d9, id d10, id d11, id d12, id d13, id d14, id d15,
                                                                 id d16) {
    return {{{d9, 9}, {d10, 10}, {d11, 11}, {d12, 12}, {d13, 13}, {d14, 14}, {d15, 15}, {d16, 16}}};
}

// present tells a filled slot from a default one, so an id that was not set is refused instead of
// being described as an empty format.
struct layout_slot {
    bool present = false;
    layout value{};
};

constexpr std::array<layout_slot, pxc_format_count> build_layouts() {
    std::array<layout_slot, pxc_format_count> t{};
    // Slots are addressed by id, so the order of the calls matters only if an id is set twice,
    // when the last one wins. An id beyond the array stops the build, since this runs in constant
    // evaluation.
    auto set = [&t](id format, layout value) { t[static_cast<std::size_t>(format)] = {true, value}; };
    const colour_model yuv = colour_model::yuv, rgb = colour_model::rgb, xyz = colour_model::xyz;
    set(id::VUYA, packed(yuv, 1, mask_yuva, true, s11, 8, 8, b4));
    set(id::AYUV, packed(yuv, 1, mask_yuva, true, s11, 8, 8, b4));
    set(id::Y410, packed(yuv, 1, mask_yuva, true, s11, 10, 2, b4));
    set(id::Y416, packed(yuv, 1, mask_yuva, true, s11, 16, 16, b8));
    for (id f : {id::UYVY, id::YUY2, id::YVYU, id::VYUY}) {
        set(f, packed_422(2, s11, s12, 8, b2));
    }
    set(id::Y210, packed_422(2, s11, s12, 10, b4));
    set(id::Y216, packed_422(2, s11, s12, 16, b4));
    set(id::v216, packed_422(2, s11, s12, 16, b4));
    layout v210 = packed_422(6, s11, s12, 10, {16, 6});
    // Set on a local copy because packed_422 has no argument for it; it becomes a stride mask of
    // 127 in the descriptor.
    v210.alignment_128 = true;
    set(id::v210, v210);
    set(id::Y41P, packed_422(8, s11, s14, 8, {3, 2}));
    set(id::CLJR, packed_422(4, s11, s14, 8, b1));
    set(id::Y211, packed_422(4, s12, s14, 8, b2));
    set(id::YV24, planar_yuv(s11, s11, 8));
    set(id::YV16, planar_yuv(s11, s12, 8));
    set(id::YV12, planar_yuv(s11, s22, 8));
    set(id::fmt410P, planar_yuv(s11, s24, 8));
    set(id::fmt411P, planar_yuv(s11, s14, 8));
    set(id::fmt211P, planar_yuv(s12, s14, 8));
    set(id::YVU9, planar_yuv(s11, s44, 8));
    for (auto [f, bits] : deep_depths(id::W409, id::W410, id::W411, id::W412, id::W413, id::W414, id::W415, id::W416)) {
        set(f, planar_yuv(s11, s11, bits));
    }
    for (auto [f, bits] : deep_depths(id::W209, id::W210, id::W211, id::W212, id::W213, id::W214, id::W215, id::W216)) {
        set(f, planar_yuv(s11, s12, bits));
    }
    for (auto [f, bits] : deep_depths(id::W009, id::W010, id::W011, id::W012, id::W013, id::W014, id::W015, id::W016)) {
        set(f, planar_yuv(s11, s22, bits));
    }
    set(id::P210, semi_planar(pc::uv, s12, 16, true));
    set(id::P216, semi_planar(pc::uv, s12, 16, true));
    set(id::fmt210P, semi_planar(pc::uv, s12, 10, true));
    set(id::P010, semi_planar(pc::uv, s22, 16, true));
    set(id::P016, semi_planar(pc::uv, s22, 16, true));
    set(id::fmt010P, semi_planar(pc::uv, s22, 10, true));
    set(id::NV12, semi_planar(pc::uv, s22, 8, false));
    set(id::NV21, semi_planar(pc::vu, s22, 8, false));
    set(id::NV24, semi_planar(pc::uv, s11, 8, false));
    for (id f : {id::BGRA, id::ARGB, id::RGBA}) {
        set(f, packed(rgb, 1, mask_rgba, true, s11, 8, 8, b4));
    }
    set(id::R555, packed(rgb, 1, mask_rgb, false, s11, 8, 0, b2));
    set(id::R565, packed(rgb, 1, mask_rgb, false, s11, 8, 0, b2));
    set(id::RGB3, packed(rgb, 1, mask_rgb, false, s11, 8, 0, b3));
    set(id::BGR3, packed(rgb, 1, mask_rgb, false, s11, 8, 0, b3));
    set(id::BGR4, packed(rgb, 1, mask_rgb, false, s11, 8, 0, b4));
    set(id::R24P, planar_rgb(8));
    for (auto [f, bits] : deep_depths(id::R27P, id::R30P, id::R33P, id::R36P, id::R39P, id::R42P, id::R45P, id::R48P)) {
        set(f, planar_rgb(bits));
    }
    layout y32f = packed(yuv, 1, mask_yuva, true, s11, 16, 16, b16);
    y32f.defers = true;
    set(id::Y32F, y32f);
    set(id::B32F, packed(rgb, 1, mask_rgba, true, s11, 8, 8, b16));
    set(id::XYZ8, packed(xyz, 1, mask_xyz, false, s11, 8, 0, b3));
    set(id::XYZ12, packed(xyz, 1, mask_xyz, false, s11, 12, 0, {6, 1}));
    set(id::PLXYZ8, planar_xyz(8));
    for (auto [f, bits] : deep_depths(id::PLXYZ9, id::PLXYZ10, id::PLXYZ11, id::PLXYZ12, id::PLXYZ13, id::PLXYZ14,
                                      id::PLXYZ15, id::PLXYZ16)) {
        set(f, planar_xyz(bits));
    }
    for (id f : {id::AR10, id::AB10, id::DPX10}) {
        set(f, packed(rgb, 1, mask_rgba, true, s11, 10, 10, b4));
    }
    set(id::b64a, packed(rgb, 1, mask_rgba, true, s11, 16, 16, b8));
    set(id::A64L, packed(rgb, 1, mask_rgba, true, s11, 16, 16, b8));
    set(id::GRAY, grey(8));
    for (auto [f, bits] : deep_depths(id::Y09, id::Y10, id::Y11, id::Y12, id::Y13, id::Y14, id::Y15, id::Y16)) {
        set(f, grey(bits));
    }
    return t;
}

constexpr auto layouts = build_layouts();

}  // namespace

// Scales 16 to the depth: 16 at 8 bits, 64 at 10 and 4 at 6. Two branches are needed because bits
// - 8 would wrap to a huge shift count below 8.
std::uint32_t pxc_legal_min(std::uint32_t bits) {
    return bits >= 8 ? 16u << (bits - 8) : 16u >> (8 - bits);
}

// margin is the distance from the top at 8 bits: 20 gives 235 and 15 gives 240. bits must stay
// below 32 for the shift to be defined; the table goes up to 16.
std::uint32_t pxc_legal_max(std::uint32_t margin, std::uint32_t bits) {
    // At 10 bits this is 1023; margin 20 then takes off 80 + 4 - 1 = 83 and leaves 940, which is 4
    // times 235.
    const std::uint32_t top = (1u << bits) - 1;
    if (bits >= 8) {
        // The margin shifted up with ones shifted in below it.
        return top - ((margin << (bits - 8)) + (1u << (bits - 8)) - 1);
    }
    // At 6 bits, 63 - (20 >> 2) gives 58.
    return top - (margin >> (8 - bits));
}

// On refusal only desc.format is written and the other fields keep their old contents; on success
// the whole descriptor is replaced.
int pxc_format_describe(pxc_format_desc_t& desc, std::uint32_t format, describe_role role, bool full_range) {
    // The range test has to come first, as it guards the index into layouts.
    if (format >= pxc_format_count || !layouts[format].present) {
        desc.format = static_cast<pxc_format_id>(format);
        return pxc_invalid;
    }
    const layout& l = layouts[format].value;
    desc = {};
    desc.format = static_cast<pxc_format_id>(format);
    desc.model = l.model;
    desc.interleaved = l.interleaved ? 1 : 0;
    for (int k = 0; k < 4; ++k) {
        desc.planes[k] = k < 3 ? l.planes[k] : plane_code::none;
    }
    // Derived from the plane codes: 1 for packed formats, 2 for NV12 and 3 for planar ones.
    desc.plane_count = static_cast<std::uint32_t>(std::count_if(std::begin(desc.planes), std::end(desc.planes),
                                                                [](plane_code c) { return c != plane_code::none; }));
    desc.pixel_group = l.group;
    for (int k = 0; k < 3; ++k) {
        desc.component_mask[k] = l.masks[k];
        desc.storage[k] = l.storage[k];
        desc.sampling[k] = l.sampling[k];
    }
    desc.sampling[3] = l.sampling[3];
    desc.defers_to_other_side = l.defers ? 1 : 0;
    desc.stride_alignment_mask[0] = l.alignment_128 ? 127 : 0;
    for (int k = 0; k < 3; ++k) {
        // A zero factor means the component is absent, and its zero bits lead to limits of 0..0 in
        // pxc_format_desc_fill.
        desc.bits[k] = desc.sampling[k].vertical != 0 ? l.bits : 0;
    }
    desc.bits[3] = desc.sampling[3].vertical != 0 ? l.alpha_bits : 0;
    pxc_format_desc_fill(desc, role, full_range);
    return pxc_ok;
}

// Reads bits and model, so both must be set before the call.
void pxc_format_desc_fill(pxc_format_desc_t& desc, describe_role role, bool full_range) {
    for (int k = 0; k < 4; ++k) {
        desc.lower[k] = 0;
        desc.upper[k] = desc.bits[k] == 0 ? 0 : (1u << desc.bits[k]) - 1;
    }
    // The check role keeps the full code range even when full_range is false.
    if (role == describe_role::check || full_range) {
        return;
    }
    // Stops before index 3, so alpha keeps its full range in legal mode too.
    for (int k = 0; k < 3; ++k) {
        if (desc.bits[k] == 0) {
            continue;
        }
        // Only YUV has the wider chroma limits, 16..240 at 8 bits; all three RGB or XYZ components
        // get 16..235.
        const bool chroma = desc.model == colour_model::yuv && k != 0;
        desc.lower[k] = pxc_legal_min(desc.bits[k]);
        desc.upper[k] = pxc_legal_max(chroma ? 15 : 20, desc.bits[k]);
    }
}

// A negative slot means every plane of the descriptor, and otherwise just that one. Slots above 3
// do nothing, and slots with zero bits keep the limits they had.
void pxc_set_limits(pxc_format_desc_t& desc, bool full, int slot) {
    const int first = slot < 0 ? 0 : slot;
    const int last = slot < 0 ? static_cast<int>(desc.plane_count) : slot + 1;
    for (int k = first; k < last && k < 4; ++k) {
        const std::uint32_t bits = desc.bits[k];
        if (bits == 0) {
            continue;
        }
        desc.lower[k] = 0;
        desc.upper[k] = (1u << bits) - 1;
        if (!full) {
            desc.lower[k] = pxc_legal_min(bits);
            // The plane code picks the margin here, not the component index as in
            // pxc_format_desc_fill.
            desc.upper[k] = pxc_legal_max(is_chroma_code(desc.planes[k]) ? 15 : 20, bits);
        }
    }
}

}  // namespace quorvane::colour
