// Reading a frame's pixels into a work image and writing a work image into a frame, for every layout the converter
// knows: the byte positions, bit fields, containers and fixed alpha values of each format live here.
//
// Each call handles the rows of band `part` of `parts`, so jobs can share the work; bands never overlap.
#pragma once

#include <cstdint>

#include "colour/job_pool.h"
#include "colour/line_kernels.h"
#include "colour/matrix_params.h"
#include "colour/records.h"
#include "colour/work_image.h"

namespace quorvane::colour {

// True when the layout can be read (sources) or written (destinations).
bool pixel_io_can_read(pxc_format_id format);
bool pixel_io_can_write(pxc_format_id format);

// Sizes the work planes for the frame in the format of `desc` (the state's sampling).
void work_image_shape(work_image& image, const pxc_format_desc_t& desc, std::uint32_t width, std::uint32_t height);

// How B32F components become integer samples: as the first conversion of the route reads them.
enum class float_rgb_read : std::uint8_t {
    truncate,  // trunc(clamp(c * 255)): the repacks into integer RGB
    round,     // trunc(clamp(c * 255 + 0.5)): the matrices into YUV and the fixed-point XYZ encoding
    index16,   // trunc(clamp(c * 65535 + 0.5)): the floating-point XYZ encoding, which indexes 65536 entries
};

// Floating-point sources take the code range of the integer format they are read into.
struct read_extras {
    std::uint32_t lower[3] = {0, 0, 0};
    std::uint32_t upper[3] = {255, 255, 255};
    std::uint32_t bits = 8;
    float_rgb_read float_rgb = float_rgb_read::truncate;
    level_mask disabled = 0;  // kernel levels the settings exclude
};

void read_frame_rows(const pxc_frame_t& frame, const pxc_format_desc_t& desc, work_image& image, int part, int parts,
                     const read_extras& extras = {});

// Extra inputs of writes that convert as they store: floating-point formats and the source alpha.
struct write_extras {
    bool yuv_to_rgb = false;  // the work image is YUV and the destination RGB (floating-point destinations only)
    pxc_yuv_to_rgb_params_t to_rgb{};
    float float_luma_span = 1, float_chroma_span = 1, float_luma_black = 0, float_chroma_zero = 128;
    level_mask disabled = 0;  // kernel levels the settings exclude
};

void write_frame_rows(const work_image& image, const pxc_format_desc_t& desc, const pxc_frame_t& frame,
                      const write_extras& extras, int part, int parts);

}  // namespace quorvane::colour
