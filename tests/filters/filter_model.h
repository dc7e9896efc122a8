// A small synthetic picture for the in-loop filter tests: partitions (tiles, slices and their switches), a coding
// tree with prediction and transform blocks, QPs, PCM and bypass blocks, motion, SAO parameters and reconstructed
// samples, drawn at random. The oracle reads it directly; `write_unit_records` turns it into the per-unit records
// that the coding-unit decoder leaves for the filters.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "filters/loop_filter_frame.h"

namespace quorvane::filters::test {

struct model_pu {
    int x, y, w, h;
    int ref_id[2];  // -1 when the list is unused
    int mv_x[2], mv_y[2];
};

struct model_tu {
    int x, y, size;
    bool cbf_luma;
};

struct model_cu {
    int x, y, size;
    bool intra, bypass, pcm;
    int qp;
    std::vector<model_pu> pus;
    std::vector<model_tu> tus;
    int part_mode = 0;  // PartMode of an inter coding unit, 0 PART_2Nx2N to 7 PART_nRx2N
};

struct model_slice {
    int first_ts;  // first CTU in tile scan
    bool deblock;
    bool across_slices;
    int beta_off, tc_off;  // already doubled
    bool sao_luma, sao_chroma;
};

struct model_sao {
    int type[3];
    int position[3];
    int offsets[3][4];  // unscaled
};

struct model_case {
    int width, height, ctb_log2;
    chroma_format format;
    int luma_depth, chroma_depth;
    std::vector<int> tile_columns;  // first CTB column of every tile column after the first
    std::vector<int> tile_rows;
    bool across_tiles;
    int slices;  // how many slices to cut
    bool pcm_loop_filter_disabled;
    bool deblock_picture;
    bool sao;
    std::uint32_t seed;
};

struct model_picture {
    model_case c;
    int width_ctbs, height_ctbs;
    std::vector<int> ctu_tile;   // by raster address
    std::vector<int> ctu_slice;  // by raster address
    std::vector<int> ts_order;   // raster addresses in tile-scan order
    std::vector<model_slice> slices;
    std::vector<model_cu> cus;
    std::vector<int> cu_at;      // per 4x4 unit, raster over the picture
    std::vector<model_sao> sao;  // per CTU
    int cb_qp_off, cr_qp_off;
    int sao_shift_luma, sao_shift_chroma;
    std::vector<int> samples[3];  // reconstructed, before any filter
    int plane_width[3], plane_height[3];
    int shift_x, shift_y;

    int units_w() const { return c.width / 4; }
    const model_cu& cu(int x, int y) const { return cus[cu_at[(y / 4) * units_w() + x / 4]]; }
    int ctu_of(int x, int y) const { return (y >> c.ctb_log2) * width_ctbs + (x >> c.ctb_log2); }
    int planes() const { return c.format == chroma_format::monochrome ? 1 : 3; }
    int depth(int plane) const { return plane == 0 ? c.luma_depth : c.chroma_depth; }
};

// The records a frame points at, kept alive beside it.
struct frame_records {
    std::vector<std::uint8_t> unit_words;
    std::vector<motion_entry> motion;
    std::vector<ctu_deblock_word> deblock_words;
    std::vector<ctu_partition> partitions;
};

}  // namespace quorvane::filters::test

#include "filter_model_build.h"
