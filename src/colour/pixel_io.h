// Reading one line of a frame's pixels into the converter's 16-bit component rows, and writing a band of a frame
// from such rows, for every layout the converter knows: the byte positions, bit fields, containers and fixed alpha
// values of each format live here. Bands never overlap, so jobs can share the work.
#pragma once

#include <cstddef>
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

// Zeros a v210 line from `written` bytes, the end of its last group, to its next multiple of 128 bytes: v210 lines
// are padded so.
void pxc_pad_v210_line(std::uint8_t* line, std::size_t written);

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
    bool xyz_codes = false;   // Y32F read on to X'Y'Z': codes of its 2^bits - 1 steps (xyz_float_codes)
    level_mask disabled = 0;  // kernel levels the settings exclude
};

// The rows of one line of every slot a read or a write touches; null for a slot the picture lacks.
struct line_set {
    std::uint16_t* row[work_slots] = {};
    std::uint32_t width[work_slots] = {};
};

// The slots (bit k for slot k) that reading one line of `slot` fills, of the slots in `present`: the slot alone
// for a plane of its own, both chroma slots for an interleaved chroma plane, every slot for packed and grey
// formats.
std::uint32_t read_line_slots(const pxc_format_desc_t& desc, int slot, std::uint32_t present);
// Row y of `slot` and of the slots read with it, into `lines`.
void read_frame_line(const pxc_frame_t& frame, const pxc_format_desc_t& desc, int slot, std::uint32_t y,
                     const line_set& lines, const read_extras& extras);

// Extra inputs of writes that convert as they store: floating-point formats and the source alpha.
struct write_extras {
    bool yuv_to_rgb = false;  // the rows are YUV and the destination RGB (floating-point destinations only)
    pxc_yuv_to_rgb_params_t to_rgb{};
    float float_luma_span = 1, float_chroma_span = 1, float_luma_black = 0, float_chroma_zero = 128;
    std::uint32_t xyz_bits = 0;  // Y32F written from X'Y'Z' codes of this depth (xyz_float_codes); 0 otherwise
    level_mask disabled = 0;     // kernel levels the settings exclude
};

// The rows a destination band is written from, made on demand.
class line_source {
  public:
    virtual const std::uint16_t* row(int slot, std::uint32_t y) = 0;
    // The source frame's row that holds row y of `slot` unchanged in samples of `bytes` bytes, or null.
    virtual const std::uint8_t* frame_row(int slot, std::uint32_t y, std::uint32_t bytes) = 0;
    // Makes row y of `slot` straight into `destination` as little-endian 16-bit samples; false when it cannot.
    virtual bool row_into(int slot, std::uint32_t y, std::uint8_t* destination) = 0;
    // Row y of `count` slots at once, all valid together.
    virtual void rows(const int* slots, int count, std::uint32_t y, const std::uint16_t** out) = 0;
    // When the rows come last from the 8-bit fixed-point YUV to RGB matrix: its parameters, with its Y, Cr and Cb
    // input rows in `yuv`, so that a writer can convert and store in one pass. Null otherwise.
    virtual const pxc_yuv_to_rgb_params_t* matrix_rows(std::uint32_t y, const std::uint16_t* (&yuv)[3]) = 0;

    std::uint32_t width[work_slots] = {};
    std::uint32_t height[work_slots] = {};

  protected:
    ~line_source() = default;
};

// Band `part` of `parts` of the destination frame.
void write_frame_band(line_source& lines, const pxc_format_desc_t& desc, const pxc_frame_t& frame,
                      const write_extras& extras, int part, int parts);

}  // namespace quorvane::colour
