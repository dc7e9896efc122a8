// scaling_list_data() (H.265 7.3.4) with the 4:4:4 form for 32x32 chroma, and the default lists of Tables 7-5
// and 7-6.
#include <array>
#include <cstring>

#include "core/parameter_set_parsers.h"
#include "core/syntax_reads.h"

namespace dec_hevc_core {
namespace {

// Table 7-6, in up-right diagonal scan order.
constexpr std::uint8_t default_intra_8x8[64] = {16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 17, 16, 17, 16, 17, 18,
                                                17, 18, 18, 17, 18, 21, 19, 20, 21, 20, 19, 21, 24, 22, 22, 24,
                                                24, 22, 22, 24, 25, 25, 27, 30, 27, 25, 25, 29, 31, 35, 35, 31,
                                                29, 36, 41, 44, 41, 36, 47, 54, 54, 47, 65, 70, 65, 88, 88, 115};
constexpr std::uint8_t default_inter_8x8[64] = {16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 17, 17, 17, 17, 17, 18,
                                                18, 18, 18, 18, 18, 20, 20, 20, 20, 20, 20, 20, 24, 24, 24, 24,
                                                24, 24, 24, 24, 25, 25, 25, 25, 25, 25, 25, 28, 28, 28, 28, 28,
                                                28, 33, 33, 33, 33, 33, 41, 41, 41, 41, 54, 54, 54, 71, 71, 91};
constexpr std::uint8_t flat_factor = 16;

// Up-right diagonal scan of H.265 6.5.3: raster index of the i-th position of a size x size block.
template <int Size>
constexpr std::array<std::uint8_t, Size * Size> diagonal_scan() {
    std::array<std::uint8_t, Size * Size> scan{};
    int i = 0;
    int x = 0;
    int y = 0;
    while (i < Size * Size) {
        // Each round of the outer loop walks one diagonal up and to the right, stepping over
        // positions outside the block, so the shorter diagonals past the middle need no special
        // case. For size 4 the scan begins 0, 4, 1, 8, 5, 2.
        while (y >= 0) {
            if (x < Size && y < Size) {
                scan[i++] = static_cast<std::uint8_t>(y * Size + x);
            }
            --y;
            ++x;
        }
        // x has just gone one past the diagonal's last column, which is the row where the next
        // diagonal starts.
        y = x;
        x = 0;
    }
    return scan;
}

constexpr auto scan_4x4 = diagonal_scan<4>();
constexpr auto scan_8x8 = diagonal_scan<8>();

// Index 0 to 23 into both the lists and the DC values: size 2, matrix 4 gives 16.
int list_index(int size_id, int matrix_id) {
    return 6 * size_id + matrix_id;
}

// The 4x4 default is flat, and the three larger sizes share the 8x8 tables, with matrices 0 to 2
// intra and 3 to 5 inter. The DC value is left to the caller.
void set_default_list(hevc_scaling_lists_s& lists, int size_id, int matrix_id) {
    std::uint8_t* list = lists.list[list_index(size_id, matrix_id)];
    if (size_id == 0) {
        std::memset(list, flat_factor, 16);
        return;
    }
    const std::uint8_t* source = matrix_id < 3 ? default_intra_8x8 : default_inter_8x8;
    for (int i = 0; i < 64; ++i) {
        // The source is in scan order and the stored list in raster order, so the scan table gives
        // the destination.
        list[scan_8x8[i]] = source[i];
    }
}

void read_explicit_list(hevc_scaling_lists_s& lists, std::uint8_t* dc, int size_id, int matrix_id,
                        bitstream_s& reader) {
    using namespace syntax_reads;
    std::uint8_t* list = lists.list[list_index(size_id, matrix_id)];
    int next_coef = 8;
    if (size_id > 1) {
        // The DC value also seeds the prediction of the first coefficient: a coded 4 gives DC 12,
        // and a first delta of 2 then gives 14. The mask wraps negative results, so a coded -9
        // gives 255.
        next_coef = (se(reader) + 8) & 0xFF;  // scaling_list_dc_coef_minus8
        dc[list_index(size_id, matrix_id)] = static_cast<std::uint8_t>(next_coef);
    }
    const int count = size_id == 0 ? 16 : 64;
    for (int i = 0; i < count; ++i) {
        next_coef = (next_coef + se(reader)) & 0xFF;  // scaling_list_delta_coef, modulo 256
        list[size_id == 0 ? scan_4x4[i] : scan_8x8[i]] = static_cast<std::uint8_t>(next_coef);
    }
}

}  // namespace

void parse_scaling_list_data(hevc_scaling_lists_s& lists, std::uint8_t* dc, bool present, bitstream_s& reader) {
    using namespace syntax_reads;
    // Sizes 0 and 1 code no DC value and absent data codes none at all, so 16 stands for them from
    // the start.
    std::memset(dc, flat_factor, 24);
    // Ascending order matters: a list may be copied from a lower matrix of its own size, and 32x32
    // chroma from the 16x16 lists, so the sources must already be filled.
    for (int size_id = 0; size_id < 4; ++size_id) {
        for (int matrix_id = 0; matrix_id < 6; ++matrix_id) {
            const int index = list_index(size_id, matrix_id);
            if (!present) {
                set_default_list(lists, size_id, matrix_id);
                continue;
            }
            if (size_id == 3 && matrix_id % 3 != 0) {
                // 32x32 chroma (4:4:4 only) is not coded: it repeats the 16x16 list.
                std::memcpy(lists.list[index], lists.list[list_index(2, matrix_id)], 64);
                dc[index] = dc[list_index(2, matrix_id)];
                continue;
            }
            if (flag(reader) != 0) {  // scaling_list_pred_mode_flag
                read_explicit_list(lists, dc, size_id, matrix_id, reader);
                continue;
            }
            // At 32x32 only matrices 0 and 3 are coded, so the delta counts in steps of 3: delta 1
            // at matrix 3 refers to matrix 0. The bound matrix_id / step keeps the reference from
            // going below matrix 0.
            const int step = size_id == 3 ? 3 : 1;
            const std::uint32_t delta = ue_max(reader, static_cast<std::uint32_t>(matrix_id / step));
            if (delta == 0) {
                set_default_list(lists, size_id, matrix_id);
                dc[index] = flat_factor;
            } else {
                const int reference = list_index(size_id, matrix_id - static_cast<int>(delta) * step);
                std::memcpy(lists.list[index], lists.list[reference], 64);
                dc[index] = dc[reference];
            }
        }
    }
}

}  // namespace dec_hevc_core
