#include "filters/deblock_point.h"

namespace quorvane::filters {

namespace {

constexpr std::uint8_t unused_list = 255;

bool vectors_apart(const motion_entry& p, int p_list, const motion_entry& q, int q_list) {
    return std::abs(p.mvs[p_list].x - q.mvs[q_list].x) >= 4 || std::abs(p.mvs[p_list].y - q.mvs[q_list].y) >= 4;
}

}  // namespace

// Only the vectors of used lists take part, so nothing depends on what an unused list's vector holds.
bool motion_differs(const motion_entry& p, const motion_entry& q) {
    const bool p0 = p.ref_picture[0] != unused_list, p1 = p.ref_picture[1] != unused_list;
    const bool q0 = q.ref_picture[0] != unused_list, q1 = q.ref_picture[1] != unused_list;
    if (p0 + p1 != q0 + q1) {
        return true;
    }
    if (!(p0 && p1)) {
        const int lp = p0 ? 0 : 1, lq = q0 ? 0 : 1;
        return p.ref_picture[lp] != q.ref_picture[lq] || vectors_apart(p, lp, q, lq);
    }
    const bool straight = p.ref_picture[0] == q.ref_picture[0] && p.ref_picture[1] == q.ref_picture[1];
    const bool crossed = p.ref_picture[0] == q.ref_picture[1] && p.ref_picture[1] == q.ref_picture[0];
    if (!straight && !crossed) {
        return true;
    }
    const bool apart_straight = vectors_apart(p, 0, q, 0) || vectors_apart(p, 1, q, 1);
    const bool apart_crossed = vectors_apart(p, 0, q, 1) || vectors_apart(p, 1, q, 0);
    if (p.ref_picture[0] != p.ref_picture[1]) {
        return straight ? apart_straight : apart_crossed;  // each vector against Q's vector of its picture
    }
    return apart_straight && apart_crossed;  // two vectors of one picture: either pairing may match
}

}  // namespace quorvane::filters
