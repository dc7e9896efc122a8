#include "colour/maths/hdr_transfer.h"

#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "colour/converter.h"
#include "colour/kernels/aux_kernels.h"
#include "colour/plan/colour_validation.h"
#include "frame_buffer.h"
#include "runtime/thread_pool.h"

namespace quorvane::colour {
namespace {

using testing::frame_buffer;

// SMPTE ST 2084 and BT.2100 HLG in double precision, written from the standards.
double model_pq_inverse_eotf(double luminance) {
    const double m1 = 2610.0 / 16384, m2 = 2523.0 / 4096 * 128, c1 = 3424.0 / 4096, c2 = 2413.0 / 4096 * 32,
                 c3 = 2392.0 / 4096 * 32;
    const double y = std::pow(luminance / 10000.0, m1);
    return std::pow((c1 + c2 * y) / (1 + c3 * y), m2);
}
double model_hlg_oetf(double e) {
    const double a = 0.17883277, b = 1 - 4 * a, c = 0.5 - a * std::log(4 * a);
    return e <= 1.0 / 12 ? std::sqrt(3 * e) : a * std::log(12 * e - b) + c;
}
double model_pq_eotf(double signal) {  // cd/m2
    const double m1 = 2610.0 / 16384, m2 = 2523.0 / 4096 * 128, c1 = 3424.0 / 4096, c2 = 2413.0 / 4096 * 32,
                 c3 = 2392.0 / 4096 * 32;
    const double v = std::pow(signal, 1 / m2);
    return 10000.0 * std::pow(std::max(v - c1, 0.0) / (c2 - c3 * v), 1 / m1);
}
double model_hlg_inverse_oetf(double signal) {
    const double a = 0.17883277, b = 1 - 4 * a, c = 0.5 - a * std::log(4 * a);
    return signal <= 0.5 ? signal * signal / 3 : (std::exp((signal - c) / a) + b) / 12;
}

TEST(HdrTransfer, CurvesAgreeWithTheStandards) {
    for (double l : {0.0, 0.01, 1.0, 100.0, 1000.0, 4000.0, 10000.0}) {
        EXPECT_NEAR(pq_inverse_eotf(l / 10000.0), model_pq_inverse_eotf(l), 1e-9) << l;
    }
    for (double e : {0.0, 0.01, 1.0 / 12, 0.5, 1.0}) {
        EXPECT_NEAR(hlg_oetf(e), model_hlg_oetf(e), 1e-7) << e;
        EXPECT_NEAR(hlg_inverse_oetf(hlg_oetf(e)), e, 1e-7) << e;
    }
    EXPECT_NEAR(hlg_oetf(1.0), 1.0, 5e-8);
    EXPECT_DOUBLE_EQ(hlg_inverse_oetf(0.5), 0.25 / 3);
    pxc_luminance_range_t range = pxc_default_luminance_range;
    EXPECT_FLOAT_EQ(pxc_pq_eotf(range, 0.0), 0.0001f);
    EXPECT_FLOAT_EQ(pxc_pq_eotf(range, 1.0), 1000.0f);
    EXPECT_NEAR(pxc_pq_eotf(range, model_pq_inverse_eotf(100.0)), 100.0f, 0.01f);
}

TEST(HdrTransfer, SystemGamma) {
    pxc_luminance_range_t range = pxc_default_luminance_range;
    EXPECT_FALSE(pxc_hlg_system_gamma(range, 0.0001f, 1000.0f));
    EXPECT_TRUE(pxc_hlg_system_gamma(range, 0.0001f, 10000.0f));
    EXPECT_NEAR(range.gamma, 1.62f, 1e-5);
    EXPECT_TRUE(pxc_hlg_system_gamma(range, 0.0001f, 100.0f));
    EXPECT_NEAR(range.gamma, 0.78f, 1e-5);
}

TEST(HdrTransfer, ToneCurveAnchors) {
    pxc_luminance_range_t range = pxc_default_luminance_range;
    pxc_hlg_system_gamma(range, 0.0001f, 10000.0f);
    EXPECT_NEAR(sdr_tone(range, 0), 1475, 3);
    EXPECT_EQ(sdr_tone(range, 65535), 65535);
    // A source no brighter than the SDR display has no knee, and the curve stays finite and monotonic.
    pxc_hlg_system_gamma(range, 0.0001f, 80.0f);
    std::uint16_t previous = 0;
    for (std::uint32_t code = 0; code < 65536; code += 257) {
        const std::uint16_t v = sdr_tone(range, static_cast<std::uint16_t>(code));
        EXPECT_GE(v, previous);
        previous = v;
    }
}

void fill_grey(frame_buffer& f, std::uint32_t luma, std::uint32_t chroma) {
    for (std::size_t k = 0; k < f.planes.size(); ++k) {
        for (std::uint32_t y = 0; y < f.planes[k].rows; ++y) {
            std::uint8_t* row = f.picture_row(k, y);
            for (std::size_t x = 0; x < f.planes[k].row_bytes / 2; ++x) {
                const std::uint32_t v = k == 0 ? luma : chroma;
                row[2 * x] = static_cast<std::uint8_t>(v);
                row[2 * x + 1] = static_cast<std::uint8_t>(v >> 8);
            }
        }
    }
}

std::uint32_t word(frame_buffer& f, std::size_t k, std::uint32_t y, std::uint32_t x) {
    const std::uint8_t* row = f.picture_row(k, y);
    return row[2 * x] | (row[2 * x + 1] << 8);
}

void put_word(frame_buffer& f, std::size_t k, std::uint32_t y, std::uint32_t x, std::uint32_t v) {
    f.picture_row(k, y)[2 * x] = static_cast<std::uint8_t>(v);
    f.picture_row(k, y)[2 * x + 1] = static_cast<std::uint8_t>(v >> 8);
}

// The frames of a full-range BT.2020 conversion from one transfer characteristic to another.
void hdr_frames(frame_buffer& source, frame_buffer& destination, const std::int32_t (&transfer)[2], pxc_frame_t& s,
                pxc_frame_t& d) {
    s = source.frame(), d = destination.frame();
    s.colour.transfer_characteristics = transfer[0];
    d.colour.transfer_characteristics = transfer[1];
    s.colour.colour_primaries = d.colour.colour_primaries = 9;
    s.colour.matrix_coefficients = d.colour.matrix_coefficients = 9;
    s.colour.signal_range = d.colour.signal_range = pxc_range_full;
}

struct hdr_case {
    std::int32_t source_transfer, destination_transfer;
    const char* destination;
    const char* source = "X010";
};

TEST(HdrTransfer, GreyStaysNeutralThroughEveryMode) {
    const hdr_case cases[] = {{16, 1, "X010"},  {16, 1, "I420"},         {16, 18, "X010"},
                              {18, 16, "X010"}, {16, 1, "X010", "P010"}, {16, 18, "X010", "P010"}};
    for (const hdr_case& c : cases) {
        pxc_master_t* master = pxc_create_for_decoder(nullptr);
        frame_buffer source(c.source, 32, 8), destination(c.destination, 32, 8);
        const int shift = std::string(c.source) == "P010" ? 6 : 0;
        fill_grey(source, 600u << shift, 512u << shift);
        pxc_frame_t s = source.frame(), d = destination.frame();
        s.colour.transfer_characteristics = c.source_transfer;
        d.colour.transfer_characteristics = c.destination_transfer;
        s.colour.colour_primaries = d.colour.colour_primaries = 9;
        s.colour.matrix_coefficients = d.colour.matrix_coefficients = 9;
        s.colour.signal_range = d.colour.signal_range = 2;
        s.colour.mastering_display_present = 1;
        s.colour.mastering_display.min_luminance = 50;
        s.colour.mastering_display.max_luminance = 10000000;
        pxc_settings_t settings{};
        ASSERT_EQ(pxc_convert_decoded_frame(master, &d, &s, &settings), 0) << c.destination_transfer;
        if (std::string(c.destination) == "X010") {
            EXPECT_NEAR(static_cast<int>(word(destination, 1, 0, 0)), 512, 1);
            EXPECT_NEAR(static_cast<int>(word(destination, 2, 0, 0)), 512, 1);
            EXPECT_GT(word(destination, 0, 0, 0), 64u);
            EXPECT_LT(word(destination, 0, 0, 0), 940u);
        } else {
            EXPECT_NEAR(destination.picture_row(1, 0)[0], 128, 1);
        }
        EXPECT_TRUE(destination.guards_intact());
        pxc_master_destroy(master);
    }
}

// The colorimetry cell of the kernel table is the HDR step of the converter: a 16-bit full-range 4:4:4 picture
// converted from PQ to SDR, to HLG and back at each level equals the cell's line at that level, wherever its planes
// lie.
TEST(HdrTransfer, ColorimetryCellIsTheConvertersHdrStep) {
    const std::int32_t modes[][2] = {{16, 1}, {16, 18}, {18, 16}};
    for (const auto& m : modes) {
        constexpr std::uint32_t w = 37, h = 2;
        frame_buffer source("X416", w, h), converted("X416", w, h);
        for (std::size_t k = 0; k < 3; ++k) {
            for (std::uint32_t y = 0; y < h; ++y) {
                for (std::uint32_t x = 0; x < w; ++x) {
                    put_word(source, k, y, x, (k * 20011 + y * 7919 + x * 1777) % 65536);
                }
            }
        }
        pxc_frame_t s, d;
        hdr_frames(source, converted, m, s, d);
        pxc_colour_desc_derive(s.colour);
        pxc_colour_desc_derive(d.colour);
        pxc_step_limits limits{};
        limits.bits = 16;
        for (int k = 0; k < 4; ++k) {
            limits.limit_max[k] = limits.source_max[k] = 65535;
        }
        transfer_state state;
        pxc_colorimetry_params_t p{pxc_yuv_to_rgb_params(s.colour, d.colour, limits),
                                   pxc_rgb_to_yuv_params(d.colour, d.colour, limits), &state};
        const float weights[3] = {p.to_yuv.coef[0], 1.0f - p.to_yuv.coef[0] - p.to_yuv.coef[2], p.to_yuv.coef[2]};
        state.setup(0.0001f, 10000.0f, weights, static_cast<transfer_mode>(pxc_transfer_mode(m[0], m[1])));
        const auto& cell = pxc_kernel_table().aux<pxc_aux_row_fn>(pxc_aux_column::colorimetry);
        ASSERT_NE(cell.kernel(0, pxc_kernel_group::C), nullptr);
        for (int level = 0; level < pxc_kernel_level_count; ++level) {
            const pxc_aux_row_fn kernel = cell.kernel(level, pxc_kernel_group::C);
            if (kernel == nullptr) {
                continue;
            }
            // The converter at this level: the levels above it disabled.
            constexpr std::uint32_t no_level[] = {pxc_flag_no_level1, pxc_flag_no_level2, pxc_flag_no_level3};
            pxc_settings_t settings{};
            for (int above = level + 1; above < pxc_kernel_level_count; ++above) {
                settings.flags |= no_level[above - 1];
            }
            pxc_master_t* master = pxc_create_for_decoder(nullptr);
            pxc_frame_t dc = d, sc = s;
            ASSERT_EQ(pxc_convert_decoded_frame(master, &dc, &sc, &settings), 0);
            pxc_master_destroy(master);
            for (std::uint32_t y = 0; y < h; ++y) {
                // Planes Y, Cr, Cb: X416 stores Y, U, V.
                std::vector<std::uint16_t> in[3], out[3];
                for (int k = 0; k < 3; ++k) {
                    const std::size_t plane = k == 0 ? 0 : 3 - k;
                    in[k].resize(w), out[k].resize(w);
                    std::memcpy(in[k].data(), source.picture_row(plane, y), 2 * w);
                }
                const std::uint16_t* src[3] = {in[0].data(), in[1].data(), in[2].data()};
                std::uint16_t* dst[3] = {out[0].data(), out[1].data(), out[2].data()};
                kernel(dst, src, w, &p);
                std::uint16_t* same[3] = {in[0].data(), in[1].data(), in[2].data()};
                kernel(same, src, w, &p);  // in place
                for (int k = 0; k < 3; ++k) {
                    const std::size_t plane = k == 0 ? 0 : 3 - k;
                    for (std::uint32_t x = 0; x < w; ++x) {
                        ASSERT_EQ(out[k][x], word(converted, plane, y, x))
                            << m[0] << " > " << m[1] << ", level " << level << ", " << k << x;
                        ASSERT_EQ(in[k][x], out[k][x]);
                    }
                }
            }
        }
    }
}

// A host's pool whose threads round toward zero, as a host may leave them: each item runs on a thread of its own,
// which checks that the mode is its own again once the item has run.
class toward_zero_pool final : public IThreadPool {
  public:
    ~toward_zero_pool() {
        for (std::thread& t : threads_) {
            t.join();
        }
    }
    void destroy(std::uint32_t) override {}
    std::uint32_t takeStatus() override { return 0; }
    void submit(const ThreadTaskItem* item) override {
        const ThreadTaskItem copy = *item;
        const std::lock_guard lock(mutex_);
        threads_.emplace_back([this, copy] {
            _mm_setcsr(_mm_getcsr() | toward_zero);
            const unsigned before = _mm_getcsr();
            copy.run(copy.argument);
            if (_mm_getcsr() != before) {
                changed_.store(true);
            }
            copy.complete();
        });
    }
    void setThreadCount(std::int32_t) override {}
    std::uint32_t threadCount() override { return 3; }
    bool changed() const { return changed_.load(); }

    static constexpr unsigned toward_zero = 0x6000;  // the rounding-control field of MXCSR, both bits set

  private:
    std::mutex mutex_;
    std::vector<std::thread> threads_;
    std::atomic<bool> changed_{false};
};

// The SIMD levels round their float matrices in the current SSE rounding mode: a caller that left its thread (and
// a host pool its threads) rounding toward zero gets the picture of one rounding to nearest, with one job, with jobs
// on the converter's own pool and with jobs on the host's pool, and every thread gets its mode back.
TEST(HdrTransfer, TheCallersRoundingModeChangesNothing) {
    const std::int32_t transfer[2] = {16, 1};
    constexpr std::uint32_t w = 93, h = 16;
    frame_buffer source("X416", w, h), nearest("X416", w, h), toward_zero("X416", w, h);
    for (std::size_t k = 0; k < 3; ++k) {
        for (std::uint32_t y = 0; y < h; ++y) {
            for (std::uint32_t x = 0; x < w; ++x) {
                put_word(source, k, y, x, (k * 30011 + y * 6007 + x * 2333) % 65536);
            }
        }
    }
    for (const int jobs : {0, 1, 2}) {  // one job, the converter's pool, the host's pool
        toward_zero_pool pool;
        pxc_settings_t settings{};
        settings.thread_count = jobs == 0 ? 1 : 4;
        settings.flags = jobs == 0 ? pxc_flag_single_job : 0u;
        settings.thread_pool = jobs == 2 ? &pool : nullptr;
        pxc_frame_t s, d;
        hdr_frames(source, nearest, transfer, s, d);
        pxc_master_t* master = pxc_create_for_decoder(nullptr);
        ASSERT_EQ(pxc_convert_decoded_frame(master, &d, &s, &settings), 0);
        hdr_frames(source, toward_zero, transfer, s, d);
        // The SSE mode alone: the x87 control word keeps rounding to nearest.
        const unsigned saved = _mm_getcsr();
        _mm_setcsr(saved | toward_zero_pool::toward_zero);
        const unsigned set = _mm_getcsr();
        const int result = pxc_convert_decoded_frame(master, &d, &s, &settings);
        const unsigned after = _mm_getcsr();
        _mm_setcsr(saved);
        pxc_master_destroy(master);
        ASSERT_EQ(result, 0);
        EXPECT_EQ(after, set) << "jobs " << jobs;
        EXPECT_FALSE(pool.changed());
        EXPECT_EQ(toward_zero.contents(), nearest.contents()) << "jobs " << jobs;
    }
}

constexpr float bt2020_weights[3] = {0.2627f, 0.678f, 0.0593f};

// R, G, B samples: black, white, greys, primaries, codes near black and random ones.
std::vector<std::uint16_t> sample_planes(std::uint32_t n, std::uint32_t seed) {
    std::vector<std::uint16_t> v(3 * std::size_t{n});
    std::uint32_t state = seed;
    for (std::size_t i = 0; i < v.size(); ++i) {
        state = state * 1103515245u + 12345u;
        const std::uint32_t r = state >> 8;
        v[i] = static_cast<std::uint16_t>(r % 4 == 0 ? r % 600 : r % 4 == 1 ? 65535 - r % 300 : r);
    }
    for (std::uint32_t k = 0; k < 3 && n >= 8; ++k) {
        v[k * n + 0] = 0, v[k * n + 1] = 65535, v[k * n + 2] = 32768, v[k * n + 3] = 1;
        v[k * n + 4 + k] = 65535;  // a pure primary at pixels 4 to 6
    }
    return v;
}

// BT.2100 in double precision between the non-linear signals (0..1) of one pixel and the linear light of the
// converted one: the scene light of HLG (normalised) and the display light of PQ (cd/m2), linked by the HLG OOTF on
// the range's span with its system gamma.
void model_transfer(transfer_mode mode, const pxc_luminance_range_t& range, const double (&signal)[3],
                    double (&want)[3]) {
    const double span = range.span, gamma = range.gamma;
    double e[3];
    for (int k = 0; k < 3; ++k) {
        e[k] = mode == transfer_mode::hlg_to_pq ? model_hlg_inverse_oetf(signal[k])
                                                : std::min(model_pq_eotf(signal[k]), span) / span;
    }
    const double y = 0.2627 * e[0] + 0.678 * e[1] + 0.0593 * e[2];
    for (int k = 0; k < 3; ++k) {
        want[k] = mode == transfer_mode::hlg_to_pq
                      ? span * e[k] * std::pow(y, gamma - 1)
                      : (y > 0 ? std::min(1.0, e[k] * std::pow(y, (1 - gamma) / gamma)) : 0.0);
    }
}

// The linear light of an output signal.
double model_light(transfer_mode mode, double signal) {
    signal = std::clamp(signal, 0.0, 1.0);
    return mode == transfer_mode::hlg_to_pq ? model_pq_eotf(signal) : model_hlg_inverse_oetf(signal);
}

// The error in linear light that the curves' stated approximations allow. PQ output: 0.4 % of the light, the range
// minimum, and at the SIMD levels three steps of the value table near black. HLG output: 0.4 % of the scene light
// and the scene light of the range minimum; at the SIMD levels a luma under half a step of its table gives black,
// which costs at most the scene light of a pure blue of that luma.
double allowed_error(transfer_mode mode, const pxc_luminance_range_t& range, bool tables, double want) {
    const double span = range.span, gamma = range.gamma;
    if (mode == transfer_mode::hlg_to_pq) {
        return 0.004 * want + range.minimum + (tables ? 3 * span / 1048575 : 0.0);
    }
    return 0.004 * want + std::pow(range.minimum / span, 1 / gamma) + 1e-6 +
           (tables ? 1.5 * std::pow(0.5 / 1048575, 1 / gamma) / 0.0593 : 0.0);
}

// The transfer lines of every level against BT.2100.
TEST(HdrTransfer, EveryLevelAgreesWithTheStandardsInLinearLight) {
    struct range_case {
        float minimum, maximum;
    };
    for (const transfer_mode mode : {transfer_mode::hlg_to_pq, transfer_mode::pq_to_hlg}) {
        for (const range_case r :
             {range_case{0.0001f, 1000.0f}, range_case{0.0001f, 10000.0f}, range_case{0.05f, 4000.0f}}) {
            transfer_state state;
            state.setup(r.minimum, r.maximum, bt2020_weights, mode);
            constexpr std::uint32_t n = 4099;
            const std::vector<std::uint16_t> in = sample_planes(n, 5);
            for (int level = 0; level < transfer_levels; ++level) {
                if (level > 0 && transfer_lut_line(level) == nullptr) {
                    continue;
                }
                std::vector<std::uint16_t> out = in;
                std::uint16_t* const rgb[3] = {out.data(), out.data() + n, out.data() + 2 * n};
                state.apply(level, rgb, n);
                for (std::uint32_t i = 0; i < n; ++i) {
                    const double signal[3] = {in[i] / 65535.0, in[n + i] / 65535.0, in[2 * n + i] / 65535.0};
                    double want[3];
                    model_transfer(mode, state.range(), signal, want);
                    for (int k = 0; k < 3; ++k) {
                        const double got = model_light(mode, out[k * n + i] / 65535.0);
                        ASSERT_LE(std::abs(got - want[k]), allowed_error(mode, state.range(), level > 0, want[k]))
                            << "mode " << static_cast<int>(mode) << ", range " << r.minimum << " to " << r.maximum
                            << ", level " << level << ", pixel " << i << ", component " << k << ": " << in[k * n + i]
                            << " gives " << out[k * n + i];
                    }
                }
            }
        }
    }
}

// Full-range BT.2020 Y, Cb, Cr codes to the non-linear R', G', B' signals, clipped as the converter clips them.
void model_rgb(const double (&yuv)[3], double (&rgb)[3]) {
    const double kr = 0.2627, kb = 0.0593, kg = 1 - kr - kb;
    const double y = yuv[0] / 65535.0, cb = (yuv[1] - 32768) / 65535.0, cr = (yuv[2] - 32768) / 65535.0;
    rgb[0] = y + 2 * (1 - kr) * cr;
    rgb[2] = y + 2 * (1 - kb) * cb;
    rgb[1] = (y - kr * rgb[0] - kb * rgb[2]) / kg;
}

// The converter's HDR step with the portable kernels and with the SIMD ones, through its matrices and tables, on a
// full-range BT.2020 4:4:4 picture from PQ to HLG and back, against BT.2100 on the picture's R'G'B' (the input's
// rounding to codes and the output's matrix add a little to the curves' errors).
TEST(HdrTransfer, ConverterAgreesWithTheStandards) {
    constexpr std::uint32_t no_simd = pxc_flag_no_level1 | pxc_flag_no_level2 | pxc_flag_no_level3;
    const std::int32_t modes[][2] = {{16, 18}, {18, 16}};
    for (const auto& m : modes) {
        const auto mode = static_cast<transfer_mode>(pxc_transfer_mode(m[0], m[1]));
        for (const std::uint32_t flags : {no_simd, 0u}) {
            constexpr std::uint32_t w = 67, h = 3;
            frame_buffer source("X416", w, h), converted("X416", w, h);
            // Codes within the R'G'B' cube: from random R', G', B' by the BT.2020 matrix.
            std::uint32_t random = 3;
            for (std::uint32_t y = 0; y < h; ++y) {
                for (std::uint32_t x = 0; x < w; ++x) {
                    double rgb[3];
                    for (double& c : rgb) {
                        random = random * 1103515245u + 12345u;
                        c = (random >> 16) / 65535.0;
                    }
                    const double luma = 0.2627 * rgb[0] + 0.678 * rgb[1] + 0.0593 * rgb[2];
                    const double yuv[3] = {luma, (rgb[2] - luma) / (2 * (1 - 0.0593)) + 0.5,
                                           (rgb[0] - luma) / (2 * (1 - 0.2627)) + 0.5};
                    for (std::size_t k = 0; k < 3; ++k) {
                        put_word(source, k, y, x,
                                 static_cast<std::uint32_t>(std::lround(std::clamp(yuv[k], 0.0, 1.0) * 65535)));
                    }
                }
            }
            pxc_frame_t s, d;
            hdr_frames(source, converted, m, s, d);
            s.colour.content_light_level_present = 1;
            s.colour.max_content_light_level = 1000;
            s.colour.max_picture_average_light_level = 400;
            pxc_settings_t settings{};
            settings.flags = flags;
            pxc_master_t* master = pxc_create_for_decoder(nullptr);
            ASSERT_EQ(pxc_convert_decoded_frame(master, &d, &s, &settings), 0);
            pxc_master_destroy(master);
            pxc_luminance_range_t range = pxc_default_luminance_range;
            pxc_hlg_system_gamma(range, 0.0001f, 1000.0f);
            for (std::uint32_t y = 0; y < h; ++y) {
                for (std::uint32_t x = 0; x < w; ++x) {
                    double in[3], out[3];
                    for (std::size_t k = 0; k < 3; ++k) {
                        in[k] = word(source, k, y, x);
                        out[k] = word(converted, k, y, x);
                    }
                    double signal[3], got[3], want[3];
                    model_rgb(in, signal);
                    model_rgb(out, got);
                    model_transfer(mode, range, signal, want);
                    for (int k = 0; k < 3; ++k) {
                        // Two codes of rounding on either side, in the output's light.
                        const double rounding =
                            std::abs(model_light(mode, got[k] + 2 / 65535.0) - model_light(mode, got[k] - 2 / 65535.0));
                        ASSERT_LE(std::abs(model_light(mode, got[k]) - want[k]),
                                  allowed_error(mode, range, flags == 0, want[k]) + rounding)
                            << m[0] << " > " << m[1] << ", flags " << flags << ", pixel " << x << ", " << y
                            << ", component " << k;
                    }
                }
            }
        }
    }
}

// The tables' fixed points: the darkest PQ output is a little light, a range minimum above it leaves the first
// value indices at code 0, and a black PQ pixel gets gain 0 and HLG code 0.
TEST(HdrTransfer, TablesKeepTheirDarkEnd) {
    transfer_state state;
    state.setup(0.0001f, 10000.0f, bt2020_weights, transfer_mode::hlg_to_pq);
    EXPECT_NEAR(state.range().gamma, 1.62f, 1e-5);
    const double darkest = 0.153 * 9999.9999 / 1048575 - 0.0001;  // about 0.0013591 cd/m2
    EXPECT_EQ(state.lut().out[0], static_cast<std::uint16_t>(model_pq_inverse_eotf(darkest) * 65535));
    EXPECT_GT(state.lut().out[0], 0);
    state.setup(0.05f, 1000.0f, bt2020_weights, transfer_mode::hlg_to_pq);
    for (std::uint32_t j = 0; j <= 52; ++j) {
        ASSERT_EQ(state.lut().out[j], 0) << j;
    }
    EXPECT_GT(state.lut().out[53], 0);
    state.setup(0.0001f, 1000.0f, bt2020_weights, transfer_mode::pq_to_hlg);
    EXPECT_EQ(state.lut().gain[0], 0.0f);
    EXPECT_EQ(state.lut().out[0], 0);
    for (int level = 1; level < transfer_levels; ++level) {
        std::uint16_t r[1] = {0}, g[1] = {0}, b[1] = {0};
        std::uint16_t* const rgb[3] = {r, g, b};
        state.apply(level, rgb, 1);
        EXPECT_EQ(r[0] | g[0] | b[0], 0) << level;
    }
}

// A table line reads and writes only its count, and a pixel's result does not depend on where the line ends.
TEST(HdrTransfer, TableLinesStayInsideTheirCount) {
    transfer_state state;
    state.setup(0.0001f, 1000.0f, bt2020_weights, transfer_mode::hlg_to_pq);
    constexpr std::uint32_t longest = 19;
    const std::vector<std::uint16_t> in = sample_planes(longest, 9);
    for (int level = 1; level < transfer_levels; ++level) {
        if (transfer_lut_line(level) == nullptr) {
            continue;
        }
        std::vector<std::uint16_t> whole = in;
        std::uint16_t* const all[3] = {whole.data(), whole.data() + longest, whole.data() + 2 * longest};
        state.apply(level, all, longest);
        for (std::uint32_t n = 1; n < longest; ++n) {
            // Rows of exactly n samples on the heap, so that a sanitiser sees any access past them.
            std::vector<std::uint16_t> rows[3];
            for (std::uint32_t k = 0; k < 3; ++k) {
                rows[k].assign(in.begin() + k * longest, in.begin() + k * longest + n);
            }
            std::uint16_t* const rgb[3] = {rows[0].data(), rows[1].data(), rows[2].data()};
            state.apply(level, rgb, n);
            for (std::uint32_t k = 0; k < 3; ++k) {
                for (std::uint32_t i = 0; i < n; ++i) {
                    ASSERT_EQ(rows[k][i], whole[k * longest + i]) << "level " << level << ", count " << n;
                }
            }
        }
    }
}

// A table that cannot be had leaves the state without a mode, so that the next request builds the tables again.
TEST(HdrTransfer, AFailedTableLeavesTheStateWithoutAMode) {
    struct heap {
        bool refuse;
        static void* allocate(void* context, std::size_t bytes) {
            return static_cast<heap*>(context)->refuse && bytes > (std::size_t{1} << 20) ? nullptr : std::malloc(bytes);
        }
        static void release(void*, void* block) { std::free(block); }
    } h{true};
    const pxc_callbacks_t callbacks{&h, heap::allocate, heap::release, nullptr, nullptr, nullptr};
    transfer_state state;
    state.use(&callbacks);
    EXPECT_THROW(state.setup(0.0001f, 1000.0f, bt2020_weights, transfer_mode::hlg_to_pq), std::bad_alloc);
    EXPECT_EQ(state.mode(), transfer_mode::none);
    h.refuse = false;
    state.setup(0.0001f, 1000.0f, bt2020_weights, transfer_mode::hlg_to_pq);
    EXPECT_EQ(state.mode(), transfer_mode::hlg_to_pq);
    std::uint16_t r[1] = {40000}, g[1] = {40000}, b[1] = {40000};
    std::uint16_t* const rgb[3] = {r, g, b};
    state.apply(transfer_levels - 1, rgb, 1);
    EXPECT_GT(r[0], 0);
}

// Degenerate mastering ranges fall back to the full range instead of producing NaN.
TEST(HdrTransfer, DegenerateRangesStayFinite) {
    transfer_state state;
    const float weights[3] = {0.2627f, 0.678f, 0.0593f};
    state.setup(100.0f, 100.0f, weights, transfer_mode::pq_to_sdr);
    EXPECT_GT(state.range().maximum, state.range().minimum);
    std::uint16_t r[2] = {0, 65535}, g[2] = {0, 65535}, b[2] = {0, 65535};
    state.apply(r, g, b, 2);
    EXPECT_LT(r[0], r[1]);
    state.setup(0.0f, 50.0f, weights, transfer_mode::hlg_to_pq);  // system gamma below 1
    std::uint16_t black[1] = {0};
    std::uint16_t black_g[1] = {0}, black_b[1] = {0};
    state.apply(black, black_g, black_b, 1);
    EXPECT_EQ(black[0], 0);
}

}  // namespace
}  // namespace quorvane::colour

namespace quorvane::colour {
namespace {

// A legal-range P010 surface is expanded to full range before the curves, so it tone-maps like its 10-bit twin.
TEST(HdrTransfer, P010SourcesMatchTheirTenBitTwins) {
    std::uint32_t luma[2];
    int i = 0;
    for (const char* code : {"X010", "P010"}) {
        pxc_master_t* master = pxc_create_for_decoder(nullptr);
        frame_buffer source(code, 32, 8), destination("X010", 32, 8);
        const int shift = std::string(code) == "P010" ? 6 : 0;
        fill_grey(source, 700u << shift, 512u << shift);
        pxc_frame_t s = source.frame(), d = destination.frame();
        s.colour.transfer_characteristics = 16;
        s.colour.signal_range = d.colour.signal_range = 2;
        pxc_settings_t settings{};
        ASSERT_EQ(pxc_convert_decoded_frame(master, &d, &s, &settings), 0);
        luma[i++] = word(destination, 0, 0, 0);
        pxc_master_destroy(master);
    }
    EXPECT_NEAR(static_cast<int>(luma[0]), static_cast<int>(luma[1]), 1);
}

}  // namespace
}  // namespace quorvane::colour
