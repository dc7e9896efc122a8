// The planar picture that a conversion's steps work on between reading the source frame and writing the
// destination: one plane of samples per component slot, in the converter's plane order (Y, V, U or R, G, B, then
// alpha), each at its own sampling. Owned by one converter instance; its buffers are reused between frames.
#pragma once

#include <cstdint>
#include <vector>

#include "colour/format_desc.h"
#include "colour/host_allocator.h"

namespace quorvane::colour {

struct work_plane {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint16_t, host_allocator<std::uint16_t>> samples;

    // Later buffers of the plane come from the host's callbacks.
    void use(const pxc_callbacks* callbacks) {
        samples = std::vector<std::uint16_t, host_allocator<std::uint16_t>>(host_allocator<std::uint16_t>(callbacks));
    }

    // The buffer only grows: a plane that shrinks and grows again between steps or frames would otherwise clear
    // its samples each time. Every step writes all samples of its output plane.
    void resize(std::uint32_t w, std::uint32_t h) {
        width = w;
        height = h;
        const std::size_t needed = static_cast<std::size_t>(w) * h;
        if (samples.size() < needed) {
            samples.resize(needed);
        }
    }
    std::uint16_t* row(std::uint32_t y) { return samples.data() + static_cast<std::size_t>(y) * width; }
    const std::uint16_t* row(std::uint32_t y) const { return samples.data() + static_cast<std::size_t>(y) * width; }
    bool empty() const { return width == 0 || height == 0; }
};

inline constexpr int work_slots = 4;
inline constexpr int alpha_slot = 3;

struct work_image {
    pxc_format_desc_t state{};
    work_plane planes[work_slots];
    bool has_alpha = false;  // slot 3 carries the source's alpha
};

// Size of slot k of a picture of `width` x `height` in the format of `desc`.
inline std::uint32_t slot_width(const pxc_format_desc_t& desc, int k, std::uint32_t width) {
    const std::uint32_t h = desc.sampling[k].horizontal;
    return h == 0 ? 0 : (width + h - 1) / h;
}
inline std::uint32_t slot_height(const pxc_format_desc_t& desc, int k, std::uint32_t height) {
    const std::uint32_t v = desc.sampling[k].vertical;
    return v == 0 ? 0 : (height + v - 1) / v;
}

}  // namespace quorvane::colour
