// The one way slice-data code reports a stream it cannot decode.
//
// Syntax and prediction code never returns an error status: it raises, and the decoding task that runs the
// slice segment catches the error at its CTU loop, marks the picture damaged and conceals the rest of the
// segment. The raise carries no detail, because every cause means the same thing to the catcher: the slice
// data is broken from here on.
#pragma once

#include <exception>

namespace dec_hevc_core {

struct slice_data_error : std::exception {
    const char* what() const noexcept override { return "slice data cannot be decoded"; }
};

[[noreturn]] inline void raise_slice_data_error() {
    throw slice_data_error{};
}

}  // namespace dec_hevc_core
