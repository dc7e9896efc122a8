// The fixture streams and the checksums their expected.tsv lists for their shown pictures.
#pragma once

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace qvr_test {

// Reads a whole fixture stream into memory, looks up its listed checksum and spells a digest as
// text, so that a test can compare the two as strings. A stream that cannot be opened gives an
// empty vector, not an error.
inline std::vector<uint8_t> read_fixture(const std::string& name) {
    std::ifstream file(std::string(QVR_FIXTURES) + "/streams/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

inline std::string expected_md5(const std::string& name) {
    std::ifstream list(std::string(QVR_FIXTURES) + "/streams/expected.tsv");
    std::string line;
    while (std::getline(list, line)) {
        std::istringstream fields(line);
        std::string file, md5;
        fields >> file >> md5;
        if (file == name) {
            return md5;
        }
    }
    // A name without a row, or a list that cannot be opened, ends here with an empty string.
    return {};
}

inline std::string hex(const std::array<uint8_t, 16>& digest) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const uint8_t byte : digest) {
        // The high half comes first: 0x3f gives 3, then f.
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

}  // namespace qvr_test
