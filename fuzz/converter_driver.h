// Plays one fuzz input through the colour converter: the header chooses the source and destination formats,
// sizes, stride padding and directions, both colour descriptions, the conversion settings and an overlay, which the
// stages of the route then carry out; the rest of the input fills the source samples (so float formats see NaNs and
// infinities too).
//
// The planes are exactly as large as their format, size and stride say, so that ASan sees any access beyond
// what the records describe. Shared by the libFuzzer target and the regression replay.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "capped_allocator.h"
#include "colour/converter.h"
#include "colour/frame_import.h"
#include "colour/plan/format_desc.h"
#include "colour/plan/fourcc.h"

namespace qvr_fuzz {

// Builds a source and a destination frame from the input and runs one conversion between them. The
// run reads the header strictly in sequence, so a byte's meaning depends on how many reads came
// before it: formats, layout bits, sizes and padding, then the two colour descriptions, then the
// settings and overlay. Each frame owns the plane memory its layout points into, and the driver
// owns the allocator and the overlay samples, so the pointers handed to the converter stay valid
// until the master is destroyed.
inline constexpr std::size_t converter_header_bytes = 64;
inline constexpr std::size_t converter_memory_ceiling = std::size_t{256} << 20;

// Reads header bytes in turn; past the end of the input every byte is zero.
class HeaderReader {
  public:
    // The cut at the header length keeps sample bytes from being read as settings; the body starts
    // at the same bound.
    HeaderReader(const std::uint8_t* data, std::size_t size)
        : data_(data), size_(std::min(size, converter_header_bytes)) {}
    std::uint8_t byte() { return position_ < size_ ? data_[position_++] : (++position_, 0); }
    std::uint32_t word() { return byte() | static_cast<std::uint32_t>(byte()) << 8; }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

// Host planes of one frame, exactly |stride| * (rows - 1) + row bytes long each.
class ConverterFrame {
  public:
    // False when the format id has no FourCC (id 52) and so no frame can be described.
    bool build(std::uint32_t format, bool alternative, std::uint32_t width, std::uint32_t height, std::uint32_t padding,
               bool bottom_up) {
        // Width and height must be at least 1: with zero rows, the rows - 1 below would wrap
        // around.
        const std::uint32_t code = quorvane::colour::pxc_format_fourcc(format, alternative);
        if (code == 0) {
            return false;
        }
        quorvane::colour::pxc_format_desc_t desc;
        if (quorvane::colour::pxc_format_describe(desc, format, quorvane::colour::describe_role::check, true) != 0) {
            return false;
        }
        quorvane::colour::pxc_plane_layout layout{width, height, code, {nullptr, nullptr, nullptr}, {0, 0, 0}};
        for (std::uint32_t k = 0; k < std::min<std::uint32_t>(desc.plane_count, 3); ++k) {
            // A sampling factor of zero counts as 1, since both factors are divisors below.
            const std::uint32_t hf = std::max<std::uint32_t>(desc.sampling[k].horizontal, 1);
            const std::uint32_t vf = std::max<std::uint32_t>(desc.sampling[k].vertical, 1);
            std::size_t row_bytes = 0;
            if (k == 0) {
                row_bytes = static_cast<std::size_t>(quorvane::colour::fourcc_default_pitch(width, code));
            } else {
                // Both divisions round up. With a width of 9 and a factor of 2 there are 5
                // samples; stored as 4 bytes per 3 pixels they need (20 + 2) / 3 = 7 bytes.
                const std::uint64_t samples = (width + hf - 1) / hf;
                const std::uint32_t pixels = std::max<std::uint32_t>(desc.storage[k].pixels, 1);
                row_bytes = (samples * desc.storage[k].bytes + pixels - 1) / pixels;
            }
            const std::uint32_t rows = (height + vf - 1) / vf;
            const std::size_t stride = row_bytes + padding;
            // The last row gets no padding. With 4 rows of 10 bytes and padding 3, the stride is
            // 13 and the plane 13 * 3 + 10 = 49 bytes.
            planes_[k].assign(stride * (rows - 1) + row_bytes, 0);
            // Bottom-up, the pointer starts at the last row in memory and the stride is negative:
            // with stride 13 and 4 rows, row 0 lies at offset 39 and row 3 at offset 0.
            layout.plane[k] = bottom_up ? planes_[k].data() + stride * (rows - 1) : planes_[k].data();
            layout.stride[k] = bottom_up ? -static_cast<std::int32_t>(stride) : static_cast<std::int32_t>(stride);
        }
        quorvane::colour::pxc_frame_from_layout(frame_, layout);
        return true;
    }

    // Repeats the data over each plane, starting again at its first byte for the next plane and
    // covering the padding too. It must follow build, which sizes and zeroes the planes; with no
    // data they stay zero, and the size test also keeps the modulo from dividing by zero.
    void fill(const std::uint8_t* data, std::size_t size) {
        for (std::vector<std::uint8_t>& plane : planes_) {
            for (std::size_t i = 0; size != 0 && i < plane.size(); ++i) {
                plane[i] = data[i % size];
            }
        }
    }

    quorvane::colour::pxc_frame_t& frame() { return frame_; }

  private:
    std::vector<std::uint8_t> planes_[3];
    quorvane::colour::pxc_frame_t frame_{};
};

namespace detail {

// Code points around the defined ones, with unset and custom.
inline std::int32_t code_point(std::uint8_t b) {
    // Only the low five bits count, so 0x3e also means unset; 0 to 0x1d pass through as they are.
    switch (b & 0x1f) {
        case 0x1e:
            return quorvane::colour::pxc_code_unset;
        case 0x1f:
            return quorvane::colour::pxc_code_custom;
        default:
            return b & 0x1f;
    }
}

// Gives 0 to 255/256 in steps of 1/256, so never 1, a negative value or a NaN.
inline float small_float(std::uint8_t b) {
    return static_cast<float>(b) / 256.0f;
}

// Reads the same number of bytes whatever their values, so the reads after it keep their place in
// the header.
inline void describe_colour(HeaderReader& in, quorvane::colour::pxc_colour_desc_t& colour) {
    colour.colour_primaries = code_point(in.byte());
    colour.transfer_characteristics = code_point(in.byte());
    colour.matrix_coefficients = code_point(in.byte());
    colour.signal_range = in.byte() % 3;
    colour.kr = small_float(in.byte());
    colour.kb = small_float(in.byte());
    for (float& c : colour.chromaticities) {
        c = small_float(in.byte());
    }
    // One byte drives both presence flags and the values, which are set even when their flag is
    // clear. For 0x43 (67) both flags are set, the content light level is 2680, the maximum
    // luminance 26800000 and the minimum 3.
    const std::uint8_t hdr = in.byte();
    colour.mastering_display_present = hdr & 1;
    colour.content_light_level_present = (hdr >> 1) & 1;
    colour.max_content_light_level = std::uint32_t{hdr} * 40;
    colour.mastering_display.max_luminance = std::int64_t{hdr} * 400000;
    colour.mastering_display.min_luminance = hdr & 0x0f;
}

inline void ignore_message(void*, const char*, ...) {}

}  // namespace detail

class ConverterDriver {
  public:
    // The input is not copied, so it must outlive the call to run.
    ConverterDriver(const std::uint8_t* data, std::size_t size)
        : data_(data), size_(size), allocator_(converter_memory_ceiling) {}

    // Returns the converter's result, or -1 when the input describes no frame.
    int run() {
        HeaderReader in(data_, size_);
        const std::uint32_t source_format = in.byte() % quorvane::colour::pxc_format_count;
        const std::uint32_t destination_format = in.byte() % quorvane::colour::pxc_format_count;
        const std::uint8_t layout_bits = in.byte();
        // Sizes run from 1 to 256, never zero, as build requires.
        const std::uint32_t source_width = 1 + in.byte();
        const std::uint32_t source_height = 1 + in.byte();
        const std::uint32_t destination_width = 1 + in.byte();
        const std::uint32_t destination_height = 1 + in.byte();
        // The low four bits pad the source and the high four the destination: 0xa3 gives 3 and 10
        // bytes.
        const std::uint8_t padding = in.byte();
        if (!source_.build(source_format, (layout_bits & 1) != 0, source_width, source_height, padding & 0x0f,
                           (layout_bits & 2) != 0) ||
            !destination_.build(destination_format, (layout_bits & 4) != 0, destination_width, destination_height,
                                padding >> 4, (layout_bits & 8) != 0)) {
            return -1;
        }
        source_.frame().progressive = (layout_bits & 0x10) == 0;
        destination_.frame().progressive = (layout_bits & 0x20) == 0;
        detail::describe_colour(in, source_.frame().colour);
        detail::describe_colour(in, destination_.frame().colour);
        quorvane::colour::pxc_settings_t settings = read_settings(in, destination_width, destination_height);
        // An input no longer than the header leaves an empty body, and the source samples then
        // stay zero. The destination is never filled and starts as zeros.
        const std::size_t body = std::min(size_, converter_header_bytes);
        source_.fill(data_ + body, size_ - body);

        quorvane::colour::pxc_host_callbacks host;
        host.context = &allocator_;
        host.allocate = &CappedAllocator::allocate;
        host.release = &CappedAllocator::release;
        host.error = host.warning = host.information = detail::ignore_message;
        quorvane::colour::pxc_master_t* master = quorvane::colour::pxc_create_for_decoder(&host);
        if (master == nullptr) {
            return quorvane::colour::pxc_out_of_memory;
        }
        const int result =
            quorvane::colour::pxc_convert_decoded_frame(master, &destination_.frame(), &source_.frame(), &settings);
        // Runs whatever the conversion returned, while the allocator that the master was given is
        // still alive.
        quorvane::colour::pxc_master_destroy(master);
        return result;
    }

  private:
    quorvane::colour::pxc_settings_t read_settings(HeaderReader& in, std::uint32_t width, std::uint32_t height) {
        quorvane::colour::pxc_settings_t settings{};
        settings.flags = in.byte() | (in.byte() & 1u) << 8;
        // Added after the header's flags, so no input can clear it.
        settings.flags |= quorvane::colour::pxc_flag_single_job;
        settings.resampling_filter = in.byte() % 8;
        settings.deinterlacing = in.byte() % 4;
        settings.brightness = static_cast<std::int8_t>(in.byte());
        settings.vertical_flip = in.byte() & 1;
        settings.sharpness = static_cast<std::int8_t>(in.byte());
        settings.srgb_companding = in.byte() & 1;
        // The lowest bit marks the luminance as given, so only odd bytes do: 101 gives 404 and
        // marks it, 100 sets 400 unmarked.
        const std::uint8_t luminance = in.byte();
        settings.reference_luminance_given = luminance & 1;
        settings.reference_luminance = static_cast<float>(luminance) * 4.0f;
        // The edges are drawn independently, so left may exceed right. The modulo admits values up
        // to one past the size: for width 10, byte 11 stays 11 and byte 25 becomes 1.
        settings.stripe_left = in.byte() % (width + 2);
        settings.stripe_top = in.byte() % (height + 2);
        settings.stripe_right = in.byte() % (width + 2);
        settings.stripe_bottom = in.byte() % (height + 2);
        settings.scaling_speed_level = in.byte() % 4;
        const std::uint8_t overlay = in.byte();
        if ((overlay & 1) != 0) {
            // For overlay byte 0x35 the width is 8 * (1 + 3) = 32, the height 1 + 2 = 3 and the
            // buffer 192 bytes. Bit 1 feeds both the height and the type, so an OSD overlay has an
            // even height and a logo an odd one.
            overlay_.width = 8u * (1 + (overlay >> 4));
            overlay_.height = 1u + (overlay >> 1 & 7);
            // Room for 16-bit samples, which on-screen graphics over a deeper source have.
            overlay_luma_.assign(std::size_t{overlay_.width} * overlay_.height * 2, 0);
            for (std::size_t i = 0; i < overlay_luma_.size(); ++i) {
                // The cast keeps the low eight bits; as 37 is odd, any 256 bytes in a row all
                // differ.
                overlay_luma_[i] = static_cast<std::uint8_t>(i * 37);
            }
            overlay_.type = (overlay & 2) != 0 ? quorvane::colour::OVERLAY_OSD : quorvane::colour::OVERLAY_LOGO;
            // These are the last header reads, so making them only for an overlay shifts no other
            // setting.
            overlay_.x = in.byte();
            overlay_.y = in.byte();
            overlay_.luma = overlay_luma_.data();
            // Points at a member, not a local, because the settings are returned and used after
            // this method ends.
            settings.overlays = &overlay_;
        }
        return settings;
    }

    const std::uint8_t* data_;
    std::size_t size_;
    CappedAllocator allocator_;
    ConverterFrame source_;
    ConverterFrame destination_;
    std::vector<std::uint8_t> overlay_luma_;
    quorvane::colour::pxc_overlay_t overlay_{};
};

}  // namespace qvr_fuzz
