// The line arithmetic of chroma resampling and size scaling that the stages share: which input rows an output row
// of a vertical filter reads and with which taps, and one output line of a horizontal filter.
// A plan is built once per request; its bank is the caller's to keep, and the line functions take the bank's
// coefficients and offsets wherever the caller keeps them.
#pragma once

#include <cstdint>

#include "colour/kernels/line_kernels.h"
#include "colour/maths/resample_filters.h"
#include "colour/plan/route.h"
#include "colour/records.h"

namespace quorvane::colour {

// What the filters take of a request besides the step.
struct pxc_resample_context {
    const pxc_frame_t* source = nullptr;
    const pxc_frame_t* destination = nullptr;
    const pxc_settings_t* settings = nullptr;
    pxc_filter_fn weight = nullptr;              // the chroma resampling weights
    const pxc_callbacks_t* callbacks = nullptr;  // the bank's memory; the process heap when null
};

// A vertical fixed-ratio filter (chroma resampling or deinterlacing) or a vertical Lanczos scale.
struct pxc_vertical_filter_t {
    int taps = 0;
    int shift = 0;
    int lower = 0, upper = 0;
    std::uint32_t width = 0;      // outputs per line
    std::uint32_t in_height = 0;  // rows of the input plane
    bool rational = false;        // a scale: outputs of phase o % d start at first[o % d] + s * (o / d)
    int d = 1, s = 1;
    int ratio = 1;  // a fixed-ratio filter
    bool up = true;
    bool deinterlace = false;
    bool field_wise = false;  // each field of an interlaced plane is filtered on its own
    bool doubled = false;     // one field interpolated to the full height
    std::int64_t line_offset = 0;
};

// The input rows (each within the plane, and within its field when field-wise) that output row y reads, one per
// tap; returns the phase whose taps apply. `first` is the rational bank's first inputs.
int pxc_vertical_window(const pxc_vertical_filter_t& f, const int* first, std::uint32_t y, std::uint32_t* rows);

// Plans the vertical step (fixed ratio, deinterlace or scale) over an input plane of `in_height` rows and `width`
// samples; `span` gets the rows of the input that one output row reads at most.
filter_bank pxc_plan_vertical_filter(const route_step& step, const pxc_resample_context& c, std::uint32_t width,
                                     std::uint32_t in_height, bool deinterlace, pxc_vertical_filter_t& f,
                                     std::uint32_t& span);

// A horizontal fixed-ratio filter or a horizontal Lanczos scale. Outputs [begin, end) read inside the line and go
// to the line kernel; those before and up to `produced` clamp their reads to the line; the rest repeat the last.
struct pxc_horizontal_filter_t {
    horizontal_grid grid{};  // its coefficients and offsets are given at each call
    std::int32_t fixed_offsets[4] = {};
    bool rational = false;  // the offsets are the bank's first inputs
    std::uint32_t begin = 0, end = 0, produced = 0, width = 0;
    std::int64_t last = 0;  // the last input sample
};

// Plans the horizontal step over input lines of `in_width` samples.
filter_bank pxc_plan_horizontal_filter(const route_step& step, const pxc_resample_context& c, std::uint32_t in_width,
                                       pxc_horizontal_filter_t& f);

// The offsets a horizontal plan's grid takes: the plan's own or the bank's.
inline const std::int32_t* pxc_horizontal_offsets(const pxc_horizontal_filter_t& f, const int* first) {
    static_assert(sizeof(int) == sizeof(std::int32_t));
    return f.rational ? reinterpret_cast<const std::int32_t*>(first) : f.fixed_offsets;
}

// One output line of `f.width` samples from an input line.
void pxc_horizontal_filter_line(const pxc_horizontal_filter_t& f, const std::int16_t* coefficients,
                                const std::int32_t* offsets, horizontal_row_fn kernel, std::uint16_t* destination,
                                const std::uint16_t* source);
// The same on 8-bit samples; false, with nothing written, when the kernel does not take the plan's grid.
bool pxc_horizontal_filter_line(const pxc_horizontal_filter_t& f, const std::int16_t* coefficients,
                                const std::int32_t* offsets, horizontal_bytes_row_fn kernel, std::uint8_t* destination,
                                const std::uint8_t* source);

}  // namespace quorvane::colour
