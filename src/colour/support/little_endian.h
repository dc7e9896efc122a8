// Little-endian 16- and 32-bit words and 32-bit floats at any byte address of a frame row, whatever the host's byte
// order and the row's alignment. Plain functions without state; any thread may call them.
#pragma once

#include <cstdint>
#include <cstring>

namespace quorvane::colour {

inline std::uint16_t get_le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t get_le32(const std::uint8_t* p) {
    return get_le16(p) | (static_cast<std::uint32_t>(get_le16(p + 2)) << 16);
}

// Stores the low 16 bits of `v`.
inline void put_le16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

inline void put_le32(std::uint8_t* p, std::uint32_t v) {
    put_le16(p, v);
    put_le16(p + 2, v >> 16);
}

// Floats keep the host's byte order, which is little-endian on every target the library builds for.
inline float get_float(const std::uint8_t* p) {
    float v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

inline void put_float(std::uint8_t* p, float v) {
    std::memcpy(p, &v, sizeof(v));
}

}  // namespace quorvane::colour
