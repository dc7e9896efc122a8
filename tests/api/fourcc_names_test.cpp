// The public header names exactly the FourCCs that the converter accepts, each one a layout the frame code knows.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "colour/plan/fourcc.h"
#include "core/frame_layout.h"
#include "quorvane/hevc.h"

namespace {

// 'N' is 0x4E, 'V' 0x56, '1' 0x31 and '2' 0x32, so the last character ends up in the top byte.
static_assert(HEVC_FOURCC('N', 'V', '1', '2') == 0x3231564Eu, "first character in the lowest byte");
// The last argument here is the plain number 12 or 10, giving a top byte of 0x0C or 0x0A, not a
// digit character.
static_assert(HEVC_FOURCC_XYZ12 == 0x0C5A5958u && HEVC_FOURCC_PLXYZ10 == 0x0A595850u, "codes with a number byte");

// One byte of a macro argument: a character literal or a decimal number.
uint32_t byte_of(const std::string& argument) {
    if (argument.size() == 3 && argument.front() == '\'' && argument.back() == '\'') {
        // Through unsigned char, a character above 0x7F cannot sign-extend into the other bytes of
        // the code.
        return static_cast<unsigned char>(argument[1]);
    }
    return static_cast<uint32_t>(std::stoul(argument));
}

// Every HEVC_FOURCC_* definition of the header, by name: lines "#define HEVC_FOURCC_NAME HEVC_FOURCC(a, b, c, d)".
std::map<std::string, uint32_t> header_codes() {
    std::ifstream header(QVR_FIXTURES "/../../include/quorvane/hevc_fourcc.h");
    EXPECT_TRUE(header.good());
    const std::string define = "#define HEVC_FOURCC_", call = " HEVC_FOURCC(";
    std::map<std::string, uint32_t> codes;
    for (std::string line; std::getline(header, line);) {
        // On a line shorter than the prefix, find returns npos, which the next test must rule out
        // before compare, since compare throws on a position past the end.
        const size_t name_end = line.find(' ', define.size());
        if (line.rfind(define, 0) != 0 || name_end == std::string::npos ||
            line.compare(name_end, call.size(), call) != 0) {
            continue;
        }
        std::istringstream arguments(
            line.substr(name_end + call.size(), line.find(')', name_end) - name_end - call.size()));
        uint32_t code = 0;
        int shift = 0;
        // Skipping the blank after each comma keeps a literal at exactly three characters, as
        // byte_of expects. The bound on shift prevents an undefined shift by 32.
        for (std::string argument; std::getline(arguments >> std::ws, argument, ',') && shift < 32; shift += 8) {
            code |= byte_of(argument) << shift;
        }
        // With only three arguments shift would stop at 24.
        EXPECT_EQ(shift, 32) << line;
        // Dropping the 8 characters of "#define " leaves the full macro name as key.
        codes[line.substr(8, name_end - 8)] = code;
    }
    return codes;
}

TEST(FourccNames, HeaderNamesEveryAcceptedCodeOnceAndEachLaysOut) {
    using quorvane::colour::pxc_format_from_fourcc;
    using quorvane::colour::pxc_format_id;
    const std::map<std::string, uint32_t> named = header_codes();
    std::map<uint32_t, std::string> by_code;
    for (const auto& [name, code] : named) {
        // A failed emplace keeps the earlier entry, so the message can name both macros.
        EXPECT_TRUE(by_code.emplace(code, name).second) << name << " repeats " << by_code[code];
        EXPECT_NE(pxc_format_from_fourcc(code), pxc_format_id::unknown) << name;
        dec_hevc_core::hevc_frame_layout_s layout;
        EXPECT_EQ(dec_hevc_core::fourccFrameLayout(&layout, 96, 32, code, 0), 0) << name;
        // The _LEGAL names are the converter's legal-range twins.
        const bool legal_name = name.size() > 6 && name.compare(name.size() - 6, 6, "_LEGAL") == 0;
        // Equality checks both directions: an alternative code under an ordinary name fails too.
        EXPECT_EQ(legal_name || name == "HEVC_FOURCC_R32C" || name == "HEVC_FOURCC_R24C",
                  quorvane::colour::pxc_fourcc_is_alternative(code))
            << name;
    }
    // The reverse direction: each table row that the converter accepts must be named.
    for (const quorvane::colour::fourcc_info& row : quorvane::colour::fourcc_info_table) {
        if (pxc_format_from_fourcc(row.code) != pxc_format_id::unknown) {
            EXPECT_EQ(by_code.count(row.code), 1u) << row.name.data() << " has no name in the header";
        }
    }
    // Definitions in another form are skipped while parsing, so this total is what exposes them,
    // or an unreadable header.
    EXPECT_EQ(named.size(), 139u);
}

}  // namespace
