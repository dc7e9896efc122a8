// Helpers of the tests that hold the kernel table's format-pair kernels against the converter: calling a kernel in
// the call form that its two formats' plane counts give (destination planes, source planes, the pixel count, the
// parameter block), random pictures within their formats' depth, and the converter's own result for a frame.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <variant>

#include "colour/converter.h"
#include "colour/kernels/kernel_table.h"
#include "colour/plan/format_desc.h"
#include "frame_buffer.h"
#include "message_log.h"

namespace quorvane::colour::testing {

// One slot of a format-pair cell, in whichever call form the cell has; empty where it holds no kernel.
using pair_kernel = std::variant<std::monostate, pxc_pair_1_1_fn, pxc_pair_3_1_fn, pxc_pair_1_3_fn, pxc_pair_3_3_fn>;

template <typename Fn>
pair_kernel pair_slot(const pxc_kernel_cell_t<Fn>& cell, int level, int group, int slot) {
    const Fn k = cell.levels[level].groups[group].slots[slot];
    return k != nullptr ? pair_kernel{k} : pair_kernel{};
}

inline pair_kernel pair_cell_kernel(int row, int column, int level, int group, int slot = 0) {
    const pxc_kernel_table_t& t = pxc_kernel_table();
    switch (pxc_cell_form_at(row, column)) {
        case pxc_cell_form::pair_1_1:
            return pair_slot(t.cell<pxc_pair_1_1_fn>(row, column), level, group, slot);
        case pxc_cell_form::pair_3_1:
            return pair_slot(t.cell<pxc_pair_3_1_fn>(row, column), level, group, slot);
        case pxc_cell_form::pair_1_3:
            return pair_slot(t.cell<pxc_pair_1_3_fn>(row, column), level, group, slot);
        case pxc_cell_form::pair_3_3:
            return pair_slot(t.cell<pxc_pair_3_3_fn>(row, column), level, group, slot);
        default:
            return {};
    }
}
inline pair_kernel pair_cell_kernel(pxc_format_id s, pxc_format_id d, int level, pxc_kernel_group group, int slot = 0) {
    return pair_cell_kernel(static_cast<int>(s), static_cast<int>(d), level, static_cast<int>(group), slot);
}

// Every slot of a group of a format-pair cell, with its granularity.
struct pair_group {
    pair_kernel slots[pxc_kernel_slot_count];
    std::int32_t granularity = 0;
};

inline pair_group pair_cell_group(int row, int column, int level, int group) {
    pair_group g;
    for (int slot = 0; slot < pxc_kernel_slot_count; ++slot) {
        g.slots[slot] = pair_cell_kernel(row, column, level, group, slot);
    }
    const pxc_kernel_table_t& t = pxc_kernel_table();
    switch (pxc_cell_form_at(row, column)) {
        case pxc_cell_form::pair_1_1:
            g.granularity = t.cell<pxc_pair_1_1_fn>(row, column).levels[level].groups[group].granularity;
            break;
        case pxc_cell_form::pair_3_1:
            g.granularity = t.cell<pxc_pair_3_1_fn>(row, column).levels[level].groups[group].granularity;
            break;
        case pxc_cell_form::pair_1_3:
            g.granularity = t.cell<pxc_pair_1_3_fn>(row, column).levels[level].groups[group].granularity;
            break;
        case pxc_cell_form::pair_3_3:
            g.granularity = t.cell<pxc_pair_3_3_fn>(row, column).levels[level].groups[group].granularity;
            break;
        default:
            break;
    }
    return g;
}

inline bool holds_kernel(const pair_kernel& k) {
    return !std::holds_alternative<std::monostate>(k);
}

inline void run_cell_kernel(const pair_kernel& k, std::uint32_t source_planes, std::uint32_t destination_planes,
                            std::uint8_t* const* destination, const std::uint8_t* const* source, int n,
                            const void* block = nullptr) {
    using u8 = std::uint8_t;
    ASSERT_TRUE(holds_kernel(k));
    u8* dst[3] = {};
    const u8* src[3] = {};
    for (std::uint32_t p = 0; p < 3; ++p) {
        dst[p] = p < destination_planes ? destination[p] : nullptr;
        src[p] = p < source_planes ? source[p] : nullptr;
    }
    // The cell's form follows the plane counts of its formats.
    switch (pxc_pair_form(static_cast<int>(destination_planes), static_cast<int>(source_planes))) {
        case pxc_cell_form::pair_3_3:
            ASSERT_TRUE(std::holds_alternative<pxc_pair_3_3_fn>(k));
            std::get<pxc_pair_3_3_fn>(k)(dst[0], dst[1], dst[2], src[0], src[1], src[2], n, block);
            break;
        case pxc_cell_form::pair_1_3:
            ASSERT_TRUE(std::holds_alternative<pxc_pair_1_3_fn>(k));
            std::get<pxc_pair_1_3_fn>(k)(dst[0], src[0], src[1], src[2], n, block);
            break;
        case pxc_cell_form::pair_3_1:
            ASSERT_TRUE(std::holds_alternative<pxc_pair_3_1_fn>(k));
            std::get<pxc_pair_3_1_fn>(k)(dst[0], dst[1], dst[2], src[0], n, block);
            break;
        default:
            ASSERT_TRUE(std::holds_alternative<pxc_pair_1_1_fn>(k));
            std::get<pxc_pair_1_1_fn>(k)(dst[0], src[0], n, block);
            break;
    }
}

// A kernel over every row of a frame, row for row into another; plane counts are the frames' own, and the count
// is the source's width unless given.
inline void run_cell_kernel_rows(const pair_kernel& k, frame_buffer& destination, frame_buffer& source,
                                 const void* block = nullptr, int count = -1) {
    for (std::uint32_t y = 0; y < source.height; ++y) {
        std::uint8_t* dst[3] = {};
        const std::uint8_t* src[3] = {};
        for (std::size_t p = 0; p < destination.planes.size(); ++p) {
            dst[p] = destination.row(p, y);
        }
        for (std::size_t p = 0; p < source.planes.size(); ++p) {
            src[p] = source.row(p, y);
        }
        run_cell_kernel(k, static_cast<std::uint32_t>(source.planes.size()),
                        static_cast<std::uint32_t>(destination.planes.size()), dst, src,
                        count >= 0 ? count : static_cast<int>(source.width), block);
    }
}

// Random bytes, with samples kept within their depth: low-aligned 16-bit planes lose their top bits, Y210, P010 and
// P210 their low ones.
inline void fill_within_depth(frame_buffer& f, std::uint32_t seed) {
    pxc_format_desc_t desc;
    const pxc_format_id format = pxc_format_from_fourcc(f.code);
    pxc_format_describe(desc, static_cast<std::uint32_t>(format), describe_role::check, true);
    std::uint32_t state = seed;
    for (std::size_t p = 0; p < f.planes.size(); ++p) {
        for (std::uint32_t y = 0; y < f.planes[p].rows; ++y) {
            std::uint8_t* row = f.row(p, y);
            for (std::size_t x = 0; x < f.planes[p].row_bytes; ++x) {
                state = state * 1103515245u + 12345u;
                row[x] = static_cast<std::uint8_t>(state >> 16);
            }
            const std::uint32_t bits = desc.bits[p];
            for (std::size_t x = 0; x + 1 < f.planes[p].row_bytes; x += 2) {
                if (desc.storage[p].bytes == 2 && desc.storage[p].pixels == 1 && bits < 16) {
                    row[x + 1] &= static_cast<std::uint8_t>((1u << (bits - 8)) - 1);
                }
                if (format == pxc_format_id::Y210 || format == pxc_format_id::P010 || format == pxc_format_id::P210) {
                    row[x] &= 0xC0;
                }
            }
        }
    }
}

// What the converter writes for the whole frame, both frames in full range.
inline int convert_full_range(frame_buffer& destination, frame_buffer& source, std::uint32_t flags = 0) {
    message_log log;
    pxc_host_callbacks host = log.host();
    pxc_master_t* master = pxc_create_for_decoder(&host);
    pxc_frame_t d = destination.frame(), s = source.frame();
    d.colour.signal_range = s.colour.signal_range = 1;
    pxc_settings_t settings{};
    settings.flags = flags;
    const int result = pxc_convert_decoded_frame(master, &d, &s, &settings);
    pxc_master_destroy(master);
    return result;
}

}  // namespace quorvane::colour::testing
