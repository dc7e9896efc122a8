// The coding tree record of a software-decoded picture: the CTU grid and the per-4x4 side data that the CTU
// decoders, motion-vector prediction and the in-loop filters share. It sits at the start of the picture's buffer
// block; the picture lays it out at the start of decoding (picture_c::prepare_planes) and nobody else writes its
// fields. The arrays it points at are written by the CTU decoders of one picture, each CTU only inside its own
// block of units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace dec_hevc_core {

class picture_c;
struct pu_motion_s;

// The in-loop filter word of one 4x4 luma unit.
using lf_unit_word_t = uint32_t;

// Bytes of one motion entry (one per 4x4 luma unit) and of one unit word.
inline constexpr uint32_t motion_entry_bytes = 16;
inline constexpr uint32_t unit_word_bytes = sizeof(lf_unit_word_t);

class CodingTree {
  public:
    uint16_t width_in_ctbs = 0;      // PicWidthInCtbsY
    uint16_t height_in_ctbs = 0;     // PicHeightInCtbsY
    uint32_t size_in_ctbs = 0;       // PicSizeInCtbsY
    uint8_t log2_units_per_ctb = 0;  // 2 * (CtbLog2SizeY - 2): 4x4 units of one CTU, as a power of two
    uint8_t log2_8x8_per_ctb = 0;    // 2 * (CtbLog2SizeY - 3)
    uint8_t log2_16x16_per_ctb = 0;  // 2 * (CtbLog2SizeY - 4)
    uint8_t ctb_log2_minus4 = 0;     // CtbLog2SizeY - 4
    uint8_t zscan_shift = 0;         // 2 * (6 - CtbLog2SizeY)
    uint8_t bottom_left_end = 0;     // (0xAA >> zscan_shift) + 1: one past the z-order index of the bottom-left unit
    uint32_t top_right_end = 0;      // one past the unit index of the top-right unit of the first row's last CTU
    uint64_t ctb_block_mask = 0;     // aligns a byte offset into the unit words down to its CTU's block
    // The arrays of the picture's own decoding, null once it is filtered.
    pu_motion_s* motion = nullptr;         // size_in_ctbs << log2_units_per_ctb entries
    lf_unit_word_t* unit_words = nullptr;  // laid out like the motion entries
    uint32_t* slice_words = nullptr;       // one per CTU, or null without in-loop filtering
    uint8_t* filter_bytes = nullptr;       // one per CTU, or null without in-loop filtering
    // The motion that temporal prediction of later pictures reads (H.265 8.5.3.2.8 reads the collocated motion
    // at ((x >> 4) << 4, (y >> 4) << 4)): the entry of each 16x16 block's top-left 4x4 unit, laid out like the
    // motion field with one entry in place of sixteen, so the entry of motion index i is collocated[i >> 4].
    pu_motion_s* collocated = nullptr;
    picture_c* picture = nullptr;

    pu_motion_s* ctu_motion(uint32_t address) const {
        return reinterpret_cast<pu_motion_s*>(reinterpret_cast<uint8_t*>(motion) +
                                              (uint64_t{address} << log2_units_per_ctb) * motion_entry_bytes);
    }
    lf_unit_word_t* ctu_unit_words(uint32_t address) const {
        return unit_words + (uint64_t{address} << log2_units_per_ctb);
    }
    // Sets every byte of the CTU's unit words to 0xFF, which reads as "no coding unit here" (intra, leave
    // unchanged). The coding units of a decoded CTU overwrite the words of every unit inside the picture.
    void clear_ctu_unit_words(uint32_t address) const {
        std::memset(ctu_unit_words(address), 0xff, size_t{unit_word_bytes} << log2_units_per_ctb);
    }
};

}  // namespace dec_hevc_core
