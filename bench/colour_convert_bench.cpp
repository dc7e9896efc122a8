// Whole 1080p conversions on the calling thread, with the portable kernels, with SSE2 alone, with SSE4.1 at most and
// with the best SIMD kernels this processor runs, and with those as four jobs, beside a memcpy of the larger frame in
// the same run: the copy is the floor a repack is measured against. Names read convert/source>destination/level
// (portable, sse2, sse41, simd), then /jobs:4 for four jobs, or /aligned for the best kernels (or SSE2's) on planes
// that start on 64 bytes. The counter `allocations` is what the timed, repeated requests took from the host's heap and
// from the global heap together: a request the converter has planned before must take nothing.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "../tests/support/counting_global_heap.h"
#include "colour/converter.h"
#include "colour/frame_import.h"
#include "colour/plan/format_desc.h"
#include "colour/plan/fourcc.h"

namespace quorvane::colour {
namespace {

// The host's heap, counting the blocks it hands out.
struct counting_host {
    std::uint64_t allocations = 0;
    static void* allocate(void* context, std::size_t bytes) {
        ++static_cast<counting_host*>(context)->allocations;
        return std::malloc(bytes);
    }
    static void release(void*, void* block) { std::free(block); }
};

constexpr std::uint32_t full_width = 1920, full_height = 1080;
constexpr std::uint32_t uhd_width = 3840, uhd_height = 2160;

// A FourCC by the format table's display name ("PLXYZ8", whose code is not four letters), else by its letters.
std::uint32_t code_named(const char* name) {
    for (const fourcc_info& row : fourcc_info_table) {
        if (std::strncmp(row.name.data(), name, row.name.size()) == 0) {
            return row.code;
        }
    }
    return fourcc(name);
}

// Where a frame's planes start: where the heap places them (glibc's, 16 bytes past a 32-byte boundary), or on 64
// bytes, as a host's frame pool may give them.
enum class placement { heap, aligned64 };

// One frame in host memory with the default pitches, filled with random samples within `bits`.
struct host_frame {
    std::uint32_t code;
    std::vector<std::vector<std::uint8_t>> planes;
    std::size_t plane_bytes = 0;  // of the planes themselves, without the room an aligned start takes
    pxc_plane_layout layout{};

    // `fill` false leaves the samples zero, for sizing alone.
    host_frame(const char* name, std::uint32_t bits, bool fill = true, std::uint32_t width = full_width,
               std::uint32_t height = full_height, placement where = placement::heap)
        : code(code_named(name)) {
        pxc_format_desc_t desc;
        pxc_format_describe(desc, static_cast<std::uint32_t>(pxc_format_from_fourcc(code)), describe_role::check, true);
        layout = {width, height, code, {nullptr, nullptr, nullptr}, {0, 0, 0}};
        std::mt19937 random(5);
        for (std::uint32_t k = 0; k < desc.plane_count; ++k) {
            const std::uint32_t hf = desc.sampling[k].horizontal, vf = desc.sampling[k].vertical;
            const std::uint64_t row_bytes =
                k == 0 ? fourcc_default_pitch(width, code)
                       : ((width + hf - 1) / hf * desc.storage[k].bytes + desc.storage[k].pixels - 1) /
                             desc.storage[k].pixels;
            const std::uint32_t rows = (height + vf - 1) / vf;
            constexpr std::size_t line = 64;
            std::vector<std::uint8_t> memory(row_bytes * rows + (where == placement::aligned64 ? line : 0));
            const bool wide = desc.storage[k].bytes == 2;
            // Floating-point samples lie in [0, 1], as a host's would: random bits would give NaNs and subnormals.
            for (std::size_t i = 0; fill && bits == 32 && i + 3 < memory.size(); i += 4) {
                const float sample = static_cast<float>(random() & 0xFFFFu) / 65535.0f;
                std::memcpy(&memory[i], &sample, sizeof sample);
            }
            for (std::size_t i = 0; fill && bits != 32 && i + 1 < memory.size(); i += 2) {
                const std::uint32_t sample = random() & (wide ? (1u << bits) - 1 : 0xFFFFu);
                memory[i] = static_cast<std::uint8_t>(sample);
                memory[i + 1] = static_cast<std::uint8_t>(sample >> 8);
            }
            planes.push_back(std::move(memory));
            std::uint8_t* start = planes.back().data();
            if (where == placement::aligned64) {
                start += (line - reinterpret_cast<std::uintptr_t>(start) % line) % line;
            }
            plane_bytes += row_bytes * rows;
            layout.plane[k] = start;
            layout.stride[k] = static_cast<std::int32_t>(row_bytes);
        }
    }

    std::size_t bytes() const { return plane_bytes; }

    pxc_frame_t frame() const {
        pxc_frame_t f;
        pxc_frame_from_layout(f, layout);
        return f;
    }
};

struct conversion {
    const char* source;
    std::uint32_t source_bits;
    const char* destination;
    std::uint32_t width = full_width, height = full_height;  // of the destination
    // Transfer characteristics (H.273); both 0 for no change of transfer. Either set makes both sides BT.2020.
    std::int32_t source_transfer = 0, destination_transfer = 0;
    std::int32_t brightness = 0, sharpness = 0;  // the settings' picture adjustments
    std::uint32_t source_width = full_width, source_height = full_height;
    bool float_matrix = false;  // the floating-point matrix
    // BT.709 primaries and matrix into BT.2020's, with one transfer: the 3 x 3 matrix of the primaries stage.
    bool wider_gamut = false;
    std::uint32_t deinterlacing = 0;  // the settings' method, 0 for none
};

constexpr std::int32_t pq = 16, hlg = 18;

constexpr conversion conversions[] = {
    {"I420", 8, "I420"},
    {"I420", 8, "NV12"},
    {"X010", 10, "P010"},
    {"I420", 8, "BGRA"},
    {"I420", 8, "RGBA"},
    {"NV12", 8, "BGRA"},
    {"X010", 10, "BGRA"},
    {"NV12", 8, "I420"},
    {"I420", 8, "YUY2"},
    {"BGRA", 8, "I420"},
    {"I444", 8, "BGRA"},
    {"I422", 8, "YUY2"},
    // More of what hosts take from the decoder's pictures: other packed 4:2:2 and planar orders, 10-bit pictures
    // into 8-bit layouts, and 4:2:2 and 4:4:4 pictures into NV12.
    {"I420", 8, "UYVY"},
    {"I420", 8, "YV12"},
    {"X010", 10, "NV12"},
    {"X010", 10, "I420"},
    {"I422", 8, "UYVY"},
    {"I422", 8, "NV12"},
    {"I444", 8, "NV12"},
    {"I420", 8, "BGRA", 1280, 720},
    {"X010", 10, "P010", 1280, 720},
    // The goal routes at 2160p, whose frames outgrow a large last-level cache: the copy then runs at the memory's
    // speed, as it does at 1080p on a machine with a smaller cache.
    {"I420", 8, "NV12", 3840, 2160, 0, 0, 0, 0, 3840, 2160},
    {"NV12", 8, "I420", 3840, 2160, 0, 0, 0, 0, 3840, 2160},
    {"I420", 8, "YUY2", 3840, 2160, 0, 0, 0, 0, 3840, 2160},
    {"I420", 8, "BGRA", 3840, 2160, 0, 0, 0, 0, 3840, 2160},
    // Size scaling alone, down from 1080p and up from 720p.
    {"I420", 8, "I420", 1280, 720},
    {"I420", 8, "I420", full_width, full_height, 0, 0, 0, 0, 1280, 720},
    {"X010", 10, "X010", full_width, full_height, pq, hlg},
    {"X010", 10, "X010", full_width, full_height, hlg, pq},
    // Brightness and sharpening of the luma plane, on 8-bit and on 16-bit samples.
    {"I444", 8, "I444", full_width, full_height, 0, 0, 30, 0},
    {"I444", 8, "I444", full_width, full_height, 0, 0, 0, 40},
    {"X410", 10, "X410", full_width, full_height, 0, 0, 30, 0},
    {"X410", 10, "X410", full_width, full_height, 0, 0, 0, 40},
    // Repacks among the RGB layouts: byte swizzles, 24 and 32 bits, 16-bit words, planes and 10-bit words.
    {"BGRA", 8, "ARGB"},
    {"BGRA", 8, "RGB3"},
    {"RGB3", 8, "BGRA"},
    {"BGR3", 8, "RGB3"},
    {"R565", 8, "BGRA"},
    {"BGRA", 8, "R565"},
    {"R24P", 8, "BGR3"},
    {"R24P", 8, "BGRA"},
    {"R24P", 8, "RGBA"},
    {"R30P", 10, "AR10"},
    {"AR10", 10, "R30P"},
    {"R24P", 8, "B32F"},
    {"B32F", 32, "R24P"},
    // Further routes of the decoder's export: its own planes into the layouts hosts commonly ask for.
    {"I420", 8, "AYUV"},
    {"I420", 8, "P010"},
    {"I420", 8, "v210"},
    {"I420", 8, "Y410"},
    {"X010", 10, "v210"},
    {"X010", 10, "Y210"},
    {"X010", 10, "Y410"},
    {"X010", 10, "P210"},
    {"X012", 12, "P016"},
    {"I444", 8, "AYUV"},
    {"X210", 10, "Y210"},
    {"X210", 10, "P210"},
    {"X410", 10, "Y410"},
    // The deep packed layouts a host hands in, into the decoder's planes.
    {"v210", 10, "X210"},
    {"Y210", 10, "X210"},
    {"Y410", 10, "X410"},
    // X'Y'Z' pictures into YUV and the float layouts.
    {"XYZ8", 8, "I444"},
    {"PLXYZ8", 8, "AYUV"},
    {"PLXYZ8", 8, "Y32F"},
    {"PLXYZ10", 10, "X410"},
    {"PLXYZ8", 8, "YV24"},
    {"PLXYZ8", 8, "AYUV", full_width, full_height, 0, 0, 0, 0, full_width, full_height, true},
    // RGB and YUV pictures into X'Y'Z', the fixed-point and the floating-point way.
    {"BGRA", 8, "PLXYZ8"},
    {"I444", 8, "XYZ8"},
    {"BGRA", 8, "PLXYZ8", full_width, full_height, 0, 0, 0, 0, full_width, full_height, true},
    {"AYUV", 8, "PLXYZ8", full_width, full_height, 0, 0, 0, 0, full_width, full_height, true},
    {"I444", 8, "XYZ8", full_width, full_height, 0, 0, 0, 0, full_width, full_height, true},
    {"I444", 8, "PLXYZ8", full_width, full_height, 0, 0, 0, 0, full_width, full_height, true},
    {"R48P", 16, "PLXYZ16"},
    {"R30P", 10, "PLXYZ10"},
    {"X410", 10, "PLXYZ10"},
    {"R30P", 10, "PLXYZ10", full_width, full_height, 0, 0, 0, 0, full_width, full_height, true},
    {"R42P", 14, "PLXYZ14", full_width, full_height, 0, 0, 0, 0, full_width, full_height, true},
    // X'Y'Z' pictures into RGB, packed and planar.
    {"PLXYZ8", 8, "BGRA"},
    {"XYZ8", 8, "BGR3"},
    {"PLXYZ10", 10, "R30P"},
    {"PLXYZ10", 10, "DPX10"},
    // RGB frames of a host into 4:4:4 YUV, planar and packed, also in floating point and from 10-bit planes.
    {"BGRA", 8, "YV24"},
    {"BGRA", 8, "AYUV"},
    {"RGB3", 8, "YV24", full_width, full_height, 0, 0, 0, 0, full_width, full_height, true},
    {"R30P", 10, "X410"},
    {"R30P", 10, "X410", full_width, full_height, 0, 0, 0, 0, full_width, full_height, true},
    // The floating-point matrix from four-byte pixels, float pixels and DPX10 words, whose kernels read whole
    // vectors; also at 2160p, where the frames outgrow the last-level cache.
    {"BGRA", 8, "YV24", full_width, full_height, 0, 0, 0, 0, full_width, full_height, true},
    {"B32F", 32, "YV24"},
    {"DPX10", 10, "X410", full_width, full_height, 0, 0, 0, 0, full_width, full_height, true},
    {"BGRA", 8, "YV24", 3840, 2160, 0, 0, 0, 0, 3840, 2160, true},
    {"B32F", 32, "YV24", 3840, 2160, 0, 0, 0, 0, 3840, 2160},
    // The floating-point YUV to RGB matrix, from planar and packed 4:4:4 pictures.
    {"I444", 8, "BGRA", full_width, full_height, 0, 0, 0, 0, full_width, full_height, true},
    {"I444", 8, "RGB3", full_width, full_height, 0, 0, 0, 0, full_width, full_height, true},
    {"AYUV", 8, "BGRA", full_width, full_height, 0, 0, 0, 0, full_width, full_height, true},
    // Deep planar 4:4:4 YUV into planar RGB of its depth and into DPX10, by both matrices.
    {"X410", 10, "R30P"},
    {"X416", 16, "R48P"},
    {"X410", 10, "DPX10"},
    {"X410", 10, "R30P", full_width, full_height, 0, 0, 0, 0, full_width, full_height, true},
    {"X410", 10, "DPX10", full_width, full_height, 0, 0, 0, 0, full_width, full_height, true},
    // The 4:1:1 layouts into each other, and 4:4:4 pictures into and out of the planar one: quartering and
    // quadrupling filters on bytes.
    {"Y41P", 8, "CLJR"},
    {"CLJR", 8, "Y41P"},
    {"Y41P", 8, "411P"},
    {"411P", 8, "Y41P"},
    {"CLJR", 8, "411P"},
    {"I444", 8, "411P"},
    {"411P", 8, "I444"},
    // The 4:1:1 planes from and into 10-bit 4:4:4 planes, whose filters take 16-bit samples.
    {"X410", 10, "411P"},
    {"411P", 8, "X410"},
    // Halving and doubling of 10-bit chroma along the lines alone.
    {"X410", 10, "X210"},
    {"X210", 10, "X410"},
    // Halving and doubling of 8-bit chroma down the columns alone, the filters writing the frame's planes.
    {"I422", 8, "I420"},
    {"I420", 8, "I422"},
    // Floating-point 4:4:4 YUV from and into 8-bit and 10-bit planes.
    {"I444", 8, "Y32F"},
    {"Y32F", 32, "I444"},
    {"X410", 10, "Y32F"},
    {"Y32F", 32, "X410"},
    // A change of primaries and matrix on 8-bit and 10-bit planes, fixed point and floating point.
    {.source = "I444", .source_bits = 8, .destination = "I444", .wider_gamut = true},
    {.source = "X410", .source_bits = 10, .destination = "X410", .wider_gamut = true},
    {.source = "I444", .source_bits = 8, .destination = "I444", .float_matrix = true, .wider_gamut = true},
    {.source = "X410", .source_bits = 10, .destination = "X410", .float_matrix = true, .wider_gamut = true},
    // The routes whose last step streams into aligned frames, at 2160p, where the frames outgrow the last-level
    // cache and a streaming store saves the reads of the lines it replaces.
    {"Y41P", 8, "CLJR", uhd_width, uhd_height, 0, 0, 0, 0, uhd_width, uhd_height},
    {"CLJR", 8, "Y41P", uhd_width, uhd_height, 0, 0, 0, 0, uhd_width, uhd_height},
    {"Y41P", 8, "411P", uhd_width, uhd_height, 0, 0, 0, 0, uhd_width, uhd_height},
    {"411P", 8, "Y41P", uhd_width, uhd_height, 0, 0, 0, 0, uhd_width, uhd_height},
    {"CLJR", 8, "411P", uhd_width, uhd_height, 0, 0, 0, 0, uhd_width, uhd_height},
    {"I422", 8, "I420", uhd_width, uhd_height, 0, 0, 0, 0, uhd_width, uhd_height},
    {"I420", 8, "I422", uhd_width, uhd_height, 0, 0, 0, 0, uhd_width, uhd_height},
    {"I444", 8, "Y32F", uhd_width, uhd_height, 0, 0, 0, 0, uhd_width, uhd_height},
    {"Y32F", 32, "I444", uhd_width, uhd_height, 0, 0, 0, 0, uhd_width, uhd_height},
    {"X410", 10, "Y32F", uhd_width, uhd_height, 0, 0, 0, 0, uhd_width, uhd_height},
    {"Y32F", 32, "X410", uhd_width, uhd_height, 0, 0, 0, 0, uhd_width, uhd_height},
    {"B32F", 32, "R24P", uhd_width, uhd_height, 0, 0, 0, 0, uhd_width, uhd_height},
    {"R30P", 10, "PLXYZ10", uhd_width, uhd_height, 0, 0, 0, 0, uhd_width, uhd_height, true},
    {"R42P", 14, "PLXYZ14", uhd_width, uhd_height, 0, 0, 0, 0, uhd_width, uhd_height, true},
    {"I420", 8, "I420", 2560, 1440, 0, 0, 0, 0, uhd_width, uhd_height},
    {"I420", 8, "I420", uhd_width, uhd_height, 0, 0, 0, 0, 2560, 1440},
    {"I444", 8, "I444", uhd_width, uhd_height, 0, 0, 0, 0, uhd_width, uhd_height, false, true},
    {"X410", 10, "X410", uhd_width, uhd_height, 0, 0, 0, 0, uhd_width, uhd_height, false, true},
    {"I444", 8, "I444", uhd_width, uhd_height, 0, 0, 0, 0, uhd_width, uhd_height, true, true},
    {"X410", 10, "X410", uhd_width, uhd_height, 0, 0, 0, 0, uhd_width, uhd_height, true, true},
    // The other vertical filters that write the frame's planes at 2160p: 16-bit chroma halved and doubled, 8-bit
    // chroma quartered and quadrupled, size scaling of 16-bit planes, and the three-tap deinterlacing filter.
    {"X210", 10, "X010", uhd_width, uhd_height, 0, 0, 0, 0, uhd_width, uhd_height},
    {"X010", 10, "X210", uhd_width, uhd_height, 0, 0, 0, 0, uhd_width, uhd_height},
    {"I422", 8, "YUV9", uhd_width, uhd_height, 0, 0, 0, 0, uhd_width, uhd_height},
    {"YUV9", 8, "I422", uhd_width, uhd_height, 0, 0, 0, 0, uhd_width, uhd_height},
    {"X010", 10, "X010", uhd_width, uhd_height, 0, 0, 0, 0, 2560, 1440},
    {"I420", 8, "I420", uhd_width, uhd_height, 0, 0, 0, 0, uhd_width, uhd_height, false, false, 1},
    {"X010", 10, "X010", uhd_width, uhd_height, 0, 0, 0, 0, uhd_width, uhd_height, false, false, 1},
    // X'Y'Z' into YUV, the fixed-point way, and into X'Y'Z' from 16-bit planar RGB and from float YUV, whose kernels
    // read their codes one by one or their pixels as whole vectors, at 1080p and 2160p.
    {"PLXYZ8", 8, "VUYA"},
    {"Y32F", 32, "PLXYZ8", full_width, full_height, 0, 0, 0, 0, full_width, full_height, true},
    {"PLXYZ8", 8, "YV24", uhd_width, uhd_height, 0, 0, 0, 0, uhd_width, uhd_height},
    {"PLXYZ8", 8, "VUYA", uhd_width, uhd_height, 0, 0, 0, 0, uhd_width, uhd_height},
    {"PLXYZ8", 8, "AYUV", uhd_width, uhd_height, 0, 0, 0, 0, uhd_width, uhd_height},
    {"PLXYZ8", 8, "Y32F", uhd_width, uhd_height, 0, 0, 0, 0, uhd_width, uhd_height},
    {"R48P", 16, "PLXYZ16", uhd_width, uhd_height, 0, 0, 0, 0, uhd_width, uhd_height},
    {"Y32F", 32, "PLXYZ8", uhd_width, uhd_height, 0, 0, 0, 0, uhd_width, uhd_height, true},
};

// Each conversion once: a second one would register its benchmarks twice under one name.
constexpr bool same_text(const char* a, const char* b) {
    for (; *a != '\0' && *a == *b; ++a, ++b) {
    }
    return *a == *b;
}
constexpr bool each_once() {
    for (std::size_t i = 0; i < std::size(conversions); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            const conversion &a = conversions[i], &b = conversions[j];
            if (same_text(a.source, b.source) && a.source_bits == b.source_bits &&
                same_text(a.destination, b.destination) && a.width == b.width && a.height == b.height &&
                a.source_transfer == b.source_transfer && a.destination_transfer == b.destination_transfer &&
                a.brightness == b.brightness && a.sharpness == b.sharpness && a.source_width == b.source_width &&
                a.source_height == b.source_height && a.float_matrix == b.float_matrix &&
                a.wider_gamut == b.wider_gamut && a.deinterlacing == b.deinterlacing) {
                return false;
            }
        }
    }
    return true;
}
static_assert(each_once(), "a conversion is listed twice");

constexpr std::uint32_t portable_only = pxc_flag_no_level1 | pxc_flag_no_level2 | pxc_flag_no_level3;
// What a machine without SSE4.1 and AVX2 runs, and one without AVX2.
constexpr std::uint32_t sse2_only = pxc_flag_no_level2 | pxc_flag_no_level3;
constexpr std::uint32_t sse41_only = pxc_flag_no_level3;

void convert(benchmark::State& state, const conversion& c, std::uint32_t flags, std::uint32_t jobs, placement where) {
    const host_frame source(c.source, c.source_bits, true, c.source_width, c.source_height, where);
    host_frame destination(c.destination, 8, false, c.width, c.height, where);
    counting_host heap;
    pxc_host_callbacks host{&heap, counting_host::allocate, counting_host::release, nullptr, nullptr, nullptr};
    pxc_master_t* master = pxc_create_for_decoder(&host);
    const auto request = [&] {
        pxc_frame_t d = destination.frame(), s = source.frame();
        if (c.source_transfer != 0 || c.destination_transfer != 0) {
            s.colour.transfer_characteristics = c.source_transfer;
            d.colour.transfer_characteristics = c.destination_transfer;
            s.colour.colour_primaries = d.colour.colour_primaries = 9;
            s.colour.matrix_coefficients = d.colour.matrix_coefficients = 9;
        }
        if (c.wider_gamut) {
            s.colour.colour_primaries = s.colour.matrix_coefficients = 1;
            d.colour.colour_primaries = d.colour.matrix_coefficients = 9;
        }
        pxc_settings_t settings{};
        settings.flags = flags | (jobs == 1 ? pxc_flag_single_job : 0u) | (c.float_matrix ? pxc_flag_float_matrix : 0u);
        settings.thread_count = jobs;
        settings.brightness = c.brightness;
        settings.sharpness = c.sharpness;
        settings.deinterlacing = c.deinterlacing;
        const int result = pxc_convert_decoded_frame(master, &d, &s, &settings);
        return result == pxc_ok || result == pxc_adjusted;
    };
    // The first request plans the conversion and takes its memory; the timed ones repeat it.
    bool accepted = request();
    const std::uint64_t planned =
        heap.allocations + testing_support::global_allocations.load(std::memory_order_relaxed);
    for (auto _ : state) {
        if (!accepted || !(accepted = request())) {
            state.SkipWithError("conversion refused");
            break;
        }
        benchmark::DoNotOptimize(destination.planes[0].data());
        benchmark::ClobberMemory();
    }
    state.counters["allocations"] = static_cast<double>(
        heap.allocations + testing_support::global_allocations.load(std::memory_order_relaxed) - planned);
    pxc_master_destroy(master);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(std::max(source.bytes(), destination.bytes())));
}

// The copy of the larger frame of each conversion, the yardstick of the repack targets.
void copy_frame(benchmark::State& state, std::size_t bytes) {
    std::vector<std::uint8_t> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}

const bool registered = [] {
    for (const conversion& c : conversions) {
        char name[96];
        std::snprintf(name, sizeof(name), "convert/%s", c.source);
        if (c.source_width != full_width || c.source_height != full_height) {
            const std::size_t used = std::strlen(name);
            std::snprintf(name + used, sizeof(name) - used, "@%ux%u", c.source_width, c.source_height);
        }
        {
            const std::size_t used = std::strlen(name);
            std::snprintf(name + used, sizeof(name) - used, ">%s", c.destination);
        }
        if (c.width != full_width || c.height != full_height) {
            const std::size_t used = std::strlen(name);
            std::snprintf(name + used, sizeof(name) - used, "@%ux%u", c.width, c.height);
        }
        if (c.source_transfer != 0 || c.destination_transfer != 0) {
            const std::size_t used = std::strlen(name);
            std::snprintf(name + used, sizeof(name) - used, "/%s>%s", c.source_transfer == pq ? "pq" : "hlg",
                          c.destination_transfer == pq ? "pq" : "hlg");
        }
        if (c.brightness != 0 || c.sharpness != 0) {
            const std::size_t used = std::strlen(name);
            std::snprintf(name + used, sizeof(name) - used, c.brightness != 0 ? "/brightness:%d" : "/sharpness:%d",
                          c.brightness != 0 ? c.brightness : c.sharpness);
        }
        if (c.deinterlacing != 0) {
            const std::size_t used = std::strlen(name);
            std::snprintf(name + used, sizeof(name) - used, "/deinterlace:%u", c.deinterlacing);
        }
        const std::string base =
            std::string(name) + (c.wider_gamut ? "/bt2020" : "") + (c.float_matrix ? "/float" : "");
        benchmark::RegisterBenchmark((base + "/portable").c_str(), convert, c, portable_only, 1u, placement::heap)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((base + "/simd").c_str(), convert, c, 0u, 1u, placement::heap)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((base + "/simd/aligned").c_str(), convert, c, 0u, 1u, placement::aligned64)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((base + "/sse2").c_str(), convert, c, sse2_only, 1u, placement::heap)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((base + "/sse2/aligned").c_str(), convert, c, sse2_only, 1u, placement::aligned64)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((base + "/sse41").c_str(), convert, c, sse41_only, 1u, placement::heap)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((base + "/simd/jobs:4").c_str(), convert, c, 0u, 4u, placement::heap)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        const std::size_t larger =
            std::max(host_frame(c.source, c.source_bits, false, c.source_width, c.source_height).bytes(),
                     host_frame(c.destination, 8, false, c.width, c.height).bytes());
        benchmark::RegisterBenchmark((base + "/memcpy").c_str(), copy_frame, larger)->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
}  // namespace quorvane::colour
