// The rules of motion vector prediction that look into the slice's reference lists: the combined bi-predictive
// merge candidate (H.265 8.5.3.2.4), the collocated vector of a temporal candidate (8.5.3.2.9) and the spatial
// AMVP candidates (8.5.3.2.7). The merge and AMVP lists (recon/motion_prediction.cpp) are built from them.
//
// A list entry of a damaged stream may hold no picture. Such an entry names nothing: it matches no other entry,
// and no candidate is made that would predict from it or scale by its distance.
#pragma once

#include "core/motion_entry.h"
#include "syntax/slice_params.h"

namespace dec_hevc_core {

// The combined candidate of list 0 of `l0` and list 1 of `l1`: false when either list is unused, either entry
// holds no picture, or the two name one picture with one vector (nothing new).
bool combined_candidate(const slice_params& p, const pu_motion& l0, const pu_motion& l1, pu_motion& out);

// The temporal vector for (list, ref_idx) from a collocated inter record: false when the long-term kinds differ
// or the target entry holds no picture.
bool collocated_mv(const slice_params& p, const motion_entry& col, int list, int ref_idx, motion_vector& mv);

// A neighbour that refers to the target (list, ref_idx) itself, through either of its lists: its vector as is.
bool same_reference_mv(const slice_params& p, const motion_entry& neighbour, int list, int ref_idx, motion_vector& mv);

// A neighbour that refers to a picture of the target's long-term kind: its vector scaled by the two POC
// distances when both are short-term.
bool scaled_reference_mv(const slice_params& p, const motion_entry& neighbour, int list, int ref_idx,
                         motion_vector& mv);

}  // namespace dec_hevc_core
