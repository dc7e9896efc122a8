#include "syntax/residual_coding.h"

#include <algorithm>
#include <array>
#include <bit>
#include <utility>

#include "core/error_frame.h"
#include "dsp/intra/intra_table.h"
#include "dsp/residual/residual_table.h"
#include "syntax/scan_order.h"

namespace dec_hevc_core {
namespace {

// The largest magnitude of TransCoeffLevel without extended precision.
constexpr uint32_t max_level = 32768;

// ctxIdxMap of 9.3.4.2.5 for 4x4 blocks, by x + 4y.
constexpr std::array<uint8_t, 16> sig_ctx_map_4x4{0, 1, 4, 5, 2, 3, 4, 5, 6, 6, 8, 8, 7, 7, 8, 8};

// sigCtx of a position inside a sub-block of a block of 8x8 or more, by which neighbouring sub-blocks are
// coded (bit 0 right, bit 1 below).
constexpr int sig_ctx_in_sub_block(int prev_csbf, int xp, int yp) {
    switch (prev_csbf) {
        case 0:
            return xp + yp == 0 ? 2 : (xp + yp < 3 ? 1 : 0);
        case 1:
            return yp == 0 ? 2 : (yp == 1 ? 1 : 0);
        case 2:
            return xp == 0 ? 2 : (xp == 1 ? 1 : 0);
        default:
            return 2;
    }
}

// ctxInc of sig_coeff_flag (9.3.4.2.5) at each scan position of a sub-block, outside transform-skip contexts: 16
// entries for each block size (4 << size_index), colour (luma 0, chroma 1), scan, coded flags of the sub-blocks
// right of and below (prev_csbf) and whether the sub-block is the first one (xS = yS = 0).
constexpr int sig_ctx_row(int size_index, int chroma, int scan, int prev_csbf, int first) {
    return ((((size_index * 2 + chroma) * 3 + scan) * 4 + prev_csbf) * 2 + first) * 16;
}

constexpr auto sig_ctx_table = [] {
    std::array<uint8_t, sig_ctx_row(4, 0, 0, 0, 0)> table{};
    for (int size_index = 0; size_index < 4; ++size_index) {
        for (int chroma = 0; chroma < 2; ++chroma) {
            for (int scan = 0; scan < 3; ++scan) {
                for (int prev_csbf = 0; prev_csbf < 4; ++prev_csbf) {
                    for (int first = 0; first < 2; ++first) {
                        for (int n = 0; n < 16; ++n) {
                            const int xp = scan_orders<4>[scan][n].x;
                            const int yp = scan_orders<4>[scan][n].y;
                            int sig_ctx;
                            if (size_index == 0) {
                                sig_ctx = sig_ctx_map_4x4[xp + 4 * yp];
                            } else if (first && xp + yp == 0) {
                                sig_ctx = 0;
                            } else {
                                sig_ctx = sig_ctx_in_sub_block(prev_csbf, xp, yp);
                                if (!chroma) {
                                    sig_ctx += first ? 0 : 3;
                                    sig_ctx += size_index == 1 ? (scan == scan_diagonal ? 9 : 15) : 21;
                                } else {
                                    sig_ctx += size_index == 1 ? 9 : 12;
                                }
                            }
                            table[sig_ctx_row(size_index, chroma, scan, prev_csbf, first) + n] =
                                static_cast<uint8_t>(chroma ? 27 + sig_ctx : sig_ctx);
                        }
                    }
                }
            }
        }
    }
    return table;
}();

// ctxInc of sig_coeff_flag at every scan position under transform-skip contexts: luma 42, then chroma 43.
constexpr auto single_sig_ctx_table = [] {
    std::array<uint8_t, 32> table{};
    std::fill(table.begin(), table.begin() + 16, uint8_t{42});
    std::fill(table.begin() + 16, table.end(), uint8_t{43});
    return table;
}();

int16_t clip_coefficient(int64_t value) {
    return static_cast<int16_t>(std::clamp<int64_t>(value, -32768, 32767));
}

// The body of decode_coeff_abs_level_remaining, inline here so that the block decoders take it in.
inline uint32_t read_remaining_level(cabac_registers& engine, int k, int base_level) {
    int prefix = 0;
    while (engine.bypass()) {
        if (++prefix > 32) {
            error_frame_raise();
        }
    }
    // The prefix alone fixes the smallest value; refuse before reading a suffix that could not fit.
    const int suffix_bits = prefix < 3 ? k : prefix - 3 + k;
    const uint64_t least = (prefix < 3 ? uint64_t(prefix) : (uint64_t{1} << (prefix - 3)) + 2) << k;
    if (least + static_cast<uint64_t>(base_level) > max_level) {
        error_frame_raise();
    }
    const uint64_t value = least + engine.bypass_bins(suffix_bits);
    if (value + static_cast<uint64_t>(base_level) > max_level) {
        error_frame_raise();
    }
    return static_cast<uint32_t>(value);
}

// Coefficients of a sub-block that carry greater1 flags, in decreasing scan order.
constexpr int max_flagged = 8;

// greater1Ctx after a greater1 flag of 0: once a flag of 1 has set it to 0 it stays there, else it counts up to 3.
constexpr std::array<uint8_t, 4> greater1_after_zero{0, 2, 3, 3};

// Every significant coefficient starts at level 1, before its greater1, greater2 and remaining parts.
constexpr auto first_levels = [] {
    std::array<int32_t, 16> levels{};
    levels.fill(1);
    return levels;
}();

// The raster offset (x + y * Size) inside a block of side Size of each scan position of a sub-block, so that
// a coefficient's place is its sub-block's origin plus one table entry.
template <int Size>
constexpr auto coefficient_offsets = [] {
    std::array<std::array<uint16_t, 16>, 3> offsets{};
    for (int kind = 0; kind < 3; ++kind) {
        for (int n = 0; n < 16; ++n) {
            const scan_position at = scan_orders<4>[kind][n];
            offsets[kind][n] = static_cast<uint16_t>(at.x + Size * at.y);
        }
    }
    return offsets;
}();

// The bits of the sub-blocks right of and below each sub-block of a block of side Side (in sub-blocks), by
// position xs + Side * ys; a neighbour outside the block has no bit.
struct sub_block_neighbours {
    uint64_t right;
    uint64_t below;
};

template <int Side>
constexpr auto neighbour_masks = [] {
    std::array<sub_block_neighbours, Side * Side> masks{};
    for (int at = 0; at < Side * Side; ++at) {
        masks[at].right = at % Side < Side - 1 ? uint64_t{1} << (at + 1) : 0;
        masks[at].below = at / Side < Side - 1 ? uint64_t{1} << (at + Side) : 0;
    }
    return masks;
}();

// The corner of a block that sub-blocks 0 to i of a scan cover, in coefficients and rounded up as the inverse
// transforms read it: once the last sub-block is known, no coefficient lies outside it.
struct coded_corner {
    uint8_t columns;
    uint8_t rows;
};

template <int Side>
constexpr auto scanned_corners = [] {
    std::array<std::array<coded_corner, Side * Side>, 3> corners{};
    for (int kind = 0; kind < 3; ++kind) {
        int columns = 0;
        int rows = 0;
        for (int i = 0; i < Side * Side; ++i) {
            columns = std::max(columns, scan_orders<Side>[kind][i].x + 1);
            rows = std::max(rows, scan_orders<Side>[kind][i].y + 1);
            corners[kind][i] = {static_cast<uint8_t>(quorvane::dsp::coded_bound(4 * columns)),
                                static_cast<uint8_t>(quorvane::dsp::coded_bound(4 * rows))};
        }
    }
    return corners;
}();

// Zeroes the first `columns` values of the first `rows` rows of a block of side Size (both powers of two from 4),
// with stores of a fixed width for each row.
template <int Size, int Columns = 4>
void clear_corner(int16_t* block, int columns, int rows) {
    if constexpr (Columns < Size) {
        if (columns == Columns) {
            for (int y = 0; y < rows; ++y) {
                std::fill_n(block + y * Size, Columns, int16_t{0});
            }
            return;
        }
        clear_corner<Size, Columns * 2>(block, columns, rows);
    } else {
        std::fill_n(block, rows * Size, int16_t{0});
    }
}

// The significant coefficients of one sub-block in decreasing scan order.
struct sub_block_levels {
    std::array<int32_t, 16> level = first_levels;
    std::array<uint8_t, 16> scan_pos;  // position in the sub-block's scan
};

// The scaling that the syntax applies to each level s as it places it: (s * factor + rounding) >> shift. The flat
// row's factor is levelScale << qP / 6 with m = 16 folded into the shift (8.6.4.2); the bypass row keeps the
// levels (factor 1, no shift), and so does the scaled row, whose factors per position follow in a pass of their own.
struct level_scaling {
    int64_t factor;
    int64_t rounding;
    int shift;
};

// The syntax of one block of side 1 << Log2Size: leaves each significant coefficient, scaled, at its raster
// place, inside the extent that the result reports. RangeExtension adds the tools of the
// H.265 range extensions, which the base form leaves out at compile time. The three rows of a size and form share
// it: a lossless block (the bypass row) changes only what is tested once per block or sub-block, and no row tests
// anything per coefficient.
//
// The scaling comes by reference and the result goes back by value: a record passed by value is copied through the
// stack in wider loads than the stores that filled it, which stall, and so would the caller's reading of a result
// that the last stores of the call wrote field by field.
template <int Log2Size, bool RangeExtension>
[[gnu::noinline]] residual_result parse_block(bitstream_s* bs, const residual_tools& tools, const residual_block& block,
                                              bool lossless, const level_scaling& row_scaling, int16_t* coefficients) {
    const level_scaling scaling = row_scaling;
    residual_result result;
    constexpr int size = 1 << Log2Size;
    constexpr int side = size / 4;  // sub-blocks per row
    cabac_contexts& contexts = bs->contexts;
    context_bytes& cx = contexts.bytes;
    const bool chroma = block.c_idx > 0;
    const int scan = Log2Size > 3 ? int{scan_diagonal} : int{block.scan};
    cabac_registers engine(bs);

    result.transform_skip = !lossless && block.transform_skip;
    const bool skipped = lossless || result.transform_skip;
    bool explicit_rdpcm = false;
    if (RangeExtension && !block.cu_intra && tools.explicit_rdpcm && skipped) {
        explicit_rdpcm = engine.decision(&cx.explicit_rdpcm_flag[chroma]) != 0;
        if (explicit_rdpcm) {
            result.rdpcm_vertical = engine.decision(&cx.explicit_rdpcm_dir_flag[chroma]) != 0;
        }
    }
    using quorvane::dsp::intra_mode_angular10, quorvane::dsp::intra_mode_angular26;
    const bool implicit_rdpcm = RangeExtension && block.cu_intra && tools.implicit_rdpcm && skipped &&
                                (block.intra_mode == intra_mode_angular10 || block.intra_mode == intra_mode_angular26);
    if (implicit_rdpcm) {
        result.rdpcm_vertical = block.intra_mode == intra_mode_angular26;
    }
    result.rdpcm = implicit_rdpcm || explicit_rdpcm;
    result.rotate = RangeExtension && Log2Size == 2 && tools.transform_skip_rotation && block.cu_intra && skipped;

    // last_sig_coeff_x/y_prefix and suffix.
    const int ctx_offset = chroma ? 15 : 3 * (Log2Size - 2) + ((Log2Size - 1) >> 2);
    const int ctx_shift = chroma ? Log2Size - 2 : (Log2Size + 1) >> 2;
    constexpr int max_prefix = 2 * Log2Size - 1;
    auto read_prefix = [&](auto& prefix_contexts) {
        int prefix = 0;
        while (prefix < max_prefix && engine.decision(&prefix_contexts[ctx_offset + (prefix >> ctx_shift)])) {
            ++prefix;
        }
        return prefix;
    };
    const int prefix_x = read_prefix(cx.last_sig_coeff_x_prefix);
    const int prefix_y = read_prefix(cx.last_sig_coeff_y_prefix);
    auto position = [&](int prefix) {
        if (prefix <= 3) {
            return prefix;
        }
        const int suffix_bits = (prefix >> 1) - 1;
        return ((2 + (prefix & 1)) << suffix_bits) + static_cast<int>(engine.bypass_bins(suffix_bits));
    };
    int last_x = position(prefix_x);
    int last_y = position(prefix_y);
    if (scan == scan_vertical) {
        std::swap(last_x, last_y);
    }

    const auto& sub_block_scan = scan_orders<side>[scan];
    const auto& offsets = coefficient_offsets<size>[scan];
    const int last_sub_block = scan_places<side>[scan][(last_x >> 2) + side * (last_y >> 2)];
    const int last_pos = scan_places<4>[scan][(last_x & 3) + 4 * (last_y & 3)];

    // A transformed block needs zeros only where its coefficients can lie; transform skip, RDPCM and the residual
    // add of a lossless block read it whole.
    if (skipped) {
        std::fill_n(coefficients, size * size, int16_t{0});
    } else {
        const coded_corner corner = scanned_corners<side>[scan][last_sub_block];
        clear_corner<size>(coefficients, corner.columns, corner.rows);
    }
    // Every column and row that holds a coefficient, ORed: below the corner's power-of-two side, as the positions.
    int columns_seen = 0;
    int rows_seen = 0;

    const bool single_sig_context = RangeExtension && tools.transform_skip_context && skipped;
    const bool may_hide_sign = !lossless && tools.sign_data_hiding && !result.rdpcm;
    const int sb_type = (chroma ? 2 : 0) + (skipped ? 1 : 0);

    uint64_t coded_sub_blocks = 0;
    int greater1_state = 1;  // greater1Ctx left by the last sub-block that had coefficients
    for (int i = last_sub_block; i >= 0; --i) {
        const int xs = sub_block_scan[i].x;
        const int ys = sub_block_scan[i].y;
        const sub_block_neighbours& around = neighbour_masks<side>[xs + ys * side];
        const int prev_csbf = int{(coded_sub_blocks & around.right) != 0} | int{(coded_sub_blocks & around.below) != 0}
                                                                                << 1;
        bool infer_dc = false;
        if (i < last_sub_block && i > 0) {
            if (!engine.decision(&cx.coded_sub_block_flag[std::min(prev_csbf, 1) + (chroma ? 2 : 0)])) {
                continue;
            }
            infer_dc = true;
        }
        coded_sub_blocks |= uint64_t{1} << (xs + ys * side);

        // The count stays a local of its own: a byte store into the list could alias a member, which would
        // keep it in memory through every significance decision.
        sub_block_levels list;
        int count = 0;
        int first_pos = 15;
        if (i == last_sub_block) {
            list.scan_pos[0] = static_cast<uint8_t>(last_pos);
            count = 1;
            first_pos = last_pos - 1;
        }
        const uint8_t* sig_ctx =
            single_sig_context
                ? &single_sig_ctx_table[chroma ? 16 : 0]
                : &sig_ctx_table[sig_ctx_row(Log2Size - 2, chroma ? 1 : 0, scan, prev_csbf, (xs | ys) == 0 ? 1 : 0)];
        // The position is stored whatever the flag: a branch on it would be missed about as often as taken.
        auto decode_sig_coeff = [&](int n) {
            list.scan_pos[count] = static_cast<uint8_t>(n);
            count += engine.masked_decision(&cx.sig_coeff_flag[sig_ctx[n]]);
        };
        // Neighbouring positions often share a context: the byte stays in a register for as long as they do,
        // since passing it through memory would put a store and a load on the chain from one bin to the next.
        if (first_pos > 0) {
            uint8_t* const sig_contexts = cx.sig_coeff_flag.data();
            int held = sig_ctx[first_pos];
            uint8_t byte = sig_contexts[held];
            for (int n = first_pos; n > 0; --n) {
                if (sig_ctx[n] != held) {
                    sig_contexts[held] = byte;
                    held = sig_ctx[n];
                    byte = sig_contexts[held];
                }
                list.scan_pos[count] = static_cast<uint8_t>(n);
                count += engine.masked_decision_held(byte);
            }
            sig_contexts[held] = byte;
        }
        // The DC position of a coded sub-block with no other coefficient is inferred significant.
        if (first_pos >= 0) {
            if (infer_dc && count == 0) {
                list.scan_pos[0] = 0;
                count = 1;
            } else {
                decode_sig_coeff(0);
            }
        }
        if (count == 0) {
            continue;
        }

        // coeff_abs_level_greater1_flag and coeff_abs_level_greater2_flag (9.3.4.2.6, 9.3.4.2.7).
        int ctx_set = (i == 0 || chroma) ? 0 : 2;
        if (greater1_state == 0) {
            ++ctx_set;
        }
        greater1_state = 1;
        // Bit k: coefficient k carries coeff_abs_level_remaining. Those past the eighth always do; of the first
        // eight, those whose flags reached their base level (2, or 3 for the one with the greater2 flag).
        uint32_t escapes = bit_mask_table[count] & ~bit_mask_table[max_flagged];
        const int flagged = std::min(count, max_flagged);
        uint8_t* greater1_contexts = &cx.coeff_abs_level_greater1_flag[ctx_set * 4 + (chroma ? 16 : 0)];
        // The flags are gathered as bits and the state follows them without a branch on their values.
        uint32_t greater1 = 0;
        for (int k = 0; k < flagged; ++k) {
            const int flag = engine.masked_decision(&greater1_contexts[greater1_state]);
            list.level[k] += flag;
            greater1 |= static_cast<uint32_t>(flag) << k;
            greater1_state = greater1_after_zero[greater1_state] & (flag - 1);
        }
        int first_greater1 = -1;
        if (greater1 != 0) {
            first_greater1 = std::countr_zero(greater1);
            escapes |= greater1 & (greater1 - 1);
            const int flag = engine.decision(&cx.coeff_abs_level_greater2_flag[ctx_set + (chroma ? 4 : 0)]);
            list.level[first_greater1] += flag;
            escapes |= static_cast<uint32_t>(flag) << first_greater1;
        }

        const bool sign_hidden = may_hide_sign && list.scan_pos[0] - list.scan_pos[count - 1] >= 4;
        if (RangeExtension && tools.cabac_bypass_alignment && escapes != 0) {
            engine.align_bypass();
        }
        const int sign_count = count - (sign_hidden ? 1 : 0);
        uint32_t signs = engine.bypass_bins(sign_count) << (32 - sign_count);

        // coeff_abs_level_remaining with the Rice parameter of 9.3.3.11.
        const bool persistent_rice = RangeExtension && tools.persistent_rice_adaptation;
        int rice = persistent_rice ? contexts.stat_coeff[sb_type] / 4 : 0;
        bool first_remaining = true;
        for (; escapes != 0; escapes &= escapes - 1) {
            const int k = std::countr_zero(escapes);
            const int base = k < max_flagged ? (k == first_greater1 ? 3 : 2) : 1;
            const uint32_t remaining = read_remaining_level(engine, rice, base);
            if (persistent_rice && first_remaining) {
                int32_t& stat = contexts.stat_coeff[sb_type];
                if (remaining >= (3u << (stat / 4))) {
                    ++stat;
                } else if (2 * remaining < (1u << (stat / 4)) && stat > 0) {
                    --stat;
                }
            }
            first_remaining = false;
            list.level[k] = base + static_cast<int32_t>(remaining);
            if (list.level[k] > 3 * (1 << rice)) {
                rice = persistent_rice ? rice + 1 : std::min(rice + 1, 4);
            }
        }

        // Signs and the hidden sign.
        const int origin = (xs + ys * size) * 4;
        // The offsets' columns and rows (below 4) lie in separate bits, so one OR of them gives both.
        int offsets_seen = 0;
        auto put = [&](int k, bool negative) {
            const int32_t level = list.level[k];
            const int offset = offsets[list.scan_pos[k]];
            offsets_seen |= offset;
            const int place = origin + offset;
            const int64_t value = negative ? -int64_t{level} : int64_t{level};
            coefficients[place] = clip_coefficient((value * scaling.factor + scaling.rounding) >> scaling.shift);
        };
        const int last = count - 1;
        int sum_abs = 0;
        for (int k = 0; k < last; ++k) {
            sum_abs += list.level[k];
            put(k, (signs >> 31) != 0);
            signs <<= 1;
        }
        // Only the last coefficient can have its sign hidden, in the parity of the sub-block's sum of levels.
        put(last, sign_hidden ? ((sum_abs + list.level[last]) & 1) != 0 : (signs >> 31) != 0);
        columns_seen |= 4 * xs | (offsets_seen & 3);
        rows_seen |= 4 * ys | (offsets_seen >> Log2Size);
    }

    const bool dst_block = Log2Size == 2 && !chroma && block.cu_intra;
    result.dc_only = last_x == 0 && last_y == 0 && !skipped && !dst_block;
    result.columns = static_cast<uint8_t>(columns_seen + 1);
    result.rows = static_cast<uint8_t>(rows_seen + 1);
    engine.store();
    return result;
}

// The scaling list's part of the scaling process (8.6.4.2) for the levels left in the coded extent: ((level * m *
// levelScale) << qP / 6 + rounding) >> shift with the factor m of each position. The extent holds every level and
// zeros besides, which stay zeros.
template <int Log2Size>
void scale_by_list(const residual_block& block, int16_t* coefficients, int columns, int rows) {
    constexpr int size = 1 << Log2Size;
    const int shift = block.bit_depth + Log2Size - 5;
    const int64_t rounding = int64_t{1} << (shift - 1);
    const int64_t scale = int64_t{block.dequant.level_scale} << block.dequant.qp_div6;
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < columns; ++x) {
            int64_t m;
            if constexpr (Log2Size == 2) {
                m = block.scaling[x + 4 * y];
            } else {
                constexpr int ratio = Log2Size - 3;
                m = (Log2Size > 3 && x == 0 && y == 0) ? block.scaling_dc
                                                       : block.scaling[(x >> ratio) + (y >> ratio) * 8];
            }
            int16_t& value = coefficients[x + y * size];
            value = clip_coefficient((value * m * scale + rounding) >> shift);
        }
    }
}

// The entry of one size, row and form: the shared syntax, then the row's own scaling, so that the flat row tests
// neither a list nor a bypass per coefficient. A lossless block's levels are its residual.
template <int Log2Size, bool RangeExtension, residual_row Row>
residual_result decode_block(bitstream_s* bs, const residual_tools& tools, const residual_block& block,
                             int16_t* coefficients) {
    level_scaling scaling{1, 0, 0};
    if constexpr (Row == residual_row::flat) {
        const int shift = block.bit_depth + Log2Size - 9;
        scaling = {int64_t{block.dequant.level_scale} << block.dequant.qp_div6, int64_t{1} << (shift - 1), shift};
    }
    const residual_result result =
        parse_block<Log2Size, RangeExtension>(bs, tools, block, Row == residual_row::bypass, scaling, coefficients);
    if constexpr (Row == residual_row::scaled) {
        scale_by_list<Log2Size>(block, coefficients, result.columns, result.rows);
    }
    return result;
}

// Entry i of the table: form i / 12, row i / 4 % 3, log2 size i % 4 + 2.
template <size_t... I>
constexpr std::array<residual_entry, sizeof...(I)> entries_of(std::index_sequence<I...>) {
    return {decode_block<I % 4 + 2, (I >= residual_entries_per_form), static_cast<residual_row>(I / 4 % 3)>...};
}

}  // namespace

constinit const std::array<residual_entry, 2 * residual_entries_per_form> residual_coding_table =
    entries_of(std::make_index_sequence<2 * residual_entries_per_form>{});

namespace {

// QpC for qPi 30 to 57 by chroma_format_idc 1 to 3 (H.265 Table 8-10 for 4:2:0, Min(qPi, 51) otherwise);
// below 30 QpC is qPi.
constexpr int chroma_qp_map_first = 30;
constexpr auto chroma_qp_map_table = [] {
    constexpr uint8_t qp_c_420[14] = {29, 30, 31, 32, 33, 33, 34, 34, 35, 35, 36, 36, 37, 37};
    std::array<std::array<uint8_t, 28>, 3> table{};
    for (int qp_i = chroma_qp_map_first; qp_i < chroma_qp_map_first + 28; ++qp_i) {
        const int at = qp_i - chroma_qp_map_first;
        table[0][at] = static_cast<uint8_t>(qp_i < 44 ? qp_c_420[at] : qp_i - 6);
        table[1][at] = table[2][at] = static_cast<uint8_t>(std::min(qp_i, 51));
    }
    return table;
}();

}  // namespace

void dequant_tables::build(int bit_depth_luma, int bit_depth_chroma, int chroma_format_idc) {
    const int offset_luma = 6 * (bit_depth_luma - 8);
    const int offset_chroma = 6 * (bit_depth_chroma - 8);
    for (int at = 0; at < entries; ++at) {
        const int qp = qp_first + at;
        // Below -QpBdOffsetY no QpY arises; those entries hold QP 0.
        luma[at] = make_dequant_entry(std::max(qp + offset_luma, 0));
        if (chroma_format_idc != 0) {
            // The clip of qPi and QpC of H.265 8.6.1, then the scaling entry of QpC + QpBdOffsetC.
            const int qp_i = std::clamp(qp, -offset_chroma, 57);
            const int qp_c = qp_i < chroma_qp_map_first
                                 ? qp_i
                                 : chroma_qp_map_table[chroma_format_idc - 1][qp_i - chroma_qp_map_first];
            chroma[at] = make_dequant_entry(qp_c + offset_chroma);
        }
    }
    key = bit_depth_luma | bit_depth_chroma << 8 | chroma_format_idc << 16;
}

bool decode_transform_skip_flag(bitstream_s* bs, bool chroma) {
    return cabac_decode_decision(bs, &bs->contexts.bytes.transform_skip_flag[chroma ? 1 : 0]) != 0;
}

uint32_t decode_coeff_abs_level_remaining(bitstream_s* bs, int k, int base_level) {
    cabac_registers engine(bs);
    const uint32_t value = read_remaining_level(engine, k, base_level);
    engine.store();
    return value;
}

}  // namespace dec_hevc_core
