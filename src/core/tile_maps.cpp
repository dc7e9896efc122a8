// Tile maps of a PPS version: colBd, rowBd and the raster/tile scan conversions of H.265 6.5.1.
#include <algorithm>
#include <cstring>

#include "core/edge_grid.h"
#include "core/parameter_sets.h"
#include "core/partition_maps.h"

namespace dec_hevc_core {
namespace {

// Tells whether existing maps can be kept. A part_count of 0 means nothing has been built, as each
// finished build has at least one tile.
bool tile_maps_match(const Tiles& tiles, const sps_t& sps, const pps_t& pps) {
    const hevc_pps_s& p = pps.record;
    if (tiles.part_count == 0 || tiles.columns != p.num_tile_columns || tiles.rows != p.num_tile_rows ||
        tiles.built_across != p.loop_filter_across_tiles_enabled_flag ||
        tiles.width != sps.record.pic_width_in_luma_samples || tiles.height != sps.record.pic_height_in_luma_samples) {
        return false;
    }
    // The lengths come from the arrays in tiles; the counts compared above guarantee that the PPS
    // has as many entries.
    return std::equal(tiles.column_widths.begin(), tiles.column_widths.end(), p.column_width) &&
           std::equal(tiles.row_heights.begin(), tiles.row_heights.end(), p.row_height);
}

// Boundaries in CTBs from sizes: entry i + 1 = entry i + size i.
void set_boundaries(Tiles::array<std::uint16_t>& bounds, const Tiles::array<std::uint16_t>& sizes) {
    // One entry more than there are sizes, so the last holds the total: widths 3, 3, 4 give 0, 3,
    // 6, 10.
    bounds.assign(sizes.size() + 1, 0);
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        bounds[i + 1] = static_cast<std::uint16_t>(bounds[i] + sizes[i]);
    }
}

}  // namespace

void reset_tiles(Tiles& tiles) {
    // An empty set of maps with the same owner; moving it in frees the arrays without allocating.
    tiles = Tiles(static_cast<const quorvane::memory::Object&>(tiles));
}

void build_tile_maps(Tiles& tiles, const sps_t& sps, const pps_t& pps) {
    if (tile_maps_match(tiles, sps, pps)) {
        return;
    }
    const hevc_pps_s& p = pps.record;
    const sps_derived_s& d = sps.derived;
    const std::uint32_t ctbs = d.pic_size_in_ctbs;
    // All work goes into a local set, so tiles keeps its old maps if the build is left early.
    Tiles built(static_cast<const quorvane::memory::Object&>(tiles));
    built.columns = p.num_tile_columns;
    built.rows = p.num_tile_rows;
    built.width = sps.record.pic_width_in_luma_samples;
    built.height = sps.record.pic_height_in_luma_samples;
    built.built_across = p.loop_filter_across_tiles_enabled_flag;
    built.column_widths.assign(p.column_width, p.column_width + built.columns);
    built.row_heights.assign(p.row_height, p.row_height + built.rows);
    set_boundaries(built.column_boundaries, built.column_widths);
    set_boundaries(built.row_boundaries, built.row_heights);

    const unsigned tile_count = unsigned{built.columns} * built.rows;
    built.part_count = static_cast<std::uint16_t>(tile_count);
    built.part_starts.assign(tile_count, 0);
    // Already right for the last tile, or the only one; the loop below overwrites the others.
    built.part_ends.assign(tile_count, ctbs);
    built.part_of_ctb.assign(ctbs + 1, 0);
    built.tile_row_of_tile.assign(tile_count, 0);
    built.tile_column_of_tile.assign(tile_count, 0);
    // With a single tile both scans are identical, so the address maps stay empty and part_of_ctb
    // stays 0. Readers must check for that before indexing the maps.
    if (tile_count > 1) {
        // The extra entry maps the address one past the picture to itself.
        built.ctb_addr_rs_to_ts.assign(ctbs + 1, ctbs);
        built.ctb_addr_ts_to_rs.assign(ctbs + 1, ctbs);
        std::uint32_t ts = 0;
        for (unsigned tile = 0; tile < tile_count; ++tile) {
            const unsigned row = tile / built.columns;
            const unsigned column = tile % built.columns;
            built.tile_row_of_tile[tile] = static_cast<std::uint8_t>(row);
            built.tile_column_of_tile[tile] = static_cast<std::uint8_t>(column);
            // A raster address, not a tile-scan one: ten CTBs per row, with the tile starting at
            // row 3, column 5, gives 35.
            built.part_starts[tile] = built.row_boundaries[row] * d.pic_width_in_ctbs + built.column_boundaries[column];
            if (tile > 0) {
                built.part_ends[tile - 1] = built.part_starts[tile];
            }
            // Visits the CTBs in raster order within the tile while ts keeps counting across
            // tiles. In a 4x2 CTB picture with two columns of 2, tile 0 takes raster 0, 1, 4, 5,
            // so raster 4 becomes ts 2.
            for (unsigned y = built.row_boundaries[row]; y < built.row_boundaries[row + 1]; ++y) {
                for (unsigned x = built.column_boundaries[column]; x < built.column_boundaries[column + 1]; ++x) {
                    const std::uint32_t rs = y * d.pic_width_in_ctbs + x;
                    built.ctb_addr_rs_to_ts[rs] = ts;
                    built.ctb_addr_ts_to_rs[ts] = rs;
                    built.part_of_ctb[rs] = static_cast<std::uint16_t>(tile);
                    ++ts;
                }
            }
        }
    }
    // The entry past the picture gets an index no tile has, so it differs from every real CTB.
    built.part_of_ctb[ctbs] = static_cast<std::uint16_t>(tile_count);
    // Must be set before the next call, which reads it through its tiles argument.
    built.across = p.loop_filter_across_tiles_enabled_flag;
    build_ctb_maps_b(built, built, sps, pps);
    tiles = std::move(built);
}

void build_ctb_maps_b(Breakdown& tile_grid, const Tiles& tiles, const sps_t& sps, const pps_t& pps) {
    // Copied to a local before the grid is written, because build_tile_maps passes the same object
    // as both tile_grid and tiles.
    const bool across = tiles.across != 0 && pps.record.loop_filter_across_tiles_enabled_flag != 0;
    // The rule is the same for the whole picture, so the callback ignores its argument.
    build_edge_grid(tile_grid, sps, [across](std::uint32_t) { return across; });
}

}  // namespace dec_hevc_core
