#include "recon/reference_padding.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>

namespace dec_hevc_core {
namespace {

bool is_set(uint8_t& flag) {
    return std::atomic_ref<uint8_t>(flag).load(std::memory_order_acquire) != 0;
}

void set_flags(uint8_t* flags, int count) {
    for (int i = 0; i < count; ++i) {
        std::atomic_ref<uint8_t>(flags[i]).store(1, std::memory_order_release);
    }
}

bool all_set(uint8_t* flags, int count) {
    for (int i = 0; i < count; ++i) {
        if (!is_set(flags[i])) {
            return false;
        }
    }
    return true;
}

// Writes, for every band whose flag is clear, each of its rows' edge sample over `width` border samples.
template <class Sample>
void pad_rows(const Sample* edge, Sample* border, ptrdiff_t stride, uint8_t* flags, int bands, int band_rows,
              int width) {
    for (int b = 0; b < bands; ++b, edge += band_rows * stride, border += band_rows * stride) {
        if (is_set(flags[b])) {
            continue;
        }
        for (int r = 0; r < band_rows; ++r) {
            std::fill_n(border + r * stride, width, edge[r * stride]);
        }
    }
}

// Copies, for every group whose flag is clear, its `columns` samples of row `from` into `rows` rows starting at
// row `to`. Adjacent clear groups are copied as one run a row.
template <class Sample>
void pad_groups(Sample* plane, ptrdiff_t stride, uint8_t* flags, int first, int groups, int columns, int from, int to,
                int rows) {
    for (int g = 0; g < groups;) {
        if (is_set(flags[g])) {
            ++g;
            continue;
        }
        int end = g + 1;
        while (end < groups && !is_set(flags[end])) {
            ++end;
        }
        const ptrdiff_t x = ptrdiff_t{first + g} * columns;
        const Sample* source = plane + from * stride + x;
        const std::size_t bytes =
            static_cast<std::size_t>(end - g) * static_cast<std::size_t>(columns) * sizeof(Sample);
        for (int r = 0; r < rows; ++r) {
            std::memcpy(plane + (to + r) * stride + x, source, bytes);
        }
        g = end;
    }
}

struct plane_border {
    int width = 0;  // plane size in samples
    int height = 0;
    int shift_x = 0;  // to luma
    int shift_y = 0;
    int border_w = 0;
    int border_h = 0;
};

// Runs `body` on each plane with its sample type: 16-bit luma and chroma are told apart at run time, so that each
// border step is built once per sample type rather than once per pair of them.
template <class Body>
void each_plane(const picture_view& ref, const padding_format& format, const plane_border (&planes)[3], Body&& body) {
    const int plane_count = format.chroma ? 3 : 1;
    for (int c = 0; c < plane_count; ++c) {
        const bool wide = c == 0 ? format.wide_luma : format.wide_chroma;
        const ptrdiff_t stride = ref.stride[c];
        if (wide) {
            body(reinterpret_cast<uint16_t*>(ref.planes[c]), stride, planes[c]);
        } else {
            body(reinterpret_cast<uint8_t*>(ref.planes[c]), stride, planes[c]);
        }
    }
}

}  // namespace

void extend_reference_border(const picture_view& ref, const padding_format& format, const read_area& area) {
    const int w = format.width;
    const int h = format.height;
    plane_border planes[3];
    planes[0] = {w, h, 0, 0, ref.border_w, ref.border_h};
    for (int c = 1; c < 3; ++c) {
        planes[c] = {w >> format.sub_width_shift, h >> format.sub_height_shift, format.sub_width_shift,
                     format.sub_height_shift,     ref.chroma_border_w,          ref.chroma_border_h};
    }

    // Bands of the left and right borders. An area wholly above or below the picture takes the first or last
    // band, which holds the row that the top or bottom extension copies.
    int first_band = (area.top & ~7) >> 3;
    int last_band = (area.bottom & ~7) >> 3;
    if (area.bottom < 0) {
        first_band = last_band = 0;
    } else if ((area.top & ~7) >= h) {
        first_band = last_band = ((h - 1) & ~7) >> 3;
    }
    const int bands = last_band - first_band + 1;
    const int first_group = (area.left & ~7) >> 3;
    const int groups = ((area.right - 8 * first_group) >> 3) + 1;

    const bool left = area.left < 0 && !all_set(ref.band_flags[0] + first_band, bands);
    const bool right = area.right >= w && !all_set(ref.band_flags[1] + first_band, bands);
    const bool top = area.top < 0 && !all_set(ref.group_flags[0] + first_group, groups);
    const bool bottom = area.bottom >= h && !all_set(ref.group_flags[1] + first_group, groups);
    if (!left && !right && !top && !bottom) {
        return;
    }
    // Nothing in this scope raises a stream error, so the guard always unlocks (a raise would skip it).
    const std::lock_guard<std::mutex> hold(*ref.border_lock);
    if (left) {
        uint8_t* flags = ref.band_flags[0] + first_band;
        each_plane(ref, format, planes, [&](auto* plane, ptrdiff_t stride, const plane_border& p) {
            const int rows = 8 >> p.shift_y;
            auto* edge = plane + first_band * rows * stride;
            pad_rows(edge, edge - p.border_w, stride, flags, bands, rows, p.border_w);
        });
        set_flags(flags, bands);
    }
    if (right) {
        uint8_t* flags = ref.band_flags[1] + first_band;
        each_plane(ref, format, planes, [&](auto* plane, ptrdiff_t stride, const plane_border& p) {
            const int rows = 8 >> p.shift_y;
            auto* edge = plane + first_band * rows * stride + p.width - 1;
            pad_rows(edge, edge + 1, stride, flags, bands, rows, p.border_w);
        });
        set_flags(flags, bands);
    }
    if (top) {
        uint8_t* flags = ref.group_flags[0] + first_group;
        each_plane(ref, format, planes, [&](auto* plane, ptrdiff_t stride, const plane_border& p) {
            pad_groups(plane, stride, flags, first_group, groups, 8 >> p.shift_x, 0, -p.border_h, p.border_h);
        });
        set_flags(flags, groups);
    }
    if (bottom) {
        uint8_t* flags = ref.group_flags[1] + first_group;
        each_plane(ref, format, planes, [&](auto* plane, ptrdiff_t stride, const plane_border& p) {
            pad_groups(plane, stride, flags, first_group, groups, 8 >> p.shift_x, p.height - 1, p.height, p.border_h);
        });
        set_flags(flags, groups);
    }
}

}  // namespace dec_hevc_core
