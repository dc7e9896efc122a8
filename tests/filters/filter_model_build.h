// The drawing of a model picture and the writing of its unit records (filter_model.h).
#pragma once

#include "filter_model.h"

#include <algorithm>

namespace quorvane::filters::test {

namespace model_detail {}
using namespace model_detail;

namespace model_detail {

using rng_t = std::mt19937;

// Both bounds are included, and low must not exceed high. All draws come from one generator, so
// adding, dropping or reordering a call changes everything drawn after it for the same seed. The
// standard leaves the distribution's algorithm open, so another library may draw another picture.
inline int uniform(rng_t& rng, int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(rng);
}

inline bool chance(rng_t& rng, int percent) {
    return uniform(rng, 0, 99) < percent;
}

// Splits an inter coding unit into prediction blocks, first as offsets inside the unit, then as
// picture positions with random motion.
inline void add_pus(model_cu& cu, rng_t& rng) {
    const int s = cu.size;
    std::vector<std::array<int, 4>> parts;
    // Modes 4 to 7 cut off a quarter of the size, which needs 16 samples or more: a quarter of 8
    // would be 2, less than one 4x4 unit.
    cu.part_mode = uniform(rng, 0, cu.size >= 16 ? 7 : 3);
    switch (cu.part_mode) {
        case 0:
            parts = {{0, 0, s, s}};
            break;
        case 1:
            parts = {{0, 0, s, s / 2}, {0, s / 2, s, s / 2}};
            break;
        case 2:
            parts = {{0, 0, s / 2, s}, {s / 2, 0, s / 2, s}};
            break;
        case 3:
            parts = {
                {0, 0, s / 2, s / 2}, {s / 2, 0, s / 2, s / 2}, {0, s / 2, s / 2, s / 2}, {s / 2, s / 2, s / 2, s / 2}};
            break;
        case 4:
            parts = {{0, 0, s, s / 4}, {0, s / 4, s, 3 * s / 4}};
            break;
        case 5:
            parts = {{0, 0, s, 3 * s / 4}, {0, 3 * s / 4, s, s / 4}};
            break;
        case 6:
            parts = {{0, 0, s / 4, s}, {s / 4, 0, 3 * s / 4, s}};
            break;
        default:
            parts = {{0, 0, 3 * s / 4, s}, {3 * s / 4, 0, s / 4, s}};
            break;
    }
    for (const auto& p : parts) {
        model_pu pu{cu.x + p[0], cu.y + p[1], p[2], p[3], {-1, -1}, {0, 0}, {0, 0}};
        // Bit l says whether list l is used. Starting at 1 leaves no block without a reference; 3
        // sets both bits.
        const int lists = uniform(rng, 1, 3);  // 1 list 0, 2 list 1, 3 both
        for (int l = 0; l < 2; ++l) {
            if ((lists >> l) & 1) {
                // With three pictures, both lists often name the same one, and vectors up to 12
                // apart fall on either side of the limit of 4 in the motion comparison.
                pu.ref_id[l] = uniform(rng, 0, 2);
                pu.mv_x[l] = uniform(rng, -6, 6);
                pu.mv_y[l] = uniform(rng, -6, 6);
            }
        }
        cu.pus.push_back(pu);
    }
}

// Splits recursively: blocks above 32 must split, smaller ones split by chance until depth 3 or
// size 4. A 32 block can thus reach 4, while a 64 block stops at 8.
inline void add_tus(model_cu& cu, int x, int y, int size, int depth, rng_t& rng) {
    if (size > 4 && (size > 32 || (depth < 3 && chance(rng, 40)))) {
        const int half = size / 2;
        // Bit 0 of i picks the column and bit 1 the row, so the quarters come in z-order.
        for (int i = 0; i < 4; ++i) {
            add_tus(cu, x + (i & 1) * half, y + (i >> 1) * half, half, depth + 1, rng);
        }
        return;
    }
    cu.tus.push_back({x, y, size, chance(rng, 50)});
}

// Covers a square with coding units of 8 samples or more. A square that crosses the picture border
// has to split, so the picture size must be a multiple of 8 for the units to end on the border.
// With width 72, the 64 block at x = 64 splits down to 8, and quarters starting at 72 or beyond
// are dropped.
inline void add_cus(model_picture& m, int x, int y, int size, rng_t& rng) {
    if (x >= m.c.width || y >= m.c.height) {
        return;
    }
    const bool crosses = x + size > m.c.width || y + size > m.c.height;
    if (size > 8 && (crosses || chance(rng, 55))) {
        const int half = size / 2;
        for (int i = 0; i < 4; ++i) {
            add_cus(m, x + (i & 1) * half, y + (i >> 1) * half, half, rng);
        }
        return;
    }
    model_cu cu{x, y, size, chance(rng, 30), chance(rng, 6), false, 0, {}, {}};
    // Luma QP may go down to -6 per bit above 8, for example -12 at 10 bits. Nine draws in ten
    // start at 14, since low QPs have zero thresholds and would leave little to filter.
    const int qp_low = -6 * (m.c.luma_depth - 8);
    cu.qp = uniform(rng, std::max(qp_low, 14), 51);
    if (chance(rng, 10)) {
        cu.qp = uniform(rng, qp_low, 51);
    }
    if (cu.intra && chance(rng, 10)) {
        cu.pcm = true;
    }
    if (cu.pcm) {
        // A PCM block stays one transform block without coefficients. Its borders still get coded
        // marks in `write_unit_records`, because it is intra.
        cu.tus.push_back({x, y, size, false});
    } else {
        add_tus(cu, x, y, size, 0, rng);
    }
    if (!cu.intra) {
        add_pus(cu, rng);
    }
    // The index is taken before the push, so it is the one the new unit will have.
    const int index = static_cast<int>(m.cus.size());
    for (int uy = y / 4; uy < (y + size) / 4; ++uy) {
        for (int ux = x / 4; ux < (x + size) / 4; ++ux) {
            m.cu_at[uy * m.units_w() + ux] = index;
        }
    }
    m.cus.push_back(std::move(cu));
}

// Cuts the picture into tiles, lists the CTUs in tile scan, then cuts that list into slices.
// `make_sao` needs the resulting slice map.
inline void make_partitions(model_picture& m, rng_t& rng) {
    const int wc = m.width_ctbs, hc = m.height_ctbs;
    std::vector<int> cols = {0}, rows = {0};
    for (int c : m.c.tile_columns) {
        // Boundaries that do not increase or lie outside the picture are dropped, so one case list
        // serves small pictures too: {2, 5} on 4 columns gives {0, 2} and, with the closing entry,
        // {0, 2, 4}.
        if (c > cols.back() && c < wc)
            cols.push_back(c);
    }
    for (int r : m.c.tile_rows) {
        if (r > rows.back() && r < hc)
            rows.push_back(r);
    }
    cols.push_back(wc);
    rows.push_back(hc);
    m.ctu_tile.assign(wc * hc, 0);
    for (std::size_t tr = 0; tr + 1 < rows.size(); ++tr) {
        for (std::size_t tc = 0; tc + 1 < cols.size(); ++tc) {
            const int tile = static_cast<int>(tr * (cols.size() - 1) + tc);
            for (int y = rows[tr]; y < rows[tr + 1]; ++y) {
                for (int x = cols[tc]; x < cols[tc + 1]; ++x) {
                    m.ctu_tile[y * wc + x] = tile;
                    // Tiles are walked one after the other. On 4x2 CTUs with a tile column
                    // starting at 2, the order is 0, 1, 4, 5, 2, 3, 6, 7.
                    m.ts_order.push_back(y * wc + x);
                }
            }
        }
    }
    const int count = static_cast<int>(m.ts_order.size());
    std::vector<int> starts = {0};
    for (int s = 1; s < m.c.slices; ++s) {
        // More than one slice needs at least two CTUs, or the range is empty. Equal starts merge
        // below, so the requested number is an upper limit.
        starts.push_back(uniform(rng, 1, count - 1));
    }
    // `std::unique` drops only adjacent duplicates, and the walk that fills ctu_slice needs rising
    // starts.
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    for (int start : starts) {
        // Braces evaluate their entries from left to right, which fixes the draw order. A switch
        // that is off for the whole picture skips its draw, so later draws shift as well.
        model_slice s{start,
                      m.c.deblock_picture && chance(rng, 80),
                      chance(rng, 50),
                      2 * uniform(rng, -6, 6),
                      2 * uniform(rng, -6, 6),
                      m.c.sao && chance(rng, 85),
                      m.c.sao && chance(rng, 85)};
        if (chance(rng, 30)) {
            s.beta_off = s.tc_off = 0;
        }
        m.slices.push_back(s);
    }
    m.ctu_slice.assign(wc * hc, 0);
    for (int ts = 0, slice = 0; ts < count; ++ts) {
        while (slice + 1 < static_cast<int>(m.slices.size()) && m.slices[slice + 1].first_ts <= ts) {
            ++slice;
        }
        // Starts count in tile scan, but the map is by raster address: with starts {0, 3} in the
        // order above, CTU 4 is in slice 0 and CTU 2 in slice 1.
        m.ctu_slice[m.ts_order[ts]] = slice;
    }
}

// Draws a type per CTU, 0 off, 1 band or 2 edge, from the switches of its slice. Both chroma
// planes share the type and the edge class, while each has its own band position and offsets.
inline void make_sao(model_picture& m, rng_t& rng) {
    m.sao.resize(m.width_ctbs * m.height_ctbs);
    for (std::size_t ctu = 0; ctu < m.sao.size(); ++ctu) {
        model_sao& p = m.sao[ctu];
        const model_slice& slice = m.slices[m.ctu_slice[ctu]];
        const int luma_type = slice.sao_luma ? uniform(rng, 0, 2) : 0;
        const int chroma_type = slice.sao_chroma && m.planes() == 3 ? uniform(rng, 0, 2) : 0;
        const int chroma_class = uniform(rng, 0, 3);
        for (int plane = 0; plane < 3; ++plane) {
            p.type[plane] = plane == 0 ? luma_type : chroma_type;
            const int depth = m.depth(plane);
            // The largest offset grows with the depth up to 10 bits: 7 at 8 bits, 31 at 10 and
            // above.
            const int limit = (1 << (std::min(depth, 10) - 5)) - 1;
            if (p.type[plane] == 2) {
                p.position[plane] = plane == 0 ? uniform(rng, 0, 3) : chroma_class;
                for (int k = 0; k < 4; ++k) {
                    const int magnitude = uniform(rng, 0, limit);
                    // Edge offsets have fixed signs, the first two not negative and the last two
                    // not positive; band offsets may take either sign.
                    p.offsets[plane][k] = k < 2 ? magnitude : -magnitude;
                }
            } else {
                p.position[plane] = uniform(rng, 0, 31);
                for (int k = 0; k < 4; ++k) {
                    p.offsets[plane][k] = uniform(rng, -limit, limit);
                }
            }
        }
    }
}

// Blocks of nearly flat samples with steps between them, so that deblocking has edges to smooth and SAO finds
// every edge category.
inline void make_samples(model_picture& m, rng_t& rng) {
    for (int plane = 0; plane < m.planes(); ++plane) {
        const int sx = plane == 0 ? 0 : m.shift_x, sy = plane == 0 ? 0 : m.shift_y;
        const int w = m.c.width >> sx, h = m.c.height >> sy;
        m.plane_width[plane] = w;
        m.plane_height[plane] = h;
        const int depth = m.depth(plane);
        const int scale = 1 << (depth - 8);
        // One level per coding unit and plane puts the steps on coding unit borders; borders
        // inside a unit see only noise.
        std::vector<int> base(m.cus.size());
        for (int& b : base) {
            b = uniform(rng, 40, 215) * scale;
        }
        m.samples[plane].resize(static_cast<std::size_t>(w) * h);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // The plane position is scaled back to luma before the lookup: in 4:2:0, chroma x
                // = 5 is luma 10, in unit column 2.
                const int cu = m.cu_at[((y << sy) / 4) * m.units_w() + (x << sx) / 4];
                // The second term fills the bits below the scale; without it, 10-bit noise would
                // come only in multiples of 4.
                const int noise = uniform(rng, -3, 3) * scale + uniform(rng, 0, scale - 1);
                m.samples[plane][y * w + x] = std::clamp(base[cu] + noise, 0, (1 << depth) - 1);
            }
        }
    }
}

}  // namespace model_detail

// Draws a whole picture from one seed. Partitions come before SAO, which reads the slices, and
// coding units before samples, which need cu_at and one level per unit.
inline model_picture make_model(const model_case& c) {
    rng_t rng(c.seed);
    model_picture m;
    m.c = c;
    const int ctb = 1 << c.ctb_log2;
    m.width_ctbs = (c.width + ctb - 1) / ctb;
    m.height_ctbs = (c.height + ctb - 1) / ctb;
    m.shift_x = (c.format == chroma_format::yuv420 || c.format == chroma_format::yuv422) ? 1 : 0;
    m.shift_y = c.format == chroma_format::yuv420 ? 1 : 0;
    m.cb_qp_off = uniform(rng, -12, 12);
    m.cr_qp_off = uniform(rng, -12, 12);
    // Offsets can be scaled only above 10 bits: 12 bits allow a shift of 0 to 2, and 10 or fewer
    // always give 0.
    m.sao_shift_luma = uniform(rng, 0, std::max(0, c.luma_depth - 10));
    m.sao_shift_chroma = uniform(rng, 0, std::max(0, c.chroma_depth - 10));
    make_partitions(m, rng);
    m.cu_at.assign(static_cast<std::size_t>(c.width / 4) * (c.height / 4), -1);
    for (int y = 0; y < m.height_ctbs; ++y) {
        for (int x = 0; x < m.width_ctbs; ++x) {
            add_cus(m, x * ctb, y * ctb, ctb, rng);
        }
    }
    for (model_cu& cu : m.cus) {
        // pcm_flag only matters with the PCM loop filter off; bypass is drawn apart from it.
        cu.pcm = cu.pcm && c.pcm_loop_filter_disabled;
    }
    make_sao(m, rng);
    make_samples(m, rng);
    return m;
}

// What the coding-unit decoder writes for the filters: leave-unchanged marks, the intra bit, coded borders of
// transform blocks with luma coefficients or of intra coding units, prediction block borders to compare, and the
// QP, motion, offsets and partitions. Without `inner_pu_marks` the borders between the prediction blocks of a
// coding unit are left to deblock_prediction_edges.
inline void write_unit_records(const model_picture& m, frame_records& out, bool inner_pu_marks = true) {
    const int units_per_ctu = 1 << (2 * (m.c.ctb_log2 - 2));
    // Storage covers whole CTUs, 256 units each for a 64 CTB, even where they reach past the
    // picture border.
    const std::size_t units = static_cast<std::size_t>(m.width_ctbs) * m.height_ctbs * units_per_ctu;
    out.unit_words.assign(units * 4, 0xFF);
    out.motion.assign(units, motion_entry{});
    loop_filter_frame shape;
    shape.width = m.c.width;
    shape.height = m.c.height;
    shape.ctb_log2 = m.c.ctb_log2;
    shape.width_ctbs = m.width_ctbs;
    shape.height_ctbs = m.height_ctbs;
    auto word = [&](int x, int y) { return &out.unit_words[4 * unit_index(shape, x, y)]; };
    for (const model_cu& cu : m.cus) {
        for (int y = cu.y; y < cu.y + cu.size; y += 4) {
            for (int x = cu.x; x < cu.x + cu.size; x += 4) {
                std::uint8_t* w = word(x, y);
                const bool keep = cu.bypass || cu.pcm;
                // Units to keep alternate between two patterns in a checkerboard, since bit 2 of x
                // ^ y flips from one unit to the next. The patterns share no bit, so testing a
                // single bit would miss half of such a block.
                const bool diagonal = (((x ^ y) >> 2) & 1) == 0;
                w[unit_byte::flags] = static_cast<std::uint8_t>((keep ? (diagonal ? 0x05 : 0x02) : 0) |
                                                                (cu.intra ? unit_flag::intra : 0));
                // A negative QP is stored as its two's complement byte, -12 as 244.
                w[unit_byte::qp] = static_cast<std::uint8_t>(static_cast<std::int8_t>(cu.qp));
                motion_entry& e = out.motion[unit_index(shape, x, y)];
                e = motion_entry{};
                e.ref_picture[0] = e.ref_picture[1] = 255;
                e.ref_idx[0] = e.ref_idx[1] = -1;
                // What an unused list's vector holds must not matter.
                e.mvs[0] = e.mvs[1] = {1000, -1000};
            }
        }
        for (const model_tu& tu : cu.tus) {
            // Intra blocks are marked even without coefficients, while inter blocks need some.
            if (!tu.cbf_luma && !cu.intra) {
                continue;
            }
            for (int i = 0; i < tu.size; i += 4) {
                // The units on both sides of the block are marked, so a border can be found from
                // either neighbour. On the 8-sample grid one bit suffices: a unit at a multiple of
                // 8 can touch the grid only with its left or top border, any other only with its
                // right or bottom one.
                word(tu.x, tu.y + i)[unit_byte::flags] |= unit_flag::coded_vertical;
                word(tu.x + tu.size - 4, tu.y + i)[unit_byte::flags] |= unit_flag::coded_vertical;
                word(tu.x + i, tu.y)[unit_byte::flags] |= unit_flag::coded_horizontal;
                word(tu.x + i, tu.y + tu.size - 4)[unit_byte::flags] |= unit_flag::coded_horizontal;
            }
        }
        if (cu.intra) {
            continue;
        }
        for (int i = 0; i < cu.size; i += 4) {
            // The left and top borders are enough: the right one is the left border of the next
            // coding unit, which marks it here or, if intra, through its transform blocks.
            word(cu.x, cu.y + i)[unit_byte::flags] |= unit_flag::motion_vertical;
            word(cu.x + i, cu.y)[unit_byte::flags] |= unit_flag::motion_horizontal;
        }
        for (const model_pu& pu : cu.pus) {
            for (int y = pu.y; y < pu.y + pu.h; y += 4) {
                for (int x = pu.x; x < pu.x + pu.w; x += 4) {
                    motion_entry& e = out.motion[unit_index(shape, x, y)];
                    for (int l = 0; l < 2; ++l) {
                        // Unused lists keep the 255, the -1 and the odd vector written above, so
                        // this has to run after that loop.
                        if (pu.ref_id[l] >= 0) {
                            e.ref_picture[l] = static_cast<std::uint8_t>(pu.ref_id[l]);
                            e.ref_idx[l] = static_cast<std::int8_t>(pu.ref_id[l]);
                            e.mvs[l] = {static_cast<std::int16_t>(pu.mv_x[l]), static_cast<std::int16_t>(pu.mv_y[l])};
                        }
                    }
                }
            }
        }
        if (!inner_pu_marks) {
            continue;
        }
        // Inner prediction block borders on the 8-sample grid: the unit right of or below the border compares
        // its motion with the unit across it.
        for (const model_pu& pu : cu.pus) {
            // The border of the coding unit is already marked. A quarter split of a 16 unit at x =
            // 0 starts its second block at 4, off the grid, and gets no mark; a 32 unit has it at
            // 8.
            if (pu.x > cu.x && (pu.x & 7) == 0) {
                for (int y = pu.y; y < pu.y + pu.h; y += 4) {
                    word(pu.x, y)[unit_byte::flags] |= unit_flag::motion_vertical;
                }
            }
            if (pu.y > cu.y && (pu.y & 7) == 0) {
                for (int x = pu.x; x < pu.x + pu.w; x += 4) {
                    word(x, pu.y)[unit_byte::flags] |= unit_flag::motion_horizontal;
                }
            }
        }
    }
    const int ctus = m.width_ctbs * m.height_ctbs;
    out.deblock_words.resize(ctus);
    out.partitions.resize(ctus);
    for (int ctu = 0; ctu < ctus; ++ctu) {
        const model_slice& s = m.slices[m.ctu_slice[ctu]];
        out.deblock_words[ctu] = {static_cast<std::int8_t>(s.tc_off), static_cast<std::int8_t>(s.beta_off),
                                  static_cast<std::int8_t>(m.cb_qp_off), static_cast<std::int8_t>(m.cr_qp_off)};
        out.partitions[ctu] = {static_cast<std::uint16_t>(m.ctu_slice[ctu]),
                               static_cast<std::uint16_t>(m.ctu_tile[ctu]), static_cast<std::uint8_t>(s.deblock),
                               static_cast<std::uint8_t>(s.across_slices)};
        // The SAO parameters are spread over the sao bytes of the first 16 units of a CTU, so a
        // CTB needs at least 16x16 samples.
        std::uint8_t* words = &out.unit_words[4 * (static_cast<std::size_t>(ctu) * units_per_ctu)];
        auto sao_byte = [&](int index, int value) {
            words[4 * index + unit_byte::sao] = static_cast<std::uint8_t>(value);
        };
        const model_sao& p = m.sao[ctu];
        sao_byte(0, p.position[0]);
        sao_byte(1, p.position[1]);
        sao_byte(2, p.type[2] == 2 ? p.position[1] : p.position[2]);
        // Luma type sits in bits 0 and 1, chroma in bits 2 and 3: edge luma with band chroma gives
        // 2 | 4 = 6. The Cr type is left out because it equals that of Cb.
        sao_byte(3, p.type[0] | (p.type[1] << 2));
        for (int plane = 0; plane < 3; ++plane) {
            for (int k = 0; k < 4; ++k) {
                // Each plane takes four bytes after the first four: offset 2 of Cb lands in unit 4
                // + 4 + 2 = 10.
                sao_byte(4 + 4 * plane + k, static_cast<std::int8_t>(p.offsets[plane][k]));
            }
        }
    }
}

}  // namespace quorvane::filters::test
