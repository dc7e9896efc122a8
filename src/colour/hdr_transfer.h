// Transfer curves of the HDR step (SMPTE ST 2084 PQ, ARIB STD-B67 / BT.2100 HLG, the BT.2390 EETF tone curve to a
// 100 cd/m2 SDR display with the BT.709 OETF) and the per-instance transfer state that converts non-linear R, G, B
// lines, as 16-bit codes, from one transfer characteristic to another.
//
// The state belongs to one converter instance; it is updated before a conversion's jobs run and only read while
// they run.
#pragma once

#include <cstdint>

#include "colour/host_allocator.h"

namespace quorvane::colour {

struct pxc_luminance_range_t {
    float minimum;  // cd/m2
    float maximum;
    float span;
    float gamma;  // HLG system gamma
};

inline constexpr pxc_luminance_range_t pxc_default_luminance_range = {0.0001f, 1000.0f, 1000.0f - 0.0001f, 1.2f};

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

class transfer_state {
  public:
    // Brings the range, weights and mode up to date; tables are rebuilt only when one of them changed, and the
    // mode is recorded only once its tables exist.
    void setup(float minimum, float maximum, const float (&weights)[3], transfer_mode mode);

    // Converts `count` samples of each of the R, G, B lines in place.
    void apply(std::uint16_t* r, std::uint16_t* g, std::uint16_t* b, std::uint32_t count) const;

    const pxc_luminance_range_t& range() const { return range_; }

    // The tables' memory comes from the host's callbacks from now on.
    void use(const pxc_callbacks* callbacks) {
        tone_table_ = host_vector<std::uint16_t>(host_allocator<std::uint16_t>(callbacks));
        mode_ = transfer_mode::none;
    }

  private:
    pxc_luminance_range_t range_ = pxc_default_luminance_range;
    float weights_[3] = {0, 0, 0};
    transfer_mode mode_ = transfer_mode::none;
    host_vector<std::uint16_t> tone_table_;
};

}  // namespace quorvane::colour
