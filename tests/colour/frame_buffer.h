// Host-side frame buffers for the converter tests: exact-size planes between guard bytes, top-down or bottom-up,
// at any byte offset, described the way the decoder describes a host buffer.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "colour/frame_import.h"
#include "colour/plan/format_desc.h"
#include "colour/plan/fourcc.h"

namespace quorvane::colour::testing {

inline constexpr std::size_t guard_bytes = 64;
inline constexpr std::uint8_t guard_value = 0xA5;

struct frame_buffer {
    std::uint32_t code;
    std::uint32_t width, height;
    struct plane {
        std::vector<std::uint8_t> memory;  // guard, rows, guard
        std::size_t row_bytes;
        std::uint32_t rows;
        std::size_t offset;  // misalignment of row 0
    };
    std::vector<plane> planes;
    bool bottom_up;

    frame_buffer(const char* name, std::uint32_t w, std::uint32_t h, bool flip = false, std::size_t misalign = 0)
        : frame_buffer(fourcc(name), w, h, flip, misalign) {}

    // With `row_alignment` above 1, every row starts `misalign` bytes past a multiple of it (rows are padded), as
    // the load/store forms of SIMD kernels need; otherwise row 0 lies `misalign` bytes past the allocator's block.
    frame_buffer(std::uint32_t fourcc_code, std::uint32_t w, std::uint32_t h, bool flip = false,
                 std::size_t misalign = 0, std::size_t row_alignment = 1)
        : code(fourcc_code), width(w), height(h), bottom_up(flip) {
        pxc_format_desc_t desc;
        pxc_format_describe(desc, static_cast<std::uint32_t>(pxc_format_from_fourcc(code)), describe_role::check, true);
        for (std::uint32_t k = 0; k < desc.plane_count; ++k) {
            plane p;
            const std::uint32_t hf = desc.sampling[k].horizontal, vf = desc.sampling[k].vertical;
            if (k == 0) {
                p.row_bytes = static_cast<std::size_t>(fourcc_default_pitch(w, code));
            } else {
                const std::uint64_t samples = (w + hf - 1) / hf;
                p.row_bytes = (samples * desc.storage[k].bytes + desc.storage[k].pixels - 1) / desc.storage[k].pixels;
            }
            p.rows = (h + vf - 1) / vf;
            p.row_bytes = (p.row_bytes + row_alignment - 1) / row_alignment * row_alignment;
            p.memory.assign(2 * guard_bytes + (row_alignment > 1 ? row_alignment : 0) + misalign + p.row_bytes * p.rows,
                            guard_value);
            const auto start = reinterpret_cast<std::uintptr_t>(p.memory.data()) + guard_bytes;
            p.offset = (row_alignment - start % row_alignment) % row_alignment + misalign;
            planes.push_back(std::move(p));
        }
    }

    std::uint8_t* row(std::size_t k, std::uint32_t y) {
        plane& p = planes[k];
        return p.memory.data() + guard_bytes + p.offset + p.row_bytes * y;
    }

    pxc_plane_layout layout() {
        pxc_plane_layout l{width, height, code, {nullptr, nullptr, nullptr}, {0, 0, 0}};
        for (std::size_t k = 0; k < planes.size(); ++k) {
            const auto rb = static_cast<std::int32_t>(planes[k].row_bytes);
            l.plane[k] = bottom_up ? row(k, planes[k].rows - 1) : row(k, 0);
            l.stride[k] = bottom_up ? -rb : rb;
        }
        return l;
    }

    pxc_frame_t frame() {
        pxc_frame_t f;
        pxc_frame_from_layout(f, layout());
        return f;
    }

    // Picture row y of plane k, whichever way the buffer runs.
    std::uint8_t* picture_row(std::size_t k, std::uint32_t y) {
        return bottom_up ? row(k, planes[k].rows - 1 - y) : row(k, y);
    }

    bool guards_intact() const {
        for (const plane& p : planes) {
            for (std::size_t i = 0; i < guard_bytes + p.offset; ++i) {
                if (p.memory[i] != guard_value) {
                    return false;
                }
            }
            for (std::size_t i = p.memory.size() - guard_bytes; i < p.memory.size(); ++i) {
                if (p.memory[i] != guard_value) {
                    return false;
                }
            }
        }
        return true;
    }

    // The picture's bytes, row by row, top first, independent of direction and offset.
    std::vector<std::uint8_t> contents() {
        std::vector<std::uint8_t> out;
        for (std::size_t k = 0; k < planes.size(); ++k) {
            for (std::uint32_t y = 0; y < planes[k].rows; ++y) {
                const std::uint8_t* r = picture_row(k, y);
                out.insert(out.end(), r, r + planes[k].row_bytes);
            }
        }
        return out;
    }
};

// A run of bytes that starts `misalign` bytes past a 32-byte boundary and is followed by guard bytes.
struct placed_bytes {
    std::vector<std::uint8_t> storage;
    std::size_t offset, size;
    placed_bytes(std::size_t bytes, std::size_t misalign)
        : storage(bytes + 32 + misalign + 32, guard_value), size(bytes) {
        const auto start = reinterpret_cast<std::uintptr_t>(storage.data());
        offset = (32 - start % 32) % 32 + misalign;
    }
    std::uint8_t* data() { return storage.data() + offset; }
    std::vector<std::uint8_t> contents() const {
        return {storage.begin() + static_cast<std::ptrdiff_t>(offset),
                storage.begin() + static_cast<std::ptrdiff_t>(offset + size)};
    }
    bool guard_intact() const {
        for (std::size_t i = offset + size; i < storage.size(); ++i) {
            if (storage[i] != guard_value) {
                return false;
            }
        }
        return true;
    }
};

}  // namespace quorvane::colour::testing
