// The plain records through which the colour converter is driven: the frame, its colour description, the
// conversion settings and the overlay list element. The caller owns them and passes them by pointer; the decoder's
// picture export fills them. Layouts are fixed (4-byte packing) because callers clear and compare them by size.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvane {
class IThreadPool;
}

namespace quorvane::colour {

// Result codes of every conversion operation.
enum pxc_result : int {
    pxc_ok = 0,
    pxc_out_of_memory = 1,
    pxc_invalid = 2,
    pxc_refused = 3,  // also: a route the converter cannot build
    pxc_adjusted = 4,
    pxc_skipped = 5,
};

inline constexpr std::int32_t pxc_code_unset = -1;
inline constexpr std::int32_t pxc_code_custom = 256;

enum pxc_signal_range : std::uint32_t { pxc_range_unset = 0, pxc_range_full = 1, pxc_range_legal = 2 };

#pragma pack(push, 4)

// SMPTE ST 2086 mastering display values as the HEVC mastering display colour volume SEI carries them.
struct pxc_mastering_display_t {
    std::uint32_t primary_x[3];  // units of 0.00002; index 0 green, 1 blue, 2 red
    std::uint32_t primary_y[3];
    std::uint32_t white_x;
    std::uint32_t white_y;
    std::int64_t max_luminance;  // units of 0.0001 cd/m2
    std::int64_t min_luminance;
};
static_assert(sizeof(pxc_mastering_display_t) == 48);

// Colorimetry of a frame as ITU-T H.273 code points; -1 is unset, 256 custom.
struct pxc_colour_desc_t {
    std::int32_t colour_primaries;
    float chromaticities[8];  // xR, yR, xG, yG, xB, yB, xW, yW
    std::int32_t transfer_characteristics;
    std::int32_t matrix_coefficients;
    float kr;
    float kb;
    std::uint32_t signal_range;  // pxc_signal_range
    pxc_mastering_display_t mastering_display;
    std::uint32_t max_content_light_level;
    std::uint32_t max_picture_average_light_level;
    std::uint8_t content_light_level_present;
    std::uint8_t mastering_display_present;
    std::uint8_t reserved[38];
};
static_assert(sizeof(pxc_colour_desc_t) == 152);
static_assert(offsetof(pxc_colour_desc_t, transfer_characteristics) == 36);
static_assert(offsetof(pxc_colour_desc_t, signal_range) == 52);
static_assert(offsetof(pxc_colour_desc_t, mastering_display) == 56);
static_assert(offsetof(pxc_colour_desc_t, content_light_level_present) == 112);

// One picture or host buffer. Planes follow the converter's order: planar YUV is Y, V (Cr), U (Cb); planar RGB is
// R, G, B; planar XYZ is X, Y, Z; semi-planar is Y then the interleaved chroma; packed formats use plane 0 only.
// Row 0 is the top row; a negative stride describes a bottom-up buffer.
struct pxc_frame_t {
    std::uint32_t format;  // pxc_format_id
    std::uint32_t width;
    std::uint32_t height;
    std::int32_t stride[4];
    std::uint8_t* plane[4];
    pxc_colour_desc_t colour;
    float luma_phase_shift[4];  // [0] vertical, [1] horizontal; each within [-0.5, 0.5]
    float chroma_phase_shift[4];
    std::uint8_t progressive;  // 1 progressive, 0 two woven fields
    std::uint8_t reserved[267];
};
static_assert(sizeof(pxc_frame_t) == 512);
static_assert(offsetof(pxc_frame_t, plane) == 28);
static_assert(offsetof(pxc_frame_t, colour) == 60);
static_assert(offsetof(pxc_frame_t, luma_phase_shift) == 212);
static_assert(offsetof(pxc_frame_t, progressive) == 244);

enum pxc_settings_flag : std::uint32_t {
    pxc_flag_float_matrix = 0x1,
    pxc_flag_field_swap = 0x2,
    pxc_flag_no_level1 = 0x4,
    pxc_flag_no_level2 = 0x8,
    pxc_flag_single_job = 0x10,
    pxc_flag_keep_phase_shifts = 0x40,
    pxc_flag_driver = 0x80,
    pxc_flag_no_level3 = 0x100,
};

enum pxc_overlay_type : std::uint32_t { OVERLAY_LOGO = 0, OVERLAY_OSD = 1 };

// One overlay in a singly linked list; samples are bytes, rows width samples apart, zero is transparent. An
// OVERLAY_OSD over a source deeper than 8 bits has 16-bit samples at the source's luma depth instead.
struct pxc_overlay_t {
    pxc_overlay_t* next;
    std::uint32_t type;  // pxc_overlay_type
    const std::uint8_t* luma;
    std::uint32_t x;
    std::uint32_t y;
    std::uint32_t width;
    std::uint32_t height;
};
static_assert(sizeof(pxc_overlay_t) == 36);

struct pxc_settings_t {
    std::uint32_t flags;  // pxc_settings_flag bits
    std::uint32_t resampling_filter;
    std::uint32_t deinterlacing;
    std::int32_t brightness;
    std::uint32_t vertical_flip;
    std::uint32_t thread_count;
    std::int32_t sharpness;
    std::uint32_t srgb_companding;
    std::uint32_t reference_luminance_given;
    float reference_luminance;
    std::uint32_t stripe_left;
    std::uint32_t stripe_top;
    std::uint32_t stripe_right;
    std::uint32_t stripe_bottom;
    std::uint32_t scaling_speed_level;
    IThreadPool* thread_pool;  // null: the converter's own pool
    pxc_overlay_t* overlays;
    std::uint8_t reserved[52];
};
static_assert(sizeof(pxc_settings_t) == 128);
static_assert(offsetof(pxc_settings_t, thread_pool) == 60);
static_assert(offsetof(pxc_settings_t, overlays) == 68);

#pragma pack(pop)

}  // namespace quorvane::colour
