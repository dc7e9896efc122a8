// The source prefetch schedules of the SIMD inter kernels, as data: for each kernel, which reference rows it asks
// for (PREFETCHT0, into every cache level) before its loop and while it reads, and at which bytes of a row.
//
// A schedule counts rows from the block's row 0 and bytes from the row's column 0, so a block predicted in strips
// asks for whole rows, from its first strip. Hints change no result and never fault; the last ones name rows
// below the read window. Included only by files built for an x86 instruction set; internal linkage throughout.
#pragma once

#include <xmmintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "dsp/inter/inter_table.h"
#include "dsp/sample.h"

namespace quorvane::dsp::x86 {
namespace {

// Where an inter kernel writes, which decides some of its hints.
enum class inter_output { picture, intermediate, weighted };

struct prefetch_schedule {
    // Rows warm_first .. warm_last before the loop; none when warm_first > warm_last.
    int warm_first = 0;
    int warm_last = -1;
    // In the loop: reading row r for the first time, where r = from + k * every (k >= 0), asks for the `rows`
    // rows from r + lead on.
    int from = 0;
    int every = 1;
    int lead = 0;
    int rows = 0;
    // The bytes of each row asked for, from its column 0.
    int byte_count = 0;
    std::array<int, 4> bytes{};
};

// The bytes that cover first .. last: the first, one in each 64 bytes after it short of the last, and the last.
constexpr prefetch_schedule with_span(prefetch_schedule s, int first, int last) {
    for (int at = first; at < last; at += 64) {
        s.bytes[s.byte_count++] = at;
    }
    s.bytes[s.byte_count++] = last;
    return s;
}

// Rows warm_first .. warm_last before the loop, then each row `lead` rows before the loop reads it, `rows` at a
// time, every `every` rows read: the pattern that every kernel follows with its own numbers.
constexpr prefetch_schedule rows_ahead(int warm_first, int warm_last, int from, int rows, int lead, int every = 0) {
    return {warm_first, warm_last, from, every > 0 ? every : rows, lead, rows};
}

// Luma horizontal and two-pass kernels of these widths read two rows a pass, the others one.
constexpr int luma_rows_per_pass(int width) {
    return width == 4 || width == 8 || width == 12 || width == 24 ? 2 : 1;
}

// The schedule of the kernel of one sample type, filter, kind, output and width. Most hints cover the filter's
// window of a 16-bit row (3 samples before and 4 after for luma, 1 and 2 for chroma, none down a column), also
// for 8-bit rows, where they reach beyond it; the 8-bit kernels of width 8 cover their own bytes, and so do the
// luma kernels of width 8 at 9 bits (`Nine`), which ask for the same bytes as the 8-bit ones. The 8-bit
// interpolating kernels ask further ahead, which measures faster on 8-bit streams: eight rows where the others ask
// four, twelve into the first pass of two, each asking before its loop for the rows up to there.
template <class Sample, int Taps, int Kind, inter_output Output, int W, bool Nine = false>
consteval prefetch_schedule inter_prefetch_schedule() {
    constexpr bool luma = Taps == 8;
    constexpr bool narrow = sizeof(Sample) == 1;
    if constexpr (Kind == inter_copy) {
        // Copies run two rows ahead. Into the picture they ask for their own bytes, two rows at a time, from
        // width 8 on but for 12; into the intermediate for twice their width in bytes (beyond an 8-bit row), from
        // width 6; weighted ones, from width 6, for row 1 first and then for one row two below each pair of
        // rows (each row from width 16, where they work a row at a time).
        constexpr int row_bytes = W * static_cast<int>(sizeof(Sample));
        if constexpr (Output == inter_output::picture) {
            return W <= 6 || W == 12 ? prefetch_schedule{} : with_span(rows_ahead(0, 1, 0, 2, 2), 0, row_bytes - 1);
        } else if constexpr (W <= 4) {
            return {};
        } else if constexpr (Output == inter_output::intermediate) {
            return with_span(rows_ahead(0, 1, 0, 2, 2), 0, 2 * W - 1);
        } else {
            return with_span(rows_ahead(1, 1, 0, 1, 2, W <= 12 ? 2 : 1), 0, row_bytes - 1);
        }
    } else if constexpr (Kind == inter_vertical) {
        // One group ahead (two at 8 bits): the rows that the next groups of output rows add. 8-bit chroma kernels of
        // every width ask, here and along a row: a narrow block waits on its first rows as long as a wide one does.
        // 16-bit ones ask from width 12 (along a row, weighted, from 6): for their narrow blocks the hints cost more
        // than they save.
        if constexpr (luma) {
            constexpr int last = (narrow || Nine) && W == 8 ? 7 : 2 * W - 1;
            return with_span(narrow ? rows_ahead(-3, 11, 4, 4, 8) : rows_ahead(-3, 7, 4, 4, 4), 0, last);
        } else if constexpr (!narrow && W <= 8) {
            return {};
        } else {
            return with_span(narrow ? rows_ahead(-1, 9, 2, 2, 8) : rows_ahead(-1, 5, 2, 2, 4), 0, 2 * W - 1);
        }
    } else if constexpr (Kind == inter_horizontal) {
        if constexpr (luma) {
            constexpr int rows = luma_rows_per_pass(W);
            constexpr auto s = W == 4   ? rows_ahead(0, -1, 0, rows, 4)
                               : narrow ? rows_ahead(0, 7, 0, rows, 8)
                                        : rows_ahead(0, 3, 0, rows, 4);
            return (narrow || Nine) && W == 8 ? with_span(s, -3, 11) : with_span(s, -6, 2 * W + 7);
        } else if constexpr (!narrow && (W < 6 || (W < 12 && Output != inter_output::weighted))) {
            return {};
#if defined(__SSSE3__)
        } else if constexpr (narrow && Output == inter_output::intermediate) {
            // One row a pass, over the row's own bytes.
            return with_span(rows_ahead(0, 7, 0, 1, 8), -1, W + 1);
#endif
        } else {
            constexpr auto s = narrow ? rows_ahead(0, 7, 0, 2, 8) : rows_ahead(0, 3, 0, 2, 4);
            return narrow && W == 8 ? with_span(s, -1, 9) : with_span(s, -2, 2 * W + 3);
        }
    } else if constexpr (luma) {
        // The first pass, four rows ahead (twelve at 8 bits).
        constexpr auto s =
            narrow ? rows_ahead(-3, 8, -3, luma_rows_per_pass(W), 12) : rows_ahead(-3, 0, -3, luma_rows_per_pass(W), 4);
        return (narrow || Nine) && W == 8 ? with_span(s, -3, 11) : with_span(s, -6, 2 * W + 7);
    } else {
        constexpr auto s = narrow ? rows_ahead(-1, 10, -1, 2, 12) : rows_ahead(-1, 2, -1, 2, 4);
        return narrow && W == 8 ? with_span(s, -1, 9) : with_span(s, -2, 2 * W + 3);
    }
}

// Rows first .. last from `row0` at the schedule's bytes: one body for the warm-up of every kernel.
[[gnu::noinline]] inline void prefetch_rows(const char* row0, std::ptrdiff_t pitch, int first, int last,
                                            const prefetch_schedule& s) {
    for (int r = first; r <= last; ++r) {
        for (int i = 0; i < s.byte_count; ++i) {
            _mm_prefetch(row0 + r * pitch + s.bytes[i], _MM_HINT_T0);
        }
    }
}

// The hints of one call. `active` is false for the strips after a block's first, which ask for nothing. A kernel
// that serves several depths asks by N where `nine` (the 9-bit blocks), which differs from S in its bytes alone.
template <const prefetch_schedule& S, const prefetch_schedule& N = S>
class source_hints {
    static constexpr bool two = S.bytes != N.bytes;
    static_assert(S.byte_count == N.byte_count && S.warm_first == N.warm_first && S.warm_last == N.warm_last &&
                  S.from == N.from && S.every == N.every && S.lead == N.lead && S.rows == N.rows);

  public:
    template <class Sample>
    source_hints(const Sample* column0, std::ptrdiff_t pitch, bool active, [[maybe_unused]] bool nine = false)
        : row0_(reinterpret_cast<const char*>(column0)),
          pitch_(pitch * static_cast<std::ptrdiff_t>(sizeof(Sample))),
          active_(active),
          nine_(two && nine) {}

    [[gnu::always_inline]] void warm() const {
        if constexpr (S.byte_count > 0 && S.warm_first <= S.warm_last) {
            if (active_) {
                prefetch_rows(row0_, pitch_, S.warm_first, S.warm_last, schedule());
            }
        }
    }

    // The loop reads row r of the block for the first time.
    [[gnu::always_inline]] void reading(int r) const {
        if constexpr (S.rows > 0 && S.byte_count > 0) {
            if (active_ && r >= S.from && (r - S.from) % S.every == 0) {
                for (int k = 0; k < S.rows; ++k) {
                    ask(r + S.lead + k);
                }
            }
        }
    }

  private:
    [[gnu::always_inline]] const prefetch_schedule& schedule() const {
        if constexpr (two) {
            return nine_ ? N : S;
        } else {
            return S;
        }
    }

    [[gnu::always_inline]] void ask(int r) const {
        const char* row = row0_ + r * pitch_;
        for (int i = 0; i < S.byte_count; ++i) {
            _mm_prefetch(row + schedule().bytes[i], _MM_HINT_T0);
        }
    }

    const char* row0_;
    std::ptrdiff_t pitch_;
    bool active_;
    bool nine_;
};

// A schedule in little room, for kernels that pick one of many when called.
struct compact_schedule {
    std::int8_t warm_first, warm_last, from, every, lead, rows, byte_count;
    std::array<std::int16_t, 4> bytes;
};

constexpr compact_schedule compact(const prefetch_schedule& s) {
    compact_schedule c{static_cast<std::int8_t>(s.warm_first), static_cast<std::int8_t>(s.warm_last),
                       static_cast<std::int8_t>(s.from),       static_cast<std::int8_t>(s.every),
                       static_cast<std::int8_t>(s.lead),       static_cast<std::int8_t>(s.rows),
                       static_cast<std::int8_t>(s.byte_count), {}};
    for (int i = 0; i < 4; ++i) {
        c.bytes[i] = static_cast<std::int16_t>(s.bytes[i]);
    }
    return c;
}

// Rows first .. last from `row0` at a compact schedule's bytes.
[[gnu::noinline]] inline void prefetch_rows(const char* row0, std::ptrdiff_t pitch, int first, int last,
                                            const compact_schedule& s) {
    for (int r = first; r <= last; ++r) {
        for (int i = 0; i < s.byte_count; ++i) {
            _mm_prefetch(row0 + r * pitch + s.bytes[i], _MM_HINT_T0);
        }
    }
}

// The hints of a kernel that takes its width at run time, by the schedule of the width it is given.
class run_time_hints {
  public:
    template <class Sample>
    run_time_hints(const Sample* column0, std::ptrdiff_t pitch, const compact_schedule& schedule)
        : row0_(reinterpret_cast<const char*>(column0)),
          pitch_(pitch * static_cast<std::ptrdiff_t>(sizeof(Sample))),
          s_(schedule) {}

    void warm() const {
        if (s_.warm_first <= s_.warm_last) {
            prefetch_rows(row0_, pitch_, s_.warm_first, s_.warm_last, s_);
        }
    }

    // As source_hints::reading; a schedule's `every` is 1, 2 or 4.
    [[gnu::always_inline]] void reading(int r) const {
        if (s_.rows > 0 && r >= s_.from && ((r - s_.from) & (s_.every - 1)) == 0) {
            prefetch_rows(row0_, pitch_, r + s_.lead, r + s_.lead + s_.rows - 1, s_);
        }
    }

  private:
    const char* row0_;
    std::ptrdiff_t pitch_;
    const compact_schedule& s_;
};

template <class Sample, int Taps, int Kind, inter_output Output, int W, bool Nine = false>
inline constexpr prefetch_schedule inter_prefetch = inter_prefetch_schedule<Sample, Taps, Kind, Output, W, Nine>();

// The schedules of one sample type, filter, kind and output for each width of a list, by width class.
template <class Sample, int Taps, int Kind, inter_output Output, int Classes, const int (&Widths)[Classes]>
consteval std::array<compact_schedule, Classes> inter_prefetch_by_class() {
    std::array<compact_schedule, Classes> schedules{};
    static_for<Classes>(
        [&]<int C>() { schedules[C] = compact(inter_prefetch_schedule<Sample, Taps, Kind, Output, Widths[C]>()); });
    return schedules;
}

template <class Sample, int Taps, int Kind, inter_output Output, int W>
using inter_hints =
    source_hints<inter_prefetch<Sample, Taps, Kind, Output, W>, inter_prefetch<Sample, Taps, Kind, Output, W, true>>;

}  // namespace
}  // namespace quorvane::dsp::x86
