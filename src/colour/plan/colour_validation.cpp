// Colour description checks and their messages.
#include "colour/plan/colour_validation.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "colour/maths/colour_maths.h"

namespace quorvane::colour {
namespace {

// Validates, corrects and pairs up colour descriptions ahead of a conversion.
// pxc_colorimetry_set_check runs the whole path: pxc_colorimetry_check takes source, then
// destination, each alone, and fills unset codes from the partner, after which
// pxc_colorimetry_pair_check decides whether one can be converted into the other. pxc_invalid ends
// the path at once, while pxc_adjusted is carried to the end so that a later ok can't hide it.
// Records are edited in place, so an adjusting call that finally fails may already have changed
// them.
bool one_of(std::int32_t value, std::initializer_list<std::int32_t> set) {
    return std::find(set.begin(), set.end(), value) != set.end();
}

bool in_range(std::int32_t value, std::int32_t lo, std::int32_t hi) {
    return value >= lo && value <= hi;
}

// -1 passes because an unset code is legal until pxc_colour_desc_fill_unset replaces it. The list
// and the range leave gaps: 0, 3 and 13 are refused.
bool primaries_accepted(std::int32_t code) {
    return one_of(code, {-1, 1, 2, 22, 256}) || in_range(code, 4, 12);
}
// Unlike the other two sets this one takes 0, which is a real matrix code and not a missing value;
// 3 and 15 are refused.
bool matrix_accepted(std::int32_t code) {
    return one_of(code, {-1, 0, 1, 2, 256}) || in_range(code, 4, 14);
}
// Being accepted here doesn't make a code convertible: 4 passes, yet pxc_colorimetry_pair_check
// objects to it when the other side differs.
bool transfer_accepted(std::int32_t code) {
    return one_of(code, {-1, 1, 2, 256}) || in_range(code, 4, 18);
}

// Custom chromaticities must give finite matrices, or later stages would turn NaN into samples.
bool custom_primaries_usable(const pxc_colour_desc_t& colour) {
    // Both ends, 0 and 1, are allowed. The test runs first so that only bounded numbers reach the
    // matrix code.
    const bool finite = std::all_of(std::begin(colour.chromaticities), std::end(colour.chromaticities),
                                    [](float v) { return std::isfinite(v) && v >= 0.0f && v <= 1.0f; });
    if (!finite) {
        return false;
    }
    const mat3 to_xyz = pxc_rgb_to_xyz_matrix(colour.chromaticities);
    // Values in range can still describe an unusable set, such as three identical points, so the
    // matrix and its inverse are both tested.
    return all_finite(to_xyz) && all_finite(pxc_matrix_inverse(to_xyz));
}

// Kr + Kb = 1 leaves no green and the YUV matrix singular.
bool custom_weights_usable(float kr, float kb) {
    // Written as a negated "all in range" so that NaN, which fails every ordered comparison, is
    // refused; testing for kr < 0 or kr > 1 would let it through.
    if (!(kr >= 0.0f && kr <= 1.0f && kb >= 0.0f && kb <= 1.0f)) {
        return false;
    }
    // Each weight can be in range while the pair is not usable: 0.5 and 0.5 leave 0 for green,
    // which the test above doesn't notice.
    return all_finite(pxc_matrix_inverse(yuv_matrix(kr, kb)));
}

// The BT.2020 primaries in the SEI message's order (green, blue, red), units of 0.00002.
constexpr std::uint32_t default_primary_x[3] = {8500, 6550, 35400};
// Indexed like default_primary_x: entry 2 pairs 35400 with 14600, that is 0.708 and 0.292 for red.
constexpr std::uint32_t default_primary_y[3] = {39850, 2300, 14600};
// 15635 and 16450 come to 0.3127 and 0.3290, the D65 white point.
constexpr std::uint32_t default_white_x = 15635;
constexpr std::uint32_t default_white_y = 16450;
// 50000 steps of 0.00002 make exactly 1.0, and that value itself is still accepted.
constexpr std::uint32_t max_coordinate = 50000;
constexpr std::int64_t max_luminance = 100000000;

// The message formats use %d, so 64-bit luminances are saturated to int: 5000000000 prints as
// 2147483647 and not as a wrapped number. Stored values don't pass through here.
int as_int(std::int64_t v) {
    return static_cast<int>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

// Direction matters: 16 to 1 is mode 3, while 1 to 16 matches none of the pairs and ends as 4.
int pxc_transfer_mode(std::int32_t s, std::int32_t d) {
    constexpr std::int32_t pq = 16, hlg = 18;
    const auto sdr = [](std::int32_t c) { return one_of(c, {1, 6, 14, 15}); };
    if (s == pq && d == hlg) {
        return 1;
    }
    if (s == hlg && d == pq) {
        return 2;
    }
    if (s == pq && sdr(d)) {
        return 3;
    }
    // HLG to SDR counts as no change, so 18 to 1 gives 0, and so does 1 to 14 between two
    // different SDR codes.
    if ((s == hlg && sdr(d)) || (sdr(s) && sdr(d))) {
        return 0;
    }
    // Equal codes give 0 whatever they are, so 8 with 8 passes although 8 to 1 is mode 4.
    return s == d ? 0 : 4;
}

// Strict mode stops at the first bad field. Adjusting mode reports each bad field twice, as an
// error and then as a warning with the old and new values, and replaces only that field, so a
// default x may end up beside the caller's own y.
int pxc_mastering_display_validate(const pxc_callbacks_t& cb, pxc_mastering_display_t& m, bool adjust) {
    int result = pxc_ok;
    for (int c = 0; c < 3; ++c) {
        if (m.primary_x[c] > max_coordinate) {
            cb.report_error("X coordinate for %d color of mastering display primaries is out of range.", c);
            if (!adjust) {
                return pxc_invalid;
            }
            // The warning has to precede the assignment, since it prints the old value from the
            // record.
            cb.report_warning("X coordinate of mastering display primaries for %d color was adjusted from %d to %d.", c,
                              static_cast<int>(m.primary_x[c]), static_cast<int>(default_primary_x[c]));
            m.primary_x[c] = default_primary_x[c];
            result = pxc_adjusted;
        }
        if (m.primary_y[c] > max_coordinate) {
            cb.report_error("Y coordinate of mastering display primaries for %d color is out of range.", c);
            if (!adjust) {
                return pxc_invalid;
            }
            cb.report_warning("Y coordinate of mastering display primaries for %d color was adjusted from %d to %d.", c,
                              static_cast<int>(m.primary_y[c]), static_cast<int>(default_primary_y[c]));
            m.primary_y[c] = default_primary_y[c];
            result = pxc_adjusted;
        }
    }
    if (m.white_x > max_coordinate) {
        cb.report_error("X coordinate of white point for mastering display metadata is out of range.");
        if (!adjust) {
            return pxc_invalid;
        }
        cb.report_warning("X coordinate of white point for mastering display metadata was adjusted from %d to %d.",
                          static_cast<int>(m.white_x), static_cast<int>(default_white_x));
        m.white_x = default_white_x;
        result = pxc_adjusted;
    }
    if (m.white_y > max_coordinate) {
        cb.report_error("Y coordinate of white point for mastering display metadata is out of range.");
        if (!adjust) {
            return pxc_invalid;
        }
        cb.report_warning("Y coordinate of white point for mastering display metadata was adjusted from %d to %d.",
                          static_cast<int>(m.white_y), static_cast<int>(default_white_y));
        m.white_y = default_white_y;
        result = pxc_adjusted;
    }
    // The luminances sit unaligned in the packed record, so they are read and written by value.
    const auto check_luminance = [&](std::int64_t value, const char* range_text, const char* adjusted_text,
                                     std::int64_t& adjusted) {
        // Set before the test, so that after a true result the caller can store it back without
        // asking whether it changed.
        adjusted = value;
        if (value >= 0 && value <= max_luminance) {
            return true;
        }
        cb.report_error(range_text, as_int(value), 0, as_int(max_luminance));
        if (!adjust) {
            return false;
        }
        // Goes to the nearer bound and not to a default: -5 becomes 0 and 200000000 becomes
        // 100000000.
        adjusted = std::clamp<std::int64_t>(value, 0, max_luminance);
        cb.report_warning(adjusted_text, as_int(value), as_int(adjusted));
        result = pxc_adjusted;
        return true;
    };
    std::int64_t minimum = 0, maximum = 0;
    if (!check_luminance(m.min_luminance, "The nominal minimum display luminance (%d) is out of range %d..%d.",
                         "The nominal minimum display luminance was adjusted from %d to %d.", minimum)) {
        return pxc_invalid;
    }
    m.min_luminance = minimum;
    if (!check_luminance(m.max_luminance, "The nominal maximum display luminance (%d) is out of range %d..%d.",
                         "The nominal maximum display luminance was adjusted from %d to %d.", maximum)) {
        return pxc_invalid;
    }
    m.max_luminance = maximum;
    // Both values are within bounds by now, so only their order is left to test; equal values
    // pass.
    if (m.min_luminance > m.max_luminance) {
        cb.report_error(
            "The nominal minimum display luminance (%d) is more than the nominal maximum display luminance (%d) of "
            "the mastering display.",
            as_int(m.min_luminance), as_int(m.max_luminance));
        if (!adjust) {
            return pxc_invalid;
        }
        cb.report_warning("The nominal minimum display luminance was adjusted from %d to 0.", as_int(m.min_luminance));
        m.min_luminance = 0;
        // With minimum 500 and maximum 0, zeroing the minimum alone would leave an empty 0..0
        // range, so the maximum is raised too. A record that arrives as 0 and 0 doesn't get here,
        // because 0 is not more than 0.
        if (m.max_luminance == 0) {
            cb.report_information("The nominal maximum display luminance was adjusted from %d to %d.", 0, 65535);
            m.max_luminance = 65535;
        }
        result = pxc_adjusted;
    }
    return result;
}

// Each code is checked before the custom numbers that belong to it, and those are examined only
// while the code still says custom. The first problem that can't be corrected ends the call,
// leaving earlier corrections in the record.
int pxc_colorimetry_validate(const pxc_callbacks_t& cb, pxc_colour_desc_t& colour, bool adjust,
                             bool skip_light_levels) {
    int result = pxc_ok;
    const auto fail_or_unset = [&](std::int32_t& code, const char* error_text, const char* adjusted_text) {
        cb.report_error(error_text, code);
        if (!adjust) {
            return false;
        }
        cb.report_warning(adjusted_text, code, -1);
        // Unset and not some fixed code, so that pxc_colour_desc_fill_unset can later take the
        // partner's value. A description checked alone keeps the -1.
        code = pxc_code_unset;
        result = pxc_adjusted;
        return true;
    };
    // fail_or_unset runs only for a refused code, and it returns false only in strict mode, so an
    // adjusting call carries on past this return.
    if (!primaries_accepted(colour.colour_primaries) &&
        !fail_or_unset(colour.colour_primaries, "Color primaries (%d) are invalid.",
                       "Color primaries were adjusted from %d to %d.")) {
        return pxc_invalid;
    }
    // Custom primaries whose matrices are not finite cannot be converted, in either mode.
    if (colour.colour_primaries == pxc_code_custom && !custom_primaries_usable(colour)) {
        cb.report_error("Custom color primaries are invalid.");
        return pxc_invalid;
    }
    if (!matrix_accepted(colour.matrix_coefficients) &&
        !fail_or_unset(colour.matrix_coefficients, "Matrix coefficients (%d) are invalid.",
                       "Matrix coefficients were adjusted from %d to %d.")) {
        return pxc_invalid;
    }
    // Unlike custom primaries, unusable weights can be dropped when adjusting: the code becomes
    // unset, while kr and kb keep their values.
    if (colour.matrix_coefficients == pxc_code_custom && !custom_weights_usable(colour.kr, colour.kb)) {
        cb.report_error("Custom matrix coefficients are invalid.");
        if (!adjust) {
            return pxc_invalid;
        }
        cb.report_information("Matrix coefficients were adjusted from %d to %d.", pxc_code_custom, -1);
        colour.matrix_coefficients = pxc_code_unset;
        result = pxc_adjusted;
    }
    if (!transfer_accepted(colour.transfer_characteristics) &&
        !fail_or_unset(colour.transfer_characteristics, "Transfer characteristics (%d) are invalid.",
                       "Transfer characteristics were adjusted from %d to %d.")) {
        return pxc_invalid;
    }
    if (colour.content_light_level_present != 0 && !skip_light_levels) {
        const auto check_level = [&](std::uint32_t& value, const char* error_text, const char* adjusted_text) {
            // 0 is out of range as well, and every bad value goes to the top: 0 and 20000 both
            // become 10000.
            if (value >= 1 && value <= 10000) {
                return true;
            }
            cb.report_error(error_text);
            if (!adjust) {
                return false;
            }
            cb.report_warning(adjusted_text, static_cast<int>(value), 10000);
            value = 10000;
            result = pxc_adjusted;
            return true;
        };
        // The || stops at the first false, so strict mode reports one level only; when adjusting,
        // check_level returns true and both levels are corrected.
        if (!check_level(colour.max_content_light_level, "Max content light level is out of range.",
                         "Max content light level was adjusted from %d to %d") ||
            !check_level(colour.max_picture_average_light_level, "Max picture average light level is out of range.",
                         "Max picture average light level was adjusted from %d to %d")) {
            return pxc_invalid;
        }
    }
    if (colour.mastering_display_present != 0) {
        const int r = pxc_mastering_display_validate(cb, colour.mastering_display, adjust);
        if (r == pxc_invalid) {
            return r;
        }
        // Copied only when it isn't ok, or a good display record would erase an adjustment made to
        // the codes above.
        if (r != pxc_ok) {
            result = r;
        }
    }
    // No correction exists for this field, so it fails in adjusting mode too.
    if (colour.signal_range > pxc_range_legal) {
        cb.report_error("Colorimetry signal range setting is incorrect: %d.", static_cast<int>(colour.signal_range));
        return pxc_invalid;
    }
    return result;
}

// Works field by field, so a target can keep its own primaries and still take the other's matrix.
// When both sides are unset, other is given code 1 first and is therefore changed as well. None of
// this is reported or counted as an adjustment.
void pxc_colour_desc_fill_unset(pxc_colour_desc_t& target, pxc_colour_desc_t& other) {
    if (target.colour_primaries == pxc_code_unset) {
        if (other.colour_primaries == pxc_code_unset) {
            other.colour_primaries = 1;
        }
        target.colour_primaries = other.colour_primaries;
        // A custom code means nothing without its numbers, so they are copied along with it, as kr
        // and kb are for the matrix.
        if (target.colour_primaries == pxc_code_custom) {
            std::copy(std::begin(other.chromaticities), std::end(other.chromaticities), target.chromaticities);
        }
    }
    if (target.transfer_characteristics == pxc_code_unset) {
        if (other.transfer_characteristics == pxc_code_unset) {
            other.transfer_characteristics = 1;
        }
        target.transfer_characteristics = other.transfer_characteristics;
    }
    if (target.matrix_coefficients == pxc_code_unset) {
        if (other.matrix_coefficients == pxc_code_unset) {
            other.matrix_coefficients = 1;
        }
        target.matrix_coefficients = other.matrix_coefficients;
        if (target.matrix_coefficients == pxc_code_custom) {
            target.kr = other.kr;
            target.kb = other.kb;
        }
    }
}

// Either pointer may be null, and a null one is skipped. Source is validated first, so a failure
// in destination can come after source was corrected.
int pxc_colorimetry_check(const pxc_callbacks_t& cb, pxc_colour_desc_t* destination, pxc_colour_desc_t* source,
                          std::uint32_t flags, bool force) {
    if (destination != nullptr && source != nullptr && !force) {
        const pxc_colour_desc_t& d = *destination;
        const pxc_colour_desc_t& s = *source;
        // An equal pair returns ok before anything is validated or filled in; force turns this
        // shortcut off.
        bool same = d.colour_primaries == s.colour_primaries &&
                    d.transfer_characteristics == s.transfer_characteristics &&
                    d.matrix_coefficients == s.matrix_coefficients;
        if (same && s.colour_primaries == pxc_code_custom) {
            // The comparison is exact, and NaN doesn't equal itself, so a pair with NaN
            // chromaticities goes on to validation.
            same = std::equal(std::begin(s.chromaticities), std::end(s.chromaticities), std::begin(d.chromaticities));
        }
        if (same && s.matrix_coefficients == pxc_code_custom) {
            same = s.kr == d.kr && s.kb == d.kb;
        }
        if (same) {
            return pxc_ok;
        }
    }
    // Taken from the codes as given, before validation can unset one. 1 to 14 is mode 0 and skips
    // the light levels; 16 to 1 is mode 3 and doesn't.
    const bool skip_light_levels =
        destination != nullptr && source != nullptr &&
        pxc_transfer_mode(source->transfer_characteristics, destination->transfer_characteristics) == 0;
    const bool adjust = (flags & pxc_check_adjust) != 0;
    int result = pxc_ok;
    for (pxc_colour_desc_t* colour : {source, destination}) {
        if (colour == nullptr) {
            continue;
        }
        const int r = pxc_colorimetry_validate(cb, *colour, adjust, skip_light_levels);
        if (r != pxc_ok && r != pxc_adjusted) {
            return r;
        }
        if (r != pxc_ok) {
            result = r;
        }
    }
    if (destination != nullptr && source != nullptr) {
        // Runs after validation so that codes unset by an adjustment are filled as well. With
        // source -1 and destination 9, the first call changes nothing and the second gives source
        // 9; with -1 on both sides, the first call already sets both to 1.
        pxc_colour_desc_fill_unset(*destination, *source);
        pxc_colour_desc_fill_unset(*source, *destination);
    }
    return result;
}

// Primaries, matrix and transfer follow one pattern: equal codes pass whatever they are, and where
// they differ, a side holding a code that can't be converted is refused or, when adjusting, takes
// the other side's code.
int pxc_colorimetry_pair_check(const pxc_callbacks_t& cb, pxc_colour_desc_t& d, pxc_colour_desc_t& s,
                               std::uint32_t* transfer_mode, bool adjust) {
    int result = pxc_ok;
    // In adjusting mode the refusal becomes a warning and the correction a notice.
    const auto refuse = [&](const char* text, int code) {
        if (adjust) {
            cb.report_warning(text, code);
        } else {
            cb.report_error(text, code);
        }
        // True means carry on with the correction, so the callers' negated test returns only in
        // strict mode.
        return adjust;
    };
    const auto take = [&](std::int32_t& code, std::int32_t other, const char* text) {
        // Reported before the assignment, because code refers to the record's own field and would
        // otherwise print the new value.
        cb.report_information(text, code, other);
        code = other;
        result = pxc_adjusted;
    };
    if (s.colour_primaries != d.colour_primaries) {
        if (one_of(s.colour_primaries, {2, 10})) {
            if (!refuse("Colorimetry transformation from %d color primaries is unacceptable.", s.colour_primaries)) {
                return pxc_invalid;
            }
            take(s.colour_primaries, d.colour_primaries,
                 "Color primaries for source frame were adjusted from %d to %d.");
        }
        if (one_of(d.colour_primaries, {2, 10})) {
            if (!refuse("Colorimetry transformation to %d color primaries is unacceptable.", d.colour_primaries)) {
                return pxc_invalid;
            }
            // With source 1 and destination 10, destination becomes 1 and the primaries need no
            // conversion.
            take(d.colour_primaries, s.colour_primaries,
                 "Color primaries for destination frame were adjusted from %d to %d.");
        }
    }
    // These codes get through only when both sides share them: 0 with 0 passes, while 0 to 1 is
    // refused or turned into 1 with 1.
    const std::initializer_list<std::int32_t> fixed_matrices = {0, 2, 8, 11, 12, 13, 14};
    if (s.matrix_coefficients != d.matrix_coefficients) {
        if (one_of(s.matrix_coefficients, fixed_matrices)) {
            if (!refuse("PXC doesn't support changing of matrix coefficients from %d.", s.matrix_coefficients)) {
                return pxc_invalid;
            }
            take(s.matrix_coefficients, d.matrix_coefficients,
                 "Matrix coefficients for source frame were adjusted from %d to %d.");
        }
        if (one_of(d.matrix_coefficients, fixed_matrices)) {
            if (!refuse("PXC doesn't support changing of matrix coefficients to %d.", d.matrix_coefficients)) {
                return pxc_invalid;
            }
            take(d.matrix_coefficients, s.matrix_coefficients,
                 "Matrix coefficients for destination frame were adjusted from %d to %d.");
        }
    }
    // 16 and 18 are not listed, because whether they convert depends on the partner and is settled
    // by pxc_transfer_mode below.
    const std::initializer_list<std::int32_t> fixed_transfers = {2, 4, 5, 7, 8, 9, 10, 11, 12, 13, 17};
    if (s.transfer_characteristics != d.transfer_characteristics) {
        if (one_of(s.transfer_characteristics, fixed_transfers)) {
            if (!refuse("Transfer characteristics %d for source frame are unacceptable.", s.transfer_characteristics)) {
                return pxc_invalid;
            }
            take(s.transfer_characteristics, d.transfer_characteristics,
                 "Transfer characteristics for source frame were adjusted from %d to %d.");
        }
        if (one_of(d.transfer_characteristics, fixed_transfers)) {
            if (!refuse("Transfer characteristics %d for destination frame are unacceptable.",
                        d.transfer_characteristics)) {
                return pxc_invalid;
            }
            take(d.transfer_characteristics, s.transfer_characteristics,
                 "Transfer characteristics for destination frame were adjusted from %d to %d.");
        }
    }
    // Computed after the corrections so that it describes the final codes: source 4 with
    // destination 1 has become 1 with 1, mode 0.
    const int mode = pxc_transfer_mode(s.transfer_characteristics, d.transfer_characteristics);
    // Null is allowed, and pxc_colorimetry_set_check passes it. The mode is stored even when it is
    // 4 and the call then fails.
    if (transfer_mode != nullptr) {
        *transfer_mode = static_cast<std::uint32_t>(mode);
    }
    // Can't be adjusted away: SDR to PQ, such as 1 to 16, is refused in both modes.
    if (mode == 4) {
        cb.report_error("Input and output transfer characteristics are incompatible.");
        return pxc_invalid;
    }
    return result;
}

int pxc_colorimetry_set_check(const pxc_host_callbacks* host, pxc_colour_desc_t* destination, pxc_colour_desc_t* source,
                              std::uint32_t flags) {
    const pxc_callbacks_t cb = pxc_callbacks_from_host(host);
    if (destination == nullptr && source == nullptr) {
        cb.report_error("Either source or destination colorimetry must be given.");
        return pxc_invalid;
    }
    const int checked = pxc_colorimetry_check(cb, destination, source, flags, false);
    if (checked != pxc_ok && checked != pxc_adjusted) {
        return checked;
    }
    // A lone description has no partner to be compared with, so its own validation is the final
    // answer.
    if (destination == nullptr || source == nullptr) {
        return checked;
    }
    const int paired = pxc_colorimetry_pair_check(cb, *destination, *source, nullptr, (flags & pxc_check_adjust) != 0);
    // An ok from the pair step must not hide an adjustment made in the first one, so checked is
    // returned in that case.
    return paired != pxc_ok ? paired : checked;
}

}  // namespace quorvane::colour
