// Values derived from an SPS when it is first activated.
#include <array>

#include "core/parameter_set_parsers.h"

namespace dec_hevc_core {
namespace {

// The 8x8 units of a CTB numbered in z-order (x in the even bits, y in the odd bits) and in raster order.
template <int Width>
struct zorder_tables {
    // Indexed by z-order number. The two arrays are inverses of each other, so
    // to_zorder[to_raster[z]] == z for each z below Width * Width.
    std::array<std::uint8_t, Width * Width> to_raster{};
    std::array<std::uint8_t, Width * Width> to_zorder{};
};

// Splits each z-order number into its x and y bits and fills both directions in one pass. For
// Width 8, z = 6 (binary 110) gives x = 2 and y = 1, so raster 10; for Width 4 the same z gives
// raster 6.
template <int Width>
constexpr zorder_tables<Width> make_zorder_tables() {
    zorder_tables<Width> tables;
    for (int z = 0; z < Width * Width; ++z) {
        int x = 0;
        int y = 0;
        // Three bits per axis are enough for the widest table, 8 units; for smaller widths the
        // upper bits of z are zero and add nothing.
        for (int bit = 0; bit < 3; ++bit) {
            x |= ((z >> (2 * bit)) & 1) << bit;
            y |= ((z >> (2 * bit + 1)) & 1) << bit;
        }
        const int raster = y * Width + x;
        tables.to_raster[z] = static_cast<std::uint8_t>(raster);
        tables.to_zorder[raster] = static_cast<std::uint8_t>(z);
    }
    return tables;
}

// These have static storage, so the pointers that derive_sps hands out stay valid for the whole
// run.
constexpr auto zorder_16 = make_zorder_tables<2>();
constexpr auto zorder_32 = make_zorder_tables<4>();
constexpr auto zorder_64 = make_zorder_tables<8>();

}  // namespace

// Relies on the ranges that read_block_sizes enforces: ctb_log2 is 4, 5 or 6. A smaller value
// would make shifts such as ctb_log2 - 4 negative.
void derive_sps(sps_t& sps) {
    const hevc_sps_s& s = sps.record;
    sps_derived_s& d = sps.derived;
    const int ctb_log2 = s.log2_min_luma_coding_block_size + s.log2_diff_max_min_luma_coding_block_size;
    switch (ctb_log2) {
        case 4:
            d.zorder_to_raster = zorder_16.to_raster.data();
            d.raster_to_zorder = zorder_16.to_zorder.data();
            break;
        case 5:
            d.zorder_to_raster = zorder_32.to_raster.data();
            d.raster_to_zorder = zorder_32.to_zorder.data();
            break;
        default:
            d.zorder_to_raster = zorder_64.to_raster.data();
            d.raster_to_zorder = zorder_64.to_zorder.data();
            break;
    }
    const int ctb_size = 1 << ctb_log2;
    // Rounds up, so a partly covered CTB counts. A height of 1080 with 64x64 CTBs gives (1080 +
    // 63) >> 6 = 17 rows.
    d.pic_width_in_ctbs = static_cast<std::uint16_t>((s.pic_width_in_luma_samples + ctb_size - 1) >> ctb_log2);
    d.pic_height_in_ctbs = static_cast<std::uint16_t>((s.pic_height_in_luma_samples + ctb_size - 1) >> ctb_log2);
    d.pic_size_in_ctbs = std::uint32_t{d.pic_width_in_ctbs} * d.pic_height_in_ctbs;
    d.width_in_16s = static_cast<std::uint16_t>((s.pic_width_in_luma_samples + 15) >> 4);
    d.height_in_16s = static_cast<std::uint16_t>((s.pic_height_in_luma_samples + 15) >> 4);
    // Position of the last column's left edge, not its end: a width of 1920 with 64x64 CTBs has 30
    // columns, so this is (29 << 6) >> 4 = 116, while width_in_16s is 120.
    d.last_ctb_column_in_16s = static_cast<std::uint16_t>(((d.pic_width_in_ctbs - 1) << ctb_log2) >> 4);
    d.last_ctb_row_in_16s = static_cast<std::uint16_t>(((d.pic_height_in_ctbs - 1) << ctb_log2) >> 4);
    // Needs 16 bits: a 64x64 CTB holds 256 units of 4x4.
    d.units4x4_per_ctb = static_cast<std::uint16_t>(1 << (2 * (ctb_log2 - 2)));
    d.units8x8_per_ctb = static_cast<std::uint8_t>(1 << (2 * (ctb_log2 - 3)));
    d.shift_4x4 = static_cast<std::uint8_t>(2 * (ctb_log2 - 2));
    d.shift_8x8 = static_cast<std::uint8_t>(2 * (ctb_log2 - 3));
    d.shift_16x16 = static_cast<std::uint8_t>(2 * (ctb_log2 - 4));
    d.ctb_width_in_8s = static_cast<std::uint8_t>(1 << (ctb_log2 - 3));
    d.ctb_log2_size = static_cast<std::uint8_t>(ctb_log2);
    d.max_tb_log2_size =
        static_cast<std::uint8_t>(s.log2_min_luma_transform_block_size + s.log2_diff_max_min_luma_transform_block_size);
    d.min_cb_size = static_cast<std::uint8_t>(1 << s.log2_min_luma_coding_block_size);
    d.ctb_size = static_cast<std::uint8_t>(ctb_size);
    if (s.pcm_enabled_flag != 0) {
        d.max_pcm_log2_size = static_cast<std::uint8_t>(s.log2_min_pcm_luma_coding_block_size +
                                                        s.log2_diff_max_min_pcm_luma_coding_block_size);
        d.min_pcm_size = static_cast<std::uint8_t>(1 << s.log2_min_pcm_luma_coding_block_size);
        d.max_pcm_size = static_cast<std::uint8_t>(1 << d.max_pcm_log2_size);
    } else {
        // The log2 fields of the record are zero here, and shifting by them would give a size of
        // 1, so the sizes are set to 0 explicitly.
        d.max_pcm_log2_size = 0;
        d.min_pcm_size = 0;
        d.max_pcm_size = 0;
    }
    d.ctb_log2_minus4 = static_cast<std::uint8_t>(ctb_log2 - 4);
    d.ctb_log2_minus3 = static_cast<std::uint8_t>(ctb_log2 - 3);
    d.ctb_log2_minus2 = static_cast<std::uint8_t>(ctb_log2 - 2);
    for (int k = 0; k < 5; ++k) {
        // Keeps the x bits of a z-order index of 4x4 units, from the top bit down, one more for
        // each k. A 64x64 CTB gives 0, 0x40, 0x50, 0x54, 0x55; a 16x16 CTB has only four index
        // bits and gives 0, 4, 5, 5, 5.
        d.zorder_masks[k] = static_cast<std::uint8_t>(((0x55 << (2 * (4 - k))) & 0xFF) >> (2 * (6 - ctb_log2)));
    }
    constexpr std::uint8_t no_chroma = 255;
    // 4:2:0 gives 1 and 1, 4:2:2 gives 1 and 0, 4:4:4 gives 0 and 0; monochrome gets the marker
    // 255 in both fields, which must not be used as a shift.
    d.log2_sub_width = s.chroma_format_idc == 0 ? no_chroma : s.chroma_format_idc == 3 ? 0 : 1;
    d.log2_sub_height = s.chroma_format_idc == 0 ? no_chroma : s.chroma_format_idc == 1 ? 1 : 0;
    // Set last, once all derived fields hold their values.
    sps.state.prepared = 1;
}

}  // namespace dec_hevc_core
