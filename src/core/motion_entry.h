// Motion of prediction units and its storage in the picture's motion field.
//
// Each 4x4 luma unit of a picture has one 16-byte `motion_entry`, in z-order inside its CTU and CTUs in raster
// order (the layout of CodingTree::motion). The CTU decoder that owns a CTU writes its entries; merge and AMVP
// of the same picture, temporal motion prediction of later pictures and the deblocking of this picture read
// them. Those read only the units along a block's sides and the first unit of each 16x16 block, so a block of
// 32x32 samples or more leaves the entries inside unwritten (for_each_read_line in syntax/entropy.h). A
// concealed CTU has every byte 0xFF, which reads as "not inter" (both reference indices negative).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace dec_hevc_core {

struct motion_vector {
    int16_t x = 0;  // quarter luma samples
    int16_t y = 0;
    friend bool operator==(const motion_vector&, const motion_vector&) = default;
};

// The motion of one prediction unit: a reference index per list, negative when the list is unused.
struct pu_motion {
    int8_t ref_idx[2] = {-1, -1};
    motion_vector mv[2];

    bool uses(int list) const { return ref_idx[list] >= 0; }
    bool is_inter() const { return ref_idx[0] >= 0 || ref_idx[1] >= 0; }
    friend bool operator==(const pu_motion&, const pu_motion&) = default;
};

inline constexpr uint8_t no_reference_picture = 0xFF;

// Scales a vector by the ratio of two POC distances, tb / td (H.265 8.5.3.2.8, shared by the spatial AMVP
// candidates); td must not be 0. Both distances are clipped to -128..127 first.
motion_vector scale_mv(motion_vector mv, int td, int tb);

// The in-loop filters read this layout too (filters/loop_filter_frame.h).
struct motion_entry {
    uint8_t intra = 0;      // 1 for a unit of an intra coding unit, 0 for inter
    uint8_t long_term = 0;  // bit per list: the reference picture is a long-term one
    uint8_t ref_picture[2] = {no_reference_picture, no_reference_picture};  // picture ids, for deblocking
    // POC of this picture minus that of the reference, clipped to -128..127. Temporal prediction clips the
    // distance to this range anyway (H.265 8.5.3.2.8), so the clipped value gives the exact scaling.
    int8_t poc_distance[2] = {0, 0};
    int8_t ref_idx[2] = {-1, -1};  // negative: list unused
    motion_vector mvs[2];          // zero for an unused list

    bool is_inter() const { return ref_idx[0] >= 0 || ref_idx[1] >= 0; }
    motion_vector mv(int list) const { return mvs[list]; }
    // The reference indices and vectors lie in the entry as in a pu_motion, so that a candidate is one copy of
    // ten bytes: built from its fields, it would be stored in pieces and read back whole, which stalls.
    pu_motion motion() const {
        pu_motion m;
        std::memcpy(&m, reinterpret_cast<const unsigned char*>(this) + offsetof(motion_entry, ref_idx), sizeof m);
        return m;
    }
    void set_motion(const pu_motion& m) {
        std::memcpy(reinterpret_cast<unsigned char*>(this) + offsetof(motion_entry, ref_idx), &m, sizeof m);
    }
};
static_assert(sizeof(motion_entry) == 16 && sizeof(pu_motion) == 10);
static_assert(offsetof(motion_entry, ref_picture) == 2 && offsetof(motion_entry, ref_idx) == 6 &&
              offsetof(motion_entry, mvs) == 8 && offsetof(pu_motion, mv) == 2);

}  // namespace dec_hevc_core
