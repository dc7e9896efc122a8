// The portable SAO kernels against the edge and band offset of H.265 8.7.3 written out on the plane, with
// offsets scaled by log2_sao_offset_scale where they meet the sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "dsp/sao/sao_table.h"
#include "support/kernel_levels.h"

namespace quorvane::dsp {
namespace {

// Mutable, so that the oracle tests can hold every registered level to the same reference.
sao_kernel_table kernels = portable_sao_table();

// Runs `check` (given a sample of the plane's storage type, the depth, the slot and the random source) at every
// kernel level, for every slot, at 8 bits and at every depth above.
template <class Check>
void check_every_level(int slots, unsigned seed, Check check) {
    test::for_each_level(kernels, portable_sao_table, init_sao_kernels, [&] {
        std::mt19937 random(seed);
        for (int slot = 0; slot < slots; ++slot) {
            check(std::uint8_t{}, 8, slot, random);
            for (int depth = 9; depth <= 14; ++depth) {
                check(std::uint16_t{}, depth, slot, random);
            }
        }
    });
}

struct shape {
    int width, height;
};

shape edge_block(int slot) {
    const int scale = 3 - slot / 4;
    return {(8 << ((slot >> 1) & 1)) >> (scale < 3 ? 1 : 0), (8 << (slot & 1)) >> (scale == 1 ? 1 : 0)};
}

int sign(int v) {
    return (v > 0) - (v < 0);
}

template <class Sample>
void check_edge(int depth, int slot, std::mt19937& random) {
    const auto [w, h] = edge_block(slot);
    const int max = (1 << depth) - 1;
    const int stride = w + 4;
    const int shift = depth > 10 ? static_cast<int>(random() % (depth - 9)) : 0;
    // hPos / vPos of the four classes, as (column, row).
    const int displacement[4][2][2] = {{{-1, 0}, {1, 0}}, {{0, -1}, {0, 1}}, {{-1, -1}, {1, 1}}, {{1, -1}, {-1, 1}}};
    for (int sao_class = 0; sao_class < 4; ++sao_class) {
        for (int mask = 0; mask < 16; ++mask) {
            std::vector<int> plane((h + 2) * stride);
            for (auto& v : plane) {
                // Few distinct values, so equal neighbours occur; in 16-bit planes a few damaged samples at the
                // top of the word, which must neither wrap nor stay above the depth.
                v = random() % 3 == 0 ? max : static_cast<int>(random() % 4) * (max / 3);
                if (sizeof(Sample) == 2 && random() % 16 == 0) {
                    v = 0xFFFF;
                }
            }
            std::vector<Sample> samples(plane.begin(), plane.end());
            const int origin = stride + 2;
            std::int8_t offsets[4];
            for (auto& o : offsets) {
                o = static_cast<std::int8_t>(static_cast<int>(random() % 63) - 31);
            }
            // The caller's work area: ring offsets and zeros in the unselected quadrants.
            std::vector<std::int8_t> work(w * h);
            for (int r = 0; r < h; ++r) {
                for (int c = 0; c < w; ++c) {
                    const bool ring = r == 0 || c == 0 || r == h - 1 || c == w - 1;
                    const int quadrant = (r >= h / 2 ? 2 : 0) + (c >= w / 2 ? 1 : 0);
                    work[r * w + c] = ring ? static_cast<std::int8_t>(static_cast<int>(random() % 63) - 31)
                                      : (mask & (1 << quadrant)) ? std::int8_t{99}
                                                                 : std::int8_t{0};
                }
            }
            const auto caller_work = work;
            const auto& d = displacement[sao_class];
            Sample* block = samples.data() + origin;
            kernels.row<Sample>(depth).edge[slot](
                work.data(), block, block + d[0][1] * stride + d[0][0], block + d[1][1] * stride + d[1][0], offsets,
                static_cast<std::uint16_t>(stride), static_cast<std::uint8_t>(mask), static_cast<std::uint8_t>(shift));
            for (int r = -1; r <= h; ++r) {
                for (int c = -2; c < w + 2; ++c) {
                    const int i = origin + r * stride + c;
                    const int s = plane[i];
                    int expected = s;
                    if (r >= 0 && r < h && c >= 0 && c < w) {
                        const bool ring = r == 0 || c == 0 || r == h - 1 || c == w - 1;
                        const int quadrant = (r >= h / 2 ? 2 : 0) + (c >= w / 2 ? 1 : 0);
                        int offset = caller_work[r * w + c];
                        if (!ring && (mask & (1 << quadrant))) {
                            int edge_idx = 2 + sign(s - plane[i + d[0][1] * stride + d[0][0]]) +
                                           sign(s - plane[i + d[1][1] * stride + d[1][0]]);
                            if (edge_idx <= 2) {
                                edge_idx = edge_idx == 2 ? 0 : edge_idx + 1;
                            }
                            offset = edge_idx == 0 ? 0 : offsets[edge_idx - 1];
                        }
                        expected = std::clamp(s + offset * (1 << shift), 0, max);
                    }
                    ASSERT_EQ(samples[i], expected) << "depth " << depth << " slot " << slot << " class " << sao_class
                                                    << " mask " << mask << " at " << c << "," << r;
                }
            }
        }
    }
}

TEST(SaoEdge, EverySlotMatchesTheStandard) {
    check_every_level(sao_edge_slot_count, 2, [](auto sample, int depth, int slot, std::mt19937& random) {
        check_edge<decltype(sample)>(depth, slot, random);
    });
}

// A w x h block inside a plane of other values, with its ring saved apart: (c, r) from -1 to the block's size.
// Each saved side is exactly as long as a kernel may read, so that a read past it shows under the sanitizer, and
// a kernel that reads the plane beyond the block instead of the ring fails.
template <class Sample>
struct ringed_fixture {
    int w, h, stride;
    std::vector<int> padded;
    std::vector<Sample> plane;
    std::vector<Sample> above, below, left, right;

    template <class Value>
    ringed_fixture(int width, int height, Value value)
        : w(width),
          h(height),
          stride(width + 6),
          padded((w + 2) * (h + 2)),
          plane((h + 4) * stride),
          above(w + 2),
          below(w + 2),
          left(h),
          right(h) {
        for (auto& v : padded) {
            v = value();
        }
        for (auto& v : plane) {
            v = static_cast<Sample>(value());
        }
        for (int r = 0; r < h; ++r) {
            for (int c = 0; c < w; ++c) {
                block()[r * stride + c] = static_cast<Sample>(at(c, r));
            }
        }
        for (int c = -1; c <= w; ++c) {
            above[c + 1] = static_cast<Sample>(at(c, -1));
            below[c + 1] = static_cast<Sample>(at(c, h));
        }
        for (int r = 0; r < h; ++r) {
            left[r] = static_cast<Sample>(at(-1, r));
            right[r] = static_cast<Sample>(at(w, r));
        }
    }

    int at(int c, int r) const { return padded[(r + 1) * (w + 2) + c + 1]; }
    Sample* block() { return plane.data() + 2 * stride + 3; }
    sao_block_ring<Sample> ring() const { return {above.data(), below.data(), left.data(), right.data()}; }

    // The edge category's offset at (c, r) of the block (H.265 8.7.3), 0 for category 0.
    int offset_at(int c, int r, int sao_class, const std::int8_t* offsets) const {
        const int displacement[4][2][2] = {
            {{-1, 0}, {1, 0}}, {{0, -1}, {0, 1}}, {{-1, -1}, {1, 1}}, {{1, -1}, {-1, 1}}};
        const auto& d = displacement[sao_class];
        const int s = at(c, r);
        int edge_idx = 2 + sign(s - at(c + d[0][0], r + d[0][1])) + sign(s - at(c + d[1][0], r + d[1][1]));
        if (edge_idx <= 2) {
            edge_idx = edge_idx == 2 ? 0 : edge_idx + 1;
        }
        return edge_idx == 0 ? 0 : offsets[edge_idx - 1];
    }
};

void random_offsets(std::int8_t (&offsets)[4], std::mt19937& random) {
    for (auto& o : offsets) {
        o = static_cast<std::int8_t>(static_cast<int>(random() % 63) - 31);
    }
}

// Every piece of the ring is tried computed and cleared.
template <class Sample>
void check_ring(int depth, int slot, std::mt19937& random) {
    const auto [w, h] = edge_block(slot);
    const int max = (1 << depth) - 1;
    auto value = [&] { return random() % 3 == 0 ? max : static_cast<int>(random() % 4) * (max / 3); };
    for (int sao_class = 0; sao_class < 4; ++sao_class) {
        for (int trial = 0; trial < 12; ++trial) {
            ringed_fixture<Sample> fixture(w, h, value);
            std::int8_t offsets[4];
            random_offsets(offsets, random);
            const auto pieces = static_cast<std::uint8_t>(trial == 0 ? sao_ring_piece::all : random() & 0xFF);
            std::vector<std::int8_t> work(w * h, std::int8_t{99});
            kernels.row<Sample>(depth).ring[slot](work.data(), fixture.block(),
                                                  static_cast<std::uint16_t>(fixture.stride), fixture.ring(), offsets,
                                                  static_cast<std::uint8_t>(sao_class), pieces);
            for (int r = 0; r < h; ++r) {
                for (int c = 0; c < w; ++c) {
                    int expected = 99;
                    if (r == 0 || c == 0 || r == h - 1 || c == w - 1) {
                        const int row = r == 0 ? 0 : r == h - 1 ? 2 : 1;
                        const int column = c == 0 ? 0 : c == w - 1 ? 2 : 1;
                        // top-left, top, top-right; left, right; bottom-left, bottom, bottom-right
                        constexpr std::uint8_t bits[3][3] = {{0x10, 0x01, 0x20}, {0x04, 0, 0x08}, {0x40, 0x02, 0x80}};
                        const bool computed = (pieces & bits[row][column]) != 0;
                        expected = computed ? fixture.offset_at(c, r, sao_class, offsets) : 0;
                    }
                    ASSERT_EQ(work[r * w + c], expected)
                        << "depth " << depth << " slot " << slot << " class " << sao_class << " pieces " << int{pieces}
                        << " at " << c << "," << r;
                }
            }
        }
    }
}

// Every position of the block takes its offset, decided on the unchanged block and ring; the plane beyond the
// block is left alone.
template <class Sample>
void expect_whole_offsets(const ringed_fixture<Sample>& fixture, const std::vector<Sample>& before, int depth,
                          int sao_class, int shift, const std::int8_t* offsets, const char* what) {
    const int max = (1 << depth) - 1;
    for (int r = -2; r < fixture.h + 2; ++r) {
        for (int c = -3; c < fixture.w + 3; ++c) {
            const auto i = static_cast<std::size_t>((r + 2) * fixture.stride + c + 3);
            int expected = before[i];
            if (r >= 0 && r < fixture.h && c >= 0 && c < fixture.w) {
                const int offset = fixture.offset_at(c, r, sao_class, offsets);
                expected = std::clamp(fixture.at(c, r) + offset * (1 << shift), 0, max);
            }
            ASSERT_EQ(fixture.plane[i], expected)
                << what << " depth " << depth << " " << fixture.w << "x" << fixture.h << " class " << sao_class
                << " shift " << shift << " at " << c << "," << r;
        }
    }
}

// 16-bit planes hold a few damaged samples at the top of the word, which must neither wrap nor stay above the
// depth.
template <class Sample>
auto whole_sample_values(int depth, std::mt19937& random) {
    const int max = (1 << depth) - 1;
    return [max, &random] {
        if (sizeof(Sample) == 2 && random() % 16 == 0) {
            return 0xFFFF;
        }
        return random() % 3 == 0 ? max : static_cast<int>(random() % 4) * (max / 3);
    };
}

template <class Sample>
void check_whole(int depth, int slot, std::mt19937& random) {
    const int w = sao_whole_block_width(slot), h = sao_whole_block_height(slot);
    const auto value = whole_sample_values<Sample>(depth, random);
    for (int sao_class = 0; sao_class < 4; ++sao_class) {
        for (int trial = 0; trial < 6; ++trial) {
            ringed_fixture<Sample> fixture(w, h, value);
            const std::vector<Sample> before = fixture.plane;
            const int shift = depth > 10 ? static_cast<int>(random() % (depth - 9)) : 0;
            std::int8_t offsets[4];
            random_offsets(offsets, random);
            kernels.row<Sample>(depth).whole[slot](fixture.block(), static_cast<std::uint16_t>(fixture.stride),
                                                   fixture.ring(), offsets, static_cast<std::uint8_t>(sao_class),
                                                   static_cast<std::uint8_t>(shift));
            expect_whole_offsets(fixture, before, depth, sao_class, shift, offsets, "plane");
        }
    }
}

// Both chroma blocks in one call, each with its own offsets and ring: a kernel that mixed up the two planes'
// halves, offsets or side samples would show here.
template <class Sample>
void check_whole_chroma(int depth, int slot, std::mt19937& random) {
    const int h = sao_whole_chroma_height;
    const auto value = whole_sample_values<Sample>(depth, random);
    for (int sao_class = 0; sao_class < 4; ++sao_class) {
        for (int trial = 0; trial < 6; ++trial) {
            ringed_fixture<Sample> cb(8, h, value), cr(8, h, value);
            const std::vector<Sample> cb_before = cb.plane, cr_before = cr.plane;
            const int shift = depth > 10 ? static_cast<int>(random() % (depth - 9)) : 0;
            std::int8_t cb_offsets[4], cr_offsets[4], offsets[8];
            random_offsets(cb_offsets, random);
            random_offsets(cr_offsets, random);
            std::copy_n(cr_offsets, 4, std::copy_n(cb_offsets, 4, offsets));
            kernels.row<Sample>(depth).whole_chroma[slot](
                cb.block(), cr.block(), static_cast<std::uint16_t>(cb.stride), cb.ring(), cr.ring(), offsets,
                static_cast<std::uint8_t>(sao_class), static_cast<std::uint8_t>(shift));
            expect_whole_offsets(cb, cb_before, depth, sao_class, shift, offsets, "Cb");
            expect_whole_offsets(cr, cr_before, depth, sao_class, shift, offsets + 4, "Cr");
        }
    }
}

TEST(SaoWhole, EverySlotMatchesTheStandardFromTheBlockAndItsRing) {
    check_every_level(sao_whole_slot_count, 4, [](auto sample, int depth, int slot, std::mt19937& random) {
        check_whole<decltype(sample)>(depth, slot, random);
    });
}

TEST(SaoWhole, EveryChromaSlotMatchesTheStandardInBothPlanes) {
    check_every_level(sao_whole_chroma_slot_count, 5, [](auto sample, int depth, int slot, std::mt19937& random) {
        check_whole_chroma<decltype(sample)>(depth, slot, random);
    });
}

TEST(SaoRing, EverySlotMatchesTheStandardFromTheSavedRing) {
    check_every_level(sao_edge_slot_count, 3, [](auto sample, int depth, int slot, std::mt19937& random) {
        check_ring<decltype(sample)>(depth, slot, random);
    });
}

template <class Sample>
void check_band(int depth, int slot, std::mt19937& random) {
    const int w = slot == 0 ? 16 : 8;
    const int h = slot == 2 ? 8 : 16;
    const int max = (1 << depth) - 1;
    const int shift = depth > 10 ? depth - 10 : 0;
    const int stride = w + 3;
    for (int mask = 0; mask < 16; ++mask) {
        const int position = static_cast<int>(random() % 32);
        int band_offset[4];
        std::int8_t offsets[4];
        for (int k = 0; k < 4; ++k) {
            band_offset[k] = static_cast<int>(random() % 63) - 31;
            offsets[k] = static_cast<std::int8_t>(band_offset[k]);
        }
        std::vector<int> plane(h * stride);
        for (auto& v : plane) {
            v = static_cast<int>(random() % (max + 1));
        }
        // A sample above the depth, as a damaged 16-bit plane may hold, must not leave the table.
        if constexpr (sizeof(Sample) == 2) {
            plane[0] = 0xFFFF;
        }
        std::vector<Sample> samples(plane.begin(), plane.end());
        kernels.row<Sample>(depth).band[slot](samples.data(), offsets, static_cast<std::uint8_t>(position),
                                              static_cast<std::uint16_t>(stride), static_cast<std::uint8_t>(mask),
                                              static_cast<std::uint8_t>(shift));
        for (int r = 0; r < h; ++r) {
            for (int c = 0; c < stride; ++c) {
                const int s = plane[r * stride + c];
                const int quadrant = (r >= h / 2 ? 2 : 0) + (c >= w / 2 ? 1 : 0);
                int expected = s;
                if (c < w && (mask & (1 << quadrant))) {
                    // bandTable[(k + sao_band_position) & 31] = k + 1
                    const int band = (s >> (depth - 5)) & 31;
                    const int k = (band - position) & 31;
                    expected = std::clamp(s + (k < 4 ? band_offset[k] * (1 << shift) : 0), 0, max);
                }
                ASSERT_EQ(samples[r * stride + c], expected)
                    << "depth " << depth << " slot " << slot << " mask " << mask << " at " << c << "," << r;
            }
        }
    }
}

TEST(SaoBand, EverySlotMatchesTheStandard) {
    check_every_level(sao_band_slot_count, 4, [](auto sample, int depth, int slot, std::mt19937& random) {
        check_band<decltype(sample)>(depth, slot, random);
    });
}

TEST(SaoBand, FourteenBitOffsetsReachTheirScaledSize) {
    // SaoOffsetVal of 31 << 4 = 496 at 14 bits, which no signed byte holds.
    std::uint16_t block[16 * 16];
    std::fill(std::begin(block), std::end(block), std::uint16_t{1000});
    const std::int8_t offsets[4] = {31, 0, 0, 0};
    kernels.wide[5].band[0](block, offsets, 1000 >> 9, 16, 0xF, 4);
    EXPECT_EQ(block[0], 1496);
    EXPECT_EQ(block[255], 1496);
}

// Every sample of the two columns lands in its own place, whatever its value (16-bit planes may hold damaged
// samples up to 0xFFFF), and nothing past the slot's rows is written.
template <class Sample>
void check_column_pair(int depth, int slot, std::mt19937& random) {
    const int rows = sao_column_pair_rows(slot);
    const int stride = 5;
    std::vector<Sample> plane(rows * stride);
    for (auto& v : plane) {
        v = static_cast<Sample>(random() % 2 == 0 ? random() : 0xFFFFu - random() % 3);
    }
    constexpr auto guard = static_cast<Sample>(0xA5A5);
    std::vector<Sample> first(rows + 1, guard), second(rows + 1, guard);
    kernels.row<Sample>(depth).column_pair[slot](plane.data() + 2, static_cast<std::uint16_t>(stride), first.data(),
                                                 second.data());
    for (int j = 0; j < rows; ++j) {
        ASSERT_EQ(first[j], plane[j * stride + 2]) << "depth " << depth << " slot " << slot << " row " << j;
        ASSERT_EQ(second[j], plane[j * stride + 3]) << "depth " << depth << " slot " << slot << " row " << j;
    }
    EXPECT_EQ(first[rows], guard);
    EXPECT_EQ(second[rows], guard);
}

TEST(SaoColumnPair, EverySlotSavesBothColumns) {
    check_every_level(sao_column_pair_slot_count, 5, [](auto sample, int depth, int slot, std::mt19937& random) {
        check_column_pair<decltype(sample)>(depth, slot, random);
    });
}

}  // namespace
}  // namespace quorvane::dsp
