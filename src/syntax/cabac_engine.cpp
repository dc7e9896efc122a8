#include "syntax/cabac_engine.h"

#include "core/error_frame.h"

namespace dec_hevc_core {

void cabac_engine::start(std::span<const uint8_t> data, size_t start) {
    data_ = data;
    fetched_ = start < data.size() ? start : data.size();
    range_ = 510;
    value_ = 0;
    // Owe the nine bits of the initial offset; the refill supplies them and the look-ahead behind them.
    lookahead_ = -9;
    refill();
    if ((value_ >> lookahead_) >= 510) {
        error_frame_raise();
    }
}

void cabac_engine::refill() {
    // value_ < range << lookahead_ < 2^(9 + lookahead_), so up to 54 bits of look-ahead fit in 64 bits.
    const int bytes = (54 - lookahead_) >> 3;
    const size_t size = data_.size();
    if (fetched_ + 8 <= size) {
        uint64_t word = 0;
        for (int i = 0; i < 8; ++i) {
            word = word << 8 | data_[fetched_ + static_cast<size_t>(i)];
        }
        value_ = value_ << (8 * bytes) | word >> (64 - 8 * bytes);
    } else {
        for (int i = 0; i < bytes; ++i) {
            const size_t at = fetched_ + static_cast<size_t>(i);
            value_ = value_ << 8 | (at < size ? data_[at] : 0u);
        }
    }
    fetched_ += static_cast<size_t>(bytes);
    lookahead_ += 8 * bytes;
}

}  // namespace dec_hevc_core
