// Conversion route planning: which operations a request needs (repacking, colour matrices, HDR transfer
// conversion, depth and range changes, chroma resampling, size scaling, brightness, sharpness, overlays, field swap,
// deinterlacing), in which order and through which intermediate formats. Work that needs full chroma resolution or
// precision happens on planar 4:4:4 data at the higher depth; reductions come last.
#pragma once

#include <cstdint>

#include "colour/plan/format_desc.h"
#include "colour/records.h"
#include "colour/support/host_allocator.h"

namespace quorvane::colour {

enum class step_kind : int {
    format_pair = 0,
    primaries = 1,
    brightness = 2,
    sharpness = 3,
    overlay = 4,
    upsample_v = 5,
    downsample_v = 6,
    upsample_h = 7,
    downsample_h = 8,
    scale_h = 9,
    scale_v = 10,
    depth_increase = 11,
    range_remap = 12,
    deinterlace = 13,
    copy = 14,
    field_swap = 15,
    hdr = 16,
};

struct route_step {
    step_kind kind;
    int plane;  // the plane of single-plane steps, -1 for steps over the whole picture
    pxc_format_desc_t in;
    pxc_format_desc_t out;
    bool deinterlace_here = false;  // a vertical resampling step that also deinterlaces
    bool after_hdr = false;         // the picture is already in the destination's colorimetry
    bool exact_shift = false;       // a depth change between 10-bit samples and their 16-bit container
    std::uint32_t osd_bits = 8;     // an overlay step: the depth of OVERLAY_OSD samples, the source's luma depth
};

struct route_request {
    pxc_format_desc_t source;
    pxc_format_desc_t destination;
    const pxc_frame_t* source_frame;
    const pxc_frame_t* destination_frame;
    std::uint32_t source_width, source_height;
    std::uint32_t destination_width, destination_height;  // the visible area
    const pxc_settings_t* settings;
};

struct pxc_route_t {
    host_vector<route_step> steps;  // the owner hands it the host's callbacks
    bool plain_copy = false;        // every plane is copied as it is
    const char* refusal = nullptr;  // why planning refused the request: a message for the host
};

// 0 planned; 3 when the request combines operations the route cannot serve; 2 when a format cannot be described.
int pxc_plan_route(const route_request& request, pxc_route_t& out);

int pxc_ranges_differ(const pxc_format_desc_t& a, const pxc_format_desc_t& b);

// The (vertical, horizontal) factors of slots 0, 1 and 2 are exactly (1,1) (1,1) (1,1); (1,1) (1,2) (1,2);
// (1,1) (2,2) (2,2); (1,1) (1,4) (1,4); (1,1) (2,4) (2,4); (1,2) (1,4) (1,4).
bool pxc_is_444_sampling(const pxc_format_desc_t& f);
bool pxc_is_422_sampling(const pxc_format_desc_t& f);
bool pxc_is_420_sampling(const pxc_format_desc_t& f);
bool pxc_is_411_sampling(const pxc_format_desc_t& f);
bool pxc_is_410_sampling(const pxc_format_desc_t& f);
bool pxc_is_211_sampling(const pxc_format_desc_t& f);

// The planar format of the state's sampling that a step unpacks into or changes the model in: at 4:4:4 the
// preferred model's (the state's own without `use_preference`) when a kernel cell leads there from the state.
// 0 with `picked` untouched for a depth that has no planar format, 3 for a sampling without one, or the result of
// describing the format. A state that defers to the other side takes the destination's depth.
int pxc_pick_planar_format(const pxc_format_desc_t& state, const pxc_format_desc_t& destination,
                           pxc_format_desc_t& picked, colour_model preferred, bool use_preference);
std::uint32_t pxc_format_id_of(const pxc_format_desc_t& state);

}  // namespace quorvane::colour
