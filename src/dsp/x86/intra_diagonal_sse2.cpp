// SSE2 diagonal intra prediction, the modes whose angle is one whole sample per row (H.265 8.4.4.2.6): each row
// is the main reference moved by one sample, so it is one unaligned copy from the reference.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "dsp/x86/intra_x86.h"
#include "dsp/x86/sse2_memory.h"

namespace quorvane::dsp {
namespace {

using namespace x86;

// Modes 2 and 34: row y is main[y + 1 .. y + N].
template <class Sample, int N>
void diagonal_down_sse2(Sample* dst, const Sample* main, std::uint16_t stride) {
    const std::ptrdiff_t pitch = widen(stride);
    for (int y = 0; y < N; ++y) {
        copy_samples<Sample, N>(dst + y * pitch, main + y + 1);
    }
}

// Mode 18: row y is main[-y - 1 .. N - y - 2] of the projected main reference.
template <class Sample, int N>
void diagonal_up_sse2(Sample* dst, const Sample* main, std::uint16_t stride) {
    const std::ptrdiff_t pitch = widen(stride);
    for (int y = 0; y < N; ++y) {
        copy_samples<Sample, N>(dst + y * pitch, main - y - 1);
    }
}

}  // namespace

void register_intra_diagonal_sse2(intra_kernel_table& table, bool wide) {
    fill_intra_rows(table, wide, []<int Depth>(intra_kernels<sample_t<Depth>>& row) {
        using sample = sample_t<Depth>;
        static_for<intra_size_count>([&]<int S>() {
            constexpr int n = 4 << S;
            row.diagonal[S][intra_diagonal_mode2] = &diagonal_down_sse2<sample, n>;
            row.diagonal[S][intra_diagonal_mode18] = &diagonal_up_sse2<sample, n>;
            row.diagonal[S][intra_diagonal_mode34] = &diagonal_down_sse2<sample, n>;
        });
    });
}

}  // namespace quorvane::dsp
