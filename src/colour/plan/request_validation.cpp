// Request, frame, settings and overlay checks with their messages.
#include "colour/plan/request_validation.h"

#include <algorithm>
#include <cstdlib>

#include "colour/maths/transfer_tables.h"
#include "colour/plan/colour_validation.h"
#include "colour/plan/fourcc.h"
#include "colour/stages/black_stripes.h"

namespace quorvane::colour {
namespace {

// Bit depths that the frame's colorimetry allows (BT.2020 and HDR curves need at least 10 bits, some 12).
bool bit_depth_compatible(const pxc_colour_desc_t& c, std::uint32_t bits) {
    // These depths suit any colorimetry, so the flags below matter only for depths under 12.
    if ((bits >= 12 && bits <= 16) || bits == 32) {
        return true;
    }
    // Both flags start permissive and the tests below can only clear them, so one demanding value
    // is enough, whatever the others say. Transfer 16 refuses 8 bits but accepts 10.
    bool allow_low = true;  // 5, 6, 8, 9
    bool allow_mid = true;  // 10, 11
    if (c.colour_primaries == 9 || c.colour_primaries == 12 || c.matrix_coefficients == 9 ||
        c.matrix_coefficients == 10 || c.matrix_coefficients == 11 || c.matrix_coefficients == 14 ||
        c.transfer_characteristics == 14 || c.transfer_characteristics == 16 || c.transfer_characteristics == 18) {
        allow_low = false;
    }
    // Stricter than the group above: 10 and 11 bits are refused as well, which leaves 12 to 16 and
    // 32.
    if (c.colour_primaries == 11 || c.transfer_characteristics == 15) {
        allow_low = false;
        allow_mid = false;
    }
    switch (bits) {
        case 5:
        case 6:
        case 8:
        case 9:
            return allow_low;
        case 10:
        case 11:
            return allow_mid;
        // Covers depths that no rule names, including the 0 that fourcc_bits returns for an
        // unknown FourCC.
        default:
            return false;
    }
}

// Both limits are included. A NaN fails both comparisons and is refused.
bool phase_shift_valid(float shift) {
    return shift >= -0.5f && shift <= 0.5f;
}

// Keeps a step's result and tells whether validation goes on.
struct combined_result {
    int value = pxc_ok;
    // A pxc_ok never overwrites an earlier pxc_adjusted, so an adjustment survives to the final
    // result, while a failure replaces it. Callers must stop on false, since a later adjustment
    // would overwrite the failure.
    bool add(int r) {
        if (r != pxc_ok) {
            value = r;
        }
        return value == pxc_ok || value == pxc_adjusted;
    }
};

}  // namespace

// `desc` must already describe the frame's format. The first failed check reports and returns, and
// later checks lean on earlier ones: the group rounding further down, for instance, subtracts 1
// from the width and needs it to be nonzero.
int pxc_frame_geometry_validate(const pxc_callbacks_t& cb, const pxc_format_desc_t& desc, const pxc_frame_t& f) {
    if (f.width == 0) {
        cb.report_error("Width of frame must be greater than 0.");
        return pxc_invalid;
    }
    if (f.height == 0) {
        cb.report_error("Height of frame must be greater than 0.");
        return pxc_invalid;
    }
    if (desc.format == pxc_format_id::v210) {
        if (f.width % 2 != 0) {
            cb.report_error("Width of frame with V210 pixel format must be multiple of 2, but width is equal to %d.",
                            static_cast<int>(f.width));
            return pxc_invalid;
        }
        // A negative stride passes too when its magnitude is a multiple of 128, because the
        // remainder is then still 0.
        if (f.stride[0] % 128 != 0) {
            cb.report_error(
                "Buffer stride for V210 pixel format must be multiple of 128(bytes), but a stride of %d(bytes) was "
                "given.",
                f.stride[0]);
            return pxc_invalid;
        }
    }
    // Slots at or beyond plane_count are not looked at, so a single-plane frame may leave the
    // other strides and pointers empty.
    for (std::uint32_t k = 0; k < desc.plane_count; ++k) {
        if (f.stride[k] == 0) {
            cb.report_error("Zero plane[%d] stride was given.", static_cast<int>(k));
            return pxc_invalid;
        }
        if (f.plane[k] == nullptr) {
            cb.report_error("Null plane[%d] pointer was given.", static_cast<int>(k));
            return pxc_invalid;
        }
    }
    // The descriptor holds a format id, but the size and pitch rules are keyed by FourCC, so the
    // primary code stands in for whichever code the frame came with.
    const std::uint32_t code = pxc_format_fourcc(static_cast<std::int64_t>(desc.format), false);
    if (fourcc_size_check(f.width, static_cast<std::int32_t>(f.height), code) != 0) {
        cb.report_error("Either resolution or FOURCC of passed frame buffer is invalid.");
        return pxc_invalid;
    }
    // Every plane's stride must hold a row; checking plane 0 alone would let a short chroma stride write past the
    // host's plane.
    for (std::uint32_t k = 0; k < desc.plane_count; ++k) {
        // Strides may be negative, so it is the magnitude that has to cover a row.
        const std::uint64_t magnitude = static_cast<std::uint64_t>(std::llabs(f.stride[k]));
        std::uint64_t row_bytes = 0;
        if (k == 0) {
            // Plane 0 goes through the pitch rule because it knows the packed groups and the v210
            // padding, which a plain samples-times-bytes product would miss.
            row_bytes = fourcc_default_pitch(f.width, code);
        } else {
            // Both divisions round up, so a partial sample or storage run counts as a whole one.
            // Width 1920 with horizontal factor 2 gives 960 samples; at 2 bytes per 1 pixel that
            // is 1920 bytes. The factor and `pixels` are divisors and must be nonzero for each
            // described plane.
            const std::uint64_t samples = (f.width + desc.sampling[k].horizontal - 1) / desc.sampling[k].horizontal;
            row_bytes = (samples * desc.storage[k].bytes + desc.storage[k].pixels - 1) / desc.storage[k].pixels;
        }
        if (magnitude < row_bytes) {
            cb.report_error("Stride size is not enough.");
            return pxc_invalid;
        }
    }
    // All four entries are checked whatever the plane count, so unused ones need a value in range
    // as well, such as 0.
    for (int k = 0; k < 4; ++k) {
        if (!phase_shift_valid(f.luma_phase_shift[k])) {
            cb.report_error("Phase shift for luma is out of range [-0.5, 0.5].");
            return pxc_invalid;
        }
        if (!phase_shift_valid(f.chroma_phase_shift[k])) {
            cb.report_error("Phase shift for chroma is out of range [-0.5, 0.5].");
            return pxc_invalid;
        }
    }
    // A group of 0 skips the test and so keeps the division below from dividing by zero.
    if (desc.pixel_group != 0) {
        const std::uint64_t g = desc.pixel_group;
        // Rounds the width up to a whole group before turning bits into bytes: width 10 with a
        // group of 8 and 8 bits gives 16 bytes.
        const std::uint64_t needed = (f.width - 1 + g) / g * g * desc.bits[0] / 8;
        if (static_cast<std::uint64_t>(std::llabs(f.stride[0])) < needed) {
            cb.report_error("Stride is too short for specified bit depth.");
            return pxc_invalid;
        }
    }
    for (int k = 0; k < 4; ++k) {
        const sampling_factors s = desc.sampling[k];
        // A factor of 0 means there is nothing to test for the slot, and it must not reach the
        // remainder. This is stricter than the stride check, which rounds a partial chroma sample
        // up: a width of 1919 is refused for a factor of 2.
        if (s.horizontal != 0 && f.width % s.horizontal != 0) {
            cb.report_error("Frame width is not multiple of horizontal sample's frequency.", k);
            return pxc_invalid;
        }
        if (s.vertical != 0 && f.height % s.vertical != 0) {
            cb.report_error("Frame width is not multiple of vertical sample's frequency.", k);
            return pxc_invalid;
        }
    }
    return pxc_ok;
}

int pxc_frame_validate(const pxc_callbacks_t& cb, const pxc_frame_t& f, bool strict_bit_depth) {
    pxc_format_desc_t desc;
    // When describing fails, nothing but the id has been stored in `desc`, so the function must
    // return before anything reads it.
    if (pxc_format_describe(desc, f.format, describe_role::source, true) != pxc_ok) {
        cb.report_error("Frame pixel format is not valid.");
        return pxc_invalid;
    }
    // The caller sees two messages here, the specific one from the geometry check and then this
    // general one.
    if (pxc_frame_geometry_validate(cb, desc, f) != pxc_ok) {
        cb.report_error("Passed frame is not valid.");
        return pxc_invalid;
    }
    const int bits = fourcc_bits(pxc_format_fourcc(f.format, false));
    if (!bit_depth_compatible(f.colour, static_cast<std::uint32_t>(bits))) {
        const char* text =
            "Color primaries (%d), transfer characteristics (%d) and matrix coefficients (%d) are not compatible with "
            "bit depth (%d).";
        // The strict flag decides between refusal and a warning. After the warning the result is
        // still pxc_ok, not pxc_adjusted, because nothing in the frame was changed.
        if (strict_bit_depth) {
            cb.report_error(text, f.colour.colour_primaries, f.colour.transfer_characteristics,
                            f.colour.matrix_coefficients, bits);
            return pxc_invalid;
        }
        cb.report_warning(text, f.colour.colour_primaries, f.colour.transfer_characteristics,
                          f.colour.matrix_coefficients, bits);
    }
    if (f.progressive >= 2) {
        cb.report_error("Invalid progressive flag value: %d", static_cast<int>(f.progressive));
        return pxc_invalid;
    }
    return pxc_ok;
}

// Without `adjust` the first bad value ends the check and the settings stay untouched. With it,
// the error is still reported, the value is replaced in place, and checking goes on, so one call
// can repair several fields.
int pxc_settings_validate(const pxc_callbacks_t& cb, pxc_settings_t& s, bool adjust) {
    int result = pxc_ok;
    // Returns true when the value was repaired and false when the caller has to give up. `apply`
    // runs only in the first case, so its warning never appears without the change.
    const auto fail = [&](auto&& apply) {
        if (!adjust) {
            return false;
        }
        apply();
        result = pxc_adjusted;
        return true;
    };
    // One unsigned comparison tests both ends: -100 to 100 becomes 0 to 200, while -101 becomes -1
    // and wraps to a value far above 200.
    if (static_cast<std::uint32_t>(s.brightness + 100) > 200) {
        cb.report_error("Brightness change coefficient is out of range.");
        if (!fail([&] {
                cb.report_warning("Brightness change coefficient was adjusted to %d value.", 0);
                s.brightness = 0;
            })) {
            return pxc_invalid;
        }
    }
    if (static_cast<std::uint32_t>(s.sharpness + 100) > 200) {
        cb.report_error("Sharpness change coefficient is out of range.");
        if (!fail([&] {
                cb.report_warning("Sharpness change coefficient was adjusted to %d value.", 0);
                s.sharpness = 0;
            })) {
            return pxc_invalid;
        }
    }
    if (s.deinterlacing > 3) {
        cb.report_error("Wrong deinterlacing method index: %d is given.", static_cast<int>(s.deinterlacing));
        if (!fail([&] {
                cb.report_warning("Adjusted to None.");
                s.deinterlacing = 0;
            })) {
            return pxc_invalid;
        }
    }
    if (s.resampling_filter > 5) {
        cb.report_error("Wrong resampling filter type: %d is given.", static_cast<int>(s.resampling_filter));
        if (!fail([&] {
                cb.report_warning("Adjusted to Catmull-Rom type: %d.", 0);
                s.resampling_filter = 0;
            })) {
            return pxc_invalid;
        }
    }
    if (s.srgb_companding > 1) {
        cb.report_error("Wrong sRGB companding type: %d is given.", static_cast<int>(s.srgb_companding));
        if (!fail([&] {
                cb.report_warning("Adjusted to default: %d.", 0);
                s.srgb_companding = 0;
            })) {
            return pxc_invalid;
        }
    }
    // The range test is written as a negated "inside", so a NaN counts as out of range. The value
    // is ignored unless the flag is 1.
    if (s.reference_luminance_given == 1 && !(s.reference_luminance >= 43.0f && s.reference_luminance <= 53.0f)) {
        const char* text = "Reference luminance ranges from 43.0 to 53.0. %f is given.";
        cb.report_error(text, static_cast<double>(s.reference_luminance));
        if (!fail([&] {
                cb.report_warning(text, static_cast<double>(s.reference_luminance));
                cb.report_warning("Reference luminance was adjusted to default value %f.",
                                  static_cast<double>(pxc_dci_reference_white));
                // Clearing the flag along with the value means a second validation skips the range
                // test.
                s.reference_luminance_given = 0;
                s.reference_luminance = pxc_dci_reference_white;
            })) {
            return pxc_invalid;
        }
    }
    if (s.scaling_speed_level > 10) {
        const char* text = "Scaling speed level must be in range [0..%d], %d is given.";
        cb.report_error(text, 10, static_cast<int>(s.scaling_speed_level));
        if (!fail([&] {
                cb.report_warning(text, 10, static_cast<int>(s.scaling_speed_level));
                cb.report_warning("Scaling speed level is adjusted to: %d.", 10);
                // Clamps to the nearest limit instead of resetting to 0 as the index settings
                // above do: 25 becomes 10.
                s.scaling_speed_level = 10;
            })) {
            return pxc_invalid;
        }
    }
    return result;
}

// The checks up to the width refuse the overlay even when `adjust` is set; height and position can
// be repaired. The overlay is changed in place, and the frame is only read.
int pxc_overlay_validate(const pxc_callbacks_t& cb, pxc_overlay_t& o, const pxc_frame_t& f, bool adjust) {
    if (o.luma == nullptr) {
        cb.report_error("Overlay configuration must have luma plane.");
        return pxc_invalid;
    }
    if (o.type > OVERLAY_OSD) {
        cb.report_error("Unacceptable type of overlay. Overlay may be either OVERLAY_LOGO or OVERLAY_OSD.");
        return pxc_invalid;
    }
    if (o.height == 0) {
        cb.report_error("Overlay luma plane height cannot be 0.");
        return pxc_invalid;
    }
    if (o.width == 0) {
        cb.report_error("Overlay luma plane width cannot be 0.");
        return pxc_invalid;
    }
    if (o.width > f.width) {
        cb.report_error("Overlay width more than width of frame.");
        // Adjustment does not save an overlay that is too wide; it merely adds a second message
        // before the refusal.
        if (adjust) {
            cb.report_error("Unable to adjust overlay width.");
        }
        return pxc_invalid;
    }
    int result = pxc_ok;
    if (o.height > f.height) {
        cb.report_error("Overlay height more than height of frame.");
        if (!adjust) {
            return pxc_invalid;
        }
        cb.report_warning("Overlay height was adjusted from %d to %d.", static_cast<int>(o.height),
                          static_cast<int>(f.height));
        // This must happen before the y test, which subtracts the overlay's height from the
        // frame's and relies on the difference not falling below zero.
        o.height = f.height;
        result = pxc_adjusted;
    }
    // The width check above guarantees that the subtraction does not go below zero. In a frame
    // 1920 wide, an overlay of width 200 may start at 1720 at most, so x = 1800 is moved back to
    // 1720.
    if (o.x > f.width - o.width) {
        cb.report_error("Overlay x-position is out of range.");
        if (!adjust) {
            return pxc_invalid;
        }
        cb.report_warning("Overlay x-position was adjusted from %d to %d.", static_cast<int>(o.x),
                          static_cast<int>(f.width - o.width));
        o.x = f.width - o.width;
        result = pxc_adjusted;
    }
    // Uses the height as already clamped. With a frame height of 1080, an overlay of height 1200
    // at y = 40 is cut to 1080 and then moved to y = 0.
    if (o.y > f.height - o.height) {
        cb.report_error("Overlay y-position is out of range.");
        if (!adjust) {
            return pxc_invalid;
        }
        cb.report_warning("Overlay y-position is out of range.");
        cb.report_information("Overlay y-position was adjusted from %d to %d.", static_cast<int>(o.y),
                              static_cast<int>(f.height - o.height));
        o.y = f.height - o.height;
        result = pxc_adjusted;
    }
    return result;
}

// Any of the three pointers may be null, but not all of them, and checks that need an absent one
// are skipped. Settings and overlays may be modified. Steps run in a fixed order and the first
// failure ends the call.
int pxc_validate_conversion(const pxc_callbacks_t& cb, pxc_frame_t* d, pxc_frame_t* s, pxc_settings_t* settings,
                            std::uint32_t flags) {
    if (d == nullptr && s == nullptr && settings == nullptr) {
        cb.report_error("Either config or frame must be given.");
        return pxc_invalid;
    }
    const bool adjust = (flags & pxc_check_adjust) != 0;
    bool force = false;
    if (d != nullptr && s != nullptr) {
        pxc_format_desc_t dd, sd;
        // The models compared below are valid only after a successful describe, so both formats
        // have to pass first.
        if (pxc_format_describe(sd, s->format, describe_role::check, true) != pxc_ok) {
            return pxc_invalid;
        }
        if (pxc_format_describe(dd, d->format, describe_role::check, true) != pxc_ok) {
            return pxc_invalid;
        }
        const bool processing = settings != nullptr && (settings->brightness != 0 || settings->sharpness != 0 ||
                                                        settings->overlays != nullptr);
        // True when the two frames use different colour models, or when a source that is not YUV
        // has brightness, sharpness or overlays to apply. A YUV to YUV conversion leaves it false
        // even with processing, as does a call with one frame missing.
        force = sd.model != dd.model || (sd.model != colour_model::yuv && processing);
    }
    combined_result combined;
    const int colour = pxc_colorimetry_check(cb, d != nullptr ? &d->colour : nullptr,
                                             s != nullptr ? &s->colour : nullptr, flags, force);
    if (!combined.add(colour)) {
        return combined.value;
    }
    // The source goes first, so if both frames are bad, only the source's messages appear.
    for (pxc_frame_t* frame : {s, d}) {
        if (frame != nullptr &&
            !combined.add(pxc_frame_validate(cb, *frame, (flags & pxc_check_strict_bit_depth) != 0))) {
            return combined.value;
        }
    }
    if (settings != nullptr) {
        if (!combined.add(pxc_settings_validate(cb, *settings, adjust))) {
            return combined.value;
        }
        // Overlays are measured against the source frame, so without one they go unchecked. The
        // walk stops at the first refusal, by which time overlays earlier in the list may already
        // have been adjusted.
        if (s != nullptr) {
            for (pxc_overlay_t* o = settings->overlays; o != nullptr; o = o->next) {
                if (!combined.add(pxc_overlay_validate(cb, *o, *s, adjust))) {
                    return combined.value;
                }
            }
        }
        const bool stripes = settings->stripe_left != 0 || settings->stripe_top != 0 || settings->stripe_right != 0 ||
                             settings->stripe_bottom != 0;
        // Stripes, unlike overlays, are checked against the destination. The call comes last in
        // the condition, so it runs only when there is a destination and at least one side is
        // nonzero.
        if (d != nullptr && stripes && !combined.add(pxc_black_stripes_adjust(cb, *settings, *d, adjust))) {
            return combined.value;
        }
    }
    // What follows compares the two frames, so a call with only one of them ends here with the
    // result so far.
    if (d == nullptr || s == nullptr) {
        return combined.value;
    }
    // Only this direction is refused; interlaced to progressive passes.
    if (s->progressive == 1 && d->progressive == 0) {
        cb.report_error("Progressive to interlaced frame conversion is not supported.");
        return pxc_invalid;
    }
    std::uint32_t mode = 0;
    const int pair = pxc_colorimetry_pair_check(cb, d->colour, s->colour, &mode, adjust);
    if (pair != pxc_ok && pair != pxc_adjusted) {
        return pair;
    }
    // A nonzero mode requires at least 10 bits in the source. Mode 3 lifts that demand for the
    // destination, so there an 8-bit destination passes while an 8-bit source is still refused.
    if (mode != 0) {
        if (fourcc_bits(pxc_format_fourcc(s->format, false)) < 10) {
            cb.report_error("HDR conversion is not available if source frame bit depth is less than 10-bit.");
            return pxc_invalid;
        }
        if (mode != 3 && fourcc_bits(pxc_format_fourcc(d->format, false)) < 10) {
            cb.report_error("HDR conversion is not available if destination frame bit depth is less than 10-bit.");
            return pxc_invalid;
        }
    }
    // At this point both results are either pxc_ok or pxc_adjusted, and an adjustment in either
    // one is what the caller gets.
    return pair == pxc_adjusted ? pair : combined.value;
}

}  // namespace quorvane::colour
