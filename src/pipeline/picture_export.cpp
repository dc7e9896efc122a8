// Picture export into host frames.
#include "pipeline/picture_export.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "colour/frame_import.h"
#include "colour/plan/format_desc.h"
#include "colour/plan/fourcc.h"
#include "colour/plan/work_image.h"
#include "pipeline/picture_info_overlay.h"
#include "runtime/thread_pool.h"

namespace quorvane::pipeline {
namespace {

// The converter's description is filled by copying bytes, so both structs must agree in size and
// in the place of their fields. The asserts sample this at the signal range and at the start of
// the mastering display data; a change to either struct must keep the two in step.
static_assert(sizeof(hevc_colour_desc_s) == sizeof(colour::pxc_colour_desc_t));
static_assert(offsetof(hevc_colour_desc_s, signal_range) == offsetof(colour::pxc_colour_desc_t, signal_range));
static_assert(offsetof(hevc_colour_desc_s, display_primaries_x) ==
              offsetof(colour::pxc_colour_desc_t, mastering_display));

constexpr std::int32_t unset_code = -1;
constexpr std::int32_t custom_code = 256;
// Equals the glyph height in the caption code. Drawing stops at the first glyph row that doesn't
// fit the buffer, so a smaller value here would cut the caption off at the bottom.
constexpr std::uint32_t caption_rows = 12;

colour::pxc_plane_layout layout_of(const hevc_plane_desc_s& d) {
    return {d.width, d.height, d.fourcc, {d.plane[0], d.plane[1], d.plane[2]}, {d.stride[0], d.stride[1], d.stride[2]}};
}

void to_converter(colour::pxc_colour_desc_t& out, const hevc_colour_desc_s& in) {
    std::memcpy(&out, &in, sizeof(in));
}

colour::pxc_settings_t settings_for(IThreadPool* pool) {
    colour::pxc_settings_t s{};
    s.thread_pool = pool;
    s.thread_count = pool != nullptr ? pool->threadCount() : 0;
    if (s.thread_count == 0) {
        s.flags |= colour::pxc_flag_single_job;
    }
    return s;
}

// Source and destination signal ranges of the sample-range modes 1 to 6 (0 keeps the described ranges).
struct range_pair {
    std::uint32_t source;
    std::uint32_t destination;
};

// Modes 1 and 2 take the picture's own range as the source, while 3 to 6 name both sides: a
// picture of range 1 gives {1, 2} in mode 1, and mode 4 gives the same whatever the picture says.
// For other modes `out` stays unwritten, so the caller may read it only after true.
bool ranges_for_mode(std::uint32_t mode, std::uint32_t picture_range, range_pair& out) {
    switch (mode) {
        case 1:
            out = {picture_range, 2};
            return true;
        case 2:
            out = {picture_range, 1};
            return true;
        case 3:
            out = {1, 1};
            return true;
        case 4:
            out = {1, 2};
            return true;
        case 5:
            out = {2, 2};
            return true;
        case 6:
            out = {2, 1};
            return true;
        default:
            return false;
    }
}

// Chroma planes at a depth other than the luma's are brought to the FourCC's (the luma's) depth in a copy, so
// the converter reads them at the right scale and sample width.
class chroma_at_luma_depth {
  public:
    // On return the frame's chroma pointers may lead into this object's buffers, so the object
    // must outlive each use of the frame. The picture's own planes are only read.
    bool prepare(colour::pxc_frame_t& frame, std::uint32_t luma_bits, std::uint32_t chroma_bits) {
        if (luma_bits == chroma_bits) {
            return true;
        }
        colour::pxc_format_desc_t desc;
        if (colour::pxc_format_describe(desc, frame.format, colour::describe_role::check, true) != 0 ||
            desc.plane_count != 3) {
            return true;  // single and semi-planar layouts carry one depth
        }
        const bool in_wide = chroma_bits > 8, out_wide = luma_bits > 8;
        for (std::uint32_t k = 1; k < 3; ++k) {
            const std::uint32_t w = colour::slot_width(desc, static_cast<int>(k), frame.width);
            const std::uint32_t h = colour::slot_height(desc, static_cast<int>(k), frame.height);
            std::vector<std::uint8_t>& copy = planes_[k - 1];
            const std::size_t row = static_cast<std::size_t>(w) * (out_wide ? 2 : 1);
            copy.assign(row * h, 0);
            for (std::uint32_t y = 0; y < h; ++y) {
                // The signed 64-bit product keeps a negative stride negative; in 32 bits the
                // unsigned `y` would turn it into a large positive offset.
                const std::uint8_t* src = frame.plane[k] + static_cast<std::int64_t>(y) * frame.stride[k];
                std::uint8_t* dst = copy.data() + row * y;
                for (std::uint32_t x = 0; x < w; ++x) {
                    std::uint32_t v = in_wide ? (src[2 * x] | (src[2 * x + 1] << 8)) : src[x];
                    if (luma_bits > chroma_bits) {
                        // Widening is a plain shift: chroma 200 at depth 8 becomes 800 beside
                        // 10-bit luma.
                        v <<= luma_bits - chroma_bits;
                    } else {
                        const std::uint32_t shift = chroma_bits - luma_bits;
                        // Narrowing rounds to nearest, then clips, since rounding can overflow the
                        // smaller depth. From 10 to 8 bits the shift is 2: 513 gives 515 >> 2 =
                        // 128, but 1023 gives 1025 >> 2 = 256, which is held at 255.
                        v = std::min((v + (1u << (shift - 1))) >> shift, (1u << luma_bits) - 1);
                    }
                    if (out_wide) {
                        dst[2 * x] = static_cast<std::uint8_t>(v);
                        dst[2 * x + 1] = static_cast<std::uint8_t>(v >> 8);
                    } else {
                        dst[x] = static_cast<std::uint8_t>(v);
                    }
                }
            }
            frame.plane[k] = copy.data();
            frame.stride[k] = static_cast<std::int32_t>(row);
        }
        return true;
    }

  private:
    std::vector<std::uint8_t> planes_[2];
};

}  // namespace

colour::pxc_host_callbacks converter_callbacks(const hevc_host_callbacks_s* host) {
    if (host == nullptr) {
        return {};
    }
    return {
        host->context, host->allocate, host->free, host->message, host->converter_message_a, host->converter_message_b};
}

// The fields go in groups, each behind its own marker: -1 for the codes, 0 for the mastering
// display, the light level and the signal range. A group that isn't set leaves the target's
// values, so a merge can add or replace but never clear.
void mergeColorDescription(hevc_colour_desc_s& target, const hevc_colour_desc_s& o) {
    if (o.colour_primaries != unset_code) {
        target.colour_primaries = o.colour_primaries;
        if (o.colour_primaries == custom_code) {
            std::copy(std::begin(o.primaries_xy), std::end(o.primaries_xy), target.primaries_xy);
        }
    }
    if (o.transfer_characteristics != unset_code) {
        target.transfer_characteristics = o.transfer_characteristics;
    }
    if (o.matrix_coefficients != unset_code) {
        target.matrix_coefficients = o.matrix_coefficients;
        if (o.matrix_coefficients == custom_code) {
            target.kr = o.kr;
            target.kb = o.kb;
        }
    }
    if (o.mastering_display_present != 0) {
        std::copy(std::begin(o.display_primaries_x), std::end(o.display_primaries_x), target.display_primaries_x);
        std::copy(std::begin(o.display_primaries_y), std::end(o.display_primaries_y), target.display_primaries_y);
        target.white_point_x = o.white_point_x;
        target.white_point_y = o.white_point_y;
        target.max_display_luminance = o.max_display_luminance;
        target.min_display_luminance = o.min_display_luminance;
        target.mastering_display_present = 1;
    }
    if (o.light_level_present != 0) {
        target.max_content_light_level = o.max_content_light_level;
        target.max_picture_average_level = o.max_picture_average_level;
        target.light_level_present = 1;
    }
    if (o.signal_range != 0) {
        target.signal_range = o.signal_range;
    }
}

bool prepareOutputFrame(const output_export_settings& settings, const export_picture& picture, IThreadPool* pool,
                        const hevc_plane_desc_s& source, const hevc_plane_desc_s& destination) {
    colour::pxc_frame_t s, d;
    colour::pxc_frame_from_layout(s, layout_of(source));
    colour::pxc_frame_from_layout(d, layout_of(destination));
    hevc_colour_desc_s source_colour = picture.colour;
    if (settings.source_override != nullptr) {
        mergeColorDescription(source_colour, *settings.source_override);
    }
    // The destination starts as the merged source, so whatever the destination settings leave
    // unset is the same on both sides.
    hevc_colour_desc_s destination_colour = source_colour;
    if (settings.destination_colour != nullptr) {
        mergeColorDescription(destination_colour, *settings.destination_colour);
    }
    to_converter(s.colour, source_colour);
    to_converter(d.colour, destination_colour);
    if (destination.range_mode > 6) {
        return false;
    }
    range_pair ranges;
    // Runs after both merges, so a mode from 1 to 6 replaces the signal ranges they set; mode 0
    // leaves these as merged.
    if (ranges_for_mode(destination.range_mode, picture.colour.signal_range, ranges)) {
        s.colour.signal_range = ranges.source;
        d.colour.signal_range = ranges.destination;
    }
    chroma_at_luma_depth chroma;
    chroma.prepare(s, picture.bit_depth_luma, picture.bit_depth_chroma);
    colour::pxc_settings_t conversion = settings_for(pool);
    // The caption is drawn at the picture's luma depth, which the converter takes on-screen graphics in.
    std::vector<std::uint8_t> caption_buffer;
    colour::pxc_overlay_t overlay{};
    if (settings.picture_info_overlay) {
        // The caption doubles from 1024 samples on, separately per axis: 1920 >> 9 is 3, clamped
        // to 2, while 720 >> 9 is 1. Below 512 the shift gives 0 and the clamp lifts it to 1.
        const std::uint32_t sx = std::clamp<std::uint32_t>(source.width >> 9, 1, 2);
        const std::uint32_t sy = std::clamp<std::uint32_t>(source.height >> 9, 1, 2);
        const caption text = build_caption(picture.slice_type, picture.picture_order_count);
        const std::uint32_t w = (text.width * sx + 15) / 16 * 16;
        const std::uint32_t h = caption_rows * sy;
        // A picture too small for the caption is exported without it; that isn't a failure.
        if (w <= source.width && h <= source.height) {
            const std::size_t bytes = caption_sample_bytes(picture.bit_depth_luma);
            try {
                caption_buffer.resize(bytes * w * h);
            } catch (const std::bad_alloc&) {
                return false;
            }
            draw_picture_info_overlay(caption_buffer, text, bytes * w, w, h, sx, sy, picture.bit_depth_luma);
            // The settings hold a pointer to `overlay`, which points into `caption_buffer`; both
            // must live until the converter returns, hence their scope outside this block.
            overlay = {nullptr, colour::OVERLAY_OSD, caption_buffer.data(), 0, 0, w, h};
            conversion.overlays = &overlay;
        }
    }
    if (settings.field_combine_mode <= 1) {
        s.progressive = d.progressive = settings.is_field ? 0 : 1;
        conversion.deinterlacing = settings.field_combine_mode;
    }
    return colour::pxc_convert_decoded_frame(settings.converter, &d, &s, &conversion) == 0;
}

// Shares the layout and thread setup with the full export, but merges no colour descriptions and
// does no depth matching, range mode, caption or field handling.
bool convertPictureToFrame(const output_export_settings& settings, IThreadPool* pool, const hevc_plane_desc_s& source,
                           const hevc_plane_desc_s& destination) {
    colour::pxc_frame_t s, d;
    colour::pxc_frame_from_layout(s, layout_of(source));
    colour::pxc_frame_from_layout(d, layout_of(destination));
    colour::pxc_settings_t conversion = settings_for(pool);
    return colour::pxc_convert_decoded_frame(settings.converter, &d, &s, &conversion) == 0;
}

bool weaveFieldPair(const hevc_plane_desc_s& frame, std::uint32_t plane_count,
                    const std::function<bool(const hevc_plane_desc_s&, bool)>& render) {
    // Both fields are views into the same planes. With a 1080-line frame of stride 1920 each field
    // has 540 lines of stride 3840: the top field's lines begin at 0, 3840 and so on, the bottom
    // field's at 1920, 5760 and so on.
    hevc_plane_desc_s field = frame;
    field.height /= 2;
    for (std::uint32_t k = 0; k < plane_count && k < 3; ++k) {
        field.stride[k] = frame.stride[k] * 2;
    }
    // A failed top field ends the weave before the bottom one is tried; if the bottom one fails,
    // the top lines may already be in the frame.
    if (!render(field, true)) {
        return false;
    }
    for (std::uint32_t k = 0; k < plane_count && k < 3; ++k) {
        field.plane[k] += frame.stride[k];
    }
    return render(field, false);
}

}  // namespace quorvane::pipeline
