// Constant tables of the CABAC arithmetic decoder (H.265 9.3.4.3).
//
// A context is one byte, pStateIdx * 2 + valMps, so that the LPS range, the transitions and the MPS flip at
// state 0 are plain lookups on that byte. Read-only, shared by every thread.
#pragma once

#include <array>
#include <cstdint>

namespace dec_hevc_core {

// rangeTabLps[pStateIdx][qRangeIdx] of H.265 Table 9-46.
inline constexpr std::array<std::array<uint8_t, 4>, 64> range_tab_lps{{
    {128, 176, 208, 240}, {128, 167, 197, 227}, {128, 158, 187, 216}, {123, 150, 178, 205}, {116, 142, 169, 195},
    {111, 135, 160, 185}, {105, 128, 152, 175}, {100, 122, 144, 166}, {95, 116, 137, 158},  {90, 110, 130, 150},
    {85, 104, 123, 142},  {81, 99, 117, 135},   {77, 94, 111, 128},   {73, 89, 105, 122},   {69, 85, 100, 116},
    {66, 80, 95, 110},    {62, 76, 90, 104},    {59, 72, 86, 99},     {56, 69, 81, 94},     {53, 65, 77, 89},
    {51, 62, 73, 85},     {48, 59, 69, 80},     {46, 56, 66, 76},     {43, 53, 63, 72},     {41, 50, 59, 69},
    {39, 48, 56, 65},     {37, 45, 54, 62},     {35, 43, 51, 59},     {33, 41, 48, 56},     {32, 39, 46, 53},
    {30, 37, 43, 50},     {29, 35, 41, 48},     {27, 33, 39, 45},     {26, 31, 37, 43},     {24, 30, 35, 41},
    {23, 28, 33, 39},     {22, 27, 32, 37},     {21, 26, 30, 35},     {20, 24, 29, 33},     {19, 23, 27, 31},
    {18, 22, 26, 30},     {17, 21, 25, 28},     {16, 20, 23, 27},     {15, 19, 22, 25},     {14, 18, 21, 24},
    {14, 17, 20, 23},     {13, 16, 19, 22},     {12, 15, 18, 21},     {12, 14, 17, 20},     {11, 14, 16, 19},
    {11, 13, 15, 18},     {10, 12, 15, 17},     {10, 12, 14, 16},     {9, 11, 13, 15},      {9, 11, 12, 14},
    {8, 10, 12, 14},      {8, 9, 11, 13},       {7, 9, 11, 12},       {7, 9, 10, 12},       {7, 8, 10, 11},
    {6, 8, 9, 11},        {6, 7, 9, 10},        {6, 7, 8, 9},         {2, 2, 2, 2},
}};

// transIdxLps of H.265 Table 9-47; transIdxMps is min(pStateIdx + 1, 62).
inline constexpr std::array<uint8_t, 64> trans_idx_lps{
    0,  0,  1,  2,  2,  4,  4,  5,  6,  7,  8,  9,  9,  11, 11, 12, 13, 13, 15, 15, 16, 16,
    18, 18, 19, 19, 21, 21, 22, 22, 23, 24, 24, 25, 26, 26, 27, 27, 28, 29, 29, 30, 30, 30,
    31, 32, 32, 33, 33, 33, 34, 34, 35, 35, 35, 36, 36, 36, 37, 37, 37, 38, 38, 63,
};

// The byte after an MPS and after an LPS, indexed by the context byte. An LPS in state 0 flips valMps.
struct cabac_transitions {
    std::array<uint8_t, 128> mps{};
    std::array<uint8_t, 128> lps{};
};

// Number of doublings that bring a range after a decision (2 to 510) back to at least 256.
constexpr std::array<uint8_t, 512> make_renorm_shift() {
    std::array<uint8_t, 512> shift{};
    for (int r = 1; r < 256; ++r) {
        int s = 0;
        while ((r << s) < 256) {
            ++s;
        }
        shift[r] = static_cast<uint8_t>(s);
    }
    return shift;
}

// What a decision looks up, in one object so that one base address reaches all of it: rangeTabLps by the
// context byte (pStateIdx << 1 | valMps) and ivlCurrRange >> 6, so that a decision needs no unpacking of the
// byte (a range of 256 to 510 takes columns 4 to 7; columns 0 to 3 repeat them), beside it the renormalisation
// that the LPS range needs (read at once with it, not after it), then the transitions and the renormalisation by
// the range a decision leaves.
struct cabac_decision_tables {
    std::array<std::array<uint8_t, 8>, 128> lps_range{};
    std::array<std::array<uint8_t, 8>, 128> lps_shift{};
    cabac_transitions next;
    std::array<uint8_t, 512> renorm_shift = make_renorm_shift();
};

constexpr cabac_decision_tables make_cabac_decision_tables() {
    cabac_decision_tables t;
    for (int byte = 0; byte < 128; ++byte) {
        for (int column = 0; column < 8; ++column) {
            t.lps_range[byte][column] = range_tab_lps[byte >> 1][column & 3];
            t.lps_shift[byte][column] = t.renorm_shift[t.lps_range[byte][column]];
        }
        const int state = byte >> 1;
        const int mps = byte & 1;
        const int next_mps_state = state < 62 ? state + 1 : state;
        t.next.mps[byte] = static_cast<uint8_t>(next_mps_state << 1 | mps);
        const int flipped = state == 0 ? 1 - mps : mps;
        t.next.lps[byte] = static_cast<uint8_t>(trans_idx_lps[state] << 1 | flipped);
    }
    return t;
}

inline constexpr cabac_decision_tables cabac_decision_table = make_cabac_decision_tables();
inline constexpr const cabac_transitions& cabac_next_state = cabac_decision_table.next;

}  // namespace dec_hevc_core
