// A colour description with the defaults and one matrix, derived as the converter derives a host's: the starting
// point of the tests that build matrix blocks from the converter's own builders.
#pragma once

#include <cstdint>

#include "colour/frame_import.h"
#include "colour/maths/colour_maths.h"

namespace quorvane::colour::testing {

inline pxc_colour_desc_t described(std::int32_t matrix) {
    pxc_colour_desc_t c;
    pxc_colour_desc_defaults(c);
    c.matrix_coefficients = matrix;
    pxc_colour_desc_derive(c);
    return c;
}

}  // namespace quorvane::colour::testing
