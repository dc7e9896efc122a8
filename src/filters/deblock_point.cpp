#include "filters/deblock_point.h"

namespace quorvane::filters {

namespace {

bool vectors_apart(const motion_entry& p, int p_list, const motion_entry& q, int q_list) {
    return std::abs(p.mv_x[p_list] - q.mv_x[q_list]) >= 4 || std::abs(p.mv_y[p_list] - q.mv_y[q_list]) >= 4;
}

// Both pairs of a pairing (list 0 of P with list a of Q, list 1 of P with list 1 - a). Vectors of unused lists
// are zero in both units, so they never make a pairing fail.
bool pairing_apart(const motion_entry& p, const motion_entry& q, int crosswise) {
    return vectors_apart(p, 0, q, crosswise) || vectors_apart(p, 1, q, 1 - crosswise);
}

}  // namespace

bool motion_differs(const motion_entry& p, const motion_entry& q) {
    const bool straight = p.ref_id[0] == q.ref_id[0] && p.ref_id[1] == q.ref_id[1];
    const bool crossed = p.ref_id[0] == q.ref_id[1] && p.ref_id[1] == q.ref_id[0];
    if (!straight && !crossed) {
        return true;
    }
    if (p.ref_id[0] != p.ref_id[1]) {
        return pairing_apart(p, q, straight ? 0 : 1);
    }
    // Both vectors of each unit refer to one picture: either pairing may match.
    return pairing_apart(p, q, 1) && pairing_apart(p, q, 0);
}

}  // namespace quorvane::filters
