// Samples of a line held as bytes, read and written by index whatever their width; no alignment is assumed. The
// portable filter bodies sum in the width they name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quorvane::colour {

template <typename Sample, typename Value = std::int64_t>
Value load_sample(const std::uint8_t* line, std::ptrdiff_t i) {
    Sample v;
    std::memcpy(&v, line + i * static_cast<std::ptrdiff_t>(sizeof(Sample)), sizeof(Sample));
    return v;
}

template <typename Sample>
void store_sample(std::uint8_t* line, std::ptrdiff_t i, std::int64_t v) {
    const auto s = static_cast<Sample>(v);
    std::memcpy(line + i * static_cast<std::ptrdiff_t>(sizeof(Sample)), &s, sizeof(Sample));
}

}  // namespace quorvane::colour
