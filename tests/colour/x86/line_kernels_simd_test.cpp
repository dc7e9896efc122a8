// Every SIMD slot of the colour kernel table against its portable twin: random and extreme samples, parameters from
// the real builders and forced corner values, widths around the vector step, aligned and misaligned lines, and
// guard samples around each line that must come back untouched. The portable kernel is the oracle; the SIMD kernels
// must match it exactly.
#include <emmintrin.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <new>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "../described_colour.h"
#include "colour/frame_import.h"
#include "colour/kernels/float_yuv_kernels.h"
#include "colour/kernels/grid_filters.h"
#include "colour/kernels/kernel_table.h"
#include "colour/kernels/line_kernels.h"
#include "colour/kernels/scale_hfilter_kernels.h"
#include "colour/kernels/vfilter_kernels.h"
#include "colour/maths/colour_maths.h"
#include "colour/maths/matrix_params.h"
#include "colour/maths/range_remap.h"
#include "colour/maths/resample_filters.h"

namespace quorvane::colour {
namespace {

using testing::described;

// 32 guard samples (or bytes) put a line that is not shifted on 32 bytes, where the AVX2 kernels' aligned slots
// assume it.
constexpr int guard = 32;
constexpr std::uint16_t guard_value = 0xA5C3;
constexpr int widths[] = {1, 7, 8, 9, 15, 16, 17, 31, 33, 64, 100, 1921};

// Storage on 64 bytes, so that a line's alignment is the test's choice and not the heap's.
template <typename T>
struct line_allocator {
    using value_type = T;
    line_allocator() = default;
    template <typename U>
    line_allocator(const line_allocator<U>&) {}
    T* allocate(std::size_t n) { return static_cast<T*>(::operator new (n * sizeof(T), std::align_val_t{64})); }
    void deallocate(T* p, std::size_t) { ::operator delete (p, std::align_val_t{64}); }
    template <typename U>
    bool operator==(const line_allocator<U>&) const {
        return true;
    }
};
template <typename T>
using line_storage = std::vector<T, line_allocator<T>>;

// One line with guard samples on both sides; `shift` misaligns the line by that many samples.
struct guarded_line {
    line_storage<std::uint16_t> storage;
    int shift;

    guarded_line(int count, int misalign) : storage(count + 2 * guard + 1, guard_value), shift(misalign) {}
    std::uint16_t* data() { return storage.data() + guard + shift; }
    bool guards_intact(int count) const {
        for (int i = 0; i < static_cast<int>(storage.size()); ++i) {
            const int inside = i - guard - shift;
            if ((inside < 0 || inside >= count) && storage[i] != guard_value) {
                return false;
            }
        }
        return true;
    }
};

// Random samples below `limit`, with the extremes of the range mixed in, and of the container unless `narrow`
// (the samples of an 8-bit picture, which the kernels' 16-bit forms take).
void fill(std::uint16_t* line, int count, std::uint32_t limit, std::mt19937& random, bool narrow = false) {
    std::uniform_int_distribution<std::uint32_t> any(0, limit - 1);
    for (int i = 0; i < count; ++i) {
        const std::uint32_t pick = random() % 16;
        const std::uint32_t top = narrow ? limit - 1 : 65535;
        line[i] = static_cast<std::uint16_t>(pick == 0 ? 0 : (pick == 1 ? limit - 1 : (pick == 2 ? top : any(random))));
    }
}

template <typename Fn>
std::vector<int> simd_levels(const kernel_slots<Fn>& slots) {
    std::vector<int> levels;
    for (int k = 1; k < kernel_levels; ++k) {
        if (slots.level[k] != nullptr) {
            levels.push_back(k);
        }
    }
    return levels;
}

pxc_range_params_t range_from(std::uint32_t in_min, std::uint32_t in_max, std::uint32_t in_bits, std::uint32_t out_min,
                              std::uint32_t out_max, std::uint32_t out_bits, bool exact) {
    const pxc_range_step_params_t step{in_min, in_max, in_bits, out_min, out_max, out_bits};
    return exact ? pxc_range_params_exact_shift(step) : pxc_range_params(step);
}

// x86-64 always has SSE2, so its slots must be registered; an empty table would let every comparison below pass.
TEST(SimdLineKernels, Sse2SlotsAreRegistered) {
    EXPECT_NE(pxc_kernel_table().aux<range_row_fn>(pxc_aux_column::range_16to16).kernel(1, pxc_kernel_group::C),
              nullptr);
    EXPECT_NE(pxc_grid_filters().wide.level[1], nullptr);
    EXPECT_NE(pxc_grid_filters().bytes.level[1], nullptr);
}

// Whether a slot's loads and its stores assume 16-byte aligned addresses (slot 0 holds the slot-1 form).
bool slot_loads_aligned(int slot) {
    return slot <= 3;
}
bool slot_stores_aligned(int slot) {
    return slot != 3 && slot != 6;
}

// Bytes placed `shift` bytes after a 16-byte boundary, with guard bytes after them that must stay as they are.
class placed_bytes {
  public:
    placed_bytes(std::size_t size, std::size_t shift, std::uint8_t fill = 0)
        : storage_(size + shift + 2 * edge, guard_byte), shift_(shift), size_(size) {
        std::fill_n(data(), size, fill);
    }
    placed_bytes(const std::vector<std::uint8_t>& contents, std::size_t shift) : placed_bytes(contents.size(), shift) {
        std::copy(contents.begin(), contents.end(), data());
    }
    std::uint8_t* data() {
        const auto at = reinterpret_cast<std::uintptr_t>(storage_.data());
        return storage_.data() + ((edge - at % edge) % edge) + shift_;
    }
    const std::uint8_t* data() const { return const_cast<placed_bytes*>(this)->data(); }
    // The bytes, and the guard bytes past them, which a kernel must not touch.
    std::vector<std::uint8_t> contents() const {
        const std::uint8_t* p = data();
        std::vector<std::uint8_t> out(p, p + size_);
        if (std::any_of(p + size_, p + size_ + edge, [](std::uint8_t b) { return b != guard_byte; })) {
            out.push_back(0);  // differs from every expected line
        }
        return out;
    }

  private:
    static constexpr std::size_t edge = 16;
    static constexpr std::uint8_t guard_byte = 0xC7;
    std::vector<std::uint8_t> storage_;
    std::size_t shift_, size_;
};

// The SIMD kernels of the cell table's Y32F cells against the portable ones at the granularity's multiples, in every
// slot on aligned, streamed and unaligned lines: random codes and floats with NaN, infinities and values outside
// 0 .. 1, from sources of exactly the pixels they hold. The SIMD kernels read the vector block; on the way back to
// codes they are held to the portable kernel given the vector block's rounding offsets.
TEST(SimdLineKernels, FloatYuvCellsMatchPortable) {
    using id = pxc_format_id;
    using u8 = std::uint8_t;
    const pxc_kernel_table_t& table = pxc_kernel_table();
    const auto to_float_group = [&](id s, int level) -> const pxc_kernel_group_t<pxc_pair_1_3_fn>& {
        return table.cell<pxc_pair_1_3_fn>(s, id::Y32F).group(level, pxc_kernel_group::C);
    };
    const auto from_float_group = [&](id d, int level) -> const pxc_kernel_group_t<pxc_pair_3_1_fn>& {
        return table.cell<pxc_pair_3_1_fn>(id::Y32F, d).group(level, pxc_kernel_group::C);
    };
    std::mt19937 random(31);
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              -0.7f,
                              1.5f,
                              0.999f,
                              -0.5f,
                              0.5f};
    for (const auto& [integer, bits] : {std::pair{id::YV24, 8u}, std::pair{id::W410, 10u}, std::pair{id::W416, 16u}}) {
        const std::uint32_t top = (1u << bits) - 1;
        const std::uint32_t full_lower[4] = {0, 0, 0, 0}, full_upper[4] = {top, top, top, top};
        const std::uint32_t legal_lower[4] = {16u << (bits - 8), 16u << (bits - 8), 16u << (bits - 8), 0};
        const std::uint32_t legal_upper[4] = {235u << (bits - 8), 240u << (bits - 8), 240u << (bits - 8), top};
        const std::uint32_t bytes = bits > 8 ? 2 : 1;
        // Spans no builder makes: zero gives infinities (and NaN for a code at the offset), NaN gives NaN.
        pxc_yuv_to_yuv_params_t degenerate = pxc_yuv_to_yuv_params(bits, full_lower, full_upper);
        degenerate.luma_span = 0.0f;
        degenerate.chroma_span = std::numeric_limits<float>::quiet_NaN();
        for (const pxc_yuv_to_yuv_params_t& block :
             {pxc_yuv_to_yuv_params(bits, full_lower, full_upper),
              pxc_yuv_to_yuv_params(bits, legal_lower, legal_upper), degenerate}) {
            const pxc_yuv_to_yuv_vec_t vector = pxc_yuv_to_yuv_vec(block, bits);
            pxc_yuv_to_yuv_params_t vector_rounding = block;
            vector_rounding.luma_add = vector.y_add[0];
            vector_rounding.chroma_add = vector.c_add[0];
            const auto& to_float = to_float_group(integer, 1);
            const auto& from_float = from_float_group(integer, 1);
            ASSERT_NE(to_float.slots[0], nullptr);
            ASSERT_NE(from_float.slots[0], nullptr);
            // 300 steps: lines long enough for the 8-bit kernels' tables of every code.
            for (const int steps : {1, 2, 3, 17, 300}) {
                // Integer planes into floats.
                const int n = steps * to_float.granularity;
                const std::size_t plane_bytes = std::size_t{bytes} * static_cast<std::size_t>(n);
                std::vector<std::vector<u8>> planes(3, std::vector<u8>(plane_bytes));
                for (std::vector<u8>& plane : planes) {
                    for (std::size_t i = 0; i < plane.size(); i += bytes) {
                        const std::uint32_t code = random() % (top + 1);
                        std::memcpy(&plane[i], &code, bytes);
                    }
                }
                std::vector<u8> expected(16 * static_cast<std::size_t>(n));
                to_float_group(integer, 0)
                    .slots[0](expected.data(), planes[0].data(), planes[1].data(), planes[2].data(), n, &block);
                for (int slot = 0; slot < pxc_kernel_slot_count; ++slot) {
                    // Each slot on lines at the alignment it assumes on each side, or off it where it assumes none.
                    const std::size_t in_shift = slot_loads_aligned(slot) ? 0 : bytes;
                    const std::size_t out_shift = slot_stores_aligned(slot) ? 0 : bytes;
                    placed_bytes in[3] = {{planes[0], in_shift}, {planes[1], in_shift}, {planes[2], in_shift}};
                    placed_bytes actual(expected.size(), out_shift);
                    to_float.slots[slot](actual.data(), in[0].data(), in[1].data(), in[2].data(), n, &vector);
                    EXPECT_EQ(actual.contents(), expected)
                        << "to Y32F from " << bits << " bits, " << n << " pixels, slot " << slot;
                }
                // Floats back into integer planes.
                const int m = steps * from_float.granularity;
                std::vector<float> floats(4 * static_cast<std::size_t>(m));
                std::uniform_real_distribution<float> any(-0.6f, 1.1f);
                for (float& f : floats) {
                    f = random() % 8 == 0 ? specials[random() % 8] : any(random);
                }
                std::vector<std::vector<u8>> want(3, std::vector<u8>(std::size_t{bytes} * m, 0x5A));
                std::vector<u8> source(floats.size() * sizeof(float));
                std::memcpy(source.data(), floats.data(), source.size());
                from_float_group(integer, 0)
                    .slots[0](want[0].data(), want[1].data(), want[2].data(), source.data(), m, &vector_rounding);
                for (int slot = 0; slot < pxc_kernel_slot_count; ++slot) {
                    const std::size_t in_shift = slot_loads_aligned(slot) ? 0 : 4;
                    const std::size_t out_shift = slot_stores_aligned(slot) ? 0 : bytes;
                    const placed_bytes in(source, in_shift);
                    placed_bytes got[3] = {{want[0].size(), out_shift, 0x5A},
                                           {want[1].size(), out_shift, 0x5A},
                                           {want[2].size(), out_shift, 0x5A}};
                    from_float.slots[slot](got[0].data(), got[1].data(), got[2].data(), in.data(), m, &vector);
                    for (int k = 0; k < 3; ++k) {
                        EXPECT_EQ(got[k].contents(), want[k])
                            << "from Y32F to " << bits << " bits, " << m << " pixels, slot " << slot << ", plane " << k;
                    }
                }
            }
        }
    }
}

// Y32F into integer YUV at each level, worked by hand: x = f * span + offset, truncated and clamped, where the
// portable kernel's offset is minimum + 0.5 and the vector one minimum + 0.5 (span - 1) / span. A scaled fraction in
// [0.5, 0.5 + 0.5 / span) therefore gives one code less at the SIMD level, and nothing else differs.
TEST(SimdLineKernels, FloatYuvIntoCodesRoundByEachLevelsOffset) {
    using id = pxc_format_id;
    struct worked {
        id format;
        std::uint32_t bits;
        bool legal;
        float v, u, y;                       // the Y32F pixel
        std::uint16_t portable[3], simd[3];  // Y, V, U
        const char* what;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const worked cases[] = {
        // Full-range 8-bit: span 256, offsets 0.5 and 255 / 512 (128.5 and 128 + 255 / 512 for chroma).
        {id::YV24, 8, false, 0.0f, 0.0f, 100.5f / 256, {101, 128, 128}, {100, 128, 128}, "luma 100.5"},
        {id::YV24, 8, false, 0.0f, 0.0f, 100.25f / 256, {100, 128, 128}, {100, 128, 128}, "luma 100.25"},
        {id::YV24,
         8,
         false,
         0.0f,
         0.0f,
         25728.5f / 65536,
         {101, 128, 128},
         {101, 128, 128},
         "luma 100.5 + 0.5 / 256, where the SIMD offset reaches the next code"},
        {id::YV24, 8, false, -0.5f / 256, 1.5f / 256, 0.0f, {0, 128, 130}, {0, 127, 129}, "chroma -0.5 and 1.5"},
        // Legal-range 8-bit: clamps to 16 .. 235 and 16 .. 240 at both levels, NaN to the top.
        {id::YV24, 8, true, 0.5f, -1.0f, 1.5f, {235, 240, 16}, {235, 240, 16}, "beyond both ends"},
        {id::YV24, 8, true, nan, 0.0f, nan, {235, 240, 128}, {235, 240, 128}, "NaN"},
        // Legal-range 10-bit: luma span 877 from 64, 0.5 * 877 = 438.5; 64.5 against 64 + 438 / 877.
        {id::W410, 10, true, 0.0f, 0.0f, 0.5f, {503, 512, 512}, {502, 512, 512}, "10-bit luma 438.5 above black"},
        // Full-range 10-bit chroma: span 1024 about 512, -0.5 codes.
        {id::W410, 10, false, -0.5f / 1024, 0.0f, 0.0f, {0, 512, 512}, {0, 511, 512}, "10-bit chroma -0.5"},
        // Full-range 16-bit: span 65536, offsets 0.5 and 0.5 - 2^-17.
        {id::W416, 16, false, 0.0f, 0.0f, 0.5f / 65536, {1, 32768, 32768}, {0, 32768, 32768}, "16-bit luma 0.5"},
    };
    const pxc_kernel_table_t& table = pxc_kernel_table();
    for (const worked& c : cases) {
        SCOPED_TRACE(c.what);
        const std::uint32_t top = (1u << c.bits) - 1, scale = 1u << (c.bits - 8);
        const std::uint32_t full_lower[4] = {0, 0, 0, 0}, full_upper[4] = {top, top, top, top};
        const std::uint32_t legal_lower[4] = {16 * scale, 16 * scale, 16 * scale, 0};
        const std::uint32_t legal_upper[4] = {235 * scale, 240 * scale, 240 * scale, top};
        const pxc_yuv_to_yuv_params_t block = c.legal ? pxc_yuv_to_yuv_params(c.bits, legal_lower, legal_upper)
                                                      : pxc_yuv_to_yuv_params(c.bits, full_lower, full_upper);
        const pxc_yuv_to_yuv_vec_t vector = pxc_yuv_to_yuv_vec(block, c.bits);
        const auto& cell = table.cell<pxc_pair_3_1_fn>(id::Y32F, c.format);
        constexpr int n = 8;  // a whole step of either kernel
        float pixels[4 * n];
        for (int i = 0; i < n; ++i) {
            pixels[4 * i] = c.v, pixels[4 * i + 1] = c.u, pixels[4 * i + 2] = c.y, pixels[4 * i + 3] = 1.0f;
        }
        for (int level : {0, 1}) {
            const pxc_pair_3_1_fn kernel = cell.kernel(level, pxc_kernel_group::C);
            ASSERT_NE(kernel, nullptr) << "level " << level;
            const std::size_t bytes = c.bits > 8 ? 2 : 1;
            std::vector<std::uint8_t> planes[3];
            for (auto& plane : planes) {
                plane.assign(bytes * n, 0);
            }
            kernel(planes[0].data(), planes[1].data(), planes[2].data(), reinterpret_cast<const std::uint8_t*>(pixels),
                   n, level == 0 ? static_cast<const void*>(&block) : &vector);
            const std::uint16_t* expected = level == 0 ? c.portable : c.simd;
            for (int k = 0; k < 3; ++k) {
                for (int i = 0; i < n; ++i) {
                    std::uint16_t code = 0;
                    std::memcpy(&code, planes[k].data() + bytes * i, bytes);
                    EXPECT_EQ(code, expected[k]) << "level " << level << ", plane " << k << ", pixel " << i;
                }
            }
        }
    }
}

// Every SIMD level and slot of one range cell against its portable kernel, on lines at several offsets with
// guards around them, and in place where the two sides have one width. An 8-bit output takes the blocks whose
// maximum fits it, as every 8-bit format's does.
template <typename Out, typename In>
void check_range_cell(pxc_aux_column column, const std::vector<pxc_range_params_t>& cases, std::mt19937& random) {
    const auto& cell = pxc_kernel_table().aux<range_kernel_fn<Out, In>>(column);
    const range_kernel_fn<Out, In> portable = cell.kernel(0, pxc_kernel_group::C);
    ASSERT_NE(portable, nullptr);
    ASSERT_NE(cell.kernel(1, pxc_kernel_group::C), nullptr) << "column " << static_cast<int>(column);
    constexpr int edge = 40;
    for (int level = 1; level < pxc_kernel_level_count; ++level) {
        for (int slot = 0; slot < pxc_kernel_slot_count; ++slot) {
            const range_kernel_fn<Out, In> kernel = cell.group(level, pxc_kernel_group::C).slots[slot];
            if (kernel == nullptr) {
                continue;
            }
            for (const pxc_range_params_t& p : cases) {
                if (sizeof(Out) == 1 && p.output_max > 255) {
                    continue;
                }
                for (const int count : widths) {
                    for (const int offset : {0, 1, 3}) {
                        std::vector<In> source(count + 2 * edge);
                        for (In& v : source) {
                            const std::uint32_t pick = random() % 16;
                            const std::uint32_t top = sizeof(In) == 1 ? 255 : (p.input_min > 255 ? 65535 : 1023);
                            v = static_cast<In>(pick == 0 ? 0 : (pick == 1 ? top : random() % (top + 1)));
                        }
                        std::vector<Out> expected(count + 2 * edge, static_cast<Out>(0xA5C3)), actual = expected;
                        portable(expected.data() + edge + offset, source.data() + edge + offset, count, p);
                        kernel(actual.data() + edge + offset, source.data() + edge + offset, count, p);
                        EXPECT_EQ(actual, expected) << "column " << static_cast<int>(column) << " level " << level
                                                    << " slot " << slot << " width " << count << " offset " << offset;
                        if constexpr (sizeof(In) == sizeof(Out)) {
                            kernel(source.data() + edge + offset, source.data() + edge + offset, count, p);
                            EXPECT_TRUE(std::equal(source.begin() + edge + offset,
                                                   source.begin() + edge + offset + count,
                                                   expected.begin() + edge + offset));
                        }
                    }
                }
            }
        }
    }
}

TEST(SimdLineKernels, RangeRemapMatchesPortable) {
    std::vector<pxc_range_params_t> cases = {
        range_from(0, 255, 8, 16, 235, 8, false),       range_from(16, 235, 8, 0, 255, 8, false),
        range_from(64, 940, 10, 0, 1023, 10, false),    range_from(0, 1023, 10, 0, 255, 8, false),
        range_from(0, 255, 8, 0, 1023, 10, false),      range_from(16, 235, 8, 0, 65535, 16, false),
        range_from(64, 940, 10, 4096, 60160, 16, true), range_from(4096, 60160, 16, 64, 940, 10, true),
        range_from(0, 65535, 16, 0, 255, 8, false),     range_from(0, 1023, 10, 0, 65535, 16, true),
    };
    // Corner blocks no builder makes: a product and rounding that wrap 32 bits, and a minimum above the maximum.
    cases.push_back({0, 0, 65535, 65535, 65535, 0, 0, 0});
    cases.push_back({100, 300, 200, 3, 1, 1, 0, 0});
    // Without a shift: products past 16 bits, and a minimum above the maximum.
    cases.push_back({10, 500, 400, 70, 3, 0, 0, 0});
    cases.push_back({0, 7, 65000, 300, 40000, 0, 0, 0});
    std::mt19937 random(7);
    check_range_cell<std::uint8_t, std::uint8_t>(pxc_aux_column::range_8to8, cases, random);
    check_range_cell<std::uint16_t, std::uint8_t>(pxc_aux_column::range_8to16, cases, random);
    check_range_cell<std::uint8_t, std::uint16_t>(pxc_aux_column::range_16to8, cases, random);
    check_range_cell<std::uint16_t, std::uint16_t>(pxc_aux_column::range_16to16, cases, random);
}

struct vertical_case {
    std::vector<std::int16_t> taps;
    int shift, lower, upper;
};

// The columns of the kernel table whose blocks hold `taps` taps: a fixed-ratio one for three or four, and the
// scaling one, of 8-bit or 16-bit samples.
std::vector<pxc_aux_column> vertical_columns(int taps, bool wide) {
    std::vector<pxc_aux_column> columns = {pxc_vfilter_column(0, true, 0, wide)};
    if (taps == 3 || taps == 4) {
        columns.push_back(pxc_vfilter_column(taps == 3 ? 1 : 2, true, taps, wide));
    }
    return columns;
}

// The levels of the kernel table's vertical columns, which all hold kernels at the same levels.
std::vector<int> vertical_levels() {
    const auto& cell = pxc_kernel_table().aux<pxc_aux_lines_fn>(pxc_aux_column::scale_vertical_16);
    std::vector<int> levels;
    for (int level = 0; level < pxc_kernel_level_count; ++level) {
        if (cell.kernel(level, pxc_kernel_group::C) != nullptr) {
            levels.push_back(level);
        }
    }
    return levels;
}

// The slots of a level whose alignment the lines meet: each slot that assumes aligned stores or loads where the
// destination or every row lies on the level's unit (32 bytes for AVX2, 16 below); level 0 has slot 0 alone.
std::vector<int> slots_taking(int level, const void* destination, const void* const* rows, int n) {
    const std::uintptr_t unit = level == 3 ? 32 : 16;
    const auto on_unit = [&](const void* p) { return reinterpret_cast<std::uintptr_t>(p) % unit == 0; };
    const bool rows_aligned = std::all_of(rows, rows + n, on_unit);
    std::vector<int> slots;
    for (int slot = level == 0 ? 0 : 1; slot < (level == 0 ? 1 : pxc_kernel_slot_count); ++slot) {
        if ((!slot_stores_aligned(slot) || on_unit(destination)) && (!slot_loads_aligned(slot) || rows_aligned)) {
            slots.push_back(slot);
        }
    }
    return slots;
}

// One output line through slot `slot` of the cell kernel of `column` at `level`, with the case's block.
void filter_through_cell(pxc_aux_column column, int level, int slot, void* destination, const void* const* rows,
                         int count, const vertical_case& c) {
    alignas(8) std::uint8_t block[sizeof(pxc_fixed_vfilter_params_t) + sizeof(pxc_poly_vfilter_params_t)];
    const int n = static_cast<int>(c.taps.size());
    pxc_vfilter_params(column, c.taps.data(), n, 1, c.shift, c.lower, c.upper, block);
    std::uint8_t* const out[1] = {static_cast<std::uint8_t*>(destination)};
    std::vector<const std::uint8_t*> in;
    for (int j = 0; j < n; ++j) {
        in.push_back(static_cast<const std::uint8_t*>(rows[j]));
    }
    pxc_kernel_table()
        .aux<pxc_aux_lines_fn>(column)
        .group(level, pxc_kernel_group::C)
        .slots[slot](out, in.data(), count, block);
}

// x86-64 always has SSE2: the vertical columns must hold its kernels.
TEST(SimdLineKernels, VerticalCellsHoldTheSse2Kernels) {
    for (const pxc_aux_column column : pxc_vfilter_columns) {
        EXPECT_NE(pxc_kernel_table().aux<pxc_aux_lines_fn>(column).kernel(1, pxc_kernel_group::C), nullptr)
            << static_cast<int>(column);
    }
}

TEST(SimdLineKernels, VerticalFilterMatchesPortable) {
    std::vector<vertical_case> cases = {
        {{-2, 16, 54, -4}, 6, 0, 255},
        {{16, 32, 16}, 6, 16, 235},
        {{3, -9, 40, 40, -9, 3, 0, -4}, 6, 0, 1023},
        {{1}, 0, 0, 65535},
        {{60, -557, 2220, 7314, -1092, 247, 0, 0}, 13, 0, 65535},
        // Beyond 32-bit sums: the kernel must hand the line to the portable one.
        {{32767, 32767, -32768}, 15, 0, 65535},
        // Limits outside the sample range, kept as the portable kernel's cast keeps them.
        {{8, 8}, 4, -5, 70000},
    };
    for (const filter_bank& bank : {pxc_filter_bank_rational(2, 3, 8, 8), pxc_filter_bank_rational(2, 1, 8, 16)}) {
        for (int phase = 0; phase < bank.phases; ++phase) {
            const auto first = bank.coefficients.begin() + phase * bank.taps;
            cases.push_back({{first, first + bank.taps}, bank.shift, 0, bank.shift > 8 ? 65535 : 255});
        }
    }
    std::mt19937 random(11);
    for (const int level : vertical_levels()) {
        for (const vertical_case& c : cases) {
            const int n = static_cast<int>(c.taps.size());
            for (const int count : widths) {
                for (const pxc_aux_column column : vertical_columns(n, true)) {
                    // On 32 bytes, on 16 and off both.
                    for (const auto& [misalign, narrow] :
                         {std::pair{0, false}, {8, false}, {1, false}, {0, true}, {8, true}, {1, true}}) {
                        std::vector<guarded_line> rows(n, guarded_line(count, misalign));
                        std::vector<const std::uint16_t*> pointers;
                        for (guarded_line& row : rows) {
                            fill(row.data(), count, c.upper > 255 ? 65536 : 256, random, narrow);
                            pointers.push_back(row.data());
                        }
                        guarded_line expected(count, misalign);
                        pxc_vertical_row_c(expected.data(), pointers.data(), n, count, c.taps.data(), c.shift, c.lower,
                                           c.upper);
                        const auto* lines = reinterpret_cast<const void* const*>(pointers.data());
                        for (const int slot : slots_taking(level, expected.data(), lines, n)) {
                            guarded_line actual(count, misalign);
                            filter_through_cell(column, level, slot, actual.data(), lines, count, c);
                            EXPECT_EQ(actual.storage, expected.storage)
                                << "level " << level << " slot " << slot << " column " << static_cast<int>(column)
                                << " taps " << n << " width " << count;
                            EXPECT_TRUE(actual.guards_intact(count));
                        }
                    }
                }
            }
        }
    }
}

struct horizontal_case {
    host_vector<std::int16_t> coefficients;
    std::vector<std::int32_t> offsets;
    int taps, stride, shift, lower, upper;
};

horizontal_grid grid_of(const horizontal_case& c) {
    return {c.coefficients.data(),
            c.offsets.data(),
            c.taps,
            static_cast<int>(c.offsets.size()),
            c.stride,
            c.shift,
            c.lower,
            c.upper};
}

// A grid with the window cycle that a scaling stage lays out for it, where the grid has one.
struct cycled_grid {
    struct alignas(16) tap_row {
        std::int16_t taps[8];
    };
    std::vector<tap_row> taps;
    std::vector<std::int32_t> start, offset;
    window_cycle cycle{};
    horizontal_grid grid;

    explicit cycled_grid(const horizontal_grid& g) : grid(g) {
        const std::uint32_t rows = pxc_poly_hfilter_cycle_rows(g);
        if (rows == 0) {
            return;
        }
        taps.resize(rows), start.resize(rows), offset.resize(rows);
        cycle = pxc_poly_hfilter_cycle(g, taps.data()->taps, start.data(), offset.data());
        grid.cycle = &cycle;
    }
};

// The outputs of `grid` whose taps lie inside a line of `width` samples, as the converter hands them over.
std::pair<std::uint32_t, std::uint32_t> inner_outputs(const horizontal_grid& grid, int width) {
    std::int64_t begin = 0, end = 0;
    while (grid.origin(end) + grid.taps - 1 < width) {
        ++end;
    }
    while (begin < end && grid.origin(begin) < 0) {
        ++begin;
    }
    return {static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end)};
}

TEST(SimdLineKernels, HorizontalFilterMatchesPortable) {
    std::vector<horizontal_case> cases;
    // The chroma banks the converter builds: doubling, equal factors and halving, 8-bit and wide.
    for (const bool wide : {false, true}) {
        const filter_bank up = pxc_filter_bank_build(2, 4, 0.0f, 0.0f, true, pxc_filter_catmull_rom, wide);
        cases.push_back({up.coefficients, {-2, -1}, 4, 1, up.shift, 0, wide ? 65535 : 255});
        const filter_bank same = pxc_filter_bank_build(1, 4, 0.0f, 0.0f, true, pxc_filter_lanczos2, wide);
        cases.push_back({same.coefficients, {-1}, 4, 1, same.shift, 16, wide ? 60160 : 240});
        const filter_bank down = pxc_filter_bank_build(2, 4, 0.0f, 0.5f, false, pxc_filter_catmull_rom, wide);
        cases.push_back({down.coefficients, {-1}, 4, 2, down.shift, 0, wide ? 1023 : 255});
        const filter_bank up4 = pxc_filter_bank_build(4, 4, 0.0f, 0.0f, true, pxc_filter_catmull_rom, wide);
        cases.push_back({up4.coefficients, {-2, -2, -1, -1}, 4, 1, up4.shift, 16, wide ? 60160 : 240});
        const filter_bank down4 = pxc_filter_bank_build(4, 4, 0.0f, 1.5f, false, pxc_filter_catmull_rom, wide);
        cases.push_back({down4.coefficients, {0}, 4, 4, down4.shift, 0, wide ? 65535 : 255});
    }
    // Eight taps, limits the cast must wrap, sums beyond 32 bits, and grids the vector path hands on: four
    // phases, odd tap counts.
    // The size-scaling banks: eight taps on rational grids, reducing and enlarging.
    // Sixty-seven phases: more than the kernels prepare from the grid, within a stage's window cycle.
    for (const auto& [outputs, inputs, width] : {std::tuple{2, 3, 16}, std::tuple{9, 16, 8}, std::tuple{3, 2, 8},
                                                 std::tuple{1, 4, 16}, std::tuple{5, 7, 16}, std::tuple{67, 100, 16}}) {
        const filter_bank bank = pxc_filter_bank_rational(outputs, inputs, 8, width);
        cases.push_back({bank.coefficients,
                         {bank.first.begin(), bank.first.end()},
                         8,
                         inputs,
                         bank.shift,
                         0,
                         width > 8 ? 65535 : 255});
    }
    const filter_bank lanczos = pxc_filter_bank_rational(2, 3, 8, 16);
    cases.push_back(
        {{lanczos.coefficients.begin(), lanczos.coefficients.begin() + 8}, {0}, 8, 2, lanczos.shift, -5, 70000});
    cases.push_back({{32767, 32767, -32768, 32767}, {-1}, 4, 1, 15, 0, 65535});
    cases.push_back({{-3, 35, 35, -3, 1, 31, 31, 1, 5, 27, 27, 5, 9, 23, 23, 9}, {-2, -2, -1, -1}, 4, 1, 6, 0, 255});
    cases.push_back({{16, 32, 16}, {-1}, 3, 2, 6, 0, 255});
    std::mt19937 random(23);
    for (const int level : simd_levels(pxc_grid_filters().wide)) {
        for (const horizontal_case& c : cases) {
            const cycled_grid cycled(grid_of(c));
            for (const horizontal_grid& grid : {grid_of(c), cycled.grid}) {
                for (const int width : widths) {
                    for (const auto& [misalign, narrow] : {std::pair{0, false}, {1, false}, {0, true}, {1, true}}) {
                        // The source line ends where its allocation ends, so that a read past it is caught.
                        std::vector<std::uint16_t> source(static_cast<std::size_t>(width + misalign));
                        fill(source.data() + misalign, width, c.upper > 255 ? 65536 : 256, random, narrow);
                        const auto [first, end] = inner_outputs(grid, width);
                        // The driver starts at the cycle's first row; a start some steps into a cycle, and one
                        // between steps, which the kernels take from the grid itself.
                        for (const std::uint32_t skip : {0u, 16u, 3u}) {
                            const std::uint32_t begin = std::min(first + skip, end);
                            const int outputs = static_cast<int>(end) + 1;
                            guarded_line expected(outputs, misalign), actual(outputs, misalign);
                            const std::uint16_t* line = source.data() + misalign;
                            pxc_grid_filters().wide.level[0](expected.data(), line, begin, end, grid);
                            pxc_grid_filters().wide.level[level](actual.data(), line, begin, end, grid);
                            EXPECT_EQ(actual.storage, expected.storage)
                                << "level " << level << " phases " << grid.phases << " stride " << c.stride << " width "
                                << width << " cycle " << (grid.cycle != nullptr) << " from " << begin;
                        }
                    }
                }
            }
        }
    }
}

// Bytes between guard bytes, misaligned by `shift`.
struct byte_line {
    static constexpr std::uint8_t guard_byte = 0x5A;
    line_storage<std::uint8_t> storage;
    int shift;

    byte_line(int count, int misalign) : storage(count + 2 * guard + 1, guard_byte), shift(misalign) {}
    std::uint8_t* data() { return storage.data() + guard + shift; }
    bool untouched() const {
        return std::all_of(storage.begin(), storage.end(), [](std::uint8_t b) { return b == guard_byte; });
    }
};

// 8-bit samples as the 16-bit kernels take them.
std::vector<std::uint16_t> widened(const std::uint8_t* bytes, int count) {
    return {bytes, bytes + count};
}

// The 16-bit portable kernel's outputs as bytes, the low byte of each as the converter narrows them.
std::vector<std::uint8_t> low_bytes(const std::vector<std::uint16_t>& samples) {
    std::vector<std::uint8_t> bytes(samples.size());
    std::transform(samples.begin(), samples.end(), bytes.begin(), [](std::uint16_t v) { return v & 0xFF; });
    return bytes;
}

// A byte kernel either declines, writing nothing, or writes exactly the low bytes of the 16-bit portable kernel's
// outputs into the destination line and nothing around it. Each vector level from `from` on must take the case.
void expect_bytes_match(bool accepted, byte_line& actual, int count, const std::vector<std::uint16_t>& expected,
                        int level, int from) {
    if (!accepted) {
        EXPECT_GT(level, 0) << "the portable kernel takes every case";
        EXPECT_LT(level, from);
        EXPECT_TRUE(actual.untouched());
        return;
    }
    const std::vector<std::uint8_t> made(actual.data(), actual.data() + count);
    EXPECT_EQ(made, low_bytes(expected)) << "level " << level << " count " << count;
    byte_line around = actual;
    std::fill(around.data(), around.data() + count, byte_line::guard_byte);
    EXPECT_TRUE(around.untouched()) << "level " << level;
}

template <typename Fn>
std::vector<int> all_levels(const kernel_slots<Fn>& slots) {
    std::vector<int> levels = simd_levels(slots);
    levels.insert(levels.begin(), 0);
    return levels;
}

TEST(SimdLineKernels, ByteFiltersGiveTheLowBytesOfThe16BitFilters) {
    struct byte_vertical_case {
        std::vector<std::int16_t> taps;
        int shift, lower, upper;
        int from;  // the lowest vector level that takes the case; none when kernel_levels
    };
    constexpr int none = kernel_levels;
    std::vector<byte_vertical_case> vertical = {
        {{-2, 16, 54, -4}, 6, 0, 255, 1},
        {{16, 32, 16}, 6, 16, 240, 1},
        {{3, -9, 40, 40, -9, 3, 0, -4}, 6, 0, 255, 1},
        // At the 16-bit bound: a tap beyond a signed byte, which the pairwise form leaves to the narrow one, and
        // taps within one.
        {{0, 128, 0, 0}, 7, 0, 255, 1},
        {{-1, 100, 28, -1}, 7, 0, 255, 1},
        // The ends of the shifts the pairwise form rounds in one step.
        {{-1, 64, 0, 0}, 15, 0, 255, 1},
        {{-1, 2, 1, 0}, 1, 0, 255, 1},
        // Limits beyond a byte, sums beyond 16 bits, tap counts the converter does not build.
        {{16, 32, 16}, 6, 0, 1023, none},
        {{32767, 32767, -32768}, 15, 0, 255, none},
        {{32, 32}, 6, 0, 255, none},
    };
    for (const bool up : {true, false}) {
        const filter_bank bank = pxc_filter_bank_build(2, 4, 0.0f, up ? 0.0f : 0.5f, up, pxc_filter_catmull_rom, false);
        for (int phase = 0; phase < bank.phases; ++phase) {
            const auto first = bank.coefficients.begin() + phase * bank.taps;
            vertical.push_back({{first, first + bank.taps}, bank.shift, 16, 240, 1});
        }
    }
    std::mt19937 random(29);
    const auto random_bytes = [&](std::uint8_t* line, int count) {
        for (int i = 0; i < count; ++i) {
            const std::uint32_t pick = random() % 8;
            line[i] = static_cast<std::uint8_t>(pick == 0 ? 0 : (pick == 1 ? 255 : random()));
        }
    };
    for (const byte_vertical_case& c : vertical) {
        const bool exact =
            pxc_vfilter_bytes_exact(c.taps.data(), static_cast<int>(c.taps.size()), c.shift, c.lower, c.upper);
        EXPECT_EQ(exact, c.from != none) << "taps " << c.taps.size() << " shift " << c.shift;
    }
    for (const int level : vertical_levels()) {
        for (const byte_vertical_case& c : vertical) {
            const int n = static_cast<int>(c.taps.size());
            // A stage gives the 8-bit vector kernels only the banks they take; the portable kernel takes all.
            if (level > 0 && c.from == none) {
                continue;
            }
            for (const int count : widths) {
                for (const pxc_aux_column column : vertical_columns(n, false)) {
                    // On 32 bytes, on 16 and off both.
                    for (const int misalign : {0, 16, 1, 8}) {
                        std::vector<byte_line> rows(n, byte_line(count, misalign));
                        std::vector<std::vector<std::uint16_t>> wide;
                        std::vector<const std::uint8_t*> pointers;
                        std::vector<const std::uint16_t*> wide_pointers;
                        for (byte_line& row : rows) {
                            random_bytes(row.data(), count);
                            pointers.push_back(row.data());
                            wide.push_back(widened(row.data(), count));
                        }
                        for (const auto& w : wide) {
                            wide_pointers.push_back(w.data());
                        }
                        std::vector<std::uint16_t> expected(count);
                        pxc_vertical_row_c(expected.data(), wide_pointers.data(), n, count, c.taps.data(), c.shift,
                                           c.lower, c.upper);
                        const auto* lines = reinterpret_cast<const void* const*>(pointers.data());
                        byte_line placed(count, misalign);
                        for (const int slot : slots_taking(level, placed.data(), lines, n)) {
                            byte_line actual(count, misalign);
                            filter_through_cell(column, level, slot, actual.data(), lines, count,
                                                {c.taps, c.shift, c.lower, c.upper});
                            SCOPED_TRACE("slot " + std::to_string(slot));
                            expect_bytes_match(true, actual, count, expected, level, c.from);
                        }
                    }
                }
            }
        }
    }
    // Doubling grids, whose odd outputs' windows start one sample after the even ones' or level with them, and
    // halving grids from SSE2 on; size scaling's eight-tap windows, reducing and enlarging, from SSE4.1 on; the
    // equal-factor grid is left to the 16-bit lines.
    struct byte_horizontal_case {
        horizontal_case grid;
        int from;
    };
    const filter_bank up = pxc_filter_bank_build(2, 4, 0.0f, 0.0f, true, pxc_filter_catmull_rom, false);
    const filter_bank same = pxc_filter_bank_build(1, 4, 0.0f, 0.0f, true, pxc_filter_lanczos2, false);
    const filter_bank down = pxc_filter_bank_build(2, 4, 0.0f, 0.5f, false, pxc_filter_catmull_rom, false);
    const host_vector<std::int16_t> eight{3, -9, 40, 40, -9, 3, 0, -4, -4, 0, 3, -9, 40, 40, -9, 3};
    std::vector<byte_horizontal_case> horizontal = {
        {{up.coefficients, {-2, -1}, 4, 1, up.shift, 0, 255}, 1},
        {{up.coefficients, {-1, -1}, 4, 1, up.shift, 16, 240}, 1},
        {{eight, {-4, -3}, 8, 1, 6, 0, 255}, 1},
        {{{0, 64, -1, 0, 0, -1, 64, 0}, {-2, -1}, 4, 1, 15, 0, 255}, 1},
        {{{0, 1, 1, 0, -1, 2, 1, 0}, {-2, -1}, 4, 1, 1, 0, 255}, 1},
        {{up.coefficients, {-2, -1}, 4, 1, up.shift, 0, 256}, none},
        {{same.coefficients, {-1}, 4, 1, same.shift, 16, 240}, none},
        {{down.coefficients, {-1}, 4, 2, down.shift, 0, 255}, 1},
        {{down.coefficients, {0}, 4, 2, down.shift, 16, 240}, 1},
        {{eight, {-3}, 8, 2, 6, 0, 255}, 1},
        {{down.coefficients, {-1}, 4, 2, down.shift, -1, 255}, none},
    };
    for (const auto& [outputs, inputs] : {std::pair{2, 3}, {9, 16}, {3, 2}, {1, 4}, {5, 7}, {67, 100}}) {
        const filter_bank bank = pxc_filter_bank_rational(outputs, inputs, 8, 8);
        horizontal.push_back(
            {{bank.coefficients, {bank.first.begin(), bank.first.end()}, 8, inputs, bank.shift, 16, 235}, 2});
    }
    for (const int level : all_levels(pxc_grid_filters().bytes)) {
        for (const byte_horizontal_case& c : horizontal) {
            const cycled_grid cycled(grid_of(c.grid));
            for (const horizontal_grid& grid : {grid_of(c.grid), cycled.grid}) {
                // With its window cycle an eight-tap grid stays on its bytes from SSE2 on; without it, a grid of
                // more phases than the kernels prepare goes to 16-bit lines.
                const int from = grid.cycle != nullptr ? 1 : grid.phases > 64 ? none : c.from;
                for (const int width : widths) {
                    for (const int misalign : {0, 1}) {
                        // The source line ends where its allocation ends, so that a read past it is caught.
                        std::vector<std::uint8_t> source(static_cast<std::size_t>(width + misalign));
                        random_bytes(source.data() + misalign, width);
                        const std::vector<std::uint16_t> wide = widened(source.data() + misalign, width);
                        const auto [begin, end] = inner_outputs(grid, width);
                        std::vector<std::uint16_t> expected(end);
                        pxc_grid_filters().wide.level[0](expected.data(), wide.data(), begin, end, grid);
                        byte_line actual(static_cast<int>(end), misalign);
                        // Outputs before `begin` are the caller's; the kernel leaves them as they are.
                        const bool accepted = pxc_grid_filters().bytes.level[level](
                            actual.data(), source.data() + misalign, begin, end, grid);
                        std::fill(expected.begin(), expected.begin() + begin, byte_line::guard_byte);
                        SCOPED_TRACE(grid.cycle != nullptr ? "with the window cycle" : "on the grid");
                        expect_bytes_match(accepted, actual, static_cast<int>(end), expected, level, from);
                    }
                }
            }
        }
    }
}

// The primaries conversion's block, as the converter builds it for BT.2020 into BT.709 pictures.
pxc_matrix3_params_t primaries_block(bool rgb, std::uint32_t bits, std::uint32_t lower, std::uint32_t upper) {
    pxc_colour_desc_t from = described(9), to = described(1);
    from.colour_primaries = 9;
    to.colour_primaries = 1;
    pxc_colour_desc_derive(from);
    pxc_colour_desc_derive(to);
    const mat3 m = rgb ? pxc_gamut_matrix(from, to) : pxc_yuv_to_yuv_matrix(from, to);
    const int order[3] = {0, rgb ? 1 : 2, rgb ? 2 : 1};
    pxc_matrix3_params_t p{};
    p.bits = bits;
    for (int k = 0; k < 3; ++k) {
        for (int j = 0; j < 3; ++j) {
            p.matrix[3 * k + j] = m[order[k] * 3 + order[j]];
        }
        p.offset[k] = (!rgb && k != 0) ? (1u << (bits - 1)) : 0;
        p.minimum[k] = lower;
        p.maximum[k] = upper;
    }
    pxc_matrix_fixed(p);
    return p;
}

TEST(SimdLineKernels, Matrix3MatchesPortable) {
    std::mt19937 random(29);
    for (const std::uint32_t bits : {8u, 10u, 16u}) {
        const bool wide = bits > 8;
        const auto& cell =
            pxc_kernel_table().aux<matrix3_run_fn>(wide ? pxc_aux_column::matrix_16 : pxc_aux_column::matrix_8);
        const std::uint32_t top = (1u << bits) - 1;
        std::vector<pxc_matrix3_params_t> cases = {primaries_block(true, bits, 0, top),
                                                   primaries_block(false, bits, 16u << (bits - 8), 235u << (bits - 8))};
        // Limits the wrong way round, and rounding terms and shifts at the edges of the vector bounds.
        pxc_matrix3_params_t odd = cases.front();
        odd.minimum[0] = 300;
        odd.maximum[0] = 200;
        odd.rounding[4] = -(1 << 27);
        odd.shift[8] = 31;
        odd.pre_shift[1] = wide ? 31 : 15;  // the 8-bit pre-shift acts on a signed 32-bit difference
        cases.push_back(odd);
        for (const int use_float : {0, 1}) {
            const pxc_kernel_group group = use_float != 0 ? pxc_kernel_group::B : pxc_kernel_group::A;
            const matrix3_run_fn portable = cell.kernel(0, group);
            ASSERT_NE(cell.kernel(1, group), nullptr);  // x86-64 always has SSE2
            for (int level = 1; level < pxc_kernel_level_count; ++level) {
                for (int slot = 1; slot < pxc_kernel_slot_count; ++slot) {
                    const matrix3_run_fn kernel = cell.group(level, group).slots[slot];
                    if (kernel == nullptr) {
                        continue;
                    }
                    // From source lines into destination lines, as on a frame's, each side on 16 bytes where the
                    // slot assumes it; and in place, as on the stage's own rows.
                    const int load_shift = slot_loads_aligned(slot) ? 0 : 1;
                    const int store_shift = slot_stores_aligned(slot) ? 0 : 1;
                    const int in_place_shift = std::min(load_shift, store_shift);
                    for (const pxc_matrix3_params_t& p : cases) {
                        for (const int count : widths) {
                            const auto n = static_cast<std::uint32_t>(count);
                            std::vector<guarded_line> source(3, guarded_line(count, load_shift));
                            for (guarded_line& plane : source) {
                                fill(plane.data(), count, top + 1, random);
                            }
                            const std::uint16_t* const in[3] = {source[0].data(), source[1].data(), source[2].data()};
                            std::vector<guarded_line> expected(3, guarded_line(count, store_shift)), actual = expected;
                            std::uint16_t* const expected_out[3] = {expected[0].data(), expected[1].data(),
                                                                    expected[2].data()};
                            std::uint16_t* const actual_out[3] = {actual[0].data(), actual[1].data(), actual[2].data()};
                            portable(p, expected_out, in, n);
                            kernel(p, actual_out, in, n);
                            std::vector<guarded_line> rows(3, guarded_line(count, in_place_shift));
                            for (int k = 0; k < 3; ++k) {
                                std::copy_n(source[k].data(), count, rows[k].data());
                            }
                            std::uint16_t* const row_out[3] = {rows[0].data(), rows[1].data(), rows[2].data()};
                            const std::uint16_t* const row_in[3] = {rows[0].data(), rows[1].data(), rows[2].data()};
                            kernel(p, row_out, row_in, n);
                            for (int k = 0; k < 3; ++k) {
                                EXPECT_EQ(actual[k].storage, expected[k].storage)
                                    << bits << " bits, float " << use_float << ", level " << level << " slot " << slot
                                    << " plane " << k;
                                EXPECT_TRUE(std::equal(rows[k].data(), rows[k].data() + count, expected[k].data()) &&
                                            rows[k].guards_intact(count))
                                    << "in place: " << bits << " bits, float " << use_float << ", level " << level
                                    << " slot " << slot << " plane " << k;
                            }
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace quorvane::colour
