// Motion vector prediction: the merge candidate list (H.265 8.5.3.2.2 to 8.5.3.2.5), AMVP (8.5.3.2.6, 8.5.3.2.7),
// temporal candidates from the collocated picture (8.5.3.2.8, 8.5.3.2.9), and the storage of a prediction
// unit's motion in the motion field.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <span>
#include <type_traits>

#include "core/error_frame.h"
#include "recon/motion_candidates.h"
#include "recon/neighbour_limits.h"
#include "syntax/entropy.h"
#include "syntax/zorder.h"

namespace dec_hevc_core {
namespace {

// l0CandIdx and l1CandIdx of the combined bi-predictive candidates (Table 8-7), by combIdx.
constexpr uint8_t combined_l0[12] = {0, 1, 0, 2, 1, 2, 0, 3, 1, 3, 2, 3};
constexpr uint8_t combined_l1[12] = {1, 0, 2, 0, 2, 1, 3, 0, 3, 1, 3, 2};

// The temporal vector for (list, ref_idx) from the first of the collocated records that gives one: the
// bottom-right record, else the centre one (8.5.3.2.8).
bool temporal_mv(const slice_params& p, std::span<const motion_entry> collocated, int list, int ref_idx,
                 motion_vector& mv) {
    return std::ranges::any_of(collocated,
                               [&](const motion_entry& col) { return collocated_mv(p, col, list, ref_idx, mv); });
}

// Offers `take` the neighbour's lists, list X first, each with its entry in the slice's lists; a list that is
// unused or whose entry holds no picture is passed over. True once `take` accepts one.
template <class Take>
bool first_list_taken(const slice_params& p, const motion_entry& neighbour, int list, Take&& take) {
    for (const int l : {list, 1 - list}) {
        if (neighbour.ref_idx[l] < 0) {
            continue;
        }
        const reference_entry& ref = p.ref_list[l][neighbour.ref_idx[l] & 15];
        if (ref.picture && take(ref, neighbour.mv(l))) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool combined_candidate(const slice_params& p, const pu_motion& l0, const pu_motion& l1, pu_motion& out) {
    if (!l0.uses(0) || !l1.uses(1)) {
        return false;
    }
    const reference_entry& r0 = p.ref_list[0][l0.ref_idx[0] & 15];
    const reference_entry& r1 = p.ref_list[1][l1.ref_idx[1] & 15];
    if (!r0.picture || !r1.picture || (r0.poc == r1.poc && l0.mv[0] == l1.mv[1])) {
        return false;
    }
    out.ref_idx[0] = l0.ref_idx[0];
    out.mv[0] = l0.mv[0];
    out.ref_idx[1] = l1.ref_idx[1];
    out.mv[1] = l1.mv[1];
    return true;
}

bool collocated_mv(const slice_params& p, const motion_entry& col, int list, int ref_idx, motion_vector& mv) {
    const reference_entry& target = p.ref_list[list][ref_idx & 15];
    if (!target.picture || col.intra || !col.is_inter()) {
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
}

bool same_reference_mv(const slice_params& p, const motion_entry& neighbour, int list, int ref_idx, motion_vector& mv) {
    const reference_entry& target = p.ref_list[list][ref_idx & 15];
    // Views of one picture may differ between the lists, so the picture is recognised by its POC and id.
    return target.picture && first_list_taken(p, neighbour, list, [&](const reference_entry& ref, motion_vector v) {
               if (ref.poc != target.poc || ref.picture->id != target.picture->id) {
                   return false;
               }
               mv = v;
               return true;
           });
}

bool scaled_reference_mv(const slice_params& p, const motion_entry& neighbour, int list, int ref_idx,
                         motion_vector& mv) {
    const reference_entry& target = p.ref_list[list][ref_idx & 15];
    return target.picture && first_list_taken(p, neighbour, list, [&](const reference_entry& ref, motion_vector v) {
               if (ref.long_term != target.long_term) {
                   return false;
               }
               const int td = p.poc - ref.poc;
               const int tb = p.poc - target.poc;
               mv = !ref.long_term && td != tb && td != 0 ? scale_mv(v, td, tb) : v;
               return true;
           });
}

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

// Called five times for every merge list and AMVP pair, so it is kept inline. Each neighbour lies in the current
// CTB or in one of the four CTBs to its left and above, which are complete before it starts; inside the current
// CTB the left column and the row above a block are decoded before it as far as the block's own rows and
// columns, and further only as far as the limit tables say. Units outside the picture read as no motion (the
// CTU clears those of a CTB that the picture's edge cuts), so no position is tested against the picture.
template <Entropy::spatial_neighbour N>
[[gnu::always_inline]] inline const motion_entry* Entropy::neighbour_motion(const prediction_block& pb) const {
    const int log2 = params_->ctb_log2;
    const int size = 1 << log2;
    const int mask = size - 1;
    const int x = pb.x - ctb_x_;
    const int y = pb.y - ctb_y_;
    const size_t ctb_units = size_t{1} << log2_units_per_ctb_;
    const motion_entry* current = target_.motion + (size_t(ctu_->position.address) << log2_units_per_ctb_);
    auto neighbour = [&](Neighbour direction) -> const motion_entry* {
        if (ctu_->availability[direction] == 0) {
            return nullptr;
        }
        const ptrdiff_t up = direction == neighbour_left ? 0 : ptrdiff_t(width_in_ctbs_);
        const ptrdiff_t across = direction == neighbour_up ? 0 : (direction == neighbour_up_right ? 1 : -1);
        return current + (across - up) * ptrdiff_t(ctb_units);
    };
    // The coding unit's first 8x8 block, which indexes the limit tables.
    auto block_index = [&] { return ((cu_.y - ctb_y_) >> 3 << (log2 - 3)) + ((cu_.x - ctb_x_) >> 3); };
    const motion_entry* block;
    int xn;
    int yn;
    if constexpr (N == neighbour_a0) {
        xn = x - 1;
        yn = y + pb.height;
        if (pb.x != cu_.x || yn >= size ||
            pb.y - cu_.y + pb.height >= below_left_limit_table[log2 - 4][size_t(block_index())]) {
            return nullptr;
        }
        block = x == 0 ? neighbour(neighbour_left) : current;
    } else if constexpr (N == neighbour_a1) {
        xn = x - 1;
        yn = y + pb.height - 1;
        block = x == 0 ? neighbour(neighbour_left) : current;
    } else if constexpr (N == neighbour_b0) {
        xn = x + pb.width;
        yn = y - 1;
        // The third block of an NxN split reads the second, which comes before it.
        if (pb.part_idx != 2 &&
            (pb.y != cu_.y || pb.x - cu_.x + pb.width > above_right_limit_table[log2 - 4][size_t(block_index())])) {
            return nullptr;
        }
        if (xn < size) {
            block = y == 0 ? neighbour(neighbour_up) : current;
        } else {
            block = y == 0 ? neighbour(neighbour_up_right) : nullptr;
        }
    } else if constexpr (N == neighbour_b1) {
        xn = x + pb.width - 1;
        yn = y - 1;
        block = y == 0 ? neighbour(neighbour_up) : current;
    } else {
        xn = x - 1;
        yn = y - 1;
        if (x == 0) {
            block = neighbour(y == 0 ? neighbour_up_left : neighbour_left);
        } else {
            block = y == 0 ? neighbour(neighbour_up) : current;
        }
    }
    if (block == nullptr) {
        return nullptr;
    }
    const motion_entry* entry = block + zorder_index(xn & mask, yn & mask);
    return entry->is_inter() ? entry : nullptr;
}

void Entropy::bind_reference_heads() {
    const slice_params& p = *params_;
    for (int list = 0; list < 2; ++list) {
        auto head_of = [list](uint8_t long_term, uint8_t picture, int8_t distance) {
            motion_entry e;
            e.intra = 0;
            e.long_term = static_cast<uint8_t>(long_term << list);
            e.ref_picture[list] = picture;
            e.ref_picture[1 - list] = 0;
            e.poc_distance[list] = distance;
            uint64_t head = 0;
            std::memcpy(&head, &e, offsetof(motion_entry, ref_idx));
            return head;
        };
        for (int i = 0; i < 16; ++i) {
            const reference_entry& ref = p.ref_list[list][i];
            reference_heads_[list][i] =
                head_of(ref.long_term ? 1 : 0, ref.picture ? ref.picture->id : no_reference_picture,
                        static_cast<int8_t>(std::clamp(p.poc - ref.poc, -128, 127)));
        }
        reference_heads_[list][16] = head_of(0, no_reference_picture, 0);
    }
}

void Entropy::store_motion(const prediction_block& pb, const pu_motion& motion) {
    const slice_params& p = *params_;
    // The entry's head from the slice's words, then the reference indices and the vectors, an unused list's zero.
    uint64_t words[2];
    words[0] = reference_heads_[0][motion.uses(0) ? motion.ref_idx[0] & 15 : 16] |
               reference_heads_[1][motion.uses(1) ? motion.ref_idx[1] & 15 : 16];
    std::memcpy(reinterpret_cast<unsigned char*>(words) + offsetof(motion_entry, ref_idx), motion.ref_idx,
                sizeof motion.ref_idx);
    uint32_t mvs[2];
    std::memcpy(mvs, motion.mv, sizeof mvs);
    for (int list = 0; list < 2; ++list) {
        mvs[list] = motion.uses(list) ? mvs[list] : 0;
    }
    std::memcpy(&words[1], mvs, sizeof mvs);
    // The entry is joined once, in one 16-byte register, and every unit is one store of it: an entry put
    // together in memory from its two halves would be read back whole, which waits for both stores to retire.
    using entry_bits = uint64_t __attribute__((vector_size(16)));
    static_assert(sizeof(entry_bits) == sizeof(motion_entry));
    const entry_bits entry = {words[0], words[1]};
    auto put = [&entry](motion_entry* at) { std::memcpy(static_cast<void*>(at), &entry, sizeof entry); };
    // A prediction block lies inside one CTB. It is a grid of aligned squares of the largest power of two that
    // divides its place and size in the CTB, and each such square is one run of units in z-order.
    const int mask = (1 << p.ctb_log2) - 1;
    const int x0 = pb.x & mask, y0 = pb.y & mask;
    const int bits = x0 | y0 | pb.width | pb.height;
    const int side = bits & -bits;
    const int units = (side >> 2) * (side >> 2);
    motion_entry* ctb = &motion_at(pb.x - x0, pb.y - y0);
    if (pb.width >= 32 && pb.height >= 32) {
        for_each_read_line(x0, y0, pb.width, pb.height, [&](unsigned z) {
            for (unsigned u = 0; u < 4; ++u) {
                put(ctb + z + u);
            }
        });
        return;
    }
    // A run of more than one unit has a multiple of four, so those go four at a time.
    for (int y = y0; y < y0 + pb.height; y += side) {
        for (int x = x0; x < x0 + pb.width; x += side) {
            motion_entry* run = ctb + zorder_index(x, y);
            if (units == 1) {
                put(run);
                continue;
            }
            for (int i = 0; i < units; i += 4) {
                for (int u = 0; u < 4; ++u) {
                    put(run + i + u);
                }
            }
        }
    }
}

int Entropy::collocated_motion(const prediction_block& pb, motion_entry (&out)[2]) const {
    const slice_params& p = *params_;
    if (!p.temporal_mvp) {
        return 0;
    }
    const int col_list = p.type == slice_kind::b && !p.collocated_from_l0 ? 1 : 0;
    const reference_entry& col_entry = p.ref_list[col_list][p.collocated_ref_idx & 15];
    const picture_view* col_picture = col_entry.picture;
    if (!col_picture && !col_entry.dropped) {
        // The stream names no collocated picture: its temporal candidates cannot be derived.
        error_frame_raise();
    }
    // A picture of the other decoding path has no motion field here: it gives no candidate, and the slice goes
    // on as it does for its other references to that picture.
    if (!col_picture || !col_picture->collocated || col_picture->width_in_ctbs != width_in_ctbs_) {
        return 0;
    }
    const int log2 = p.ctb_log2;
    const int mask = (1 << log2) - 1;
    int found = 0;
    auto read = [&](int x, int y) {
        // The collocated block covers the 16x16-aligned position; its entries are read once.
        x &= ~15;
        y &= ~15;
        const size_t index = (size_t((y >> log2) * width_in_ctbs_ + (x >> log2)) << log2_units_per_ctb_) +
                             zorder_index(x & mask, y & mask);
        if (col_picture->await_final) {
            col_picture->await_final(col_picture->await_context, reference_part::motion, x, y, x + 16, y + 16);
        }
        // Motion read from a damaged block is used as read; the prediction block carries the damage on.
        if (area_damaged(*col_picture, x, y, x + 8, y + 8)) {
            mark_block_damaged(pb.x, pb.y, pb.width, pb.height);
        }
        const motion_entry col = col_picture->collocated[index >> 4];
        if (!col.intra && col.is_inter()) {
            out[found++] = col;
        }
    };
    const int x_br = pb.x + pb.width;
    const int y_br = pb.y + pb.height;
    if ((pb.y >> log2) == (y_br >> log2) && y_br < p.height && x_br < p.width) {
        read(x_br, y_br);
    }
    // The centre is read also when the bottom-right block is inter: a list whose vector the bottom-right
    // record cannot give takes it from the centre, and the damage of either spreads.
    read(pb.x + (pb.width >> 1), pb.y + (pb.height >> 1));
    return found;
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
    // Neighbour N at (x, y) of the picture, unless the partition or the parallel merge level excludes it.
    auto spatial = [&](auto neighbour, int x, int y, bool excluded) -> const motion_entry* {
        if (excluded) {
            return nullptr;
        }
        if ((pb.x >> level) == (x >> level) && (pb.y >> level) == (y >> level)) {
            return nullptr;
        }
        return neighbour_motion<decltype(neighbour)::value>(pb);
    };
    using a0_at = std::integral_constant<spatial_neighbour, neighbour_a0>;
    using a1_at = std::integral_constant<spatial_neighbour, neighbour_a1>;
    using b0_at = std::integral_constant<spatial_neighbour, neighbour_b0>;
    using b1_at = std::integral_constant<spatial_neighbour, neighbour_b1>;
    using b2_at = std::integral_constant<spatial_neighbour, neighbour_b2>;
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
    const motion_entry* a1 = spatial(a1_at{}, pb.x - 1, pb.y + pb.height - 1,
                                     second && (mode == part_Nx2N || mode == part_nLx2N || mode == part_nRx2N));
    if (a1) {
        list[count++] = a1->motion();
        if (count > merge_idx) {
            finish();
            return;
        }
    }
    const motion_entry* b1 = spatial(b1_at{}, pb.x + pb.width - 1, pb.y - 1,
                                     second && (mode == part_2NxN || mode == part_2NxnU || mode == part_2NxnD));
    if (b1 && !same(b1, a1)) {
        list[count++] = b1->motion();
        if (count > merge_idx) {
            finish();
            return;
        }
    }
    const motion_entry* b0 = spatial(b0_at{}, pb.x + pb.width, pb.y - 1, false);
    if (b0 && !same(b0, b1)) {
        list[count++] = b0->motion();
        if (count > merge_idx) {
            finish();
            return;
        }
    }
    const motion_entry* a0 = spatial(a0_at{}, pb.x - 1, pb.y + pb.height, false);
    if (a0 && !same(a0, a1)) {
        list[count++] = a0->motion();
        if (count > merge_idx) {
            finish();
            return;
        }
    }
    if (count < 4) {
        const motion_entry* b2 = spatial(b2_at{}, pb.x - 1, pb.y - 1, false);
        if (b2 && !same(b2, a1) && !same(b2, b1)) {
            list[count++] = b2->motion();
        }
    }
    if (count <= merge_idx && p.temporal_mvp) {
        motion_entry records[2];
        const std::span<const motion_entry> collocated(records, size_t(collocated_motion(pb, records)));
        pu_motion temporal;
        for (int l = 0; l < (p.type == slice_kind::b ? 2 : 1); ++l) {
            if (temporal_mv(p, collocated, l, 0, temporal.mv[l])) {
                temporal.ref_idx[l] = 0;
            }
        }
        if (temporal.is_inter() && count < p.max_num_merge_cand) {
            list[count++] = temporal;
        }
    }
    const int original = count;
    if (count <= merge_idx && p.type == slice_kind::b && original > 1) {
        for (int comb = 0; comb < original * (original - 1) && count < p.max_num_merge_cand && count <= merge_idx;
             ++comb) {
            pu_motion combined;
            if (combined_candidate(p, list[combined_l0[comb]], list[combined_l1[comb]], combined)) {
                list[count++] = combined;
            }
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
    auto direct = [&](const motion_entry& e, motion_vector& mv) { return same_reference_mv(p, e, list, ref_idx, mv); };
    auto scaled = [&](const motion_entry& e, motion_vector& mv) {
        return scaled_reference_mv(p, e, list, ref_idx, mv);
    };

    const motion_entry* a[2] = {neighbour_motion<neighbour_a0>(pb), neighbour_motion<neighbour_a1>(pb)};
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

    const motion_entry* b[3] = {neighbour_motion<neighbour_b0>(pb), neighbour_motion<neighbour_b1>(pb),
                                neighbour_motion<neighbour_b2>(pb)};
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
    // The temporal candidate only when the wanted one is still missing: it may wait for the collocated picture.
    if (count <= (mvp_flag & 1) && p.temporal_mvp) {
        motion_entry records[2];
        const std::span<const motion_entry> collocated(records, size_t(collocated_motion(pb, records)));
        if (temporal_mv(p, collocated, list, ref_idx, candidates[count])) {
            ++count;
        }
    }
    while (count < 2) {
        candidates[count++] = {};
    }
    return candidates[mvp_flag & 1];
}

}  // namespace dec_hevc_core
