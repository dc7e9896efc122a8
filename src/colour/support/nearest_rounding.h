// Round-to-nearest-even for the SSE conversions to integers of one conversion, on the thread that holds it: every
// thread that runs a conversion's work (the caller's and each pool thread that takes a band) holds one for as long
// as it converts, so a host that left its thread in another rounding mode gets the same bytes and its mode back.
// Only the rounding-control field of the SSE control word changes; the exception masks, flush-to-zero and
// denormals-are-zero stay as the thread had them, and the whole word, status flags included, is restored on exit.
#pragma once

#include <xmmintrin.h>

namespace quorvane::colour {

class nearest_rounding {
  public:
    nearest_rounding() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ & ~rounding_control); }
    ~nearest_rounding() { _mm_setcsr(saved_); }
    nearest_rounding(const nearest_rounding&) = delete;
    nearest_rounding& operator=(const nearest_rounding&) = delete;

  private:
    // Bits 13 and 14 of MXCSR; both clear selects round to nearest, ties to even.
    static constexpr unsigned rounding_control = 0x6000;
    unsigned saved_;
};

}  // namespace quorvane::colour
