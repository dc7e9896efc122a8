// Transfer curves of the HDR step (SMPTE ST 2084 PQ, ARIB STD-B67 / BT.2100 HLG, the BT.2390 EETF tone curve to a
// 100 cd/m2 SDR display with the BT.709 OETF) and the per-instance transfer state that converts non-linear R, G, B
// lines, as 16-bit codes, from one transfer characteristic to another.
//
// The state belongs to one converter instance; it is updated before a conversion's jobs run and only read while
// they run.
#pragma once

#include <cstdint>

#include "colour/support/host_allocator.h"

namespace quorvane::colour {

struct pxc_luminance_range_t {
    float minimum;  // cd/m2
    float maximum;
    float span;
    float gamma;  // HLG system gamma
};

inline constexpr pxc_luminance_range_t pxc_default_luminance_range = {0.0001f, 1000.0f, 1000.0f - 0.0001f, 1.2f};
// The SDR display that the tone curve targets; its gamma is the HLG system gamma of a 100 cd/m2 peak.
inline constexpr pxc_luminance_range_t pxc_sdr_display_range = {0.5f, 100.0f, 100.0f - 0.5f, 0.78f};

// Sets minimum, maximum, span and the HLG system gamma; false when both values equal the stored ones.
bool pxc_hlg_system_gamma(pxc_luminance_range_t& range, float minimum, float maximum);

double pq_inverse_eotf(double normalised_luminance);  // 1.0 = 10000 cd/m2; the argument is clamped to [0, 1]
float pxc_pq_eotf(const pxc_luminance_range_t& range, double signal);
double hlg_oetf(double scene);
double hlg_inverse_oetf(double signal);
float pxc_hlg_ootf_gain(const pxc_luminance_range_t& range, double component, double luma);
float bt709_oetf(float x);
// SDR code for a 16-bit PQ code of a source with the given range.
std::uint16_t sdr_tone(const pxc_luminance_range_t& source, std::uint16_t code);

enum class transfer_mode : std::uint32_t { none = 0, pq_to_hlg = 1, hlg_to_pq = 2, pq_to_sdr = 3 };

// The SIMD levels convert PQ <-> HLG through three tables in place of the per-pixel powers: each 16-bit code to a
// linear value on a 20-bit scale (v * 1048575 for v in 0..1), the luma's gain per 20-bit index, and the output code
// per 20-bit index of value * gain. The tables hold one entry more than they fill, so that a 32-bit gather of the
// 16-bit output codes stays inside.
inline constexpr std::uint32_t transfer_lut_bits = 20;
inline constexpr std::uint32_t transfer_lut_last = (1u << transfer_lut_bits) - 1;
inline constexpr float transfer_lut_top = static_cast<float>(transfer_lut_last);

struct transfer_lut {
    const float* code;         // 65536 entries: display value (PQ to HLG) or scene value (HLG to PQ) per code
    const float* gain;         // transfer_lut_last + 1 entries: gain per luma index
    const std::uint16_t* out;  // transfer_lut_last + 1 entries: output code per value index
    float kr, kg, kb;
};

// One line of R, G, B samples in place through the tables; `count` samples of each plane are read and written.
using transfer_lut_line_fn = void (*)(const transfer_lut& lut, std::uint16_t* const (&rgb)[3], std::uint32_t count);

// Kernel levels of the transfer lines: 0 per pixel, then SSE2, SSE4.1 and AVX2 through the tables.
inline constexpr int transfer_levels = 4;

// The table line of a SIMD level (1 SSE2, 2 SSE4.1, 3 AVX2 with FMA) when the processor has it, otherwise null.
transfer_lut_line_fn transfer_lut_line(int level);

class transfer_state {
  public:
    // Brings the range, weights and mode up to date; tables are rebuilt only when one of them changed, and the
    // mode is recorded only once its tables exist.
    void setup(float minimum, float maximum, const float (&weights)[3], transfer_mode mode);

    // Converts `count` samples of each of the R, G, B lines in place with the per-pixel curves.
    void apply(std::uint16_t* r, std::uint16_t* g, std::uint16_t* b, std::uint32_t count) const;
    // The same with the curves of a kernel level: PQ <-> HLG goes through the tables at the highest SIMD level
    // not above `level` that the processor has, PQ to SDR reads its tone table at every level.
    void apply(int level, std::uint16_t* const (&rgb)[3], std::uint32_t count) const;

    transfer_mode mode() const { return mode_; }
    // Valid in the modes PQ to HLG and HLG to PQ.
    transfer_lut lut() const {
        return {code_table_.data(), gain_table_.data(), out_table_.data(), weights_[0], weights_[1], weights_[2]};
    }

    const pxc_luminance_range_t& range() const { return range_; }

    // The tables' memory comes from the host's callbacks from now on.
    void use(const pxc_callbacks_t* callbacks) {
        code_table_ = host_vector<float>(host_allocator<float>(callbacks));
        gain_table_ = host_vector<float>(host_allocator<float>(callbacks));
        out_table_ = host_vector<std::uint16_t>(host_allocator<std::uint16_t>(callbacks));
        tone_table_ = host_vector<std::uint16_t>(host_allocator<std::uint16_t>(callbacks));
        mode_ = transfer_mode::none;
    }

  private:
    void build_hlg_to_pq_tables();
    void build_pq_to_hlg_tables();

    pxc_luminance_range_t range_ = pxc_default_luminance_range;
    float weights_[3] = {0, 0, 0};
    transfer_mode mode_ = transfer_mode::none;
    // Tables of an earlier mode stay allocated; a table is only ever grown.
    host_vector<float> code_table_;
    host_vector<float> gain_table_;
    host_vector<std::uint16_t> out_table_;
    host_vector<std::uint16_t> tone_table_;
};

}  // namespace quorvane::colour
