// A tiny Annex B splitter for tests: NAL units as the decoder's input stage hands them on, with emulation
// prevention bytes removed and their positions (in the unit as received) listed.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qvr_test {

struct nal_unit {
    std::vector<std::uint8_t> rbsp;  // header and payload, emulation prevention removed
    std::vector<std::uint32_t> emulation_positions;
    std::uint8_t type() const { return rbsp.size() > 0 ? static_cast<std::uint8_t>((rbsp[0] >> 1) & 0x3F) : 0; }
};

inline std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

inline std::vector<nal_unit> split_annex_b(const std::vector<std::uint8_t>& stream) {
    std::vector<nal_unit> units;
    std::size_t i = 0;
    const std::size_t n = stream.size();
    const auto at_start_code = [&](std::size_t p) {
        return p + 2 < n && stream[p] == 0 && stream[p + 1] == 0 && stream[p + 2] == 1;
    };
    while (i < n && !at_start_code(i)) {
        ++i;
    }
    while (i < n) {
        i += 3;
        nal_unit unit;
        std::uint32_t received = 0;
        int zeros = 0;
        while (i < n && !at_start_code(i)) {
            const std::uint8_t byte = stream[i];
            if (zeros >= 2 && byte == 3) {
                unit.emulation_positions.push_back(received);
                zeros = 0;
            } else {
                unit.rbsp.push_back(byte);
                zeros = byte == 0 ? zeros + 1 : 0;
            }
            ++received;
            ++i;
        }
        while (!unit.rbsp.empty() && unit.rbsp.back() == 0) {
            unit.rbsp.pop_back();  // the zero byte of a following four-byte start code, or trailing padding
        }
        if (!unit.rbsp.empty()) {
            units.push_back(std::move(unit));
        }
    }
    return units;
}

}  // namespace qvr_test
