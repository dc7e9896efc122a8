// The per-CTU record that a pipeline hands to the CTU decode operation, and the picture geometry it points at.
//
// The pipelines build one CodingTreeUnit per CTU on their stack, call the CTU decoder with it and discard it. The
// geometry (PictureGeometry) belongs to the pipeline and is refreshed for every picture; the CTU decoder only reads
// it, together with the line arrays it points at, which the CTU syntax reads and writes for the left and upper
// neighbours of each block. Positions and sizes are in units of 16 luma samples.
#pragma once

#include <cstdint>

namespace dec_hevc_core {

class CodingTree;
class Tiles;
class Slices;
struct pu_motion_s;

// Where a CTU lies in the picture.
struct Position {
    uint32_t address = 0;  // CtbAddrInRs
    uint16_t x = 0;        // (address % PicWidthInCtbsY) << (CtbLog2SizeY - 4)
    uint16_t y = 0;        // (address / PicWidthInCtbsY) << (CtbLog2SizeY - 4)
    uint16_t size = 0;     // 1 << (CtbLog2SizeY - 4)
    uint8_t width = 0;     // size, clipped to the picture's right border
    uint8_t height = 0;    // size, clipped to the picture's bottom border
};

// Picture geometry shared by a pipeline and its CTU decoders.
struct PictureGeometry {
    const Tiles* tiles = nullptr;
    const Slices* slices = nullptr;
    uint16_t width_in_ctbs = 0;   // PicWidthInCtbsY
    uint16_t height_in_ctbs = 0;  // PicHeightInCtbsY
    uint16_t width_in_16s = 0;    // picture width in 16-sample units, rounded up
    uint16_t height_in_16s = 0;
    uint8_t ctb_log2_minus4 = 0;  // CtbLog2SizeY - 4
    uint8_t loop_filter = 0;      // the picture's filter word ANDed with its filter mask
    // One 32-bit entry per 8 luma rows (left column) and per 8 luma columns (top row) of the picture.
    uint32_t* left_line = nullptr;
    uint32_t* top_line = nullptr;
};

// Indices into CodingTreeUnit::availability: whether the CTU in that direction lies in the same slice and tile
// (and inside the picture).
enum Neighbour : uint8_t {
    neighbour_up = 0,
    neighbour_right = 1,
    neighbour_left = 2,
    neighbour_down = 3,
    neighbour_up_left = 4,
    neighbour_down_right = 5,
    neighbour_up_right = 6,
    neighbour_down_left = 7,
};

struct CodingTreeUnit {
    Position position;
    // Corner bytes 0..3 from the tile and slice maps, 4..7 set, 8..15 SAO border flags; bytes 10 to 13 also carry
    // availability bits.
    uint8_t edge_flags[16] = {};
    pu_motion_s* motion = nullptr;   // the CTU's block of 4x4 motion entries, in z-order
    uint32_t* unit_words = nullptr;  // the CTU's block of per-4x4 filter words, laid out like the motion
    uint32_t* slice_word = nullptr;  // the CTU's per-CTU slice word, or null without in-loop filtering
    uint8_t* filter_byte = nullptr;  // the CTU's per-CTU filter byte, or null without in-loop filtering
    uint8_t availability[8] = {};    // by Neighbour, each 0 or 1
    CodingTree* grid = nullptr;      // the picture's coding tree record
    const PictureGeometry* geometry = nullptr;
    uint32_t* left_line = nullptr;  // geometry left line advanced by y * 2 entries
    uint32_t* top_line = nullptr;   // geometry top line advanced by x * 2 entries
};

}  // namespace dec_hevc_core
