// Plane assignment of imported frames.
#include "colour/frame_import.h"

#include <algorithm>
#include <cstring>

#include "colour/plan/format_desc.h"
#include "colour/plan/fourcc.h"

namespace quorvane::colour {
namespace {

// FourCCs that store U before V while their format id keeps the converter's Y, V, U order.
bool stores_u_first(std::uint32_t code) {
    constexpr std::uint32_t codes[] = {fourcc("I420"), fourcc("IYUV"), fourcc("IMC3"), fourcc("IMC4"),
                                       fourcc("I422"), fourcc("I444"), fourcc("YUV9")};
    if (std::find(std::begin(codes), std::end(codes), code) != std::end(codes)) {
        return true;
    }
    // The X0nn, X2nn and X4nn families: "X", the sampling digit, two depth digits.
    return (code & 0xFF) == 'X' && pxc_format_from_fourcc(code) != pxc_format_id::unknown;
}

}  // namespace

void pxc_colour_desc_defaults(pxc_colour_desc_t& colour) {
    colour = {};
    colour.colour_primaries = 1;
    colour.transfer_characteristics = 1;
    colour.matrix_coefficients = 1;
    colour.signal_range = pxc_range_full;
}

int pxc_frame_from_layout(pxc_frame_t& frame, const pxc_plane_layout& layout) {
    std::memset(&frame, 0, sizeof(frame));
    frame.width = layout.width;
    frame.height = layout.height;
    pxc_colour_desc_defaults(frame.colour);
    std::fill(std::begin(frame.luma_phase_shift), std::end(frame.luma_phase_shift), 0.5f);
    std::fill(std::begin(frame.chroma_phase_shift), std::end(frame.chroma_phase_shift), 0.5f);
    frame.progressive = 1;
    const pxc_format_id format = pxc_format_from_fourcc(layout.fourcc);
    frame.format = static_cast<std::uint32_t>(format);
    if (format == pxc_format_id::unknown) {
        return pxc_invalid;
    }
    pxc_format_desc_t desc;
    pxc_format_describe(desc, frame.format, describe_role::check, true);
    for (std::uint32_t k = 0; k < desc.plane_count && k < 3; ++k) {
        frame.plane[k] = layout.plane[k];
        frame.stride[k] = layout.stride[k];
    }
    if (desc.plane_count == 3 && stores_u_first(layout.fourcc)) {
        // The record is 4-byte packed, so its pointers are exchanged by value: no reference may bind to them.
        std::uint8_t* const plane1 = frame.plane[1];
        frame.plane[1] = frame.plane[2];
        frame.plane[2] = plane1;
        const std::int32_t stride1 = frame.stride[1];
        frame.stride[1] = frame.stride[2];
        frame.stride[2] = stride1;
    }
    if (pxc_fourcc_is_alternative(layout.fourcc)) {
        frame.colour.signal_range = pxc_range_legal;
    }
    return pxc_ok;
}

}  // namespace quorvane::colour
