// Which damaged neighbours an intra block reads: the damage of its five reference segments, carried through the
// substitution of missing ones, and the segments each prediction mode reads.
#pragma once

namespace dec_hevc_core {

struct neighbour_segment {
    bool available = false;
    bool damaged = false;  // an available unit of the segment is damaged
};

// The damage of a block's five reference segments, and whether a mode reads any of it. A missing segment takes
// its samples, and so its damage, from the segment before it in the substitution order of 8.4.4.2.2 (below-left,
// left, corner, top, top-right; the first available one when the first is missing).
struct reference_damage {
    neighbour_segment below_left, left, corner, top, top_right;

    bool read_by(int mode) const {
        const neighbour_segment* order[5] = {&below_left, &left, &corner, &top, &top_right};
        bool effective[5] = {};
        bool before = false;
        for (const neighbour_segment* s : order) {
            if (s->available) {
                before = s->damaged;  // the first available segment also supplies those before it
                break;
            }
        }
        for (int i = 0; i < 5; ++i) {
            effective[i] = order[i]->available ? order[i]->damaged : before;
            before = effective[i];
        }
        const bool bl = effective[0], l = effective[1], c = effective[2], t = effective[3], tr = effective[4];
        if (mode == 0) {
            return t || l || tr || bl;  // planar also reads the first below-left and top-right samples
        }
        if (mode == 1) {
            return t || l;
        }
        if (mode < 10) {
            return l || bl;
        }
        if (mode == 10) {
            return l;
        }
        if (mode < 26) {
            return t || c || l;
        }
        return mode == 26 ? t : t || tr;
    }
};

}  // namespace dec_hevc_core
