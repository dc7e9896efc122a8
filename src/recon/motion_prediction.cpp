// Motion vector prediction: the merge candidate list (H.265 8.5.3.2.2 to 8.5.3.2.5), AMVP (8.5.3.2.6, 8.5.3.2.7),
// temporal candidates from the collocated picture (8.5.3.2.8, 8.5.3.2.9), and the storage of a prediction
// unit's motion in the motion field.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "syntax/entropy.h"
#include "syntax/zorder.h"

namespace dec_hevc_core {
namespace {

// Two list entries name the same reference picture. Views of one picture may differ between the lists, so the
// picture is recognised by its POC and id.
bool same_picture(const reference_entry& a, const reference_entry& b) {
    const int id_a = a.picture ? a.picture->id : -1;
    const int id_b = b.picture ? b.picture->id : -1;
    return a.poc == b.poc && id_a == id_b;
}

// l0CandIdx and l1CandIdx of the combined bi-predictive candidates (Table 8-7), by combIdx.
constexpr uint8_t combined_l0[12] = {0, 1, 0, 2, 1, 2, 0, 3, 1, 3, 2, 3};
constexpr uint8_t combined_l1[12] = {1, 0, 2, 0, 2, 1, 3, 0, 3, 1, 3, 2};

}  // namespace

motion_vector scale_mv(motion_vector mv, int td, int tb) {
    td = std::clamp(td, -128, 127);
    tb = std::clamp(tb, -128, 127);
    const int tx = (16384 + std::abs(td) / 2) / td;
    const int factor = std::clamp((tb * tx + 32) >> 6, -4096, 4095);
    auto scale = [factor](int v) {
        const int product = factor * v;
        const int magnitude = (std::abs(product) + 127) >> 8;
        return static_cast<int16_t>(std::clamp(product < 0 ? -magnitude : magnitude, -32768, 32767));
    };
    return {scale(mv.x), scale(mv.y)};
}

// Called five times for every merge list and AMVP pair, so it is kept inline and takes the neighbour's CTB
// first: inside the current CTB the z-order decides and the entry is an offset from the CTB's first one.
[[gnu::always_inline]] inline const motion_entry* Entropy::available_motion(const prediction_block& pb, int x_n,
                                                                            int y_n) const {
    const slice_params& p = *params_;
    if (unsigned(x_n) >= unsigned(p.width) || unsigned(y_n) >= unsigned(p.height)) {
        return nullptr;
    }
    const int log2 = p.ctb_log2;
    const int mask = (1 << log2) - 1;
    const int dx = (x_n >> log2) - (ctb_x_ >> log2);
    const int dy = (y_n >> log2) - (ctb_y_ >> log2);
    const motion_entry* entry;
    if (dx == 0 && dy == 0) {
        const unsigned z_n = zorder_index(x_n & mask, y_n & mask);
        const int size = 1 << cu_.log2_size;
        const bool same_cu = unsigned(x_n - cu_.x) < unsigned(size) && unsigned(y_n - cu_.y) < unsigned(size);
        if (!same_cu) {
            if (z_n >= zorder_index(pb.x & mask, pb.y & mask)) {
                return nullptr;
            }
        } else if (pb.width * 2 == size && pb.height * 2 == size && pb.part_idx == 1 && cu_.y + pb.height <= y_n &&
                   cu_.x + pb.width > x_n) {
            // The second block of an NxN split may not use the third, which follows it (6.4.2).
            return nullptr;
        }
        entry = target_.motion + (size_t(ctu_->position.address) << log2_units_per_ctb_) + z_n;
    } else {
        if (dy < 0) {
            if (ctu_->availability[dx < 0 ? neighbour_up_left : (dx == 0 ? neighbour_up : neighbour_up_right)] == 0) {
                return nullptr;
            }
        } else if (dy != 0 || dx >= 0 || ctu_->availability[neighbour_left] == 0) {
            return nullptr;
        }
        entry = &motion_at(x_n, y_n);
    }
    return entry->is_inter() ? entry : nullptr;
}

void Entropy::store_motion(const prediction_block& pb, const pu_motion& motion) {
    const slice_params& p = *params_;
    motion_entry entry;
    entry.intra = 0;
    for (int list = 0; list < 2; ++list) {
        entry.ref_idx[list] = motion.ref_idx[list];
        entry.mvs[list] = motion.mv[list];
        if (motion.uses(list)) {
            const reference_entry& ref = p.ref_list[list][motion.ref_idx[list] & 15];
            entry.ref_picture[list] = ref.picture ? ref.picture->id : no_reference_picture;
            entry.poc_distance[list] = static_cast<int8_t>(std::clamp(p.poc - ref.poc, -128, 127));
            entry.long_term |= static_cast<uint8_t>(ref.long_term ? 1 << list : 0);
        } else {
            entry.mvs[list] = {};
        }
    }
    // A prediction block lies inside one CTB. It is a grid of aligned squares of the largest power of two that
    // divides its place and size in the CTB, and each such square is one run of units in z-order.
    const int mask = (1 << p.ctb_log2) - 1;
    const int x0 = pb.x & mask, y0 = pb.y & mask;
    const int bits = x0 | y0 | pb.width | pb.height;
    const int side = bits & -bits;
    const int units = (side >> 2) * (side >> 2);
    motion_entry* ctb = &motion_at(pb.x - x0, pb.y - y0);
    // Copied as bytes: the entry's fields, kept apart in registers, would be joined again for every unit. A run
    // of more than one unit has a multiple of four, so those go four at a time.
    const motion_entry quad[4] = {entry, entry, entry, entry};
    for (int y = y0; y < y0 + pb.height; y += side) {
        for (int x = x0; x < x0 + pb.width; x += side) {
            motion_entry* run = ctb + zorder_index(x, y);
            if (units == 1) {
                std::memcpy(run, &entry, sizeof entry);
                continue;
            }
            for (int i = 0; i < units; i += 4) {
                std::memcpy(run + i, quad, sizeof quad);
            }
        }
    }
}

bool Entropy::temporal_candidate(const prediction_block& pb, int list, int ref_idx, motion_vector& mv) const {
    const slice_params& p = *params_;
    if (!p.temporal_mvp) {
        return false;
    }
    const int col_list = p.type == slice_kind::b && !p.collocated_from_l0 ? 1 : 0;
    const reference_entry& col_ref = p.ref_list[col_list][p.collocated_ref_idx & 15];
    if (!col_ref.picture || !col_ref.picture->motion || col_ref.picture->width_in_ctbs != width_in_ctbs_) {
        return false;
    }
    const motion_entry* col_motion = col_ref.picture->motion;
    const reference_entry& target = p.ref_list[list][ref_idx & 15];
    const int log2 = p.ctb_log2;
    const int mask = (1 << log2) - 1;

    auto from_position = [&](int x, int y) {
        // The collocated block covers the 16x16-aligned position; its entries are read once.
        x &= ~15;
        y &= ~15;
        const size_t index = (size_t((y >> log2) * width_in_ctbs_ + (x >> log2)) << log2_units_per_ctb_) +
                             zorder_index(x & mask, y & mask);
        if (col_ref.picture->await_area) {
            col_ref.picture->await_area(col_ref.picture->await_context, x, y, x + 16, y + 16);
        }
        // Motion read from a damaged block is used as read; the prediction block carries the damage on.
        if (area_damaged(*col_ref.picture, x, y, x + 8, y + 8)) {
            mark_block_damaged(pb.x, pb.y, pb.width, pb.height);
        }
        const motion_entry col = col_motion[index];
        if (col.intra || !col.is_inter()) {
            return false;
        }
        int n;
        if (col.ref_idx[0] < 0) {
            n = 1;
        } else if (col.ref_idx[1] < 0) {
            n = 0;
        } else {
            n = p.no_backward_prediction ? list : (p.collocated_from_l0 ? 1 : 0);
        }
        if (col.ref_idx[n] >= 16) {
            return false;
        }
        const bool col_long_term = (col.long_term >> n) & 1;
        if (col_long_term != target.long_term) {
            return false;
        }
        const int col_distance = col.poc_distance[n];
        const int current_distance = std::clamp(p.poc - target.poc, -128, 127);
        if (target.long_term || col_distance == current_distance || col_distance == 0) {
            mv = col.mv(n);
        } else {
            mv = scale_mv(col.mv(n), col_distance, current_distance);
        }
        return true;
    };

    const int x_br = pb.x + pb.width;
    const int y_br = pb.y + pb.height;
    if ((pb.y >> log2) == (y_br >> log2) && y_br < p.height && x_br < p.width && from_position(x_br, y_br)) {
        return true;
    }
    return from_position(pb.x + (pb.width >> 1), pb.y + (pb.height >> 1));
}

void Entropy::derive_merge_motion(const prediction_block& pb_in, int merge_idx, pu_motion& out) {
    const slice_params& p = *params_;
    prediction_block pb = pb_in;
    const int cu_size = 1 << cu_.log2_size;
    // singleMCLFlag: every block of an 8x8 coding unit shares the 2Nx2N list.
    if (p.log2_parallel_merge_level > 2 && cu_size == 8) {
        pb = {cu_.x, cu_.y, cu_size, cu_size, 0};
    }
    const int level = p.log2_parallel_merge_level;
    const uint8_t mode = cu_.part_mode;

    pu_motion list[5];
    int count = 0;
    merge_idx = std::clamp(merge_idx, 0, 4);
    auto spatial = [&](int x, int y, bool excluded) -> const motion_entry* {
        if (excluded) {
            return nullptr;
        }
        if ((pb.x >> level) == (x >> level) && (pb.y >> level) == (y >> level)) {
            return nullptr;
        }
        return available_motion(pb, x, y);
    };
    auto same = [](const motion_entry* a, const motion_entry* b) { return a && b && a->motion() == b->motion(); };
    // The chosen candidate.
    auto finish = [&] {
        out = list[merge_idx];
        // 8x4 and 4x8 blocks are never bi-predicted (8.5.3.2.2).
        if (out.uses(0) && out.uses(1) && pb_in.width + pb_in.height == 12) {
            out.ref_idx[1] = -1;
            out.mv[1] = {};
        }
    };
    // A candidate only depends on those before it, so the list stops growing once it reaches merge_idx, and
    // the neighbours after that are never looked at.
    const bool second = pb.part_idx == 1;
    const motion_entry* a1 = spatial(pb.x - 1, pb.y + pb.height - 1,
                                     second && (mode == part_Nx2N || mode == part_nLx2N || mode == part_nRx2N));
    if (a1) {
        list[count++] = a1->motion();
        if (count > merge_idx) {
            finish();
            return;
        }
    }
    const motion_entry* b1 = spatial(pb.x + pb.width - 1, pb.y - 1,
                                     second && (mode == part_2NxN || mode == part_2NxnU || mode == part_2NxnD));
    if (b1 && !same(b1, a1)) {
        list[count++] = b1->motion();
        if (count > merge_idx) {
            finish();
            return;
        }
    }
    const motion_entry* b0 = spatial(pb.x + pb.width, pb.y - 1, false);
    if (b0 && !same(b0, b1)) {
        list[count++] = b0->motion();
        if (count > merge_idx) {
            finish();
            return;
        }
    }
    const motion_entry* a0 = spatial(pb.x - 1, pb.y + pb.height, false);
    if (a0 && !same(a0, a1)) {
        list[count++] = a0->motion();
        if (count > merge_idx) {
            finish();
            return;
        }
    }
    if (count < 4) {
        const motion_entry* b2 = spatial(pb.x - 1, pb.y - 1, false);
        if (b2 && !same(b2, a1) && !same(b2, b1)) {
            list[count++] = b2->motion();
        }
    }
    if (count <= merge_idx) {
        pu_motion temporal;
        motion_vector mv;
        if (temporal_candidate(pb, 0, 0, mv)) {
            temporal.ref_idx[0] = 0;
            temporal.mv[0] = mv;
        }
        if (p.type == slice_kind::b && temporal_candidate(pb, 1, 0, mv)) {
            temporal.ref_idx[1] = 0;
            temporal.mv[1] = mv;
        }
        if (temporal.is_inter() && count < p.max_num_merge_cand) {
            list[count++] = temporal;
        }
    }
    const int original = count;
    if (count <= merge_idx && p.type == slice_kind::b && original > 1) {
        for (int comb = 0; comb < original * (original - 1) && count < p.max_num_merge_cand && count <= merge_idx;
             ++comb) {
            const pu_motion& l0 = list[combined_l0[comb]];
            const pu_motion& l1 = list[combined_l1[comb]];
            if (!l0.uses(0) || !l1.uses(1)) {
                continue;
            }
            const reference_entry& r0 = p.ref_list[0][l0.ref_idx[0] & 15];
            const reference_entry& r1 = p.ref_list[1][l1.ref_idx[1] & 15];
            if (r0.poc == r1.poc && l0.mv[0] == l1.mv[1]) {
                continue;
            }
            pu_motion combined;
            combined.ref_idx[0] = l0.ref_idx[0];
            combined.mv[0] = l0.mv[0];
            combined.ref_idx[1] = l1.ref_idx[1];
            combined.mv[1] = l1.mv[1];
            list[count++] = combined;
        }
    }
    if (count <= merge_idx) {
        const int refs = p.type == slice_kind::p ? p.num_ref_idx_active[0]
                                                 : std::min(p.num_ref_idx_active[0], p.num_ref_idx_active[1]);
        int zero_idx = 0;
        while (count <= merge_idx) {
            pu_motion zero;
            const int ref = zero_idx < refs ? zero_idx : 0;
            zero.ref_idx[0] = static_cast<int8_t>(ref);
            if (p.type == slice_kind::b) {
                zero.ref_idx[1] = static_cast<int8_t>(ref);
            }
            list[count++] = zero;
            ++zero_idx;
        }
    }
    finish();
}

motion_vector Entropy::derive_amvp(const prediction_block& pb, int list, int ref_idx, int mvp_flag) {
    const slice_params& p = *params_;
    const reference_entry& target = p.ref_list[list][ref_idx & 15];
    const int other = 1 - list;

    // A candidate that refers to the target picture, from list X or list Y, unscaled.
    auto direct = [&](const motion_entry& e, motion_vector& mv) {
        for (const int l : {list, other}) {
            if (e.ref_idx[l] >= 0) {
                const reference_entry& ref = p.ref_list[l][e.ref_idx[l] & 15];
                if (same_picture(ref, target)) {
                    mv = e.mv(l);
                    return true;
                }
            }
        }
        return false;
    };
    // A candidate of the same long-term kind, scaled by the POC distances when both are short-term.
    auto scaled = [&](const motion_entry& e, motion_vector& mv) {
        for (const int l : {list, other}) {
            if (e.ref_idx[l] < 0) {
                continue;
            }
            const reference_entry& ref = p.ref_list[l][e.ref_idx[l] & 15];
            if (ref.long_term != target.long_term) {
                continue;
            }
            mv = e.mv(l);
            const int td = p.poc - ref.poc;
            const int tb = p.poc - target.poc;
            if (!ref.long_term && td != tb && td != 0) {
                mv = scale_mv(mv, td, tb);
            }
            return true;
        }
        return false;
    };

    const int xa[2] = {pb.x - 1, pb.x - 1};
    const int ya[2] = {pb.y + pb.height, pb.y + pb.height - 1};
    const motion_entry* a[2] = {};
    for (int k = 0; k < 2; ++k) {
        a[k] = available_motion(pb, xa[k], ya[k]);
    }
    const bool is_scaled = a[0] || a[1];
    motion_vector mv_a;
    bool has_a = false;
    for (int k = 0; k < 2 && !has_a; ++k) {
        has_a = a[k] && direct(*a[k], mv_a);
    }
    for (int k = 0; k < 2 && !has_a; ++k) {
        has_a = a[k] && scaled(*a[k], mv_a);
    }
    // An A candidate is always the first of the list; the B neighbours only matter for the second.
    if (has_a && (mvp_flag & 1) == 0) {
        return mv_a;
    }

    const int xb[3] = {pb.x + pb.width, pb.x + pb.width - 1, pb.x - 1};
    const motion_entry* b[3] = {};
    for (int k = 0; k < 3; ++k) {
        b[k] = available_motion(pb, xb[k], pb.y - 1);
    }
    motion_vector mv_b;
    bool has_b = false;
    for (int k = 0; k < 3 && !has_b; ++k) {
        has_b = b[k] && direct(*b[k], mv_b);
    }
    if (!is_scaled && has_b && !has_a) {
        has_a = true;
        mv_a = mv_b;
    }
    if (!is_scaled) {
        has_b = false;
        for (int k = 0; k < 3 && !has_b; ++k) {
            has_b = b[k] && scaled(*b[k], mv_b);
        }
    }

    motion_vector candidates[2];
    int count = 0;
    if (has_a) {
        candidates[count++] = mv_a;
    }
    if (has_b && !(has_a && mv_a == mv_b)) {
        candidates[count++] = mv_b;
    }
    if (count < 2) {
        motion_vector mv_col;
        if (temporal_candidate(pb, list, ref_idx, mv_col)) {
            candidates[count++] = mv_col;
        }
    }
    while (count < 2) {
        candidates[count++] = {};
    }
    return candidates[mvp_flag & 1];
}

}  // namespace dec_hevc_core
